#pragma once
// One photo or video being saved from the photo service, and one row of the
// downloads window. The item checks that the photo may be downloaded, asks the
// service for its sizes where needed, picks the largest, saves it whole into
// the target folder (DownloadTransfer: a hidden partial file, renamed to a
// free name of its own once complete and checked) and then post-processes the
// file on a worker (format conversion, IPTC fields, a copy into the picture
// cache).
// Every step is reported to its delegate, the downloads manager.
//
// Threads: the item lives and is used on the main thread. The transfer and the
// post-processing run on workers of the manager's WorkerGroup (post-processing
// through the manager's JobRunners, a few files at a time) and hand their
// results back through runOnMain, dropped once the item is gone; every
// property changes, and every change signal is emitted, on the main thread.
#include "client/GRVflickr.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class GRVflickrPhoto;

namespace platform {
class WorkerGroup;
}

namespace share {

class JobRunners;
struct SavedFileRequest;
struct SavedFileResult;

class DownloadItem;

// What an item reports, on the main thread; the manager implements it.
class DownloadItemDelegate : public virtual platform::Trackable {
public:
    // The transfer ended, failed, could not be set up, or the item was
    // refused: the item's transfer slot is free.
    virtual void downloadDidFinishOrFail(DownloadItem *item) = 0;
    // A plain download is done, a transfer failed, or the item was refused.
    virtual void finishedDownloadingItem(DownloadItem *) {}
    // A download made for the desktop picture is done.
    virtual void finishedDownloadingItemNowSetAsDesktopPic(DownloadItem *) {}
    // The user cancelled the running item.
    virtual void downloadItemCanceledDownload(DownloadItem *) {}
    // The row is to go (the row's button, or no size could be fetched).
    virtual void downloadItemWantsToBeRemoved(DownloadItem *) {}
    // The user asked a download cut off by the end of an earlier run to
    // start again.
    virtual void downloadItemWantsToStartAgain(DownloadItem *) {}
    // Asked on the main thread as the item's transfer starts: what its worker
    // runs just before the file, whole and checked, takes its final name
    // (any thread; none: nothing).
    virtual std::function<void()> downloadNamingHook(const DownloadItem *) { return {}; }
};

// The states, as localized-string keys; `mode` holds the localized text.
namespace states {
inline constexpr const char *WaitingForDownload = "WaitingForDownload";
inline constexpr const char *DownloadInit = "DownloadInit";
inline constexpr const char *Downloading = "Downloading";
inline constexpr const char *DownloadFinished = "DownloadFinished";
inline constexpr const char *DownloadFailed = "DownloadFailed";
inline constexpr const char *DownloadNoPermission = "DownloadNoPermission";
// Listed at start: an earlier run ended (was killed) before it was saved.
inline constexpr const char *DownloadCutOff = "DownloadCutOff";
// Saved, but the desktop could not be given it as its picture.
inline constexpr const char *DesktopPictureNotSet = "DesktopPictureNotSet";
} // namespace states

class DownloadItem : public QObject, public GRVflickrDelegate {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QImage previewImage READ previewImage CONSTANT)
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(qint64 minVal READ minVal CONSTANT)
    Q_PROPERTY(qint64 maxVal READ maxVal NOTIFY maxValChanged)
    Q_PROPERTY(qint64 progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isIndeterminate READ isIndeterminate NOTIFY isIndeterminateChanged)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY isFinishedChanged)
    Q_PROPERTY(QString cancelTooltip READ cancelTooltip NOTIFY cancelTooltipChanged)
public:
    using Photo = std::shared_ptr<GRVflickrPhoto>;

    // A new item for the photo in the given state text (a waiting state stays,
    // any other becomes "DownloadInit"), reporting to the delegate, saving
    // into `savePath` (empty: the download folder; the desktop-picture folder
    // marks a desktop picture). Its transfer and post-processing run on
    // `workers`. Nothing starts until getSizesAndStartDownload.
    DownloadItem(Photo photo, const QString &mode, DownloadItemDelegate *delegate, const QString &savePath,
                 platform::WorkerGroup &workers, JobRunners &postProcessing);
    ~DownloadItem() override; // cancels a running transfer

    Photo representedPhoto() const { return m_photo; }
    QString title() const;
    QImage previewImage() const { return m_previewImage; }
    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    // The working state the transfer starts in ("Downloading").
    QString privateMode() const { return m_privateMode; }
    void setPrivateMode(const QString &mode) { m_privateMode = mode; }
    qint64 minVal() const { return 0; }
    qint64 maxVal() const { return m_expectedContentLength; }
    qint64 progress() const { return m_progressValue; }
    bool isIndeterminate() const { return m_isIndeterminate; }
    void setIsIndeterminate(bool value);
    bool isFinished() const { return m_isFinished; }
    bool privateIsFinished() const { return m_privateIsFinished; }
    // The photo's file has its final name (what follows, a conversion or
    // its fields, may still be under way): nothing is left to download.
    bool hasItsFile() const { return m_hasItsFile; }
    // Whether the item waits for a free slot (nothing moved yet).
    bool isWaiting() const;
    QString cancelTooltip() const { return m_cancelTooltip; }
    // Why a failed transfer failed: in a few words for the row ("No space
    // left on device"), and in full (the address or file, the system's words).
    // Empty unless the item failed; set before its mode becomes failed.
    QString failureReason() const { return m_failureReason; }
    QString failureDetail() const { return m_failureDetail; }
    // A finished item's step that failed without costing the file (its IPTC
    // fields could not be written), for the row; empty when all went well.
    QString finishWarning() const { return m_finishWarning; }
    // Where the file lies now: the partial file while the transfer runs, the
    // saved file once it is done; empty before and after a failure.
    QString downloadLocation() const { return m_downloadLocation; }
    QString savePath() const { return m_savePath; }
    bool shouldSetAsDesktopPic() const { return m_shouldSetAsDesktopPic; }
    // The chosen size code, 0 (square) to 5 (original); -1 before the choice.
    int imageSize() const { return m_imageSize; }

    // Checks the permission, fetches the size list where needed and starts
    // the transfer; nothing while the item waits. The two names are one step.
    void getSizesAndStartDownload();
    void retrieveSizesAndStartDownload() { getSizesAndStartDownload(); }
    // Chooses the size and starts the transfer.
    void startDownload();

    // A download an earlier run did not finish, listed at start: finished as
    // far as the list counts (it holds no slot and never delays a quit), in
    // the state "DownloadCutOff" until it is started again.
    void markCutOff();
    bool isCutOff() const;
    // The row's other button on a cut-off item: asks the delegate to start it again.
    Q_INVOKABLE void startAgain(QObject *sender = nullptr);
    // Makes a cut-off item a waiting one again, as it was when first queued.
    void makeWaitingAgain();

    // The row's actions: the button (cancels a running item, then asks to be
    // removed) and the double click (shows the file in the file manager).
    Q_INVOKABLE void cancelDownload(QObject *sender = nullptr);
    // Stops a running transfer without reporting it (the application quits);
    // the transfer removes its partial file.
    void cancelTransfer();
    Q_INVOKABLE void revealDownloadedFile(QObject *sender = nullptr);

    // The size-list reply (GRVflickrDelegate).
    void flickrMethodReturnedResults(const QString &method, const QVariant &results) override;

    // The localized text of a state key.
    static QString stateText(const char *key);

Q_SIGNALS:
    void modeChanged();
    void maxValChanged();
    void progressChanged();
    void isIndeterminateChanged();
    void isFinishedChanged();
    void cancelTooltipChanged();

private:
    struct Transfer; // shared with the transfer's worker
    void refuse();
    void failToStart();
    SavedFileRequest savedFileRequest(const QString &url) const;
    void startTransfer(const QString &url);
    void copyCachedMovie(const QString &movie);
    // Runs `save` on a worker as the item's transfer; its saved file (or
    // failure) ends the transfer on the main thread.
    void runTransfer(bool fromCache, std::function<SavedFileResult(const std::shared_ptr<Transfer> &)> save);

    void transferCreatedFile(const QString &path);
    void transferGotLength(qint64 length);
    void transferProgressed(qint64 received);
    // The saved file (empty: nothing saved), copied from the cached movie or not.
    void transferEnded(const SavedFileResult &result, bool fromCache);
    void finishDownload(bool fromCache);
    void completeDownload(const QString &location, const QString &warning = QString());
    void setExpected(qint64 value);
    void setProgressValue(qint64 value);
    void setIsFinished(bool value);
    void setCancelTooltip(const QString &text);
    bool isOwnPhoto() const;

    Photo m_photo;
    platform::WeakRef<DownloadItemDelegate> m_delegate;
    platform::WorkerGroup &m_workers;
    JobRunners &m_postProcessing;
    QImage m_previewImage;
    QString m_mode;
    QString m_privateMode;
    QString m_savePath;
    QString m_downloadLocation;
    QString m_cancelTooltip;
    QString m_failureReason;
    QString m_failureDetail;
    QString m_finishWarning;
    qint64 m_expectedContentLength = 1;
    qint64 m_progressValue = 0;
    int m_imageSize = -1;
    bool m_isIndeterminate = true;
    bool m_isFinished = false;
    bool m_privateIsFinished = false;
    bool m_hasItsFile = false;
    bool m_shouldSetAsDesktopPic = false;
    bool m_started = false;   // the size list was asked for or the transfer began
    bool m_cancelled = false;
    std::shared_ptr<Transfer> m_transfer;
};

} // namespace share
