#pragma once
// The upload run of the upload page: staging the queued files on a worker,
// sending them one at a time through the service client, checking the
// tickets, setting licence, location and dates, and the after-upload mode.
#include "client/GRVflickr.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace upload {

class UploadImagesViewController;
class UploadStatusController;

class UploadRun : public QObject, public GRVflickrDelegate {
    Q_OBJECT
public:
    explicit UploadRun(UploadImagesViewController &page);
    ~UploadRun() override;

    UploadStatusController *statusController() const { return m_status.get(); }

    void flickrMethodReturnedResults(const QString &method, const QVariant &results) override;
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override;

private:
    UploadImagesViewController &m_page;
    std::unique_ptr<UploadStatusController> m_status;
};

} // namespace upload
