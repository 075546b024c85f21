// The refused-files sheet: its rows, their texts and buttons, the conversion
// of a row to JPEG, closing it, and showing a file in the file manager.
#include "client/GRVPicturePreparation.h"
#include "client/ImageAdditions.h"
#include "client/UploadFileKinds.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Beep.h"
#include "tests/platform_media/MovieMaker.h"
#include "tests/support/TextFit.h"
#include "tests/upload/IntakeFixture.h"
#include "upload/ConversionImages.h"
#include "upload/FileAddingErrorWindowController.h"
#include "upload/PDFPages.h"

#include <QDBusConnection>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using upload::FileAddingErrorWindowController;
using uploadtest::IntakeFixture;

constexpr qint64 MiB = 1024 * 1024;

class RecordingSheetDelegate : public upload::FileAddingErrorDelegate {
public:
    void fileAddingControllerEndedWithResolvedItemPaths(FileAddingErrorWindowController *,
                                                        const QVariantList &items) override
    {
        ++calls;
        resolved = items;
    }
    int calls = 0;
    QVariantList resolved;
};

class RefusedFiles : public IntakeFixture {
public:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        upload::setPDFModulePath(QStringLiteral(GLIMMORA_PDF_MODULE));
    }
    std::unique_ptr<FileAddingErrorWindowController> sheet(const QStringList &tooBig, const QStringList &unsupported)
    {
        auto controller = std::make_unique<FileAddingErrorWindowController>(tooBig, unsupported, &delegateOfSheet);
        EXPECT_NE(controller->window(), nullptr);
        controller->beginSheetOn(window.get());
        return controller;
    }
    QString pdf(const QString &name)
    {
        QImage page(60, 40, QImage::Format_RGB32);
        page.fill(QColor(30, 90, 200));
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(PDFRepresentation(page));
        return file;
    }
    // Converts row 0 and waits until it has ended.
    static void convertFirstRow(FileAddingErrorWindowController &controller)
    {
        controller.convertToJPEG(0);
        EXPECT_TRUE(controller.rows()->row(0).isConverting());
        EXPECT_TRUE(testsupport::waitFor([&] { return !controller.rows()->row(0).isConverting(); }, 30000));
    }

    RecordingSheetDelegate delegateOfSheet;
};

TEST_F(RefusedFiles, TooBigRowsComeFirstWithACautionThenUnsupportedOnesWithAStop)
{
    const QString movie = path("long.mp4");
    ASSERT_TRUE(testsupport::makeSparseFile(movie, 1025 * MiB));
    const QString bigText = text("huge.txt");
    const QString notes = text("notes.txt");
    const QString still = picture("odd.png");
    auto controller = sheet({movie, bigText}, {notes, still});
    ASSERT_TRUE(controller->window()->isVisible());
    const upload::FailedFilesModel &rows = *controller->rows();
    ASSERT_EQ(rows.count(), 4);
    struct Expected {
        QString file;
        const char *key;
        bool buttonHidden;
        bool caution;
    };
    const std::vector<Expected> expected{
        {movie, "FailedAddFilesizeError", true, true},
        {bigText, "FailedAddFormatError", true, true}, // neither picture nor movie, whatever the refusal
        {notes, "FailedAddFormatError", true, false},
        {still, "FailedAddFormatConvertJPEG", false, false},
    };
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (int i = 0; i < rows.count(); ++i)
            if (rows.row(i).successImage().isNull())
                return false;
        return true;
    }));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.row(i).filePath(), expected[size_t(i)].file);
        EXPECT_EQ(rows.row(i).errorKey(), QString::fromLatin1(expected[size_t(i)].key));
        EXPECT_EQ(rows.row(i).isButtonHidden(), expected[size_t(i)].buttonHidden);
        const QImage preview = rows.row(i).previewImage();
        ASSERT_EQ(preview.size(), QSize(74, 74));
        // The badge's colour in the lower right quarter: yellow caution, red stop.
        const QColor badge = preview.pixelColor(49, 66);
        if (expected[size_t(i)].caution)
            EXPECT_GT(badge.green(), 150) << badge.name().toStdString();
        else
            EXPECT_LT(badge.green(), 120) << badge.name().toStdString();
        auto *button = controller->rowWidget(i)->findChild<QPushButton *>(QStringLiteral("mainButton"));
        EXPECT_EQ(button->isHidden(), expected[size_t(i)].buttonHidden);
    }
    EXPECT_EQ(rows.row(3).buttonTitle(), QStringLiteral("Convert to JPEG"));
    if (const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        controller->window()->grab().save(folder + QStringLiteral("/refused-files-sheet.png"));
    }
}

// A movie's row shows the movie's picture at 1 s (red 25) under its badge,
// in the model and in the row on screen, once the frame has been read.
TEST_F(RefusedFiles, AMovieRowShowsItsFrameAtOneSecond)
{
    const QString movie = path("clip.mp4");
    ASSERT_TRUE(mediatest::makeMovie(movie, 3));
    auto controller = sheet({movie}, {});
    const upload::FailedFilesModel &rows = *controller->rows();
    ASSERT_EQ(rows.count(), 1);
    ASSERT_TRUE(rows.row(0).isVideo());
    // Left of the badge, inside the fitted 74 x 55 frame.
    const QPoint inFrame(20, 30);
    const auto isFrameAtOneSecond = [&](const QImage &preview) {
        const QColor c = preview.pixelColor(inFrame);
        return c.alpha() == 255 && std::abs(c.red() - 25) <= 10 && c.green() < 15 && c.blue() < 15;
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return isFrameAtOneSecond(rows.row(0).previewImage()); }, 30000))
        << rows.row(0).previewImage().pixelColor(inFrame).name().toStdString();
    EXPECT_GT(rows.row(0).previewImage().pixelColor(49, 66).green(), 150); // the caution badge stays
    EXPECT_TRUE(isFrameAtOneSecond(rows.row(0).successImage()));
    auto *shown = controller->rowWidget(0)->findChild<QLabel *>(QStringLiteral("preview"));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(isFrameAtOneSecond(shown->pixmap().toImage()));
}

TEST_F(RefusedFiles, ConvertedPDFIsQueuedUnderItsNameWhenTheSheetCloses)
{
    const QString file = pdf("letter.pdf");
    ASSERT_EQ(uploadfiles::kindOfFile(file), uploadfiles::Kind::PDF);
    page->addImages({file});
    FileAddingErrorWindowController *controller = page->addingErrorController();
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->rows()->count(), 1);
    EXPECT_EQ(controller->rows()->row(0).errorKey(), QStringLiteral("FailedAddFormatConvertJPEG"));
    EXPECT_EQ(controller->rows()->row(0).buttonTitle(), QStringLiteral("Convert to JPEG"));
    convertFirstRow(*controller);
    const upload::FailedFile &row = controller->rows()->row(0);
    EXPECT_EQ(row.errorKey(), QStringLiteral("FailedFileSuccessConvert"));
    EXPECT_TRUE(row.isButtonHidden());
    EXPECT_EQ(QFileInfo(row.newPath()).absolutePath(), rawConverts());
    EXPECT_TRUE(row.newPath().endsWith(QLatin1String(".jpg")));
    EXPECT_EQ(QImageReader(row.newPath()).size(), QSize(60, 40));
    const QString converted = row.newPath();
    controller->done();
    EXPECT_EQ(titles(), QStringList{"letter"});
    EXPECT_EQ(queuedPaths(), QStringList{converted});
    testsupport::spin(0);
    EXPECT_EQ(page->addingErrorController(), nullptr);
}

TEST_F(RefusedFiles, ConversionsEndCompressedOrFailed)
{
    QImage noise(120, 90, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 7 + y * 101) % 256, (x * y) % 256));
    const QString jpeg = path("photo.jpg");
    ASSERT_TRUE(noise.save(jpeg, "JPEG", 100));
    const QString broken = path("broken.pdf");
    {
        QFile out(broken);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4\nthis is no document\n");
    }
    const QString letter = pdf("letter.pdf");
    const QString missingModule = path("missing/glimmora-pdf.so");
    struct Case {
        const char *name;
        QString file;
        qint64 limit;
        QString module; // the PDF module used; the one built when empty
        const char *key;
        bool converted;
    };
    const qint64 fitsBelowBest = JPEGRepresentationWithCompression(noise, 1.0).size() - 1;
    for (const Case &c :
         {Case{"a JPEG over a lowered limit", jpeg, fitsBelowBest, {}, "FailedFileSuccessCompress", true},
          Case{"a PDF without a page", broken, uploadfiles::kStillByteLimit, {}, "FailedFileFailedConvert", false},
          Case{"a PDF whose module is missing", letter, uploadfiles::kStillByteLimit, missingModule,
               "FailedFileFailedConvert", false}}) {
        SCOPED_TRACE(c.name);
        upload::setPDFModulePath(c.module.isEmpty() ? QStringLiteral(GLIMMORA_PDF_MODULE) : c.module);
        QStringList logged;
        const platform::LogSink previousSink = platform::setLogSink([&](const QString &line) { logged += line; });
        uploadfiles::ScopedByteLimits limits(c.limit, uploadfiles::kMovieByteLimit);
        auto controller = sheet({c.file}, {});
        convertFirstRow(*controller);
        const upload::FailedFile &row = controller->rows()->row(0);
        EXPECT_EQ(row.errorKey(), QString::fromLatin1(c.key));
        EXPECT_EQ(!row.newPath().isEmpty(), c.converted);
        if (c.converted) {
            EXPECT_LE(QFileInfo(row.newPath()).size(), c.limit);
        }
        controller->done();
        EXPECT_EQ(delegateOfSheet.resolved.size(), c.converted ? 1 : 0);
        if (!c.module.isEmpty()) {
            // Said once, however many files it fails.
            EXPECT_TRUE(upload::decodePictureForConversion(c.file).isNull());
            EXPECT_EQ(logged.filter(c.module).size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
        }
        platform::setLogSink(previousSink);
    }
    // The same file converts with the module in place.
    upload::setPDFModulePath(QStringLiteral(GLIMMORA_PDF_MODULE));
    EXPECT_FALSE(upload::decodePictureForConversion(letter).isNull());
}

// A FIFO under a picture's name (handed over by a drop, the export command,
// a file swapped after the intake looked) is refused as no picture: the
// sheet, its preview and a conversion never wait on it for a writer (a look
// opened without blocking is fine). A watchdog lets go of a reader still
// waiting on it after a while, and says whether it had to.
TEST_F(RefusedFiles, AFIFOUnderAPicturesNameIsRefusedWithoutWaitingOnIt)
{
    struct Case {
        const char *name;
        bool tooBig;
    };
    for (const Case &c : {Case{"photo.jpg", false}, Case{"big.jpg", true}, Case{"camera.cr2", false}}) {
        SCOPED_TRACE(c.name);
        const QString fifo = path(c.name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        std::atomic<bool> stop{false}, waited{false};
        std::thread watcher([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!stop.load()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    // Opening for writing succeeds only while a reader has it open.
                    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        waited.store(true);
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto stopWatching = qScopeGuard([&] {
            stop.store(true);
            if (watcher.joinable())
                watcher.join();
        });
        {
            auto controller = c.tooBig ? sheet({fifo}, {}) : sheet({}, {fifo});
            const upload::FailedFilesModel &rows = *controller->rows();
            ASSERT_EQ(rows.count(), 1);
            EXPECT_EQ(rows.row(0).errorKey(), QStringLiteral("FailedAddFormatError"));
            EXPECT_TRUE(rows.row(0).isButtonHidden());
            // Its preview (the type's icon) is made.
            ASSERT_TRUE(testsupport::waitFor([&] { return !rows.row(0).successImage().isNull(); }, 20000));
            EXPECT_TRUE(upload::decodePictureForConversion(fifo).isNull());
            controller->done();
        }
        stop.store(true);
        watcher.join();
        EXPECT_FALSE(waited.load()) << "something waited on the FIFO for a writer";
        QFile::remove(fifo);
    }
}

// The sheet's heading lines show whole, and the note that converted pictures
// are added on closing shows only while a row offers a conversion or has
// been converted.
TEST_F(RefusedFiles, TheConversionNoteShowsWholeAndOnlyWhenAPictureConverts)
{
    const QString notes = text("notes.txt");
    const QString still = picture("odd.png");
    const QString movie = path("long.mp4");
    ASSERT_TRUE(testsupport::makeSparseFile(movie, 1025 * MiB));
    struct Case {
        const char *name;
        QStringList tooBig, unsupported;
        bool noteShown;
        bool convertFirst = false; // then the note still shows
    };
    const Case cases[] = {
        {"a file of no picture", {}, {notes}, false},
        {"a movie too big", {movie}, {}, false},
        {"a picture beside them", {movie}, {notes, still}, true},
        {"a picture, converted", {}, {still}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = sheet(c.tooBig, c.unsupported);
        ASSERT_TRUE(controller->conversionNote());
        if (c.convertFirst) {
            convertFirstRow(*controller);
            ASSERT_FALSE(controller->rows()->row(0).newPath().isEmpty());
        }
        EXPECT_EQ(controller->conversionNote()->isVisibleTo(controller->window()), c.noteShown);
        for (const auto *line : controller->window()->findChildren<platform::ui::TextField *>()) {
            if (!line->isLabel() || !line->isVisibleTo(controller->window()))
                continue;
            SCOPED_TRACE(line->stringValue().toStdString());
            EXPECT_EQ(testsupport::cutOf(*line, line->stringValue()), QString());
        }
        if (const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            controller->window()->grab().save(folder + QStringLiteral("/refused-note-%1.png").arg(c.noteShown));
        }
    }
}

TEST_F(RefusedFiles, ClosingWhileConvertingBeepsAndWarnsForAWhile)
{
    auto controller = sheet({}, {picture("odd.png")});
    QWidget *warning = controller->warningField();
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isHidden());
    const int beeps = platform::ui::beepCount();
    controller->convertToJPEG(0); // its end comes through the event loop, after the close below
    controller->done();
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(delegateOfSheet.calls, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return warning->isHidden(); }, 6000));
    ASSERT_TRUE(testsupport::waitFor([&] { return !controller->rows()->row(0).isConverting(); }, 30000));
    controller->done();
    EXPECT_EQ(delegateOfSheet.calls, 1);
}

TEST_F(RefusedFiles, ClosingWithNothingConvertedHandsAnEmptyList)
{
    auto controller = sheet({}, {text("notes.txt")});
    controller->done();
    EXPECT_EQ(delegateOfSheet.calls, 1);
    EXPECT_TRUE(delegateOfSheet.resolved.isEmpty());
}

// The desktop's file manager, standing in on the session bus.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

TEST_F(RefusedFiles, RevealShowsTheFileInTheFileManager)
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fm-standin"));
    ASSERT_TRUE(bus.isConnected());
    FileManagerStandIn standIn;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &standIn,
                                   QDBusConnection::ExportAllSlots));
    // Test processes running at once share the session bus: another one
    // may hold the name for a moment.
    ASSERT_TRUE(testsupport::waitFor([&] { return bus.registerService(QStringLiteral("org.freedesktop.FileManager1")); },
                                     60000));
    const QString notes = text("notes.txt");
    auto controller = sheet({}, {notes});
    controller->rowWidget(0)->findChild<QPushButton *>(QStringLiteral("revealButton"))->click();
    EXPECT_TRUE(testsupport::waitFor([&] { return !standIn.shown.isEmpty(); }));
    EXPECT_EQ(standIn.shown, QStringList{QUrl::fromLocalFile(notes).toString()});
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fm-standin"));
}

// A picture of the user's own converts up to the conversion's bound, while a
// picture from the service keeps the image reader's lower bound, before a
// conversion and after one alike (a conversion once raised the bound for the
// whole process, from its worker).
TEST(ConversionImages, AUsersLargePictureConvertsWhileTheServicesStaysBounded)
{
    const QString path = testsupport::scratchFolder() + QStringLiteral("/large-picture.jpg");
    const QSize size(9000, 8000); // 275 MiB decoded
    ASSERT_GT(qint64(size.width()) * size.height() * 4, qint64(QImageReader::allocationLimit()) * 1024 * 1024);
    ASSERT_LT(qint64(size.width()) * size.height() * 4, qint64(upload::kConversionAllocationLimitMiB) * 1024 * 1024);
    {
        QImage large(size, QImage::Format_RGB32);
        ASSERT_FALSE(large.isNull());
        large.fill(qRgb(30, 60, 90));
        ASSERT_TRUE(large.save(path, "JPEG"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    const auto fromTheService = [&data] { return grvpictures::withDecodedPicture(data, [](QImage &) {}); };

    EXPECT_FALSE(fromTheService());
    {
        const QImage converted = upload::decodePictureForConversion(path);
        ASSERT_EQ(converted.size(), size);
        const QColor last = converted.pixelColor(size.width() - 1, size.height() - 1);
        EXPECT_LE(std::abs(last.red() - 30) + std::abs(last.green() - 60) + std::abs(last.blue() - 90), 6);
    }
    EXPECT_FALSE(fromTheService());
    QFile::remove(path);
}

} // namespace

#include "tst_refusedfiles.moc"
