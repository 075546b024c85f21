// The photo map with 1,000 markers: from loading the map page
// (`setInitialMode`) to every marker in the page and a frame drawn with them,
// the markers sent at once as the program sends them (they wait for the
// page), against a bare QWebEngineView loading an empty page from the
// application's resources, until a frame of it is drawn. Both wait for the
// frame alike: without it the drawing of the markers would be paid for by
// whatever the view does next (the following repetition's load).
// Both views are made, shown and loaded once before timing, so the engine's
// start counts for neither. Target: the map at most the bare load plus
// 500 ms (median over the repetitions of the difference, by the wall clock:
// the page's work runs in the engine's own processes, which this thread's
// processor time does not see).
//
// The two alternate within one loop, which one goes first turning each time.
// The tiles come from a fake service on 127.0.0.1; any request leaving it is
// refused and fails the benchmark.
#include "bench/BenchVerdict.h"
#include "client/ServiceAddresses.h"
#include "organise/maps/GRVGoogleMapsView.h"
#include "organise/maps/MapEngine.h"
#include "tests/maps/LoopbackOnly.h"
#include "tools/fakeflickr/FakeFlickr.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr int kMarkers = 1000;

// Spins the loop until `done`, at most `timeoutMs`; false on time-out.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The page's answer to a statement, waited for.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    std::optional<QVariant> answer;
    if (!page)
        return QVariant();
    page->runJavaScript(script, [&answer](const QVariant &value) { answer = value; });
    spinUntil([&] { return answer.has_value(); }, 20000);
    return answer.value_or(QVariant());
}

// A statement true once `condition` holds in the page and a frame has been
// drawn since: the first animation frame after it runs before that frame is
// drawn, the one after it once it has been.
QString drawnOnceTrue(const QString &condition)
{
    return QStringLiteral("(function () {"
                          " if (!(%1)) return false;"
                          " if (window.benchDrawn === undefined) {"
                          "  window.benchDrawn = false;"
                          "  requestAnimationFrame(function () {"
                          "   requestAnimationFrame(function () { window.benchDrawn = true; }); });"
                          " }"
                          " return window.benchDrawn; })()")
        .arg(condition);
}

organise::MapMarkers thousandMarkers()
{
    organise::MapMarkers markers;
    for (int i = 0; i < kMarkers; ++i)
        markers.append({QStringLiteral("Photo %1").arg(i), 44.0 + (i % 40) * 0.2, 2.0 + (i / 40) * 0.3, i % 97 == 0});
    return markers;
}

// Milliseconds from loading the map page to every marker in it, drawn; -1
// when they never all came.
double loadMap(maps::GRVGoogleMapsView &view, const organise::MapMarkers &markers)
{
    QElapsedTimer clock;
    clock.start();
    view.setInitialMode(1, QStringLiteral("google.maps.MapTypeId.TERRAIN"));
    view.setMarkers(markers);
    if (!spinUntil([&] { return view.didLoadMap(); })) {
        // What the page got to, for whoever looks into it.
        const QString state = evaluate(view.page(), QStringLiteral(
            "JSON.stringify({title: document.title, state: document.readyState,"
            " load: (document.querySelector('meta[name=\"glimmora-load\"]') || {content: null}).content,"
            " age: Math.round(performance.now()), hidden: document.hidden,"
            " channel: typeof window.ObjC, transport: typeof qt !== 'undefined' && !!qt.webChannelTransport,"
            " page: typeof window.glimmoraMaps, leaflet: typeof L, map: typeof window.map})")).toString();
        std::printf("  the map page never became ready (the view says: %s; the view's title: %s; the page: %s)\n",
                    qPrintable(view.unavailableText()), qPrintable(view.page() ? view.page()->title() : QString()),
                    qPrintable(state));
        return -1;
    }
    const QString shown =
        drawnOnceTrue(QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length >= %1").arg(kMarkers));
    if (!spinUntil([&] { return evaluate(view.page(), shown).toBool(); })) {
        std::printf("  the map's markers were never all drawn\n");
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// Milliseconds from loading the empty page to its end and a frame of it
// drawn; -1 when it failed.
double loadBare(QWebEngineView &view)
{
    bool finished = false, ok = false;
    const auto connection = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    QElapsedTimer clock;
    clock.start();
    view.setHtml(QStringLiteral("<!DOCTYPE html><html><head><title>bare</title></head><body></body></html>"),
                 QUrl(QStringLiteral("qrc:/maps/")));
    const bool came = spinUntil([&] { return finished; });
    QObject::disconnect(connection);
    if (!came || !ok) {
        std::printf("  the bare page %s\n", came ? "failed to load" : "never finished loading");
        return -1;
    }
    const QString drawn = drawnOnceTrue(QStringLiteral("true"));
    if (!spinUntil([&] { return evaluate(view.page(), drawn).toBool(); })) {
        std::printf("  the bare page was never drawn\n");
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("unknown");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    qputenv("XDG_CACHE_HOME", QDir(scratch.path()).filePath("cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(scratch.path()).filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(scratch.path()).filePath("data").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the map tests: no sandbox (it refuses root), no GPU process, and a
    // GL context shared with the application, said before it exists.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(5, atoi(argv[1])) : 9;

    fakeflickr::Server server{fakeflickr::Server::Options{}};
    if (!server.start()) {
        std::printf("FAILED: the fake service did not start\n");
        return 1;
    }
    service::setBaseURL(QString::fromStdString(server.baseUrl()));
    mapstest::LoopbackOnly interceptor;
    maps::engine::prepare(); // the engine draws as in the program, both views alike
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&interceptor);
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));

    bench::Verdict verdict;
    const organise::MapMarkers markers = thousandMarkers();
    maps::GRVGoogleMapsView map;
    QWebEngineView bare;
    for (QWidget *view : {static_cast<QWidget *>(&map), static_cast<QWidget *>(&bare)}) {
        view->resize(800, 600);
        view->show();
    }
    // The engine started and both pages loaded once, untimed.
    const bool warm = loadMap(map, markers) >= 0 && loadBare(bare) >= 0;
    std::vector<double> mapMs, bareMs, overMs;
    bool allShown = warm;
    for (int r = 0; warm && r < repetitions; ++r) {
        double m = 0, b = 0;
        if (r % 2 == 0) {
            m = loadMap(map, markers);
            b = loadBare(bare);
        } else {
            b = loadBare(bare);
            m = loadMap(map, markers);
        }
        if (m < 0 || b < 0) {
            allShown = false;
            continue;
        }
        mapMs.push_back(m);
        bareMs.push_back(b);
        overMs.push_back(m - b);
    }
    std::printf("photo map with %d markers against a bare page, %d repetitions\n", kMarkers, repetitions);
    verdict.didWork("every timed map showed all its markers and every bare page loaded", allShown);
    verdict.didWork("no request left 127.0.0.1", interceptor.refused().isEmpty());
    verdict.show("map page to every marker drawn, wall ms", mapMs);
    verdict.show("bare page loaded and drawn, wall ms", bareMs);
    verdict.atMost("map minus bare page, wall ms", overMs, 500.0);
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
    return verdict.finish();
}
