// The reply parsers, fed with real replies of the fake service (its photo
// library) and with small hand-made elements where a case needs one.
#include "client/GRVflickr.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "client/HTMLEntities.h"
#include "client/ReplyText.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using platform::UserDefaults;
using testsupport::waitFor;

namespace {

using PhotoPtr = std::shared_ptr<GRVflickrPhoto>;
using GroupPtr = std::shared_ptr<GRVflickrGroup>;

// Library records hold std::string. fromStdString decodes UTF-8, so names and titles past ASCII
// compare as characters and not as bytes.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// The records of a photo-list result, and its paging tail.
QList<PhotoPtr> photosOf(const QVariantList &result)
{
    // Records are picked by stored type, not by position, so this works whether four paging values
    // or the single "NO GOOD" follow them. Reply order is kept, which the tests that compare by
    // index rely on.
    QList<PhotoPtr> out;
    for (const QVariant &v : result)
        if (v.canConvert<PhotoPtr>())
            out.append(v.value<PhotoPtr>());
    return out;
}

QStringList tailOf(const QVariantList &result)
{
    // Strings in the list are the paging values: page, pages, per-page count and total, in that
    // order. When the header lacks one of them, the tail is the single string "NO GOOD", so check
    // the size before indexing into it.
    QStringList out;
    for (const QVariant &v : result)
        if (v.typeId() == QMetaType::QString)
            out.append(v.toString());
    return out;
}

QStringList labelsOf(const PhotoPtr &photo)
{
    // An empty size entry adds an empty label rather than being skipped, so the result has as many
    // items as the size list and shows where such an entry stands.
    QStringList out;
    for (const GRVSizeEntry &e : photo->imageURLs())
        out.append(e.value(QStringLiteral("label")));
    return out;
}

// Gives each test its own fake server, generated photo library and settings, and a client that
// signedIn() creates on demand. Expected values are read from the same library object the server
// was given, so nothing about its photos is written into the tests. Tests call signedIn() before
// fetch() or any parser, because both go through that client.
class ParsersTest : public ::testing::Test {
protected:
    // The token is used twice: SetUp registers it with the server and signedIn() writes it into
    // the client's settings. The two must match, as must the secret "parser-secret", for signed
    // calls to be accepted.
    static constexpr const char *kToken = "parser-token";

    void SetUp() override
    {
        library = fakeflickr::PhotoLibrary::generate();
        fakeflickr::installPhotoLibrary(server, library);
        server.addAccessToken(kToken, "parser-secret", library->options().userNsid, "delete");
        // A failed ASSERT here leaves SetUp at once, and GoogleTest then skips the test body but
        // still runs TearDown. The base address is read after this line, once the server is known
        // to run.
        ASSERT_TRUE(server.start());
        service::setBaseURL(q(server.baseUrl()));
        // Settings left on disk by an earlier test or run would leak into this one. The files go
        // first, then the reload drops what is held in memory, and the service defaults are
        // registered last, on the emptied settings.
        QFile::remove(platform::folders::defaultsFile());
        QFile::remove(platform::UserDefaults::standard().previousCopyPath()); // else read in its place
        UserDefaults::standard().reloadFromDisk();
        service::registerServiceDefaults(UserDefaults::standard());
    }
    void TearDown() override
    {
        // The client is null when SetUp failed before a test could call signedIn(). Otherwise its
        // workers get up to five seconds to finish before the client is destroyed, and the base
        // address they call is changed after that.
        if (client)
            client->waitForWorkers(5000);
        client.reset();
        service::setBaseURL(QString());
    }

    // A client signed in as the library's user (restored from the settings).
    GRVflickr &signedIn()
    {
        // The settings must be written before the client is created, since it restores its user
        // from them during initWithAPIKey. The user id is the library owner's, which is what makes
        // that person's photos count as the user's own in the tests.
        UserDefaults::standard().setObject(QVariantMap{{QStringLiteral("ournsid"), me()},
                                                       {QStringLiteral("authKey"), QString::fromLatin1(kToken)},
                                                       {QStringLiteral("authSecret"), QStringLiteral("parser-secret")}},
                                           QStringLiteral("flickrSettings"));
        // The fixture keeps ownership and hands out a reference, so the reference is good until
        // TearDown or until another call to signedIn() replaces the client.
        client = GRVflickr::initWithAPIKey(q(server.options().consumerKey), q(server.options().consumerSecret), nullptr,
                                           false);
        return *client;
    }
    QString me() const { return q(library->options().userNsid); }

    // A REST call on a worker of the client, as the operations make it.
    QString fetch(const QString &method, const GRVParameters &params)
    {
        // The worker writes into these locals by reference. It stores the reply before it sets the
        // flag, and the atomic flag makes that write visible to the test thread once it reads
        // true.
        std::optional<QString> reply;
        std::atomic<bool> done{false};
        client->detachNewThread([&] {
            reply = client->executeMethod(method, params);
            done = true;
        });
        // EXPECT is used because this function returns a value, and the ASSERT macros can stand
        // only in functions returning void. A failed call is therefore reported with its method
        // name, and the caller goes on with an empty string.
        EXPECT_TRUE(waitFor([&] { return done.load(); }, 15000));
        // The flag is set inside the worker's own function, so the worker may still be on its way
        // out when it reads true. This wait lets it finish while the locals it refers to still
        // exist.
        client->waitForWorkers(5000);
        EXPECT_TRUE(reply) << method.toStdString();
        EXPECT_FALSE(GRVflickr::responseContainsError(reply).isError) << reply.value_or(QString()).toStdString();
        return reply.value_or(QString());
    }

    // Members are destroyed in reverse order, so the server outlives both the library pointer and
    // the client, even if TearDown has not released the client.
    fakeflickr::Server server;
    std::shared_ptr<fakeflickr::PhotoLibrary> library;
    std::unique_ptr<GRVflickr> client;
};

} // namespace

// Every photo list the service serves becomes its records, in reply order,
// with every field the element carries, followed by the header's paging values.
TEST_F(ParsersTest, ServiceListsBecomeRecordsWithEveryExtra)
{
    GRVflickr &flickr = signedIn();
    const auto &set = library->sets().front();
    const auto &group = library->groups().front();
    const auto &gallery = library->galleries().front();
    // Each row names a list method and the parameters particular to it. Ids come from the
    // generated library, so the rows stay right when the library's content changes.
    const struct {
        const char *method;
        GRVParameters params;
        bool isSet;
    } lists[] = {
        {"flickr.photos.getRecent", {}, false},
        {"flickr.people.getPhotos", {{QStringLiteral("user_id"), me()}}, false},
        {"flickr.photosets.getPhotos", {{QStringLiteral("photoset_id"), q(set.id)}}, true},
        {"flickr.favorites.getList", {{QStringLiteral("user_id"), QStringLiteral("")}}, false},
        {"flickr.groups.pools.getPhotos", {{QStringLiteral("group_id"), q(group.nsid)}}, false},
        {"flickr.interestingness.getList", {{QStringLiteral("date"), QStringLiteral("2020-09-12")}}, false},
        {"flickr.galleries.getPhotos", {{QStringLiteral("gallery_id"), q(gallery.id)}}, false},
    };
    for (const auto &list : lists) {
        SCOPED_TRACE(list.method);
        GRVParameters params = list.params;
        // The extras ask the service for the optional attributes compared below. Asking for page 2
        // with 7 photos a page gives four header values that are mostly different, so a mix-up of
        // page and per-page count shows.
        params.insert(QStringLiteral("extras"), GRVflickr::extrasString());
        params.insert(QStringLiteral("per_page"), QStringLiteral("7"));
        params.insert(QStringLiteral("page"), QStringLiteral("2"));
        const QString reply = fetch(QString::fromLatin1(list.method), params);
        const QVariantList result = flickr.parsePhotoQuery(reply);
        const QList<PhotoPtr> photos = photosOf(result);
        const QStringList tail = tailOf(result);

        ASSERT_EQ(tail.size(), 4);
        EXPECT_EQ(tail[0], QStringLiteral("2"));
        EXPECT_EQ(tail[2], QStringLiteral("7"));
        const qint64 total = tail[3].toLongLong();
        // Adding 6 before dividing rounds up: 20 photos give 26 / 7 = 3 pages, and 21 give 27 / 7
        // = 3 as well.
        EXPECT_EQ(tail[1].toLongLong(), (total + 6) / 7);
        // Page 2 holds what is left after the first 7, at most 7 and never below 0. A total of 20
        // leaves 7 here, 10 leaves 3, and 5 leaves none, in which case the loop below has nothing
        // to check.
        EXPECT_EQ(photos.size(), std::clamp<qint64>(total - 7, 0, 7));
        // The list holds the records and the four paging values and nothing else. An item of
        // another type would be dropped by both helpers and would show up here.
        ASSERT_EQ(result.size(), photos.size() + 4);

        // Each search starts one unit past where the previous element began, so a record out of
        // reply order is not found and gives -1, which fails the comparison. Searching from 0 each
        // time would accept any order.
        qsizetype searchFrom = 0;
        for (const PhotoPtr &photo : photos) {
            const fakeflickr::LibraryPhoto *p = library->photo(photo->photoID().toStdString());
            ASSERT_TRUE(p) << photo->photoID().toStdString();
            SCOPED_TRACE(p->id);
            // The element text, in reply order, exactly as the service sent it.
            const qsizetype at = reply.indexOf(photo->stringRepresentation(), searchFrom);
            EXPECT_GE(at, searchFrom);
            searchFrom = at + 1;
            EXPECT_TRUE(photo->stringRepresentation().startsWith(QStringLiteral("<photo id=\"%1\"").arg(q(p->id))));
            EXPECT_TRUE(photo->stringRepresentation().endsWith(QStringLiteral("</photo>")));

            EXPECT_EQ(photo->ownerID(), q(p->owner)); // a set's photos take it from the header
            // The expected text is the library's text with its HTML entities resolved, because the
            // parser hands out readable text. Title and description are compared in the same way.
            EXPECT_EQ(photo->owner(), gtm_stringByUnescapingFromHTML(q(p->ownerName)));
            EXPECT_EQ(photo->secret(), q(p->secret));
            EXPECT_EQ(photo->server(), q(p->server));
            EXPECT_EQ(photo->farm(), QString::number(p->farm));
            EXPECT_EQ(photo->title(), gtm_stringByUnescapingFromHTML(q(p->title)));
            EXPECT_EQ(photo->picDescription(), gtm_stringByUnescapingFromHTML(q(p->description)));
            EXPECT_EQ(photo->isPublic(), p->isPublic);
            EXPECT_EQ(photo->isFriend(), p->isFriend);
            EXPECT_EQ(photo->isFamily(), p->isFamily);
            EXPECT_EQ(photo->license(), p->license);
            EXPECT_EQ(photo->views(), quint64(p->views));
            EXPECT_EQ(photo->media(), q(p->media));
            QStringList tags;
            for (const std::string &t : p->tags)
                tags.append(q(t));
            EXPECT_EQ(photo->tags(), tags);
            EXPECT_EQ(photo->datePosted().toSecsSinceEpoch(), p->dateUpload);
            // The string carries no zone, so fromString reads it as local time, the same reading
            // the record uses. The upload time above is an absolute count of seconds and does not
            // depend on the zone.
            EXPECT_EQ(photo->dateTaken(),
                      QDateTime::fromString(q(p->dateTaken), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            // A coordinate of "0" means that no place was given, so the record returns an empty
            // string for it. Latitude and longitude are judged separately.
            EXPECT_EQ(photo->latitude(), p->latitude == "0" ? QString() : q(p->latitude));
            EXPECT_EQ(photo->longitude(), p->longitude == "0" ? QString() : q(p->longitude));
            const bool own = p->owner == library->options().userNsid;
            EXPECT_EQ(photo->isOwnedByUser(), own);
            // Owning the photo is enough to allow the download, whatever the service's own
            // permission says.
            EXPECT_EQ(photo->canBeDownloaded(), p->canDownload || own);
            EXPECT_EQ(photo->photowebsite().toString(),
                      service::webURL(QStringLiteral("/photos/%1/%2").arg(q(p->owner), q(p->id))));

            // The order is part of the check: Medium comes before Small here, so the list is not
            // sorted by size.
            EXPECT_EQ(labelsOf(photo), (QStringList{QStringLiteral("Square"), QStringLiteral("Thumbnail"),
                                                    QStringLiteral("Medium"), QStringLiteral("Small"),
                                                    QStringLiteral("Large"), QStringLiteral("Original")}));
            EXPECT_TRUE(photo->imageURLsLoaded());
            EXPECT_EQ(photo->originalSize(), QSizeF(p->width, p->height));
            // Square and Small have fixed sizes that do not follow the picture's shape. Medium
            // keeps the shape and has 500 on its longer side, which is why the larger of its two
            // values is tested.
            EXPECT_EQ(photo->squareSize(), QSizeF(75, 75));
            EXPECT_EQ(photo->smallSize(), QSizeF(240, 240));
            EXPECT_EQ(qMax(photo->mediumSize().width(), photo->mediumSize().height()), 500);
            // Index 5 is the Original entry, the last of the six labels compared above.
            EXPECT_EQ(photo->imageURLs().at(5).value(QStringLiteral("url")),
                      q(fakeflickr::PhotoLibrary::pictureURL(*p, server.baseUrl(), "_o")));
        }
    }
}

// Cases a hand-made element shows best. Each row is one reply; the checks
// look at the records and the tail.
TEST_F(ParsersTest, ElementAndHeaderCases)
{
    GRVflickr &flickr = signedIn();
    const QString header = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                                          "<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"2\">\n");

    // A self-closing element before a closed one: two records, neither
    // swallowing the other.
    {
        const QString reply = header +
                              QStringLiteral("\t<photo id=\"1\" owner=\"a@N01\" secret=\"s1\" server=\"7\" farm=\"1\" "
                                             "title=\"first\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n"
                                             "\t<photo id=\"2\" owner=\"b@N01\" secret=\"s2\" server=\"8\" farm=\"2\" "
                                             "title=\"second\" ispublic=\"0\" isfriend=\"1\" isfamily=\"0\" "
                                             "latitude=\"0\" longitude=\"12.5\"><description>x &amp;amp; y"
                                             "</description></photo>\n</photos>\n</rsp>\n");
        const QVariantList result = flickr.parsePhotoQuery(reply);
        const auto photos = photosOf(result);
        ASSERT_EQ(photos.size(), 2);
        // The tail repeats the header's values as strings in a fixed order: page 1, pages 1,
        // perpage 100, total 2.
        EXPECT_EQ(tailOf(result), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("100"),
                                               QStringLiteral("2")}));
        EXPECT_EQ(photos[0]->photoID(), QStringLiteral("1"));
        EXPECT_EQ(photos[0]->title(), QStringLiteral("first"));
        // An element without a description gives an empty text. The description of the second
        // photo must not drift into this record.
        EXPECT_EQ(photos[0]->picDescription(), QStringLiteral(""));
        // The first record's text has to stop at its own "/>". Running on to the next "</photo>"
        // would take in the second photo as well.
        EXPECT_TRUE(photos[0]->stringRepresentation().endsWith(QStringLiteral("isfamily=\"0\" />")));
        EXPECT_EQ(photos[1]->photoID(), QStringLiteral("2"));
        EXPECT_EQ(photos[1]->ownerID(), QStringLiteral("b@N01"));
        EXPECT_EQ(photos[1]->secret(), QStringLiteral("s2"));
        EXPECT_FALSE(photos[1]->isPublic());
        EXPECT_TRUE(photos[1]->isFriend());
        // The description is escaped twice in the reply: "&amp;amp;" becomes "&amp;" after one
        // pass and "&" after the next, and the record gives the fully resolved text.
        EXPECT_EQ(photos[1]->picDescription(), QStringLiteral("x & y"));
        EXPECT_TRUE(photos[1]->latitude().isNull()); // "0" is no place
        EXPECT_EQ(photos[1]->longitude(), QStringLiteral("12.5"));
        EXPECT_EQ(photos[1]->views(), 999999u); // no views attribute
    }

    // A set page names its owner once, in its header; the paging values are
    // page, pages, the "perpage" value and total.
    {
        // The two lines before the header carry nothing to read. Here per_page="50" stands before
        // perpage="25", and the tail must still hold 25, so "perpage" wins over "per_page" when
        // both are given, not whichever comes first.
        const QString reply = QStringLiteral(
            "one\ntwo\n<photoset id=\"721\" primary=\"5\" owner=\"own@N01\" ownername=\"Own\" page=\"3\" pages=\"4\" "
            "per_page=\"50\" perpage=\"25\" total=\"99\">\n"
            "<photo id=\"5\" secret=\"a\" server=\"1\" farm=\"1\" title=\"t\" isprimary=\"1\" ispublic=\"1\" "
            "isfriend=\"0\" isfamily=\"0\"><description /></photo>\n"
            "<photo id=\"6\" secret=\"b\" server=\"1\" farm=\"1\" title=\"u\" isprimary=\"0\" ispublic=\"1\" "
            "isfriend=\"0\" isfamily=\"0\" />\n</photoset>");
        const QVariantList result = flickr.parsePhotoQuery(reply);
        const auto photos = photosOf(result);
        ASSERT_EQ(photos.size(), 2);
        for (const PhotoPtr &p : photos)
            EXPECT_EQ(p->ownerID(), QStringLiteral("own@N01"));
        EXPECT_EQ(tailOf(result), (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("25"),
                                               QStringLiteral("99")}));
    }

    // Values of every length, ASCII or not, so that their quotes fall at every
    // place of the blocks an element is scanned in, up to its last characters.
    for (int length = 0; length <= 40; ++length) {
        // The second pass ends the value in a character past ASCII, so the closing quote also gets
        // tested directly after one.
        for (const QString &tail : {QString(), QStringLiteral("\u00e9")}) {
            const QString value = QString(length, u'x') + tail;
            SCOPED_TRACE(value.toStdString());
            // arg(length) fills both %1 places, id and server, and arg(value) then fills the three
            // %2 places. The value is made of "x" and "é", so it holds no place marker that the
            // second call could trip over. The farm value ends right before "/>", at the element's
            // very end.
            const QString reply = header
                                  + QStringLiteral("<photo id=\"%1\" secret=\"%2\" title=\"%2\" server=\"%1\" "
                                                   "farm=\"%2\"/>\n</photos>\n")
                                        .arg(length)
                                        .arg(value);
            const auto photos = photosOf(flickr.parsePhotoQuery(reply));
            ASSERT_EQ(photos.size(), 1);
            EXPECT_EQ(photos[0]->photoID(), QString::number(length));
            EXPECT_EQ(photos[0]->secret(), value);
            EXPECT_EQ(photos[0]->title(), value);
            EXPECT_EQ(photos[0]->server(), QString::number(length));
            EXPECT_EQ(photos[0]->farm(), value);
        }
    }

    // Any paging value missing: the photos, then "NO GOOD".
    for (const QString &badHeader : {QStringLiteral("<photos page=\"1\" pages=\"1\" perpage=\"100\">"),
                                     QStringLiteral("<photos pages=\"1\" total=\"3\">"),
                                     QStringLiteral("<photos page=\"1\" perpage=\"100\" total=\"3\">"),
                                     QStringLiteral("<photos page=\"1\" pages=\"1\" total=\"3\">")}) {
        SCOPED_TRACE(badHeader.toStdString());
        const QVariantList result = flickr.parsePhotoQuery(
            QStringLiteral("a\nb\n") + badHeader + QStringLiteral("\n<photo id=\"9\" secret=\"s\" />\n</photos>"));
        // One record plus one marker: the paging values that were present are left out too, so a
        // caller sees either all four or none. The record itself is still returned.
        ASSERT_EQ(result.size(), 2);
        EXPECT_EQ(photosOf(result).size(), 1);
        EXPECT_EQ(result.last().toString(), QStringLiteral("NO GOOD"));
    }
    // An empty reply gives the marker alone, so the result list is not empty even when there is
    // nothing to parse.
    EXPECT_EQ(flickr.parsePhotoQuery(QString()), QVariantList{QStringLiteral("NO GOOD")});
}

// Download permission, sizes and the first-occurrence value rule.
TEST_F(ParsersTest, DownloadSizesAndValueRule)
{
    GRVflickr &flickr = signedIn();
    // Builds one element around the given attributes and returns its record, or null when the
    // reply did not give exactly one. The owner is a stranger to the signed-in user, so ownership
    // does not affect the download rows. The extra attributes stand after secret="s".
    const auto parseOne = [&](const QString &attributes) {
        const auto photos = photosOf(flickr.parsePhotoQuery(
            QStringLiteral("<photo id=\"1\" owner=\"x@N01\" secret=\"s\" server=\"2\" farm=\"3\" %1 />").arg(attributes)));
        return photos.size() == 1 ? photos[0] : nullptr;
    };
    // An explicit can_download decides in both directions: it opens a photo with license 0 and
    // closes one with license 4. Without it the license decides, and with neither attribute the
    // answer is no.
    const struct {
        const char *attributes;
        bool canDownload;
    } downloads[] = {
        {"license=\"0\"", false},
        {"license=\"0\" can_download=\"1\"", true},
        {"license=\"4\"", true},
        {"license=\"4\" can_download=\"0\"", false},
        {"", false},
    };
    for (const auto &row : downloads) {
        SCOPED_TRACE(row.attributes);
        const PhotoPtr photo = parseOne(QString::fromLatin1(row.attributes));
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->canBeDownloaded(), row.canDownload);
    }
    // The user's own photo can always be downloaded.
    const auto own = photosOf(flickr.parsePhotoQuery(
        QStringLiteral("<photo id=\"1\" owner=\"%1\" secret=\"s\" license=\"0\" can_download=\"0\" />").arg(me())));
    ASSERT_EQ(own.size(), 1);
    // The same two attributes would refuse the download for another owner, so this passes only
    // because the owner is the signed-in user.
    EXPECT_TRUE(own[0]->canBeDownloaded());
    EXPECT_TRUE(own[0]->isOwnedByUser());

    // Without medium and original addresses: Square, Thumbnail, Small and an
    // empty Medium entry; the list counts as loaded.
    const PhotoPtr small = parseOne(QStringLiteral("url_sq=\"q\" url_t=\"t\" url_s=\"s\""));
    ASSERT_TRUE(small);
    // Three addresses give four entries, because the missing Medium leaves an empty entry behind.
    // Code that walks the list must expect entries without a label, and the number of entries is
    // not the number of usable sizes.
    EXPECT_EQ(small->imageURLs().size(), 4);
    EXPECT_EQ(labelsOf(small), (QStringList{QStringLiteral("Square"), QStringLiteral("Thumbnail"),
                                            QStringLiteral("Small"), QString()}));
    EXPECT_TRUE(small->imageURLs().last().isEmpty());
    EXPECT_TRUE(small->imageURLsLoaded());
    // The empty entry does not count as a Medium size, although the list as a whole counts as
    // loaded.
    EXPECT_FALSE(small->hasMedium());

    // Without a medium address the original stands in for it.
    const PhotoPtr original = parseOne(QStringLiteral("url_o=\"o\" height_o=\"30\" width_o=\"40\""));
    ASSERT_TRUE(original);
    // The Original entry comes first and the Medium made from it follows, so a label and not a
    // position has to be used to find a size.
    EXPECT_EQ(labelsOf(original), (QStringList{QStringLiteral("Original"), QStringLiteral("Medium")}));
    // Width comes first in the size: width_o 40 and height_o 30 give 40 by 30, although the
    // element writes the height before the width.
    EXPECT_EQ(original->mediumSize(), QSizeF(40, 30));
    EXPECT_EQ(original->imageURLs().last().value(QStringLiteral("url")), QStringLiteral("o"));

    // A medium address without its pixel size counts 0 by 0; an original
    // without width gives an empty entry.
    const PhotoPtr bare = parseOne(QStringLiteral("url_m=\"m\" url_o=\"o\""));
    ASSERT_TRUE(bare);
    // Both addresses leave an entry, but their missing pixel sizes are treated differently: Medium
    // keeps its entry with "0", while Original becomes an empty entry.
    ASSERT_EQ(bare->imageURLs().size(), 2);
    EXPECT_EQ(bare->imageURLs()[0].value(QStringLiteral("width")), QStringLiteral("0"));
    EXPECT_TRUE(bare->imageURLs()[1].isEmpty());
    EXPECT_TRUE(bare->imageURLsLoaded());

    // The first whole occurrence decides, wherever it stands; "secret" is
    // never read from "originalsecret"; a value without its closing quote is
    // absent.
    const PhotoPtr first = parseOne(QStringLiteral("title=\"late\" originalsecret=\"o\" title=\"later\""));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->secret(), QStringLiteral("s"));
    EXPECT_EQ(first->title(), QStringLiteral("late"));
    // Here "originalsecret" is closed and stands before the unclosed "secret", so a search that
    // matched parts of names would return "o". The element also has no ">" and still becomes a
    // record.
    const auto unclosed = photosOf(flickr.parsePhotoQuery(QStringLiteral("<photo id=\"7\" originalsecret=\"o\" secret=\"x")));
    ASSERT_EQ(unclosed.size(), 1);
    // A null string stands for an absent value, as distinct from an empty one that was written as
    // "".
    EXPECT_TRUE(unclosed[0]->secret().isNull());

    // Dates: taken in local time, posted as seconds since 1970.
    const PhotoPtr dated = parseOne(QStringLiteral("dateupload=\"1600000000\" datetaken=\"2019-05-01 12:34:56\""));
    ASSERT_TRUE(dated);
    // 1600000000 seconds is 12:26:40 on 13 September 2020 in UTC. Comparing absolute times keeps
    // this check independent of the machine's zone, while the next one names local time on
    // purpose.
    EXPECT_EQ(dated->datePosted(), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    EXPECT_EQ(dated->dateTaken(), QDateTime(QDate(2019, 5, 1), QTime(12, 34, 56), Qt::LocalTime));
    const PhotoPtr undated = parseOne(QStringLiteral("datetaken=\"0000-00-00 00:00:00\""));
    ASSERT_TRUE(undated);
    // Month 0 and day 0 form no date, so the record returns an invalid QDateTime that callers have
    // to test for.
    EXPECT_FALSE(undated->dateTaken().isValid());
}

// A parsed record reads its size list from its element (the places the
// parser kept). That must never outlive a list set later: every read (the list,
// pixel sizes, labels, the original file's extension) follows the last list
// set, also when it is the parsed one set back. First reads from several
// threads at once share one list.
TEST_F(ParsersTest, AKeptSizeListFollowsEveryListSetLater)
{
    GRVflickr &flickr = signedIn();
    // The url_o extension, png, differs from that of url_m, so the path checks show which address
    // it was taken from. The id is the one part that changes between elements, so all records have
    // equal size lists.
    const QString line = QStringLiteral("<photo id=\"%1\" owner=\"x@N01\" secret=\"s\" server=\"2\" farm=\"3\" "
                                        "url_m=\"https://h/m.jpg\" height_m=\"30\" width_m=\"40\" "
                                        "url_o=\"https://h/o.png\" height_o=\"300\" width_o=\"400\" />\n");
    QString reply;
    for (int id = 1; id <= 40; ++id)
        reply += line.arg(id);
    const auto photos = photosOf(flickr.parsePhotoQuery(reply));
    ASSERT_EQ(photos.size(), 40);

    // Three threads walk the same records from the first one on, so they are likely to meet on a
    // record whose list nobody has read yet. Forty records give that meeting many chances.
    std::vector<std::thread> readers;
    // The threads add mismatches to one counter, each comparison giving 0 or 1, and the test
    // thread checks it once after they end.
    std::atomic<int> wrong{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            for (const PhotoPtr &photo : photos) {
                // The size and the path are asked for before the list, so values derived from the
                // list are also the first thing read from a fresh record.
                wrong += photo->originalSize() != QSizeF(400, 300);
                wrong += !photo->originalPath().endsWith(QLatin1String(".png"));
                wrong += photo->imageURLs().size() != 2;
            }
        });
    }
    // All readers must have ended before the lists are replaced below, because the test covers
    // reads at the same time as other reads and not reads during setImageURLs.
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);

    const PhotoPtr photo = photos[0];
    // This copy is set back further down, so it has to be taken before the parsed list is
    // replaced.
    const QList<GRVSizeEntry> parsed = photo->imageURLs();
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(photo->imageURLs(), parsed);
    EXPECT_EQ(photo->mediumSize(), QSizeF(40, 30));

    // Each entry is label, width, height and address. The new list differs from the parsed one in
    // Medium's pixels, in having a Large entry and in the original's extension, so a value kept
    // from the old list shows in at least one check.
    const QList<GRVSizeEntry> replaced{
        {QStringLiteral("Medium"), QStringLiteral("640"), QStringLiteral("480"), QStringLiteral("https://h/m2.jpg")},
        {QStringLiteral("Large"), QStringLiteral("1024"), QStringLiteral("768"), QStringLiteral("https://h/l2.jpg")},
        {QStringLiteral("Original"), QStringLiteral("4000"), QStringLiteral("3000"), QStringLiteral("https://h/o2.gif")}};
    photo->setImageURLs(replaced);
    EXPECT_EQ(photo->imageURLs(), replaced);
    EXPECT_EQ(photo->mediumSize(), QSizeF(640, 480));
    EXPECT_EQ(photo->largeSize(), QSizeF(1024, 768));
    EXPECT_EQ(photo->originalSize(), QSizeF(4000, 3000));
    EXPECT_TRUE(photo->originalPath().endsWith(QLatin1String(".gif"))) << photo->originalPath().toStdString();
    // The labels are joined in list order with nothing between them.
    EXPECT_EQ(photo->availableSizes(), QStringLiteral("MediumLargeOriginal"));
    EXPECT_TRUE(photo->hasLarge());

    // Setting an equal copy of the parsed list must also undo what the replacement left: Large
    // goes back to 0 by 0 and the extension from gif to png.
    photo->setImageURLs(parsed);
    EXPECT_EQ(photo->imageURLs(), parsed);
    EXPECT_EQ(photo->mediumSize(), QSizeF(40, 30));
    EXPECT_EQ(photo->largeSize(), QSizeF(0, 0));
    EXPECT_TRUE(photo->originalPath().endsWith(QLatin1String(".png")));
    EXPECT_FALSE(photo->hasLarge());
    // The other records kept their own lists.
    EXPECT_EQ(photos[1]->imageURLs(), parsed);
}

// The size list comes out the same whatever the element holds before its
// addresses: plain ASCII, characters of two, three and four bytes in UTF-8
// (places count UTF-16 code units, not bytes), characters past U+00FF whose
// low byte is ASCII (which a byte-wise test could take for ASCII), a tab (the
// element kept as text), an empty address and one given twice (the first
// counts). The title reads back as given.
TEST_F(ParsersTest, SizeListsReadTheSameFromEveryKindOfElement)
{
    GRVflickr &flickr = signedIn();
    // The attributes are mixed on purpose: url_t is present but empty, the second url_m stands
    // between the attributes of Large, and the sizes of Large follow only after it.
    const QString sizes = QStringLiteral(
        "url_sq=\"https://h/1_sq.jpg\" url_t=\"\" url_m=\"https://h/1_m.jpg\" height_m=\"375\" width_m=\"500\" "
        "url_l=\"https://h/1_l.jpg\" url_m=\"https://h/other.jpg\" height_l=\"768\" width_l=\"1024\" "
        "url_o=\"https://h/1_o.gif\" height_o=\"3000\" width_o=\"4000\"");
    // Square and Thumbnail get 75 by 75 and 100 by 100 although the element gives no pixels for
    // them. An empty url_t still makes a Thumbnail entry, unlike a missing one, and Medium keeps
    // the first of its two addresses.
    const QList<GRVSizeEntry> expected{
        {QStringLiteral("Square"), QStringLiteral("75"), QStringLiteral("75"), QStringLiteral("https://h/1_sq.jpg")},
        {QStringLiteral("Thumbnail"), QStringLiteral("100"), QStringLiteral("100"), QStringLiteral("")},
        {QStringLiteral("Medium"), QStringLiteral("500"), QStringLiteral("375"), QStringLiteral("https://h/1_m.jpg")},
        {QStringLiteral("Large"), QStringLiteral("1024"), QStringLiteral("768"), QStringLiteral("https://h/1_l.jpg")},
        {QStringLiteral("Original"), QStringLiteral("4000"), QStringLiteral("3000"), QStringLiteral("https://h/1_o.gif")},
    };
    // In the second title "é" takes two bytes in UTF-8, each Chinese character three and each
    // emoji four, while the emoji takes two UTF-16 units. In the third, U+0141 and U+0161 have the
    // low bytes 0x41 and 0x61, which are "A" and "a" in ASCII.
    const QString titles[] = {
        QStringLiteral("plain"),
        QString::fromUtf8("caf\u00e9 \u6771\u4eac \U0001F600\U0001F600 \u00fc"),
        QString::fromUtf8("\u0141\u0161\u4e61 plain enough to fill a few of the parser's eight-unit steps"),
        QStringLiteral("with\ttab"),
    };
    for (const QString &title : titles) {
        SCOPED_TRACE(title.toStdString());
        // The title is written into the attribute, ahead of the addresses, and into the
        // description, after them. Passing both texts in one arg call replaces all places in a
        // single pass, so neither text is searched for markers.
        const auto photos = photosOf(flickr.parsePhotoQuery(
            QStringLiteral("<photo id=\"1\" owner=\"x@N01\" secret=\"s\" server=\"2\" farm=\"3\" title=\"%1\" %2>"
                           "<description>%1</description></photo>")
                .arg(title, sizes)));
        ASSERT_EQ(photos.size(), 1);
        EXPECT_EQ(photos[0]->imageURLs(), expected);
        EXPECT_EQ(photos[0]->largeSize(), QSizeF(1024, 768));
        // The extension of the local file comes from url_o, not from the jpg addresses.
        EXPECT_TRUE(photos[0]->originalPath().endsWith(QLatin1String("_orig.gif")));
        EXPECT_EQ(photos[0]->title(), title);
    }
}

// A record keeps its element in UTF-8 and reads its values back from where
// they stand in it. Characters of two, three and four bytes (and a byte order
// mark inside the text) before a value, inside it and right after it, values
// at the element's end, empty values and entities must read back as written.
TEST_F(ParsersTest, ValuesReadBackFromElementsPastAscii)
{
    GRVflickr &flickr = signedIn();
    // One element to build, with what must be read back from it. A null description means a
    // self-closing element, and an empty original size means that height_o and width_o are left
    // out.
    struct Row {
        const char *name;
        QString ownerName, title, description, tags, latitude, longitude, originalURL;
        const char *extension;
        QSizeF original;
        bool valuesLast; // latitude, longitude and the pixel sizes end the element
    };
    const QString emoji = QString::fromUtf8("\U0001F600");
    // Two rows look at the extension in particular. For "1_o.jpg?x=1" the query is not part of it,
    // so "jpg" is expected, and for an empty address "tiff" is expected, since there is nothing to
    // read an extension from.
    const Row rows[] = {
        {"two-byte characters first", QString::fromUtf8("J\u00f6rg \u00c5s"), QStringLiteral("plain"),
         QStringLiteral("plain"), QStringLiteral("a b"), QStringLiteral("12.5"), QStringLiteral("-3.25"),
         QStringLiteral("https://h/1_o.png"), "png", QSizeF(4000, 3000), false},
        {"three- and four-byte characters", QString::fromUtf8("\u6771\u4eac") + emoji, emoji + QStringLiteral(" up"),
         QString::fromUtf8("\u00e9t\u00e9 ") + emoji, QString::fromUtf8("caf\u00e9 \u6771\u4eac ") + emoji,
         QStringLiteral("48.8"), QStringLiteral("2.35"), QStringLiteral("https://h/1_o.jpeg"), "jpeg",
         QSizeF(640, 480), true},
        {"values right after wide characters", QString::fromUtf8("\u00fc"), QString::fromUtf8("\u00fc\uFEFF"),
         QString::fromUtf8("\uFEFFx"), QString::fromUtf8("\u00fc"), QStringLiteral("1"), QStringLiteral("2"),
         QString::fromUtf8("https://h/\u00e9/1_o.gif"), "gif", QSizeF(10, 20), true},
        {"empty values", QString::fromUtf8("\u00e9"), QString(), QString(), QString(), QStringLiteral(""),
         QStringLiteral(""), QStringLiteral(""), "tiff", QSizeF(0, 0), true},
        {"entities beside wide characters", QString::fromUtf8("\u00e9 &amp; co"),
         QString::fromUtf8("\u00e9 &amp; \u6771"), QString::fromUtf8("&lt;\u00e9&gt;"), QStringLiteral("x"),
         QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("https://h/1_o.jpg?x=1"), "jpg", QSizeF(1, 2),
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The height is written first, as %1, though QSizeF takes the width first. For 4000 by
        // 3000 this gives height_o="3000" width_o="4000".
        const QString pixels = row.original.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" height_o=\"%1\" width_o=\"%2\"")
                                         .arg(row.original.height())
                                         .arg(row.original.width());
        const QString place =
            QStringLiteral(" latitude=\"%1\" longitude=\"%2\"").arg(row.latitude, row.longitude);
        QString element = QStringLiteral("<photo id=\"77\" ownername=\"%1\" owner=\"x@N01\" secret=\"s\" "
                                         "server=\"2\" farm=\"3\" title=\"%2\" tags=\"%3\" url_o=\"%4\"")
                              .arg(row.ownerName, row.title, row.tags, row.originalURL);
        // The place and pixel attributes are added exactly once, either here before the Medium
        // address or after it at the element's end. The second order puts the last value directly
        // before "/>" or ">".
        element += row.valuesLast ? QString() : place + pixels;
        element += QStringLiteral(" url_m=\"https://h/1_m.jpg\" width_m=\"500\" height_m=\"375\"");
        element += row.valuesLast ? place + pixels : QString();
        // The test is for null, not for empty. In the row with empty values the element thus
        // closes itself right after longitude="", the tightest ending an element has here.
        if (row.description.isNull())
            element += QStringLiteral("/>");
        else
            element += QStringLiteral("><description>%1</description></photo>").arg(row.description);
        // The element is parsed without any header. The result then ends in a marker instead of
        // paging values, which photosOf passes over.
        const auto photos = photosOf(flickr.parsePhotoQuery(element));
        ASSERT_EQ(photos.size(), 1);
        const PhotoPtr &photo = photos[0];
        EXPECT_EQ(photo->photoID(), QStringLiteral("77"));
        EXPECT_EQ(photo->owner(), gtm_stringByUnescapingFromHTML(row.ownerName));
        EXPECT_EQ(photo->title(), gtm_stringByUnescapingFromHTML(row.title));
        EXPECT_EQ(photo->picDescription(), row.description.isNull() ? QStringLiteral("")
                                                                    : gtm_stringByUnescapingFromHTML(row.description));
        // Skipping empty parts matters for the row without tags, where a plain split would expect
        // one empty tag instead of none.
        EXPECT_EQ(photo->tags(), row.tags.split(u' ', Qt::SkipEmptyParts));
        // "0" and empty places are no place.
        EXPECT_EQ(photo->latitude(), row.latitude.isEmpty() ? QString() : row.latitude);
        EXPECT_EQ(photo->longitude(), row.longitude.isEmpty() ? QString() : row.longitude);
        EXPECT_EQ(photo->originalSize(), row.original);
        EXPECT_EQ(photo->mediumSize(), QSizeF(500, 375));
        EXPECT_TRUE(photo->originalPath().endsWith(QLatin1String("_orig.") + QLatin1String(row.extension)))
            << photo->originalPath().toStdString();
        // The page address is made from the owner's id, not from the display name, which holds
        // characters past ASCII in these rows.
        EXPECT_EQ(photo->photowebsite().toString(), service::webURL(QStringLiteral("/photos/x@N01/77")));
        const QList<GRVSizeEntry> sizes = photo->imageURLs();
        ASSERT_GE(sizes.size(), 2);
        // Medium comes before Original in the list, whichever of the two addresses the element
        // names first.
        EXPECT_EQ(sizes[0], GRVSizeEntry(QStringLiteral("Medium"), QStringLiteral("500"), QStringLiteral("375"),
                                         QStringLiteral("https://h/1_m.jpg")));
        EXPECT_EQ(sizes[1].url, row.originalURL);
        // The cached file's name is made of photo id, secret and size, here 77, s and medium.
        EXPECT_TRUE(photo->cachePath(GRVflickrPhoto::Size::Medium).endsWith(QLatin1String("/77_s_medium.jpg")))
            << photo->cachePath(GRVflickrPhoto::Size::Medium).toStdString();
    }
}

// Attribute names are matched whole, so the service may write its attributes
// in any order: a longer name that ends in a read one ("perpage", "iconserver",
// "originalsecret", "machine_tags") standing first changes nothing.
TEST_F(ParsersTest, AttributesInAnyOrderAreReadByTheirWholeNames)
{
    GRVflickr &flickr = signedIn();
    // The longer name stands before the short one in each pair: originalsecret before secret,
    // iconserver before server, iconfarm before farm, machine_tags before tags and ownername
    // before owner. A search for the first partial match would return the wrong value in each
    // case.
    const QString photo = QStringLiteral(
        "<photo id=\"41\" originalsecret=\"os\" iconserver=\"90\" iconfarm=\"9\" machine_tags=\"m:a=b\" "
        "isfamily=\"1\" ownername=\"Ann\" owner=\"a@N01\" secret=\"s41\" server=\"2\" farm=\"3\" "
        "tags=\"cat dog\" ispublic=\"0\" isfriend=\"1\" originalformat=\"jpg\" url_o=\"o\" "
        "height_o=\"30\" width_o=\"40\" />\n");
    // The expected tail keeps the order page, pages, per-page count, total, however the header
    // orders them. "per_page" is accepted when it stands alone, as in the second row. The third
    // row has both, with "perpage" first, and 25 is taken as in the set page tested earlier, where
    // it came second.
    const struct {
        const char *header;
        QStringList tail;
    } replies[] = {
        {"<photos perpage=\"100\" page=\"3\" total=\"250\" pages=\"3\">",
         {QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("100"), QStringLiteral("250")}},
        {"<photos total=\"99\" per_page=\"25\" pages=\"4\" page=\"2\">",
         {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("25"), QStringLiteral("99")}},
        {"<photoset id=\"7\" perpage=\"25\" per_page=\"50\" owner=\"a@N01\" page=\"2\" total=\"99\" pages=\"4\">",
         {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("25"), QStringLiteral("99")}},
        // No page at all: "page" is not read from "perpage".
        {"<photos perpage=\"100\" total=\"250\" pages=\"3\">", {QStringLiteral("NO GOOD")}},
    };
    for (const auto &r : replies) {
        SCOPED_TRACE(r.header);
        const QVariantList result = flickr.parsePhotoQuery(QStringLiteral("a\nb\n") + QString::fromLatin1(r.header)
                                                           + QStringLiteral("\n") + photo + QStringLiteral("</photos>"));
        EXPECT_EQ(tailOf(result), r.tail);
        const auto photos = photosOf(result);
        // The record is expected for the row without a page value too, since a bad header costs
        // the paging values and not the photos.
        ASSERT_EQ(photos.size(), 1);
        const PhotoPtr &p = photos[0];
        EXPECT_EQ(p->secret(), QStringLiteral("s41"));
        EXPECT_EQ(p->server(), QStringLiteral("2"));
        EXPECT_EQ(p->farm(), QStringLiteral("3"));
        EXPECT_EQ(p->tags(), (QStringList{QStringLiteral("cat"), QStringLiteral("dog")}));
        EXPECT_EQ(p->ownerID(), QStringLiteral("a@N01"));
        EXPECT_EQ(p->owner(), QStringLiteral("Ann"));
        EXPECT_FALSE(p->isPublic());
        EXPECT_TRUE(p->isFriend());
        EXPECT_TRUE(p->isFamily());
        // The element has no medium address, so this size comes from the original's 40 by 30.
        EXPECT_EQ(p->mediumSize(), QSizeF(40, 30));
    }
    // A name read only inside a longer one is absent.
    const auto bare = photosOf(flickr.parsePhotoQuery(
        QStringLiteral("<photo id=\"1\" originalsecret=\"os\" iconserver=\"9\" iconfarm=\"9\" machine_tags=\"m\" />")));
    ASSERT_EQ(bare.size(), 1);
    // Null rather than "os" shows that the longer name was not used as a fallback when the short
    // one is missing.
    EXPECT_TRUE(bare[0]->secret().isNull());
    EXPECT_TRUE(bare[0]->server().isNull());
    EXPECT_TRUE(bare[0]->farm().isNull());
    EXPECT_TRUE(bare[0]->tags().isEmpty());
}

// A page cut by the client parses like the service's reply.
TEST_F(ParsersTest, CutPagesParseLikeTheReply)
{
    GRVflickr &flickr = signedIn();
    // One reply of 30 photos is fetched once and used for both sides of the comparison, so any
    // difference comes from the cutting and not from a second answer of the service.
    const QString reply = fetch(QStringLiteral("flickr.people.getPhotos"),
                                {{QStringLiteral("user_id"), me()},
                                 {QStringLiteral("per_page"), QStringLiteral("30")},
                                 {QStringLiteral("extras"), GRVflickr::extrasString()}});
    const auto whole = photosOf(flickr.parsePhotoQuery(reply));
    const auto pages = flickr.splitUpPagesOfResponse(reply, QStringLiteral("10"), false);
    // Thirty photos cut by ten give three pages, keyed by page number as text. Fewer pages would
    // make the lookups below return empty replies.
    ASSERT_EQ(pages.size(), 3);
    QList<PhotoPtr> cut;
    // The page numbers are named in order because the photos are joined and then compared by
    // position with the uncut list.
    for (const QString &page : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
        const QVariantList result = flickr.parsePhotoQuery(pages.value(page));
        // Each cut page needs a header of its own: its page value has to match its key, and its
        // per-page count is the 10 of the cut, not the 30 that was asked of the service.
        EXPECT_EQ(tailOf(result).first(), page);
        EXPECT_EQ(tailOf(result).at(2), QStringLiteral("10"));
        cut += photosOf(result);
    }
    // Equal counts rule out a photo lost or repeated where two pages meet. The comparison by index
    // below then checks the order and that each element's text was left unchanged.
    ASSERT_EQ(cut.size(), whole.size());
    for (qsizetype i = 0; i < cut.size(); ++i) {
        EXPECT_EQ(cut[i]->stringRepresentation(), whole[i]->stringRepresentation());
        EXPECT_EQ(cut[i]->imageURLs(), whole[i]->imageURLs());
        EXPECT_EQ(cut[i]->dateTaken(), whole[i]->dateTaken());
    }
}

// Group lists from the service: one record per group line, with the flags
// and counts; replies too short or without groups give nothing.
TEST_F(ParsersTest, GroupListsBecomeGroupRecords)
{
    GRVflickr &flickr = signedIn();
    // The large page size is meant to bring all groups in one reply, and the count check confirms
    // that it did before the loop pairs them by index with the library's groups.
    const QVariantList pools = flickr.parsedGroupsFromResponse(
        fetch(QStringLiteral("flickr.groups.pools.getGroups"), {{QStringLiteral("per_page"), QStringLiteral("400")}}));
    ASSERT_EQ(pools.size(), qsizetype(library->groups().size()));
    for (qsizetype i = 0; i < pools.size(); ++i) {
        const GroupPtr g = pools[i].value<GroupPtr>();
        // value() gives a null pointer when the item holds another type, so this is checked before
        // the record is used.
        ASSERT_TRUE(g);
        const fakeflickr::LibraryGroup &expected = library->groups()[size_t(i)];
        EXPECT_EQ(g->groupID(), q(expected.nsid));
        EXPECT_EQ(g->groupName(), gtm_stringByUnescapingFromHTML(q(expected.name)));
        EXPECT_EQ(g->iconserver(), q(expected.iconServer));
        EXPECT_EQ(g->iconfarm(), q(expected.iconFarm));
        EXPECT_EQ(g->privacy(), expected.privacy);
        EXPECT_EQ(g->numberOfPhotos(), qint64(expected.pool.size()));
        // In the library the first member of a group is its administrator, so the flag is expected
        // just for groups where the user stands first.
        EXPECT_EQ(g->isAdmin(), expected.members.front() == library->options().userNsid);
    }
    // people.getGroups carries no privacy or photo count: both stay 0.
    const QVariantList mine =
        flickr.parsedGroupsFromResponse(fetch(QStringLiteral("flickr.people.getGroups"), {{QStringLiteral("user_id"), me()}}));
    ASSERT_FALSE(mine.isEmpty());
    EXPECT_EQ(mine[0].value<GroupPtr>()->privacy(), 0);
    EXPECT_EQ(mine[0].value<GroupPtr>()->numberOfPhotos(), 0);

    const struct {
        const char *reply;
        int groups;
    } cases[] = {
        {"a\nb\n<group nsid=\"1@N01\" name=\"n\" admin=\"1\" />", 0}, // fewer than four lines
        {"a\nb\nc\n<group nsid=\"1@N01\" name=\"n\" privacy=\"3\" />", 1},
        {"a\nb\nc\nd\n<groups />\n</rsp>", 0},
        {"a\nb\nc\n<group nsid=\"1\" /> <group nsid=\"2\" />\n<group nsid=\"3\" />", 2}, // one per line
    };
    // In the first case the group stands on the third and last line, so it is not read. "<groups
    // />" in the third is not taken for a group. In the last case the fourth line holds two groups
    // but gives one record, and the fifth gives another, which makes 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        const QVariantList groups = flickr.parsedGroupsFromResponse(QString::fromLatin1(c.reply));
        EXPECT_EQ(groups.size(), c.groups);
        if (!groups.isEmpty()) {
            EXPECT_FALSE(groups[0].value<GroupPtr>()->isAdmin()); // no admin attribute: 0
        }
    }
}

// The text search under every parser and patch agrees with QString's own
// search, and the number and flag readings follow the forgiving rules.
TEST(ReplyTextTest, SearchAndReadings)
{
    // Many small texts over an alphabet where the needles' characters repeat.
    const QString alphabet = QStringLiteral("<a\"=d />p");
    const QStringList needles{QStringLiteral("<photo id=\""), QStringLiteral("</photo>"), QStringLiteral("dateadded=\""),
                              QStringLiteral("a\"="), QStringLiteral("<"), QStringLiteral("d d"), QStringLiteral("/>p")};
    // A fixed seed gives the same texts on each run, so a failure can be repeated. The arithmetic
    // is unsigned 32-bit and wraps around by definition.
    quint32 seed = 7;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int(next() % 40);
        for (int i = 0; i < length; ++i)
            text += alphabet[int(next() % alphabet.size())];
        // Plant a needle now and then so that matches are found as well as missed.
        const QString &needle = needles[int(next() % needles.size())];
        // The needle can go in at any place from the start to just past the last character, so
        // matches at both edges occur. The added 1 also keeps the divisor above zero when the text
        // is empty.
        if (next() % 2)
            text.insert(int(next() % (text.size() + 1)), needle);
        // The start runs from 0 to one past the text's length, so searches that begin at the end
        // and beyond it are compared as well.
        const qsizetype from = qsizetype(next() % (text.size() + 2));
        // Qt's own search is the reference. ASSERT stops at the first difference, and the message
        // holds the text, the needle and the start needed to repeat it.
        ASSERT_EQ(replytext::find(text, needle, from), QStringView(text).indexOf(needle, from))
            << text.toStdString() << " / " << needle.toStdString() << " from " << from;
    }
    // An empty needle is found where the search starts, and a needle longer than the text is not
    // found. The random rounds use no empty needle, so that case is tested here.
    EXPECT_EQ(replytext::find(u"abc", u"", 1), 1);
    EXPECT_EQ(replytext::find(u"abc", u"abcd"), -1);

    // Where a photo element ends, and how many the page cutting counts.
    const struct {
        const char16_t *text;
        // The end is one past the last character. The closed element is 14 for its start tag, 1
        // for "d" and 8 for "</photo>", which makes 23. When another photo starts first, the
        // element ends after its own start tag at 14, so the stray text belongs to neither.
        // Without a ">" it runs to the end of the text.
        qsizetype end;   // of the element at 0
        qsizetype count;
    } elements[] = {
        {u"<photo id=\"1\" />x<photo id=\"2\" />", 16, 2},                      // closes itself
        {u"<photo id=\"1\">d</photo>x", 23, 1},                                 // closed
        {u"<photo id=\"1\">d<photo id=\"2\">e</photo>", 14, 2},                 // the next starts first
        {u"<photo id=\"1\">d<photo id=\"2\">e<photo id=\"3\" />", 14, 3},      // never closed at all
        {u"<photo id=\"1\"", 13, 1},                                            // no ">"
    };
    for (const auto &e : elements) {
        SCOPED_TRACE(QString::fromUtf16(e.text).toStdString());
        EXPECT_EQ(replytext::photoElementEnd(e.text, 0), e.end);
        EXPECT_EQ(replytext::countPhotoElements(e.text), e.count);
    }

    // Names are matched whole: a match that continues a longer name is
    // skipped; a search that begins with a quote, a blank or "<" is taken
    // wherever it stands.
    const struct {
        // The row with four kinds of "tags" shows what continues a name: "_", "-", "." and a
        // letter such as "é" do, so 1 to 4 are passed over, while a quote before the name does
        // not, and 5 is taken. The last row begins its search with "=", which is also taken
        // directly after a letter.
        const char16_t *text, *search, *value; // value null: absent
    } values[] = {
        {u"<photos perpage=\"5\" page=\"2\">", u"page=\"", u"2"},
        {u"<photos perpage=\"5\">", u"page=\"", nullptr},
        {u"a revfriend=\"1\" friend=\"0\"", u"friend=\"", u"0"},
        {u"a\trevfamily=\"1\"\nfamily=\"0\"", u"family=\"", u"0"},
        {u"friend=\"1\"", u"friend=\"", u"1"},
        {u"<person id=\"7\" nsid=\"7\">", u"person id=\"", u"7"},
        {u"<x a_tags=\"1\" x-tags=\"2\" x.tags=\"3\" \u00e9tags=\"4\" \"tags=\"5\"", u"tags=\"", u"5"},
        {u"<photo id=\"1\" owner=\"o\">", u"\" owner=\"", u"o"},
        {u"xowner=\"o\"", u"=\"", u"o"},
    };
    for (const auto &v : values) {
        SCOPED_TRACE(QString::fromUtf16(v.text).toStdString());
        const QStringView found = replytext::valueAfter(v.text, v.search);
        // Absent and empty are told apart through null, so the absent rows test isNull() and do
        // not compare with an empty string, which would also match an empty value.
        if (v.value) {
            EXPECT_EQ(found.toString(), QString::fromUtf16(v.value));
        } else {
            EXPECT_TRUE(found.isNull());
        }
    }
    // perpage="1" takes 11 units and the blank one more, so the whole name starts at 12. Starting
    // at 13 is already past its first letter, and nothing is found.
    EXPECT_EQ(replytext::findWhole(u"perpage=\"1\" page=\"2\"", u"page=\""), 12);
    EXPECT_EQ(replytext::findWhole(u"perpage=\"1\" page=\"2\"", u"page=\"", 13), -1);

    EXPECT_EQ(replytext::valueAfter(u"a x=\"1\" y=\"\"", u"y=\"").toString(), QString());
    // y="" is present, so the view is empty but not null. A missing closing quote and a missing
    // name both give null.
    EXPECT_FALSE(replytext::valueAfter(u"a x=\"1\" y=\"\"", u"y=\"").isNull());
    EXPECT_TRUE(replytext::valueAfter(u"x=\"1", u"x=\"").isNull());
    EXPECT_TRUE(replytext::valueAfter(u"x=\"1\"", u"z=\"").isNull());
    // Reading an integer skips leading blanks, takes a sign and stops at the first character that
    // is no digit: "  -7x" gives -7 and "+0012" gives 12. A number too large for 64 bits is held
    // at the maximum instead of wrapping. "Yes" and "t" are true as flags although they read as 0,
    // so a flag cannot be derived from the integer alone.
    const struct {
        const char16_t *text;
        qint64 value;
        bool flag;
    } numbers[] = {
        {u"42", 42, true},      {u"  -7x", -7, true}, {u"+0012", 12, true},  {u"abc", 0, false},
        {u"", 0, false},        {u"Yes", 0, true},     {u"t", 0, true},       {u"0", 0, false},
        {u"99999999999999999999", std::numeric_limits<qint64>::max(), true},
    };
    for (const auto &n : numbers) {
        SCOPED_TRACE(QString::fromUtf16(n.text).toStdString());
        EXPECT_EQ(replytext::integerValue(n.text), n.value);
        EXPECT_EQ(replytext::boolValue(n.text), n.flag);
    }
}
