// Page cutting and the patching of cached pages when photos are added,
// removed or rewritten.
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using platform::UserDefaults;

namespace {

using PhotoPtr = std::shared_ptr<GRVflickrPhoto>;
using Pages = QMap<QString, QString>;

// Photo element i as the service writes it in a pool: every third one closes
// itself, the others carry a description; each has a dateadded attribute.
QString element(int i)
{
    const QString attributes = QStringLiteral("<photo id=\"%1\" owner=\"o@N01\" secret=\"s%1\" server=\"1\" farm=\"1\" "
                                              "title=\"t%1\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" "
                                              "dateadded=\"%2\" ownername=\"x\"")
                                   .arg(i)
                                   .arg(1500000000 - i);
    if (i % 3 == 0)
        return attributes + QStringLiteral(" />");
    return attributes + QStringLiteral("><description>photo %1</description></photo>").arg(i);
}

QString withoutDateAdded(QString text)
{
    static const QRegularExpression attribute(QStringLiteral("dateadded=\"[^\"]*\" ?"));
    return text.remove(attribute);
}

// A reply in the service's shape: header on the third line, one element per line.
QString reply(const QString &header, int first, int count, const QString &closing = QStringLiteral("</photos>"))
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n") + header +
                  QStringLiteral("\n");
    for (int i = first; i < first + count; ++i)
        out += QStringLiteral("\t") + element(i) + QStringLiteral("\n");
    return out + closing + QStringLiteral("\n</rsp>\n");
}

QString listHeader(int page, int perPage, int total)
{
    return QStringLiteral("<photos page=\"%1\" pages=\"%2\" perpage=\"%3\" total=\"%4\">")
        .arg(page)
        .arg((total + perPage - 1) / perPage)
        .arg(perPage)
        .arg(total);
}

QString setHeader(int perPage, int total)
{
    return QStringLiteral("<photoset id=\"721\" primary=\"1\" owner=\"o@N01\" ownername=\"Own\" page=\"1\" "
                          "per_page=\"%1\" perpage=\"%1\" pages=\"%2\" title=\"Set\" total=\"%3\">")
        .arg(perPage)
        .arg((total + perPage - 1) / perPage)
        .arg(total);
}

QString line(const QString &text, int index)
{
    return text.split(QLatin1Char('\n')).value(index);
}

// The identifiers of the photo elements of a page, in order.
QStringList ids(const QString &page)
{
    static const QRegularExpression id(QStringLiteral("<photo id=\"([^\"]*)\""));
    QStringList out;
    for (auto it = id.globalMatch(page); it.hasNext();)
        out.append(it.next().captured(1));
    return out;
}

QStringList range(int first, int count, const QStringList &without = {})
{
    QStringList out;
    for (int i = first; out.size() < count; ++i)
        if (!without.contains(QString::number(i)))
            out.append(QString::number(i));
    return out;
}

QString key(const QString &list, int page)
{
    return QStringLiteral("\"%1\" \"100\" \"%2\"").arg(list).arg(page);
}

class PagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(platform::folders::defaultsFile());
        QFile::remove(platform::UserDefaults::standard().previousCopyPath()); // else read in its place
        UserDefaults::standard().reloadFromDisk();
        service::registerServiceDefaults(UserDefaults::standard());
        client = GRVflickr::initWithAPIKey(QStringLiteral("k"), QStringLiteral("s"), nullptr, false);
        ASSERT_TRUE(client);
    }

    // The pages of a list of `count` photos (from 1) with `total` as the
    // service's total, cut at 100 and stored under the list's keys.
    void cache(GRVCache id, const QString &list, int count, int total, bool isSet = false, QList<int> skip = {})
    {
        const QString text = reply(isSet ? setHeader(500, total) : listHeader(1, 500, total), 1, count,
                                   isSet ? QStringLiteral("</photoset>") : QStringLiteral("</photos>"));
        const Pages pages = client->splitUpPagesOfResponse(text, QStringLiteral("100"), isSet);
        client->withCaches([&](GRVReplyCaches &c) {
            for (auto it = pages.cbegin(); it != pages.cend(); ++it)
                if (!skip.contains(it.key().toInt()))
                    c.store(id, key(list, it.key().toInt()), it.value());
        });
    }
    Pages dict(GRVCache id)
    {
        return client->withCaches([&](GRVReplyCaches &c) { return c.dict(id); });
    }
    static PhotoPtr photo(int i)
    {
        auto p = GRVflickrPhoto::photoWithID(QString::number(i), QStringLiteral("x"), QStringLiteral("s"),
                                             QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("t"), QUrl(),
                                             true, false, false);
        p->setStringRepresentation(withoutDateAdded(element(i)));
        return p;
    }

    std::unique_ptr<GRVflickr> client;
};

} // namespace

// A five-page reply becomes pages with rebuilt headers on their third line and
// no "dateadded" left; short replies become the one page "1".
TEST_F(PagesTest, CuttingRebuildsHeadersAndNumbersPagesFromTheBlock)
{
    // Page 2 of a list fetched 500 at a time, cut at 100: pages 6 to 10.
    const QString block = reply(listHeader(2, 500, 1234), 501, 500);
    const Pages pages = client->splitUpPagesOfResponse(block, QStringLiteral("100"), false);
    ASSERT_EQ(pages.keys(), (QStringList{"10", "6", "7", "8", "9"}));
    for (int n = 6; n <= 10; ++n) {
        SCOPED_TRACE(n);
        const QString page = pages.value(QString::number(n));
        EXPECT_EQ(line(page, 0), QStringLiteral("one"));
        EXPECT_EQ(line(page, 1), QStringLiteral("two"));
        EXPECT_EQ(line(page, 2),
                  QStringLiteral("<photos page=\"%1\" pages=\"13\" perpage=\"100\" total=\"1234\">").arg(n));
        EXPECT_FALSE(page.contains(QStringLiteral("dateadded")));
        EXPECT_TRUE(page.endsWith(QStringLiteral("\n</photos>")));
        EXPECT_EQ(ids(page), range(501 + 100 * (n - 6), 100));
        // Each element is whole and on a line of its own.
        EXPECT_EQ(line(page, 3), withoutDateAdded(element(501 + 100 * (n - 6))));
        EXPECT_EQ(line(page, 102), withoutDateAdded(element(600 + 100 * (n - 6))));
    }

    const struct {
        const char *name;
        QString text;
        QString perPage;
        bool isSet;
        QStringList keys;
        QString thirdLine; // of the first page
    } cases[] = {
        {"total within one page", reply(listHeader(1, 500, 80), 1, 80), "100", false, {"1"},
         "<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"80\">"},
        {"no total: the photos sent count", reply("<photos page=\"1\" pages=\"1\" perpage=\"500\">", 1, 3), "100", false, {"1"},
         "<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"3\">"},
        {"a set", reply(setHeader(500, 250), 1, 250, "</photoset>"), "100", true, {"1", "2", "3"},
         "<photoset id=\"721\" primary=\"1\" owner=\"o@N01\" ownername=\"Own\" page=\"1\" pages=\"3\" "
         "per_page=\"100\" perpage=\"100\" total=\"250\">"},
        {"a small set", reply(setHeader(500, 2), 1, 2, "</photoset>"), "100", true, {"1"},
         "<photoset id=\"721\" primary=\"1\" owner=\"o@N01\" ownername=\"Own\" page=\"1\" pages=\"1\" "
         "per_page=\"100\" perpage=\"100\" total=\"2\">"},
        {"dateadded without a blank after it",
         "a\nb\n<photos page=\"1\" pages=\"1\" perpage=\"3\" total=\"3\">\n<photo id=\"1\" dateadded=\"5\"/>\n"
         "<photo id=\"2\" dateadded=\"6\"></photo>\n<photo id=\"3\" dateadded=\"7\n</photos>",
         "2", false, {"1", "2"}, "<photos page=\"1\" pages=\"2\" perpage=\"2\" total=\"3\">"},
        {"a per-page of 0 counts as 1", reply(listHeader(1, 500, 3), 1, 3), "0", false, {"1", "2", "3"},
         "<photos page=\"1\" pages=\"3\" perpage=\"1\" total=\"3\">"},
        {"more photos promised than sent", reply(listHeader(1, 500, 300), 1, 0), "100", false, {}, ""},
        {"no lines at all", "<photos total=\"5\"><photo id=\"1\"/><photo id=\"2\"/></photos>", "100", false, {"1"},
         "<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"5\">"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Pages cut = client->splitUpPagesOfResponse(c.text, c.perPage, c.isSet);
        QStringList keys = cut.keys();
        std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        EXPECT_EQ(keys, c.keys);
        if (keys.isEmpty())
            continue;
        EXPECT_EQ(line(cut.value(keys.first()), 2), c.thirdLine);
        for (const QString &page : cut)
            EXPECT_FALSE(page.contains(QStringLiteral("dateadded")));
    }
}

// A deleted photo leaves every cached set, pool and favourites list it was on;
// later photos move up a place and the totals drop by one.
TEST_F(PagesTest, PagingValuesPastWhatTheServiceHoldsAreRefusedOrHeld)
{
    // Each either cuts nothing (the read reports "noresponse" and caches
    // nothing) or cuts consistent pages: numbered from the checked page, none
    // holding more than its per-page, the header's numbers agreeing.
    const struct {
        const char *name;
        QString header;
        int photos;
        QStringList keys;  // empty: refused
        QString thirdLine; // of the first page
    } cases[] = {
        {"a page past any number", "<photos page=\"99999999999999999999999\" pages=\"1\" perpage=\"500\" total=\"500\">", 5, {}, ""},
        {"a page past 4,000", "<photos page=\"4001\" pages=\"5000\" perpage=\"500\" total=\"2500000\">", 5, {}, ""},
        {"the last page there can be", "<photos page=\"4000\" pages=\"4000\" perpage=\"500\" total=\"2000000\">", 200,
         {"19996", "19997"}, "<photos page=\"19996\" pages=\"20000\" perpage=\"100\" total=\"2000000\">"},
        {"a negative page", "<photos page=\"-1\" pages=\"1\" perpage=\"500\" total=\"5\">", 5, {}, ""},
        {"page 0", "<photos page=\"0\" pages=\"1\" perpage=\"500\" total=\"5\">", 5, {}, ""},
        {"a per-page of 0", "<photos page=\"1\" pages=\"1\" perpage=\"0\" total=\"5\">", 5, {}, ""},
        {"a per-page past 500", "<photos page=\"1\" pages=\"1\" perpage=\"501\" total=\"5\">", 5, {}, ""},
        {"a total that is no number", "<photos page=\"1\" pages=\"1\" perpage=\"500\" total=\"1e9\">", 5, {}, ""},
        {"a negative total", "<photos page=\"1\" pages=\"1\" perpage=\"500\" total=\"-5\">", 5, {}, ""},
        {"pages that are no number", "<photos page=\"1\" pages=\"NaN\" perpage=\"500\" total=\"5\">", 5, {}, ""},
        {"pages past any list", "<photos page=\"1\" pages=\"999999999\" perpage=\"500\" total=\"150\">", 150,
         {"1", "2"}, "<photos page=\"1\" pages=\"2\" perpage=\"100\" total=\"150\">"},
        {"a total past what the service holds", "<photos page=\"1\" pages=\"1\" perpage=\"500\" total=\"9999999999\">", 150,
         {"1", "2"}, "<photos page=\"1\" pages=\"20000\" perpage=\"100\" total=\"2000000\">"},
        {"total 1 with 10,000 photos", "<photos page=\"1\" pages=\"1\" perpage=\"500\" total=\"1\">", 10000,
         {"1", "2", "3", "4", "5"}, "<photos page=\"1\" pages=\"5\" perpage=\"100\" total=\"500\">"},
        {"more photos than the reply's per-page", "<photos page=\"1\" pages=\"1\" perpage=\"30\" total=\"30\">", 250,
         {"1"}, "<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"30\">"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Pages cut = client->splitUpPagesOfResponse(reply(c.header, 1, c.photos), QStringLiteral("100"), false);
        QStringList keys = cut.keys();
        std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        EXPECT_EQ(keys, c.keys);
        if (keys.isEmpty())
            continue;
        EXPECT_EQ(line(cut.value(keys.first()), 2), c.thirdLine);
        for (const QString &page : cut)
            EXPECT_LE(ids(page).size(), 100);
    }
}

TEST_F(PagesTest, RemovingADeletedPhotoRebuildsEveryListItWasOn)
{
    cache(GRVCache::setCacheDict, QStringLiteral("721"), 250, 250, true);
    cache(GRVCache::setCacheDict, QStringLiteral("722"), 250, 400, true);
    cache(GRVCache::favoritesDict, QString(), 150, 150);           // the user's own favourites
    cache(GRVCache::favoritesDict, QStringLiteral("u@N01"), 40, 40); // without the photo
    cache(GRVCache::groupsContentDict, QStringLiteral("g1"), 250, 250, false, {2}); // page 2 missing
    const double before = platform::clock::secondsSinceReferenceDate();
    client->withCaches([](GRVReplyCaches &c) {
        c.addedSetArray = {QStringLiteral("57, 721"), QStringLiteral("58, 721")};
        c.addedToGroupArray = {QStringLiteral("57, g1")};
        c.store(GRVCache::commentsDict, QStringLiteral("57"), QStringLiteral("comments"));
        c.store(GRVCache::photoExifInfoDict, QStringLiteral("57"), QStringLiteral("exif"));
        c.store(GRVCache::photoExifInfoDict, QStringLiteral("58"), QStringLiteral("exif"));
        c.store(GRVCache::ownRecentDict, QStringLiteral("\"a\""), QStringLiteral("recent"));
    });
    const Pages otherFavourites = dict(GRVCache::favoritesDict);

    client->removeDeletedPhotoFromCaches(photo(57), QStringList());

    const Pages sets = dict(GRVCache::setCacheDict);
    // Whole list of 250: 100, 100 and 49 photos, total 249 everywhere.
    EXPECT_EQ(ids(sets.value(key("721", 1))), range(1, 100, {"57"}));
    EXPECT_EQ(ids(sets.value(key("721", 2))), range(102, 100));
    EXPECT_EQ(ids(sets.value(key("721", 3))), range(202, 49));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(line(sets.value(key("721", n)), 2),
                  QStringLiteral("<photoset id=\"721\" primary=\"1\" owner=\"o@N01\" ownername=\"Own\" page=\"%1\" "
                                 "pages=\"3\" per_page=\"100\" perpage=\"100\" total=\"249\">")
                      .arg(n));
    // The service holds more than the cache (total 400): the short last page goes.
    EXPECT_TRUE(sets.contains(key("722", 1)));
    EXPECT_TRUE(sets.contains(key("722", 2)));
    EXPECT_FALSE(sets.contains(key("722", 3)));
    EXPECT_TRUE(line(sets.value(key("722", 2)), 2).contains(QStringLiteral("pages=\"4\"")));

    // The user's own favourites (empty list identifier) are patched too.
    const Pages faves = dict(GRVCache::favoritesDict);
    EXPECT_EQ(ids(faves.value(key("", 1))), range(1, 100, {"57"}));
    EXPECT_EQ(ids(faves.value(key("", 2))), range(102, 49));
    EXPECT_TRUE(line(faves.value(key("", 2)), 2).contains(QStringLiteral("total=\"149\"")));
    EXPECT_EQ(faves.value(key("u@N01", 1)), otherFavourites.value(key("u@N01", 1)));

    // A pool whose page 2 was not cached cannot be patched: it is dropped.
    EXPECT_TRUE(dict(GRVCache::groupsContentDict).isEmpty());

    client->withCaches([&](GRVReplyCaches &c) {
        EXPECT_EQ(c.addedSetArray, QStringList{QStringLiteral("58, 721")});
        EXPECT_TRUE(c.addedToGroupArray.isEmpty());
        EXPECT_FALSE(c.lookup(GRVCache::commentsDict, QStringLiteral("57")));
        EXPECT_FALSE(c.lookup(GRVCache::photoExifInfoDict, QStringLiteral("57")));
        EXPECT_TRUE(c.lookup(GRVCache::photoExifInfoDict, QStringLiteral("58")));
        EXPECT_TRUE(c.dict(GRVCache::ownRecentDict).isEmpty());
        EXPECT_GE(c.stamp(GRVCache::commentsDict), before);
        EXPECT_GE(c.stamp(GRVCache::ownRecentDict), before);
    });
}

// Removal cases on the returned pages themselves.
TEST_F(PagesTest, RemovalLeavesOutWhatItCannotPatch)
{
    // A self-closing element goes alone, without its neighbour.
    cache(GRVCache::setCacheDict, QStringLiteral("721"), 30, 30, true);
    const Pages cached = dict(GRVCache::setCacheDict);
    GRVListDescriptor list{QStringLiteral("721"), QStringLiteral("100"), QStringLiteral("29"), true,
                           QStringLiteral("<photoset id=\"721\" primary=\"1\" owner=\"o@N01\" ownername=\"Own\" "
                                          "page=\"grvglimmora1\" pages=\"grvglimmora2\" per_page=\"grvglimmora3\" "
                                          "perpage=\"grvglimmra3\" total=\"grvglimmora4\">")};
    auto rebuilt = client->updatedCacheByRemovingItem(photo(3), cached, {list});
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(ids(rebuilt->value(key("721", 1))), range(1, 29, {"3"}));
    EXPECT_TRUE(line(rebuilt->value(key("721", 1)), 2).contains(QStringLiteral("total=\"29\"")));

    // A photo that is not on the list, a page without header, an empty
    // template: the list is left out, so the caller drops it.
    rebuilt = client->updatedCacheByRemovingItem(photo(999), cached, {list});
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(rebuilt->isEmpty());
    Pages broken = cached;
    broken[key("721", 1)] = QStringLiteral("one\ntwo\n<photo id=\"3\" />");
    EXPECT_TRUE(client->updatedCacheByRemovingItem(photo(3), broken, {list})->isEmpty());
    GRVListDescriptor noTemplate = list;
    noTemplate.standardStatLine.clear();
    EXPECT_TRUE(client->updatedCacheByRemovingItem(photo(3), cached, {noTemplate})->isEmpty());
    // Nothing of the list cached: nothing to do.
    GRVListDescriptor other = list;
    other.setID = QStringLiteral("999");
    EXPECT_TRUE(client->updatedCacheByRemovingItem(photo(3), cached, {other})->isEmpty());
}

// An added photo comes first on page 1 and pushes every other one back a place.
TEST_F(PagesTest, AddingPutsThePhotoFirst)
{
    cache(GRVCache::favoritesDict, QString(), 250, 250);
    cache(GRVCache::groupsContentDict, QStringLiteral("g1"), 250, 400);
    cache(GRVCache::groupsContentDict, QStringLiteral("g2"), 150, 150, false, {1});
    const Pages faves = dict(GRVCache::favoritesDict);
    const PhotoPtr added = photo(1000);

    const Pages pages = client->updatedCacheByAddingPhoto(added, faves, QStringLiteral("\"\""));
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(ids(pages.value(key("", 1))), QStringList{QStringLiteral("1000")} + range(1, 99));
    EXPECT_EQ(ids(pages.value(key("", 2))), range(100, 100));
    EXPECT_EQ(ids(pages.value(key("", 3))), range(200, 51));
    EXPECT_EQ(line(pages.value(key("", 1)), 3), added->stringRepresentation());
    for (const QString &page : pages)
        EXPECT_TRUE(line(page, 2).contains(QStringLiteral("pages=\"3\" perpage=\"100\" total=\"251\"")));
    // Removing it again gives back the very pages the list had.
    const GRVListDescriptor favourites{QString(), QStringLiteral("100"), QStringLiteral("250"), false,
                                       QStringLiteral("<photos page=\"grvglimmora1\" pages=\"grvglimmora2\" "
                                                      "perpage=\"grvglimmora3\" total=\"grvglimmora4\">")};
    EXPECT_EQ(client->updatedCacheByRemovingItem(added, pages, {favourites}), faves);

    // The pool holds 400 on the service: its short last page goes.
    const Pages pool = client->updatedCacheByAddingPhoto(added, dict(GRVCache::groupsContentDict), QStringLiteral("g1"));
    EXPECT_EQ(pool.keys(), (QStringList{key("g1", 1), key("g1", 2)}));

    // Page 1 missing: the list's pages are left out (the caller drops them),
    // the rest of the cache comes back as it was.
    const Pages gap = client->updatedCacheByAddingPhoto(added, dict(GRVCache::groupsContentDict), QStringLiteral("g2"));
    for (const QString &k : gap.keys())
        EXPECT_FALSE(k.startsWith(QStringLiteral("\"g2\"")));
    EXPECT_TRUE(gap.contains(key("g1", 3)));
    // Nothing of the list cached: the cache itself.
    EXPECT_EQ(client->updatedCacheByAddingPhoto(added, faves, QStringLiteral("nope")), faves);
    // A photo without its element text cannot be added: the list is left out.
    const PhotoPtr bare = photo(1001);
    bare->setStringRepresentation(QString());
    EXPECT_TRUE(client->updatedCacheByAddingPhoto(bare, faves, QStringLiteral("\"\"")).isEmpty());
}

// A changed photo is rewritten wherever a cached page holds it; pages without
// it keep their exact text.
TEST_F(PagesTest, RewritingAPhotoReachesEveryCacheThatHoldsIt)
{
    const QString old = withoutDateAdded(element(5));
    const QString changed = QString(old).replace(QStringLiteral("title=\"t5\""), QStringLiteral("title=\"new\""));
    const QString withPhoto = QStringLiteral("one\ntwo\n%1\n\t%2\n\t%3\n</photos>")
                                  .arg(listHeader(1, 100, 3), withoutDateAdded(element(4)), old);
    const QString withoutPhoto = QStringLiteral("one\ntwo\n%1\n\t%2\n</photos>").arg(listHeader(1, 100, 1), element(7));
    client->withCaches([&](GRVReplyCaches &c) {
        c.store(GRVCache::searchesDictionary, QStringLiteral("\"s\""), withPhoto);
        c.store(GRVCache::setCacheDict, key("721", 1), withPhoto);
        c.store(GRVCache::favoritesDict, key("", 1), withoutPhoto);
        c.store(GRVCache::groupsContentDict, key("g", 1), withPhoto);
        c.store(GRVCache::normalContactsDict, QStringLiteral("\"n\""), withPhoto); // not one of the rewritten caches
        c.storeNested(GRVCache::exploreDict, QStringLiteral("2020-01-01"),
                      {{QStringLiteral("1"), withPhoto}, {QStringLiteral("2"), withoutPhoto}});
    });

    client->updateCachesWithOriginalStringRepresentation(old, changed);

    const QString rewritten = QString(withPhoto).remove(QLatin1Char('\t')).replace(old, changed);
    client->withCaches([&](GRVReplyCaches &c) {
        EXPECT_EQ(c.lookup(GRVCache::searchesDictionary, QStringLiteral("\"s\"")), rewritten);
        EXPECT_EQ(c.lookup(GRVCache::setCacheDict, key("721", 1)), rewritten);
        EXPECT_EQ(c.lookup(GRVCache::groupsContentDict, key("g", 1)), rewritten);
        EXPECT_EQ(c.lookup(GRVCache::favoritesDict, key("", 1)), withoutPhoto);
        EXPECT_EQ(c.lookup(GRVCache::normalContactsDict, QStringLiteral("\"n\"")), withPhoto);
        // The day's other page stays: it is served from the cache, never fetched alone.
        EXPECT_EQ(c.nested(GRVCache::exploreDict, QStringLiteral("2020-01-01")),
                  (Pages{{QStringLiteral("1"), rewritten}, {QStringLiteral("2"), withoutPhoto}}));
    });
    const auto photos = client->parsePhotoQuery(rewritten);
    ASSERT_EQ(photos.size(), 6);
    EXPECT_EQ(photos[1].value<PhotoPtr>()->title(), QStringLiteral("new"));
}

// Editing operations patch the caches on their workers while list reads parse
// cached pages on theirs: every patch happens whole under the client lock.
TEST_F(PagesTest, PatchesAndParsesRunSideBySideOnWorkers)
{
    cache(GRVCache::setCacheDict, QStringLiteral("721"), 300, 300, true);
    cache(GRVCache::favoritesDict, QString(), 300, 300);
    std::atomic<int> done{0};
    // Two readers parse whatever page 1 holds at the moment.
    for (int reader = 0; reader < 2; ++reader)
        client->detachNewThread([&] {
            for (int i = 0; i < 20; ++i) {
                const QString page = client->withCaches([](GRVReplyCaches &c) {
                    return c.lookup(GRVCache::setCacheDict, key(QStringLiteral("721"), 1)).value_or(QString());
                });
                const QVariantList result = client->parsePhotoQuery(page);
                EXPECT_FALSE(result.isEmpty());
            }
            ++done;
        });
    // One worker deletes ten photos, another rewrites a photo that stays.
    client->detachNewThread([&] {
        for (int i = 10; i < 20; ++i)
            client->removeDeletedPhotoFromCaches(photo(i), QStringList());
        ++done;
    });
    client->detachNewThread([&] {
        const QString old = withoutDateAdded(element(250));
        client->updateCachesWithOriginalStringRepresentation(
            old, QString(old).replace(QStringLiteral("title=\"t250\""), QStringLiteral("title=\"renamed\"")));
        ++done;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return done.load() == 4; }, 60000));
    client->waitForWorkers(5000);

    QStringList all;
    for (int n = 1; n <= 3; ++n)
        all += ids(dict(GRVCache::setCacheDict).value(key(QStringLiteral("721"), n)));
    EXPECT_EQ(all, range(1, 290, range(10, 10)));
    EXPECT_TRUE(dict(GRVCache::setCacheDict).value(key(QStringLiteral("721"), 3)).contains(QStringLiteral("title=\"renamed\"")));
    EXPECT_TRUE(line(dict(GRVCache::favoritesDict).value(key(QString(), 1)), 2).contains(QStringLiteral("total=\"290\"")));
}
