#include "platform/foundation/Files.h"

#include "platform/foundation/Folders.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {
namespace {

// True when fd is still the file named path (a sweep of another process may
// have removed the name between its creation and its lock).
bool stillNamed(int fd, const QByteArray &path)
{
    struct stat byFd {};
    struct stat byName {};
    return ::fstat(fd, &byFd) == 0 && ::lstat(path.constData(), &byName) == 0 && byFd.st_dev == byName.st_dev
        && byFd.st_ino == byName.st_ino;
}

} // namespace

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool syncFolder(const QString &folder)
{
    const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen())
        return false;
    int result;
    do {
        result = ::fsync(fd.get());
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool copyContents(int from, int to)
{
    // In the kernel where it can (the same kind of file system): the data
    // never passes through this process's memory.
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break; // not between these two: copied here, from where it stopped
    }
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(from, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!writeAll(to, block.constData(), n))
            return false;
    }
}

bool writeAtomically(const QString &path, const QByteArray &data, mode_t mode, QString *error, Durability durability)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    // A missing folder of a private file is made private too.
    const bool privateFile = (mode & 077) == 0;
    if (!(info.absoluteDir().exists()
          || (privateFile ? folders::ensurePrivateFolder(info.absolutePath()) : QDir().mkpath(info.absolutePath()))))
        return fail(QStringLiteral("cannot create folder %1").arg(info.absolutePath()));

    // The temporary file is locked for as long as it is written, so a start-up
    // sweep (removeStaleTemporaries) leaves it alone; the lock goes with the
    // process, so one left by a killed write is swept.
    const QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    QByteArray tmpl;
    int fd = -1;
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        tmpl = pattern;
        fd = ::mkstemp(tmpl.data()); // created with mode 0600
        if (fd < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (::flock(fd, LOCK_EX) != 0 || !stillNamed(fd, tmpl)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return fail(QStringLiteral("cannot create a temporary file beside %1").arg(QDir::cleanPath(path)));

    // The error told is the failed call's own, taken at once.
    int failure = 0;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, data.constData(), data.size())
        || (durability == Durability::OnDisk && ::fsync(fd) != 0)
        || ::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errno;
    if (failure == 0) {
        ::close(fd);
        return true;
    }
    ::unlink(tmpl.constData());
    ::close(fd);
    return fail(QStringLiteral("cannot write %1: %2").arg(QDir::cleanPath(path), QString::fromLocal8Bit(std::strerror(failure))));
}

namespace {

// The name writeAtomically's temporary takes: "." + the file's name + "." +
// the six letters or digits mkstemp chose. Checked by hand: the start sweeps
// folders before anything else, and a pattern would compile there first.
bool isWriteTemporaryName(QStringView name)
{
    constexpr qsizetype kChosen = 6;
    if (name.size() < 3 + kChosen || name.front() != u'.' || name.at(name.size() - kChosen - 1) != u'.')
        return false;
    const QStringView chosen = name.last(kChosen);
    return std::all_of(chosen.begin(), chosen.end(), isAsciiLetterOrDigit)
        && !name.sliced(1, name.size() - kChosen - 2).contains(u'\n');
}

} // namespace

int removeStaleTemporaries(const QString &folder)
{
    return removeStaleTemporaries(folder, isWriteTemporaryName);
}

int removeStaleTemporaries(const QString &folder, const std::function<bool(QStringView name)> &isTemporary)
{
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!isTemporary(name))
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // Locked: a write is under way. Unlocked: its writer is gone (or the
        // name was renamed into place meanwhile, which stillNamed catches).
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path) && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

QString setAside(const QString &path)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".corrupt");
    // The copies there are, by number (".corrupt" is 0), from one listing.
    std::map<qint64, QString> copies;
    const QDir dir(info.absolutePath());
    for (const QString &name : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (name == prefix) {
            copies.emplace(0, name);
            continue;
        }
        if (!name.startsWith(prefix + QLatin1Char('.')))
            continue;
        bool ok = false;
        const qint64 n = name.mid(prefix.size() + 1).toLongLong(&ok);
        if (ok && n > 0 && QString::number(n) == name.mid(prefix.size() + 1))
            copies.emplace(n, name);
    }
    qint64 next = copies.empty() ? 0 : copies.rbegin()->first + 1;
    QString target;
    for (int attempt = 0; attempt < 100; ++attempt, ++next) {
        target = path + QStringLiteral(".corrupt") + (next == 0 ? QString() : QStringLiteral(".%1").arg(next));
        // Never over an existing copy, even one another process has just made.
        if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE)
            == 0) {
            copies.emplace(next, QFileInfo(target).fileName());
            break;
        }
        if (errno != EEXIST)
            return QString();
        target.clear();
    }
    if (target.isEmpty())
        return QString();
    while (copies.size() > size_t(kKeptCorruptCopies)) {
        QFile::remove(dir.filePath(copies.begin()->second));
        copies.erase(copies.begin());
    }
    return target;
}

UniqueFd openOwnFileForAppending(const QString &path, mode_t mode, bool empty)
{
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd;
        do {
            fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        mode);
        } while (fd < 0 && errno == EINTR);
        UniqueFd file(fd);
        struct stat st {};
        if (file.isOpen() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (empty && ::ftruncate(file.get(), 0) != 0)
                return {};
            return file;
        }
        const int failure = file.isOpen() ? EINVAL : errno;
        file = UniqueFd();
        // A FIFO nobody reads (ENXIO), a link (ELOOP), a folder, a device:
        // set aside once; anything else (no folder, no permission) fails.
        struct stat there {};
        if (attempt > 0 || ::lstat(native.constData(), &there) != 0 || S_ISREG(there.st_mode) || setAside(path).isEmpty()) {
            errno = failure;
            return {};
        }
    }
    errno = EINVAL;
    return {};
}

bool pictureFileEndsWhole(const QString &path)
{
    const OpenedFile file = openRegularFile(path, std::numeric_limits<qint64>::max(), Links::Follow);
    return file && pictureFileEndsWhole(file.fd.get());
}

bool pictureFileEndsWhole(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const qint64 size = st.st_size;
    if (size < 16)
        return false;
    char headBytes[8];
    char tailBytes[64];
    const qint64 tailAt = std::max<qint64>(0, size - qint64(sizeof tailBytes));
    const ssize_t headRead = ::pread(fd, headBytes, sizeof headBytes, 0);
    const ssize_t tailRead = ::pread(fd, tailBytes, size_t(size - tailAt), off_t(tailAt));
    if (headRead != ssize_t(sizeof headBytes) || tailRead <= 0)
        return false;
    const QByteArray head(headBytes, sizeof headBytes);
    const QByteArray tail(tailBytes, qsizetype(tailRead));
    if (head.startsWith("\xFF\xD8")) // JPEG: the end-of-image marker, perhaps followed by padding
        return tail.contains("\xFF\xD9");
    if (head.startsWith("\x89PNG")) // PNG: the IEND chunk
        return tail.contains("IEND");
    if (head.startsWith("GIF8")) // GIF: the trailer byte
        return tail.endsWith(';');
    return true;
}

mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

} // namespace platform::files
