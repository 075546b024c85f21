// The after-upload panel's actions: the sets and groups dialogs with their
// placeholder photos, mail, tweets and the service's batch-edit page.
#include "tests/upload/RunFixture.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "organise/AddToSetsWindowController.h"
#include "platform/foundation/Localized.h"
#include "platform/system/Workspace.h"

#include <QMenu>
#include <QTimer>
#include <QUrlQuery>
#include <mutex>

using namespace uploadtest;
using platform::localized;
using testsupport::waitFor;

namespace {

class AfterUpload : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        previousOpener = platform::workspace::setOpenerForTesting([this](const QUrl &url) {
            std::lock_guard lock(openedMutex);
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        platform::workspace::setOpenerForTesting(previousOpener);
        RunFixture::TearDown();
    }
    // Sends two files and waits for the after-upload mode.
    void sendTwo()
    {
        records = queue({"first", "second"});
        ASSERT_TRUE(runToEnd());
        settle();
        ASSERT_FALSE(page->canEdit());
        ids = QStringList{records[0]->uploadedID(), records[1]->uploadedID()};
        ASSERT_FALSE(ids[0].isEmpty());
        ASSERT_FALSE(ids[1].isEmpty());
    }
    QList<QUrl> openedURLs()
    {
        std::lock_guard lock(openedMutex);
        return opened;
    }

    Records records;
    QStringList ids;
    platform::workspace::Opener previousOpener;
    std::mutex openedMutex;
    QList<QUrl> opened;
};

TEST_F(AfterUpload, TheMailNamesEveryUploadedPhotoAndTheBatchEditPageJoinsThem)
{
    sendTwo();
    select({});
    page->writeEmail();
    page->showOnFlickr();
    const QList<QUrl> urls = openedURLs();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].scheme(), QStringLiteral("mailto"));
    const QUrlQuery mail(urls[0].query(QUrl::FullyEncoded));
    EXPECT_EQ(mail.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              localized("flickrNotifyFriendSubject", {client->username()}));
    const QString body = mail.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    for (const QString &id : ids)
        EXPECT_TRUE(body.contains(service::webURL(QStringLiteral("/photos/%1/%2").arg(client->userID(), id))))
            << body.toStdString();
    EXPECT_TRUE(body.startsWith(localized("flickrNotifyFriendBodyOpeningEntirePhotostream")));
    EXPECT_EQ(urls[1].toString(),
              service::webURL(QStringLiteral("/tools/uploader_edit.gne?ids=%1,%2").arg(ids[0], ids[1])));
}

TEST_F(AfterUpload, TheShareMenuAndTheTweetOfOnePhoto)
{
    sendTwo();
    select({1});
    page->share(nullptr);
    ASSERT_TRUE(page->shareMenu());
    QStringList titles;
    for (QAction *action : page->shareMenu()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{localized("SendMailUpload"), localized("TwitterShareUploadSelectedItem")}));
    delete page->shareMenu();

    page->twitterIt();
    EXPECT_EQ(handOver.calls, QStringList{"poster"});
    ASSERT_TRUE(waitFor([&] { return !handOver.messages.isEmpty(); }));
    const QString code = GenerallyAccessible::base58EncodedValue(ids[1].toULongLong());
    EXPECT_EQ(handOver.messages.first(),
              localized("twitterMessageOnePicUpload",
                        {QStringLiteral("second"), service::shortLinkURL(QStringLiteral("/p/") + code)}));
}

// Without a selection the tweet names the photostream by its short address,
// asked for on a worker: a slow shortener never stops the window.
TEST_F(AfterUpload, ASlowShortenerKeepsTheWindowGoingAndThePosterGetsTheText)
{
    sendTwo();
    select({});
    server.injectFault("/api.php", fakeflickr::Fault::delay(5000));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    page->twitterIt();
    EXPECT_EQ(handOver.calls, QStringList{"poster"});
    ASSERT_TRUE(waitFor([&] { return !handOver.messages.isEmpty(); }, 30000));
    EXPECT_GT(ticks, 20);
    EXPECT_TRUE(handOver.messages.first().startsWith(
        localized("twitterMessageOurPhotostreamUpload", {QString()})))
        << handOver.messages.first().toStdString();
    EXPECT_TRUE(handOver.messages.first().contains(QString::fromStdString(server.baseUrl()) + QStringLiteral("/s/")));
}

// The sets dialog shows the first selected photo from a copy of its file in
// the picture cache; every chosen set gets every selected photo.
TEST_F(AfterUpload, TheSetsDialogShowsTheFileAndEverySetGetsEveryPhoto)
{
    sendTwo();
    select({0, 1});
    page->addToPhotosets();
    ASSERT_TRUE(page->setsDialog());
    const QString medium = GRVflickrPhoto::justUploadedPhoto(ids[0], client->username(), client->userID())->mediumPath();
    QFile staged(medium), original(records[0]->filePath());
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(staged.readAll(), original.readAll());

    organise::PhotoSets sets;
    for (const auto &set : library->sets())
        if (set.owner == peopletest::kMe.toStdString() && sets.size() < 3)
            sets << GRVflickrPhotoSet::photoSetWithSetID(QString::fromStdString(set.id));
    ASSERT_EQ(sets.size(), 3);
    page->addToSetsWindowControllerWantsToAddToSets(page->setsDialog(), sets, 3);
    EXPECT_FALSE(page->setsDialog());
    settle();
    EXPECT_EQ(calls("flickr.photosets.addPhoto").size(), 6u);
}

// A set made in the sets dialog of the after-upload panel reaches the owner
// as soon as the service has made it, before the owner is asked to read the
// sets again; a chosen set that was there before is not reported as made.
TEST_F(AfterUpload, ASetMadeFromThePanelReachesTheOwnerAtOnce)
{
    sendTwo();
    QString existingID;
    {
        const auto lock = library->readLock(); // the fake's threads write the library
        for (const auto &set : library->sets())
            if (existingID.isEmpty() && set.owner == peopletest::kMe.toStdString())
                existingID = QString::fromStdString(set.id);
    }
    ASSERT_FALSE(existingID.isEmpty());
    owner.ownSets = {GRVflickrPhotoSet::photoSetWithSetID(existingID)};
    select({0, 1});
    page->addToPhotosets();
    organise::AddToSetsWindowController *dialog = page->setsDialog();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->availableRows().size(), 1);
    dialog->availableRows().first()->setChosen(true);
    dialog->createNewSet();
    dialog->titleField()->setStringValue(QStringLiteral("Harbour"));
    dialog->descView()->setPlainText(QStringLiteral("By the sea"));
    dialog->doCreateNewSet();
    owner.calls.clear();
    dialog->acceptAddToSet();
    ASSERT_TRUE(waitFor([&] { return owner.calls.contains(QStringLiteral("reloadSets")); }, 10000));

    EXPECT_EQ(owner.calls.filter(QStringLiteral("Set")), (QStringList{"didCreateNewSet", "reloadSets"}));
    ASSERT_TRUE(owner.createdSet);
    EXPECT_NE(owner.createdSet->setID(), existingID);
    EXPECT_EQ(owner.createdSet->title(), QStringLiteral("Harbour"));
    EXPECT_EQ(owner.createdSet->setDescription(), QStringLiteral("By the sea"));
    EXPECT_EQ(owner.createdSet->primary(), ids[0]);
    EXPECT_EQ(page->setToAddTo(), owner.createdSet);
    const auto lock = library->readLock();
    const auto made = std::find_if(library->sets().cbegin(), library->sets().cend(), [&](const auto &set) {
        return QString::fromStdString(set.id) == owner.createdSet->setID();
    });
    ASSERT_NE(made, library->sets().cend());
    EXPECT_EQ(made->title, "Harbour");
    EXPECT_EQ(made->photos.front(), ids[0].toStdString());
}

// A set list the service reports to the page is kept as it came.
TEST_F(AfterUpload, ASetListReportedToThePageIsKept)
{
    QStringList expected;
    {
        const auto lock = library->readLock();
        for (const auto &set : library->sets())
            if (set.owner == peopletest::kMe.toStdString())
                expected << QString::fromStdString(set.id);
    }
    ASSERT_FALSE(expected.isEmpty());
    fakeflickr::installLibraryLists(server, library);
    client->flickrRetrievePhotoSetsForUserWithUserID(client->userID(), page.get());
    ASSERT_TRUE(waitFor([&] { return !page->sets().isEmpty(); }, 10000));
    QStringList kept;
    for (const auto &set : page->sets())
        kept << set->setID();
    kept.sort();
    expected.sort();
    EXPECT_EQ(kept, expected);
}

} // namespace
