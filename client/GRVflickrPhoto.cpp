#include "client/GRVflickrPhoto.h"

#include "client/GRVRecordSupport.h"
#include "client/IconFetcher.h"

#include <algorithm>
#include <climits>

namespace {

const QString kLabel = QStringLiteral("label");
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");
const QString kUrl = QStringLiteral("url");

GRVSizeEntry sizeEntry(const QString &label, const QString &width, const QString &height, const QString &url)
{
    GRVSizeEntry entry;
    entry.insert(kWidth, width);
    entry.insert(kHeight, height);
    entry.insert(kLabel, label);
    entry.insert(kUrl, url);
    return entry;
}

// A decimal text read as an integer the lenient way: leading blanks, an
// optional sign, then as many digits as there are; anything else ends the
// number ("500px" is 500, "abc" is 0). Out of range clamps.
qint64 leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        if (value > INT_MAX) {
            value = qint64(INT_MAX) + 1;
            break;
        }
    }
    if (negative)
        return std::max<qint64>(-value, INT_MIN);
    return std::min<qint64>(value, INT_MAX);
}

const char *const kWords[GRVflickrPhoto::kSizeCount] = {"square", "thumbnail", "small", "medium", "large",
                                                          "original"};
const char *const kLabels[GRVflickrPhoto::kSizeCount] = {"Square", "Thumbnail", "Small", "Medium", "Large",
                                                           "Original"};

} // namespace

const QString &GRVflickrPhoto::temporarySecret()
{
    static const QString secret = QStringLiteral("temporarySecret");
    return secret;
}

QString GRVflickrPhoto::label(Size size)
{
    return QString::fromLatin1(kLabels[index(size)]);
}

std::shared_ptr<GRVflickrPhoto> GRVflickrPhoto::photoWithID(const QString &photoID, const QString &owner,
                                                            const QString &secret, const QString &server,
                                                            const QString &farm, const QString &title,
                                                            const QUrl &website, bool isPublic, bool isFriend,
                                                            bool isFamily)
{
    return std::shared_ptr<GRVflickrPhoto>(
        new GRVflickrPhoto(photoID, owner, secret, server, farm, title, website, isPublic, isFriend, isFamily));
}

GRVflickrPhoto::GRVflickrPhoto(const QString &photoID, const QString &owner, const QString &secret,
                               const QString &server, const QString &farm, const QString &title,
                               const QUrl &website, bool isPublic, bool isFriend, bool isFamily)
    : m_owner(grvDecodedTwice(owner))
    , m_secret(secret)
    , m_server(server)
    , m_farm(farm)
    , m_photowebsite(website)
    , m_photoID(photoID)
    , m_title(grvDecodedTwice(title))
    , m_actualSecret(secret)
    , m_availableSizes(QStringLiteral("SquareThumbnailMedium"))
    , m_isPublic(isPublic)
    , m_isFriend(isFriend)
    , m_isFamily(isFamily)
{
    // The sizes every photo has, on the static host of its farm.
    const auto url = [&](const char *suffix) {
        return grvFarmPictureURL(farm, QStringLiteral("%1/%2_%3%4.jpg")
                                           .arg(server, photoID, secret, QString::fromLatin1(suffix)));
    };
    m_imageURLs = {
        sizeEntry(QStringLiteral("Thumbnail"), QStringLiteral("100"), QStringLiteral("100"), url("_t")),
        sizeEntry(QStringLiteral("Medium"), QStringLiteral("500"), QStringLiteral("500"), url("")),
        sizeEntry(QStringLiteral("Square"), QStringLiteral("75"), QStringLiteral("75"), url("_s")),
    };
}

GRVflickrPhoto::~GRVflickrPhoto() = default;

std::shared_ptr<GRVflickrPhoto> GRVflickrPhoto::justUploadedPhoto(const QString &photoID, const QString &username,
                                                                  const QString &nsid)
{
    auto photo = photoWithID(photoID, username, temporarySecret(), QString(), QString(), QString(), QUrl(), false,
                             false, false);
    photo->setImageURLs({sizeEntry(QStringLiteral("Medium"), QStringLiteral("500"), QStringLiteral("500"),
                                   QStringLiteral(""))});
    photo->setOwnerID(nsid);
    return photo;
}

QString GRVflickrPhoto::justUploadedMediumFileName(const QString &photoID)
{
    if (!icons::isSafeFileComponent(photoID))
        return {};
    return QStringLiteral("%1_%2_medium.jpg").arg(photoID, temporarySecret());
}

// ---- guarded fields

#define GRV_GUARDED_ACCESSORS(Type, getter, setter, member)                                                       \
    Type GRVflickrPhoto::getter() const                                                                             \
    {                                                                                                               \
        std::lock_guard lock(m_lock);                                                                               \
        return member;                                                                                              \
    }                                                                                                               \
    void GRVflickrPhoto::setter(const Type &value)                                                                 \
    {                                                                                                               \
        std::lock_guard lock(m_lock);                                                                               \
        member = value;                                                                                             \
    }

GRV_GUARDED_ACCESSORS(QString, photoID, setPhotoID, m_photoID)
GRV_GUARDED_ACCESSORS(QString, ownerID, setOwnerID, m_ownerID)
GRV_GUARDED_ACCESSORS(QString, actualSecret, setActualSecret, m_actualSecret)
GRV_GUARDED_ACCESSORS(QString, title, setTitle, m_title)
GRV_GUARDED_ACCESSORS(QString, media, setMedia, m_media)
GRV_GUARDED_ACCESSORS(QString, stringRepresentation, setStringRepresentation, m_stringRepresentation)
GRV_GUARDED_ACCESSORS(QString, latitude, setLatitude, m_latitude)
GRV_GUARDED_ACCESSORS(QString, longitude, setLongitude, m_longitude)
GRV_GUARDED_ACCESSORS(QDateTime, datePosted, setDatePosted, m_datePosted)
GRV_GUARDED_ACCESSORS(QDateTime, dateTaken, setDateTaken, m_dateTaken)
GRV_GUARDED_ACCESSORS(QDateTime, dateUpdated, setDateUpdated, m_dateUpdated)

#undef GRV_GUARDED_ACCESSORS

QString GRVflickrPhoto::picDescription() const
{
    std::lock_guard lock(m_lock);
    return m_picDescription;
}

void GRVflickrPhoto::setPicDescription(const QString &description)
{
    const QString decoded = grvDecodedTwice(description);
    std::lock_guard lock(m_lock);
    m_picDescription = decoded;
}

QStringList GRVflickrPhoto::tags() const
{
    std::lock_guard lock(m_lock);
    return m_tags.value_or(QStringList());
}

void GRVflickrPhoto::setTags(const QStringList &tags)
{
    std::lock_guard lock(m_lock);
    if (m_tags != tags)
        m_tags = tags;
}

QVariantList GRVflickrPhoto::notes() const
{
    std::lock_guard lock(m_lock);
    return m_notes.value_or(QVariantList());
}

void GRVflickrPhoto::setNotes(const QVariantList &notes)
{
    std::lock_guard lock(m_lock);
    m_notes = notes;
}

QVariantList GRVflickrPhoto::comments() const
{
    std::lock_guard lock(m_lock);
    return m_comments.value_or(QVariantList());
}

void GRVflickrPhoto::setComments(const QVariantList &comments)
{
    std::lock_guard lock(m_lock);
    if (m_comments == comments)
        return;
    m_commentsLoaded = true;
    m_comments = comments;
}

GRVflickrPhotoDelegate *GRVflickrPhoto::delegate() const
{
    std::lock_guard lock(m_lock);
    return m_delegate.get();
}

void GRVflickrPhoto::setDelegate(GRVflickrPhotoDelegate *delegate)
{
    std::lock_guard lock(m_lock);
    m_delegate = delegate;
}

// ---- sizes

QList<GRVSizeEntry> GRVflickrPhoto::imageURLs() const
{
    std::lock_guard lock(m_lock);
    return m_imageURLs;
}

void GRVflickrPhoto::setImageURLs(const QList<GRVSizeEntry> &imageURLs)
{
    QString available;
    for (const GRVSizeEntry &entry : imageURLs) {
        if (entry.contains(kLabel))
            available += entry.value(kLabel);
    }
    std::lock_guard lock(m_lock);
    if (m_imageURLs == imageURLs)
        return;
    m_imageURLsLoaded = true;
    m_imageURLs = imageURLs;
    m_availableSizes = available;
}

QString GRVflickrPhoto::availableSizes() const
{
    std::lock_guard lock(m_lock);
    return m_availableSizes;
}

bool GRVflickrPhoto::hasSize(Size size) const
{
    if (size == Size::Medium && m_secret == temporarySecret())
        return true;
    std::lock_guard lock(m_lock);
    return m_availableSizes.contains(QLatin1String(kWords[index(size)]), Qt::CaseInsensitive);
}

QSizeF GRVflickrPhoto::pixelSize(Size size) const
{
    const QString wanted = label(size);
    std::lock_guard lock(m_lock);
    for (const GRVSizeEntry &entry : m_imageURLs) {
        if (entry.value(kLabel) == wanted)
            return QSizeF(double(leadingInteger(entry.value(kWidth))), double(leadingInteger(entry.value(kHeight))));
    }
    return QSizeF(0.0, 0.0);
}

// ---- pictures

QImage GRVflickrPhoto::image(Size size) const
{
    std::lock_guard lock(m_lock);
    return m_images[index(size)];
}

void GRVflickrPhoto::setImage(Size size, const QImage &picture)
{
    {
        std::lock_guard lock(m_lock);
        QImage &held = m_images[index(size)];
        if (held.cacheKey() == picture.cacheKey())
            return; // the picture already held
        m_availableSizes += label(size);
        held = picture;
    }
    m_tried[index(size)] = true;
}
