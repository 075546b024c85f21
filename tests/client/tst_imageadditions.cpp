#include "client/ImageAdditions.h"

#include "tests/support/TestSupport.h"

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A picture that is not uniform, so a lost or shifted pixel shows.
QImage testPicture(int width = 48, int height = 32)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 5 % 256, y * 7 % 256, 128));
    }
    return image;
}

QImage filled(const QColor &color, int width = 64, int height = 64)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

} // namespace

// --- encodings -------------------------------------------------------------------

TEST(ImageAdditions, EncodingsDecodeBackToTheSameSize)
{
    const QImage picture = testPicture();
    const struct {
        const char *name;
        QByteArray data;
    } encodings[] = {
        {"JPEG", JPEGRepresentationWithCompression(picture, 0.8)},
        {"PNG", PNGRepresentation(picture)},
        {"BMP", BMPRepresentation(picture)},
        {"generic PNG", representationForFileType(picture, GRVBitmapImageFileType::PNG, 0.0)},
    };
    for (const auto &e : encodings) {
        SCOPED_TRACE(e.name);
        ASSERT_FALSE(e.data.isEmpty());
        const QImage decoded = QImage::fromData(e.data);
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.size(), picture.size());
    }

    // The lossless ones keep every pixel.
    for (const QByteArray &data : {PNGRepresentation(picture), BMPRepresentation(picture)})
        EXPECT_EQ(QImage::fromData(data).convertToFormat(QImage::Format_RGB32), picture);
}

TEST(ImageAdditions, CompressionFactorSetsTheJPEGQuality)
{
    const QImage picture = testPicture(128, 128);
    const QByteArray smallest = JPEGRepresentationWithCompression(picture, 0.0);
    const QByteArray best = JPEGRepresentationWithCompression(picture, 1.0);
    ASSERT_FALSE(smallest.isEmpty());
    EXPECT_LT(smallest.size(), best.size());
    // Out-of-range factors are held to the ends of the range.
    EXPECT_EQ(JPEGRepresentationWithCompression(picture, 7.0), best);
    EXPECT_EQ(JPEGRepresentationWithCompression(picture, -1.0), smallest);
}

TEST(ImageAdditions, FormatsWithoutAWriterAndNullImagesGiveNoData)
{
    const QImage picture = testPicture();
    EXPECT_TRUE(PICTRepresentation(picture).isEmpty());

    const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    const QByteArray gif = GIFRepresentation(picture);
    EXPECT_EQ(gif.isEmpty(), !writable.contains("gif"));
    const QByteArray jp2 = JPEG2000RepresentationWithCompression(picture, 0.5);
    EXPECT_EQ(jp2.isEmpty(), !writable.contains("jp2"));
    if (!jp2.isEmpty()) {
        EXPECT_EQ(QImage::fromData(jp2).size(), picture.size());
    }

    const QImage null;
    EXPECT_TRUE(JPEGRepresentationWithCompression(null, 1.0).isEmpty());
    EXPECT_TRUE(PNGRepresentation(null).isEmpty());
    EXPECT_TRUE(BMPRepresentation(null).isEmpty());
    EXPECT_TRUE(PDFRepresentation(null).isEmpty());
    EXPECT_TRUE(PICTRepresentation(null).isEmpty());
}

TEST(ImageAdditions, MissingWriterIsLoggedOnce)
{
    if (QImageWriter::supportedImageFormats().contains("gif"))
        GTEST_SKIP() << "a GIF writer plugin is installed";
    testsupport::LogCapture log;
    GIFRepresentation(testPicture());
    GIFRepresentation(testPicture());
    qsizetype lines = 0;
    for (const QString &line : log.lines())
        lines += line.contains(QLatin1String("GIF"));
    EXPECT_LE(lines, 1); // an earlier test may already have said it
}

TEST(ImageAdditions, PDFHasOnePageOfTheImageSize)
{
    const QByteArray pdf = PDFRepresentation(testPicture(120, 80));
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const QString text = QString::fromLatin1(pdf);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("/MediaBox \\[0 0 120(\\.0+)? 80(\\.0+)?\\]"))));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("/Count 1\\b"))));
}

// --- rounded frames --------------------------------------------------------------

TEST(ImageAdditions, PlainFrameOutlinesAndClipsThePicture)
{
    const QImage red = filled(Qt::red);
    struct Probe {
        double width;
        bool veiled;
    };
    for (const Probe probe : {Probe{2, false}, Probe{6, true}, Probe{8, false}}) {
        SCOPED_TRACE(probe.width);
        const QImage out = imageWithRoundedCornersOfColor(red, Qt::blue, 12, probe.width);
        ASSERT_EQ(out.size(), red.size());
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);

        // Outside the rounded corners nothing is left.
        for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)})
            EXPECT_EQ(qAlpha(out.pixel(corner)), 0) << corner.x() << "," << corner.y();

        // The inner half of the outline lies along the edges.
        const QRgb edge = out.pixel(0, 32);
        EXPECT_EQ(qAlpha(edge), 255);
        EXPECT_GT(qBlue(edge), 200);
        EXPECT_LT(qRed(edge), 60);

        const QRgb centre = out.pixel(32, 32);
        EXPECT_EQ(qAlpha(centre), 255);
        EXPECT_EQ(qRed(centre), 255);
        if (probe.veiled) {
            EXPECT_GT(qGreen(centre), 40); // lightened by the white veil
            EXPECT_EQ(qGreen(centre), qBlue(centre));
        } else {
            EXPECT_EQ(centre, qRgb(255, 0, 0));
        }
    }
}

TEST(ImageAdditions, GradientFrameRunsFromTopToBottom)
{
    const QImage green = filled(Qt::green);
    for (const double width : {4.0, 8.0}) {
        SCOPED_TRACE(width);
        const QImage out = imageWithRoundedCornersOfStartingColor(green, Qt::red, Qt::blue, 6, width);
        ASSERT_EQ(out.size(), green.size());
        EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(out.pixel(63, 63)), 0);

        const QRgb top = out.pixel(0, 10);
        const QRgb bottom = out.pixel(0, 53);
        EXPECT_GT(qRed(top), qBlue(top));
        EXPECT_GT(qBlue(bottom), qRed(bottom));
        EXPECT_LT(qGreen(top), 60);

        const QRgb centre = out.pixel(32, 32);
        if (width == 8.0) {
            EXPECT_NEAR(qRed(centre), 128, 3); // half-opaque white veil
            EXPECT_EQ(qGreen(centre), 255);
        } else {
            EXPECT_EQ(centre, qRgb(0, 255, 0));
        }
    }
}

TEST(ImageAdditions, FrameShowsOnlyWhereThePictureIs)
{
    // Left half opaque, right half transparent.
    QImage half = filled(Qt::transparent);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 32; ++x)
            half.setPixel(x, y, qRgb(255, 0, 0));
    }
    const QImage plain = imageWithRoundedCornersOfColor(half, Qt::blue, 8, 6);
    const QImage shaded = imageWithRoundedCornersOfStartingColor(half, Qt::blue, Qt::blue, 8, 8);
    for (const QImage &out : {plain, shaded}) {
        EXPECT_EQ(qAlpha(out.pixel(63, 32)), 0); // outline over the transparent half
        EXPECT_EQ(qAlpha(out.pixel(48, 32)), 0); // veil over the transparent half
        EXPECT_EQ(out.pixel(0, 32), qRgb(0, 0, 255));
        EXPECT_EQ(qAlpha(out.pixel(16, 32)), 255);
    }

    EXPECT_TRUE(imageWithRoundedCornersOfColor(QImage(), Qt::blue, 8, 2).isNull());
    EXPECT_TRUE(imageWithRoundedCornersOfStartingColor(QImage(), Qt::red, Qt::blue, 8, 2).isNull());
}
