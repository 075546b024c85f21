#include "update/SUInstaller.h"

#include "platform/foundation/PropertyList.h"
#include "update/SUHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace update {
namespace {

struct SourceSearch {
    QString treeName;     // the host tree's file name
    QString treeBaseName; // the same without extension
    QString hostName;     // the host's name with the tree's extension
    QString identifier;
    std::optional<QString> lastPackage;

    bool isPackageName(const QFileInfo &info) const
    {
        const QString suffix = info.suffix();
        return suffix == QLatin1String("pkg") || suffix == QLatin1String("mpkg");
    }

    bool holdsIdentifier(const QString &folder) const
    {
        if (identifier.isEmpty())
            return false;
        const auto info = platform::plist::readFile(folder + QStringLiteral("/Info.plist"));
        return info && info->toMap().value(QStringLiteral("CFBundleIdentifier")).toString() == identifier;
    }

    // The source found below `folder`, with *isPackage; none to go on.
    std::optional<QString> walk(const QString &folder, bool *isPackage, int depth)
    {
        if (depth > 64)
            return std::nullopt;
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString name = entry.fileName();
            const bool realFolder = entry.isDir() && !entry.isSymLink();
            if (realFolder && (name == treeName || name == hostName || holdsIdentifier(entry.filePath()))) {
                *isPackage = false;
                return entry.filePath();
            }
            if (isPackageName(entry)) {
                if (entry.completeBaseName() == treeBaseName) {
                    *isPackage = true;
                    return entry.filePath();
                }
                lastPackage = entry.filePath();
            }
            if (realFolder) {
                if (auto found = walk(entry.filePath(), isPackage, depth + 1))
                    return found;
            }
        }
        return std::nullopt;
    }
};

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool copyFileSynced(const QByteArray &from, const QByteArray &to, mode_t mode)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, block.constData(), size_t(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fchmod(out, mode & 0777) == 0 && ::fsync(out) == 0;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    return ok;
}

bool syncFolder(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool copyTreeInto(const QString &from, const QString &to, QString *error, int depth)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat st {};
    if (depth > 256 || ::lstat(source.constData(), &st) != 0) {
        *error = QStringLiteral("Couldn't read %1.").arg(from);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        QByteArray link(PATH_MAX + 1, '\0');
        const ssize_t n = ::readlink(source.constData(), link.data(), size_t(link.size()));
        if (n < 0 || n > PATH_MAX || ::symlink(QByteArray(link.constData(), n).constData(), target.constData()) != 0) {
            *error = QStringLiteral("Couldn't copy the link %1.").arg(from);
            return false;
        }
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        if (!copyFileSynced(source, target, st.st_mode)) {
            *error = QStringLiteral("Couldn't copy %1 to %2.").arg(from, to);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("%1 is neither file, folder nor link.").arg(from);
        return false;
    }
    if (::mkdir(target.constData(), 0700) != 0) {
        *error = QStringLiteral("Couldn't create %1.").arg(to);
        return false;
    }
    const QStringList names =
        QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (!copyTreeInto(from + u'/' + name, to + u'/' + name, error, depth + 1))
            return false;
    }
    if (::chmod(target.constData(), (st.st_mode & 0777) | 0700) != 0 || !syncFolder(target)) {
        *error = QStringLiteral("Couldn't finish %1.").arg(to);
        return false;
    }
    return true;
}

} // namespace

bool SUInstaller::copyTree(const QString &from, const QString &to, QString *error)
{
    QString reason;
    struct stat st {};
    if (::lstat(QFile::encodeName(to).constData(), &st) == 0) {
        if (error)
            *error = QStringLiteral("%1 exists already.").arg(to);
        return false;
    }
    if (copyTreeInto(from, to, &reason, 0)) {
        const QString parent = QFileInfo(to).absolutePath();
        syncFolder(QFile::encodeName(parent));
        return true;
    }
    QDir(to).removeRecursively();
    if (error)
        *error = reason;
    return false;
}

std::optional<QString> SUInstaller::installSourcePathInUpdateFolder(const QString &updateFolder, const SUHost &host,
                                                                    bool *isPackage)
{
    bool package = false;
    const QFileInfo tree(host.bundlePath());
    SourceSearch search;
    search.treeName = tree.fileName();
    search.treeBaseName = tree.completeBaseName();
    search.hostName = tree.suffix().isEmpty() ? host.name() : host.name() + u'.' + tree.suffix();
    search.identifier = host.identifier();
    std::optional<QString> found = search.walk(updateFolder, &package, 0);
    if (!found && search.lastPackage) {
        found = search.lastPackage;
        package = true;
    }
    if (isPackage)
        *isPackage = package;
    return found;
}

std::optional<QString> SUInstaller::appPathInUpdateFolder(const QString &updateFolder, const SUHost &host)
{
    bool isPackage = false;
    auto found = installSourcePathInUpdateFolder(updateFolder, host, &isPackage);
    if (!found || isPackage)
        return std::nullopt;
    return found;
}

} // namespace update
