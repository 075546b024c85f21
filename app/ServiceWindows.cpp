#include "app/ServiceWindows.h"

#include "app/ApplicationDefaults.h"
#include "app/AuthorizationPanelController.h"
#include "app/CrashReporterWindowController.h"
#include "app/CrashReports.h"
#include "app/PlugInController.h"
#include "app/PreferencesController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/Window.h"

using namespace platform::ui;

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// The workers that read the crash folder: the process's, never joined from a
// destructor (which would run other receivers' queued calls in the middle of
// their owner's destruction). A read takes only the files and a liveness
// token, and ends soon (regular files, a bounded part of each).
platform::WorkerGroup &crashLogReads()
{
    static auto *group = new platform::WorkerGroup;
    return *group;
}

} // namespace

ServiceWindows::ServiceWindows(Window *mainWindow, MenuItem *iPhotoItem, MenuItem *apertureItem, QObject *parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
    , m_iPhotoItem(iPhotoItem)
    , m_apertureItem(apertureItem)
{
    wireMenus();
    updatePluginMenus();
}

ServiceWindows::~ServiceWindows()
{
    m_closing = true;
    delete m_splash.data();
}

void ServiceWindows::wireMenus()
{
    // The plug-in items stay hidden while the program carries no plug-ins.
    const bool available = PlugInController().plugInsAvailable();
    if (m_iPhotoItem) {
        m_iPhotoItem->setVisible(available);
        m_iPhotoItem->setEnabled(available);
        m_iPhotoItem->setAction([this] { toggleiPhotoPluginInstalled(); });
    }
    if (m_apertureItem) {
        m_apertureItem->setVisible(available);
        m_apertureItem->setEnabled(available);
        m_apertureItem->setAction([this] { toggleAperturePluginInstalled(); });
    }
    if (m_iPhotoItem) {
        if (Menu *submenu = menuOfItem(m_iPhotoItem))
            submenu->menuAction()->setVisible(available);
    }
    // The preferences and help items of the main window's menus.
    if (m_mainWindow) {
        if (auto *item = m_mainWindow->findChild<MenuItem *>(QStringLiteral("preferencesMenuItem")))
            item->setAction([this] { showPreferences(); });
        if (auto *item = m_mainWindow->findChild<MenuItem *>(QStringLiteral("helpMenuItem")))
            item->setAction([this] { openGlimmoraHelp(); });
    }
}

void ServiceWindows::updatePluginMenus()
{
    const PlugInController plugIns;
    if (m_iPhotoItem)
        m_iPhotoItem->setTitle(platform::localized(plugIns.iPhotoPluginIsInstalled() ? "RemoveiPhotoPlugin"
                                                                                     : "InstalliPhotoPlugin"));
    if (m_apertureItem)
        m_apertureItem->setTitle(platform::localized(plugIns.aperturePluginIsInstalled() ? "RemoveAperturePlugin"
                                                                                         : "InstallAperturePlugin"));
}

void ServiceWindows::toggleiPhotoPluginInstalled()
{
    PlugInController plugIns;
    if (plugIns.iPhotoPluginIsInstalled())
        plugIns.removeiPhotoPlugin();
    else
        plugIns.installiPhotoPlugin();
    updatePluginMenus();
    if (m_splash)
        m_splash->updatePluginButtons();
}

void ServiceWindows::toggleAperturePluginInstalled()
{
    PlugInController plugIns;
    if (plugIns.aperturePluginIsInstalled())
        plugIns.removeAperturePlugin();
    else
        plugIns.installAperturePlugin();
    updatePluginMenus();
    if (m_splash)
        m_splash->updatePluginButtons();
}

bool ServiceWindows::showSplashScreenAtLaunch()
{
    if (defaults().boolForKey(QStringLiteral("isFirstLaunch"))
        || (defaults().boolForKey(QStringLiteral("showSplashScreenOnLaunch")) && !m_didAlreadyShowSplashScreen)) {
        showSplashScreen();
        m_didAlreadyShowSplashScreen = true;
        return true;
    }
    return false;
}

void ServiceWindows::openGlimmoraHelp()
{
    showSplashScreen();
}

void ServiceWindows::showSplashScreen()
{
    if (!m_splash)
        m_splash = new SplashScreenController(this);
    m_splash->showWindow();
    if (AuthorizationPanelController *panel = AuthorizationPanelController::existing())
        m_splash->keepClearOf(panel->window());
}

void ServiceWindows::splashScreenControllerDidClose(SplashScreenController *controller)
{
    // The welcome window of a first launch has been seen: a start after a
    // kill does not show it again.
    app::endFirstLaunch(defaults());
    // Released a tenth of a second later, out of the button's own click.
    QPointer<SplashScreenController> closing(controller);
    performAfterDelay(this, 100, [this, closing] {
        if (closing && closing == m_splash) {
            delete closing.data();
            m_splash = nullptr;
        }
    });
}

void ServiceWindows::updateInstalledPlugins()
{
    PlugInController().updateInstalledPlugins();
}

bool ServiceWindows::checkForCrashLogs()
{
    if (defaults().boolForKey(QStringLiteral("dontShowCrashLogAlert")) || !m_mainWindow)
        return false;
    // Whatever lies in the crash folder is read off the main thread.
    return crashLogReads().start([this, alive = liveness()] {
        const QList<app::CrashLog> logs = app::readCrashLogs(app::collectCrashLogs());
        if (!logs.isEmpty())
            platform::runOnMain(alive, [this, logs] { offerCrashLogs(logs); });
    });
}

void ServiceWindows::offerCrashLogs(const QList<app::CrashLog> &logs)
{
    if (m_closing || defaults().boolForKey(QStringLiteral("dontShowCrashLogAlert")) || !m_mainWindow
        || findChild<CrashReporterWindowController *>())
        return;
    auto *reporter = new CrashReporterWindowController(this, logs);
    reporter->setParent(this);
    if (!reporter->beginSheetOn(m_mainWindow))
        delete reporter;
}

void ServiceWindows::showPreferences()
{
    PreferencesController *preferences = PreferencesController::sharedController();
    preferences->setDelegate(parent());
    preferences->showWindow(m_mainWindow);
}
