// The upload page's intake: which files are queued, converted first or
// refused, the folder walk, and titles and selection of what is added.
#include "client/UploadFileKinds.h"
#include "platform/foundation/Localized.h"
#include "tests/upload/IntakeFixture.h"

#include <QBuffer>
#include <QImage>

#include <sys/stat.h>

namespace {

using uploadtest::IntakeFixture;

constexpr qint64 MiB = 1024 * 1024;

class Intake : public IntakeFixture {};

struct RuleCase {
    const char *name;
    std::function<QVariantList(Intake &)> entries;
    QStringList queued;     // titles
    QStringList converting; // file names handed to the converter
    QStringList refused;    // "name key" rows of the refused-files sheet
};

TEST_F(Intake, EachFileIsQueuedConvertedOrRefusedByItsKindAndSize)
{
    // A JPEG whose header reads, then zeros to the size wanted.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage head(8, 8, QImage::Format_RGB32);
        head.fill(Qt::darkCyan);
        ASSERT_TRUE(head.save(&buffer, "JPEG"));
    }
    const auto sparse = [](Intake &t, const QString &name, qint64 size, const QByteArray &head = {}) {
        const QString file = t.path(name);
        EXPECT_TRUE(testsupport::makeSparseFile(file, size, head));
        return file;
    };
    const std::vector<RuleCase> cases{
        {"a 201 MiB JPEG is converted", [&](Intake &t) { return QVariantList{sparse(t, "big.jpg", 201 * MiB, jpeg)}; },
         {}, {"big.jpg"}, {}},
        {"a 200.5 MiB JPEG is queued as it is",
         [&](Intake &t) { return QVariantList{sparse(t, "fits.jpg", 200 * MiB + MiB / 2, jpeg)}; }, {"fits"}, {}, {}},
        {"a 1025 MiB movie is refused for its size",
         [&](Intake &t) { return QVariantList{sparse(t, "long.mp4", 1025 * MiB)}; }, {}, {},
         {"long.mp4 FailedAddFilesizeError"}},
        {"a 1024.5 MiB movie is queued",
         [&](Intake &t) { return QVariantList{sparse(t, "film.mov", 1024 * MiB + MiB / 2)}; }, {"film"}, {}, {}},
        {"a text file is refused for its type", [](Intake &t) { return QVariantList{t.text("notes.txt")}; }, {}, {},
         {"notes.txt FailedAddFormatError"}},
        {"DNG and Photoshop files are converted",
         [](Intake &t) {
             const QString dng = t.path("raw.dng");
             EXPECT_TRUE(testsupport::writeDNG(dng, QSize(16, 16)));
             QImage image(8, 8, QImage::Format_RGB888);
             image.fill(Qt::red);
             const QString psd = t.path("layered.psd");
             EXPECT_TRUE(testsupport::writePSD(psd, image, true));
             return QVariantList{dng, psd};
         },
         {}, {"raw.dng", "layered.psd"}, {}},
        {"a file added twice is queued once",
         [](Intake &t) {
             const QString file = t.picture("twice.png");
             return QVariantList{file, file};
         },
         {"twice"}, {}, {}},
        {"images are titled Untitled",
         [](Intake &) {
             QImage image(10, 10, QImage::Format_RGB32);
             image.fill(Qt::blue);
             return QVariantList{image};
         },
         {"Untitled"}, {}, {}},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        page->removeAllImages();
        page->addImages(c.entries(*this));
        EXPECT_EQ(titles(), c.queued);
        EXPECT_EQ(converting(), c.converting);
        if (c.converting.isEmpty()) {
            EXPECT_EQ(refusedRows(), c.refused);
        }
        // Let a converter end before the next case.
        if (page->rawConverter()) {
            ASSERT_TRUE(testsupport::waitFor([&] { return !page->rawConverter(); }, 60000));
        }
        page->fileAddingControllerEndedWithResolvedItemPaths(page->addingErrorController(), {});
    }
}

// A RAW file is converted to a JPEG of our own: whether it is queued already
// is told by the file the user added, not by what it became, whatever path
// names it.
TEST_F(Intake, TheSameRAWFileAddedTwiceIsConvertedAndQueuedOnce)
{
    const QString dng = path("camera.dng");
    ASSERT_TRUE(testsupport::writeDNG(dng, QSize(64, 48)));
    const QString link = path("link to camera.dng");
    ASSERT_TRUE(QFile::link(dng, link));
    const auto settled = [&] {
        return testsupport::waitFor([&] { return !page->rawConverter() && !page->addingErrorController(); }, 60000);
    };
    page->addImages({dng, dng});
    ASSERT_TRUE(settled());
    EXPECT_EQ(titles(), QStringList{"camera"});
    for (const QVariantList &again : {QVariantList{dng}, QVariantList{link}}) {
        page->addImages(again);
        ASSERT_TRUE(settled());
        EXPECT_EQ(titles(), QStringList{"camera"});
    }
    EXPECT_EQ(QDir(rawConverts()).entryList(QDir::Files).size(), 1);
}

TEST_F(Intake, TitlesAreNamesWithoutExtensionAndTheLastNewItemIsSelected)
{
    page->addImages({picture("first.photo.png")});
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    page->addImages({picture("second.jpg"), image, picture("third.png")});
    EXPECT_EQ(titles(), (QStringList{"first.photo", "second", "Untitled", "third"}));
    EXPECT_EQ(selection(), QList<qsizetype>{3});
}

TEST_F(Intake, FolderAddsEveryPhotoAndMovieInItAndItsSubFoldersNotYetQueued)
{
    picture("album/b.png");
    picture("album/a/inner.png");
    picture("album/a/deeper/z.jpg");
    testsupport::makeSparseFile(path("album/c.mp4"), 1000);
    text("album/readme.txt");
    const QString queued = picture("album/already.png");
    page->addImages({queued});
    page->addImages({path("album")});
    EXPECT_EQ(titles(), (QStringList{"already", "z", "inner", "b", "c"}));
    EXPECT_EQ(refusedRows(), QStringList{}) << "the walk takes photos and movies only";
}

// A link to the folder's own parent would walk the tree again under ever longer
// paths; each real folder is entered once.
TEST_F(Intake, FolderHoldingALinkToItsParentAddsEachPictureOnce)
{
    picture("tree/top.png");
    picture("tree/sub/low.png");
    ASSERT_TRUE(QFile::link(path("tree"), path("tree/sub/back")));
    ASSERT_TRUE(QFile::link(path("tree/sub"), path("tree/sideways")));
    page->addImages({path("tree")});
    EXPECT_EQ(titles(), (QStringList{"low", "top"}));
}

// Files added one by one and the same files found in a folder meet the same
// rules: the walk takes what its listing and one judgement of each file say,
// the paths given are looked at afresh.
TEST_F(Intake, FolderEntriesAndPathsGivenMeetTheSameRules)
{
    QImage content(8, 8, QImage::Format_RGB32);
    content.fill(Qt::darkCyan);
    ASSERT_TRUE(QDir().mkpath(path("odd")));
    ASSERT_TRUE(content.save(path("odd/a-no-extension"), "PNG"));
    ASSERT_TRUE(content.save(path("odd/b-jpeg-named.txt"), "JPEG"));
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("odd/c-song.mp3", QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10));
    write("odd/d-clip.webm", "not really a movie");
    write("odd/e-words.mov", "words in a movie's name");
    ASSERT_TRUE(QFile::link(picture("elsewhere/real.png"), path("odd/f-link.png")));
    ASSERT_TRUE(QFile::link(path("odd/gone.png"), path("odd/g-dangling.png")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("odd/h-pipe.png")).constData(), 0600), 0);
    picture("odd/.i-hidden.png");
    write("odd/j-empty.png", {});
    write("odd/k-words", "no name, no type");

    const QStringList bothWays{".i-hidden", "a-no-extension", "e-words", "f-link"};
    const QStringList refusedBothWays{"c-song.mp3 FailedAddFormatError", "d-clip.webm FailedAddFormatConvertVideo"};
    const QString empty = "j-empty.png FailedAddUnreadableError";
    // The sheet says why a picture was refused once it has tried to read it.
    const auto refusedOnceRead = [&] {
        testsupport::waitFor([&] { return refusedRows().contains(empty); }, 20000);
        return refusedRows();
    };
    page->addImages({path("odd")});
    EXPECT_EQ(titles(), bothWays);
    EXPECT_EQ(refusedOnceRead(), refusedBothWays + QStringList{empty})
        << "the walk takes sounds and movies of any type, and refuses a picture that does not read";
    page->fileAddingControllerEndedWithResolvedItemPaths(page->addingErrorController(), {});

    page->removeAllImages();
    QVariantList given;
    for (const QString &name : QDir(path("odd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                               | QDir::System,
                                                           QDir::Name))
        given.append(path("odd/" + name));
    page->addImages(given);
    EXPECT_EQ(titles(), bothWays);
    EXPECT_EQ(refusedOnceRead(), (QStringList{"b-jpeg-named.txt FailedAddFormatError", refusedBothWays[0],
                                              refusedBothWays[1], empty, "k-words FailedAddFormatError"}))
        << "the walk passes over files of other types; given, they are refused";
}

// Files that arrive while a conversion runs wait for it; the conversion under
// way goes on, and the window is not held while it does.
TEST_F(Intake, SecondIntakeDuringAConversionKeepsEveryFileWithoutHoldingTheWindow)
{
    // The first file takes seconds to convert: the second intake comes while it does.
    const auto dng = [&](const QString &name, QSize size) {
        const QString file = path(name);
        EXPECT_TRUE(testsupport::writeDNG(file, size));
        return file;
    };
    const QStringList first{dng("first-1.dng", QSize(1600, 1000)), dng("first-2.dng", QSize(64, 48)),
                            dng("first-3.dng", QSize(64, 48))};
    const QString later = dng("later.dng", QSize(64, 48));
    const QString plain = picture("plain.png");

    page->addImages({first[0], first[1], first[2]});
    ASSERT_EQ(converting(), (QStringList{"first-1.dng", "first-2.dng", "first-3.dng"}));
    uploadtest::MainThreadHolds intake, afterwards;
    intake.measure([&] { page->addImages({later, plain}); });
    EXPECT_EQ(converting(), (QStringList{"first-1.dng", "first-2.dng", "first-3.dng"}))
        << "the conversion under way goes on";
    ASSERT_TRUE(
        afterwards.waitFor([&] { return !page->rawConverter() && !page->addingErrorController(); }, 240000));

    EXPECT_EQ(titles(), (QStringList{"first-1", "first-2", "first-3", "plain", "later"}));
    EXPECT_EQ(refusedRows(), QStringList{});
    // Each JPEG in the staging folder is one the list holds.
    QStringList staged;
    for (const QString &name : QDir(rawConverts()).entryList(QDir::Files))
        staged.append(rawConverts() + QLatin1Char('/') + name);
    QStringList queuedJPEGs = queuedPaths().filter(rawConverts());
    staged.sort();
    queuedJPEGs.sort();
    EXPECT_EQ(staged, queuedJPEGs);
    EXPECT_EQ(staged.size(), 4);
    // Loose, for a loaded machine: waiting for the file under way takes seconds.
    EXPECT_LT(intake.longestMs(), 250.0) << "the second intake held the window";
    EXPECT_LT(afterwards.longestMs(), 3000.0) << "the window was held while the files were taken";
}

// A picture that does not read is refused when it is added, with the reason,
// rather than queued blank; one that reads is queued beside it, as is one
// whose name says another picture type than its content.
TEST_F(Intake, APictureThatDoesNotReadIsRefusedWithItsReason)
{
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString good = picture("good.jpg");
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray jpeg = source.readAll();
    const QString garbled = write("garbled.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(4000, 'x'));
    const QString cut = write("cut.jpg", jpeg.left(20));
    const QString misnamed = write("misnamed.png", jpeg);
    // Its header whole, its picture cut short: it would be sent half grey.
    QImage large(400, 300, QImage::Format_RGB32);
    large.fill(Qt::darkRed);
    QByteArray whole;
    {
        QBuffer buffer(&whole);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(large.save(&buffer, "JPEG"));
    }
    const QString truncated = write("truncated.jpg", whole.left(whole.size() * 2 / 3));
    // A camera's trailer after the end: whole all the same.
    const QString trailer = write("trailer.jpg", whole + QByteArray(3000, '\0') + "TRAILER");
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(large.save(&buffer, "PNG"));
    }
    const QString shortPng = write("short.png", png.left(png.size() - 20));
    page->addImages({garbled, good, cut, misnamed, truncated, trailer, shortPng});
    EXPECT_EQ(titles(), (QStringList{"good", "misnamed", "trailer"}));
    const QStringList expected{"garbled.jpg FailedAddUnreadableError", "cut.jpg FailedAddUnreadableError",
                               "truncated.jpg FailedAddDamagedError", "short.png FailedAddDamagedError"};
    EXPECT_TRUE(testsupport::waitFor([&] { return refusedRows() == expected; }, 20000))
        << refusedRows().join(QLatin1Char(',')).toStdString();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(page->addingErrorController()->rows()->row(i).isButtonHidden()) << "nothing to convert";
        EXPECT_EQ(page->addingErrorController()->rows()->row(i).errorString(),
                  platform::localized(i < 2 ? "FailedAddUnreadableError" : "FailedAddDamagedError"));
    }
}

// What is handed over during a run waits for its end, then is queued.
TEST_F(Intake, FilesGivenDuringARunAreQueuedOnceItEnds)
{
    page->setUploadRunActive(true);
    page->addImages({picture("a.png")});
    page->addImage(picture("b.png"));
    EXPECT_EQ(titles(), QStringList{"b"}) << "addImage has no intake rules";
    page->addImages({picture("c.png"), path("a.png")});
    testsupport::spin(50);
    EXPECT_EQ(titles(), QStringList{"b"}) << "nothing joins the list while it is sent";
    page->setUploadRunActive(false);
    EXPECT_TRUE(testsupport::waitFor([&] { return titles() == QStringList{"b", "a", "c"}; }, 10000))
        << titles().join(QLatin1Char(',')).toStdString();
}

TEST_F(Intake, SetImagesReplacesTheListWithPathsImagesAndRecords)
{
    page->addImages({picture("old.png")});
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const auto record = GRVUploadImage::initWithImage(picture("kept.png"), QStringLiteral("Kept"));
    page->setImages({picture("new.png"), image, QVariant::fromValue(record)});
    EXPECT_EQ(titles(), (QStringList{"new", "Untitled", "Kept"}));
}

} // namespace
