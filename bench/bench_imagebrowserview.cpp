// Painting one full viewport of the image grid: 100 thumbnails already in its
// cache, against drawing the same 100 pictures at the same places with bare
// QPainter::drawImage calls. The target is at most twice the bare drawing.
//
// The grid is painted through QWidget::render into an image of the viewport's
// size, which adds Qt's fixed cost of a widget paint (painter redirection, clip
// set-up). A second reference draws the same bare calls in a plain widget's
// paint event through the same path, so that the grid's own share shows too.
#include "platform/ui/ImageBrowserView.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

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

void paintViewport(benchmark::State &state, Fixture &f)
{
    if (!f.showsAllHundred()) {
        state.SkipWithError("the viewport does not show all 100 cells");
        return;
    }
    for (auto _ : state) {
        f.paintGrid();
        benchmark::DoNotOptimize(f.target.constBits());
    }
}

void BM_GridViewport(benchmark::State &state)
{
    paintViewport(state, *gPlain);
}
BENCHMARK(BM_GridViewport)->Unit(benchmark::kMicrosecond);

void BM_GridViewportWithTitles(benchmark::State &state)
{
    paintViewport(state, *gTitled);
}
BENCHMARK(BM_GridViewportWithTitles)->Unit(benchmark::kMicrosecond);

void BM_BareDrawImage(benchmark::State &state)
{
    Fixture &f = *gPlain;
    const std::vector<QPoint> origins = f.pictureOrigins();
    QImage target(f.target.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        for (size_t i = 0; i < origins.size(); ++i)
            p.drawImage(origins[i], f.pictures[i]);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BareDrawImage)->Unit(benchmark::kMicrosecond);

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

// The grid and the bare calls alternated within one loop and timed apart, so
// that a machine whose load drifts slows both alike; the ratios are counters.
void BM_GridVersusBareInterleaved(benchmark::State &state)
{
    Fixture &plain = *gPlain;
    Fixture &titled = *gTitled;
    const std::vector<QPoint> origins = plain.pictureOrigins();
    QImage target(plain.target.size(), QImage::Format_ARGB32_Premultiplied);
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::micro> grid{0}, gridTitled{0}, bare{0};
    for (auto _ : state) {
        auto t0 = Clock::now();
        plain.paintGrid();
        auto t1 = Clock::now();
        {
            QPainter p(&target);
            for (size_t i = 0; i < origins.size(); ++i)
                p.drawImage(origins[i], plain.pictures[i]);
        }
        auto t2 = Clock::now();
        titled.paintGrid();
        auto t3 = Clock::now();
        grid += t1 - t0;
        bare += t2 - t1;
        gridTitled += t3 - t2;
        benchmark::DoNotOptimize(target.constBits());
    }
    const double n = double(state.iterations());
    state.counters["grid_us"] = grid.count() / n;
    state.counters["titled_us"] = gridTitled.count() / n;
    state.counters["bare_us"] = bare.count() / n;
    state.counters["grid/bare"] = grid.count() / bare.count();
    state.counters["titled/bare"] = gridTitled.count() / bare.count();
}
BENCHMARK(BM_GridVersusBareInterleaved)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration (the median when repeated) so that
// the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0)
                continue;
            if (run.run_type == Run::RT_Iteration && !times.count(run.run_name.function_name))
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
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
        for (const char *name : {"BM_GridViewport", "BM_GridViewportWithTitles"}) {
            const auto grid = reporter.times.find(name);
            if (grid != reporter.times.end())
                std::printf("%s / %s = %.2f%s\n", name, reference, grid->second / bare->second,
                            std::string(reference) == "BM_BareDrawImage" ? " (target: at most 2.00)" : "");
        }
    }
    gTitled.reset();
    gPlain.reset();
    benchmark::Shutdown();
    return 0;
}
