// The metadata calls without their module: each answers as it does for a file
// that cannot be read, and the module's absence is said once.
#include "client/metadata/Metadata.h"
#include "platform/foundation/Log.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Compares what the metadata calls answer without their module with what they answer for a file
// that cannot be read. The helpers build a small JPEG with EXIF and IPTC data, and a table of
// calls turns each answer into a QVariant, so that unlike results can be compared with one
// operator. The table is run first with the module in place, to collect the answers for an
// unreadable copy, and then again with the module path pointing nowhere. That order matters,
// because the first run supplies what the second is held against, and the module path is put back
// at the end.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray plainJpeg()
{
    // The size matches the QSize(16, 12) that the cases pass along with these bytes.
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // Comparing the count with the size also catches a short write and the -1 that QFile::write
    // returns on failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A JPEG with EXIF (a date, a position) and IPTC keywords.
bool writePhotoWithMetadata(const QString &path)
{
    if (!writeFile(path, plainJpeg()))
        return false;
    // Held until the function returns, so it covers the reading, the change and the writing by
    // Exiv2.
    const metadata::ExclusiveAccess exclusive;
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Photo.DateTimeOriginal"] = "2019:03:04 05:06:07";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    // EXIF keeps a latitude as three fractions: 47 degrees, 22 minutes, 0 seconds.
    exif["Exif.GPSInfo.GPSLatitude"] = "47/1 22/1 0/1";
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "harbour";
    image->setExifData(exif);
    image->setIptcData(iptc);
    image->writeMetadata();
    return true;
}

// A value as QDebug shows it, for a failure's message.
std::string shown(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text.toStdString();
}

} // namespace

// Each case must first prove that it can tell a readable file from an unreadable one; only then
// does an equal answer without the module mean anything.
TEST(MetadataModule, AMissingModuleAnswersEachCallAsAnUnreadableFileDoes)
{
    QTemporaryDir dir(testsupport::scratchFolder() + QStringLiteral("/metadata-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    const QString dng = dir.filePath(QStringLiteral("camera.dng"));
    ASSERT_TRUE(writePhotoWithMetadata(photo));
    ASSERT_TRUE(testsupport::writeDNG(dng, QSize(64, 48)));
    const QByteArray encoded = plainJpeg();
    const QString target = dir.filePath(QStringLiteral("resized.jpg"));

    // Each call on a file, summed up as what its caller sees of it.
    struct Case {
        const char *name;
        QString file;
        std::function<QVariant(const QString &path)> call;
    };
    const Case cases[] = {
        {"properties", photo, [](const QString &path) { return QVariant(metadata::readImageProperties(path)); }},
        {"metadata carried from a file", photo,
         [&](const QString &path) { return QVariant(metadata::withMetadataOfFile(encoded, path, QSize(16, 12))); }},
        {"metadata carried from data", photo,
         [&](const QString &path) {
             // For an unreadable path contents() gives an empty array, so here the call gets no
             // source bytes instead of a bad path.
             return QVariant(metadata::withMetadataOfData(encoded, contents(path), QSize(16, 12)));
         }},
        {"IPTC keywords", photo, [](const QString &path) { return QVariant(metadata::hasIptcKeywords(path)); }},
        {"metadata of a resized copy", photo,
         [&](const QString &path) {
             // The target is reset on each run, since an earlier run may have changed it and the
             // last value below compares it with the plain JPEG.
             writeFile(target, encoded);
             QString error;
             const bool written =
                 metadata::copyForResizedUpload(path, target, QSize(16, 12), {{QStringLiteral("{GPS}"), QVariantMap{}}},
                                                &error);
             // Three facts in one answer: whether the call reported success, whether it left the
             // error empty, and whether the target still holds the plain JPEG.
             return QVariant(QVariantList{written, error.isEmpty(), contents(target) == encoded});
         }},
        {"IPTC rewritten", photo,
         [&](const QString &path) {
             writeFile(target, encoded);
             const QByteArray before = contents(path);
             QString error;
             const bool written = metadata::rewriteIptc(
                 path, target, [](const metadata::IptcValues &) {
                     return metadata::IptcValues{{"Iptc.Application2.Keywords", {"flickr"}}};
                 },
                 &error);
             // The source is only read; the target holds the rewritten file.
             EXPECT_EQ(contents(path), before);
             return QVariant(QVariantList{written, error.isEmpty(), contents(target) == encoded});
         }},
        {"RAW decoding", dng,
         [](const QString &path) { return QVariant(metadata::decodeRaw(path, qint64(1) << 30).isNull()); }},
    };

    // The answers with the module, for the file and for the file made unreadable.
    std::vector<QVariant> unreadable;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = dir.filePath(QStringLiteral("copy"));
        // QFile::copy does not overwrite, so the copy of the previous case has to go first.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(c.file, copy));
        const QVariant readable = c.call(copy);
        {
            // Lives only in this block, so the copy is unreadable for just the one call.
            const testsupport::UnreadableFile hidden(copy);
            unreadable.push_back(c.call(copy));
        }
        ASSERT_FALSE(readable == unreadable.back()) << "the case shows nothing: " << shown(readable);
    }

    const QString missing = dir.filePath(QStringLiteral("missing/glimmora-metadata.so"));
    metadata::setModulePath(missing);
    // Set up before the first call without the module, or the one message would be missed.
    testsupport::LogCapture log;
    // Goes by index because unreadable[i] belongs to cases[i].
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString copy = dir.filePath(QStringLiteral("copy"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(c.file, copy));
        const QVariant answer = c.call(copy);
        EXPECT_TRUE(answer == unreadable[i]) << shown(answer) << "\nagainst an unreadable file's\n"
                                             << shown(unreadable[i]);
    }
    EXPECT_FALSE(metadata::moduleLoaded());
    // Seven calls needed the module, yet the missing path appears in one log line.
    EXPECT_EQ(log.lines().filter(missing).size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();

    metadata::setModulePath(QStringLiteral(GLIMMORA_METADATA_MODULE));
    EXPECT_TRUE(metadata::moduleLoaded());
}
