#pragma once
// The update drivers with windows: the update alert, the status window
// through download, unpacking and "Ready to Install", and the modal alerts
// for "up to date" and errors. The user-initiated driver adds the checking
// window and ignores a skipped version; the scheduled one stays silent until
// it has found an update.
#include "update/SUBasicUpdateDriver.h"
#include "update/ui/SUStatusController.h"
#include "update/ui/SUUpdateAlert.h"

#include <QPointer>
#include <memory>

namespace update::ui {

class SUUIBasedUpdateDriver : public update::SUBasicUpdateDriver, public SUUpdateAlertDelegate {
    Q_OBJECT
public:
    explicit SUUIBasedUpdateDriver(update::SUUpdater *updater);
    ~SUUIBasedUpdateDriver() override;

    void updateAlertFinishedWithChoice(SUUpdateAlert *alert, int choice) override;
    void abortUpdate() override;
    void abortUpdateWithError(const update::SUError &error) override;

    SUUpdateAlert *updateAlert() const { return m_updateAlert.get(); }
    SUStatusController *statusController() const { return m_status.get(); }
    void installAndRestart();

protected:
    void didFindValidUpdate() override;
    void didNotFindUpdate() override;
    void downloadUpdate() override;
    void downloadProgress(qint64 done, qint64 total) override;
    void extractUpdate() override;
    void unarchiverExtractedLength(update::SUUnarchiver *unarchiver, quint64 length) override;
    void extractionDidFinish() override;
    void showModalAlert(const QString &title, const QString &text, const QString &button);

private:
    void closeStatus();
    void showAlertWhenActive();

    std::unique_ptr<SUUpdateAlert> m_updateAlert;
    std::unique_ptr<SUStatusController> m_status;
    double m_extracted = 0;
};

class SUUserInitiatedUpdateDriver : public SUUIBasedUpdateDriver {
    Q_OBJECT
public:
    explicit SUUserInitiatedUpdateDriver(update::SUUpdater *updater);
    ~SUUserInitiatedUpdateDriver() override;

    void checkForUpdatesAtURL(const QUrl &url, update::SUHost *host) override;
    void appcastDidFinishLoading(update::SUAppcast *appcast) override;
    void appcastFailedToLoad(update::SUAppcast *appcast, const update::SUError &error) override;
    void abortUpdate() override;
    bool itemContainsValidUpdate(const update::SUAppcastItem &item) const override;

    void cancelCheckForUpdates();
    SUStatusController *checkingController() const { return m_checking.get(); }
    bool isCanceled() const { return m_canceled; }

private:
    void closeCheckingWindow();

    std::unique_ptr<SUStatusController> m_checking;
    bool m_canceled = false;
};

class SUScheduledUpdateDriver : public SUUIBasedUpdateDriver {
    Q_OBJECT
public:
    using SUUIBasedUpdateDriver::SUUIBasedUpdateDriver;
    void abortUpdateWithError(const update::SUError &error) override;

protected:
    void didFindValidUpdate() override;
    void didNotFindUpdate() override;

private:
    bool m_showErrors = false;
};

} // namespace update::ui
