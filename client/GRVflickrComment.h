#pragma once
// A comment on a photo and a note on a photo, as the service returns them.
//
// A comment carries its author, date, text (entities decoded, markup tags
// removed), permalink, the photo it belongs to and whether the signed-in user
// may delete it, and the author's buddy icon. The icon comes from the picture
// cache (the same file a person's record uses); when the file is missing, the
// record fetches it once in the background (IconFetcher) as soon as it knows
// its author's identifier, stores it rounded and tells its observers
// ("buddyIcon") on the main thread. Records are made through the factories and
// shared; every field is read and written under the record's lock.
//
// A note is a plain value: author, rectangle, text and identifier.
#include "client/GRVRecordSupport.h"
#include "platform/foundation/Trackable.h"

#include <QDateTime>
#include <QImage>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>

class GRVflickrPhoto;

class GRVflickrComment : public std::enable_shared_from_this<GRVflickrComment> {
public:
    using Observer = GRVRecordObserver<GRVflickrComment>;

    // The author and the content are stored with their entities decoded twice;
    // markup tags are then removed from the content. A null author or content
    // stays null.
    static std::shared_ptr<GRVflickrComment> commentByAuthor(const QString &author, const QDateTime &dateCreated,
                                                             const QString &commentID, const QString &content,
                                                             const QUrl &permalink, const QString &photoID);

    // The text with its markup tags removed: from the first "<" through the
    // first ">" of the text, as long as that ">" lies after the "<".
    static QString withoutMarkup(QString text);

    ~GRVflickrComment() = default;
    GRVflickrComment(const GRVflickrComment &) = delete;
    GRVflickrComment &operator=(const GRVflickrComment &) = delete;

    QString author() const { return m_author; }
    QDateTime dateAdded() const { return m_dateAdded; }
    QString commentID() const { return m_commentID; }
    QString content() const { return m_content; }
    QUrl permalink() const { return m_permalink; }
    QString idOfPhotoCommentBelongsTo() const { return m_photoID; }

    // The author's identifier. A different one replaces it; when it is the
    // signed-in user's, canDelete becomes true. The first identifier that can
    // be part of a file name starts the one fetch of the icon, unless the icon
    // is already in the picture cache.
    QString authorID() const;
    void setAuthorID(const QString &authorID);
    // The photo; a different one replaces it, and when the signed-in user owns
    // it canDelete becomes true. Held weakly: the photo holds its comments.
    std::shared_ptr<GRVflickrPhoto> ownerPhoto() const;
    void setOwnerPhoto(const std::shared_ptr<GRVflickrPhoto> &photo);
    // Never set back to false.
    bool canDelete() const { return m_canDelete; }

    // The icon: the stored one; else the cached file's picture, rounded at
    // 48 by 48 and kept (null when the file is no picture); else, without
    // keeping it, the placeholder rounded at 48 by 48.
    QImage buddyIcon() const;
    // The fetch itself, on the calling (worker) thread: does nothing when the
    // cache file exists, when there is no usable author identifier or when the
    // download fails; otherwise stores the rounded icon and tells the
    // observers, waiting until they have heard it.
    void retrieveBuddyIcon(const std::atomic<bool> *cancel = nullptr);

    // The comment's age as a short localized text ("3 days ago").
    QString dateString() const;

    // Stored for the record's users; not owned.
    platform::Trackable *delegate() const;
    void setDelegate(platform::Trackable *delegate);

    // Observers of the key "buddyIcon".
    void addObserver(Observer *observer) { m_observers.add(observer); }
    void removeObserver(Observer *observer) { m_observers.remove(observer); }

private:
    GRVflickrComment(const QString &author, const QDateTime &dateCreated, const QString &commentID,
                     const QString &content, const QUrl &permalink, const QString &photoID);
    QString cachePath() const; // empty while the author identifier cannot name a file
    void startIconFetch();

    const QString m_author;
    const QDateTime m_dateAdded;
    const QString m_commentID;
    const QString m_content;
    const QUrl m_permalink;
    const QString m_photoID;
    mutable std::mutex m_lock; // guards the fields below that are not atomic
    QString m_authorID;
    std::weak_ptr<GRVflickrPhoto> m_ownerPhoto;
    mutable QImage m_buddyIcon;
    platform::WeakRef<platform::Trackable> m_delegate;
    std::atomic<bool> m_canDelete{false};
    std::atomic<bool> m_fetchStarted{false};
    GRVRecordObservers<GRVflickrComment> m_observers;
};

class GRVflickrPhotoNote {
public:
    static std::shared_ptr<GRVflickrPhotoNote> noteWithAuthor(const QString &author, const QRectF &noteRect,
                                                              const QString &content, const QString &noteID);

    QString author() const { return m_author; }
    QRectF noteRect() const { return m_noteRect; }
    QString content() const { return m_content; }
    QString noteID() const { return m_noteID; }

private:
    GRVflickrPhotoNote(const QString &author, const QRectF &noteRect, const QString &content, const QString &noteID)
        : m_author(author), m_noteRect(noteRect), m_content(content), m_noteID(noteID)
    {
    }

    const QString m_author;
    const QRectF m_noteRect;
    const QString m_content;
    const QString m_noteID;
};

Q_DECLARE_METATYPE(std::shared_ptr<GRVflickrComment>)
Q_DECLARE_METATYPE(std::shared_ptr<GRVflickrPhotoNote>)
