// Scrolling the image grid through 800 cells whose pictures are 1024-pixel
// JPEG files: how long the main thread is blocked (the 95th and 99th
// percentiles of its blocks, and the share of blocks over 16 ms), while the
// pictures are read for the first time ("cold") and for the same scroll over
// pictures the grid has already made ("warm").
//
// The main thread's blocks are the event deliveries: the application's
// notify() is timed around each outermost event (a wheel step, a repaint, a
// picture arriving from a reading thread). Each repetition makes a new grid
// (its picture cache empty), scrolls it from the top to the bottom by wheel
// steps with a frame's pause after each, waits for the pictures still being
// read, then scrolls it back to the top and does the same scroll again: the
// two passes alternate within every repetition, so that a machine whose load
// drifts slows them alike. Targets, in the cold pass: the 99th percentile at
// most 16 ms and at most 1 % of the blocks over 16 ms. The summary gives
// minimum, median and maximum over the repetitions, by the wall clock and by
// the main thread's processor time (which other processes on a busy machine
// disturb far less), and the cold pass's 99th percentile against the warm's.
// A pass must time at least 2,000 events (with fewer, the 99th percentile
// would drop the longest blocks whatever their length); the longest block of
// each pass is shown beside.
#include "bench/BenchVerdict.h"
#include "bench/MainThreadBlocks.h"
#include "platform/ui/ImageBrowserView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

// Enough cells for at least kMinEvents timed events in a pass, so that the
// 99th percentile cannot leave out the longest blocks by their number alone.
constexpr int kPictures = 800;
constexpr double kMinEvents = 2000;
constexpr int kFrameMs = 16; // the pause after each wheel step

using bench::Blocks;
using bench::TimingApplication;

TimingApplication *gApp = nullptr;
std::unique_ptr<QTemporaryDir> gFolder;
QStringList gFiles;

// kPictures distinct 1024 x 768 pictures with some detail, written as JPEG files.
void writePictures()
{
    gFolder = std::make_unique<QTemporaryDir>();
    for (int i = 0; i < kPictures; ++i) {
        QImage image(1024, 768, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient gradient(0, 0, 1024, 768);
        gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 240));
        gradient.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 160, 90));
        p.fillRect(image.rect(), gradient);
        p.setPen(QColor(255, 255, 255, 160));
        for (int line = 0; line < 60; ++line)
            p.drawLine((line * 97 + i * 13) % 1024, 0, (line * 53 + i * 29) % 1024, 767);
        QFont font = p.font();
        font.setPixelSize(200);
        p.setFont(font);
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
        p.end();
        const QString path = gFolder->filePath(QStringLiteral("picture-%1.jpg").arg(i));
        image.save(path, "JPEG", 90);
        gFiles.append(path);
    }
}

struct Picture : ImageBrowserItem {
    QString uid;
    QString path;
    QString imageUID() const override { return uid; }
    QVariant imageRepresentation() const override { return path; }
    QString imageTitle() const override { return uid; }
    QString imageSubtitle() const override { return QStringLiteral("by someone"); }
};

struct Pictures : ImageBrowserDataSource {
    std::vector<std::shared_ptr<Picture>> items;
    qsizetype numberOfItemsInImageBrowser(ImageBrowserView *) override { return qsizetype(items.size()); }
    std::shared_ptr<const ImageBrowserItem> imageBrowserItemAtIndex(ImageBrowserView *, qsizetype index) override
    {
        return items[size_t(index)];
    }
};

void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, ms - int(timer.elapsed()));
}

template <typename Predicate>
bool spinUntil(Predicate done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Pass {
    Blocks wall, cpu;
};

// One pass from the top to the bottom by wheel steps, a frame's pause after
// each, then until every picture asked for has arrived and been drawn.
Pass scrollThrough(ImageBrowserView &grid)
{
    QWidget *viewport = grid.viewport();
    QScrollBar *bar = grid.verticalScrollBar();
    gApp->reset();
    gApp->measuring = true;
    int steps = 0;
    while (bar->value() < bar->maximum() && steps < 20000) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -40), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        spinFor(kFrameMs);
        ++steps;
    }
    spinUntil([&] { return !grid.isReadingPictures(); }, 30000);
    spinFor(kFrameMs);
    gApp->measuring = false;
    return {bench::blocksOf(gApp->wall, kFrameMs), bench::blocksOf(gApp->cpu, kFrameMs)};
}

void BM_ScrollColdAndWarm(benchmark::State &state)
{
    for (auto _ : state) {
        Pictures source;
        for (int i = 0; i < kPictures; ++i) {
            auto item = std::make_shared<Picture>();
            item->uid = QStringLiteral("picture %1").arg(i);
            item->path = gFiles[i];
            source.items.push_back(item);
        }
        ImageBrowserView grid;
        grid.setCellsStyleMask(ImageBrowserView::CellsStyleTitled | ImageBrowserView::CellsStyleSubtitled |
                               ImageBrowserView::CellsStyleOutlined);
        grid.setCellSize(QSize(124, 124));
        grid.setIntercellSpacing(QSize(10, 10));
        grid.setDataSource(&source);
        grid.resize(5 * 134 + 30, 3 * 134 + 10);
        grid.reloadData();
        grid.show();
        if (!spinUntil([&] { return grid.windowHandle() && grid.windowHandle()->isExposed(); }, 5000)) {
            state.SkipWithError("the grid is not shown");
            return;
        }
        spinFor(50);
        // The first screen's pictures are read before the pass, as after opening a list.
        spinUntil([&] { return !grid.isReadingPictures(); }, 30000);
        spinFor(kFrameMs);

        const Pass cold = scrollThrough(grid);
        grid.verticalScrollBar()->setValue(0);
        spinFor(50);
        // The titles are drawn anew in both passes: only the pictures differ.
        grid.discardDrawnCaptions();
        const Pass warm = scrollThrough(grid);
        if (cold.wall.count == 0 || warm.wall.count == 0) {
            state.SkipWithError("no event was timed");
            return;
        }

        state.counters["events"] = double(cold.wall.count);
        for (const auto &[clock, c, w] : {std::tuple{"", cold.wall, warm.wall}, std::tuple{"cpu ", cold.cpu, warm.cpu}}) {
            const std::string k(clock);
            state.counters[k + "cold p95"] = c.p95;
            state.counters[k + "cold p99"] = c.p99;
            state.counters[k + "cold over"] = c.overFramePercent;
            state.counters[k + "cold longest"] = c.longest;
            state.counters[k + "warm p95"] = w.p95;
            state.counters[k + "warm p99"] = w.p99;
            state.counters[k + "warm over"] = w.overFramePercent;
            if (w.p99 > 0)
                state.counters[k + "p99 cold/warm"] = c.p99 / w.p99;
        }
    }
}
BENCHMARK(BM_ScrollColdAndWarm)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> values;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                for (const auto &[name, counter] : run.counters)
                    values[name].push_back(counter.value);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    gApp = &app;
    benchmark::Initialize(&argc, argv);
    writePictures();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto values = [&](const std::string &name) {
        const auto it = reporter.values.find(name);
        return it == reporter.values.end() ? std::vector<double>{} : it->second;
    };
    bench::Verdict verdict;
    const auto events = values("events");
    verdict.didWork("events timed while scrolling", !events.empty());
    verdict.didWork("at least 2,000 events timed in every cold pass",
                    !events.empty() && *std::min_element(events.begin(), events.end()) >= kMinEvents);
    verdict.show("events in a cold pass", values("events"));
    for (const char *clock : {"", "cpu "}) {
        const std::string k(clock);
        std::printf("main-thread blocks, by %s:\n", *clock ? "the main thread's processor time" : "the wall clock");
        const auto judge = [&](const std::string &what, const std::string &name, double target) {
            if (k.empty())
                verdict.atMost(what, values(name), target);
            else
                verdict.show(what, values(k + name));
        };
        judge("pictures read while scrolling: p99 (ms)", "cold p99", 16.0);
        judge("pictures read while scrolling: % of blocks over 16 ms", "cold over", 1.0);
        verdict.show("pictures read while scrolling: p95 (ms)", values(k + "cold p95"));
        verdict.show("pictures read while scrolling: longest block (ms)", values(k + "cold longest"));
        verdict.show("pictures already made: p95 (ms)", values(k + "warm p95"));
        verdict.show("pictures already made: p99 (ms)", values(k + "warm p99"));
        verdict.show("pictures already made: % of blocks over 16 ms", values(k + "warm over"));
        verdict.show("p99 cold / warm", values(k + "p99 cold/warm"));
    }
    benchmark::Shutdown();
    return verdict.finish();
}
