#include "platform/media/module/FrameImage.h"

#include <QTransform>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <algorithm>
#include <cstdint>
#include <optional>

namespace platform::media {

namespace {

// Where a frame's samples lie: the luma of pixel x of a row at
// `lumaOffset + x * lumaStep` bytes into the luma plane's row; the chroma of
// pixels 2i and 2i + 1 at `uOffset` / `vOffset + i * chromaStep` bytes into a
// chroma row, one chroma row for every picture row (4:2:2) or every two
// (4:2:0). Samples of two bytes are little-endian, their value's top eight
// bits `shift` bits up.
struct Layout {
    int lumaPlane = 0;
    int uPlane = 1;
    int vPlane = 2;
    int lumaStep = 1;
    int lumaOffset = 0;
    int chromaStep = 1;
    int uOffset = 0;
    int vOffset = 0;
    bool halfHeight = true;
    int sampleBytes = 1;
    int shift = 0;
};

std::optional<Layout> layoutOf(QVideoFrameFormat::PixelFormat format)
{
    Layout l;
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
        return l;
    case QVideoFrameFormat::Format_YV12:
        std::swap(l.uPlane, l.vPlane);
        return l;
    case QVideoFrameFormat::Format_YUV422P:
        l.halfHeight = false;
        return l;
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
        l.uPlane = l.vPlane = 1;
        l.chromaStep = 2;
        (format == QVideoFrameFormat::Format_NV12 ? l.vOffset : l.uOffset) = 1;
        return l;
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY: {
        const bool yFirst = format == QVideoFrameFormat::Format_YUYV;
        l.uPlane = l.vPlane = 0;
        l.halfHeight = false;
        l.lumaStep = 2;
        l.lumaOffset = yFirst ? 0 : 1;
        l.chromaStep = 4;
        l.uOffset = yFirst ? 1 : 0;
        l.vOffset = yFirst ? 3 : 2;
        return l;
    }
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        l.uPlane = l.vPlane = 1;
        l.lumaStep = 2;
        l.chromaStep = 4;
        l.vOffset = 2;
        l.sampleBytes = 2;
        l.shift = 8;
        return l;
    case QVideoFrameFormat::Format_YUV420P10:
        l.lumaStep = 2;
        l.chromaStep = 2;
        l.sampleBytes = 2;
        l.shift = 2;
        return l;
    default:
        return std::nullopt;
    }
}

// The conversion to RGB in fixed point (16 fractional bits): the
// coefficients of the frame's colour space (BT.601 unless it says BT.709 or
// BT.2020), for full-range samples (as JPEG's) or the video range (luma 16 to
// 235, chroma 16 to 240; also when the range is not known).
struct Matrix {
    int lumaOffset;
    int luma;
    int vToR;
    int uToG;
    int vToG;
    int uToB;
};

Matrix matrixOf(const QVideoFrameFormat &format)
{
    double kr = 0.299, kb = 0.114;
    if (format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (format.colorSpace() == QVideoFrameFormat::ColorSpace_BT2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    const double lumaScale = full ? 1.0 : 255.0 / 219.0;
    const double chromaScale = full ? 1.0 : 255.0 / 224.0;
    const double kg = 1.0 - kr - kb;
    const auto fixed = [](double value) { return int(value * 65536.0 + 0.5); };
    return {full ? 0 : 16,
            fixed(lumaScale),
            fixed(2.0 * (1.0 - kr) * chromaScale),
            fixed(2.0 * (1.0 - kb) * kb / kg * chromaScale),
            fixed(2.0 * (1.0 - kr) * kr / kg * chromaScale),
            fixed(2.0 * (1.0 - kb) * chromaScale)};
}

inline uint8_t toByte(int value)
{
    return uint8_t(std::clamp(value >> 16, 0, 255));
}

// The frame's planes are written on the back end's decoding threads and
// handed to this one through the locks of Qt Multimedia, Qt's event queue
// and ffmpeg, uninstrumented libraries whose futexes ThreadSanitizer cannot
// see; so the reads of them are left out of its instrumentation, as Qt's own
// conversion's are (AddressSanitizer still checks them). The frame holds its
// buffer until it is unmapped: nothing writes it meanwhile.
#define GLIMMORA_READS_HANDED_OVER_FRAME __attribute__((no_sanitize("thread")))

template <int SampleBytes>
GLIMMORA_READS_HANDED_OVER_FRAME inline int sampleAt(const uchar *at, int shift)
{
    if constexpr (SampleBytes == 1)
        return at[0];
    else
        return std::min(255, (at[0] | (at[1] << 8)) >> shift);
}

// One picture row from its luma row and its chroma row(s).
template <int SampleBytes>
GLIMMORA_READS_HANDED_OVER_FRAME void convertRow(const Layout &l, const Matrix &m, const uchar *luma,
                                                 const uchar *u, const uchar *v, QRgb *out, int width)
{
    constexpr int kHalf = 1 << 15;
    const auto pixel = [&](int x, int r, int g, int b) {
        const int y = sampleAt<SampleBytes>(luma + l.lumaOffset + x * l.lumaStep, l.shift);
        const int scaled = (y - m.lumaOffset) * m.luma + kHalf;
        out[x] = qRgb(toByte(scaled + r), toByte(scaled + g), toByte(scaled + b));
    };
    for (int x = 0; x < width; x += 2) {
        const int at = (x / 2) * l.chromaStep;
        const int cu = sampleAt<SampleBytes>(u + l.uOffset + at, l.shift) - 128;
        const int cv = sampleAt<SampleBytes>(v + l.vOffset + at, l.shift) - 128;
        const int r = m.vToR * cv;
        const int g = -m.uToG * cu - m.vToG * cv;
        const int b = m.uToB * cu;
        pixel(x, r, g, b);
        // An odd width's last chroma sample covers one pixel alone.
        if (x + 1 < width)
            pixel(x + 1, r, g, b);
    }
}

// How many whole rows of `rowBytes` bytes the mapped plane holds.
qint64 rowsHeld(const QVideoFrame &frame, int plane, qint64 rowBytes)
{
    if (plane >= frame.planeCount() || !frame.bits(plane))
        return 0;
    const qint64 stride = frame.bytesPerLine(plane);
    const qint64 bytes = frame.mappedBytes(plane);
    if (stride < rowBytes || bytes < rowBytes)
        return 0;
    return (bytes - rowBytes) / stride + 1;
}

QImage convertYuv(const QVideoFrame &frame, const Layout &l)
{
    const int width = frame.width();
    const int height = frame.height();
    const qint64 lumaBytes = l.lumaOffset + qint64(width - 1) * l.lumaStep + l.sampleBytes;
    const qint64 chromaBytes =
        std::max(l.uOffset, l.vOffset) + qint64((width + 1) / 2 - 1) * l.chromaStep + l.sampleBytes;
    // Some buffers count an odd height's chroma rows rounded down (its last
    // picture row then takes the row above's chroma); none holds fewer.
    const qint64 chromaRows = l.halfHeight ? (height + 1) / 2 : height;
    const qint64 chromaHeld = std::min({chromaRows, rowsHeld(frame, l.uPlane, chromaBytes),
                                        rowsHeld(frame, l.vPlane, chromaBytes)});
    if (rowsHeld(frame, l.lumaPlane, lumaBytes) < height || chromaHeld < std::max<qint64>(1, chromaRows - 1))
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const Matrix m = matrixOf(frame.surfaceFormat());
    const auto row = l.sampleBytes == 1 ? convertRow<1> : convertRow<2>;
    for (int y = 0; y < height; ++y) {
        const qint64 c = std::min<qint64>(l.halfHeight ? y / 2 : y, chromaHeld - 1);
        row(l, m, frame.bits(l.lumaPlane) + qint64(y) * frame.bytesPerLine(l.lumaPlane),
            frame.bits(l.uPlane) + c * frame.bytesPerLine(l.uPlane),
            frame.bits(l.vPlane) + c * frame.bytesPerLine(l.vPlane), reinterpret_cast<QRgb *>(image.scanLine(y)),
            width);
    }
    return image;
}

bool isFourByteRgb(QVideoFrameFormat::PixelFormat format)
{
    return format >= QVideoFrameFormat::Format_ARGB8888 && format <= QVideoFrameFormat::Format_RGBX8888;
}

} // namespace

QImage imageOfFrame(const QVideoFrame &frame)
{
    if (!frame.isValid() || frame.width() < 1 || frame.height() < 1)
        return {};
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const std::optional<Layout> layout = layoutOf(format);
    if (!layout && !isFourByteRgb(format))
        return frame.toImage();
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return {};
    const int width = frame.width();
    const int height = frame.height();
    QImage image;
    if (layout) {
        image = convertYuv(mapped, *layout);
    } else if (rowsHeld(mapped, 0, 4LL * width) >= height) {
        // Copied as it is.
        mapped.unmap();
        return frame.toImage();
    } else if (format == QVideoFrameFormat::Format_RGBA8888 && rowsHeld(mapped, 0, 3LL * width) >= height) {
        // Qt 6.4's ffmpeg back end calls any RGB layout it has no name for
        // RGBA: rows too short for four bytes a pixel are packed 24-bit RGB
        // (as PNG and QuickTime animation movies decode), which toImage
        // would read past the frame's end.
        image = QImage(mapped.bits(0), width, height, mapped.bytesPerLine(0), QImage::Format_RGB888)
                    .convertToFormat(QImage::Format_RGB32);
    }
    mapped.unmap();
    if (image.isNull())
        return image;
    // Turned and mirrored as toImage would.
    if (frame.mirrored())
        image = image.mirrored(true, false);
    if (frame.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop)
        image = image.mirrored(false, true);
    if (const int angle = int(frame.rotationAngle()); angle != 0)
        image = image.transformed(QTransform().rotate(angle));
    return image;
}

} // namespace platform::media
