#include "upload/ConversionImages.h"

#include "client/ImageAdditions.h"
#include "client/UploadFileKinds.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "upload/PDFPages.h"
#include "upload/PSDReader.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QUuid>
#include <libraw/libraw.h>
#include <memory>
#include <mutex>

namespace upload {

namespace {

QImage decodeRaw(const QString &path)
{
    auto raw = std::make_unique<LibRaw>();
    raw->imgdata.params.use_camera_wb = 1; // the choices of `dcraw_emu -w`
    raw->imgdata.params.output_color = 1;  // sRGB
    raw->imgdata.params.output_bps = 8;
    if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
        return {};
    const qint64 pixels = qint64(raw->imgdata.sizes.iwidth) * raw->imgdata.sizes.iheight;
    if (pixels <= 0 || pixels * 3 > qint64(kConversionAllocationLimitMiB) * 1024 * 1024)
        return {};
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    libraw_processed_image_t *made = raw->dcraw_make_mem_image(&error);
    if (!made)
        return {};
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> processed(
        made, [](libraw_processed_image_t *p) { LibRaw::dcraw_clear_mem(p); });
    if (error != LIBRAW_SUCCESS || processed->type != LIBRAW_IMAGE_BITMAP || processed->colors != 3
        || processed->bits != 8 || processed->width == 0 || processed->height == 0)
        return {};
    raw->recycle(); // the unpacked mosaic goes before the picture is copied
    const int width = processed->width;
    const int height = processed->height;
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        memcpy(image.scanLine(y), processed->data + qsizetype(y) * width * 3, size_t(width) * 3);
    return image;
}

QImage decodePhotoshop(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readPSDComposite(file.readAll());
}

QImage decodeStill(const QString &path)
{
    static std::once_flag raised;
    std::call_once(raised, [] { QImageReader::setAllocationLimit(kConversionAllocationLimitMiB); });
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

QImage decodePictureForConversion(const QString &path)
{
    QImage image;
    switch (uploadfiles::kindOfFile(path)) {
    case uploadfiles::Kind::Raw:
        image = decodeRaw(path);
        break;
    case uploadfiles::Kind::Photoshop:
        image = decodePhotoshop(path);
        break;
    case uploadfiles::Kind::PDF:
        image = PDFFirstPage(path);
        break;
    default:
        image = decodeStill(path);
        break;
    }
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

} // namespace upload
