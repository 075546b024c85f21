// Start-up: the time from process start to the main window shown, next to a
// minimal Qt Widgets program that shows an empty window, in the same run.
//
// Each iteration starts this executable again as a child in one of two roles
// and waits for it to end: "--child-app" does what the program does before
// its loop (the registered defaults, MainController with its main window, the
// window shown) and ends once the window is exposed; "--child-empty" shows an
// empty QWidget. Both run offscreen. The app's child starts from a restored
// session: the sign-in, the source list's state and the reply caches of 20
// sets, 10 groups and 50 contacts in the defaults file.
#include "app/ApplicationDefaults.h"
#include "app/MainController.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {

QString gSelf;
QString gScratch;

int waitUntilExposed(QWidget *window)
{
    window->show();
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents(); // the first paint
    return 0;
}

int childApp(int argc, char **argv)
{
    QApplication application(argc, argv);
    app::registerApplicationDefaults(platform::UserDefaults::standard());
    MainController controller;
    return waitUntilExposed(controller.mainWindow());
}

int childEmpty(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(960, 640);
    return waitUntilExposed(&window);
}

// The restored session's defaults file.
void writeSession()
{
    QString contacts = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<contacts page=\"1\" pages=\"1\" perpage=\"1000\" per_page=\"1000\" total=\"50\">\n");
    for (int i = 0; i < 50; ++i)
        contacts += QStringLiteral("<contact nsid=\"%1@N0%2\" username=\"contact %1\" iconserver=\"%1\" iconfarm=\"1\" ignored=\"0\" realname=\"Person %1\" friend=\"%3\" family=\"%4\" path_alias=\"\" location=\"\" />\n")
                        .arg(36140000 + i).arg(i % 8).arg(i % 2).arg(i % 3 == 0 ? 1 : 0);
    contacts += QStringLiteral("</contacts>\n</rsp>\n");
    QString groups = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<groups>\n");
    for (int i = 0; i < 10; ++i)
        groups += QStringLiteral("<group nsid=\"%1@N00\" name=\"Group %1\" admin=\"0\" privacy=\"3\" photos=\"120\" iconserver=\"1\" iconfarm=\"1\" />\n").arg(34427400 + i);
    groups += QStringLiteral("</groups>\n</rsp>\n");
    QString sets = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photosets>\n");
    for (int i = 0; i < 20; ++i)
        sets += QStringLiteral("<photoset id=\"721570000000%1\" primary=\"%1\" secret=\"abc\" server=\"1\" farm=\"1\" photos=\"12\" videos=\"0\">\n<title>Set %1</title>\n<description>About set %1</description>\n</photoset>\n").arg(10 + i);
    sets += QStringLiteral("</photosets>\n</rsp>\n");
    const double now = QDateTime::currentSecsSinceEpoch();
    const QVariantMap settings{
        {QStringLiteral("authKey"), QStringLiteral("stored-token")},
        {QStringLiteral("authSecret"), QStringLiteral("stored-secret")},
        {QStringLiteral("ournsid"), QStringLiteral("12037949754@N01")},
        {QStringLiteral("contactsResponse"), contacts},
        {QStringLiteral("groupsDict"), QVariantMap{{QStringLiteral("12037949754@N01"), groups}}},
        {QStringLiteral("retrievedSetsDictionary"), QVariantMap{{QStringLiteral("12037949754@N01"), sets}}},
        {QStringLiteral("timeOfCache"), now},
    };
    QVariantMap status{{QStringLiteral("lastSelectionIndex"), 6}, {QStringLiteral("isMyFlickrExpanded"), true},
                       {QStringLiteral("isSearchesExpanded"), true}, {QStringLiteral("isSetsExpanded"), true},
                       {QStringLiteral("isGroupsExpanded"), true}, {QStringLiteral("isContactsExpanded"), true}};
    QVariantList searches;
    for (int i = 0; i < 5; ++i)
        searches.append(QVariantMap{{QStringLiteral("text"), QStringLiteral("search %1").arg(i)},
                                    {QStringLiteral("date"), QDateTime::currentDateTime()}});
    const QVariantMap defaults{{QStringLiteral("flickrSettings"), settings},
                               {QStringLiteral("tableStatus"), status},
                               {QStringLiteral("searches"), searches},
                               {QStringLiteral("haveClearedCachesFor1.9.3"), true},
                               {QStringLiteral("isFirstLaunch"), false}};
    platform::plist::writeFile(platform::folders::defaultsFile(), defaults, 0600);
}

void runChild(benchmark::State &state, const char *role)
{
    for (auto _ : state) {
        QProcess child;
        child.start(gSelf, {QString::fromLatin1(role)});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            state.SkipWithError("the child did not show its window");
            break;
        }
    }
}

void BM_EmptyQtWindow(benchmark::State &state)
{
    runChild(state, "--child-empty");
}

void BM_GlimmoraMainWindow(benchmark::State &state)
{
    runChild(state, "--child-app");
}

BENCHMARK(BM_EmptyQtWindow)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GlimmoraMainWindow)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child-app") == 0)
        return childApp(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child-empty") == 0)
        return childEmpty(argc, argv);

    // The children run offscreen, in XDG folders of their own.
    QTemporaryDir scratch;
    gScratch = scratch.path();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString path = gScratch + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(gScratch + QStringLiteral("/pictures")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    gSelf = QString::fromLocal8Bit(argv[0]);
    {
        QCoreApplication core(argc, argv);
        gSelf = QCoreApplication::applicationFilePath();
        writeSession();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
