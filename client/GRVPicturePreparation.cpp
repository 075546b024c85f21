#include "client/GRVPicturePreparation.h"

#include "client/JpegLibrary.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Heap.h"
#include "platform/foundation/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace grvpictures {

QImage namedImage(const QString &name)
{
    static const QStringList known{QStringLiteral("unavthumb"), QStringLiteral("unavmed"),
                                   QStringLiteral("playOverlay32"), QStringLiteral("playOverlay64"),
                                   QStringLiteral("playOverlay128")};
    if (!known.contains(name))
        return {};
    return QImage(QStringLiteral(":/images/%1.png").arg(name));
}

bool exceedsScreen(const QSizeF &declared, const QSizeF &screen)
{
    return declared.width() > screen.width() || declared.height() > screen.height();
}

QSize fittedSize(const QSizeF &declared, const QSizeF &screen)
{
    if (!(declared.width() > 0) || !(declared.height() > 0) || !(screen.width() > 0) || !(screen.height() > 0))
        return QSize(std::max(1, int(std::lround(std::min(declared.width(), screen.width())))),
                     std::max(1, int(std::lround(std::min(declared.height(), screen.height())))));
    const double ratio = declared.height() / declared.width();
    double height = screen.height();
    double width = height / ratio;
    if (width > screen.width()) {
        width = screen.width();
        height = width * ratio;
    }
    return QSize(std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
}

QImage scaledTo(const QImage &picture, const QSize &size)
{
    if (picture.isNull() || picture.size() == size)
        return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage withPlayBadge(const QImage &picture, const QImage &badge)
{
    if (picture.isNull())
        return picture;
    QImage result(picture.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, picture);
    }
    drawPlayBadge(result, badge);
    return result;
}

void drawPlayBadge(QImage &picture, const QImage &badge)
{
    if (picture.isNull() || badge.isNull())
        return;
    const QImage::Format format = picture.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
        && format != QImage::Format_ARGB32_Premultiplied) {
        picture = withPlayBadge(picture, badge);
        return;
    }
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(picture.width() / 2.0 - badge.width() / 2.0, picture.height() / 2.0 - badge.height() / 2.0),
                      badge);
}

QString badgeName(BadgeFor target, const QSize &pictureSize)
{
    switch (target) {
    case BadgeFor::SquareOrThumbnail:
        return QStringLiteral("playOverlay32");
    case BadgeFor::Small:
        return QStringLiteral("playOverlay64");
    case BadgeFor::Medium:
        break;
    }
    if (pictureSize.width() > 128 && pictureSize.height() > 128)
        return QStringLiteral("playOverlay128");
    return QStringLiteral("playOverlay64");
}

namespace {

// Blocks of memory for decoding small pictures, kept between uses while a
// list's pictures come in; those not in use go when the program gives back
// what it freed (the grid shows another list or none).
class DecodingBlocks {
public:
    static constexpr qsizetype kBytes = 256 * 1024;
    static constexpr size_t kKept = 10;
    using Block = std::unique_ptr<uchar[]>;

    static DecodingBlocks &shared()
    {
        static DecodingBlocks *blocks = new DecodingBlocks; // a worker may still decode while the process exits
        return *blocks;
    }

    DecodingBlocks()
    {
        platform::alsoGiveBack([this] {
            std::vector<Block> kept;
            {
                std::lock_guard lock(m_mutex);
                kept.swap(m_free);
            }
        });
    }

    Block take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                Block block = std::move(m_free.back());
                m_free.pop_back();
                return block;
            }
        }
        return Block(new uchar[kBytes]);
    }

    void give(Block block)
    {
        std::lock_guard lock(m_mutex);
        if (m_free.size() < kKept)
            m_free.push_back(std::move(block));
    }

private:
    std::mutex m_mutex;
    std::vector<Block> m_free;
};

// The signatures JPEG and PNG data begin with, as their readers tell them.
bool isJpegData(const QByteArray &data)
{
    return data.startsWith(QByteArrayView("\xff\xd8\xff"));
}

bool isPngData(const QByteArray &data)
{
    return data.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n"));
}

} // namespace

bool withDecodedPicture(const QByteArray &data, const std::function<void(QImage &picture)> &use)
{
    QBuffer device;
    device.setData(data);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    // JPEG and PNG data, told by their signatures as their readers tell them,
    // go straight to their readers; only other data has every reader asked
    // whether it knows it (each reader loaded to be asked).
    const bool jpeg = isJpegData(data);
    const bool png = isPngData(data);
    if (jpeg || png)
        reader.setFormat(jpeg ? "jpeg" : "png");
    // Those readers decode into a picture of the size and format they decode
    // to as it is, every pixel of it, without making a new one. (The GIF
    // reader takes the picture it is given as the frame before.)
    const bool intoBlock = jpeg || png;
    const QSize size = intoBlock ? reader.size() : QSize();
    // Asked only of a header that was read: Qt's JPEG reader answers with a
    // value it never set for one it could not read.
    const QImage::Format format = !size.isEmpty() ? reader.imageFormat() : QImage::Format_Invalid;
    const int depth = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ? 32
                      : format == QImage::Format_Grayscale8 || format == QImage::Format_Indexed8 ? 8
                                                                                                  : 0;
    const qsizetype bytesPerLine = (qsizetype(size.width()) * depth / 8 + 3) / 4 * 4;
    DecodingBlocks::Block block;
    QImage picture;
    if (depth > 0 && !size.isEmpty() && bytesPerLine * size.height() <= DecodingBlocks::kBytes) {
        block = DecodingBlocks::shared().take();
        picture = QImage(block.get(), size.width(), size.height(), bytesPerLine, format);
    }
    const bool decoded = reader.read(&picture) && !picture.isNull();
    if (decoded)
        use(picture);
    picture = QImage(); // lets go of the block before it is given back
    if (block)
        DecodingBlocks::shared().give(std::move(block));
    return decoded;
}

namespace {

// One decoding of a colour JPEG by libjpeg, in two steps, each in C's terms
// only: libjpeg leaves a failed step by a long jump back into it, past any
// frame between, so no frame from a step to libjpeg holds anything that must
// be destroyed. A failed step has let go of libjpeg's state.
struct JpegRun {
    const JpegLibrary *library = nullptr;
    jpeg_decompress_struct info{};
    struct Failure {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    } failure{};
    // The header's resolution: its JFIF unit (1 inch, 2 centimetre) and dots.
    int densityUnit = 0, xDensity = 0, yDensity = 0;

    [[noreturn]] static void fail(j_common_ptr info)
    {
        std::longjmp(reinterpret_cast<Failure *>(info->err)->jump, 1);
    }
    // Damaged data that still decodes (grey where data is missing) is
    // decoded, as Qt's reader does, without a word.
    static void quiet(j_common_ptr) {}

    // Reads the header and starts decoding: output_width and output_height
    // are then the picture's. False for data that is not a colour JPEG (the
    // same R, G, B rows Qt's reader starts from: grey and CMYK ones go to it).
    bool begin(const QByteArray &data)
    {
        info.err = library->jpeg_std_error(&failure.manager);
        failure.manager.error_exit = fail;
        failure.manager.output_message = quiet;
        library->jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
        if (setjmp(failure.jump)) {
            library->jpeg_destroy_decompress(&info);
            return false;
        }
        library->jpeg_mem_src(&info, reinterpret_cast<const uchar *>(data.constData()),
                              static_cast<unsigned long>(data.size()));
        library->jpeg_read_header(&info, TRUE);
        densityUnit = info.density_unit;
        xDensity = info.X_density;
        yDensity = info.Y_density;
        if (info.num_components != 3 || info.out_color_space != JCS_RGB) {
            library->jpeg_destroy_decompress(&info);
            return false;
        }
        library->jpeg_start_decompress(&info);
        if (info.output_components != 3) {
            library->jpeg_destroy_decompress(&info);
            return false;
        }
        return true;
    }

    // Decodes every row into `first` onwards, each `bytesPerLine` long, and
    // lets go of libjpeg's state.
    bool readRows(uchar *first, qsizetype bytesPerLine)
    {
        if (setjmp(failure.jump)) {
            library->jpeg_destroy_decompress(&info);
            return false;
        }
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = first + qsizetype(info.output_scanline) * bytesPerLine;
            library->jpeg_read_scanlines(&info, &row, 1);
        }
        library->jpeg_finish_decompress(&info);
        library->jpeg_destroy_decompress(&info);
        return true;
    }

    // After a begin() whose picture is not to be decoded.
    void abandon() { library->jpeg_destroy_decompress(&info); }
};

} // namespace

bool withDecodedColourJpeg(const QByteArray &data, const std::function<void(QImage &picture)> &use)
{
    if (!isJpegData(data))
        return false;
    JpegRun run;
    run.library = &jpegLibrary();
    if (!run.library->usable() || !run.begin(data))
        return false;
    const int width = int(run.info.output_width);
    const int height = int(run.info.output_height);
    // The rows in a kept block, as withDecodedPicture's; a picture too large
    // for one is declined.
    const qsizetype bytesPerLine = (qsizetype(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || height <= 0 || bytesPerLine * height > DecodingBlocks::kBytes) {
        run.abandon();
        return false;
    }
    DecodingBlocks::Block block = DecodingBlocks::shared().take();
    const bool decoded = run.readRows(block.get(), bytesPerLine);
    if (decoded) {
        QImage picture(block.get(), width, height, bytesPerLine, QImage::Format_RGB888);
        // The resolution Qt's reader gives the same data.
        if (run.densityUnit == 1) { // per inch
            picture.setDotsPerMeterX(int(100. * run.xDensity / 2.54));
            picture.setDotsPerMeterY(int(100. * run.yDensity / 2.54));
        } else if (run.densityUnit == 2) { // per centimetre
            picture.setDotsPerMeterX(int(100. * run.xDensity));
            picture.setDotsPerMeterY(int(100. * run.yDensity));
        }
        use(picture);
    }
    DecodingBlocks::shared().give(std::move(block));
    return decoded;
}

namespace {

// TIFF's field types and the tags written.
enum : quint16 { kShort = 3, kLong = 4, kRational = 5 };
enum : quint16 {
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfiguration = 284,
    kResolutionUnit = 296,
    kExtraSamples = 338,
};
constexpr qint64 kStripBytes = 8 * 1024;
constexpr qint64 kBandBytes = 64 * 1024;

void put16(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// One directory entry: its value in place when it fits in four bytes (shorts
// are left-aligned), else the offset of its values.
void putEntry(QByteArray &out, quint16 tag, quint16 type, quint32 count, quint32 valueOrOffset)
{
    put16(out, tag);
    put16(out, type);
    put32(out, count);
    if (type == kShort && count == 1) {
        put16(out, valueOrOffset);
        put16(out, 0);
    } else {
        put32(out, valueOrOffset);
    }
}

// Hands bytes on to a sink in pieces of kBandBytes that start at whole
// multiples of it from the data's start, the last one shorter: the page cache
// takes a file written so in blocks of that size, where a short first piece
// (a TIFF header) leaves every later piece astride two and the file in small
// pages, at a sixth more of the kernel's time. What fills a whole piece from
// a piece's start goes to the sink as it is, without a copy.
class AlignedPieces {
public:
    explicit AlignedPieces(const TiffSink &sink) : m_sink(sink) {}

    bool append(const char *data, qint64 size)
    {
        while (size > 0) {
            if (m_filled == 0 && size >= kBandBytes) {
                if (!m_sink(data, kBandBytes))
                    return false;
                data += kBandBytes;
                size -= kBandBytes;
                continue;
            }
            if (!m_piece) // not cleared: only what was filled is handed on
                m_piece = std::make_unique_for_overwrite<char[]>(size_t(kBandBytes));
            const qint64 taken = std::min(size, kBandBytes - m_filled);
            std::memcpy(m_piece.get() + m_filled, data, size_t(taken));
            m_filled += taken;
            data += taken;
            size -= taken;
            if (m_filled == kBandBytes && !flush())
                return false;
        }
        return true;
    }
    // Hands on what is left.
    bool flush()
    {
        const qint64 filled = std::exchange(m_filled, 0);
        return filled == 0 || m_sink(m_piece.get(), filled);
    }

private:
    const TiffSink &m_sink;
    std::unique_ptr<char[]> m_piece;
    qint64 m_filled = 0;
};

} // namespace

bool encodeTiff(const QImage &input, const TiffSink &write)
{
    if (input.isNull())
        return false;
    const bool alpha = input.hasAlphaChannel();
    // The formats read row by row as they are; any other is converted whole.
    const QImage::Format format = input.format();
    const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
                        || format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB888;
    const QImage picture = direct ? input : input.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        return false;
    const bool premultiplied = picture.format() == QImage::Format_ARGB32_Premultiplied;

    const quint32 samples = alpha ? 4 : 3;
    const qint64 width = picture.width();
    const qint64 height = picture.height();
    const qint64 rowBytes = width * samples;
    const qint64 rowsPerStrip = std::max<qint64>(1, kStripBytes / rowBytes);
    const qint64 strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const quint32 entries = alpha ? 14 : 13;

    // The header, the directory, the values that do not fit in it, the pixels.
    const qint64 directory = 8;
    const qint64 bitsAt = directory + 2 + 12 * entries + 4;
    const qint64 xResolutionAt = bitsAt + 2 * samples; // even: samples is 3 or 4
    const qint64 yResolutionAt = xResolutionAt + 8;
    const qint64 offsetsAt = yResolutionAt + 8;
    const qint64 countsAt = offsetsAt + (strips > 1 ? 4 * strips : 0);
    const qint64 pixelsAt = countsAt + (strips > 1 ? 4 * strips : 0);
    if (pixelsAt + rowBytes * height > qint64(UINT32_MAX))
        return false;

    QByteArray head;
    head.reserve(pixelsAt);
    head.append("II*\0", 4);
    put32(head, quint32(directory));
    put16(head, entries);
    putEntry(head, kImageWidth, kLong, 1, quint32(width));
    putEntry(head, kImageLength, kLong, 1, quint32(height));
    putEntry(head, kBitsPerSample, kShort, samples, quint32(bitsAt));
    putEntry(head, kCompression, kShort, 1, 1);                     // none
    putEntry(head, kPhotometric, kShort, 1, 2);                     // RGB
    putEntry(head, kStripOffsets, kLong, quint32(strips), strips > 1 ? quint32(offsetsAt) : quint32(pixelsAt));
    putEntry(head, kSamplesPerPixel, kShort, 1, samples);
    putEntry(head, kRowsPerStrip, kLong, 1, quint32(rowsPerStrip));
    putEntry(head, kStripByteCounts, kLong, quint32(strips),
             strips > 1 ? quint32(countsAt) : quint32(rowBytes * height));
    putEntry(head, kXResolution, kRational, 1, quint32(xResolutionAt));
    putEntry(head, kYResolution, kRational, 1, quint32(yResolutionAt));
    putEntry(head, kPlanarConfiguration, kShort, 1, 1);             // chunky
    putEntry(head, kResolutionUnit, kShort, 1, 3);                  // centimetre
    if (alpha)
        putEntry(head, kExtraSamples, kShort, 1, 2);                // unassociated alpha
    put32(head, 0);                                                 // no next directory
    for (quint32 i = 0; i < samples; ++i)
        put16(head, 8);
    // Dots per metre as dots per centimetre: n / 100 (72 dpi when unset).
    for (const int dotsPerMeter : {picture.dotsPerMeterX(), picture.dotsPerMeterY()}) {
        put32(head, quint32(dotsPerMeter > 0 ? dotsPerMeter : 2835));
        put32(head, 100);
    }
    if (strips > 1) {
        for (qint64 i = 0; i < strips; ++i)
            put32(head, quint32(pixelsAt + i * rowsPerStrip * rowBytes));
        for (qint64 i = 0; i < strips; ++i)
            put32(head, quint32(std::min(rowsPerStrip, height - i * rowsPerStrip) * rowBytes));
    }
    AlignedPieces out(write);
    if (!out.append(head.constData(), head.size()))
        return false;

    // An RGB888 picture's rows are TIFF's own: handed on as they are, all at
    // once when they follow one another without padding.
    if (picture.format() == QImage::Format_RGB888) {
        if (picture.bytesPerLine() == rowBytes)
            return out.append(reinterpret_cast<const char *>(picture.constBits()), rowBytes * height) && out.flush();
        for (qint64 y = 0; y < height; ++y)
            if (!out.append(reinterpret_cast<const char *>(picture.constScanLine(int(y))), rowBytes))
                return false;
        return out.flush();
    }

    // Other rows converted in bands of at most kBandBytes (one row at least).
    const qint64 bandRows = std::max<qint64>(1, kBandBytes / rowBytes);
    const auto band = std::make_unique_for_overwrite<char[]>(size_t(std::min(bandRows, height) * rowBytes));
    for (qint64 y = 0; y < height;) {
        const qint64 rows = std::min(bandRows, height - y);
        auto *to = reinterpret_cast<uchar *>(band.get());
        for (qint64 r = 0; r < rows; ++r, ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(int(y)));
            // A loop of its own for each layout, so that the common one has no
            // test in it.
            if (!alpha) {
                for (qint64 x = 0; x < width; ++x, to += 3) {
                    to[0] = uchar(qRed(line[x]));
                    to[1] = uchar(qGreen(line[x]));
                    to[2] = uchar(qBlue(line[x]));
                }
            } else {
                for (qint64 x = 0; x < width; ++x, to += 4) {
                    const QRgb pixel = premultiplied ? qUnpremultiply(line[x]) : line[x];
                    to[0] = uchar(qRed(pixel));
                    to[1] = uchar(qGreen(pixel));
                    to[2] = uchar(qBlue(pixel));
                    to[3] = uchar(qAlpha(pixel));
                }
            }
        }
        if (!out.append(band.get(), rows * rowBytes))
            return false;
    }
    return out.flush();
}

QByteArray tiffData(const QImage &picture)
{
    QByteArray data;
    const bool ok = encodeTiff(picture, [&data](const char *bytes, qint64 size) {
        data.append(bytes, qsizetype(size));
        return true;
    });
    return ok ? data : QByteArray();
}

bool isWholePictureFile(const QString &path, platform::files::Refusal *refusal)
{
    // Opened without waiting, and only a regular file of a picture's size is
    // read: a FIFO or a device under a cached picture's name is no picture.
    platform::files::OpenedFile opened =
        platform::files::openRegularFile(path, platform::files::kMaxPictureFileBytes);
    if (refusal)
        *refusal = opened.refusal;
    if (!opened)
        return false;
    QFile file;
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    const qint64 bytes = opened.size;
    const QByteArray head = file.peek(8);
    QSize pixels;
    {
        QImageReader reader(&file);
        if (!reader.canRead())
            return false;
        pixels = reader.size();
    }
    if (!pixels.isValid() || pixels.isEmpty())
        return false;
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)))
        return bytes >= 8 + qint64(pixels.width()) * pixels.height() * 3;
    return platform::files::pictureFileEndsWhole(opened.fd.get());
}

bool isPlayableMovie(const QString &path)
{
    const platform::files::OpenedFile opened =
        platform::files::openRegularFile(path, std::numeric_limits<qint64>::max());
    char head[8];
    return opened && ::pread(opened.fd.get(), head, sizeof head, 0) == ssize_t(sizeof head)
           && QByteArrayView(head + 4, 4) == QByteArrayView("ftyp");
}

} // namespace grvpictures
