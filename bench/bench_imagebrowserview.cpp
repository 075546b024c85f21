// Painting one full viewport of the image grid: 100 thumbnails already in its
// cache, against drawing the same 100 pictures at the same places with bare
// QPainter::drawImage calls.
//
// Three cases, each against its fair reference:
// - the plain grid against the bare pictures;
// - the grid with titles and subtitles whose drawn captions it keeps from the
//   last paint ("warm") against the bare pictures: copying the kept captions
//   must cost little;
// - the same grid with its drawn captions forgotten before every paint
//   ("cold") against the bare pictures plus the same two lines of text per cell
//   drawn with bare QPainter::drawText calls in the same fonts and places.
// The target for each is at most twice its reference. The summary takes them
// from one loop that alternates all five paints (so that a machine whose load
// drifts slows them alike), repeated nine times: minimum, median and maximum
// of each ratio over the repetitions, by the wall clock and by this thread's
// processor time, each judged against the target. A run that could not show
// all 100 cells fails.
//
// The grid is painted through QWidget::render into an image of the viewport's
// size, which adds Qt's fixed cost of a widget paint (painter redirection, clip
// set-up). A further reference draws the bare pictures in a plain widget's
// paint event through the same path, so that the grid's own share shows too.
#include "bench/BenchVerdict.h"
#include "platform/ui/ImageBrowserView.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>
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

constexpr int kColumns = 10;
constexpr int kRows = 10;
constexpr int kPicture = 150; // the pictures' side, and the picture box of a cell
constexpr int kSpacing = 10;

// 100 distinct pictures, each encoded as JPEG and decoded again.
std::vector<QImage> makePictures()
{
    std::vector<QImage> out;
    for (int i = 0; i < kColumns * kRows; ++i) {
        QImage source(kPicture, kPicture, QImage::Format_RGB32);
        QPainter p(&source);
        QLinearGradient gradient(0, 0, kPicture, kPicture);
        gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 240));
        gradient.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 160, 90));
        p.fillRect(source.rect(), gradient);
        p.setPen(Qt::white);
        p.drawText(source.rect(), Qt::AlignCenter, QString::number(i));
        p.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        source.save(&buffer, "JPEG", 85);
        out.push_back(QImage::fromData(jpeg, "JPEG"));
    }
    return out;
}

struct Picture : ImageBrowserItem {
    QString uid;
    QImage image;
    QString title;
    QString imageUID() const override { return uid; }
    RepresentationType imageRepresentationType() const override { return RepresentationType::Image; }
    QVariant imageRepresentation() const override { return image; }
    QString imageTitle() const override { return title; }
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

struct Fixture {
    std::vector<QImage> pictures = makePictures();
    Pictures source;
    ImageBrowserView grid;
    QImage target;

    explicit Fixture(bool titled)
    {
        for (size_t i = 0; i < pictures.size(); ++i) {
            auto item = std::make_shared<Picture>();
            item->uid = QStringLiteral("picture-%1").arg(i);
            item->image = pictures[i];
            item->title = QStringLiteral("Picture %1").arg(i);
            source.items.push_back(item);
        }
        grid.setCellsStyleMask(titled ? ImageBrowserView::CellsStyleTitled | ImageBrowserView::CellsStyleSubtitled
                                      : ImageBrowserView::CellsStyleNone);
        grid.setIntercellSpacing(QSize(kSpacing, kSpacing));
        // A cell whose picture box is exactly the pictures' size.
        grid.setCellSize(QSize(kPicture + 8, kPicture + 8));
        grid.setDataSource(&source);
        grid.reloadData();
        QSize cell(kPicture + 8, kPicture + 8);
        if (titled) {
            // Grow the cell by the caption so that the picture box stays 150 x 150.
            const QFontMetrics title(grid.titleFont());
            const QFontMetrics subtitle(grid.subtitleFont());
            cell.rheight() += title.height() + 4 + subtitle.height();
            grid.setCellSize(cell);
        }
        grid.resize(kColumns * (cell.width() + kSpacing) + kSpacing, kRows * (cell.height() + kSpacing) + kSpacing);
        grid.show();
        QApplication::processEvents();
        target = QImage(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        paintGrid(); // fills the thumbnail cache
    }

    void paintGrid() { grid.viewport()->render(&target, QPoint(), QRegion(), QWidget::RenderFlags()); }

    bool showsAllHundred() const
    {
        const QRect visible = grid.visibleRect();
        for (qsizetype i = 0; i < qsizetype(pictures.size()); ++i)
            if (!visible.contains(grid.itemFrameAtIndex(i)))
                return false;
        return true;
    }

    // Where the grid puts each picture: the middle of its cell's picture box.
    std::vector<QPoint> pictureOrigins() const
    {
        std::vector<QPoint> out;
        for (qsizetype i = 0; i < qsizetype(pictures.size()); ++i)
            out.push_back(grid.itemFrameAtIndex(i).topLeft() + QPoint(4, 4));
        return out;
    }

    // The titles' lines as the grid lays them out: under the picture box, the
    // title centred in its line and the subtitle centred under it.
    struct TextLine {
        QRect rect;
        QString text;
    };
    std::vector<TextLine> titleLines() const
    {
        const QFontMetrics title(grid.titleFont());
        const QFontMetrics subtitle(grid.subtitleFont());
        std::vector<TextLine> out;
        for (qsizetype i = 0; i < qsizetype(pictures.size()); ++i) {
            const QRect frame = grid.itemFrameAtIndex(i);
            const int top = frame.bottom() + 1 - (title.height() + 4 + subtitle.height());
            out.push_back({QRect(frame.left(), top + 2, frame.width(), title.height()), source.items[size_t(i)]->title});
            out.push_back({QRect(frame.left(), top + 2 + title.height() + 1, frame.width(), subtitle.height()),
                           source.items[size_t(i)]->imageSubtitle()});
        }
        return out;
    }
};

// The bare calls in a widget's paint event.
class BareWidget : public QWidget {
public:
    const std::vector<QImage> *pictures = nullptr;
    std::vector<QPoint> origins;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (size_t i = 0; i < origins.size(); ++i)
            p.drawImage(origins[i], (*pictures)[i]);
    }
};

std::unique_ptr<Fixture> gPlain;
std::unique_ptr<Fixture> gTitled;

void paintViewport(benchmark::State &state, Fixture &f, bool coldCaptions)
{
    if (!f.showsAllHundred()) {
        state.SkipWithError("the viewport does not show all 100 cells");
        return;
    }
    for (auto _ : state) {
        if (coldCaptions)
            f.grid.discardDrawnCaptions();
        f.paintGrid();
        benchmark::DoNotOptimize(f.target.constBits());
    }
}

// The bare pictures, and with `lines` also the bare text lines, into `target`.
void paintBare(QImage &target, const Fixture &f, const std::vector<QPoint> &origins,
               const std::vector<Fixture::TextLine> *lines)
{
    QPainter p(&target);
    for (size_t i = 0; i < origins.size(); ++i)
        p.drawImage(origins[i], f.pictures[i]);
    if (!lines)
        return;
    const QFont titleFont = f.grid.titleFont();
    const QFont subtitleFont = f.grid.subtitleFont();
    const QColor titleColor = f.grid.titleColor();
    const QColor subtitleColor = f.grid.subtitleColor();
    for (size_t i = 0; i < lines->size(); ++i) {
        const bool title = i % 2 == 0;
        p.setFont(title ? titleFont : subtitleFont);
        p.setPen(title ? titleColor : subtitleColor);
        p.drawText((*lines)[i].rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, (*lines)[i].text);
    }
}

void BM_GridViewport(benchmark::State &state)
{
    paintViewport(state, *gPlain, false);
}
BENCHMARK(BM_GridViewport)->Unit(benchmark::kMicrosecond);

void BM_GridViewportWithTitles(benchmark::State &state)
{
    paintViewport(state, *gTitled, false);
}
BENCHMARK(BM_GridViewportWithTitles)->Unit(benchmark::kMicrosecond);

void BM_GridViewportWithColdTitles(benchmark::State &state)
{
    paintViewport(state, *gTitled, true);
}
BENCHMARK(BM_GridViewportWithColdTitles)->Unit(benchmark::kMicrosecond);

void BM_BareDrawImage(benchmark::State &state)
{
    Fixture &f = *gPlain;
    const std::vector<QPoint> origins = f.pictureOrigins();
    QImage target(f.target.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        paintBare(target, f, origins, nullptr);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BareDrawImage)->Unit(benchmark::kMicrosecond);

void BM_BareDrawImageAndText(benchmark::State &state)
{
    Fixture &f = *gTitled;
    const std::vector<QPoint> origins = f.pictureOrigins();
    const std::vector<Fixture::TextLine> lines = f.titleLines();
    QImage target(f.target.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        paintBare(target, f, origins, &lines);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BareDrawImageAndText)->Unit(benchmark::kMicrosecond);

void BM_BareDrawImageInWidget(benchmark::State &state)
{
    Fixture &f = *gPlain;
    BareWidget widget;
    widget.pictures = &f.pictures;
    widget.origins = f.pictureOrigins();
    widget.setAttribute(Qt::WA_OpaquePaintEvent);
    widget.resize(f.target.size());
    widget.show();
    QApplication::processEvents();
    QImage target(f.target.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        widget.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BareDrawImageInWidget)->Unit(benchmark::kMicrosecond);

// This thread's processor time: unlike the wall clock, it leaves out the time
// other processes take from it on a busy machine (every paint here runs on
// this thread).
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The five paints alternated within one loop and timed apart, by the wall
// clock and by this thread's processor time; the ratios are counters of each
// repetition.
void BM_Interleaved(benchmark::State &state)
{
    Fixture &plain = *gPlain;
    Fixture &titled = *gTitled;
    if (!plain.showsAllHundred() || !titled.showsAllHundred()) {
        state.SkipWithError("the viewport does not show all 100 cells");
        return;
    }
    const std::vector<QPoint> origins = plain.pictureOrigins();
    const std::vector<QPoint> titledOrigins = titled.pictureOrigins();
    const std::vector<Fixture::TextLine> lines = titled.titleLines();
    QImage target(plain.target.size(), QImage::Format_ARGB32_Premultiplied);
    QImage titledTarget(titled.target.size(), QImage::Format_ARGB32_Premultiplied);
    using Clock = std::chrono::steady_clock;
    enum { Grid, Bare, Warm, Cold, BareText, Count };
    double wall[Count] = {}, cpu[Count] = {};
    const auto paint = [&](int which) {
        switch (which) {
        case Grid: plain.paintGrid(); break;
        case Bare: paintBare(target, plain, origins, nullptr); break;
        case Warm: titled.paintGrid(); break;
        case Cold: titled.grid.discardDrawnCaptions(); titled.paintGrid(); break;
        case BareText: paintBare(titledTarget, titled, titledOrigins, &lines); break;
        }
    };
    for (auto _ : state) {
        for (int which = 0; which < Count; ++which) {
            const auto w0 = Clock::now();
            const double c0 = threadSeconds();
            paint(which);
            cpu[which] += threadSeconds() - c0;
            wall[which] += std::chrono::duration<double>(Clock::now() - w0).count();
        }
        benchmark::DoNotOptimize(target.constBits());
        benchmark::DoNotOptimize(titledTarget.constBits());
    }
    const double n = double(state.iterations());
    state.counters["grid_us"] = wall[Grid] * 1e6 / n;
    state.counters["bare_us"] = wall[Bare] * 1e6 / n;
    state.counters["warm_us"] = wall[Warm] * 1e6 / n;
    state.counters["cold_us"] = wall[Cold] * 1e6 / n;
    state.counters["bare_text_us"] = wall[BareText] * 1e6 / n;
    state.counters["grid/bare"] = wall[Grid] / wall[Bare];
    state.counters["warm/bare"] = wall[Warm] / wall[Bare];
    state.counters["cold/bare_text"] = wall[Cold] / wall[BareText];
    state.counters["cpu grid/bare"] = cpu[Grid] / cpu[Bare];
    state.counters["cpu warm/bare"] = cpu[Warm] / cpu[Bare];
    state.counters["cpu cold/bare_text"] = cpu[Cold] / cpu[BareText];
}
BENCHMARK(BM_Interleaved)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(1.0);

// Keeps each benchmark's time per iteration (the median when repeated), and
// the interleaved loop's ratios of every repetition, for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    std::map<std::string, std::vector<double>> ratios;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && !times.count(name))
                times[name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Iteration && name == "BM_Interleaved")
                for (const char *ratio : {"grid/bare", "warm/bare", "cold/bare_text", "cpu grid/bare", "cpu warm/bare",
                                          "cpu cold/bare_text"})
                    if (const auto it = run.counters.find(ratio); it != run.counters.end())
                        ratios[ratio].push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    gPlain = std::make_unique<Fixture>(false);
    gTitled = std::make_unique<Fixture>(true);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *reference : {"BM_BareDrawImage", "BM_BareDrawImageInWidget"}) {
        const auto bare = reporter.times.find(reference);
        if (bare == reporter.times.end() || bare->second <= 0)
            continue;
        for (const char *name : {"BM_GridViewport", "BM_GridViewportWithTitles", "BM_GridViewportWithColdTitles"}) {
            const auto grid = reporter.times.find(name);
            if (grid != reporter.times.end())
                std::printf("separately: %s / %s = %.2f\n", name, reference, grid->second / bare->second);
        }
    }
    if (const auto bare = reporter.times.find("BM_BareDrawImageAndText"), cold = reporter.times.find("BM_GridViewportWithColdTitles");
        bare != reporter.times.end() && cold != reporter.times.end() && bare->second > 0)
        std::printf("separately: BM_GridViewportWithColdTitles / BM_BareDrawImageAndText = %.2f\n", cold->second / bare->second);

    const struct {
        const char *ratio, *what;
    } summary[] = {
        {"grid/bare", "plain grid / bare pictures"},
        {"warm/bare", "titled grid, warm captions / bare pictures"},
        {"cold/bare_text", "titled grid, cold captions / bare pictures and text"},
    };
    bench::Verdict verdict;
    std::printf("\nSummary: ratios of each interleaved repetition\n");
    verdict.didWork("the viewport shows all 100 cells, plain and titled",
                    gPlain->showsAllHundred() && gTitled->showsAllHundred());
    for (const char *clock : {"", "cpu "}) {
        for (const auto &line : summary)
            verdict.atMost(std::string(line.what) + (*clock ? " (cpu)" : " (wall)"),
                           reporter.ratios[std::string(clock) + line.ratio], 2);
    }
    const int exitCode = verdict.finish();
    gTitled.reset();
    gPlain.reset();
    benchmark::Shutdown();
    return exitCode;
}
