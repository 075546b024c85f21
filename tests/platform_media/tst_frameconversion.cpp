// Movie frames of every size and colour layout the back end hands over come
// out whole, of the movie's own size and in its colours: odd widths and
// heights (whose conversion by Qt on a machine without a graphics device
// shears the picture and writes past its end), full-range JPEG frames,
// BT.709 ones and packed 24-bit RGB ones (which the back end labels RGBA). Both the players and the still reader give them; and every
// YUV layout a back end may hand over reads as the same picture.
#include "platform/media/MovieFrames.h"
#include "platform/media/MoviePlayer.h"
#include "platform/media/module/FrameImage.h"
#include "tests/platform_media/MovieMaker.h"

#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>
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
        {"PNG frames of packed RGB", {QSize(375, 211), "png", "rgb24"}},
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

// A frame of `size` in `format` whose samples are, scaled to eight bits, a
// pattern of the pixel's place: luma for each pixel, chroma for each pair of
// columns and each pair of rows (the 4:2:2 layouts repeat a chroma row).
QVideoFrame patternFrame(QSize size, QVideoFrameFormat::PixelFormat format)
{
    using F = QVideoFrameFormat;
    QVideoFrame frame{F(size, format)};
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const auto luma = [](int x, int y) { return 16 + (x * 37 + y * 91) % 220; };
    const auto u = [](int cx, int cy) { return 16 + (cx * 53 + cy * 29 + 100) % 225; };
    const auto v = [](int cx, int cy) { return 16 + (cx * 71 + cy * 17 + 40) % 225; };
    // A sample of eight bits as the format stores it.
    const auto put = [format](uchar *at, int value) {
        if (format == F::Format_P010 || format == F::Format_P016) {
            at[0] = 0;
            at[1] = uchar(value);
        } else if (format == F::Format_YUV420P10) {
            at[0] = uchar(value << 2);
            at[1] = uchar(value >> 6);
        } else {
            at[0] = uchar(value);
        }
    };
    const bool wide = format == F::Format_P010 || format == F::Format_P016 || format == F::Format_YUV420P10;
    const int bytes = wide ? 2 : 1;
    const bool halfHeight = format != F::Format_YUV422P && format != F::Format_YUYV && format != F::Format_UYVY;
    const auto row = [&frame](int plane, int y) { return frame.bits(plane) + y * frame.bytesPerLine(plane); };
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int cx = x / 2, cy = y / 2;
            switch (format) {
            case F::Format_YUYV:
            case F::Format_UYVY: {
                const bool yFirst = format == F::Format_YUYV;
                put(row(0, y) + 2 * x + (yFirst ? 0 : 1), luma(x, y));
                put(row(0, y) + 4 * cx + (yFirst ? 1 : 0), u(cx, cy));
                put(row(0, y) + 4 * cx + (yFirst ? 3 : 2), v(cx, cy));
                break;
            }
            case F::Format_NV12:
            case F::Format_NV21:
            case F::Format_P010:
            case F::Format_P016: {
                const bool uFirst = format != F::Format_NV21;
                put(row(0, y) + x * bytes, luma(x, y));
                put(row(1, cy) + (2 * cx + (uFirst ? 0 : 1)) * bytes, u(cx, cy));
                put(row(1, cy) + (2 * cx + (uFirst ? 1 : 0)) * bytes, v(cx, cy));
                break;
            }
            default: {
                const int uPlane = format == F::Format_YV12 ? 2 : 1;
                const int chromaRow = halfHeight ? cy : y;
                put(row(0, y) + x * bytes, luma(x, y));
                put(row(uPlane, chromaRow) + cx * bytes, u(cx, cy));
                put(row(3 - uPlane, chromaRow) + cx * bytes, v(cx, cy));
                break;
            }
            }
        }
    }
    frame.unmap();
    return frame;
}

// Each layout reads as the same picture as planar 4:2:0 of the same samples
// (which the movies above check against their colours), at odd widths too:
// a misplaced plane, offset or step shows as other pixels. (Qt's own frames
// of an odd height count their 4:2:0 chroma rows rounded down, so the
// planes would overlap here; the movies above have odd heights.)
TEST(MovieFrameConversion, EveryYuvLayoutReadsAsTheSamePicture)
{
    using F = QVideoFrameFormat;
    for (const QSize size : {QSize(7, 6), QSize(8, 4), QSize(1, 2)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QImage reference = platform::media::imageOfFrame(patternFrame(size, F::Format_YUV420P));
        ASSERT_EQ(reference.size(), size);
        for (const F::PixelFormat format :
             {F::Format_YV12, F::Format_YUV422P, F::Format_NV12, F::Format_NV21, F::Format_YUYV, F::Format_UYVY,
              F::Format_P010, F::Format_P016, F::Format_YUV420P10}) {
            SCOPED_TRACE(F::pixelFormatToString(format).toStdString());
            const QImage image = platform::media::imageOfFrame(patternFrame(size, format));
            ASSERT_EQ(image.size(), size);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    ASSERT_EQ(image.pixel(x, y), reference.pixel(x, y)) << "at " << x << "," << y;
        }
    }
}

} // namespace
