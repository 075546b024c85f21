#pragma once
// A person of the photo service: the signed-in user, a contact or any
// profile, with the person's buddy icon.
//
// The icon comes from the picture cache when its file is there; otherwise the
// record fetches it once, at creation, in the background (IconFetcher), rounds
// it, stores it in the cache and tells its observers and its delegate on the
// main thread. Records are made through the factory and are shared; every
// field is read and written under the record's lock.
#include "client/GRVRecordSupport.h"
#include "platform/foundation/Trackable.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class GRVflickrPhoto;
class GRVflickrPhotoDelegate;
class GRVflickrUser;

// Receiver of a user's icon news, on the main thread (empty by default).
class GRVflickrUserDelegate : public virtual platform::Trackable {
public:
    virtual void contactHasLoadedBuddyIcon(const std::shared_ptr<GRVflickrUser> &) {}
};

class GRVflickrUser : public std::enable_shared_from_this<GRVflickrUser> {
public:
    using Observer = GRVRecordObserver<GRVflickrUser>;

    // User name, real name and location are stored with their character
    // references and named entities decoded once (a doubly escaped quote,
    // "&amp;quot;", becomes a plain quote). url is where the icon is
    // downloaded from (may be empty). Creation starts the icon
    // work: the cached file when present, else a fetch from url.
    static std::shared_ptr<GRVflickrUser> userWithUsername(const QString &username, const QString &realname,
                                                           const QString &location, const QString &personID,
                                                           bool isAdmin, bool isPro, bool isFriend, bool isFamily,
                                                           const QString &url);

    // The picture-cache file of a person's icon ("<personID>_buddyicon.jpg"),
    // shared with the comment authors; empty when the identifier cannot be part
    // of a file name.
    static QString buddyIconFileName(const QString &personID);

    ~GRVflickrUser() = default;
    GRVflickrUser(const GRVflickrUser &) = delete;
    GRVflickrUser &operator=(const GRVflickrUser &) = delete;

    QString username() const;
    QString realname() const;
    void setRealname(const QString &realname);
    QString location() const;
    void setLocation(const QString &location);
    QString personID() const { return m_personID; }
    QString buddyURL() const { return m_buddyURL; }

    bool isAdmin() const { return m_isAdmin; }
    void setIsAdmin(bool value) { m_isAdmin = value; }
    bool isPro() const { return m_isPro; }
    void setIsPro(bool value) { m_isPro = value; }
    bool isFriend() const { return m_isFriend; }
    bool isFamily() const { return m_isFamily; }
    qint64 numberOfPhotos() const { return m_numberOfPhotos; }
    void setNumberOfPhotos(qint64 count) { m_numberOfPhotos = count; }

    QList<std::shared_ptr<GRVflickrPhoto>> photos() const;
    void setPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    // Sets this delegate on every photo of photos().
    void setPhotosDelegate(GRVflickrPhotoDelegate *delegate);

    // The icon: a placeholder until loaded.
    QImage buddyIcon() const;

    GRVflickrUserDelegate *delegate() const;
    void setDelegate(GRVflickrUserDelegate *delegate);
    // Observers of the key "buddyIcon".
    void addObserver(Observer *observer) { m_observers.add(observer); }
    void removeObserver(Observer *observer) { m_observers.remove(observer); }

    // The fetch itself, on the calling (worker) thread: takes the cached file
    // when it is there, else downloads the icon and stores it rounded (it
    // stops when there is no address or the download fails); then tells the
    // observers and the delegate, waiting until they have heard it.
    void retrieveBuddyIcon(const std::atomic<bool> *cancel = nullptr);

private:
    GRVflickrUser(const QString &username, const QString &realname, const QString &location,
                  const QString &personID, bool isAdmin, bool isPro, bool isFriend, bool isFamily,
                  const QString &url);
    QString cachePath() const;

    const QString m_personID;
    const QString m_buddyURL;
    mutable std::mutex m_lock; // guards the fields below that are not atomic
    QString m_username;
    QString m_realname;
    QString m_location;
    QList<std::shared_ptr<GRVflickrPhoto>> m_photos;
    QImage m_buddyIcon;
    platform::WeakRef<GRVflickrUserDelegate> m_delegate;
    std::atomic<bool> m_isAdmin;
    std::atomic<bool> m_isPro;
    const bool m_isFriend;
    const bool m_isFamily;
    std::atomic<qint64> m_numberOfPhotos{0};
    GRVRecordObservers<GRVflickrUser> m_observers;
};

Q_DECLARE_METATYPE(std::shared_ptr<GRVflickrUser>)
