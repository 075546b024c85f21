#pragma once
// Test movies made by ffmpeg. Started with posix_spawnp: a fork of this
// threaded process (as QProcess makes) is not supported by ThreadSanitizer.
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdlib>
#include <spawn.h>
#include <vector>
#include <sys/wait.h>

extern char **environ;

namespace mediatest {

// Runs ffmpeg quietly with `arguments`, whose last one is the file it makes.
inline bool runFfmpeg(std::vector<const char *> arguments)
{
    const QString made = QFile::decodeName(arguments.back());
    std::vector<const char *> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char *const *>(argv.data()), environ) != 0)
        return false;
    int status = -1;
    if (!testsupport::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000))
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && QFile::exists(made);
}

enum class Track { PictureOnly, WithSound };

// A movie of 160 by 120, black with a red level of 25 times the whole second,
// so a frame tells its time; with sound, a 440 Hz tone in an AAC track beside
// the picture.
inline bool makeMovie(const QString &path, int seconds, Track track = Track::PictureOnly)
{
    const QByteArray out = QFile::encodeName(path);
    const QByteArray source = QStringLiteral("color=c=black:s=160x120:r=10:d=%1").arg(seconds).toLatin1();
    const QByteArray tone = QStringLiteral("sine=frequency=440:duration=%1").arg(seconds).toLatin1();
    std::vector<const char *> arguments = {"-f", "lavfi", "-i", source.constData()};
    if (track == Track::WithSound)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", tone.constData(), "-c:a", "aac", "-shortest"});
    arguments.insert(arguments.end(), {"-vf", "geq=r='25*floor(T)':g=0:b=0,format=yuv420p", "-c:v", "mpeg4",
                                       "-q:v", "2", "-f", "mp4", out.constData()});
    return runFfmpeg(std::move(arguments));
}

// The red level in the middle of a frame.
inline int redOf(const QImage &frame)
{
    return frame.isNull() ? -1 : qRed(frame.pixel(frame.width() / 2, frame.height() / 2));
}

// A quartered movie: one flat colour in each quarter of the picture (the
// left half is the first (width + 1) / 2 columns, the top half the first
// (height + 1) / 2 rows).
struct Quartered {
    QSize size;
    const char *codec;       // "mjpeg", "mpeg4", "libx264", "png"
    const char *pixelFormat; // "yuvj420p", "yuv420p", "rgb24", ...
    // The colour matrix the samples are in and are tagged with (BT.601
    // when null).
    const char *matrix = nullptr;
};

// Top left, top right, bottom left, bottom right.
inline constexpr QRgb kQuarterColours[4] = {0xffc82828, 0xff2850c8, 0xff32aa3c, 0xffdcd250};

inline QRgb quarterColourAt(QSize size, int x, int y)
{
    return kQuarterColours[(y < (size.height() + 1) / 2 ? 0 : 2) + (x < (size.width() + 1) / 2 ? 0 : 1)];
}

// One second of ten frames.
inline bool makeQuarteredMovie(const QString &path, const Quartered &movie)
{
    QString channels;
    for (int channel = 0; channel < 3; ++channel) {
        const auto level = [channel](QRgb colour) {
            return QString::number(channel == 0 ? qRed(colour) : channel == 1 ? qGreen(colour) : qBlue(colour));
        };
        channels += QStringLiteral("%1='if(lt(X,%2),if(lt(Y,%3),%4,%5),if(lt(Y,%3),%6,%7))':")
                        .arg(QLatin1Char("rgb"[channel]))
                        .arg((movie.size.width() + 1) / 2)
                        .arg((movie.size.height() + 1) / 2)
                        .arg(level(kQuarterColours[0]), level(kQuarterColours[2]), level(kQuarterColours[1]),
                             level(kQuarterColours[3]));
    }
    channels.chop(1);
    // The scaler's default filter fades an odd size's last chroma sample
    // towards grey; taking the full chroma in keeps it the quarter's colour.
    QString filter = QStringLiteral("geq=%1,scale=flags=bilinear+full_chroma_inp").arg(channels);
    if (movie.matrix)
        filter += QStringLiteral(":out_color_matrix=%1:out_range=tv").arg(QLatin1String(movie.matrix));
    filter += QStringLiteral(",format=%1").arg(QLatin1String(movie.pixelFormat));
    const QByteArray source = QStringLiteral("color=c=black:s=%1x%2:r=10:d=1,format=rgb24")
                                  .arg(movie.size.width())
                                  .arg(movie.size.height())
                                  .toLatin1();
    const QByteArray filterBytes = filter.toLatin1();
    const QByteArray out = QFile::encodeName(path);
    std::vector<const char *> arguments = {"-f", "lavfi", "-i", source.constData(), "-vf", filterBytes.constData(),
                                           "-c:v", movie.codec, "-q:v", "2"};
    if (movie.matrix)
        arguments.insert(arguments.end(), {"-colorspace", movie.matrix, "-color_range", "tv"});
    arguments.insert(arguments.end(), {"-f", "mp4", out.constData()});
    return runFfmpeg(std::move(arguments));
}

// Where a frame differs from the quartered movie's picture by more than
// `tolerance` in a channel, at the middle of each quarter and at the
// picture's four corners; empty when it does not.
inline QString quarterMismatches(const QImage &frame, QSize size, int tolerance)
{
    if (frame.size() != size)
        return QStringLiteral("a frame of %1x%2").arg(frame.width()).arg(frame.height());
    const int w = size.width(), h = size.height();
    QString found;
    for (const QPoint at : {QPoint(w / 4, h / 4), QPoint(w * 3 / 4, h / 4), QPoint(w / 4, h * 3 / 4),
                            QPoint(w * 3 / 4, h * 3 / 4), QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1),
                            QPoint(w - 1, h - 1)}) {
        const QRgb seen = frame.pixel(at);
        const QRgb wanted = quarterColourAt(size, at.x(), at.y());
        if (std::abs(qRed(seen) - qRed(wanted)) > tolerance || std::abs(qGreen(seen) - qGreen(wanted)) > tolerance
            || std::abs(qBlue(seen) - qBlue(wanted)) > tolerance)
            found += QStringLiteral(" (%1,%2) is %3 for %4;")
                         .arg(at.x())
                         .arg(at.y())
                         .arg(seen & 0xffffff, 6, 16, QLatin1Char('0'))
                         .arg(wanted & 0xffffff, 6, 16, QLatin1Char('0'));
    }
    return found;
}

} // namespace mediatest
