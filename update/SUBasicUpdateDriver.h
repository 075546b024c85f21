#pragma once
// The road of an update check without windows: the feed, the choice of the
// newest suitable item, the archive's download into a folder of its own, its
// digest and DSA check, unpacking into "<download folder>/extracted", the
// proof of the unpacked tree and the checks the relaunch helper repeats, and
// finally the helper copied out of the tree, started, and the program asked
// to quit. The drivers with windows (update/ui/) and the probing and
// automatic drivers build on it by overriding its steps.
//
// Everything runs on the main thread; the download (with the digest) and the
// unpacking run on workers and report back to it.
#include "update/SUAppcast.h"
#include "update/SUAppcastItem.h"
#include "update/SUErrors.h"
#include "update/SUStandardVersionComparator.h"
#include "update/SUUnarchiver.h"
#include "update/SUUpdateDriver.h"

#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace platform {
class WorkerGroup;
}

namespace update {

inline constexpr char kUpdaterWillRestartNotification[] = "SUUpdaterWillRestartNotificationName";
// Posted by the program's windows layer when the program is about to end.
inline constexpr char kApplicationWillTerminateNotification[] = "SUApplicationWillTerminate";

class SUBasicUpdateDriver : public SUUpdateDriver, public SUAppcastDelegate, public SUUnarchiverDelegate {
    Q_OBJECT
public:
    static constexpr qint64 kMaxArchiveBytes = qint64(512) * 1024 * 1024;
    static constexpr long kMinBytesPerSecond = 1024;
    static constexpr long kRateWindowSeconds = 60;
    static constexpr int kDownloadIdleTimeoutMs = 60000;
    // The whole download's bound: the archive's declared length (the reply's
    // Content-Length, else the ceiling) at this average rate, never less
    // than the floor. A trickle that keeps above the rate floor still ends.
    static constexpr long kMinAverageBytesPerSecond = 8 * 1024;
    static constexpr qint64 kDownloadDeadlineFloorMs = 5 * 60 * 1000;

    // Tests lower the archive ceiling, the rate window and the whole
    // download's bound ({} restores them).
    struct DownloadLimits {
        qint64 maxBytes = kMaxArchiveBytes;
        long minBytesPerSecond = kMinBytesPerSecond;
        long rateWindowSeconds = kRateWindowSeconds;
        long minAverageBytesPerSecond = kMinAverageBytesPerSecond;
        qint64 deadlineFloorMs = kDownloadDeadlineFloorMs;
    };
    // The bound on a whole download of `declaredLength` bytes (0: unknown).
    static qint64 downloadDeadlineMs(const DownloadLimits &limits, qint64 declaredLength);
    static void setDownloadLimitsForTesting(DownloadLimits limits);
    static DownloadLimits downloadLimits();
    // Tests: what starts the relaunch helper (empty: a detached process in a
    // session of its own) and the process number it is given.
    using HelperLauncher = std::function<bool(const QString &program, const QStringList &arguments)>;
    static void setHelperLauncherForTesting(HelperLauncher launcher);
    // Tests: forget that a relaunch was postponed in this process.
    static void resetPostponeForTesting();

    explicit SUBasicUpdateDriver(SUUpdater *updater);
    ~SUBasicUpdateDriver() override;

    void checkForUpdatesAtURL(const QUrl &url, SUHost *host) override;
    void abortUpdate() override;
    virtual void abortUpdateWithError(const SUError &error);
    // The feed's fetch, the download and the unpacking are cancelled and
    // waited for; their answers, queued or late, are dropped.
    void stopWork() override;

    // The item chosen, once the feed has been read.
    const std::optional<SUAppcastItem> &updateItem() const { return m_updateItem; }
    QString downloadFolder() const { return m_downloadFolder; }
    QString downloadPath() const { return m_downloadPath; }
    QString extractedPath() const;

    // The choices the road makes, for the drivers above and the tests.
    // The comparator: the delegate's when it gives one, else the standard one.
    const SUVersionComparison &versionComparator() const;
    bool isItemNewer(const SUAppcastItem &item) const;
    bool hostSupportsItem(const SUAppcastItem &item) const;
    bool itemContainsSkippedVersion(const SUAppcastItem &item) const;
    virtual bool itemContainsValidUpdate(const SUAppcastItem &item) const;

    // The download folder's name for a host name and an item version: the
    // version reduced to letters, digits and ".-_()".
    static QString downloadFolderName(const QString &hostName, const QString &version);
    // The name the archive is saved under for a name the server suggests:
    // its last path component, less a ".txt" ending; "update" for "." and "..".
    static QString archiveFileName(const QString &suggested);
    // Makes a new folder "<appSupport>/<name>", else "<name> 1" up to
    // "<name> 999", each 0700 and new, marked as a download folder of the
    // program's own; none when all are taken or none can be made.
    static std::optional<QString> makeDownloadFolder(const QString &appSupport, const QString &name);

    // The appcast's answers.
    void appcastDidFinishLoading(SUAppcast *appcast) override;
    void appcastFailedToLoad(SUAppcast *appcast, const SUError &error) override;
    // The unarchiver's answers.
    void unarchiverExtractedLength(SUUnarchiver *unarchiver, quint64 length) override;
    void unarchiverDidFinish(SUUnarchiver *unarchiver) override;
    void unarchiverDidFail(SUUnarchiver *unarchiver) override;

    // Step on: install with the helper, relaunching when `relaunch`.
    virtual void installWithToolAndRelaunch(bool relaunch);
    // Whether the helper has been started: the download folder is its now.
    bool helperStarted() const { return m_helperStarted; }

protected:
    virtual void didFindValidUpdate();
    virtual void didNotFindUpdate();
    virtual void downloadUpdate();
    virtual void downloadProgress(qint64 done, qint64 total);
    virtual void downloadDidFinish();
    virtual void extractUpdate();
    virtual void extractionDidFinish(); // the update unpacked, proved and checked
    // The install: the helper copied and started, then the program asked to
    // quit when `askToQuit` (not when it is ending already).
    void installAndStartHelper(bool relaunch, bool askToQuit);
    void cancelDownload();
    void cleanUpDownload();
    SUError downloadError(const QString &reason) const;

private:
    void startDownload();
    void finishDownload(bool ok, const QString &reason, bool dsaPassed);
    std::optional<SUError> checkUnpackedUpdate();

    std::unique_ptr<SUAppcast> m_appcast;
    std::optional<SUAppcastItem> m_updateItem;
    QString m_downloadFolder; // made by this driver; removed at the end unless the helper has it
    QString m_downloadPath;
    bool m_dsaPassed = false;
    bool m_helperStarted = false;
    bool m_cleaned = false;
    std::unique_ptr<SUUnarchiver> m_unarchiver;
    std::unique_ptr<platform::WorkerGroup> m_workers;
    std::shared_ptr<std::atomic<bool>> m_downloadCancel;
    std::shared_ptr<const char> m_alive = std::make_shared<const char>('\0');
};

// The probing driver: finds and reports, installs nothing.
class SUProbingUpdateDriver : public SUBasicUpdateDriver {
    Q_OBJECT
public:
    using SUBasicUpdateDriver::SUBasicUpdateDriver;

protected:
    void didFindValidUpdate() override;
    void didNotFindUpdate() override;
};

// A size in decimal units, as the status window shows it ("1.5 MB").
QString sizeText(double bytes);

} // namespace update
