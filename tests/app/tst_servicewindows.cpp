// The service windows: the plug-in installer in a temporary home, the splash
// screen (when it shows, its drawing, its plug-in toggles), the crash reports
// (the handler in a child that aborts, the check after sign-in, the mail and
// the Trash) and the preferences window (its panes, its top edge, the
// defaults it writes).
#include "tests/app/AppFixture.h"

#include "app/CrashReporterWindowController.h"
#include "app/CrashReports.h"
#include "client/MakerSite.h"
#include "app/PlugInController.h"
#include "app/PreferencesController.h"
#include "app/ServiceWindows.h"
#include "app/SplashScreenController.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Sheets.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

using namespace apptest;
using platform::ui::Window;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A bundle folder with a version (none for an empty one) and a marker file.
void makeBundle(const QString &path, const QString &version, const QByteArray &marker)
{
    QVariantMap info{{QStringLiteral("CFBundleName"), QStringLiteral("exporter")}};
    if (!version.isEmpty())
        info.insert(QStringLiteral("CFBundleVersion"), version);
    QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
    ASSERT_TRUE(platform::plist::writeFile(path + QStringLiteral("/Contents/Info.plist"), info));
    writeFile(path + QStringLiteral("/Contents/MacOS/marker"), marker);
}

// Carried bundles and destinations in a temporary home, made the program's own.
struct PlugInHome {
    QTemporaryDir home;
    PlugInController::Locations locations{
        home.path() + QStringLiteral("/carried/glimmoraiPhotoExporter.iPhotoExporter"),
        home.path() + QStringLiteral("/carried/glimmoraApertureExporter.ApertureExport"),
        home.path() + QStringLiteral("/Library/Application Support/iPhoto/Plugins/glimmoraiPhotoExporter.iPhotoExporter"),
        home.path()
            + QStringLiteral(
                "/Library/Application Support/Aperture/Plug-Ins/Export/glimmoraApertureExporter.ApertureExport"),
    };
    PlugInHome()
    {
        makeBundle(locations.iPhotoBundlePath, QStringLiteral("1.2"), "carried iPhoto");
        makeBundle(locations.apertureBundlePath, QStringLiteral("1.2"), "carried Aperture");
        PlugInController::setDefaultLocationsForTesting(locations);
    }
    ~PlugInHome() { PlugInController::setDefaultLocationsForTesting({}); }
    QByteArray installedMarker() const
    {
        return readFile(locations.iPhotoPluginPath + QStringLiteral("/Contents/MacOS/marker"));
    }
};

QString crashFolder()
{
    return platform::folders::crashReports();
}

void emptyCrashFolder()
{
    QDir(crashFolder()).removeRecursively();
    QDir().mkpath(crashFolder());
}

CrashReporterWindowController *shownCrashReporter(ServiceWindows *windows)
{
    return windows ? windows->findChild<CrashReporterWindowController *>() : nullptr;
}

// The Trash's file and info entry of a name.
bool inTrash(const QString &name)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QFileInfo::exists(data + QStringLiteral("/Trash/files/") + name)
        && QFileInfo::exists(data + QStringLiteral("/Trash/info/") + name + QStringLiteral(".trashinfo"));
}

} // namespace

// --- plug-ins ------------------------------------------------------------------------------------

TEST(PlugInInstaller, InstallingMakesTheMissingFoldersAndRemovingRemoves)
{
    PlugInHome h;
    PlugInController plugIns;
    EXPECT_TRUE(plugIns.plugInsAvailable());
    EXPECT_FALSE(QFileInfo::exists(h.home.path() + QStringLiteral("/Library")));
    EXPECT_FALSE(plugIns.iPhotoPluginIsInstalled());
    plugIns.installiPhotoPlugin();
    EXPECT_TRUE(plugIns.iPhotoPluginIsInstalled());
    EXPECT_EQ(h.installedMarker(), "carried iPhoto");
    EXPECT_EQ(PlugInController::bundleVersion(h.locations.iPhotoPluginPath), "1.2");
    EXPECT_FALSE(plugIns.aperturePluginIsInstalled());
    // Nothing half-made is left beside it.
    EXPECT_EQ(QDir(QFileInfo(h.locations.iPhotoPluginPath).path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("glimmoraiPhotoExporter.iPhotoExporter")});

    plugIns.removeiPhotoPlugin();
    EXPECT_FALSE(plugIns.iPhotoPluginIsInstalled());
    EXPECT_FALSE(QFileInfo::exists(h.locations.iPhotoPluginPath));
}

TEST(PlugInInstaller, UpdatingReplacesEveryInstalledVersionButTheSameString)
{
    struct Case {
        const char *installed;
        bool replaced;
    };
    // String equality, not order: "1.10" is replaced by "1.2" too.
    for (const Case &c : {Case{"1.10", true}, Case{"", true}, Case{"1.2", false}, Case{"1.20", true}}) {
        SCOPED_TRACE(c.installed);
        PlugInHome h;
        makeBundle(h.locations.iPhotoPluginPath, QString::fromLatin1(c.installed), "old");
        PlugInController plugIns;
        plugIns.updateInstalledPlugins();
        EXPECT_EQ(h.installedMarker(), c.replaced ? QByteArray("carried iPhoto") : QByteArray("old"));
        // A plug-in that is not installed stays so.
        EXPECT_FALSE(plugIns.aperturePluginIsInstalled());
    }
}

namespace {

// The paths below a folder, relative to it, in order.
QStringList treeOf(const QString &folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

// A folder whose entries cannot be removed while it lives, by the superuser
// either: immutable where the file system has the attribute (and the process
// may set it), else, for an ordinary user, without write permission. Held by
// its descriptor, so that it is let go wherever the folder has moved meanwhile.
class LockedFolder {
public:
    explicit LockedFolder(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        int flags = 0;
        if (m_fd < 0)
            return;
        if (::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!m_immutable && ::geteuid() != 0)
            m_readOnly = ::fchmod(m_fd, 0555) == 0;
    }
    ~LockedFolder()
    {
        int flags = 0;
        if (m_immutable && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_readOnly)
            ::fchmod(m_fd, 0755);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;
    bool isLocked() const { return m_immutable || m_readOnly; }

private:
    int m_fd;
    bool m_immutable = false;
    bool m_readOnly = false;
};

} // namespace

// An installed plug-in one of whose files cannot be removed is still
// replaced: the new bundle is in place whole, and nothing of the old one is
// left in it or mixed with it (before, the old bundle was removed first: half
// of it went, the new copy was dropped, and no version was installed).
TEST(PlugInInstaller, AnOldFileThatCannotBeRemovedStillLeavesTheNewPlugInWhole)
{
    PlugInHome h;
    makeBundle(h.locations.iPhotoPluginPath, QStringLiteral("1.0"), "old");
    writeFile(h.locations.iPhotoPluginPath + QStringLiteral("/Contents/Resources/old-only"), "old");
    {
        LockedFolder locked(h.locations.iPhotoPluginPath + QStringLiteral("/Contents/MacOS"));
        if (!locked.isLocked())
            GTEST_SKIP() << "no folder can be made unremovable here";
        PlugInController().updateInstalledPlugins();
    }
    EXPECT_EQ(h.installedMarker(), "carried iPhoto");
    EXPECT_EQ(PlugInController::bundleVersion(h.locations.iPhotoPluginPath), "1.2");
    EXPECT_EQ(treeOf(h.locations.iPhotoPluginPath), treeOf(h.locations.iPhotoBundlePath));
    // What is left of the old one is out of sight beside it, and goes with the
    // next replacement.
    const QDir plugins(QFileInfo(h.locations.iPhotoPluginPath).path());
    for (const QString &name : plugins.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_TRUE(name == QFileInfo(h.locations.iPhotoPluginPath).fileName() || name.startsWith(QLatin1Char('.')))
            << name.toStdString();
    makeBundle(h.locations.iPhotoBundlePath, QStringLiteral("1.3"), "carried iPhoto 1.3");
    PlugInController().updateInstalledPlugins();
    EXPECT_EQ(h.installedMarker(), "carried iPhoto 1.3");
    EXPECT_EQ(plugins.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(h.locations.iPhotoPluginPath).fileName()});
}

// --- splash screen -------------------------------------------------------------------------------

TEST(SplashScreen, DrawsGreyRightOf768AndLinesAlongTopAndBottom)
{
    SplashScreenController splash(nullptr);
    ASSERT_TRUE(splash.window());
    splash.showWindow();
    auto *view = splash.window()->findChild<SplashScreenView *>();
    ASSERT_TRUE(view);
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int h = image.height();
    ASSERT_GT(image.width(), 780);
    const int mid = h / 2 + 5;
    // Away from the controls: the margin between the text and the buttons' column.
    EXPECT_EQ(image.pixel(765, mid), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(770, mid), qRgb(238, 238, 238));
    EXPECT_EQ(image.pixel(image.width() - 2, mid), qRgb(238, 238, 238));
    for (int x : {5, 500, 800}) {
        EXPECT_EQ(image.pixel(x, 0), qRgb(255, 255, 255)) << x;
        EXPECT_EQ(image.pixel(x, 1), qRgb(0, 0, 0)) << x;
        EXPECT_EQ(image.pixel(x, h - 2), qRgb(0, 0, 0)) << x;
        EXPECT_EQ(image.pixel(x, h - 1), qRgb(255, 255, 255)) << x;
    }
    // A normal window, so that the sign-in sheet shown with it comes to the
    // front when clicked.
    EXPECT_FALSE(splash.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(SplashScreen, PlugInButtonsAreHiddenWhileNoPlugInIsCarried)
{
    PlugInController::setDefaultLocationsForTesting({});
    SplashScreenController splash(nullptr);
    ASSERT_TRUE(splash.window());
    splash.showWindow();
    EXPECT_FALSE(splash.iPhotoButton()->isVisible());
    EXPECT_FALSE(splash.apertureButton()->isVisible());
    EXPECT_FALSE(splash.downloadPluginsButton()->isVisible());
}

TEST(SplashScreen, ATogglePressedTwiceLeavesThePlugInAndTitlesAgreeWithTheMenu)
{
    PlugInHome h;
    platform::ui::MenuItem iPhotoItem;
    platform::ui::MenuItem apertureItem;
    ServiceWindows windows(nullptr, &iPhotoItem, &apertureItem);
    windows.openGlimmoraHelp();
    SplashScreenController *splash = windows.splashScreen();
    ASSERT_TRUE(splash && splash->window());
    EXPECT_TRUE(splash->iPhotoButton()->isVisible());
    EXPECT_FALSE(splash->downloadPluginsButton()->isVisible());
    EXPECT_EQ(iPhotoItem.title(), platform::localized("InstalliPhotoPlugin"));

    splash->iPhotoButton()->click();
    EXPECT_TRUE(PlugInController().iPhotoPluginIsInstalled());
    EXPECT_EQ(splash->iPhotoButton()->text(), platform::localized("RemoveiPhotoPlugin"));
    EXPECT_EQ(iPhotoItem.title(), splash->iPhotoButton()->text());
    EXPECT_EQ(apertureItem.title(), platform::localized("InstallAperturePlugin"));

    splash->iPhotoButton()->click();
    EXPECT_FALSE(PlugInController().iPhotoPluginIsInstalled());
    EXPECT_FALSE(QFileInfo::exists(h.home.path() + QStringLiteral(
                     "/Library/Application Support/iPhoto/Plugins/glimmoraiPhotoExporter.iPhotoExporter")));
    EXPECT_EQ(splash->iPhotoButton()->text(), platform::localized("InstalliPhotoPlugin"));
    EXPECT_EQ(iPhotoItem.title(), splash->iPhotoButton()->text());

    // The menu's toggle keeps the splash screen's button in step as well.
    apertureItem.trigger();
    EXPECT_TRUE(PlugInController().aperturePluginIsInstalled());
    EXPECT_EQ(splash->apertureButton()->text(), platform::localized("RemoveAperturePlugin"));
    EXPECT_EQ(apertureItem.title(), splash->apertureButton()->text());
}

class SplashAtLaunch : public AppFixture {};

TEST_F(SplashAtLaunch, AFirstLaunchShowsItAndTheHelpCommandBringsItBack)
{
    launch();
    ServiceWindows *windows = controller->serviceWindows();
    ASSERT_TRUE(windows);
    ASSERT_TRUE(windows->splashScreen());
    EXPECT_TRUE(windows->splashScreen()->window()->isVisible());

    // Closing releases it a moment later; the screencasts page opens first.
    windows->splashScreen()->watchScreencasts();
    EXPECT_TRUE(opened().contains(app::screencastsURL()));
    EXPECT_TRUE(waitFor([&] { return !windows->splashScreen(); }));

    auto *help = controller->mainWindow()->findChild<platform::ui::MenuItem *>(QStringLiteral("helpMenuItem"));
    ASSERT_TRUE(help);
    help->trigger();
    ASSERT_TRUE(windows->splashScreen());
    EXPECT_TRUE(windows->splashScreen()->window()->isVisible());
}

// The first launch's welcome window, once closed, is not shown again by a
// start after a kill: its end is on disk when it closes, not at the quit.
TEST_F(SplashAtLaunch, OnceClosedItStaysClosedAfterAKill)
{
    launch();
    ServiceWindows *windows = controller->serviceWindows();
    ASSERT_TRUE(windows->splashScreen());
    windows->splashScreen()->window()->close();
    EXPECT_TRUE(waitFor([&] { return !windows->splashScreen(); }));
    EXPECT_TRUE(waitFor([] {
        const auto file = platform::plist::readFile(platform::folders::defaultsFile());
        return file && file->toMap().value(QStringLiteral("isFirstLaunch")) == QVariant(false);
    }, 10000)) << "not on disk";

    // Killed: no quit writes anything; the next start reads the file.
    controller.reset();
    platform::UserDefaults::standard().reloadFromDisk();
    app::registerApplicationDefaults(platform::UserDefaults::standard());
    launch();
    EXPECT_FALSE(controller->serviceWindows()->splashScreen());
}

TEST_F(SplashAtLaunch, ALaterLaunchShowsItOncePerRunWhenAsked)
{
    auto &defaults = platform::UserDefaults::standard();
    defaults.setBool(false, QStringLiteral("isFirstLaunch"));
    launch();
    EXPECT_FALSE(controller->serviceWindows()->splashScreen());
    controller.reset();

    defaults.setBool(true, QStringLiteral("showSplashScreenOnLaunch"));
    launch();
    ServiceWindows *windows = controller->serviceWindows();
    ASSERT_TRUE(windows->splashScreen());
    windows->splashScreen()->closeSplash();
    ASSERT_TRUE(waitFor([&] { return !windows->splashScreen(); }));
    // Launching again in the same run shows nothing.
    EXPECT_FALSE(windows->showSplashScreenAtLaunch());
    controller->applicationDidFinishLaunching();
    EXPECT_FALSE(windows->splashScreen());
}

// --- crash reports -------------------------------------------------------------------------------

TEST(CrashHandler, AChildThatAbortsLeavesAReportAndStillEndsWithTheSignal)
{
    QTemporaryDir state;
    const QByteArray program = QByteArrayLiteral(CRASH_CHILD);
    char *arguments[] = {const_cast<char *>(program.constData()), nullptr};
    QList<QByteArray> variables;
    for (char **entry = environ; *entry; ++entry) {
        if (!QByteArray(*entry).startsWith("XDG_STATE_HOME="))
            variables.append(QByteArray(*entry));
    }
    variables.append("XDG_STATE_HOME=" + QFile::encodeName(state.path()));
    std::vector<char *> environment;
    for (QByteArray &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.constData(), nullptr, nullptr, arguments, environment.data()), 0);
    int status = -1;
    ASSERT_TRUE(waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    const QDir folder(state.path() + QStringLiteral("/glimmora/crashes"));
    const QStringList reports = folder.entryList(QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^glimmora-\\d+\\.crash$")).match(reports.first()).hasMatch());
    const QByteArray text = readFile(folder.filePath(reports.first()));
    EXPECT_TRUE(text.contains("Signal: 6 (SIGABRT)")) << text.toStdString();
    EXPECT_TRUE(text.contains("Backtrace:\n"));
    EXPECT_GT(text.count('\n'), 6) << "one line per frame";
}

class CrashLogs : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        emptyCrashFolder();
        writeFile(crashFolder() + QStringLiteral("/glimmora-1.crash"), "Signal: 11 (SIGSEGV)\nframe \u00e9\n");
        writeFile(crashFolder() + QStringLiteral("/other.crash"), "not ours\n");
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        QDir(crashFolder()).removeRecursively();
    }
    void signedInLaunch()
    {
        storeSignIn();
        platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        platform::UserDefaults::standard().setBool(false, QStringLiteral("isFirstLaunch"));
        launch();
    }
    CrashReporterWindowController *waitForReporter()
    {
        EXPECT_TRUE(waitFor([&] { return shownCrashReporter(controller->serviceWindows()); }, 60000));
        return shownCrashReporter(controller->serviceWindows());
    }
};

TEST_F(CrashLogs, ASignInWithoutThePanelOffersOnlyOurReports)
{
    signedInLaunch();
    CrashReporterWindowController *reporter = waitForReporter();
    ASSERT_TRUE(reporter);
    EXPECT_EQ(reporter->files(), QStringList{crashFolder() + QStringLiteral("/glimmora-1.crash")});
    EXPECT_TRUE(platform::ui::isSheet(reporter->window()));
    EXPECT_EQ(platform::ui::sheetParentWindow(reporter->window()), controller->mainWindow());
}

TEST_F(CrashLogs, NothingIsOfferedWhenTheUserSaidSo)
{
    platform::UserDefaults::standard().setBool(true, QStringLiteral("dontShowCrashLogAlert"));
    signedInLaunch();
    ASSERT_TRUE(waitFor([this] { return controller->hasAuthenticationFromFlickr(); }, 60000));
    testsupport::spin(100);
    EXPECT_FALSE(shownCrashReporter(controller->serviceWindows()));
}

TEST_F(CrashLogs, ASuccessWithThePanelOpenOffersNothingAndCancellingItChecks)
{
    launch();
    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    // The service says yes while the panel is open: the panel's done state.
    controller->flickrDidAuthorize(true, QVariant(), QVariant());
    EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Done);
    EXPECT_FALSE(shownCrashReporter(controller->serviceWindows()));
    panel->closeDown();
    ASSERT_TRUE(waitFor([] { return !AuthorizationPanelController::existing(); }));
    controller.reset();

    launch();
    panel = waitForPanel();
    ASSERT_TRUE(panel);
    panel->cancelButton()->click();
    CrashReporterWindowController *reporter = waitForReporter();
    ASSERT_TRUE(reporter);
    EXPECT_EQ(reporter->files().size(), 1);
}

TEST_F(CrashLogs, SendingMailsTheReportsThenMovesThemToTheTrash)
{
    signedInLaunch();
    CrashReporterWindowController *reporter = waitForReporter();
    ASSERT_TRUE(reporter);
    auto *send = reporter->window()->findChild<QPushButton *>(QStringLiteral("sendButton"));
    ASSERT_TRUE(send);
    send->click();
    QUrl mail;
    for (const QUrl &url : opened())
        if (url.scheme() == QLatin1String("mailto"))
            mail = url;
    ASSERT_TRUE(mail.isValid());
    EXPECT_EQ(mail.path(), app::supportMailAddress());
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), "glimmora Crash Logs");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              platform::localized("PleaseIncludeAnyAdditionalInformationCrashReport")
                  + "\n\n---------------\n---------------\n\nCrash report:\n"
                  + QString::fromUtf8("Signal: 11 (SIGSEGV)\nframe \u00e9\n")
                  + "\n\n---------------\n---------------\n\n");
    EXPECT_TRUE(waitFor([] { return !QFileInfo::exists(crashFolder() + QStringLiteral("/glimmora-1.crash")); }));
    EXPECT_TRUE(inTrash(QStringLiteral("glimmora-1.crash")));
    EXPECT_TRUE(QFileInfo::exists(crashFolder() + QStringLiteral("/other.crash")));
    // The sheet has ended.
    EXPECT_FALSE(platform::ui::isSheet(reporter->window()));
    EXPECT_FALSE(reporter->window()->isVisible());
}

TEST_F(CrashLogs, AMailThatCannotBeOpenedLeavesTheReportsInPlace)
{
    signedInLaunch();
    CrashReporterWindowController *reporter = waitForReporter();
    ASSERT_TRUE(reporter);
    auto previous = platform::workspace::setOpenerForTesting([](const QUrl &) { return false; });
    reporter->sendFiles();
    platform::workspace::setOpenerForTesting(previous);
    EXPECT_TRUE(QFileInfo::exists(crashFolder() + QStringLiteral("/glimmora-1.crash")));
    EXPECT_FALSE(platform::ui::isSheet(reporter->window()));
}

// A report is read only as the regular file under its name: a link there,
// to a file only its owner may read, adds none of that file's text to the
// mail (it did, followed); one that cannot be read at all still gives the
// mail, with the separators alone.
TEST(CrashReporter, AReportThatCannotBeReadStillGivesTheMailAndALinkIsNotFollowed)
{
    QTemporaryDir folder;
    writeFile(folder.path() + QStringLiteral("/private.txt"), "private text");
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path() + QStringLiteral("/private.txt")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(folder.path() + QStringLiteral("/private.txt"), folder.path() + QStringLiteral("/glimmora-link.crash")));
    writeFile(folder.path() + QStringLiteral("/glimmora-real.crash"), "real text");
    CrashReporterWindowController linked(nullptr, app::readCrashLogs({folder.path() + QStringLiteral("/glimmora-link.crash"),
                                                                      folder.path() + QStringLiteral("/glimmora-real.crash")}));
    const QString linkedBody = QUrlQuery(linked.mailURL()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_FALSE(linkedBody.contains("private text"));
    EXPECT_TRUE(linkedBody.contains("real text"));

    CrashReporterWindowController missing(nullptr, app::readCrashLogs({folder.path() + QStringLiteral("/gone.crash")}));
    const QString body = QUrlQuery(missing.mailURL()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_TRUE(body.endsWith(QStringLiteral("Crash report:\n\n\n---------------\n---------------\n\n")));
}

// The reports go to the Trash only once the desktop's opener (a stand-in
// first on PATH) has handed the mail to a mail program; one that ends with
// a failure (as on a desktop without a mail program) leaves them in place,
// to be offered again. The sheet ends at once either way.
TEST_F(CrashLogs, TheReportsGoOnlyOnceAMailProgramHasTheMail)
{
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString ran = bin.filePath(QStringLiteral("ran"));
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    const struct {
        const char *name;
        int status;
        bool trashed;
    } rows[] = {{"no mail program", 3, false}, {"a mail program took it", 0, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        controller.reset();
        QFile::remove(ran);
        writeFile(bin.filePath(QStringLiteral("xdg-open")),
                  "#!/bin/sh\necho \"$1\" > \"" + QFile::encodeName(ran) + ".part\"\nmv \"" + QFile::encodeName(ran) + ".part\" \""
                      + QFile::encodeName(ran) + "\"\nexit " + QByteArray::number(row.status) + "\n");
        ASSERT_EQ(::chmod(QFile::encodeName(bin.filePath(QStringLiteral("xdg-open"))).constData(), 0700), 0);
        QList<QUrl> failed;
        const auto connection = QObject::connect(
            &platform::NotificationCenter::defaultCenter(), &platform::NotificationCenter::notificationPosted,
            [&](const QString &name, QObject *, const QVariantMap &details) {
                if (name == QLatin1String(platform::workspace::kOpenFailedNotification))
                    failed.append(details.value(QStringLiteral("url")).toUrl());
            });
        signedInLaunch();
        CrashReporterWindowController *reporter = waitForReporter();
        ASSERT_TRUE(reporter);
        const auto previous = platform::workspace::setOpenerForTesting({});
        reporter->window()->findChild<QPushButton *>(QStringLiteral("sendButton"))->click();
        platform::workspace::setOpenerForTesting(previous);
        EXPECT_FALSE(platform::ui::isSheet(reporter->window()));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(ran); }, 30000));
        EXPECT_TRUE(readFile(ran).startsWith("mailto:"));
        if (row.trashed) {
            EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(crashFolder() + QStringLiteral("/glimmora-1.crash")); }, 30000));
            EXPECT_TRUE(inTrash(QStringLiteral("glimmora-1.crash")));
        } else {
            ASSERT_TRUE(waitFor([&] { return !failed.isEmpty(); }, 30000));
            testsupport::spin(100);
            EXPECT_TRUE(QFileInfo::exists(crashFolder() + QStringLiteral("/glimmora-1.crash")));
        }
        QObject::disconnect(connection);
    }
    qputenv("PATH", path);
}

// What is no regular file is neither offered nor read, and nothing waits on
// it: a FIFO (its reading waited for a writer for ever), a link to a device
// (read without end), a link to a file (whatever it leads to). Of a long report
// the newest part is read, from a whole line, and the mail stays within
// what a mail program can be handed as one argument.
TEST_F(CrashLogs, OnlyRegularReportsAreOfferedEachWithItsNewestPart)
{
    const QString folder = crashFolder();
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/glimmora-fifo.crash")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/glimmora-zero.crash")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/other.crash"), folder + QStringLiteral("/glimmora-linked.crash")));
    QByteArray longReport = "OLDEST LINE\n";
    for (int i = 0; longReport.size() < 1024 * 1024; ++i)
        longReport += "frame " + QByteArray::number(i) + " \xc3\xa9\n";
    longReport += "NEWEST LINE\n";
    writeFile(folder + QStringLiteral("/glimmora-2.crash"), longReport);

    signedInLaunch();
    CrashReporterWindowController *reporter = waitForReporter();
    ASSERT_TRUE(reporter);
    ASSERT_EQ(reporter->files(), (QStringList{folder + QStringLiteral("/glimmora-1.crash"),
                                              folder + QStringLiteral("/glimmora-2.crash")}));
    reporter->window()->findChild<QPushButton *>(QStringLiteral("sendButton"))->click();
    QUrl mail;
    for (const QUrl &url : opened())
        if (url.scheme() == QLatin1String("mailto"))
            mail = url;
    ASSERT_TRUE(mail.isValid());
    EXPECT_LT(mail.toEncoded().size(), 128 * 1024);
    const QString body = QUrlQuery(mail).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    const QStringList parts = body.split(QStringLiteral("\n\n---------------\n---------------\n\n"));
    ASSERT_EQ(parts.size(), 4) << body.size();
    EXPECT_EQ(parts[1], QStringLiteral("Crash report:\nSignal: 11 (SIGSEGV)\nframe \u00e9\n"));
    EXPECT_FALSE(body.contains(QLatin1String("not ours")));
    const QString newest = parts[2];
    EXPECT_TRUE(newest.startsWith(QLatin1String("frame "))) << newest.left(40).toStdString();
    EXPECT_TRUE(newest.endsWith(QStringLiteral("\u00e9\nNEWEST LINE\n")));
    EXPECT_FALSE(newest.contains(QLatin1String("OLDEST LINE")));
    EXPECT_FALSE(newest.contains(QChar::ReplacementCharacter));
    EXPECT_LE(newest.toUtf8().size(), app::kCrashLogMailBytes / 2);
    EXPECT_GT(newest.toUtf8().size(), app::kCrashLogMailBytes / 2 - 64);
    // The reports went to the Trash; what was none of them stays.
    EXPECT_TRUE(waitFor([&] { return inTrash(QStringLiteral("glimmora-2.crash")); }));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/glimmora-fifo.crash")).exists());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/glimmora-zero.crash")).isSymLink());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/glimmora-linked.crash")).isSymLink());
}

// --- preferences ---------------------------------------------------------------------------------

class Preferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(platform::folders::defaultsFile());
        QFile::remove(platform::UserDefaults::standard().previousCopyPath()); // else read in its place
        platform::UserDefaults::standard().reloadFromDisk();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        prefs = PreferencesController::sharedController();
        ASSERT_TRUE(prefs->window());
        prefs->showWindow();
    }
    void TearDown() override { PreferencesController::releaseSharedController(); }
    platform::ui::ToolbarItem *item(const char *identifier) const
    {
        return prefs->toolbar()->itemWithIdentifier(QString::fromLatin1(identifier));
    }
    PreferencesController *prefs = nullptr;
};

TEST_F(Preferences, ThePanesKeepTheWindowsTopEdgeAndChoosingOneAgainChangesNothing)
{
    EXPECT_EQ(prefs->currentView(), prefs->generalView());
    EXPECT_TRUE(item("prefsGeneralItem")->isChecked());
    const QRectF first = prefs->window()->frame();
    const qreal top = first.y() + first.height();

    item("prefsColorItem")->trigger();
    EXPECT_EQ(prefs->currentView(), prefs->appearanceView());
    EXPECT_EQ(prefs->appearanceView()->parentWidget(), prefs->window()->contentView());
    EXPECT_FALSE(prefs->generalView()->isVisible());
    const QSizeF pane = platform::ui::frameOf(prefs->appearanceView()).size();
    ASSERT_TRUE(waitFor([&] { return prefs->window()->frame().width() == pane.width(); }));
    QRectF frame = prefs->window()->frame();
    EXPECT_DOUBLE_EQ(frame.y() + frame.height(), top);
    EXPECT_DOUBLE_EQ(frame.height(), first.height() - platform::ui::frameOf(prefs->generalView()).height() + pane.height());
    EXPECT_DOUBLE_EQ(prefs->window()->contentView()->height(), pane.height());
    EXPECT_TRUE(item("prefsColorItem")->isChecked());
    EXPECT_FALSE(item("prefsGeneralItem")->isChecked());

    item("prefsColorItem")->trigger();
    testsupport::spin(250);
    EXPECT_EQ(prefs->window()->frame(), frame);
    EXPECT_EQ(prefs->currentView(), prefs->appearanceView());
}

TEST_F(Preferences, TheColourWellWritesArchivedColourData)
{
    platform::ui::ColorWell *well = prefs->browserBackgroundColorWell();
    ASSERT_TRUE(well);
    // The registered colour is shown.
    EXPECT_EQ(well->color(), QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f));
    well->setColor(QColor(10, 200, 30));
    const QVariant stored = platform::UserDefaults::standard().objectForKey(QStringLiteral("browserBackgroundColor"));
    ASSERT_EQ(stored.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(platform::unarchive(stored.toByteArray()).value<QColor>(), QColor(10, 200, 30));
    platform::UserDefaults::standard().synchronize();
    const auto file = platform::plist::readFile(platform::folders::defaultsFile());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->toMap().value(QStringLiteral("browserBackgroundColor")), stored);
}

TEST_F(Preferences, TheGeneralPaneShowsTheRegisteredDefaultsAndWritesChanges)
{
    struct Case {
        const char *control;
        const char *key;
    };
    const Case cases[] = {
        {"splashCheckbox", "showSplashScreenOnLaunch"},
        {"preloadCheckbox", "shouldPreload"},
        {"askDeleteCheckbox", "askWhenDeletingPhotosFromFlickr"},
        {"askGalleryCheckbox", "askWhenRemovingFromGallery"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        auto *box = prefs->generalView()->findChild<QAbstractButton *>(QString::fromLatin1(c.control));
        ASSERT_TRUE(box);
        const bool registered = platform::UserDefaults::standard().boolForKey(QString::fromLatin1(c.key));
        EXPECT_EQ(box->isChecked(), registered);
        box->click();
        EXPECT_EQ(platform::UserDefaults::standard().boolForKey(QString::fromLatin1(c.key)), !registered);
    }
}

// Every pane is reached by keyboard, as tabs are: Ctrl+Tab and Ctrl+Page Down
// go to the next (round the end), Ctrl+Shift+Tab and Ctrl+Page Up back, Alt
// with a pane's letter to that pane; the keyboard lands on the pane's first
// control, from where Tab goes through the pane's controls.
TEST_F(Preferences, EveryPaneIsReachedAndUsedByKeyboard)
{
    platform::ui::Window *window = prefs->window();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }, 30000));
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : static_cast<QWidget *>(window), Qt::Key(key),
                        modifiers);
    };
    struct Step {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        platform::ui::View *pane;
    };
    const Step steps[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, prefs->appearanceView()},
        {"Ctrl+Page Down", Qt::Key_PageDown, Qt::ControlModifier, prefs->uploadDownloadView()},
        {"Ctrl+Tab again", Qt::Key_Tab, Qt::ControlModifier, prefs->bandwidthView()},
        {"Ctrl+Tab round the end", Qt::Key_Tab, Qt::ControlModifier, prefs->generalView()},
        {"Ctrl+Shift+Tab round the start", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
         prefs->bandwidthView()},
        {"Ctrl+Page Up", Qt::Key_PageUp, Qt::ControlModifier, prefs->uploadDownloadView()},
        {"Alt+C", Qt::Key_C, Qt::AltModifier, prefs->appearanceView()},
        {"Alt+B", Qt::Key_B, Qt::AltModifier, prefs->bandwidthView()},
        {"Alt+T", Qt::Key_T, Qt::AltModifier, prefs->uploadDownloadView()},
        {"Alt+G", Qt::Key_G, Qt::AltModifier, prefs->generalView()},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        press(step.key, step.modifiers);
        EXPECT_EQ(prefs->currentView(), step.pane);
        ASSERT_TRUE(window->focusWidget());
        EXPECT_TRUE(step.pane->isAncestorOf(window->focusWidget())) << window->focusWidget()->objectName().toStdString();
    }

    // On the colours pane Tab goes through its controls to its wells.
    press(Qt::Key_C, Qt::AltModifier);
    ASSERT_EQ(prefs->currentView(), prefs->appearanceView());
    bool reachedWell = false;
    for (int i = 0; i < 10 && !reachedWell; ++i) {
        reachedWell = qobject_cast<platform::ui::ColorWell *>(window->focusWidget()) != nullptr;
        if (!reachedWell)
            press(Qt::Key_Tab, Qt::NoModifier);
        EXPECT_TRUE(prefs->appearanceView()->isAncestorOf(window->focusWidget()));
    }
    EXPECT_TRUE(reachedWell);

    // On the bandwidth pane the slider takes the keyboard, an arrow a whole download.
    press(Qt::Key_B, Qt::AltModifier);
    auto *transfers = prefs->bandwidthView()->findChild<platform::ui::Slider *>(QStringLiteral("maximumTransfersSlider"));
    ASSERT_TRUE(transfers);
    EXPECT_EQ(window->focusWidget(), transfers);
    const double before = transfers->doubleValue();
    press(Qt::Key_Right, Qt::NoModifier);
    ASSERT_LT(before, transfers->maxValue());
    EXPECT_NEAR(transfers->doubleValue(), before + 1, 0.01);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("maximumTransfers")),
              std::llround(before) + 1);
}

// A change made in the window is on disk as it is made, with no quit and no
// other save after it: a kill then keeps it. Each way a pane writes: a
// control bound to a default, a colour, the uploads' description, the
// number of downloads at once.
TEST_F(Preferences, EachChangeIsOnDiskAsItIsMade)
{
    // A control of any pane, shown or not.
    const auto control = [&]<typename T>(const char *name) -> T * {
        for (QWidget *pane : {static_cast<QWidget *>(prefs->generalView()), static_cast<QWidget *>(prefs->appearanceView()),
                              static_cast<QWidget *>(prefs->uploadDownloadView()),
                              static_cast<QWidget *>(prefs->bandwidthView())})
            if (T *found = pane ? pane->findChild<T *>(QString::fromLatin1(name)) : nullptr)
                return found;
        ADD_FAILURE() << "no control " << name;
        return nullptr;
    };
    const struct {
        const char *name;
        const char *key;
        std::function<void()> change;
    } cases[] = {
        {"a checkbox", "showSplashScreenOnLaunch",
         [&] { control.operator()<QAbstractButton>("splashCheckbox")->click(); }},
        {"a bound slider", "slideshowTimer",
         [&] { control.operator()<platform::ui::Slider>("slideshowSlider")->setDoubleValue(12); }},
        {"a colour", "browserBackgroundColor", [&] { prefs->browserBackgroundColorWell()->setColor(QColor(10, 200, 30)); }},
        {"the uploads' description", "standardDescMessage",
         [&] {
             control.operator()<platform::ui::TextField>("standardDescMessageField")
                 ->setStringValue(QStringLiteral("Taken with care"));
         }},
        {"the downloads at once", "maximumTransfers",
         [&] { control.operator()<platform::ui::Slider>("maximumTransfersSlider")->setDoubleValue(3); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(apptest::changeReachesDisk(QString::fromLatin1(c.key), c.change));
    }
}

// Shown anew, the window is centred on the main window's frame, and kept on
// the screen when the main window is partly off it.
TEST_F(Preferences, OpensCentredOverTheMainWindowAndOnItsScreen)
{
    const QRect area = prefs->window()->screen()->availableGeometry();
    const struct {
        const char *name;
        QRect main;
        bool centred;
    } cases[] = {
        {"middle", QRect(area.left() + 60, area.top() + 40, 680, 500), true},
        {"offset", QRect(area.left() + 150, area.top() + 90, 620, 480), true},
        {"past the top left", QRect(area.left() - 300, area.top() - 200, 400, 300), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Window main;
        main.setGeometry(c.main);
        main.show();
        prefs->window()->hide();
        prefs->showWindow(&main);
        const QRect shown = prefs->window()->frameGeometry();
        if (c.centred) {
            EXPECT_LE((shown.center() - main.frameGeometry().center()).manhattanLength(), 2);
        }
        EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y();
    }
}

// The four pane items draw their icons at one size, so their labels sit on
// one line under them.
TEST_F(Preferences, ToolbarIconsShareOneSize)
{
    const QList<platform::ui::ToolbarItem *> items = prefs->toolbar()->items();
    ASSERT_EQ(items.size(), 4);
    const QSize box = prefs->toolbar()->iconSize();
    for (platform::ui::ToolbarItem *item : items) {
        SCOPED_TRACE(item->itemIdentifier().toStdString());
        auto *button = qobject_cast<QToolButton *>(prefs->toolbar()->widgetForAction(item));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->icon().actualSize(box), box);
    }
}

// Each slider's value field shows the value it holds at opening and follows
// it, whether set in code or dragged.
TEST_F(Preferences, SliderValueFieldsFollowTheirSliders)
{
    const struct {
        const char *slider, *field, *opening;
        double set;
        const char *shown;
    } cases[] = {
        {"slideshowSlider", "slideshowValueField", "5", 7.54, "7.5"},
        {"maximumTransfersSlider", "maximumTransfersValueField", "5", 3.4, "3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slider);
        QWidget *panes[] = {prefs->uploadDownloadView(), prefs->bandwidthView()};
        platform::ui::Slider *slider = nullptr;
        platform::ui::TextField *field = nullptr;
        for (QWidget *pane : panes) {
            slider = slider ? slider : pane->findChild<platform::ui::Slider *>(QString::fromLatin1(c.slider));
            field = field ? field : pane->findChild<platform::ui::TextField *>(QString::fromLatin1(c.field));
        }
        ASSERT_TRUE(slider && field);
        EXPECT_EQ(field->stringValue(), QString::fromLatin1(c.opening));
        slider->setDoubleValue(c.set);
        EXPECT_EQ(field->stringValue(), QString::fromLatin1(c.shown));
        // A drag to the right end.
        slider->setValue(slider->maximum());
        EXPECT_EQ(field->stringValue(), QString::number(slider->maxValue()));
    }
}

// Welcome and the sign-in sheet of a first launch on a 1024 × 768 screen (a
// 960 × 640 main window centred, the sheet under its title bar): Welcome goes
// below the sheet, covering none of it; with no room below it goes above;
// with room for neither (a main window kept lower down) it leaves at least
// the sheet's buttons in sight; on a screen too small even for that it takes
// the screen's bottom, leaving the sheet's top in sight.
TEST(SplashScreen, KeepsClearOfTheSignInSheet)
{
    const QRect splash(32, 170, 960, 432); // with its title bar
    // The sheet's button row, 14 points above its bottom edge.
    const auto buttonsOf = [](const QRect &sheet) { return QRect(sheet.left() + 20, sheet.bottom() - 44, 440, 30); };
    struct Case {
        const char *name;
        QRect sheet, area;
        bool clear;        // of the whole sheet
        bool buttonsClear; // of its buttons
    } cases[] = {
        {"1024 x 768", QRect(272, 45, 480, 252), QRect(0, 0, 1024, 768), true, true},
        {"sheet low", QRect(272, 500, 480, 252), QRect(0, 0, 1024, 768), true, true},
        {"sheet a little lower", QRect(272, 90, 480, 252), QRect(0, 0, 1024, 768), false, true},
        {"sheet mid-screen", QRect(272, 250, 480, 252), QRect(0, 0, 1024, 768), false, true},
        {"800 x 600", QRect(160, 0, 480, 252), QRect(0, 0, 800, 600), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = SplashScreenController::frameClearOf(splash, c.sheet, c.area, buttonsOf(c.sheet));
        EXPECT_EQ(placed.size(), splash.size());
        EXPECT_EQ(!placed.intersects(c.sheet), c.clear);
        EXPECT_EQ(!placed.intersects(buttonsOf(c.sheet)), c.buttonsClear);
        EXPECT_GE(placed.top(), c.area.top());
        EXPECT_LE(placed.bottom(), c.area.bottom());
        EXPECT_GE(placed.left(), c.area.left());
    }
}
