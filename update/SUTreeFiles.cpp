/*
 * Copies, lists, removes and trashes folder trees, working from open folder descriptors and single
 * names, so that a path changed during the work does not lead it elsewhere. The walks rest on one
 * step that opens a folder by name and refuses links; deeper folders are reached name by name from
 * one already open. Copies start out private and get their owner and final mode once their
 * contents are written. One copy takes all it finds, the other only what a list with digests
 * allows. A copy that fails leaves what it made in place, and removing that is a separate call.
 */
#include "update/SUTreeFiles.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace update {

// O_NOFOLLOW makes a link under `name` fail instead of being entered. It covers only the last
// component, so `name` must be a single name: with a slash in it, links before the last part would
// be followed.
FileDescriptor openFolderAt(int folderFd, const QByteArray &name)
{
    return FileDescriptor(::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

FileDescriptor openFolderPathWithoutLinks(const QString &path)
{
    // A path that cleanPath would alter, such as "/a/../b" or "/a/", is refused, since taking out
    // ".." by text can name another folder than the kernel would reach.
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path) {
        errno = EINVAL;
        return {};
    }
    FileDescriptor root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen() || path == QLatin1String("/"))
        return root;
    // The leading "/" is dropped because openFolderBelow refuses empty components; "/" alone was
    // answered above.
    return openFolderBelow(root.get(), QFile::encodeName(path).mid(1));
}

// Starts from a duplicate, so the caller keeps its own descriptor, and an empty path gives a
// second handle on the same folder. Each step replaces the descriptor before it, so the depth of
// the path does not add to the number held open.
FileDescriptor openFolderBelow(int folderFd, const QByteArray &path)
{
    FileDescriptor current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (path.isEmpty())
        return current;
    for (const QByteArray &name : path.split('/')) {
        if (!current.isOpen())
            break;
        if (name.isEmpty() || name == "." || name == "..") {
            errno = EINVAL;
            return {};
        }
        current = openFolderAt(current.get(), name);
    }
    return current;
}

std::optional<QVariantMap> readPropertyListAt(int folderFd, const QString &name, QString *error)
{
    using namespace platform::files;
    QString reason;
    // The bound is passed to the opening and again to the reading, since a file can grow after its
    // size was looked at.
    const OpenedFile opened = openRegularFileAt(folderFd, name, kMaxPropertyListBytes, Links::Refuse);
    std::optional<QByteArray> bytes;
    if (!opened)
        reason = opened.error;
    else if (!(bytes = readOpenedFile(opened.fd.get(), kMaxPropertyListBytes, nullptr, &reason)))
        reason = QStringLiteral("%1: %2").arg(name, reason);
    if (bytes) {
        const auto value = platform::plist::fromXml(*bytes, &reason);
        if (value && value->typeId() == QMetaType::QVariantMap)
            return value->toMap();
        // Replaces whatever the parser reported, so malformed XML and a valid list of another type
        // give the same message.
        reason = QStringLiteral("%1 is no property list of a dictionary").arg(name);
    }
    if (error)
        *error = reason;
    return std::nullopt;
}

// The path works only in this process and while `folderFd` stays open: "/proc/self/fd/7/name" is
// resolved from the folder descriptor 7 is on, even if that folder was renamed. It serves code
// that accepts nothing but a path.
QString pathThroughDescriptor(int folderFd, const QString &name)
{
    return QStringLiteral("/proc/self/fd/%1/%2").arg(folderFd).arg(name);
}

// Sorted by bytes, so walks do not depend on the order the file system gives. None stands for a
// failure or too many names; a partial list is not returned.
std::optional<QList<QByteArray>> namesInFolder(int fd)
{
    // closedir closes the descriptor it works on, so it gets a duplicate and the caller's stays
    // open. The two share one read position, hence the rewind: without it a second listing of the
    // same folder would start at the end and look empty.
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
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    bool tooMany = false;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Tested before the append, so exactly kMaxNamesInFolder names pass and one more fails the
        // whole listing.
        if (names.size() == kMaxNamesInFolder) {
            tooMany = true;
            break;
        }
        names.append(name);
    }
    const bool ok = errno == 0 && !tooMany;
    ::closedir(dir);
    if (!ok)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

// One execute bit for anybody is enough: 0700 and 04711 become 0755, 0600 and 0444 become 0644.
// The set-user, set-group and sticky bits are dropped.
mode_t installedFileMode(mode_t sourceMode)
{
    return (sourceMode & 0111) ? 0755 : 0644;
}

namespace {

// A file of a tree is copied a block at a time and bounded when the tree was
// unpacked (SUUnarchiver), so the copy sets no bound of its own.
constexpr qint64 kMaxCopiedFileBytes = std::numeric_limits<qint64>::max();


// Goes by descriptor, so the owner is given to the file that was opened and not to whatever holds
// its name by now. Without `change` it does nothing and succeeds.
bool giveOwner(int fd, const TreeOwner &owner)
{
    return !owner.change || ::fchown(fd, owner.uid, owner.gid) == 0;
}

// Copies one entry by its type and calls itself for the names in a folder. The target name must be
// free: symlinkat, O_EXCL and mkdirat each fail on an existing entry, so nothing is replaced or
// merged. `shown` is only for messages, and `error` must not be null, which copyTreeAt sees to.
bool copyEntry(int fromFd, const QByteArray &fromName, int toFd, const QByteArray &toName, const TreeOwner &owner,
               const QString &shown, QString *error, int depth)
{
    struct stat st {};
    // The top has depth 0, so entries down to depth 256 are taken. The bound limits the recursion
    // and the two folder descriptors held open at each level.
    if (depth > 256 || ::fstatat(fromFd, fromName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = QStringLiteral("Couldn't read %1.").arg(shown);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        // One byte more than PATH_MAX, so a target that is too long shows as n > PATH_MAX:
        // readlinkat cuts off silently. It also adds no terminating zero, which the array built
        // from the n bytes supplies.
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
        const platform::files::OpenedFile in = platform::files::openRegularFileAt(
            fromFd, fromName, kMaxCopiedFileBytes, platform::files::Links::Refuse);
        const platform::files::FileIdentity opened
            = in ? platform::files::identityOfOpenedFile(in.fd.get()) : platform::files::FileIdentity();
        // The mode given to the copy comes from the earlier fstatat, so it must belong to the same
        // device and inode as the contents read here.
        if (!in || opened.device != quint64(st.st_dev) || opened.inode != quint64(st.st_ino)) {
            *error = QStringLiteral("Couldn't read %1.").arg(shown);
            return false;
        }
        // The file stays 0600 until its contents and owner are in place, so other users cannot
        // open it half written. fchmod then sets the exact mode, which the umask could have cut at
        // openat, and fsync comes last to take in all of it.
        const FileDescriptor out(::openat(toFd, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        bool ok = out.isOpen() && platform::files::copyContents(in.fd.get(), out.get()) && giveOwner(out.get(), owner)
               && ::fchmod(out.get(), installedFileMode(st.st_mode)) == 0 && ::fsync(out.get()) == 0;
        if (!ok) {
            *error = QStringLiteral("Couldn't copy %1.").arg(shown);
            return false;
        }
        return true;
    }
    // Sockets, devices and FIFOs end the copy instead of being skipped, so a copy that succeeds
    // has left nothing out unnoticed.
    if (!S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("%1 is neither file, folder nor link.").arg(shown);
        return false;
    }
    const FileDescriptor from = openFolderAt(fromFd, fromName);
    if (!from.isOpen()) {
        *error = QStringLiteral("Couldn't read %1.").arg(shown);
        return false;
    }
    // 0700 lets this process fill the folder even when the source was read-only, and keeps other
    // users out until it is finished.
    if (::mkdirat(toFd, toName.constData(), 0700) != 0) {
        *error = QStringLiteral("Couldn't create the copy of %1.").arg(shown);
        return false;
    }
    const FileDescriptor to = openFolderAt(toFd, toName);
    const auto names = namesInFolder(from.get());
    if (!to.isOpen() || !names) {
        *error = QStringLiteral("Couldn't read %1.").arg(shown);
        return false;
    }
    for (const QByteArray &name : *names) {
        if (!copyEntry(from.get(), name, to.get(), name, owner, shown + u'/' + QFile::decodeName(name), error, depth + 1))
            return false;
    }
    // Comes after the entries: given away or opened up earlier, the folder could be changed by
    // others while it is being filled.
    if (!giveOwner(to.get(), owner) || ::fchmod(to.get(), kInstalledFolderMode) != 0 || ::fsync(to.get()) != 0) {
        *error = QStringLiteral("Couldn't finish the copy of %1.").arg(shown);
        return false;
    }
    return true;
}

// Empties a folder before removing it, since AT_REMOVEDIR takes only an empty one. An entry that
// is already gone counts as removed, so a removal that was cut short can be run again.
bool removeBelow(int folderFd, const QByteArray &name, int depth)
{
    struct stat st {};
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // Also the way for links: the link itself goes, and what it points to is left alone.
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
    // Goes through the descriptor, so it reaches the very folder compared above. A failure is not
    // looked at here; it shows when the entries cannot be removed.
    if ((opened.st_mode & 0700) != 0700 && opened.st_uid == ::geteuid())
        ::fchmod(folder.get(), 0700); // unpacked folders may lack write permission
    const auto names = namesInFolder(folder.get());
    if (!names)
        return false;
    bool ok = true;
    // The call stands before `&& ok`, so one failure does not keep the remaining entries from
    // being removed.
    for (const QByteArray &entry : *names)
        ok = removeBelow(folder.get(), entry, depth + 1) && ok;
    return ok && (::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

} // namespace

// `error` may be null here: the walk writes to a local text, which is handed over only on failure.
bool copyTreeAt(int fromFd, const QByteArray &fromName, int toFd, const QByteArray &toName, const TreeOwner &owner,
                QString *error)
{
    QString reason;
    const bool ok = copyEntry(fromFd, fromName, toFd, toName, owner, QFile::decodeName(fromName), &reason, 0);
    if (!ok && error)
        *error = reason;
    return ok;
}

bool ListedEntry::isLink() const
{
    return S_ISLNK(mode);
}

namespace {

// The entries of the tree below the folder `fd` that are not folders, by
// relative path, with whether each is a link; false, with the reason, at a
// name with a line break or an entry neither file, folder nor link. Nothing
// is opened but folders (never through a link).
bool listTree(int fd, const QByteArray &prefix, QHash<QByteArray, bool> *entries, QString *error, int depth)
{
    const auto names = namesInFolder(fd);
    if (!names || depth > 256) {
        *error = QStringLiteral("Couldn't read %1.").arg(QFile::decodeName(prefix));
        return false;
    }
    for (const QByteArray &name : *names) {
        const QByteArray path = prefix.isEmpty() ? name : prefix + '/' + name;
        struct stat st {};
        if (name.contains('\n') || name.contains('\r') || ::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *error = QStringLiteral("Couldn't read %1.").arg(QFile::decodeName(path));
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            const FileDescriptor folder = openFolderAt(fd, name);
            if (!folder.isOpen()) {
                *error = QStringLiteral("Couldn't read %1.").arg(QFile::decodeName(path));
                return false;
            }
            if (!listTree(folder.get(), path, entries, error, depth + 1))
                return false;
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            // Folders themselves are not recorded, so copyListedTreeAt neither reports nor copies
            // an empty one.
            entries->insert(path, S_ISLNK(st.st_mode));
        } else {
            *error = QStringLiteral("%1 is neither file, folder nor link.").arg(QFile::decodeName(path));
            return false;
        }
    }
    return true;
}

// Hands the first `size` bytes of the open file `fd` to `take`, block by
// block (fewer when the file is shorter now); how many it handed, or -1 when
// a read or `take` failed.
qint64 forEachBlock(int fd, qint64 size, const std::function<bool(const char *data, qsizetype length)> &take)
{
    QByteArray block(256 * 1024, Qt::Uninitialized);
    qint64 have = 0;
    while (have < size) {
        // pread takes its own offset and leaves the descriptor's position alone, so the same open
        // file can be digested and then copied, each time from its first byte.
        const ssize_t n = ::pread(fd, block.data(), size_t(std::min<qint64>(block.size(), size - have)), off_t(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !take(block.constData(), qsizetype(n))))
            return -1;
        if (n == 0)
            break;
        have += n;
    }
    return have;
}

// The digest of the first `size` bytes of the open file `fd`, and how many
// there were (fewer when it shrank meanwhile).
std::optional<QByteArray> digestOfOpenedFile(int fd, qint64 size, qint64 *read)
{
    platform::crypto::StreamingDigest sum(platform::crypto::DigestKind::Sha256);
    *read = forEachBlock(fd, size, [&](const char *data, qsizetype length) {
        sum.add(data, length);
        return true;
    });
    if (*read < 0)
        return std::nullopt;
    return sum.finish();
}

// Copies exactly the first `size` bytes of `from` to `to`; false when it
// cannot, or when `from` holds a byte beyond them.
bool copyExactly(int from, int to, qint64 size)
{
    const qint64 copied = forEachBlock(from, size, [to](const char *data, qsizetype length) {
        return platform::files::writeAll(to, data, length);
    });
    char beyond = 0;
    ssize_t n;
    do {
        // Reads one byte at offset `size`: with size 10 that is the eleventh, and only n == 0
        // shows that the file ends there. A file that became shorter shows in `copied` instead.
        n = ::pread(from, &beyond, 1, off_t(size));
    } while (n < 0 && errno == EINTR);
    return copied == size && n == 0;
}

// The folders of one side of a listed copy, by relative path ("" the tree
// itself): the one in use on each side held open, the next opened (and on
// the copy's side made) when an entry of another is reached. However many
// folders the tree holds, the copy holds two descriptors of them at a time.
struct ListedFolders {
    // Both top descriptors are borrowed: copyListedTreeAt owns them and must keep them open as
    // long as this struct is used.
    int fromTree;
    int toTree;
    QByteArray fromPath;
    FileDescriptor from;
    QByteArray toPath;
    FileDescriptor to;
    QList<QByteArray> made; // in the order made: each after the one it lies in

    // Opens again only when the folder changes, so a list grouped by folder costs one walk for
    // each. The result is good until the next call for another folder, and the caller takes a
    // negative one as failure.
    int source(const QByteArray &folder)
    {
        if (folder.isEmpty())
            return fromTree;
        if (!from.isOpen() || fromPath != folder) {
            from = openFolderBelow(fromTree, folder);
            fromPath = folder;
        }
        return from.get();
    }

    // Makes the folders missing on the way and notes in `made` only those that mkdirat really
    // created, so none is listed twice. For "a/b" on a new copy it adds "a" and "a/b"; a later
    // "a/c" adds only "a/c".
    int copy(const QByteArray &folder)
    {
        if (folder.isEmpty())
            return toTree;
        if (to.isOpen() && toPath == folder)
            return to.get();
        // Closed before the walk, so that one failing below leaves no open folder which the next
        // call could take for the one in `toPath`.
        to = FileDescriptor();
        FileDescriptor current(::fcntl(toTree, F_DUPFD_CLOEXEC, 0));
        QByteArray path;
        for (const QByteArray &name : folder.split('/')) {
            if (!current.isOpen() || name.isEmpty() || name == "." || name == "..")
                return -1;
            path = path.isEmpty() ? name : path + '/' + name;
            if (::mkdirat(current.get(), name.constData(), 0700) == 0)
                made.append(path);
            else if (errno != EEXIST)
                return -1;
            current = openFolderAt(current.get(), name);
        }
        if (!current.isOpen())
            return -1;
        toPath = folder;
        to = std::move(current);
        return to.get();
    }
};

} // namespace

// Works in three passes: names and kinds must match the list exactly, then each entry is checked
// against its digest and copied, then the folders get owner and mode. The first pass comes before
// anything is made, so a mismatch there leaves nothing behind, while a later failure leaves a
// partial copy under `toName`.
bool copyListedTreeAt(int fromFd, const QByteArray &fromName, const QList<ListedEntry> &listed,
                      const QMap<QByteArray, QByteArray> &topFiles, int toFd, const QByteArray &toName,
                      const TreeOwner &owner, qint64 maxBytes, QString *error)
{
    QString reason;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const FileDescriptor from = openFolderAt(fromFd, fromName);
    QHash<QByteArray, bool> present;
    if (!from.isOpen())
        return fail(QStringLiteral("Couldn't read %1.").arg(QFile::decodeName(fromName)));
    if (!listTree(from.get(), QByteArray(), &present, &reason, 0))
        return fail(reason);
    // The files given here are written as given, whatever stands there.
    for (auto it = topFiles.cbegin(); it != topFiles.cend(); ++it)
        present.remove(it.key());
    QHash<QByteArray, bool> wanted;
    for (const ListedEntry &entry : listed)
        wanted.insert(entry.path, entry.isLink());
    // Compared in both directions: this loop finds what is present but not listed, the next what
    // is listed but not present.
    for (auto it = present.cbegin(); it != present.cend(); ++it) {
        if (!wanted.contains(it.key()))
            return fail(QStringLiteral("The update holds %1, which its signed manifest does not list.").arg(QFile::decodeName(it.key())));
    }
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        // The kind counts too, so a link standing where a file is listed is refused. A path in
        // both `topFiles` and `listed` also fails here, having been taken out of `present`.
        if (!present.contains(it.key()) || present.value(it.key()) != it.value())
            return fail(QStringLiteral("%1, which the update's signed manifest lists as a %2, is missing or something else.")
                            .arg(QFile::decodeName(it.key()), it.value() ? QStringLiteral("link") : QStringLiteral("file")));
    }

    if (::mkdirat(toFd, toName.constData(), 0700) != 0)
        return fail(QStringLiteral("Couldn't create the copy of %1.").arg(QFile::decodeName(fromName)));
    const FileDescriptor to = openFolderAt(toFd, toName);
    if (!to.isOpen())
        return fail(QStringLiteral("Couldn't create the copy of %1.").arg(QFile::decodeName(fromName)));
    ListedFolders folders{from.get(), to.get(), {}, {}, {}, {}, {}};
    const auto writeNew = [&](int folder, const QByteArray &name, mode_t mode) {
        return FileDescriptor(::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    };
    // `out` must already hold all its contents, as this is the only fsync it gets.
    const auto finishFile = [&](const FileDescriptor &out, mode_t mode) {
        return giveOwner(out.get(), owner) && ::fchmod(out.get(), mode) == 0 && ::fsync(out.get()) == 0;
    };
    // Written straight into the top folder before any subfolder exists, so the keys must be names
    // without a slash. Their sizes do not count towards `maxBytes`.
    for (auto it = topFiles.cbegin(); it != topFiles.cend(); ++it) {
        const FileDescriptor out = writeNew(to.get(), it.key(), 0600);
        if (!out.isOpen() || !platform::files::writeAll(out.get(), it.value().constData(), it.value().size())
            || !finishFile(out, 0644))
            return fail(QStringLiteral("Couldn't copy %1.").arg(QFile::decodeName(it.key())));
    }
    // What remains bounds the opening of the next file: with maxBytes 100 and a first file of 60
    // bytes, a second of 41 is refused as too large.
    qint64 left = maxBytes;
    for (const ListedEntry &entry : listed) {
        const QString shown = QFile::decodeName(entry.path);
        // "a/b/c" gives the folder "a/b" and the name "c"; for "c" the folder is empty, which
        // ListedFolders takes as the tree's top.
        const qsizetype slash = entry.path.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray() : entry.path.left(slash);
        const QByteArray name = entry.path.mid(slash + 1);
        const int source = folders.source(folder);
        const int copy = folders.copy(folder);
        if (source < 0 || copy < 0)
            return fail(QStringLiteral("Couldn't copy %1.").arg(shown));
        if (entry.isLink()) {
            QByteArray target(PATH_MAX + 1, '\0');
            const ssize_t n = ::readlinkat(source, name.constData(), target.data(), size_t(target.size()));
            if (n < 0 || n > PATH_MAX)
                return fail(QStringLiteral("Couldn't read the link %1.").arg(shown));
            // The digest of a link is that of its target's bytes alone, so the unused rest of the
            // buffer must go first. The link is then made from these same bytes, not from a second
            // reading.
            target.truncate(n);
            if (platform::crypto::sha256(target) != entry.digest)
                return fail(QStringLiteral("The link %1 differs from the update's signed manifest.").arg(shown));
            if (::symlinkat(target.constData(), copy, name.constData()) != 0
                || (owner.change && ::fchownat(copy, name.constData(), owner.uid, owner.gid, AT_SYMLINK_NOFOLLOW) != 0))
                return fail(QStringLiteral("Couldn't copy the link %1.").arg(shown));
            continue;
        }
        const platform::files::OpenedFile in = platform::files::openRegularFileAt(source, QFile::decodeName(name), left);
        if (!in) {
            return fail(in.refusal == platform::files::Refusal::TooLarge
                            ? QStringLiteral("The update's files are larger than %1 bytes together.").arg(maxBytes)
                            : QStringLiteral("Couldn't read %1: it is no regular file, or cannot be opened.").arg(shown));
        }
        // `size` becomes the number of bytes that went into the digest, not the one reported at
        // opening, so copyExactly copies as many as were checked.
        qint64 size = 0;
        if (digestOfOpenedFile(in.fd.get(), in.size, &size) != entry.digest)
            return fail(QStringLiteral("%1 differs from the update's signed manifest.").arg(shown));
        const FileDescriptor out = writeNew(copy, name, 0600);
        // The mode comes from the list and not from the file in the update, so an execute bit
        // changed there has no effect.
        if (!out.isOpen() || !copyExactly(in.fd.get(), out.get(), size) || !finishFile(out, installedFileMode(entry.mode)))
            return fail(QStringLiteral("Couldn't copy %1, or it changed while it was copied.").arg(shown));
        left -= size;
    }
    // The deepest folders first, the tree itself last; each opened again
    // from the copy's top, one at a time.
    folders.from = FileDescriptor();
    folders.to = FileDescriptor();
    // Parents stand before their children in `made`, so going backwards finishes "a/b" before "a".
    // Once a folder belongs to another user, that user could move what lies in it, so its children
    // must be done by then.
    for (qsizetype i = folders.made.size() - 1; i >= 0; --i) {
        const FileDescriptor made = openFolderBelow(to.get(), folders.made.at(i));
        const int fd = made.get();
        if (!made.isOpen() || !giveOwner(fd, owner) || ::fchmod(fd, kInstalledFolderMode) != 0 || ::fsync(fd) != 0)
            return fail(QStringLiteral("Couldn't finish the copy of %1.").arg(QFile::decodeName(folders.made.at(i))));
    }
    if (!giveOwner(to.get(), owner) || ::fchmod(to.get(), kInstalledFolderMode) != 0 || ::fsync(to.get()) != 0)
        return fail(QStringLiteral("Couldn't finish the copy of %1.").arg(QFile::decodeName(fromName)));
    return true;
}

// Moves by rename alone and copies nothing, so on failure the entry stays where it was. What is
// moved is `name` in `folderFd`; `originalPath` only goes into the note and the messages.
bool moveToOwnTrashAt(int folderFd, const QByteArray &name, const QString &originalPath, const QString &trashFolder,
                      QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The effective user must own the folder and neither group nor others may write it; otherwise
    // another user could exchange entries between these checks and the rename.
    const auto ownFolder = [](int fd) {
        struct stat st {};
        return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    if (trashFolder.isEmpty() || !QDir::isAbsolutePath(trashFolder) || !QDir().mkpath(trashFolder))
        return fail(QStringLiteral("there is no Trash folder"));
    // The Trash path may end in a link here; what counts is the owner and mode of the folder
    // reached, tested on the open descriptor.
    const FileDescriptor trash(::open(QFile::encodeName(trashFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!ownFolder(trash.get()))
        return fail(QStringLiteral("%1 is no folder of this user's alone").arg(trashFolder));
    FileDescriptor parts[2];
    const char *const partNames[2] = {"files", "info"};
    for (int i = 0; i < 2; ++i) {
        ::mkdirat(trash.get(), partNames[i], 0700);
        // Whether mkdirat just made the folder or found the name taken does not matter, as the
        // folder opened here is the one tested.
        parts[i] = openFolderAt(trash.get(), partNames[i]);
        if (!ownFolder(parts[i].get()))
            return fail(QStringLiteral("%1/%2 is no folder of this user's alone").arg(trashFolder, QLatin1String(partNames[i])));
    }
    struct stat entry {};
    struct stat files {};
    if (::fstatat(folderFd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(parts[0].get(), &files) != 0)
        return fail(QStringLiteral("%1 is gone").arg(originalPath));
    // A rename cannot cross file systems, so this is found out before any note is written.
    if (entry.st_dev != files.st_dev)
        return fail(QStringLiteral("%1 lies on another file system than %2").arg(originalPath, trashFolder));
    // Percent-encoding keeps "/" but turns a space into "%20" and a line break into "%0A", so no
    // name can add a line to the note.
    const QByteArray text = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(originalPath, "/") + "\nDeletionDate="
                          + QLocale::c().toString(platform::clock::now().toLocalTime(), QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8()
                          + '\n';
    // The note in "info" is made first, without replacing one: it holds the
    // name in "files" for this entry.
    for (int n = 1; n <= 9999; ++n) {
        // For "App" the names tried are "App", "App 2", "App 3" and so on up to "App 9999".
        const QByteArray trashed = n == 1 ? name : name + ' ' + QByteArray::number(n);
        const QByteArray note = trashed + ".trashinfo";
        struct stat taken {};
        // "files" is looked at as well, since an entry can lie there without a note in "info".
        if (::fstatat(parts[0].get(), trashed.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const FileDescriptor info(::openat(parts[1].get(), note.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info.isOpen()) {
            if (errno == EEXIST)
                continue;
            return fail(QStringLiteral("Couldn't write in %1/info: %2").arg(trashFolder, QString::fromLocal8Bit(std::strerror(errno))));
        }
        // The note is on disk before the entry moves, so a trashed entry has its original path
        // recorded. RENAME_NOREPLACE fails with EEXIST when the name was taken since the look
        // above, rather than replacing what is there.
        if (platform::files::writeAll(info.get(), text.constData(), text.size()) && ::fsync(info.get()) == 0
            && ::renameat2(folderFd, name.constData(), parts[0].get(), trashed.constData(), RENAME_NOREPLACE) == 0) {
            ::fsync(parts[0].get());
            ::fsync(folderFd);
            return true;
        }
        // Kept before unlinkat can change errno. The note goes in either case; after EEXIST the
        // next number is tried, and another error ends the attempt.
        const int failure = errno;
        ::unlinkat(parts[1].get(), note.constData(), 0);
        if (failure != EEXIST)
            return fail(QStringLiteral("Couldn't move %1 to %2: %3").arg(originalPath, trashFolder, QString::fromLocal8Bit(std::strerror(failure))));
    }
    return fail(QStringLiteral("every name for %1 is taken in %2").arg(originalPath, trashFolder));
}

bool removeTreeAt(int folderFd, const QByteArray &name)
{
    return removeBelow(folderFd, name, 0);
}

// The folder must belong to the effective user or to `owner`, and either hold `marker` as a
// regular file or be empty. Empty counts because a run stopped before it wrote the marker would
// leave just that. A folder with other contents and no marker is not claimed.
bool isFolderOfOurOwnAt(int folderFd, const QByteArray &name, const char *marker, uid_t owner)
{
    const FileDescriptor folder = openFolderAt(folderFd, name);
    struct stat st {};
    if (!folder.isOpen() || ::fstat(folder.get(), &st) != 0 || (st.st_uid != ::geteuid() && st.st_uid != owner))
        return false;
    struct stat mark {};
    if (::fstatat(folder.get(), marker, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode))
        return true;
    const auto names = namesInFolder(folder.get());
    // A folder that cannot be listed counts as not ours.
    return names && names->isEmpty();
}

namespace {

// Whether a folder or file of a trusted tree's path is held safely.
bool heldSafely(const struct stat &st, uid_t treeOwner, bool stickyWritableAllowed)
{
    // The tree's owner is accepted beside root because the tree is that user's to change anyway.
    if (st.st_uid != 0 && st.st_uid != treeOwner)
        return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    // A folder of mode 1777, as "/tmp" commonly has, passes only where the caller allows it; a
    // file does not pass this way.
    return stickyWritableAllowed && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

} // namespace

// Opens the path from "/" down, one name at a time, and judges owners and modes afterwards, since
// the tree's owner, against whom the folders above are measured, is known only once the tree is
// open. The descriptors handed back are the ones that were judged, so later steps should use them
// and not the path.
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
    // One state more than names: states[0] is "/", and states[i] belongs to names[i - 1].
    QList<struct stat> states;
    QString reached = QStringLiteral("/");
    folders.emplace_back(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray &name : names) {
        struct stat st {};
        // Tests the folder opened in the round before, so a name that cannot be opened is reported
        // one round later, with `reached` already naming it. The last one is tested after the
        // loop.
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
        // For "/opt/x/app" there are four states, so "/" and "/opt" may be sticky and open to all,
        // while "/opt/x" and the tree may not.
        if (!heldSafely(states.at(i), owner, aboveParent))
            return refuse(QStringLiteral("%1 may be changed by users other than root and the owner of %2.").arg(path, tree));
    }
    struct stat info {};
    // Checked on its own, because a folder's mode does not stop others from writing into a file
    // that already lies in it. A link under this name is no regular file and is refused.
    if (::fstatat(folders.back().get(), "Info.plist", &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
        || !heldSafely(info, owner, false))
        return refuse(QStringLiteral("%1/Info.plist is missing or may be changed by users other than root and its owner.").arg(tree));

    TrustedTree trusted;
    trusted.tree = std::move(folders.back());
    // "/" was refused at the start, so `folders` holds at least two descriptors and the parent
    // exists.
    trusted.parent = std::move(folders[folders.size() - 2]);
    trusted.name = names.constLast();
    trusted.uid = owner;
    trusted.gid = treeState.st_gid;
    return trusted;
}

} // namespace update
