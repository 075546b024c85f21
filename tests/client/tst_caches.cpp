/*
 * Exercises the client's reply caches through their whole round: filled in memory, saved as one
 * dictionary in the user defaults, and restored by the next client or cache object. Some tests
 * work on a bare GRVReplyCaches and pass the time in; others build a client, which restores from
 * the defaults as it is constructed, and reach its caches through withCaches. They share one
 * process-wide defaults store and its file, so the fixture resets both before a test runs. Saved
 * state must be in the store before the client is built, and a test that reads back through the
 * file must call synchronize before reloadFromDisk.
 */
#include "client/GRVflickr.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <thread>
#include <utility>

using platform::UserDefaults;

namespace {

// The sign-in and the saved caches lie together in the dictionary under this one key, so a test
// plants a whole saved state, or inspects one, through a single object.
const QString kSettings = QStringLiteral("flickrSettings");

class CachesTest : public ::testing::Test {
protected:
    // The order matters: the files go first, because the reload takes its contents from disk and
    // would otherwise bring back what an earlier test had saved. The reload then drops what the
    // shared store still holds in memory, and the defaults are registered on the emptied store.
    void SetUp() override
    {
        QFile::remove(platform::folders::defaultsFile());
        QFile::remove(platform::UserDefaults::standard().previousCopyPath()); // else read in its place
        UserDefaults::standard().reloadFromDisk();
        service::registerServiceDefaults(UserDefaults::standard());
    }
    // This also runs when an ASSERT has left a test early, so a clock frozen by one test does not
    // carry over into the next.
    void TearDown() override { platform::clock::freezeForTesting(-1); }

    // The settings are read during this call. Whatever a test wants restored has to be in the
    // store before it; a later change to the store is not what these tests look at.
    static std::unique_ptr<GRVflickr> client(bool loadCache = true)
    {
        return GRVflickr::initWithAPIKey(QStringLiteral("k"), QStringLiteral("s"), nullptr, loadCache);
    }
    // Replaces the whole settings object rather than adding to it. The loops below lean on this: a
    // call leaves the sign-in and the given extras, and no record from the round before.
    static void storeSignedIn(const QVariantMap &extra = {})
    {
        QVariantMap settings{{QStringLiteral("ournsid"), QStringLiteral("12037949@N01")},
                             {QStringLiteral("authKey"), QStringLiteral("key")},
                             {QStringLiteral("authSecret"), QStringLiteral("secret")}};
        // An extra with the same key as a sign-in field replaces it, since insert overwrites.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            settings.insert(it.key(), it.value());
        UserDefaults::standard().setObject(settings, kSettings);
    }
    // Builds one cache as it is saved: the stamp beside the value, with the value under the
    // cache's own field name again. A reader therefore looks the name up twice, as
    // settings[field][field]. An invalid value gives a record with a stamp alone, the form an
    // unfilled cache is saved in.
    static QVariantMap record(double time, const QString &field, const QVariant &value)
    {
        QVariantMap r{{QStringLiteral("timeOfCache"), time}};
        if (value.isValid())
            r.insert(field, value);
        return r;
    }
};

} // namespace

TEST_F(CachesTest, ASaveOfTheLargestReplyReturnsAtOnceAndTheNextLaunchRestoresIt)
{
    // A recent-photos page of 500 photos with every extra: the largest reply
    // the client asks for.
    fakeflickr::PhotoLibrary::Options options;
    // More photos than one page holds, so that the page of 500 is full; the count of photo
    // elements below confirms it before the reply is relied on.
    options.photoCount = 1200;
    const QString reply = QString::fromStdString(fakeflickr::PhotoLibrary::generate(options)->recentPhotos(1, 500, "http://127.0.0.1:9"));
    ASSERT_EQ(reply.count(QStringLiteral("<photo ")), 500);
    storeSignedIn();
    auto c = client();
    const QString path = platform::folders::defaultsFile();
    // The sign-in is written out first and its file then removed. No earlier write is left
    // pending, so from here on the file can exist again only through the save under test.
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    ASSERT_TRUE(QFile::remove(path));
    c->withCaches([&](GRVReplyCaches &caches) { caches.setText(GRVCache::mostRecentResponse, reply); });

    // The save hands the writing to the store's own thread and returns while
    // that write is held ...
    struct HeldWrites {
        std::promise<std::thread::id> writing; // the writing thread, once it is held
        std::promise<void> opener;
        // A shared future, because the hook may be entered by more than one write and a plain
        // future can be waited on through get just once.
        const std::shared_future<void> opened = opener.get_future().share();
        // Lets the first held write alone report its thread. Setting a promise a second time
        // throws, and here it would throw on the writing thread.
        std::atomic<bool> told{false};
        bool isOpen = false;
        void open()
        {
            // open is called by hand in the test and again by the destructor; the second call must
            // not reach the promise, which can be fulfilled once.
            if (std::exchange(isOpen, true))
                return;
            // The hook is taken out before the held write is let go, so writes that start
            // afterwards are not sent through it.
            UserDefaults::standard().setBeforeWriteForTesting({});
            opener.set_value();
        }
        // A failed ASSERT returns from the test at once. The destructor still opens the gate then,
        // so the writing thread is not left waiting for the full thirty seconds.
        ~HeldWrites() { open(); }
    } held;
    // The hook runs on whichever thread does the writing, just before the write. It reports that
    // thread and then blocks, which freezes the save at a known point.
    UserDefaults::standard().setBeforeWriteForTesting([&held] {
        if (!held.told.exchange(true))
            held.writing.set_value(std::this_thread::get_id());
        // The wait has a limit, so a test that goes wrong ends with a failure instead of hanging.
        held.opened.wait_for(std::chrono::seconds(30));
    });
    c->writeFlickrSettingsToUserDefaults();
    std::future<std::thread::id> writer = held.writing.get_future();
    // The missing file proves something only once the write is known to have begun, so the test
    // waits for the hook's report first. If the save wrote on the calling thread, the hook would
    // report this thread's id and the next check would fail.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(writer.get(), std::this_thread::get_id());
    EXPECT_FALSE(QFile::exists(path));
    // ... and the file comes without anyone waiting for it.
    held.open();
    EXPECT_TRUE(testsupport::waitFor([&] { return QFile::exists(path); }, 20000));

    // Saves in a row land in order; quitting waits for the last one.
    c->withCaches([&](GRVReplyCaches &caches) { caches.setText(GRVCache::mostRecentResponse, reply + QStringLiteral("<!-- 2 -->")); });
    c->writeFlickrSettingsToUserDefaults();
    c->withCaches([&](GRVReplyCaches &caches) { caches.setText(GRVCache::mostRecentResponse, reply + QStringLiteral("<!-- 3 -->")); });
    c->writeFlickrSettingsToUserDefaults();
    // Two saves were made in a row with different endings. Once this returns, the file must hold
    // the later one, ending in 3, and not the one ending in 2.
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    c.reset();

    // Throws away the copy in memory, so that the text the next client finds can have come only
    // from the file.
    UserDefaults::standard().reloadFromDisk(); // the next launch
    auto next = client();
    EXPECT_EQ(next->withCaches([](GRVReplyCaches &caches) { return caches.text(GRVCache::mostRecentResponse); }),
              reply + QStringLiteral("<!-- 3 -->"));
}

TEST_F(CachesTest, SaveWritesTokenUserListsAndEveryCacheAndSignOutEmptiesIt)
{
    storeSignedIn();
    auto c = client();
    c->withCaches([](GRVReplyCaches &caches) {
        caches.setText(GRVCache::mostRecentResponse, QStringLiteral("<rsp>recent</rsp>"));
        caches.store(GRVCache::setCacheDict, QStringLiteral("\"721\" \"100\" \"1\""), QStringLiteral("page one"));
        caches.storeNested(GRVCache::exploreDict, QStringLiteral("2026-12-11"), {{QStringLiteral("1"), QStringLiteral("p1")}});
        // Fills a cache whose spec is not marked as saved. The loop over the specs would prove
        // little about such caches if they were empty anyway.
        caches.store(GRVCache::collectionsList, QStringLiteral("k"), QStringLiteral("never saved"));
        caches.addedFavoritesArray = {QStringLiteral("123")};
    });
    c->writeFlickrSettingsToUserDefaults();
    // Read without a synchronize: a save is visible in the store at once, even while its file is
    // still to be written.
    const QVariantMap saved = UserDefaults::standard().dictionaryForKey(kSettings);
    for (const char *key : {"authKey", "authSecret", "ournsid", "cachedAddedFavs", "cachedAddedSets", "addedToGroupArray"})
        EXPECT_TRUE(saved.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(saved.value(QStringLiteral("cachedAddedFavs")).toStringList(), QStringList{QStringLiteral("123")});
    // Driven by the table of specs, so a cache added there is checked without a change here. An
    // unsaved one must leave no trace of its field; a saved one must leave a stamped record even
    // when nothing was put in it.
    for (const auto &spec : grvCacheSpecs()) {
        const QString field = QString::fromLatin1(spec.field);
        if (!spec.saved) {
            EXPECT_FALSE(saved.contains(field)) << spec.field;
            continue;
        }
        const QVariantMap r = saved.value(field).toMap();
        EXPECT_TRUE(r.contains(QStringLiteral("timeOfCache"))) << spec.field;
        EXPECT_GT(r.value(QStringLiteral("timeOfCache")).toDouble(), 0) << spec.field; // unfilled ones count as fresh
    }
    // An unfilled cache is saved as a stamp without a value, not as an empty text.
    EXPECT_FALSE(saved.value(QStringLiteral("hotTagsResponse")).toMap().contains(QStringLiteral("hotTagsResponse")));
    EXPECT_EQ(saved.value(QStringLiteral("mostRecentResponse")).toMap().value(QStringLiteral("mostRecentResponse")).toString(),
              QStringLiteral("<rsp>recent</rsp>"));
    // A nested cache lies one level deeper than the others: field, field again, date, page number,
    // and then the text.
    EXPECT_EQ(saved.value(QStringLiteral("exploreDict")).toMap().value(QStringLiteral("exploreDict")).toMap()
                  .value(QStringLiteral("2026-12-11")).toMap().value(QStringLiteral("1")).toString(),
              QStringLiteral("p1"));

    // The saved record survives a round trip through the file.
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    // Dropping the copy in memory makes the next client depend on what the file format was able to
    // carry.
    UserDefaults::standard().reloadFromDisk();
    auto again = client();
    EXPECT_EQ(again->withCaches([](GRVReplyCaches &caches) { return caches.lookup(GRVCache::setCacheDict, QStringLiteral("\"721\" \"100\" \"1\"")); }),
              QStringLiteral("page one"));
    EXPECT_EQ(again->withCaches([](GRVReplyCaches &caches) { return caches.addedFavoritesArray; }), QStringList{QStringLiteral("123")});

    again->deAuthorize();
    again->writeFlickrSettingsToUserDefaults();
    // Valid but empty: saving after the sign-out puts an empty dictionary over the old one instead
    // of removing the key, so no token or cache is left behind under it.
    EXPECT_TRUE(UserDefaults::standard().objectForKey(kSettings).isValid());
    EXPECT_TRUE(UserDefaults::standard().dictionaryForKey(kSettings).isEmpty());
}

TEST_F(CachesTest, RestoreLimitsAreMeasuredFromTheStoredTime)
{
    const double now = 800000000; // seconds since 2001
    // The cache stamps count from 2001 while the clock is frozen in seconds since 1970, hence the
    // added offset. With the time standing still, an age can be tested to the exact second.
    platform::clock::freezeForTesting(now + platform::clock::kReferenceDateSince1970);
    struct Case {
        GRVCache id;
        double age;
        bool restored;
    };
    // The pairs sit on both sides of a limit, which is inclusive. With now at 800000000, a
    // most-recent reply stamped 799996400 is 3600 seconds old and comes back; one stamped
    // 799996399 is 3601 seconds old and does not. The ten-year rows stand for caches without a
    // limit on restoring.
    const Case cases[] = {
        {GRVCache::mostRecentResponse, 3600, true},
        {GRVCache::mostRecentResponse, 3601, false},
        {GRVCache::hotTagsResponse, 604800, true},
        {GRVCache::hotTagsResponse, 604801, false},
        {GRVCache::contactsResponse, 10 * 365 * 86400.0, true},   // restored whatever its age
        {GRVCache::photoSizesDict, 18000, true},
        {GRVCache::photoSizesDict, 18001, false},
        {GRVCache::searchesDictionary, 10 * 365 * 86400.0, true},
    };
    for (const Case &c : cases) {
        const GRVCacheSpec &spec = grvCacheSpec(c.id);
        const QString field = QString::fromLatin1(spec.field);
        // The spec's shape decides both what is planted and how it is read back: a text cache
        // holds the reply itself, the dictionary caches in this table hold it under a key.
        const QVariant value = spec.shape == GRVCacheSpec::Shape::Text
                                   ? QVariant(QStringLiteral("reply"))
                                   : QVariant(QVariantMap{{QStringLiteral("key"), QStringLiteral("reply")}});
        storeSignedIn({{field, record(now - c.age, field, value)}});
        auto cl = client();
        const bool restored = cl->withCaches([&](GRVReplyCaches &caches) {
            return spec.shape == GRVCacheSpec::Shape::Text ? caches.text(c.id).has_value()
                                                          : caches.lookup(c.id, QStringLiteral("key")).has_value();
        });
        EXPECT_EQ(restored, c.restored) << spec.field << " aged " << c.age;
        if (restored) {
            // The stamp stays the saved one and is not renewed by the restore. Otherwise a reply
            // would gain a fresh lifetime with every launch.
            EXPECT_EQ(cl->withCaches([&](GRVReplyCaches &caches) { return caches.stamp(c.id); }), now - c.age);
        }
    }

    // A stamp from the future (the clock was set back) counts as the oldest,
    // or the cache would stay young for ever; a few seconds ahead is kept.
    const struct {
        GRVCache id;
        double stored;
        bool restored;
        double stamp;
    } future[] = {
        {GRVCache::mostRecentResponse, now + 86400, false, 0},
        {GRVCache::mostRecentResponse, now + 60, true, now + 60},
        {GRVCache::contactsResponse, now + 86400, true, 0},
        {GRVCache::contactsResponse, std::numeric_limits<double>::infinity(), true, 0},
    };
    // A stamp a day ahead is taken as 0. The most-recent reply is then 800000000 seconds old, far
    // past its 3600, and is dropped; the contacts have no limit and stay, but with stamp 0.
    // Infinity ends the same way, while a stamp 60 seconds ahead is kept unchanged.
    for (const auto &f : future) {
        const GRVCacheSpec &spec = grvCacheSpec(f.id);
        const QString field = QString::fromLatin1(spec.field);
        storeSignedIn({{field, record(f.stored, field, QStringLiteral("reply"))}});
        auto cl = client();
        // Both answers are taken in one visit to the caches, so they describe the same state.
        const auto [restored, stamp] = cl->withCaches([&](GRVReplyCaches &caches) {
            return std::pair(caches.text(f.id).has_value(), caches.stamp(f.id));
        });
        EXPECT_EQ(restored, f.restored) << spec.field << " stamped " << f.stored;
        if (restored) {
            EXPECT_EQ(stamp, f.stamp) << spec.field << " stamped " << f.stored;
        }
    }
}

TEST_F(CachesTest, WithoutLoadCacheOnlyTheSignInComesBack)
{
    // The three extras are a cache, a list of added favourites and the token record. Without
    // loadCache the first two must be ignored, while the token record belongs to the sign-in and
    // is still read, although it has no stamp.
    storeSignedIn({{QStringLiteral("setCacheDict"), record(1, QStringLiteral("setCacheDict"), QVariantMap{{QStringLiteral("a"), QStringLiteral("b")}})},
                   {QStringLiteral("cachedAddedFavs"), QStringList{QStringLiteral("1")}},
                   {QStringLiteral("authTokenCache"), QVariantMap{{QStringLiteral("authTokenCache"), QStringLiteral("carried")}}}});
    auto c = client(false);
    EXPECT_EQ(c->userID(), QStringLiteral("12037949@N01"));
    EXPECT_EQ(c->session()->authTokenCache, QStringLiteral("carried"));
    EXPECT_TRUE(c->withCaches([](GRVReplyCaches &caches) {
        return caches.dict(GRVCache::setCacheDict).isEmpty() && caches.addedFavoritesArray.isEmpty();
    }));
}

TEST_F(CachesTest, GarbageOfTheWrongTypesStartsEmptyWithALogLine)
{
    // Stamped with the present time, so that a record which is left out below was left out for its
    // type and not for its age.
    const double now = platform::clock::secondsSinceReferenceDate();
    // The damage sits at a different depth in each kind of entry: no record at all, a number where
    // a text belongs, a list for a text, a flat text where a date's pages belong, a stamp that is
    // a word, a list holding a map. The last entry is sound and must survive its neighbours.
    storeSignedIn({
        {QStringLiteral("setCacheDict"), QStringLiteral("not a record")},
        {QStringLiteral("groupsDict"), record(now, QStringLiteral("groupsDict"), QVariantMap{{QStringLiteral("u"), 42}})},
        {QStringLiteral("mostRecentResponse"), record(now, QStringLiteral("mostRecentResponse"), QVariantList{1, 2})},
        {QStringLiteral("exploreDict"), record(now, QStringLiteral("exploreDict"), QVariantMap{{QStringLiteral("d"), QStringLiteral("flat")}})},
        {QStringLiteral("favoritesDict"), QVariantMap{{QStringLiteral("timeOfCache"), QStringLiteral("yesterday")}}},
        {QStringLiteral("cachedAddedSets"), QVariantList{QVariantMap{}}},
        {QStringLiteral("userIDSearchDict"), QStringLiteral("x")},
        {QStringLiteral("galleriesListDict"), record(now, QStringLiteral("galleriesListDict"), QVariantMap{{QStringLiteral("ok"), QStringLiteral("kept")}})},
    });
    // The capture has to be in place before the client is built, because the restore and its log
    // line happen during construction.
    testsupport::LogCapture log;
    auto c = client();
    EXPECT_TRUE(log.contains(QStringLiteral("flickrSettings")));
    EXPECT_EQ(c->userID(), QStringLiteral("12037949@N01"));
    c->withCaches([](GRVReplyCaches &caches) {
        EXPECT_TRUE(caches.dict(GRVCache::setCacheDict).isEmpty());
        EXPECT_TRUE(caches.dict(GRVCache::groupsDict).isEmpty());
        EXPECT_FALSE(caches.text(GRVCache::mostRecentResponse));
        EXPECT_TRUE(caches.allNested(GRVCache::exploreDict).isEmpty());
        EXPECT_TRUE(caches.addedSetArray.isEmpty());
        EXPECT_EQ(caches.lookup(GRVCache::galleriesListDict, QStringLiteral("ok")), QStringLiteral("kept"));
    });
    // The log has to name each damaged field, including the two whose contents are not looked at
    // above.
    for (const char *field : {"setCacheDict", "groupsDict", "mostRecentResponse", "exploreDict", "favoritesDict", "cachedAddedSets", "userIDSearchDict"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(field))) << field;
}

// Kept texts are whole replies, pages cut from them or runs of elements; one
// cut short (a killed save, a reply cut off) is left out with one log line,
// so the next read asks the service again instead of showing part of a list.
TEST_F(CachesTest, TextsCutShortAreLeftOutOfTheRestoreWithOneLogLine)
{
    const double now = platform::clock::secondsSinceReferenceDate();
    // Made awkward on purpose: a declaration, an entity, an element that closes itself, and a >
    // inside a quoted value. A check that merely paired up angle brackets would misjudge it.
    const QString reply = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                                         "<photosets page=\"1\" pages=\"1\">\n<photoset id=\"7\" title=\"a > b\">"
                                         "<title>Trips &amp; walks</title><description /></photoset>\n</photosets>\n</rsp>\n");
    // The cuts are measured from landmarks in the reply. Nine characters from the start of the
    // title element end at "<title>Tr"; three into the quoted value leave its quote open after "a
    // > b"; six off the end leave just the "<" of the closing "</rsp>" and its newline. In the cut
    // comment, the closing tag still belongs to the comment.
    struct Case {
        const char *name;
        QString text;
        bool kept;
    } cases[] = {
        {"whole reply", reply, true},
        {"page cut from a reply", QStringLiteral("one\ntwo\n<photos page=\"2\">\n<photo id=\"1\" title=\"x\" />\n</photos>\n"), true},
        {"run of elements", QStringLiteral("<size label=\"Large\" source=\"http://x/1.jpg\" />\n<size label=\"Small\" />"), true},
        {"comment and character data", QStringLiteral("<a><!-- <b> --><![CDATA[<c>]]></a>"), true},
        {"plain text", QStringLiteral("mine"), true},
        {"cut inside an element", reply.left(reply.indexOf(QStringLiteral("<title>")) + 9), false},
        {"cut between elements", reply.left(reply.indexOf(QStringLiteral("</photosets>"))), false},
        {"cut inside a value holding >", reply.left(reply.indexOf(QStringLiteral("> b\"")) + 3), false},
        {"cut inside a comment", QStringLiteral("<a><!-- <b> </a>"), false},
        {"cut at a lone <", reply.left(reply.size() - 6), false},
    };
    QVariantMap sets;
    QVariantMap days;
    for (const Case &c : cases) {
        sets.insert(QString::fromLatin1(c.name), c.text);
        // Page 1 is whole in every date, so a date that goes missing can only have gone because of
        // its page 2.
        days.insert(QString::fromLatin1(c.name), QVariantMap{{QStringLiteral("1"), reply}, {QStringLiteral("2"), c.text}});
    }
    storeSignedIn({
        {QStringLiteral("retrievedSetsDictionary"), record(now, QStringLiteral("retrievedSetsDictionary"), sets)},
        {QStringLiteral("exploreDict"), record(now, QStringLiteral("exploreDict"), days)},
        {QStringLiteral("mostRecentResponse"),
         record(now, QStringLiteral("mostRecentResponse"), reply.left(reply.size() / 2))},
        {QStringLiteral("hotTagsResponse"), record(now, QStringLiteral("hotTagsResponse"), reply)},
    });
    testsupport::LogCapture log;
    auto c = client();
    // The same cases are judged in both shapes: as single entries, where just the cut text is left
    // out, and as pages of a date, where one cut page takes its whole date along.
    c->withCaches([&](GRVReplyCaches &caches) {
        for (const Case &k : cases) {
            const QString key = QString::fromLatin1(k.name);
            EXPECT_EQ(caches.lookup(GRVCache::retrievedSetsDictionary, key).has_value(), k.kept) << k.name;
            // A date with a page cut short goes whole.
            EXPECT_EQ(caches.nested(GRVCache::exploreDict, key).has_value(), k.kept) << k.name;
        }
        EXPECT_FALSE(caches.text(GRVCache::mostRecentResponse));
        EXPECT_EQ(caches.text(GRVCache::hotTagsResponse), reply);
    });
    QStringList lines;
    for (const QString &line : log.lines())
        if (line.contains(QLatin1String("cut short")))
            lines.append(line);
    // One line covers the whole restore, however many texts were left out. It has to name the cut
    // ones and must not name those that were kept.
    ASSERT_EQ(lines.size(), 1);
    for (const Case &k : cases)
        EXPECT_EQ(lines.first().contains(QString::fromLatin1(k.name)), !k.kept) << k.name;
    EXPECT_TRUE(lines.first().contains(QLatin1String("mostRecentResponse")));

    // Saved again, only what was whole is written.
    c->writeFlickrSettingsToUserDefaults();
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    const QVariantMap saved = UserDefaults::standard().dictionaryForKey(kSettings);
    // Reads through the record: the field name leads to the record, and again to its value.
    const QVariantMap savedSets = saved.value(QStringLiteral("retrievedSetsDictionary")).toMap()
                                      .value(QStringLiteral("retrievedSetsDictionary")).toMap();
    for (const Case &k : cases)
        EXPECT_EQ(savedSets.contains(QString::fromLatin1(k.name)), k.kept) << k.name;
}

TEST_F(CachesTest, EmptyingOperationsKeepAndDropTheRightEntries)
{
    storeSignedIn();
    auto c = client();
    const QString me = c->userID();
    // The keys carry the distinction the emptying relies on, in their first quoted part: the
    // user's own ID for own photos among the searches, an empty part for the user's own
    // favourites, and the set's ID for the contents of a set.
    c->withCaches([&](GRVReplyCaches &caches) {
        caches.store(GRVCache::searchesDictionary, QStringLiteral("\"%1\" \"100\" \"1\"").arg(me), QStringLiteral("own"));
        caches.store(GRVCache::searchesDictionary, QStringLiteral("\"cats\" \"100\" \"1\""), QStringLiteral("search"));
        caches.store(GRVCache::favoritesDict, QStringLiteral("\"\" \"100\" \"1\""), QStringLiteral("mine"));
        caches.store(GRVCache::favoritesDict, QStringLiteral("\"99@N01\" \"100\" \"1\""), QStringLiteral("theirs"));
        caches.store(GRVCache::setCacheDict, QStringLiteral("\"721\" \"100\" \"1\""), QStringLiteral("set"));
        caches.store(GRVCache::setCacheDict, QStringLiteral("\"722\" \"100\" \"1\""), QStringLiteral("other set"));
        caches.store(GRVCache::groupsDict, me, QStringLiteral("groups"));
        caches.setText(GRVCache::mostRecentResponse, QStringLiteral("recent"));
        caches.setStamp(GRVCache::mostRecentResponse, 77);
    });
    auto keys = [&](GRVCache id) { return c->withCaches([id](GRVReplyCaches &caches) { return caches.keys(id); }); };

    // The order of these calls matters. Emptying the searches must spare the entry with the user's
    // own ID, and emptying the own photos then removes exactly that one; the other way round, the
    // first check would have nothing left to find.
    c->emptySearchesCache();
    EXPECT_EQ(keys(GRVCache::searchesDictionary), QStringList{QStringLiteral("\"%1\" \"100\" \"1\"").arg(me)});
    c->emptyOwnPhotosCache();
    EXPECT_TRUE(keys(GRVCache::searchesDictionary).isEmpty());
    c->emptyFavoritesCache();
    EXPECT_EQ(keys(GRVCache::favoritesDict), QStringList{QStringLiteral("\"99@N01\" \"100\" \"1\"")});
    // Matched by the ID within the key, so 721 goes in whatever page form it was stored and 722
    // stays.
    c->emptySetContentsCache(QStringLiteral("721"));
    EXPECT_EQ(keys(GRVCache::setCacheDict), QStringList{QStringLiteral("\"722\" \"100\" \"1\"")});
    c->emptyRetrievedGroupsCacheForUserID(me);
    EXPECT_TRUE(keys(GRVCache::groupsDict).isEmpty());
    c->emptyMostRecentCache();
    c->withCaches([](GRVReplyCaches &caches) {
        EXPECT_FALSE(caches.text(GRVCache::mostRecentResponse));
        EXPECT_EQ(caches.stamp(GRVCache::mostRecentResponse), 77); // emptying never changes a stamp
    });
    // Nothing was stored in this cache, so this also covers emptying one that is already empty.
    c->emptyContactsRecentCache();
    EXPECT_TRUE(c->withCaches([](GRVReplyCaches &caches) { return caches.isNull(GRVCache::contactsRecentResponse); }));
}

TEST_F(CachesTest, LifetimeExpiryEmptiesAndRestampsOnlyPastTheLifetime)
{
    GRVReplyCaches caches;
    caches.setText(GRVCache::mostRecentResponse, QStringLiteral("r"));
    caches.setStamp(GRVCache::mostRecentResponse, 1000);
    // The lifetime is inclusive here too: 4600 - 1000 is exactly 3600 and nothing happens, while
    // 4601 gives 3601, which empties the cache and reports it. The new stamp is the time passed
    // in, not the clock's.
    EXPECT_FALSE(caches.expireIfOlderThanLifetime(GRVCache::mostRecentResponse, 4600));
    EXPECT_TRUE(caches.text(GRVCache::mostRecentResponse));
    EXPECT_TRUE(caches.expireIfOlderThanLifetime(GRVCache::mostRecentResponse, 4601));
    EXPECT_FALSE(caches.text(GRVCache::mostRecentResponse));
    EXPECT_EQ(caches.stamp(GRVCache::mostRecentResponse), 4601);
    caches.store(GRVCache::setCacheDict, QStringLiteral("k"), QStringLiteral("v")); // no lifetime
    // However late the time passed in, a cache without a lifetime does not expire.
    EXPECT_FALSE(caches.expireIfOlderThanLifetime(GRVCache::setCacheDict, 1e12));
}

TEST_F(CachesTest, CachesAreBoundedOldestFirst)
{
    GRVReplyCaches caches;
    // Fifty more than fit, so k0 to k49 are pushed out and k50 is the oldest entry left.
    for (int i = 0; i < GRVReplyCaches::kMaxEntries + 50; ++i)
        caches.store(GRVCache::setCacheDict, QStringLiteral("k%1").arg(i), QStringLiteral("page"));
    EXPECT_EQ(caches.keys(GRVCache::setCacheDict).size(), GRVReplyCaches::kMaxEntries);
    EXPECT_FALSE(caches.lookup(GRVCache::setCacheDict, QStringLiteral("k49")));
    EXPECT_TRUE(caches.lookup(GRVCache::setCacheDict, QStringLiteral("k50")));

    // Storing an existing key again makes it the newest.
    caches.store(GRVCache::setCacheDict, QStringLiteral("k50"), QStringLiteral("again"));
    // Had k50 kept its old place, it would be the one to go now. Having been stored again it is
    // the newest but for this entry, so k51 is the oldest and makes room.
    caches.store(GRVCache::setCacheDict, QStringLiteral("new"), QStringLiteral("page"));
    EXPECT_TRUE(caches.lookup(GRVCache::setCacheDict, QStringLiteral("k50")));
    EXPECT_FALSE(caches.lookup(GRVCache::setCacheDict, QStringLiteral("k51")));

    // The next check needs this ratio: four entries at the size bound fill one cache, so storing
    // big4 pushes out big0 and leaves the other four.
    static_assert(GRVReplyCaches::kMaxCharacters / GRVReplyCaches::kMaxEntryCharacters == 4);
    const QString big(GRVReplyCaches::kMaxEntryCharacters, QLatin1Char('x'));
    for (int i = 0; i < 5; ++i)
        caches.store(GRVCache::favoritesDict, QStringLiteral("big%1").arg(i), big);
    EXPECT_EQ(caches.keys(GRVCache::favoritesDict), (QStringList{QStringLiteral("big1"), QStringLiteral("big2"),
                                                                 QStringLiteral("big3"), QStringLiteral("big4")}));

    // The user-name look-ups, saved and restored whatever their age, are
    // bounded too: past the limit they start afresh.
    for (int i = 0; i < GRVReplyCaches::kMaxEntries; ++i)
        caches.rememberUserIDSearch(QStringLiteral("name%1").arg(i), QStringLiteral("reply"));
    caches.rememberUserIDSearch(QStringLiteral("name0"), QStringLiteral("again")); // known: kept with the rest
    EXPECT_EQ(caches.userIDSearchDict.size(), GRVReplyCaches::kMaxEntries);
    // One name too many clears the look-ups altogether instead of dropping the oldest, so the
    // newcomer is alone afterwards.
    caches.rememberUserIDSearch(QStringLiteral("one more"), QStringLiteral("reply"));
    EXPECT_EQ(caches.userIDSearchDict.keys(), QStringList{QStringLiteral("one more")});
}

TEST_F(CachesTest, KeptTextsComeBackExactlyWhateverTheyHold)
{
    // Kept texts are held compactly; every way back out gives the same text,
    // including one that UTF-8 cannot carry (a lone surrogate).
    const QString loneSurrogate = QStringLiteral("before ") + QChar(0xD800) + QStringLiteral(" after");
    // Plain ASCII, accents with a character outside the basic plane, a lone surrogate, a null
    // string and an empty one. Qt compares the last two as equal, so null need not come back as
    // null; but a look-up that found nothing would still fail the comparison.
    const QStringList texts{QStringLiteral("<rsp stat=\"ok\"><photo title=\"plain\"/></rsp>"),
                            QStringLiteral("<photo title=\"Ça déborde \u00e9t\u00e9 \U0001F600\"/>"), loneSurrogate,
                            QString(), QStringLiteral("")};
    GRVReplyCaches caches;
    QMap<QString, QString> dict;
    for (int i = 0; i < texts.size(); ++i) {
        const QString key = QStringLiteral("k%1").arg(i);
        caches.store(GRVCache::favoritesDict, key, texts[i]);
        dict.insert(key, texts[i]);
        EXPECT_EQ(caches.lookup(GRVCache::favoritesDict, key), texts[i]) << i;
    }
    // The texts went in one by one and are read back together here; below, whole dictionaries go
    // in through setDict and storeNested.
    EXPECT_EQ(caches.dict(GRVCache::favoritesDict), dict);
    caches.setDict(GRVCache::setCacheDict, dict);
    EXPECT_EQ(caches.dict(GRVCache::setCacheDict), dict);
    caches.storeNested(GRVCache::exploreDict, QStringLiteral("2024-01-01"), dict);
    EXPECT_EQ(caches.nested(GRVCache::exploreDict, QStringLiteral("2024-01-01")), dict);
    EXPECT_EQ(caches.allNested(GRVCache::exploreDict).value(QStringLiteral("2024-01-01")), dict);

    for (GRVCache id : {GRVCache::favoritesDict, GRVCache::setCacheDict, GRVCache::exploreDict})
        caches.setStamp(id, 1000);
    GRVReplyCaches restored;
    // Stamps and restore time are both 1000, so the age is 0 and no limit on age can drop a
    // record.
    EXPECT_TRUE(restored.restoreFromSettings(caches.toSettings(), 1000).isEmpty());
    EXPECT_EQ(restored.dict(GRVCache::favoritesDict), dict);
    EXPECT_EQ(restored.dict(GRVCache::setCacheDict), dict);
    EXPECT_EQ(restored.nested(GRVCache::exploreDict, QStringLiteral("2024-01-01")), dict);

    // The bounds count characters, not the bytes they are held in: a text at
    // the bound of two-byte characters is kept.
    const QString accented(GRVReplyCaches::kMaxEntryCharacters, QChar(0xE9));
    caches.store(GRVCache::favoritesDict, QStringLiteral("accented"), accented);
    EXPECT_EQ(caches.lookup(GRVCache::favoritesDict, QStringLiteral("accented")), accented);
}

// The restore keeps the texts the settings hold (which the settings keep in
// memory anyway) rather than a copy of its own: no second copy of a large
// account's lists, and no conversion of megabytes while the start waits.
TEST_F(CachesTest, RestoredTextsAreTheSettingsOwn)
{
    const QString reply = QStringLiteral("<rsp stat=\"ok\"><photosets>%1</photosets></rsp>")
                              .arg(QStringLiteral("<photoset id=\"1\"/>").repeated(1000));
    GRVReplyCaches caches;
    caches.setDict(GRVCache::retrievedSetsDictionary, {{QStringLiteral("me"), reply}});
    caches.storeNested(GRVCache::exploreDict, QStringLiteral("2024-01-01"), {{QStringLiteral("1"), reply}});
    for (GRVCache id : {GRVCache::retrievedSetsDictionary, GRVCache::exploreDict})
        caches.setStamp(id, 1000);
    const QVariantMap settings = caches.toSettings();

    GRVReplyCaches restored;
    ASSERT_TRUE(restored.restoreFromSettings(settings, 1000).isEmpty());
    // Walks the saved dictionary down to one text. Qt's containers share their data when copied,
    // so the string returned still points at the buffer the settings hold.
    const auto storedText = [&settings](GRVCache id, const QStringList &path) {
        const QString field = QString::fromLatin1(grvCacheSpec(id).field);
        QVariant value = settings.value(field).toMap().value(field);
        for (const QString &key : path)
            value = value.toMap().value(key);
        return value.toString();
    };
    const QString sets = restored.dict(GRVCache::retrievedSetsDictionary).value(QStringLiteral("me"));
    EXPECT_EQ(sets, reply);
    // Equal contents would not show a copy; this compares the buffers themselves and fails if the
    // restore converted or duplicated the text.
    EXPECT_TRUE(sets.isSharedWith(storedText(GRVCache::retrievedSetsDictionary, {QStringLiteral("me")})));
    // A missing date falls back to an empty map, so the comparison below fails with a message
    // instead of reading an empty optional.
    const QString page = restored.nested(GRVCache::exploreDict, QStringLiteral("2024-01-01")).value_or(QMap<QString, QString>()).value(QStringLiteral("1"));
    EXPECT_EQ(page, reply);
    EXPECT_TRUE(page.isSharedWith(storedText(GRVCache::exploreDict, {QStringLiteral("2024-01-01"), QStringLiteral("1")})));
}

TEST_F(CachesTest, NoEntryOverItsBoundIsKeptAndAllTogetherStayBounded)
{
    const double now = platform::clock::secondsSinceReferenceDate();
    const QString fits(GRVReplyCaches::kMaxEntryCharacters, QLatin1Char('x'));
    const QString over = fits + QLatin1Char('x');
    GRVReplyCaches caches;

    // One entry over the bound is not kept, and what it would have replaced
    // goes with it (it would be out of date).
    caches.store(GRVCache::searchesDictionary, QStringLiteral("k"), QStringLiteral("older page"));
    caches.store(GRVCache::searchesDictionary, QStringLiteral("k"), over);
    EXPECT_FALSE(caches.lookup(GRVCache::searchesDictionary, QStringLiteral("k")));
    // Exactly at the bound still counts as fitting.
    caches.store(GRVCache::searchesDictionary, QStringLiteral("k"), fits);
    EXPECT_EQ(caches.lookup(GRVCache::searchesDictionary, QStringLiteral("k")), fits);
    caches.setText(GRVCache::mostRecentResponse, QStringLiteral("older reply"));
    caches.setText(GRVCache::mostRecentResponse, over);
    EXPECT_FALSE(caches.text(GRVCache::mostRecentResponse));
    EXPECT_TRUE(caches.isNull(GRVCache::mostRecentResponse));
    caches.storeNested(GRVCache::exploreDict, QStringLiteral("2026-12-11"), {{QStringLiteral("1"), fits}, {QStringLiteral("2"), QStringLiteral("x")}});
    EXPECT_FALSE(caches.nested(GRVCache::exploreDict, QStringLiteral("2026-12-11"))); // the pages of one date count together
    // The look-ups have a bound of their own per entry, and one character over it is enough to be
    // refused.
    caches.rememberUserIDSearch(QStringLiteral("name"), QString(GRVReplyCaches::kMaxLookupCharacters + 1, QLatin1Char('x')));
    EXPECT_FALSE(caches.userIDSearchDict.contains(QStringLiteral("name")));

    // A saved file holding one (edited by hand, or from before the bound):
    // the rest of its cache is restored.
    const QVariantMap settings{{QStringLiteral("setCacheDict"),
                                record(now, QStringLiteral("setCacheDict"), QVariantMap{{QStringLiteral("big"), over}, {QStringLiteral("small"), QStringLiteral("page")}})}};
    GRVReplyCaches restored;
    restored.restoreFromSettings(settings, now);
    // The bound is applied again on restoring, entry by entry: the large one is left out and the
    // small one beside it is kept.
    EXPECT_EQ(restored.keys(GRVCache::setCacheDict), QStringList{QStringLiteral("small")});

    // All caches together: past the total the oldest entry of the largest
    // cache goes, so the newest entries stay and the saved record is bounded.
    GRVReplyCaches full;
    // Eight pages of half an entry's bound come to four entries, which a single cache can still
    // hold. Six caches of that size make twenty-four, so it is the total over all caches that has
    // to push pages out here.
    const QString page(GRVReplyCaches::kMaxEntryCharacters / 2, QLatin1Char('y'));
    const GRVCache dicts[] = {GRVCache::setCacheDict, GRVCache::favoritesDict, GRVCache::searchesDictionary,
                              GRVCache::groupsContentDict, GRVCache::galleriesContentsDict, GRVCache::ownRecentDict};
    // Filled in turn, round by round, so the caches grow evenly and page0 is the oldest entry in
    // every one of them.
    for (int round = 0; round < 8; ++round)
        for (GRVCache id : dicts)
            full.store(id, QStringLiteral("page%1").arg(round), page);
    full.setText(GRVCache::mostRecentResponse, fits);
    full.storeNested(GRVCache::exploreDict, QStringLiteral("2026-12-11"), {{QStringLiteral("1"), page}});
    qsizetype saved = 0;
    // From here to the end of the test this name hides the fixture's record helper.
    const QVariantMap record = full.toSettings();
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        const QVariant value = it.value().toMap().value(it.key());
        // The three shapes are counted without overlap: a text has no map to walk, and a date's
        // map gives an empty string, so its pages are counted in the innermost loop alone.
        if (value.typeId() == QMetaType::QString)
            saved += value.toString().size();
        for (const QVariant &v : value.toMap()) {
            saved += v.toString().size();
            for (const QVariant &inner : v.toMap())
                saved += inner.toString().size();
        }
    }
    EXPECT_LE(saved, GRVReplyCaches::kMaxTotalCharacters);
    // The lower limit shows that the caches really filled up and that eviction stopped as soon as
    // there was room, within one entry's bound of the total.
    EXPECT_GT(saved, GRVReplyCaches::kMaxTotalCharacters - GRVReplyCaches::kMaxEntryCharacters); // it was full
    EXPECT_EQ(full.text(GRVCache::mostRecentResponse), fits);
    EXPECT_TRUE(full.nested(GRVCache::exploreDict, QStringLiteral("2026-12-11")));
    // Newest kept and oldest gone in each of the dictionaries, so the burden was spread and no
    // single cache was emptied for the others.
    for (GRVCache id : dicts) {
        EXPECT_TRUE(full.lookup(id, QStringLiteral("page7"))) << int(id);
        EXPECT_FALSE(full.lookup(id, QStringLiteral("page0"))) << int(id);
    }
}

TEST_F(CachesTest, RawTagsPreferCapitalsAndBlanks)
{
    const double now = platform::clock::secondsSinceReferenceDate();
    const QString tags = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<who id=\"1@N01\">\n<tags>\n"
        "<tag clean=\"newyork\">\n\t<raw>new york</raw>\n\t<raw>New York</raw>\n\t<raw>newyork</raw>\n</tag>\n"
        "<tag clean=\"cat\">\n\t<raw>cat</raw>\n</tag>\n"
        "<tag clean=\"empty\">\n</tag>\n"
        "</tags>\n</who>\n</rsp>\n");
    // The tags reach the client as a restored reply, from which the raw spellings are looked up by
    // their clean form.
    storeSignedIn({{QStringLiteral("allTagsResponse"), record(now, QStringLiteral("allTagsResponse"), tags)}});
    auto c = client();
    EXPECT_TRUE(c->hasRawTagsDictionary());
    // The preferred spelling stands second of three, so neither taking the first nor the last
    // would pass: "New York" has both capitals and a blank, "new york" just the blank, "newyork"
    // neither. A tag without raw spellings and an unknown tag both give no value.
    EXPECT_EQ(c->rawTagForCleanTag(QStringLiteral("newyork")), QStringLiteral("New York"));
    EXPECT_EQ(c->rawTagForCleanTag(QStringLiteral("cat")), QStringLiteral("cat"));
    EXPECT_FALSE(c->rawTagForCleanTag(QStringLiteral("empty")));
    EXPECT_FALSE(c->rawTagForCleanTag(QStringLiteral("dog")));
}

TEST_F(CachesTest, SavingWhileWorkersStoreIsConsistent)
{
    storeSignedIn();
    auto c = client();
    std::atomic<bool> stop{false};
    for (int w = 0; w < 4; ++w) {
        // The worker's number is captured by value, because the loop goes on changing it while the
        // thread runs. The stop flag and the client are captured by reference and have to outlive
        // the workers.
        c->detachNewThread([&, w] {
            for (int i = 0; !stop; ++i)
                c->withCaches([&](GRVReplyCaches &caches) {
                    // Fifty keys per worker are written over and over, so entries are being
                    // replaced, and not just added, while the saves run.
                    caches.store(GRVCache::searchesDictionary, QStringLiteral("\"w%1\" \"%2\"").arg(w).arg(i % 50), QStringLiteral("page"));
                });
        });
    }
    for (int i = 0; i < 30; ++i) {
        c->writeFlickrSettingsToUserDefaults();
        const QVariantMap saved = UserDefaults::standard().dictionaryForKey(kSettings);
        const QVariantMap searches = saved.value(QStringLiteral("searchesDictionary")).toMap().value(QStringLiteral("searchesDictionary")).toMap();
        // The saved dictionary must be a snapshot apart from the live caches: the workers go on
        // storing while it is walked here, and no half-written text may show up in it.
        for (const QVariant &v : searches)
            ASSERT_EQ(v.toString(), QStringLiteral("page"));
        ASSERT_TRUE(platform::plist::toXml(saved)); // storable as it is
    }
    // The workers loop until they see this flag, so it has to be set before waiting for them.
    stop = true;
    ASSERT_TRUE(c->waitForWorkers(10000));
}
