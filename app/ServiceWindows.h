#pragma once
// The main controller's service windows in one place: the splash screen (and
// its release after closing), the plug-in menu items' titles and toggles,
// the crash-log check after sign-in, and the preferences and help commands.
// MainController makes one in awakeFromNib and calls it at the steps of the
// launch and the sign-in that concern these windows.
#include "app/CrashReports.h"
#include "app/SplashScreenController.h"

#include <QPointer>

namespace platform::ui {
class MenuItem;
class Window;
} // namespace platform::ui

class ServiceWindows : public QObject, public SplashScreenControllerDelegate {
    Q_OBJECT
public:
    ServiceWindows(platform::ui::Window *mainWindow, platform::ui::MenuItem *iPhotoItem,
                   platform::ui::MenuItem *apertureItem, QObject *parent = nullptr);
    ~ServiceWindows() override;

    // At launch: the splash screen on first launch, or once per run when
    // "showSplashScreenOnLaunch" is set. True when it was shown.
    bool showSplashScreenAtLaunch();
    // The help command: the splash screen again.
    void openGlimmoraHelp();
    SplashScreenController *splashScreen() const { return m_splash; }

    // At launch, before the client: installed plug-ins brought up to date.
    static void updateInstalledPlugins();

    // After a sign-in without the panel, and when the panel is cancelled:
    // unless "dontShowCrashLogAlert" is set, offers the crash reports in a
    // sheet on the main window. The reports are read on a worker, and the
    // sheet comes when they are (none while one is shown). True when the
    // reports are being looked for.
    bool checkForCrashLogs();

    // The preferences window.
    void showPreferences();

    // SplashScreenControllerDelegate
    void updatePluginMenus() override;
    void splashScreenControllerDidClose(SplashScreenController *controller) override;

    void toggleiPhotoPluginInstalled();
    void toggleAperturePluginInstalled();

private:
    void showSplashScreen();
    void wireMenus();
    void offerCrashLogs(const QList<app::CrashLog> &logs);

    QPointer<platform::ui::Window> m_mainWindow;
    QPointer<platform::ui::MenuItem> m_iPhotoItem;
    QPointer<platform::ui::MenuItem> m_apertureItem;
    QPointer<SplashScreenController> m_splash;
    bool m_didAlreadyShowSplashScreen = false;
    bool m_closing = false; // set when destruction starts: reports read by then are not offered
};
