// Which photo at the service is a record's when its answer was lost: only
// one that matches everything the service tells of what was sent (title,
// original format and size, date taken, upload date), never one this
// program already uploaded or matched, looked for again while the service
// has not listed it yet; and what happens around such a record: its edits
// reach the photo once it is known, its files outlast the after-upload mode,
// and a ticket that never resolves is told.
#include "tests/upload/RunFixture.h"
#include "platform/foundation/Localized.h"
#include "tests/upload/UploadTestSupport.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/SearchMethods.h"

#include <QAbstractButton>
#include <QFile>
#include <ctime>

using namespace uploadtest;
using platform::localized;
using testsupport::waitFor;

namespace {

class UploadIdentity : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        fakeflickr::installPhotoSearch(server, library);
    }
    // Sends the queue with every connection to the upload endpoint failing
    // as `fault` says, and closes the alert that ends the run.
    void sendAndLoseTheAnswer(fakeflickr::Fault::Kind fault)
    {
        fakeflickr::Fault lost;
        lost.kind = fault;
        server.injectFault("/services/upload/", lost, fault == fakeflickr::Fault::Kind::Drop ? -1 : 1);
        EXPECT_TRUE(runAndReadAlert().startsWith(localized("UploadErrOccured")));
        closeAlerts();
        server.clearFaults();
    }
    // A photo of the user's made elsewhere just now, as the service lists it.
    void addPhotoFromElsewhere(const std::string &id, const std::string &title, QSize size)
    {
        library->edit([&](fakeflickr::PhotoLibrary &lib) {
            fakeflickr::LibraryPhoto p;
            p.id = id;
            p.owner = p.ownerName = lib.options().userNsid;
            p.title = title;
            p.dateUpload = static_cast<long long>(std::time(nullptr));
            p.dateTaken = "2020-01-01 00:00:00";
            p.width = size.width();
            p.height = size.height();
            p.secret = p.originalSecret = "abcdef0123";
            p.server = "1234";
            lib.photos().insert(lib.photos().begin(), p);
        });
    }
    std::optional<fakeflickr::LibraryPhoto> photoAtService(const QString &id) const
    {
        const auto lock = std::as_const(*library).readLock();
        const fakeflickr::LibraryPhoto *p = std::as_const(*library).photo(id.toStdString());
        return p ? std::optional(*p) : std::nullopt;
    }
    QString photoOf(size_t upload) const { return QString::fromStdString(uploads->files().at(upload).photoID); }
};

// Two cameras name their pictures alike: the first is uploaded and the run
// done with; the second's answer is lost. The first photo is never taken for
// the second's, whatever the two pictures share.
TEST_F(UploadIdentity, ANamesakeUploadedEarlierIsNeverTakenForTheRecordsPhoto)
{
    struct Case {
        const char *name;
        QSize secondSize;
        fakeflickr::Fault::Kind fault;
        size_t storedByTheLostAttempt;
    };
    const Case cases[] = {
        {"the same size, the second stored before the answer was lost", {64, 48},
         fakeflickr::Fault::Kind::DropAfterBody, 1},
        {"the same size, nothing of the second stored", {64, 48}, fakeflickr::Fault::Kind::Drop, 0},
        {"another size, the second stored", {80, 60}, fakeflickr::Fault::Kind::DropAfterBody, 1},
        {"another size, nothing of the second stored", {80, 60}, fakeflickr::Fault::Kind::Drop, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page->removeAllImages();
        const size_t before = uploads->files().size();
        page->addImages({writePicture(QStringLiteral("cam1/IMG_0001.jpg"), {64, 48}, Qt::darkCyan)});
        const Record first = page->allImages().at(0);
        EXPECT_EQ(runAndReadAlert(), QString());
        ASSERT_EQ(uploads->files().size(), before + 1);
        page->doneAddingToSetsAndGroups();
        ASSERT_TRUE(page->allImages().isEmpty());

        page->addImages({writePicture(QStringLiteral("cam2/IMG_0001.jpg"), c.secondSize, Qt::darkMagenta)});
        const Record second = page->allImages().at(0);
        ASSERT_EQ(second->title(), first->title());
        second->setLicense(QStringLiteral("5"));
        sendAndLoseTheAnswer(c.fault);
        ASSERT_EQ(uploads->files().size(), before + 1 + c.storedByTheLostAttempt);

        EXPECT_EQ(runAndReadAlert(), QString());
        ASSERT_EQ(uploads->files().size(), before + 2) << "each picture is stored once";
        EXPECT_EQ(first->uploadedID(), photoOf(before));
        EXPECT_EQ(second->uploadedID(), photoOf(before + 1));
        EXPECT_NE(second->uploadedID(), first->uploadedID());
        EXPECT_FALSE(licencePairs().contains(photoOf(before) + "=4")) << "the first photo took the second's licence";
        EXPECT_TRUE(licencePairs().contains(photoOf(before + 1) + "=4"));
        page->doneAddingToSetsAndGroups();
    }
}

// An untitled picture (a pasted one goes without a title) is not matched by
// its empty title: another untitled photo uploaded meanwhile is never
// adopted; one that looks like it leaves the choice to the user.
TEST_F(UploadIdentity, AnUntitledPictureIsNeverMatchedByItsEmptyTitle)
{
    struct Case {
        const char *name;
        QSize stranger;
        bool asked;
    };
    const Case cases[] = {
        {"an untitled photo of another size", {200, 100}, false},
        {"an untitled photo of the same size and format", {64, 48}, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page->removeAllImages();
        const size_t before = uploads->files().size();
        page->addImages({writePicture(QStringLiteral("pasted%1.jpg").arg(n), {64, 48})});
        const Record record = page->allImages().at(0);
        record->setTitle(QString());
        sendAndLoseTheAnswer(fakeflickr::Fault::Kind::Drop);
        const QString stranger = QStringLiteral("4990000000%1").arg(n++);
        addPhotoFromElsewhere(stranger.toStdString(), "", c.stranger);

        page->startUpload();
        if (c.asked) {
            ASSERT_TRUE(waitFor([&] { return visibleAlertText().startsWith(localized("UploadMayHaveArrived")); },
                                30000));
            EXPECT_EQ(uploads->files().size(), before);
            ASSERT_TRUE(clickAlertButton(localized("UploadSendAgain")));
        }
        ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 30000));
        settle();
        ASSERT_EQ(uploads->files().size(), before + 1) << "the picture itself is sent";
        EXPECT_EQ(record->uploadedID(), photoOf(before));
        EXPECT_NE(record->uploadedID(), stranger);
        closeAlerts();
        page->doneAddingToSetsAndGroups();
    }
}

// The service makes the photo after it answered: one it does not list yet
// is looked for again, and found, not sent a second time.
TEST_F(UploadIdentity, APhotoListedOnlyAfterADelayIsStoredOnce)
{
    uploads->setIndexDelay(-1); // held until released below
    upload::UploadRun::setArrivalTiming(20, 60000);
    const Records records = queue({"slow to show"});
    records[0]->setLicense(QStringLiteral("3"));
    sendAndLoseTheAnswer(fakeflickr::Fault::Kind::DropAfterBody);
    ASSERT_EQ(uploads->files().size(), 1u);

    const size_t searchesBefore = calls("flickr.photos.search").size();
    page->startUpload();
    // Asked, not found, asked again: only then is the photo listed.
    ASSERT_TRUE(waitFor([&] { return calls("flickr.photos.search").size() >= searchesBefore + 2; }, 30000));
    EXPECT_EQ(uploads->files().size(), 1u);
    // Meanwhile the sheet says the run waits for the service, not that a
    // file is on its way.
    const QString waiting = platform::localized("uploadStatusConfirming", {"1", "1"});
    EXPECT_TRUE(waitFor([&] {
        const auto *sheet = page->uploadStatusController();
        return sheet && sheet->statusView()->statusText() == waiting;
    }, 10000));
    uploads->indexNow();
    ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 30000));
    settle();
    EXPECT_EQ(uploads->files().size(), 1u) << "the photo was sent twice";
    EXPECT_EQ(records[0]->uploadedID(), photoOf(0));
    EXPECT_TRUE(licencePairs().contains(photoOf(0) + "=2"));
    closeAlerts();
}

// A record waiting for its photo (its ticket pending, or its answer lost)
// takes edits: they reach the photo once it is known, privacy included.
TEST_F(UploadIdentity, EditsToARecordWaitingForItsPhotoReachThePhoto)
{
    struct Case {
        const char *name;
        bool ticketPending; // else the answer was lost
    };
    const Case cases[] = {{"its ticket pending", true}, {"its answer lost", false}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page->removeAllImages();
        const size_t before = uploads->files().size();
        const Records records = queue({QStringLiteral("waiting %1").arg(n++)});
        const Record record = records[0];
        record->setTags(QStringList{QStringLiteral("first")});
        if (c.ticketPending) {
            upload::UploadRun::setTicketTiming(kCheckDelayMs, 50, 400);
            GRVflickr::setTicketCheckPolicy(1, 30);
            uploads->setChecksBeforeComplete(100000);
            runAndReadAlert();
            closeAlerts();
            page->doneAddingToSetsAndGroups();
            ASSERT_FALSE(record->uploadTicket().isEmpty());
        } else {
            sendAndLoseTheAnswer(fakeflickr::Fault::Kind::DropAfterBody);
            ASSERT_TRUE(record->mayHaveArrivedSince().isValid());
        }
        ASSERT_EQ(uploads->files().size(), before + 1);
        ASSERT_EQ(page->allImages(), records);
        EXPECT_TRUE(page->canEdit());

        // Edited on the page while it waits.
        select({0});
        record->setTitle(QStringLiteral("A better title"));
        record->setOurDescription(QStringLiteral("Said later"));
        record->setIsPublic(0);
        record->setFamily(1);
        record->setTags(QStringList{QStringLiteral("first"), QStringLiteral("added")});
        record->setSafetyLevel(2);
        record->setHidesFromSearches(1);
        record->setContentType(2);

        if (c.ticketPending) {
            uploads->setChecksBeforeComplete(0);
            uploads->finishTicket(uploads->files().back().ticket);
        }
        EXPECT_EQ(runAndReadAlert(), QString());
        ASSERT_EQ(uploads->files().size(), before + 1) << "the photo was sent again";
        ASSERT_EQ(record->uploadedID(), photoOf(before));
        const auto photo = photoAtService(record->uploadedID());
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->title, "A better title");
        EXPECT_EQ(photo->description, "Said later");
        EXPECT_FALSE(photo->isPublic) << "the photo stayed public";
        EXPECT_TRUE(photo->isFamily);
        EXPECT_EQ(photo->tags, (std::vector<std::string>{"first", "added"}));
        EXPECT_EQ(photo->safetyLevel, 2);
        EXPECT_TRUE(photo->hidden);
        EXPECT_EQ(photo->contentType, 2);
        EXPECT_TRUE(record->sentFields().isEmpty());
        page->doneAddingToSetsAndGroups();
        upload::UploadRun::setTicketTiming(kCheckDelayMs, 50, 5000);
        GRVflickr::setTicketCheckPolicy(5, 30);
    }
}

// Done takes away only what belongs to finished records: an edited picture
// whose record is still in doubt (the question put off) stays, and is sent
// by the next run.
TEST_F(UploadIdentity, DoneKeepsTheEditedFileOfARecordNotSettled)
{
    const QString staging = QDir(caches).filePath(QStringLiteral("uploadingTemp"));
    ASSERT_TRUE(QDir().mkpath(staging));
    const QString edited = QDir(staging).filePath(QStringLiteral("rotated123.jpg"));
    ASSERT_TRUE(QFile::copy(writePicture(QStringLiteral("rotated.jpg"), {48, 64}), edited));
    page->addImages({writePicture(QStringLiteral("rotated.jpg"), {64, 48})});
    const Record record = page->allImages().at(0);
    record->setFilePath(edited); // as the image editor leaves it
    const QString leftOver = QDir(staging).filePath(QStringLiteral("abandoned.jpg"));
    ASSERT_TRUE(QFile::copy(edited, leftOver));
    sendAndLoseTheAnswer(fakeflickr::Fault::Kind::Drop);

    // The service cannot be asked; the user puts the question off, another photo goes.
    server.injectFault("flickr.photos.search", fakeflickr::Fault::drop());
    queue({"another"});
    page->startUpload();
    ASSERT_TRUE(waitFor([&] { return visibleAlertText().startsWith(localized("UploadMayHaveArrived")); }, 30000));
    ASSERT_TRUE(clickAlertButton(localized("UploadAskLater")));
    ASSERT_TRUE(waitFor([&] { return !page->uploadStatusController(); }, 30000));
    settle();
    closeAlerts();
    ASSERT_EQ(uploads->files().size(), 1u);
    page->doneAddingToSetsAndGroups();
    ASSERT_EQ(page->allImages(), Records{record});
    EXPECT_TRUE(QFileInfo::exists(edited)) << "the edited picture of a listed record was deleted";
    EXPECT_FALSE(QFileInfo::exists(leftOver)) << "a picture no record names stays";

    server.clearFaults();
    EXPECT_EQ(runAndReadAlert(), QString());
    ASSERT_EQ(uploads->files().size(), 2u);
    EXPECT_EQ(uploads->files()[1].length, static_cast<unsigned long long>(QFileInfo(edited).size()));
    EXPECT_EQ(record->uploadedID(), photoOf(1));
}

} // namespace

namespace {

// A record queued under another account than the one signed in is neither
// shown ready nor sent without one question naming both accounts; each
// answer does what it says, and nothing of theirs goes before it.
TEST_F(UploadIdentity, AnotherAccountsRecordIsNotSentWithoutTheQuestion)
{
    const auto [ours, userName] = upload::UploadImagesViewController::currentAccount();
    ASSERT_FALSE(ours.isEmpty());
    const QString ourName = userName.isEmpty() ? ours : userName; // as the question names it
    struct Case {
        const char *button; // null: Escape
        size_t sent;        // of the other account's record
        bool listed;
        bool theirsStill; // listed after the after-upload mode, kept for their account
    };
    const Case cases[] = {
        {"UploadSendToAccount", 1, true, false},
        {"UploadKeepForAccount", 0, true, true},
        {"UploadRemoveOfAccount", 0, false, false},
        {nullptr, 0, true, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button ? c.button : "Escape");
        page->removeAllImages();
        const size_t before = uploads->files().size();
        const Records records = queue({QStringLiteral("theirs %1").arg(n), QStringLiteral("ours %1").arg(n)});
        ++n;
        EXPECT_EQ(records[1]->account(), ours) << "a record goes with the account it was queued under";
        records[0]->setAccount(QStringLiteral("99999999@N00"));
        records[0]->setAccountName(QStringLiteral("somebody else"));
        page->browserView()->reloadData();
        EXPECT_EQ(page->imageBrowserItemAtIndex(page->browserView(), 0)->imageSubtitle(),
                  localized("UploadStateOtherAccount", {QStringLiteral("somebody else")}));

        page->startUpload();
        ASSERT_TRUE(waitFor([&] { return visibleAlert() != nullptr; }, 10000));
        const QString question = visibleAlertText();
        EXPECT_TRUE(question.contains(QStringLiteral("somebody else"))) << question.toStdString();
        EXPECT_TRUE(question.contains(ourName)) << question.toStdString();
        testsupport::spin(100);
        EXPECT_EQ(uploads->files().size(), before) << "nothing goes before the answer";
        EXPECT_FALSE(page->uploadStatusController());
        if (c.button) {
            const QString label = QLatin1String(c.button) == QLatin1String("UploadSendToAccount")
                                      ? localized(c.button, {ourName})
                                  : QLatin1String(c.button) == QLatin1String("UploadKeepForAccount")
                                      ? localized(c.button, {QStringLiteral("somebody else")})
                                      : localized(c.button);
            ASSERT_TRUE(clickAlertButton(label)) << label.toStdString();
        } else {
            QTest::keyClick(visibleAlert(), Qt::Key_Escape);
        }
        ASSERT_TRUE(waitFor([&] { return !visibleAlert() && !page->uploadStatusController(); }, 30000));
        settle();
        QStringList titles;
        for (size_t i = before; i < uploads->files().size(); ++i)
            titles << QString::fromStdString(uploads->files()[i].field("title"));
        QStringList expected{QStringLiteral("ours %1").arg(n - 1)};
        if (c.sent)
            expected.prepend(QStringLiteral("theirs %1").arg(n - 1));
        EXPECT_EQ(titles, expected);
        EXPECT_EQ(page->allImages().contains(records[0]), c.listed);
        EXPECT_EQ(upload::UploadImagesViewController::isOfAnotherAccount(*records[0]), c.sent == 0);
        closeAlerts();
        page->doneAddingToSetsAndGroups();
        EXPECT_EQ(page->allImages().contains(records[0]), c.theirsStill);
    }
}

} // namespace
