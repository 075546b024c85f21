/*
 * Gives an update check its windows and steers the basic driver by the user's answers. A found
 * update opens the alert, whose choice starts the download, records a skip, opens the info page or
 * aborts. Download and extraction then report into one status window, whose button first cancels
 * and at the end installs. abortUpdate() takes down the windows that remain. The user-initiated
 * driver adds a checking window whose cancel takes effect when the feed answers, while the
 * scheduled driver keeps errors quiet until an update has been found.
 */
#include "update/ui/SUUIBasedUpdateDriver.h"

#include "update/SUHost.h"
#include "update/SUUpdater.h"

#include "platform/system/Workspace.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

namespace update::ui {

SUUIBasedUpdateDriver::SUUIBasedUpdateDriver(update::SUUpdater *updater)
    : SUBasicUpdateDriver(updater)
{
}

SUUIBasedUpdateDriver::~SUUIBasedUpdateDriver()
{
    // Before the alert and the status window go: the alert's destructor waits
    // for its release notes, and nothing of the check may reach this driver
    // while it does.
    stopWork();
}

void SUUIBasedUpdateDriver::showModalAlert(const QString &title, const QString &text, const QString &button)
{
    if (update::SUUpdater *u = updater())
        u->showModalAlert(title, text, button);
}

void SUUIBasedUpdateDriver::didFindValidUpdate()
{
    update::SUUpdater *u = updater();
    // The alert exists before the delegate is told, so updateAlert() already returns it during
    // that call; it is shown only afterwards.
    m_updateAlert = std::make_unique<SUUpdateAlert>(*updateItem(), host(), this);
    if (update::SUUpdaterDelegate *d = u ? u->delegate() : nullptr;
        d && d->respondsTo(update::UpdaterMessage::DidFindValidUpdate))
        d->updaterDidFindValidUpdate(u, *updateItem());
    showAlertWhenActive();
}

void SUUIBasedUpdateDriver::showAlertWhenActive()
{
    // An inactive program shows the alert when it next becomes active, and
    // never over a sheet or modal window (the sign-in sheet of a first start).
    if (m_updateAlert)
        m_updateAlert->showWhenFree();
}

void SUUIBasedUpdateDriver::updateAlertFinishedWithChoice(SUUpdateAlert *, int choice)
{
    // The alert may still be on the stack: it goes on the next turn.
    if (m_updateAlert)
        m_updateAlert.release()->deleteLater();
    // Written before the choice is looked at, so an earlier skip outlives no answer; only
    // SkipThisVersion stores a version again.
    host()->setObjectForUserDefaultsKey(QVariant(), QStringLiteral("SUSkippedVersion"));
    switch (choice) {
    case SUUpdateAlert::InstallUpdate:
        m_status = std::make_unique<SUStatusController>(host());
        m_status->beginActionWithTitle(update::updaterText("Downloading update..."), 0, QString());
        // This runs inside the status window's own click. abortUpdate() closes that window but
        // leaves its deletion to the event loop, so the lambda is not destroyed while it runs.
        m_status->setButtonTitle(update::updaterText("Cancel"), [this] {
            cancelDownload();
            abortUpdate();
        }, false);
        if (m_status->window())
            m_status->window()->show();
        // The qualified call goes straight to the base and bypasses any override of
        // downloadUpdate().
        SUBasicUpdateDriver::downloadUpdate();
        break;
    case SUUpdateAlert::SkipThisVersion:
        host()->setObjectForUserDefaultsKey(updateItem()->versionString, QStringLiteral("SUSkippedVersion"));
        abortUpdate();
        break;
    case SUUpdateAlert::OpenInfoURL:
        // Whoever serves the feed writes the address: only a web page is opened.
        platform::workspace::openWebURL(updateItem()->infoURL, platform::workspace::WebLinks::WebOnly);
        abortUpdate();
        break;
    default:
        abortUpdate();
        break;
    }
}

void SUUIBasedUpdateDriver::downloadUpdate()
{
    SUBasicUpdateDriver::downloadUpdate();
}

void SUUIBasedUpdateDriver::downloadProgress(qint64 done, qint64 total)
{
    if (!m_status)
        return;
    // Setting a total puts the progress back to 0, so it is done only when the total changes, and
    // before the value. At 2000 of 8000 the total is set first and the bar shows a quarter; at
    // 4000 of 8000 only the value moves.
    if (total > 0 && m_status->maxProgressValue() != double(total))
        m_status->setMaxProgressValue(double(total));
    m_status->setProgressValue(double(done));
    if (total > 0)
        m_status->setStatusText(update::updaterText("%@ of %@", {update::sizeText(double(done)), update::sizeText(double(total))}));
    else
        m_status->setStatusText(update::updaterText("%@ downloaded", {update::sizeText(double(done))}));
}

void SUUIBasedUpdateDriver::extractUpdate()
{
    if (m_status) {
        // The total of 0 keeps the bar moving until the first extracted length arrives. The button
        // still reads "Cancel" but can no longer be pressed.
        m_status->beginActionWithTitle(update::updaterText("Extracting update..."), 0, QString());
        m_status->setButtonEnabled(false);
    }
    m_extracted = 0;
    SUBasicUpdateDriver::extractUpdate();
}

void SUUIBasedUpdateDriver::unarchiverExtractedLength(update::SUUnarchiver *, quint64 length)
{
    if (!m_status)
        return;
    // The size of the downloaded file serves as the total. It is set before the value, because
    // setting it clears the progress.
    if (m_status->maxProgressValue() == 0)
        m_status->setMaxProgressValue(double(QFileInfo(downloadPath()).size()));
    // Each call brings only the length since the last one, so the lengths are summed here: 300 and
    // then 200 show as 500.
    m_extracted += double(length);
    m_status->setProgressValue(m_extracted);
}

void SUUIBasedUpdateDriver::extractionDidFinish()
{
    // With no status window there is no button to wait for, so the installation starts at once.
    if (!m_status) {
        installWithToolAndRelaunch(true);
        return;
    }
    // A total of 1 with a value of 1 fills the bar. The new title and action also enable the
    // button that extractUpdate() disabled.
    m_status->beginActionWithTitle(update::updaterText("Ready to Install"), 1, QString());
    m_status->setProgressValue(1);
    m_status->setButtonTitle(update::updaterText("Install and Relaunch"), [this] { installAndRestart(); }, true);
    if (m_status->window()) {
        m_status->window()->show();
        m_status->window()->raise();
        QApplication::alert(m_status->window());
    }
}

void SUUIBasedUpdateDriver::installAndRestart()
{
    if (m_status) {
        m_status->beginActionWithTitle(update::updaterText("Installing update..."), 0, QString());
        // Keeps a second click from starting the installation again.
        m_status->setButtonEnabled(false);
    }
    installWithToolAndRelaunch(true);
    closeStatus();
}

void SUUIBasedUpdateDriver::didNotFindUpdate()
{
    update::SUUpdater *u = updater();
    if (update::SUUpdaterDelegate *d = u ? u->delegate() : nullptr;
        d && d->respondsTo(update::UpdaterMessage::DidNotFindUpdate))
        d->updaterDidNotFindUpdate(u);
    // The modal alert comes before abortUpdate(), which ends the check.
    showModalAlert(update::updaterText("You're up-to-date!"),
                   update::updaterText("%@ %@ is currently the newest version available.",
                                       {host()->name(), host()->displayVersion()}),
                   update::updaterText("OK"));
    abortUpdate();
}

void SUUIBasedUpdateDriver::closeStatus()
{
    if (m_status) {
        if (m_status->window())
            m_status->window()->close();
        // release() empties m_status at once, so a second call does nothing, while the object
        // itself lives until the event loop deletes it. That matters when the call comes from the
        // window's own button.
        m_status.release()->deleteLater();
    }
}

void SUUIBasedUpdateDriver::abortUpdate()
{
    // Makes repeated aborts harmless: once the driver has finished, the windows and the base are
    // left alone.
    if (finished())
        return;
    closeStatus();
    if (m_updateAlert) {
        // Hidden, not closed: a close event would reach the alert's event filter and be reported
        // as "remind me later", leading back into this driver.
        if (m_updateAlert->window())
            m_updateAlert->window()->hide();
        m_updateAlert.release()->deleteLater();
    }
    SUBasicUpdateDriver::abortUpdate();
}

void SUUIBasedUpdateDriver::abortUpdateWithError(const update::SUError &error)
{
    if (finished())
        return;
    closeStatus();
    // A check that failed before finding an update has no update to cancel.
    showModalAlert(update::updaterText("Update Error!"), error.description,
                   update::updaterText(updateItem() ? "Cancel Update" : "OK"));
    // Runs after the message has been put up, since the guard above would suppress it once the
    // driver has finished.
    SUBasicUpdateDriver::abortUpdateWithError(error);
}

SUUserInitiatedUpdateDriver::SUUserInitiatedUpdateDriver(update::SUUpdater *updater)
    : SUUIBasedUpdateDriver(updater)
{
}

SUUserInitiatedUpdateDriver::~SUUserInitiatedUpdateDriver() = default;

void SUUserInitiatedUpdateDriver::checkForUpdatesAtURL(const QUrl &url, update::SUHost *host)
{
    // The checking window is up before the request starts, so it can be cancelled from the
    // beginning.
    m_checking = std::make_unique<SUStatusController>(host);
    m_checking->beginActionWithTitle(update::updaterText("Checking for updates..."), 0, QString());
    m_checking->setButtonTitle(update::updaterText("Cancel"), [this] { cancelCheckForUpdates(); }, false);
    if (m_checking->window())
        m_checking->window()->show();
    SUUIBasedUpdateDriver::checkForUpdatesAtURL(url, host);
}

void SUUserInitiatedUpdateDriver::closeCheckingWindow()
{
    if (m_checking) {
        if (m_checking->window())
            m_checking->window()->close();
        m_checking.release()->deleteLater();
    }
}

void SUUserInitiatedUpdateDriver::cancelCheckForUpdates()
{
    closeCheckingWindow();
    // The request is not stopped here. The flag is read when the feed has loaded or failed, and
    // only then is the update aborted; it is never cleared, so this driver stays cancelled.
    m_canceled = true;
}

void SUUserInitiatedUpdateDriver::appcastDidFinishLoading(update::SUAppcast *appcast)
{
    if (m_canceled) {
        abortUpdate();
        return;
    }
    closeCheckingWindow();
    SUUIBasedUpdateDriver::appcastDidFinishLoading(appcast);
}

void SUUserInitiatedUpdateDriver::appcastFailedToLoad(update::SUAppcast *appcast, const update::SUError &error)
{
    // After a cancel even a failure ends without an error message.
    if (m_canceled) {
        abortUpdate();
        return;
    }
    closeCheckingWindow();
    SUUIBasedUpdateDriver::appcastFailedToLoad(appcast, error);
}

void SUUserInitiatedUpdateDriver::abortUpdate()
{
    // Covers an abort that arrives while the check is still showing its window; if that is already
    // gone, this does nothing.
    closeCheckingWindow();
    SUUIBasedUpdateDriver::abortUpdate();
}

bool SUUserInitiatedUpdateDriver::itemContainsValidUpdate(const update::SUAppcastItem &item) const
{
    // Only host support and a newer version count here; SUSkippedVersion is not consulted, so a
    // skipped version is offered again.
    return hostSupportsItem(item) && isItemNewer(item);
}

void SUScheduledUpdateDriver::didFindValidUpdate()
{
    // Set before the alert appears: from here on the user knows of the update, and errors are
    // shown.
    m_showErrors = true;
    SUUIBasedUpdateDriver::didFindValidUpdate();
}

void SUScheduledUpdateDriver::didNotFindUpdate()
{
    update::SUUpdater *u = updater();
    if (update::SUUpdaterDelegate *d = u ? u->delegate() : nullptr;
        d && d->respondsTo(update::UpdaterMessage::DidNotFindUpdate))
        d->updaterDidNotFindUpdate(u);
    // The delegate is told as in the base class, but no "up-to-date" message appears.
    abortUpdate();
}

void SUScheduledUpdateDriver::abortUpdateWithError(const update::SUError &error)
{
    // Before an update is found, an error becomes a plain abort and its description is not shown.
    if (!m_showErrors) {
        abortUpdate();
        return;
    }
    SUUIBasedUpdateDriver::abortUpdateWithError(error);
}

} // namespace update::ui
