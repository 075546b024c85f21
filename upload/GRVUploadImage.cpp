/*
 * Holds what is known about one picture to be uploaded and fills it from the file as late as
 * possible. initWithImage notes the path in m_propertiesPath; the file is read when a getter or
 * setter first calls readProperties, or its facts, read elsewhere, are handed to takeFileFacts.
 * Setters read the file before they change anything, so that a later read cannot overwrite what
 * was set, and they raise m_revision. The attempt fields at the end are written to and read back
 * from a map under the same keys.
 */
#include "upload/GRVUploadImage.h"

#include "client/UploadFileKinds.h"
#include "client/metadata/Metadata.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/UserDefaults.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <utility>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// A record's dates are kept in UTC: a local one asks the system for its time
// zone (a look at /etc/localtime) whenever it is turned into a moment, and the
// list's every save turns each record's four dates into moments. They are
// shown in the local zone, as the zone is at the time.
QDateTime inUtc(const QDateTime &date)
{
    return date.isValid() ? date.toUTC() : date;
}

} // namespace

std::shared_ptr<GRVUploadImage> GRVUploadImage::initWithImage(const QVariant &imageOrPath, const QString &title)
{
    const auto record = std::make_shared<GRVUploadImage>(Key());
    GRVUploadImage &r = *record;
    r.m_license = QString::number(defaults().integerForKey(QStringLiteral("initialLicenseForUpload")));
    r.m_title = title;
    r.m_postedDate = QDateTime::currentDateTimeUtc();
    // Equal taken and compare dates mean "not changed by hand", which takenDateAsUploaded relies
    // on.
    r.m_comparePostedDate = r.m_takenDate = r.m_compareTakenDate = r.m_postedDate;
    r.m_hidesFromSearches = defaults().integerForKey(QStringLiteral("defaultHideFromSearches"));
    r.m_isPublic = defaults().integerForKey(QStringLiteral("defaultPublic"));
    r.m_isFamily = defaults().integerForKey(QStringLiteral("defaultFamily"));
    r.m_isFriend = defaults().integerForKey(QStringLiteral("defaultFriends"));
    const QVariant standardTags = defaults().objectForKey(QStringLiteral("standardTags"));
    if (standardTags.isValid())
        r.setTags(standardTags.toStringList());
    const QString message =
        platform::attributedStringText(defaults().objectForKey(QStringLiteral("standardDescMessage")));
    r.setOurDescription(message);
    // A variant that holds neither an image nor a string leaves a record with just the defaults.
    if (imageOrPath.metaType().id() == QMetaType::QImage) {
        r.m_image = imageOrPath.value<QImage>();
        r.m_uti = QStringLiteral("public.tiff");
        r.setExifData(QVariantMap());
    } else if (imageOrPath.metaType().id() == QMetaType::QString) {
        const QString path = imageOrPath.toString();
        r.m_isFilePath = true;
        r.m_filePath = r.m_originalPath = path;
        // Set last on purpose: the setters called above run readProperties, which does nothing
        // while this path is empty but would otherwise read the file right here.
        r.m_propertiesPath = path;
    }
    return record;
}

// Works from the path alone and returns plain values, leaving the record untouched; takeFileFacts
// puts them in. On an early return, the path and the file's own date are still filled in.
GRVUploadImage::FileFacts GRVUploadImage::readFileFacts(const QString &path)
{
    FileFacts facts;
    facts.path = path;
    // Taken when the file was made, unless its properties say otherwise.
    const QFileInfo info(path);
    // Not every file system records a birth time, so the time of the last change stands in for it.
    facts.made = inUtc(info.birthTime().isValid() ? info.birthTime() : info.lastModified());
    // Opened once without blocking (what the name names may have become a
    // FIFO) and read from that descriptor; a file that is not there, or no
    // regular file, tells nothing more.
    const platform::files::OpenedFile opened = platform::files::openRegularFile(
        path, std::max(uploadfiles::stillByteLimit(), uploadfiles::movieByteLimit()), platform::files::Links::Follow);
    if (!opened)
        return facts;
    // QImageReader and the metadata module take a name, so they get one that leads to the open
    // descriptor and read the same file that was checked.
    const QString readable = platform::files::nameOfOpenedFile(opened.fd.get());
    QString type;
    {
        QFile content;
        // The descriptor still belongs to `opened` and is needed through `readable` below, so
        // QFile must not close it.
        if (content.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            type = QMimeDatabase().mimeTypeForFileNameAndData(path, &content).name();
    }
    // A file that opens neither as a picture nor through exiv2 (a movie,
    // a text file) has no type and no properties.
    QImageReader reader(readable);
    // A movie's are not looked for: exiv2 may read through the whole file
    // (a minute for a large movie) and finds nothing the list uses.
    if (!uploadfiles::isMovie(uploadfiles::kindOfMimeType(type)))
        facts.properties = metadata::readImageProperties(readable);
    facts.taken = takenDateIn(facts.properties);
    if (reader.canRead()) {
        facts.readable = true;
        // Built from Qt's format name: "jpeg" gives "public.jpeg". The branch below, for files
        // that give properties but that Qt cannot decode, stores the MIME type name instead.
        facts.uti = QStringLiteral("public.") + QString::fromLatin1(reader.format());
    } else if (!facts.properties.isEmpty()) {
        facts.readable = true;
        facts.uti = type;
    }
    return facts;
}

void GRVUploadImage::takeFileFacts(const FileFacts &facts)
{
    // Drops facts for another path, and facts that come after the properties were already taken or
    // the record never had a file.
    if (m_propertiesPath.isEmpty() || facts.path != m_propertiesPath)
        return;
    ++m_revision;
    // Must be cleared before applyProperties: that calls setTitle, which calls readProperties, and
    // with the path still set the file would be read again and again without end.
    m_propertiesPath.clear();
    // The file's own date is the fallback for both; applyProperties replaces the pair when the
    // properties hold a date.
    m_takenDate = m_compareTakenDate = facts.made;
    if (facts.readable) {
        m_uti = facts.uti;
        applyProperties(facts.properties, facts.taken);
    }
}

// The first call may block on reading the file; later ones return at once, because takeFileFacts
// has cleared the path.
void GRVUploadImage::readProperties() const
{
    if (m_propertiesPath.isEmpty())
        return;
    // Records are only ever made by initWithImage, never as const objects.
    const_cast<GRVUploadImage &>(*this).takeFileFacts(readFileFacts(m_propertiesPath));
}

void GRVUploadImage::setTitle(const QString &title)
{
    // Read first, or a headline found in the file later would replace the title set here.
    readProperties();
    ++m_revision;
    // The placeholder text is not a title: the old one stays, though the revision has already gone
    // up.
    if (title == platform::localized("yourtitlehere..."))
        return;
    m_title = title;
}

void GRVUploadImage::setOurDescription(const QString &description)
{
    // Read first, because a caption read later would be put in front of this description.
    readProperties();
    ++m_revision;
    if (description == platform::localized("yourdescriptionhere..."))
        return;
    m_ourDescription = description;
}

void GRVUploadImage::setTags(const QString &tags)
{
    readProperties();
    ++m_revision;
    m_tags = tags;
}

void GRVUploadImage::setImage(const QImage &image)
{
    // Takes over the old file's title, tags and dates before its path is dropped.
    readProperties();
    ++m_revision;
    m_image = image;
    m_pictureFile.clear();
    m_filePath.clear();
    m_uti = QStringLiteral("public.png");
    // An empty map clears the stored properties but leaves the title, tags and dates, since
    // applyProperties stops there.
    setExifData(QVariantMap());
}

void GRVUploadImage::setExifData(const QVariantMap &properties)
{
    readProperties();
    ++m_revision;
    applyProperties(properties);
}

std::optional<QDateTime> GRVUploadImage::takenDateIn(const QVariantMap &properties)
{
    // The EXIF date, else the IPTC one, else (without an IPTC caption) the TIFF one.
    QString date = properties.value(QStringLiteral("{Exif}")).toMap().value(QStringLiteral("DateTimeOriginal")).toString();
    const QVariantMap iptc = properties.value(QStringLiteral("{IPTC}")).toMap();
    if (date.isEmpty())
        date = iptc.value(QStringLiteral("DateCreated")).toString();
    if (date.isEmpty() && iptc.value(QStringLiteral("Caption/Abstract")).toString().isEmpty())
        date = properties.value(QStringLiteral("{TIFF}")).toMap().value(QStringLiteral("DateTime")).toString();
    // No date text at all gives nullopt, whereas text that does not parse gives an invalid date
    // inside the optional; callers tell the two apart.
    if (date.isEmpty())
        return std::nullopt;
    // The text carries no zone and is read as local time. In a zone two hours ahead of UTC,
    // "2020:05:01 14:30:00" is kept as 12:30 UTC.
    return inUtc(QLocale::c().toDateTime(date, QStringLiteral("yyyy:MM:dd HH:mm:ss")));
}

QDateTime GRVUploadImage::takenDateAsUploaded() const
{
    readProperties();
    if (m_takenDate.isValid() && m_takenDate != m_compareTakenDate)
        return m_takenDate;
    const std::optional<QDateTime> own = takenDateIn(m_exifData);
    return own && own->isValid() ? m_takenDate : QDateTime();
}

void GRVUploadImage::applyProperties(const QVariantMap &properties)
{
    applyProperties(properties, takenDateIn(properties));
}

void GRVUploadImage::applyProperties(const QVariantMap &properties, const std::optional<QDateTime> &taken)
{
    // Stored in any case; after an edit of the properties, the title, description, tags and dates
    // below are no longer derived from them.
    m_exifData = properties;
    if (m_exifWasEdited || properties.isEmpty())
        return;
    const QVariantMap iptc = properties.value(QStringLiteral("{IPTC}")).toMap();
    const QString headline = iptc.value(QStringLiteral("Headline")).toString();
    const QStringList keywords = iptc.value(QStringLiteral("Keywords")).toStringList();
    // The IPTC caption, else the TIFF description.
    QString caption = iptc.value(QStringLiteral("Caption/Abstract")).toString();
    if (caption.isEmpty())
        caption = properties.value(QStringLiteral("{TIFF}")).toMap().value(QStringLiteral("ImageDescription")).toString();
    if (taken) {
        m_takenDate = *taken;
        // Moved together with the taken date, so a date from the file does not look like a change
        // by hand.
        m_compareTakenDate = m_takenDate;
    }
    if (!headline.isEmpty())
        setTitle(headline);
    // The file's caption goes first: caption "Lake" and description "Mine" give "Lake", a line
    // break, then "Mine". A null description gets no line break, but one that is empty and not
    // null does.
    if (!caption.isEmpty())
        m_ourDescription = m_ourDescription.isNull() ? caption : caption + QLatin1Char('\n') + m_ourDescription;
    if (!keywords.isEmpty()) {
        const QString joined = keywords.join(QLatin1Char(','));
        // Keywords follow the tags already there: "a,b" with the keywords c and d becomes
        // "a,b,c,d".
        m_tags = m_tags.isEmpty() ? joined : m_tags + QLatin1Char(',') + joined;
    }
}

void GRVUploadImage::setDateTaken(const QString &text)
{
    readProperties();
    ++m_revision;
    m_dateTaken = text;
    // m_compareTakenDate is left as it was, and that difference is how takenDateAsUploaded
    // recognises a date set by hand. Text in another form than "2020-05-01 14:30:00" leaves the
    // date invalid, while m_dateTaken keeps the text.
    m_takenDate = inUtc(QLocale::c().toDateTime(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// Empty without GPS data, so a missing position is not mistaken for latitude 0, which gives
// "0.000000".
QString GRVUploadImage::latitude() const
{
    readProperties();
    const QVariantMap gps = m_exifData.value(QStringLiteral("{GPS}")).toMap();
    if (gps.isEmpty())
        return QString();
    double value = gps.value(QStringLiteral("Latitude")).toDouble();
    // The stored value has no sign and the reference gives the side: 33.5 with "S" becomes
    // "-33.500000".
    if (gps.value(QStringLiteral("LatitudeRef")).toString() == QLatin1String("S"))
        value = -value;
    return QString::asprintf("%f", value);
}

QString GRVUploadImage::longitude() const
{
    readProperties();
    const QVariantMap gps = m_exifData.value(QStringLiteral("{GPS}")).toMap();
    if (gps.isEmpty())
        return QString();
    double value = gps.value(QStringLiteral("Longitude")).toDouble();
    // West is negative: 70.25 with "W" becomes "-70.250000".
    if (gps.value(QStringLiteral("LongitudeRef")).toString() == QLatin1String("W"))
        value = -value;
    return QString::asprintf("%f", value);
}

// Writes just the fields that are known; readAttemptFields turns a missing key back into an empty
// or unknown value.
void GRVUploadImage::writeAttemptFields(QVariantMap &item) const
{
    if (m_mayHaveArrivedUntil.isValid())
        item.insert(QStringLiteral("mayHaveArrivedUntil"), m_mayHaveArrivedUntil);
    if (m_sentOriginal.isKnown()) {
        item.insert(QStringLiteral("sentFormat"), m_sentOriginal.format);
        item.insert(QStringLiteral("sentWidth"), m_sentOriginal.size.width());
        item.insert(QStringLiteral("sentHeight"), m_sentOriginal.size.height());
        if (!m_sentOriginal.taken.isEmpty())
            item.insert(QStringLiteral("sentTaken"), m_sentOriginal.taken);
    }
    if (!m_sentFields.isEmpty())
        item.insert(QStringLiteral("sentFields"), m_sentFields);
    if (!m_account.isEmpty()) {
        item.insert(QStringLiteral("account"), m_account);
        item.insert(QStringLiteral("accountName"), m_accountName);
    }
    if (!m_sourcePath.isEmpty() && m_sourcePath != m_filePath)
        item.insert(QStringLiteral("sourcePath"), m_sourcePath);
    // Device and inode are stored as signed numbers because they are read back with toLongLong. A
    // value above the signed range wraps here and is restored by the cast to quint64 on reading.
    if (m_isFilePath && m_fileIdentity.isKnown())
        item.insert(QStringLiteral("fileIdentity"),
                    QVariantMap{{QStringLiteral("device"), qint64(m_fileIdentity.device)},
                                {QStringLiteral("inode"), qint64(m_fileIdentity.inode)},
                                {QStringLiteral("size"), m_fileIdentity.size},
                                {QStringLiteral("modified"), m_fileIdentity.modifiedNs}});
}

// Replaces each attempt field, so a key missing from the map clears the value the record had.
void GRVUploadImage::readAttemptFields(const QVariantMap &item)
{
    ++m_revision;
    m_mayHaveArrivedUntil = item.value(QStringLiteral("mayHaveArrivedUntil")).toDateTime();
    m_sentOriginal = {};
    if (item.contains(QStringLiteral("sentFormat")))
        m_sentOriginal = {item.value(QStringLiteral("sentFormat")).toString(),
                          QSize(item.value(QStringLiteral("sentWidth")).toInt(),
                                item.value(QStringLiteral("sentHeight")).toInt()),
                          item.value(QStringLiteral("sentTaken")).toString()};
    m_sentFields = item.value(QStringLiteral("sentFields")).toMap();
    m_account = item.value(QStringLiteral("account")).toString();
    m_accountName = item.value(QStringLiteral("accountName")).toString();
    m_sourcePath = item.value(QStringLiteral("sourcePath")).toString();
    // All four, or none: a part alone identifies nothing.
    m_fileIdentity = {};
    const QVariantMap identity = item.value(QStringLiteral("fileIdentity")).toMap();
    bool whole = true;
    const auto number = [&](const char *key) {
        bool ok = false;
        const qint64 value = identity.value(QString::fromLatin1(key)).toLongLong(&ok);
        // One missing or non-numeric part makes `whole` false for good. A map without
        // "fileIdentity" fails at the first key, and the identity stays unknown.
        whole = whole && ok;
        return value;
    };
    platform::files::FileIdentity read;
    read.device = quint64(number("device"));
    read.inode = quint64(number("inode"));
    read.size = number("size");
    read.modifiedNs = number("modified");
    // A negative size is refused too, while the modified time may be negative, as for a date
    // before 1970.
    if (whole && read.size >= 0)
        m_fileIdentity = read;
}
