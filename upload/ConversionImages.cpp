#include "upload/ConversionImages.h"

#include "client/ImageAdditions.h"
#include "client/UploadFileKinds.h"
#include "client/metadata/Metadata.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "upload/PDFPages.h"
#include "upload/PSDReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QIODevice>
#include <QMimeDatabase>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

namespace upload {

namespace {

QImage decodePhotoshop(int fd)
{
    const std::optional<QByteArray> bytes = platform::files::readOpenedFile(fd, kConversionFileBytesLimit);
    return bytes ? readPSDComposite(*bytes) : QImage();
}

// The reader's bound is the process's (Qt's own, 256 MiB), which every
// picture from the service keeps; it is never raised. A picture of the
// user's own is bounded here instead: one whose header tells its size and
// format is decoded into a picture made here, which the reader fills without
// asking that bound (the JPEG, PNG, TIFF, BMP and PPM readers do); any other
// is read under the process's bound.
QImage decodeStill(QIODevice &content)
{
    QImageReader reader(&content);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Asked only of a header that was read: Qt's JPEG reader answers with a
    // value it never set for one it could not read.
    const QImage::Format format = !size.isEmpty() ? reader.imageFormat() : QImage::Format_Invalid;
    if (format == QImage::Format_Invalid)
        return reader.read();
    const qint64 bytes = qint64(size.width()) * size.height() * QImage::toPixelFormat(format).bitsPerPixel() / 8;
    if (bytes > qint64(kConversionAllocationLimitMiB) * 1024 * 1024)
        return {};
    QImage picture(size, format);
    if (picture.isNull() || !reader.read(&picture))
        return {};
    return picture;
}

} // namespace

QImage decodePictureForConversion(const QString &path, platform::files::UniqueFd *opened)
{
    platform::files::OpenedFile file =
        platform::files::openRegularFile(path, kConversionFileBytesLimit, platform::files::Links::Follow);
    if (!file)
        return {};
    // The readers that take only a name are given the open file's.
    const QString readable = platform::files::nameOfOpenedFile(file.fd.get());
    const std::unique_ptr<QIODevice> content = platform::files::deviceOfOpenedFile(file.fd.get(), file.size);
    // Its kind by its name and by what the open file holds.
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, content.get());
    QImage image;
    switch (uploadfiles::kindOfMimeType(type)) {
    case uploadfiles::Kind::Raw:
        image = metadata::decodeRaw(readable, qint64(kConversionAllocationLimitMiB) * 1024 * 1024);
        break;
    case uploadfiles::Kind::Photoshop:
        image = decodePhotoshop(file.fd.get());
        break;
    case uploadfiles::Kind::PDF:
        image = PDFFirstPage(readable);
        break;
    default:
        content->seek(0);
        image = decodeStill(*content);
        break;
    }
    if (opened)
        *opened = std::move(file.fd);
    if (image.isNull() || image.size().isEmpty())
        return {};
    return image;
}

QByteArray JPEGWithinLimit(const QImage &image, double quality, bool *fits)
{
    QByteArray data;
    // Tenths of the step in whole numbers, so the last try is at 0 exactly.
    for (int steps = int(std::lround(quality * 20)); steps >= 0; --steps) {
        data = QByteArray(); // the last try's data goes first
        data = JPEGRepresentationWithCompression(image, steps / 20.0);
        if (data.isEmpty())
            break;
        if (uploadfiles::fitsStillLimit(data.size())) {
            *fits = true;
            return data;
        }
    }
    *fits = false;
    return data;
}

QString stagingFolder(const QString &name)
{
    const QString caches = platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath"));
    const QString folder = QDir::cleanPath(caches + QLatin1Char('/') + name);
    if (!platform::folders::ensureFolder(folder))
        return {};
    return folder;
}

QString newRawConvertPath(const QString &extension)
{
    const QString folder = stagingFolder(QStringLiteral("rawConverts"));
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
           + QLatin1Char('.') + extension;
}

void releaseWhenIdle(std::unique_ptr<platform::WorkerGroup> group)
{
    // How often a group left running is looked at.
    constexpr int kLookMs = 50;
    if (!group || group->running() == 0 || !QCoreApplication::instance())
        return; // nothing to wait for (or no loop to wait in): it goes now
    const std::shared_ptr<platform::WorkerGroup> held(std::move(group));
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, held] {
        if (held->running() == 0)
            timer->deleteLater(); // the group with it
    });
    timer->start(kLookMs);
}

} // namespace upload
