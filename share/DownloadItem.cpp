/*
 * Brings one photo or movie, from the service or from a cached movie file, into a folder and shows
 * its progress through property signals and a delegate that may be absent. Control runs from
 * getSizesAndStartDownload(), by way of a size-list reply where one is needed, to startDownload(),
 * on to a worker, back to transferEnded(), then through post-processing to completeDownload(). The
 * item's own state is changed on the main thread: workers share the atomics of Transfer with it
 * and post the rest there together with the liveness token. Three flags steer the course:
 * m_started bars a second start, m_cancelled silences late transfer results, and
 * m_privateIsFinished tells a finished item from a running one.
 */
#include "share/DownloadItem.h"

#include "client/GRVflickrPhoto.h"
#include "client/GRVImageCacheCleaner.h"
#include "client/GRVflickrUser.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/system/FileManager.h"
#include "share/DownloadPostProcessing.h"
#include "share/DownloadTransfer.h"
#include "share/JobRunners.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace share {
namespace {

using Size = GRVflickrPhoto::Size;

// The method name a size-list reply carries; flickrMethodReturnedResults() tells it from other
// replies by this.
const QString kImageURLsResult = QStringLiteral("flickrImageURLsForPhoto");

// The size-list entry with exactly this label.
GRVSizeEntry entryLabelled(const GRVflickrPhoto &photo, const QString &label)
{
    for (const GRVSizeEntry &entry : photo.imageURLs())
        if (entry.label == label)
            return entry;
    // Nothing found is an entry with a null label, which is what getSizesAndStartDownload() tests
    // for.
    return GRVSizeEntry();
}

// The secret of the original as its address names it ("<id>_<secret>_o.jpg"):
// the text after the first "_" up to the next one; the photo's own without it.
QString originalSecret(const GRVflickrPhoto &photo)
{
    const QString url = entryLabelled(photo, QStringLiteral("Original")).url;
    const QString name = url.isEmpty() ? QString() : url.mid(url.lastIndexOf(u'/') + 1);
    const qsizetype first = name.indexOf(u'_');
    if (first < 0)
        return photo.secret();
    // For "123_ab_o.jpg" the underscores are at 3 and 6, so the secret is the 2 characters from 4
    // on: "ab". With no second underscore, or nothing between the two, the photo's own secret is
    // used.
    const qsizetype next = name.indexOf(u'_', first + 1);
    const QString secret = next < 0 ? QString() : name.mid(first + 1, next - first - 1);
    return secret.isEmpty() ? photo.secret() : secret;
}

} // namespace

// What the transfer's worker shares with the item.
struct DownloadItem::Transfer {
    // Set by the item, and handed by address to saveWholeFile() on the worker.
    std::atomic<bool> cancel{false};
    std::atomic<qint64> received{0};
    // True while a progress update waits for the main thread, so that at most one is queued at a
    // time.
    std::atomic<bool> progressQueued{false};
};

QString DownloadItem::stateText(const char *key)
{
    return platform::localized(key);
}

DownloadItem::DownloadItem(Photo photo, const QString &mode, DownloadItemDelegate *delegate, const QString &savePath,
                           platform::WorkerGroup &workers, JobRunners &postProcessing)
    : m_photo(std::move(photo))
    , m_delegate(delegate)
    , m_workers(workers)
    , m_postProcessing(postProcessing)
{
    // The folder; the desktop-picture folder marks a desktop picture.
    if (!savePath.isEmpty()) {
        // Both paths are cleaned before they are compared, so a trailing slash or a doubled one
        // does not hide the desktop-picture folder.
        m_savePath = QDir::cleanPath(savePath);
        m_shouldSetAsDesktopPic = m_savePath == QDir::cleanPath(platform::folders::desktopPictureFolder());
    } else {
        m_savePath = platform::folders::downloadFolder();
    }
    platform::folders::ensureFolder(m_savePath);
    m_privateMode = mode;
    const QString preview = GenerallyAccessible::fittingImagePathOfPhoto(m_photo);
    // A cached picture, opened without waiting and read only as a regular
    // file of a picture's size.
    const platform::files::OpenedFile opened =
        preview.isEmpty() ? platform::files::OpenedFile()
                          : platform::files::openRegularFile(preview, platform::files::kMaxPictureFileBytes);
    QFile file;
    // The descriptor belongs to `opened`, so QFile must not close it as well. `opened` is declared
    // first and therefore outlives `file`.
    if (opened && file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        QImageReader reader(&file);
        const QSize size = reader.size();
        // A picture of 640 x 480 is read as 160 x 120. A smaller one keeps its size, and one whose
        // size is not known beforehand is read unscaled.
        if (size.isValid() && (size.width() > 160 || size.height() > 160))
            reader.setScaledSize(size.scaled(160, 160, Qt::KeepAspectRatio));
        m_previewImage = reader.read();
    }
    // An item made with the waiting text stays put: getSizesAndStartDownload() turns it away until
    // its mode changes. With any other mode it begins as DownloadInit.
    m_mode = mode == stateText(states::WaitingForDownload) ? mode : stateText(states::DownloadInit);
    m_cancelTooltip = platform::localized("CancelDownload");
    m_photo->setHasLoadedMoreInfo(false);
}

DownloadItem::~DownloadItem()
{
    // The worker may still be running. It holds the Transfer through its own shared pointer, so
    // the flag can be read after the item is gone.
    if (m_transfer)
        m_transfer->cancel = true;
}

QString DownloadItem::title() const
{
    return m_photo->title();
}

void DownloadItem::setMode(const QString &mode)
{
    // An unchanged value emits nothing, here and in the setters below, so callers may set the same
    // state repeatedly without waking the views.
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void DownloadItem::setIsIndeterminate(bool value)
{
    if (value == m_isIndeterminate)
        return;
    m_isIndeterminate = value;
    Q_EMIT isIndeterminateChanged();
}

void DownloadItem::setExpected(qint64 value)
{
    if (value == m_expectedContentLength)
        return;
    m_expectedContentLength = value;
    Q_EMIT maxValChanged();
}

void DownloadItem::setProgressValue(qint64 value)
{
    if (value == m_progressValue)
        return;
    m_progressValue = value;
    Q_EMIT progressChanged();
}

void DownloadItem::setIsFinished(bool value)
{
    if (value == m_isFinished)
        return;
    m_isFinished = value;
    Q_EMIT isFinishedChanged();
}

void DownloadItem::setCancelTooltip(const QString &text)
{
    if (text == m_cancelTooltip)
        return;
    m_cancelTooltip = text;
    Q_EMIT cancelTooltipChanged();
}

bool DownloadItem::isWaiting() const
{
    // The state is kept as its localized text, so a test for it has to compare with stateText() of
    // the same key.
    return m_mode == stateText(states::WaitingForDownload);
}

bool DownloadItem::isOwnPhoto() const
{
    GRVflickr *client = GRVflickr::sharedFlickr();
    const std::shared_ptr<GRVflickrUser> user = client ? client->authorizedUser() : nullptr;
    // An empty identifier counts as nobody; otherwise a user without one would match a photo whose
    // owner is unknown.
    return user && !user->personID().isEmpty() && user->personID() == m_photo->ownerID();
}

void DownloadItem::getSizesAndStartDownload()
{
    if (isWaiting() || m_cancelled || m_started)
        return;
    // Set before anything can fail or a reply can come, so a second call does not ask for the
    // sizes twice.
    m_started = true;
    setMode(stateText(states::DownloadInit));
    GRVflickr *client = GRVflickr::sharedFlickr();
    // Someone else's photo needs the download permission, and its sizes are always asked for.
    // One's own skips the permission, and skips the request too when the list already names the
    // original.
    if (!isOwnPhoto()) {
        if (!m_photo->canBeDownloaded()) {
            refuse();
            return;
        }
    } else if (!entryLabelled(*m_photo, QStringLiteral("Original")).label.isNull()) {
        startDownload();
        return;
    }
    if (!client) {
        failToStart();
        return;
    }
    // The answer arrives in flickrMethodReturnedResults(), which goes on to startDownload().
    client->flickrImageURLsForPhoto(m_photo, this);
}

void DownloadItem::flickrMethodReturnedResults(const QString &method, const QVariant &results)
{
    const QVariantList list = results.toList();
    // Replies carry their photo first in the list, and it must be this very object. The other
    // tests drop a reply that comes after a cancel, after a transfer was begun or after the item
    // finished, so it cannot begin a second transfer.
    if (list.isEmpty() || list.first().value<Photo>() != m_photo || m_cancelled || m_transfer || m_privateIsFinished)
        return;
    if (method == kImageURLsResult) {
        startDownload();
        return;
    }
    // Another reply about this photo: the permission is tested again.
    if (!isOwnPhoto() && !m_photo->canBeDownloaded()) {
        refuse();
        return;
    }
    if (GRVflickr *client = GRVflickr::sharedFlickr())
        client->flickrImageURLsForPhoto(m_photo, this);
}

void DownloadItem::refuse()
{
    // The finished flags are set before the delegate hears of it, so cancelDownload() called from
    // there just asks for removal and reports no cancel.
    setIsIndeterminate(false);
    m_privateIsFinished = true;
    setIsFinished(true);
    setMode(stateText(states::DownloadNoPermission));
    setCancelTooltip(platform::localized("RemoveFromDownloadList"));
    if (auto *delegate = m_delegate.get())
        delegate->downloadDidFinishOrFail(this);
    // The delegate is fetched anew for each call, since the call before may run code that lets it
    // go.
    if (auto *delegate = m_delegate.get())
        delegate->finishedDownloadingItem(this);
}

void DownloadItem::failToStart()
{
    // No failure state is shown: the delegate is told that the download is over and then asked to
    // take the item off the list.
    if (auto *delegate = m_delegate.get())
        delegate->downloadDidFinishOrFail(this);
    if (auto *delegate = m_delegate.get())
        delegate->downloadItemWantsToBeRemoved(this);
}

void DownloadItem::startDownload()
{
    if (m_cancelled)
        return;
    setMode(m_privateMode);
    setIsIndeterminate(false);
    if (m_photo->media() == QLatin1String("video")) {
        // An original with a secret of its own is fetched under "play/orig"; when the secret is
        // just the photo's, the address is "play/site". With photo secret "a" and original secret
        // "b" the path ends in "/play/orig/b/".
        const QString secret = originalSecret(*m_photo);
        const QString owner = m_photo->ownerID().isEmpty() ? m_photo->owner() : m_photo->ownerID();
        const QString path = secret == m_photo->secret()
                                 ? QStringLiteral("/photos/%1/%2/play/site/%3/").arg(owner, m_photo->photoID(), secret)
                                 : QStringLiteral("/photos/%1/%2/play/orig/%3/").arg(owner, m_photo->photoID(), secret);
        // A movie already in the cache is copied, which spares the network; the address made above
        // is then not used.
        const QString movie = m_photo->moviePath();
        if (!movie.isEmpty() && QFileInfo(movie).isFile()) {
            copyCachedMovie(movie); // no transfer
            return;
        }
        startTransfer(service::webURL(path));
        return;
    }
    // Largest first. The first size the photo has is the one taken: if its entry has no address
    // the download fails to start, and no smaller size is tried.
    static const Size order[] = {Size::Original, Size::Large, Size::Medium, Size::Small, Size::Thumbnail, Size::Square};
    for (const Size size : order) {
        if (!m_photo->hasSize(size))
            continue;
        // Remembered for the file extension in savedFileRequest() and for the size code given to
        // post-processing.
        m_imageSize = int(size);
        const GRVSizeEntry entry = entryLabelled(*m_photo, GRVflickrPhoto::label(size));
        if (entry.url.isEmpty()) {
            failToStart();
            return;
        }
        startTransfer(service::fetchablePictureURL(entry.url));
        return;
    }
    failToStart();
}

SavedFileRequest DownloadItem::savedFileRequest(const QString &url) const
{
    SavedFileRequest request;
    request.url = url;
    request.folder = m_savePath;
    request.title = m_photo->title();
    request.fallbackStem = m_photo->photoID();
    request.movie = m_photo->media() == QLatin1String("video");
    // The extension depends on what is fetched: "mp4" for a movie, the photo's own for the
    // original, "jpg" for every other size.
    request.serviceExtension = request.movie                           ? QStringLiteral("mp4")
                               : m_imageSize == int(Size::Original) ? m_photo->originalPathExtension()
                                                                      : QStringLiteral("jpg");
    // The hook is obtained now, while the request is being made, so the worker need not go to the
    // delegate for it.
    if (auto *delegate = m_delegate.get())
        request.beforeNaming = delegate->downloadNamingHook(this);
    return request;
}

void DownloadItem::startTransfer(const QString &url)
{
    // An address without a scheme cannot be fetched, so it fails here before a worker is taken.
    if (QUrl(url).scheme().isEmpty()) {
        failToStart();
        return;
    }
    const std::weak_ptr<const void> alive = liveness();
    // The request and the identifier are made before the worker starts and captured by value, so
    // the worker does not read them from the item.
    runTransfer(false, [this, alive, request = savedFileRequest(url),
                        photoID = m_photo->photoID()](const std::shared_ptr<Transfer> &transfer) {
        SavedFileEvents events;
        events.began = [&](const QString &partial, qint64 length) {
            platform::runOnMain(alive, [this, partial, length] {
                transferCreatedFile(partial);
                transferGotLength(length);
            });
        };
        events.progressed = [&](qint64 done) {
            // The count is stored before the flag is tested. If 100, 200 and 300 bytes are
            // reported before the main thread gets round to it, one update is queued and it shows
            // 300.
            transfer->received = done;
            if (!transfer->progressQueued.exchange(true))
                platform::runOnMain(alive, [this, transfer] {
                    // Cleared before the count is read: a value stored after the read then finds
                    // the flag down and queues an update of its own, so the last one is not lost.
                    transfer->progressQueued = false;
                    transferProgressed(transfer->received);
                });
        };
        const SavedFileResult result = saveWholeFile(request, &transfer->cancel, events);
        if (!result.error.isEmpty())
            // The photo by its identifier: the address carries its secret.
            platform::log(QStringLiteral("download of photo %1 failed: %2").arg(photoID, result.error));
        return result;
    });
}

void DownloadItem::copyCachedMovie(const QString &movie)
{
    runTransfer(true, [movie, request = savedFileRequest(QString())](const std::shared_ptr<Transfer> &) {
        const SavedFileResult result = copyWholeFile(movie, request);
        // The error may name the cached file by its full path, which is replaced by its form for
        // the log.
        if (!result.error.isEmpty())
            platform::log(QString(result.error).replace(movie, cachedFileForLog(movie)));
        return result;
    });
}

void DownloadItem::runTransfer(bool fromCache, std::function<SavedFileResult(const std::shared_ptr<Transfer> &)> save)
{
    // Each run gets a fresh Transfer, so a cancel flag set for an earlier one does not stop it.
    auto transfer = std::make_shared<Transfer>();
    // Must be set before the worker starts, because the result is accepted only if its Transfer is
    // still the item's.
    m_transfer = transfer;
    const std::weak_ptr<const void> alive = liveness();
    auto body = [this, transfer, alive, fromCache, save = std::move(save)] {
        const SavedFileResult result = save(transfer);
        // `this` is used only inside the posted call, which carries the liveness token; the worker
        // itself touches just the Transfer and what `save` captured.
        platform::runOnMain(alive, [this, transfer, fromCache, result] {
            if (m_transfer == transfer)
                transferEnded(result, fromCache);
        });
    };
    if (!m_workers.start(std::move(body))) {
        // With no worker taken, no result will come; the item must not go on looking as if a
        // transfer were under way.
        m_transfer.reset();
        failToStart();
    }
}

void DownloadItem::transferCreatedFile(const QString &path)
{
    // The partial file's path, for as long as the transfer runs; transferEnded() replaces it with
    // the final one or clears it.
    m_downloadLocation = path;
}

void DownloadItem::transferGotLength(qint64 length)
{
    // A length of zero or less means the size is unknown, and the bar shows activity instead of a
    // share.
    if (length > 0)
        setExpected(length);
    else
        setIsIndeterminate(true);
}

void DownloadItem::transferProgressed(qint64 received)
{
    if (!m_cancelled)
        setProgressValue(received);
}

void DownloadItem::transferEnded(const SavedFileResult &result, bool fromCache)
{
    // A cancelled transfer ends silently: cancelDownload() has told the delegate already, and
    // cancelTransfer() means to tell nobody.
    if (m_cancelled)
        return;
    if (!result.path.isEmpty()) {
        m_downloadLocation = result.path;
        m_hasItsFile = true;
        setIsIndeterminate(false);
        // A maximum of 1 or less means that no length was reported. The bytes received become the
        // maximum, so 5000 bytes show as 5000 of 5000; a copied movie, which reports no progress,
        // shows as 1 of 1.
        if (m_expectedContentLength <= 1)
            setExpected(std::max<qint64>(m_progressValue, 1));
        setProgressValue(m_expectedContentLength);
        // Only the transfer is over at this point. The item counts as finished in
        // completeDownload(), after post-processing.
        if (auto *delegate = m_delegate.get())
            delegate->downloadDidFinishOrFail(this);
        finishDownload(fromCache);
        return;
    }
    // Nothing was saved, and the partial file is gone.
    m_downloadLocation.clear();
    m_failureReason = result.reason;
    m_failureDetail = result.error;
    if (auto *delegate = m_delegate.get())
        delegate->downloadDidFinishOrFail(this);
    setCancelTooltip(platform::localized("RemoveFromDownloadList"));
    m_privateIsFinished = true;
    setIsIndeterminate(false);
    // 1 of 1 fills the bar, whatever had arrived before the failure.
    setExpected(1);
    setProgressValue(1);
    setIsFinished(true);
    if (auto *delegate = m_delegate.get())
        delegate->finishedDownloadingItem(this);
    setMode(stateText(states::DownloadFailed));
}

void DownloadItem::finishDownload(bool fromCache)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // All that post-processing needs, settings and texts included, is collected here, so the job
    // does not go back to the item for it.
    PostProcessing job;
    job.photo = m_photo;
    job.location = m_downloadLocation;
    job.fromCache = fromCache;
    job.isVideo = m_photo->media() == QLatin1String("video");
    job.fileFormat = int(defaults.integerForKey(QStringLiteral("fileFormat")));
    job.updateIptc = defaults.boolForKey(QStringLiteral("updateIPTCFields"));
    job.iptc.description = m_photo->picDescription();
    job.iptc.title = m_photo->title();
    job.iptc.tags = m_photo->tags();
    // The owner's identifier makes the page address; the name stands in when there is none.
    const QString owner = m_photo->ownerID().isEmpty() ? m_photo->owner() : m_photo->ownerID();
    job.iptc.copyright = platform::localized(
        "photocopyright",
        {m_photo->owner(), service::webURL(QStringLiteral("/photos/%1/%2").arg(owner, m_photo->photoID()))});
    job.sizeCode = m_imageSize;
    job.screen = GenerallyAccessible::mainScreenSize();
    const std::weak_ptr<const void> alive = liveness();
    const bool started = m_postProcessing.run([this, job, alive] {
        QString warning;
        // The path returned may differ from the one passed in, and completeDownload() takes it as
        // the item's file from then on.
        const QString location = postProcessDownload(job, &warning);
        platform::runOnMain(alive, [this, location, warning] { completeDownload(location, warning); });
    });
    // When the job cannot be run, the file is kept as it was downloaded and the item still
    // finishes.
    if (!started)
        completeDownload(m_downloadLocation);
}

void DownloadItem::completeDownload(const QString &location, const QString &warning)
{
    m_downloadLocation = location;
    m_finishWarning = warning;
    setCancelTooltip(platform::localized("RemoveFromDownloadList"));
    m_privateIsFinished = true;
    setIsFinished(true);
    if (auto *delegate = m_delegate.get()) {
        // The desktop-picture call takes the place of the usual one, so a delegate hears exactly
        // one of the two.
        if (m_shouldSetAsDesktopPic)
            delegate->finishedDownloadingItemNowSetAsDesktopPic(this);
        else
            delegate->finishedDownloadingItem(this);
    }
    setMode(stateText(states::DownloadFinished));
}

// Marks the item finished without telling the delegate. Its mode is what lets startAgain() work
// later.
void DownloadItem::markCutOff()
{
    m_privateIsFinished = true;
    setIsIndeterminate(false);
    setIsFinished(true);
    setCancelTooltip(platform::localized("RemoveFromDownloadList"));
    setMode(stateText(states::DownloadCutOff));
}

bool DownloadItem::isCutOff() const
{
    return m_mode == stateText(states::DownloadCutOff);
}

void DownloadItem::startAgain(QObject *)
{
    if (!isCutOff())
        return;
    // Nothing restarts here: the delegate decides when, and the item keeps its state until then.
    if (auto *delegate = m_delegate.get())
        delegate->downloadItemWantsToStartAgain(this);
}

void DownloadItem::makeWaitingAgain()
{
    m_privateIsFinished = false;
    m_hasItsFile = false;
    m_started = false;
    m_cancelled = false;
    m_imageSize = -1;
    // 0 of 1 is an empty bar, and a maximum of 1 lets transferEnded() see that no length has come.
    setExpected(1);
    setProgressValue(0);
    setIsIndeterminate(true);
    setIsFinished(false);
    setCancelTooltip(platform::localized("CancelDownload"));
    setMode(stateText(states::WaitingForDownload));
}

void DownloadItem::cancelDownload(QObject *)
{
    // An unfinished item reports the cancel first and then asks to be removed; a finished one,
    // whose tooltip offers removal, just asks to be removed.
    if (!m_privateIsFinished) {
        m_cancelled = true;
        if (m_transfer)
            m_transfer->cancel = true;
        if (auto *delegate = m_delegate.get())
            delegate->downloadItemCanceledDownload(this);
    }
    if (auto *delegate = m_delegate.get())
        delegate->downloadItemWantsToBeRemoved(this);
}

void DownloadItem::cancelTransfer()
{
    // Stops the transfer without a word to the delegate, and the item stays on the list.
    m_cancelled = true;
    if (m_transfer)
        m_transfer->cancel = true;
}

void DownloadItem::revealDownloadedFile(QObject *)
{
    if (!m_downloadLocation.isEmpty())
        platform::fileManager::revealFile(m_downloadLocation);
}

} // namespace share
