// Lists merged from several replies: the recent activity on the user's photos
// and the contacts' recent photos, against the fake service.
#include "client/GRVReplyCaches.h"
#include "client/GRVflickrComment.h"
#include "client/GRVflickrPhoto.h"
#include "platform/foundation/Clock.h"
#include "tests/client/PeopleFixture.h"

#include <QRegularExpression>

#include <set>

using namespace peopletest;
using testsupport::waitFor;

namespace {

const QString kActivity = QStringLiteral("flickrRecentlyUpdatedUserPhotosWithTimeframe");
const QString kContacts = QStringLiteral("flickrRecentPhotosOfContacts");
// Page 2 of the contacts' photos, when delivered ahead of being asked for, comes under this name,
// so a receiver can tell it from the page it wanted.
const QString kContactsPreload = QStringLiteral("flickrRecentPhotosOfContactsPreload");


// The record hands its comments out as variants, and each is unwrapped here in order. A variant
// holding another type would come out as a null pointer.
QList<std::shared_ptr<GRVflickrComment>> commentsOf(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    QList<std::shared_ptr<GRVflickrComment>> out;
    for (const QVariant &v : photo->comments())
        out.append(v.value<std::shared_ptr<GRVflickrComment>>());
    return out;
}

// The photo identifiers of a photo-list reply.
std::set<std::string> idsIn(const std::string &reply)
{
    std::set<std::string> out;
    // Matches only where the identifier is the first attribute of a photo element and takes what
    // stands up to the next quote. The set drops repeats and order, so it serves to compare
    // membership only.
    static const QRegularExpression id(QStringLiteral("<photo id=\"([^\"]+)\""));
    for (auto it = id.globalMatch(QString::fromStdString(reply)); it.hasNext();)
        out.insert(it.next().captured(1).toStdString());
    return out;
}

// Signs the user in, installs the library and fetches the user's own record before each test. The
// name in that record matters to the activity tests, where items without an owner name are given
// it.
class MergedListsTest : public SignedInFixture {
protected:
    void SetUp() override
    {
        SignedInFixture::SetUp();
        library = installLibrary();
        // The signed-in user's record, with the user name.
        client->detachNewThread([c = client.get()] { c->retrieveUs(); });
        settle();
        ASSERT_EQ(client->username(), QStringLiteral("glimmora tester"));
        // The requests made while signing in are forgotten, so each test counts from zero.
        server.clearLog();
    }
    void TearDown() override
    {
        // The clock's offset is not part of the fixture, so one left standing would carry over
        // into the tests that run after this one.
        platform::clock::setOffsetForTesting(0);
        SignedInFixture::TearDown();
    }

    bool contactsCacheIsNull()
    {
        return client->withCaches([](GRVReplyCaches &c) { return c.isNull(GRVCache::contactsRecentResponse); });
    }

    // Answers the contacts' photos with 50 photos of the library's own for
    // each of the four kinds, none in two replies: 200 in all.
    void serveTwoHundredDistinctPhotos()
    {
        fakeflickr::MethodSpec spec;
        // The handler holds a share in the library of its own, so the photos stay alive for as
        // long as the method is installed.
        spec.handler = [lib = library](const fakeflickr::MethodCall &c) {
            // Turns the two flags into a number from 0 to 3 that picks a block of 50 photos. With
            // both flags set the kind is 3, and the reply holds photos 150 to 199. The library
            // therefore needs at least 200 photos, and the count asked for is not looked at.
            const int kind = (c.param("just_friends") == "1" ? 1 : 0) + (c.param("single_photo") == "1" ? 2 : 0);
            std::string inner = "<photos>\n";
            for (int i = 0; i < 50; ++i)
                inner += "\t" + fakeflickr::PhotoLibrary::photoLine(lib->photos().at(size_t(kind * 50 + i)),
                                                                    c.server.baseUrl()) + "\n";
            inner += "</photos>\n";
            fakeflickr::Reply r;
            r.body = fakeflickr::rspOk(inner);
            return r;
        };
        server.setMethod("flickr.photos.getContactsPhotos", spec);
    }

    // Held as const: the tests here read the library for what to expect and do not change it.
    std::shared_ptr<const fakeflickr::PhotoLibrary> library;
};

} // namespace

// ---- recent activity ----------------------------------------------------------

TEST_F(MergedListsTest, ActivityMergesBothRepliesWithEachItemsOwnFieldsAndComments)
{
    client->flickrRecentlyUpdatedUserPhotosWithTimeframe(QStringLiteral("10000d"), QStringLiteral("50"),
                                                          QStringLiteral("1"));
    ASSERT_TRUE(waitForOutcomes(kActivity));
    // Settling before the log is read lets a further request show up in the count.
    settle();

    // REST calls only: the comment authors' icons are fetched besides.
    const auto requests = server.requestsFor("/services/rest");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].param("method"), "flickr.activity.userPhotos");
    EXPECT_EQ(requests[0].param("timeframe"), "10000d");
    EXPECT_EQ(requests[0].param("per_page"), "50");
    EXPECT_EQ(requests[0].param("page"), "1");
    EXPECT_EQ(requests[0].param("extras"), GRVflickr::extrasString().toStdString());
    EXPECT_EQ(requests[1].param("method"), "flickr.activity.userComments");
    // The second request carries no timeframe, page or extras. Counting its parameters is what
    // shows that, as the check below looks at one value only.
    EXPECT_EQ(requests[1].params.size(), 3u); // method, format and per_page
    EXPECT_EQ(requests[1].param("per_page"), "50");

    ASSERT_TRUE(delegate.errors.isEmpty());
    ASSERT_EQ(delegate.resultsNamed(kActivity).size(), 1);
    const QVariant result = delegate.resultsNamed(kActivity)[0].value;
    const auto photos = photosOf(result);
    const QString count = QString::number(photos.size());
    // The four texts are the page, the number of pages, the photos per page and the total. All the
    // activity makes one page, so the last two are the same number.
    EXPECT_EQ(pagingOf(result), (QStringList{QStringLiteral("1"), QStringLiteral("1"), count, count}));

    int own = 0, others = 0, tomAndJerry = 0;
    for (const auto &photo : photos) {
        // What to expect is looked up by the photo's own identifier, so the order in which the two
        // replies were merged does not matter to the checks.
        const fakeflickr::LibraryPhoto *p = library->photo(photo->photoID().toStdString());
        ASSERT_TRUE(p) << photo->photoID().toStdString();
        SCOPED_TRACE(p->id);
        // Every field from the item itself, never from its neighbour.
        EXPECT_EQ(photo->secret().toStdString(), p->secret);
        EXPECT_EQ(photo->server().toStdString(), p->server);
        EXPECT_EQ(photo->farm(), QString::number(p->farm));
        EXPECT_EQ(photo->ownerID().toStdString(), p->owner);
        if (p->owner == kMe.toStdString()) {
            ++own; // these items carry no owner name: the signed-in user's
            EXPECT_EQ(photo->owner(), client->username());
        } else {
            ++others;
            EXPECT_EQ(photo->owner().toStdString(), p->ownerName);
        }
        // Four sizes are made for each photo, and the first is the one whose address ends in _s.
        EXPECT_EQ(photo->imageURLs().size(), 4);
        EXPECT_EQ(photo->imageURLs().at(0).url,
                  QString::fromStdString(fakeflickr::PhotoLibrary::pictureURL(*p, server.baseUrl(), "_s")));
        // Comment events become the photo's comments.
        const auto comments = commentsOf(photo);
        const auto expected = library->commentsOf(p->id);
        // The sizes have to agree before the loop, which pairs the two lists by index and would
        // otherwise run past the shorter one.
        ASSERT_EQ(size_t(comments.size()), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(comments[int(i)]->authorID().toStdString(), expected[i]->author);
            EXPECT_EQ(comments[int(i)]->idOfPhotoCommentBelongsTo(), photo->photoID());
            EXPECT_EQ(comments[int(i)]->dateAdded().toSecsSinceEpoch(), expected[i]->dateCreate);
            // The comment's text already holds an escaped ampersand in the library, and the user
            // is to see a plain one. The counter shows that such a comment was really met.
            if (expected[i]->text == "Tom &amp; Jerry would approve") {
                ++tomAndJerry;
                EXPECT_EQ(comments[int(i)]->content(), QStringLiteral("Tom & Jerry would approve"));
            }
            if (expected[i]->text == "Nice <b>shot</b>!") {
                EXPECT_EQ(comments[int(i)]->content(), QStringLiteral("Nice shot!"));
            }
        }
    }
    // These guard the loop above: with an empty list it would have checked nothing and still
    // passed. At least two of the user's own photos are needed for fields to be mixed up between
    // them.
    EXPECT_GT(own, 1);
    EXPECT_GT(others, 0);
    EXPECT_GT(tomAndJerry, 0);

    // Within the hour: from the cache.
    client->flickrRecentlyUpdatedUserPhotosWithTimeframe(QStringLiteral("10000d"), QStringLiteral("50"),
                                                          QStringLiteral("1"));
    ASSERT_TRUE(waitForOutcomes(kActivity, 2));
    settle();
    // Still the two requests of the first call, while the second delivers as many photos as
    // before.
    EXPECT_EQ(server.requestsFor("/services/rest").size(), 2u);
    EXPECT_EQ(photosOf(delegate.resultsNamed(kActivity)[1].value).size(), photos.size());
}

TEST_F(MergedListsTest, AnActivityItemIsReadWithinItselfWhateverItsShape)
{
    // Three shapes in one text. The first item has no owner name, one comment with text, one
    // without, and one placed after the activity. The second has its attributes in another order,
    // no owner and no activity. The third breaks off inside its title, without closing tags.
    const QString text = QStringLiteral(
        "<item type=\"photo\" id=\"1\" owner=\"o1\" secret=\"s1\" server=\"10\" farm=\"2\" comments=\"2\">\n"
        "<title>T &amp;amp; 1</title>\n<activity>\n"
        "<event type=\"comment\" commentid=\"c1\" user=\"u1\" username=\"Ann\" dateadded=\"1300000000\">"
        "Nice &lt;b&gt;shot&lt;/b&gt;!</event>\n"
        "<event type=\"comment\" commentid=\"c2\" user=\"u2\" username=\"Bob\" dateadded=\"1300000100\"></event>\n"
        "</activity>\n"
        "<event type=\"comment\" user=\"u3\" username=\"Eve\" dateadded=\"1\">after the activity</event>\n"
        "</item>\n"
        "<item type=\"photo\" farm=\"3\" server=\"20\" secret=\"s2\" id=\"2\" ownername=\"Zed\">\n"
        "<title>Two</title>\n</item>\n"
        "<item type=\"photo\" id=\"3\" owner=\"o3\" secret=\"s3\" server=\"30\" farm=\"4\">\n<title>cut short");
    // The text is handed straight to the parser, so no request, cache or receiver plays a part.
    const QVariantList result = client->parsedRecentActivity(text);
    const auto photos = photosOf(result);
    ASSERT_EQ(photos.size(), 3);
    EXPECT_EQ(pagingOf(result), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("3"),
                                             QStringLiteral("3")}));

    // The first item lacks an owner name, and the next such attribute in the text belongs to the
    // second item. A search not stopped at the item's end would bring back Zed.
    EXPECT_EQ(photos[0]->owner(), QStringLiteral("glimmora tester")); // not the next item's "Zed"
    EXPECT_EQ(photos[0]->ownerID(), QStringLiteral("o1"));
    // The title is escaped twice in the text: the first decoding leaves an escaped ampersand, the
    // second the plain one.
    EXPECT_EQ(photos[0]->title(), QStringLiteral("T & 1"));
    EXPECT_EQ(photos[0]->photowebsite(), QUrl(service::webURL(QStringLiteral("/photos/o1/1"))));
    // The items say nothing about who may see or download the photo, and all of these flags come
    // out set.
    EXPECT_TRUE(photos[0]->isPublic() && photos[0]->isFriend() && photos[0]->isFamily());
    EXPECT_TRUE(photos[0]->canBeDownloaded());
    const auto comments = commentsOf(photos[0]); // the empty one and the one after the activity are left out
    ASSERT_EQ(comments.size(), 1);
    // The tags arrive escaped, so they have to be decoded before they can be recognised and
    // removed.
    EXPECT_EQ(comments[0]->content(), QStringLiteral("Nice shot!"));
    EXPECT_EQ(comments[0]->author(), QStringLiteral("Ann"));
    EXPECT_EQ(comments[0]->commentID(), QStringLiteral("c1"));
    EXPECT_EQ(comments[0]->authorID(), QStringLiteral("u1"));
    EXPECT_EQ(comments[0]->dateAdded(), QDateTime::fromSecsSinceEpoch(1300000000, Qt::UTC));

    EXPECT_EQ(photos[1]->photoID(), QStringLiteral("2"));
    EXPECT_EQ(photos[1]->owner(), QStringLiteral("Zed"));
    EXPECT_EQ(photos[1]->ownerID(), kMe); // no owner: the signed-in user
    EXPECT_EQ(photos[1]->secret(), QStringLiteral("s2"));
    const QList<GRVSizeEntry> sizes = photos[1]->imageURLs();
    ASSERT_EQ(sizes.size(), 4);
    // The address is the farm's base for farm 3, then the server 20, then identifier and secret
    // joined as 2_s2 with the ending _s for the square. The medium size below has no ending.
    EXPECT_EQ(sizes[0], GRVSizeEntry(QStringLiteral("Square"), QStringLiteral("75"), QStringLiteral("75"),
                                     service::staticFarmURL(3) + QStringLiteral("20/2_s2_s.jpg")));
    EXPECT_EQ(sizes[3], GRVSizeEntry(QStringLiteral("Medium"), QStringLiteral("500"), QStringLiteral("500"),
                                     service::staticFarmURL(3) + QStringLiteral("20/2_s2.jpg")));
    EXPECT_TRUE(commentsOf(photos[1]).isEmpty());

    EXPECT_EQ(photos[2]->secret(), QStringLiteral("s3"));
    // The title never closes, so it stays null, while the attributes of the opening tag are still
    // read in full.
    EXPECT_TRUE(photos[2]->title().isNull());
}

TEST_F(MergedListsTest, ActivityFailuresAreReportedAndHalfAListIsNotKept)
{
    // A reply lost on a connection kept from before is asked for anew. That retry would use up a
    // fault meant for one request, and the loss under test would not be seen.
    noKeptConnections();
    const auto call = [&] {
        client->flickrRecentlyUpdatedUserPhotosWithTimeframe(QStringLiteral("10000d"), QStringLiteral("50"),
                                                              QString());
    };
    // The comments reply lost: the photos' items are shown, and asked for again next time.
    server.injectFault("flickr.activity.userComments", fakeflickr::Fault::drop(), 1);
    call();
    ASSERT_TRUE(waitForOutcomes(kActivity, 1));
    settle();
    ASSERT_EQ(delegate.resultsNamed(kActivity).size(), 1);
    // Photos of other people come in through the comments reply alone, so with that one lost every
    // photo left is the user's.
    for (const auto &photo : photosOf(delegate.resultsNamed(kActivity)[0].value))
        EXPECT_EQ(photo->ownerID(), kMe);
    call();
    ASSERT_TRUE(waitForOutcomes(kActivity, 2));
    settle();
    // Two calls, two requests: had the half list been kept, the second call would have been
    // answered from it.
    EXPECT_EQ(server.requestsFor("flickr.activity.userPhotos").size(), 2u);

    // In the first row the two replies fail with different texts, and the expected error is that
    // of the first. In the second neither reply arrives.
    const struct {
        fakeflickr::Fault first, second;
        QString error;
    } cases[] = {
        {fakeflickr::Fault::serviceError(99, "Insufficient permissions"), fakeflickr::Fault::serviceError(1, "other"),
         QStringLiteral("Insufficient permissions")},
        {fakeflickr::Fault::drop(), fakeflickr::Fault::drop(), QStringLiteral("noresponse")},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.error.toStdString());
        delegate.errors.clear();
        // The second call above got both replies and its list was kept. Without emptying, the
        // rounds here would be answered from it and meet no fault.
        client->emptyOwnRecentCache();
        server.injectFault("flickr.activity.userPhotos", k.first, 1);
        server.injectFault("flickr.activity.userComments", k.second, 1);
        call();
        // Results from the calls above are still counted under this name, so the wait is for an
        // error, the list of which was just cleared.
        ASSERT_TRUE(waitFor([&] { return !delegate.errors.isEmpty(); }, 20000));
        settle();
        ASSERT_EQ(delegate.errorsNamed(kActivity).size(), 1);
        EXPECT_EQ(delegate.errorsNamed(kActivity)[0].value.toString(), k.error);
        EXPECT_TRUE(client->withCaches([](GRVReplyCaches &c) { return c.keys(GRVCache::ownRecentDict); }).isEmpty());
    }
}

// ---- the contacts' recent photos -------------------------------------------

TEST_F(MergedListsTest, FourContactRepliesAreMergedWithoutRepeats)
{
    // The first four arguments do not steer what is asked: 10 is passed first, yet each request
    // below asks for 50, and all four kinds are asked for whatever the flags say.
    client->flickrRecentPhotosOfContacts(QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("1"),
                                         QStringLiteral("1"), QString());
    ASSERT_TRUE(waitForOutcomes(kContacts));
    settle();

    const auto requests = server.requestsFor("flickr.photos.getContactsPhotos");
    ASSERT_EQ(requests.size(), 4u);
    // Each pair is just_friends and single_photo, in the order in which the requests are expected.
    const std::pair<const char *, const char *> kinds[] = {{"0", "0"}, {"1", "0"}, {"0", "1"}, {"1", "1"}};
    std::set<std::string> all;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].param("count"), "50");
        EXPECT_EQ(requests[i].param("include_self"), "0");
        EXPECT_EQ(requests[i].param("just_friends"), kinds[i].first);
        EXPECT_EQ(requests[i].param("single_photo"), kinds[i].second);
        EXPECT_EQ(requests[i].param("extras"), GRVflickr::extrasString().toStdString());
        // The fake service's own answer for the same flags is worked out again, and the union of
        // the four is what the merged list has to hold.
        const auto ids = idsIn(fakeflickr::contactsPhotos(*library, kMe.toStdString(), 50, kinds[i].first[0] == '1',
                                                          kinds[i].second[0] == '1', false, server.baseUrl()));
        all.insert(ids.begin(), ids.end());
    }
    // Four replies of 50 hold 200 photos at most. Fewer different ones prove that some repeat;
    // otherwise the check for repeats below would have nothing to find.
    ASSERT_LT(all.size(), 200u); // the replies share photos

    ASSERT_EQ(delegate.resultsNamed(kContacts).size(), 1);
    const QVariant result = delegate.resultsNamed(kContacts)[0].value;
    std::set<std::string> listed;
    for (const auto &photo : photosOf(result)) {
        const bool added = listed.insert(photo->photoID().toStdString()).second;
        EXPECT_TRUE(added) << "listed twice: " << photo->photoID().toStdString();
    }
    EXPECT_EQ(listed, all);
    // A page holds 100 photos, so a single page is right only while the union is no larger than
    // that.
    EXPECT_EQ(pagingOf(result), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("100"),
                                             QString::number(all.size())}));
}

TEST_F(MergedListsTest, TwoHundredContactPhotosMakeTwoPagesAndAThirdPageMergesAnew)
{
    serveTwoHundredDistinctPhotos();
    client->flickrRecentPhotosOfContacts(QString(), QString(), QString(), QString(), QStringLiteral("1"));
    // The preload is waited for, not the page itself, as both are examined below.
    ASSERT_TRUE(waitForOutcomes(kContactsPreload));
    settle();
    EXPECT_EQ(server.requestsFor("flickr.photos.getContactsPhotos").size(), 4u);
    ASSERT_EQ(delegate.resultsNamed(kContacts).size(), 1);
    const QVariant first = delegate.resultsNamed(kContacts)[0].value;
    EXPECT_EQ(photosOf(first).size(), 100);
    // Four blocks of 50 without repeats are 200 photos, at 100 a page two pages.
    EXPECT_EQ(pagingOf(first), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("100"),
                                            QStringLiteral("200")}));
    ASSERT_EQ(delegate.resultsNamed(kContactsPreload).size(), 1);
    EXPECT_EQ(pagingOf(delegate.resultsNamed(kContactsPreload)[0].value).first(), QStringLiteral("2"));
    // Photo 0 belongs to the reply with neither flag set, so that reply leads the merge.
    EXPECT_EQ(photosOf(first).first()->photoID().toStdString(), library->photos().at(0).id);

    // Page 2 from the cache, without a preload.
    client->flickrRecentPhotosOfContacts(QString(), QString(), QString(), QString(), QStringLiteral("2"));
    ASSERT_TRUE(waitForOutcomes(kContacts, 2));
    settle();
    EXPECT_EQ(server.requestsFor("flickr.photos.getContactsPhotos").size(), 4u);
    EXPECT_EQ(pagingOf(delegate.resultsNamed(kContacts)[1].value).first(), QStringLiteral("2"));
    // Page 2 is the last, so no page follows it to be delivered ahead, and the count stays at the
    // one from the first call.
    EXPECT_EQ(delegate.resultsNamed(kContactsPreload).size(), 1);

    // Page 3 lies beyond the merge: merged anew, and there is no such page.
    client->flickrRecentPhotosOfContacts(QString(), QString(), QString(), QString(), QStringLiteral("3"));
    ASSERT_TRUE(waitForOutcomes(kContacts, 3));
    settle();
    // Four requests from the first call and four from this one. The new merge again has two pages,
    // so asking for the third ends in an error.
    EXPECT_EQ(server.requestsFor("flickr.photos.getContactsPhotos").size(), 8u);
    ASSERT_EQ(delegate.errorsNamed(kContacts).size(), 1);
    EXPECT_EQ(delegate.errorsNamed(kContacts)[0].value.toString(), QStringLiteral("noresponse"));
}

TEST_F(MergedListsTest, WithoutRepliesNothingIsKeptAndPartOfTheRepliesIsShownButNotKept)
{
    noKeptConnections();
    // No reply at all: "noresponse", and nothing cached. Every request is
    // dropped, a retry's too: a connection the start's own requests still
    // held may be taken again, and a reply lost on it is asked for anew.
    server.injectFault("flickr.photos.getContactsPhotos", fakeflickr::Fault::drop());
    client->flickrRecentPhotosOfContacts(QString(), QString(), QString(), QString(), QString());
    ASSERT_TRUE(waitForOutcomes(kContacts));
    settle();
    server.clearFaults();
    // Retries can take this above four, so the later count is measured from here and not from a
    // fixed number.
    const size_t askedWithoutReplies = server.requestsFor("flickr.photos.getContactsPhotos").size();
    EXPECT_GE(askedWithoutReplies, 4u);
    ASSERT_EQ(delegate.errorsNamed(kContacts).size(), 1);
    EXPECT_EQ(delegate.errorsNamed(kContacts)[0].value.toString(), QStringLiteral("noresponse"));
    EXPECT_TRUE(delegate.resultsNamed(kContacts).isEmpty());
    EXPECT_TRUE(contactsCacheIsNull());

    // One reply lost: the other three are shown, and asked for again next time.
    serveTwoHundredDistinctPhotos();
    // One of the four replies is lost, which leaves three blocks of 50: a total of 150.
    server.injectFault("flickr.photos.getContactsPhotos", fakeflickr::Fault::drop(), 1);
    client->flickrRecentPhotosOfContacts(QString(), QString(), QString(), QString(), QString());
    ASSERT_TRUE(waitForOutcomes(kContacts, 2));
    settle();
    ASSERT_EQ(delegate.resultsNamed(kContacts).size(), 1);
    EXPECT_EQ(pagingOf(delegate.resultsNamed(kContacts)[0].value).last(), QStringLiteral("150"));
    EXPECT_TRUE(contactsCacheIsNull());
    client->flickrRecentPhotosOfContacts(QString(), QString(), QString(), QString(), QString());
    ASSERT_TRUE(waitForOutcomes(kContacts, 3));
    settle();
    // Two calls of four requests each since the number was noted: the incomplete merge was not
    // kept, so the second call had to ask for everything again.
    EXPECT_EQ(server.requestsFor("flickr.photos.getContactsPhotos").size(), askedWithoutReplies + 8);
    EXPECT_EQ(pagingOf(delegate.resultsNamed(kContacts)[1].value).last(), QStringLiteral("200"));
    EXPECT_FALSE(contactsCacheIsNull());

    // A service error in any reply fails the list and drops what was kept.
    server.injectFault("flickr.photos.getContactsPhotos", fakeflickr::Fault::serviceError(99, "Insufficient permissions"), 1);
    // The complete merge just kept would answer the next call, and the service error would never
    // be met.
    client->emptyContactsRecentCache();
    client->flickrRecentPhotosOfContacts(QString(), QString(), QString(), QString(), QString());
    ASSERT_TRUE(waitForOutcomes(kContacts, 4));
    settle();
    // Errors add up over the whole test: the first is the noresponse from the start, the second
    // this one.
    ASSERT_EQ(delegate.errorsNamed(kContacts).size(), 2);
    EXPECT_EQ(delegate.errorsNamed(kContacts)[1].value.toString(), QStringLiteral("Insufficient permissions"));
    EXPECT_TRUE(contactsCacheIsNull());
}

TEST_F(MergedListsTest, ASettingsSaveGoesOnWhileTheContactsAreAskedFor)
{
    server.injectFault("flickr.photos.getContactsPhotos", fakeflickr::Fault::delay(1000));
    client->flickrRecentPhotosOfContacts(QString(), QString(), QString(), QString(), QString());
    // Waits until the first request has reached the service, so that the save falls into the time
    // its reply is held back.
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.photos.getContactsPhotos") >= 1; }, 20000));
    // The save takes the client lock; the four calls hold it only to look up and store.
    client->writeFlickrSettingsToUserDefaults();
    // The four requests go out one after another. A count still at 1 after the save shows that the
    // save did not have to wait for the delayed reply.
    EXPECT_EQ(countOf("flickr.photos.getContactsPhotos"), 1u);
    EXPECT_TRUE(delegate.resultsNamed(kContacts).isEmpty());
    ASSERT_TRUE(waitForOutcomes(kContacts));
    settle();
    EXPECT_EQ(delegate.resultsNamed(kContacts).size(), 1);
}
