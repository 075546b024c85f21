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

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <thread>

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
