// The converter of RAW, Photoshop and too-large files: the JPEGs it writes,
// what it hands back, its progress bar and its cancel.
#include "client/ImageAdditions.h"
#include "client/UploadFileKinds.h"
#include "platform/ui/Window.h"
#include "tests/upload/UploadTestSupport.h"
#include "upload/RAWConverterWindowController.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProgressBar>
#include <QRandomGenerator>
#include <sys/stat.h>

namespace {

using upload::RAWConverterWindowController;

struct Result {
    bool done = false;
    QVariantList converted;
    QStringList tooBig;
    QStringList unrecognized;
};

class RecordingDelegate : public upload::RAWConverterDelegate {
public:
    void rawConverterControllerDidConvertFiles(RAWConverterWindowController *, const QVariantList &converted,
                                               const QStringList &tooBig, const QStringList &unrecognized) override
    {
        ++calls;
        result = {true, converted, tooBig, unrecognized};
    }
    int calls = 0;
    Result result;
};

class RAWConverter : public uploadtest::ScratchFixture {
protected:
    Result convert(const QStringList &files, const QStringList &tooBig = {}, const QStringList &unrecognized = {})
    {
        RecordingDelegate delegate;
        RAWConverterWindowController converter(files, &delegate, nullptr, tooBig, unrecognized);
        converter.startConversion();
        EXPECT_TRUE(testsupport::waitFor([&] { return delegate.result.done; }, 60000));
        EXPECT_EQ(delegate.calls, 1);
        return delegate.result;
    }
    QString dng(const QString &name, const QDateTime &taken = {})
    {
        const QString file = path(name);
        EXPECT_TRUE(testsupport::writeDNG(file, QSize(64, 48), taken));
        return file;
    }
    static QStringList convertedPaths(const Result &r)
    {
        QStringList out;
        for (const QVariant &v : r.converted)
            out.append(v.toMap().value(QStringLiteral("path")).toString());
        return out;
    }
    static QStringList convertedTitles(const Result &r)
    {
        QStringList out;
        for (const QVariant &v : r.converted)
            out.append(v.toMap().value(QStringLiteral("title")).toString());
        return out;
    }
};

TEST_F(RAWConverter, ThreeDNGsComeBackAsJPEGsInOrderWithTheirDateAndTheBarCounts)
{
    const QDateTime taken(QDate(2010, 5, 1), QTime(10, 0));
    const QStringList files{dng(QStringLiteral("one.dng"), taken), dng(QStringLiteral("two.dng"), taken),
                            dng(QStringLiteral("three.dng"), taken)};
    ASSERT_EQ(uploadfiles::kindOfFile(files[0]), uploadfiles::Kind::Raw);
    RecordingDelegate delegate;
    QWidget window;
    window.resize(600, 400);
    window.show();
    RAWConverterWindowController converter(files, &delegate, &window, {}, {});
    ASSERT_NE(converter.progressBar(), nullptr);
    QList<int> values;
    QObject::connect(converter.progressBar(), &QProgressBar::valueChanged, [&](int v) { values.append(v); });
    EXPECT_EQ(converter.progressBar()->maximum(), 3);
    converter.startConversion();
    ASSERT_NE(converter.window(), nullptr);
    EXPECT_TRUE(converter.window()->isVisible());
    ASSERT_TRUE(testsupport::waitFor([&] { return delegate.result.done; }, 60000));
    EXPECT_EQ(values, (QList<int>{1, 2}));
    EXPECT_EQ(converter.progressBar()->maximum(), 0); // indeterminate for the third
    EXPECT_EQ(convertedTitles(delegate.result), (QStringList{"one", "two", "three"}));
    for (const QString &jpeg : convertedPaths(delegate.result)) {
        SCOPED_TRACE(jpeg.toStdString());
        EXPECT_EQ(QFileInfo(jpeg).absolutePath(), rawConverts());
        EXPECT_TRUE(jpeg.endsWith(QLatin1String(".jpg")));
        QImageReader reader(jpeg);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.size(), QSize(64, 48));
        EXPECT_EQ(uploadtest::exifString(jpeg, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2010:05:01 10:00:00"));
        EXPECT_EQ(uploadtest::exifString(jpeg, "Exif.Image.Orientation"), QStringLiteral("1"));
    }
    EXPECT_TRUE(delegate.result.tooBig.isEmpty());
    EXPECT_TRUE(delegate.result.unrecognized.isEmpty());
}

// The second of five files is a large RAW file, whose decoding the cancel
// falls inside: the files before it and the one under way come back. (A FIFO
// no longer serves: a conversion refuses one without reading it.)
TEST_F(RAWConverter, CancelInTheSecondOfFiveReturnsTwo)
{
    const QString two = path(QStringLiteral("two.dng"));
    ASSERT_TRUE(testsupport::writeDNG(two, QSize(6000, 4000), {}));
    const QStringList files{dng(QStringLiteral("one.dng")), two, dng(QStringLiteral("three.dng")),
                            dng(QStringLiteral("four.dng")), dng(QStringLiteral("five.dng"))};
    RecordingDelegate delegate;
    RAWConverterWindowController converter(files, &delegate, nullptr, {}, {});
    converter.startConversion();
    ASSERT_TRUE(testsupport::waitFor([&] { return converter.progressBar()->value() == 2; }, 60000));
    converter.cancel();
    ASSERT_TRUE(testsupport::waitFor([&] { return delegate.result.done; }, 60000));
    EXPECT_EQ(convertedTitles(delegate.result), (QStringList{"one", "two"}));
    EXPECT_TRUE(delegate.result.unrecognized.isEmpty());
    EXPECT_EQ(QDir(rawConverts()).entryList(QDir::Files).size(), 2);
}

TEST_F(RAWConverter, FileWithoutPictureComesBackUnrecognizedAfterThoseGiven)
{
    const QString empty = path(QStringLiteral("broken.dng"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("II*\0not a picture at all", 24);
    file.close();
    const Result r = convert({empty, dng(QStringLiteral("good.dng"))}, {QStringLiteral("/big.mov")},
                             {QStringLiteral("/given.txt")});
    EXPECT_EQ(convertedTitles(r), QStringList{"good"});
    EXPECT_EQ(r.unrecognized, (QStringList{QStringLiteral("/given.txt"), empty}));
    EXPECT_EQ(r.tooBig, QStringList{QStringLiteral("/big.mov")});
}

// Four 16 x 16 blocks of known colours, read back at the blocks' centres.
TEST_F(RAWConverter, PhotoshopFilesKeepTheirColours)
{
    QImage picture(32, 32, QImage::Format_RGB888);
    const QColor colours[4] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(20, 40, 210), QColor(240, 230, 20)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixelColor(x, y, colours[(y / 16) * 2 + x / 16]);
    for (bool packBits : {false, true}) {
        SCOPED_TRACE(packBits ? "PackBits" : "raw");
        const QString file = path(packBits ? QStringLiteral("packed.psd") : QStringLiteral("raw.psd"));
        ASSERT_TRUE(testsupport::writePSD(file, picture, packBits));
        ASSERT_EQ(uploadfiles::kindOfFile(file), uploadfiles::Kind::Photoshop);
        const Result r = convert({file});
        ASSERT_EQ(r.converted.size(), 1);
        const QImage jpeg(convertedPaths(r).value(0));
        ASSERT_EQ(jpeg.size(), QSize(32, 32));
        for (int block = 0; block < 4; ++block) {
            const QColor got = jpeg.pixelColor((block % 2) * 16 + 8, (block / 2) * 16 + 8);
            EXPECT_NEAR(got.red(), colours[block].red(), 8) << block;
            EXPECT_NEAR(got.green(), colours[block].green(), 8) << block;
            EXPECT_NEAR(got.blue(), colours[block].blue(), 8) << block;
        }
    }
}

// Noise compresses badly, so each lower quality gives a smaller file.
TEST_F(RAWConverter, QualityStepsDownUntilTheJPEGFitsOrReportsTooBig)
{
    QImage noise(160, 120, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000u);
    const QString file = path(QStringLiteral("noise.png"));
    ASSERT_TRUE(noise.save(file));
    const qint64 at95 = JPEGRepresentationWithCompression(noise, 0.95).size();
    const qint64 at80 = JPEGRepresentationWithCompression(noise, 0.80).size();
    const qint64 at75 = JPEGRepresentationWithCompression(noise, 0.75).size();
    ASSERT_GT(at95, at80);
    ASSERT_GT(at80, at75);
    {
        uploadfiles::ScopedByteLimits limits(at80, uploadfiles::kMovieByteLimit);
        const Result r = convert({file});
        ASSERT_EQ(r.converted.size(), 1);
        EXPECT_EQ(QFileInfo(convertedPaths(r).value(0)).size(), at80);
    }
    {
        uploadfiles::ScopedByteLimits limits(100, uploadfiles::kMovieByteLimit);
        const Result r = convert({file});
        EXPECT_TRUE(r.converted.isEmpty());
        EXPECT_EQ(r.tooBig, QStringList{file});
    }
}

// The staging folder is one where no file can be made, whatever the rights
// the tests run with: /proc.
TEST_F(RAWConverter, UnwritableStagingFolderGivesTheSourceBackUnrecognized)
{
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), rawConverts()));
    const QString file = dng(QStringLiteral("one.dng"));
    const Result r = convert({file});
    EXPECT_TRUE(r.converted.isEmpty());
    EXPECT_EQ(r.unrecognized, QStringList{file});
}

} // namespace
