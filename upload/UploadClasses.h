#pragma once
// The classes the upload list's interface files name beyond the platform's:
// "IntakeProgressBar" (a progress bar without text, moving while its range is
// empty). Registering twice does nothing.
#include <QProgressBar>

namespace upload {

class IntakeProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit IntakeProgressBar(QWidget *parent = nullptr);
};

void registerUploadClasses();

} // namespace upload
