// The IPTC keywords looked for before a photo is re-tagged, the metadata of a
// photo written into its resized copy for upload, and the IPTC fields of a
// saved photo rewritten.
#include "client/metadata/module/ModuleParts.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace metadata::module {

namespace {

// Degrees as exiv2's degrees, minutes and seconds rational text.
std::string gpsRationalText(double value)
{
    value = std::fabs(value);
    const int degrees = int(value);
    const double minutesAll = (value - degrees) * 60.0;
    const int minutes = int(minutesAll);
    const long long seconds = std::llround((minutesAll - minutes) * 60.0 * 10000.0);
    return std::to_string(degrees) + "/1 " + std::to_string(minutes) + "/1 " + std::to_string(seconds) + "/10000";
}

std::unique_ptr<Exiv2::Image> openImageFile(const QString &path)
{
    return Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
}

// A photo's file as exiv2 reads it, where what exiv2 writes back goes to
// another file instead: the photo itself is only read.
class WriteElsewhereIo : public Exiv2::FileIo {
public:
    WriteElsewhereIo(const std::string &path, QString target)
        : Exiv2::FileIo(path)
        , m_target(std::move(target))
    {
    }

    // exiv2 hands over the whole new file here. It is written in pieces: one
    // write of a whole photo of some megabytes took the kernel twice as long
    // as the same bytes in pieces of 64 KiB (its copy into the page cache
    // four times as long).
    void transfer(Exiv2::BasicIo &src) override
    {
        if (src.open() != 0)
            throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, src.path(), Exiv2::strError());
        const long size = src.size();
        const auto *data = reinterpret_cast<const char *>(src.mmap());
        QFile out(m_target);
        bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        constexpr long kPiece = 64 * 1024;
        for (long at = 0; written && at < size; at += kPiece) {
            const long piece = std::min(kPiece, size - at);
            written = out.write(data + at, piece) == piece;
        }
        written = written && out.flush();
        src.munmap();
        src.close();
        if (!written)
            throw Exiv2::Error(Exiv2::kerFileOpenFailed, m_target.toStdString(), "wb", out.errorString().toStdString());
        m_wroteTarget = true;
    }

    // A format whose writer edits the file through a writable mapping (TIFF)
    // would change the photo itself: refused before anything is written.
    Exiv2::byte *mmap(bool isWriteable) override
    {
        if (isWriteable)
            throw Exiv2::Error(Exiv2::kerCallFailed, path(), "the photo is only read", "mmap");
        return Exiv2::FileIo::mmap(false);
    }

    bool wroteTarget() const { return m_wroteTarget; }

private:
    QString m_target;
    bool m_wroteTarget = false;
};

// Whether a directory of the picture (the main one, a thumbnail's or a
// sub-picture's) gives the place of its data (strips, tiles, a JPEG
// thumbnail) in numbers of a type other than SHORT or LONG. exiv2 writes
// these places anew only as such numbers: it refuses the file when it finds
// the data, and when it does not (the data past the end of the file) it
// writes the places as they were, into a file whose data may then lie there.
bool hasDataPlacesOfAnotherType(const Exiv2::ExifData &exif)
{
    for (const Exiv2::Exifdatum &datum : exif) {
        const uint16_t tag = datum.tag();
        if (tag != 0x0111 && tag != 0x0144 && tag != 0x0201) // strips, tiles, JPEG thumbnail
            continue;
        const std::string group = datum.groupName();
        if (group.rfind("Image", 0) != 0 && group.rfind("Thumbnail", 0) != 0 && group.rfind("SubImage", 0) != 0
            && group.rfind("SubThumb", 0) != 0)
            continue;
        const Exiv2::TypeId type = datum.typeId();
        if (type != Exiv2::unsignedShort && type != Exiv2::signedShort && type != Exiv2::unsignedLong
            && type != Exiv2::signedLong)
            return true;
    }
    return false;
}

// The Photoshop resources of the EXIF data (a TIFF's tag "ImageResources")
// without their IPTC records, which are written anew, and without what
// follows the last whole record. exiv2 puts the new IPTC record in front of
// what is left; given an IPTC record, it reads past the end of the resources
// while it skips it, and given bytes that are no record, it drops the
// resources and the new IPTC data with them.
void dropIptcResources(Exiv2::ExifData &exif)
{
    const auto datum = exif.findKey(Exiv2::ExifKey("Exif.Image.ImageResources"));
    if (datum == exif.end())
        return;
    std::vector<Exiv2::byte> data(size_t(datum->size()));
    if (!data.empty())
        datum->copy(data.data(), Exiv2::invalidByteOrder);
    std::vector<Exiv2::byte> kept;
    size_t at = 0;
    // A record: its mark, its type, its name (a length byte first, the two
    // padded to an even size), the size of its data, then the data, padded to
    // an even size.
    while (data.size() - at >= 12 && Exiv2::Photoshop::isIrb(data.data() + at, 4)) {
        const uint16_t type = Exiv2::getUShort(data.data() + at + 4, Exiv2::bigEndian);
        const size_t name = (size_t(data[at + 6]) + 2) & ~size_t(1);
        const size_t header = 6 + name + 4;
        if (header > data.size() - at)
            break;
        const size_t length = Exiv2::getULong(data.data() + at + header - 4, Exiv2::bigEndian);
        if (length > data.size() - at - header)
            break;
        // A name of 255 bytes is one that exiv2 misreads (its length
        // overflows a byte): such a record is dropped too.
        if (type != Exiv2::Photoshop::iptc_ && data[at + 6] != 0xff) {
            kept.insert(kept.end(), data.begin() + at, data.begin() + at + header + length);
            if (length & 1)
                kept.push_back(0);
        }
        at = std::min(data.size(), at + header + length + (length & 1));
    }
    const Exiv2::DataValue value(kept.data(), long(kept.size()), Exiv2::invalidByteOrder, Exiv2::unsignedByte);
    datum->setValue(&value);
}

} // namespace

bool hasIptcKeywords(const QString &path)
{
    const Exiv2Held held;
    try {
        auto image = openImageFile(path);
        if (!image.get())
            return false;
        image->readMetadata();
        const Exiv2::IptcData &iptc = image->iptcData();
        const auto it = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"));
        return it != iptc.end() && !it->toString().empty();
    } catch (const std::exception &) {
        return false; // no image exiv2 knows, or unreadable metadata: no keywords
    }
}

bool copyForResizedUpload(const QString &source, const QString &target, QSize size, const QVariantMap &properties,
                          QString *error)
{
    const Exiv2Held held;
    try {
        auto in = openImageFile(source);
        in->readMetadata();
        auto out = openImageFile(target);
        out->readMetadata();
        Exiv2::ExifData exif;
        static const char *const kImageTagsKept[] = {"Orientation", "DateTime", "Make", "Model", "ImageDescription",
                                                     "Artist", "Copyright", "Software"};
        for (const Exiv2::Exifdatum &datum : in->exifData()) {
            const std::string group = datum.groupName();
            if (group.rfind("Thumbnail", 0) == 0 || group == "Image2" || group == "Image3")
                continue;
            if (group == "Image") {
                const std::string tag = datum.tagName();
                if (std::none_of(std::begin(kImageTagsKept), std::end(kImageTagsKept),
                                 [&](const char *kept) { return tag == kept; }))
                    continue;
            }
            exif.add(datum);
        }
        exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
        exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
        const QVariantMap gps = properties.value(QStringLiteral("{GPS}")).toMap();
        bool okLat = false, okLon = false;
        const double latitude = gps.value(QStringLiteral("Latitude")).toDouble(&okLat);
        const double longitude = gps.value(QStringLiteral("Longitude")).toDouble(&okLon);
        if (okLat && okLon) {
            const QString latRef = gps.value(QStringLiteral("LatitudeRef")).toString();
            const QString lonRef = gps.value(QStringLiteral("LongitudeRef")).toString();
            exif["Exif.GPSInfo.GPSLatitudeRef"] =
                (latRef.isEmpty() ? QString(latitude < 0 ? "S" : "N") : latRef).toStdString();
            exif["Exif.GPSInfo.GPSLatitude"] = gpsRationalText(latitude);
            exif["Exif.GPSInfo.GPSLongitudeRef"] =
                (lonRef.isEmpty() ? QString(longitude < 0 ? "W" : "E") : lonRef).toStdString();
            exif["Exif.GPSInfo.GPSLongitude"] = gpsRationalText(longitude);
        }
        out->setExifData(exif);
        out->setIptcData(in->iptcData());
        out->setXmpData(in->xmpData());
        out->writeMetadata();
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

bool rewriteIptc(const QString &source, const QString &target, const IptcChange &change, QString *error)
{
    const Exiv2Held held;
    try {
        WriteElsewhereIo *io = nullptr;
        std::unique_ptr<Exiv2::Image> image;
        if (source == target) {
            image = openImageFile(source);
        } else {
            io = new WriteElsewhereIo(std::string(QFile::encodeName(source).constData()), target);
            // This exiv2 takes an input of our own only through its deprecated
            // owning pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(io));
#pragma GCC diagnostic pop
        }
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
        // exiv2 goes by the content, not the name: a movie or a WebP picture
        // under a ".tif" name opens, and its writer leaves IPTC data out
        // without a word. Such a file is refused before it is even read (the
        // movie readers keep state from one file to the next).
        if (image->checkMode(Exiv2::mdIptc) != Exiv2::amReadWrite) {
            if (error)
                *error = QStringLiteral("a file of type %1 cannot hold IPTC fields")
                             .arg(QString::fromStdString(image->mimeType()));
            return false;
        }
        image->readMetadata();
        if (hasDataPlacesOfAnotherType(image->exifData())) {
            if (error)
                *error = QStringLiteral("the place of its picture data is a number of a type that cannot be written");
            return false;
        }
        Exiv2::IptcData iptc = image->iptcData();

        IptcValues file;
        for (const Exiv2::Iptcdatum &datum : iptc) {
            const QByteArray key = QByteArray::fromStdString(datum.key());
            auto it = std::find_if(file.begin(), file.end(), [&](const auto &dataset) { return dataset.first == key; });
            if (it == file.end())
                it = file.insert(file.end(), {key, {}});
            it->second.append(QByteArray::fromStdString(datum.toString()));
        }
        for (const auto &[key, values] : change(file)) {
            const Exiv2::IptcKey iptcKey(key.toStdString());
            for (auto it = iptc.findKey(iptcKey); it != iptc.end(); it = iptc.findKey(iptcKey))
                iptc.erase(it);
            for (const QByteArray &value : values) {
                Exiv2::Iptcdatum datum(iptcKey);
                datum.setValue(value.toStdString());
                iptc.add(datum);
            }
        }
        image->setIptcData(iptc);
        dropIptcResources(image->exifData());
        image->writeMetadata();
        if (io && !io->wroteTarget())
            throw Exiv2::Error(Exiv2::kerImageWriteFailed);
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

} // namespace metadata::module
