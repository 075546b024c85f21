// Scrolling the image grid through 100 cells whose pictures are 1024-pixel
// JPEG files: the longest time the main thread is blocked, while the pictures
// are read for the first time ("cold") and for the same scroll over pictures
// the grid has already made ("warm").
//
// The main thread's blocks are the event deliveries: the application's
// notify() is timed around each outermost event (a wheel step, a repaint, a
// picture arriving from a reading thread). Each repetition makes a new grid
// (its picture cache empty), scrolls it from the top to the bottom by wheel
// steps with a frame's pause after each, waits for the pictures still being
// read, then scrolls it back to the top and does the same scroll again: the
// two passes alternate within every repetition, so that a machine whose load
// drifts slows them alike. Targets: no block over 16 ms in the cold pass, and
// its longest block at most twice the warm pass's. The summary gives minimum,
// median and maximum over the repetitions, by the wall clock and by the main
// thread's processor time (which other processes on a busy machine disturb
// far less).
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
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

constexpr int kPictures = 100;
constexpr int kFrameMs = 16; // the pause after each wheel step

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Times every outermost event delivery on the main thread.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool measuring = false;
    double longestWall = 0; // seconds
    double longestCpu = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring || m_depth > 0) {
            ++m_depth;
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        ++m_depth;
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = threadSeconds();
        const bool result = QApplication::notify(receiver, event);
        const double cpu = threadSeconds() - c0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        --m_depth;
        longestWall = std::max(longestWall, wall);
        longestCpu = std::max(longestCpu, cpu);
        return result;
    }

    void reset()
    {
        longestWall = 0;
        longestCpu = 0;
    }

private:
    int m_depth = 0;
};

TimingApplication *gApp = nullptr;
std::unique_ptr<QTemporaryDir> gFolder;
QStringList gFiles;

// 100 distinct 1024 x 768 pictures with some detail, written as JPEG files.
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

struct Longest {
    double wall = 0;
    double cpu = 0;
};

// One pass from the top to the bottom by wheel steps, a frame's pause after
// each, then until every picture asked for has arrived and been drawn.
Longest scrollThrough(ImageBrowserView &grid)
{
    QWidget *viewport = grid.viewport();
    QScrollBar *bar = grid.verticalScrollBar();
    gApp->reset();
    gApp->measuring = true;
    int steps = 0;
    while (bar->value() < bar->maximum() && steps < 1000) {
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
    return {gApp->longestWall, gApp->longestCpu};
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

        const Longest cold = scrollThrough(grid);
        grid.verticalScrollBar()->setValue(0);
        spinFor(50);
        // The titles are drawn anew in both passes: only the pictures differ.
        grid.discardDrawnCaptions();
        const Longest warm = scrollThrough(grid);

        state.counters["cold_ms"] = cold.wall * 1e3;
        state.counters["warm_ms"] = warm.wall * 1e3;
        state.counters["cold/warm"] = warm.wall > 0 ? cold.wall / warm.wall : 0;
        state.counters["cpu cold_ms"] = cold.cpu * 1e3;
        state.counters["cpu warm_ms"] = warm.cpu * 1e3;
        state.counters["cpu cold/warm"] = warm.cpu > 0 ? cold.cpu / warm.cpu : 0;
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

    const auto summary = [&](const std::string &name) {
        std::vector<double> v = reporter.values[name];
        if (v.empty())
            return std::vector<double>{};
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        return std::vector<double>{v.front(), median, v.back(), double(n)};
    };
    bool met = true;
    for (const char *clock : {"", "cpu "}) {
        std::printf("longest main-thread block, by %s:\n", *clock ? "the main thread's processor time" : "the wall clock");
        for (const char *name : {"cold_ms", "warm_ms", "cold/warm"}) {
            const std::vector<double> s = summary(std::string(clock) + name);
            if (s.empty())
                continue;
            const bool ratio = std::string(name) == "cold/warm";
            std::printf("  %-40s %.0f runs: min %6.2f  median %6.2f  max %6.2f%s\n",
                        ratio ? "cold / warm" : (std::string(name) == "cold_ms" ? "pictures read while scrolling (ms)"
                                                                                 : "pictures already made (ms)"),
                        s[3], s[0], s[1], s[2],
                        ratio ? "  (target: at most 2.00)" : (std::string(name) == "cold_ms" ? "  (target: at most 16 ms)" : ""));
            if (std::string(name) == "cold_ms")
                met = met && s[1] <= 16.0;
            if (ratio)
                met = met && s[1] <= 2.0;
        }
    }
    if (!reporter.values.empty())
        std::printf("%s (judged on the medians)\n", met ? "every target met" : "a target is missed");
    benchmark::Shutdown();
    return 0;
}
