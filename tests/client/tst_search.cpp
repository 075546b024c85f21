// Photo search and the safety preference against the fake service: what a
// search asks the service, how its pages are cached, what reaches the delegate.
#include "client/GRVReplyCaches.h"
#include "client/GRVflickrPhoto.h"
#include "client/ReplyText.h"
#include "tests/client/PeopleFixture.h"

#include <map>

using namespace peopletest;

namespace {

// Outcomes are filed under the name of the client call that caused them. A page loaded ahead comes
// under this name with "Preload" appended, so counts for kSearch leave it out.
const QString kSearch = QStringLiteral("flickrSearchForImagesWithText");
const QString kSafety = QStringLiteral("flickrRetrieveSafetyPreference");

// The criteria of a search, with the defaults the search dialog gives.
struct Criteria {
    QString text, tags, tagMode, user, orUserId, safeSearch, contentType;
    QString perpage = QStringLiteral("100");
    QString page = QStringLiteral("1");
    QString license, media;
    // With kindDate 0 neither of these two dates is sent. They count only with 1 (date taken) or 2
    // (date uploaded).
    QDateTime fromDate = QDateTime(QDate(2011, 5, 1), QTime(0, 0));
    QDateTime toDate = QDateTime(QDate(2011, 5, 31), QTime(0, 0));
    int kindDate = 0;
    QString latitude, longitude, radius, accuracy;
    int geoSearchSortMode = 0;
    bool liveUpdate = false;
};

class SearchTest : public SignedInFixture {
protected:
    void SetUp() override
    {
        SignedInFixture::SetUp();
        library = installLibrary();
    }

    // Returns before the answer is there, so a test waits with waitForOutcomes() before it looks
    // at the delegate.
    void search(const Criteria &c)
    {
        client->flickrSearchForImagesWithText(c.text, c.tags, c.tagMode, c.user, c.orUserId, c.safeSearch,
                                              c.contentType, c.perpage, c.page, c.license, c.media, c.fromDate,
                                              c.toDate, c.kindDate, c.latitude, c.longitude, c.radius, c.accuracy,
                                              c.geoSearchSortMode, c.liveUpdate, false);
    }

    // The parameters of a logged request, without the call's own two.
    static std::map<std::string, std::string> ownParameters(const fakeflickr::LoggedRequest &r)
    {
        std::map<std::string, std::string> out;
        // The map holds one value per name, so a parameter sent twice would show only its last
        // value here.
        for (const auto &[name, value] : r.paramList)
            if (name != "method" && name != "format")
                out[name] = value;
        return out;
    }

    std::shared_ptr<const fakeflickr::PhotoLibrary> library;
};


} // namespace

TEST_F(SearchTest, ATagSearchAsksForFivePagesWithTheDefaultsAndIsAskedOnce)
{
    Criteria c;
    c.tags = QStringLiteral("harbour");
    c.text = QStringLiteral(" ");    // a single blank is no text
    c.license = QStringLiteral("9"); // "9" is no licence
    search(c);
    ASSERT_TRUE(waitForOutcomes(kSearch));
    // The outcome alone does not prove that the client has finished. Settling gives a surplus
    // request time to reach the log, so that the count of one below means something.
    settle();

    const auto requests = server.requestsFor("flickr.photos.search");
    ASSERT_EQ(requests.size(), 1u);
    // The whole map is compared, so a parameter too many fails as well as a missing one. The blank
    // text and the licence "9" must leave no entry, while the empty content type is still sent.
    // Five pages of 100 make the one block of 500.
    const std::map<std::string, std::string> expected{
        {"tags", "harbour"},   {"per_page", "500"},  {"page", "1"},   {"min_upload_date", "946684800"},
        {"radius_units", "km"}, {"media", "all"},     {"safe_search", "1"}, {"content_type", ""},
        {"extras", GRVflickr::extrasString().toStdString()},
    };
    EXPECT_EQ(ownParameters(requests[0]), expected);

    ASSERT_TRUE(delegate.errors.isEmpty());
    const auto results = delegate.resultsNamed(kSearch);
    ASSERT_EQ(results.size(), 1);
    const auto photos = photosOf(results[0].value);
    ASSERT_FALSE(photos.isEmpty());
    for (const auto &photo : photos)
        EXPECT_TRUE(photo->tags().contains(QStringLiteral("harbour"))) << photo->photoID().toStdString();

    // Once more within the cache's lifetime: from the cache.
    search(c);
    // Outcomes add up over the test, and the first search left one, hence 2.
    ASSERT_TRUE(waitForOutcomes(kSearch, 2));
    settle();
    EXPECT_EQ(server.requestsFor("flickr.photos.search").size(), 1u);
    EXPECT_EQ(photosOf(delegate.resultsNamed(kSearch).at(1).value).size(), photos.size());
}

TEST_F(SearchTest, APlaceIsSearchedTwoPagesAtATimeAndSortedOnlyWhenAsked)
{
    for (const int sortMode : {0, 1}) {
        SCOPED_TRACE(sortMode);
        // Log and results are emptied for each mode, so that the counts below start from nothing
        // in the second round too.
        server.clearLog();
        delegate.results.clear();
        Criteria c;
        c.latitude = QStringLiteral("0.5");
        c.longitude = QStringLiteral("-0.5");
        c.radius = QStringLiteral("20000");
        c.accuracy = QStringLiteral("11");
        // Blocks of two pages of 100 are asked for as 200 a page. Page 3 is the first half of
        // block (3 - 1) / 2 + 1 = 2, which holds photos 201 to 400, that is pages 3 and 4.
        c.page = QStringLiteral("3");
        c.geoSearchSortMode = sortMode;
        // The cache key holds the sort mode, so each mode asks anew.
        search(c);
        ASSERT_TRUE(waitForOutcomes(kSearch));
        settle();

        const auto requests = server.requestsFor("flickr.photos.search");
        ASSERT_EQ(requests.size(), 1u);
        // Not const, because operator[] adds an empty value for a name that was not sent. The
        // comparison then fails on the empty string.
        auto sent = ownParameters(requests[0]);
        EXPECT_EQ(sent["per_page"], "200");
        EXPECT_EQ(sent["page"], "2");
        EXPECT_EQ(sent["lat"], "0.5");
        EXPECT_EQ(sent["lon"], "-0.5");
        EXPECT_EQ(sent["radius"], "20000");
        EXPECT_EQ(sent["accuracy"], "11");
        // Must be asked with count() before sent["sort"] is touched, since operator[] would create
        // the entry and make it look sent.
        EXPECT_EQ(sent.count("sort"), sortMode == 1 ? 1u : 0u);
        if (sortMode == 1) {
            EXPECT_EQ(sent["sort"], "date-posted-desc");
        }

        // Page 3 and its preload, page 4, come from the one block of two.
        const auto page = delegate.resultsNamed(kSearch);
        ASSERT_EQ(page.size(), 1);
        EXPECT_EQ(pagingOf(page[0].value).first(), QStringLiteral("3"));
        EXPECT_EQ(photosOf(page[0].value).size(), 100);
        const auto preload = delegate.resultsNamed(kSearch + QStringLiteral("Preload"));
        ASSERT_EQ(preload.size(), 1);
        EXPECT_EQ(pagingOf(preload[0].value).first(), QStringLiteral("4"));
    }
}

// The three searches differ in kindDate alone, and each must reach the service. An answer cached
// for one kind must not serve another.
TEST_F(SearchTest, DateRangesAreSentAsLocalDaysByTheirKind)
{
    const struct {
        int kindDate;
        std::map<std::string, std::string> dates;
    } cases[] = {
        {0, {{"min_upload_date", "946684800"}}},
        {1, {{"min_taken_date", "2011-05-01"}, {"max_taken_date", "2011-05-31"}}},
        {2, {{"min_upload_date", "2011-05-01"}, {"max_upload_date", "2011-05-31"}}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.kindDate);
        server.clearLog();
        Criteria c;
        c.text = QStringLiteral("harbour");
        c.kindDate = k.kindDate;
        // Late in the local day: still that day.
        c.toDate = QDateTime(QDate(2011, 5, 31), QTime(23, 30));
        search(c);
        // The delegate is not emptied between the rounds, so kinds 0, 1 and 2 wait for the first,
        // second and third outcome. The kinds must stay in this order from 0 for the sum to hold.
        ASSERT_TRUE(waitForOutcomes(kSearch, k.kindDate + 1));
        settle();
        const auto requests = server.requestsFor("flickr.photos.search");
        ASSERT_EQ(requests.size(), 1u);
        // Collects everything with "_date" in its name, so a bound of the wrong kind, or one too
        // many, breaks the comparison.
        std::map<std::string, std::string> dates;
        for (const auto &[name, value] : ownParameters(requests[0]))
            if (name.find("_date") != std::string::npos)
                dates[name] = value;
        EXPECT_EQ(dates, k.dates);
    }
}

TEST_F(SearchTest, AUserNameIsResolvedBeforeTheSearchAndAnUnknownOneSearchesForNoOne)
{
    Criteria c;
    c.user = QStringLiteral("glimmora tester");
    search(c);
    ASSERT_TRUE(waitForOutcomes(kSearch));
    settle();
    auto requests = server.requestsFor("flickr.photos.search");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("user_id"), kMe.toStdString());
    ASSERT_EQ(delegate.resultsNamed(kSearch).size(), 1);
    for (const auto &photo : photosOf(delegate.resultsNamed(kSearch)[0].value))
        EXPECT_EQ(photo->ownerID(), kMe);
    // Stored under an empty user name and the identifier.
    const QStringList keys = client->withCaches([](GRVReplyCaches &cache) { return cache.keys(GRVCache::searchesDictionary); });
    ASSERT_FALSE(keys.isEmpty());
    for (const QString &key : keys) {
        const QStringList fields = replytext::keyFields(key);
        ASSERT_EQ(fields.size(), 19) << key.toStdString();
        EXPECT_EQ(fields[3], QString());
        EXPECT_EQ(fields[4], kMe);
    }

    // A name nobody has: looked up twice, then searched with an empty user.
    server.clearLog();
    c.user = QStringLiteral("nobody at all");
    c.tags = QStringLiteral("river");
    search(c);
    ASSERT_TRUE(waitForOutcomes(kSearch, 2));
    settle();
    EXPECT_EQ(server.requestsFor("flickr.urls.lookupUser").size(), 2u);
    requests = server.requestsFor("flickr.photos.search");
    ASSERT_EQ(requests.size(), 1u);
    // Presence is asked apart from the value, to tell a parameter sent empty from one left out.
    EXPECT_TRUE(requests[0].hasParam("user_id"));
    EXPECT_EQ(requests[0].param("user_id"), "");
    EXPECT_EQ(requests[0].param("tags"), "river");
}

TEST_F(SearchTest, FailuresAreReportedUnderTheSearchAndNothingIsCached)
{
    noKeptConnections();
    const struct {
        fakeflickr::Fault fault;
        QString error;
    } cases[] = {
        {fakeflickr::Fault::serviceError(3, "Parameterless searches have been disabled"),
         QStringLiteral("Parameterless searches have been disabled")},
        {fakeflickr::Fault::drop(), QStringLiteral("noresponse")},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.error.toStdString());
        // Results and errors are both emptied, as the wait counts either of them as an outcome.
        delegate.results.clear();
        delegate.errors.clear();
        server.injectFault("flickr.photos.search", k.fault, 1);
        Criteria c;
        // Both cases search for the same tag. If the first failure were cached, it would answer
        // the second search and the dropped connection would never be met.
        c.tags = QStringLiteral("garden");
        search(c);
        ASSERT_TRUE(waitForOutcomes(kSearch));
        settle();
        ASSERT_EQ(delegate.errorsNamed(kSearch).size(), 1);
        EXPECT_EQ(delegate.errorsNamed(kSearch)[0].value.toString(), k.error);
        // Looks at results of every name, so a failed search may not deliver a preloaded page
        // either.
        EXPECT_TRUE(delegate.results.isEmpty());
        EXPECT_TRUE(client->withCaches([](GRVReplyCaches &cache) { return cache.keys(GRVCache::searchesDictionary); })
                        .isEmpty());
    }
}

TEST_F(SearchTest, TheSafetyLevelIsReadFromTheReplyOrIsOne)
{
    noKeptConnections();
    client->flickrRetrieveSafetyPreference();
    ASSERT_TRUE(waitForOutcomes(kSafety));
    settle();
    ASSERT_EQ(delegate.resultsNamed(kSafety).size(), 1);
    EXPECT_EQ(delegate.resultsNamed(kSafety)[0].value.toList(), QVariantList{QStringLiteral("2")});

    // No reply: nothing is said.
    server.injectFault("flickr.prefs.getSafetyLevel", fakeflickr::Fault::drop(), 1);
    client->flickrRetrieveSafetyPreference();
    // There is no outcome to wait for here, so the test only settles. The sum stays at the 1 of
    // the first call, whereas a search whose connection is dropped reports "noresponse".
    settle();
    EXPECT_EQ(delegate.resultsNamed(kSafety).size() + delegate.errorsNamed(kSafety).size(), 1);

    server.injectFault("flickr.prefs.getSafetyLevel", fakeflickr::Fault::serviceError(98, "Invalid auth token"), 1);
    client->flickrRetrieveSafetyPreference();
    // One result and one error so far make 2.
    ASSERT_TRUE(waitForOutcomes(kSafety, 2));
    ASSERT_EQ(delegate.errorsNamed(kSafety).size(), 1);
    EXPECT_EQ(delegate.errorsNamed(kSafety)[0].value.toString(), QStringLiteral("Invalid auth token"));

    // A well-formed reply without a safety level is no error: the client answers "1". The error
    // before it is kept in another list, so this is the second result, at index 1.
    server.setMethodReply("flickr.prefs.getSafetyLevel", "<person nsid=\"12037949754@N01\" />\n");
    client->flickrRetrieveSafetyPreference();
    ASSERT_TRUE(waitForOutcomes(kSafety, 3));
    ASSERT_EQ(delegate.resultsNamed(kSafety).size(), 2);
    EXPECT_EQ(delegate.resultsNamed(kSafety)[1].value.toList(), QVariantList{QStringLiteral("1")});
}
