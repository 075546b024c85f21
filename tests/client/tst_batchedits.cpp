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
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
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
                                         localized("AddToFavErrAdd", {"b", "noresponse"}));

    // Keys of another operation with its extra argument; without an advice key
    // nothing is appended.
    const QString someFormat = QStringLiteral("%1 of %2 failed in %3");
    const GRVBatchResults::SummaryKeys ofSet{QStringLiteral("none in %1"), someFormat, QStringLiteral(" [%1: %2]"),
                                             QString()};
    EXPECT_EQ(some.summary(ofSet, {QStringLiteral("Holiday")}),
              QStringLiteral("1 of 2 failed in Holiday [Dog %1: Not allowed]"));
    EXPECT_EQ(all.summary(ofSet, {QStringLiteral("Holiday")}), QStringLiteral("none in Holiday [a: x] [b: noresponse]"));
}
