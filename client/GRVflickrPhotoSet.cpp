/*
 * Keeps the data of one photo set and loads its thumbnail at most once through squareImage(). That
 * call claims the single attempt under the lock and queues retrieveSquareImage(), which tries the
 * picture cache, then the network, and hands the result to finishLoad(). There the picture is
 * stored and the news goes to the main thread. The lock is held only for short field accesses, so
 * setters and getters don't wait for a download.
 */
#include "client/GRVflickrPhotoSet.h"

#include "client/IconFetcher.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

std::shared_ptr<GRVflickrPhotoSet> GRVflickrPhotoSet::photoSetWithSetID(const QString &setID)
{
    // The constructor is private, so std::make_shared could not reach it. Shared ownership from
    // the start is what lets weak_from_this() and shared_from_this() work later.
    return std::shared_ptr<GRVflickrPhotoSet>(new GRVflickrPhotoSet(setID));
}

GRVflickrPhotoSet::GRVflickrPhotoSet(const QString &setID)
    : m_setID(setID)
{
}

QString GRVflickrPhotoSet::setPhotoFileName(const QString &primary, const QString &secret)
{
    if (!icons::isSafeFileComponent(primary) || !icons::isSafeFileComponent(secret))
        return {};
    // Both values go in with one arg() call, so a "%2" inside the first is not replaced by the
    // second. Primary "12" and secret "ab" give "12_ab_setphoto.jpg".
    return QStringLiteral("%1_%2_setphoto.jpg").arg(primary, secret);
}

// Generates a locked getter and setter per field. The store function converts the value before the
// lock is taken, so decoding never holds up other threads.
#define GRV_SET_ACCESSORS(getter, setter, member, store)                                                          \
    QString GRVflickrPhotoSet::getter() const                                                                     \
    {                                                                                                             \
        std::lock_guard lock(m_lock);                                                                             \
        return member;                                                                                            \
    }                                                                                                             \
    void GRVflickrPhotoSet::setter(const QString &value)                                                          \
    {                                                                                                             \
        const QString stored = store(value);                                                                      \
        std::lock_guard lock(m_lock);                                                                             \
        member = stored;                                                                                          \
    }

namespace {
QString asGiven(const QString &text)
{
    return text;
}
} // namespace

GRV_SET_ACCESSORS(primary, setPrimary, m_primary, asGiven)
GRV_SET_ACCESSORS(secret, setSecret, m_secret, asGiven)
GRV_SET_ACCESSORS(server, setServer, m_server, asGiven)
GRV_SET_ACCESSORS(farm, setFarm, m_farm, asGiven)
GRV_SET_ACCESSORS(ownerID, setOwnerID, m_ownerID, asGiven)
GRV_SET_ACCESSORS(title, setTitle, m_title, grvDecodedTwice)
GRV_SET_ACCESSORS(setDescription, setSetDescription, m_setDescription, grvDecodedTwice)

#undef GRV_SET_ACCESSORS

GRVflickrPhotoSetDelegate *GRVflickrPhotoSet::delegate() const
{
    std::lock_guard lock(m_lock);
    return m_delegate.get();
}

void GRVflickrPhotoSet::setDelegate(GRVflickrPhotoSetDelegate *delegate)
{
    std::lock_guard lock(m_lock);
    m_delegate = delegate;
}

bool GRVflickrPhotoSet::attemptedToFetch() const
{
    std::lock_guard lock(m_lock);
    return m_attemptedToFetch;
}

QImage GRVflickrPhotoSet::squareImage()
{
    QImage image;
    {
        std::lock_guard lock(m_lock);
        image = m_squareImage;
        // Without a server or farm the attempt is not used up, so a call after both are set can
        // still start the load.
        if (!image.isNull() || m_attemptedToFetch || m_server.isEmpty() || m_farm.isEmpty())
            return image;
        // Set under the same lock as the check, so two threads calling at once cannot both queue a
        // fetch.
        m_attemptedToFetch = true;
    }
    const std::weak_ptr<GRVflickrPhotoSet> weak = weak_from_this();
    // The job holds only a weak reference: a queued fetch does not keep the record alive, and does
    // nothing if the record is gone.
    IconFetcher::shared().enqueue(weak, [weak](const std::atomic<bool> *cancel) {
        if (auto self = weak.lock())
            self->retrieveSquareImage(cancel);
    });
    return image;
}

void GRVflickrPhotoSet::retrieveSquareImage(const std::atomic<bool> *cancel)
{
    QString primary, secret, server, farm;
    {
        std::lock_guard lock(m_lock);
        primary = m_primary;
        secret = m_secret;
        server = m_server;
        farm = m_farm;
    }
    const QString name = setPhotoFileName(primary, secret);
    if (name.isEmpty()) {
        platform::log(QStringLiteral("set picture refused for set \"%1\"").arg(m_setID));
        return;
    }
    const QString path = icons::cacheFilePath(name);
    const QImage cached = icons::reroundCached(path);
    if (!cached.isNull()) {
        finishLoad(cached, false);
        return;
    }
    {
        // Checked again because this method is public and may run without squareImage(); setting
        // the flag here makes such a run count as the attempt.
        std::lock_guard lock(m_lock);
        if (!m_squareImage.isNull())
            return;
        m_attemptedToFetch = true;
    }
    // Server "7", primary "12" and secret "ab" give the path "7/12_ab_s.jpg".
    const QString url = icons::isSafeFileComponent(server)
        ? grvFarmPictureURL(farm, QStringLiteral("%1/%2_%3_s.jpg").arg(server, primary, secret))
        : QString();
    if (url.isEmpty()) {
        platform::log(QStringLiteral("set picture address refused for set \"%1\"").arg(m_setID));
        return;
    }
    const std::optional<QImage> fetched = icons::fetchRounded(url, path, cancel);
    // No value ends the run without notifying anyone, and the attempt stays used.
    if (!fetched)
        return;
    const QImage &icon = *fetched;
    finishLoad(icon, true); // null for data that is not a picture
}

void GRVflickrPhotoSet::finishLoad(const QImage &image, bool waitForDelegate)
{
    {
        // The lock must be released before the notification: delegate() takes it again on the main
        // thread, which would deadlock while this thread waits.
        std::lock_guard lock(m_lock);
        m_squareImage = image;
    }
    // The strong reference keeps the record alive until the main thread has run the notification.
    auto self = shared_from_this();
    auto tell = [self] {
        self->m_observers.notify(self, QStringLiteral("squareImage"));
        if (auto *delegate = self->delegate())
            delegate->photoSetDidLoadSquare(self);
    };
    if (waitForDelegate)
        platform::runOnMain(tell, platform::Wait);
    else
        platform::runOnMain(tell);
}

QString GRVflickrPhotoSet::description() const
{
    // Reads the members directly, since the getters would lock the non-recursive mutex a second
    // time. Only null texts become "(null)"; empty ones stay empty.
    const auto shown = [](const QString &text) { return text.isNull() ? QStringLiteral("(null)") : text; };
    std::lock_guard lock(m_lock);
    return QStringLiteral("GRVflickrPhotoSet: Title: %1, setID: %2, setDescription: %3, ownerID: %4")
        .arg(shown(m_title), shown(m_setID), shown(m_setDescription), shown(m_ownerID));
}
