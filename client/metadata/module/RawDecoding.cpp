// A camera RAW file decoded through LibRaw (its thread-safe build: no lock).
#include "client/metadata/module/ModuleParts.h"

#include <QFile>
#include <QImage>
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
    // The processed picture goes straight into the QImage, turned to 8-bit
    // RGB as dcraw_make_mem_image would, without that call's copy of the
    // whole picture first (72 MB for 24 megapixels, then copied again).
    int width = 0, height = 0, colors = 0, bits = 0;
    raw->get_mem_image_format(&width, &height, &colors, &bits);
    if (colors != 3 || bits != 8 || width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull() || raw->copy_mem_image(image.bits(), int(image.bytesPerLine()), 0) != LIBRAW_SUCCESS)
        return {};
    return image;
}

} // namespace metadata::module
