// A picture file's properties read into the upload records' dictionary, and a
// source's metadata carried into a picture made from it.
#include "client/metadata/module/ModuleParts.h"

#include <QFile>
#include <QStringList>
#include <exiv2/exiv2.hpp>

namespace metadata::module {

namespace {

// The text is taken as UTF-8, and padding is cut only from the end, in any mix: "Lake" followed by
// a space and two zero bytes becomes "Lake". A value that is nothing but padding ends up empty,
// and propertiesOfImage leaves out such a keyword.
QString exivText(const std::string &text)
{
    QString s = QString::fromStdString(text);
    // exiv2 gives ASCII values with their padding.
    while (s.endsWith(QChar(0)) || s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

// A tag's value: numbers as numbers when there is one of them, text otherwise.
QVariant exifValue(const Exiv2::Exifdatum &datum)
{
    switch (datum.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
        // Several numbers under one tag fall out of the switch to the text form below, so 8, 8 and
        // 8 come back as "8 8 8".
        if (datum.count() == 1)
            return qlonglong(datum.toLong());
        break;
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
        if (datum.count() == 1)
            return double(datum.toFloat());
        break;
    default:
        break;
    }
    return exivText(datum.toString());
}

// Degrees, minutes and seconds as one number of degrees.
double degrees(const Exiv2::Exifdatum &datum)
{
    double value = 0;
    double unit = 1;
    for (long i = 0; i < datum.count() && i < 3; ++i) {
        // The parts are divided by 1, 60 and 3600: 48/1, 30/1 and 3600/100 give 48 + 0.5 + 0.01 =
        // 48.51. Missing parts add nothing, and parts after the third are ignored. The hemisphere
        // is not applied here: it stays under the Ref key beside the value.
        value += double(datum.toFloat(i)) / unit;
        unit *= 60;
    }
    return value;
}

// "yyyymmdd" and "hhmmss[+hhmm]" as "yyyy:MM:dd HH:mm:ss".
QString iptcDate(const QString &date, const QString &time)
{
    // exiv2 prints an IPTC date with hyphens, as "2021-03-04". Unless eight characters remain
    // without them, the date goes back as it came.
    QString digits = date;
    digits.remove(QLatin1Char('-'));
    if (digits.size() != 8)
        return date;
    // "14:05:09+01:00" is cut to "140509": the offset is dropped, not applied. A missing or short
    // time counts as midnight.
    QString t = time;
    t.remove(QLatin1Char(':'));
    t = t.left(6);
    if (t.size() != 6)
        t = QStringLiteral("000000");
    return QStringLiteral("%1:%2:%3 %4:%5:%6")
        .arg(digits.left(4), digits.mid(4, 2), digits.mid(6, 2), t.left(2), t.mid(2, 2), t.mid(4, 2));
}

// Sorts the tags by exiv2's group name into one map per kind; EXIF groups other than the three
// below, such as thumbnails, are passed over. A name that occurs twice keeps its last value,
// except keywords, which are gathered in a list. The caller must hold the exiv2 lock and catch
// what readMetadata throws.
QVariantMap propertiesOfImage(Exiv2::Image &image)
{
    image.readMetadata();
    QVariantMap exif, tiff, gps, iptc;
    for (const Exiv2::Exifdatum &datum : image.exifData()) {
        const QString group = QString::fromStdString(datum.groupName());
        const QString name = QString::fromStdString(datum.tagName());
        if (group == QLatin1String("Photo")) {
            exif.insert(name, exifValue(datum));
        } else if (group == QLatin1String("Image")) {
            tiff.insert(name, exifValue(datum));
        } else if (group == QLatin1String("GPSInfo")) {
            // The prefix is cut, so "GPSLatitudeRef" is stored as "LatitudeRef".
            // copyForResizedUpload looks the position up under these shortened keys.
            const QString key = name.startsWith(QLatin1String("GPS")) ? name.mid(3) : name;
            if (key == QLatin1String("Latitude") || key == QLatin1String("Longitude"))
                gps.insert(key, degrees(datum));
            else
                gps.insert(key, exifValue(datum));
        }
    }
    QStringList keywords;
    QString dateCreated, timeCreated;
    for (const Exiv2::Iptcdatum &datum : image.iptcData()) {
        if (datum.record() != Exiv2::IptcDataSets::application2)
            continue;
        const QString name = QString::fromStdString(datum.tagName());
        const QString value = exivText(datum.toString());
        if (name == QLatin1String("Keywords")) {
            if (!value.isEmpty())
                keywords.append(value);
        } else if (name == QLatin1String("Caption")) {
            iptc.insert(QStringLiteral("Caption/Abstract"), value);
        } else if (name == QLatin1String("DateCreated")) {
            // The date is held back until the loop is over, since its time may come later in the
            // file.
            dateCreated = value;
        } else if (name == QLatin1String("TimeCreated")) {
            timeCreated = value;
            iptc.insert(name, value);
        } else {
            iptc.insert(name, value);
        }
    }
    if (!keywords.isEmpty())
        iptc.insert(QStringLiteral("Keywords"), keywords);
    if (!dateCreated.isEmpty())
        iptc.insert(QStringLiteral("DateCreated"), iptcDate(dateCreated, timeCreated));

    QVariantMap properties;
    if (!exif.isEmpty())
        properties.insert(QStringLiteral("{Exif}"), exif);
    if (!tiff.isEmpty())
        properties.insert(QStringLiteral("{TIFF}"), tiff);
    if (!gps.isEmpty())
        properties.insert(QStringLiteral("{GPS}"), gps);
    if (!iptc.isEmpty())
        properties.insert(QStringLiteral("{IPTC}"), iptc);
    // The pixel size only accompanies other properties: a picture without any gives an empty map,
    // even when its size is known.
    if (!properties.isEmpty() && image.pixelWidth() > 0) {
        properties.insert(QStringLiteral("PixelWidth"), qlonglong(image.pixelWidth()));
        properties.insert(QStringLiteral("PixelHeight"), qlonglong(image.pixelHeight()));
    }
    return properties;
}

// The main IFD's tags that describe the picture rather than how a file lays
// it out (strips, tiles, sub-IFDs and a RAW file's own tags stay behind).
bool keptImageTag(const std::string &name)
{
    // Orientation is absent on purpose: withMetadataOf writes its own value for it.
    static const char *const kept[] = {"ImageDescription", "Make", "Model", "Software", "DateTime", "Artist",
                                       "Copyright", "XResolution", "YResolution", "ResolutionUnit", "Rating",
                                       "RatingPercent", "XPTitle", "XPComment", "XPAuthor", "XPKeywords",
                                       "XPSubject"};
    for (const char *k : kept)
        if (name == k)
            return true;
    return false;
}

// Builds the new file in memory and leaves the caller's bytes unchanged. Wherever there is nothing
// to carry over or no usable result, those bytes are returned as they are, so the caller has a
// picture in either case. Exceptions pass through to the two public functions, which hold the lock
// and return the same bytes.
QByteArray withMetadataOf(const QByteArray &encoded, Exiv2::Image &source, QSize pixelSize)
{
    source.readMetadata();
    if (source.exifData().empty() && source.iptcData().empty() && source.xmpData().empty())
        return encoded;
    // exiv2 reads straight from this memory until it writes, so the encoded bytes must outlive the
    // target.
    auto target = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(encoded.constData()),
                                            long(encoded.size()));
    if (!target.get())
        return encoded;
    Exiv2::ExifData exif;
    for (const Exiv2::Exifdatum &datum : source.exifData()) {
        const std::string group = datum.groupName();
        if (group == "Photo" || group == "GPSInfo" || (group == "Image" && keptImageTag(datum.tagName())))
            exif.add(datum);
    }
    // 1 means the rows are shown as stored. A turn copied from the source would be applied again
    // to a picture whose pixels are already upright.
    exif["Exif.Image.Orientation"] = uint16_t(1);
    // The integer types matter: exiv2 picks the tag's type from them, SHORT for 16 bits and LONG
    // for 32. With an invalid size, such as a default QSize, the source's own numbers stay if it
    // has them.
    if (pixelSize.isValid()) {
        exif["Exif.Photo.PixelXDimension"] = uint32_t(pixelSize.width());
        exif["Exif.Photo.PixelYDimension"] = uint32_t(pixelSize.height());
    }
    // Tags that point into the source file's own layout mean nothing here.
    for (const char *key : {"Exif.Photo.MakerNote", "Exif.Photo.InteroperabilityTag"})
        if (auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end())
            exif.erase(it);
    // XMP can repeat the orientation and pixel size, and would then contradict the EXIF values set
    // above. They are removed from a copy, and the source's data stays whole.
    Exiv2::XmpData xmp = source.xmpData();
    for (const char *key : {"Xmp.tiff.Orientation", "Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"})
        if (auto it = xmp.findKey(Exiv2::XmpKey(key)); it != xmp.end())
            xmp.erase(it);
    target->setExifData(exif);
    target->setIptcData(source.iptcData());
    target->setXmpData(xmp);
    target->writeMetadata();
    // After writeMetadata the image's io holds the finished file; a short or empty read falls back
    // to the picture without metadata.
    Exiv2::BasicIo &io = target->io();
    io.open();
    QByteArray out(int(io.size()), Qt::Uninitialized);
    const long read = io.read(reinterpret_cast<Exiv2::byte *>(out.data()), long(out.size()));
    io.close();
    if (read != long(out.size()) || out.isEmpty())
        return encoded;
    return out;
}

} // namespace

QVariantMap readImageProperties(const QString &path)
{
    // Declared outside the try block so that the image is destroyed before the lock is released,
    // on the error path too.
    const Exiv2Held held;
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get())
            return {};
        return propertiesOfImage(*image);
    } catch (const std::exception &) {
        return {}; // not a picture exiv2 knows, or unreadable metadata
    }
}

// The error text is set only when exiv2 throws; on the other paths it is left untouched, so the
// caller should pass it in empty.
QByteArray withMetadataOfFile(const QByteArray &encoded, const QString &sourcePath, QSize pixelSize, QString *error)
{
    const Exiv2Held held;
    try {
        auto source = Exiv2::ImageFactory::open(std::string(QFile::encodeName(sourcePath).constData()));
        if (!source.get())
            return encoded;
        return withMetadataOf(encoded, *source, pixelSize);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return encoded;
    }
}

// Same as withMetadataOfFile for a source already in memory, whose bytes must stay unchanged
// during the call. A failure is not reported: the encoded picture simply comes back as it was.
QByteArray withMetadataOfData(const QByteArray &encoded, const QByteArray &sourceData, QSize pixelSize)
{
    const Exiv2Held held;
    try {
        auto source = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(sourceData.constData()),
                                                long(sourceData.size()));
        if (!source.get())
            return encoded;
        return withMetadataOf(encoded, *source, pixelSize);
    } catch (const std::exception &) {
        return encoded;
    }
}

} // namespace metadata::module
