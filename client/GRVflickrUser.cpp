/*
 * Keeps one person's names, flags, photos and buddy icon, and gets the icon in the background. The
 * factory makes the record with a placeholder icon and queues a job that holds it weakly. On a
 * worker, that job takes the icon from the picture cache or downloads it, stores it under the
 * record's lock, and then waits while the main thread tells the observers and the delegate. The
 * lock must not be held during that wait, since the main thread takes it to read the delegate.
 */
#include "client/GRVflickrUser.h"

#include "client/GRVflickrPhoto.h"
#include "client/HTMLEntities.h"
#include "client/IconFetcher.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

namespace {
constexpr int kBuddyIconSide = 48;

// A person's name or place as the service writes it: every character
// reference and named entity decoded once ("O&#039;Hara" is "O'Hara"). A
// doubly escaped quote ("&amp;quot;") also becomes a plain quote, as it
// always has; anything else escaped twice keeps one level ("&amp;amp;" is
// "&amp;").
QString decodedName(const QString &text)
{
    if (!text.contains(u'&'))
        return text; // also null and empty
    QString out = text;
    // Takes one level off the doubly escaped quote, so that the single decode below turns it into
    // a plain quote. Without this step it would come out as "&quot;".
    out.replace(QStringLiteral("&amp;quot;"), QStringLiteral("&quot;"));
    return gtm_stringByUnescapingFromHTML(out);
}

QImage shownAtIconSize(const QImage &picture)
{
    if (picture.width() == kBuddyIconSide && picture.height() == kBuddyIconSide)
        return picture;
    // The proportions are not kept: a 96 by 48 picture is squeezed to 48 by 48.
    return picture.scaled(kBuddyIconSide, kBuddyIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
} // namespace

std::shared_ptr<GRVflickrUser> GRVflickrUser::userWithUsername(const QString &username, const QString &realname,
                                                               const QString &location, const QString &personID,
                                                               bool isAdmin, bool isPro, bool isFriend,
                                                               bool isFamily, const QString &url)
{
    // The constructor is private, which rules out make_shared. The record must be owned by a
    // shared_ptr, as retrieveBuddyIcon calls shared_from_this.
    std::shared_ptr<GRVflickrUser> user(
        new GRVflickrUser(username, realname, location, personID, isAdmin, isPro, isFriend, isFamily, url));
    const QString path = user->cachePath();
    // An identifier that cannot be part of a file name has no cache path. The record is still
    // returned and usable, but it keeps the placeholder and no fetch is queued.
    if (path.isEmpty()) {
        platform::log(QStringLiteral("buddy icon refused for person \"%1\"").arg(personID));
        return user;
    }
    // The cached file is looked for by the fetch, on a worker: records are
    // made by the thousand on the main thread when a contacts list comes in.
    const std::weak_ptr<GRVflickrUser> weak = user;
    IconFetcher::shared().enqueue(weak, [weak](const std::atomic<bool> *cancel) {
        if (auto self = weak.lock())
            self->retrieveBuddyIcon(cancel);
    });
    return user;
}

GRVflickrUser::GRVflickrUser(const QString &username, const QString &realname, const QString &location,
                             const QString &personID, bool isAdmin, bool isPro, bool isFriend, bool isFamily,
                             const QString &url)
    : m_personID(personID)
    , m_buddyURL(url)
    , m_username(decodedName(username))
    , m_realname(decodedName(realname))
    , m_location(decodedName(location))
    , m_buddyIcon(icons::buddyIconPlaceholder())
    , m_isAdmin(isAdmin)
    , m_isPro(isPro)
    , m_isFriend(isFriend)
    , m_isFamily(isFamily)
{
}

QString GRVflickrUser::buddyIconFileName(const QString &personID)
{
    // The identifier becomes part of a path in the picture cache, so one that could not stand as a
    // file name is turned away here.
    if (!icons::isSafeFileComponent(personID))
        return {};
    return QStringLiteral("%1_buddyicon.jpg").arg(personID);
}

QString GRVflickrUser::cachePath() const
{
    const QString name = buddyIconFileName(m_personID);
    // An empty name is passed on as an empty path and not joined to the cache folder, because
    // callers test the path for emptiness.
    return name.isEmpty() ? QString() : icons::cacheFilePath(name);
}

QString GRVflickrUser::username() const
{
    std::lock_guard lock(m_lock);
    return m_username;
}

QString GRVflickrUser::realname() const
{
    std::lock_guard lock(m_lock);
    return m_realname;
}

void GRVflickrUser::setRealname(const QString &realname)
{
    std::lock_guard lock(m_lock);
    // Stored as given: unlike the constructor, the setters do not decode character references.
    m_realname = realname;
}

QString GRVflickrUser::location() const
{
    std::lock_guard lock(m_lock);
    return m_location;
}

void GRVflickrUser::setLocation(const QString &location)
{
    std::lock_guard lock(m_lock);
    m_location = location;
}

QList<std::shared_ptr<GRVflickrPhoto>> GRVflickrUser::photos() const
{
    std::lock_guard lock(m_lock);
    return m_photos;
}

void GRVflickrUser::setPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    std::lock_guard lock(m_lock);
    m_photos = photos;
}

void GRVflickrUser::setPhotosDelegate(GRVflickrPhotoDelegate *delegate)
{
    // photos() returns a copy of the list, so the photos are called without this record's lock
    // held.
    for (const auto &photo : photos()) {
        if (photo)
            photo->setDelegate(delegate);
    }
}

QImage GRVflickrUser::buddyIcon() const
{
    std::lock_guard lock(m_lock);
    return m_buddyIcon;
}

GRVflickrUserDelegate *GRVflickrUser::delegate() const
{
    std::lock_guard lock(m_lock);
    return m_delegate.get();
}

void GRVflickrUser::setDelegate(GRVflickrUserDelegate *delegate)
{
    std::lock_guard lock(m_lock);
    m_delegate = delegate;
}

void GRVflickrUser::retrieveBuddyIcon(const std::atomic<bool> *cancel)
{
    const QString path = cachePath();
    if (path.isEmpty())
        return;
    QImage icon = icons::loadCached(path);
    if (!icon.isNull()) {
        // The file may have been stored at another size. It is scaled for this record alone and
        // the file is left as it is.
        icon = shownAtIconSize(icon);
    } else {
        if (m_buddyURL.isEmpty())
            return;
        const std::optional<QImage> fetched = icons::fetchRounded(m_buddyURL, path, cancel);
        // When the download fails, the icon stays as it was and nobody is told.
        if (!fetched)
            return;
        icon = *fetched; // null for data that is not a picture
    }
    {
        // The lock covers the assignment alone. Held on through runOnMain, it would deadlock: this
        // thread waits for the main thread, which needs the same lock in delegate() and
        // buddyIcon().
        std::lock_guard lock(m_lock);
        m_buddyIcon = icon;
    }
    // Owns the record until the main thread has finished with it.
    auto self = shared_from_this();
    platform::runOnMain(
        [self] {
            self->m_observers.notify(self, QStringLiteral("buddyIcon"));
            // The delegate is read when the news is delivered, so one that was set or cleared in
            // the meantime is respected.
            if (auto *delegate = self->delegate())
                delegate->contactHasLoadedBuddyIcon(self);
        },
        platform::Wait);
}
