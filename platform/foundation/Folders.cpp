#include "platform/foundation/Folders.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::folders {
namespace {
QString location(QStandardPaths::StandardLocation which)
{
    return QStandardPaths::writableLocation(which);
}
} // namespace

QString configFolder()
{
    return location(QStandardPaths::GenericConfigLocation) + QStringLiteral("/glimmora");
}

QString defaultsFile()
{
    return configFolder() + QStringLiteral("/glimmora.plist");
}

QString applicationSupport()
{
    return location(QStandardPaths::GenericDataLocation) + QStringLiteral("/glimmora");
}

// Asked for every cached picture's path, on the main thread and the
// loaders': worked out once, and again only when the environment it comes
// from has changed. Shared under a lock rather than kept for each thread: a
// thread's first use of a thread-local value with a destructor takes the
// dynamic loader's lock, which a worker opening a library holds for
// milliseconds during the start.
QString pictureCache()
{
    struct Known {
        QByteArray cacheHome, home;
        QString path;
    };
    static std::mutex mutex;
    static Known *const known = new Known; // never destroyed: loaders may ask while the process exits
    const char *cacheHome = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    const auto same = [](const QByteArray &kept, const char *now) {
        return now ? (!kept.isNull() && std::strcmp(kept.constData(), now) == 0) : kept.isNull();
    };
    std::lock_guard lock(mutex);
    if (known->path.isNull() || !same(known->cacheHome, cacheHome) || !same(known->home, home)) {
        known->cacheHome = cacheHome ? QByteArray(cacheHome) : QByteArray();
        known->home = home ? QByteArray(home) : QByteArray();
        known->path = location(QStandardPaths::GenericCacheLocation) + QStringLiteral("/glimmora/glimmoraTemps");
    }
    return known->path;
}

QString downloads()
{
    return location(QStandardPaths::GenericCacheLocation) + QStringLiteral("/glimmora/downloads");
}

QString userTemporary()
{
    return location(QStandardPaths::GenericCacheLocation);
}

QString exportCopies()
{
    // Named after the program's bus name, as the photo libraries' exporters
    // named theirs after its identifier.
    return userTemporary() + QStringLiteral("/org.glimmora.Glimmora/glimmoraiPhotoExporterTemps");
}

QString applicationSupportRoot()
{
    return location(QStandardPaths::GenericDataLocation);
}

namespace {
// Qt 6.4 knows no state location; the XDG rule is applied here.
QString stateFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/glimmora");
}
} // namespace

QString crashReports()
{
    return stateFolder() + QStringLiteral("/crashes");
}

QString updaterLog()
{
    return stateFolder() + QStringLiteral("/UpdaterLog.log");
}

QString pictures()
{
    return location(QStandardPaths::PicturesLocation);
}

QString downloadFolder()
{
    return pictures() + QStringLiteral("/glimmora");
}

QString desktopPictureFolder()
{
    return downloadFolder() + QStringLiteral("/Desktop Pictures");
}

bool ensureFolder(const QString &path)
{
    return !path.isEmpty() && QDir().mkpath(path);
}

bool ensureDownloadsFolder()
{
    return ensurePrivateFolder(cacheFolder()) && ensurePrivateFolder(downloads());
}

int openNewRandomFile(const QString &folder, const QString &prefix, const QString &suffix, QString *path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        quint64 random[2];
        QRandomGenerator::system()->fillRange(random); // 64 bits a slot (generate() gives 32)
        const QString name = QStringLiteral("%1%2%3%4")
                                 .arg(prefix)
                                 .arg(random[0], 16, 16, QLatin1Char('0'))
                                 .arg(random[1], 16, 16, QLatin1Char('0'))
                                 .arg(suffix);
        const QString candidate = QDir(folder).filePath(name);
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (path)
                *path = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            log(QStringLiteral("cannot create a file in %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
            return -1;
        }
    }
    return -1;
}

namespace {

// The private files made in downloads(), each held open and locked (flock)
// for as long as it is under its name: the start-up sweep of another instance
// leaves a locked one alone. A file renamed into place or removed lets its
// lock go when its maker says so (letGoOfPrivateFile). Those nobody let go are
// looked for when the list has doubled since the last look: a look costs two
// system calls a held file, which every file made would otherwise pay for all
// the others in flight.
struct HeldFiles {
    std::mutex mutex;
    std::vector<std::pair<QByteArray, int>> held; // path, descriptor
    size_t lookAt = 32;                            // the list's length that starts the next look

    void add(const QByteArray &path, int fd)
    {
        std::lock_guard lock(mutex);
        if (held.size() >= lookAt) {
            // Those no longer under their names (renamed, removed) are let go.
            for (auto it = held.begin(); it != held.end();) {
                struct stat byName {}, open {};
                const bool same = ::lstat(it->first.constData(), &byName) == 0 && ::fstat(it->second, &open) == 0
                               && byName.st_ino == open.st_ino && byName.st_dev == open.st_dev;
                if (same) {
                    ++it;
                    continue;
                }
                ::close(it->second);
                it = held.erase(it);
            }
            lookAt = std::max<size_t>(32, 2 * held.size());
        }
        held.emplace_back(path, fd);
    }
    void letGo(const QByteArray &path)
    {
        std::lock_guard lock(mutex);
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it->first == path) {
                ::close(it->second);
                held.erase(it);
                return;
            }
    }
};

HeldFiles &heldFiles()
{
    static HeldFiles files;
    return files;
}

// True when downloads() is a private folder of ours: one look at it (lstat)
// when it is one already, as it is for nearly every file made; otherwise it
// and the cache folder are made or made private (ensureDownloadsFolder).
bool downloadsFolderReady(const QString &folder)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700)
        return true;
    return ensureDownloadsFolder();
}

// A new, empty file of mode 0600 in downloads(), named `prefix`, 32 random
// hexadecimal digits and `suffix`, locked while it is under that name; empty
// on failure.
QString createPrivateFile(const QString &prefix, const QString &suffix)
{
    const QString folder = downloads();
    if (suffix.contains(QLatin1Char('/')) || !downloadsFolderReady(folder))
        return QString();
    QString path;
    const int fd = openNewRandomFile(folder, prefix, suffix, &path);
    if (fd < 0)
        return QString();
    if (::flock(fd, LOCK_EX) != 0) {
        ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
        return QString();
    }
    heldFiles().add(QFile::encodeName(path), fd);
    return path;
}

} // namespace

QString createDownloadFile(const QString &suffix)
{
    return createPrivateFile(QStringLiteral("dl-"), suffix);
}

QString createUploadSpoolFile()
{
    return createPrivateFile(QStringLiteral("ul-"), QStringLiteral(".upload"));
}

void letGoOfPrivateFile(const QString &path)
{
    heldFiles().letGo(QFile::encodeName(path));
}

} // namespace platform::folders

namespace platform::folders {

QString cacheFolder()
{
    return location(QStandardPaths::GenericCacheLocation) + QStringLiteral("/glimmora");
}

namespace {

// Takes from an entry of ours what its mode gives others (the group, the
// rest, set-id bits), leaving the user's own bits as they are: a file the user
// made unreadable stays so. True when changed.
bool tightenOwn(int dirfd, const char *name, const struct stat &info, const QString &shown)
{
    const mode_t mode = info.st_mode & 0700;
    if (info.st_uid != ::geteuid() || (info.st_mode & 07777) == mode)
        return false;
    if (::fchmodat(dirfd, name, mode, 0) != 0) {
        log(QStringLiteral("cannot make %1 private: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

// Folders and regular files below the open folder `dirfd` closed to others,
// to a bounded depth; links and other kinds are left alone.
int makeContentsPrivate(int dirfd, const QString &shown, int depth)
{
    DIR *dir = ::fdopendir(dirfd);
    if (!dir) {
        ::close(dirfd);
        return 0;
    }
    int changed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString path = shown + u'/' + QFile::decodeName(name);
        if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
            changed += tightenOwn(::dirfd(dir), name, info, path);
        if (S_ISDIR(info.st_mode)) {
            if (depth > 0 && info.st_uid == ::geteuid()) {
                const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    changed += makeContentsPrivate(sub, path, depth - 1);
            }
        }
    }
    ::closedir(dir);
    return changed;
}

} // namespace

bool ensurePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A missing parent is made the same way (the cache folder of the picture cache).
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QFileInfo(parent).isDir() && !ensurePrivateFolder(parent))
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        log(QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // Whether just made or found: a real folder of ours, open to us alone.
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        log(QStringLiteral("%1 is not a private folder of ours").arg(path));
        return false;
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        log(QStringLiteral("cannot make %1 private: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

int makeDataAndCacheFoldersPrivate()
{
    // Deep enough for every folder the program makes (the list caches, the
    // upload's staging); a deeper tree is not ours.
    constexpr int kDepth = 8;
    int changed = 0;
    for (const QString &folder : {applicationSupport(), cacheFolder()}) {
        // The folder that was checked is the one changed: never one a link names.
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        if ((info.st_mode & 07777) != 0700) {
            if (::fchmod(fd, 0700) == 0)
                ++changed;
            else
                log(QStringLiteral("cannot make %1 private: %2")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        }
        changed += makeContentsPrivate(fd, folder, kDepth);
    }
    return changed;
}

} // namespace platform::folders
