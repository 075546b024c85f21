#include "update/SUTreeFiles.h"

#include "platform/foundation/Files.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace update {

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

FileDescriptor openFolderAt(int folderFd, const QByteArray &name)
{
    return FileDescriptor(::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

QString pathThroughDescriptor(int folderFd, const QString &name)
{
    return QStringLiteral("/proc/self/fd/%1/%2").arg(folderFd).arg(name);
}

mode_t installedFileMode(mode_t sourceMode)
{
    return (sourceMode & 0111) ? 0755 : 0644;
}

namespace {

// The names in the open folder `fd` but "." and "..", in byte order.
std::optional<QList<QByteArray>> namesIn(int fd)
{
    const int own = ::dup(fd);
    if (own < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return std::nullopt;
    }
    ::rewinddir(dir);
    QList<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    const bool ok = errno == 0;
    ::closedir(dir);
    if (!ok)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

bool giveOwner(int fd, const TreeOwner &owner)
{
    return !owner.change || ::fchown(fd, owner.uid, owner.gid) == 0;
}

bool copyEntry(int fromFd, const QByteArray &fromName, int toFd, const QByteArray &toName, const TreeOwner &owner,
               const QString &shown, QString *error, int depth)
{
    struct stat st {};
    if (depth > 256 || ::fstatat(fromFd, fromName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = QStringLiteral("Couldn't read %1.").arg(shown);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(PATH_MAX + 1, '\0');
        const ssize_t n = ::readlinkat(fromFd, fromName.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n > PATH_MAX || ::symlinkat(QByteArray(target.constData(), n).constData(), toFd, toName.constData()) != 0
            || (owner.change && ::fchownat(toFd, toName.constData(), owner.uid, owner.gid, AT_SYMLINK_NOFOLLOW) != 0)) {
            *error = QStringLiteral("Couldn't copy the link %1.").arg(shown);
            return false;
        }
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        // Not blocking: a file swapped for a FIFO meanwhile must not hold
        // the copy up; what was opened must be the file that was looked at.
        const FileDescriptor in(
            ::openat(fromFd, fromName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat opened {};
        if (!in.isOpen() || ::fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev
            || opened.st_ino != st.st_ino) {
            *error = QStringLiteral("Couldn't read %1.").arg(shown);
            return false;
        }
        const FileDescriptor out(::openat(toFd, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        bool ok = out.isOpen() && platform::files::copyContents(in.get(), out.get()) && giveOwner(out.get(), owner)
               && ::fchmod(out.get(), installedFileMode(opened.st_mode)) == 0 && ::fsync(out.get()) == 0;
        if (!ok) {
            *error = QStringLiteral("Couldn't copy %1.").arg(shown);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("%1 is neither file, folder nor link.").arg(shown);
        return false;
    }
    const FileDescriptor from = openFolderAt(fromFd, fromName);
    if (!from.isOpen()) {
        *error = QStringLiteral("Couldn't read %1.").arg(shown);
        return false;
    }
    if (::mkdirat(toFd, toName.constData(), 0700) != 0) {
        *error = QStringLiteral("Couldn't create the copy of %1.").arg(shown);
        return false;
    }
    const FileDescriptor to = openFolderAt(toFd, toName);
    const auto names = namesIn(from.get());
    if (!to.isOpen() || !names) {
        *error = QStringLiteral("Couldn't read %1.").arg(shown);
        return false;
    }
    for (const QByteArray &name : *names) {
        if (!copyEntry(from.get(), name, to.get(), name, owner, shown + u'/' + QFile::decodeName(name), error, depth + 1))
            return false;
    }
    if (!giveOwner(to.get(), owner) || ::fchmod(to.get(), kInstalledFolderMode) != 0 || ::fsync(to.get()) != 0) {
        *error = QStringLiteral("Couldn't finish the copy of %1.").arg(shown);
        return false;
    }
    return true;
}

bool removeBelow(int folderFd, const QByteArray &name, int depth)
{
    struct stat st {};
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folderFd, name.constData(), 0) == 0 || errno == ENOENT;
    if (depth > 256)
        return false;
    const FileDescriptor folder = openFolderAt(folderFd, name);
    if (!folder.isOpen())
        return false;
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return false; // replaced meanwhile
    if ((opened.st_mode & 0700) != 0700 && opened.st_uid == ::geteuid())
        ::fchmod(folder.get(), 0700); // unpacked folders may lack write permission
    const auto names = namesIn(folder.get());
    if (!names)
        return false;
    bool ok = true;
    for (const QByteArray &entry : *names)
        ok = removeBelow(folder.get(), entry, depth + 1) && ok;
    return ok && (::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

} // namespace

bool copyTreeAt(int fromFd, const QByteArray &fromName, int toFd, const QByteArray &toName, const TreeOwner &owner,
                QString *error)
{
    QString reason;
    const bool ok = copyEntry(fromFd, fromName, toFd, toName, owner, QFile::decodeName(fromName), &reason, 0);
    if (!ok && error)
        *error = reason;
    return ok;
}

bool removeTreeAt(int folderFd, const QByteArray &name)
{
    return removeBelow(folderFd, name, 0);
}

bool isFolderOfOurOwnAt(int folderFd, const QByteArray &name, const char *marker, uid_t owner)
{
    const FileDescriptor folder = openFolderAt(folderFd, name);
    struct stat st {};
    if (!folder.isOpen() || ::fstat(folder.get(), &st) != 0 || (st.st_uid != ::geteuid() && st.st_uid != owner))
        return false;
    struct stat mark {};
    if (::fstatat(folder.get(), marker, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode))
        return true;
    const auto names = namesIn(folder.get());
    return names && names->isEmpty();
}

namespace {

// Whether a folder or file of a trusted tree's path is held safely.
bool heldSafely(const struct stat &st, uid_t treeOwner, bool stickyWritableAllowed)
{
    if (st.st_uid != 0 && st.st_uid != treeOwner)
        return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return stickyWritableAllowed && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

} // namespace

std::optional<TrustedTree> openTrustedTree(const QString &tree, QString *reason)
{
    const auto refuse = [reason](const QString &why) -> std::optional<TrustedTree> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (!QDir::isAbsolutePath(tree) || QDir::cleanPath(tree) != tree || tree == QLatin1String("/"))
        return refuse(QStringLiteral("%1 is no absolute, plain path.").arg(tree));
    const QList<QByteArray> names = QFile::encodeName(tree).mid(1).split('/');
    // Every folder on the way, the root first, each opened from the one above.
    std::vector<FileDescriptor> folders;
    QList<struct stat> states;
    QString reached = QStringLiteral("/");
    folders.emplace_back(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray &name : names) {
        struct stat st {};
        if (!folders.back().isOpen() || ::fstat(folders.back().get(), &st) != 0)
            return refuse(QStringLiteral("Couldn't open %1.").arg(reached));
        states.append(st);
        folders.push_back(openFolderAt(folders.back().get(), name));
        reached = QDir::cleanPath(reached + u'/' + QFile::decodeName(name));
    }
    struct stat treeState {};
    if (!folders.back().isOpen() || ::fstat(folders.back().get(), &treeState) != 0)
        return refuse(QStringLiteral("%1 is no folder, or is reached through a link.").arg(tree));
    states.append(treeState);

    const uid_t owner = treeState.st_uid;
    QString path = QStringLiteral("/");
    for (qsizetype i = 0; i < states.size(); ++i) {
        if (i > 0)
            path = QDir::cleanPath(path + u'/' + QFile::decodeName(names.at(i - 1)));
        // Above the tree's own folder a sticky folder open to all is safe:
        // nobody else may rename or remove what root or the owner put there.
        const bool aboveParent = i < states.size() - 2;
        if (!heldSafely(states.at(i), owner, aboveParent))
            return refuse(QStringLiteral("%1 may be changed by users other than root and the owner of %2.").arg(path, tree));
    }
    struct stat info {};
    if (::fstatat(folders.back().get(), "Info.plist", &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
        || !heldSafely(info, owner, false))
        return refuse(QStringLiteral("%1/Info.plist is missing or may be changed by users other than root and its owner.").arg(tree));

    TrustedTree trusted;
    trusted.tree = std::move(folders.back());
    trusted.parent = std::move(folders[folders.size() - 2]);
    trusted.name = names.constLast();
    trusted.uid = owner;
    trusted.gid = treeState.st_gid;
    return trusted;
}

} // namespace update
