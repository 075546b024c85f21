/*
 * Hands the updater the functions through which it reaches the user and ends the program, and the
 * factory for its update drivers. The modal alert holds its caller in a nested event loop until it
 * is dismissed, while the permission prompt and the automatic update alert report later through a
 * delegate. Installing again replaces the functions and the factory, but the termination signal is
 * connected once.
 */
#include "update/ui/UpdaterWindows.h"

#include "update/SUHost.h"
#include "update/SUUpdater.h"
#include "update/SUBasicUpdateDriver.h"
#include "update/ui/SUAutomaticUpdateAlert.h"
#include "update/ui/SUUIBasedUpdateDriver.h"
#include "update/ui/SUUpdatePermissionPrompt.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Termination.h"
#include "platform/ui/PlainText.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <QPushButton>

namespace update::ui {

namespace {

// Returns once no sheet or modal window of the program stands: an alert of
// the updater never opens over a question the program is asking.
void waitForModalWindowsToGo()
{
    // Asked anew after each round, since another modal window may stand behind the one that went
    // or have opened meanwhile.
    while (QWindow *modal = QGuiApplication::modalWindow()) {
        QEventLoop loop;
        // Looked at again on the next turn: the modal list is brought up to
        // date after the window's own signals.
        const auto again = [&loop] { QTimer::singleShot(0, &loop, &QEventLoop::quit); };
        // The loop is the receiver, so these connections end with it each round. A modal window
        // may be hidden or destroyed outright, and either has to wake the loop.
        QObject::connect(modal, &QWindow::visibleChanged, &loop, again);
        QObject::connect(modal, &QObject::destroyed, &loop, again);
        loop.exec();
    }
}

} // namespace

void installUpdaterWindows()
{
    update::SUUpdater::Windows windows;
    windows.modalAlert = [](update::SUHost *host, const QString &title, const QString &text, const QString &button) {
        QMessageBox box;
        box.setWindowTitle(host->name());
        const QIcon icon = host->icon();
        if (!icon.isNull())
            box.setIconPixmap(icon.pixmap(64));
        else
            box.setIcon(QMessageBox::Warning);
        box.setText(title);
        box.setInformativeText(text);
        platform::ui::makePlainTextAlert(&box);
        box.addButton(button, QMessageBox::AcceptRole);
        // Has to come before exec: once shown, the box would itself be the modal window waited
        // for.
        waitForModalWindowsToGo();
        QApplication::alert(&box);
        box.exec();
    };
    windows.permissionPrompt = [](update::SUUpdater *updater, update::SUHost *host, const QVariantList &profile) {
        // The updater serves as the delegate and must outlive the prompt, which deletes itself
        // once answered.
        SUUpdatePermissionPrompt::promptWithHost(host, profile, *updater);
    };
    windows.automaticUpdateAlert = [](const update::SUAppcastItem &item, update::SUHost *host,
                                      std::function<void(int)> answer) {
        // Owned by its answer: it goes when the choice is made.
        struct Answer final : SUAutomaticUpdateAlertDelegate {
            std::function<void(int)> answer;
            SUAutomaticUpdateAlert *alert = nullptr;
            void automaticUpdateAlertFinishedWithChoice(SUAutomaticUpdateAlert *, int choice) override
            {
                alert->deleteLater();
                // The alert is still running this call, hence deleteLater above. The function is
                // copied to a local because the member dies with this object, and nothing after
                // the delete may touch a field.
                const auto call = answer;
                delete this;
                call(choice);
            }
        };
        auto *delegate = new Answer;
        delegate->answer = std::move(answer);
        // The two need each other: the alert takes the delegate when built, and the delegate must
        // know the alert before an answer can arrive, so showing comes last.
        delegate->alert = new SUAutomaticUpdateAlert(item, host, delegate);
        delegate->alert->showWhenFree();
    };
    windows.terminateApplication = [] { platform::ui::Termination::shared().terminate(); };
    update::SUUpdater::setWindows(std::move(windows));
    update::SUUpdater::setDefaultDriverFactory([](update::DriverKind kind, update::SUUpdater *updater) -> update::SUUpdateDriver * {
        switch (kind) {
        case update::DriverKind::UserInitiated:
            return new SUUserInitiatedUpdateDriver(updater);
        case update::DriverKind::Scheduled:
            return new SUScheduledUpdateDriver(updater);
        default:
            return nullptr; // the library's own
        }
    });
    // The will-terminate step reaches the drivers that install when quitting.
    static bool connected = false;
    // A second connection would post the notification twice for one termination.
    if (!connected) {
        connected = true;
        QObject::connect(&platform::ui::Termination::shared(), &platform::ui::Termination::terminating, [] {
            platform::NotificationCenter::defaultCenter().postNotification(
                QString::fromLatin1(update::kApplicationWillTerminateNotification), nullptr);
        });
    }
}

} // namespace update::ui
