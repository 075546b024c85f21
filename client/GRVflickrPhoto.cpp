/*
 * Keeps the record of one photo: its texts, dates, place, tags, size list and loaded pictures,
 * with m_lock guarding what setters can replace. A record is built from separate arguments or from
 * parsed Fields; in the second case it may hold the compact source element and read texts out of
 * it by position. A setter stores its value and drops that position in one step, after which the
 * held value counts. Size queries follow the same pattern, from the source to a held list. Apart
 * from that, a medium picture for a photo just uploaded is staged in the picture cache under a
 * name made from its identifier.
 */
#include "client/GRVflickrPhoto.h"

#include "client/GRVRecordSupport.h"
#include "client/IconFetcher.h"
#include "client/PictureReading.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <climits>
#include <memory>

namespace {

// The order has to match index(Size), the words in kWords and the three-bit numbers packed into
// m_sizeLabels. The index is not checked, so callers keep it below kSizeCount. The texts are
// static, which keeps the returned reference valid.
const QString &labelText(int i)
{
    static const QString labels[GRVflickrPhoto::kSizeCount] = {
        QStringLiteral("Square"), QStringLiteral("Thumbnail"), QStringLiteral("Small"),
        QStringLiteral("Medium"), QStringLiteral("Large"),     QStringLiteral("Original"),
    };
    return labels[i];
}

// A decimal text read as an integer the lenient way: leading blanks, an
// optional sign, then as many digits as there are; anything else ends the
// number ("500px" is 500, "abc" is 0). Out of range clamps.
// `Text` is QStringView or QLatin1String.
template <class Text>
qint64 leadingInteger(Text text)
{
    // QStringView yields a QChar and QLatin1String a QLatin1Char; wrapping both in QChar lets one
    // body serve the two.
    const auto at = [&](qsizetype i) { return QChar(text.at(i)); };
    qsizetype i = 0;
    while (i < text.size() && at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (at(i) == QLatin1Char('+') || at(i) == QLatin1Char('-'))) {
        negative = at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && at(i) >= QLatin1Char('0') && at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (at(i).unicode() - '0');
        if (value > INT_MAX) {
            value = qint64(INT_MAX) + 1;
            break;
        }
    }
    if (negative)
        return std::max<qint64>(-value, INT_MIN);
    return std::min<qint64>(value, INT_MAX);
}

// Words that hasSize looks for, ignoring case, in the run-together labels; they stand in the same
// order as labelText.
const char *const kWords[GRVflickrPhoto::kSizeCount] = {"square", "thumbnail", "small", "medium", "large",
                                                          "original"};

// The labels of a size list run together.
QString labelsOf(const QList<GRVSizeEntry> &sizes)
{
    QString labels;
    for (const GRVSizeEntry &entry : sizes)
        labels += entry.label;
    return labels;
}

} // namespace

// An unknown key gives a null text here and is ignored by insert, so the entry acts like a map
// limited to four keys.
QString GRVSizeEntry::value(QStringView key) const
{
    if (key == u"label")
        return label;
    if (key == u"width")
        return width;
    if (key == u"height")
        return height;
    if (key == u"url")
        return url;
    return QString();
}

void GRVSizeEntry::insert(QStringView key, const QString &value)
{
    if (key == u"label")
        label = value;
    else if (key == u"width")
        width = value;
    else if (key == u"height")
        height = value;
    else if (key == u"url")
        url = value;
}

// Marks a photo that was just uploaded. hasSize compares the record's secret with it, and the name
// of the staged picture contains it, so both sides must use this one text.
const QString &GRVflickrPhoto::temporarySecret()
{
    static const QString secret = QStringLiteral("temporarySecret");
    return secret;
}

QString GRVflickrPhoto::label(Size size)
{
    return labelText(index(size));
}

std::shared_ptr<GRVflickrPhoto> GRVflickrPhoto::photoWithID(const QString &photoID, const QString &owner,
                                                            const QString &secret, const QString &server,
                                                            const QString &farm, const QString &title,
                                                            const QUrl &website, bool isPublic, bool isFriend,
                                                            bool isFamily)
{
    return std::make_shared<GRVflickrPhoto>(Made(), photoID, owner, secret, server, farm, title, website, isPublic,
                                            isFriend, isFamily);
}

// The fields are moved on into the record, so the caller must not count on their contents
// afterwards.
std::shared_ptr<GRVflickrPhoto> GRVflickrPhoto::photoWithFields(Fields &&fields)
{
    return std::make_shared<GRVflickrPhoto>(Made(), std::move(fields));
}

// The secret is held twice: m_secret stays as given and is read by hasSize without the lock, while
// m_actualSecret can be replaced later. The label text is written out by hand and must name the
// same three sizes as the list built in the body.
GRVflickrPhoto::GRVflickrPhoto(Made, const QString &photoID, const QString &owner, const QString &secret,
                               const QString &server, const QString &farm, const QString &title,
                               const QUrl &website, bool isPublic, bool isFriend, bool isFamily)
    : m_owner(grvDecodedTwice(owner))
    , m_secret(secret)
    , m_server(server)
    , m_farm(farm)
    , m_photowebsite(website)
    , m_photoID(photoID)
    , m_heldTitle(grvDecodedTwice(title))
    , m_actualSecret(secret)
    , m_heldAvailableSizes(QStringLiteral("SquareThumbnailMedium"))
    , m_isPublic(isPublic)
    , m_isFriend(isFriend)
    , m_isFamily(isFamily)
{
    // The sizes every photo has, on the static host of its farm.
    static const QString k75 = QStringLiteral("75"), k100 = QStringLiteral("100"), k500 = QStringLiteral("500");
    // Server "12", photo "345" and secret "ab" with the suffix "_t" give the path
    // "12/345_ab_t.jpg". The medium picture has no suffix and becomes "12/345_ab.jpg".
    const auto url = [&](QStringView suffix) {
        QString path = server;
        path += u'/';
        path += photoID;
        path += u'_';
        path += secret;
        path += suffix;
        path += u".jpg";
        return grvFarmPictureURL(farm, path);
    };
    m_heldSizes = {
        {label(Size::Thumbnail), k100, k100, url(u"_t")},
        {label(Size::Medium), k500, k500, url(u"")},
        {label(Size::Square), k75, k75, url(u"_s")},
    };
}

// The record is not shared yet: nothing here needs the lock.
GRVflickrPhoto::GRVflickrPhoto(Made, Fields &&f)
    : m_owner(grvDecodedTwice(f.owner))
    , m_secret(f.secret)
    , m_server(std::move(f.server))
    , m_farm(std::move(f.farm))
    , m_photowebsiteText(std::move(f.website))
    , m_websiteOwner(std::move(f.websiteOwner))
    , m_websiteID(f.idInSource)
    , m_photoID(std::move(f.photoID))
    , m_heldTitle(grvDecodedTwice(f.title))
    , m_heldDescription(grvDecodedTwice(f.description))
    , m_ownerID(std::move(f.ownerID))
    , m_actualSecret(std::move(f.secret))
    , m_datePosted(std::move(f.datePosted))
    , m_dateTaken(std::move(f.dateTaken))
    , m_media(std::move(f.media))
    , m_stringRepresentation(std::move(f.element))
    , m_latitude(std::move(f.latitude))
    , m_longitude(std::move(f.longitude))
    , m_tags(std::move(f.tags))
    , m_isPublic(f.isPublic)
    , m_isFriend(f.isFriend)
    , m_isFamily(f.isFamily)
    , m_canBeDownloaded(f.canBeDownloaded)
    , m_hasLoadedMoreInfo(f.hasLoadedMoreInfo)
    , m_imageURLsLoaded(true)
    , m_isOwnedByUser(f.isOwnedByUser)
    , m_views(f.views)
    , m_license(f.license)
{
    // Without a source element the sizes come as a ready list, from which the labels are worked
    // out. The place members assigned further down then keep their defaults, so the getters answer
    // from the held texts.
    if (f.source.isNull()) {
        m_heldSizes = std::move(f.imageURLs);
        m_heldAvailableSizes = labelsOf(m_heldSizes);
        return;
    }
    // The places are offsets into this very byte array, so both are taken over together. The two
    // flags m_sizesInSource and m_availableFromSizes make the size list and its labels come from
    // the source on demand instead of from held copies.
    m_source = std::move(f.source);
    m_sourceIsAscii = f.sourceIsAscii;
    m_sizeLabels = f.sizeLabels;
    m_sizesInSource = true;
    m_sizePlacesKept = f.sizePlacesKept;
    m_sizePlaces = f.sizePlaces;
    m_availableFromSizes = true;
    m_titleInSource = f.titleInSource;
    m_descriptionInSource = f.descriptionInSource;
    m_photoIDInSource = f.idInSource;
    m_latitudeInSource = f.latitudeInSource;
    m_longitudeInSource = f.longitudeInSource;
    m_tagsInSource = f.tagsInSource;
}

// The destructor, which cancels a running download, is with the picture loads
// (GRVflickrPhotoPictures.cpp).

std::shared_ptr<GRVflickrPhoto> GRVflickrPhoto::justUploadedPhoto(const QString &photoID, const QString &username,
                                                                  const QString &nsid)
{
    auto photo = photoWithID(photoID, username, temporarySecret(), QString(), QString(), QString(), QUrl(), false,
                             false, false);
    const QString side = QString::number(kJustUploadedMediumSide);
    // Server and farm are still unknown, so the three addresses made by the constructor lead
    // nowhere. The list is replaced by a single medium entry with an empty address; its picture is
    // the file that stageJustUploadedMedium puts into the cache.
    photo->setImageURLs({{QStringLiteral("Medium"), side, side, QStringLiteral("")}});
    photo->setOwnerID(nsid);
    return photo;
}

QString GRVflickrPhoto::justUploadedMediumFileName(const QString &photoID)
{
    // The identifier becomes part of a file name, so one that does not pass as a plain name
    // component gives a null name, which the staging below refuses. "345" gives
    // "345_temporarySecret_medium.jpg".
    if (!icons::isSafeFileComponent(photoID))
        return {};
    return QStringLiteral("%1_%2_medium.jpg").arg(photoID, temporarySecret());
}

bool GRVflickrPhoto::stageJustUploadedMedium(const QString &photoID, const QString &sourcePath, const QString &sentName)
{
    const QString name = justUploadedMediumFileName(photoID);
    if (name.isEmpty() || sourcePath.isEmpty())
        return false;
    const QString target = platform::folders::pictureCache() + QLatin1Char('/') + name;
    // A name with no telling extension, or none given: the bytes say.
    const QMimeDatabase types;
    QMimeType kind;
    // MatchExtension judges by the name alone and opens no file, so the name that was sent need
    // not exist on this disk.
    if (!sentName.isEmpty())
        kind = types.mimeTypeForFile(sentName, QMimeDatabase::MatchExtension);
    // The default type is what the database answers when nothing matches, so it counts as unknown
    // just like an invalid one, and the source file itself is examined.
    if (!kind.isValid() || kind.isDefault())
        kind = types.mimeTypeForFile(sourcePath);
    const QString type = kind.name();
    // A picture made here goes in as a JPEG, written whole under the name.
    const auto writeStagedJpeg = [&target](const QImage &image, int quality) {
        // The picture is encoded in memory first, so a failed encoding leaves the target
        // untouched.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", quality))
            return false;
        QString error;
        if (!platform::files::writeAtomically(target, bytes, platform::files::kPrivateFileMode, &error)) {
            platform::log(QStringLiteral("cannot stage the uploaded picture: %1").arg(error));
            return false;
        }
        return true;
    };
    if (type.startsWith(QLatin1String("video/"))) {
        // No frame can be read from a movie here: its picture is a movie icon.
        QImage icon(500, 500, QImage::Format_RGB32);
        icon.fill(QColor(40, 40, 40));
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(230, 230, 230));
        painter.setPen(Qt::NoPen);
        // Two rows of film holes, one near each edge: x runs 20, 80 and so on up to 440, which
        // makes eight holes a row, the last one ending at 470. The triangle between the rows is
        // the play sign.
        for (int y : {20, 440})
            for (int x = 20; x < 480; x += 60)
                painter.drawRect(x, y, 30, 40);
        const QPointF play[] = {{190, 170}, {190, 330}, {330, 250}};
        painter.drawPolygon(play, 3);
        // Painting has to be finished before the image is encoded.
        painter.end();
        return writeStagedJpeg(icon, 100);
    }
    if (!type.startsWith(QLatin1String("image/")))
        return false; // neither a picture nor a movie
    // The staged file is drawn only as the photo's medium picture and stays
    // in the cache for a day: a picture larger than that size is kept fitted
    // into it, not as the full-size file.
    const std::unique_ptr<QImageReader> hinted = pictures::readerOf(sourcePath, sentName);
    QImageReader &reader = *hinted;
    reader.setAutoTransform(true);
    // The quarter-turn bit is also part of the 270 degree turn and of the mirrored quarter turns,
    // so this one test finds all the cases in which width and height change places.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize stored = reader.size();
    const QSize shown = turned ? stored.transposed() : stored;
    const QSize medium(kJustUploadedMediumSide, kJustUploadedMediumSide);
    // A picture whose size the reader cannot tell goes this way too: it is read in full and then
    // scaled by the later size test.
    if (!shown.isValid() || shown.width() > medium.width() || shown.height() > medium.height()) {
        // The reader scales before it turns, so the fitted size is handed over in stored
        // orientation. With a side of 500, a turned 4000x3000 file is shown as 3000x4000, fitted
        // to 375x500 and requested as 500x375. A very thin picture would round to a side of 0,
        // such as 10000x3 to 500x0; expandedTo lifts that to 1.
        const QSize fitted = shown.isValid() ? shown.scaled(medium, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)) : QSize();
        if (fitted.isValid())
            reader.setScaledSize(turned ? fitted.transposed() : fitted);
        QImage picture = reader.read();
        if (picture.isNull()) {
            platform::log(QStringLiteral("cannot stage the uploaded picture %1: %2").arg(name, reader.errorString()));
            return false;
        }
        if (picture.width() > medium.width() || picture.height() > medium.height()) // a reader that ignored the size
            picture = picture.scaled(medium, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // JPEG has no transparency: what shows through is white.
        QImage flat(picture.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The unnamed painter ends with this statement, so the image is complete before it is
        // written.
        QPainter(&flat).drawImage(0, 0, picture);
        return writeStagedJpeg(flat, 90);
    }
    // Within the medium size: copied as it is (streamed, never read whole), beside the target and renamed into place.
    const QString temp = target + QStringLiteral(".part");
    // QFile::copy refuses to overwrite, so a leftover from an interrupted attempt would make the
    // copy fail.
    QFile::remove(temp);
    // The copy would otherwise carry the source's permissions. They are set while the file still
    // has its temporary name, so the final name does not appear with others.
    if (!QFile::copy(sourcePath, temp) || !QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                         | QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        QFile::remove(temp);
        platform::log(QStringLiteral("cannot stage the uploaded picture %1").arg(name));
        return false;
    }
    // The system call is used because it replaces an existing target in one step, where
    // QFile::rename would refuse. The temporary file lies in the same folder, as a rename cannot
    // cross file systems.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        platform::log(QStringLiteral("cannot stage the uploaded picture %1").arg(name));
        return false;
    }
    return true;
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

// There are three forms: an address put together from its parts, a finished text, or a ready QUrl.
// In the first, owner "anna" and identifier "345" append "anna/345" to the base text. m_websiteID
// is separate from m_photoIDInSource, so setPhotoID does not change the address.
QUrl GRVflickrPhoto::photowebsite() const
{
    // m_source never changes once the record is made: no lock needed.
    if (m_websiteID.kind == SourceValue::InSource) {
        QString text = m_photowebsiteText;
        text += m_websiteOwner;
        text += u'/';
        text += sourceText(m_websiteID);
        return QUrl(text);
    }
    return m_photowebsiteText.isNull() ? m_photowebsite : QUrl(m_photowebsiteText);
}

// A field that a record made from a compact element may read from its source
// until it is set.
#define GRV_SOURCE_ACCESSORS(getter, setter, member, place)                                                       \
    QString GRVflickrPhoto::getter() const                                                                          \
    {                                                                                                               \
        std::lock_guard lock(m_lock);                                                                               \
        return place.kind == SourceValue::InSource ? sourceText(place) : member;                                   \
    }                                                                                                               \
    void GRVflickrPhoto::setter(const QString &value)                                                              \
    {                                                                                                               \
        std::lock_guard lock(m_lock);                                                                               \
        member = value;                                                                                             \
        place = SourceValue();                                                                                      \
    }

// Clearing the place is what makes a set value count, because the getter prefers the source while
// the kind is InSource. Setting a null text therefore hides the one in the source as well.
GRV_SOURCE_ACCESSORS(photoID, setPhotoID, m_photoID, m_photoIDInSource)
GRV_SOURCE_ACCESSORS(latitude, setLatitude, m_latitude, m_latitudeInSource)
GRV_SOURCE_ACCESSORS(longitude, setLongitude, m_longitude, m_longitudeInSource)

#undef GRV_SOURCE_ACCESSORS

GRVflickrPhoto::Location GRVflickrPhoto::location() const
{
    // Both halves are read under one lock. Calling latitude() and then longitude() could pair an
    // old value with a new one if setLocation ran in between.
    std::lock_guard lock(m_lock);
    return {m_latitudeInSource.kind == SourceValue::InSource ? sourceText(m_latitudeInSource) : m_latitude,
            m_longitudeInSource.kind == SourceValue::InSource ? sourceText(m_longitudeInSource) : m_longitude};
}

void GRVflickrPhoto::setLocation(const Location &location)
{
    std::lock_guard lock(m_lock);
    m_latitude = location.first;
    m_latitudeInSource = SourceValue();
    m_longitude = location.second;
    m_longitudeInSource = SourceValue();
}

// Replaces the place only if it is still the one the caller expects, with comparison and change
// under the same lock. On false nothing was changed, so a place set meanwhile by another thread
// survives.
bool GRVflickrPhoto::replaceLocation(const Location &expected, const Location &replacement)
{
    std::lock_guard lock(m_lock);
    const QString latitude =
        m_latitudeInSource.kind == SourceValue::InSource ? sourceText(m_latitudeInSource) : m_latitude;
    const QString longitude =
        m_longitudeInSource.kind == SourceValue::InSource ? sourceText(m_longitudeInSource) : m_longitude;
    // Null and empty differ: a record without a place is not one with empty texts.
    if (latitude.isNull() != expected.first.isNull() || latitude != expected.first
        || longitude.isNull() != expected.second.isNull() || longitude != expected.second)
        return false;
    m_latitude = replacement.first;
    m_latitudeInSource = SourceValue();
    m_longitude = replacement.second;
    m_longitudeInSource = SourceValue();
    return true;
}

GRV_GUARDED_ACCESSORS(QString, ownerID, setOwnerID, m_ownerID)
GRV_GUARDED_ACCESSORS(QString, actualSecret, setActualSecret, m_actualSecret)
GRV_GUARDED_ACCESSORS(QDateTime, datePosted, setDatePosted, m_datePosted)
GRV_GUARDED_ACCESSORS(QDateTime, dateTaken, setDateTaken, m_dateTaken)
GRV_GUARDED_ACCESSORS(QDateTime, dateUpdated, setDateUpdated, m_dateUpdated)

#undef GRV_GUARDED_ACCESSORS

QString GRVflickrPhoto::media() const
{
    {
        // The first look at the cache can only fill an unset media: a record
        // whose reply named it (every list reply does) needs no file look-up.
        std::lock_guard lock(m_lock);
        if (!m_media.isNull())
            return m_media;
    }
    ensureProbed(); // a movie in the cache makes an unset media "video"
    // The lock was released for the cache look-up, so the field is read anew instead of relying on
    // the earlier look.
    std::lock_guard lock(m_lock);
    return m_media;
}

void GRVflickrPhoto::setMedia(const QString &media)
{
    ensureProbed(); // so that a later first look cannot override this value
    std::lock_guard lock(m_lock);
    m_media = media;
}

QString GRVflickrPhoto::stringRepresentation() const
{
    std::lock_guard lock(m_lock);
    return m_stringRepresentation.toString();
}

void GRVflickrPhoto::setStringRepresentation(const QString &text)
{
    // The text is compacted before the lock is taken, so other readers wait for no more than a
    // move.
    GRVCompactText compact(text);
    std::lock_guard lock(m_lock);
    m_stringRepresentation = std::move(compact);
}

QString GRVflickrPhoto::title() const
{
    std::lock_guard lock(m_lock);
    return m_titleInSource.kind == SourceValue::InSource ? sourceText(m_titleInSource) : m_heldTitle;
}

// Stored as given, whereas the constructors decode a title twice; a caller with an encoded title
// has to decode it first.
void GRVflickrPhoto::setTitle(const QString &title)
{
    std::lock_guard lock(m_lock);
    m_heldTitle = title;
    m_titleInSource = SourceValue();
}

QString GRVflickrPhoto::picDescription() const
{
    std::lock_guard lock(m_lock);
    return m_descriptionInSource.kind == SourceValue::InSource ? sourceText(m_descriptionInSource) : m_heldDescription;
}

void GRVflickrPhoto::setPicDescription(const QString &description)
{
    // Unlike setTitle this decodes its argument, so text passed in is expected in the encoded form
    // of a reply. The work is done before the lock is taken.
    const QString decoded = grvDecodedTwice(description);
    std::lock_guard lock(m_lock);
    m_heldDescription = decoded;
    m_descriptionInSource = SourceValue();
}

QStringList GRVflickrPhoto::tags() const
{
    std::lock_guard lock(m_lock);
    if (m_tagsInSource.kind == SourceValue::InSource && m_sourceIsAscii) {
        // Each word made straight from the element's bytes.
        QStringList words;
        const char *at = m_source.constData() + m_tagsInSource.at;
        const char *const end = at + m_tagsInSource.size;
        while (at < end) {
            const char *space = static_cast<const char *>(std::memchr(at, ' ', size_t(end - at)));
            if (!space)
                space = end;
            // Blanks in a row leave nothing between them and are skipped, matching SkipEmptyParts
            // below: "red  big" gives "red" and "big". When no blank is left, the end of the range
            // closes the last word.
            if (space > at)
                words.append(QString::fromLatin1(at, qsizetype(space - at)));
            at = space + 1;
        }
        return words;
    }
    if (m_tagsInSource.kind == SourceValue::InSource)
        return sourceText(m_tagsInSource).split(u' ', Qt::SkipEmptyParts);
    return m_tags.value_or(QStringList());
}

void GRVflickrPhoto::setTags(const QStringList &tags)
{
    std::lock_guard lock(m_lock);
    // Setting the tags the source already holds keeps the place, so the words are not stored a
    // second time beside it.
    if (m_tagsInSource.kind == SourceValue::InSource) {
        if (sourceText(m_tagsInSource).split(u' ', Qt::SkipEmptyParts) == tags)
            return;
        m_tagsInSource = SourceValue();
    }
    // An unset optional differs from an empty list, so setting no tags on a record that had none
    // is still recorded, although tags() answers both alike.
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
    // The first call with an empty list gets past this test, because an unset optional is not
    // equal to it. m_commentsLoaded can thus tell a photo without comments from one whose comments
    // were not set yet.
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

QString GRVflickrPhoto::sourceText(const SourceValue &value) const
{
    // Some kinds stand for fixed texts that need no place in the source; being static, they are
    // shared by the records instead of built for each call.
    static const QString k0 = QStringLiteral("0"), k75 = QStringLiteral("75"), k100 = QStringLiteral("100"),
                         k240 = QStringLiteral("240");
    switch (value.kind) {
    case SourceValue::Zero:
        return k0;
    case SourceValue::Px75:
        return k75;
    case SourceValue::Px100:
        return k100;
    case SourceValue::Px240:
        return k240;
    case SourceValue::InSource:
        // An element that is present but empty gives an empty text that is not null, while a
        // missing one gives null in the default case. replaceLocation depends on that difference.
        if (value.size == 0)
            return QStringLiteral("");
        if (m_sourceIsAscii)
            return QString::fromLatin1(m_source.constData() + value.at, qsizetype(value.size));
        return QString::fromUtf8(m_source.constData() + value.at, qsizetype(value.size));
    default:
        return QString();
    }
}

// The caller must hold m_lock: though const, this may fill m_heldSizes and clear m_sizesInSource.
QList<GRVSizeEntry> GRVflickrPhoto::sizesLocked() const
{
    if (m_sizesInSource) {
        // Made afresh from the places the parser kept whenever it is asked
        // for: the source holds its texts already, and a list kept beside it
        // would hold them twice. The list of an element too long for places
        // is read from it once and kept.
        if (m_sizePlacesKept)
            return sizesOfPlaces(m_source, m_sourceIsAscii, m_sizePlaces);
        m_heldSizes = sizesOfElement(m_sourceIsAscii ? QString::fromLatin1(m_source) : QString::fromUtf8(m_source));
        m_sizesInSource = false;
    }
    return m_heldSizes;
}

GRVflickrPhoto::SizeTexts GRVflickrPhoto::sizeLocked(Size size) const
{
    SizeTexts out;
    // The answer has two forms: views of the source bytes, marked by utf8, or a copied entry in
    // held. Callers have to look at utf8 to know which one is filled. The views are usable after
    // the lock is released, as long as the record lives.
    if (m_sizesInSource && m_sizePlacesKept) {
        // Views of the source, which never changes once the record is made.
        out.utf8 = true;
        out.found = placedSize(m_source, m_sizePlaces, size, out.bytes);
        return out;
    }
    const QString &wanted = labelText(index(size));
    const QList<GRVSizeEntry> sizes = sizesLocked();
    for (const GRVSizeEntry &entry : sizes) {
        if (!entry.label.isNull() && entry.label == wanted) {
            out.found = true;
            out.held = entry;
            break;
        }
    }
    return out;
}

QString GRVflickrPhoto::availableSizesLocked() const
{
    if (!m_availableFromSizes)
        return m_heldAvailableSizes;
    QString labels; // as labelsOf: null when no entry has a label
    // The lowest three bits hold the count, and each following group of three holds a label's
    // index. 202 is 2 + (1 << 3) + (3 << 6): two labels, index 1 and index 3, giving
    // "ThumbnailMedium".
    const int count = int(m_sizeLabels & 7);
    for (int i = 0; i < count; ++i)
        labels += labelText(int(m_sizeLabels >> (3 + 3 * i)) & 7);
    return labels;
}

QList<GRVSizeEntry> GRVflickrPhoto::imageURLs() const
{
    std::lock_guard lock(m_lock);
    return sizesLocked();
}

void GRVflickrPhoto::setImageURLs(const QList<GRVSizeEntry> &imageURLs)
{
    const QString available = labelsOf(imageURLs);
    std::lock_guard lock(m_lock);
    // An equal list changes nothing, so the version is not stepped and a list that can be read
    // from the source stays there.
    if (sizesLocked() == imageURLs)
        return;
    m_imageURLsLoaded = true;
    m_heldSizes = imageURLs;
    m_originalExtension = QString();
    ++m_sizesVersion;
    m_heldAvailableSizes = available;
    // Without clearing both flags, sizesLocked and availableSizesLocked would go on answering from
    // the source and the new list would not be seen.
    m_sizesInSource = false;
    m_availableFromSizes = false;
}

QString GRVflickrPhoto::availableSizes() const
{
    std::lock_guard lock(m_lock);
    return availableSizesLocked();
}

bool GRVflickrPhoto::hasSize(Size size) const
{
    // The medium picture of a just uploaded photo counts as present whatever the size list says.
    if (size == Size::Medium && m_secret == temporarySecret())
        return true;
    std::lock_guard lock(m_lock);
    if (m_availableFromSizes) {
        // The labels of the list as the parser marked them: no word of one
        // label can run over into the next, so testing the labels themselves
        // answers as the text would.
        const int count = int(m_sizeLabels & 7);
        for (int i = 0; i < count; ++i)
            if ((int(m_sizeLabels >> (3 + 3 * i)) & 7) == index(size))
                return true;
        return false;
    }
    // Searches the run-together text, so "small" is found in "SquareThumbnailSmall". This text
    // also contains the labels that setImage appended.
    return availableSizesLocked().contains(QLatin1String(kWords[index(size)]), Qt::CaseInsensitive);
}

QSizeF GRVflickrPhoto::pixelSize(Size size) const
{
    SizeTexts texts;
    {
        std::lock_guard lock(m_lock);
        // The lock covers just the look-up; the numbers are parsed afterwards from the copied
        // entry or from views of the unchanging source.
        texts = sizeLocked(size);
    }
    if (!texts.found)
        return QSizeF(0.0, 0.0);
    const auto pixels = [&](int which, const QString &held) {
        if (!texts.utf8)
            return double(leadingInteger(QStringView(held)));
        const QByteArrayView bytes = texts.bytes[size_t(which)];
        // Reading bytes as Latin-1 gives the right characters for ASCII only, so other texts are
        // decoded as UTF-8 first. A text without leading digits counts as 0.
        return double(QtPrivate::isAscii(QLatin1String(bytes)) ? leadingInteger(QLatin1String(bytes))
                                                               : leadingInteger(QStringView(QString::fromUtf8(bytes))));
    };
    return QSizeF(pixels(0, texts.held.width), pixels(1, texts.held.height));
}

// ---- pictures

QImage GRVflickrPhoto::image(Size size) const
{
    std::lock_guard lock(m_lock);
    // A null image means that no picture is held for this size. The returned QImage shares its
    // pixels with the held one until either is changed.
    return m_images ? (*m_images)[index(size)] : QImage();
}

void GRVflickrPhoto::setImage(Size size, const QImage &picture)
{
    {
        std::lock_guard lock(m_lock);
        // Equal cache keys mean the same image data, so no pixels are compared. A null image has
        // the same key as an empty slot, and setting one there ends here without allocating
        // anything.
        const qint64 heldKey = m_images ? (*m_images)[index(size)].cacheKey() : QImage().cacheKey();
        if (heldKey == picture.cacheKey())
            return; // the picture already held
        // The array is made with the first picture, so records whose pictures are not loaded carry
        // just a pointer.
        if (!m_images)
            m_images = std::make_unique<std::array<QImage, kSizeCount>>();
        // The packed labels describe the parsed list alone and cannot take another one. They are
        // written out as text first, so that the label appended next adds to them instead of
        // replacing them: "ThumbnailMedium" becomes "ThumbnailMediumLarge".
        if (m_availableFromSizes) {
            m_heldAvailableSizes = availableSizesLocked();
            m_availableFromSizes = false;
        }
        m_heldAvailableSizes += labelText(index(size));
        (*m_images)[index(size)] = picture;
    }
    m_tried[index(size)] = true;
}
