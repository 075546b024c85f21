// Batch edits of photos: the patching of lists whose keys are not of three
// fields, the batch outcome and its summary text, deletion, favourites, and a
// photo's location, licence and dates.
#include "client/GRVBatchResults.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/client/ListsFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/ListFixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <mutex>
#include <optional>
#include <gtest/gtest.h>

using replytext::ListKey;

namespace {

using PhotoPtr = std::shared_ptr<GRVflickrPhoto>;
using Pages = QMap<QString, QString>;

const QString kMine = QStringLiteral("12037949754@N01");

QString element(int i)
{
    return QStringLiteral("<photo id=\"%1\" owner=\"%2\" secret=\"s%1\" server=\"1\" farm=\"1\" title=\"t%1\" "
                          "ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" latitude=\"0\" longitude=\"0\" />")
        .arg(i)
        .arg(kMine);
}

// A reply in the service's shape holding photos first .. first + count - 1.
QString reply(int first, int count, int total, int perPage = 500)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                                 "<photos page=\"1\" pages=\"%1\" perpage=\"%2\" total=\"%3\">\n")
                      .arg((total + perPage - 1) / perPage)
                      .arg(perPage)
                      .arg(total);
    for (int i = first; i < first + count; ++i)
        out += QStringLiteral("\t") + element(i) + QStringLiteral("\n");
    return out + QStringLiteral("</photos>\n</rsp>\n");
}

QStringList ids(const QString &page)
{
    static const QRegularExpression id(QStringLiteral("<photo id=\"([^\"]*)\""));
    QStringList out;
    for (auto it = id.globalMatch(page); it.hasNext();)
        out.append(it.next().captured(1));
    return out;
}

QString header(const QString &page)
{
    return page.split(QLatin1Char('\n')).value(2);
}

// The nineteen fields of a search's key without its page, for a search of
// the user `user` with the text `text`, 2 photos to a page.
ListKey searchOf(const QString &user, const QString &text)
{
    QStringList fields{text, QString(), QString(), QString(), user, QStringLiteral("1"), QString(), QString(),
                       QStringLiteral("2"), QString(), QString(), QStringLiteral("0"), QStringLiteral("all"),
                       QString(), QString(), QString(), QString(), QStringLiteral("0")};
    return ListKey{fields, 9};
}

class ListPatchingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(platform::folders::defaultsFile());
        QFile::remove(platform::UserDefaults::standard().previousCopyPath()); // else read in its place
        platform::UserDefaults::standard().reloadFromDisk();
        service::registerServiceDefaults(platform::UserDefaults::standard());
        client = GRVflickr::initWithAPIKey(QStringLiteral("k"), QStringLiteral("s"), nullptr, false);
        ASSERT_TRUE(client);
    }
    // Photos first .. first + count - 1 of a list of `total`, cut 2 to a page
    // and stored under the list's keys.
    void cache(GRVCache id, const ListKey &list, int first, int count, int total)
    {
        const Pages pages = client->splitUpPagesOfResponse(reply(first, count, total), QStringLiteral("2"), false);
        client->withCaches([&](GRVReplyCaches &c) {
            for (auto it = pages.cbegin(); it != pages.cend(); ++it)
                c.store(id, list.keyOfPage(it.key()), it.value());
        });
    }
    Pages dict(GRVCache id)
    {
        return client->withCaches([&](GRVReplyCaches &c) { return c.dict(id); });
    }
    static PhotoPtr photo(int i)
    {
        auto p = GRVflickrPhoto::photoWithID(QString::number(i), kMine, QStringLiteral("s%1").arg(i),
                                             QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("t%1").arg(i),
                                             QUrl(), true, false, false);
        p->setStringRepresentation(element(i));
        return p;
    }

    std::unique_ptr<GRVflickr> client;
};

} // namespace

TEST(ListKeyTest, NamesAListByItsKeysWithoutThePage)
{
    const ListKey three = ListKey::of(QStringLiteral("721"), QStringLiteral("100"));
    EXPECT_EQ(three.keyOfPage(4), QStringLiteral("\"721\" \"100\" \"4\""));
    EXPECT_EQ(three.pageOf(QStringLiteral("\"721\" \"100\" \"4\"")), QStringLiteral("4"));
    EXPECT_TRUE(three.pageOf(QStringLiteral("\"721\" \"50\" \"4\"")).isNull());
    EXPECT_TRUE(three.holdsAtAnyPerPage(QStringLiteral("\"721\" \"50\" \"4\"")));
    EXPECT_FALSE(three.holdsAtAnyPerPage(QStringLiteral("\"722\" \"100\" \"4\"")));
    EXPECT_FALSE(three.holds(QStringLiteral("\"721\" \"100\" \"4\" \"x\"")));

    const ListKey search = searchOf(kMine, QStringLiteral("cats and dogs"));
    const QString key = search.keyOfPage(12);
    EXPECT_EQ(key.count(QLatin1Char('"')), 38);
    EXPECT_TRUE(key.contains(QStringLiteral("\"2\" \"12\" \"\" \"\" \"0\"")));
    EXPECT_EQ(ListKey::ofPageKey(key, 9), search);
    EXPECT_EQ(search.perPage(), QStringLiteral("2"));
    EXPECT_EQ(search.pageOf(key), QStringLiteral("12"));
    EXPECT_TRUE(searchOf(kMine, QStringLiteral("cats")).pageOf(key).isNull());
    EXPECT_FALSE(ListKey::ofPageKey(QStringLiteral("\"a\" \"b\""), 2));
    EXPECT_FALSE(ListKey::ofPageKey(QStringLiteral("\"a\" \"b\" \"1\""), 0));
}

// A search's pages are one list per search: the photo's search is patched as
// a whole (later photos move up a place, every page takes the new total and
// page count); other searches keep their pages, and a list the filter refuses
// is left alone even when it holds the photo.
TEST_F(ListPatchingTest, NineteenFieldListsArePatchedAsAWhole)
{
    const ListKey mine = searchOf(kMine, QStringLiteral("cats"));
    const ListKey otherOfMine = searchOf(kMine, QStringLiteral("dogs"));
    const ListKey notMine = searchOf(QStringLiteral("99@N01"), QStringLiteral("cats"));
    cache(GRVCache::searchesDictionary, mine, 1, 6, 6);        // pages 1-3: 1 2 | 3 4 | 5 6
    cache(GRVCache::searchesDictionary, otherOfMine, 7, 4, 4); // without the photo
    cache(GRVCache::searchesDictionary, notMine, 1, 4, 4);     // with it, but refused
    const Pages before = dict(GRVCache::searchesDictionary);

    const QList<GRVRemovedFrom> removed = client->removePhotoFromListsInCache(
        photo(3), GRVCache::searchesDictionary, kSearchKeyShape,
        [](const ListKey &list) { return list.fields.value(4) == kMine; });

    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0].list, mine);
    EXPECT_EQ(removed[0].page, 2);
    const Pages after = dict(GRVCache::searchesDictionary);
    EXPECT_EQ(ids(after.value(mine.keyOfPage(1))), (QStringList{"1", "2"}));
    EXPECT_EQ(ids(after.value(mine.keyOfPage(2))), (QStringList{"4", "5"}));
    EXPECT_EQ(ids(after.value(mine.keyOfPage(3))), (QStringList{"6"}));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(header(after.value(mine.keyOfPage(n))),
                  QStringLiteral("<photos page=\"%1\" pages=\"3\" perpage=\"2\" total=\"5\">").arg(n));
    for (const ListKey &untouched : {otherOfMine, notMine})
        for (int n = 1; n <= 2; ++n)
            EXPECT_EQ(after.value(untouched.keyOfPage(n)), before.value(untouched.keyOfPage(n)));
    EXPECT_EQ(after.size(), before.size());

    // Without a filter every search holding the photo is patched; page 3 of
    // the first, emptied, goes.
    const QList<GRVRemovedFrom> both =
        client->removePhotoFromListsInCache(photo(4), GRVCache::searchesDictionary, kSearchKeyShape);
    EXPECT_EQ(both.size(), 2);
    const Pages last = dict(GRVCache::searchesDictionary);
    EXPECT_EQ(ids(last.value(mine.keyOfPage(2))), (QStringList{"5", "6"}));
    EXPECT_FALSE(last.contains(mine.keyOfPage(3)));
    EXPECT_EQ(header(last.value(mine.keyOfPage(1))),
              QStringLiteral("<photos page=\"1\" pages=\"2\" perpage=\"2\" total=\"4\">"));
    EXPECT_EQ(ids(last.value(notMine.keyOfPage(2))), (QStringList{"3"}));
    EXPECT_EQ(header(last.value(notMine.keyOfPage(2))),
              QStringLiteral("<photos page=\"2\" pages=\"2\" perpage=\"2\" total=\"3\">"));
}

// Two workers taking photos out of the same search at once: each patch is one
// section, so neither undoes the other's.
TEST_F(ListPatchingTest, ConcurrentRemovalsFromOneSearchBothLand)
{
    const ListKey mine = searchOf(kMine, QStringLiteral("cats"));
    cache(GRVCache::searchesDictionary, mine, 1, 40, 40);
    std::atomic<int> done{0};
    for (int worker = 0; worker < 2; ++worker)
        client->detachNewThread([&, worker] {
            for (int i = 0; i < 5; ++i)
                client->removePhotoFromListsInCache(photo(5 + 10 * worker + i), GRVCache::searchesDictionary,
                                                    kSearchKeyShape);
            ++done;
        });
    ASSERT_TRUE(testsupport::waitFor([&] { return done.load() == 2; }, 60000));
    client->waitForWorkers(5000);

    QStringList left;
    const Pages after = dict(GRVCache::searchesDictionary);
    for (int n = 1; after.contains(mine.keyOfPage(n)); ++n) {
        left += ids(after.value(mine.keyOfPage(n)));
        EXPECT_TRUE(header(after.value(mine.keyOfPage(n))).endsWith(QStringLiteral("pages=\"15\" perpage=\"2\" total=\"30\">")));
    }
    QStringList expected;
    for (int i = 1; i <= 40; ++i)
        if (!((i >= 5 && i < 10) || (i >= 15 && i < 20)))
            expected.append(QString::number(i));
    EXPECT_EQ(left, expected);
}

// Each photo's outcome from its reply: no reply fails as "noresponse"; the
// refusals that mean the photo is not there fail but let a removal go on.
TEST(BatchResultsTest, RecordsEachPhotosOutcomeFromItsReply)
{
    const auto fail = [](const QString &message) {
        return std::optional<QString>(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                                     "<rsp stat=\"fail\">\n\t<err code=\"1\" msg=\"%1\" />\n</rsp>\n")
                                          .arg(message));
    };
    const std::optional<QString> ok(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n</rsp>\n"));
    using O = GRVBatchResults::Outcome;
    GRVBatchResults results(6);
    EXPECT_EQ(results.record(QStringLiteral("a"), ok), O::Done);
    EXPECT_EQ(results.record(QStringLiteral("b"), std::nullopt), O::NoResponse);
    EXPECT_EQ(results.record(QStringLiteral("c"), fail(QStringLiteral("Photo &quot;1&quot; not found (not your photo)"))), O::Gone);
    EXPECT_EQ(results.record(QStringLiteral("d"), fail(QStringLiteral("Photo not in favorites"))), O::Gone);
    EXPECT_EQ(results.record(QStringLiteral("e"), fail(QStringLiteral("Insufficient permissions"))), O::Refused);
    results.recordFailure(QStringLiteral("f"), QStringLiteral("Photo is owned by you"));

    const QList<GRVBatchResults::Failure> failures = results.failures();
    ASSERT_EQ(failures.size(), 5);
    EXPECT_EQ(failures[0].title, QStringLiteral("b"));
    EXPECT_EQ(failures[0].error, QStringLiteral("noresponse"));
    EXPECT_EQ(failures[3].error, QStringLiteral("Insufficient permissions"));
    EXPECT_EQ(failures[4].error, QStringLiteral("Photo is owned by you"));
    EXPECT_TRUE(GRVBatchResults::removesPhoto(O::Done));
    EXPECT_TRUE(GRVBatchResults::removesPhoto(O::Gone));
    EXPECT_FALSE(GRVBatchResults::removesPhoto(O::Refused));
    EXPECT_FALSE(GRVBatchResults::removesPhoto(O::NoResponse));
}

// The summary from the caller's keys: the "none" text when every photo failed,
// otherwise the count format; a line per failure; the advice only when some
// photo went through. Extra arguments (a set's title) follow the counts.
TEST(BatchResultsTest, SummaryIsBuiltFromTheCallersKeys)
{
    using platform::localized;
    const GRVBatchResults::SummaryKeys deletion{QStringLiteral("DeletePhotoErrNone"), QStringLiteral("DeletePhotoErr"),
                                                QStringLiteral("AddToFavErrAdd"), QStringLiteral("DeletePhotoErrAdv")};
    // The format's own words must be found in the text: the table has them.
    ASSERT_NE(localized("DeletePhotoErr"), QStringLiteral("DeletePhotoErr"));

    GRVBatchResults none(3);
    EXPECT_TRUE(none.summary(deletion).isNull());

    GRVBatchResults some(2);
    some.recordFailure(QStringLiteral("Dog %1"), QStringLiteral("Not allowed"));
    EXPECT_EQ(some.summary(deletion), localized("DeletePhotoErr", {"1", "2"}) +
                                          localized("AddToFavErrAdd", {"Dog %1", "Not allowed"}) +
                                          localized("DeletePhotoErrAdv"));
    EXPECT_TRUE(some.summary(deletion).contains(QStringLiteral("Dog %1")));

    GRVBatchResults all(2);
    all.recordFailure(QStringLiteral("a"), QStringLiteral("x"));
    all.recordFailure(QStringLiteral("b"), QStringLiteral("noresponse"));
    EXPECT_EQ(all.summary(deletion), localized("DeletePhotoErrNone") + localized("AddToFavErrAdd", {"a", "x"}) +
                                         localized("AddToFavErrAdd", {"b", localized("ServiceDidNotAnswer")}));

    // Keys of another operation with its extra argument; without an advice key
    // nothing is appended.
    const QString someFormat = QStringLiteral("%1 of %2 failed in %3");
    const GRVBatchResults::SummaryKeys ofSet{QStringLiteral("none in %1"), someFormat, QStringLiteral(" [%1: %2]"),
                                             QString()};
    EXPECT_EQ(some.summary(ofSet, {QStringLiteral("Holiday")}),
              QStringLiteral("1 of 2 failed in Holiday [Dog %1: Not allowed]"));
    EXPECT_EQ(all.summary(ofSet, {QStringLiteral("Holiday")}), QStringLiteral("none in Holiday [a: x] [b: %1]").arg(localized("ServiceDidNotAnswer")));
}

// ---- the operations, against the fake service ---------------------------------

namespace {

using liststest::Heard;

QString rspPage(const std::string &inner)
{
    return QString::fromStdString(fakeflickr::rspOk(inner));
}

// The ids of a parsed photo list (its records, before the paging strings).
QStringList parsedIDs(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        if (const auto photo = v.value<PhotoPtr>())
            out.append(photo->photoID());
    return out;
}

class BatchEditsTest : public liststest::ListsFixture {
protected:
    void SetUp() override
    {
        ListsFixture::SetUp();
        fakeflickr::installUserPhotoMethods(server, library);
        fakeflickr::installPhotoDetails(server, library); // the licence setter
        platform::UserDefaults::standard().setObject(QStringLiteral("2"), QStringLiteral("itemsPerPage"));
        const auto lock = library->readLock();
        for (const fakeflickr::LibraryPhoto &p : std::as_const(*library).photos()) {
            if (QString::fromStdString(p.owner) == kMine)
                mine.append(QString::fromStdString(p.id));
            else
                others.append(QString::fromStdString(p.id));
        }
    }

    // The own-photo search of `media` at 2 to a page, its first block read
    // into the cache through the client; its list key.
    ListKey searchOwnPhotos(const QString &media)
    {
        client->flickrSearchForImagesWithText(QString(), QString(), QString(), QString(), kMine, QString(), QString(),
                                              QStringLiteral("2"), QStringLiteral("1"), QString(), media, QDateTime(),
                                              QDateTime(), 0, QString(), QString(), QString(), QString(), 0, true,
                                              false);
        EXPECT_TRUE(client->waitForWorkers(20000));
        const Pages searches = dict(GRVCache::searchesDictionary);
        for (auto it = searches.cbegin(); it != searches.cend(); ++it) {
            const auto list = ListKey::ofPageKey(it.key(), 9);
            if (list && list->fields.value(12) == (media.isEmpty() ? QStringLiteral("all") : media))
                return *list;
        }
        ADD_FAILURE() << "no search cached";
        return ListKey();
    }
    // The user's own favourites read into the cache, 2 to a page.
    void readOwnFavorites()
    {
        client->flickrRetrieveOurFavoritesWithItemsPerPage(QStringLiteral("2"), QStringLiteral("1"), true);
        ASSERT_TRUE(client->waitForWorkers(20000));
        ASSERT_TRUE(dict(GRVCache::favoritesDict).contains(QStringLiteral("\"\" \"2\" \"1\"")));
    }
    // A list reply of the fake's library cut 2 to a page and stored under the
    // three-field keys of `listID`.
    void store(GRVCache id, const QString &listID, const QString &replyText, bool isSet)
    {
        const Pages pages = client->splitUpPagesOfResponse(replyText, QStringLiteral("2"), isSet);
        ASSERT_FALSE(pages.isEmpty());
        client->withCaches([&](GRVReplyCaches &c) {
            for (auto it = pages.cbegin(); it != pages.cend(); ++it)
                c.store(id, ListKey::of(listID, QStringLiteral("2")).keyOfPage(it.key()), it.value());
        });
    }
    Pages dict(GRVCache id)
    {
        return client->withCaches([&](GRVReplyCaches &c) { return c.dict(id); });
    }
    // The record of a photo as a cached page holds it.
    PhotoPtr cachedPhoto(GRVCache id, const QString &key, const QString &photoID)
    {
        const QString page = dict(id).value(key);
        for (const QVariant &v : client->parsePhotoQuery(page))
            if (const auto photo = v.value<PhotoPtr>(); photo && photo->photoID() == photoID)
                return photo;
        ADD_FAILURE() << "photo " << photoID.toStdString() << " is not on " << key.toStdString();
        return nullptr;
    }
    // Every photo id on the cached pages of a list, in page order.
    QStringList listIDs(GRVCache id, const ListKey &list)
    {
        QStringList out;
        const Pages cache = dict(id);
        for (int n = 1; cache.contains(list.keyOfPage(n)); ++n)
            out += ids(cache.value(list.keyOfPage(n)));
        return out;
    }
    std::vector<fakeflickr::LoggedRequest> posts(const std::string &method)
    {
        return server.requestsFor(method);
    }
    QList<Heard> errorsOf(const QString &name) const
    {
        QList<Heard> out;
        for (const Heard &h : delegate.errors)
            if (h.name == name)
                out.append(h);
        return out;
    }

    // The client's record in the user defaults, as the last save left it.
    static QVariantMap savedSettings()
    {
        return platform::UserDefaults::standard().objectForKey(QStringLiteral("flickrSettings")).toMap();
    }

    QStringList mine;   // the user's photos, newest first
    QStringList others; // everyone else's
};

} // namespace

// Two photos, the first refused by the service: two POSTs, the result with the
// page the deleted photo was on, closed up, then the summary. The deleted
// photo leaves the set, the other user's favourites and the own search that
// held it; the refused one stays everywhere; the search of videos only
// (without the photo) keeps its pages.
TEST_F(BatchEditsTest, DeletingTwoPhotosOneRefused)
{
    const ListKey search = searchOwnPhotos(QString());
    const ListKey videos = searchOwnPhotos(QStringLiteral("videos"));
    const Pages before = dict(GRVCache::searchesDictionary);
    const QStringList page2 = ids(before.value(search.keyOfPage(2)));
    const QStringList page3 = ids(before.value(search.keyOfPage(3)));
    ASSERT_EQ(page2.size(), 2);
    ASSERT_EQ(page3.size(), 2);
    const QString deleted = page2[0];
    const QString refused = ids(before.value(search.keyOfPage(1))).value(0);
    ASSERT_FALSE(listIDs(GRVCache::searchesDictionary, videos).contains(deleted));
    const qint64 total = replytext::integerValue(replytext::valueAfter(header(before.value(search.keyOfPage(1))), u"total=\""));

    // A set and another user's favourites holding both photos.
    const std::string setID = [&] {
        const auto lock = library->readLock();
        for (const auto &s : std::as_const(*library).sets())
            if (QString::fromStdString(s.owner) == kMine)
                return s.id;
        return std::string();
    }();
    ASSERT_FALSE(setID.empty());
    const std::string friendID = library->users().at(1).nsid;
    library->edit([&](fakeflickr::PhotoLibrary &l) {
        for (const QString &id : {deleted, refused}) {
            l.set(setID)->photos.push_back(id.toStdString());
            l.favoritesOf(friendID).insert(l.favoritesOf(friendID).begin(), {id.toStdString(), 1600000000});
        }
    });
    const std::string base = server.baseUrl();
    store(GRVCache::setCacheDict, QString::fromStdString(setID), rspPage(*library->setPhotos(setID, kMine.toStdString(), 1, 500, base)), true);
    store(GRVCache::favoritesDict, QString::fromStdString(friendID), rspPage(library->favoritesList(friendID, kMine.toStdString(), 1, 500, base)), false);
    const ListKey set = ListKey::of(QString::fromStdString(setID), QStringLiteral("2"));
    const ListKey friendFaves = ListKey::of(QString::fromStdString(friendID), QStringLiteral("2"));
    ASSERT_TRUE(listIDs(GRVCache::setCacheDict, set).contains(deleted));
    ASSERT_TRUE(listIDs(GRVCache::favoritesDict, friendFaves).contains(deleted));

    const PhotoPtr refusedPhoto = cachedPhoto(GRVCache::searchesDictionary, search.keyOfPage(1), refused);
    const PhotoPtr deletedPhoto = cachedPhoto(GRVCache::searchesDictionary, search.keyOfPage(2), deleted);
    server.injectFault("flickr.photos.delete", fakeflickr::Fault::serviceError(99, "Sorry, not now"), 1);
    client->flickrDeletePhotos({refusedPhoto, deletedPhoto});
    ASSERT_TRUE(waitForOutcomes(delegate, 2));

    const auto calls = posts("flickr.photos.delete");
    ASSERT_EQ(calls.size(), 2u);
    for (const auto &call : calls)
        EXPECT_EQ(call.httpMethod, "POST");
    EXPECT_EQ(calls[1].param("photo_id"), deleted.toStdString());
    EXPECT_EQ(delegate.order, (QList<QString>{"result flickrDeletePhotos", "error flickrDeletePhotos"}));
    EXPECT_EQ(delegate.errors[0].value.toString(),
              platform::localized("DeletePhotoErr", {"1", "2"}) +
                  platform::localized("AddToFavErrAdd", {refusedPhoto->title(), "Sorry, not now"}) +
                  platform::localized("DeletePhotoErrAdv"));
    const QVariantList result = delegate.results[0].value.toList();
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].toString(), QString());
    const QVariantList shown = result[1].toList();
    EXPECT_EQ(parsedIDs(shown), (QStringList{page2[1], page3[0]}));
    EXPECT_EQ(shown.value(shown.size() - 4).toString(), QStringLiteral("2")); // the page

    // The own search is closed up: page 3's first photo ends page 2, and every
    // page has the lowered total and page count.
    const Pages after = dict(GRVCache::searchesDictionary);
    EXPECT_EQ(ids(after.value(search.keyOfPage(2))), (QStringList{page2[1], page3[0]}));
    EXPECT_EQ(ids(after.value(search.keyOfPage(3))).value(0), page3[1]);
    for (int n = 1; after.contains(search.keyOfPage(n)); ++n)
        EXPECT_EQ(header(after.value(search.keyOfPage(n))),
                  QStringLiteral("<photos page=\"%1\" pages=\"%2\" perpage=\"2\" total=\"%3\">")
                      .arg(n)
                      .arg((total - 1 + 1) / 2)
                      .arg(total - 1));
    EXPECT_TRUE(listIDs(GRVCache::searchesDictionary, search).contains(refused));
    for (int n = 1; before.contains(videos.keyOfPage(n)); ++n)
        EXPECT_EQ(after.value(videos.keyOfPage(n)), before.value(videos.keyOfPage(n)));
    for (const auto &[id, list] : {std::pair{GRVCache::setCacheDict, set}, std::pair{GRVCache::favoritesDict, friendFaves}}) {
        const QStringList left = listIDs(id, list);
        EXPECT_FALSE(left.contains(deleted));
        EXPECT_TRUE(left.contains(refused));
    }
    // The service agrees: the deleted photo is gone, the refused one is not.
    EXPECT_FALSE(library->photoCopy(deleted.toStdString()));
    EXPECT_TRUE(library->photoCopy(refused.toStdString()));
    // The settings are saved afterwards (the stored sign-in had no caches).
    EXPECT_TRUE(testsupport::waitFor([] { return savedSettings().contains(QStringLiteral("cachedAddedFavs")); }));
}

// A deletion whose reply never comes fails as "noresponse" and leaves every
// cache as it was, though the service may have acted.
TEST_F(BatchEditsTest, DroppedDeletionFailsAndChangesNoCache)
{
    const ListKey search = searchOwnPhotos(QString());
    const Pages before = dict(GRVCache::searchesDictionary);
    const QString id = ids(before.value(search.keyOfPage(2))).value(0);
    const PhotoPtr photo = cachedPhoto(GRVCache::searchesDictionary, search.keyOfPage(2), id);
    server.injectFault("flickr.photos.delete", fakeflickr::Fault::drop(), 1);

    client->flickrDeletePhotos({photo});
    ASSERT_TRUE(waitForOutcomes(delegate, 2));

    EXPECT_EQ(posts("flickr.photos.delete").size(), 1u);
    EXPECT_EQ(delegate.errors.value(0).value.toString(),
              platform::localized("DeletePhotoErrNone") +
                  platform::localized("AddToFavErrAdd", {photo->title(), platform::localized("ServiceDidNotAnswer")}));
    EXPECT_EQ(dict(GRVCache::searchesDictionary), before);
}

// Favourites: one's own photo and one already on a cached favourites page
// cost no call; a refused addition is asked again next time; a removal takes
// the photo off the cached pages and reports the patched page; adding it
// again then calls the service once more.
TEST_F(BatchEditsTest, FavouritesAddAndRemove)
{
    readOwnFavorites();
    const ListKey faves = ListKey::of(QString(), QStringLiteral("2"));
    const QStringList cached = listIDs(GRVCache::favoritesDict, faves);
    ASSERT_EQ(cached.size(), 10); // five pages of a longer list
    const auto recordOf = [&](const QString &id) {
        const auto copy = library->photoCopy(id.toStdString());
        auto photo = GRVflickrPhoto::photoWithID(id, QString::fromStdString(copy->owner), QString::fromStdString(copy->secret),
                                                 QString::fromStdString(copy->server), QStringLiteral("1"),
                                                 QString::fromStdString(copy->title), QUrl(), true, false, false);
        photo->setOwnerID(QString::fromStdString(copy->owner));
        photo->setStringRepresentation(QString::fromStdString(fakeflickr::PhotoLibrary::photoLine(*copy, server.baseUrl())));
        return photo;
    };

    // Own photo only: no call, the "none" summary.
    ASSERT_FALSE(savedSettings().contains(QStringLiteral("cachedAddedFavs")));
    client->flickrAddPhotosToFavorites({recordOf(mine[0])});
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    EXPECT_TRUE(posts("flickr.favorites.add").empty());
    EXPECT_EQ(delegate.order, (QList<QString>{"error flickrAddPhotosToFavorites", "result flickrAddPhotosToFavorites"}));
    EXPECT_TRUE(delegate.errors[0].value.toString().startsWith(platform::localized("AddToFavErrNone")));
    EXPECT_TRUE(delegate.errors[0].value.toString().contains(QStringLiteral("Photo is owned by you")));

    // Already a cached favourite: nothing sent, nothing wrong.
    client->flickrAddPhotosToFavorites({recordOf(cached[1])});
    ASSERT_TRUE(waitForOutcomes(delegate, 3));
    EXPECT_TRUE(posts("flickr.favorites.add").empty());
    EXPECT_EQ(delegate.errors.size(), 1);

    // Refused once, asked again, then put first on the cached pages.
    QString fresh;
    for (const QString &id : others)
        if (!cached.contains(id) && (fresh = id, true))
            break;
    server.injectFault("flickr.favorites.add", fakeflickr::Fault::serviceError(99, "Sorry, not now"), 1);
    client->flickrAddPhotosToFavorites({recordOf(fresh)});
    ASSERT_TRUE(waitForOutcomes(delegate, 5));
    EXPECT_EQ(listIDs(GRVCache::favoritesDict, faves), cached);
    client->flickrAddPhotosToFavorites({recordOf(fresh)});
    ASSERT_TRUE(waitForOutcomes(delegate, 6));
    EXPECT_EQ(posts("flickr.favorites.add").size(), 2u);
    EXPECT_EQ(delegate.errors.size(), 2);
    // Eleven photos on five cached pages of two: the short sixth page goes, as
    // the service holds more.
    EXPECT_EQ(listIDs(GRVCache::favoritesDict, faves), (QStringList{fresh} + cached).mid(0, 10));

    // Removing the photo of page 2: the pages close up, page 2 is reported.
    const QString removed = cached[1]; // now the first photo of page 2
    delegate.order.clear();
    client->flickrRemovePhotosFromFavorites({recordOf(removed)});
    ASSERT_TRUE(waitForOutcomes(delegate, 7));
    EXPECT_EQ(posts("flickr.favorites.remove").size(), 1u);
    EXPECT_EQ(posts("flickr.favorites.remove")[0].httpMethod, "POST");
    QStringList expected = (QStringList{fresh} + cached).mid(0, 10);
    expected.removeAll(removed);
    expected = expected.mid(0, 8);
    EXPECT_EQ(listIDs(GRVCache::favoritesDict, faves), expected);
    const QVariantList result = delegate.results.last().value.toList();
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(parsedIDs(result[1].toList()), expected.mid(2, 2));
    EXPECT_EQ(delegate.order, QList<QString>{"result flickrRemovePhotosFromFavorites"});
    // Saved after the removal (the addition saves nothing).
    EXPECT_TRUE(testsupport::waitFor([&] {
        return savedSettings().value(QStringLiteral("cachedAddedFavs")).toStringList() == QStringList{fresh};
    }));

    // It can be added again: the service is asked.
    client->flickrAddPhotosToFavorites({recordOf(removed)});
    ASSERT_TRUE(waitForOutcomes(delegate, 8));
    EXPECT_EQ(posts("flickr.favorites.add").size(), 3u);
    EXPECT_EQ(listIDs(GRVCache::favoritesDict, faves).value(0), removed);
}

// Removing a photo that is not a favourite fails with the service's text but
// still takes it off the cached pages (they were wrong); a removal without
// reply fails as "noresponse" and changes nothing.
TEST_F(BatchEditsTest, FavouriteRemovalFailures)
{
    readOwnFavorites();
    const ListKey faves = ListKey::of(QString(), QStringLiteral("2"));
    const QStringList cached = listIDs(GRVCache::favoritesDict, faves);
    ASSERT_EQ(cached.size(), 10); // five pages of a longer list
    const PhotoPtr first = cachedPhoto(GRVCache::favoritesDict, faves.keyOfPage(1), cached[0]);
    const PhotoPtr second = cachedPhoto(GRVCache::favoritesDict, faves.keyOfPage(1), cached[1]);
    // The service no longer has the first as a favourite.
    library->edit([&](fakeflickr::PhotoLibrary &l) {
        auto &list = l.favoritesOf(kMine.toStdString());
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &e) { return e.first == cached[0].toStdString(); }),
                   list.end());
    });
    // Another user's cached favourites holding the photo stay as they are.
    const QString elsewhere = QStringLiteral("\"99@N01\" \"2\" \"1\"");
    const QString otherPage = dict(GRVCache::favoritesDict).value(faves.keyOfPage(1));
    client->withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::favoritesDict, elsewhere, otherPage); });
    server.injectFault("flickr.favorites.remove", fakeflickr::Fault::drop(), 1);
    // The dropped one is asked first.
    client->flickrRemovePhotosFromFavorites({second, first});
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    EXPECT_EQ(delegate.errors.value(0).value.toString(),
              platform::localized("RemoveFavErrNone") +
                  platform::localized("AddToFavErrAdd", {second->title(), platform::localized("ServiceDidNotAnswer")}) +
                  platform::localized("AddToFavErrAdd", {first->title(), "Photo not in favorites"}));
    EXPECT_EQ(listIDs(GRVCache::favoritesDict, faves), cached.mid(1, 8));
    EXPECT_EQ(dict(GRVCache::favoritesDict).value(elsewhere), otherPage);
}

// The location: shown at once; once accepted, the "0" values of the photo's
// cached element become the new ones in every cache; a refusal or a missing
// reply gives the record its old place back and leaves the caches alone.
TEST_F(BatchEditsTest, LocationReachesTheCachesOnlyWhenAccepted)
{
    // The newest of the user's photos, without a place.
    const QString id = mine.value(0);
    library->edit([&](fakeflickr::PhotoLibrary &l) {
        fakeflickr::LibraryPhoto *p = l.photo(id.toStdString());
        p->latitude = p->longitude = "0";
        p->accuracy = 0;
    });
    const ListKey search = searchOwnPhotos(QString());
    const QString key = search.keyOfPage(1);
    ASSERT_EQ(ids(dict(GRVCache::searchesDictionary).value(key)).value(0), id);
    const PhotoPtr photo = cachedPhoto(GRVCache::searchesDictionary, key, id);
    const QString element = photo->stringRepresentation();
    ASSERT_TRUE(element.contains(QStringLiteral("latitude=\"0\"")));
    ASSERT_TRUE(photo->latitude().isNull()); // no place
    // The same element in a set's cached page.
    client->withCaches([&](GRVReplyCaches &c) {
        c.store(GRVCache::setCacheDict, QStringLiteral("\"s\" \"2\" \"1\""),
                QStringLiteral("one\ntwo\n<photoset id=\"s\" page=\"1\" pages=\"1\" perpage=\"2\" total=\"1\">\n%1\n</photoset>").arg(element));
    });
    const Pages searchesBefore = dict(GRVCache::searchesDictionary);
    const Pages setsBefore = dict(GRVCache::setCacheDict);

    // Refused, then unanswered: the record shows the new place as soon as it
    // is asked for and for as long as the call is out (seen by the service
    // while it answers: a check on this thread would race the reply), then
    // goes back to "0"; nothing cached changes.
    std::mutex seenMutex;
    std::optional<GRVflickrPhoto::Location> seenWhileOut;
    const auto answer = [&](fakeflickr::Reply reply) {
        server.setMethod("flickr.photos.geo.setLocation",
                         fakeflickr::setter({"photo_id", "lat", "lon"}, [&, reply](const fakeflickr::MethodCall &) {
                             std::lock_guard lock(seenMutex);
                             seenWhileOut = photo->location();
                             return reply;
                         }));
    };
    const struct {
        const char *name;
        fakeflickr::Reply reply;
        bool cutShort;
    } refusals[] = {{"refused", fakeflickr::fail(2, "Sorry"), false}, {"unanswered", fakeflickr::ok(), true}};
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        answer(refusal.reply);
        if (refusal.cutShort)
            server.injectFault("flickr.photos.geo.setLocation", fakeflickr::Fault::truncated(), 1);
        client->flickrSetLatitude(QStringLiteral("12.5"), QStringLiteral("-3.25"), photo);
        ASSERT_TRUE(client->waitForWorkers(20000));
        {
            std::lock_guard lock(seenMutex);
            EXPECT_EQ(seenWhileOut, (GRVflickrPhoto::Location{"12.5", "-3.25"}));
            seenWhileOut.reset();
        }
        // No place again, as the parsed record had it.
        EXPECT_TRUE(photo->latitude().isNull());
        EXPECT_TRUE(photo->longitude().isNull());
        EXPECT_EQ(dict(GRVCache::searchesDictionary), searchesBefore);
        EXPECT_EQ(dict(GRVCache::setCacheDict), setsBefore);
    }
    EXPECT_EQ(library->photoCopy(id.toStdString())->latitude, "0");
    fakeflickr::installPhotoEditMethods(server, library); // the service's own answer again

    client->flickrSetLatitude(QStringLiteral("12.5"), QStringLiteral("-3.25"), photo);
    ASSERT_TRUE(client->waitForWorkers(20000));
    const auto calls = posts("flickr.photos.geo.setLocation");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].httpMethod, "POST");
    EXPECT_EQ(calls[2].param("lat"), "12.5");
    EXPECT_EQ(calls[2].param("lon"), "-3.25");
    EXPECT_EQ(library->photoCopy(id.toStdString())->latitude, "12.5");
    EXPECT_EQ(photo->location(), (GRVflickrPhoto::Location{"12.5", "-3.25"}));
    const QString moved = QString(element).remove(QLatin1Char('\t'))
                              .replace(QStringLiteral("latitude=\"0\""), QStringLiteral("latitude=\"12.5\""))
                              .replace(QStringLiteral("longitude=\"0\""), QStringLiteral("longitude=\"-3.25\""));
    EXPECT_EQ(photo->stringRepresentation(), moved);
    EXPECT_TRUE(dict(GRVCache::searchesDictionary).value(key).contains(moved));
    EXPECT_FALSE(dict(GRVCache::searchesDictionary).value(key).contains(QString(element).remove(QLatin1Char('\t'))));
    EXPECT_TRUE(dict(GRVCache::setCacheDict).value(QStringLiteral("\"s\" \"2\" \"1\"")).contains(moved));

    // An empty latitude or longitude changes only the record.
    client->flickrSetLatitude(QString(), QStringLiteral("1"), photo);
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_EQ(posts("flickr.photos.geo.setLocation").size(), 3u);
    EXPECT_EQ(photo->location(), (GRVflickrPhoto::Location{"", "1"}));
}

// An element whose place attributes are empty texts gets the new values in
// their place, not in front of them.
TEST(ElementAttributes, ValuesAreReplacedWhole)
{
    const QString element = QStringLiteral("<photo id=\"1\" latitude=\"\" longitude=\"\" title=\"latitude=x\" />");
    EXPECT_EQ(GRVflickr::elementWithAttributeValue(
                  GRVflickr::elementWithAttributeValue(element, u"latitude", QStringLiteral("12.5")), u"longitude",
                  QStringLiteral("-3")),
              QStringLiteral("<photo id=\"1\" latitude=\"12.5\" longitude=\"-3\" title=\"latitude=x\" />"));
    EXPECT_EQ(GRVflickr::elementWithAttributeValue(QStringLiteral("<photo id=\"1\" xlatitude=\"4\" latitude=\"0.5\" />"),
                                                   u"latitude", QStringLiteral("7")),
              QStringLiteral("<photo id=\"1\" xlatitude=\"4\" latitude=\"7\" />"));
    // An attribute never closed is left as it is.
    EXPECT_EQ(GRVflickr::elementWithAttributeValue(QStringLiteral("<photo latitude=\"0"), u"latitude", QStringLiteral("7")),
              QStringLiteral("<photo latitude=\"0"));
}

// Licence and dates: one POST each with the values as texts; dates without
// any value, or a null photo, send nothing.
TEST_F(BatchEditsTest, LicenceAndDates)
{
    const ListKey search = searchOwnPhotos(QString());
    const QString id = ids(dict(GRVCache::searchesDictionary).value(search.keyOfPage(1))).value(0);
    const PhotoPtr photo = cachedPhoto(GRVCache::searchesDictionary, search.keyOfPage(1), id);

    client->flickrSetLicense(4, photo);
    client->flickrSetDateTaken(QString(), QStringLiteral("1500000000"), photo);
    client->flickrSetDateTaken(QString(), QString(), photo);
    client->flickrSetDateTaken(QStringLiteral("2020-01-02 03:04:05"), QString(), nullptr);
    ASSERT_TRUE(client->waitForWorkers(20000));

    const auto licence = posts("flickr.photos.licenses.setLicense");
    ASSERT_EQ(licence.size(), 1u);
    EXPECT_EQ(licence[0].httpMethod, "POST");
    EXPECT_EQ(licence[0].param("license_id"), "4");
    EXPECT_EQ(library->photoCopy(id.toStdString())->license, 4);
    const auto dates = posts("flickr.photos.setDates");
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0].httpMethod, "POST");
    EXPECT_EQ(dates[0].param("photo_id"), id.toStdString());
    EXPECT_EQ(dates[0].param("date_posted"), "1500000000");
    EXPECT_FALSE(dates[0].hasParam("date_taken"));
    EXPECT_EQ(library->photoCopy(id.toStdString())->dateUpload, 1500000000);
}

// The photos added here are remembered up to the last hundred; the oldest goes.
TEST_F(BatchEditsTest, RememberedAdditionsKeepTheLastHundred)
{
    QStringList remembered;
    for (int i = 0; i < 100; ++i)
        remembered.append(QStringLiteral("x%1").arg(i));
    client->withCaches([&](GRVReplyCaches &c) { c.addedFavoritesArray = remembered; });
    const QString id = others.value(0);
    const auto copy = library->photoCopy(id.toStdString());
    const PhotoPtr photo = GRVflickrPhoto::photoWithID(id, QString(), QString::fromStdString(copy->secret),
                                                       QString::fromStdString(copy->server), QStringLiteral("1"),
                                                       QString::fromStdString(copy->title), QUrl(), true, false, false);
    photo->setOwnerID(QString::fromStdString(copy->owner));

    client->flickrAddPhotosToFavorites({photo});
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    EXPECT_TRUE(delegate.errors.isEmpty());
    client->withCaches([&](GRVReplyCaches &c) {
        EXPECT_EQ(c.addedFavoritesArray, remembered.mid(1) + QStringList{id});
    });
}
