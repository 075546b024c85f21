/*
 * Makes comment and note records and gives each comment its author's icon, its age text and its
 * right to be deleted. Setting the author's identifier drives most of this: it compares the author
 * with the signed-in user and may queue a background fetch, which stores the icon and then
 * notifies observers on the main thread. A reader asking for the icon earlier gets the cached
 * file's picture or a placeholder. The record's mutex is not recursive, so methods release it
 * before calling others that lock it again.
 */
#include "client/GRVflickrComment.h"

#include "client/DateAdditions.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "client/IconFetcher.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <QFile>

namespace {

constexpr int kIconSide = 48;

// The picture drawn at 48 by 48 and cut to the rounded rectangle.
QImage roundedAtIconSize(const QImage &picture)
{
    // The aspect ratio is ignored, so a 96 by 48 picture is squeezed to a square, not cropped. One
    // that already measures 48 by 48 skips the scaling.
    const QImage sized = picture.width() == kIconSide && picture.height() == kIconSide
                             ? picture
                             : picture.scaled(kIconSide, kIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return icons::rounded(sized);
}

// The signed-in user's identifier, as the shared client knows it.
QString signedInPersonID()
{
    // The authorized user's record is asked first; the client's own userID is the fallback while
    // there is no such record. Without a client the result is null.
    const GRVflickr *client = GRVflickr::sharedFlickr();
    if (!client)
        return {};
    if (const auto me = client->authorizedUser())
        return me->personID();
    return client->userID();
}

bool isSignedInUser(const QString &personID)
{
    // With nobody signed in, signedInPersonID() can be empty too. Without this check an empty
    // identifier would then match it and make the comment deletable.
    if (personID.isEmpty())
        return false;
    return personID == signedInPersonID();
}

} // namespace

// ---- making ------------------------------------------------------------------

std::shared_ptr<GRVflickrComment> GRVflickrComment::commentByAuthor(const QString &author, const QDateTime &dateCreated,
                                                                    const QString &commentID, const QString &content,
                                                                    const QUrl &permalink, const QString &photoID)
{
    return std::shared_ptr<GRVflickrComment>(
        new GRVflickrComment(author, dateCreated, commentID, content, permalink, photoID));
}

// Entities are decoded before the tags are removed, so a tag that arrives escaped is removed as
// well: "&lt;b&gt;hi" becomes "<b>hi" and then "hi". The members set here are const, which is why
// their getters take no lock.
GRVflickrComment::GRVflickrComment(const QString &author, const QDateTime &dateCreated, const QString &commentID,
                                   const QString &content, const QUrl &permalink, const QString &photoID)
    : m_author(grvDecodedTwice(author))
    , m_dateAdded(dateCreated)
    , m_commentID(commentID)
    , m_content(content.isNull() ? QString() : withoutMarkup(grvDecodedTwice(content)))
    , m_permalink(permalink)
    , m_photoID(photoID)
{
}

QString GRVflickrComment::withoutMarkup(QString text)
{
    // One pass: what lies before a removed tag holds neither "<" nor ">", so
    // the first of each in the rest of the text decide the next removal.
    const QStringView whole(text);
    QString kept;
    qsizetype from = 0;
    for (;;) {
        // Both searches start at the same position, so a ">" ahead of the next "<" ends the loop.
        // "a<b>c" finds 1 and 3, keeps "a", goes on from 4 and ends as "ac"; "a > b <i>c" finds 6
        // and 2 and stays as it is.
        const qsizetype open = text.indexOf(u'<', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', from);
        if (close < 0 || close < open)
            break;
        if (from == 0)
            kept.reserve(text.size());
        kept += whole.sliced(from, open - from);
        from = close + 1;
    }
    // A removal moves the position to 2 or more, so 0 here means that nothing was removed and the
    // text can be returned as it came.
    if (from == 0)
        return text;
    kept += whole.sliced(from);
    return kept;
}

// ---- author and photo --------------------------------------------------------

QString GRVflickrComment::authorID() const
{
    std::lock_guard lock(m_lock);
    return m_authorID;
}

void GRVflickrComment::setAuthorID(const QString &authorID)
{
    {
        std::lock_guard lock(m_lock);
        // Qt treats a null and an empty string as equal, so nullness is compared separately: going
        // from null to empty still counts as a change.
        if (authorID.isNull() == m_authorID.isNull() && authorID == m_authorID)
            return;
        m_authorID = authorID;
    }
    // Runs after the lock is released, because startIconFetch() reaches authorID(), which takes
    // the same mutex and would deadlock.
    if (isSignedInUser(authorID))
        m_canDelete = true;
    if (icons::isSafeFileComponent(authorID))
        startIconFetch();
    else if (!authorID.isEmpty())
        platform::log(QStringLiteral("buddy icon refused for comment author \"%1\"").arg(authorID));
}

std::shared_ptr<GRVflickrPhoto> GRVflickrComment::ownerPhoto() const
{
    std::lock_guard lock(m_lock);
    return m_ownerPhoto.lock();
}

void GRVflickrComment::setOwnerPhoto(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    {
        std::lock_guard lock(m_lock);
        // An owner that no longer exists locks to null, so passing null then changes nothing.
        if (photo == m_ownerPhoto.lock())
            return;
        m_ownerPhoto = photo;
    }
    if (photo && isSignedInUser(photo->ownerID()))
        m_canDelete = true;
}

platform::Trackable *GRVflickrComment::delegate() const
{
    std::lock_guard lock(m_lock);
    return m_delegate.get();
}

void GRVflickrComment::setDelegate(platform::Trackable *delegate)
{
    std::lock_guard lock(m_lock);
    m_delegate = delegate;
}

// ---- the icon ----------------------------------------------------------------

QString GRVflickrComment::cachePath() const
{
    const QString name = GRVflickrUser::buddyIconFileName(authorID());
    return name.isEmpty() ? QString() : icons::cacheFilePath(name);
}

void GRVflickrComment::startIconFetch()
{
    // One fetch in the record's life, and none for an icon already cached.
    const QString path = cachePath();
    // The order matters: the flag is exchanged last, so an unusable identifier or an icon already
    // on disk does not use up the record's one fetch. The exchange is atomic, so of two threads
    // arriving together just one goes on.
    if (path.isEmpty() || QFile::exists(path) || m_fetchStarted.exchange(true))
        return;
    // The queued job holds the record weakly: waiting in the queue does not keep it alive, and if
    // it is gone by then the job does nothing.
    const std::weak_ptr<GRVflickrComment> weak = weak_from_this();
    IconFetcher::shared().enqueue(weak, [weak](const std::atomic<bool> *cancel) {
        if (auto self = weak.lock())
            self->retrieveBuddyIcon(cancel);
    });
}

QImage GRVflickrComment::buddyIcon() const
{
    {
        std::lock_guard lock(m_lock);
        if (!m_buddyIcon.isNull())
            return m_buddyIcon;
    }
    // The first lock has ended by now, as cachePath() locks again through authorID().
    const QString path = cachePath();
    if (path.isEmpty() || !QFile::exists(path))
        return roundedAtIconSize(icons::buddyIconPlaceholder());
    const QImage cached = icons::loadCached(path);
    // A file that gives no picture leaves a null icon, which does not count as stored, so the next
    // call reads the file again.
    const QImage icon = cached.width() > 0 && cached.height() > 0 ? roundedAtIconSize(cached) : QImage();
    std::lock_guard lock(m_lock);
    m_buddyIcon = icon;
    return icon;
}

void GRVflickrComment::retrieveBuddyIcon(const std::atomic<bool> *cancel)
{
    const QString id = authorID();
    const QString path = cachePath();
    // Checked again because time has passed in the queue: another comment by the same author uses
    // the same file name and may have filled it.
    if (path.isEmpty() || QFile::exists(path))
        return;
    const QString url = service::webURL(QStringLiteral("/buddyicons/%1.jpg").arg(id));
    const std::optional<QImage> fetched = icons::fetchRounded(url, path, cancel);
    if (!fetched)
        return;
    {
        std::lock_guard lock(m_lock);
        m_buddyIcon = *fetched; // null for data that is not a picture
    }
    // The strong reference keeps the record alive until the observers have run. The lock is
    // already released, so an observer on the main thread can call buddyIcon() while this thread
    // waits.
    auto self = shared_from_this();
    platform::runOnMain([self] { self->m_observers.notify(self, QStringLiteral("buddyIcon")); }, platform::Wait);
}

// ---- the age text ------------------------------------------------------------

QString GRVflickrComment::dateString() const
{
    // The clock is read once, so all units are measured from the same moment. Units are tried from
    // largest to smallest and the first that reaches its threshold wins. Years count only from 8
    // on, so younger comments fall through to months, and the years text needs no singular form.
    // When no unit reaches its threshold, the result is the "just now" text.
    const QDateTime now = platform::clock::now();
    const QDateTime then = m_dateAdded;
    const auto phrase = [](const char *one, const char *many, qint64 count) {
        return platform::localized(count == 1 ? one : many, {QString::number(count)});
    };
    if (const qint64 years = yearsSinceDate(now, then); years >= 8)
        return platform::localized("commentyearsago", {QString::number(years)});
    if (const qint64 months = monthsSinceDate(now, then); months >= 1)
        return phrase("commentmonthago", "commentmonthsago", months);
    if (const qint64 weeks = weeksSinceDate(now, then); weeks >= 1)
        return phrase("commentweekago", "commentweeksago", weeks);
    if (const qint64 days = daysSinceDate(now, then); days >= 1)
        return phrase("commentdayago", "commentdaysago", days);
    if (const qint64 hours = hoursSinceDate(now, then); hours >= 1)
        return phrase("commenthourago", "commenthoursago", hours);
    if (const qint64 minutes = minutesSinceDate(now, then); minutes >= 1)
        return phrase("commentminuteago", "commentminutesago", minutes);
    if (const qint64 seconds = secondsSinceDate(now, then); seconds >= 1)
        return phrase("commentsecondago", "commentsecondsago", seconds);
    return platform::localized("justnowcomment");
}

// ---- notes -------------------------------------------------------------------

std::shared_ptr<GRVflickrPhotoNote> GRVflickrPhotoNote::noteWithAuthor(const QString &author, const QRectF &noteRect,
                                                                       const QString &content, const QString &noteID)
{
    return std::shared_ptr<GRVflickrPhotoNote>(new GRVflickrPhotoNote(author, noteRect, content, noteID));
}
