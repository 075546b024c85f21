// The upload progress sheet: what it shows of the file being sent, reports
// that come before it is shown, and the change to the next file.
#include "platform/foundation/Clock.h"
#include "platform/foundation/Localized.h"
#include "tests/platform_media/MovieMaker.h"
#include "tests/support/PaintCounter.h"
#include "tests/upload/UploadFixture.h"
#include "upload/UploadStatusController.h"
#include "upload/UploadStatusView.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProgressBar>
#include <exiv2/exiv2.hpp>

using namespace uploadtest;
using platform::localized;
using testsupport::waitFor;
using upload::UploadStatusController;
using upload::UploadStatusView;

namespace {

class UploadStatus : public PageFixture {
protected:
    Records threePictures()
    {
        Records records;
        const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i)
            records << GRVUploadImage::initWithImage(
                writePicture(QStringLiteral("p%1.jpg").arg(i), {300, 200}, colors[i]), QStringLiteral("p%1").arg(i));
        return records;
    }
};

// A report that comes before the sheet is shown is kept and shown once it is.
TEST_F(UploadStatus, HalfOfTheFirstFileShowsFiftyPercentAndHalfTheBlur)
{
    UploadStatusController sheet(threePictures());
    sheet.setUploadedBytes(50, 100);
    EXPECT_EQ(sheet.statusView()->count(), 0);
    sheet.show();
    ASSERT_TRUE(waitFor([&] { return sheet.statusView()->percent() == 50; }));
    const UploadStatusView *view = sheet.statusView();
    EXPECT_EQ(view->index() + 1, 1);
    EXPECT_EQ(view->count(), 3);
    EXPECT_DOUBLE_EQ(view->blurRadius(), 12.5);
    EXPECT_EQ(view->statusText(), localized("uploadStatusPercentage", {"50", "1", "3"}));
    EXPECT_EQ(sheet.progressBar()->maximum(), 0); // indeterminate
}

TEST_F(UploadStatus, NothingOfNothingShowsNoShareAndFullBlur)
{
    UploadStatusController sheet(threePictures());
    sheet.show();
    sheet.setUploadedBytes(0, 0);
    ASSERT_TRUE(waitFor([&] { return sheet.statusView()->count() == 3; }));
    EXPECT_EQ(sheet.statusView()->percent(), 0);
    EXPECT_DOUBLE_EQ(sheet.statusView()->blurRadius(), 25.0);
}

// The blur is a real one: a hard edge becomes a ramp as wide as the radius,
// and no blur leaves the picture as it is.
TEST_F(UploadStatus, TheBlurSoftensEdgesByItsRadius)
{
    QImage picture(120, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    QPainter(&picture).fillRect(60, 0, 60, 40, Qt::white);
    EXPECT_EQ(UploadStatusView::blurred(picture, 0), picture);
    const QImage soft = UploadStatusView::blurred(picture, 12);
    const auto grey = [&](const QImage &image, int x) { return qGray(image.pixel(x, 20)); };
    EXPECT_GT(grey(soft, 55), 20);
    EXPECT_LT(grey(soft, 64), 235);
    EXPECT_EQ(grey(soft, 5), 0);
    EXPECT_EQ(grey(soft, 115), 255);
    const QImage softer = UploadStatusView::blurred(picture, 24);
    EXPECT_GT(grey(softer, 48), grey(soft, 48));
}

// Columns are blurred as rows are: a grainy picture turned a quarter blurs to
// the blurred picture turned, within the rounding of the passes' order.
TEST_F(UploadStatus, TheBlurTreatsColumnsAsRows)
{
    QImage grain(90, 60, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x)
            grain.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * x + 7 * y) % 256, (x * y * 13) % 256));
    const QTransform quarter = QTransform().rotate(90);
    for (const double radius : {3.0, 12.0, 25.0}) {
        const QImage turnedThenBlurred = UploadStatusView::blurred(grain.transformed(quarter), radius);
        const QImage blurredThenTurned = UploadStatusView::blurred(grain, radius).transformed(quarter);
        ASSERT_EQ(turnedThenBlurred.size(), blurredThenTurned.size());
        int worst = 0;
        for (int y = 0; y < turnedThenBlurred.height(); ++y)
            for (int x = 0; x < turnedThenBlurred.width(); ++x) {
                const QRgb a = turnedThenBlurred.pixel(x, y), b = blurredThenTurned.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 3) << "radius " << radius;
    }
}

// Every still is shown upright, the later ones too.
TEST_F(UploadStatus, EveryPortraitIsShownUpright)
{
    Records records = threePictures();
    // The second file is stored sideways and says so.
    QImage sideways(200, 100, QImage::Format_RGB32);
    sideways.fill(Qt::magenta);
    const QString path = folder.filePath(QStringLiteral("portrait.jpg"));
    ASSERT_TRUE(sideways.save(path, "JPEG"));
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Orientation"] = uint16_t(6);
        image->setExifData(exif);
        image->writeMetadata();
    }
    ASSERT_EQ(QImageReader(path).transformation(), QImageIOHandler::TransformationRotate90);
    records[1] = GRVUploadImage::initWithImage(path, QStringLiteral("portrait"));
    UploadStatusController sheet(records);
    sheet.show();
    ASSERT_TRUE(waitFor([&] { return sheet.statusView()->count() == 3; }));
    sheet.nextUploadImage();
    ASSERT_EQ(sheet.statusView()->index(), 1);
    ASSERT_TRUE(waitFor([&] { return !sheet.statusView()->currentPicture().isNull(); }));
    const QImage shown = sheet.statusView()->currentPicture();
    EXPECT_GT(shown.height(), shown.width());
}

// The next file grows in while the last one fades; a grab in between shows both.
TEST_F(UploadStatus, TheNextFileTakesOverWithATransition)
{
    UploadStatusController sheet(threePictures());
    sheet.resize(UploadStatusController::kWidth, UploadStatusController::kHeight);
    sheet.show();
    ASSERT_TRUE(waitFor([&] { return sheet.statusView()->count() == 3; }));
    // The files are read on a worker.
    ASSERT_TRUE(waitFor([&] { return !sheet.statusView()->currentPicture().isNull(); }));
    sheet.setUploadedBytes(100, 100);
    sheet.nextUploadImage();
    EXPECT_EQ(sheet.statusView()->index(), 1);
    EXPECT_EQ(sheet.statusView()->percent(), 0);
    // Held halfway, however slowly this machine paints.
    QVariantAnimation *transition = sheet.statusView()->transition();
    ASSERT_TRUE(transition);
    transition->pause();
    ASSERT_TRUE(waitFor([&] { return !sheet.statusView()->currentPicture().isNull(); }));
    transition->setCurrentTime(transition->duration() / 2);
    const QImage mid = sheet.statusView()->grab().toImage();
    grabIfAsked(&sheet, QStringLiteral("upload-sheet-transition"));
    // Red of the first file and green of the second are both on screen.
    bool red = false, green = false;
    for (int y = 0; y < mid.height(); y += 2)
        for (int x = 0; x < mid.width(); x += 2) {
            const QColor c = mid.pixelColor(x, y);
            red = red || (c.red() > 120 && c.green() < 60 && c.blue() < 60);
            green = green || (c.green() > 80 && c.red() < 60 && c.blue() < 60);
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(green);
    transition->resume();
    ASSERT_TRUE(waitFor([&] { return !sheet.statusView()->isTransitioning(); }, 10000));
}

using testsupport::PaintCounter;

// Files sent faster than the eye can follow (a run of small photos) do not
// make the sheet paint, blur and read a picture for each of them, which would
// take the main thread from the sending: it paints at most once a frame (a
// thirtieth of a second), and once the files stop, the last one is shown.
TEST_F(UploadStatus, FilesFasterThanTheFrameRateArePaintedAtItsPace)
{
    Records records;
    constexpr int kFiles = 60;
    for (int i = 0; i < kFiles; ++i)
        records << GRVUploadImage::initWithImage(
            writePicture(QStringLiteral("f%1.jpg").arg(i), {300, 200}, i + 1 == kFiles ? Qt::blue : Qt::red),
            QStringLiteral("f%1").arg(i));
    UploadStatusController sheet(records);
    sheet.resize(UploadStatusController::kWidth, UploadStatusController::kHeight);
    sheet.show();
    ASSERT_TRUE(waitFor([&] { return sheet.statusView()->count() == kFiles; }));
    PaintCounter counter;
    sheet.statusView()->installEventFilter(&counter);
    QElapsedTimer burst;
    burst.start();
    for (int i = 1; i < kFiles; ++i) {
        sheet.nextUploadImage();
        sheet.setUploadedBytes(30, 100);
        sheet.setUploadedBytes(100, 100);
        QCoreApplication::processEvents();
    }
    const qint64 elapsedMs = burst.elapsed();
    const int paintsInBurst = counter.paints;
    // (At most one paint a frame; a frame's timer may fire a little early,
    // and the first paint and the transition's start come at once.)
    EXPECT_LE(paintsInBurst, elapsedMs / 25 + 3) << "over " << elapsedMs << " ms";
    ASSERT_EQ(sheet.statusView()->index(), kFiles - 1);
    // The last file is read and painted once the burst is over.
    EXPECT_TRUE(waitFor([&] {
        const QImage shown = sheet.statusView()->currentPicture();
        return counter.paints > paintsInBurst && !shown.isNull()
            && shown.pixelColor(shown.width() / 2, shown.height() / 2).blue() > 200;
    }));
    EXPECT_EQ(sheet.statusView()->percent(), 100);
}

} // namespace

namespace {

// A movie shows the frame at the share sent: at 30 % of a 10 s movie its 3 s
// frame, and no other frame is asked for within 0.25 s.
TEST_F(UploadStatus, AMovieShowsTheFrameAtTheShareSent)
{
    const QString movie = folder.filePath(QStringLiteral("ten.mp4"));
    ASSERT_TRUE(mediatest::makeMovie(movie, 10));
    // The sheet's clock stands still but where the case moves it: a busy
    // machine must not put 0.25 s between two reports.
    const double start = platform::clock::secondsSince1970();
    platform::clock::freezeForTesting(start);
    struct Thaw {
        ~Thaw() { platform::clock::freezeForTesting(-1); }
    } thaw;
    UploadStatusController sheet({GRVUploadImage::initWithImage(movie, QStringLiteral("ten"))});
    sheet.show();
    // First its frame at 1 s.
    ASSERT_TRUE(waitFor([&] { return std::abs(mediatest::redOf(sheet.statusView()->currentPicture()) - 25) < 12; },
                        60000));
    EXPECT_DOUBLE_EQ(sheet.statusView()->blurRadius(), 0);
    sheet.setUploadedBytes(20, 100); // within 0.25 s of the first frame: none asked for
    testsupport::spin(300);
    EXPECT_NEAR(mediatest::redOf(sheet.statusView()->currentPicture()), 25, 12);
    platform::clock::freezeForTesting(start + 0.3);
    sheet.setUploadedBytes(30, 100);
    platform::clock::freezeForTesting(start + 0.5);
    sheet.setUploadedBytes(90, 100); // within 0.25 s: no frame asked for
    ASSERT_TRUE(waitFor([&] { return std::abs(mediatest::redOf(sheet.statusView()->currentPicture()) - 75) < 12; },
                        60000));
    testsupport::spin(500);
    EXPECT_NEAR(mediatest::redOf(sheet.statusView()->currentPicture()), 75, 12);
}

// A frame is asked for only once the last one came and has been shown a
// quarter second: reports that come meanwhile leave the latest time wanted,
// asked for then (a slow machine would otherwise decode one frame after the
// other, late, taking the processor the upload needs).
TEST_F(UploadStatus, AMovieFrameWaitsForTheOneBeingDecoded)
{
    const QString movie = folder.filePath(QStringLiteral("slow.mp4"));
    {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\0'));
    }
    const double start = platform::clock::secondsSince1970();
    platform::clock::freezeForTesting(start);
    struct Thaw {
        ~Thaw() { platform::clock::freezeForTesting(-1); }
    } thaw;
    std::vector<double> asked;
    std::vector<UploadStatusView::FrameAnswer> answers;
    UploadStatusView view;
    view.resize(440, 340);
    view.setMovieFrames([&](const QString &, double seconds, UploadStatusView::FrameAnswer answer) {
        asked.push_back(seconds);
        answers.push_back(std::move(answer));
    });
    QImage frame(32, 18, QImage::Format_RGB32);
    frame.fill(Qt::darkRed);
    view.setImages({GRVUploadImage::initWithImage(movie, QStringLiteral("slow"))});
    // Asked once the call that showed the movie has returned.
    ASSERT_TRUE(waitFor([&] { return !asked.empty(); }));
    ASSERT_EQ(asked, (std::vector<double>{1.0}));
    answers.back()(frame, 10.0); // a 10 s movie
    const auto reportAt = [&](double seconds, quint64 sent) {
        platform::clock::freezeForTesting(start + seconds);
        view.setUploadedBytes(sent, 100);
    };
    reportAt(0.1, 10); // the first frame shown too short a while ago
    EXPECT_EQ(asked, (std::vector<double>{1.0}));
    reportAt(0.3, 20);
    ASSERT_EQ(asked, (std::vector<double>{1.0, 2.0}));
    // While the 2 s frame is decoded, two more reports a quarter second apart.
    reportAt(0.6, 50);
    reportAt(0.9, 70);
    EXPECT_EQ(asked, (std::vector<double>{1.0, 2.0}));
    answers.back()(frame, 10.0);
    // Shown at 0.9 s: the frame wanted waits, following the reports.
    reportAt(1.0, 80);
    EXPECT_EQ(asked, (std::vector<double>{1.0, 2.0}));
    reportAt(1.2, 90);
    ASSERT_EQ(asked, (std::vector<double>{1.0, 2.0, 9.0}));
    answers.back()(frame, 10.0);
    reportAt(1.3, 95); // shown at 1.2 s, nothing wanted: nothing asked
    EXPECT_EQ(asked.size(), 3u);
    // With no report after the last one, the frame wanted is asked once the
    // quarter second has passed.
    reportAt(1.5, 96);
    ASSERT_EQ(asked.size(), 4u);
    reportAt(1.8, 100);
    answers.back()(frame, 10.0);
    EXPECT_EQ(asked.size(), 4u);
    ASSERT_TRUE(waitFor([&] { return asked.size() == 5; }));
    EXPECT_EQ(asked.back(), 10.0);
}

// A movie cell of the list shows the movie's frame at 1 s once it is read.
TEST_F(UploadStatus, AMovieCellShowsItsFrame)
{
    const QString movie = folder.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(mediatest::makeMovie(movie, 3));
    page->addImages({QVariant::fromValue(GRVUploadImage::initWithImage(movie, QStringLiteral("clip")))});
    auto item = page->imageBrowserItemAtIndex(page->browserView(), 0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->imageRepresentationType(), platform::ui::ImageBrowserItem::RepresentationType::MoviePath);
    // The cell in the window's Qt coordinates (the frame's origin is bottom-left).
    const QRect frame = page->browserView()->itemFrameInWindow(0);
    const QRect cell(frame.x(), window->height() - frame.y() - frame.height(), frame.width(), frame.height());
    int lastRed = 0;
    QSize lastSize;
    const bool shown = waitFor(
        [&] {
            page->browserView()->viewport()->repaint();
            // The frame's dark red fills much of the cell, around the play sign.
            const QImage shown = window->grab(cell).toImage();
            int red = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb p = shown.pixel(x, y);
                    red += std::abs(qRed(p) - 25) < 10 && qGreen(p) < 12 && qBlue(p) < 12;
                }
            lastRed = red;
            lastSize = shown.size();
            return red > shown.width() * shown.height() / 4;
        },
        60000); // a movie decoded under the thread checker on a busy machine is slow
    grabIfAsked(window.get(), QStringLiteral("upload-movie-cell"));
    EXPECT_TRUE(shown) << lastRed << " in " << lastSize.width() << "x" << lastSize.height() << " at "
                       << cell.x() << "," << cell.y();
}

} // namespace
