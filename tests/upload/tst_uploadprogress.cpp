// How far each file's upload got, and what the user hears of what did not
// go: a photo whose answer was lost is looked for at the service before it
// is sent again; a failed ticket, a file that could not be prepared and a
// step after the upload that the service refused are named at the end of the
// run; a pending ticket keeps its record and file
// past the after-upload mode, and the grid shows each file's progress as it
// changes; the tags the service stores are the page's tokens.
#include "tests/upload/RunFixture.h"
#include "platform/foundation/Localized.h"
#include "tests/upload/UploadTestSupport.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/SearchMethods.h"
#include "upload/OwnFiles.h"

#include <QAbstractButton>
#include <QFile>
#include <QFontMetrics>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace uploadtest;
using platform::localized;
using testsupport::waitFor;

namespace {

class UploadProgress : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        fakeflickr::installPhotoSearch(server, library);
    }
    QStringList storedIDs() const
    {
        QStringList ids;
        for (const auto &file : uploads->files())
            ids << QString::fromStdString(file.photoID);
        return ids;
    }
};

// The whole photo went out and the answer was lost. Whatever the service
// shows decides the next run: the photo it holds is adopted (one photo, with
// the record's licence), or the file is sent once more when it holds none.
TEST_F(UploadProgress, ALostAnswerIsLookedForAtTheServiceBeforeTheFileIsSentAgain)
{
    struct Case {
        const char *name;
        fakeflickr::Fault::Kind fault;
        size_t storedAfterFirst;
        bool retitled; // the title edited before the next run
    };
    const Case cases[] = {
        {"stored, then the connection dropped before the answer", fakeflickr::Fault::Kind::DropAfterBody, 1, false},
        {"stored, and the title edited since", fakeflickr::Fault::Kind::DropAfterBody, 1, true},
        {"the connection dropped on every try, nothing stored", fakeflickr::Fault::Kind::Drop, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        page->removeAllImages();
        const size_t before = uploads->files().size();
        const Records records = queue({QStringLiteral("lost %1 %2").arg(c.storedAfterFirst).arg(c.retitled)});
        records[0]->setLicense(QStringLiteral("4"));
        fakeflickr::Fault fault;
        fault.kind = c.fault;
        server.injectFault("/services/upload/", fault, c.fault == fakeflickr::Fault::Kind::Drop ? -1 : 1);
        EXPECT_TRUE(runAndReadAlert().startsWith(localized("UploadErrOccured")));
        closeAlerts();
        server.clearFaults();
        ASSERT_EQ(uploads->files().size(), before + c.storedAfterFirst);
        EXPECT_TRUE(records[0]->mayHaveArrivedSince().isValid());
        EXPECT_TRUE(records[0]->uploadedID().isEmpty());
        if (c.retitled)
            records[0]->setTitle(QStringLiteral("a better title"));

        EXPECT_EQ(runAndReadAlert(), QString());
        const auto files = uploads->files();
        ASSERT_EQ(files.size(), before + 1) << "the photo is stored once";
        const QString photo = QString::fromStdString(files.back().photoID);
        EXPECT_EQ(records[0]->uploadedID(), photo);
        EXPECT_FALSE(records[0]->mayHaveArrivedSince().isValid());
        EXPECT_TRUE(licencePairs().contains(photo + "=3")) << licencePairs().join(' ').toStdString();
        EXPECT_FALSE(calls("flickr.photos.search").empty());
        page->doneAddingToSetsAndGroups();
        EXPECT_TRUE(page->allImages().isEmpty());
    }
}

// Where the service cannot say, the user decides; nothing is sent in silence.
TEST_F(UploadProgress, WhenTheServiceCannotTellTheUserDecides)
{
    struct Case {
        const char *name;
        const char *button; // null: a key
        Qt::Key key;
        size_t sentAgain;
        bool listedAfterTheMode;
    };
    const Case cases[] = {
        {"send again", "UploadSendAgain", Qt::Key_unknown, 1, false},
        {"mark as uploaded", "UploadMarkAsUploaded", Qt::Key_unknown, 0, false},
        {"ask later", "UploadAskLater", Qt::Key_unknown, 0, true},
        {"Return sends again", nullptr, Qt::Key_Return, 1, false},
        {"Escape asks later", nullptr, Qt::Key_Escape, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        page->removeAllImages();
        const Records records = queue({QStringLiteral("doubt")});
        server.injectFault("/services/upload/", fakeflickr::Fault::dropAfterBody(), 1);
        EXPECT_FALSE(runAndReadAlert().isEmpty());
        closeAlerts();
        const size_t stored = uploads->files().size();
        // The search fails: no answer the client can read.
        server.injectFault("flickr.photos.search", fakeflickr::Fault::drop());
        page->startUpload();
        ASSERT_TRUE(waitFor([&] { return visibleAlertText().startsWith(localized("UploadMayHaveArrived")); }, 30000))
            << visibleAlertText().toStdString();
        EXPECT_TRUE(visibleAlertText().contains(QStringLiteral("doubt")));
        EXPECT_EQ(uploads->files().size(), stored) << "nothing is sent while the user is asked";
        if (c.button)
            ASSERT_TRUE(clickAlertButton(localized(c.button)));
        else
            QTest::keyClick(visibleAlert(), c.key);
        ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 30000));
        settle();
        EXPECT_EQ(uploads->files().size(), stored + c.sentAgain);
        EXPECT_EQ(records[0]->mayHaveArrivedSince().isValid(), c.listedAfterTheMode);
        closeAlerts();
        page->doneAddingToSetsAndGroups();
        EXPECT_EQ(page->allImages().contains(records[0]), c.listedAfterTheMode);
    }
}

// A ticket the service failed: the user hears which file at the end of the
// run, and the record stays on the page marked, to be sent again.
TEST_F(UploadProgress, AFailedTicketIsNamedAndItsRecordStaysMarked)
{
    const Records records = queue({"refused one", "fine"});
    std::atomic<bool> first{true};
    setOnUpload([&](const fakeflickr::UploadedFile &file) {
        if (first.exchange(false))
            uploads->failTicket(file.ticket);
    });
    const QString alert = runAndReadAlert();
    EXPECT_TRUE(alert.startsWith(localized("UploadNotTaken"))) << alert.toStdString();
    EXPECT_TRUE(alert.contains(QStringLiteral("refused one")));
    EXPECT_FALSE(alert.contains(QStringLiteral("fine")));
    closeAlerts();
    EXPECT_TRUE(records[0]->uploadFailed());
    page->doneAddingToSetsAndGroups();
    ASSERT_EQ(page->allImages(), Records{records[0]});
    EXPECT_EQ(page->imageBrowserItemAtIndex(page->browserView(), 0)->imageSubtitle(), localized("UploadStateFailed"));

    // Sent again, it goes.
    setOnUpload(nullptr);
    EXPECT_EQ(runAndReadAlert(), QString());
    EXPECT_EQ(uploads->files().size(), 3u);
    EXPECT_FALSE(records[0]->uploadFailed());
    EXPECT_FALSE(records[0]->uploadedID().isEmpty());
}

// A step after the upload that the service refuses is not only logged: the
// end of the run names the photo, the step and the service's message, its
// entities decoded. The photo was uploaded once and stays sent: it leaves
// the list with the after-upload mode, and nothing goes again.
TEST_F(UploadProgress, AStepRefusedAfterTheUploadIsNamedAndThePhotoStaysSent)
{
    const QVariantMap placed{{QStringLiteral("{GPS}"),
                              QVariantMap{{QStringLiteral("Latitude"), 48.8566},
                                          {QStringLiteral("LatitudeRef"), QStringLiteral("N")},
                                          {QStringLiteral("Longitude"), 2.3522},
                                          {QStringLiteral("LongitudeRef"), QStringLiteral("E")}}}};
    struct Case {
        const char *method;
        const char *step;
        std::function<void(GRVUploadImage &)> choose; // what the user chose for the photo
    };
    const Case cases[] = {
        // The file's own keywords: the client sets the user's tags again.
        {"flickr.photos.setTags", "UploadStepTagsFailed", [](GRVUploadImage &) {}},
        {"flickr.photos.licenses.setLicense", "UploadStepLicenceFailed",
         [](GRVUploadImage &r) { r.setLicense(QStringLiteral("4")); }},
        {"flickr.photos.setDates", "UploadStepDatesFailed",
         [](GRVUploadImage &r) { r.setTakenDate(QDateTime(QDate(2015, 6, 7), QTime(8, 9, 10))); }},
        {"flickr.photos.geo.setLocation", "UploadStepPlaceFailed",
         [&placed](GRVUploadImage &r) {
             r.setExifWasEdited(true);
             r.setExifData(placed);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        server.clearFaults();
        page->removeAllImages();
        const size_t before = uploads->files().size();
        const QString refused = folder.filePath(QStringLiteral("refused step.jpg"));
        ASSERT_TRUE(writeJPEGWithMetadata(refused, [](Exiv2::ExifData &, Exiv2::IptcData &iptc) {
            iptc["Iptc.Application2.Keywords"] = "own";
        }));
        page->addImages({refused, writePicture(QStringLiteral("untouched.jpg"))});
        const Records records = page->allImages();
        ASSERT_EQ(records.size(), 2);
        records[0]->setTitle(QStringLiteral("Harbour at dawn"));
        c.choose(*records[0]);
        const std::string message = std::string("Method \"") + c.method + "\" not found";
        server.injectFault(c.method, fakeflickr::Fault::serviceError(112, message));

        const QString alert = runAndReadAlert();
        EXPECT_TRUE(alert.startsWith(localized("UploadStepsFailed"))) << alert.toStdString();
        EXPECT_TRUE(alert.contains(localized(c.step, {QStringLiteral("Harbour at dawn"), QStringLiteral("refused step.jpg"),
                                                      QString::fromStdString(message)})))
            << alert.toStdString();
        EXPECT_FALSE(alert.contains(QStringLiteral("untouched"))) << alert.toStdString();
        EXPECT_FALSE(server.requestsFor(c.method).empty());
        grabIfAsked(visibleAlert(), QString::fromLatin1(c.step));
        closeAlerts();

        const auto files = uploads->files();
        ASSERT_EQ(files.size(), before + 2);
        EXPECT_EQ(files[before].field("title"), "Harbour at dawn");
        EXPECT_TRUE(records[0]->isConfirmedUploaded());
        EXPECT_EQ(records[0]->uploadedID(), QString::fromStdString(files[before].photoID));
        EXPECT_FALSE(records[0]->uploadFailed());
        page->doneAddingToSetsAndGroups();
        EXPECT_TRUE(page->allImages().isEmpty());
        EXPECT_EQ(uploads->files().size(), before + 2);
    }
}

// A file that cannot be prepared is not passed over in silence: the run
// names it and why, and its record stays.
TEST_F(UploadProgress, AFileThatCannotBePreparedIsNamedWithWhy)
{
    struct Case {
        const char *name;
        bool resize;
        std::function<void(const QString &)> spoil;
        const char *why;
    };
    const Case cases[] = {
        {"no longer a picture, to be resized", true,
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("not a picture at all");
         },
         "UploadNotPreparedNotAPicture"},
        {"removed after it was queued", false, [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); },
         "UploadNotPreparedGone"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page->removeAllImages();
        platform::UserDefaults::standard().setObject(c.resize, QStringLiteral("resizeBeforeUpload"));
        const size_t before = uploads->files().size();
        const Records records = queue({QStringLiteral("spoilt"), QStringLiteral("good")});
        c.spoil(records[0]->filePath());
        const QString alert = runAndReadAlert();
        EXPECT_TRUE(alert.startsWith(localized("UploadNotPrepared"))) << alert.toStdString();
        EXPECT_TRUE(alert.contains(localized(c.why, {QStringLiteral("spoilt"), QStringLiteral("spoilt.jpg")})))
            << alert.toStdString();
        closeAlerts();
        EXPECT_EQ(uploads->files().size(), before + 1);
        page->doneAddingToSetsAndGroups();
        EXPECT_EQ(page->allImages(), Records{records[0]});
    }
}

// What is sent is what was checked when it goes: a queued file replaced by a
// link to a text file (a key, a list of passwords), to a FIFO or to another
// picture, or by another picture renamed over it, one removed and one cut
// short are not sent, nor do they hold the run; the
// sheet counts only the file that goes, the end of the run says why each
// other did not in words that fit, and every record stays, marked.
TEST_F(UploadProgress, FilesChangedAfterTheyWereQueuedAreCheckedBeforeTheyGo)
{
    const QString secret = folder.filePath(QStringLiteral("id_key"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN PRIVATE KEY-----\nnot for the photo service\n-----END PRIVATE KEY-----\n");
    }
    const QString fifo = folder.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString privatePicture = writePicture(QStringLiteral("private/secret.jpg"), {64, 48}, Qt::magenta);
    ASSERT_TRUE(QFile::setPermissions(privatePicture, QFile::ReadOwner | QFile::WriteOwner));
    // Whatever happens, nothing stays held by the FIFO once the test ends:
    // a reader blocked in its open is let go by a writer's open.
    const auto releaseFifo = qScopeGuard([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
    struct Case {
        const char *title;
        std::function<void(const QString &)> change;
        const char *why; // empty: sent
        const char *mark;
    };
    const Case cases[] = {
        {"fine", [](const QString &) {}, "", ""},
        {"text", [&](const QString &path) { ASSERT_TRUE(QFile::remove(path) && QFile::link(secret, path)); },
         "UploadNotPreparedNotAPicture", "UploadStateNotAPicture"},
        {"fifo", [&](const QString &path) { ASSERT_TRUE(QFile::remove(path) && QFile::link(fifo, path)); },
         "UploadNotPreparedNotAPicture", "UploadStateNotAPicture"},
        {"gone", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); }, "UploadNotPreparedGone",
         "UploadStateMissing"},
        {"cut",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.resize(file.size() / 2));
         },
         "UploadNotPreparedDamaged", "UploadStateDamaged"},
        // Another picture, a private one, where the queued file was: by a
        // link, or renamed over it.
        {"linked", [&](const QString &path) { ASSERT_TRUE(QFile::remove(path) && QFile::link(privatePicture, path)); },
         "UploadNotPreparedReplaced", "UploadStateReplaced"},
        {"renamed",
         [&](const QString &path) {
             const QString other = writePicture(QStringLiteral("other/renamed.jpg"), {64, 48}, Qt::red);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
         },
         "UploadNotPreparedReplaced", "UploadStateReplaced"},
    };
    QStringList titles;
    for (const Case &c : cases)
        titles << QString::fromLatin1(c.title);
    const Records records = queue(titles);
    ASSERT_EQ(records.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < records.size(); ++i)
        cases[i].change(records[i]->filePath());

    // The one file that goes is held at the service, so that the sheet is
    // certainly looked at while it goes.
    server.injectFault("/services/upload/", fakeflickr::Fault::delay(1500), 1);
    page->startUpload();
    ASSERT_TRUE(page->uploadStatusController());
    EXPECT_TRUE(waitFor(
        [&] {
            const auto *sheet = page->uploadStatusController();
            return sheet && sheet->statusView()->count() == 1;
        },
        10000))
        << "the sheet does not count the one file that goes";
    ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 30000)) << "the run is held";
    settle();
    testsupport::waitFor([&] { return !visibleAlertText().isEmpty(); }, 3000);
    const QString alert = visibleAlertText();

    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].fileName, "fine.jpg");
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.title);
        if (!*c.why) {
            EXPECT_TRUE(records[i]->isConfirmedUploaded());
            continue;
        }
        EXPECT_TRUE(alert.contains(localized(c.why, {QString::fromLatin1(c.title), QString::fromLatin1(c.title) + ".jpg"})))
            << alert.toStdString();
        EXPECT_FALSE(records[i]->wasUploaded());
    }
    closeAlerts();
    // Leaving the after-upload mode, the records not sent are all there, each marked with why.
    page->doneAddingToSetsAndGroups();
    ASSERT_EQ(page->allImages(), records.mid(1));
    for (qsizetype i = 1; i < records.size(); ++i)
        EXPECT_EQ(page->imageBrowserItemAtIndex(page->browserView(), i - 1)->imageSubtitle(), localized(cases[i].mark))
            << cases[i].title;
}

// A ticket still pending when the run ends: leaving the after-upload mode
// keeps the record and the file the program made for it; when the ticket
// then fails, the record is still there to be sent again.
TEST_F(UploadProgress, APendingTicketKeepsItsRecordAndFilePastTheMode)
{
    upload::UploadRun::setTicketTiming(kCheckDelayMs, 50, 400);
    GRVflickr::setTicketCheckPolicy(1, 30);
    uploads->setChecksBeforeComplete(100000);
    ASSERT_TRUE(QDir().mkpath(upload::rawConvertsFolder()));
    const QString converted = QDir(upload::rawConvertsFolder()).filePath(QStringLiteral("converted.jpg"));
    ASSERT_TRUE(QFile::copy(writePicture(QStringLiteral("source.jpg")), converted));
    page->addImages({converted});
    const Records records = page->allImages();
    ASSERT_EQ(records.size(), 1);
    // The photo the service has not confirmed is named, not called uploaded.
    const QString told = runAndReadAlert();
    EXPECT_TRUE(told.startsWith(localized("UploadNotConfirmed"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("converted.jpg"))) << told.toStdString();
    closeAlerts();
    ASSERT_EQ(uploads->files().size(), 1u);
    EXPECT_FALSE(records[0]->uploadTicket().isEmpty());

    page->doneAddingToSetsAndGroups();
    ASSERT_EQ(page->allImages(), records);
    EXPECT_TRUE(QFileInfo::exists(converted));
    EXPECT_EQ(page->imageBrowserItemAtIndex(page->browserView(), 0)->imageSubtitle(), localized("UploadStateWaiting"));
    // So does an intake that leaves the mode.
    page->checkForCleanup();
    EXPECT_EQ(page->allImages(), records);

    // The ticket fails; the next run hears it first, and the file goes again
    // and fails again: it is named, and still listed.
    uploads->failTicket(uploads->files()[0].ticket);
    uploads->setChecksBeforeComplete(0);
    setOnUpload([&](const fakeflickr::UploadedFile &file) { uploads->failTicket(file.ticket); });
    const QString alert = runAndReadAlert();
    EXPECT_TRUE(alert.contains(QStringLiteral("converted"))) << alert.toStdString();
    closeAlerts();
    EXPECT_EQ(uploads->files().size(), 2u);
    page->doneAddingToSetsAndGroups();
    EXPECT_EQ(page->allImages(), records);
    EXPECT_TRUE(QFileInfo::exists(converted));
}

// Photos the service does not confirm: while the run waits, the sheet says
// how many it has not confirmed yet, and its button (or Escape) stops the
// wait. The run then ends as when the wait runs out: the confirmed photo gets
// its licence and the after-upload mode, the others are named and stay
// listed, waiting; a later run settles them without sending them again.
TEST_F(UploadProgress, TheWaitForUnconfirmedPhotosIsToldAndCanBeStopped)
{
    // A wait that outlasts the test: only stopping it ends the run.
    upload::UploadRun::setTicketTiming(kCheckDelayMs, 50, 10 * 60 * 1000);
    GRVflickr::setTicketCheckPolicy(1, 30);
    const struct {
        const char *how;
        bool escape;
    } stops[] = {{"the button", false}, {"Escape", true}};
    for (const auto &stop : stops) {
        SCOPED_TRACE(stop.how);
        uploads->setChecksBeforeComplete(100000);
        const size_t before = uploads->files().size();
        const QString prefix = QString::fromLatin1(stop.escape ? "escape " : "button ");
        const Records records = queue({prefix + QStringLiteral("confirmed"), prefix + QStringLiteral("slow one"),
                                       prefix + QStringLiteral("slow two")});
        ASSERT_EQ(records.size(), 3);
        for (const Record &record : records)
            record->setLicense(QStringLiteral("3"));
        page->startUpload();
        const auto sheetSays = [&](const QString &text) {
            return waitFor([&] {
                const auto *sheet = page->uploadStatusController();
                return sheet && sheet->statusView()->statusText() == text;
            }, 20000);
        };
        ASSERT_TRUE(sheetSays(localized("uploadStatusConfirming", {"3", "3"})));
        ASSERT_EQ(uploads->files().size(), before + 3);
        uploads->finishTicket(uploads->files()[before].ticket);
        ASSERT_TRUE(sheetSays(localized("uploadStatusConfirming", {"2", "3"})));
        upload::UploadStatusController *sheet = page->uploadStatusController();
        // The longer line is drawn whole within the sheet's picture.
        {
            upload::UploadStatusView *view = sheet->statusView();
            QFont font = view->font();
            const int room = view->width() - 2 * upload::UploadStatusView::kLineMargin;
            const QString drawn = upload::UploadStatusView::fittedLine(font, view->statusText(), room);
            EXPECT_EQ(drawn, view->statusText());
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(drawn), room);
        }
        EXPECT_EQ(sheet->cancelButton()->text(), localized("UploadStopWaiting"));
        if (stop.escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->cancelButton()->click();
        ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 20000));
        settle();
        ASSERT_TRUE(waitFor([&] { return !visibleAlertText().isEmpty(); }, 5000));
        const QString told = visibleAlertText();
        EXPECT_TRUE(told.startsWith(localized("UploadNotConfirmed"))) << told.toStdString();
        EXPECT_TRUE(told.contains(prefix + QStringLiteral("slow one.jpg"))) << told.toStdString();
        EXPECT_TRUE(told.contains(prefix + QStringLiteral("slow two.jpg"))) << told.toStdString();
        EXPECT_FALSE(told.contains(prefix + QStringLiteral("confirmed"))) << told.toStdString();
        closeAlerts();
        const QString confirmed = QString::fromStdString(uploads->files()[before].photoID);
        EXPECT_EQ(records[0]->uploadedID(), confirmed);
        ASSERT_TRUE(waitFor([&] { return licencePairs().contains(confirmed + QStringLiteral("=2")); }, 10000));
        EXPECT_FALSE(page->canEdit()) << "the confirmed photo is offered for sets and groups";
        for (const Record &record : {records[1], records[2]}) {
            EXPECT_FALSE(record->uploadTicket().isEmpty());
            EXPECT_TRUE(record->uploadedID().isEmpty());
        }
        page->doneAddingToSetsAndGroups();
        EXPECT_EQ(page->allImages(), (Records{records[1], records[2]}));

        // The service confirms them later: the next run takes their photos,
        // and sends nothing.
        for (size_t i : {before + 1, before + 2})
            uploads->finishTicket(uploads->files()[i].ticket);
        EXPECT_EQ(runAndReadAlert(), QString());
        EXPECT_EQ(uploads->files().size(), before + 3);
        EXPECT_EQ(records[1]->uploadedID(), QString::fromStdString(uploads->files()[before + 1].photoID));
        EXPECT_EQ(records[2]->uploadedID(), QString::fromStdString(uploads->files()[before + 2].photoID));
        page->doneAddingToSetsAndGroups();
        EXPECT_TRUE(page->allImages().isEmpty());
    }
}

// What the grid draws under a file's title follows its progress: the line
// "waiting for the photo service" comes when a run leaves the ticket pending
// and goes when a later run hears the photo arrived (not only what the
// page's items answer, which the grid reads once per cell until reloaded).
TEST_F(UploadProgress, TheGridShowsAFilesProgressAsItChanges)
{
    upload::UploadRun::setTicketTiming(kCheckDelayMs, 50, 400);
    GRVflickr::setTicketCheckPolicy(1, 30);
    uploads->setChecksBeforeComplete(100000);
    const Records records = queue({"slow photo"});
    auto *grid = page->browserView();
    // The ink of the line under the cell's title: pixels unlike the grid's background.
    const auto progressLineInk = [&](const char *shot) {
        grid->viewport()->repaint();
        const QImage drawn = grid->viewport()->grab().toImage();
        grabIfAsked(grid, QString::fromLatin1(shot));
        const QRect cell = grid->itemFrameAtIndex(0).translated(-grid->visibleRect().topLeft());
        const int line = QFontMetrics(grid->subtitleFont()).height();
        const QColor background = grid->backgroundColor();
        int ink = 0;
        for (int y = cell.bottom() + 1 - line; y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                        + std::abs(c.blue() - background.blue())
                    > 60)
                    ++ink;
            }
        return ink;
    };
    ASSERT_FALSE(grid->itemFrameAtIndex(0).isEmpty());
    EXPECT_EQ(progressLineInk("progress-queued"), 0);

    EXPECT_TRUE(runAndReadAlert().startsWith(localized("UploadNotConfirmed")));
    closeAlerts();
    ASSERT_FALSE(records[0]->uploadTicket().isEmpty());
    // Not in the after-upload mode, which holds only what the service
    // confirmed: once it is left, the record says it waits.
    EXPECT_EQ(page->numberOfItemsInImageBrowser(grid), 0);
    page->doneAddingToSetsAndGroups();
    ASSERT_EQ(page->allImages(), records);
    EXPECT_GT(progressLineInk("progress-waiting"), 20) << "the pending ticket is not shown";
    ASSERT_EQ(uploads->files().size(), 1u);
    uploads->finishTicket(uploads->files()[0].ticket);
    EXPECT_EQ(runAndReadAlert(), QString());
    EXPECT_EQ(uploads->files().size(), 1u);
    ASSERT_TRUE(records[0]->uploadTicket().isEmpty());
    EXPECT_FALSE(records[0]->uploadedID().isEmpty());
    EXPECT_EQ(page->imageBrowserItemAtIndex(grid, 0)->imageSubtitle(), QString());
    EXPECT_EQ(progressLineInk("progress-arrived"), 0) << "the grid still shows the ticket as pending";
}

// The grid drops what every cell showed at each reload. A run of many small
// files used to reload it twice for each file sent (the file's result, the
// next file's start): with thousands queued, the grid was redrawn whole
// every few milliseconds. While a run sends, its marks are drawn a few
// times a second; its end is drawn at once.
TEST_F(UploadProgress, TheGridFollowsARunOfManyFilesWithoutAReloadForEachFile)
{
    // Counts the grid's reloads: it asks for the number of items at each.
    struct CountingSource : platform::ui::ImageBrowserDataSource {
        UploadImagesViewController *page = nullptr;
        int reloads = 0;
        qsizetype numberOfItemsInImageBrowser(platform::ui::ImageBrowserView *browser) override
        {
            ++reloads;
            return page->numberOfItemsInImageBrowser(browser);
        }
        std::shared_ptr<const platform::ui::ImageBrowserItem> imageBrowserItemAtIndex(platform::ui::ImageBrowserView *browser,
                                                                                     qsizetype index) override
        {
            return page->imageBrowserItemAtIndex(browser, index);
        }
    } counting;
    counting.page = page.get();
    upload::UploadRun::setTicketTiming(0, 50, 5000);
    constexpr int kFiles = 40;
    QStringList titles;
    for (int n = 0; n < kFiles; ++n)
        titles << QStringLiteral("many %1").arg(n);
    ASSERT_EQ(queue(titles).size(), kFiles);
    auto *grid = page->browserView();
    grid->setDataSource(&counting);
    auto restore = qScopeGuard([&] { grid->setDataSource(page.get()); });

    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(uploads->files().size(), size_t(kFiles));
    EXPECT_LT(counting.reloads, kFiles) << "the grid reloaded for each file sent";
    // The after-upload mode, with every photo, is in the grid as the sheet goes.
    EXPECT_EQ(page->numberOfItemsInImageBrowser(grid), kFiles);
    EXPECT_FALSE(grid->itemFrameAtIndex(kFiles - 1).isEmpty());
}

// The tag field parts tokens at commas; each token is one tag at the
// service, spaces and all, and a double quote, which no tag holds, is
// dropped from the token as it is made.
TEST_F(UploadProgress, TheTagsTheServiceStoresAreTheTokensThePageShows)
{
    page->addImages({writePicture(QStringLiteral("tagged.jpg"))});
    const Records records = page->allImages();
    select({0});
    auto *field = page->property("tagsField").value<platform::ui::TokenField *>();
    ASSERT_TRUE(field);
    window->activateWindow();
    field->setFocus();
    field->end(false);
    QTest::keyClicks(field, QStringLiteral("beach \"new york\" sunset"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral(",  old   town ,harbour"));
    QTest::keyClick(field, Qt::Key_Return);
    const QStringList tokens = field->tokens();
    EXPECT_EQ(tokens, (QStringList{"beach new york sunset", "old town", "harbour"}));
    EXPECT_EQ(records[0]->tags(), tokens.join(QLatin1Char(',')));

    EXPECT_EQ(runAndReadAlert(), QString());
    ASSERT_EQ(uploads->files().size(), 1u);
    std::vector<std::string> stored;
    for (const fakeflickr::RawTag &tag : fakeflickr::parseRawTags(uploads->files()[0].field("tags")))
        stored.push_back(tag.raw);
    std::vector<std::string> shown;
    for (const QString &token : tokens)
        shown.push_back(token.toStdString());
    EXPECT_EQ(stored, shown);
}

} // namespace
