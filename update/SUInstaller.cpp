#include "update/SUInstaller.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUDSAVerifier.h"
#include "update/SUHost.h"
#include "update/SULog.h"
#include "update/SUStandardVersionComparator.h"
#include "update/SUTreeFiles.h"
#include "update/SUUpdateLeftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <stdio.h>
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

std::function<void(const char *)> &stepHook()
{
    static std::function<void(const char *)> hook;
    return hook;
}

void reached(const char *step)
{
    if (stepHook())
        stepHook()(step);
}

SUError missingUpdateError()
{
    return {SUMissingUpdateError, QStringLiteral("Couldn't find an appropriate update in the downloaded package."), {}};
}

SUError copyFailedError(const QString &source, const QString &target)
{
    return {SUFileCopyFailure, QStringLiteral("Couldn't copy %1 to %2.").arg(source, target), {}};
}

// Puts the empty file `marker` in the folder `name` of `folderFd`.
bool markAt(int folderFd, const QByteArray &name, const char *marker)
{
    const FileDescriptor folder = openFolderAt(folderFd, name);
    return folder.isOpen()
        && FileDescriptor(::openat(folder.get(), marker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)).isOpen();
}

// The name for the old tree `treeName` in `folderFd`: "<name> (<version>)",
// the version reduced to letters, digits and ".-_()" ("old" when empty),
// then "<that> 2" up to 999 while taken.
QByteArray oldCopyName(int folderFd, const QString &treeName, const QString &version)
{
    QString reduced;
    for (const QChar c : version) {
        if (c.isLetterOrNumber() || QStringLiteral(".-_()").contains(c))
            reduced.append(c);
    }
    if (reduced.isEmpty())
        reduced = QStringLiteral("old");
    const QFileInfo info(treeName);
    const QString base = info.completeBaseName() + QStringLiteral(" (") + reduced + u')';
    const QString extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    struct stat st {};
    QByteArray name = QFile::encodeName(base + extension);
    for (int n = 2; n <= 999 && ::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++n)
        name = QFile::encodeName(base + u' ' + QString::number(n) + extension);
    return name;
}

// Sends the old tree at `path` to the Trash of this process's user. Qt's
// Trash needs the user's data folder: without it (root's, often) it would put
// the tree in the working folder, so that folder is made first; a tree that
// cannot go stays where it is.
void moveOldTreeToTrash(const QString &path)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome) || !QFile::moveToTrash(path))
        SULog(QStringLiteral("Updater error: couldn't move %1 to the trash. This is often a sign of a permissions error.")
                  .arg(path));
}

// Makes the staging folder `name` in `folderFd`, 0700 and marked as the
// program's own. A stale one of the program's own (or of `treeOwner`) goes
// first; anything else under that name refuses.
std::optional<FileDescriptor> makeStaging(int folderFd, const QByteArray &name, uid_t treeOwner, QString *error)
{
    if (::mkdirat(folderFd, name.constData(), 0700) != 0) {
        if (errno != EEXIST || !isFolderOfOurOwnAt(folderFd, name, kStagingMarker, treeOwner)) {
            *error = QStringLiteral("%1 stands beside the tree and is not the update's own; remove it and try again.")
                         .arg(QFile::decodeName(name));
            return std::nullopt;
        }
        if (!removeTreeAt(folderFd, name) || ::mkdirat(folderFd, name.constData(), 0700) != 0) {
            *error = QStringLiteral("Couldn't replace %1, left by an earlier update.").arg(QFile::decodeName(name));
            return std::nullopt;
        }
    }
    FileDescriptor staging = openFolderAt(folderFd, name);
    struct stat st {};
    if (!staging.isOpen() || ::fstat(staging.get(), &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(staging.get(), 0700) != 0
        || !FileDescriptor(::openat(staging.get(), kStagingMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600))
                .isOpen()) {
        *error = QStringLiteral("Couldn't make the staging folder %1.").arg(QFile::decodeName(name));
        return std::nullopt;
    }
    return staging;
}

// Where an install works: the target's folder held open, the target's name
// in it, and who gets the new tree.
struct InstallPlace {
    QString target;
    int folder = -1;
    QByteArray name;
    TreeOwner owner;            // the new tree's owner (unchanged: this process)
    uid_t treeOwner = uid_t(-1); // whose stale staging folder may go
};

// The install itself, every step inside the target's folder made through its
// descriptor: the source copied into a staging folder of this process's own
// beside the target, judged by `checkStaged` there, swapped in by one
// rename, the old tree set aside under its version's name and sent to the
// Trash.
std::optional<SUError> installInto(const QString &source, const InstallPlace &place, const QString &oldVersion,
                                   const std::function<std::optional<SUError>(const QString &staged)> &checkStaged)
{
    const int parent = place.folder;
    const QByteArray &name = place.name;
    const QByteArray stagingName = '.' + name + ".incoming";
    QString reason;
    const auto staging = makeStaging(parent, stagingName, place.treeOwner, &reason);
    if (!staging) {
        SULog(reason);
        return copyFailedError(source, place.target);
    }
    const int stage = staging->get();
    const auto discard = [&] {
        removeTreeAt(stage, name);
        ::unlinkat(stage, kStagingMarker, 0);
        ::unlinkat(parent, stagingName.constData(), AT_REMOVEDIR);
    };
    reached("staging");
    const QFileInfo sourceInfo(source);
    const FileDescriptor sourceFolder = openFolderAt(AT_FDCWD, QFile::encodeName(sourceInfo.absolutePath()));
    if (!sourceFolder.isOpen()
        || !copyTreeAt(sourceFolder.get(), QFile::encodeName(sourceInfo.fileName()), stage, name, place.owner, &reason)) {
        SULog(reason.isEmpty() ? QStringLiteral("Couldn't open %1.").arg(sourceInfo.absolutePath()) : reason);
        discard();
        return copyFailedError(source, place.target);
    }
    if (checkStaged) {
        if (auto refused = checkStaged(pathThroughDescriptor(stage, QFile::decodeName(name)))) {
            discard();
            return refused;
        }
    }
    reached("staged");
    const QByteArray oldName = oldCopyName(parent, QFile::decodeName(name), oldVersion);
    const QString oldCopy = QFileInfo(place.target).absolutePath() + u'/' + QFile::decodeName(oldName);
    if (::renameat2(stage, name.constData(), parent, name.constData(), RENAME_EXCHANGE) == 0) {
        // The new tree is in place; the old one is in the staging folder.
        ::fsync(parent);
        if (!markAt(stage, name, kSetAsideMarker))
            SULog(QStringLiteral("Couldn't mark the old tree as set aside."));
        reached("swapped");
        if (::renameat2(stage, name.constData(), parent, oldName.constData(), RENAME_NOREPLACE) != 0) {
            SULog(QStringLiteral("Couldn't move the old tree to %1.").arg(oldCopy));
            return std::nullopt; // installed; the next start removes the staging folder
        }
    } else {
        // Two renames, the first undone when the second fails.
        if (::renameat2(parent, name.constData(), parent, oldName.constData(), RENAME_NOREPLACE) != 0) {
            discard();
            return SUError{SUFileCopyFailure, QStringLiteral("Couldn't move %1 to %2.").arg(place.target, oldCopy), {}};
        }
        if (::renameat2(stage, name.constData(), parent, name.constData(), RENAME_NOREPLACE) != 0) {
            ::renameat2(parent, oldName.constData(), parent, name.constData(), RENAME_NOREPLACE);
            discard();
            return copyFailedError(source, place.target);
        }
        if (!markAt(parent, oldName, kSetAsideMarker))
            SULog(QStringLiteral("Couldn't mark %1 as set aside.").arg(oldCopy));
        reached("swapped");
    }
    ::unlinkat(stage, kStagingMarker, 0);
    ::unlinkat(parent, stagingName.constData(), AT_REMOVEDIR);
    ::fsync(parent);
    reached("set-aside");
    moveOldTreeToTrash(oldCopy);
    reached("trashed");
    return std::nullopt;
}

} // namespace

bool SUInstaller::copyTree(const QString &from, const QString &to, QString *error)
{
    const QFileInfo source(from);
    const QFileInfo target(to);
    const FileDescriptor fromFolder = openFolderAt(AT_FDCWD, QFile::encodeName(source.absolutePath()));
    const FileDescriptor toFolder = openFolderAt(AT_FDCWD, QFile::encodeName(target.absolutePath()));
    const QByteArray toName = QFile::encodeName(target.fileName());
    struct stat st {};
    QString reason;
    if (!fromFolder.isOpen() || !toFolder.isOpen()) {
        reason = QStringLiteral("Couldn't open the folders of %1 and %2.").arg(from, to);
    } else if (::fstatat(toFolder.get(), toName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        reason = QStringLiteral("%1 exists already.").arg(to);
    } else if (copyTreeAt(fromFolder.get(), QFile::encodeName(source.fileName()), toFolder.get(), toName, TreeOwner{}, &reason)) {
        ::fsync(toFolder.get());
        return true;
    } else {
        removeTreeAt(toFolder.get(), toName);
    }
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

namespace update {

void SUInstaller::setStepHookForTesting(std::function<void(const char *step)> hook)
{
    stepHook() = std::move(hook);
}

std::optional<SUError> SUInstaller::checkUpdateFolder(const QString &updateFolder, const SUHost &host, QString *sourcePath)
{
    bool isPackage = false;
    const auto source = installSourcePathInUpdateFolder(updateFolder, host, &isPackage);
    if (!source)
        return missingUpdateError();
    if (isPackage)
        return SUError{SUMissingInstallerToolError, QStringLiteral("The update is an installer package (.pkg), which only macOS's installer opens; "
                                                                     "Glimmora on Linux is updated from an archive of its program folder."), {}};
    if (auto refused = checkNewTree(*source, host))
        return refused;
    if (sourcePath)
        *sourcePath = *source;
    return std::nullopt;
}

std::optional<SUError> SUInstaller::checkNewTree(const QString &tree, const SUHost &host)
{
    const QVariantMap info =
        platform::plist::readFile(tree + QStringLiteral("/Info.plist")).value_or(QVariant()).toMap();
    const QString newVersion = info.value(QStringLiteral("CFBundleVersion")).toString();
    if (info.value(QStringLiteral("CFBundleIdentifier")).toString() != host.identifier() || newVersion.isEmpty())
        return missingUpdateError();
    if (SUStandardVersionComparator::defaultComparator().compareVersion(host.version(), newVersion) > 0)
        return SUError{SUDowngradeError,
                       QStringLiteral("Updater: Possible attack in progress! Attempting to \"upgrade\" from %1 to %2. "
                                      "Aborting update.")
                           .arg(host.version(), newVersion),
                       {}};
    return std::nullopt;
}

std::optional<SUError> SUInstaller::installFromUpdateFolder(const QString &updateFolder, const SUHost &host)
{
    QString source;
    if (auto refused = checkUpdateFolder(updateFolder, host, &source))
        return refused;
    const QString target = host.installationPath();
    const QFileInfo targetInfo(target);
    const FileDescriptor folder = openFolderAt(AT_FDCWD, QFile::encodeName(targetInfo.absolutePath()));
    if (!folder.isOpen()) {
        SULog(QStringLiteral("Couldn't open %1.").arg(targetInfo.absolutePath()));
        return copyFailedError(source, target);
    }
    InstallPlace place;
    place.target = target;
    place.folder = folder.get();
    place.name = QFile::encodeName(targetInfo.fileName());
    place.treeOwner = ::geteuid();
    return installInto(source, place, host.version(), {});
}

namespace {

SUError authenticatedCopyFailed(const QString &updateFolder, const QString &target)
{
    return {SUAuthenticationFailure,
            QStringLiteral("Authenticated file copy from %1 to %2 failed.").arg(updateFolder, target), {}};
}

SUError untrustedTreeError(const QString &reason)
{
    return {SUAuthenticationFailure,
            QStringLiteral("The update can't be installed with administrator rights: %1 Only root and the program's "
                           "owner may be able to change its folder and every folder above it.")
                .arg(reason),
            {}};
}

} // namespace

std::optional<SUError> SUInstaller::checkTreeTrusted(const QString &tree)
{
    QString reason;
    const QString real = QFileInfo(tree).canonicalFilePath();
    if (openTrustedTree(real.isEmpty() ? tree : real, &reason))
        return std::nullopt;
    return untrustedTreeError(reason);
}

std::optional<SUError> SUInstaller::installAsOwner(const QString &updateFolder, const QString &tree)
{
    // Nothing is read from the tree before it is known that only root and
    // its owner can change it and the folders above it.
    QString reason;
    const auto trusted = openTrustedTree(tree, &reason);
    if (!trusted) {
        SULog(reason);
        return untrustedTreeError(reason);
    }
    const SUError improperlySigned{SUSignatureError,
                                   QStringLiteral("An error occurred while extracting the archive. Please try again later."),
                                   QStringLiteral("The update is improperly signed.")};
    const SUHost host(tree);
    // Only the installed tree's own key can prove an update here: the feed's
    // DSA signature never reaches this process, and nothing of the user's
    // side names a key.
    if (publicKeyDerFromText(host.objectForInfoDictionaryKey(QLatin1String(kTreePublicKeyKey)).toString()).isEmpty())
        return improperlySigned;
    QString source;
    if (auto refused = checkUpdateFolder(updateFolder, host, &source))
        return refused;
    InstallPlace place;
    place.target = tree;
    place.folder = trusted->parent.get();
    place.name = trusted->name;
    place.owner = TreeOwner{true, trusted->uid, trusted->gid};
    place.treeOwner = trusted->uid;
    return installInto(source, place, host.version(), [&](const QString &staged) -> std::optional<SUError> {
        // The copy is this process's own, in a folder only it can enter:
        // what it checks is what goes in.
        QString error;
        if (!SUCodeSigningVerifier::codeSignatureIsValidAtPath(staged, tree, &error)) {
            SULog(QStringLiteral("Code signature check on update failed: %1").arg(error));
            return improperlySigned;
        }
        // The version again, of the copy: the source may have changed since.
        return checkNewTree(staged, host);
    });
}

std::optional<SUError> SUInstaller::installWithAuthorization(const QString &updateFolder, const SUHost &host)
{
    // What can be refused without rights is refused before anyone is asked.
    if (auto refused = checkUpdateFolder(updateFolder, host, nullptr))
        return refused;
    // The tree as the privileged helper finds it: by its real path.
    const QString target = QFileInfo(host.installationPath()).canonicalFilePath();
    if (auto refused = checkTreeTrusted(host.installationPath()))
        return refused;
    const SUError noPermission{SUAuthenticationFailure, QStringLiteral("Couldn't get permission to authenticate."), {}};
    const QString pkexec = SUHost::pkexecPath();
    const QString helper = target + QStringLiteral("/libexec/finish_installation");
    if (pkexec.isEmpty() || !QFileInfo(helper).isFile()) {
        SULog(QStringLiteral("Updater Error: no pkexec, or no %1, to install over %2 with its owner's rights.").arg(helper, target));
        return noPermission;
    }
    QProcess privileged;
    privileged.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    privileged.start(pkexec, {helper, QLatin1String(kInstallAsOwnerOption), updateFolder, target});
    if (!privileged.waitForStarted(-1)) {
        SULog(QStringLiteral("Updater Error: couldn't start %1.").arg(pkexec));
        return noPermission;
    }
    privileged.waitForFinished(-1);
    const QByteArray output = privileged.readAllStandardError().trimmed();
    if (!output.isEmpty())
        SULog(QStringLiteral("pkexec: %1").arg(QString::fromLocal8Bit(output)));
    if (privileged.exitStatus() != QProcess::NormalExit)
        return authenticatedCopyFailed(updateFolder, target);
    // pkexec's own answers: the password dialog dismissed, or not authorised.
    if (privileged.exitCode() == 126 || privileged.exitCode() == 127)
        return SUError{SUAuthenticationFailure,
                       QStringLiteral("%1 was not updated: the administrator's password was not given or not accepted. Choose "
                                      "\u201cCheck for Updates\u2026\u201d to try again.")
                           .arg(host.name()),
                       {}};
    if (privileged.exitCode() != 0)
        return authenticatedCopyFailed(updateFolder, target);
    return std::nullopt;
}

} // namespace update
