/*
 * Takes one update check from the feed to a running helper: an item is picked from the appcast,
 * its archive saved and digested on a worker, unpacked, checked, and handed to a copied helper
 * program. The steps call each other through virtual methods, so a derived driver pauses or ends
 * the chain by overriding one. The worker gets copies of what it needs and posts its answer to the
 * main thread under m_alive, which stopWork drops before it waits. Failures meet in
 * abortUpdateWithError, and finished() keeps late answers from restarting an ended check. The
 * download folder belongs to the driver until m_helperStarted is set; before that, an abort or the
 * destructor removes it.
 */
#include "update/SUBasicUpdateDriver.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"
#include "update/SUDSAVerifier.h"
#include "update/SUDetachedProcess.h"
#include "update/SUHost.h"
#include "update/SUInstaller.h"
#include "update/SULog.h"
#include "update/SUStandardVersionComparator.h"
#include "update/SUUpdateLeftovers.h"
#include "update/SUUpdateVerification.h"
#include "update/SUUpdater.h"
#include "update/SUTreeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

namespace update {
namespace {

const QString kSkippedVersion = QStringLiteral("SUSkippedVersion");

// Guards currentDownloadLimits alone. helperLauncher and postponedOnce are read and written
// without it, so they have to stay on one thread.
std::mutex settingsMutex;
SUBasicUpdateDriver::DownloadLimits currentDownloadLimits;
SUBasicUpdateDriver::HelperLauncher helperLauncher;
// Kept for the process and not for a driver: once a delegate has been asked to postpone, later
// checks in the same run install without asking again.
bool postponedOnce = false; // main thread only

// The name the server gives: Content-Disposition's filename, else the last
// component of the final address.
QString suggestedName(const platform::net::HttpRequest::ReplyStart &start)
{
    // The pattern takes the text up to the next quote or semicolon: attachment; filename="App
    // 2.zip" gives App 2.zip. The starred form, filename*=, doesn't match, because the star stands
    // before the equals sign, so the address decides then.
    const QByteArray disposition = start.header("Content-Disposition");
    static const QRegularExpression filename(QStringLiteral("filename\\s*=\\s*\"?([^\";]+)\"?"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = filename.match(QString::fromUtf8(disposition));
    if (match.hasMatch())
        return match.captured(1).trimmed();
    // A path of /files/App%202.zip gives "App 2.zip". One that ends in a slash gives an empty
    // name, which archiveFileName turns into "update".
    return QUrl(start.url).path(QUrl::FullyDecoded).section(u'/', -1);
}

// Copies a file to `target` through a temporary name in the same folder,
// renamed in one step; made executable.
bool copyExecutable(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    // The same folder means the same file system, without which rename would fail. The target thus
    // changes from the old file to the complete new one, with no half-written state between.
    const QString temporary = QFileInfo(target).absolutePath() + QStringLiteral("/.finish_installation.XXXXXX");
    // mkstemp writes the name it chose over the X characters, so this buffer must be writable and
    // afterwards holds the real name for the rename and the unlink.
    QByteArray pattern = QFile::encodeName(temporary);
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    QFile out;
    // AutoCloseHandle passes the descriptor to the QFile: out.close() below closes it, and a
    // separate ::close would be a second one.
    bool ok = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    while (ok) {
        // An empty block means the end of the file or a read error; in.error() below tells the two
        // apart.
        const QByteArray block = in.read(256 * 1024);
        if (block.isEmpty())
            break;
        ok = out.write(block) == block.size();
    }
    // The order matters: flush empties Qt's buffer into the descriptor before fsync writes it to
    // disk, and both need the descriptor still open. mkstemp creates the file as 0600, so fchmod
    // has to add the execute bits.
    ok = ok && in.error() == QFileDevice::NoError && out.flush() && ::fsync(fd) == 0 && ::fchmod(fd, 0755) == 0;
    out.close();
    if (!ok || ::rename(pattern.constData(), QFile::encodeName(target).constData()) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        ::unlink(pattern.constData());
        return false;
    }
    return true;
}

} // namespace

// The unit changes at each factor of 1000 and the larger units get more decimals: 999 gives "999
// B", 45600 gives "46 KB", 1500000 gives "1.5 MB" and 2340000000 gives "2.34 GB", with the unit
// itself passed through updaterText.
QString sizeText(double bytes)
{
    const auto format = [](const char *pattern, double value, const char *unit) {
        return QString::asprintf(pattern, value, updaterText(unit).toUtf8().constData());
    };
    if (bytes < 1000)
        return format("%.0lf %s", bytes, "B");
    if (bytes < 1000 * 1000)
        return format("%.0lf %s", bytes / 1000, "KB");
    if (bytes < 1000.0 * 1000 * 1000)
        return format("%.1lf %s", bytes / (1000.0 * 1000), "MB");
    return format("%.2lf %s", bytes / (1000.0 * 1000 * 1000), "GB");
}

void SUBasicUpdateDriver::setDownloadLimitsForTesting(DownloadLimits limits)
{
    std::lock_guard lock(settingsMutex);
    currentDownloadLimits = limits;
}

// Returns a copy, so a download under way keeps the limits it started with when they are changed
// meanwhile.
SUBasicUpdateDriver::DownloadLimits SUBasicUpdateDriver::downloadLimits()
{
    std::lock_guard lock(settingsMutex);
    return currentDownloadLimits;
}

// With the default limits, 100 MiB at 8192 bytes a second gives 12800000 ms, about three and a
// half hours. 1 MiB gives 128000 ms, so the floor of 300000 ms applies. An unknown length counts
// as the ceiling, and a declared length above the ceiling is cut to it. An average rate of 0
// leaves the floor alone.
qint64 SUBasicUpdateDriver::downloadDeadlineMs(const DownloadLimits &limits, qint64 declaredLength)
{
    const qint64 length = declaredLength > 0 ? std::min(declaredLength, limits.maxBytes) : limits.maxBytes;
    const qint64 rated = limits.minAverageBytesPerSecond > 0 ? length * 1000 / limits.minAverageBytesPerSecond : 0;
    return std::max(rated, limits.deadlineFloorMs);
}

void SUBasicUpdateDriver::setHelperLauncherForTesting(HelperLauncher launcher)
{
    helperLauncher = std::move(launcher);
}

void SUBasicUpdateDriver::resetPostponeForTesting()
{
    postponedOnce = false;
}

SUBasicUpdateDriver::SUBasicUpdateDriver(SUUpdater *updater)
    : SUUpdateDriver(updater)
    , m_workers(std::make_unique<platform::WorkerGroup>())
{
}

// The work must have ended before the folder goes, as a worker could still be writing into it.
// After a successful hand-over cleanUpDownload leaves the folder to the helper.
SUBasicUpdateDriver::~SUBasicUpdateDriver()
{
    stopWork();
    cleanUpDownload();
}

void SUBasicUpdateDriver::stopWork()
{
    // First the answers: every wait below runs the calls queued for the main
    // thread, and none of them may reach this driver any more.
    m_alive.reset();
    // Raises the flag that platform::net::send was given, so that the wait at the end doesn't have
    // to last for the rest of the download.
    cancelDownload();
    if (m_appcast) {
        m_appcast->setDelegate(nullptr);
        m_appcast.reset(); // its fetch cancelled and waited for, its answer dropped
    }
    m_unarchiver.reset();
    m_workers->cancel();
    // The download's lambda holds a plain pointer to this driver, so the driver must not be
    // destroyed until the worker has returned.
    m_workers->waitIdle(-1);
}

// Empty while there is no download folder; otherwise the result would be "/extracted" at the root
// of the file system.
QString SUBasicUpdateDriver::extractedPath() const
{
    return m_downloadFolder.isEmpty() ? QString() : m_downloadFolder + QStringLiteral("/extracted");
}

void SUBasicUpdateDriver::checkForUpdatesAtURL(const QUrl &url, SUHost *host)
{
    SUUpdateDriver::checkForUpdatesAtURL(url, host);
    // Tested before the fetch: a copy on a read-only volume can't be replaced, so neither feed nor
    // archive is loaded for it.
    if (host->isRunningOnReadOnlyVolume()) {
        abortUpdateWithError({SURunningFromDiskImageError,
                              updaterText("%1$@ can't be updated when it's running from a read-only volume like a disk "
                                          "image or an optical drive. Move %1$@ to your Applications folder, relaunch "
                                          "it from there, and try again.",
                                          {host->name()}),
                              {}});
        return;
    }
    // The delegate and the user agent are set before the fetch begins, so the answer has a
    // receiver and the request carries the right name.
    m_appcast = std::make_unique<SUAppcast>();
    m_appcast->setDelegate(this);
    if (SUUpdater *u = updater())
        m_appcast->setUserAgentString(u->userAgentString());
    m_appcast->fetchAppcastFromURL(url);
}

// The reference is not owned here: a delegate's comparator must stay alive while the caller uses
// it. A delegate that answers null gets the standard comparator.
const SUVersionComparison &SUBasicUpdateDriver::versionComparator() const
{
    SUUpdater *u = updater();
    if (SUUpdaterDelegate *d = u ? u->delegate() : nullptr; d && d->respondsTo(UpdaterMessage::VersionComparator)) {
        if (const SUVersionComparison *comparator = d->versionComparatorForUpdater(u))
            return *comparator;
    }
    return SUStandardVersionComparator::defaultComparator();
}

bool SUBasicUpdateDriver::isItemNewer(const SUAppcastItem &item) const
{
    // Strictly newer: with the host at 2.0, an item of 2.0 compares as 0 and is no update.
    return versionComparator().compareVersion(host()->version(), item.versionString) < 0;
}

bool SUBasicUpdateDriver::hostSupportsItem(const SUAppcastItem &item) const
{
    // System versions go through the standard comparator even when the delegate supplies one,
    // since that one is meant for the program's own version scheme. Both limits are inclusive, so
    // a minimum of 10.13 admits a 10.13 system, and an empty limit admits any.
    const auto &comparator = SUStandardVersionComparator::defaultComparator();
    const QString system = SUHost::systemVersionString();
    if (!item.minimumSystemVersion.isEmpty() && comparator.compareVersion(item.minimumSystemVersion, system) > 0)
        return false;
    if (!item.maximumSystemVersion.isEmpty() && comparator.compareVersion(item.maximumSystemVersion, system) < 0)
        return false;
    return true;
}

bool SUBasicUpdateDriver::itemContainsSkippedVersion(const SUAppcastItem &item) const
{
    // Skipping a version also skips what came before it: with 2.1 stored, 2.0 and 2.1 are hidden
    // and 2.2 is offered. With nothing stored, no item counts as skipped.
    const QVariant skipped = host()->objectForUserDefaultsKey(kSkippedVersion);
    return skipped.isValid()
        && versionComparator().compareVersion(item.versionString, skipped.toString()) <= 0;
}

bool SUBasicUpdateDriver::itemContainsValidUpdate(const SUAppcastItem &item) const
{
    return hostSupportsItem(item) && isItemNewer(item) && !itemContainsSkippedVersion(item);
}

void SUBasicUpdateDriver::appcastDidFinishLoading(SUAppcast *appcast)
{
    SUUpdater *u = updater();
    SUUpdaterDelegate *d = u ? u->delegate() : nullptr;
    if (d && d->respondsTo(UpdaterMessage::DidFinishLoadingAppcast))
        d->updaterDidFinishLoadingAppcast(u, *appcast);
    // A delegate that implements the choice has the last word on it: when it returns nothing, the
    // items are not searched here.
    std::optional<SUAppcastItem> candidate;
    if (d && d->respondsTo(UpdaterMessage::BestValidUpdateInAppcast)) {
        candidate = d->bestValidUpdateInAppcast(*appcast, u);
    } else {
        // The first item that suits the system ends the search without a comparison of versions,
        // so the order of items() decides.
        for (const SUAppcastItem &item : appcast->items()) {
            if (hostSupportsItem(item)) {
                candidate = item;
                break;
            }
        }
    }
    // The delegate's choice has to pass this test too. When the candidate fails, for instance
    // because it was skipped, no other item is tried and the check ends as "no update".
    if (candidate && itemContainsValidUpdate(*candidate)) {
        m_updateItem = candidate;
        didFindValidUpdate();
    } else {
        didNotFindUpdate();
    }
}

void SUBasicUpdateDriver::appcastFailedToLoad(SUAppcast *, const SUError &error)
{
    abortUpdateWithError(error);
}

// Needs m_updateItem set, as appcastDidFinishLoading does just before the call; the download and
// install steps dereference it without testing.
void SUBasicUpdateDriver::didFindValidUpdate()
{
    SUUpdater *u = updater();
    if (SUUpdaterDelegate *d = u ? u->delegate() : nullptr; d && d->respondsTo(UpdaterMessage::DidFindValidUpdate))
        d->updaterDidFindValidUpdate(u, *m_updateItem);
    downloadUpdate();
}

void SUBasicUpdateDriver::didNotFindUpdate()
{
    SUUpdater *u = updater();
    if (SUUpdaterDelegate *d = u ? u->delegate() : nullptr; d && d->respondsTo(UpdaterMessage::DidNotFindUpdate))
        d->updaterDidNotFindUpdate(u);
    // "Nothing newer" travels as an error of its own code, so a derived driver can show it from
    // abortUpdateWithError, while the base class keeps that code's description out of the log.
    abortUpdateWithError({SUNoUpdateError, updaterText("You already have the newest version of %@.", {host()->name()}), {}});
}

// Both parts lose their slashes, which would otherwise name a nested folder: host "My/App" with
// version "2.0 beta/3" gives "My_App 2.0beta3".
QString SUBasicUpdateDriver::downloadFolderName(const QString &hostName, const QString &version)
{
    QString reduced;
    for (const QChar c : version) {
        if (c.isLetterOrNumber() || QStringLiteral(".-_()").contains(c))
            reduced.append(c);
    }
    QString name = hostName;
    name.replace(u'/', u'_');
    return name + u' ' + reduced;
}

// "a/b/App.zip.txt" becomes "App.zip". The special names are tested after the ending is cut,
// because the cut can produce them: ".txt" leaves nothing and "...txt" leaves "..", which would
// name the parent folder.
QString SUBasicUpdateDriver::archiveFileName(const QString &suggested)
{
    QString name = suggested.section(u'/', -1);
    if (name.endsWith(QLatin1String(".txt")))
        name.chop(4);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("update");
    return name;
}

std::optional<QString> SUBasicUpdateDriver::makeDownloadFolder(const QString &appSupport, const QString &name)
{
    if (!QDir().mkpath(appSupport))
        return std::nullopt;
    for (int n = 0; n <= 999; ++n) {
        const QString path = appSupport + u'/' + (n == 0 ? name : name + u' ' + QString::number(n));
        // mkdir itself is the test for a free name. It fails with EEXIST when something is there,
        // so no other process can slip in between a look and the creation, and a folder returned
        // from here is new.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
            // The mark that makes it the program's own, for the sweep.
            if (!markFolder(path, kDownloadFolderMarker)) {
                ::rmdir(QFile::encodeName(path).constData());
                return std::nullopt;
            }
            return path;
        }
        // Other errors, such as a missing permission or a full disk, would most likely meet the
        // next name as well, so only a taken name leads to another try.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// The user's sentence stays the same for each cause; the reason goes into failureReason, which
// abortUpdateWithError logs.
SUError SUBasicUpdateDriver::downloadError(const QString &reason) const
{
    return {SURelaunchError, updaterText("An error occurred while downloading the update. Please try again later."),
            reason};
}

void SUBasicUpdateDriver::downloadUpdate()
{
    // Earlier downloads that never finished, and what a killed helper left.
    removeUpdateLeftovers(*host());
    // Made after the sweep above, which therefore can't meet the new folder.
    const auto folder =
        makeDownloadFolder(host()->appSupportPath(), downloadFolderName(host()->name(), m_updateItem->versionString));
    if (!folder) {
        abortUpdateWithError({SUTemporaryDirectoryError,
                              QStringLiteral("Can't make a temporary directory for the update download at %1.")
                                  .arg(host()->appSupportPath()),
                              {}});
        return;
    }
    // Set only once the folder exists and is marked, so cleanUpDownload can't remove a folder that
    // this driver didn't make.
    m_downloadFolder = *folder;
    startDownload();
}

void SUBasicUpdateDriver::startDownload()
{
    const DownloadLimits limits = downloadLimits();
    platform::net::HttpRequest request;
    request.url = m_updateItem->fileURL.toString(QUrl::FullyEncoded);
    if (SUUpdater *u = updater())
        request.setHeader("User-Agent", u->userAgentString().toUtf8());
    request.followRedirects = true;
    request.redirectSchemes = platform::net::HttpRequest::RedirectSchemes::HttpOrHttps;
    request.decodeContent = false; // the archive's own bytes, as signed
    request.maxBodyBytes = limits.maxBytes;
    request.minBytesPerSecond = limits.minBytesPerSecond;
    request.rateWindowSeconds = limits.rateWindowSeconds;
    request.timeoutMs = kDownloadIdleTimeoutMs;
    const QString folder = m_downloadFolder;
    // Shared because the request is copied into the worker's lambda: the callback writes the name
    // through one pointer, and the worker reads it through another once send has returned.
    auto chosen = std::make_shared<QString>();
    request.chooseDownloadFile = [folder, chosen](const platform::net::HttpRequest::ReplyStart &start) {
        if (start.status < 200 || start.status > 299)
            return QString(); // an error page is never kept
        *chosen = folder + u'/' + archiveFileName(suggestedName(start));
        return *chosen;
    };
    // Each download gets a new flag. The worker holds its own reference, so the flag outlives the
    // driver's pointer to it.
    m_downloadCancel = std::make_shared<std::atomic<bool>>(false);
    const auto cancel = m_downloadCancel;
    // Held weakly: once stopWork has reset m_alive, the calls posted with it are dropped and don't
    // reach a driver that is going away.
    const std::weak_ptr<const char> alive = m_alive;
    const QString signature = m_updateItem->DSASignature;
    const QString key = host()->publicDSAKey();
    const bool started = m_workers->start([this, request, cancel, alive, chosen, signature, key, limits] {
        qint64 lastPosted = -1;
        // The steady clock isn't moved by changes to the system time, which could otherwise end a
        // download early or extend it.
        const auto began = std::chrono::steady_clock::now();
        qint64 overdueMs = 0; // the bound that was passed; 0 while within it
        const platform::net::Progress progress = [this, alive, &lastPosted, began, &overdueMs,
                                                  limits](qint64 done, qint64 total, qint64, qint64) {
            // Worked out anew on each call, since the total may be unknown at first. Until it is
            // known the bound is the generous one for the ceiling; a small declared length then
            // shortens it.
            const qint64 bound = downloadDeadlineMs(limits, total);
            const auto elapsed = std::chrono::steady_clock::now() - began;
            if (elapsed > std::chrono::milliseconds(bound)) {
                // Noted before the refusal, so that the failure can be reported below as a missed
                // deadline and not as a plain cancellation.
                overdueMs = bound;
                return false;
            }
            // Limits the calls queued for the main thread: with 32768 bytes posted, 40000 is held
            // back and 65536 goes out. The final count is posted whatever the step, and an
            // unchanged count isn't repeated.
            if (done != lastPosted && (done - lastPosted >= 32768 || done == total)) {
                lastPosted = done;
                platform::runOnMain(alive, [this, done, total] { downloadProgress(done, total); });
            }
            return true;
        };
        const platform::net::HttpResponse response = platform::net::send(request, cancel.get(), progress);
        // A completed exchange isn't enough: an error page also arrives complete. An empty name
        // means that nothing was saved.
        bool ok = response.ok() && response.status >= 200 && response.status <= 299 && !chosen->isEmpty();
        QString reason = response.ok() ? QStringLiteral("HTTP status %1").arg(response.status) : response.errorText;
        if (overdueMs > 0 && !response.ok())
            reason = QStringLiteral("The download took longer than %1 seconds, below %2 bytes a second on average.")
                         .arg(overdueMs / 1000.0)
                         .arg(limits.minAverageBytesPerSecond);
        // A failed signature doesn't fail the download. It is passed on separately, because
        // downloadDidFinish may still let the archive through to be proved by its contents.
        bool dsaPassed = false;
        if (ok) {
            // The digest of the bytes just saved, before anything is unpacked.
            const auto sha1 = platform::crypto::digestOfFile(platform::crypto::DigestKind::Sha1, *chosen);
            dsaPassed = sha1 && SUDSAVerifier::validateDigest(*sha1, signature, key);
        }
        const QString path = *chosen;
        platform::runOnMain(alive, [this, ok, reason, dsaPassed, path] {
            // Assigned here and not on the worker, so m_downloadPath is touched on the main thread
            // alone and needs no lock.
            if (ok)
                m_downloadPath = path;
            finishDownload(ok, reason, dsaPassed);
        });
    });
    if (!started && !m_workers->isCancelled()) // no thread for it: a failed download, not a check that never ends
        finishDownload(false, QStringLiteral("Couldn't start the download."), false);
}

void SUBasicUpdateDriver::downloadProgress(qint64, qint64)
{
}

void SUBasicUpdateDriver::finishDownload(bool ok, const QString &reason, bool dsaPassed)
{
    // The check may have been aborted while this answer was queued; without the test an abandoned
    // archive would still be unpacked.
    if (finished())
        return;
    if (!ok) {
        abortUpdateWithError(downloadError(reason));
        return;
    }
    m_dsaPassed = dsaPassed;
    downloadDidFinish();
}

// Raises the flag and returns without waiting; stopWork does the waiting. Before the first
// download there is no flag, and repeated calls do no harm.
void SUBasicUpdateDriver::cancelDownload()
{
    if (m_downloadCancel)
        m_downloadCancel->store(true);
}

void SUBasicUpdateDriver::downloadDidFinish()
{
    // When the running program's tree has a tree key, an archive without a valid DSA signature
    // goes on to be unpacked, and validateUpdate decides later with m_dsaPassed as one of its
    // inputs.
    if (!m_dsaPassed && !runningTreeHasTreeKey()) {
        // No other proof could carry it: nothing of it is unpacked.
        abortUpdateWithError({SUSignatureError,
                              updaterText("An error occurred while extracting the archive. Please try again later."),
                              updaterText("The update is improperly signed.")});
        return;
    }
    extractUpdate();
}

void SUBasicUpdateDriver::extractUpdate()
{
    const QString destination = extractedPath();
    m_unarchiver = SUUnarchiver::unarchiverForPath(m_downloadPath, destination);
    if (!m_unarchiver) {
        SULog(QStringLiteral("Updater Error: No valid unarchiver for %1!").arg(m_downloadPath));
        // Failures before the start take the same path as those of the unarchiver, so the choice
        // of error stays in one place. That is why unarchiverDidFail must accept a null pointer.
        unarchiverDidFail(nullptr);
        return;
    }
    // The folder has to be new: anything already at that path, even an archive saved under the
    // name "extracted", makes this fail, so old files don't mix with the unpacked ones.
    if (::mkdir(QFile::encodeName(destination).constData(), 0700) != 0) {
        unarchiverDidFail(nullptr);
        return;
    }
    m_unarchiver->setDelegate(this);
    m_unarchiver->start();
}

void SUBasicUpdateDriver::unarchiverExtractedLength(SUUnarchiver *, quint64)
{
}

// The first case that fits decides: a delta item counts as a failed download, an archive without a
// passed DSA check as improperly signed, and just the remaining ones as damaged.
void SUBasicUpdateDriver::unarchiverDidFail(SUUnarchiver *)
{
    if (m_updateItem && m_updateItem->isDeltaUpdate()) {
        // No full item to fall back on: an ordinary failed download.
        abortUpdateWithError(downloadError(QStringLiteral("The delta update could not be applied.")));
        return;
    }
    if (!m_dsaPassed) {
        // Nothing proves this archive: what it holds does not matter.
        abortUpdateWithError({SUSignatureError,
                              updaterText("An error occurred while extracting the archive. Please try again later."),
                              updaterText("The update is improperly signed.")});
        return;
    }
    abortUpdateWithError({SUUnarchivingError,
                          updaterText("An error occurred while extracting the archive. Please try again later."), {}});
}

// The proof comes first, so the tree's own contents, such as its Info.plist, are not relied on
// until validateUpdate has accepted them. Returns the first objection, or nothing when the tree
// may be installed.
std::optional<SUError> SUBasicUpdateDriver::checkUnpackedUpdate()
{
    if (!validateUpdate(extractedPath(), m_dsaPassed, *host()))
        return SUError{SUSignatureError,
                       updaterText("An error occurred while extracting the archive. Please try again later."),
                       updaterText("The update is improperly signed.")};
    const SUError missing{SUMissingUpdateError,
                          QStringLiteral("Couldn't find an appropriate update in the downloaded package."), {}};
    const auto tree = SUInstaller::appPathInUpdateFolder(extractedPath(), *host());
    if (!tree)
        return missing;
    if (auto refused = SUInstaller::checkNewTree(*tree, *host()))
        return refused;
    // Said here, while the program can still show it, not after it quits.
    if (host()->installNeedsAuthorization()) {
        if (auto refused = SUInstaller::checkTreeTrusted(host()->installationPath()))
            return refused;
    }
    const QVariantMap info = platform::plist::readFile(*tree + QStringLiteral("/Info.plist"), nullptr, kMaxPropertyListBytes)
                                 .value_or(QVariant())
                                 .toMap();
    // The strings must be identical: a feed that says "2.0" refuses a tree that says "2.0.0". This
    // stops a properly signed archive of another version from being installed under this item. A
    // missing or unreadable Info.plist yields an empty version.
    if (info.value(QStringLiteral("CFBundleVersion")).toString() != m_updateItem->versionString)
        return missing;
    return std::nullopt;
}

void SUBasicUpdateDriver::unarchiverDidFinish(SUUnarchiver *)
{
    if (const auto error = checkUnpackedUpdate()) {
        abortUpdateWithError(*error);
        return;
    }
    extractionDidFinish();
}

// Goes straight on to the install here; SUAutomaticUpdateDriver overrides this step.
void SUBasicUpdateDriver::extractionDidFinish()
{
    installWithToolAndRelaunch(true);
}

void SUBasicUpdateDriver::installWithToolAndRelaunch(bool relaunch)
{
    installAndStartHelper(relaunch, true);
}

void SUBasicUpdateDriver::installAndStartHelper(bool relaunch, bool askToQuit)
{
    SUUpdater *u = updater();
    // Tested on each entry, because a postponed install comes back through here later, when the
    // updater may be gone or the check ended.
    if (!u || finished())
        return;
    if (!u->mayUpdateAndRestart()) {
        abortUpdate();
        return;
    }
    SUUpdaterDelegate *d = u->delegate();
    if (!postponedOnce && d && d->respondsTo(UpdaterMessage::ShouldPostponeRelaunch)) {
        // Set before the delegate is called, so the callback passes this block on its way back,
        // even if the delegate runs it at once.
        postponedOnce = true;
        // The delegate may keep the callback longer than the driver lives; the guarded pointer
        // then makes it do nothing.
        QPointer<SUBasicUpdateDriver> self(this);
        if (d->updaterShouldPostponeRelaunchForUpdate(u, *m_updateItem, [self, relaunch, askToQuit] {
                if (self)
                    self->installAndStartHelper(relaunch, askToQuit);
            }))
            return;
    }
    if (d && d->respondsTo(UpdaterMessage::WillInstallUpdate))
        d->updaterWillInstallUpdate(u, *m_updateItem);

    const QString source = host()->bundlePath() + QStringLiteral("/libexec/finish_installation");
    // The helper runs from the support folder because the bundle it comes from is the tree to be
    // replaced.
    const QString target = host()->appSupportPath() + u'/' + QLatin1String(kCopiedHelperName);
    QString copyError;
    if (!QFileInfo(source).isFile() || !QDir().mkpath(host()->appSupportPath()) || !copyExecutable(source, target, &copyError)) {
        abortUpdateWithError({SURelaunchError,
                              updaterText("An error occurred while extracting the archive. Please try again later."),
                              QStringLiteral("Couldn't copy relauncher (%1) to temporary path (%2)! %3")
                                  .arg(source, target, copyError)});
        return;
    }
    platform::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(kUpdaterWillRestartNotification), this);
    // Asked for again, since observers of the notification just posted may have changed the
    // delegate.
    d = u->delegate();
    if (d && d->respondsTo(UpdaterMessage::WillRelaunchApplication))
        d->updaterWillRelaunchApplication(u);
    // Looked for again because observers and the delegate have run since the copy was made.
    if (!QFileInfo(target).isFile()) {
        abortUpdateWithError({SURelaunchError,
                              updaterText("An error occurred while relaunching %1$@, but the new version will be "
                                          "available next time you run %1$@.",
                                          {host()->name()}),
                              QStringLiteral("Couldn't find the relauncher (expected to find it at %1)").arg(target)});
        return;
    }
    QString relaunchPath = host()->bundlePath();
    if (d && d->respondsTo(UpdaterMessage::PathToRelaunch)) {
        const QString path = d->pathToRelaunchForUpdater(u);
        if (!path.isEmpty())
            relaunchPath = path;
    }
    // The order is the helper's calling convention: the installed bundle, the path to start again,
    // this process's number, the download folder, then "1" to relaunch or "0" not to.
    const QStringList arguments{host()->bundlePath(), relaunchPath, QString::number(::getpid()), m_downloadFolder,
                                relaunch ? QStringLiteral("1") : QStringLiteral("0")};
    const bool started = helperLauncher ? helperLauncher(target, arguments) : launchDetached(target, arguments);
    if (!started) {
        abortUpdateWithError({SURelaunchError,
                              updaterText("An error occurred while relaunching %1$@, but the new version will be "
                                          "available next time you run %1$@.",
                                          {host()->name()}),
                              QStringLiteral("Couldn't start the relauncher at %1").arg(target)});
        return;
    }
    // Set before the program is asked to quit: quitting can destroy this driver, and its
    // destructor would otherwise delete the folder that the helper is about to use.
    m_helperStarted = true; // the download folder is the helper's now
    SULog(QStringLiteral("Started the relaunch helper for %1").arg(m_downloadFolder));
    if (askToQuit && SUUpdater::windows().terminateApplication)
        SUUpdater::windows().terminateApplication();
}

// Runs once at most: an abort removes the folder, and m_cleaned makes the destructor's later call
// do nothing.
void SUBasicUpdateDriver::cleanUpDownload()
{
    if (m_cleaned || m_downloadFolder.isEmpty() || m_helperStarted)
        return;
    m_cleaned = true;
    const QString folder = m_downloadFolder;
    // The trash is tried when the removal fails, and the log gets a line when both have failed.
    if (!removeFolderOfOurOwn(folder) && !QFile::moveToTrash(folder))
        SULog(QStringLiteral("Couldn't remove the download folder %1").arg(folder));
}

// Ends the check without a log line of its own. It doesn't wait for the download's worker; an
// answer that still arrives is dropped by the finished() test in finishDownload.
void SUBasicUpdateDriver::abortUpdate()
{
    if (finished())
        return;
    cancelDownload();
    if (m_appcast) {
        // It may be calling this driver now: it goes on the next turn.
        m_appcast->setDelegate(nullptr);
        m_appcast.release()->deleteLater();
    }
    cleanUpDownload();
    SUUpdateDriver::abortUpdate();
}

void SUBasicUpdateDriver::abortUpdateWithError(const SUError &error)
{
    if (finished())
        return;
    // Being up to date is a normal outcome, so its description isn't logged as an error.
    if (error.code != SUNoUpdateError)
        SULog(QStringLiteral("Updater Error: %1").arg(error.description));
    if (!error.failureReason.isEmpty())
        SULog(QStringLiteral("Updater Error (continued): %1").arg(error.failureReason));
    cancelDownload();
    abortUpdate();
}

// Doesn't call the base version, which would go on to the download. The delegate is told and the
// check ends with nothing written to disk.
void SUProbingUpdateDriver::didFindValidUpdate()
{
    SUUpdater *u = updater();
    if (SUUpdaterDelegate *d = u ? u->delegate() : nullptr; d && d->respondsTo(UpdaterMessage::DidFindValidUpdate))
        d->updaterDidFindValidUpdate(u, *updateItem());
    abortUpdate();
}

// Ends through the plain abort, so SUNoUpdateError isn't raised: for a probe the delegate's
// message is the whole answer.
void SUProbingUpdateDriver::didNotFindUpdate()
{
    SUUpdater *u = updater();
    if (SUUpdaterDelegate *d = u ? u->delegate() : nullptr; d && d->respondsTo(UpdaterMessage::DidNotFindUpdate))
        d->updaterDidNotFindUpdate(u);
    abortUpdate();
}

} // namespace update
