#pragma once
// A gallery of the photo service, with the rounded square picture of its
// primary photo as thumbnail.
//
// squareImage() answers from memory, else from the picture cache (at once,
// without telling anyone); when neither has it, the first call starts one
// fetch in the background (IconFetcher), after which the observers of
// "squareImage" and the delegate hear of the stored picture on the main
// thread. A record tries this once in its life. Every field is read and
// written whole under the record's lock.
#include "client/GRVRecordSupport.h"
#include "platform/foundation/Trackable.h"

#include <QImage>
#include <QMetaType>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class GRVflickrGallery;

// Receiver of a gallery's thumbnail news, on the main thread (empty by default).
class GRVflickrGalleryDelegate : public virtual platform::Trackable {
public:
    virtual void galleryDidLoadSquare(const std::shared_ptr<GRVflickrGallery> &) {}
};

class GRVflickrGallery : public std::enable_shared_from_this<GRVflickrGallery> {
public:
    using Observer = GRVRecordObserver<GRVflickrGallery>;

    // An empty gallery record.
    static std::shared_ptr<GRVflickrGallery> gallery();

    // The picture-cache file of a gallery's thumbnail
    // ("<primaryPhotoID>_<primaryPhotoSecret>_galleryphoto.jpg"); empty when a
    // part cannot be part of a file name.
    static QString galleryPhotoFileName(const QString &primaryPhotoID, const QString &primaryPhotoSecret);

    GRVflickrGallery(const GRVflickrGallery &) = delete;
    GRVflickrGallery &operator=(const GRVflickrGallery &) = delete;

    // The title is stored with entities decoded twice; the other texts as given.
    QString title() const;
    void setTitle(const QString &title);
    QString galleryDescription() const;
    void setGalleryDescription(const QString &text);
    QString galleryID() const;
    void setGalleryID(const QString &galleryID);
    QString url() const;
    void setUrl(const QString &url);
    QString primaryPhotoID() const;
    void setPrimaryPhotoID(const QString &photoID);
    QString primaryPhotoServer() const;
    void setPrimaryPhotoServer(const QString &server);
    QString primaryPhotoFarm() const;
    void setPrimaryPhotoFarm(const QString &farm);
    QString primaryPhotoSecret() const;
    void setPrimaryPhotoSecret(const QString &secret);

    qint64 numberOfItemsInGallery() const { return m_numberOfItemsInGallery; }
    void setNumberOfItemsInGallery(qint64 count) { m_numberOfItemsInGallery = count; }

    GRVflickrGalleryDelegate *delegate() const;
    void setDelegate(GRVflickrGalleryDelegate *delegate);
    void addObserver(Observer *observer) { m_observers.add(observer); }
    void removeObserver(Observer *observer) { m_observers.remove(observer); }

    // The thumbnail, from memory or the picture cache; null (and the first time
    // a fetch starts) when neither has it.
    QImage squareImage();
    bool attemptedToFetch() const;

    // The fetch itself, on the calling (worker) thread: stops when the cached
    // file is there; otherwise downloads, stores and tells, waiting until the
    // delegate has heard it.
    void retrieveSquareImage(const std::atomic<bool> *cancel = nullptr);

private:
    GRVflickrGallery() = default;
    QString cachePath() const; // under m_lock; empty for unfit identifiers

    mutable std::mutex m_lock; // guards the fields below that are not atomic
    QString m_title;
    QString m_galleryDescription;
    QString m_galleryID;
    QString m_url;
    QString m_primaryPhotoID;
    QString m_primaryPhotoServer;
    QString m_primaryPhotoFarm;
    QString m_primaryPhotoSecret;
    QImage m_squareImage;
    bool m_attemptedToFetch = false;
    platform::WeakRef<GRVflickrGalleryDelegate> m_delegate;
    std::atomic<qint64> m_numberOfItemsInGallery{0};
    GRVRecordObservers<GRVflickrGallery> m_observers;
};

Q_DECLARE_METATYPE(std::shared_ptr<GRVflickrGallery>)
