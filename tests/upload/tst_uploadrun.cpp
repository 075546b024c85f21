// The upload run against the fake service: what is sent and in which order,
// the ticket check and the metadata after it, staging, errors and cancel.
#include "tests/upload/RunFixture.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "tests/upload/UploadTestSupport.h"
#include "tools/fakeflickr/Pictures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <exiv2/exiv2.hpp>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace uploadtest;
using platform::localized;
using testsupport::waitFor;

namespace {

class UploadRunTest : public RunFixture {};

TEST_F(UploadRunTest, ARunOfThreeSendsInOrderThenSetsTheMetadataAndEntersTheAfterUploadMode)
{
    const Records records = queue({"one", "two", "three"});
    ASSERT_EQ(records.size(), 3);
    records[0]->setTitle(QString());
    records[0]->setHidesFromSearches(0);
    records[1]->setHidesFromSearches(1);
    records[2]->setHidesFromSearches(0);
    records[0]->setLicense(QStringLiteral("500"));
    records[1]->setLicense(QStringLiteral("2"));
    records[2]->setLicense(QStringLiteral("500"));
    const QDateTime taken(QDate(2019, 3, 4), QTime(5, 6, 7));
    records[2]->setTakenDate(taken);

    // The first photo's answer is held back, so that the sheet is certainly
    // still on it when looked at (the sheet takes its steps in one go once it
    // is shown, and on a fast machine the run may be over by then).
    server.injectFault("/services/upload/", fakeflickr::Fault::delay(1500), 1);
    bool activeMeanwhile = false;
    page->startUpload();
    ASSERT_TRUE(page->uploadStatusController());
    activeMeanwhile = page->isUploadRunActive();
    ASSERT_TRUE(waitFor([&] { return page->uploadStatusController()->statusView()->count() == 3; }));
    const upload::UploadStatusView *sheet = page->uploadStatusController()->statusView();
    EXPECT_EQ(sheet->index() + 1, 1);
    EXPECT_EQ(sheet->count(), 3);
    EXPECT_EQ(page->uploadStatusController()->size(), QSize(450, 400));
    ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 30000));
    settle();
    EXPECT_TRUE(activeMeanwhile);
    EXPECT_FALSE(page->isUploadRunActive());

    EXPECT_EQ(uploadedField("title"), (QStringList{"", "two", "three"}));
    EXPECT_EQ(uploadedField("hidden"), (QStringList{"1", "2", "1"}));
    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 3u);
    // One check of the three tickets, after the third upload (the client's
    // own checks ask for one ticket each).
    std::vector<fakeflickr::LoggedRequest> runChecks;
    for (const auto &check : calls("flickr.photos.upload.checkTickets"))
        if (QString::fromStdString(check.param("tickets")).split(QLatin1Char(',')).size() == 3)
            runChecks.push_back(check);
    ASSERT_EQ(runChecks.size(), 1u);
    const auto sent = calls("/services/upload/");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_GT(runChecks.front().arrival, sent.back().arrival + kCheckDelayMs / 1000.0 * 0.9);

    QStringList ids;
    for (const auto &file : files)
        ids << QString::fromStdString(file.photoID);
    EXPECT_EQ(records[0]->uploadedID(), ids[0]);
    EXPECT_EQ(records[1]->uploadedID(), ids[1]);
    EXPECT_EQ(records[2]->uploadedID(), ids[2]);

    // Licence "500" sets none; "2" sets licence 1, on the second photo.
    EXPECT_EQ(paramsOf("flickr.photos.licenses.setLicense", "license_id"), QStringList{"1"});
    EXPECT_EQ(paramsOf("flickr.photos.licenses.setLicense", "photo_id"), QStringList{ids[1]});
    // Unchanged dates send nothing; a changed taken date goes as text.
    EXPECT_EQ(paramsOf("flickr.photos.setDates", "photo_id"), QStringList{ids[2]});
    EXPECT_EQ(paramsOf("flickr.photos.setDates", "date_taken"), QStringList{"2019-03-04 05:06:07"});

    EXPECT_TRUE(owner.calls.contains(QStringLiteral("didFinishUpload")));
    EXPECT_FALSE(page->canEdit());
    ASSERT_TRUE(waitFor([&] { return !page->mainSelectionView()->isVisible(); }, 5000));
    EXPECT_TRUE(page->addToSetsView()->isVisible());
    grabIfAsked(window.get(), QStringLiteral("upload-after-upload-mode"));

    // Leaving the mode: the sent records and the staging folders go, the editors come back.
    ASSERT_TRUE(QDir(upload::UploadRun::stagingFolder()).exists());
    page->doneAddingToSetsAndGroups();
    EXPECT_TRUE(page->allImages().isEmpty());
    EXPECT_FALSE(QDir(upload::UploadRun::stagingFolder()).exists());
    EXPECT_TRUE(page->canEdit());
    ASSERT_TRUE(waitFor([&] { return !page->addToSetsView()->isVisible(); }, 5000));
    EXPECT_TRUE(page->mainSelectionView()->isVisible());
    grabIfAsked(window.get(), QStringLiteral("upload-editing-again"));
}

// The page goes while a photo's after-upload step waits for the service, the
// run waiting for it to end: the step's answer reaches neither the run nor
// the page that are going, and the owner hears of no finished run.
TEST_F(UploadRunTest, APageThatGoesDuringTheAfterUploadStepsHearsNothingOfThem)
{
    const Records records = queue({"one"});
    ASSERT_EQ(records.size(), 1);
    records[0]->setLicense(QStringLiteral("2"));
    server.injectFault("flickr.photos.licenses.setLicense", fakeflickr::Fault::delay(3000), 1);
    page->startUpload();
    ASSERT_TRUE(waitFor([&] { return !calls("flickr.photos.licenses.setLicense").empty()
                                     && !calls("flickr.photos.upload.checkTickets").empty(); }, 30000));
    ASSERT_TRUE(page->uploadStatusController()); // the sheet waits for the step
    owner.calls.clear();
    page.reset();
    platform::drainMainQueue();
    EXPECT_FALSE(owner.calls.contains(QStringLiteral("didFinishUpload"))) << owner.calls.join(u',').toStdString();
}

// At "1024" a large JPEG goes resized with the metadata of its file; a small
// one goes as it is.
TEST_F(UploadRunTest, StagingResizesLargePicturesAndKeepsTheirProperties)
{
    platform::UserDefaults::standard().setObject(true, QStringLiteral("resizeBeforeUpload"));
    const QString large = writePicture(QStringLiteral("large.jpg"), {4000, 3000});
    const QString small = writePicture(QStringLiteral("small.jpg"), {800, 600});
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(large).toStdString());
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Photo.DateTimeOriginal"] = std::string("2018:07:08 09:10:11");
        exif["Exif.Image.Orientation"] = uint16_t(6);
        image->setExifData(exif);
        image->writeMetadata();
    }
    page->addImages({large, small});
    ASSERT_TRUE(runToEnd());
    settle();
    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 2u);

    const QDir staging(upload::UploadRun::stagingFolder());
    const QString resized = staging.filePath(QStringLiteral("0.jpeg"));
    ASSERT_TRUE(QFileInfo::exists(resized));
    EXPECT_EQ(QImageReader(resized).size(), QSize(1024, 768));
    const auto sha1 = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex().toStdString();
    };
    // What the service got is that file, and the small one unchanged.
    EXPECT_EQ(files[0].sha1, sha1(resized));
    EXPECT_EQ(files[1].sha1, sha1(small));
    // The small one goes from the file itself (as it was checked): nothing staged for it.
    EXPECT_FALSE(QFileInfo::exists(staging.filePath(QStringLiteral("1.jpg"))));

    auto image = Exiv2::ImageFactory::open(QFile::encodeName(resized).toStdString());
    image->readMetadata();
    const Exiv2::ExifData &exif = image->exifData();
    ASSERT_NE(exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")), exif.end());
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"))->toString(), "2018:07:08 09:10:11");
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"))->toLong(), 6);
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"))->toLong(), 1024);
}

// A camera-sized picture sent whole leaves in the picture cache only its
// medium picture (drawn at most 500 pixels a side), not a full-size copy that
// would stay there for a day.
TEST_F(UploadRunTest, ASentPictureLeavesOnlyItsMediumSizeInThePictureCache)
{
    platform::UserDefaults::standard().setObject(false, QStringLiteral("resizeBeforeUpload"));
    const QString large = writePicture(QStringLiteral("camera.jpg"), {4000, 3000});
    // Only this run's picture: the test's own cache may hold earlier runs'.
    const QDir cache(platform::folders::pictureCache());
    for (const QString &earlier : cache.entryList({QStringLiteral("*_temporarySecret_medium.jpg")}, QDir::Files))
        ASSERT_TRUE(QFile::remove(cache.filePath(earlier)));
    page->addImages({large});
    ASSERT_TRUE(runToEnd());
    settle();
    ASSERT_EQ(uploads->files().size(), 1u);
    const QStringList staged = cache.entryList({QStringLiteral("*_temporarySecret_medium.jpg")}, QDir::Files);
    ASSERT_EQ(staged.size(), 1) << staged.join(u' ').toStdString();
    const QString path = cache.filePath(staged.first());
    EXPECT_EQ(QImageReader(path).size(), QSize(500, 375));
    EXPECT_LT(QFileInfo(path).size(), QFileInfo(large).size());
}

// A picture resized here carries its place in the file; a linked one gets it
// from the service call.
TEST_F(UploadRunTest, APlacedPictureGetsItsLocationByFileOrByCall)
{
    platform::UserDefaults::standard().setObject(true, QStringLiteral("resizeBeforeUpload"));
    const QString large = writePicture(QStringLiteral("large.jpg"), {2000, 1500});
    const QString small = writePicture(QStringLiteral("small.jpg"), {300, 200});
    page->addImages({large, small});
    const QVariantMap gps{{QStringLiteral("{GPS}"),
                           QVariantMap{{QStringLiteral("Latitude"), 48.8566},
                                       {QStringLiteral("LatitudeRef"), QStringLiteral("N")},
                                       {QStringLiteral("Longitude"), 2.3522},
                                       {QStringLiteral("LongitudeRef"), QStringLiteral("W")}}}};
    for (const Record &record : page->allImages()) {
        record->setExifWasEdited(true);
        record->setExifData(gps);
    }
    ASSERT_TRUE(runToEnd());
    settle();
    ASSERT_EQ(uploads->files().size(), 2u);
    const QString secondID = QString::fromStdString(uploads->files()[1].photoID);
    EXPECT_EQ(paramsOf("flickr.photos.geo.setLocation", "photo_id"), QStringList{secondID});
    EXPECT_EQ(paramsOf("flickr.photos.geo.setLocation", "lon"), QStringList{"-2.352200"});

    auto image = Exiv2::ImageFactory::open(
        QFile::encodeName(QDir(upload::UploadRun::stagingFolder()).filePath(QStringLiteral("0.jpeg"))).toStdString());
    image->readMetadata();
    const auto ref = image->exifData().findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitudeRef"));
    ASSERT_NE(ref, image->exifData().end());
    EXPECT_EQ(ref->toString(), "W");
}

// An in-memory picture is not sent; the metadata of the records around it
// reach the photos that were sent for them.
TEST_F(UploadRunTest, AnInMemoryPictureIsSkippedAndMetadataStaysWithItsRecord)
{
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    page->addImages({writePicture(QStringLiteral("first.jpg"))});
    page->addImages({QVariant::fromValue(GRVUploadImage::initWithImage(picture, QStringLiteral("memory")))});
    page->addImages({writePicture(QStringLiteral("third.jpg"))});
    const Records records = page->allImages();
    ASSERT_EQ(records.size(), 3);
    records[0]->setLicense(QStringLiteral("4"));
    records[1]->setLicense(QStringLiteral("6"));
    records[2]->setLicense(QStringLiteral("7"));
    ASSERT_TRUE(runToEnd());
    settle();
    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 2u);
    // The setters go out on threads of their own, in either order.
    EXPECT_EQ(licencePairs(), (QStringList{QString::fromStdString(files[0].photoID) + "=3",
                                           QString::fromStdString(files[1].photoID) + "=6"}));
    EXPECT_TRUE(records[1]->uploadedID().isEmpty());
}

// Each file's own headline, caption and keywords go with its own upload,
// whether its record read the file before the run or during it, with a
// picture in memory among them.
TEST_F(UploadRunTest, EachFilesOwnTextsGoWithItsUpload)
{
    QVariantList entries;
    for (int n = 0; n < 6; ++n) {
        if (n == 2) {
            QImage picture(32, 32, QImage::Format_RGB32);
            picture.fill(Qt::red);
            entries << QVariant::fromValue(GRVUploadImage::initWithImage(picture, QStringLiteral("memory")));
            continue;
        }
        const QString file = folder.filePath(QStringLiteral("texts%1.jpg").arg(n));
        ASSERT_TRUE(writeJPEGWithMetadata(file, [n](Exiv2::ExifData &, Exiv2::IptcData &iptc) {
            iptc["Iptc.Application2.Headline"] = "File " + std::to_string(n);
            iptc["Iptc.Application2.Caption"] = "Caption " + std::to_string(n);
            iptc["Iptc.Application2.Keywords"] = "k" + std::to_string(n);
        }));
        entries << file;
    }
    page->addImages(entries);
    const Records records = page->allImages();
    ASSERT_EQ(records.size(), 6);
    records[1]->setTitle(QStringLiteral("Typed"));
    EXPECT_EQ(records[4]->tags(), QStringLiteral("k4"));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(uploadedField("title"), (QStringList{"File 0", "Typed", "File 3", "File 4", "File 5"}));
    QStringList tags, captions;
    for (const QString &text : uploadedField("tags"))
        tags << text.trimmed();
    for (const QString &description : uploadedField("description"))
        captions << description.section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(tags, (QStringList{"k0", "k1", "k3", "k4", "k5"}));
    EXPECT_EQ(captions, (QStringList{"Caption 0", "Caption 1", "Caption 3", "Caption 4", "Caption 5"}));
}

// A full disk under the upload's spool file stops the run with an alert that
// says so, naming the folder whose disk is full: the machine's failure, not
// the service's ("The photo service reported an error: … No space left on
// device"). Nothing is sent; the record stays to be sent. The full disk is a
// small file system mounted on the downloads folder and filled: it needs
// root, as CI runs.
TEST_F(UploadRunTest, AFullDiskIsToldAsTheMachinesNotTheServices)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    const Records records = queue({"one"});
    const QString folder = platform::folders::downloads();
    ASSERT_TRUE(QDir().mkpath(folder));
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    {
        QFile filler(folder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(uploads->files().empty());
    EXPECT_FALSE(records[0]->wasUploaded());
    ASSERT_TRUE(waitFor([&] { return !visibleAlertText().isEmpty(); }));
    EXPECT_TRUE(visibleAlertText().contains(localized("UploadErrDiskFull", {QDir::toNativeSeparators(folder)})))
        << visibleAlertText().toStdString();
    EXPECT_FALSE(visibleAlertText().contains(localized("UploadErrEncMsg", {QString()}))) << visibleAlertText().toStdString();
    EXPECT_TRUE(page->canEdit());
    closeAlerts();
}

// The service refuses the second file: the sheet closes, the error is shown
// in our words, and the next run sends only what did not go, each photo with
// its own record's metadata.
TEST_F(UploadRunTest, AnErrorStopsTheRunAndTheNextRunSendsOnlyWhatDidNotGo)
{
    const Records records = queue({"one", "two", "three"});
    const char *licences[] = {"2", "3", "4"};
    for (int i = 0; i < 3; ++i)
        records[i]->setLicense(QString::fromLatin1(licences[i]));
    records[1]->setTakenDate(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    std::atomic<bool> injected{false};
    setOnUpload([&](const fakeflickr::UploadedFile &) {
        if (!injected.exchange(true)) {
            fakeflickr::Fault fault;
            fault.code = 6;
            fault.message = "User exceeded upload limit";
            server.injectFault("/services/upload/", fault, 1);
        }
    });
    ASSERT_TRUE(runToEnd());
    // The fake took the second file's body, then answered with the error.
    EXPECT_EQ(uploads->files().size(), 2u);
    EXPECT_TRUE(records[0]->wasUploaded());
    EXPECT_FALSE(records[1]->wasUploaded());
    ASSERT_TRUE(waitFor([&] { return !visibleAlertText().isEmpty(); }));
    EXPECT_TRUE(visibleAlertText().contains(
        localized("UploadErrEncMsg", {localized("User exceeded upload limit")})))
        << visibleAlertText().toStdString();
    EXPECT_TRUE(page->canEdit());
    EXPECT_TRUE(owner.calls.isEmpty() || !owner.calls.contains(QStringLiteral("didFinishUpload")));
    closeAlerts();

    ASSERT_TRUE(runToEnd());
    settle();
    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(uploadedField("title"), (QStringList{"one", "two", "two", "three"}));
    const QStringList ids{QString::fromStdString(files[0].photoID), QString::fromStdString(files[2].photoID),
                          QString::fromStdString(files[3].photoID)};
    // Each photo's licence is its own record's, the first's included.
    QStringList expected{ids[0] + "=1", ids[1] + "=2", ids[2] + "=3"};
    expected.sort();
    EXPECT_EQ(licencePairs(), expected);
    EXPECT_EQ(paramsOf("flickr.photos.setDates", "photo_id"), QStringList{ids[1]});
    EXPECT_EQ(records[0]->uploadedID(), ids[0]);
    EXPECT_EQ(records[1]->uploadedID(), ids[1]);
    EXPECT_EQ(records[2]->uploadedID(), ids[2]);
}

// However long the service's message, the alert shows its start, cut as the
// main window cuts one; the log keeps it whole.
TEST_F(UploadRunTest, ALongServiceMessageIsShownCutAndLoggedWhole)
{
    queue({"one"});
    const std::string message = "Odd trouble: " + std::string(300000, 'w') + " THE END";
    fakeflickr::Fault fault;
    fault.code = 99;
    fault.message = message;
    server.injectFault("/services/upload/", fault, 1);
    testsupport::LogCapture log;
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(waitFor([&] { return !visibleAlertText().isEmpty(); }));
    const QString shown = visibleAlertText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Odd trouble: www"))) << shown.left(200).toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("THE END")));
    EXPECT_LT(shown.size(), 1500);
    EXPECT_TRUE(log.contains(QString::fromStdString(message)));
    closeAlerts();
}

// Dropped connections on every try end in the "could not upload" alert.
TEST_F(UploadRunTest, ADroppedUploadEndsInTheConnectionAlert)
{
    queue({"one"});
    fakeflickr::Fault drop;
    drop.kind = fakeflickr::Fault::Kind::Drop;
    server.injectFault("/services/upload/", drop);
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(waitFor([&] { return !visibleAlertText().isEmpty(); }));
    EXPECT_TRUE(visibleAlertText().startsWith(localized("UploadErrOccured"))) << visibleAlertText().toStdString();
    EXPECT_TRUE(uploads->files().empty());
    EXPECT_FALSE(page->allImages().first()->wasUploaded());
    closeAlerts();
}

TEST_F(UploadRunTest, CancelMidUploadClosesTheSheetAndRemovesTheStagedFiles)
{
    queue({"one", "two", "three"});
    std::atomic<bool> injected{false};
    setOnUpload([&](const fakeflickr::UploadedFile &) {
        if (!injected.exchange(true)) {
            fakeflickr::Fault delay;
            delay.kind = fakeflickr::Fault::Kind::Delay;
            delay.delayMs = 20000;
            server.injectFault("/services/upload/", delay, 1);
        }
    });
    page->startUpload();
    // The second body arrived; its answer is held back.
    ASSERT_TRUE(waitFor([&] { return uploads->files().size() == 2; }, 20000));
    ASSERT_TRUE(page->uploadStatusController());
    page->uploadStatusController()->cancelButton()->click();
    EXPECT_FALSE(page->uploadStatusController());
    EXPECT_FALSE(page->isUploadRunActive());
    EXPECT_FALSE(QDir(upload::UploadRun::stagingFolder()).exists());
    testsupport::spin(300);
    EXPECT_EQ(uploads->files().size(), 2u);
    EXPECT_FALSE(page->allImages().at(1)->wasUploaded());
    EXPECT_TRUE(page->canEdit());
    server.releaseDelayedReplies();
}

// A run of more files than the process may hold open sends each of them
// once: it holds only the file being sent and a few after it, whatever the
// length of the queue, and leaves the open-file limit as it found it for the
// programs it starts.
TEST_F(UploadRunTest, ARunOfMoreFilesThanTheOpenFileLimitSendsEachOnce)
{
    const auto openNow = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(); };
    // The queued files held open at this moment.
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("many"))));
    const QString queuedFolder = QFileInfo(folder.filePath(QStringLiteral("many"))).canonicalFilePath();
    const auto queuedOpen = [&] {
        int held = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            held += QFileInfo(fds.filePath(fd)).symLinkTarget().startsWith(queuedFolder);
        return held;
    };
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    // Room for what the process has open and the run's own needs (its
    // requests, the list of the service), not for every queued file.
    struct rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(openNow() + 48);
    ASSERT_LT(lowered.rlim_cur, saved.rlim_max);
    const qsizetype count = qsizetype(lowered.rlim_cur) + 16;
    QStringList titles;
    for (qsizetype n = 0; n < count; ++n)
        titles << QStringLiteral("many/photo%1").arg(n, 4, 10, QLatin1Char('0'));
    const Records records = queue(titles);
    ASSERT_EQ(records.size(), count);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    std::atomic<int> mostHeld{0};
    setOnUpload([&](const fakeflickr::UploadedFile &) {
        const int held = queuedOpen();
        int most = mostHeld.load();
        while (held > most && !mostHeld.compare_exchange_weak(most, held)) {
        }
    });
    EXPECT_TRUE(runToEnd(300000));
    setOnUpload(nullptr);
    struct rlimit after {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, lowered.rlim_cur) << "the limit was not left as it was";
    ::setrlimit(RLIMIT_NOFILE, &saved);
    closeAlerts();

    QStringList sent;
    for (const auto &file : uploads->files())
        sent << QString::fromStdString(file.fileName);
    ASSERT_EQ(sent.size(), count);
    sent.removeDuplicates();
    EXPECT_EQ(sent.size(), count) << "a file was sent twice";
    for (const Record &record : records)
        EXPECT_TRUE(record->wasUploaded()) << record->filePath().toStdString();
    EXPECT_LE(mostHeld.load(), 8) << "the run held many queued files open at once";
}

// Every ticket of a run of hundreds of files is confirmed: the tickets are
// asked about a few at a time, never in one address longer than a server
// takes (8 KiB here).
TEST_F(UploadRunTest, EveryTicketOfARunOfHundredsIsConfirmed)
{
    constexpr int kCount = 600;
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("batch"))));
    QStringList titles;
    for (int n = 0; n < kCount; ++n)
        titles << QStringLiteral("batch/photo%1").arg(n, 4, 10, QLatin1Char('0'));
    const Records records = queue(titles);
    ASSERT_EQ(records.size(), kCount);
    ASSERT_TRUE(runToEnd(600000));
    closeAlerts();
    ASSERT_EQ(uploads->files().size(), size_t(kCount));
    QSet<QString> named;
    for (const auto &file : uploads->files())
        named.insert(QString::fromStdString(file.photoID));
    const auto unconfirmed = std::count_if(records.cbegin(), records.cend(), [&](const Record &record) {
        return record->uploadedID().isEmpty() || !named.contains(record->uploadedID());
    });
    EXPECT_EQ(unconfirmed, 0);
}

// A file checked at the start of a run and replaced before its turn (a
// link to a private picture put in its place while the first file goes) is
// not sent when its turn comes: it is named at the end and marked.
TEST_F(UploadRunTest, AFileReplacedAfterItWasCheckedIsNotSentAtItsTurn)
{
    const QString privatePicture = writePicture(QStringLiteral("private/secret.jpg"), {64, 48}, Qt::magenta);
    ASSERT_TRUE(QFile::setPermissions(privatePicture, QFile::ReadOwner | QFile::WriteOwner));
    QStringList titles;
    for (int n = 0; n < 8; ++n)
        titles << QStringLiteral("photo%1").arg(n);
    const Records records = queue(titles);
    ASSERT_EQ(records.size(), 8);
    const QString last = records.last()->filePath();
    std::atomic<bool> swapped{false};
    setOnUpload([&](const fakeflickr::UploadedFile &) {
        if (!swapped.exchange(true))
            swapped.store(QFile::remove(last) && QFile::link(privatePicture, last));
    });
    const QString alert = runAndReadAlert();
    setOnUpload(nullptr);
    ASSERT_TRUE(swapped.load());
    EXPECT_TRUE(alert.contains(localized("UploadNotPreparedReplaced", {QStringLiteral("photo7"), QStringLiteral("photo7.jpg")})))
        << alert.toStdString();
    closeAlerts();
    QStringList sent;
    for (const auto &file : uploads->files())
        sent << QString::fromStdString(file.fileName);
    EXPECT_EQ(sent.size(), 7);
    EXPECT_FALSE(sent.contains(QStringLiteral("photo7.jpg")));
    EXPECT_FALSE(records.last()->wasUploaded());
    EXPECT_EQ(records.last()->fileState(), upload::QueuedFileState::Replaced);
}

// The sheet shows the file that goes, read from the run's open file: a
// link to another (private) picture put in the place of the next file while
// the first goes changes neither what is sent nor what the sheet shows.
TEST_F(UploadRunTest, TheSheetShowsTheFileThatGoesNotWhatItsNameLeadsToNow)
{
    const QString privatePicture = writePicture(QStringLiteral("private/secret.jpg"), {64, 48}, Qt::green);
    ASSERT_TRUE(QFile::setPermissions(privatePicture, QFile::ReadOwner | QFile::WriteOwner));
    const QString first = writePicture(QStringLiteral("first.jpg"), {64, 48}, Qt::red);
    const QString second = writePicture(QStringLiteral("second.jpg"), {64, 48}, Qt::red);
    page->addImages({first, second});
    ASSERT_EQ(page->allImages().size(), 2);
    server.injectFault("/services/upload/", fakeflickr::Fault::delay(20000), 1);
    page->startUpload();
    // The first file's answer is held; meanwhile the second's name leads elsewhere.
    ASSERT_TRUE(waitFor([&] { return uploads->files().size() == 1; }, 20000));
    ASSERT_TRUE(QFile::remove(second) && QFile::link(privatePicture, second));
    // The second file's answer is held in turn, while the sheet is looked at.
    server.injectFault("/services/upload/", fakeflickr::Fault::delay(20000), 1);
    server.releaseDelayedReplies();
    ASSERT_TRUE(waitFor([&] { return uploads->files().size() == 2; }, 20000));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto *sheet = page->uploadStatusController();
            return sheet && sheet->statusView()->index() == 1 && !sheet->statusView()->currentPicture().isNull();
        },
        20000));
    const QImage shown = page->uploadStatusController()->statusView()->currentPicture();
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_GT(middle.red(), 200) << middle.name().toStdString();
    EXPECT_LT(middle.green(), 80) << "the sheet shows the picture the name leads to now";
    server.releaseDelayedReplies();
    ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 30000));
    closeAlerts();
    ASSERT_EQ(uploads->files().size(), 2u);
}

// A non-pro user who sent two movies this month is warned; reviewing sends
// nothing, continuing sends.
TEST_F(UploadRunTest, TheMovieWarningLetsTheUserReviewOrContinue)
{
    const QString movie = folder.filePath(QStringLiteral("clip.mp4"));
    {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(fakeflickr::movieFile()));
    }
    platform::UserDefaults::standard().setObject(
        QVariantMap{{QStringLiteral("number"), 2}, {QStringLiteral("lastUploadMonth"), QDate::currentDate().month()}},
        QStringLiteral("moviesUploaded"));
    page->addImages({QVariant::fromValue(GRVUploadImage::initWithImage(movie, QStringLiteral("clip")))});
    ASSERT_EQ(page->allImages().size(), 1);
    for (const char *answer : {"ReviewUpload", "ContinueUpload"}) {
        SCOPED_TRACE(answer);
        page->startUpload();
        QMessageBox *box = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(widget); b && b->isVisible())
                    box = b;
            return box != nullptr;
        }));
        EXPECT_EQ(box->text(), localized("manymovieswarning"));
        EXPECT_FALSE(page->uploadStatusController());
        for (QAbstractButton *button : box->buttons())
            if (button->text() == localized(answer))
                button->click();
        testsupport::spin(50);
        if (QLatin1String(answer) == QLatin1String("ReviewUpload")) {
            EXPECT_FALSE(page->uploadStatusController());
            testsupport::spin(300);
            EXPECT_TRUE(uploads->files().empty());
        } else {
            ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 30000));
            EXPECT_EQ(uploads->files().size(), 1u);
        }
    }
    platform::UserDefaults::standard().setObject(QVariantMap(), QStringLiteral("moviesUploaded"));
}

} // namespace

namespace {

// The run's own checks: those naming every ticket of a run of `count`.
std::vector<fakeflickr::LoggedRequest> runChecks(const fakeflickr::Server &server, int count)
{
    std::vector<fakeflickr::LoggedRequest> out;
    for (const auto &check : server.requestsFor("flickr.photos.upload.checkTickets"))
        if (QString::fromStdString(check.param("tickets")).split(QLatin1Char(',')).size() == count)
            out.push_back(check);
    return out;
}

// While the service still works on the files the sheet stays up, the check
// is asked again, and the window keeps answering.
TEST_F(UploadRunTest, PendingTicketsAreAskedAgainWhileTheWindowKeepsAnswering)
{
    uploads->setChecksBeforeComplete(9); // past the client's own five checks of each
    queue({"one", "two"});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    page->startUpload();
    ASSERT_TRUE(waitFor([&] { return runChecks(server, 2).size() >= 2; }, 20000));
    EXPECT_TRUE(page->uploadStatusController());
    const int ticksWhileChecking = ticks;
    ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 20000));
    settle();
    EXPECT_GE(runChecks(server, 2).size(), 3u);
    EXPECT_GT(ticksWhileChecking, 10);
    const auto files = uploads->files();
    EXPECT_EQ(page->allImages().at(0)->uploadedID(), QString::fromStdString(files[0].photoID));
    EXPECT_EQ(page->allImages().at(1)->uploadedID(), QString::fromStdString(files[1].photoID));
}

// A ticket the service failed or forgot names no photo: its record gets no
// metadata, is not marked sent and stays listed after the mode.
TEST_F(UploadRunTest, FailedAndForgottenTicketsLeaveTheirRecordsUnsent)
{
    const Records records = queue({"failed", "forgotten", "fine"});
    for (const Record &record : records)
        record->setLicense(QStringLiteral("3"));
    std::atomic<int> seen{0};
    setOnUpload([&](const fakeflickr::UploadedFile &file) {
        const int n = seen++;
        if (n == 0)
            uploads->failTicket(file.ticket);
        else if (n == 1)
            uploads->forgetTicket(file.ticket);
    });
    ASSERT_TRUE(runToEnd());
    settle();
    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_FALSE(records[0]->wasUploaded());
    EXPECT_FALSE(records[1]->wasUploaded());
    EXPECT_TRUE(records[2]->wasUploaded());
    EXPECT_TRUE(records[0]->uploadedID().isEmpty());
    EXPECT_TRUE(records[1]->uploadedID().isEmpty());
    EXPECT_EQ(paramsOf("flickr.photos.licenses.setLicense", "photo_id"),
              QStringList{QString::fromStdString(files[2].photoID)});
    page->doneAddingToSetsAndGroups();
    EXPECT_EQ(page->allImages(), (Records{records[0], records[1]}));
}

// A ticket still pending when the wait ends stays paired with its record and
// is checked before the next run sends anything.
TEST_F(UploadRunTest, ATicketPendingAtTheLimitIsCheckedBeforeTheNextRunSends)
{
    upload::UploadRun::setTicketTiming(kCheckDelayMs, 50, 400);
    uploads->setChecksBeforeComplete(1000);
    const Records first = queue({"slow"});
    first[0]->setLicense(QStringLiteral("5"));
    ASSERT_TRUE(runToEnd());
    settle();
    ASSERT_EQ(uploads->files().size(), 1u);
    const auto slow = uploads->files()[0];
    EXPECT_TRUE(first[0]->uploadedID().isEmpty());
    EXPECT_TRUE(calls("flickr.photos.licenses.setLicense").empty());
    page->doneAddingToSetsAndGroups();

    uploads->setChecksBeforeComplete(0);
    uploads->finishTicket(slow.ticket);
    const size_t checksBefore = calls("flickr.photos.upload.checkTickets").size();
    queue({"next"});
    ASSERT_TRUE(runToEnd());
    settle();
    const auto sent = calls("/services/upload/");
    ASSERT_EQ(sent.size(), 2u);
    const auto checks = calls("flickr.photos.upload.checkTickets");
    ASSERT_GT(checks.size(), checksBefore);
    EXPECT_EQ(checks[checksBefore].param("tickets"), slow.ticket);
    EXPECT_LT(checks[checksBefore].arrival, sent[1].arrival);
    EXPECT_EQ(first[0]->uploadedID(), QString::fromStdString(slow.photoID));
    EXPECT_TRUE(licencePairs().contains(QString::fromStdString(slow.photoID) + "=4"));
}

} // namespace
