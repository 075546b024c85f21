#pragma once
// Test movies made by ffmpeg: black with a red level of 25 times the whole
// second, so a frame tells its time; with sound, a 440 Hz tone in an AAC
// track beside the picture. Started with posix_spawnp: a fork of
// this threaded process (as QProcess makes) is not supported by ThreadSanitizer.
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <spawn.h>
#include <vector>
#include <sys/wait.h>

extern char **environ;

namespace mediatest {

enum class Track { PictureOnly, WithSound };

inline bool makeMovie(const QString &path, int seconds, Track track = Track::PictureOnly)
{
    const QByteArray out = QFile::encodeName(path);
    const QByteArray source = QStringLiteral("color=c=black:s=160x120:r=10:d=%1").arg(seconds).toLatin1();
    const QByteArray tone = QStringLiteral("sine=frequency=440:duration=%1").arg(seconds).toLatin1();
    std::vector<const char *> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      source.constData()};
    if (track == Track::WithSound)
        argv.insert(argv.end(), {"-f", "lavfi", "-i", tone.constData(), "-c:a", "aac", "-shortest"});
    argv.insert(argv.end(), {"-vf", "geq=r='25*floor(T)':g=0:b=0,format=yuv420p", "-c:v", "mpeg4", "-q:v", "2",
                             "-f", "mp4", out.constData(), nullptr});
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char *const *>(argv.data()), environ) != 0)
        return false;
    int status = -1;
    if (!testsupport::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000))
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && QFile::exists(path);
}

// The red level in the middle of a frame.
inline int redOf(const QImage &frame)
{
    return frame.isNull() ? -1 : qRed(frame.pixel(frame.width() / 2, frame.height() / 2));
}

} // namespace mediatest
