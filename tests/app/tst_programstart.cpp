// What the program's start loads: the map windows' web engine and the HTTP
// library come when first used, not with the program; the start's warm-up
// loads the image plug-ins before the HTTP library, and reads a window's file
// ahead of its loading.
#include "app/MapsOnDemand.h"
#include "app/PreferencesController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/ServiceState.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::waitFor;

QByteArray mappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// The program up to its window: its own instance (no session bus) and no
// service key, so it stays at the key's alert without asking the service.
// Neither library is one the program is linked to (the loader maps those
// before any of the program's code runs); the web engine comes only with the
// first map, so the start has not loaded it. The HTTP library is loaded by the
// start's own warm-up as soon as the window is under way (below): whether a
// look at the running program still misses it is a matter of timing.
TEST(ProgramStart, TheWindowComesWithoutTheWebEngineOrTheHttpLibrary)
{
    QProcess loader;
    loader.start(QStringLiteral("ldd"), {QStringLiteral(GLIMMORA_PROGRAM)});
    ASSERT_TRUE(loader.waitForFinished(60000));
    const QByteArray linked = loader.readAllStandardOutput();
    ASSERT_TRUE(linked.contains("libQt6Widgets")) << linked.toStdString();
    for (const char *library : {"libQt6WebEngine", "libcurl"})
        EXPECT_FALSE(linked.contains(library)) << library;

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    env.remove(QStringLiteral("GLIMMORA_API_KEY"));
    env.remove(QStringLiteral("GLIMMORA_API_SECRET"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(GLIMMORA_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    // The application exists once its window system's plug-in is in.
    QByteArray mapped;
    const bool started = waitFor([&] {
        mapped = mappedFiles(program.processId());
        return mapped.contains("libqoffscreen") || program.state() == QProcess::NotRunning;
    }, 60000);
    program.kill();
    program.waitForFinished(10000);
    ASSERT_TRUE(started && mapped.contains("libqoffscreen")) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(mapped.contains("libQt6WebEngineCore"));
}

// Whether something listens on the loopback port.
bool listens(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The program as a desktop starts it: an installed tree (the program with the
// sample service beside it in "bin"), a fresh home and none of the program's
// variables. It runs the sample service with the user's sample library, and
// a program that is killed takes the service along. A sign-in link it was
// started with, for a sign-in of a run that has ended, is told rather than
// dropped.
TEST(ProgramStart, AStartWithACleanEnvironmentRunsTheInstalledSampleServiceWithTheUsersLibrary)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString bin = folder.filePath(QStringLiteral("tree/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // The program finds its folder from its own file, so it is linked (or
    // copied), not named by a symbolic link.
    const QString program = bin + QStringLiteral("/glimmora");
    if (::link(GLIMMORA_PROGRAM, QFile::encodeName(program).constData()) != 0)
        ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMMORA_PROGRAM), program));
    ASSERT_TRUE(QFile::link(QStringLiteral(FAKEFLICKR_PROGRAM), bin + QStringLiteral("/glimmora-sample-service")));
    const QString home = folder.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));

    QProcessEnvironment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const char *kept : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "QT_QPA_PLATFORM"})
        if (system.contains(QLatin1String(kept)))
            env.insert(QLatin1String(kept), system.value(QLatin1String(kept)));
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));

    QProcess glimmora;
    glimmora.setProcessEnvironment(env);
    // Started by the desktop for a sign-in link whose sign-in began in a run
    // that has quit since.
    glimmora.start(program, {QStringLiteral("grvflickrauth://?oauth_token=72157000000000000-stale&oauth_verifier=abc")});
    ASSERT_TRUE(glimmora.waitForStarted(30000));
    QByteArray said;
    const QRegularExpression answers(QStringLiteral("the sample service answers at (\\S+)"));
    QRegularExpressionMatch match;
    waitFor([&] {
        said += glimmora.readAllStandardError();
        match = answers.match(QString::fromUtf8(said));
        return (match.hasMatch() && said.contains("sign-in link from a run that has ended"))
            || glimmora.state() == QProcess::NotRunning;
    }, 60000);
    const QUrl address(match.captured(1));
    const std::optional<fakeflickr::ServiceState> state =
        fakeflickr::readServiceState((home + QStringLiteral("/.local/share/glimmora/sample-library")).toStdString());
    ASSERT_TRUE(match.hasMatch()) << said.toStdString();
    // The service keeps its state in the user's library (its port is the
    // kept one unless another program holds that one).
    ASSERT_TRUE(state.has_value()) << said.toStdString();
    EXPECT_FALSE(state->consumerKey.empty());
    EXPECT_EQ(address.host(), QStringLiteral("127.0.0.1")) << said.toStdString();
    // The link is not dropped without a word: the user is told to sign in again.
    EXPECT_TRUE(said.contains("sign-in link from a run that has ended")) << said.toStdString();

    EXPECT_TRUE(listens(address.port()));
    glimmora.kill();
    glimmora.waitForFinished(10000);
    EXPECT_TRUE(waitFor([&] { return !listens(address.port()); }, 20000)) << "the sample service outlived the program";
}

// The files the start's warm-up left loaded in a process of its own, in the
// order they were loaded ("go": the main thread lets the network library come
// at once).
QStringList loadedByWarmUp(const QString &mode)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(WARMUP_CHILD), {mode});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        ADD_FAILURE() << "the warm-up child failed: " << child.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

qsizetype lastIndexContaining(const QStringList &files, const QString &part)
{
    for (qsizetype i = files.size() - 1; i >= 0; --i)
        if (files.at(i).contains(part))
            return i;
    return -1;
}

// The menu bar's first icon waits for the image plug-ins, whose factory is
// locked while the dynamic loader opens them: the HTTP library, thirty
// libraries under the loader's lock, comes after the last of them. Without
// the main thread's go-ahead it does not come at all.
TEST(ProgramStart, TheWarmUpLoadsTheHttpLibraryAfterTheImagePlugInsAndOnlyWhenLetGo)
{
    const QStringList go = loadedByWarmUp(QStringLiteral("go"));
    const qsizetype lastPlugIn = lastIndexContaining(go, QStringLiteral("/imageformats/"));
    const qsizetype curl = lastIndexContaining(go, QStringLiteral("libcurl"));
    ASSERT_GE(lastPlugIn, 0) << go.join(u'\n').toStdString();
    ASSERT_GE(curl, 0) << go.join(u'\n').toStdString();
    EXPECT_LT(lastPlugIn, curl) << go.join(u'\n').toStdString();

    const QStringList held = loadedByWarmUp(QStringLiteral("hold"));
    EXPECT_GE(lastIndexContaining(held, QStringLiteral("/imageformats/")), 0) << held.join(u'\n').toStdString();
    EXPECT_EQ(lastIndexContaining(held, QStringLiteral("libcurl")), -1) << held.join(u'\n').toStdString();
}

// A module that cannot be loaded leaves the maps off, said once; asking
// whether a photo map exists loads nothing.
// A window's file read ahead on a worker while the main thread loads it, and
// loaded again later from what was read: each load makes every object of the
// file anew, with the pictures its toolbar names. A file the program lacks
// fails each time it is asked for, saying why.
TEST(ProgramStart, AWindowsFileReadAheadOnAWorkerLoadsWholeEachTime)
{
    std::thread ahead([] { platform::ui::prepareNamedInterface(QStringLiteral("preferences")); });
    PreferencesController *first = PreferencesController::sharedController();
    ahead.join();
    ASSERT_NE(first->window(), nullptr);
    ASSERT_NE(first->toolbar(), nullptr);
    const QPointer<platform::ui::Window> firstWindow = first->window();
    const QList<platform::ui::ToolbarItem *> items = first->toolbar()->findChildren<platform::ui::ToolbarItem *>();
    ASSERT_EQ(items.size(), 4);
    for (const platform::ui::ToolbarItem *item : items)
        EXPECT_FALSE(item->icon().isNull()) << item->imageName().toStdString();
    PreferencesController::releaseSharedController();
    EXPECT_TRUE(firstWindow.isNull());

    PreferencesController *second = PreferencesController::sharedController();
    ASSERT_NE(second->window(), nullptr);
    EXPECT_NE(second->generalView(), nullptr);
    EXPECT_NE(second->browserBackgroundColorWell(), nullptr);
    EXPECT_EQ(second->toolbar()->findChildren<platform::ui::ToolbarItem *>().size(), 4);
    PreferencesController::releaseSharedController();

    for (int attempt = 0; attempt < 2; ++attempt) {
        QString error;
        EXPECT_EQ(platform::ui::loadNamedInterface(QStringLiteral("no such window"), nullptr, &error), nullptr);
        EXPECT_TRUE(error.contains(QStringLiteral("cannot read"))) << error.toStdString();
    }
}

TEST(ProgramStart, MapWindowsWhoseModuleIsMissingOpenNothing)
{
    QStringList lines;
    const platform::LogSink before = platform::setLogSink([&lines](const QString &line) { lines.append(line); });
    app::MapsOnDemand maps(QStringLiteral("/nonexistent/glimmora-maps.so"));
    EXPECT_FALSE(maps.photoMapExists());
    EXPECT_FALSE(maps.isPhotoMapVisible());
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(maps.sharedPhotoMap(), nullptr);
    EXPECT_EQ(maps.openSearchPlaceSheet(nullptr, nullptr), nullptr);
    maps.showPhotoMap();
    EXPECT_FALSE(maps.isLoaded());
    EXPECT_EQ(lines.filter(QStringLiteral("map windows could not be loaded")).size(), 1) << lines.join(u'\n').toStdString();
    platform::setLogSink(before);
}

} // namespace
