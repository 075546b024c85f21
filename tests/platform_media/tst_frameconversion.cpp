// Movie frames of every size and colour layout the back end hands over come
// out whole, of the movie's own size and in its colours: odd widths and
// heights (whose conversion by Qt on a machine without a graphics device
// shears the picture and writes past its end), full-range JPEG frames and
// BT.709 ones. Both the players and the still reader give them.
#include "platform/media/MovieFrames.h"
#include "platform/media/MoviePlayer.h"
#include "tests/platform_media/MovieMaker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::media::MovieFrameReader;
using platform::media::MoviePlayer;
using testsupport::waitFor;

namespace {

// Flat colours survive these codecs within a few levels; a wrong range or
// matrix is ten or more off, a sheared picture far more.
constexpr int kTolerance = 4;

TEST(MovieFrameConversion, FramesOfAnySizeKeepTheirPictureAndColours)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char *name;
        mediatest::Quartered movie;
    };
    const Case cases[] = {
        {"MJPEG, odd width and height", {QSize(375, 211), "mjpeg", "yuvj420p"}},
        {"MJPEG, odd width", {QSize(375, 212), "mjpeg", "yuvj420p"}},
        {"MJPEG, odd height", {QSize(376, 211), "mjpeg", "yuvj420p"}},
        {"MPEG-4, odd width and height", {QSize(375, 211), "mpeg4", "yuv420p"}},
        {"H.264 in BT.709", {QSize(376, 212), "libx264", "yuv420p", "bt709"}},
    };
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString movie = folder.filePath(QStringLiteral("movie%1.mp4").arg(++made));
        ASSERT_TRUE(mediatest::makeQuarteredMovie(movie, c.movie));

        // Played to its end: every frame whole.
        QStringList errors;
        bool loaded = false;
        int frames = 0;
        QString badFrame;
        MoviePlayer::Events events;
        events.frame = [&](const QImage &frame, qint64) {
            ++frames;
            const QString mismatch = mediatest::quarterMismatches(frame, c.movie.size, kTolerance);
            if (badFrame.isEmpty() && !mismatch.isEmpty())
                badFrame = QStringLiteral("frame %1:%2").arg(frames).arg(mismatch);
        };
        events.status = [&](MoviePlayer::Status status) { loaded = loaded || status == MoviePlayer::Status::Loaded; };
        events.error = [&](const QString &message) { errors += message; };
        std::unique_ptr<MoviePlayer> player = platform::media::createMoviePlayer(std::move(events));
        ASSERT_TRUE(player);
        player->setSource(movie);
        ASSERT_TRUE(waitFor([&] { return loaded || !errors.isEmpty(); }, 60000));
        player->play();
        ASSERT_TRUE(waitFor([&] { return !errors.isEmpty() || (frames > 0 && !player->isPlaying()); }, 60000));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_GE(frames, 5);
        EXPECT_TRUE(badFrame.isEmpty()) << badFrame.toStdString();
        player.reset();

        // The still reader's frame.
        MovieFrameReader reader;
        QImage still;
        bool answered = false;
        reader.frameAt(movie, 0.5, [&](const QImage &frame, double) {
            still = frame;
            answered = true;
        });
        ASSERT_TRUE(waitFor([&] { return answered; }, 60000));
        EXPECT_EQ(mediatest::quarterMismatches(still, c.movie.size, kTolerance).toStdString(), "");
    }
}

} // namespace
