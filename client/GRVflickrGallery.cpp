/*
 * Holds the details of one gallery and loads its square picture on demand. squareImage answers
 * from memory, then from the file cache, and failing both queues one fetch and returns a null
 * image; retrieveSquareImage does the download, keeps the picture and tells the observers and the
 * delegate on the main thread. The fields are shared between threads under m_lock, which is
 * released before downloading and notifying. The primary photo's details should be set before the
 * first squareImage call, because the file name and the address are built from them.
 */
#include "client/GRVflickrGallery.h"

#include "client/IconFetcher.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

// The object has to be owned by a shared_ptr, since the picture loading calls weak_from_this and
// shared_from_this.
std::shared_ptr<GRVflickrGallery> GRVflickrGallery::gallery()
{
    return std::shared_ptr<GRVflickrGallery>(new GRVflickrGallery);
}

// Both parts end up in a file name, so each must pass the check; an empty result means refused.
// 123 and abc give 123_abc_galleryphoto.jpg.
QString GRVflickrGallery::galleryPhotoFileName(const QString &primaryPhotoID, const QString &primaryPhotoSecret)
{
    if (!icons::isSafeFileComponent(primaryPhotoID) || !icons::isSafeFileComponent(primaryPhotoSecret))
        return {};
    return QStringLiteral("%1_%2_galleryphoto.jpg").arg(primaryPhotoID, primaryPhotoSecret);
}

#define GRV_GALLERY_ACCESSORS(getter, setter, member)                                                             \
    QString GRVflickrGallery::getter() const                                                                      \
    {                                                                                                             \
        std::lock_guard lock(m_lock);                                                                             \
        return member;                                                                                            \
    }                                                                                                             \
    void GRVflickrGallery::setter(const QString &value)                                                           \
    {                                                                                                             \
        std::lock_guard lock(m_lock);                                                                             \
        member = value;                                                                                           \
    }

// These setters only assign. A new primary photo neither clears a picture already held nor allows
// another fetch.
GRV_GALLERY_ACCESSORS(galleryDescription, setGalleryDescription, m_galleryDescription)
GRV_GALLERY_ACCESSORS(galleryID, setGalleryID, m_galleryID)
GRV_GALLERY_ACCESSORS(url, setUrl, m_url)
GRV_GALLERY_ACCESSORS(primaryPhotoID, setPrimaryPhotoID, m_primaryPhotoID)
GRV_GALLERY_ACCESSORS(primaryPhotoServer, setPrimaryPhotoServer, m_primaryPhotoServer)
GRV_GALLERY_ACCESSORS(primaryPhotoFarm, setPrimaryPhotoFarm, m_primaryPhotoFarm)
GRV_GALLERY_ACCESSORS(primaryPhotoSecret, setPrimaryPhotoSecret, m_primaryPhotoSecret)

#undef GRV_GALLERY_ACCESSORS

QString GRVflickrGallery::title() const
{
    std::lock_guard lock(m_lock);
    return m_title;
}

void GRVflickrGallery::setTitle(const QString &title)
{
    // Decoded before the lock is taken, so the lock covers just the assignment. The stored title
    // can therefore differ from the argument.
    const QString decoded = grvDecodedTwice(title);
    std::lock_guard lock(m_lock);
    m_title = decoded;
}

GRVflickrGalleryDelegate *GRVflickrGallery::delegate() const
{
    std::lock_guard lock(m_lock);
    return m_delegate.get();
}

void GRVflickrGallery::setDelegate(GRVflickrGalleryDelegate *delegate)
{
    std::lock_guard lock(m_lock);
    m_delegate = delegate;
}

bool GRVflickrGallery::attemptedToFetch() const
{
    std::lock_guard lock(m_lock);
    return m_attemptedToFetch;
}

// Reads the fields without locking; squareImage and retrieveSquareImage both hold m_lock when they
// call it.
QString GRVflickrGallery::cachePath() const
{
    const QString name = galleryPhotoFileName(m_primaryPhotoID, m_primaryPhotoSecret);
    return name.isEmpty() ? QString() : icons::cacheFilePath(name);
}

QImage GRVflickrGallery::squareImage()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_squareImage.isNull())
            return m_squareImage;
        const QString path = cachePath();
        if (!path.isEmpty()) {
            m_squareImage = icons::loadCached(path);
            if (!m_squareImage.isNull())
                return m_squareImage;
        }
        // Tested after the file cache, so a file that appears later is still picked up. Nothing
        // here resets the flag, so a failed fetch is not queued again.
        if (m_attemptedToFetch)
            return {};
        // Set under the same lock as the test, so two callers at once queue only one fetch.
        m_attemptedToFetch = true;
    }
    // A weak pointer keeps a queued job from holding the gallery alive; if it is gone by then, the
    // job does nothing.
    const std::weak_ptr<GRVflickrGallery> weak = weak_from_this();
    IconFetcher::shared().enqueue(weak, [weak](const std::atomic<bool> *cancel) {
        if (auto self = weak.lock())
            self->retrieveSquareImage(cancel);
    });
    return {};
}

void GRVflickrGallery::retrieveSquareImage(const std::atomic<bool> *cancel)
{
    QString path, url;
    {
        std::lock_guard lock(m_lock);
        m_attemptedToFetch = true;
        path = cachePath();
        // The server becomes part of the address, so it is checked here; cachePath has checked the
        // identifier and the secret. A failed check leaves a string empty and ends the fetch
        // below.
        if (icons::isSafeFileComponent(m_primaryPhotoServer)) {
            url = grvFarmPictureURL(m_primaryPhotoFarm, QStringLiteral("%1/%2_%3_s.jpg")
                                                            .arg(m_primaryPhotoServer, m_primaryPhotoID,
                                                                 m_primaryPhotoSecret));
        }
    }
    if (path.isEmpty() || url.isEmpty()) {
        platform::log(QStringLiteral("gallery picture refused for gallery \"%1\"").arg(galleryID()));
        return;
    }
    // No notification is sent here; the next squareImage call loads the file itself.
    if (!icons::loadCached(path).isNull())
        return;
    const std::optional<QImage> fetched = icons::fetchRounded(url, path, cancel);
    if (!fetched)
        return;
    const QImage &icon = *fetched;
    {
        std::lock_guard lock(m_lock);
        m_squareImage = icon; // null for data that is not a picture
    }
    // The strong reference keeps the gallery alive until the main thread has run. m_lock must be
    // free by now, because the delegate getter takes it there while this thread waits.
    auto self = shared_from_this();
    platform::runOnMain(
        [self] {
            self->m_observers.notify(self, QStringLiteral("squareImage"));
            if (auto *delegate = self->delegate())
                delegate->galleryDidLoadSquare(self);
        },
        platform::Wait);
}
