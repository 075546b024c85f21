// The photo-list reads against the fake service: what each read asks the
// service, what it caches, what reaches the delegate and when.
#include "client/GRVReplyCaches.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/client/PeopleFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/ListFixtures.h"
#include "tools/fakeflickr/PeopleMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

using platform::UserDefaults;
using testsupport::waitFor;

namespace {

// SetUp registers this pair with the server and also writes it into the stored settings, so the
// client signs with a token the server knows. The two places must stay equal.
const char *const kToken = "72157-lists-token";
const char *const kTokenSecret = "lists-secret";

// One call the delegate received, a result or an error. The thread is noted while the call runs,
// since it cannot be told afterwards.
struct Heard {
    QString method;
    QVariant value;
    bool onMain = false;
};

// Records what the client reports, in order of arrival. The lists have no lock: the tests read
// them on the main thread and rely on deliveries coming there too, which the onMain flag lets them
// check.
class ListDelegate : public GRVflickrDelegate {
public:
    QList<Heard> results;
    QList<Heard> errors;
    void flickrMethodReturnedResults(const QString &method, const QVariant &value) override
    {
        results.append({method, value, platform::isMainThread()});
    }
    // The error comes first and the method second, the reverse of the results callback; the record
    // puts both into the same order.
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override
    {
        errors.append({method, error, platform::isMainThread()});
    }
    // The names in order of arrival, with repeats, so that comparing this list checks the number
    // of results, their kinds and their order at once.
    QStringList resultNames() const
    {
        QStringList out;
        for (const Heard &h : results)
            out.append(h.method);
        return out;
    }
    void clear()
    {
        results.clear();
        errors.clear();
    }
};

using peopletest::photosOf;

// Page, pages, per-page and total of a result list (its trailing texts only).
QStringList pagingOf(const QVariant &result)
{
    const QVariantList list = result.toList();
    QStringList out;
    // The last four items are looked at, and only texts are taken. A page of 50 photos has 54
    // items, so the loop covers 50 to 53. The lower bound of 0 keeps a short or empty list from
    // giving a negative index, and an empty result gives an empty list.
    for (qsizetype i = std::max<qsizetype>(0, list.size() - 4); i < list.size(); ++i)
        if (list[i].typeId() == QMetaType::QString)
            out.append(list[i].toString());
    return out;
}

// Shortens the expected lists in the checks below; the order of the items is kept.
QStringList strings(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *s : items)
        out.append(QString::fromUtf8(s));
    return out;
}

// The "page" parameters of the requests for a method, in order.
QStringList pagesAsked(const std::vector<fakeflickr::LoggedRequest> &requests)
{
    // A page asked for twice appears twice, so a comparison also catches a repeated request.
    QStringList out;
    for (const auto &r : requests)
        out.append(QString::fromStdString(r.param("page")));
    return out;
}

// Runs a client, signed in by stored settings, against a fake server of its own for each test. A
// test calls a read, waits until it has settled, then looks at the delegate, the request log and
// the caches.
class PhotoListsTest : public ::testing::Test {
protected:
    // 3450 photos: 1150 of the signed-in user (12 pages of 100), about 590 in
    // each group pool, about 980 interesting ones a day.
    static std::shared_ptr<const fakeflickr::PhotoLibrary> library()
    {
        // Made on first use and then shared by all tests, since generating it for each would be
        // repeated work. It is handed out as const, so no test can change what another one sees.
        static const std::shared_ptr<const fakeflickr::PhotoLibrary> lib = [] {
            fakeflickr::PhotoLibrary::Options o;
            o.photoCount = 3450;
            return fakeflickr::PhotoLibrary::generate(o);
        }();
        return lib;
    }

    // The order matters: the server has to be running before its address is read, and the address,
    // the clean settings and the token must be in place before the client is made, because it
    // takes its user from the stored settings.
    void SetUp() override
    {
        fakeflickr::installPhotoLibrary(server, library());
        fakeflickr::installUserPhotoMethods(server, library());
        ASSERT_TRUE(server.start());
        service::setBaseURL(QString::fromStdString(server.baseUrl()));
        // Both stored files go before the reload; otherwise the settings and caches saved by an
        // earlier test would be read back and answer requests this test expects to see.
        QFile::remove(platform::folders::defaultsFile());
        QFile::remove(platform::UserDefaults::standard().previousCopyPath()); // else read in its place
        UserDefaults::standard().reloadFromDisk();
        service::registerServiceDefaults(UserDefaults::standard());

        nsid = QString::fromStdString(library()->options().userNsid);
        server.addAccessToken(kToken, kTokenSecret, library()->options().userNsid);
        // The user's identifier, the token and its secret under the settings key the client reads.
        // The last check in SetUp proves that the client took the user from here.
        UserDefaults::standard().setObject(QVariantMap{{QStringLiteral("ournsid"), nsid},
                                                       {QStringLiteral("authKey"), QString::fromLatin1(kToken)},
                                                       {QStringLiteral("authSecret"), QString::fromLatin1(kTokenSecret)}},
                                           QStringLiteral("flickrSettings"));
        startClient();
        ASSERT_TRUE(client);
        ASSERT_EQ(client->userID(), nsid);
    }

    // A new client, its caches empty, with nothing heard yet.
    void startClient()
    {
        // The old client is destroyed before the new one is made, so the two never report to the
        // same delegate at once. Clearing the delegate last also drops anything heard during the
        // change.
        client.reset();
        client = GRVflickr::initWithAPIKey(QString::fromStdString(server.options().consumerKey),
                                           QString::fromStdString(server.options().consumerSecret), &delegate, false);
        delegate.clear();
    }

    void TearDown() override
    {
        // The client ends first, while the fake server's address is still set. The clock offset
        // and the address are not members of the fixture and would otherwise carry over into the
        // next test.
        client.reset();
        platform::clock::setOffsetForTesting(0);
        service::setBaseURL(QString());
    }

    // Waits until every worker has ended and its deliveries have arrived.
    void settle()
    {
        // A failed assertion here leaves only this helper; the calling test goes on. Where a test
        // must stop, it uses settledWithResults and asserts its return value.
        ASSERT_TRUE(client->waitForWorkers(60000));
        // The workers' deliveries are handled by the main thread, so it has to run for a moment
        // after the last worker has ended.
        testsupport::spin(30);
    }

    // Waits for `count` results, then as settle() does; false when either wait ran out.
    [[nodiscard]] bool settledWithResults(qsizetype count = 1)
    {
        // Only results count, not errors: a read that merely fails would use up the whole 30
        // seconds. The count is a minimum, and results still on their way are taken in by the
        // waits that follow.
        if (!waitFor([&] { return delegate.results.size() >= count; }, 30000) || !client->waitForWorkers(60000))
            return false;
        testsupport::spin(30);
        return true;
    }

    // Counts since the server started or its log was last cleared. Making a new client does not
    // reset it.
    size_t requestsFor(const char *method) const { return server.requestsFor(method).size(); }

    // A new record on each call, with only the name and the identifier filled in.
    std::shared_ptr<GRVflickrUser> me() const
    {
        return GRVflickrUser::userWithUsername(QString::fromStdString(library()->options().username), QString(),
                                               QString(), nsid, false, false, false, false, QString());
    }

    // The library's second user. at() throws if the library has fewer than two, instead of reading
    // past the end.
    QString firstContact() const { return QString::fromStdString(library()->users().at(1).nsid); }

    // Runs the function on the caches and returns its result by value. The result type has to be
    // written out at the call, because it cannot be deduced from a lambda through std::function.
    template <typename T>
    T cached(const std::function<T(GRVReplyCaches &)> &fn)
    {
        return client->withCaches(fn);
    }

    // Members are destroyed in reverse order, so the client goes before the delegate it reports to
    // and the server it talks to. Keep the client last.
    fakeflickr::Server server;
    ListDelegate delegate;
    QString nsid;
    std::unique_ptr<GRVflickr> client;
};

} // namespace

// ---- the most recent photos -------------------------------------------------

TEST_F(PhotoListsTest, RecentPhotosAskOncePerLifetimeAndReportOnePageOfWhatWasAsked)
{
    client->flickrRecentPhotos(QStringLiteral("50"), QStringLiteral("1"), false);
    ASSERT_TRUE(settledWithResults());

    const auto requests = server.requestsFor("flickr.photos.getRecent");
    ASSERT_EQ(requests.size(), 1u);
    // The per-page value goes out as given. This read does not fetch blocks of five pages as the
    // user's photos do, where 50 would be sent as 250.
    EXPECT_EQ(requests[0].param("per_page"), "50");
    EXPECT_EQ(requests[0].param("page"), "1");
    EXPECT_EQ(requests[0].param("extras"),
              "visibility,owner_name,tags,license,original_format,o_dims,candownload,can_download,canDownload,media,"
              "views,url_l,url_o,url_m,url_s,url_t,url_sq,date_upload,date_taken,geo,description,usage");

    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_TRUE(delegate.errors.isEmpty());
    const Heard &heard = delegate.results[0];
    EXPECT_EQ(heard.method, QStringLiteral("flickrRecentPhotos"));
    EXPECT_TRUE(heard.onMain);
    EXPECT_EQ(photosOf(heard.value).size(), 50);
    // One page of one, with a total of 50: the paging describes what was fetched, not how many
    // recent photos the service holds.
    EXPECT_EQ(pagingOf(heard.value), strings({"1", "1", "50", "50"}));

    // Within the lifetime the cached reply answers.
    client->flickrRecentPhotos(QStringLiteral("50"), QStringLiteral("3"), false);
    ASSERT_TRUE(waitFor([&] { return delegate.results.size() == 2; }, 30000));
    settle();
    EXPECT_EQ(requestsFor("flickr.photos.getRecent"), 1u);
    // Page 3 was asked for, yet the kept reply is reported as it stands, as page 1 of 1. The page
    // asked for plays no part while the cached list is valid.
    EXPECT_EQ(pagingOf(delegate.results[1].value), strings({"1", "1", "50", "50"}));

    // An hour later the list is asked for again.
    platform::clock::setOffsetForTesting(3601);
    // The clock was moved 3601 seconds on, one more than an hour, so the stored reply has just run
    // out. TearDown sets the clock back.
    client->flickrRecentPhotos(QStringLiteral("50"), QStringLiteral("1"), false);
    ASSERT_TRUE(waitFor([&] { return delegate.results.size() == 3; }, 30000));
    settle();
    EXPECT_EQ(requestsFor("flickr.photos.getRecent"), 2u);
}

TEST_F(PhotoListsTest, ARecentPhotosServiceErrorIsReportedAndNotServedAgain)
{
    server.injectFault("flickr.photos.getRecent", fakeflickr::Fault::serviceError(105, "Service currently unavailable"), 1);
    client->flickrRecentPhotos(QStringLiteral("20"), QString(), false);
    // Waits for the error itself, because a failed read of this kind delivers no result and a wait
    // for results would run out.
    ASSERT_TRUE(waitFor([&] { return !delegate.errors.isEmpty(); }, 30000));
    settle();
    EXPECT_EQ(delegate.errors[0].value.toString(), QStringLiteral("Service currently unavailable"));
    EXPECT_TRUE(delegate.results.isEmpty());
    // An empty optional means that nothing was stored, so neither the error reply nor part of it
    // can answer the next call.
    EXPECT_FALSE(cached<std::optional<QString>>([](GRVReplyCaches &c) { return c.text(GRVCache::mostRecentResponse); }));

    // The next call asks again and gets the list.
    client->flickrRecentPhotos(QStringLiteral("20"), QString(), false);
    ASSERT_TRUE(settledWithResults());
    EXPECT_EQ(requestsFor("flickr.photos.getRecent"), 2u);
    // The delegate was not cleared, so the one error is still the first call's; the second call
    // added a result and no error.
    EXPECT_EQ(delegate.errors.size(), 1);
    EXPECT_EQ(photosOf(delegate.results[0].value).size(), 20);
}

// ---- a user's photos: block paging, preload, look-ahead ---------------------

TEST_F(PhotoListsTest, AUsersPhotosAreFetchedFivePagesAtATime)
{
    // Page asked on an empty cache -> the blocks requested (the preload of the
    // page after a block's last one fetches the next block; on the second page
    // of a block the next one is fetched ahead).
    struct Case {
        // The page as the caller gives it; an empty text stands for page 1.
        const char *page;
        QStringList blocks;
    };
    // With 100 a page, a request for 500 covers five pages. Page 5 needs block 1, and its preload,
    // page 6, needs block 2. Page 12 lies in block 3 and is the last, so nothing follows it. Page
    // 2 also brings block 2 ahead, while page 7 is expected to ask for block 2 alone, although
    // block 3 exists.
    const Case cases[] = {
        {"", strings({"1"})},        {"1", strings({"1"})},       {"2", strings({"1", "2"})},
        {"3", strings({"1"})},       {"5", strings({"1", "2"})},  {"6", strings({"2"})},
        {"7", strings({"2"})},       {"12", strings({"3"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        // Each row needs empty caches, as the blocks fetched for one page would answer the next.
        // The log is cleared separately, since it belongs to the server and not to the client.
        startClient();
        server.clearLog();
        client->flickrImagesOfUser(me(), QString(), QStringLiteral("100"), QString::fromLatin1(c.page), false, false, false);
        // One result is enough to wait for, because not every page has a preload; waiting for the
        // workers then makes sure that the requests sent ahead are in the log as well.
        ASSERT_TRUE(settledWithResults());
        const auto requests = server.requestsFor("flickr.photos.search");
        EXPECT_EQ(pagesAsked(requests), c.blocks);
        for (const auto &r : requests) {
            EXPECT_EQ(r.param("per_page"), "500");
            EXPECT_EQ(r.param("user_id"), nsid.toStdString());
            // The level was passed as an empty text and is sent as 1.
            EXPECT_EQ(r.param("safe_search"), "1");
            EXPECT_FALSE(r.param("extras").empty());
        }
        const QString n = QString::fromLatin1(*c.page ? c.page : "1");
        EXPECT_EQ(delegate.results[0].method, QStringLiteral("flickrImagesOfUser"));
        EXPECT_EQ(pagingOf(delegate.results[0].value), (QStringList{n, QStringLiteral("12"), QStringLiteral("100"), QStringLiteral("1150")}));
        // 1150 photos at 100 a page make 12 pages: eleven full ones and a last page of 50.
        EXPECT_EQ(photosOf(delegate.results[0].value).size(), n == QLatin1String("12") ? 50 : 100);
        EXPECT_TRUE(delegate.errors.isEmpty());
    }
}

TEST_F(PhotoListsTest, PageTwoIsReportedWithItsPreloadAndTheNextBlockComesSilently)
{
    client->flickrImagesOfUser(me(), QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("2"), false, false, false);
    ASSERT_TRUE(settledWithResults(2));
    // The page asked for must come before its preload; the second name is how a caller tells them
    // apart.
    ASSERT_EQ(delegate.resultNames(), strings({"flickrImagesOfUser", "flickrImagesOfUserPreload"}));
    EXPECT_TRUE(delegate.results[0].onMain && delegate.results[1].onMain);
    EXPECT_EQ(pagingOf(delegate.results[0].value).value(0), QStringLiteral("2"));
    EXPECT_EQ(pagingOf(delegate.results[1].value).value(0), QStringLiteral("3"));
    // The photos of page 2 are the user's 101st to 200th, newest first.
    const auto photos = photosOf(delegate.results[0].value);
    ASSERT_EQ(photos.size(), 100);
    std::vector<const fakeflickr::LibraryPhoto *> own;
    // Collects the user's photos in library order, so index 100 is the 101st and 199 the 200th.
    // The pointers stay valid because the shared library is never changed or freed during the
    // tests.
    for (const auto &p : library()->photos())
        if (p.owner == nsid.toStdString())
            own.push_back(&p);
    EXPECT_EQ(photos.front()->photoID().toStdString(), own[100]->id);
    EXPECT_EQ(photos.back()->photoID().toStdString(), own[199]->id);

    EXPECT_EQ(pagesAsked(server.requestsFor("flickr.photos.search")), strings({"1", "2"}));
    const QStringList keys = cached<QStringList>([](GRVReplyCaches &c) { return c.keys(GRVCache::normalContactsDict); });
    // Two blocks of 500 cut into five pages each. A block is stored as separate pages, not as the
    // one reply it came in.
    EXPECT_EQ(keys.size(), 10);
    // The key holds an empty first field, the user, the safe-search level, the per-page count and
    // the page. A changed level or count thus leads to other entries and a new fetch.
    for (int page = 1; page <= 10; ++page)
        EXPECT_TRUE(keys.contains(QStringLiteral("\"\" \"%1\" \"1\" \"100\" \"%2\"").arg(nsid).arg(page))) << page;

    // Page 3 comes from the cache, with no look-ahead.
    delegate.clear();
    server.clearLog();
    client->flickrImagesOfUser(me(), QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("3"), false, false, false);
    ASSERT_TRUE(settledWithResults(2));
    // Page 3 and its preload, page 4, were both stored with block 1. Only the log was cleared
    // here, not the caches, so a request would show at once.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(delegate.resultNames(), strings({"flickrImagesOfUser", "flickrImagesOfUserPreload"}));
}

TEST_F(PhotoListsTest, PublicOnlyReadsThePublicPhotosAndTheLastPageHasNoPreload)
{
    // Counted from the library instead of written as a number; each comparison adds 0 or 1.
    size_t publicOwn = 0;
    for (const auto &p : library()->photos())
        publicOwn += p.owner == nsid.toStdString() && p.isPublic;
    // The checks below need between 901 and 1000 public photos, so that page 10 exists and is the
    // last. If the library's size changes, these two lines fail first.
    ASSERT_GT(publicOwn, 900u); // the last page is page 10
    ASSERT_LE(publicOwn, 1000u);
    client->flickrImagesOfUser(me(), QString(), QStringLiteral("100"), QStringLiteral("10"), false, true, false);
    ASSERT_TRUE(settledWithResults());
    EXPECT_EQ(requestsFor("flickr.photos.search"), 0u);
    const auto requests = server.requestsFor("flickr.people.getPublicPhotos");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("user_id"), nsid.toStdString());
    EXPECT_EQ(requests[0].param("per_page"), "500");
    // Page 10 lies in the second block of 500, pages 6 to 10. There is no page 11, so neither a
    // preload nor a third block is asked for.
    EXPECT_EQ(requests[0].param("page"), "2");
    EXPECT_EQ(delegate.resultNames(), strings({"flickrImagesOfUser"}));
    EXPECT_EQ(pagingOf(delegate.results[0].value),
              (QStringList{QStringLiteral("10"), QStringLiteral("10"), QStringLiteral("100"), QString::number(publicOwn)}));
    const auto photos = photosOf(delegate.results[0].value);
    // Nine full pages come before it, so the last page holds what is left over 900.
    EXPECT_EQ(size_t(photos.size()), publicOwn - 900);
    for (const auto &photo : photos)
        EXPECT_TRUE(photo->isPublic());
}

TEST_F(PhotoListsTest, ByIdentifierTheUsersPhotosComeWithoutPreload)
{
    client->flickrImagesOfUserWithUsername(QString(), firstContact(), QStringLiteral("0"), QStringLiteral("50"),
                                           QStringLiteral("1"), false, false, false);
    ASSERT_TRUE(settledWithResults());
    EXPECT_EQ(delegate.resultNames(), strings({"flickrImagesOfUserWithUsername"}));
    const auto requests = server.requestsFor("flickr.photos.search");
    // The identifier was given, so no name has to be looked up, and page 1 does not bring the next
    // block.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("user_id"), firstContact().toStdString());
    EXPECT_EQ(requests[0].param("safe_search"), "0");
    // Five pages of 50 in one request.
    EXPECT_EQ(requests[0].param("per_page"), "250");
    const auto photos = photosOf(delegate.results[0].value);
    ASSERT_EQ(photos.size(), 50);
    for (const auto &photo : photos)
        EXPECT_EQ(photo->ownerID(), firstContact());
}

TEST_F(PhotoListsTest, ByUserNameTheIdentifierIsLookedUpFirst)
{
    // Fills the directory with the library's own users. A name looked up there leads to an
    // identifier that owns photos in the library; the demo directory would not ensure that.
    auto directory = std::make_shared<fakeflickr::PeopleDirectory>();
    for (const auto &u : library()->users())
        directory->people.push_back({u.nsid, u.username, std::string(), std::string(), std::string()});
    fakeflickr::installPeople(server, directory);
    const std::string contact = library()->users().at(2).nsid;
    const QString name = QString::fromStdString(library()->users().at(2).username);

    // The first name only labels the row in a failure message; the others are the service method
    // and the name the result comes under.
    struct Case {
        const char *name;
        std::function<void()> call;
        const char *method;
        const char *resultName;
    };
    const Case cases[] = {
        {"photos", [&] { client->flickrImagesOfUserWithUsername(name, QString(), QString(), QStringLiteral("20"), QStringLiteral("1"), false, false, false); },
         "flickr.photos.search", "flickrImagesOfUserWithUsername"},
        {"favourites", [&] { client->flickrRetrieveFavoritesOfUserWithUsername(name, QString(), QStringLiteral("20"), QStringLiteral("1"), false); },
         "flickr.favorites.getList", "flickrRetrieveFavoritesOfUserWithUsername"},
    };
    // The order of the rows matters: the same client is kept, so the first row's look-up is still
    // known in the second. Swapped, the favourites would have to look the name up and the photos
    // would not.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delegate.clear();
        server.clearLog();
        c.call();
        ASSERT_TRUE(settledWithResults());
        const auto requests = server.requests();
        ASSERT_GE(requests.size(), 1u);
        if (QLatin1String(c.name) == QLatin1String("photos")) { // the favourites find the name known already
            EXPECT_EQ(requests.front().param("method"), "flickr.people.findByUsername");
        }
        // The identifier found for the name has to reach the read itself, and a single read has to
        // be enough.
        const auto reads = server.requestsFor(c.method);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].param("user_id"), contact);
        ASSERT_EQ(delegate.resultNames(), QStringList{QLatin1String(c.resultName)});
        EXPECT_EQ(photosOf(delegate.results[0].value).size(), 20);
        EXPECT_TRUE(delegate.errors.isEmpty());
    }
}

// ---- set pages --------------------------------------------------------------

namespace {

// The photo lines of the cached pages of a dictionary cache.
QStringList cachedPhotoLines(const QMap<QString, QString> &pages)
{
    QStringList out;
    // A map goes through its keys in text order, so page "10" comes before page "2". The lines are
    // in page order only while a single page or fewer than ten are stored.
    for (const QString &page : pages)
        for (const QString &line : page.split(u'\n'))
            if (line.contains(QLatin1String("<photo id=\"")))
                out.append(line);
    return out;
}

} // namespace

TEST_F(PhotoListsTest, SetPagesAreCachedByOwnerWithTheOwnerOnEveryPhotoLine)
{
    const auto &ownSet = library()->sets().at(0);
    const auto &otherSet = library()->sets().at(1);
    auto own = GRVflickrPhotoSet::photoSetWithSetID(QString::fromStdString(ownSet.id));
    // The owner set here decides the cache: a set known to be the signed-in user's goes to
    // setCacheDict, the other one to contactSetCacheDict.
    own->setOwnerID(nsid);
    // A set whose record does not know its owner counts as someone else's;
    // its photos take the owner the reply names.
    auto other = GRVflickrPhotoSet::photoSetWithSetID(QString::fromStdString(otherSet.id));

    client->flickrRetrievePhotosOfPhotoSet(own, QStringLiteral("100"), QString(), false);
    client->flickrRetrievePhotosOfPhotoSet(other, QStringLiteral("100"), QStringLiteral("1"), false);
    // Two reads with a page and a preload each make four results. They run at the same time and
    // may interleave, so the names are counted below and not compared in order.
    ASSERT_TRUE(settledWithResults(4));
    EXPECT_TRUE(delegate.errors.isEmpty());
    EXPECT_EQ(delegate.resultNames().count(QStringLiteral("flickrRetrievePhotosOfPhotoSet")), 2);
    EXPECT_EQ(delegate.resultNames().count(QStringLiteral("flickrRetrievePhotosOfPhotoSetPreload")), 2);
    for (const auto &r : server.requestsFor("flickr.photosets.getPhotos")) {
        // 100 a page times five. Page 1 and its preload, page 2, both come from the first block,
        // so no second one is requested.
        EXPECT_EQ(r.param("per_page"), "500");
        EXPECT_EQ(r.param("page"), "1");
    }

    const auto ownPages = cached<QMap<QString, QString>>([](GRVReplyCaches &c) { return c.dict(GRVCache::setCacheDict); });
    const auto otherPages =
        cached<QMap<QString, QString>>([](GRVReplyCaches &c) { return c.dict(GRVCache::contactSetCacheDict); });
    ASSERT_EQ(ownPages.size(), 5);
    ASSERT_EQ(otherPages.size(), 5);
    for (int page = 1; page <= 5; ++page) {
        EXPECT_TRUE(ownPages.contains(QStringLiteral("\"%1\" \"100\" \"%2\"").arg(own->setID()).arg(page)));
        EXPECT_TRUE(otherPages.contains(QStringLiteral("\"%1\" \"100\" \"%2\"").arg(other->setID()).arg(page)));
        // Two lines stand before the header in a cached page, which puts it at index 2. The stored
        // favourites further down have the same layout.
        EXPECT_TRUE(ownPages.first().split(u'\n').value(2).startsWith(QLatin1String("<photoset id=\"")));
    }
    for (const QString &line : cachedPhotoLines(ownPages) + cachedPhotoLines(otherPages)) {
        // Takes the text between the first and the second quotation mark, which is the photo's
        // identifier; the tag name stands before it.
        const QString id = line.section(QLatin1Char('"'), 1, 1);
        // The owner has to follow the identifier directly. The photo lines are rewritten before
        // they are stored, and isprimary is taken out on the way.
        EXPECT_TRUE(line.contains(QStringLiteral("<photo id=\"%1\" owner=\"%2\" ").arg(id, nsid))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("isprimary"))) << line.toStdString();
    }
    // The second set's record had no owner, but its reply names the signed-in user, so the photos
    // of both sets end with the same owner.
    for (const Heard &h : delegate.results)
        for (const auto &photo : photosOf(h.value))
            EXPECT_EQ(photo->ownerID(), nsid);
}

TEST_F(PhotoListsTest, OnASetsSecondPageTheNextBlockIsFetchedAhead)
{
    auto set = GRVflickrPhotoSet::photoSetWithSetID(QString::fromStdString(library()->sets().at(0).id));
    set->setOwnerID(nsid);
    client->flickrRetrievePhotosOfPhotoSet(set, QStringLiteral("100"), QStringLiteral("2"), false);
    ASSERT_TRUE(settledWithResults(2));
    EXPECT_EQ(delegate.resultNames(), strings({"flickrRetrievePhotosOfPhotoSet", "flickrRetrievePhotosOfPhotoSetPreload"}));
    EXPECT_EQ(pagingOf(delegate.results[0].value), strings({"2", "12", "100", "1150"}));
    // Page 2 needs only block 1, and its preload, page 3, is in there too; block 2 is the one
    // fetched ahead.
    EXPECT_EQ(pagesAsked(server.requestsFor("flickr.photosets.getPhotos")), strings({"1", "2"}));
    // The set has 12 pages, but two blocks of five are all that was fetched.
    EXPECT_EQ(cached<int>([](GRVReplyCaches &c) { return int(c.keys(GRVCache::setCacheDict).size()); }), 10);

    // Pages 6 to 10 are then served without a request.
    server.clearLog();
    delegate.clear();
    client->flickrRetrievePhotosOfPhotoSet(set, QStringLiteral("100"), QStringLiteral("8"), false);
    ASSERT_TRUE(settledWithResults(2));
    // Page 8 and its preload, page 9, both belong to block 2, pages 6 to 10, which page 2 already
    // brought.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(pagingOf(delegate.results[0].value).value(0), QStringLiteral("8"));
    EXPECT_EQ(photosOf(delegate.results[0].value).size(), 100);
}

TEST_F(PhotoListsTest, SetLinesWithoutTheVisibilityAttributesAreKept)
{
    // Three forms of a line: visibility in the usual order, no visibility at all, and family
    // before friend with an attribute after them. The rewriting must cope with each of them and
    // drop none.
    const std::string inner =
        "<photoset id=\"721\" primary=\"1\" owner=\"99@N01\" ownername=\"someone\" page=\"1\" per_page=\"500\" "
        "perpage=\"500\" pages=\"1\" title=\"t\" total=\"3\">\n"
        "\t<photo id=\"1\" secret=\"a\" server=\"1\" farm=\"1\" title=\"one\" isprimary=\"1\" ispublic=\"1\" "
        "isfriend=\"0\" isfamily=\"0\" />\n"
        "\t<photo id=\"2\" secret=\"b\" server=\"1\" farm=\"1\" title=\"two\" isprimary=\"0\" />\n"
        "\t<photo id=\"3\" secret=\"c\" server=\"1\" farm=\"1\" title=\"three\" isprimary=\"0\" ispublic=\"0\" "
        "isfamily=\"1\" isfriend=\"1\" views=\"12\" />\n"
        "</photoset>\n";
    server.setMethodReply("flickr.photosets.getPhotos", inner);
    client->flickrRetrievePhotosOfPhotoSet(GRVflickrPhotoSet::photoSetWithSetID(QStringLiteral("721")),
                                           QStringLiteral("100"), QStringLiteral("1"), false);
    ASSERT_TRUE(settledWithResults());
    const auto photos = photosOf(delegate.results[0].value);
    ASSERT_EQ(photos.size(), 3);
    // A photo without visibility attributes counts as public; the third one states ispublic="0"
    // and is not.
    EXPECT_TRUE(photos[1]->isPublic());
    EXPECT_FALSE(photos[2]->isPublic());
    EXPECT_TRUE(photos[2]->isFriend() && photos[2]->isFamily());

    const QStringList lines = cachedPhotoLines(
        cached<QMap<QString, QString>>([](GRVReplyCaches &c) { return c.dict(GRVCache::contactSetCacheDict); }));
    ASSERT_EQ(lines.size(), 3);
    // The owner comes from the reply's header and goes in after the identifier, and isprimary is
    // dropped. The set's record has no owner, which is why the page is looked for in
    // contactSetCacheDict.
    EXPECT_EQ(lines[0], QStringLiteral("\t<photo id=\"1\" owner=\"99@N01\" secret=\"a\" server=\"1\" farm=\"1\" "
                                       "title=\"one\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />"));
    EXPECT_EQ(lines[1], QStringLiteral("\t<photo id=\"2\" owner=\"99@N01\" secret=\"b\" server=\"1\" farm=\"1\" "
                                       "title=\"two\" />"));
    // The visibility attributes are put into a fixed order, friend before family, although the
    // reply had them the other way round. What follows them, here views, is kept.
    EXPECT_EQ(lines[2], QStringLiteral("\t<photo id=\"3\" owner=\"99@N01\" secret=\"c\" server=\"1\" farm=\"1\" "
                                       "title=\"three\" ispublic=\"0\" isfriend=\"1\" isfamily=\"1\" views=\"12\" />"));
}

TEST_F(PhotoListsTest, WithoutASetTheResultIsEmpty)
{
    client->flickrRetrievePhotosOfPhotoSet(nullptr, QStringLiteral("100"), QStringLiteral("1"), false);
    // A missing set still brings one result, an empty list, and no error. A missing group, by
    // contrast, is reported as an error further down.
    ASSERT_TRUE(settledWithResults());
    EXPECT_EQ(delegate.results[0].method, QStringLiteral("flickrRetrievePhotosOfPhotoSet"));
    EXPECT_TRUE(delegate.results[0].value.toList().isEmpty());
    EXPECT_EQ(server.requestCount(), 0u);
}

// ---- favourites -------------------------------------------------------------

namespace {

// A favourites page of `count` small photo elements under the given header values.
QString favoritesPage(int page, int pages, int count)
{
    // Two filler lines put the header on the third line, as in a real cached page. The total is
    // set to ten times the page count, to agree with ten photos a page.
    QString text = QStringLiteral("one\ntwo\n<photos page=\"%1\" pages=\"%2\" perpage=\"10\" total=\"%3\">\n")
                       .arg(page)
                       .arg(pages)
                       .arg(pages * 10);
    // Identifiers are 9 followed by the index. favoritesPage(4, 40, 3) has photos 90 to 92 under a
    // header for 40 pages and 400 photos, seven lines in all.
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("<photo id=\"9%1\" owner=\"1@N01\" secret=\"s\" server=\"1\" farm=\"1\" title=\"t\" "
                               "ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n")
                    .arg(i);
    return text + QStringLiteral("</photos>");
}

} // namespace

TEST_F(PhotoListsTest, OurFavouritesSendAnEmptyUserAndPreloadOnlyFromTheCache)
{
    client->flickrRetrieveOurFavoritesWithItemsPerPage(QStringLiteral("10"), QStringLiteral("1"), false);
    ASSERT_TRUE(settledWithResults());
    auto requests = server.requestsFor("flickr.favorites.getList");
    ASSERT_EQ(requests.size(), 1u);
    // Both checks are needed: an empty value alone would not show that the parameter was sent, and
    // sending it blank is how the client asks for the signed-in user's own list here.
    EXPECT_TRUE(requests[0].hasParam("user_id"));
    EXPECT_EQ(requests[0].param("user_id"), "");
    EXPECT_EQ(requests[0].param("per_page"), "50");
    EXPECT_EQ(requests[0].param("page"), "1");
    // Fetched: no preload.
    EXPECT_EQ(delegate.resultNames(), strings({"flickrRetrieveOurFavoritesWithItemsPerPage"}));
    EXPECT_EQ(photosOf(delegate.results[0].value).size(), 10);
    const int pages = pagingOf(delegate.results[0].value).value(1).toInt();
    // Block 3 begins at page 11, so twelve pages make sure that there is a block to fetch ahead
    // when page 7 is asked for.
    ASSERT_GE(pages, 12);

    // From the cache: the page and its preload.
    delegate.clear();
    client->flickrRetrieveOurFavoritesWithItemsPerPage(QStringLiteral("10"), QStringLiteral("2"), false);
    ASSERT_TRUE(settledWithResults(2));
    // The log still holds the first call's request, so 1 means that the second call sent none.
    // Page 2 did not fetch block 2 ahead, because it came from the cache.
    EXPECT_EQ(requestsFor("flickr.favorites.getList"), 1u);
    EXPECT_EQ(delegate.resultNames(), strings({"flickrRetrieveOurFavoritesWithItemsPerPage",
                                               "flickrRetrieveOurFavoritesWithItemsPerPagePreload"}));
    EXPECT_EQ(pagingOf(delegate.results[1].value).value(0), QStringLiteral("3"));

    // A fetched second page of a block brings the next block along.
    delegate.clear();
    server.clearLog();
    client->flickrRetrieveOurFavoritesWithItemsPerPage(QStringLiteral("10"), QStringLiteral("7"), false);
    ASSERT_TRUE(settledWithResults());
    // Page 7 is in block 2, pages 6 to 10, which had not been fetched yet. It is that block's
    // second page, so block 3 follows.
    EXPECT_EQ(pagesAsked(server.requestsFor("flickr.favorites.getList")), strings({"2", "3"}));
    // Page 15 is the last page of block 3, so finding it shows that the block fetched ahead was
    // also cut and stored. The blank first field stands for the signed-in user.
    EXPECT_TRUE(cached<bool>([](GRVReplyCaches &c) {
        return c.lookup(GRVCache::favoritesDict, QStringLiteral("\"\" \"10\" \"15\"")).has_value();
    }));
}

TEST_F(PhotoListsTest, ACachedFavouritesPageShortOfPhotosIsFetchedAgain)
{
    // A cached page put in place by hand, whether it must be fetched again, and how many photos
    // the reported page then has.
    struct Case {
        const char *name;
        QString cachedText;
        bool fetched;
        int photos;
    };
    // All rows ask for page 4 with 10 a page. Three photos are too few on page 4 of 40, so the
    // page is fetched again, but fine on page 4 of 4, where the list ends. Without a page count
    // this cannot be judged, nor in a text of fewer than four lines, so both are fetched.
    const Case cases[] = {
        {"a whole page", favoritesPage(4, 40, 10), false, 10},
        {"short, more pages follow", favoritesPage(4, 40, 3), true, 10},
        {"short last page", favoritesPage(4, 4, 3), false, 3},
        {"no page count", QStringLiteral("one\ntwo\n<photos page=\"4\">\n</photos>"), true, 10},
        {"fewer than four lines", QStringLiteral("one\ntwo\n<photos pages=\"40\">"), true, 10},
    };
    // User, per-page count and page, the same form the client looks up. A key that differed would
    // make every row fetch and the test say nothing about short pages.
    const QString key = QStringLiteral("\"%1\" \"10\" \"4\"").arg(firstContact());
    auto contact = GRVflickrUser::userWithUsername(QStringLiteral("contact 1"), QString(), QString(), firstContact(),
                                                   false, false, false, false, QString());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying first removes the pages that a fetch in an earlier row has stored, so the text
        // placed here is the only entry.
        client->withCaches([&](GRVReplyCaches &caches) {
            caches.empty(GRVCache::favoritesDict);
            caches.store(GRVCache::favoritesDict, key, c.cachedText);
        });
        server.clearLog();
        delegate.clear();
        client->flickrRetrieveFavoritesForUser(contact, QStringLiteral("10"), QStringLiteral("4"), false);
        ASSERT_TRUE(settledWithResults());
        const auto requests = server.requestsFor("flickr.favorites.getList");
        EXPECT_EQ(requests.size(), c.fetched ? 1u : 0u);
        // The size check above does not stop the test, so an empty list has to be ruled out before
        // its first element is read.
        if (c.fetched && !requests.empty()) {
            EXPECT_EQ(requests[0].param("user_id"), firstContact().toStdString());
        }
        EXPECT_EQ(delegate.results[0].method, QStringLiteral("flickrRetrieveFavoritesForUser"));
        EXPECT_EQ(photosOf(delegate.results[0].value).size(), c.photos);
    }
}

// ---- group pools ------------------------------------------------------------

TEST_F(PhotoListsTest, GroupPoolPagesComeWithoutDateAddedAndWithTheirPreload)
{
    const auto &libraryGroup = library()->groups().at(0);
    auto group = GRVflickrGroup::groupWithID(QString::fromStdString(libraryGroup.nsid), QStringLiteral("g"), QString(),
                                             QString());
    ASSERT_GT(libraryGroup.pool.size(), 300u); // at least 7 pages of 50
    client->flickrRetrievePhotosOfGroup(group, QStringLiteral("50"), QStringLiteral("2"));
    ASSERT_TRUE(settledWithResults(2));
    // The page asked for comes first and its preload second, as with sets and user photos.
    EXPECT_EQ(delegate.resultNames(), strings({"flickrRetrievePhotosOfGroup", "flickrRetrievePhotosOfGroupPreload"}));
    EXPECT_EQ(pagingOf(delegate.results[1].value).value(0), QStringLiteral("3"));
    const auto requests = server.requestsFor("flickr.groups.pools.getPhotos");
    EXPECT_EQ(pagesAsked(requests), strings({"1", "2"})); // the second ahead, read from page 3's count
    for (const auto &r : requests) {
        EXPECT_EQ(r.param("group_id"), libraryGroup.nsid);
        EXPECT_EQ(r.param("per_page"), "250");
    }
    const auto pages = cached<QMap<QString, QString>>([](GRVReplyCaches &c) { return c.dict(GRVCache::groupsContentDict); });
    // Two requests of 250, each cut into five pages of 50.
    EXPECT_EQ(pages.size(), 10);
    for (const QString &page : pages)
        EXPECT_FALSE(page.contains(QLatin1String("dateadded")));

    // Without a group there is nothing to ask.
    delegate.clear();
    client->flickrRetrievePhotosOfGroup(nullptr, QStringLiteral("50"), QStringLiteral("1"));
    // A missing group is reported as "noresponse" and not as an empty result, so the wait is for
    // the error.
    ASSERT_TRUE(waitFor([&] { return !delegate.errors.isEmpty(); }, 30000));
    EXPECT_EQ(delegate.errors[0].method, QStringLiteral("flickrRetrievePhotosOfGroup"));
    EXPECT_EQ(delegate.errors[0].value.toString(), QStringLiteral("noresponse"));
}

// ---- the interesting photos of a day ----------------------------------------

TEST_F(PhotoListsTest, InterestingPhotosAreFetchedWholeOncePerDayAndCount)
{
    const QString date = QStringLiteral("2020-01-05");
    client->flickrInterestingImagesForDate(date, QStringLiteral("100"), QStringLiteral("1"), false);
    ASSERT_TRUE(settledWithResults(2));
    auto requests = server.requestsFor("flickr.interestingness.getList");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("date"), date.toStdString());
    // 500 is sent although 100 a page were asked for: the day is fetched in one request and cut
    // into pages locally.
    EXPECT_EQ(requests[0].param("per_page"), "500");
    EXPECT_EQ(requests[0].param("page"), "1");
    EXPECT_EQ(delegate.resultNames(), strings({"flickrInterestingImagesForDate", "flickrInterestingImagesForDatePreload"}));
    const QStringList paging = pagingOf(delegate.results[0].value);
    // Must hold before the fields are read by index below.
    ASSERT_EQ(paging.size(), 4);
    // The service counts more than one request's worth; the total is held to
    // the 500 a day can show, so pages past 5 do not exist.
    EXPECT_EQ(paging[1], QStringLiteral("5"));
    EXPECT_EQ(paging[3], QStringLiteral("500"));

    // Pages 2 to 5, and "0" as page 1, from the cache; page 6 was never fetched: empty.
    struct Case {
        const char *page;
        const char *first; // the page reported, "" for an empty result
    };
    // The rows depend on the fetch above and share its cache. Blank and "0" both mean page 1. Page
    // 6 lies past 500 photos at 100 a page and gives an empty result, not a new request.
    const Case cases[] = {{"2", "2"}, {"5", "5"}, {"0", "1"}, {"", "1"}, {"6", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        delegate.clear();
        client->flickrInterestingImagesForDate(date, QStringLiteral("100"), QString::fromLatin1(c.page), false);
        ASSERT_TRUE(settledWithResults());
        EXPECT_EQ(delegate.results[0].method, QStringLiteral("flickrInterestingImagesForDate"));
        // An empty result carries no paging texts, so there is no page number to compare in that
        // case.
        if (*c.first) {
            EXPECT_EQ(pagingOf(delegate.results[0].value).value(0), QString::fromLatin1(c.first));
        } else {
            EXPECT_TRUE(delegate.results[0].value.toList().isEmpty());
        }
    }
    EXPECT_EQ(requestsFor("flickr.interestingness.getList"), 1u);

    // Another per-page count fetches the day again, cut for that count.
    delegate.clear();
    client->flickrInterestingImagesForDate(date, QStringLiteral("50"), QStringLiteral("3"), false);
    ASSERT_TRUE(settledWithResults());
    EXPECT_EQ(requestsFor("flickr.interestingness.getList"), 2u);
    // The page count is rounded up: (500 + 49) / 50 is 10 in whole numbers. The total comes from
    // the first read, as the service's list for the day is the same.
    EXPECT_EQ(pagingOf(delegate.results[0].value).mid(0, 3), (QStringList{QStringLiteral("3"), QString::number((paging[3].toInt() + 49) / 50), QStringLiteral("50")}));
    EXPECT_EQ(photosOf(delegate.results[0].value).size(), 50);
}

TEST_F(PhotoListsTest, AnInterestingDayWithAPageDroppedByAnEditIsFetchedAgain)
{
    const QString date = QStringLiteral("2020-02-02");
    client->flickrInterestingImagesForDate(date, QStringLiteral("100"), QStringLiteral("3"), false);
    // Page 3 and its preload, page 4. The day is now stored with its pages, including page 3,
    // which the edit below keeps.
    ASSERT_TRUE(settledWithResults(2));
    // An edit keeps only the page it rewrote.
    client->withCaches([&](GRVReplyCaches &c) {
        const auto day = c.nested(GRVCache::exploreDict, date);
        ASSERT_TRUE(day);
        // Storing replaces the day's whole set of pages, which leaves only page 3. The inner keys
        // are page numbers and the outer key is the date.
        c.storeNested(GRVCache::exploreDict, date, {{QStringLiteral("3"), day->value(QStringLiteral("3"))}});
    });
    delegate.clear();
    client->flickrInterestingImagesForDate(date, QStringLiteral("100"), QStringLiteral("1"), false);
    ASSERT_TRUE(settledWithResults(2));
    // Page 1 is gone although the day still has an entry, so the day is fetched once more. The
    // presence of a day alone does not mean that it is complete.
    EXPECT_EQ(requestsFor("flickr.interestingness.getList"), 2u);
    EXPECT_EQ(photosOf(delegate.results[0].value).size(), 100);
}

// The service may send fewer photos than its total says: 250 where 500
// should come. The pages those photos do not fill end the day's list; asking
// for them, or preloading them, fetches nothing more.
TEST_F(PhotoListsTest, AnInterestingDayShortOfItsTotalEndsWhereItsPhotosEnd)
{
    // The header promises 980 photos and a second page, while only 250 lines follow. At 100 a page
    // they fill pages 1 and 2 and half of page 3.
    std::string inner = "<photos page=\"1\" pages=\"2\" perpage=\"500\" total=\"980\">\n";
    for (int i = 1; i <= 250; ++i)
        inner += "\t<photo id=\"" + std::to_string(9000 + i) + "\" owner=\"1@N01\" secret=\"s\" server=\"1\" farm=\"1\" "
                 "title=\"t\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n";
    inner += "</photos>\n";
    server.setMethodReply("flickr.interestingness.getList", inner);
    const QString date = QStringLiteral("2020-04-04");

    // The page asked for, the photos it should have and the names of all results. A missing
    // preload name is part of the check.
    const struct {
        const char *page;
        int photos; // of the page reported; -1 for an empty result
        QStringList names;
    } cases[] = {
        {"1", 100, strings({"flickrInterestingImagesForDate", "flickrInterestingImagesForDatePreload"})},
        {"3", 50, strings({"flickrInterestingImagesForDate"})}, // its preload, page 4, is past the photos
        {"4", -1, strings({"flickrInterestingImagesForDate"})},
        {"5", -1, strings({"flickrInterestingImagesForDate"})},
        {"2", 100, strings({"flickrInterestingImagesForDate", "flickrInterestingImagesForDatePreload"})},
    };
    // The same client serves all rows, so just the first one fetches. Page 3 has photos 201 to 250
    // and no preload; pages 4 and 5 are empty. Page 2 comes last to show that asking past the end
    // did no harm to the stored pages.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        delegate.clear();
        client->flickrInterestingImagesForDate(date, QStringLiteral("100"), QString::fromLatin1(c.page), false);
        ASSERT_TRUE(settledWithResults());
        EXPECT_TRUE(delegate.errors.isEmpty());
        EXPECT_EQ(delegate.resultNames(), c.names);
        if (c.photos < 0) {
            EXPECT_TRUE(delegate.results[0].value.toList().isEmpty());
        } else {
            EXPECT_EQ(photosOf(delegate.results[0].value).size(), c.photos);
            EXPECT_EQ(pagingOf(delegate.results[0].value).value(0), QString::fromLatin1(c.page));
        }
        // Stays at 1 after every row: an empty page must not be taken for one that is missing from
        // the cache and set off another fetch.
        EXPECT_EQ(requestsFor("flickr.interestingness.getList"), 1u);
    }
}

TEST_F(PhotoListsTest, OtherReadsGoOnWhileTheInterestingPhotosAreAskedFor)
{
    const QString galleryID = QString::fromStdString(library()->galleries().at(0).id);
    client->flickrRetrievePhotosOfGallery(galleryID);
    // The gallery has to be cached before the slow request starts, so that the later read of it
    // needs no reply from the server.
    ASSERT_TRUE(settledWithResults());
    delegate.clear();

    // The day's request hangs far longer than the test waits.
    server.injectFault("flickr.interestingness.getList", fakeflickr::Fault::delay(60000), 1);
    client->flickrInterestingImagesForDate(QStringLiteral("2020-03-03"), QStringLiteral("100"), QStringLiteral("1"), false);
    // Once the request is in the server's log, the client is certainly waiting for its reply;
    // going on earlier might test nothing.
    ASSERT_TRUE(waitFor([&] { return requestsFor("flickr.interestingness.getList") == 1; }, 30000));
    // A settings save on the main thread and the cached gallery do not wait for it.
    client->writeFlickrSettingsToUserDefaults();
    client->flickrRetrievePhotosOfGallery(galleryID);
    // The wait of 30 seconds is shorter than the reply's delay of 60, so a gallery read held up by
    // the day's request would fail here.
    ASSERT_TRUE(waitFor([&] { return !delegate.results.isEmpty(); }, 30000));
    EXPECT_EQ(delegate.resultNames(), strings({"flickrRetrievePhotosOfGallery"}));
    // Shows that the save really ran while the request was open and included the cache of the
    // interesting photos.
    EXPECT_TRUE(UserDefaults::standard().dictionaryForKey(QStringLiteral("flickrSettings")).contains(QStringLiteral("exploreDict")));
    client.reset(); // cancels the hanging request
}

// ---- gallery photos ---------------------------------------------------------

TEST_F(PhotoListsTest, AGalleryIsCachedWithoutCommentsOrGalleryAttributes)
{
    const auto &libraryGallery = library()->galleries().at(0);
    const QString galleryID = QString::fromStdString(libraryGallery.id);
    // The gallery must contain at least one comment, otherwise finding none in the cached text
    // would prove nothing.
    ASSERT_TRUE(std::any_of(libraryGallery.photos.begin(), libraryGallery.photos.end(),
                            [](const auto &p) { return !p.second.empty(); }));
    client->flickrRetrievePhotosOfGallery(galleryID);
    client->flickrRetrievePhotosOfGallery(QString()); // nothing to ask
    // One result from two calls: the read with a blank identifier sends no request and reports
    // neither a result nor an error.
    ASSERT_TRUE(settledWithResults());
    const auto requests = server.requestsFor("flickr.galleries.getPhotos");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("gallery_id"), libraryGallery.id);
    EXPECT_EQ(requests[0].param("per_page"), "500");
    EXPECT_EQ(requests[0].param("page"), "1");
    ASSERT_EQ(delegate.resultNames(), strings({"flickrRetrievePhotosOfGallery"}));
    EXPECT_EQ(size_t(photosOf(delegate.results[0].value).size()), libraryGallery.photos.size());
    const QString text = cached<QString>([&](GRVReplyCaches &c) {
        return c.lookup(GRVCache::galleriesContentsDict, galleryID).value_or(QString());
    });
    EXPECT_FALSE(text.contains(QLatin1String("<comment>")));
    // The bare word also covers the has_comment attribute and closing tags, which the check for
    // the opening tag would miss.
    EXPECT_FALSE(text.contains(QLatin1String("comment")));
    EXPECT_FALSE(text.contains(QLatin1String("is_primary")));

    // Once cached, the gallery is not asked again.
    client->flickrRetrievePhotosOfGallery(galleryID);
    // The delegate was not cleared, so the second result belongs to this call; the request count
    // below stays at 1.
    ASSERT_TRUE(waitFor([&] { return delegate.results.size() == 2; }, 30000));
    settle();
    EXPECT_EQ(requestsFor("flickr.galleries.getPhotos"), 1u);
}

TEST_F(PhotoListsTest, RemovingAGalleryCommentLeavesTheFollowingPhotos)
{
    // The first comment shares its line with the photo's closing tag; a later
    // one stands on a line of its own.
    server.setMethodReply("flickr.galleries.getPhotos",
                          "<photos page=\"1\" pages=\"1\" perpage=\"500\" total=\"3\">\n"
                          "\t<photo id=\"1\" owner=\"o\" secret=\"s\" server=\"1\" farm=\"1\" title=\"one\" "
                          "is_primary=\"1\" has_comment=\"1\"><comment>first</comment></photo>\n"
                          "\t<photo id=\"2\" owner=\"o\" secret=\"s\" server=\"1\" farm=\"1\" title=\"two\" "
                          "is_primary=\"0\" has_comment=\"0\" />\n"
                          "\t<photo id=\"3\" owner=\"o\" secret=\"s\" server=\"1\" farm=\"1\" title=\"three\" "
                          "is_primary=\"0\" has_comment=\"1\">\n"
                          "\t\t<comment>third</comment>\n"
                          "\t</photo>\n"
                          "</photos>\n");
    client->flickrRetrievePhotosOfGallery(QStringLiteral("72157-g"));
    ASSERT_TRUE(settledWithResults());
    const auto photos = photosOf(delegate.results[0].value);
    // Photo 2 stands between the two comments. Removing everything from the first opening tag to
    // the last closing tag would take it away.
    ASSERT_EQ(photos.size(), 3);
    EXPECT_EQ(photos[1]->photoID(), QStringLiteral("2"));
    EXPECT_EQ(pagingOf(delegate.results[0].value), strings({"1", "1", "500", "3"}));
    const QString text = cached<QString>([](GRVReplyCaches &c) {
        return c.lookup(GRVCache::galleriesContentsDict, QStringLiteral("72157-g")).value_or(QString());
    });
    // Only the comment goes, along with the is_primary and has_comment attributes; the closing tag
    // on the same line stays.
    EXPECT_TRUE(text.contains(QLatin1String("title=\"one\"></photo>\n")));
    // A comment takes the line break after it along, but not the two tabs before it. Those join
    // the one tab of the next line, which gives three before the closing tag.
    EXPECT_TRUE(text.contains(QLatin1String("title=\"three\">\n\t\t\t</photo>\n")));
}

// ---- what every read shares -------------------------------------------------

namespace {

// One read in a form that all shared tests can run. The client is passed in, so a row can be used
// again after the test has replaced its client.
struct Read {
    const char *name;
    const char *method;     // the service method it calls
    const char *resultName; // the name its result comes under
    std::function<void(GRVflickr &, bool liveUpdate)> call;
};

} // namespace

// Adds the table of reads to the photo-list fixture, so that one rule can be checked on each of
// them in a loop.
class PhotoListReads : public PhotoListsTest {
protected:
    // The identifiers are captured by value, because the functions are called after this method
    // has returned and its local strings are gone. Each call asks for page 1 or for a whole list,
    // and builds the record it needs anew.
    std::vector<Read> reads() const
    {
        const QString setID = QString::fromStdString(library()->sets().at(0).id);
        const QString groupID = QString::fromStdString(library()->groups().at(1).nsid);
        const QString galleryID = QString::fromStdString(library()->galleries().at(1).id);
        const QString me = nsid;
        return {
            {"recent", "flickr.photos.getRecent", "flickrRecentPhotos",
             [](GRVflickr &c, bool live) { c.flickrRecentPhotos(QStringLiteral("30"), QStringLiteral("1"), live); }},
            {"user photos", "flickr.photos.search", "flickrImagesOfUser",
             [me](GRVflickr &c, bool live) {
                 c.flickrImagesOfUser(GRVflickrUser::userWithUsername(QStringLiteral("me"), QString(), QString(), me, false,
                                                                     false, false, false, QString()),
                                      QString(), QStringLiteral("100"), QStringLiteral("1"), live, false, false);
             }},
            {"set", "flickr.photosets.getPhotos", "flickrRetrievePhotosOfPhotoSet",
             [setID](GRVflickr &c, bool live) {
                 c.flickrRetrievePhotosOfPhotoSet(GRVflickrPhotoSet::photoSetWithSetID(setID), QStringLiteral("100"),
                                                  QStringLiteral("1"), live);
             }},
            {"favourites", "flickr.favorites.getList", "flickrRetrieveOurFavoritesWithItemsPerPage",
             [](GRVflickr &c, bool live) {
                 c.flickrRetrieveOurFavoritesWithItemsPerPage(QStringLiteral("20"), QStringLiteral("1"), live);
             }},
            {"interesting", "flickr.interestingness.getList", "flickrInterestingImagesForDate",
             [](GRVflickr &c, bool live) {
                 c.flickrInterestingImagesForDate(QStringLiteral("2021-06-01"), QStringLiteral("100"), QStringLiteral("1"), live);
             }},
            {"group", "flickr.groups.pools.getPhotos", "flickrRetrievePhotosOfGroup",
             [groupID](GRVflickr &c, bool) {
                 // The live flag has no name here and in the gallery's row, as these two reads
                 // take none; tests of live updates have to skip them.
                 c.flickrRetrievePhotosOfGroup(GRVflickrGroup::groupWithID(groupID, QStringLiteral("g"), QString(), QString()),
                                               QStringLiteral("100"), QStringLiteral("1"));
             }},
            {"gallery", "flickr.galleries.getPhotos", "flickrRetrievePhotosOfGallery",
             [galleryID](GRVflickr &c, bool) { c.flickrRetrievePhotosOfGallery(galleryID); }},
        };
    }
};

TEST_F(PhotoListReads, LiveUpdatesFillTheCacheQuietlyAndTheNextReadUsesIt)
{
    for (const Read &read : reads()) {
        if (QLatin1String(read.method) == QLatin1String("flickr.groups.pools.getPhotos")
            || QLatin1String(read.method) == QLatin1String("flickr.galleries.getPhotos"))
            continue; // no quiet form
        SCOPED_TRACE(read.name);
        delegate.clear();
        // With the flag set the read stores its reply and reports nothing. The request log is
        // therefore the only sign that it has started.
        read.call(*client, true);
        ASSERT_TRUE(waitFor([&] { return requestsFor(read.method) == 1; }, 30000));
        // Lets the worker finish storing, and gives a wrongly sent result the time to arrive
        // before the lists are checked for being empty.
        settle();
        EXPECT_TRUE(delegate.results.isEmpty());
        EXPECT_TRUE(delegate.errors.isEmpty());

        read.call(*client, false);
        ASSERT_TRUE(settledWithResults());
        // Still the one request of the quiet read: the normal read was answered from what that one
        // stored.
        EXPECT_EQ(requestsFor(read.method), 1u);
        EXPECT_EQ(delegate.results[0].method, QLatin1String(read.resultName));
        EXPECT_FALSE(photosOf(delegate.results[0].value).isEmpty());
    }
}

// Each kind of failure on every read, one test per kind so that each stays
// short on a loaded machine.
struct ReadFailure {
    // Also used as the name of the test, and googletest accepts only letters, digits and
    // underscores there, so no blanks.
    const char *name;
    fakeflickr::Fault fault;
    QString error;
};

// The error text depends on whether the service itself answered: its own message is passed on,
// while a dropped connection, a proxy's HTML page and a cut reply all become "noresponse". The cut
// reply has status 200 and a whole photo line, but lacks its closing tags, so the status alone is
// not enough to accept it.
const ReadFailure kReadFailures[] = {
    {"DroppedConnection", fakeflickr::Fault::drop(), QStringLiteral("noresponse")},
    {"ServiceError", fakeflickr::Fault::serviceError(1, "Nothing to see here"), QStringLiteral("Nothing to see here")},
    {"ProxyErrorPage",
     fakeflickr::Fault::foreignPage(502, "<html>\n<head><title>502 Bad Gateway</title></head>\n<body>\n"
                                         "<h1>Bad Gateway</h1>\n</body>\n</html>\n"),
     QStringLiteral("noresponse")},
    {"ReplyCutShortWithoutLength", // a reply cut short where no length was given
     fakeflickr::Fault::foreignPage(200, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                                         "<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"1\">\n"
                                         "\t<photo id=\"1\" owner=\"1@N01\" secret=\"a\" server=\"1\" farm=\"1\" "
                                         "title=\"cut\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n"),
     QStringLiteral("noresponse")},
};

// Joins the table of reads with a test parameter. The parameter is an index into the failures
// above, not the failure itself.
class PhotoListReadFailures : public PhotoListReads, public ::testing::WithParamInterface<size_t> {};

TEST_P(PhotoListReadFailures, ReachTheDelegateUnderTheReadsName)
{
    const ReadFailure &failure = kReadFailures[GetParam()];
    for (const Read &read : reads()) {
        SCOPED_TRACE(std::string(failure.name) + ", " + read.name);
        startClient(); // a fresh cache for each case
        server.clearFaults();
        // No limit is given here, so the fault is cleared by hand before the read is repeated.
        server.injectFault(read.method, failure.fault);
        read.call(*client, false);
        // Waits for the workers and not for results, since most of these reads deliver none when
        // they fail.
        settle();
        const QLatin1String method(read.method);
        // A gallery is silent only when there was no reply. Its service error goes on to the
        // checks below like that of any other read.
        if (method == QLatin1String("flickr.galleries.getPhotos") && failure.error == QLatin1String("noresponse")) {
            // No reply from a gallery: nothing is said.
            EXPECT_TRUE(delegate.errors.isEmpty());
            EXPECT_TRUE(delegate.results.isEmpty());
            // Skips the repeated read, and with it the clearing of the fault, which is left to the
            // start of the next row or to the line after the loop.
            continue;
        }
        ASSERT_EQ(delegate.errors.size(), 1);
        EXPECT_TRUE(delegate.errors[0].onMain);
        EXPECT_EQ(delegate.errors[0].value.toString(), failure.error);
        // The interesting photos report twice on failure: the error, and an empty result under the
        // same name. The other reads report just the error.
        if (method == QLatin1String("flickr.interestingness.getList")) {
            EXPECT_EQ(delegate.errors[0].method, QLatin1String(read.resultName));
            ASSERT_EQ(delegate.resultNames(), strings({"flickrInterestingImagesForDate"}));
            EXPECT_TRUE(delegate.results[0].value.toList().isEmpty());
        } else {
            EXPECT_EQ(delegate.errors[0].method, QLatin1String(read.resultName));
            EXPECT_TRUE(delegate.results.isEmpty());
        }
        // Nothing of a failed read is cached: the next one asks again.
        server.clearFaults();
        // The log is not cleared and already has the failed attempt in it, so the repeated read is
        // measured against this count.
        const size_t before = requestsFor(read.method);
        delegate.clear();
        read.call(*client, false);
        ASSERT_TRUE(settledWithResults());
        EXPECT_GT(requestsFor(read.method), before);
        EXPECT_TRUE(delegate.errors.isEmpty());
    }
    // The gallery is the last row and may leave the loop body early with its fault still set.
    server.clearFaults();
}

// The range ends before the table's size, so the indexes are 0 to 3 and a new failure added to the
// table is run without a change here. The last argument names each test after its failure.
INSTANTIATE_TEST_SUITE_P(EveryKind, PhotoListReadFailures, ::testing::Range<size_t>(0, std::size(kReadFailures)),
                         [](const ::testing::TestParamInfo<size_t> &info) { return std::string(kReadFailures[info.param].name); });

TEST_F(PhotoListReads, PagingValuesPastWhatTheServiceHoldsAreRefusedOrHeld)
{
    // Wraps a header in a complete, well-formed reply with three photos, so that only the values
    // in the header can be the reason for a refusal.
    const auto replyWith = [](const std::string &header) {
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n" + header + "\n";
        for (int i = 1; i <= 3; ++i)
            text += "\t<photo id=\"" + std::to_string(i) + "\" owner=\"1@N01\" secret=\"a\" server=\"1\" farm=\"1\" "
                    "title=\"t\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n";
        return text + "</photos>\n</rsp>\n";
    };
    // A page number past any number: refused as no reply, nothing cached
    // (least of all under a key made from it), and the next read asks again.
    const std::string pastAnyNumber =
        replyWith("<photos page=\"99999999999999999999999\" pages=\"1\" perpage=\"500\" total=\"3\">");
    // Runs the four kinds of read picked out by name; the others are passed over.
    for (const Read &read : reads()) {
        const QLatin1String name(read.name);
        if (name != QLatin1String("user photos") && name != QLatin1String("favourites") && name != QLatin1String("group")
            && name != QLatin1String("interesting"))
            continue;
        SCOPED_TRACE(read.name);
        startClient();
        server.clearFaults();
        // Apart from its page number the reply is in order and has status 200. The number has more
        // digits than the 19 of the largest signed 64-bit integer, so it cannot be converted.
        server.injectFault(read.method, fakeflickr::Fault::foreignPage(200, pastAnyNumber));
        read.call(*client, false);
        settle();
        ASSERT_EQ(delegate.errors.size(), 1);
        EXPECT_EQ(delegate.errors[0].value.toString(), QStringLiteral("noresponse"));
        // The interesting photos deliver an empty result beside the error, so the results are
        // checked for photos and not for being absent.
        for (const auto &result : delegate.results)
            EXPECT_TRUE(photosOf(result.value).isEmpty());
        // Goes through all the caches the client declares, both plain keys and nested ones, so an
        // entry stored under an unexpected key or in another cache is found too.
        EXPECT_TRUE(client->withCaches([](GRVReplyCaches &c) {
            for (const auto &spec : grvCacheSpecs())
                if (!c.keys(spec.id).isEmpty() || !c.allNested(spec.id).isEmpty())
                    return false;
            return true;
        }));
        server.clearFaults();
        delegate.clear();
        // With the fault gone the same read must succeed, which shows that the refusal left
        // nothing behind.
        read.call(*client, false);
        ASSERT_TRUE(settledWithResults());
        EXPECT_TRUE(delegate.errors.isEmpty());
    }

    // A day of interesting photos claiming ten million: the pages count only
    // the 500 a day can hold.
    startClient();
    server.injectFault("flickr.interestingness.getList",
                       fakeflickr::Fault::foreignPage(200, replyWith("<photos page=\"1\" pages=\"10000000\" perpage=\"500\" "
                                                                     "total=\"5000000000\">")));
    // The claimed total of 5,000,000,000 does not fit in 32 bits, so it also tests that the number
    // is read without wrapping round before it is held to 500.
    client->flickrInterestingImagesForDate(QStringLiteral("2021-06-02"), QStringLiteral("100"), QStringLiteral("1"), false);
    settle();
    server.clearFaults();
    EXPECT_TRUE(delegate.errors.isEmpty());
    ASSERT_FALSE(delegate.results.isEmpty());
    const QVariantList list = delegate.results[0].value.toList();
    // Four paging texts end the list, after three photos here. The check guards the indexes
    // counted from the end below.
    ASSERT_GE(list.size(), 4);
    EXPECT_EQ(photosOf(delegate.results[0].value).size(), 3);
    // 500 photos at 100 a page make 5 pages, although only three photos came and the header
    // claimed ten million pages.
    EXPECT_EQ(list[list.size() - 3].toString(), QStringLiteral("5"));   // pages
    EXPECT_EQ(list[list.size() - 1].toString(), QStringLiteral("500")); // total
}

TEST_F(PhotoListReads, ManyReadsAtOnceWhileTheMainThreadSavesAndEmpties)
{
    // The user and the set are made once and shared by all the calls, so several workers use the
    // same records at the same time.
    auto user = me();
    auto set = GRVflickrPhotoSet::photoSetWithSetID(QString::fromStdString(library()->sets().at(1).id));
    set->setOwnerID(nsid);
    // The number of reads asked for, each of which must bring exactly one result of its own.
    // Preloads are extra and not counted.
    int calls = 0;
    for (int round = 0; round < 2; ++round) {
        for (int page = 1; page <= 7; ++page) {
            const QString p = QString::number(page);
            client->flickrImagesOfUser(user, QString(), QStringLiteral("50"), p, false, false, false);
            client->flickrRetrievePhotosOfPhotoSet(set, QStringLiteral("25"), p, false);
            client->flickrRetrieveOurFavoritesWithItemsPerPage(QStringLiteral("10"), p, false);
            // The month is 1 + page % 3, so the seven pages fall on three days: page 1 on
            // 2022-02-01, page 3 on 2022-01-01, page 4 on 2022-02-01 again. Several reads thus
            // want the same day at once.
            client->flickrInterestingImagesForDate(QStringLiteral("2022-0%1-01").arg(1 + page % 3), QStringLiteral("25"), p, false);
            calls += 4;
        }
        for (const auto &g : library()->groups()) {
            client->flickrRetrievePhotosOfGroup(
                GRVflickrGroup::groupWithID(QString::fromStdString(g.nsid), QStringLiteral("g"), QString(), QString()),
                QStringLiteral("20"), QStringLiteral("2"));
            ++calls;
        }
        for (const auto &g : library()->galleries()) {
            client->flickrRetrievePhotosOfGallery(QString::fromStdString(g.id));
            ++calls;
        }
        client->flickrRecentPhotos(QStringLiteral("40"), QStringLiteral("1"), false);
        ++calls;
    }
    // The main thread saves the caches and empties some of them meanwhile.
    const auto finished = [&] {
        // Whether a read brings a preload depends on its page and on the cache, so the preloads
        // are taken out by name before comparing with the calls.
        return delegate.results.size() - delegate.resultNames().filter(QStringLiteral("Preload")).size();
    };
    // Ends when all results are in or after 400 passes of 25 ms, about ten seconds of spinning.
    // Each pass saves, and every fifth also empties three caches under the reads in progress.
    for (int i = 0; i < 400 && finished() < calls; ++i) {
        client->writeFlickrSettingsToUserDefaults();
        if (i % 5 == 0) {
            client->emptyExploreCache();
            client->emptyGroupContentCache();
            client->emptyFavoritesCache();
        }
        // Results arrive on this thread, so without the spin none would be delivered and the loop
        // would just run to its limit.
        testsupport::spin(25);
    }
    ASSERT_TRUE(waitFor([&] { return finished() >= calls; }, 120000));
    settle();
    // Checked again after settling: the wait above accepts more results than calls, while this
    // finds a read that reported twice.
    EXPECT_EQ(finished(), calls);
    EXPECT_TRUE(delegate.errors.isEmpty());
    for (const Heard &h : delegate.results) {
        EXPECT_TRUE(h.onMain);
        // A cache emptied in the middle of a read must not turn up as an empty list; the read has
        // to fetch again or use the text it already has.
        EXPECT_FALSE(photosOf(h.value).isEmpty()) << h.method.toStdString();
    }
}
