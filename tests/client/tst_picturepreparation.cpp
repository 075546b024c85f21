// What the picture cache does to a downloaded small picture on a download's
// thread: decoding into kept memory, and its own TIFF encoding, read back by
// Qt's reader as the picture that was encoded.
#include "client/GRVPicturePreparation.h"
#include "client/ImageAdditions.h"

#include "tests/client/PictureFixture.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A picture whose every pixel differs from its neighbours, with alpha varying
// too when the format has it, so a shifted row, a swapped channel or a lost
// alpha shows.
QImage patterned(const QSize &size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba((x * 7 + y) % 256, (y * 5 + 3 * x) % 256, (x * y) % 256, 255 - (x + 2 * y) % 200));
    if (!QImage(1, 1, format).hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_RGB32);
    return image.convertToFormat(format);
}

QByteArray encoded(const QImage &image, const char *format, int quality = 100)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? data : QByteArray();
}

// The picture read from the data by Qt, as its content tells it, and the
// format it was read as.
QImage readBack(const QByteArray &data, QByteArray *format = nullptr)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (format)
        *format = reader.format();
    return reader.read();
}

// The first pixel where the two pictures differ, as text; empty when none
// does. Compared premultiplied, where a channel may differ by `tolerance`: a
// TIFF reader hands alpha over premultiplied, rounded its own way.
std::string firstDifference(const QImage &a, const QImage &b, int tolerance = 0)
{
    if (a.size() != b.size())
        return "sizes differ";
    const QImage left = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto near = [tolerance](int u, int v) { return std::abs(u - v) <= tolerance; };
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
            if (!near(qRed(p), qRed(q)) || !near(qGreen(p), qGreen(q)) || !near(qBlue(p), qBlue(q))
                || qAlpha(p) != qAlpha(q))
                return QStringLiteral("(%1, %2): %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(p, 8, 16, QLatin1Char('0'))
                    .arg(q, 8, 16, QLatin1Char('0'))
                    .toStdString();
        }
    }
    return {};
}

} // namespace

// Each format the cache meets, in sizes of one strip, of many, and with rows
// wider than the band the encoder converts at a time.
TEST(PicturePreparation, TiffDataReadsBackAsThePictureEncoded)
{
    const struct {
        const char *name;
        QSize size;
        QImage::Format format;
    } cases[] = {
        {"small opaque", QSize(240, 180), QImage::Format_RGB32},
        {"with alpha", QSize(100, 75), QImage::Format_ARGB32},
        {"premultiplied", QSize(75, 75), QImage::Format_ARGB32_Premultiplied},
        {"grey", QSize(33, 17), QImage::Format_Grayscale8},
        {"indexed", QSize(31, 9), QImage::Format_Indexed8},
        {"24-bit", QSize(50, 40), QImage::Format_RGB888},
        {"24-bit over several pieces", QSize(240, 180), QImage::Format_RGB888},
        {"24-bit with padded rows", QSize(241, 181), QImage::Format_RGB888},
        {"one pixel", QSize(1, 1), QImage::Format_RGB32},
        {"rows wider than a band", QSize(30000, 5), QImage::Format_RGB32},
        {"a strip a row", QSize(3000, 7), QImage::Format_ARGB32},
        {"tall", QSize(3, 5000), QImage::Format_RGB32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture = patterned(c.size, c.format);
        picture.setDotsPerMeterX(3780);
        picture.setDotsPerMeterY(5000);
        ASSERT_EQ(picture.format(), c.format);

        const QByteArray data = grvpictures::tiffData(picture);
        ASSERT_FALSE(data.isEmpty());
        QByteArray format;
        const QImage back = readBack(data, &format);
        EXPECT_EQ(format, "tiff");
        ASSERT_EQ(back.size(), c.size);
        EXPECT_EQ(back.hasAlphaChannel(), picture.hasAlphaChannel());
        EXPECT_EQ(firstDifference(back, picture, picture.hasAlphaChannel() ? 1 : 0), "");
        EXPECT_EQ(back.dotsPerMeterX(), 3780);
        EXPECT_EQ(back.dotsPerMeterY(), 5000);
    }
}

// Written in pieces of 64 KiB that start at whole multiples of it (the last
// one shorter), whatever the picture's format and rows.
TEST(PicturePreparation, TiffDataIsWrittenInPiecesAlignedTo64KiB)
{
    constexpr qint64 kPiece = 64 * 1024;
    for (const auto &[size, format] : {std::pair{QSize(240, 180), QImage::Format_RGB888},
                                       std::pair{QSize(241, 181), QImage::Format_RGB888},
                                       std::pair{QSize(240, 180), QImage::Format_RGB32},
                                       std::pair{QSize(300, 200), QImage::Format_ARGB32},
                                       std::pair{QSize(30000, 5), QImage::Format_RGB32}}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height() << ", format " << format);
        const QImage picture = patterned(size, format);
        QList<qint64> pieces;
        QByteArray data;
        ASSERT_TRUE(grvpictures::encodeTiff(picture, [&](const char *bytes, qint64 length) {
            pieces.append(length);
            data.append(bytes, qsizetype(length));
            return true;
        }));
        ASSERT_GT(data.size(), kPiece);
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            EXPECT_EQ(pieces[i], kPiece) << "piece " << i << " of " << pieces.size();
        EXPECT_LE(pieces.last(), kPiece);
        EXPECT_EQ(firstDifference(readBack(data), picture, picture.hasAlphaChannel() ? 1 : 0), "");
    }
}

// A failed piece fails the encoding at once, and a null picture gives no data.
TEST(PicturePreparation, TiffEncodingStopsAtTheFirstFailedWrite)
{
    const QImage picture = patterned(QSize(300, 200), QImage::Format_RGB32); // three pieces
    for (const int failing : {1, 2, 3}) {
        int calls = 0;
        const bool ok = grvpictures::encodeTiff(picture, [&](const char *, qint64 size) {
            EXPECT_LE(size, 64 * 1024);
            return ++calls < failing;
        });
        EXPECT_FALSE(ok) << failing;
        EXPECT_EQ(calls, failing);
    }
    EXPECT_TRUE(grvpictures::tiffData(QImage()).isEmpty());
}

TEST(PicturePreparation, DecodedPicturesAreThePicturesOfTheData)
{
    const QImage jpegSource = patterned(QSize(240, 180), QImage::Format_RGB32);
    const QImage large = patterned(QSize(800, 600), QImage::Format_RGB32);
    const QImage alpha = patterned(QSize(200, 150), QImage::Format_ARGB32);
    const QImage grey = patterned(QSize(240, 160), QImage::Format_Grayscale8);
    const struct {
        const char *name;
        QByteArray data;
        QImage expected; // null: no picture
    } cases[] = {
        {"small JPEG", encoded(jpegSource, "jpeg"), readBack(encoded(jpegSource, "jpeg"))},
        {"JPEG larger than a kept block", encoded(large, "jpeg"), readBack(encoded(large, "jpeg"))},
        {"PNG with alpha", encoded(alpha, "png"), alpha},
        {"grey JPEG", encoded(grey, "jpeg"), readBack(encoded(grey, "jpeg"))},
        {"GIF", GIFRepresentation(jpegSource), readBack(GIFRepresentation(jpegSource))},
        {"no picture", QByteArray("<html>a proxy's page</html>"), QImage()},
        {"a JPEG signature and nothing after it", QByteArray("\xff\xd8\xff\xe0 not a picture"), QImage()},
        {"a PNG signature and nothing after it", QByteArray("\x89PNG\r\n\x1a\n not a picture"), QImage()},
        {"nothing", QByteArray(), QImage()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int uses = 0;
        std::string difference = "not compared";
        const bool decoded = grvpictures::withDecodedPicture(c.data, [&](QImage &picture) {
            ++uses;
            difference = firstDifference(picture, c.expected);
        });
        EXPECT_EQ(decoded, !c.expected.isNull());
        EXPECT_EQ(uses, decoded ? 1 : 0);
        if (decoded) {
            EXPECT_EQ(difference, "");
        }
    }
}

namespace {

using picturetest::writtenJpeg;

// The JPEG with its JFIF header's resolution replaced: the unit (0 none, 1
// inch, 2 centimetre) and the dots per unit, the same both ways.
QByteArray withJfifDensity(QByteArray jpeg, int unit, int dots)
{
    if (jpeg.mid(6, 5) != QByteArray("JFIF\0", 5))
        return {};
    jpeg[13] = char(unit);
    for (const int at : {14, 16}) {
        jpeg[at] = char(dots >> 8);
        jpeg[at + 1] = char(dots & 0xff);
    }
    return jpeg;
}

// The TIFF data of the picture Qt's reader makes of the data; empty when it
// makes none.
QByteArray tiffThroughQt(const QByteArray &data)
{
    QByteArray tiff;
    grvpictures::withDecodedPicture(data, [&tiff](QImage &picture) { tiff = grvpictures::tiffData(picture); });
    return tiff;
}

} // namespace

// A colour JPEG decoded straight into RGB rows makes, byte for byte, the TIFF
// data of the picture Qt's reader makes of it: subsampled, progressive,
// optimised, of odd sizes, with each kind of resolution, and cut short (grey
// where data is missing). Grey JPEGs, other formats, JPEGs too large for the
// kept memory and data libjpeg fails on are left to Qt's reader.
TEST(PicturePreparation, AColourJpegDecodesStraightToTheTiffDataOfQtsPicture)
{
    const QImage photo = patterned(QSize(240, 180), QImage::Format_RGB32);
    QImage printed = patterned(QSize(100, 75), QImage::Format_RGB32);
    printed.setDotsPerMeterX(11811); // 300 dpi
    printed.setDotsPerMeterY(5906);
    const QByteArray baseline = writtenJpeg(photo, 75);
    ASSERT_FALSE(baseline.isEmpty());
    const struct {
        const char *name;
        QByteArray data;
        bool straight; // decoded straight to rows
    } cases[] = {
        {"baseline, quality 75", baseline, true},
        {"quality 100", writtenJpeg(photo, 100), true},
        {"odd size", writtenJpeg(patterned(QSize(239, 181), QImage::Format_RGB32), 90), true},
        {"one pixel", writtenJpeg(patterned(QSize(1, 1), QImage::Format_RGB32), 90), true},
        {"progressive", writtenJpeg(photo, 80, true), true},
        {"optimised", writtenJpeg(photo, 80, false, true), true},
        {"dots per inch", writtenJpeg(printed, 90), true},
        {"dots per centimetre", withJfifDensity(baseline, 2, 118), true},
        {"no unit of resolution", withJfifDensity(baseline, 0, 1), true},
        {"cut short", baseline.left(baseline.size() / 2), true},
        {"grey", writtenJpeg(patterned(QSize(240, 180), QImage::Format_Grayscale8), 90), false},
        {"larger than a kept block", writtenJpeg(patterned(QSize(800, 600), QImage::Format_RGB32), 75), false},
        {"PNG", encoded(photo, "png"), false},
        {"a JPEG signature and nothing after it", QByteArray("\xff\xd8\xff\xe0 not a picture"), false},
        {"nothing", QByteArray(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.isEmpty() && c.straight);
        int uses = 0;
        QByteArray tiff;
        QImage::Format format = QImage::Format_Invalid;
        const bool decoded = grvpictures::withDecodedColourJpeg(c.data, [&](QImage &picture) {
            ++uses;
            format = picture.format();
            tiff = grvpictures::tiffData(picture);
        });
        EXPECT_EQ(decoded, c.straight);
        EXPECT_EQ(uses, decoded ? 1 : 0);
        if (decoded) {
            EXPECT_EQ(format, QImage::Format_RGB888);
            const QByteArray expected = tiffThroughQt(c.data);
            ASSERT_FALSE(expected.isEmpty());
            EXPECT_TRUE(tiff == expected) << tiff.size() << " bytes against " << expected.size();
        }
    }
}

// Kept memory goes to one picture at a time: pictures of several sizes and
// colours decoded at once on several threads (PNG by Qt's reader, colour JPEG
// straight to rows) each come out whole and in their own colour, and a copy
// taken in the call outlives it.
TEST(PicturePreparation, PicturesDecodedAtOnceNeverShareMemory)
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    const QSize sizes[] = {QSize(240, 180), QSize(180, 240), QSize(240, 240), QSize(100, 75)};
    std::vector<QByteArray> data;
    std::vector<QColor> expected;
    for (const QColor &colour : colours) {
        for (const QSize &size : sizes) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(colour);
            data.push_back(encoded(image, "png"));
            expected.push_back(colour);
            // A JPEG of one colour decodes to one colour, near the original.
            data.push_back(encoded(image, "jpeg"));
            expected.push_back(readBack(data.back()).pixelColor(0, 0));
        }
    }
    const auto decode = [](const QByteArray &picture, const std::function<void(QImage &)> &use) {
        return picture.startsWith("\x89PNG") ? grvpictures::withDecodedPicture(picture, use)
                                              : grvpictures::withDecodedColourJpeg(picture, use);
    };
    std::atomic<int> wrong{0};
    std::atomic<int> decoded{0};
    std::vector<std::thread> threads;
    std::vector<QImage> kept(data.size());
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (size_t i = (t + round) % data.size(), n = 0; n < data.size(); ++n, i = (i + 1) % data.size()) {
                    decode(data[i], [&](QImage &picture) {
                        ++decoded;
                        const QRgb want = expected[i].rgb();
                        for (int y = 0; y < picture.height(); y += 7)
                            for (int x = 0; x < picture.width(); x += 5)
                                if (picture.pixel(x, y) != want) {
                                    ++wrong;
                                    return;
                                }
                        if (t == 0 && round == 0)
                            kept[i] = picture.copy();
                    });
                }
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(decoded.load(), int(6 * 5 * data.size()));
    EXPECT_EQ(wrong.load(), 0);
    // Copies taken in the call keep their pixels after every later decoding.
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_FALSE(kept[i].isNull()) << i;
        EXPECT_EQ(kept[i].pixel(kept[i].width() - 1, kept[i].height() - 1), expected[i].rgb()) << i;
    }
}

// The play badge drawn into a decoded picture in place looks as the badged
// copy does, for each format a picture comes in, and leaves nothing in the
// kept memory for the next picture decoded there.
TEST(PicturePreparation, ABadgeDrawnInPlaceLooksAsTheBadgedCopyAndGoesWithThePicture)
{
    const QImage badge = grvpictures::namedImage(QStringLiteral("playOverlay64"));
    ASSERT_FALSE(badge.isNull());
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8,
                                        QImage::Format_Indexed8}) {
        SCOPED_TRACE(int(format));
        const QImage picture = patterned(QSize(240, 180), QImage::Format_RGB32).convertToFormat(format);
        QImage inPlace = picture;
        grvpictures::drawPlayBadge(inPlace, badge);
        EXPECT_EQ(firstDifference(inPlace, grvpictures::withPlayBadge(picture, badge), 1), "");
        EXPECT_NE(firstDifference(inPlace, picture), "") << "no badge drawn";
    }

    QImage blue(240, 180, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QByteArray blueData = encoded(blue, "png");
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(grvpictures::withDecodedPicture(encoded(patterned(QSize(240, 180), QImage::Format_RGB32), "png"),
                                                    [&](QImage &picture) { grvpictures::drawPlayBadge(picture, badge); }));
        std::string difference = "not decoded";
        ASSERT_TRUE(grvpictures::withDecodedPicture(blueData, [&](QImage &picture) {
            difference = firstDifference(picture, blue);
        }));
        EXPECT_EQ(difference, "");
    }
}
