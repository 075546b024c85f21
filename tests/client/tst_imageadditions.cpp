/*
 * Checks image encoders and rounded-frame drawing on small synthetic pictures whose pixels can be
 * computed in advance. The encoder tests build a picture, encode it and mostly decode it again,
 * through Qt or through OpenJPEG for JPEG 2000, then compare sizes or pixels; PDF output is
 * checked as text instead. The frame tests probe single pixels at corners, edges and centre.
 * Helpers hold no shared state, so the tests can run in any order. ASSERT checks come before steps
 * that rely on their result, since a failed ASSERT leaves the test at once.
 */
#include "client/ImageAdditions.h"

#include "tests/support/TestSupport.h"

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A picture that is not uniform, so a lost or shifted pixel shows.
QImage testPicture(int width = 48, int height = 32)
{
    // RGB32 is also the format the lossless check converts to before comparing, which matters
    // because QImage equality takes the format into account.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 5 % 256, y * 7 % 256, 128));
    }
    return image;
}

// The default 64 by 64 size fixes the frame tests' probe points: 63 is the last row or column and
// (32, 32) lies at the centre.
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
        // Names the encoding in any failure message, as the checks below are the same for each
        // entry.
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
    // At 128 pixels wide the red ramp wraps (x = 51 gives 255, x = 52 gives 4), so there are hard
    // edges as well as slopes for the quality setting to act on.
    const QImage picture = testPicture(128, 128);
    const QByteArray smallest = JPEGRepresentationWithCompression(picture, 0.0);
    const QByteArray best = JPEGRepresentationWithCompression(picture, 1.0);
    ASSERT_FALSE(smallest.isEmpty());
    EXPECT_LT(smallest.size(), best.size());
    // Out-of-range factors are held to the ends of the range.
    EXPECT_EQ(JPEGRepresentationWithCompression(picture, 7.0), best);
    // Comparing whole byte arrays, not just lengths, requires the encoder to give identical output
    // for identical input and quality.
    EXPECT_EQ(JPEGRepresentationWithCompression(picture, -1.0), smallest);
}

TEST(ImageAdditions, FormatsWithoutAWriterAndNullImagesGiveNoData)
{
    const QImage picture = testPicture();
    EXPECT_TRUE(PICTRepresentation(picture).isEmpty());

    // A default-constructed QImage is null: it has no size and no pixels, so an encoder must
    // return before it touches them.
    const QImage null;
    EXPECT_TRUE(JPEGRepresentationWithCompression(null, 1.0).isEmpty());
    EXPECT_TRUE(PNGRepresentation(null).isEmpty());
    EXPECT_TRUE(BMPRepresentation(null).isEmpty());
    EXPECT_TRUE(PDFRepresentation(null).isEmpty());
    EXPECT_TRUE(PICTRepresentation(null).isEmpty());
    EXPECT_TRUE(GIFRepresentation(null).isEmpty());
    EXPECT_TRUE(JPEG2000RepresentationWithCompression(null, 0.5).isEmpty());
}

namespace {

// A picture of few colours, with a hole of transparent pixels when asked.
QImage blocks(int width, int height, bool hole)
{
    // An alpha channel is needed for the hole, whose pixels have alpha 20; the block colours made
    // by qRgb are fully opaque.
    QImage image(width, height, QImage::Format_ARGB32);
    const QRgb colours[] = {qRgb(200, 30, 30), qRgb(20, 180, 40), qRgb(10, 20, 220), qRgb(250, 250, 250)};
    // Blocks are 4 pixels wide and 3 high. Pixel (5, 7) gives 5/4 + 7/3 = 1 + 2 = 3, the last
    // colour. Pictures of 1x1 or 3x2 stay inside the first block and so have a single colour.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(x / 4 + y / 3) % 4]);
    // Integer division places the hole: a 40x30 picture gets it at columns 10 to 19 and rows 7 to
    // 14.
    if (hole)
        for (int y = height / 4; y < height / 2; ++y)
            for (int x = width / 4; x < width / 2; ++x)
                image.setPixel(x, y, qRgba(90, 90, 90, 20));
    return image;
}

// A photograph's texture: smooth shades with some grain, so lossless coding
// cannot shrink it much.
QImage grainy(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed makes the grain the same on every run, so the size comparisons are repeatable.
    // The type must stay unsigned, because the step below relies on wrapping modulo 2^32.
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The remainder is 0 to 30, so the grain runs from -15 to 15. The clamp is needed at
            // the dark edges: at x = 0 a grain of -15 would make red negative.
            const int grain = int((seed >> 16) % 31) - 15;
            image.setPixel(x, y, qRgb(std::clamp(x * 2 + grain, 0, 255), std::clamp(y * 3 + grain, 0, 255),
                                      std::clamp(128 + grain, 0, 255)));
        }
    return image;
}

// The mean and largest difference of any channel between two pictures of one size.
std::pair<double, int> difference(const QImage &a, const QImage &b)
{
    // Both sides go to the same unpremultiplied format so channels compare directly. The loops
    // follow the first picture's size and index the second with it, so callers need equal sizes.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // Colour counts even where alpha is 0, so two fully transparent pixels with different
            // colours are reported as different.
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
                sum += std::abs(d);
                most = std::max(most, std::abs(d));
            }
        }
    }
    // The mean is per channel, not per pixel: one pixel that is off by 8 in red alone gives a mean
    // of 2 and a largest difference of 8.
    return {sum / (4.0 * x.width() * x.height()), most};
}

// JPEG 2000 read back with OpenJPEG, independently of the writer's code.
struct Reading {
    QByteArray data;
    // Offset of the next byte to hand out; the read, skip and seek callbacks all move it.
    qint64 position = 0;
};

// Feeds the bytes to OpenJPEG through stream callbacks and copies the decoded components into an
// ARGB32 image. A failed decoding step, or fewer than three components, gives a null image, which
// the callers notice through its size or the difference.
QImage decodeJP2(const QByteArray &data)
{
    Reading reading{data, 0};
    opj_stream_t *stream = opj_stream_create(4096, OPJ_TRUE);
    // The stream only borrows the local reading object, hence no free function; the object must
    // outlive the stream, which is destroyed before this function returns.
    opj_stream_set_user_data(stream, &reading, nullptr);
    opj_stream_set_user_data_length(stream, OPJ_UINT64(data.size()));
    // The callbacks are plain C function pointers, so the lambdas cannot capture and reach their
    // state through the user pointer.
    opj_stream_set_read_function(stream, [](void *buffer, OPJ_SIZE_T size, void *user) -> OPJ_SIZE_T {
        auto *r = static_cast<Reading *>(user);
        // Hands out at most what is left: with 10000 bytes and requests of 4096, the reads return
        // 4096, 4096 and 1808. After that n is 0, and OpenJPEG expects -1 cast to its size type as
        // the end of the stream, not 0.
        const qint64 n = std::min<qint64>(qint64(size), r->data.size() - r->position);
        if (n <= 0)
            return OPJ_SIZE_T(-1);
        std::memcpy(buffer, r->data.constData() + r->position, size_t(n));
        r->position += n;
        return OPJ_SIZE_T(n);
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T offset, void *user) -> OPJ_OFF_T {
        auto *r = static_cast<Reading *>(user);
        r->position += offset;
        return offset;
    });
    // Seek offsets count from the start of the data, whereas skip offsets are relative to the
    // current position.
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T offset, void *user) -> OPJ_BOOL {
        static_cast<Reading *>(user)->position = offset;
        return OPJ_TRUE;
    });
    opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // Starts as null because reading the header creates the image; the cleanup below uses this to
    // tell whether there is one to destroy.
    opj_image_t *image = nullptr;
    QImage result;
    // The order matters: each step needs the one before it, and short-circuiting keeps the
    // component count from being read unless decoding succeeded.
    if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image)
        && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream) && image->numcomps >= 3) {
        const int width = int(image->comps[0].w), height = int(image->comps[0].h);
        result = QImage(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Each component is a separate plane stored row by row, so one index serves them
                // all: at width 40, pixel (5, 2) is at 2 * 40 + 5 = 85. This takes the planes to
                // be the size of the first.
                const int i = y * width + x;
                // A fourth component is taken as alpha; without one the pixel is opaque.
                const int alpha = image->numcomps >= 4 ? image->comps[3].data[i] : 255;
                result.setPixel(x, y, qRgba(image->comps[0].data[i], image->comps[1].data[i], image->comps[2].data[i], alpha));
            }
    }
    if (image)
        opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return result;
}

} // namespace

TEST(ImageAdditions, GIFDataDecodesToThePicture)
{
    struct Case {
        const char *name;
        QImage picture;
        double meanTolerance; // 0: every pixel exact
    };
    const Case cases[] = {
        {"few colours, kept exactly", blocks(40, 30, false), 0},
        {"a transparent hole", blocks(40, 30, true), 0},
        {"one pixel", blocks(1, 1, false), 0},
        {"thousands of colours, quantized", testPicture(96, 64), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray gif = GIFRepresentation(c.picture);
        ASSERT_TRUE(gif.startsWith("GIF89a")) << "no GIF was written";
        const QImage decoded = QImage::fromData(gif, "GIF");
        ASSERT_FALSE(decoded.isNull());
        // Equal sizes are a precondition of the pixel comparison below.
        ASSERT_EQ(decoded.size(), c.picture.size());
        // What the writer keeps of the picture: opaque or transparent, nothing between.
        QImage expected = c.picture.convertToFormat(QImage::Format_ARGB32);
        // The hole's alpha of 20 falls below 128, so those pixels become transparent with zeroed
        // colour, since the comparison also looks at colour under transparency. Other pixels keep
        // their colour and get full alpha.
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (qAlpha(expected.pixel(x, y)) < 128)
                    expected.setPixel(x, y, qRgba(0, 0, 0, 0));
                else
                    expected.setPixel(x, y, expected.pixel(x, y) | 0xff000000);
        const auto [mean, most] = difference(decoded, expected);
        if (c.meanTolerance == 0) {
            EXPECT_EQ(most, 0);
        } else {
            // The 96x64 picture has 6144 distinct colours against a GIF palette's 256, so only
            // closeness can be asked. Alpha matches and adds nothing, so a mean below 8 over four
            // channels allows an average total of under 32 across red, green and blue.
            EXPECT_LT(mean, c.meanTolerance);
            EXPECT_LT(most, 64);
        }
    }
}

TEST(ImageAdditions, JPEG2000DataDecodesToThePictureAndTheFactorTradesSizeForFidelity)
{
    const QImage picture = grainy(96, 64);
    const QByteArray lossless = JPEG2000RepresentationWithCompression(picture, 1.0);
    const QByteArray half = JPEG2000RepresentationWithCompression(picture, 0.5);
    const QByteArray smallest = JPEG2000RepresentationWithCompression(picture, 0.0);
    // The explicit length is required: the literal begins with a zero byte, so without it the
    // array would be built as an empty string and every result would match.
    const QByteArray signature("\x00\x00\x00\x0cjP  \r\n\x87\n", 12);
    for (const QByteArray *data : {&lossless, &half, &smallest})
        ASSERT_TRUE(data->startsWith(signature)) << "no JPEG 2000 file was written";

    // A failed decode cannot pass here: a null image makes the mean 0/0, which is not a number and
    // never equals 0.
    EXPECT_EQ(difference(decodeJP2(lossless), picture), (std::pair<double, int>(0, 0)));
    const QImage decodedHalf = decodeJP2(half);
    ASSERT_EQ(decodedHalf.size(), picture.size());
    const double meanHalf = difference(decodedHalf, picture).first;
    EXPECT_GT(meanHalf, 0) << "lossy below a factor of 1";
    EXPECT_LT(meanHalf, 10);
    EXPECT_EQ(decodeJP2(smallest).size(), picture.size());
    EXPECT_LT(half.size(), lossless.size());
    EXPECT_LT(smallest.size(), half.size());

    // Transparency and the smallest pictures survive too.
    for (const QImage &other : {blocks(40, 30, true), blocks(1, 1, false), blocks(3, 2, false)}) {
        // At a factor of 1 the hole must come back exactly, both its alpha of 20 and the grey
        // beneath it.
        const QImage decoded = decodeJP2(JPEG2000RepresentationWithCompression(other, 1.0));
        ASSERT_EQ(decoded.size(), other.size());
        EXPECT_EQ(difference(decoded, other).second, 0);
    }
}

TEST(ImageAdditions, PDFHasOnePageOfTheImageSize)
{
    const QByteArray pdf = PDFRepresentation(testPicture(120, 80));
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // Latin-1 turns each byte into one character, so binary streams inside the PDF do not disturb
    // the text search.
    const QString text = QString::fromLatin1(pdf);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("/MediaBox \\[0 0 120(\\.0+)? 80(\\.0+)?\\]"))));
    // The word boundary stops a count such as 12 from matching.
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
    // The veil is expected at width 6 but not at 8, so it does not simply switch on above some
    // width.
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
            // White laid over pure red raises green and blue equally and leaves red at 255.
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

        // Rows 10 and 53 mirror each other (63 - 10 = 53) and lie clear of the rounded corners, so
        // the probes hit the straight part of the outline near both ends of the gradient.
        const QRgb top = out.pixel(0, 10);
        const QRgb bottom = out.pixel(0, 53);
        EXPECT_GT(qRed(top), qBlue(top));
        EXPECT_GT(qBlue(bottom), qRed(bottom));
        // Little green at the edge shows that the outline covers the green picture there.
        EXPECT_LT(qGreen(top), 60);

        const QRgb centre = out.pixel(32, 32);
        if (width == 8.0) {
            // Half white over green gives red 0.5 * 255 = 127.5; the tolerance of 3 absorbs
            // rounding.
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
    // Widths 6 here and 8 below are the ones at which the tests above expect a veil, so outline
    // and veil are both exercised.
    const QImage plain = imageWithRoundedCornersOfColor(half, Qt::blue, 8, 6);
    // Equal start and end colours make the gradient flat, so one exact edge colour holds for both
    // results.
    const QImage shaded = imageWithRoundedCornersOfStartingColor(half, Qt::blue, Qt::blue, 8, 8);
    for (const QImage &out : {plain, shaded}) {
        EXPECT_EQ(qAlpha(out.pixel(63, 32)), 0); // outline over the transparent half
        EXPECT_EQ(qAlpha(out.pixel(48, 32)), 0); // veil over the transparent half
        EXPECT_EQ(out.pixel(0, 32), qRgb(0, 0, 255));
        // Only alpha is checked inside the opaque half, because the veil changes the colour there.
        EXPECT_EQ(qAlpha(out.pixel(16, 32)), 255);
    }

    // A null picture has to come back as a null picture, not as an empty frame.
    EXPECT_TRUE(imageWithRoundedCornersOfColor(QImage(), Qt::blue, 8, 2).isNull());
    EXPECT_TRUE(imageWithRoundedCornersOfStartingColor(QImage(), Qt::red, Qt::blue, 8, 2).isNull());
}
