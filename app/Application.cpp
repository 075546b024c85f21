#include "app/Application.h"

#include "app/ApplicationDefaults.h"
#include "app/CrashReports.h"
#include "app/MainController.h"
#include "app/ServiceKeySource.h"
#include "app/StartupWarmUp.h"
#include "client/IconFetcher.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Heap.h"
#include "platform/foundation/LeftTemporaries.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/InstanceHandoff.h"
#include "platform/ui/Termination.h"
#include "platform/ui/Window.h"
#include "update/SUUpdateLeftovers.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QTimer>

namespace app {

namespace {
// How often a later instance tries to hand its arguments to a running one.
constexpr int kHandOffAttempts = 3;
// How long a quit asked for by a signal may wait for the service.
constexpr int kSignalQuitBoundMs = 5000;
// The start ends with the restore of the last selection; a start that stops
// short of it (a sign-in to make first) ends after this.
constexpr int kStartupBoundMs = 10000;
// How long the teardown after the event loop may take before the process ends all the same.
constexpr int kTeardownBoundMs = 5000;
} // namespace

void setApplicationNames()
{
    // The settings, the folders and the desktop entry go by the lower-case
    // name; windows and alerts show the program's own.
    QApplication::setApplicationName(QStringLiteral("glimmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Glimmora"));
    QApplication::setDesktopFileName(QStringLiteral("glimmora"));
}

void endStart()
{
    platform::endStartupHeap();
    IconFetcher::shared().letGo();
}

int glimmoraMain(int argc, char **argv, const StartHooks &hooks)
{
    platform::setUpHeap();
    platform::beginStartupHeap();
    // The records' pictures wait for the start's end (endStart).
    IconFetcher::shared().holdBack();
    // Fatal signals leave a report for the next start.
    installCrashHandler();
    const std::unique_ptr<QApplication> application =
        hooks.makeApplication ? hooks.makeApplication(argc, argv) : std::make_unique<QApplication>(argc, argv);
    setApplicationNames();
    // What the window and the start wait for, made on workers meanwhile.
    StartupWarmUp warmUp;

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    // Files to open go as file addresses (a later instance hands them over
    // that way), everything else as it is.
    for (QString &argument : arguments) {
        if (!argument.contains(QLatin1Char(':')) || QFileInfo(argument).exists())
            argument = QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()).toString();
    }

    // One running instance: a later one hands its addresses over (started
    // again without any, the running one comes to the front) and ends. It
    // goes on as the only one once no running instance holds the name; while
    // one does, it never starts a second window beside it.
    platform::InstanceHandoff handoff;
    if (!handoff.becomePrimary() && handoff.hasBus()) {
        const QStringList handed = arguments.isEmpty() ? QStringList{QStringLiteral("glimmora:reopen")} : arguments;
        for (int attempt = 0; attempt < kHandOffAttempts && !handoff.becomePrimary(); ++attempt)
            if (handoff.sendToRunningInstance(handed))
                return 0;
        if (!handoff.isPrimary()) {
            platform::log(QStringLiteral("the running instance did not take the hand-off: not starting a second one"));
            return 1;
        }
    }

    // What killed runs left (downloads, spool files, icon temporaries) goes
    // before any worker of this run makes its own.
    platform::folders::removeLeftTemporaries();
    // And what an interrupted update left: download folders, the helper's
    // copies of trees.
    update::removeUpdateLeftoversOfRunningTree();
    registerApplicationDefaults(platform::UserDefaults::standard());
    warmUp.loadNetworkLibrary();

    // Without a key of its own the program runs the bundled sample service,
    // when it is installed, with the user's sample library; it ends with the
    // program.
    SampleService sampleService;
    QString sampleServiceFailure;
    if (!configuredServiceKey()) {
        const QString sample = SampleService::installedProgram(QCoreApplication::applicationDirPath());
        if (!sample.isEmpty() && sampleService.start(sample, SampleService::libraryFolder(), &sampleServiceFailure)) {
            service::setBaseURL(sampleService.key().url);
            useServiceKey(sampleService.key());
            platform::log(QStringLiteral("the sample service answers at %1").arg(sampleService.key().url));
        } else if (!sample.isEmpty()) {
            platform::log(QStringLiteral("the sample service could not be started: %1").arg(sampleServiceFailure));
        }
    }

    MainController controller;
    if (!controller.isLoaded())
        return 1;
    QObject::connect(&handoff, &platform::InstanceHandoff::urlReceived, &controller, [&controller](const QString &url) {
        if (url == QLatin1String("glimmora:reopen"))
            controller.applicationShouldHandleReopen();
        else
            controller.handleURL(url);
    });
    QObject::connect(&controller, &MainController::missingServiceKey, &controller, [&controller, sampleServiceFailure] {
        QMessageBox::critical(controller.mainWindow(), platform::localized("NoServiceKey"),
                              sampleServiceFailure.isEmpty()
                                  ? platform::localized("NoServiceKeyMsg")
                                  : platform::localized("NoSampleServiceMsg").arg(sampleServiceFailure));
        QCoreApplication::exit(1);
    });
    controller.mainWindow()->show();
    // On the loop's first pass: the launch makes the client, and then the
    // addresses the program was started with are handled.
    QTimer::singleShot(0, &controller, [&controller] { controller.applicationDidFinishLaunching(); });
    QStringList files;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("file:")))
            files.append(QUrl(argument).toLocalFile());
        else
            QTimer::singleShot(0, &controller, [&controller, argument] { controller.handleURLOfStart(argument); });
    }
    if (!files.isEmpty())
        QTimer::singleShot(0, &controller, [&controller, files] { controller.openFilePaths(files); });
    // A logout's SIGTERM and a hang-up quit with the saves of the quit
    // command; a quit waiting for the service ends after the bound.
    platform::ui::Termination::shared().quitOnSignals(kSignalQuitBoundMs);
    QTimer::singleShot(kStartupBoundMs, &controller, [] { endStart(); });
    if (hooks.beforeLoop)
        hooks.beforeLoop(controller);
    const int status = application->exec();
    // A quit that could not save what it should have is no success.
    const int ending = status == 0 && !controller.savedEverythingAtQuit() ? 1 : status;
    // Whatever a worker is held in (a file that never answers, a service
    // that does not), the program ends within seconds of its quit.
    platform::ui::Termination::endProcessWithin(kTeardownBoundMs, ending);
    // Nothing acts from here on and no download is waited for; the
    // process-wide icon fetcher stops with the program.
    controller.endRun(true);
    return ending;
}

} // namespace app
