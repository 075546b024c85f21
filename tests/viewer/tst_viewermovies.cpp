// Movies in the large view: made by ffmpeg here (the red level is 25 times
// the whole second shown), played by the media module's players (Qt
// Multimedia), whose frames the page paints.
#include "tests/viewer/ViewerFixture.h"
#include "tests/platform_media/MovieMaker.h"

#include "platform/foundation/Localized.h"
#include "platform/media/MoviePlayer.h"
#include "tools/fakeflickr/Pictures.h"
#include "viewer/FullScreenView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace viewertest;
using viewer::PhotoPage;

// A movie of four seconds at 10 frames a second, 160 by 120 unless told
// otherwise (the filter makes its colours).
bool makeMovie(const QString &path, const char *source = "color=c=black:s=160x120:r=10:d=4",
               const char *filter = "geq=r='25*floor(T)':g=0:b=0,format=yuv420p", const char *codec = "mpeg4")
{
    const QByteArray out = QFile::encodeName(path);
    return mediatest::runFfmpeg(
        {"-f", "lavfi", "-i", source, "-vf", filter, "-c:v", codec, "-q:v", "2", "-f", "mp4", out.constData()});
}

bool loadedInProcess(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

class ViewerMoviesTest : public ViewerFixture {
protected:
    Photo video(const QString &id, QSize mediumSize = QSize(1024, 768))
    {
        return photo(id, [](GRVflickrPhoto::Fields &f) { f.media = QStringLiteral("video"); }, mediumSize);
    }
    // A full-screen view of 1600 by 1000 on the one photo, laid out.
    std::unique_ptr<viewer::FullScreenView> fullScreenOn(const Photo &photo)
    {
        auto full = std::make_unique<viewer::FullScreenView>();
        full->resize(1600, 1000);
        full->setDelegate(&owner);
        full->show();
        full->setPhotos({photo}, 0);
        full->doneResizing();
        return full;
    }
};

// A movie arriving for the active page turns it into a player page that
// plays (the page's frames grow redder), fitted to the movie at the next
// layout; a turn and the close pause it at the start.
TEST_F(ViewerMoviesTest, ArrivingMoviePlaysAndTurningOrClosingPausesItAtTheStart)
{
    const Photo v = video(QStringLiteral("v1"));
    const Photo still = photo(QStringLiteral("s1"));
    cacheFitting(v);
    cacheFitting(still);
    open({v, still}, 0);
    EXPECT_EQ(view->page(0).kind, PhotoPage::Kind::Still);
    EXPECT_EQ(view->page(0).caption, QStringLiteral("   ") + platform::localized("LoadingVideo") + QStringLiteral("   "));

    ASSERT_TRUE(makeMovie(v->moviePath()));
    view->photoUpdatedLoadingVideo(v, 10, 100);
    view->updatedImage(v);
    const PhotoPage &page = view->page(0);
    ASSERT_EQ(page.kind, PhotoPage::Kind::Movie);
    ASSERT_TRUE(page.player);
    EXPECT_EQ(page.player->sound(), platform::media::Sound::Played);
    EXPECT_EQ(page.borderWidth, 0);
    EXPECT_EQ(page.progress->currentLength(), 1);
    EXPECT_EQ(page.progress->opacity(), 0);
    // The player's box (640 by 480) until the movie's own size is known,
    // filling the view's height as a photo's larger version does.
    EXPECT_NEAR(page.bounds.width(), 666.67, 0.01);
    EXPECT_EQ(page.bounds.height(), 500);

    QList<int> reds;
    qint64 lastFrame = 0;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            if (!page.frame.isNull() && page.frame.cacheKey() != lastFrame) {
                lastFrame = page.frame.cacheKey();
                reds << redAtCentre(page.frame);
            }
            return !reds.isEmpty() && reds.last() >= 45;
        },
        15000))
        << "red levels seen: " << reds.size();
    EXPECT_LE(reds.first(), 35);
    EXPECT_TRUE(loadedInProcess("libffmpegmediaplugin")) << "the ffmpeg back end plays the movies";
    EXPECT_EQ(qEnvironmentVariable("QT_MEDIA_BACKEND"), QStringLiteral("ffmpeg"));

    // The next layout fits the page to the movie, scaled up to fill the view.
    EXPECT_EQ(page.movieSize, QSize(160, 120));
    view->windowDidResizeToSize();
    EXPECT_NEAR(page.bounds.width(), 666.67, 0.01);
    EXPECT_EQ(page.bounds.height(), 500);
    view->doneResizing();

    view->doGoRight();
    EXPECT_TRUE(page.player->isPaused());
    EXPECT_EQ(page.player->position(), 0);

    view->setActiveIndexWithoutAnimation(0);
    view->updatedImage(v); // plays again from the start
    EXPECT_TRUE(page.player->isPlaying());
    view->cancelOperation();
    EXPECT_TRUE(page.player->isPaused());
    EXPECT_EQ(page.player->position(), 0);
}

// A movie wider than the page it plays in is shown whole and undistorted,
// with bands above and below, until the next layout fits the page to it
// (filling the view's width).
TEST_F(ViewerMoviesTest, AMovieIsShownUndistortedBeforeThePageIsFittedToIt)
{
    const Photo v = video(QStringLiteral("wide"));
    cacheFitting(v);
    ASSERT_TRUE(makeMovie(v->moviePath(), "color=c=white:s=320x90:r=10:d=4", "format=yuv420p"));
    open({v}, 0);
    view->updatedImage(v);
    const PhotoPage &page = view->page(0);
    ASSERT_EQ(page.kind, PhotoPage::Kind::Movie);
    ASSERT_TRUE(testsupport::waitFor([&] { return !page.frame.isNull(); }, 15000));
    ASSERT_NEAR(page.bounds.width(), 666.67, 0.01); // the player's 640 by 480, filling the view's height

    const QRectF picture = view->pictureRectOf(0);
    const QImage shot = view->grab().toImage();
    viewertest::keep(shot, QStringLiteral("wide-movie.png"));
    const auto lightness = [&](qreal x, qreal y) { return shot.pixelColor(QPoint(int(x), int(y))).lightness(); };
    // 320 by 90 fitted in the page: its width, a quarter and a half less high, centred.
    const qreal band = (picture.height() - picture.width() * 90 / 320) / 2;
    EXPECT_GT(lightness(picture.center().x(), picture.center().y()), 200);
    EXPECT_GT(lightness(picture.center().x(), picture.top() + band + 10), 200);
    EXPECT_LT(lightness(picture.center().x(), picture.top() + band - 10), 100);
    EXPECT_LT(lightness(picture.center().x(), picture.bottom() - band + 10), 100);
    EXPECT_LT(lightness(picture.center().x(), picture.top() + 5), 100);

    view->windowDidResizeToSize();
    EXPECT_EQ(page.bounds, QSizeF(800, 225));
}

// Full screen: a 640 by 480 movie of a photo whose medium size is 500 by 375
// fills a screen of 1600 by 1000 one way (1333 by 1000), as photos do, from
// the start and once its own size is known; the grab shows it to the edges.
TEST_F(ViewerMoviesTest, AMovieInFullScreenFillsTheScreenAsAPhotoDoes)
{
    const Photo v = video(QStringLiteral("fs"), QSize(500, 375));
    cacheFitting(v);
    ASSERT_TRUE(makeMovie(v->moviePath(), "color=c=white:s=640x480:r=10:d=4", "format=yuv420p"));
    const auto shown = fullScreenOn(v);
    viewer::FullScreenView &full = *shown;
    full.updatedImage(v);
    const PhotoPage &page = full.page(0);
    ASSERT_EQ(page.kind, PhotoPage::Kind::Movie);
    EXPECT_NEAR(page.bounds.width(), 1333.33, 0.01) << "the player's box";
    EXPECT_EQ(page.bounds.height(), 1000) << "the player's box";
    ASSERT_TRUE(testsupport::waitFor([&] { return !page.frame.isNull(); }, 15000));
    full.windowDidResizeToSize();
    EXPECT_NEAR(page.bounds.width(), 1333.33, 0.01) << "the movie's own size";
    EXPECT_EQ(page.bounds.height(), 1000) << "the movie's own size";
    full.doneResizing();
    testsupport::spin(50);

    const QImage shot = full.grab().toImage();
    viewertest::keep(shot, QStringLiteral("fullscreen-movie.png"));
    const auto lightness = [&](int x, int y) { return shot.pixelColor(QPoint(x, y)).lightness(); };
    // The movie's white from near the top to near the bottom, and across 1333
    // of the 1600; the view's background beside it.
    EXPECT_GE(lightness(800, 10), 250);
    EXPECT_GE(lightness(800, 990), 250);
    EXPECT_GE(lightness(150, 500), 250);
    EXPECT_GE(lightness(1450, 500), 250);
    EXPECT_LT(lightness(50, 500), 250);
    EXPECT_LT(lightness(1550, 500), 250);
    full.cancelOperation();
}

// A movie file the player can show nothing of says so on its page, in
// full screen as in the large view, instead of a silent black box: a media
// file without any track (as the sample service once served for every
// video), a picture whose codec no decoder here reads, and a file that is
// no movie at all. The log says why, and no frame is ever shown.
TEST_F(ViewerMoviesTest, AMovieThatCannotBePlayedSaysSoOnItsPage)
{
    QByteArray unknownCodec;
    {
        const QString made = QDir(QDir::tempPath()).filePath(QStringLiteral("glimmora-codec-%1.mp4").arg(getpid()));
        ASSERT_TRUE(makeMovie(made, "color=c=white:s=160x120:r=10:d=1", "format=yuv420p", "libx264"));
        QFile file(made);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        unknownCodec = file.readAll();
        file.close();
        QFile::remove(made);
        // The picture's sample entry names a codec no decoder knows.
        const qsizetype entry = unknownCodec.indexOf("avc1", unknownCodec.indexOf("stsd"));
        ASSERT_GT(entry, 0);
        unknownCodec.replace(entry, 4, "zzzz");
    }
    struct Case {
        const char *name;
        QByteArray bytes;
        bool fullScreen;
    };
    const QString message = platform::localized("MovieCannotBePlayed");
    int n = 0;
    for (const Case &c : {Case{"a media file without any track", QByteArray::fromStdString(fakeflickr::movieFile()), true},
                          Case{"a codec without a decoder", unknownCodec, true},
                          Case{"no movie at all", QByteArray(8192, 'x'), true},
                          Case{"a media file without any track in the large view",
                               QByteArray::fromStdString(fakeflickr::movieFile(7)), false}}) {
        SCOPED_TRACE(c.name);
        const Photo v = video(QStringLiteral("bad%1").arg(++n), QSize(500, 375));
        cacheFitting(v);
        {
            QFile movie(v->moviePath());
            ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
            movie.write(c.bytes);
        }
        testsupport::LogCapture log;
        std::unique_ptr<viewer::FullScreenView> full;
        viewer::PagedPhotoView *shown = nullptr;
        if (c.fullScreen) {
            full = fullScreenOn(v);
            shown = full.get();
        } else {
            open({v}, 0);
            shown = view;
        }
        shown->updatedImage(v);
        const PhotoPage &page = shown->page(0);
        ASSERT_EQ(page.kind, PhotoPage::Kind::Movie);
        ASSERT_TRUE(testsupport::waitFor([&] { return page.caption.trimmed() == message; }, 15000))
            << "the caption: " << page.caption.toStdString();
        EXPECT_EQ(page.captionOpacity, 1);
        EXPECT_EQ(log.lines().filter(v->photoID()).filter(QStringLiteral("cannot be played")).size(), 1)
            << log.lines().join(u'\n').toStdString();
        // The movie arriving again (another progress report) keeps the words.
        shown->updatedImage(v);
        EXPECT_EQ(page.captionOpacity, 1);
        EXPECT_TRUE(page.frame.isNull());

        // The words are drawn: the caption box holds the text's grey.
        shown->doneResizing();
        const QImage shot = shown->grab().toImage();
        viewertest::keep(shot, QStringLiteral("unplayable-movie-%1.png").arg(n));
        const QRect box = shown->captionBoxRectOf(0).toAlignedRect().intersected(shot.rect());
        ASSERT_FALSE(box.isEmpty());
        // The painter's y points up: the box's rectangle is flipped into the grab's.
        const QRect inGrab(box.left(), shot.height() - box.bottom() - 1, box.width(), box.height());
        int grey = 0;
        for (int y = inGrab.top(); y <= inGrab.bottom(); ++y)
            for (int x = inGrab.left(); x <= inGrab.right(); ++x)
                grey += shot.pixelColor(x, y).lightness() > 80 ? 1 : 0;
        EXPECT_GT(grey, 50) << "no words drawn in the caption box";
        if (full)
            full->cancelOperation();
        else
            view->cancelOperation();
    }
}

// The sample service's movie of a video plays: its frames, of the video's
// medium size, fill the screen's height in full screen, and the red bar
// along their foot grows as it plays; so does a movie of odd width and
// height (whose frames Qt's own conversion shears and writes past).
TEST_F(ViewerMoviesTest, TheSampleServicesMoviePlays)
{
    struct Case {
        const char *name;
        QSize size;
        QSizeF fullScreen;
    };
    for (const Case &c : {Case{"even", QSize(376, 500), QSizeF(752, 1000)},
                          Case{"odd width and height", QSize(375, 499), QSizeF(375 * 1000.0 / 499, 1000)}}) {
        SCOPED_TRACE(c.name);
        const Photo v = video(QStringLiteral("sample%1").arg(c.size.width()), c.size);
        cacheFitting(v);
        {
            QFile movie(v->moviePath());
            ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
            movie.write(QByteArray::fromStdString(fakeflickr::playableMovie(c.size.width(), c.size.height(), 5)));
        }
        const auto shown = fullScreenOn(v);
        viewer::FullScreenView &full = *shown;
        QElapsedTimer playing;
        playing.start();
        full.updatedImage(v);
        const PhotoPage &page = full.page(0);
        ASSERT_EQ(page.kind, PhotoPage::Kind::Movie);
        // How far the red bar at the frame's foot reaches, in tenths of the
        // width (the picture's gradient is nowhere near as red).
        const auto barOf = [](const QImage &frame) {
            int reach = 0;
            for (int tenth = 1; tenth <= 10; ++tenth) {
                const QRgb at = frame.pixel(frame.width() * tenth / 10 - 3, frame.height() - 3);
                if (qRed(at) - std::max(qGreen(at), qBlue(at)) > 170)
                    reach = tenth;
            }
            return reach;
        };
        // Each frame seen, with its time in the movie; the first also with
        // how long the movie had been playing then. A busy machine may show
        // the test a later frame first, but never one from further into the
        // movie than the time it has played: the movie plays from its start.
        QList<int> bars;
        QList<qint64> times;
        qint64 lastFrame = 0;
        qint64 playedWhenFirstSeen = -1;
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                if (!page.frame.isNull() && page.frame.cacheKey() != lastFrame) {
                    lastFrame = page.frame.cacheKey();
                    if (bars.isEmpty())
                        playedWhenFirstSeen = playing.elapsed();
                    bars << barOf(page.frame);
                    times << page.frameStartMs;
                }
                return !bars.isEmpty() && bars.last() == 10;
            },
            // The movie lasts 5 s; a machine running three test processes a
            // processor under ThreadSanitizer showed only three of its frames in 15 s.
            60000))
            << "frames seen: " << bars.size();
        EXPECT_FALSE(page.unplayable);
        EXPECT_EQ(page.frame.size(), c.size);
        ASSERT_GE(times.first(), 0) << "the frame carries no time";
        EXPECT_LE(times.first(), playedWhenFirstSeen);
        // What each frame shows is the movie at its time: ten frames a
        // second, the bar a twentieth of the width longer at each.
        for (qsizetype i = 0; i < bars.size(); ++i) {
            if (times[i] >= 0) {
                EXPECT_NEAR(bars[i], (times[i] / 100 + 1) / 2, 1) << "the frame at " << times[i] << " ms";
            }
        }
        full.windowDidResizeToSize();
        EXPECT_EQ(page.bounds, c.fullScreen);
        full.doneResizing();
        full.cancelOperation();
    }
}

// Players are made for the active page and its neighbours only.
TEST_F(ViewerMoviesTest, AtMostThreePlayers)
{
    Photos videos;
    for (int i = 0; i < 6; ++i) {
        videos << video(QStringLiteral("m%1").arg(i));
        ASSERT_TRUE(makeMovie(videos.last()->moviePath()));
    }
    open(videos, 2);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(view->page(i).kind, PhotoPage::Kind::Movie) << i;
        EXPECT_EQ(bool(view->page(i).player), i >= 1 && i <= 3) << i;
        EXPECT_EQ(view->page(i).captionOpacity, 0) << i;
    }
    view->doGoRight();
    view->page(2).slide->setCurrentTime(400);
    view->page(3).slide->setCurrentTime(400);
    testsupport::spin(0);
    int players = 0;
    for (int i = 0; i < 6; ++i)
        players += view->page(i).player ? 1 : 0;
    EXPECT_EQ(players, 3);
    EXPECT_TRUE(view->page(4).player);
    EXPECT_FALSE(view->page(1).player);
}

// A resize while the active video has no player asks for its movie.
TEST_F(ViewerMoviesTest, ResizeLoadsTheMissingMovieOfTheActiveVideo)
{
    const Photo v = video(QStringLiteral("v2"));
    cacheFitting(v);
    open({v}, 0);
    testsupport::waitFor([&] { return !v->isLoadingVideo(); });
    picturetest::PictureDelegate heard;
    v->setDelegate(&heard);
    platform::ui::setFrameOf(controller->topView(), QRectF(0, 0, 600, 400));
    EXPECT_TRUE(v->isLoadingVideo() || !heard.heard.isEmpty());
    ASSERT_TRUE(testsupport::waitFor([&] { return !heard.heard.isEmpty(); }, 10000));
    v->setDelegate(nullptr);
}

// Without the players' module a movie page shows no player but says that
// its movie cannot be played, and turning and closing it go on as with a
// still.
TEST_F(ViewerMoviesTest, WithoutThePlayersModuleAMoviePageHasNoPlayer)
{
    platform::media::setMediaModulePath(QStringLiteral("/nonexistent/glimmora-media.so"));
    struct Restore {
        ~Restore() { platform::media::setMediaModulePath(QStringLiteral(GLIMMORA_MEDIA_MODULE)); }
    } restore;
    const Photo v = video(QStringLiteral("v3"));
    const Photo still = photo(QStringLiteral("s3"));
    cacheFitting(v);
    cacheFitting(still);
    ASSERT_TRUE(makeMovie(v->moviePath()));
    open({v, still}, 0);
    view->updatedImage(v);
    const PhotoPage &page = view->page(0);
    EXPECT_EQ(page.kind, PhotoPage::Kind::Movie);
    EXPECT_FALSE(page.player);
    EXPECT_TRUE(page.frame.isNull());
    EXPECT_EQ(page.captionOpacity, 1);
    EXPECT_EQ(page.caption.trimmed(), platform::localized("MovieCannotBePlayed"));
    view->doGoRight();
    view->setActiveIndexWithoutAnimation(0);
    view->updatedImage(v);
    view->cancelOperation();
    EXPECT_FALSE(page.player);
}

} // namespace
