// The tag lists against the fake service: the hot tags of the week and their
// receivers, the user's own tags ordered by use, and the raw-tag dictionary
// they feed.
#include "tests/client/ListsFixture.h"

#include <atomic>
#include <tuple>

using namespace liststest;
using fakeflickr::Fault;

namespace {

const QString kHotTags = QStringLiteral("flickrRetrieveWeeklyHotTagsWithDelegate");
const QString kAllTags = QStringLiteral("flickrRetrieveAllOurTags");

struct TagUse {
    std::string clean;
    std::string raw; // "" for the clean tag itself
    int uses;
    bool ours = true; // on the user's photos, else on contacts' public ones
};

class TagsTest : public ListsFixture {
protected:
    // Replaces every tag of the library: each tag goes on `uses` photos.
    void tagPhotos(const std::vector<TagUse> &tags)
    {
        library->edit([&](fakeflickr::PhotoLibrary &lib) {
            for (fakeflickr::LibraryPhoto &p : lib.photos()) {
                p.tags.clear();
                p.rawTags.clear();
            }
            for (const TagUse &t : tags) {
                int left = t.uses;
                for (fakeflickr::LibraryPhoto &p : lib.photos()) {
                    if (left == 0)
                        break;
                    if ((p.owner == kMe.toStdString()) != t.ours || !p.isPublic)
                        continue;
                    p.tags.push_back(t.clean);
                    p.rawTags.push_back(t.raw);
                    --left;
                }
                ASSERT_EQ(left, 0) << t.clean;
            }
        });
    }

    QStringList lastResult(const Receiver &r, const QString &name) const
    {
        for (qsizetype i = r.results.size() - 1; i >= 0; --i)
            if (r.results[i].name == name)
                return r.results[i].value.toStringList();
        return {};
    }
};

} // namespace

// ---- hot tags ---------------------------------------------------------------

TEST_F(TagsTest, HotTagsAreAskedForOnceAWeek)
{
    tagPhotos({{"harbour", "", 2, false}, {"sunset", "", 4, false}, {"street", "", 3, true}});
    for (int round = 1; round <= 2; ++round) {
        client->flickrRetrieveWeeklyHotTagsWithDelegate(nullptr);
        ASSERT_TRUE(waitForOutcomes(delegate, round));
    }
    const auto requests = server.requestsFor("flickr.tags.getHotList");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("period"), "week");
    EXPECT_EQ(requests[0].param("count"), "50");
    for (const Heard &h : delegate.results) {
        EXPECT_EQ(h.name, kHotTags);
        EXPECT_TRUE(h.onMain);
        EXPECT_EQ(h.value.toStringList(), QStringList({QStringLiteral("sunset"), QStringLiteral("street"),
                                                       QStringLiteral("harbour")}));
    }

    // A week later they are asked for again.
    tagPhotos({{"river", "", 1, false}});
    platform::clock::setOffsetForTesting(604801);
    client->flickrRetrieveWeeklyHotTagsWithDelegate(nullptr);
    ASSERT_TRUE(waitForOutcomes(delegate, 3));
    EXPECT_EQ(server.requestsFor("flickr.tags.getHotList").size(), 2u);
    EXPECT_EQ(lastResult(delegate, kHotTags), QStringList(QStringLiteral("river")));

    // A failure is neither told nor kept.
    client->withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::hotTagsResponse); });
    server.injectFault("flickr.tags.getHotList", Fault::serviceError(1, "Invalid period"), 1);
    client->flickrRetrieveWeeklyHotTagsWithDelegate(nullptr);
    ASSERT_TRUE(client->waitForWorkers(20000));
    testsupport::spin(50);
    EXPECT_EQ(delegate.outcomes(), 3);
    EXPECT_FALSE(client->withCaches([](GRVReplyCaches &c) { return c.text(GRVCache::hotTagsResponse); }));
}

TEST_F(TagsTest, HotTagsForAnotherReceiverArriveOnTheMainThread)
{
    tagPhotos({{"sunset", "", 2, false}});
    Receiver manager;
    client->flickrRetrieveWeeklyHotTagsWithDelegate(&manager);
    ASSERT_TRUE(waitForOutcomes(manager, 1));
    ASSERT_EQ(manager.results.size(), 1);
    EXPECT_EQ(manager.results[0].name, kHotTags);
    EXPECT_TRUE(manager.results[0].onMain);
    EXPECT_EQ(manager.results[0].value.toStringList(), QStringList(QStringLiteral("sunset")));
    ASSERT_TRUE(client->waitForWorkers(20000));
    testsupport::spin(50);
    EXPECT_EQ(delegate.outcomes(), 0);

    // A receiver destroyed on the main thread before its answer hears nothing.
    auto gone = std::make_unique<Receiver>();
    client->flickrRetrieveWeeklyHotTagsWithDelegate(gone.get());
    gone.reset();
    ASSERT_TRUE(client->waitForWorkers(20000));
    testsupport::spin(100);
    EXPECT_EQ(delegate.outcomes(), 0);
    EXPECT_EQ(manager.outcomes(), 1);
}

// ---- own tags ---------------------------------------------------------------

TEST_F(TagsTest, OwnTagsComeMostUsedFirstWithoutPlacesAndFeedTheRawDictionary)
{
    tagPhotos({
        {"five", "Five", 5},
        {"ninea", "Nine A", 9},
        {"newyork", "\"New York\"", 9},
        {"geo:lat=52.37", "", 10},
        {"geo:lon=4.89", "", 10},
        {"contactsown", "", 3, false},
    });
    client->flickrRetrieveAllOurTags();
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(delegate.results[0].name, kAllTags);
    EXPECT_TRUE(delegate.results[0].onMain);
    const QStringList tags = delegate.results[0].value.toStringList();
    ASSERT_EQ(tags.size(), 3);
    EXPECT_EQ(QSet<QString>(tags.begin(), tags.begin() + 2),
              QSet<QString>({QStringLiteral("Nine A"), QStringLiteral("New York")}));
    EXPECT_EQ(tags[2], QStringLiteral("Five"));

    const auto popular = server.requestsFor("flickr.tags.getListUserPopular");
    ASSERT_EQ(popular.size(), 1u);
    EXPECT_EQ(popular[0].param("count"), "5000000");
    EXPECT_TRUE(client->hasRawTagsDictionary());
    EXPECT_EQ(client->rawTagForCleanTag(QStringLiteral("ninea")), QStringLiteral("Nine A"));
    EXPECT_FALSE(client->rawTagForCleanTag(QStringLiteral("geo:lat=52.37")));

    // Kept for a day: asked again, nothing is sent and the same comes back.
    client->flickrRetrieveAllOurTags();
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    EXPECT_EQ(countOf("flickr.tags.getListUserRaw"), 1u);
    EXPECT_EQ(delegate.results[1].value.toStringList(), tags);
}

TEST_F(TagsTest, WithoutUseCountsTheRawListIsKeptAsItCame)
{
    noKeptConnections();
    tagPhotos({{"zebra", "Zebra", 9}, {"apple", "", 1}, {"geo:lat=1", "", 2}});
    server.injectFault("flickr.tags.getListUserPopular", Fault::serviceError(1, "User not found"));
    client->flickrRetrieveAllOurTags();
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    // The raw list's order (by clean tag), places and all.
    EXPECT_EQ(delegate.results[0].value.toStringList(),
              QStringList({QStringLiteral("apple"), QStringLiteral("geo:lat=1"), QStringLiteral("Zebra")}));
    const auto kept = client->withCaches([](GRVReplyCaches &c) { return c.text(GRVCache::allTagsResponse); });
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->contains(QLatin1String("<rsp stat=\"ok\">")));

    // A failed raw list: nothing told, nothing kept.
    client->withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::allTagsResponse); });
    server.injectFault("flickr.tags.getListUserRaw", Fault::drop(), 1);
    client->flickrRetrieveAllOurTags();
    ASSERT_TRUE(client->waitForWorkers(20000));
    testsupport::spin(50);
    EXPECT_EQ(delegate.outcomes(), 1);
    EXPECT_FALSE(client->withCaches([](GRVReplyCaches &c) { return c.text(GRVCache::allTagsResponse); }));
}

// ---- the raw-tag dictionary -------------------------------------------------

TEST_F(TagsTest, ARawDictionaryBuiltForOneAccountNeverOutlivesItsCaches)
{
    // A long tag list keeps the dictionary's construction busy on a worker
    // while another account signs in (which empties the caches under the
    // client lock, as the sign-in does).
    QString tags;
    for (int i = 0; i < 60000; ++i)
        tags += QStringLiteral("<tag clean=\"tag%1\">\n\t<raw>Tag %1</raw>\n</tag>\n").arg(i);
    const auto signInByAnotherAccount = [&] {
        client->withCaches([](GRVReplyCaches &c) { c.emptyAccountLists(); });
    };

    // The switch comes once the dictionary is there (or about to be).
    client->withCaches([&](GRVReplyCaches &c) { c.setText(GRVCache::allTagsResponse, tags); });
    std::atomic<bool> done{false};
    client->detachNewThread([&] {
        client->createRawTagsDict();
        done = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return client->hasRawTagsDictionary() || done.load(); }, 20000));
    signInByAnotherAccount();
    ASSERT_TRUE(client->waitForWorkers(60000));
    EXPECT_FALSE(client->hasRawTagsDictionary());
    EXPECT_FALSE(client->rawTagForCleanTag(QStringLiteral("tag1")));

    // The switch comes while it is being built, and the new account's list
    // arrives before it is done: the old dictionary is dropped, and the next
    // one is built from the new account's tags.
    client->withCaches([&](GRVReplyCaches &c) { c.setText(GRVCache::allTagsResponse, tags); });
    done = false;
    client->detachNewThread([&] {
        client->createRawTagsDict();
        done = true;
    });
    signInByAnotherAccount();
    client->withCaches([](GRVReplyCaches &c) {
        c.setText(GRVCache::allTagsResponse, QStringLiteral("<tag clean=\"theirs\">\n<raw>Theirs</raw>\n</tag>\n"));
    });
    ASSERT_TRUE(client->waitForWorkers(60000));
    EXPECT_FALSE(client->rawTagForCleanTag(QStringLiteral("tag1")));
    client->createRawTagsDict();
    EXPECT_EQ(client->rawTagForCleanTag(QStringLiteral("theirs")), QStringLiteral("Theirs"));
    EXPECT_FALSE(client->rawTagForCleanTag(QStringLiteral("tag1")));
}
