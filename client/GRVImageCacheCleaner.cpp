#include "client/GRVImageCacheCleaner.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr qint64 kLifetimeSeconds = 24 * 60 * 60;

// The date a companion holds, or an invalid date when it holds none.
QDateTime companionDate(const QString &path)
{
    // A companion holds one date: anything larger is no companion.
    constexpr qint64 kMaxCompanionBytes = 64 * 1024;
    const auto value = platform::plist::readFile(path, nullptr, kMaxCompanionBytes);
    if (!value)
        return {};
    const QVariant date = value->toMap().value(QStringLiteral("creationDate"));
    return date.typeId() == QMetaType::QDateTime ? date.toDateTime() : QDateTime();
}

// When the file was made: its birth time where the file system keeps it,
// else when it was last written.
QDateTime fileDate(const QString &path)
{
    struct statx info = {};
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info)
        != 0)
        return {};
    const statx_timestamp &stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

// A file goes when its companion's date, or its own, is a day old.
bool isStale(const QString &path, const QString &companion, const QDateTime &now)
{
    QDateTime date = companionDate(companion);
    if (!date.isValid())
        date = fileDate(path);
    return date.isValid() && date.addSecs(kLifetimeSeconds) <= now;
}

} // namespace

std::unique_lock<std::mutex> holdPictureCache()
{
    static std::mutex mutex;
    return std::unique_lock(mutex);
}

int cleanUpImageCaches()
{
    return cleanUpImageCachesInFolder(platform::folders::pictureCache());
}

QString cachedFileForLog(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // "<id>_<secret>..." (the secret ends at the next "_" or ".")
    const qsizetype first = name.indexOf(u'_');
    if (first < 0)
        return name;
    qsizetype end = first + 1;
    while (end < name.size() && name.at(end) != u'_' && name.at(end) != u'.')
        ++end;
    return name.left(first + 1) + QStringLiteral("\u2026") + name.mid(end);
}

int cleanUpImageCachesInFolder(const QString &folder, const std::function<void(const QString &path)> &judged)
{
    const QDateTime now = platform::clock::now();
    int removed = 0;
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo &file : files) {
        if (file.suffix() == QLatin1String("plist") || file.fileName().contains(QLatin1String("glimmoraRecordedMovie")))
            continue;
        const QString path = file.filePath();
        const QString companion = file.path() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(".plist");
        if (!isStale(path, companion, now))
            continue;
        if (judged)
            judged(path);
        // Judged again and removed in one step: the main thread may have
        // used the file since.
        const auto hold = holdPictureCache();
        if (!isStale(path, companion, platform::clock::now()))
            continue;
        if (QFile::remove(path))
            ++removed;
        else
            platform::log(QStringLiteral("cannot remove cached picture %1").arg(cachedFileForLog(path)));
        QFile::remove(companion);
    }
    return removed;
}
