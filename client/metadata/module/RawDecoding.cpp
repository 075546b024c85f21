// A camera RAW file decoded through LibRaw (its thread-safe build: no lock).
#include "client/metadata/module/ModuleParts.h"

#include <QFile>
#include <cstring>
#include <libraw/libraw.h>
#include <memory>

namespace metadata::module {

QImage decodeRaw(const QString &path, qint64 byteLimit)
{
    auto raw = std::make_unique<LibRaw>();
    raw->imgdata.params.use_camera_wb = 1; // the choices of `dcraw_emu -w`
    raw->imgdata.params.output_color = 1;  // sRGB
    raw->imgdata.params.output_bps = 8;
    if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
        return {};
    const qint64 pixels = qint64(raw->imgdata.sizes.iwidth) * raw->imgdata.sizes.iheight;
    if (pixels <= 0 || pixels * 3 > byteLimit)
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
        std::memcpy(image.scanLine(y), processed->data + qsizetype(y) * width * 3, size_t(width) * 3);
    return image;
}

} // namespace metadata::module
