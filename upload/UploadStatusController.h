#pragma once
// The progress sheet of an upload run.
#include <QObject>

namespace upload {

class UploadStatusController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace upload
