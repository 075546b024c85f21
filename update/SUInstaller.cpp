#include "update/SUInstaller.h"

#include "platform/foundation/Files.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUDSAVerifier.h"
#include "update/SUHost.h"
#include "update/SULog.h"
#include "update/SUStandardVersionComparator.h"
#include "update/SUTreeFiles.h"
#include "update/SUUnarchiver.h"
#include "update/SUUpdateLeftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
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

// The walk for the source, through descriptors: no link is followed, and
// each "Info.plist" looked at is read as readPropertyListAt reads it (a FIFO,
// a device, a link or an outsized file there is no tree of the host's).
struct SourceSearch {
    QString treeName;     // the host tree's file name
    QString treeBaseName; // the same without extension
    QString hostName;     // the host's name with the tree's extension
    QString identifier;
    std::optional<QString> lastPackage; // relative to the update folder

    static bool isPackageName(const QString &name)
    {
        const QString suffix = QFileInfo(name).suffix();
        return suffix == QLatin1String("pkg") || suffix == QLatin1String("mpkg");
    }

    bool holdsIdentifier(int folderFd) const
    {
        if (identifier.isEmpty())
            return false;
        const auto info = readPropertyListAt(folderFd, QStringLiteral("Info.plist"));
        return info && info->value(QStringLiteral("CFBundleIdentifier")).toString() == identifier;
    }

    // The source found below the folder `folderFd` (at `relative` in the
    // update folder), with *isPackage; none to go on.
    std::optional<QString> walk(int folderFd, const QString &relative, bool *isPackage, int depth)
    {
        const auto names = namesInFolder(folderFd);
        if (depth > 64 || !names)
            return std::nullopt;
        for (const QByteArray &native : *names) {
            const QString name = QFile::decodeName(native);
            const QString path = relative.isEmpty() ? name : relative + u'/' + name;
            struct stat st {};
            const bool realFolder = ::fstatat(folderFd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            const FileDescriptor folder = realFolder ? openFolderAt(folderFd, native) : FileDescriptor();
            if (folder.isOpen() && (name == treeName || name == hostName || holdsIdentifier(folder.get()))) {
                *isPackage = false;
                return path;
            }
            if (isPackageName(name)) {
                if (QFileInfo(name).completeBaseName() == treeBaseName) {
                    *isPackage = true;
                    return path;
                }
                lastPackage = path;
            }
            if (folder.isOpen()) {
                if (auto found = walk(folder.get(), path, isPackage, depth + 1))
                    return found;
            }
        }
        return std::nullopt;
    }
};

// The source in the update folder `folderFd` for `host`, relative to it
// (see installSourcePathInUpdateFolder).
std::optional<QString> sourceInFolderAt(int folderFd, const SUHost &host, bool *isPackage)
{
    bool package = false;
    const QFileInfo tree(host.bundlePath());
    SourceSearch search;
    search.treeName = tree.fileName();
    search.treeBaseName = tree.completeBaseName();
    search.hostName = tree.suffix().isEmpty() ? host.name() : host.name() + u'.' + tree.suffix();
    search.identifier = host.identifier();
    std::optional<QString> found = search.walk(folderFd, QString(), &package, 0);
    if (!found && search.lastPackage) {
        found = search.lastPackage;
        package = true;
    }
    if (isPackage)
        *isPackage = package;
    return found;
}

SUError packageError()
{
    return {SUMissingInstallerToolError, QStringLiteral("The update is an installer package (.pkg), which only macOS's installer opens; "
                                                        "Glimmora on Linux is updated from an archive of its program folder."), {}};
}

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
// in it, who gets the new tree, and how the new tree gets into the staging
// folder.
struct InstallPlace {
    QString target;
    int folder = -1;
    QByteArray name;
    TreeOwner owner;            // the new tree's owner (unchanged: this process)
    uid_t treeOwner = uid_t(-1); // whose stale staging folder may go
    // Copies the new tree into the staging folder `stageFd` as `name`; an
    // error (logged already) when it cannot or may not.
    std::function<std::optional<SUError>(int stageFd, const QByteArray &name)> copyIn;
    // The Trash the old tree may go to, only when it is this process's own
    // on the tree's file system (moveToOwnTrashAt); empty: the desktop's
    // Trash of this process's user, as Qt finds it.
    QString ownTrash;
};

// Copies the tree at the path `source` as copyTreeAt copies, for an install
// with this process's user's rights.
std::function<std::optional<SUError>(int, const QByteArray &)> copyFromPath(const QString &source, const QString &target)
{
    return [source, target](int stageFd, const QByteArray &name) -> std::optional<SUError> {
        const QFileInfo sourceInfo(source);
        const FileDescriptor sourceFolder = openFolderAt(AT_FDCWD, QFile::encodeName(sourceInfo.absolutePath()));
        QString reason;
        if (!sourceFolder.isOpen()
            || !copyTreeAt(sourceFolder.get(), QFile::encodeName(sourceInfo.fileName()), stageFd, name, TreeOwner{}, &reason)) {
            SULog(reason.isEmpty() ? QStringLiteral("Couldn't open %1.").arg(sourceInfo.absolutePath()) : reason);
            return copyFailedError(source, target);
        }
        return std::nullopt;
    };
}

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
    if (auto refused = place.copyIn(stage, name)) {
        discard();
        return refused;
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
    if (place.ownTrash.isEmpty())
        moveOldTreeToTrash(oldCopy);
    else if (!moveToOwnTrashAt(parent, oldName, oldCopy, place.ownTrash, &reason))
        SULog(QStringLiteral("Updater error: couldn't move %1 to the trash (%2); it stays beside the tree.").arg(oldCopy, reason));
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
    const FileDescriptor folder = openFolderAt(AT_FDCWD, QFile::encodeName(updateFolder));
    if (isPackage)
        *isPackage = false;
    const auto found = folder.isOpen() ? sourceInFolderAt(folder.get(), host, isPackage) : std::nullopt;
    if (!found)
        return std::nullopt;
    return QDir::cleanPath(updateFolder + u'/' + *found);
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
        return packageError();
    if (auto refused = checkNewTree(*source, host))
        return refused;
    if (sourcePath)
        *sourcePath = *source;
    return std::nullopt;
}

std::optional<SUError> SUInstaller::checkNewTree(const QString &tree, const SUHost &host)
{
    const QVariantMap info = readPropertyListAt(AT_FDCWD, tree + QStringLiteral("/Info.plist")).value_or(QVariantMap());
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
    place.copyIn = copyFromPath(source, target);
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
    const auto info = readPropertyListAt(trusted->tree.get(), QStringLiteral("Info.plist"), &reason);
    if (!info) {
        SULog(reason);
        return untrustedTreeError(reason);
    }
    const SUError improperlySigned{SUSignatureError,
                                   QStringLiteral("An error occurred while extracting the archive. Please try again later."),
                                   QStringLiteral("The update is improperly signed.")};
    const SUHost host(tree, *info);
    // Only the installed tree's own key can prove an update here: the feed's
    // DSA signature never reaches this process, and nothing of the user's
    // side names a key.
    const QByteArray key = publicKeyDerFromText(host.objectForInfoDictionaryKey(QLatin1String(kTreePublicKeyKey)).toString());
    if (key.isEmpty())
        return improperlySigned;
    // The update folder is the user's: reached from "/" without a link, and
    // everything in it through descriptors of its folders.
    const FileDescriptor folder = openFolderPathWithoutLinks(updateFolder);
    if (!folder.isOpen()) {
        SULog(QStringLiteral("Couldn't open %1 without following a link.").arg(updateFolder));
        return missingUpdateError();
    }
    bool isPackage = false;
    const auto found = sourceInFolderAt(folder.get(), host, &isPackage);
    if (!found)
        return missingUpdateError();
    if (isPackage)
        return packageError();
    const QString source = updateFolder + u'/' + *found;
    const QByteArray relative = QFile::encodeName(*found);
    const qsizetype slash = relative.lastIndexOf('/');
    const FileDescriptor sourceFolder = slash < 0 ? openFolderBelow(folder.get(), QByteArray()) : openFolderBelow(folder.get(), relative.left(slash));
    const QByteArray sourceName = relative.mid(slash + 1);
    const FileDescriptor sourceTree = sourceFolder.isOpen() ? openFolderAt(sourceFolder.get(), sourceName) : FileDescriptor();
    // The manifest is proved before anything else of the update is read;
    // the copy then takes what it lists and nothing more.
    QMap<QByteArray, QByteArray> proved{{kTreeManifestName, {}}, {kTreeSignatureName, {}}};
    const auto listed = sourceTree.isOpen() ? provedTreeManifestAt(sourceTree.get(), key, &proved[kTreeManifestName],
                                                                   &proved[kTreeSignatureName], &reason)
                                            : std::nullopt;
    if (!listed) {
        SULog(QStringLiteral("Code signature check on update failed: %1").arg(sourceTree.isOpen() ? reason : QStringLiteral("the update cannot be opened")));
        return improperlySigned;
    }
    InstallPlace place;
    place.target = tree;
    place.folder = trusted->parent.get();
    place.name = trusted->name;
    place.owner = TreeOwner{true, trusted->uid, trusted->gid};
    place.treeOwner = trusted->uid;
    place.copyIn = [&](int stageFd, const QByteArray &name) -> std::optional<SUError> {
        QString why;
        if (copyListedTreeAt(sourceFolder.get(), sourceName, *listed, proved, stageFd, name, place.owner,
                             SUUnarchiver::kMaxBytes, &why))
            return std::nullopt;
        SULog(QStringLiteral("Code signature check on update failed: %1").arg(why));
        return improperlySigned;
    };
    // Root's own Trash (its home from its password entry: the helper sets
    // nothing else), and only on the tree's file system.
    place.ownTrash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    return installInto(source, place, host.version(), [&](const QString &staged) -> std::optional<SUError> {
        // The copy is this process's own, in a folder only it can enter:
        // what it checks is what goes in.
        QString error;
        if (!SUCodeSigningVerifier::codeSignatureIsValidAtPath(staged, tree, &error)) {
            SULog(QStringLiteral("Code signature check on update failed: %1").arg(error));
            return improperlySigned;
        }
        // The identifier and the version, of the proved copy only.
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
    // The helper follows no link on the way to the update: it gets the real path.
    const QString realFolder = QFileInfo(updateFolder).canonicalFilePath();
    privileged.start(pkexec, {helper, QLatin1String(kInstallAsOwnerOption), realFolder.isEmpty() ? updateFolder : realFolder, target});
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
