/*
 * Clears away what an interrupted update left on disk and passes a failed install's message on to
 * the next run. The sweep first tries the update lock, then looks in the application-support
 * folder, then beside the tree. Names alone don't condemn a folder: it must also hold the marker
 * that markFolder writes, so a folder has to be marked before the sweep can recognise it. Failed
 * removals are logged and left out of the count.
 */
#include "update/SUUpdateLeftovers.h"

#include "update/SUHost.h"
#include "update/SULog.h"
#include "update/SUTreeFiles.h"

#include "platform/foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace update {
namespace {

bool isRealFolder(const QString &path)
{
    // lstat looks at the entry itself, so a link to a folder doesn't count as a folder.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QString stagingPathFor(const QString &target)
{
    // For "/opt/App" this gives "/opt/.App.incoming", in the same folder as the target.
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".incoming");
}

bool markFolder(const QString &folder, const char *marker)
{
    const QByteArray path = QFile::encodeName(folder + u'/' + QLatin1String(marker));
    // Without O_EXCL a marker that already exists counts as success; O_NOFOLLOW makes the call
    // fail when the name is a link.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool removeFolderOfOurOwn(const QString &path)
{
    return removeTreeAt(AT_FDCWD, QFile::encodeName(path));
}

UpdateLock::UpdateLock(const QString &appSupport, bool wait)
{
    // The lock sits on the folder itself, so no lock file is needed, but a missing folder leaves
    // held() false even when `wait` is set.
    const int fd = ::open(QFile::encodeName(appSupport).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // A signal can interrupt flock before the lock is granted; only that case is tried again.
    int result;
    do {
        result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

UpdateLock::~UpdateLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

void noteInstallFailure(const QString &appSupport, const QString &text)
{
    const QString note = appSupport + u'/' + QLatin1String(kInstallFailureNote);
    QString error;
    if (!platform::files::writeAtomically(note, text.toUtf8(), 0600, &error))
        SULog(QStringLiteral("Couldn't write %1: %2").arg(note, error));
}

QString takeInstallFailure(const QString &appSupport)
{
    const QString note = appSupport + u'/' + QLatin1String(kInstallFailureNote);
    if (!isRegularFile(note))
        return {};
    QFile file(note);
    // A note is a sentence or two: a larger file is none of the helper's.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(64 * 1024)).trimmed() : QString();
    file.close();
    // The note goes even when it couldn't be read or was blank, so it can't come back at every
    // start.
    if (!QFile::remove(note))
        SULog(QStringLiteral("Couldn't remove %1").arg(note));
    return text;
}

int removeUpdateLeftovers(const SUHost &host)
{
    const QString appSupport = host.appSupportPath();
    const bool hasAppSupport = QFileInfo(appSupport).isDir();
    // Held until the function returns, so a helper that waits for the lock starts only after the
    // sweep. Without an application-support folder there is nothing to lock, and the part beside
    // the tree still runs.
    UpdateLock lock(appSupport, false);
    if (hasAppSupport && !lock.held())
        return 0; // a helper is at work
    int removed = 0;
    const auto remove = [&removed](const QString &path, bool ok) {
        if (ok)
            ++removed;
        else
            SULog(QStringLiteral("Couldn't remove %1, left by an earlier update.").arg(path));
    };
    if (hasAppSupport) {
        const QStringList names =
            QDir(appSupport).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QString path = appSupport + u'/' + name;
            if (isRealFolder(path) && isRegularFile(path + u'/' + QLatin1String(kDownloadFolderMarker)))
                remove(path, removeFolderOfOurOwn(path));
            else if ((name == QLatin1String(kCopiedHelperName)
                      || name.startsWith(u'.' + QLatin1String(kCopiedHelperName) + u'.'))
                     && isRegularFile(path))
                remove(path, QFile::remove(path));
        }
    }
    const QString tree = host.bundlePath();
    const QFileInfo treeInfo(tree);
    // The marker check and the removal both go through this open folder, so they act in the same
    // parent even if its path changes meanwhile.
    const FileDescriptor besideTree = openFolderAt(AT_FDCWD, QFile::encodeName(treeInfo.absolutePath()));
    const QByteArray staging = QFile::encodeName(QFileInfo(stagingPathFor(tree)).fileName());
    if (besideTree.isOpen() && isFolderOfOurOwnAt(besideTree.get(), staging, kStagingMarker, ::geteuid()))
        remove(stagingPathFor(tree), removeTreeAt(besideTree.get(), staging));
    // The last suffix is dropped: for a tree "App.app" the prefix is "App (", which matches "App
    // (1.0)".
    const QString setAsidePrefix = treeInfo.completeBaseName() + QStringLiteral(" (");
    const QStringList beside = QDir(treeInfo.absolutePath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : beside) {
        const QString path = treeInfo.absolutePath() + u'/' + name;
        if (name.startsWith(setAsidePrefix) && isRealFolder(path)
            && isRegularFile(path + u'/' + QLatin1String(kSetAsideMarker)))
            remove(path, QFile::moveToTrash(path));
    }
    if (removed > 0)
        SULog(QStringLiteral("Removed %1 things an interrupted update left.").arg(removed));
    return removed;
}

int removeUpdateLeftoversOfRunningTree()
{
    const QString tree = SUHost::runningProgramTree();
    if (tree.isEmpty())
        return 0;
    const SUHost host(tree);
    return removeUpdateLeftovers(host);
}

} // namespace update
