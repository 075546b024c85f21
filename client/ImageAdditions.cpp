/*
 * Encodes a picture into the bytes of an image format and draws rounded, optionally veiled and
 * outlined versions of it. The functions for JPEG, JPEG 2000, PNG, GIF and BMP go through
 * representationForFileType, which sends GIF to giflib, JPEG 2000 to OpenJPEG and the rest to
 * QImageWriter; a PDF is painted as one page. A null picture or a detected failure gives empty
 * bytes, so callers test for emptiness. The two rounding functions build a frame layer of veil and
 * outline, then pass it with the picture to framed, which merges and cuts them. The state that
 * outlives a call is a set of flags against repeated log lines.
 */
#include "client/ImageAdditions.h"

#include "platform/foundation/Log.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPen>

#include <gif_lib.h>
#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// qtFormat selects the QImageWriter plugin, name appears in log messages, and lossy decides
// whether a quality is passed on.
struct FormatInfo {
    const char *qtFormat;
    const char *name;
    bool lossy;
};

FormatInfo formatInfo(GRVBitmapImageFileType type)
{
    switch (type) {
    case GRVBitmapImageFileType::BMP:
        return {"bmp", "BMP", false};
    case GRVBitmapImageFileType::GIF:
        return {"gif", "GIF", false};
    case GRVBitmapImageFileType::JPEG:
        return {"jpeg", "JPEG", true};
    case GRVBitmapImageFileType::PNG:
        return {"png", "PNG", false};
    case GRVBitmapImageFileType::JPEG2000:
        return {"jp2", "JPEG 2000", true};
    }
    return {"", "unknown", false};
}

// A flag that stays set for the life of the process, so that a missing writer is logged once and
// not for each picture. The remainder keeps the index inside the array whatever the value; types
// with the same remainder would share a flag. The flags are atomic because encoding may run on
// several threads.
std::atomic_bool &unsupportedLogged(GRVBitmapImageFileType type)
{
    static std::atomic_bool logged[5] = {};
    return logged[std::size_t(type) % 5];
}

// A compression factor of 0..1 as a Qt quality of 0..100.
int qualityFromFactor(double factor)
{
    // NaN has to go first: clamp would pass it through, and lround has no defined result for it.
    // Otherwise 0.8 gives 80, 1.7 gives 100 and -0.2 gives 0.
    if (std::isnan(factor))
        factor = 1.0;
    return int(std::lround(std::clamp(factor, 0.0, 1.0) * 100.0));
}

// The radius is in pixels. Qt limits it to half of each side, so a large radius on a small picture
// gives an ellipse.
QPainterPath roundedRectOf(const QImage &image, double radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, image.width(), image.height()), radius, radius);
    return path;
}

// The fill is needed because a new QImage has undefined pixels. The premultiplied format is the
// one the composition modes in framed work on.
QImage blankLike(const QImage &image)
{
    QImage blank(image.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
}

// Starts the frame image: the whole area in the veil colour (white at the
// given opacity) or fully transparent.
QImage veiledFrame(const QImage &image, bool veiled, double veilOpacity)
{
    QImage frame = blankLike(image);
    // This fill replaces the transparent pixels and does not blend with them: an opacity of 0.25
    // leaves an alpha of 64 everywhere.
    if (veiled)
        frame.fill(QColor::fromRgbF(1.0, 1.0, 1.0, float(veilOpacity)));
    return frame;
}

// The pen is centred on the path, which runs along the picture's edge, so the outer half of the
// line falls outside and is cut off: a width of 6 shows about 3 pixels.
void strokeOutline(QPainter &painter, const QPainterPath &path, const QBrush &brush, double width)
{
    // Written as a negation so that NaN is turned away along with negative widths. A width of 0
    // passes, and Qt draws it as a line one pixel wide.
    if (!(width >= 0.0))
        return;
    QPen pen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.strokePath(path, pen);
}

// The picture with the frame laid over it where the picture is (source-atop),
// then cut to the rounded rectangle: transparent outside it.
QImage framed(const QImage &image, const QImage &frame, const QPainterPath &path)
{
    QImage result = blankLike(image);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(0, 0, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Source-atop keeps the alpha of what is already drawn, so the picture must go in first. Where
    // it is transparent, neither veil nor outline shows.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.drawImage(0, 0, frame);
    // Keeping only what lies inside the path (through a mask of the whole
    // area) is the antialiased equivalent of drawing both layers clipped to it.
    QImage mask = blankLike(image);
    {
        // The inner scope ends this painter before the mask is read below.
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.fillPath(path, Qt::black);
    }
    // Destination-in multiplies what is drawn by the mask's alpha, so the mask's colour does not
    // matter. A corner pixel half covered by the path keeps about half its opacity, which gives
    // the smooth edge.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, mask);
    painter.end();
    return result;
}

// --- GIF through giflib ----------------------------------------------------------

// Pixels of at least half opacity count as opaque; the others become the one
// transparent colour of the GIF.
bool isOpaqueEnough(QRgb pixel)
{
    return qAlpha(pixel) >= 128;
}

// The write callback of giflib. UserData is the QByteArray given to EGifOpen, which must live
// until the file is closed. Returning a count other than length would be taken as a failed write.
int outputToBuffer(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

// The image as palette indices: an exact palette when it has at most 256
// colours (transparency included), otherwise giflib's median-cut quantizer.
// Returns the transparent index, or -1 when every pixel is opaque.
int palettize(const QImage &argb, std::vector<GifByteType> &indices, std::vector<GifColorType> &palette)
{
    const int width = argb.width();
    const int height = argb.height();
    const size_t count = size_t(width) * size_t(height);
    indices.assign(count, 0);
    palette.clear();

    bool anyTransparent = false;
    // Maps each opaque colour to its palette index, numbered in the order first met.
    std::unordered_map<QRgb, int> exact;
    bool fits = true;
    for (int y = 0; y < height && fits; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (!isOpaqueEnough(line[x])) {
                anyTransparent = true;
                continue;
            }
            // Alpha is dropped, so one colour at alpha 200 and at 255 shares an entry. The lookup
            // in the last loop must use the same mask, or at() would throw.
            const QRgb rgb = line[x] & 0xffffff;
            if (exact.count(rgb) == 0) {
                // The 256th distinct colour is still taken; the 257th ends the scan, as the break
                // leaves the row and the outer condition stops the rows.
                if (exact.size() + 1 > 256) { // one more than a palette holds
                    fits = false;
                    break;
                }
                exact.emplace(rgb, int(exact.size()));
            }
        }
    }
    // The transparent entry needs a place too: 255 colours and transparency fit, 256 colours and
    // transparency do not.
    if (fits && exact.size() + (anyTransparent ? 1 : 0) > 256)
        fits = false;

    if (fits) {
        palette.resize(exact.size());
        // The map iterates in no particular order, so each colour is put at its stored index
        // instead of being appended.
        for (const auto &[rgb, index] : exact)
            palette[size_t(index)] = GifColorType{GifByteType(qRed(rgb)), GifByteType(qGreen(rgb)), GifByteType(qBlue(rgb))};
    } else {
        // The quantizer wants red, green and blue as separate planes, and writes one palette index
        // per pixel straight into indices.
        std::vector<GifByteType> red(count), green(count), blue(count);
        for (int y = 0; y < height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                red[i] = GifByteType(qRed(line[x]));
                green[i] = GifByteType(qGreen(line[x]));
                blue[i] = GifByteType(qBlue(line[x]));
            }
        }
        // With the flag set, one place of the 256 is left for the entry appended below. The
        // quantizer also writes the number of colours it made back into size.
        int size = anyTransparent ? 255 : 256;
        std::vector<GifColorType> map(256);
        // A failed quantization returns -2, apart from -1 and real indices, and encodeGIF gives up
        // on it.
        if (GifQuantizeBuffer(unsigned(width), unsigned(height), &size, red.data(), green.data(), blue.data(),
                              indices.data(), map.data())
            == GIF_ERROR)
            return -2;
        palette.assign(map.begin(), map.begin() + std::clamp(size, 1, 256));
    }

    // The index is read before the entry is appended, so it points just past the colours: with 10
    // colours it is 10 and the palette grows to 11. The black stored there is a filler.
    const int transparent = anyTransparent ? int(palette.size()) : -1;
    if (anyTransparent)
        palette.push_back(GifColorType{0, 0, 0});
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            // After quantizing, opaque pixels match neither branch and keep the index that
            // GifQuantizeBuffer gave them.
            if (!isOpaqueEnough(line[x]))
                indices[i] = GifByteType(transparent);
            else if (fits)
                indices[i] = GifByteType(exact.at(line[x] & 0xffffff));
        }
    }
    return transparent;
}

QByteArray encodeGIF(const QImage &image)
{
    // Not premultiplied, so that palettize reads the true colours of partly transparent pixels.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<GifByteType> indices;
    std::vector<GifColorType> palette;
    const int transparent = palettize(argb, indices, palette);
    if (transparent == -2)
        return {};
    // A GIF colour table holds a power of two of colours, at least two.
    int tableSize = 2;
    // A palette of 11 entries gives a table of 16, and the largest, 256, stays at 256. The palette
    // is padded to match because GifMakeMapObject copies tableSize entries from it.
    while (tableSize < int(palette.size()))
        tableSize *= 2;
    palette.resize(size_t(tableSize), GifColorType{0, 0, 0});
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> map(GifMakeMapObject(tableSize, palette.data()),
                                                                    GifFreeMapObject);
    if (!map)
        return {};

    QByteArray data;
    int error = 0;
    GifFileType *gif = EGifOpen(&data, outputToBuffer, &error);
    if (!gif)
        return {};
    bool ok = true;
    // Selects GIF89a, the version that has the graphics control extension. It must be set before
    // the screen descriptor, with which giflib writes the header.
    EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, argb.width(), argb.height(), GifBitSize(tableSize), 0, map.get()) == GIF_OK;
    if (ok && transparent >= 0) {
        // A graphics control block applies to the image that follows it, so it has to be written
        // before the image descriptor.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.DelayTime = 0;
        control.TransparentColor = transparent;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
    }
    // No interlacing, so the rows below go out from top to bottom; no colour map of its own, so
    // the image uses the one in the screen descriptor.
    ok = ok && EGifPutImageDesc(gif, 0, 0, argb.width(), argb.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < argb.height(); ++y)
        ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(argb.width()), argb.width()) == GIF_OK;
    // Runs after a failed step as well, since it also releases gif. It writes the end of the file,
    // so data is complete only once it has succeeded.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    if (!ok) {
        platform::log(QStringLiteral("Could not encode a %1x%2 image as GIF (giflib error %3)")
                          .arg(image.width())
                          .arg(image.height())
                          .arg(error));
        return {};
    }
    return data;
}

// --- JPEG 2000 through OpenJPEG ------------------------------------------------------

// The codestream writer seeks back to fill in box lengths, so the stream is a
// buffer with a position.
struct MemoryStream {
    QByteArray data;
    // Stays between 0 and data.size(): the callbacks refuse to go below zero and grow the data
    // when they move past its end.
    qint64 position = 0;
};

// Overwrites in place and grows the data only when needed: 4 bytes written at position 0 of 20
// leave 20. The size is returned because OpenJPEG compares it with what it asked for.
OPJ_SIZE_T streamWrite(void *buffer, OPJ_SIZE_T size, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    const qint64 end = s->position + qint64(size);
    if (end > s->data.size())
        s->data.resize(end, '\0');
    std::memcpy(s->data.data() + s->position, buffer, size);
    s->position = end;
    return size;
}

// Moves relative to the current position, backwards too. A gap past the end is filled with zeros,
// so a later write has memory to copy into.
OPJ_OFF_T streamSkip(OPJ_OFF_T offset, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    if (s->position + offset < 0)
        return -1;
    s->position += offset;
    if (s->position > s->data.size())
        s->data.resize(s->position, '\0');
    return offset;
}

// Unlike streamSkip, the offset counts from the start of the data.
OPJ_BOOL streamSeek(OPJ_OFF_T offset, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    if (offset < 0)
        return OPJ_FALSE;
    s->position = offset;
    if (s->position > s->data.size())
        s->data.resize(s->position, '\0');
    return OPJ_TRUE;
}

void quietHandler(const char *, void *) {}

// Keeps the first non-empty message, so that later ones do not replace it in the log line. It is
// trimmed because library messages end in a line break.
void errorHandler(const char *message, void *user)
{
    auto *text = static_cast<QString *>(user);
    if (text->isEmpty())
        *text = QString::fromUtf8(message).trimmed();
}

QByteArray encodeJPEG2000(const QImage &image, double compression)
{
    // Asked of the original picture, because the ARGB32 copy has an alpha channel in every case.
    const bool alpha = image.hasAlphaChannel();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int width = argb.width();
    const int height = argb.height();
    const int components = alpha ? 4 : 3;

    opj_image_cmptparm_t parameters[4];
    std::memset(parameters, 0, sizeof parameters);
    for (auto &c : parameters) {
        // No subsampling: each component has a sample for every pixel, which lets the copy loop
        // use one index for all planes.
        c.dx = c.dy = 1;
        c.w = OPJ_UINT32(width);
        c.h = OPJ_UINT32(height);
        c.prec = 8;
        c.sgnd = 0;
    }
    std::unique_ptr<opj_image_t, void (*)(opj_image_t *)> picture(
        opj_image_create(OPJ_UINT32(components), parameters, OPJ_CLRSPC_SRGB), opj_image_destroy);
    if (!picture)
        return {};
    // The picture's area on the reference grid, which opj_image_create does not set from the
    // component sizes. With offsets of 0 and steps of 1 it equals the size in pixels.
    picture->x0 = picture->y0 = 0;
    picture->x1 = OPJ_UINT32(width);
    picture->y1 = OPJ_UINT32(height);
    // Marks the fourth component as opacity, so that readers do not take it for another colour.
    if (alpha)
        picture->comps[3].alpha = 1;
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // Widened before multiplying, so that the product does not overflow int on a very
            // large picture.
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            picture->comps[0].data[i] = qRed(line[x]);
            picture->comps[1].data[i] = qGreen(line[x]);
            picture->comps[2].data[i] = qBlue(line[x]);
            if (alpha)
                picture->comps[3].data[i] = qAlpha(line[x]);
        }
    }

    opj_cparameters_t settings;
    // Fills the whole structure first; the assignments below change just the fields that matter
    // here.
    opj_set_default_encoder_parameters(&settings);
    // The whole factor range: 1 is lossless, below it the compression ratio
    // grows from 1:1 towards 100:1 at 0.
    if (std::isnan(compression))
        compression = 1.0;
    compression = std::clamp(compression, 0.0, 1.0);
    settings.tcp_numlayers = 1;
    // Has the encoder spread its data by the rates given in tcp_rates; without it the ratio below
    // would have no effect.
    settings.cp_disto_alloc = 1;
    if (compression >= 1.0) {
        settings.irreversible = 0;
        settings.tcp_rates[0] = 0; // lossless
    } else {
        // The irreversible wavelet compresses better but cannot restore exact pixels, so the
        // lossless branch turns it off. A factor of 0.5 gives 100^0.5, a ratio of 10:1, and a
        // factor of 0 gives 100:1.
        settings.irreversible = 1;
        settings.tcp_rates[0] = float(std::pow(100.0, 1.0 - compression));
    }
    // Needs at least three components, which both layouts have. Opacity, the fourth, is not part
    // of it.
    settings.tcp_mct = 1; // the colour transform over red, green and blue
    // Each resolution level halves the picture; small pictures have fewer.
    int levels = 1;
    // Counts the full size as one level. A shorter side of 10 halves to 5, 2 and 1 and gives 4
    // levels; a side of 48 reaches the limit of 6; a side of 1 keeps a single level.
    while (levels < 6 && (std::min(width, height) >> levels) >= 1)
        ++levels;
    settings.numresolution = levels;

    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t *)> codec(opj_create_compress(OPJ_CODEC_JP2), opj_destroy_codec);
    if (!codec)
        return {};
    QString errorText;
    // The handlers are set before the encoder is set up, so that errors from the setup reach
    // errorText too.
    opj_set_info_handler(codec.get(), quietHandler, nullptr);
    opj_set_warning_handler(codec.get(), quietHandler, nullptr);
    opj_set_error_handler(codec.get(), errorHandler, &errorText);

    // Declared before the stream, so it is destroyed after it and the stream's pointer to it stays
    // valid.
    MemoryStream memory;
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t *)> stream(opj_stream_create(1 << 16, OPJ_FALSE),
                                                                   opj_stream_destroy);
    if (!stream)
        return {};
    // No release function is given, because memory is a local variable that OpenJPEG must not
    // free.
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    opj_stream_set_write_function(stream.get(), streamWrite);
    opj_stream_set_skip_function(stream.get(), streamSkip);
    opj_stream_set_seek_function(stream.get(), streamSeek);

    // The calls depend on this order, and the first failure skips the rest. opj_end_compress goes
    // back to fill in the codestream's box length, so the bytes are usable only after it.
    const bool ok = opj_setup_encoder(codec.get(), &settings, picture.get())
        && opj_start_compress(codec.get(), picture.get(), stream.get()) && opj_encode(codec.get(), stream.get())
        && opj_end_compress(codec.get(), stream.get());
    if (!ok) {
        platform::log(QStringLiteral("Could not encode a %1x%2 image as JPEG 2000: %3")
                          .arg(width)
                          .arg(height)
                          .arg(errorText));
        return {};
    }
    return memory.data;
}

} // namespace

// The common way into the encoders. The compression factor counts for JPEG and JPEG 2000 and is
// ignored for the other types.
QByteArray representationForFileType(const QImage &image, GRVBitmapImageFileType type, double compression)
{
    if (image.isNull())
        return {};
    // Qt has no writer for these two; well-kept libraries of their own do it.
    if (type == GRVBitmapImageFileType::GIF)
        return encodeGIF(image);
    if (type == GRVBitmapImageFileType::JPEG2000)
        return encodeJPEG2000(image, compression);
    const FormatInfo info = formatInfo(type);

    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, info.qtFormat);
    // Qt reads the quality of lossless writers as a compression level (PNG at
    // quality 100 is not compressed at all), so only lossy formats get it.
    if (info.lossy)
        writer.setQuality(qualityFromFactor(compression));
    if (writer.write(image))
        return data;

    if (writer.error() == QImageWriter::UnsupportedFormatError) {
        // exchange returns the old value while setting the flag, so of several threads arriving
        // together just one logs.
        if (!unsupportedLogged(type).exchange(true))
            platform::log(QStringLiteral("No %1 image writer is available; %1 data cannot be made")
                              .arg(QLatin1String(info.name)));
    } else {
        platform::log(QStringLiteral("Could not encode a %1x%2 image as %3: %4")
                          .arg(image.width())
                          .arg(image.height())
                          .arg(QLatin1String(info.name), writer.errorString()));
    }
    return {};
}

// A factor of 1 means Qt quality 100, which is still lossy.
QByteArray JPEGRepresentationWithCompression(const QImage &image, double compression)
{
    return representationForFileType(image, GRVBitmapImageFileType::JPEG, compression);
}

// Here a factor of 1 gives lossless data, and lower factors set a target ratio instead of a
// quality.
QByteArray JPEG2000RepresentationWithCompression(const QImage &image, double compression)
{
    return representationForFileType(image, GRVBitmapImageFileType::JPEG2000, compression);
}

// The 1.0 has no effect, since PNG is not marked lossy and the writer keeps its default
// compression.
QByteArray PNGRepresentation(const QImage &image)
{
    return representationForFileType(image, GRVBitmapImageFileType::PNG, 1.0);
}

// Pictures with more colours than a GIF palette holds are reduced to fit, and partial opacity
// becomes either opaque or transparent.
QByteArray GIFRepresentation(const QImage &image)
{
    return representationForFileType(image, GRVBitmapImageFileType::GIF, 1.0);
}

QByteArray BMPRepresentation(const QImage &image)
{
    return representationForFileType(image, GRVBitmapImageFileType::BMP, 1.0);
}

QByteArray PDFRepresentation(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // Makes painter units equal to points, so a picture 300 pixels wide fills a page 300
        // points wide. At QPdfWriter's default of 1200 dots per inch, 300 units would cover just
        // 18 points.
        writer.setResolution(72); // one device pixel per point
        const QSizeF points(image.width(), image.height());
        // ExactMatch keeps Qt from snapping to a standard paper size that is nearly the same. The
        // zero margins let the picture reach the page's edges.
        const QPageLayout layout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                 QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        if (!writer.setPageLayout(layout)) {
            platform::log(QStringLiteral("Could not make a PDF page of %1x%2 points")
                              .arg(image.width())
                              .arg(image.height()));
            return {};
        }
        QPainter painter;
        if (!painter.begin(&writer)) {
            platform::log(QStringLiteral("Could not start a PDF document"));
            return {};
        }
        painter.drawImage(QRectF(QPointF(0, 0), points), image);
        // Ending the painter finishes the document, so it must come before data is returned.
        painter.end();
    }
    return data;
}

QByteArray PICTRepresentation(const QImage &)
{
    return {};
}

// The width also picks the style: a negative one draws no outline, as for the icons, and exactly 6
// adds the white veil.
QImage imageWithRoundedCornersOfColor(const QImage &image, const QColor &color, double radius, double width)
{
    if (image.isNull())
        return {};
    const QPainterPath path = roundedRectOf(image, radius);
    const bool veiled = width == 6.0;

    // The whole area in the veil colour, the rounded rectangle filled once more
    // with it (so inside the outline the veil is laid twice), then the outline.
    QImage frame = veiledFrame(image, veiled, 0.25);
    {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        // Two layers at 0.25 leave 0.75 × 0.75 of the picture, so the veil inside the path has an
        // opacity of about 0.44.
        if (veiled)
            painter.fillPath(path, QColor::fromRgbF(1.0, 1.0, 1.0, 0.25f));
        strokeOutline(painter, path, color, width);
    }
    return framed(image, frame, path);
}

// Differs from the one-colour version in more than the gradient: the veil belongs to a width of
// exactly 8, and it is laid once at 0.5.
QImage imageWithRoundedCornersOfStartingColor(const QImage &image, const QColor &startColor,
                                              const QColor &endColor, double radius, double width)
{
    if (image.isNull())
        return {};
    const QPainterPath path = roundedRectOf(image, radius);
    const bool veiled = width == 8.0;

    // The shading runs at 270 degrees in a y-up system, that is straight down
    // the picture: the starting colour along the top edge, the end colour along
    // the bottom edge. A gradient brush over the picture's own area is the same
    // as a pattern made from that shading and anchored at the origin.
    QLinearGradient shading(0.0, 0.0, 0.0, image.height());
    // Along the sides the outline blends by height: in a picture 100 pixels high, the colour at 25
    // is three quarters start and one quarter end.
    shading.setColorAt(0.0, startColor);
    shading.setColorAt(1.0, endColor);

    // Only the outline: the rounded rectangle is not filled here.
    QImage frame = veiledFrame(image, veiled, 0.5);
    {
        // The scope ends painting on the frame before framed reads it.
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        strokeOutline(painter, path, QBrush(shading), width);
    }
    return framed(image, frame, path);
}
