#include "update/SULog.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace update {
namespace {

std::mutex &pathMutex()
{
    static std::mutex m;
    return m;
}

QString &testPath()
{
    static QString path;
    return path;
}

// Opens the log (creating its folder), or -1.
int openLog(const QString &path, int flags)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

QString updaterLogPath()
{
    std::lock_guard lock(pathMutex());
    return testPath().isEmpty() ? platform::folders::updaterLog() : testPath();
}

void setUpdaterLogPathForTesting(const QString &path)
{
    std::lock_guard lock(pathMutex());
    testPath() = path;
}

void SULog(const QString &message)
{
    const QString date = QLocale::c().toString(platform::clock::now().toUTC(), QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'"));
    const QByteArray entry = (date + QStringLiteral(": ") + message).toUtf8() + '\n';
    const int fd = openLog(updaterLogPath(), O_APPEND);
    if (fd < 0) {
        platform::log(message);
        return;
    }
    // One write: an append-mode write of a regular file is placed whole at
    // its end, whoever else appends at the same time.
    ssize_t written;
    do {
        written = ::write(fd, entry.constData(), size_t(entry.size()));
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    if (written != ssize_t(entry.size()))
        platform::log(message);
}

void SUClearLog()
{
    const int fd = openLog(updaterLogPath(), O_TRUNC);
    if (fd < 0) {
        platform::log(QStringLiteral("----- Updater Log -----"));
        return;
    }
    ::close(fd);
}

} // namespace update
