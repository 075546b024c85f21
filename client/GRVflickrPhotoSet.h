#pragma once
// A photo set of the photo service, with the rounded square picture of its
// primary photo as thumbnail.
//
// The thumbnail is loaded on demand: the first call of squareImage() while it
// is missing (and the primary photo's server and farm are known) starts one
// fetch in the background (IconFetcher). The fetch takes the cached file when
// it is there (rounded again), else downloads the picture and stores it
// rounded; then the observers of "squareImage" and the delegate hear it on the
// main thread. A record tries this once in its life. Every field that changes
// is read and written under the record's lock.
#include "client/GRVRecordSupport.h"
#include "platform/foundation/Trackable.h"

#include <QImage>
#include <QMetaType>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class GRVflickrPhotoSet;

// Receiver of a set's thumbnail news, on the main thread (empty by default).
class GRVflickrPhotoSetDelegate : public virtual platform::Trackable {
public:
    virtual void photoSetDidLoadSquare(const std::shared_ptr<GRVflickrPhotoSet> &) {}
};

class GRVflickrPhotoSet : public std::enable_shared_from_this<GRVflickrPhotoSet> {
public:
    using Observer = GRVRecordObserver<GRVflickrPhotoSet>;

    // An empty set record: no delegate, no picture, photoCount -1.
    static std::shared_ptr<GRVflickrPhotoSet> photoSetWithSetID(const QString &setID);

    // The picture-cache file of a set's thumbnail ("<primary>_<secret>_setphoto.jpg");
    // empty when a part cannot be part of a file name.
    static QString setPhotoFileName(const QString &primary, const QString &secret);

    GRVflickrPhotoSet(const GRVflickrPhotoSet &) = delete;
    GRVflickrPhotoSet &operator=(const GRVflickrPhotoSet &) = delete;

    QString setID() const { return m_setID; }

    // The primary photo.
    QString primary() const;
    void setPrimary(const QString &primary);
    QString secret() const;
    void setSecret(const QString &secret);
    QString server() const;
    void setServer(const QString &server);
    QString farm() const;
    void setFarm(const QString &farm);

    // Texts; the title and description are stored with entities decoded twice.
    QString title() const;
    void setTitle(const QString &title);
    QString setDescription() const;
    void setSetDescription(const QString &description);
    QString ownerID() const;
    void setOwnerID(const QString &ownerID);

    qint64 photoCount() const { return m_photoCount; } // -1 until set
    void setPhotoCount(qint64 count) { m_photoCount = count; }

    GRVflickrPhotoSetDelegate *delegate() const;
    void setDelegate(GRVflickrPhotoSetDelegate *delegate);
    void addObserver(Observer *observer) { m_observers.add(observer); }
    void removeObserver(Observer *observer) { m_observers.remove(observer); }

    // The thumbnail, or null; starts its loading the first time it is missing.
    QImage squareImage();
    // True once a fetch of the thumbnail has been started.
    bool attemptedToFetch() const;

    // The fetch itself, on the calling (worker) thread.
    void retrieveSquareImage(const std::atomic<bool> *cancel = nullptr);

    // "GRVflickrPhotoSet: Title: ..., setID: ..., setDescription: ..., ownerID: ..."
    QString description() const;

private:
    explicit GRVflickrPhotoSet(const QString &setID);
    void finishLoad(const QImage &image, bool waitForDelegate);

    const QString m_setID;
    mutable std::mutex m_lock; // guards the fields below that are not atomic
    QString m_primary;
    QString m_secret;
    QString m_server;
    QString m_farm;
    QString m_title;
    QString m_setDescription;
    QString m_ownerID;
    QImage m_squareImage;
    bool m_attemptedToFetch = false;
    platform::WeakRef<GRVflickrPhotoSetDelegate> m_delegate;
    std::atomic<qint64> m_photoCount{-1};
    GRVRecordObservers<GRVflickrPhotoSet> m_observers;
};

Q_DECLARE_METATYPE(std::shared_ptr<GRVflickrPhotoSet>)
