// The viewers with large pictures and the panels, offscreen (one screen of
// 2560 by 1440, set whatever platform the environment names, and printed;
// the large view and the turns are measured at 1440 by 900).
//
// - Opening: the large view opened on 500 photos whose 1600 by 1200 large
//   pictures are cached, until the active page is sharp (its file decoded at
//   the size shown), against bare scaled decodes of the same three files
//   (the active page and its neighbours). Target: at most 1.5 times; never
//   more than five pages holding a picture.
// - 24 megapixels: a 6000 by 4000 JPEG as the active page's cached file,
//   opened until it is sharp and drawn, against its bare scaled decode drawn
//   into an image of the view's size. Target: at most 1.3 times; no
//   main-thread block over 16 ms.
// - Full screen: twenty turns over 4000 by 3000 originals, each until the
//   new page is sharp, against the bare scaled decode of its file. Targets:
//   at most 1.5 times (the median turn of each repetition, by the wall clock:
//   a turn also paints the slide's frames, which a processor-time ratio
//   would count against the decode), no main-thread block over 16 ms. Then
//   five turns to pages that no turn decoded ahead (the picture read once the
//   page is active): their median at most 1.5 times the bare decode too.
//
// - Comments: 1,000 comments from the panel's setComments to the first paint
//   of its list, against a plain QListView given the same texts in a
//   QStringListModel until its first paint. Targets: at most 2 times by
//   processor time; scrolling the panel's list through all of them by wheel
//   notches never blocks the main thread over 16 ms of processor time.
// - Slideshow: the full-screen window on a 2560 by 1440 screen with its panel
//   shown, playing through twenty cached screen-sized photos; the longest gap
//   between two paints of the view during each slide, against the longest
//   gap of a bare QVariantAnimation moving the same decoded pictures across a
//   widget of the view's size for as long as a slide. Targets: the median
//   slide at most 1.5 times, no main-thread block over 16 ms of processor
//   time.
// - A megabyte of words: a photo whose title and description are each a
//   megabyte of text shown in the panel (its own, editable, and another
//   user's, read-only), from the details' arrival until the page is painted
//   and 300 ms after. Target: no main-thread block
//   over 16 ms (the time the program held the thread, MainThreadBlocks.h).
//   Another user's photo whose description is a megabyte of markup, its tags
//   all different, is held to the same line.
//   The cost of the user asking for the whole own description (a click into
//   it) is shown beside it.
//
// Each pair alternates within one loop, which one goes first turning each
// time. The opening ratios are judged by the process's processor time (the view decodes
// on workers; the bare decodes run on this thread), blocks by the main
// thread's processor time: the shared build machine runs far more threads
// than it has cores, which stretches wall-clock figures. Wall-clock figures
// are shown beside them.
#include "bench/BenchVerdict.h"
#include "bench/MainThreadBlocks.h"
#include "viewer/FullScreenView.h"
#include "viewer/FullScreenWindowController.h"
#include "viewer/InfoViewController.h"
#include "client/GRVflickrComment.h"
#include "platform/ui/Controls.h"
#include "viewer/LargeImageViewController.h"
#include "client/GRVflickrPhoto.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/View.h"

#include <QDir>
#include <QScreen>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QMouseEvent>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace viewer;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The wall-clock and processor seconds of a step.
struct Timed {
    double wall = 0, cpu = 0;
};
template <typename F>
Timed timed(F &&step)
{
    const auto t0 = Clock::now();
    const double c0 = processSeconds();
    step();
    return {since(t0), processSeconds() - c0};
}

// The longest of the blocks, in ms (0 when none was timed).
double longestMs(const std::vector<double> &seconds)
{
    return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()) * 1e3;
}

// The two sides of a repetition, which one goes first turning each time.
template <typename Ours, typename Bare>
void inTurn(int turn, Ours &&ours, Bare &&bare)
{
    if (turn % 2) {
        bare();
        ours();
    } else {
        ours();
        bare();
    }
}

class Owner : public LargeImageViewControllerDelegate, public FullScreenViewDelegate {
public:
    void goLeft() override {}
    void goRight() override {}
    void fullscreenWantsToDownload() override {}
    void largeImageViewShowAllPhotosByUser() override {}
    void largeImageViewFindSimilar() override {}
    void imageControllerFindSimilarGeo(QAction *) override {}
    void imageControllerShowMapForSelectedItem(QAction *) override {}
    void largeImageViewAddToFav() override {}
    void imagesViewControllerWantsFullScreen() override {}
    void showDetails(QAction *) override {}
    void indexChangedToPhoto(const Photo &) override {}
    void canDownloadPhoto(bool) override {}
    void closeDownFullScreen() override {}
    void fullScreenViewMouseMoved(QMouseEvent *) override {}
    LargeImageViewControllerDelegate *delegate() override { return this; }
};

// A picture with detail (so that decoding it costs what a photo costs).
void writeJpeg(const QString &path, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 180, 60));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i) {
        painter.setPen(QColor::fromHsv((i * 37) % 360, 200, 220));
        painter.drawEllipse(QPoint((i * 7919) % size.width(), (i * 104729) % size.height()), 20 + i % 90, 10 + i % 60);
    }
    painter.end();
    image.save(path, "JPEG", 90);
}

// The fields of a photo offering a thumbnail and one larger size (`label`) of `size`.
GRVflickrPhoto::Fields photoFields(int i, const QString &label, const QSize &size)
{
    GRVflickrPhoto::Fields f;
    f.photoID = QString::number(100000 + i);
    f.owner = QStringLiteral("Ann");
    f.ownerID = QStringLiteral("11@N01");
    f.secret = QStringLiteral("s%1").arg(i);
    f.server = QStringLiteral("1");
    f.farm = QStringLiteral("1");
    f.media = QStringLiteral("photo");
    f.isPublic = true;
    f.imageURLs = {
        {QStringLiteral("Thumbnail"), QStringLiteral("100"), QStringLiteral("75"), QStringLiteral("http://127.0.0.1:9/t.jpg")},
        {label, QString::number(size.width()), QString::number(size.height()), QStringLiteral("http://127.0.0.1:9/l.jpg")},
    };
    return f;
}

Photo makePhoto(int i, const QString &label, const QSize &size)
{
    return GRVflickrPhoto::photoWithFields(photoFields(i, label, size));
}

QImage bareDecode(const QString &path, const QSizeF &frame, qreal ratio)
{
    QImageReader reader(path);
    const QSize target = (aspectFit(QSizeF(reader.size()), frame) * ratio).toSize();
    if (target != reader.size())
        reader.setScaledSize(target);
    return reader.read();
}

bool sharp(const PagedPhotoView &view, int index)
{
    const PhotoPage &p = view.page(index);
    return !p.picture.isNull() && p.pictureFile == p.file && !p.file.isEmpty() && p.decodingFile.isEmpty();
}

int picturesHeld(const PagedPhotoView &view)
{
    int n = 0;
    for (int i = 0; i < view.count(); ++i)
        n += view.page(i).picture.isNull() ? 0 : 1;
    return n;
}

struct Large {
    Owner owner;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<LargeImageViewController> controller;
};

// Makes the controller and shows its window (not timed).
void prepareLarge(Large &l)
{
    l.window = std::make_unique<QWidget>();
    l.window->resize(1440, 900);
    l.controller = std::make_unique<LargeImageViewController>(&l.owner);
    platform::ui::setFrameOf(l.controller->topView(), QRectF(0, 0, 1440, 900));
    l.controller->topView()->setParent(l.window.get());
    l.window->show();
    QCoreApplication::processEvents();
}

// Gives the photos to the view and runs the loop until the active page is
// sharp, then draws it; the most pages holding a picture meanwhile goes to *held.
void openLarge(Large &l, const Photos &photos, qint64 index, int *held, bench::TimingApplication &app)
{
    LargeImageView *view = l.controller->view();
    const double c0 = bench::threadSeconds();
    l.controller->setPhotos(photos, index);
    app.cpu.push_back(bench::threadSeconds() - c0); // the opening call is a block of its own
    while (!sharp(*view, int(index))) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        *held = std::max(*held, picturesHeld(*view));
    }
    view->repaint();
    *held = std::max(*held, picturesHeld(*view));
}


// The times of a widget's paints, in seconds since it was made.
class PaintClock : public QObject {
public:
    explicit PaintClock(QWidget *watched)
    {
        watched->installEventFilter(this);
    }
    std::vector<double> paints;
    Clock::time_point t0 = Clock::now();
    double now() const { return since(t0); }
    bool painted() const { return !paints.empty(); }
    // The longest wait for a frame within [start, start + length]: from the
    // start to the first paint, and between paints.
    double longestGap(double start, double length) const
    {
        double last = start, gap = 0;
        for (double t : paints) {
            if (t <= start)
                continue;
            if (t > start + length)
                break;
            gap = std::max(gap, t - last);
            last = t;
        }
        return std::max(gap, last == start ? length : 0.0);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            paints.push_back(now());
        return false;
    }
};

void runUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The photo's comments: `n` of them, each a few lines long.
void giveComments(const Photo &photo, int n)
{
    QVariantList comments;
    for (int i = 0; i < n; ++i) {
        auto comment = GRVflickrComment::commentByAuthor(
            QStringLiteral("author %1").arg(i % 37), QDateTime::currentDateTime().addSecs(-3600LL * i),
            QStringLiteral("c%1").arg(i),
            QStringLiteral("Comment %1: a fine picture, the light on the water and the colours of the evening sky "
                           "over the hills make it one to remember.")
                .arg(i),
            QUrl(), photo->photoID());
        comments << QVariant::fromValue(comment);
    }
    photo->setComments(comments);
}

QStringList commentTexts(const Photo &photo)
{
    QStringList texts;
    for (const QVariant &value : photo->comments()) {
        const auto comment = value.value<std::shared_ptr<GRVflickrComment>>();
        texts << comment->author() + QLatin1Char('\n') + comment->content();
    }
    return texts;
}

// A widget moving two decoded pictures across itself, as a slide does.
class BareSlide : public QWidget {
public:
    QImage from, to;
    qreal progress = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const qreal w = width();
        painter.drawImage(QPointF(-progress * w + (w - from.width()) / 2, (height() - from.height()) / 2.0), from);
        painter.drawImage(QPointF((1 - progress) * w + (w - to.width()) / 2, (height() - to.height()) / 2.0), to);
    }
};

// A photo whose title and description are each a megabyte of text: the
// description in lines of a few words, the title one line.
Photo photoOfManyWords(int i, bool own)
{
    GRVflickrPhoto::Fields f = photoFields(i, QStringLiteral("Large"), QSize(1600, 1200));
    f.isOwnedByUser = own;
    f.hasLoadedMoreInfo = true;
    const QString line = QStringLiteral("a long description of a harbour at dusk, boats and gulls\n");
    f.description = line.repeated(1'000'000 / line.size() + 1);
    const QString words = QStringLiteral("the harbour at dusk ");
    f.title = words.repeated(1'000'000 / words.size() + 1);
    f.dateTaken = f.datePosted = QDateTime::currentDateTime();
    return GRVflickrPhoto::photoWithFields(std::move(f));
}

// Another user's photo whose description is a megabyte of markup, each of
// its tags different from the others; `shown` is the description without them.
Photo photoOfManyTags(int i, QString *shown)
{
    GRVflickrPhoto::Fields f = photoFields(i, QStringLiteral("Large"), QSize(1600, 1200));
    f.isOwnedByUser = false;
    f.hasLoadedMoreInfo = true;
    shown->clear();
    for (int tag = 0; f.description.size() < 1'000'000; ++tag) {
        f.description += QStringLiteral("<span id=\"t%1\">word</span> ").arg(tag);
        *shown += QStringLiteral("word ");
    }
    f.title = QStringLiteral("Tags");
    f.dateTaken = f.datePosted = QDateTime::currentDateTime();
    return GRVflickrPhoto::photoWithFields(std::move(f));
}

// Runs a direct call as one block of the main thread, as the application's
// deliveries are timed.
template <typename F>
void asBlock(bench::TimingApplication &app, const bench::RunQueueDelay &runQueue, F &&call)
{
    const double q0 = runQueue.seconds();
    const auto w0 = Clock::now();
    const double c0 = bench::threadSeconds();
    call();
    app.cpu.push_back(bench::threadSeconds() - c0);
    const double w = since(w0);
    app.wall.push_back(w);
    const double q1 = runQueue.seconds();
    app.busy.push_back(q0 >= 0 && q1 >= q0 ? std::max(0.0, w - (q1 - q0)) : w);
}

// Runs the event loop for `ms` more (the panel's spinner keeps it from ever
// being idle).
void runFor(int ms)
{
    const auto start = Clock::now();
    while (since(start) * 1e3 < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}
} // namespace

int main(int argc, char **argv)
{
    bench::Verdict verdict;
    QTemporaryDir scratch;
    qputenv("XDG_CACHE_HOME", QDir(scratch.path()).filePath("cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(scratch.path()).filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(scratch.path()).filePath("data").toUtf8());
    // One offscreen screen of 2560 by 1440, for the full-screen window.
    const QString screens = QDir(scratch.path()).filePath("screens.json");
    {
        QFile file(screens);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 2560, "height": 1440,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    // Whatever platform the caller's environment names: the figures are for
    // this screen.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toUtf8());
    bench::TimingApplication app(argc, argv);
    const QSize benchScreen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize();
    std::printf("screen: %d by %d\n", benchScreen.width(), benchScreen.height());
    verdict.didWork("the screen is 2560 by 1440", benchScreen == QSize(2560, 1440));
    const int repetitions = argc > 1 ? std::max(5, atoi(argv[1])) : 7;
    GenerallyAccessible::setScreenSizesProvider([] { return QList<QSizeF>{QSizeF(1440, 900)}; });
    service::createCacheFolders();
    platform::UserDefaults::standard().setInteger(1, QStringLiteral("thumbnailQuality"));
    const QSizeF frame(1440, 900);

    // ---- opening on 500 photos
    const QString largeSource = QDir(scratch.path()).filePath("large.jpg");
    writeJpeg(largeSource, QSize(1600, 1200));
    Photos photos;
    for (int i = 0; i < 500; ++i) {
        photos << makePhoto(i, QStringLiteral("Large"), QSize(1600, 1200));
        QFile::copy(largeSource, photos.last()->largePath());
    }
    std::vector<double> openRatio, openWallRatio, openMs, bareMs, heldCounts;
    for (int r = 0; r < repetitions; ++r) {
        Timed ours, bare;
        int held = 0;
        auto runOurs = [&] {
            Large l;
            prepareLarge(l);
            ours = timed([&] { openLarge(l, photos, 250, &held, app); });
        };
        auto runBare = [&] {
            bare = timed([&] {
                for (int i = 249; i <= 251; ++i)
                    bareDecode(photos[i]->largePath(), frame, 1.0);
            });
        };
        inTurn(r, runOurs, runBare);
        openRatio.push_back(ours.cpu / bare.cpu);
        openWallRatio.push_back(ours.wall / bare.wall);
        openMs.push_back(ours.wall * 1e3);
        bareMs.push_back(bare.wall * 1e3);
        heldCounts.push_back(held);
    }
    std::printf("large view opened on 500 photos of 1600 by 1200, %d repetitions\n", repetitions);
    verdict.show("opened until the active page is sharp, wall ms", openMs);
    verdict.show("three bare scaled decodes, wall ms", bareMs);
    verdict.show("opening / bare decodes, wall", openWallRatio);
    verdict.atMost("opening / bare decodes, processor time", openRatio, 1.5);
    verdict.atMost("pages holding a picture, most at any moment", heldCounts, 5);

    // ---- a 24-megapixel active picture
    const Photo big = makePhoto(9000, QStringLiteral("Large"), QSize(6000, 4000));
    writeJpeg(big->largePath(), QSize(6000, 4000));
    std::vector<double> bigRatio, bigWallRatio, bigMs, bigBareMs, bigBlock, bigWallBlock;
    for (int r = 0; r < repetitions; ++r) {
        Timed ours, bare;
        auto runOurs = [&] {
            Large l;
            prepareLarge(l);
            int held = 0;
            app.reset();
            app.measuring = true;
            ours = timed([&] { openLarge(l, {big}, 0, &held, app); });
            app.measuring = false;
            bigBlock.push_back(longestMs(app.cpu));
            bigWallBlock.push_back(longestMs(app.wall));
        };
        auto runBare = [&] {
            bare = timed([&] {
                const QImage picture = bareDecode(big->largePath(), frame, 1.0);
                QImage canvas(frame.toSize(), QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&canvas);
                painter.drawImage(QPointF(0, 0), picture);
                painter.end();
            });
        };
        inTurn(r, runOurs, runBare);
        bigRatio.push_back(ours.cpu / bare.cpu);
        bigWallRatio.push_back(ours.wall / bare.wall);
        bigMs.push_back(ours.wall * 1e3);
        bigBareMs.push_back(bare.wall * 1e3);
    }
    std::printf("a 6000 by 4000 JPEG as the active picture, %d repetitions\n", repetitions);
    verdict.show("opened until sharp and drawn, wall ms", bigMs);
    verdict.show("bare scaled decode drawn, wall ms", bigBareMs);
    verdict.show("24 megapixels / bare decode, wall", bigWallRatio);
    verdict.atMost("24 megapixels / bare decode, processor time", bigRatio, 1.3);
    verdict.show("longest main-thread block, wall ms", bigWallBlock);
    verdict.atMost("longest main-thread block, processor ms", bigBlock, 16);

    // ---- twenty full-screen turns over originals
    const QString originalSource = QDir(scratch.path()).filePath("original.jpg");
    writeJpeg(originalSource, QSize(4000, 3000));
    Photos originals;
    // Pages 0 to 20 for the turns; the rest for the jumps to pages that no
    // turn decoded ahead (every fourth page from 24 on).
    constexpr int kJumpFrom = 24, kJumpStep = 4, kJumps = 5;
    for (int i = 0; i < kJumpFrom + kJumpStep * (kJumps - 1) + 2; ++i) {
        originals << makePhoto(20000 + i, QStringLiteral("Original"), QSize(4000, 3000));
        QFile::copy(originalSource, originals.last()->cachePath(GRVflickrPhoto::Size::Original));
    }
    std::vector<double> turnRatio, turnWallRatio, turnMs, turnBareMs, turnBlock, turnWallBlock, jumpRatio, jumpMs;
    for (int r = 0; r < repetitions; ++r) {
        Owner owner;
        FullScreenView view;
        view.resize(1440, 900);
        view.setDelegate(&owner);
        view.show();
        view.setPhotos(originals, 0);
        while (!sharp(view, 0))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        view.doneResizing();
        double worstWall = 0, oursTotal = 0, bareTotal = 0;
        std::vector<double> wallRatios;
        app.reset();
        for (int turn = 1; turn <= 20; ++turn) {
            Timed ours, bare;
            auto runOurs = [&] {
                app.measuring = true;
                ours = timed([&] {
                    const double c0 = bench::threadSeconds();
                    view.wasClickedOnRight();
                    app.cpu.push_back(bench::threadSeconds() - c0);
                    while (!sharp(view, turn))
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    view.repaint();
                });
                app.measuring = false;
            };
            auto runBare = [&] { bare = timed([&] { bareDecode(view.page(turn).file, frame, 1.0); }); };
            inTurn(r + turn, runOurs, runBare);
            wallRatios.push_back(ours.wall / bare.wall);
            worstWall = std::max(worstWall, ours.wall / bare.wall);
            oursTotal += ours.wall;
            bareTotal += bare.wall;
        }
        // Turns to pages not decoded ahead: the picture is read when the
        // page becomes the active one, as after a jump through the list.
        std::vector<double> jumpRatios;
        double jumpTotal = 0;
        for (int jump = 0; jump < kJumps; ++jump) {
            const int target = kJumpFrom + jump * kJumpStep;
            Timed ours, bare;
            auto runOurs = [&] {
                const bool decodedAhead = !view.page(target).picture.isNull();
                app.measuring = true;
                ours = timed([&] {
                    const double c0 = bench::threadSeconds();
                    view.setActiveIndex(target);
                    app.cpu.push_back(bench::threadSeconds() - c0);
                    while (!sharp(view, target))
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    view.repaint();
                });
                app.measuring = false;
                if (decodedAhead)
                    ours.wall = 0; // not a cold turn: fails the figure below
            };
            auto runBare = [&] { bare = timed([&] { bareDecode(view.page(target).file, frame, 1.0); }); };
            inTurn(r + jump, runOurs, runBare);
            jumpRatios.push_back(ours.wall > 0 ? ours.wall / bare.wall : 1e9);
            jumpTotal += ours.wall;
        }
        jumpRatio.push_back(bench::spreadOf(jumpRatios).median);
        jumpMs.push_back(jumpTotal * 1e3 / kJumps);
        turnRatio.push_back(bench::spreadOf(wallRatios).median);
        turnWallRatio.push_back(worstWall);
        turnMs.push_back(oursTotal * 1e3 / 20);
        turnBareMs.push_back(bareTotal * 1e3 / 20);
        turnBlock.push_back(longestMs(app.cpu));
        turnWallBlock.push_back(longestMs(app.wall));
    }
    std::printf("twenty full-screen turns over 4000 by 3000 originals, %d repetitions\n", repetitions);
    verdict.show("a turn until the new page is sharp, wall ms (mean of 20)", turnMs);
    verdict.show("bare scaled decode, wall ms (mean of 20)", turnBareMs);
    verdict.show("worst turn / its bare decode, wall", turnWallRatio);
    verdict.atMost("median turn / its bare decode, wall", turnRatio, 1.5);
    verdict.show("a turn to a page not decoded ahead, wall ms (mean of 5)", jumpMs);
    verdict.atMost("median turn to a page not decoded ahead / its bare decode, wall", jumpRatio, 1.5);
    verdict.show("longest main-thread block, wall ms", turnWallBlock);
    verdict.atMost("longest main-thread block, processor ms", turnBlock, 16);

    // ---- 1,000 comments in the panel
    const Photo commented = makePhoto(30000, QStringLiteral("Large"), QSize(1600, 1200));
    giveComments(commented, 1000);
    const QStringList texts = commentTexts(commented);
    std::vector<double> commentRatio, commentMs, plainMs, scrollBlock, scrollWallBlock, scrollSteps;
    QSize panelSize;
    for (int r = 0; r < repetitions; ++r) {
        Timed ours, bare;
        auto runOurs = [&] {
            InfoViewController panel(1);
            if (!panel.isLoaded())
                return;
            QWidget window;
            panelSize = panel.view()->size();
            window.resize(panelSize);
            panel.view()->setParent(&window);
            window.show();
            panel.setRepresentedPhotos({commented});
            panel.selectionButtons()->clickSegment(2);
            QCoreApplication::processEvents();
            PaintClock clock(panel.commentsCollectionView()->viewport());
            ours = timed([&] {
                panel.setComments(commented);
                runUntil([&] { return clock.painted(); });
            });
            // Scrolling through every comment by wheel notches.
            QWidget *viewport = panel.commentsCollectionView()->viewport();
            QScrollBar *bar = panel.commentsCollectionView()->verticalScrollBar();
            const QPoint at = viewport->rect().center();
            int steps = 0;
            app.reset();
            app.measuring = true;
            while (bar->value() < bar->maximum() && steps < 5000) {
                const int value = bar->value();
                const size_t before = clock.paints.size();
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewport, &wheel);
                if (bar->value() == value)
                    break;
                runUntil([&] { return clock.paints.size() > before; });
                ++steps;
            }
            app.measuring = false;
            scrollSteps.push_back(steps);
            scrollBlock.push_back(longestMs(app.cpu));
            scrollWallBlock.push_back(longestMs(app.wall));
        };
        auto runBare = [&] {
            if (panelSize.isEmpty())
                return;
            QListView list;
            list.resize(panelSize);
            list.show();
            QCoreApplication::processEvents();
            PaintClock clock(list.viewport());
            QStringListModel model;
            bare = timed([&] {
                model.setStringList(texts);
                list.setModel(&model);
                runUntil([&] { return clock.painted(); });
            });
        };
        inTurn(r, runOurs, runBare);
        if (ours.cpu > 0 && bare.cpu > 0)
            commentRatio.push_back(ours.cpu / bare.cpu);
        commentMs.push_back(ours.wall * 1e3);
        plainMs.push_back(bare.wall * 1e3);
    }
    std::printf("1,000 comments in the information panel, %d repetitions\n", repetitions);
    verdict.didWork("the panel scrolled through its comments", !scrollSteps.empty() && scrollSteps.front() > 10);
    verdict.show("setComments to the first paint, wall ms", commentMs);
    verdict.show("plain QListView of the same texts to its first paint, wall ms", plainMs);
    verdict.atMost("comments / plain list, processor time", commentRatio, 2);
    verdict.show("wheel notches to scroll through them", scrollSteps);
    verdict.show("scrolling: longest main-thread block, wall ms", scrollWallBlock);
    verdict.atMost("scrolling: longest main-thread block, processor ms", scrollBlock, 16);

    // ---- a megabyte of words in the panel
    {
        const bench::RunQueueDelay runQueue;
        const Photo own = photoOfManyWords(50000, true);
        const Photo others = photoOfManyWords(50001, false);
        QString tagsShown;
        const Photo tagged = photoOfManyTags(50002, &tagsShown);
        std::vector<double> ownBlock, ownWallBlock, othersBlock, othersWallBlock, taggedBlock, taggedWallBlock, askMs;
        bool shownWhole = true;
        for (int r = 0; r < repetitions; ++r) {
            for (const Photo &photo : {own, others, tagged}) {
                QWidget window; // goes after the panel, which forgets its fields first
                InfoViewController panel(1);
                if (!panel.isLoaded())
                    break;
                window.resize(panel.view()->size());
                panel.view()->setParent(&window);
                window.show();
                runFor(50);
                platform::ui::TextView *description =
                    photo->isOwnedByUser() ? panel.ownDescriptionTextView() : panel.descriptionTextView();
                PaintClock clock(description->viewport());
                app.reset();
                app.measuring = true;
                asBlock(app, runQueue, [&] { panel.setRepresentedPhotos({photo}); });
                asBlock(app, runQueue, [&] { panel.setInfo(photo); });
                runUntil([&] { return clock.painted(); });
                runFor(300);
                app.measuring = false;
                const bool isTagged = photo == tagged;
                (isTagged ? taggedBlock : photo->isOwnedByUser() ? ownBlock : othersBlock)
                    .push_back(longestMs(app.busy));
                (isTagged ? taggedWallBlock : photo->isOwnedByUser() ? ownWallBlock : othersWallBlock)
                    .push_back(longestMs(app.wall));
                platform::ui::TextField *title = photo->isOwnedByUser() ? panel.ownTitleField() : panel.titleField();
                shownWhole = shownWhole && description->string() == (isTagged ? tagsShown : photo->picDescription())
                    && title->stringValue() == photo->title();
                if (photo->isOwnedByUser()) {
                    // The user asks for the whole text to edit it.
                    const QPoint at = description->viewport()->rect().center();
                    const Timed asked = timed([&] {
                        QWidget *viewport = description->viewport();
                        const QPointF global = viewport->mapToGlobal(QPointF(at));
                        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton,
                                          Qt::LeftButton, Qt::NoModifier);
                        QApplication::sendEvent(viewport, &press);
                        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                                            Qt::NoButton, Qt::NoModifier);
                        QApplication::sendEvent(viewport, &release);
                        runFor(100);
                    });
                    askMs.push_back(asked.wall * 1e3);
                }
            }
        }
        std::printf("a photo with a megabyte of title and of description in the panel, %d repetitions\n",
                    repetitions);
        verdict.didWork("the panel showed the three photos",
                        !ownBlock.empty() && !othersBlock.empty() && !taggedBlock.empty());
        verdict.didWork("the title and description read back whole from their fields", shownWhole);
        verdict.show("own photo: longest main-thread block, wall ms", ownWallBlock);
        verdict.atMost("own photo: longest main-thread block, held ms", ownBlock, 16);
        verdict.show("another's photo: longest main-thread block, wall ms", othersWallBlock);
        verdict.atMost("another's photo: longest main-thread block, held ms", othersBlock, 16);
        verdict.show("another's photo, a megabyte of tags that differ: longest main-thread block, wall ms",
                     taggedWallBlock);
        verdict.atMost("another's photo, a megabyte of tags that differ: longest main-thread block, held ms",
                       taggedBlock, 16);
        verdict.show("a click into the own description until idle, wall ms", askMs);
    }

    // ---- a slideshow in the full-screen window with its panel
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen->geometry().size();
    GenerallyAccessible::setScreenSizesProvider([screenSize] { return QList<QSizeF>{QSizeF(screenSize)}; });
    const QString screenSource = QDir(scratch.path()).filePath("screen.jpg");
    writeJpeg(screenSource, screenSize);
    Photos slides;
    for (int i = 0; i < 21; ++i) {
        slides << makePhoto(40000 + i, QStringLiteral("Large"), screenSize);
        QFile::copy(screenSource, slides.last()->largePath());
    }
    constexpr double kSlideshowSeconds = 0.6;
    platform::UserDefaults::standard().setDouble(kSlideshowSeconds, QStringLiteral("slideshowTimer"));
    const double slideSeconds = PagedPhotoView::kSlideMs / 1000.0;
    std::vector<double> slideRatio, worstSlideRatio, oursGapMs, bareGapMs, slideBlock, slideWallBlock, slidesRun;
    QSize viewSize;
    for (int r = 0; r < repetitions; ++r) {
        std::vector<double> oursGaps, bareGaps;
        auto runOurs = [&] {
            auto controller = std::make_unique<FullScreenWindowController>(screen, slides, 0, nullptr, true);
            if (!controller->isLoaded())
                return;
            runUntil([&] { return controller->showsInfo() && !controller->isAnimatingInfo(); });
            FullScreenView *view = controller->view();
            runUntil([&] { return sharp(*view, 0); });
            viewSize = view->size();
            PaintClock clock(view);
            std::vector<double> starts;
            QObject::connect(&controller->slideshowTimer(), &QTimer::timeout, &clock,
                             [&] { starts.push_back(clock.now()); });
            app.reset();
            app.measuring = true;
            controller->miniControllerPlayPause();
            runUntil([&] { return !controller->isSlideshowRunning(); });
            const double end = clock.now() + slideSeconds + 0.1;
            runUntil([&] { return clock.now() > end; });
            app.measuring = false;
            // The last tick finds the last photo and stops: no slide.
            for (size_t i = 0; i < starts.size() && i < size_t(view->activeIndex()); ++i)
                oursGaps.push_back(clock.longestGap(starts[i], slideSeconds));
            slidesRun.push_back(double(view->activeIndex()));
            slideBlock.push_back(longestMs(app.cpu));
            slideWallBlock.push_back(longestMs(app.wall));
            controller.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        auto runBare = [&] {
            if (viewSize.isEmpty())
                return;
            BareSlide widget;
            widget.resize(viewSize);
            widget.show();
            QCoreApplication::processEvents();
            PaintClock clock(&widget);
            for (int i = 1; i < slides.size(); ++i) {
                widget.from = bareDecode(slides[i - 1]->largePath(), QSizeF(viewSize), 1.0);
                widget.to = bareDecode(slides[i]->largePath(), QSizeF(viewSize), 1.0);
                widget.progress = 0;
                QVariantAnimation animation;
                animation.setDuration(PagedPhotoView::kSlideMs);
                animation.setStartValue(0.0);
                animation.setEndValue(1.0);
                QObject::connect(&animation, &QVariantAnimation::valueChanged, &widget, [&](const QVariant &v) {
                    widget.progress = v.toReal();
                    widget.update();
                });
                const double start = clock.now();
                animation.start();
                runUntil([&] { return animation.state() == QAbstractAnimation::Stopped; });
                bareGaps.push_back(clock.longestGap(start, slideSeconds));
            }
        };
        // The bare side needs the view's size, known once the window has opened.
        inTurn(r, runOurs, runBare);
        const size_t n = std::min(oursGaps.size(), bareGaps.size());
        std::vector<double> ratios;
        for (size_t i = 0; i < n; ++i)
            if (bareGaps[i] > 0)
                ratios.push_back(oursGaps[i] / bareGaps[i]);
        if (!ratios.empty()) {
            slideRatio.push_back(bench::spreadOf(ratios).median);
            worstSlideRatio.push_back(*std::max_element(ratios.begin(), ratios.end()));
            oursGapMs.push_back(bench::spreadOf(oursGaps).median * 1e3);
            bareGapMs.push_back(bench::spreadOf(bareGaps).median * 1e3);
        }
    }
    std::printf("a slideshow over twenty %d by %d photos in the full-screen window, panel shown, %d repetitions\n",
                screenSize.width(), screenSize.height(), repetitions);
    verdict.didWork("the slideshow reached the last photo",
                    !slidesRun.empty() && *std::min_element(slidesRun.begin(), slidesRun.end()) == 20);
    verdict.show("longest frame gap of a slide, wall ms (median slide)", oursGapMs);
    verdict.show("bare animation's longest frame gap, wall ms (median slide)", bareGapMs);
    verdict.show("worst slide / bare animation", worstSlideRatio);
    verdict.atMost("median slide's longest gap / bare animation's", slideRatio, 1.5);
    verdict.show("slideshow: longest main-thread block, wall ms", slideWallBlock);
    verdict.atMost("slideshow: longest main-thread block, processor ms", slideBlock, 16);
    return verdict.finish();
}
