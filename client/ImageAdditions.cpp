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

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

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

std::atomic_bool &unsupportedLogged(GRVBitmapImageFileType type)
{
    static std::atomic_bool logged[5] = {};
    return logged[std::size_t(type) % 5];
}

// A compression factor of 0..1 as a Qt quality of 0..100.
int qualityFromFactor(double factor)
{
    if (std::isnan(factor))
        factor = 1.0;
    return int(std::lround(std::clamp(factor, 0.0, 1.0) * 100.0));
}

QPainterPath roundedRectOf(const QImage &image, double radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, image.width(), image.height()), radius, radius);
    return path;
}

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
    if (veiled)
        frame.fill(QColor::fromRgbF(1.0, 1.0, 1.0, float(veilOpacity)));
    return frame;
}

void strokeOutline(QPainter &painter, const QPainterPath &path, const QBrush &brush, double width)
{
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
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.drawImage(0, 0, frame);
    // Keeping only what lies inside the path (through a mask of the whole
    // area) is the antialiased equivalent of drawing both layers clipped to it.
    QImage mask = blankLike(image);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.fillPath(path, Qt::black);
    }
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, mask);
    painter.end();
    return result;
}

} // namespace

QByteArray representationForFileType(const QImage &image, GRVBitmapImageFileType type, double compression)
{
    if (image.isNull())
        return {};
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

QByteArray JPEGRepresentationWithCompression(const QImage &image, double compression)
{
    return representationForFileType(image, GRVBitmapImageFileType::JPEG, compression);
}

QByteArray JPEG2000RepresentationWithCompression(const QImage &image, double compression)
{
    return representationForFileType(image, GRVBitmapImageFileType::JPEG2000, compression);
}

QByteArray PNGRepresentation(const QImage &image)
{
    return representationForFileType(image, GRVBitmapImageFileType::PNG, 1.0);
}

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
        writer.setResolution(72); // one device pixel per point
        const QSizeF points(image.width(), image.height());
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
        painter.end();
    }
    return data;
}

QByteArray PICTRepresentation(const QImage &)
{
    return {};
}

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
        if (veiled)
            painter.fillPath(path, QColor::fromRgbF(1.0, 1.0, 1.0, 0.25f));
        strokeOutline(painter, path, color, width);
    }
    return framed(image, frame, path);
}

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
    shading.setColorAt(0.0, startColor);
    shading.setColorAt(1.0, endColor);

    // Only the outline: the rounded rectangle is not filled here.
    QImage frame = veiledFrame(image, veiled, 0.5);
    {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        strokeOutline(painter, path, QBrush(shading), width);
    }
    return framed(image, frame, path);
}
