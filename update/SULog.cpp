#include "update/SULog.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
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

// Opens the log (creating its folder) as the program's own files are
// opened: without blocking, a regular file, set aside otherwise.
platform::files::UniqueFd openLog(const QString &path, bool empty)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return platform::files::openOwnFileForAppending(path, 0644, empty);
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
    const platform::files::UniqueFd log = openLog(updaterLogPath(), false);
    if (!log.isOpen()) {
        platform::log(message);
        return;
    }
    // One write: an append-mode write of a regular file is placed whole at
    // its end, whoever else appends at the same time.
    ssize_t written;
    do {
        written = ::write(log.get(), entry.constData(), size_t(entry.size()));
    } while (written < 0 && errno == EINTR);
    if (written != ssize_t(entry.size()))
        platform::log(message);
}

void SUClearLog()
{
    if (!openLog(updaterLogPath(), true).isOpen())
        platform::log(QStringLiteral("----- Updater Log -----"));
}

} // namespace update
