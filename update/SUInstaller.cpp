#include "update/SUInstaller.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUDSAVerifier.h"
#include "update/SUHost.h"
#include "update/SULog.h"
#include "update/SUStandardVersionComparator.h"
#include "update/SUUpdateLeftovers.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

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

bool syncFolder(const QByteArray &path);

SUError missingUpdateError()
{
    return {SUMissingUpdateError, QStringLiteral("Couldn't find an appropriate update in the downloaded package."), {}};
}

// Marks the old tree, once it has left the target's name, as one the helper
// set aside: a sweep after a killed helper sends it to the Trash.
void markSetAside(const QString &oldTree)
{
    if (!markFolder(oldTree, kSetAsideMarker))
        SULog(QStringLiteral("Couldn't mark %1 as set aside.").arg(oldTree));
}

// Swaps two paths in one step; false (errno set) when the file system
// cannot, or either is missing.
bool exchange(const QByteArray &a, const QByteArray &b)
{
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0;
}

bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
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
    bool ok = platform::files::copyContents(in, out);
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

namespace update {

void SUInstaller::setStepHookForTesting(std::function<void(const char *step)> hook)
{
    stepHook() = std::move(hook);
}

QString SUInstaller::oldCopyPath(const QString &target, const QString &version)
{
    QString reduced;
    for (const QChar c : version) {
        if (c.isLetterOrNumber() || QStringLiteral(".-_()").contains(c))
            reduced.append(c);
    }
    if (reduced.isEmpty())
        reduced = QStringLiteral("old");
    const QFileInfo info(target);
    const QString base = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(" (") + reduced + u')';
    const QString extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    struct stat st {};
    QString path = base + extension;
    for (int n = 2; n <= 999 && ::lstat(QFile::encodeName(path).constData(), &st) == 0; ++n)
        path = base + u' ' + QString::number(n) + extension;
    return path;
}

std::optional<SUError> SUInstaller::checkUpdateFolder(const QString &updateFolder, const SUHost &host, QString *sourcePath)
{
    bool isPackage = false;
    const auto source = installSourcePathInUpdateFolder(updateFolder, host, &isPackage);
    if (!source)
        return missingUpdateError();
    if (isPackage)
        return SUError{SUMissingInstallerToolError, QStringLiteral("Couldn't find Apple's installer tool!"), {}};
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

std::optional<SUError> SUInstaller::installFromUpdateFolder(const QString &updateFolder, const SUHost &host,
                                                            const StagedCheck &checkStaged)
{
    QString source;
    if (auto refused = checkUpdateFolder(updateFolder, host, &source))
        return refused;

    const QString target = host.installationPath();
    const QFileInfo targetInfo(target);
    const QString staging = stagingPathFor(target);
    removeFolderOfOurOwn(staging); // a copy a killed helper left
    QString reason;
    if (!copyTree(source, staging, &reason)) {
        SULog(reason);
        return SUError{SUFileCopyFailure, QStringLiteral("Couldn't copy %1 to %2.").arg(source, target), {}};
    }
    if (checkStaged) {
        if (auto refused = checkStaged(staging)) {
            removeFolderOfOurOwn(staging);
            return refused;
        }
    }
    reached("staged");
    const QByteArray nativeTarget = QFile::encodeName(target);
    const QByteArray nativeStaging = QFile::encodeName(staging);
    const QString oldCopy = oldCopyPath(target, host.version());
    const QByteArray nativeOld = QFile::encodeName(oldCopy);
    if (exchange(nativeStaging, nativeTarget)) {
        // The new tree is in place; the old one is at the staging name.
        syncFolder(QFile::encodeName(targetInfo.absolutePath()));
        markSetAside(staging);
        reached("swapped");
        if (!renameNoReplace(nativeStaging, nativeOld)) {
            SULog(QStringLiteral("Couldn't move %1 to %2.").arg(staging, oldCopy));
            return std::nullopt; // installed; the old tree stays under the staging name
        }
    } else {
        // Two renames, the first undone when the second fails.
        if (!renameNoReplace(nativeTarget, nativeOld)) {
            removeFolderOfOurOwn(staging);
            return SUError{SUFileCopyFailure, QStringLiteral("Couldn't move %1 to %2.").arg(target, oldCopy), {}};
        }
        if (::rename(nativeStaging.constData(), nativeTarget.constData()) != 0) {
            ::rename(nativeOld.constData(), nativeTarget.constData());
            removeFolderOfOurOwn(staging);
            return SUError{SUFileCopyFailure, QStringLiteral("Couldn't copy %1 to %2.").arg(source, target), {}};
        }
        markSetAside(oldCopy);
        reached("swapped");
    }
    syncFolder(QFile::encodeName(targetInfo.absolutePath()));
    reached("set-aside");
    if (!QFile::moveToTrash(oldCopy))
        SULog(QStringLiteral("Updater error: couldn't move %1 to the trash. This is often a sign of a permissions error.")
                  .arg(oldCopy));
    reached("trashed");
    return std::nullopt;
}

namespace {

// Gives `path` and everything below it (links themselves, never their
// targets) the owner and group of `like`.
bool ownLike(const QString &path, const QString &like, QString *error)
{
    struct stat owner {};
    if (::stat(QFile::encodeName(like).constData(), &owner) != 0) {
        *error = QStringLiteral("Stat on %1 during authenticated file copy failed.").arg(like);
        return false;
    }
    bool ok = ::lchown(QFile::encodeName(path).constData(), owner.st_uid, owner.st_gid) == 0;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (ok && it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), owner.st_uid, owner.st_gid) == 0;
    if (!ok)
        *error = QStringLiteral("chown -R %1 failed.").arg(path);
    return ok;
}

SUError authenticatedCopyFailed(const QString &updateFolder, const QString &target)
{
    return {SUAuthenticationFailure,
            QStringLiteral("Authenticated file copy from %1 to %2 failed.").arg(updateFolder, target), {}};
}

} // namespace

std::optional<SUError> SUInstaller::installAsOwner(const QString &updateFolder, const SUHost &host)
{
    const SUError improperlySigned{SUSignatureError,
                                   QStringLiteral("An error occurred while extracting the archive. Please try again later."),
                                   QStringLiteral("The update is improperly signed.")};
    const QString target = host.installationPath();
    // Only the tree's own key can prove an update here: the feed's DSA
    // signature never reaches this process.
    if (publicKeyDerFromText(host.objectForInfoDictionaryKey(QLatin1String(kTreePublicKeyKey)).toString()).isEmpty())
        return improperlySigned;
    return installFromUpdateFolder(updateFolder, host, [&](const QString &staged) -> std::optional<SUError> {
        // The copy is this process's own: what it checks is what goes in.
        QString error;
        if (!ownLike(staged, target, &error)) {
            SULog(error);
            return authenticatedCopyFailed(updateFolder, target);
        }
        if (!SUCodeSigningVerifier::codeSignatureIsValidAtPath(staged, target, &error)) {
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
    const QString target = host.installationPath();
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
    // pkexec's own answers: dismissed or not authorised.
    if (privileged.exitCode() == 126 || privileged.exitCode() == 127)
        return noPermission;
    if (privileged.exitCode() != 0)
        return authenticatedCopyFailed(updateFolder, target);
    return std::nullopt;
}

} // namespace update
