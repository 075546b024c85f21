// What the service sends and how the client reads it, against the fake
// service formatting its replies as the service does: tags sent as the service
// splits them, comments, EXIF values and descriptions decoded once, and the
// kept lists after deletions, additions and removals (their photos, totals and
// counts).
#include "client/GRVflickrComment.h"
#include "client/GRVflickrCollection.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "client/ReplyText.h"
#include "tests/client/PeopleFixture.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/OrganiseMethods.h"

#include <QRegularExpression>
#include <functional>

using namespace peopletest;
using testsupport::waitFor;

namespace {

using Photos = QList<std::shared_ptr<GRVflickrPhoto>>;

// The fake service holds its texts as std::string and the client takes QString. fromStdString
// decodes UTF-8, so texts outside ASCII survive the crossing.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// A delegate for one call, passed as its last argument, which keeps that call's outcomes apart
// from those the fixture's shared delegate gathers. The tests create it on the stack and wait for
// the outcome before it goes out of scope.
class Receiver : public GRVflickrDelegate {
public:
    QList<Heard> results;
    QList<Heard> errors;
    // Photos handed over by flickrEditedPhoto are kept apart and not counted by outcomes(), so a
    // test of an edit has to wait on this list itself.
    QList<QVariant> edited;
    void flickrMethodReturnedResults(const QString &method, const QVariant &value) override
    {
        results.append({method, value});
    }
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override
    {
        errors.append({method, error});
    }
    void flickrEditedPhoto(const QVariant &photo) override { edited.append(photo); }
    // Errors count as outcomes too, so a wait ends when a call fails instead of running to its
    // timeout; the caller then looks at which list was filled. The cast narrows Qt's size type to
    // the int that the waits compare with.
    int outcomes() const { return int(results.size() + errors.size()); }
};

// The photo elements' identifiers of a page, in order.
QStringList idsOn(const QString &page)
{
    // Relies on id being the first attribute of the element. The closing quote is part of the
    // pattern, so the capture is the whole identifier and not a prefix of it.
    static const QRegularExpression id(QStringLiteral("<photo id=\"([^\"]*)\""));
    QStringList out;
    for (auto it = id.globalMatch(page); it.hasNext();)
        out.append(it.next().captured(1));
    return out;
}

qint64 totalOf(const QString &page)
{
    // Only the line that replytext numbers 2 is searched, so a total=" further down, in a photo's
    // own text for example, is not taken for the page's total.
    return replytext::integerValue(replytext::valueAfter(replytext::line(page, 2), u"total=\""));
}

// The counts each set or gallery of a list reply states: identifier to
// "<photos>/<videos>".
QMap<QString, QString> countsIn(const QString &list, const QString &element, const QString &photos,
                                const QString &videos)
{
    // Takes the opening tag only, up to its first '>', so the attributes of nested elements are
    // not searched. The element name is followed by " id=", which keeps "photoset" from matching
    // the enclosing "photosets".
    const QRegularExpression tag(QStringLiteral("<%1 id=\"([^\"]*)\"[^>]*>").arg(element));
    QMap<QString, QString> out;
    for (auto it = tag.globalMatch(list); it.hasNext();) {
        const auto match = it.next();
        const QString opening = match.captured(0);
        // The blank before the name matters: searching for photos=" alone would also hit the end
        // of count_photos=". An opening tag with id="7" photos="5" videos="2" gives the entry "7"
        // to "5/2". Being keyed by identifier, two results compare equal whatever the order of
        // their lists.
        out.insert(match.captured(1), replytext::stringAfter(opening, u' ' + photos + QStringLiteral("=\"")) + u'/'
                                          + replytext::stringAfter(opening, u' ' + videos + QStringLiteral("=\"")));
    }
    return out;
}

// Puts a generated photo library behind the fake service and gives the tests two views of it: the
// library itself, which says what the service holds, and the client's kept replies. Most tests
// change something through the client or through library->edit and then compare the two.
class RepliesTest : public SignedInFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first. The install calls below share this one library object with
        // the server, so a later library->edit shows in the replies the server gives from then on.
        SignedInFixture::SetUp();
        fakeflickr::PhotoLibrary::Options options;
        // The library has to be large enough for the biggest request made of it, 40 public photos
        // of other people; libraryPhotos reports a failure when it finds too few.
        options.photoCount = 120;
        library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installPhotoLibrary(server, library);
        fakeflickr::installUserPhotoMethods(server, library);
        fakeflickr::installOrganiseMethods(server, library);
        details = fakeflickr::installPhotoDetails(server, library);
    }

    // Identifiers of the first n public photos of the signed-in user (own)
    // or of other people that pass `also`.
    std::vector<std::string> libraryPhotos(size_t n, bool own,
                                           const std::function<bool(const fakeflickr::LibraryPhoto &)> &also = {})
    {
        // Photos are taken in library order, so the same arguments give the same photos as long as
        // the library is unchanged. The predicate runs while the read lock is held; the callers
        // therefore give it values copied beforehand and do not let it go back to the library.
        std::vector<std::string> out;
        const auto lock = library->readLock();
        for (const auto &p : std::as_const(*library).photos())
            if (out.size() < n && (p.owner == kMe.toStdString()) == own && p.isPublic && (!also || also(p)))
                out.push_back(p.id);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(out.size(), n);
        return out;
    }
    // Records of library photos as a list reply gives them.
    Photos records(const std::vector<std::string> &ids)
    {
        // The page is written with the library's own formatter and read with the client's parser,
        // so the records carry what a real list reply would give them. The inner block ends the
        // read lock before parsing: the pointers into the library are needed only while the page
        // is written, and the string owns its text.
        std::string page;
        {
            const auto lock = library->readLock();
            std::vector<const fakeflickr::LibraryPhoto *> photos;
            for (const std::string &id : ids)
                photos.push_back(std::as_const(*library).photo(id));
            page = fakeflickr::PhotoLibrary::photoPage(photos, 1, int(photos.size()), server.baseUrl());
        }
        const Photos out = photosOf(client->parsePhotoQuery(q(fakeflickr::rspOk(page))));
        // Reports an identifier that did not come back as a record.
        EXPECT_EQ(out.size(), qsizetype(ids.size()));
        return out;
    }
    // value(0) gives a null pointer when no record was parsed, where an index would run past the
    // end of the list.
    std::shared_ptr<GRVflickrPhoto> record(const std::string &id) { return records({id}).value(0); }

    void fetchOurRecord()
    {
        // retrieveUs runs on a worker thread, so the workers have to finish before
        // authorizedUser() is looked at. Tests call this first when they need the signed-in user's
        // own record.
        client->detachNewThread([this] { client->retrieveUs(); });
        ASSERT_TRUE(client->waitForWorkers(20000));
        ASSERT_TRUE(client->authorizedUser());
    }
    QMap<QString, QString> dict(GRVCache cache)
    {
        // The lambda returns by value, so the caller gets a copy made inside withCaches. It can
        // walk through that copy, and compare it with a later one, while the client goes on
        // changing its kept replies.
        return client->withCaches([&](GRVReplyCaches &c) { return c.dict(cache); });
    }
    std::optional<QString> cached(GRVCache cache, const QString &key)
    {
        // An empty optional means that nothing is kept under the key, which a kept but empty reply
        // would not tell apart. Tests that only compare contents turn it into an empty string with
        // value_or.
        return client->withCaches([&](GRVReplyCaches &c) { return c.lookup(cache, key); });
    }
    // Waits for the receiver's n-th outcome.
    static bool waitForOutcomes(const Receiver &receiver, int n)
    {
        // Asks for at least n, as several calls may report to one receiver. This overload would
        // hide the base fixture's functions of the same name, which is why the using declaration
        // follows it.
        return waitFor([&] { return receiver.outcomes() >= n; }, 20000);
    }
    using SignedInFixture::waitForOutcomes;

    // The comments of a photo as the client reports them now.
    QList<std::shared_ptr<GRVflickrComment>> readComments(const QString &photoID)
    {
        static const QString kName = QStringLiteral("flickrCommentsForPhotoWithID");
        // The shared delegate keeps the results of earlier calls. Counting them first lets the
        // wait ask for one more, and last() is then this call's result and not an older one.
        const int before = delegate.resultsNamed(kName).size();
        client->flickrCommentsForPhotoWithID(photoID);
        EXPECT_TRUE(waitForOutcomes(kName, before + 1));
        return recordsOf<GRVflickrComment>(delegate.resultsNamed(kName).last().value);
    }
    // The signed-in user's galleries as the client reports them now.
    QList<std::shared_ptr<GRVflickrGallery>> readGalleries()
    {
        // Has its own receiver, so these reads leave the shared delegate's results as they were.
        // After a failed call the result is an empty list, and galleryWithID then finds nothing in
        // it.
        Receiver lists;
        client->flickrRetrieveGalleriesForUserID(kMe, &lists);
        EXPECT_TRUE(waitForOutcomes(lists, 1));
        return lists.results.isEmpty() ? QList<std::shared_ptr<GRVflickrGallery>>()
                                       : recordsOf<GRVflickrGallery>(lists.results[0].value);
    }
    static std::shared_ptr<GRVflickrGallery> galleryWithID(const QList<std::shared_ptr<GRVflickrGallery>> &list,
                                                          const QString &id)
    {
        for (const auto &g : list)
            if (g->galleryID() == id)
                return g;
        // Null when the list holds no such gallery.
        return nullptr;
    }

    // The same object the server answers from. Reads hold readLock() and use the const accessors;
    // changes go through edit().
    std::shared_ptr<fakeflickr::PhotoLibrary> library;
    // What the service keeps of a photo beyond its list record; the tag test reads the clean and
    // raw tags from it.
    std::shared_ptr<fakeflickr::PhotoDetails> details;
};

} // namespace

// ---- what is sent ---------------------------------------------------------------

// The service splits its "tags" argument at blanks only; a tag holding a
// blank stands in double quotes. Sent joined by commas, the edit's tags would
// become one tag at the service.
TEST_F(RepliesTest, APhotoEditSendsItsTagsAsTheServiceSplitsThem)
{
    // Each row follows one text through three forms. "Sea Side" has no comma, so it is one tag;
    // because of its blank it is sent in quotes, and the service keeps it clean as "seaside" and
    // raw as typed. In the last row the typed text already has quotes, which must not be doubled.
    const struct {
        const char *typed; // as the edit form gives them
        const char *sent;
        std::vector<std::string> clean, raw; // what the service keeps
    } rows[] = {
        {"alpha,beta gamma,delta", "alpha \"beta gamma\" delta", {"alpha", "betagamma", "delta"},
         {"alpha", "beta gamma", "delta"}},
        {"Sea Side", "\"Sea Side\"", {"seaside"}, {"Sea Side"}},
        {"one,two", "one two", {"one", "two"}, {"one", "two"}},
        {"\"x y\",z", "\"x y\" z", {"xy", "z"}, {"x y", "z"}},
    };
    // A photo of its own for each row, so the tags found afterwards cannot come from an earlier
    // row.
    const std::vector<std::string> ids = libraryPhotos(std::size(rows), true);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto &row = rows[i];
        const auto photo = record(ids[i]);
        Receiver receiver;
        // Title, description, permissions and licence are passed back as the record holds them, so
        // the tags are the only part of the edit that is meant to differ.
        client->flickrEditPhoto(photo, photo->title(), photo->picDescription(), QString::fromUtf8(row.typed),
                                photo->isPublic() ? "1" : "0", photo->isFamily() ? "1" : "0",
                                photo->isFriend() ? "1" : "0", photo->license(), &receiver);
        // Waits for the edited photo itself, since the receiver's outcomes() does not count it.
        ASSERT_TRUE(waitFor([&] { return !receiver.edited.isEmpty(); }, 20000)) << row.typed;
        // Looks at the newest setTags request for the text as sent; the checks below look at what
        // the service made of it. Both are needed, as a text can look right and still be split
        // wrongly.
        EXPECT_EQ(server.requestsFor("flickr.photos.setTags").back().param("tags"), row.sent) << row.typed;
        const auto kept = details->photo(ids[i]);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->tags, row.clean) << row.typed;
        EXPECT_EQ(kept->rawTags, row.raw) << row.typed;
    }
}

// ---- what is read ---------------------------------------------------------------

// The service writes a comment's attributes with more after the permalink
// (path_alias, realname); the text is the element's content. The client's
// own copy of a new comment reads back as the service's does.
TEST_F(RepliesTest, CommentsAreReadByAttributeNameAndTheirOwnCopyMatchesTheServices)
{
    // The author of the client's own copy is compared below, so the signed-in user's record is
    // loaded before a comment is added.
    fetchOurRecord();
    // The first row shows that markup is dropped while its text, the ampersand and the quotes
    // stay. The second has a lone '>' that is no tag and has to survive.
    const struct {
        const char *typed;
        const char *shown;
    } rows[] = {
        {"Great & \"sharp\" <b>shot</b>!", "Great & \"sharp\" shot!"},
        {"Bob's view > Alice's", "Bob's view > Alice's"},
        {"Ünïcødé ✓", "Ünïcødé ✓"},
        {"plain", "plain"},
    };
    const std::string id = libraryPhotos(1, false).front();
    const QString photoID = q(id);
    const auto photo = record(id);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto &row = rows[i];
        // Without a kept list there would be no entry for the client to add its own copy to, and
        // the read after the addition would simply ask the service.
        readComments(photoID); // kept
        client->flickrAddComment(QString::fromUtf8(row.typed), photo);
        // The same name reports once per pass, so pass i waits for outcome i + 1.
        ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrAddComment"), int(i) + 1));
        // This read comes from the kept list with the client's own copy at its end. Emptying the
        // cache then makes the next read fetch the same comment from the service, and the two are
        // compared field by field.
        const auto own = readComments(photoID).last();
        client->emptyCommentsCache();
        const auto fromService = readComments(photoID).last();

        EXPECT_EQ(fromService->content(), QString::fromUtf8(row.shown)) << row.typed;
        EXPECT_EQ(fromService->author(), QStringLiteral("glimmora tester")) << row.typed;
        EXPECT_EQ(fromService->authorID(), kMe);
        EXPECT_EQ(own->content(), fromService->content()) << row.typed;
        EXPECT_EQ(own->author(), fromService->author()) << row.typed;
        EXPECT_EQ(own->authorID(), fromService->authorID()) << row.typed;
        EXPECT_EQ(own->commentID(), fromService->commentID()) << row.typed;
        EXPECT_EQ(own->permalink().toString(), fromService->permalink().toString()) << row.typed;
        // The link ends in the part of the comment's identifier after its last '-': an identifier
        // "a-b-c" needs a link ending in "/#comment" and "c".
        EXPECT_TRUE(fromService->permalink().toString().endsWith(QStringLiteral("/#comment") + fromService->commentID().section(u'-', -1)));
    }
    // The reply as the service writes it: attributes in its order, the
    // apostrophe escaped as a numeric reference.
    const QString reply = cached(GRVCache::commentsDict, photoID).value_or(QString());
    EXPECT_TRUE(reply.contains(QRegularExpression(
        QStringLiteral("<comment id=\"[^\"]+\" author=\"[^\"]+\" author_is_deleted=\"0\" authorname=\"glimmora tester\" "
                       "iconserver=\"\\d+\" iconfarm=\"\\d+\" datecreate=\"\\d+\" permalink=\"[^\"]+\" path_alias=\"\" "
                       "realname=\"Glimmora Tester\">Bob&#039;s view &gt; Alice&#039;s</comment>"))))
        << reply.toStdString();
}

// EXIF values are written escaped once; they show as the camera wrote them.
TEST_F(RepliesTest, ExifValuesAreDecodedOnce)
{
    const struct {
        const char *stored;
        const char *written; // in the reply
    } rows[] = {
        {"© Ann & Bob's <studio>", "© Ann &amp; Bob&#039;s &lt;studio&gt;"},
        {"say \"cheese\"", "say &quot;cheese&quot;"},
        {"a &amp; b", "a &amp;amp; b"}, // decoded once only
        {"plain", "plain"},
    };
    const std::vector<std::string> ids = libraryPhotos(std::size(rows), true);
    static const QString kName = QStringLiteral("flickrRetrieveEXIFInformationForPhoto");
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto &row = rows[i];
        // The record is made before the title changes, so the new text can reach the client only
        // through the EXIF reply, where the service gives the title as the image description.
        const auto photo = record(ids[i]);
        library->edit([&](fakeflickr::PhotoLibrary &lib) { lib.photo(ids[i])->title = row.stored; });
        client->flickrRetrieveEXIFInformationForPhoto(photo);
        ASSERT_TRUE(waitForOutcomes(kName, int(i) + 1));
        const QVariantList result = delegate.resultsNamed(kName).last().value.toList();
        // The result is a list whose first entry maps a directory name to a map of its values.
        // Each step gives an empty value when something is absent, so a wrong shape shows as a
        // failed comparison.
        EXPECT_EQ(result.value(0).toMap().value(QStringLiteral("IFD0")).toMap().value(QStringLiteral("Image Description")).toString(),
                  QString::fromUtf8(row.stored))
            << row.stored;
        // The kept reply must still be in its escaped form, which proves that the decoding
        // happened on reading. The stored "a &amp; b" is written "a &amp;amp; b"; one decoding
        // gives it back, a second would leave "a & b".
        EXPECT_TRUE(cached(GRVCache::photoExifInfoDict, q(ids[i])).value_or(QString()).contains(
            QStringLiteral("<raw>%1</raw>").arg(QString::fromUtf8(row.written))))
            << row.stored;
    }
}

// Gallery and collection descriptions are written escaped once; the records
// hold them plain, whether read from the service or from the client's own
// patched entries after a creation or an edit.
TEST_F(RepliesTest, GalleryAndCollectionDescriptionsAreDecodedOnce)
{
    fakeflickr::PeopleDirectory directory = fakeflickr::PeopleDirectory::demo();
    for (auto &person : directory.people)
        if (person.nsid == kMe.toStdString())
            person.isPro = true; // collections exist for pro accounts
    // The directory goes in before the user's record is fetched, since the record has to be read
    // from the changed entry.
    installDirectory(directory);
    fetchOurRecord();

    const char *rows[] = {"Picked <by> me", "Tom & Jerry's", "a &amp; b", "\"quoted\""};
    const std::vector<std::string> others = libraryPhotos(2, false);
    std::string galleryID;
    {
        const auto lock = library->readLock();
        // Later passes change the description of front() and then look for this identifier, so the
        // test counts on created galleries not being placed ahead of this one.
        galleryID = std::as_const(*library).galleries().front().id;
    }
    int created = 0;
    for (const char *row : rows) {
        const QString text = QString::fromUtf8(row);
        library->edit([&](fakeflickr::PhotoLibrary &lib) {
            lib.galleries().front().description = row;
            lib.collections().front().description = row;
        });

        // Read.
        client->emptyGalleriesListCache();
        const auto read = galleryWithID(readGalleries(), q(galleryID));
        ASSERT_TRUE(read) << row;
        EXPECT_EQ(read->galleryDescription(), text) << row;
        // The collections list is kept between passes as well; unless it is emptied, a later pass
        // would read the description of an earlier one.
        client->withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::collectionsList); });
        Receiver collections;
        client->flickrRetrieveCollectionsForUserWithID(QString(), &collections);
        ASSERT_TRUE(waitForOutcomes(collections, 1));
        const auto collection = recordsOf<GRVflickrCollection>(collections.results.value(0).value).value(0);
        ASSERT_TRUE(collection) << row;
        EXPECT_EQ(collection->collectionDescription(), text) << row;

        // Created: the kept list's new entry.
        Receiver creation;
        // The new gallery's identifier is not known in advance, so a numbered title, different in
        // each pass, picks it out of the returned list.
        const QString title = QStringLiteral("New %1").arg(++created);
        client->flickrCreateGalleryWithTitle(title, text, records(others), &creation);
        ASSERT_TRUE(waitForOutcomes(creation, 1)) << row;
        std::shared_ptr<GRVflickrGallery> made;
        for (const auto &g : recordsOf<GRVflickrGallery>(creation.results.value(0).value))
            if (g->title() == title)
                made = g;
        ASSERT_TRUE(made) << row;
        EXPECT_EQ(made->galleryDescription(), text) << row;

        // Edited: the kept list's patched entry, then the service's.
        static const QString kEdit = QStringLiteral("flickrEditMetaForGallery");
        const int edits = delegate.resultsNamed(kEdit).size();
        // The added '!' makes the edited text differ from the one just read, so an entry left
        // unpatched cannot pass. The first check below reads the patched kept list, the second a
        // list fetched after the cache is emptied.
        client->flickrEditMetaForGallery(read, read->title(), text + u'!');
        ASSERT_TRUE(waitForOutcomes(kEdit, edits + 1)) << row;
        const auto edited = galleryWithID(recordsOf<GRVflickrGallery>(delegate.resultsNamed(kEdit).last().value),
                                          q(galleryID));
        ASSERT_TRUE(edited) << row;
        EXPECT_EQ(edited->galleryDescription(), text + u'!') << row;
        client->emptyGalleriesListCache();
        EXPECT_EQ(galleryWithID(readGalleries(), q(galleryID))->galleryDescription(), text + u'!') << row;
    }
}

// ---- the kept lists after edits -----------------------------------------------------

// An accepted deletion leaves every kept list that showed the photo, each
// with its total lowered by one, and the set and gallery lists count it no
// longer.
TEST_F(RepliesTest, ADeletedPhotoLeavesEveryKeptListWithItsTotal)
{
    fetchOurRecord();
    // An own photo in the first set (it holds them all), a pool and a
    // contact's favourites; the contact also shows it in a gallery.
    std::string photoID, groupID, contact;
    {
        const auto lock = library->readLock();
        const auto &lib = std::as_const(*library);
        for (const auto &p : lib.photos()) {
            if (p.owner != kMe.toStdString() || !p.isPublic || p.media != "photo")
                continue;
            // Empty strings stand for "not found". The search goes on until one photo is both in a
            // pool and among somebody's favourites, so a single deletion touches all the lists at
            // once.
            std::string pool, fan;
            for (const auto &g : lib.groups())
                for (const auto &entry : g.pool)
                    if (entry.first == p.id)
                        pool = g.nsid;
            for (const auto &u : lib.users())
                for (const auto &entry : lib.favorites(u.nsid))
                    if (entry.first == p.id)
                        fan = u.nsid;
            if (!pool.empty() && !fan.empty()) {
                photoID = p.id;
                groupID = pool;
                contact = fan;
                break;
            }
        }
    }
    // Stops here if the generated library holds no such photo; the rest of the test would have
    // nothing to delete.
    ASSERT_FALSE(photoID.empty());
    const std::string contactGallery = "72157999000000001";
    // A second photo in the contact's gallery, so the deletion leaves it with one item and not
    // empty.
    const std::string otherPhoto = libraryPhotos(1, true, [&](const auto &p) { return p.id != photoID; }).front();
    library->edit([&](fakeflickr::PhotoLibrary &lib) {
        lib.galleries().push_back({contactGallery, contact, "Theirs", "", {{photoID, ""}, {otherPhoto, ""}}});
    });

    // Kept: the photostream, the set list and the set's pages, the pool, the
    // contact's favourites, gallery list and gallery.
    const QString perPage = QStringLiteral("100");
    // The page requests here are only started; settle() further down comes before the kept pages
    // are read. The set list and the gallery list are waited for at once, the set list because
    // each of its sets is requested next.
    client->flickrImagesOfUser(client->authorizedUser(), QStringLiteral("1"), perPage, QStringLiteral("1"), true,
                               false, false);
    Receiver sets;
    client->flickrRetrievePhotoSetsForUserWithUserID(kMe, &sets);
    ASSERT_TRUE(waitForOutcomes(sets, 1));
    for (const auto &set : recordsOf<GRVflickrPhotoSet>(sets.results.value(0).value))
        client->flickrRetrievePhotosOfPhotoSet(set, perPage, QStringLiteral("1"), true);
    client->flickrRetrievePhotosOfGroup(GRVflickrGroup::groupWithID(q(groupID), QStringLiteral("g"), QString(), QString()),
                                        perPage, QStringLiteral("1"));
    client->flickrRetrieveFavoritesForUser(GRVflickrUser::userWithUsername(QStringLiteral("fan"), {}, {}, q(contact), false,
                                                                           false, false, false, QString()),
                                           perPage, QStringLiteral("1"), true);
    Receiver galleries;
    client->flickrRetrieveGalleriesForUserID(q(contact), &galleries);
    ASSERT_TRUE(waitForOutcomes(galleries, 1));
    client->flickrRetrievePhotosOfGallery(q(contactGallery));
    settle();

    const QString element = QStringLiteral("<photo id=\"%1\"").arg(q(photoID));
    const GRVCache lists[] = {GRVCache::normalContactsDict, GRVCache::setCacheDict, GRVCache::groupsContentDict,
                              GRVCache::favoritesDict, GRVCache::galleriesContentsDict};
    std::map<GRVCache, QMap<QString, qint64>> totals; // of the pages that showed it
    for (GRVCache cache : lists) {
        const QMap<QString, QString> pages = dict(cache);
        // Notes the total of each page that shows the photo before the deletion. The assertion
        // below makes sure that every one of the five lists did show it, as otherwise its absence
        // afterwards would prove nothing.
        for (auto it = pages.cbegin(); it != pages.cend(); ++it)
            if (it.value().contains(element))
                totals[cache].insert(it.key(), totalOf(it.value()));
        ASSERT_FALSE(totals[cache].isEmpty()) << int(cache);
    }

    client->flickrDeletePhotos({record(photoID)});
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrDeletePhotos")));
    settle();
    ASSERT_TRUE(delegate.errorsNamed(QStringLiteral("flickrDeletePhotos")).isEmpty());

    for (GRVCache cache : lists) {
        const QMap<QString, QString> pages = dict(cache);
        // Goes through all pages kept now, not just the ones noted before.
        for (auto it = pages.cbegin(); it != pages.cend(); ++it)
            EXPECT_FALSE(it.value().contains(element)) << int(cache) << " " << it.key().toStdString();
        for (auto it = totals[cache].cbegin(); it != totals[cache].cend(); ++it) {
            // A page that showed the photo has to be still kept, corrected and not thrown away. A
            // page that stated a total of 58 must now state 57.
            ASSERT_TRUE(pages.contains(it.key())) << int(cache) << " " << it.key().toStdString();
            EXPECT_EQ(totalOf(pages.value(it.key())), it.value() - 1) << int(cache) << " " << it.key().toStdString();
        }
    }
    const std::string base = server.baseUrl();
    // The expected counts come from the library's own list after the deletion, so no numbers are
    // written down here. A list that is no longer kept gives an empty map and fails the
    // comparison.
    EXPECT_EQ(countsIn(cached(GRVCache::retrievedSetsDictionary, kMe).value_or(QString()), QStringLiteral("photoset"),
                       QStringLiteral("photos"), QStringLiteral("videos")),
              countsIn(q(library->photoSetList(kMe.toStdString())), QStringLiteral("photoset"), QStringLiteral("photos"),
                       QStringLiteral("videos")));
    EXPECT_EQ(countsIn(cached(GRVCache::galleriesListDict, q(contact)).value_or(QString()), QStringLiteral("gallery"),
                       QStringLiteral("count_photos"), QStringLiteral("count_videos")),
              countsIn(q(library->galleryList(contact, 1, 500, base)), QStringLiteral("gallery"),
                       QStringLiteral("count_photos"), QStringLiteral("count_videos")));
}

// After each accepted addition or removal, the kept set and gallery lists
// state the counts the service states.
TEST_F(RepliesTest, SetAndGalleryCountsFollowAcceptedChanges)
{
    Receiver lists;
    client->flickrRetrievePhotoSetsForUserWithUserID(kMe, &lists);
    client->flickrRetrieveGalleriesForUserID(kMe, &lists);
    ASSERT_TRUE(waitForOutcomes(lists, 2));
    QList<std::shared_ptr<GRVflickrPhotoSet>> sets;
    // Both calls report to the same receiver and may finish in either order, so the sets are found
    // by the method's name.
    for (const Heard &h : lists.results)
        if (h.name == QLatin1String("flickrRetrievePhotoSetsForUserWithUserID"))
            sets = recordsOf<GRVflickrPhotoSet>(h.value);
    // The changes below use the second set, because the first holds all the user's photos and
    // nothing could be added to it.
    ASSERT_GE(sets.size(), 2);
    std::vector<std::string> galleryIDs;
    std::vector<std::string> inSecondSet;
    {
        const auto lock = library->readLock();
        for (const auto &g : std::as_const(*library).galleries())
            galleryIDs.push_back(g.id);
        for (const auto &s : std::as_const(*library).sets())
            if (q(s.id) == sets[1]->setID())
                inSecondSet = s.photos;
    }
    // inSecondSet is a copy from before the changes and is not updated by them. The last row
    // therefore picks the same photo as newPhoto, which by then has been added to the set and
    // taken out again, and deletes it from the service altogether.
    const auto notInSecondSet = [&](const std::string &media) {
        return libraryPhotos(1, true, [&](const auto &p) {
                   return p.media == media && std::find(inSecondSet.begin(), inSecondSet.end(), p.id) == inSecondSet.end();
               }).front();
    };
    const std::string newPhoto = notInSecondSet("photo");
    const std::string newVideo = notInSecondSet("video");
    const std::vector<std::string> others = libraryPhotos(40, false);
    std::string inFirstGallery;
    {
        const auto lock = library->readLock();
        inFirstGallery = std::as_const(*library).galleries().front().photos.front().first;
    }
    // Gives the photo of other people that comes after `skip` others held by no gallery. With free
    // photos A and C and a held B between them, skip 0 gives A; skip 1 passes A, leaves B
    // uncounted and gives C. Empty when too few are free.
    const auto notInGalleries = [&](size_t skip) {
        size_t seen = 0;
        const auto lock = library->readLock();
        for (const std::string &id : others) {
            bool held = false;
            for (const auto &g : std::as_const(*library).galleries())
                for (const auto &entry : g.photos)
                    held = held || entry.first == id;
            if (!held && seen++ == skip)
                return id;
        }
        return std::string();
    };
    const std::string forFirstGallery = notInGalleries(0), forSecondGallery = notInGalleries(1);
    // Checking the second is enough: if two free photos exist, the first was found too.
    ASSERT_FALSE(forSecondGallery.empty());
    const QString first = q(galleryIDs[0]), second = q(galleryIDs[1]);

    // The rows are steps of one sequence and their order matters: the photo removed from the set
    // is the one the first row added, and the second gallery's contents are fetched before a photo
    // is added to it. Being lambdas, the changes build their records only when their turn comes.
    const struct {
        const char *name; // the outcome's name
        std::function<void()> change;
    } rows[] = {
        {"flickrAddPhotosToSet", [&] { client->flickrAddPhotos(records({newPhoto}), sets[1]); }},
        {"flickrAddPhotosToSet", [&] { client->flickrAddPhotos(records({newVideo}), sets[1]); }},
        {"flickrDeletePhotosFromSet", [&] { client->flickrDeletePhotos(records({newPhoto}), sets[1]); }},
        // A gallery whose contents are not kept: one call per photo.
        {"flickrAddPhotosToGallery", [&] { client->flickrAddPhotos(records({forFirstGallery}), QStringList(), first); }},
        // One whose contents are kept: the whole list at once.
        {"flickrRetrievePhotosOfGallery", [&] { client->flickrRetrievePhotosOfGallery(second); }},
        {"flickrAddPhotosToGallery", [&] { client->flickrAddPhotos(records({forSecondGallery}), QStringList(), second); }},
        {"flickrRemovePhotosFromGallery", [&] { client->flickrRemovePhotos(records({inFirstGallery}), first); }},
        {"flickrDeletePhotos", [&] { client->flickrDeletePhotos(records({notInSecondSet("photo")})); }},
    };
    const std::string base = server.baseUrl();
    for (const auto &row : rows) {
        const QString name = QString::fromUtf8(row.name);
        // Some names occur in two rows, so earlier outcomes, errors included, are counted first
        // and the wait asks for one more.
        const int before = delegate.resultsNamed(name).size() + delegate.errorsNamed(name).size();
        row.change();
        ASSERT_TRUE(waitForOutcomes(name, before + 1)) << row.name;
        settle();
        EXPECT_TRUE(delegate.errorsNamed(name).isEmpty()) << row.name;
        // Both lists are compared after every row, also the one the change has nothing to do with,
        // so a count altered by mistake shows at the row that caused it.
        EXPECT_EQ(countsIn(cached(GRVCache::retrievedSetsDictionary, kMe).value_or(QString()),
                           QStringLiteral("photoset"), QStringLiteral("photos"), QStringLiteral("videos")),
                  countsIn(q(library->photoSetList(kMe.toStdString())), QStringLiteral("photoset"),
                           QStringLiteral("photos"), QStringLiteral("videos")))
            << row.name;
        EXPECT_EQ(countsIn(cached(GRVCache::galleriesListDict, kMe).value_or(QString()), QStringLiteral("gallery"),
                           QStringLiteral("count_photos"), QStringLiteral("count_videos")),
                  countsIn(q(library->galleryList(kMe.toStdString(), 1, 500, base)), QStringLiteral("gallery"),
                           QStringLiteral("count_photos"), QStringLiteral("count_videos")))
            << row.name;
    }
}

// A favourite or pool photo added while the list is kept at another page
// size than the current one still comes first on that list's kept pages.
TEST_F(RepliesTest, AdditionsReachAListKeptAtAnotherPageSize)
{
    std::string groupID;
    std::vector<std::string> pool;
    {
        const auto lock = library->readLock();
        const auto &g = std::as_const(*library).groups().front();
        groupID = g.nsid;
        for (const auto &entry : g.pool)
            pool.push_back(entry.first);
    }
    const auto faves = library->favorites(kMe.toStdString());
    // The photo must not be a favourite already, or adding it would not lengthen the list. The
    // favourites are copied beforehand, and the same holds for the pool below.
    const std::string newFavourite = libraryPhotos(1, false, [&](const auto &p) {
                                         return std::none_of(faves.begin(), faves.end(),
                                                             [&](const auto &f) { return f.first == p.id; });
                                     }).front();
    const std::string newPoolPhoto = libraryPhotos(1, true, [&](const auto &p) {
                                         return std::find(pool.begin(), pool.end(), p.id) == pool.end();
                                     }).front();
    const auto group = GRVflickrGroup::groupWithID(q(groupID), QStringLiteral("g"), QString(), QString());

    // listID is the part of the page key that names the list: empty for the user's own favourites,
    // the group's identifier for a pool.
    const struct {
        const char *name;
        GRVCache cache;
        QString listID;
        std::function<void()> read, add;
        std::string added;
    } rows[] = {
        {"flickrAddPhotosToFavorites", GRVCache::favoritesDict, QString(),
         [&] { client->flickrRetrieveOurFavoritesWithItemsPerPage(QStringLiteral("10"), QStringLiteral("1"), true); },
         [&] { client->flickrAddPhotosToFavorites(records({newFavourite})); }, newFavourite},
        {"flickrAddPhotosToGroup", GRVCache::groupsContentDict, q(groupID),
         [&] { client->flickrRetrievePhotosOfGroup(group, QStringLiteral("10"), QStringLiteral("1")); },
         [&] { client->flickrAddPhotos(records({newPoolPhoto}), group); }, newPoolPhoto},
    };
    for (const auto &row : rows) {
        // The setting first agrees with the page size of the read, then changes to 20 before the
        // addition. From then on the current size no longer leads to the kept page, and the client
        // has to find it under the size it was kept with.
        platform::UserDefaults::standard().setObject(QStringLiteral("10"), QStringLiteral("itemsPerPage"));
        row.read();
        settle();
        const QString firstPage = replytext::pageKey(row.listID, u"10", 1);
        const std::optional<QString> before = cached(row.cache, firstPage);
        ASSERT_TRUE(before) << row.name;

        platform::UserDefaults::standard().setObject(QStringLiteral("20"), QStringLiteral("itemsPerPage"));
        row.add();
        ASSERT_TRUE(waitForOutcomes(QString::fromUtf8(row.name))) << row.name;
        settle();
        ASSERT_TRUE(delegate.errorsNamed(QString::fromUtf8(row.name)).isEmpty()) << row.name;
        // Looks under the same key as before, page 1 at size 10.
        const std::optional<QString> after = cached(row.cache, firstPage);
        ASSERT_TRUE(after) << row.name;
        EXPECT_EQ(idsOn(*after).value(0), q(row.added)) << row.name;
        // The page keeps its length of ten: a page a to j becomes the new photo followed by a to
        // i, with j pushed off the end. The total still grows by one, as it counts the whole list
        // and not the page.
        EXPECT_EQ(idsOn(*after).mid(1), idsOn(*before).mid(0, 9)) << row.name;
        EXPECT_EQ(totalOf(*after), totalOf(*before) + 1) << row.name;
    }
}
