// Organising the signed-in user's sets, galleries and group pools against the
// fake service: what is sent (by POST), what the kept lists and pages show
// afterwards, and what reaches which receiver.
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/ReplyText.h"
#include "platform/foundation/Localized.h"
#include "tests/client/ListsFixture.h"
#include "tools/fakeflickr/OrganiseMethods.h"

#include <QRegularExpression>

using namespace liststest;
using fakeflickr::Fault;
using peopletest::photosOf;
using peopletest::recordsOf;

namespace {

// Drives a client through edits of sets, galleries and pools and compares three views of the
// result: the requests the server logged, the library behind it, and the reply text the client
// keeps in its caches. A test usually fetches a list or page first so that there is a kept copy to
// patch, then makes the edit, waits for its outcomes and parses the kept text back into records.
// The fixtures build on OrganiseTest, which adds the organising methods to the fake server, and
// extend it with helpers for sets, galleries, paged sets and pools. Outcomes are results and
// errors counted together since the receiver was made or its lists were cleared, so the number
// waited for grows through a test. The library is shared with the server, hence the read lock or
// edit() around direct access to its contents.
const QString kCreateSet = QStringLiteral("flickrCreatePhotoSetWithTitle");
const QString kCreateGallery = QStringLiteral("flickrCreateGallery");
const QString kSets = QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID");

using Photos = QList<std::shared_ptr<GRVflickrPhoto>>;

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

class OrganiseTest : public ListsFixture {
protected:
    // The base fixture has to run first, as the step after it uses its server and library.
    void SetUp() override
    {
        ListsFixture::SetUp();
        fakeflickr::installOrganiseMethods(server, library);
    }

    // The text kept under the key, or an empty optional when there is none. Tests use the optional
    // itself as the check that something is kept.
    std::optional<QString> cached(GRVCache cache, const QString &key)
    {
        return client->withCaches([&](GRVReplyCaches &c) { return c.lookup(cache, key); });
    }
    // Puts reply text of the test's own making straight into a cache, to bring about states that
    // no reply of the fake service would give.
    void store(GRVCache cache, const QString &key, const QString &text)
    {
        client->withCaches([&](GRVReplyCaches &c) { c.store(cache, key, text); });
    }
    // Copies out one of the caches' lists, chosen by member pointer, such as
    // &GRVReplyCaches::addedSetArray. Its entries have the form "photoID, setID", or "photoID,
    // groupID" for pools.
    QStringList marks(QStringList GRVReplyCaches::*list)
    {
        return client->withCaches([&](GRVReplyCaches &c) { return c.*list; });
    }

    // Every request of the method went by POST.
    void expectAllPost(const std::string &method)
    {
        // With no request in the log the loop has nothing to check, so whether a request was sent
        // has to be asserted apart, with countOf or an outcome.
        for (const auto &r : server.requestsFor(method))
            EXPECT_EQ(r.httpMethod, "POST") << method;
    }

    // The signed-in user's set list, fetched and kept as at launch.
    void keepSetList()
    {
        Receiver lists;
        client->flickrRetrievePhotoSetsForUserWithUserID(kMe, &lists);
        ASSERT_TRUE(waitForOutcomes(lists, 1));
        // An ASSERT in a helper ends only the helper. The test goes on with the failure recorded.
        ASSERT_TRUE(cached(GRVCache::retrievedSetsDictionary, kMe));
    }
    // The sets the client reports now (from the kept list when there is one).
    QList<std::shared_ptr<GRVflickrPhotoSet>> reportedSets()
    {
        Receiver lists;
        client->flickrRetrievePhotoSetsForUserWithUserID(kMe, &lists);
        // EXPECT and not ASSERT, because GoogleTest's fatal checks work only in functions that
        // return void. The line after it therefore has to cope with an empty result list.
        EXPECT_TRUE(waitForOutcomes(lists, 1));
        return lists.results.isEmpty() ? QList<std::shared_ptr<GRVflickrPhotoSet>>()
                                       : recordsOf<GRVflickrPhotoSet>(lists.results[0].value);
    }
    // The signed-in user's gallery list, fetched and kept.
    void keepGalleryList()
    {
        Receiver lists;
        client->flickrRetrieveGalleriesForUserID(kMe, &lists);
        ASSERT_TRUE(waitForOutcomes(lists, 1));
        ASSERT_TRUE(cached(GRVCache::galleriesListDict, kMe));
    }
};

} // namespace

// ---- creation -----------------------------------------------------------------

TEST_F(OrganiseTest, ACreatedSetReachesTheCallersReceiverOnTheMainThreadAndJoinsTheKeptLists)
{
    // Fixes the page size, which is part of a kept page's key: the lookup at the end of the loop
    // asks for page 1 at 50 a page.
    platform::UserDefaults::standard().setObject(QStringLiteral("50"), QStringLiteral("itemsPerPage"));
    struct Case {
        const char *name;
        bool emptyList; // the kept list shows a user without sets
    };
    for (const Case &c : {Case{"a list with sets", false}, Case{"a list without sets", true}}) {
        SCOPED_TRACE(c.name);
        keepSetList();
        // Replaces the list just fetched with one whose photosets element closes itself. There is
        // no closing tag before which a new set could be put, so the client has to handle this
        // form separately.
        if (c.emptyList)
            store(GRVCache::retrievedSetsDictionary, kMe,
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                                 "<photosets cancreate=\"1\" />\n</rsp>\n"));
        const int setsBefore = int(reportedSets().size());
        const Photos photo = photoRecords(libraryPhotos(1, true));
        // The ampersand and the angle bracket must be escaped in XML, and %1 would be replaced if
        // the title were ever used as a pattern for QString::arg.
        const QString title = QStringLiteral("Tom & Jerry <3 %1");

        Receiver dialog;
        client->flickrCreatePhotoSetWithTitle(title, QStringLiteral("A \"quoted\" description"), photo[0], &dialog);
        ASSERT_TRUE(waitForOutcomes(dialog, 1));
        ASSERT_EQ(dialog.results.size(), 1);
        EXPECT_EQ(dialog.results[0].name, kCreateSet);
        EXPECT_TRUE(dialog.results[0].onMain);
        EXPECT_EQ(delegate.outcomes(), 0); // the client's delegate hears nothing of it
        const auto created = recordsOf<GRVflickrPhotoSet>(dialog.results[0].value);
        ASSERT_EQ(created.size(), 1);
        const auto set = created[0];
        EXPECT_EQ(set->title(), title);
        EXPECT_EQ(set->primary(), photo[0]->photoID());
        EXPECT_EQ(set->farm(), photo[0]->farm());
        EXPECT_EQ(set->photoCount(), 1);
        expectAllPost("flickr.photosets.create");

        // The service has it, titled as typed.
        {
            // The lock is confined to this block, so it is released before the client is asked
            // again below.
            const auto lock = library->readLock();
            const auto *held = std::as_const(*library).set(set->setID().toStdString());
            ASSERT_TRUE(held);
            EXPECT_EQ(q(held->title), title);
            EXPECT_EQ(held->photos, std::vector<std::string>{photo[0]->photoID().toStdString()});
        }

        // The kept list shows it, read back as typed, without asking the service again.
        const size_t listReads = server.requestsFor("flickr.photosets.getList").size();
        // The number of list requests is taken just before and compared just after, which shows
        // that the answer came from the kept text.
        const auto sets = reportedSets();
        EXPECT_EQ(server.requestsFor("flickr.photosets.getList").size(), listReads);
        ASSERT_EQ(sets.size(), c.emptyList ? 1 : setsBefore + 1);
        // Where the service puts it: last, as a fresh read of the list has it.
        EXPECT_EQ(sets.last()->setID(), set->setID());
        EXPECT_EQ(sets.last()->title(), title);
        EXPECT_EQ(sets.last()->setDescription(), QStringLiteral("A \"quoted\" description"));
        // Left out for the empty list, because that text was put in by the test and lacks the sets
        // the service does hold for the user.
        if (!c.emptyList) {
            QStringList held, kept;
            {
                const auto lock = library->readLock();
                // The library holds sets by owner, and only the signed-in user's belong in the
                // comparison.
                for (const auto &s : std::as_const(*library).sets())
                    if (s.owner == kMe.toStdString())
                        held << QString::fromStdString(s.id);
            }
            for (const auto &s : sets)
                kept << s->setID();
            EXPECT_EQ(kept, held);
        }

        // Its one page is kept, and the photo is marked as put into it.
        const auto page = cached(GRVCache::setCacheDict, replytext::pageKey(set->setID(), u"50", 1));
        ASSERT_TRUE(page);
        EXPECT_EQ(photosOf(client->parsePhotoQuery(*page)).size(), 1);
        // The leading space ties the match to a whole attribute name, so an attribute that merely
        // ends in "total" would not count.
        EXPECT_TRUE(page->contains(QStringLiteral(" total=\"1\"")));
        EXPECT_TRUE(marks(&GRVReplyCaches::addedSetArray).contains(photo[0]->photoID() + QStringLiteral(", ") + set->setID()));
    }
}

// Runs through a refusal, a reply that names no set and a dropped connection. In each, the
// delegate and the dialog must both get exactly one error and no result.
TEST_F(OrganiseTest, AFailedSetCreationIsToldToTheClientsDelegateAndToTheReceiverThatAsked)
{
    const Photos photo = photoRecords(libraryPhotos(1, true));
    struct Case {
        const char *name;
        std::optional<Fault> fault;
        std::string reply; // in place of the service's, when not empty
        QString error;
    };
    // A refusal passes on the service's own message, a set element without an id gives the
    // localized text, and a dropped connection gives "noresponse".
    const Case cases[] = {
        {"a refusal", Fault::serviceError(2, "Photo not found"), "", QStringLiteral("Photo not found")},
        {"a reply without a set", std::nullopt, "<photoset />\n",
         platform::localized("UnknownErrSetCreate")},
        {"no reply", Fault::drop(), "", QStringLiteral("noresponse")},
    };
    noKeptConnections();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        // The delegate outlives the cases while the dialog is new in each, so only the delegate's
        // errors have to be cleared for the size check of 1 to hold.
        delegate.errors.clear();
        if (c.fault)
            server.injectFault("flickr.photosets.create", *c.fault);
        if (!c.reply.empty())
            server.setMethodReply("flickr.photosets.create", c.reply);
        Receiver dialog;
        client->flickrCreatePhotoSetWithTitle(QStringLiteral("New"), QString(), photo[0], &dialog);
        // Waits for the workers and a little longer instead of for a number of outcomes, so that a
        // second error or a stray result would still be seen by the checks below.
        ASSERT_TRUE(client->waitForWorkers(20000));
        testsupport::spin(30);
        // The delegate tells the user; the dialog stops waiting.
        for (const Receiver *heard : {&delegate, &dialog}) {
            ASSERT_EQ(heard->errors.size(), 1);
            EXPECT_TRUE(heard->results.isEmpty());
            EXPECT_EQ(heard->errors[0].name, kCreateSet);
            EXPECT_EQ(heard->errors[0].value.toString(), c.error);
        }
    }
}

// The creation request carries one photo and a second request sets the contents, so a gallery of
// several photos takes two calls. The limit of 18 must show alike in the request, the library, the
// reported record and the kept contents.
TEST_F(OrganiseTest, AGalleryMadeFromTwentyPhotosHoldsAndKeepsTheFirstEighteen)
{
    // With the list kept beforehand, the new gallery joins older ones, which is why at least two
    // are expected further down.
    keepGalleryList();
    // The second argument chooses whose photos are given: false for other people's, true for the
    // signed-in user's own.
    const Photos photos = photoRecords(libraryPhotos(20, false));
    Receiver dialog;
    client->flickrCreateGalleryWithTitle(QStringLiteral("Cats & dogs"), QString(), photos, &dialog);
    ASSERT_TRUE(waitForOutcomes(dialog, 1));
    ASSERT_EQ(dialog.results.size(), 1);
    EXPECT_EQ(dialog.results[0].name, kCreateGallery);
    EXPECT_TRUE(dialog.results[0].onMain);
    EXPECT_EQ(delegate.outcomes(), 0);

    // One creation and one follow-up with the first 18 photos, the primary first.
    ASSERT_EQ(countOf("flickr.galleries.create"), 1u);
    const auto edits = server.requestsFor("flickr.galleries.editPhotos");
    ASSERT_EQ(edits.size(), 1u);
    expectAllPost("flickr.galleries.create");
    expectAllPost("flickr.galleries.editPhotos");
    QStringList first18;
    for (qsizetype i = 0; i < 18; ++i)
        first18.append(photos[i]->photoID());
    // The ids go out as one comma-separated value in the order the caller gave, so photos[18] and
    // photos[19] are the two left out.
    EXPECT_EQ(q(edits[0].param("photo_ids")), first18.join(u','));
    EXPECT_EQ(q(edits[0].param("primary_photo_id")), photos[0]->photoID());

    // The new gallery comes first, counting what it holds.
    const auto galleries = recordsOf<GRVflickrGallery>(dialog.results[0].value);
    ASSERT_GE(galleries.size(), 2);
    const auto gallery = galleries[0];
    EXPECT_EQ(gallery->title(), QStringLiteral("Cats & dogs"));
    EXPECT_EQ(gallery->numberOfItemsInGallery(), 18);
    EXPECT_EQ(gallery->primaryPhotoID(), photos[0]->photoID());
    {
        const auto lock = library->readLock();
        const auto *held = std::as_const(*library).gallery(gallery->galleryID().toStdString());
        ASSERT_TRUE(held);
        EXPECT_EQ(held->photos.size(), 18u);
    }
    // The kept contents hold what was sent, and read back as the gallery's photos.
    const auto contents = cached(GRVCache::galleriesContentsDict, gallery->galleryID());
    ASSERT_TRUE(contents);
    const QVariantList parsed = client->parsePhotoQuery(*contents);
    ASSERT_EQ(photosOf(parsed).size(), 18);
    // Index 17 is the eighteenth and last photo sent; finding it there shows that the order was
    // kept too.
    EXPECT_EQ(photosOf(parsed)[17]->photoID(), photos[17]->photoID());
    // The last of the paging values is the total.
    EXPECT_EQ(peopletest::pagingOf(parsed).last(), QStringLiteral("18"));
}

// Covers the three ways a creation can end: complete after one request, made but with its
// follow-up refused, and not answered at all. The same dialog is used throughout, so its outcomes
// add up to 1, 2 and 3.
TEST_F(OrganiseTest, AGalleryOfOnePhotoNeedsNoFollowUpAndAFailedFollowUpKeepsNoContents)
{
    const Photos photos = photoRecords(libraryPhotos(3, false));
    Receiver dialog;
    client->flickrCreateGalleryWithTitle(QStringLiteral("One"), QStringLiteral("d"), photos.mid(0, 1), &dialog);
    ASSERT_TRUE(waitForOutcomes(dialog, 1));
    EXPECT_EQ(countOf("flickr.galleries.create"), 1u);
    EXPECT_EQ(countOf("flickr.galleries.editPhotos"), 0u);
    const auto one = recordsOf<GRVflickrGallery>(dialog.results[0].value);
    ASSERT_FALSE(one.isEmpty());
    // A single photo is already in the gallery as its primary one, so the contents are fully known
    // without a second request and can be kept.
    EXPECT_TRUE(cached(GRVCache::galleriesContentsDict, one[0]->galleryID()));

    // The follow-up refused: the gallery holds its primary photo alone, and
    // what it holds is read from the service when next asked for.
    server.injectFault("flickr.galleries.editPhotos", Fault::serviceError(5, "Too many photos"));
    client->flickrCreateGalleryWithTitle(QStringLiteral("Three"), QString(), photos, &dialog);
    ASSERT_TRUE(waitForOutcomes(dialog, 2));
    const auto galleries = recordsOf<GRVflickrGallery>(dialog.results[1].value);
    // No list was kept when this test began, and the one reported holds just the two galleries
    // made here, the newest first.
    ASSERT_EQ(galleries.size(), 2);
    EXPECT_EQ(galleries[0]->title(), QStringLiteral("Three"));
    // Three photos were asked for, but only the primary one given at creation is in the gallery,
    // and the count must say so.
    EXPECT_EQ(galleries[0]->numberOfItemsInGallery(), 1);
    EXPECT_EQ(galleries[1]->galleryID(), one[0]->galleryID());
    // The client cannot count on its three photos being there, so it keeps no contents instead of
    // wrong ones.
    EXPECT_FALSE(cached(GRVCache::galleriesContentsDict, galleries[0]->galleryID()));

    // A creation without an answer is told to the client's delegate, and the
    // dialog that asked hears it too.
    server.injectFault("flickr.galleries.create", Fault::drop());
    client->flickrCreateGalleryWithTitle(QStringLiteral("Four"), QString(), photos, &dialog);
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    EXPECT_EQ(delegate.errors[0].name, kCreateGallery);
    EXPECT_EQ(delegate.errors[0].value.toString(), QStringLiteral("noresponse"));
    // The third outcome of this dialog: two results from the galleries made before and now one
    // error.
    ASSERT_TRUE(waitForOutcomes(dialog, 3));
    // QList::value gives a default entry when the list is empty, so a missing error fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(dialog.errors.value(0).name, kCreateGallery);
}

// A gallery the service made is told to the dialog that asked, with the
// list it joined, also when that list grew past what is kept.
TEST_F(OrganiseTest, AGalleryMadeIsToldWhenItsListIsTooLargeToKeep)
{
    keepGalleryList();
    // The real list is kept as the start of the padded one, so that it still parses into the
    // user's galleries.
    const QString kept = cached(GRVCache::galleriesListDict, kMe).value_or(QString());
    // Pads the list with newlines up to 10 characters below the limit for one entry. It still fits
    // as it stands, but the element of one more gallery takes it over the limit.
    client->withCaches([&](GRVReplyCaches &c) {
        c.store(GRVCache::galleriesListDict, kMe,
                kept + QString(GRVReplyCaches::kMaxEntryCharacters - kept.size() - 10, u'\n'));
    });
    // Shows that the padded list was accepted. Without this, the missing entry at the end could
    // come from the padding and not from the new gallery.
    ASSERT_TRUE(cached(GRVCache::galleriesListDict, kMe));
    const Photos photos = photoRecords(libraryPhotos(2, false));
    Receiver dialog;
    client->flickrCreateGalleryWithTitle(QStringLiteral("Large"), QString(), photos, &dialog);
    ASSERT_TRUE(waitForOutcomes(dialog, 1));
    ASSERT_EQ(dialog.results.size(), 1);
    const auto galleries = recordsOf<GRVflickrGallery>(dialog.results[0].value);
    // The caller gets the whole list with the new gallery in front, though that text is too long
    // to be kept.
    ASSERT_GE(galleries.size(), 2);
    EXPECT_EQ(galleries[0]->title(), QStringLiteral("Large"));
    EXPECT_FALSE(cached(GRVCache::galleriesListDict, kMe)); // asked for again when next needed
}

// Sends a creation as a GET on purpose. This checks the fake service itself: if it took such a
// request, a client that used the wrong HTTP method could still pass tests that look only at the
// result.
TEST_F(OrganiseTest, TheServiceTakesChangesOnlyByPost)
{
    const Photos photo = photoRecords(libraryPhotos(1, true));
    std::optional<QString> reply;
    // Runs on a worker thread and writes to reply by reference, so reply may be read only after
    // waitForWorkers has returned.
    client->detachNewThread([&] {
        reply = client->executeMethod(QStringLiteral("flickr.photosets.create"),
                                      {{QStringLiteral("title"), QStringLiteral("t")},
                                       {QStringLiteral("primary_photo_id"), photo[0]->photoID()}},
                                      GRVflickr::Form::Get);
    });
    ASSERT_TRUE(client->waitForWorkers(20000));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->contains(QStringLiteral("Method must be called with POST")));
}

// ---- sets -----------------------------------------------------------------------

namespace {

// Also records the extra call that follows a successful edit of a set's title and description. In
// the list it receives, index 1 is the title and index 2 the description.
class MetaReceiver : public Receiver {
public:
    QList<QVariantList> doneEditing;
    void doneEditingPhotosetMetaData(const QVariantList &result) override { doneEditing.append(result); }
};

class SetEditsTest : public OrganiseTest {
protected:
    // The signed-in user's sets as records, from the service's list.
    QList<std::shared_ptr<GRVflickrPhotoSet>> setRecords()
    {
        const QVariantList sets = client->parsedPhotoSetsFromResponse(q(fakeflickr::rspOk(library->photoSetList(kMe.toStdString()))), kMe, true);
        return recordsOf<GRVflickrPhotoSet>(sets);
    }
    // A copy made under the lock. An unknown set gives an empty vector, which is how the deletion
    // test sees that a set is gone.
    std::vector<std::string> setPhotos(const QString &setID)
    {
        const auto lock = library->readLock();
        const auto *set = std::as_const(*library).set(setID.toStdString());
        return set ? set->photos : std::vector<std::string>();
    }
    // The set element of the kept list.
    QString keptSetElement(const QString &setID)
    {
        const QString list = cached(GRVCache::retrievedSetsDictionary, kMe).value_or(QString());
        // The quote after the id is part of the search: without it, id 12 would also match a set
        // with id 123.
        const qsizetype at = list.indexOf(QStringLiteral("<photoset id=\"") + setID + u'"');
        if (at < 0)
            return QString();
        return list.mid(at, list.indexOf(QStringLiteral("</photoset>"), at) - at);
    }
    // Keeps page 1 of the set at 50 photos a page; the photos it shows.
    Photos keepSetPage(const std::shared_ptr<GRVflickrPhotoSet> &set)
    {
        Receiver pages;
        client->flickrRetrievePhotosOfPhotoSet(set, QStringLiteral("50"), QStringLiteral("1"), true);
        // Waits for the workers and not for an outcome. The page is read from the cache, and the
        // tests that follow count the delegate's outcomes from zero.
        EXPECT_TRUE(client->waitForWorkers(20000));
        const auto page = cached(GRVCache::setCacheDict, replytext::pageKey(set->setID(), u"50", 1));
        EXPECT_TRUE(page);
        return page ? photosOf(client->parsePhotoQuery(*page)) : Photos();
    }
};

} // namespace

// Two sets share a title, so a patch of the kept list that looked for the old title instead of the
// id would change the first set as well.
TEST_F(SetEditsTest, ATitleEditChangesOnlyItsOwnSetsElementAndReadsBackAsTyped)
{
    library->edit([](fakeflickr::PhotoLibrary &lib) {
        lib.sets()[0].title = "Same";
        lib.sets()[1].title = "Same";
        // An empty description makes the edit fill in a text where there was none, besides
        // replacing the title.
        lib.sets()[1].description = "";
    });
    MetaReceiver owner;
    // The client is made anew so that this receiver becomes its delegate. The list is kept only
    // afterwards, because keepSetList checks the caches of the client now in use.
    client.reset();
    client = makeClient(&owner);
    keepSetList();
    const auto sets = setRecords();
    const QString title = QStringLiteral("Tom & Jerry <3>");
    const QString description = QStringLiteral("\"quoted\" & <b>bold</b>");
    client->flickrEditMetaForPhotoSet(sets[1], title, description);
    ASSERT_TRUE(waitForOutcomes(owner, 1));
    ASSERT_EQ(owner.results.size(), 1);
    EXPECT_EQ(owner.results[0].name, QStringLiteral("flickrEditMetaForPhotoSet"));
    // The ordinary result is an empty list; the new texts come only through
    // doneEditingPhotosetMetaData.
    EXPECT_TRUE(owner.results[0].value.toList().isEmpty());
    ASSERT_EQ(owner.doneEditing.size(), 1);
    EXPECT_EQ(owner.doneEditing[0].value(1).toString(), title);
    EXPECT_EQ(owner.doneEditing[0].value(2).toString(), description);
    expectAllPost("flickr.photosets.editMeta");

    // The first set had the same title and must still have it after the edit of the second.
    EXPECT_TRUE(keptSetElement(sets[0]->setID()).contains(QStringLiteral("<title>Same</title>")));
    const auto shown = recordsOf<GRVflickrPhotoSet>(client->parsedPhotoSetsFromResponse(
        *cached(GRVCache::retrievedSetsDictionary, kMe), kMe, true));
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]->title(), QStringLiteral("Same"));
    EXPECT_EQ(shown[1]->title(), title);
    EXPECT_EQ(shown[1]->setDescription(), description);
    {
        const auto lock = library->readLock();
        EXPECT_EQ(q(std::as_const(*library).sets()[1].title), title);
    }

    // A refusal is reported and changes nothing.
    const QString before = *cached(GRVCache::retrievedSetsDictionary, kMe);
    server.injectFault("flickr.photosets.editMeta", Fault::serviceError(1, "Photoset not found"));
    client->flickrEditMetaForPhotoSet(sets[0], QStringLiteral("Other"), QString());
    ASSERT_TRUE(waitForOutcomes(owner, 2));
    ASSERT_EQ(owner.errors.size(), 1);
    EXPECT_EQ(owner.errors[0].value.toString(), QStringLiteral("Photoset not found"));
    EXPECT_EQ(*cached(GRVCache::retrievedSetsDictionary, kMe), before);
    // One call from the successful edit and none from the refused one.
    EXPECT_EQ(owner.doneEditing.size(), 1);
}

// The change is patched into the kept list and that list is then reported under the name of the
// list retrieval, without a new request for it.
TEST_F(SetEditsTest, APrimaryPhotoShowsInTheKeptListAndTheCurrentOneSendsNothing)
{
    keepSetList();
    const auto set = setRecords()[1];
    // Photo 0 of the set is its primary one and photo 2 is not, which gives one call with nothing
    // to do and one that changes something.
    const Photos photos = photoRecords({setPhotos(set->setID())[0], setPhotos(set->setID())[2]});

    client->flickrSetPrimaryPhoto(photos[0], set); // already its primary photo
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_EQ(countOf("flickr.photosets.setPrimaryPhoto"), 0u);

    const size_t listReads = countOf("flickr.photosets.getList");
    client->flickrSetPrimaryPhoto(photos[1], set);
    // This is the delegate's first outcome, so the call for the current primary photo reported
    // nothing either.
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    expectAllPost("flickr.photosets.setPrimaryPhoto");
    EXPECT_EQ(countOf("flickr.photosets.getList"), listReads); // from the patched list
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(delegate.results[0].name, kSets);
    const auto shown = recordsOf<GRVflickrPhotoSet>(delegate.results[0].value);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[1]->primary(), photos[1]->photoID());
    // The secret must change with the id, since the address of a Flickr photo is made from both.
    EXPECT_EQ(shown[1]->secret(), photos[1]->secret());
    EXPECT_EQ(shown[0]->primary(), setRecords()[0]->primary()); // the others as they were
    // In the fake library the primary photo of a set is the one at the front of its list.
    EXPECT_EQ(setPhotos(set->setID()).front(), photos[1]->photoID().toStdString());
}

// A set the service no longer knows counts as deleted, since the outcome the user wanted is there.
// Other refusals, and no reply at all, leave it in the kept list.
TEST_F(SetEditsTest, ADeletedSetLeavesTheKeptListEvenWhenTheServiceNoLongerKnowsIt)
{
    struct Case {
        const char *name;
        bool knownToService;
    };
    for (const Case &c : {Case{"known", true}, Case{"already gone", false}}) {
        SCOPED_TRACE(c.name);
        // With the results cleared, waiting for one outcome works in both rounds. The set cache is
        // emptied too, so that the second round fetches the list as the service now has it.
        delegate.results.clear();
        client->emptyRetrievedSetsCache();
        keepSetList();
        const auto set = setRecords().front();
        // Takes the set out of the library after the list was kept and its record made, so the
        // client still believes in it. This relies on the user's first set being the first in the
        // library.
        if (!c.knownToService)
            library->edit([&](fakeflickr::PhotoLibrary &lib) {
                lib.sets().erase(lib.sets().begin());
            });
        client->flickrDeleteSet(set);
        ASSERT_TRUE(waitForOutcomes(delegate, 1));
        ASSERT_EQ(delegate.results.size(), 1);
        EXPECT_EQ(delegate.results[0].name, QStringLiteral("flickrDeleteSet"));
        ASSERT_EQ(recordsOf<GRVflickrPhotoSet>(delegate.results[0].value).size(), 1);
        // Compares pointers: the delegate gets back the very record that was passed in.
        EXPECT_EQ(recordsOf<GRVflickrPhotoSet>(delegate.results[0].value)[0], set);
        EXPECT_TRUE(keptSetElement(set->setID()).isEmpty());
        // The kept list and the service must agree on the number of sets, so that nothing but the
        // deleted set has gone from the kept one.
        EXPECT_EQ(client->parsedPhotoSetsFromResponse(*cached(GRVCache::retrievedSetsDictionary, kMe), kMe, true).size(),
                  setRecords().size());
        EXPECT_TRUE(setPhotos(set->setID()).empty());
    }
    expectAllPost("flickr.photosets.delete");

    // Another refusal is reported and the set stays; a caller's own receiver gets no result.
    client->emptyRetrievedSetsCache();
    keepSetList();
    const auto set = setRecords().front();
    // The last argument limits the fault to one call. The next deletion of the same set meets its
    // own fault, and the one after that goes through.
    server.injectFault("flickr.photosets.delete", Fault::serviceError(99, "Insufficient permissions"), 1);
    client->flickrDeleteSet(set);
    // The second round above left one result with the delegate, so this refusal is outcome 2 and
    // the missing reply after it outcome 3.
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    EXPECT_EQ(delegate.errors.value(0).value.toString(), QStringLiteral("Insufficient permissions"));
    EXPECT_FALSE(keptSetElement(set->setID()).isEmpty());
    // No reply at all: whether the set went is unknown, and that is reported.
    server.injectFault("flickr.photosets.delete", Fault::drop(), 1);
    client->flickrDeleteSet(set);
    ASSERT_TRUE(waitForOutcomes(delegate, 3));
    ASSERT_EQ(delegate.errors.size(), 2);
    EXPECT_EQ(delegate.errors[1].name, QStringLiteral("flickrDeleteSet"));
    EXPECT_EQ(delegate.errors[1].value.toString(), QStringLiteral("noresponse"));
    EXPECT_FALSE(keptSetElement(set->setID()).isEmpty());
    Receiver dialog;
    client->flickrDeleteSet(set, &dialog);
    // No outcome is due for a dialog here, so the test waits for the workers and a little longer,
    // then finds the success only in the kept list.
    ASSERT_TRUE(client->waitForWorkers(20000));
    testsupport::spin(30);
    EXPECT_EQ(dialog.outcomes(), 0);
    EXPECT_TRUE(keptSetElement(set->setID()).isEmpty());
}

// An order is compared with the kept page to decide whether a request is needed. Both ways give
// the caller the same empty string, so only the request count tells them apart.
TEST_F(SetEditsTest, ReorderingIntoTheKeptOrderSendsNothingAndANewOrderIsKept)
{
    const auto set = setRecords()[2];
    // The page has to be kept first, as it is what the client compares the order with.
    const Photos page = keepSetPage(set);
    ASSERT_GE(page.size(), 3);

    client->flickrSetPhotoOrder(page, set);
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    // The caller gets an outcome although nothing was sent, so a dialog waiting for one is not
    // left hanging.
    EXPECT_EQ(countOf("flickr.photosets.reorderPhotos"), 0u);
    EXPECT_EQ(delegate.results[0].name, QStringLiteral("flickrSetPhotoOrderForPhotoset"));
    EXPECT_EQ(delegate.results[0].value.toString(), QStringLiteral(""));

    // With at least three photos, the reversed order is sure to differ from the kept one.
    Photos reversed = page;
    std::reverse(reversed.begin(), reversed.end());
    client->flickrSetPhotoOrder(reversed, set);
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    ASSERT_EQ(countOf("flickr.photosets.reorderPhotos"), 1u);
    expectAllPost("flickr.photosets.reorderPhotos");
    EXPECT_EQ(delegate.results[1].value.toString(), QStringLiteral(""));
    const auto kept = cached(GRVCache::setCacheDict, replytext::pageKey(set->setID(), u"50", 1));
    ASSERT_TRUE(kept);
    // The kept page is not dropped but rewritten, so its photos must parse back in the new order.
    const Photos shown = photosOf(client->parsePhotoQuery(*kept));
    ASSERT_EQ(shown.size(), reversed.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i]->photoID(), reversed[i]->photoID());
    EXPECT_EQ(setPhotos(set->setID()).front(), reversed.front()->photoID().toStdString());

    // A set with no kept page asks the service.
    const auto other = setRecords()[1];
    // Without a kept page the client cannot know whether the order is already in force, so it
    // sends the request, the second in this test.
    client->flickrSetPhotoOrder(photoRecords({setPhotos(other->setID())[1]}), other);
    ASSERT_TRUE(waitForOutcomes(delegate, 3));
    EXPECT_EQ(countOf("flickr.photosets.reorderPhotos"), 2u);
    EXPECT_EQ(delegate.results[2].value.toString(), QStringLiteral(""));
}

// ---- galleries ------------------------------------------------------------------

namespace {

class GalleryEditsTest : public OrganiseTest {
protected:
    // Makes the first gallery hold the first n public photos of other people.
    QString makeGallery(size_t n)
    {
        const auto ids = libraryPhotos(n, false);
        QString id;
        library->edit([&](fakeflickr::PhotoLibrary &lib) {
            auto &g = lib.galleries().front();
            // Clears what the gallery held, so its size is n whatever the library came with.
            g.photos.clear();
            for (const auto &p : ids)
                g.photos.emplace_back(p, "");
            id = q(g.id);
        });
        return id;
    }
    // The photo ids in the library's order, the primary photo first. Each entry there is a pair,
    // and only its first part is the id.
    std::vector<std::string> galleryPhotos(const QString &id)
    {
        std::vector<std::string> out;
        const auto lock = library->readLock();
        if (const auto *g = std::as_const(*library).gallery(id.toStdString()))
            for (const auto &p : g->photos)
                out.push_back(p.first);
        return out;
    }
    // Keeps the gallery's contents as the browser reads them.
    Photos keepContents(const QString &id)
    {
        // Results are cleared before and after the fetch, so the next edit in the test is again
        // outcome 1. The delegate's order list is left as it is.
        delegate.results.clear();
        delegate.errors.clear();
        client->flickrRetrievePhotosOfGallery(id);
        EXPECT_TRUE(waitForOutcomes(delegate, 1));
        EXPECT_TRUE(delegate.errors.isEmpty()) << (delegate.errors.isEmpty() ? QString() : delegate.errors[0].value.toString()).toStdString();
        delegate.results.clear();
        const auto kept = cached(GRVCache::galleriesContentsDict, id);
        EXPECT_TRUE(kept);
        return kept ? photosOf(client->parsePhotoQuery(*kept)) : Photos();
    }
    // Builds the record from the kept gallery list, so keepGalleryList must have run. Gives
    // nullptr when the list is not kept or does not name the gallery. A new call after an edit
    // gives a record with the edit in it.
    std::shared_ptr<GRVflickrGallery> galleryRecord(const QString &id)
    {
        const auto list = cached(GRVCache::galleriesListDict, kMe);
        for (const auto &g : recordsOf<GRVflickrGallery>(client->parsedGalleriesFromText(list.value_or(QString()))))
            if (g->galleryID() == id)
                return g;
        return nullptr;
    }
};

} // namespace

// When the contents are known, the additions are merged with them and sent as one complete list,
// instead of one request for each photo.
TEST_F(GalleryEditsTest, AdditionsToAKeptGalleryFillItUpToEighteenInOneCall)
{
    const QString id = makeGallery(16);
    keepGalleryList();
    keepContents(id);
    // Numbers 0 to 15 are in the gallery already, which leaves 16, 17 and 18 to add to the two
    // places still free.
    const auto others = libraryPhotos(19, false);
    const Photos own = photoRecords(libraryPhotos(1, true));
    Photos adding = photoRecords({others[16], others[17], others[18]});
    // The user's own photo stands first, so it would take one of the two places if it were counted
    // before being passed over.
    adding.prepend(own[0]); // passed over

    client->flickrAddPhotos(adding, QStringList(), id);
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    // One photo did not fit, yet the call counts as a success and no error comes with it.
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(delegate.results[0].name, QStringLiteral("flickrAddPhotosToGallery"));
    EXPECT_EQ(countOf("flickr.galleries.addPhoto"), 0u);
    const auto edits = server.requestsFor("flickr.galleries.editPhotos");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].httpMethod, "POST");
    QStringList expected;
    // The request names the whole new contents, old photos first: 16 kept and 2 added make the
    // limit of 18, and others[18] is left out.
    for (size_t i = 0; i < 18; ++i)
        expected.append(q(others[i]));
    EXPECT_EQ(q(edits[0].param("photo_ids")), expected.join(u','));
    // Adding photos must not move the primary one, so the first photo is named again.
    EXPECT_EQ(edits[0].param("primary_photo_id"), others[0]);
    EXPECT_EQ(galleryPhotos(id).size(), 18u);

    const QVariantList kept = client->parsePhotoQuery(*cached(GRVCache::galleriesContentsDict, id));
    EXPECT_EQ(photosOf(kept).size(), 18);
    EXPECT_EQ(photosOf(kept).last()->photoID(), q(others[17]));
    EXPECT_EQ(peopletest::pagingOf(kept).last(), QStringLiteral("18"));

    // Full: nothing more is sent.
    client->flickrAddPhotos(photoRecords({others[18]}), QStringList(), id);
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_EQ(delegate.errors[0].value.toString(), QStringLiteral("Failed to add photo"));
    // Still the single request of the first call; the full gallery is seen from the kept contents.
    EXPECT_EQ(countOf("flickr.galleries.editPhotos"), 1u);
}

// With no kept contents to merge with, each photo goes in its own addPhoto request, and that form
// also has room for a comment.
TEST_F(GalleryEditsTest, AdditionsToAGalleryNotKeptGoOneByOneWithTheirComments)
{
    const QString id = makeGallery(2);
    const auto others = libraryPhotos(4, false);
    struct Case {
        const char *name;
        QStringList comments;
        std::vector<std::string> sent; // the comments that reach the service
    };
    // Comments are used only when there is one for each photo. With one comment for two photos
    // neither gets any, as it is not known which of them was meant.
    const Case cases[] = {
        {"a comment each", {QStringLiteral("first & best"), QStringLiteral("second")}, {"first & best", "second"}},
        {"too few comments", {QStringLiteral("lonely")}, {"", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared in each round, so the two requests expected below are those of this
        // case.
        server.clearLog();
        delegate.results.clear();
        // Cuts the gallery back to its first two photos, since the first case left it with four.
        library->edit([&](fakeflickr::PhotoLibrary &lib) { lib.galleries().front().photos.resize(2); });
        client->flickrAddPhotos(photoRecords({others[2], others[3]}), c.comments, id);
        ASSERT_TRUE(waitForOutcomes(delegate, 1));
        EXPECT_EQ(delegate.results[0].value.toList().size(), 0);
        const auto adds = server.requestsFor("flickr.galleries.addPhoto");
        ASSERT_EQ(adds.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(adds[i].httpMethod, "POST");
            // The photos go out in the caller's order, which is what pairs the first comment with
            // the first photo.
            EXPECT_EQ(adds[i].param("photo_id"), others[2 + i]);
            EXPECT_EQ(adds[i].param("comment"), c.sent[i]);
        }
        EXPECT_EQ(galleryPhotos(id).size(), 4u);
    }
}

// An edit of a gallery replaces its whole contents, so a removal worked out from the kept copy
// alone would also throw out what was added elsewhere.
TEST_F(GalleryEditsTest, ARemovalKeepsPhotosAddedBehindTheClientsBackAndNeverEmptiesTheGallery)
{
    const QString id = makeGallery(5);
    keepGalleryList();
    const Photos kept = keepContents(id);
    ASSERT_EQ(kept.size(), 5);
    const auto others = libraryPhotos(6, false);
    // Added elsewhere since the client kept the contents.
    library->edit([&](fakeflickr::PhotoLibrary &lib) { lib.gallery(id.toStdString())->photos.emplace_back(others[5], ""); });

    client->flickrRemovePhotos({kept[0], kept[2]}, id); // the first is the primary photo
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(delegate.results[0].name, QStringLiteral("flickrRemovePhotosFromGallery"));
    // A removal gives two values: an empty string and the parsed contents as they now stand.
    const QVariantList result = delegate.results[0].value.toList();
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].toString(), QStringLiteral(""));
    QStringList shown;
    for (const auto &p : photosOf(result[1]))
        shown.append(p->photoID());
    // Six photos less the two removed leaves four, with the one added elsewhere still at the end.
    const QStringList remaining{kept[1]->photoID(), kept[3]->photoID(), kept[4]->photoID(), q(others[5])};
    EXPECT_EQ(shown, remaining);
    EXPECT_EQ(peopletest::pagingOf(result[1]).last(), QStringLiteral("4"));
    const auto edits = server.requestsFor("flickr.galleries.editPhotos");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].httpMethod, "POST");
    EXPECT_EQ(q(edits[0].param("photo_ids")), remaining.join(u','));
    // The primary photo was among those removed, so the first one left takes its place in the
    // request.
    EXPECT_EQ(q(edits[0].param("primary_photo_id")), kept[1]->photoID());
    EXPECT_EQ(galleryPhotos(id).size(), 4u);

    // The last photo stays: nothing is sent, and the caller hears why.
    const QString single = makeGallery(1);
    client->flickrRemovePhotos(photoRecords({libraryPhotos(1, false)[0]}), single);
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_EQ(delegate.errors[0].name, QStringLiteral("flickrRemovePhotosFromGallery"));
    EXPECT_EQ(delegate.errors[0].value.toString(), QStringLiteral("Failed to remove photo"));
    // Still the one request of the removal before.
    EXPECT_EQ(countOf("flickr.galleries.editPhotos"), 1u);
    EXPECT_EQ(galleryPhotos(single).size(), 1u);
}

// Goes through title, primary photo, order, deletion and emptying on one gallery. The steps build
// on each other: the results are cleared between them, while the request counts run on.
TEST_F(GalleryEditsTest, TitlePrimaryPhotoAndOrderChangeOnlyTheirGallery)
{
    const QString id = makeGallery(4);
    // With all titles alike, a patch that went by the title would show up on the other galleries.
    library->edit([](fakeflickr::PhotoLibrary &lib) {
        for (auto &g : lib.galleries())
            g.title = "Same";
    });
    keepGalleryList();
    const auto gallery = galleryRecord(id);
    ASSERT_TRUE(gallery);

    // Title: only this gallery's element.
    client->flickrEditMetaForGallery(gallery, QStringLiteral("Same"), gallery->galleryDescription()); // unchanged
    client->flickrEditMetaForGallery(gallery, QStringLiteral("New & <improved>"), QStringLiteral("d"));
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    // Two calls but one request: the first one brought the title and description the gallery
    // already had.
    EXPECT_EQ(countOf("flickr.galleries.editMeta"), 1u);
    expectAllPost("flickr.galleries.editMeta");
    EXPECT_EQ(delegate.results[0].name, QStringLiteral("flickrEditMetaForGallery"));
    const auto shown = recordsOf<GRVflickrGallery>(delegate.results[0].value);
    ASSERT_GE(shown.size(), 2);
    for (const auto &g : shown)
        EXPECT_EQ(g->title(), g->galleryID() == id ? QStringLiteral("New & <improved>") : QStringLiteral("Same"));

    // Primary photo: the list shows it.
    const Photos photos = keepContents(id);
    client->flickrSetPrimaryPhoto(photos[0], gallery); // already the primary photo
    client->flickrSetPrimaryPhoto(photos[2], gallery);
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    EXPECT_EQ(delegate.results[0].name, QStringLiteral("flickrRetrieveGalleriesForUserID"));
    // Only the second call sent a request. A gallery has its primary photo changed through
    // editPhotos, like its order, so both add to the same count.
    ASSERT_EQ(countOf("flickr.galleries.editPhotos"), 1u);
    expectAllPost("flickr.galleries.editPhotos");
    for (const auto &g : recordsOf<GRVflickrGallery>(delegate.results[0].value))
        if (g->galleryID() == id) {
            EXPECT_EQ(g->primaryPhotoID(), photos[2]->photoID());
            EXPECT_EQ(g->primaryPhotoSecret(), photos[2]->secret());
        }
    EXPECT_EQ(galleryPhotos(id).front(), photos[2]->photoID().toStdString());

    // Order: the kept one sends nothing; another is sent and kept.
    delegate.results.clear();
    // Read again after the change of primary photo, so that current is the order now kept and
    // passing it back is truly no change.
    const Photos current = keepContents(id);
    client->flickrSetPhotoOrder(current, gallery);
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    EXPECT_EQ(countOf("flickr.galleries.editPhotos"), 1u);
    EXPECT_EQ(delegate.results[0].value.toString(), QStringLiteral(""));
    // Swaps the photos in pairs, so each place holds a different photo than before, including the
    // primary one.
    const Photos reordered{current[1], current[0], current[3], current[2]};
    // Takes a new record, because the one fetched at the start still has the title and primary
    // photo from before the edits.
    client->flickrSetPhotoOrder(reordered, galleryRecord(id));
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    EXPECT_EQ(countOf("flickr.galleries.editPhotos"), 2u);
    QStringList kept;
    for (const auto &p : photosOf(client->parsePhotoQuery(*cached(GRVCache::galleriesContentsDict, id))))
        kept.append(p->photoID());
    EXPECT_EQ(kept, QStringList({current[1]->photoID(), current[0]->photoID(), current[3]->photoID(),
                                 current[2]->photoID()}));

    // Deleting does nothing; the emptying methods empty.
    const size_t requests = server.requestCount();
    client->flickrDeleteGallery(gallery);
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_EQ(server.requestCount(), requests);
    client->emptyGalleriesContentsCache();
    EXPECT_FALSE(cached(GRVCache::galleriesContentsDict, id));
    // The contents were emptied first and the list must still be there, which shows that each
    // method clears its own cache only.
    EXPECT_TRUE(cached(GRVCache::galleriesListDict, kMe));
    client->emptyGalleriesListCache();
    EXPECT_FALSE(cached(GRVCache::galleriesListDict, kMe));
}

// ---- set additions and removals -----------------------------------------------------

namespace {

// Adds the helpers for sets kept in several pages, where one addition or removal can touch the
// photos of one page and the headers of all.
class SetBatchTest : public SetEditsTest {
protected:
    // Makes the first set hold the user's first n photos; its record.
    std::shared_ptr<GRVflickrPhotoSet> setOfOwnPhotos(size_t n)
    {
        const auto own = libraryPhotos(n + 3, true);
        library->edit([&](fakeflickr::PhotoLibrary &lib) {
            lib.sets().front().photos.assign(own.begin(), own.begin() + qsizetype(n));
        });
        return setRecords().front();
    }
    // Keeps the set's pages at `perPage` photos a page (as the browser reads them).
    void keepSetPages(const std::shared_ptr<GRVflickrPhotoSet> &set, const QString &perPage)
    {
        // Asks for page 1 and then waits for all workers. A set of six photos at two a page is
        // afterwards found kept as pages 1 to 3.
        client->flickrRetrievePhotosOfPhotoSet(set, perPage, QStringLiteral("1"), true);
        ASSERT_TRUE(client->waitForWorkers(20000));
    }
    // The text of one kept page, or an empty string when that page is not kept.
    QString keptPage(const QString &setID, const QString &perPage, int page)
    {
        return cached(GRVCache::setCacheDict, replytext::pageKey(setID, perPage, page)).value_or(QString());
    }
    // The line of the page with the set's opening tag, which carries the pages and total
    // attributes.
    static QString headerOf(const QString &page) { return replytext::line(page, 2).toString(); }
    // Waits for the n-th outcome of the client's delegate.
    void settle(int n) { ASSERT_TRUE(waitForOutcomes(delegate, n)); }
};

} // namespace

// Six photos at two a page fill three pages, so the seventh cannot join page 3 and must start page
// 4. The headers of all four then have to say four pages and seven photos.
TEST_F(SetBatchTest, AnAdditionJoinsTheLastKeptPageOrMakesANewOneAndRaisesEveryHeader)
{
    // Pages cut for 2 photos whose headers name no per-page count: the count
    // comes from the pages' own keys, never from another setting.
    platform::UserDefaults::standard().setObject(QStringLiteral("1"), QStringLiteral("numberOfItemsInBrowser"));
    const auto set = setOfOwnPhotos(6);
    keepSetPages(set, QStringLiteral("2"));
    for (int p = 1; p <= 3; ++p) {
        QString page = keptPage(set->setID(), QStringLiteral("2"), p);
        ASSERT_FALSE(page.isEmpty()) << p;
        // Removes the per-page count in both spellings, per_page and perpage, so that the page key
        // is the one place left that tells it.
        page.remove(QRegularExpression(QStringLiteral(" per_?page=\"2\"")));
        store(GRVCache::setCacheDict, replytext::pageKey(set->setID(), u"2", p), page);
    }
    const auto own = libraryPhotos(7, true);
    const Photos added = photoRecords({own[6]});

    client->flickrAddPhotos(added, set);
    settle(1);
    EXPECT_TRUE(delegate.errors.isEmpty());
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(delegate.results[0].name, QStringLiteral("flickrAddPhotosToSet"));
    ASSERT_EQ(countOf("flickr.photosets.addPhoto"), 1u);
    expectAllPost("flickr.photosets.addPhoto");

    // No page 4 was fetched. It can be there only because the client made it from the photo's own
    // record.
    const QString page4 = keptPage(set->setID(), QStringLiteral("2"), 4);
    ASSERT_FALSE(page4.isEmpty());
    const Photos onPage4 = photosOf(client->parsePhotoQuery(page4));
    ASSERT_EQ(onPage4.size(), 1);
    EXPECT_EQ(onPage4[0]->photoID(), added[0]->photoID());
    for (int p = 1; p <= 4; ++p) {
        const QString header = headerOf(keptPage(set->setID(), QStringLiteral("2"), p));
        EXPECT_TRUE(header.contains(QStringLiteral(" pages=\"4\""))) << header.toStdString();
        EXPECT_TRUE(header.contains(QStringLiteral(" total=\"7\""))) << header.toStdString();
        EXPECT_TRUE(header.startsWith(QStringLiteral("<photoset id=\"") + set->setID())) << header.toStdString();
    }
    EXPECT_EQ(setPhotos(set->setID()).back(), own[6]);

    // Again, one call after the other: the service is not asked twice.
    client->flickrAddPhotos(added, set);
    settle(2);
    EXPECT_EQ(countOf("flickr.photosets.addPhoto"), 1u);
    EXPECT_TRUE(delegate.errors.isEmpty());
}

// The new photo belongs on the last page, which is not kept here. The client must not put it on
// page 1 or make up a page 4, yet the counts on page 1 would be out of date if left alone.
TEST_F(SetBatchTest, WithOnlyTheFirstPageKeptOnlyTheHeadersChange)
{
    const auto set = setOfOwnPhotos(6);
    keepSetPages(set, QStringLiteral("2"));
    // Takes pages 2 and 3 back out of the cache, leaving a state as if only the first page had
    // been read.
    client->withCaches([&](GRVReplyCaches &c) {
        c.remove(GRVCache::setCacheDict, replytext::pageKey(set->setID(), u"2", 2));
        c.remove(GRVCache::setCacheDict, replytext::pageKey(set->setID(), u"2", 3));
    });
    const QString before = keptPage(set->setID(), QStringLiteral("2"), 1);
    client->flickrAddPhotos(photoRecords({libraryPhotos(7, true)[6]}), set);
    settle(1);
    const QString after = keptPage(set->setID(), QStringLiteral("2"), 1);
    // Seven photos at two a page need four pages.
    EXPECT_TRUE(headerOf(after).contains(QStringLiteral(" pages=\"4\"")));
    EXPECT_TRUE(headerOf(after).contains(QStringLiteral(" total=\"7\"")));
    QStringList beforeIDs, afterIDs;
    for (const auto &p : photosOf(client->parsePhotoQuery(before)))
        beforeIDs.append(p->photoID());
    for (const auto &p : photosOf(client->parsePhotoQuery(after)))
        afterIDs.append(p->photoID());
    EXPECT_EQ(afterIDs, beforeIDs);
    // Neither a new last page nor the removed page 2 may appear, since the client does not know
    // all that would be on them.
    EXPECT_TRUE(keptPage(set->setID(), QStringLiteral("2"), 4).isEmpty());
    EXPECT_TRUE(keptPage(set->setID(), QStringLiteral("2"), 2).isEmpty());
}

// Photos are tried one after the other and the failures gathered into one message, which comes
// before the result. A failed photo gets no mark, so it can be sent again later.
TEST_F(SetBatchTest, FailedAdditionsAreSummedUpAndNeverStopALaterOne)
{
    const auto set = setOfOwnPhotos(2);
    const auto own = libraryPhotos(5, true);
    // The middle photo belongs to someone else, while the other two are the user's own and not yet
    // in the set.
    const Photos photos = photoRecords({own[3], libraryPhotos(1, false)[0], own[4]});

    // The first call refused; the second photo is another person's; the third goes in.
    server.injectFault("flickr.photosets.addPhoto", Fault::serviceError(2, "Photo not found"), 1);
    client->flickrAddPhotos(photos, set);
    settle(2);
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_EQ(delegate.order.value(0), QStringLiteral("error flickrAddPhotosToSet"));
    EXPECT_EQ(delegate.order.value(1), QStringLiteral("result flickrAddPhotosToSet"));
    // The message is put together from its parts: two of three failed, one line for each failed
    // photo in the order tried, and the closing advice.
    const QString expected = platform::localized("AddToSetErr", {QStringLiteral("2"), QStringLiteral("3"), set->title()})
        + platform::localized("AddToSetErrAdd", {photos[0]->title(), QStringLiteral("Photo not found")})
        + platform::localized("AddToSetErrAdd", {photos[1]->title(), QStringLiteral("not found (not your photo)")})
        + platform::localized("AddToSetErrAdv");
    EXPECT_EQ(delegate.errors[0].value.toString(), expected);
    // Three photos but two requests: the other person's photo was turned down without asking the
    // service.
    EXPECT_EQ(countOf("flickr.photosets.addPhoto"), 2u);

    // No reply counts as failed too.
    server.injectFault("flickr.photosets.addPhoto", Fault::drop(), 1);
    client->flickrAddPhotos(photos.mid(0, 1), set);
    // Two outcomes from the first call and two from this one, an error and a result each time.
    settle(4);
    // When no photo went in, the message opens with a different text and ends without the advice.
    EXPECT_EQ(delegate.errors[1].value.toString(),
              platform::localized("AddToSetErrNone", {set->title()})
                  + platform::localized("AddToSetErrAdd", {photos[0]->title(), platform::localized("ServiceDidNotAnswer")}));

    // Neither failure marked the photo: it is sent again, and now goes in.
    client->flickrAddPhotos(photos.mid(0, 1), set);
    // A call without failures adds a single outcome, so this is the fifth and not the sixth.
    settle(5);
    // Two requests in the first call, one without a reply and one more now make four.
    EXPECT_EQ(countOf("flickr.photosets.addPhoto"), 4u);
    EXPECT_EQ(delegate.errors.size(), 2);
    // A set takes new photos at its end. This one comes after own[4], which went in with the first
    // call.
    EXPECT_EQ(setPhotos(set->setID()).back(), own[3]);
    EXPECT_TRUE(marks(&GRVReplyCaches::addedSetArray).contains(photos[0]->photoID() + QStringLiteral(", ") + set->setID()));
}

// Five photos at two a page lie as 0 1, 2 3 and 4. Without number 3 they close up to 0 1 and 2 4,
// so page 3 disappears and page 2 is the one reported.
TEST_F(SetBatchTest, RemovalsCloseUpTheKeptPagesAndReportTheLastPageTouched)
{
    const auto set = setOfOwnPhotos(5);
    keepSetPages(set, QStringLiteral("2"));
    // Taken from the set in its own order, so an index here is also the photo's place on the kept
    // pages.
    const Photos photos = photoRecords(setPhotos(set->setID()));

    // The first refused with a message; the fourth removed.
    server.injectFault("flickr.photosets.removePhoto", Fault::serviceError(99, "Insufficient permissions"), 1);
    client->flickrDeletePhotos({photos[0], photos[3]}, set);
    settle(2);
    // The order list holds both kinds of outcome as they came, and the error has to come before
    // the result.
    EXPECT_EQ(delegate.order, QList<QString>({QStringLiteral("error flickrDeletePhotosFromSet"),
                                              QStringLiteral("result flickrDeletePhotosFromSet")}));
    EXPECT_EQ(delegate.errors[0].value.toString(),
              platform::localized("RemoveFromSetErr", {QStringLiteral("1"), QStringLiteral("2"), set->title()})
                  + platform::localized("RemoveFromSetErrAdd", {photos[0]->title(), QStringLiteral("Insufficient permissions")})
                  + platform::localized("RemoveFromSetErrAdv"));
    expectAllPost("flickr.photosets.removePhoto");

    // The photo was on page 2: that page is reported, as the kept pages now show it.
    const QVariantList result = delegate.results[0].value.toList();
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].toString(), QStringLiteral(""));
    QStringList page2;
    for (const auto &p : photosOf(result[1]))
        page2.append(p->photoID());
    // Photo 4 moved up from page 3 into the place that photo 3 left.
    EXPECT_EQ(page2, QStringList({photos[2]->photoID(), photos[4]->photoID()}));
    // The header has to follow the photos: page 2 is now the last of two, at two a page, with four
    // photos in all.
    EXPECT_EQ(peopletest::pagingOf(result[1]), QStringList({QStringLiteral("2"), QStringLiteral("2"),
                                                           QStringLiteral("2"), QStringLiteral("4")}));
    EXPECT_TRUE(keptPage(set->setID(), QStringLiteral("2"), 3).isEmpty());
    EXPECT_EQ(setPhotos(set->setID()).size(), 4u);

    // A photo the set no longer holds is still taken off the kept pages; a
    // removal without a reply leaves them as they are.
    library->edit([&](fakeflickr::PhotoLibrary &lib) { lib.sets().front().photos.erase(lib.sets().front().photos.begin()); });
    // The whole page is saved as it is, to show that a removal without a reply does not change a
    // character of it.
    const QString page1 = keptPage(set->setID(), QStringLiteral("2"), 1);
    server.injectFault("flickr.photosets.removePhoto", Fault::drop(), 1);
    client->flickrDeletePhotos({photos[1]}, set);
    // Each of the three calls in this test ends with an error and a result, hence the steps 2, 4
    // and 6.
    settle(4);
    EXPECT_EQ(delegate.errors[1].value.toString(),
              platform::localized("RemoveFromSetErrNone", {set->title()})
                  + platform::localized("RemoveFromSetErrAdd", {photos[1]->title(), platform::localized("ServiceDidNotAnswer")}));
    EXPECT_EQ(keptPage(set->setID(), QStringLiteral("2"), 1), page1);
    client->flickrDeletePhotos({photos[0]}, set);
    settle(6);
    // The refusal is still reported, though it also tells the client that the photo can come off
    // the kept pages.
    EXPECT_TRUE(delegate.errors[2].value.toString().contains(QStringLiteral("not found (not your photo)")));
    // Looks for the opening of a photo element and not the bare id, which could also stand
    // elsewhere in the page, as in the set's header.
    EXPECT_FALSE(keptPage(set->setID(), QStringLiteral("2"), 1).contains(QStringLiteral("<photo id=\"") + photos[0]->photoID()));
}

// ---- group pools ----------------------------------------------------------------

namespace {

// The same photo lies in both pools, so an edit that looked for the photo alone, without its
// group, would also change the second pool's kept page.
class PoolTest : public OrganiseTest {
protected:
    // Two groups the user belongs to, each pool holding `shared` (one of the
    // user's photos) and kept at the default per-page count.
    void SetUp() override
    {
        OrganiseTest::SetUp();
        // The first of the user's own photos. Tests that need one not yet in the pools start from
        // index 1.
        shared = libraryPhotos(1, true)[0];
        library->edit([&](fakeflickr::PhotoLibrary &lib) {
            for (size_t g = 0; g < 2; ++g) {
                auto &group = lib.groups()[g];
                // Only a member may be missing once: the user is added if not already there, so no
                // group lists the same member twice.
                if (std::find(group.members.begin(), group.members.end(), kMe.toStdString()) == group.members.end())
                    group.members.push_back(kMe.toStdString());
                // Any earlier entry of the photo goes first, so the pool holds it exactly once and
                // one removal takes it out completely.
                group.pool.erase(std::remove_if(group.pool.begin(), group.pool.end(),
                                                [&](const auto &p) { return p.first == shared; }),
                                 group.pool.end());
                // Goes to the second place, which needs a pool with at least one other photo in
                // it. An addition can then be told from it by coming first.
                group.pool.insert(group.pool.begin() + 1, {shared, 1});
                groups.append(GRVflickrGroup::groupWithID(q(group.nsid), q(group.name), QString(), QString()));
            }
        });
        // The page size is read from the same setting the client uses by default, and then serves
        // for both the fetch and the key in keptPool.
        perPage = platform::UserDefaults::standard().stringForKey(QStringLiteral("itemsPerPage"));
        for (const auto &group : groups) {
            client->flickrRetrievePhotosOfGroup(group, perPage, QStringLiteral("1"));
            ASSERT_TRUE(waitForOutcomes(delegate, 1));
            // Cleared after each group, so that waiting for one outcome also works for the second.
            delegate.results.clear();
        }
        // Clearing the results leaves the order list alone, and a test compares that list as a
        // whole.
        delegate.order.clear();
    }
    // Page 1 of the pool numbered g in groups, or an empty string when it is not kept.
    QString keptPool(int g) { return cached(GRVCache::groupsContentDict, replytext::pageKey(groups[g]->groupID(), perPage, 1)).value_or(QString()); }
    // The ids in the library's order, which is the order a kept page of the pool is compared with.
    std::vector<std::string> poolOf(int g)
    {
        std::vector<std::string> out;
        const auto lock = library->readLock();
        for (const auto &p : std::as_const(*library).group(groups[g]->groupID().toStdString())->pool)
            out.push_back(p.first);
        return out;
    }

    std::string shared;
    QList<std::shared_ptr<GRVflickrGroup>> groups;
    QString perPage;
};

} // namespace

// A pool shows its newest photo first, unlike a set, where an addition goes to the end. The kept
// page has to be patched to match.
TEST_F(PoolTest, AnAddedPhotoComesFirstOnThePoolsKeptPagesAndIsSentOnce)
{
    // Number 0 is the shared photo that SetUp put into the pools, so number 1 is taken.
    const std::string photo = libraryPhotos(2, true)[1];
    const Photos records = photoRecords({photo});
    client->flickrAddPhotos(records, groups[0]);
    // The first call must be finished before the second starts, because the mark it leaves is what
    // stops the second request.
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    client->flickrAddPhotos(records, groups[0]);
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    EXPECT_TRUE(delegate.errors.isEmpty());
    EXPECT_EQ(delegate.results[0].name, QStringLiteral("flickrAddPhotosToGroup"));
    EXPECT_EQ(countOf("flickr.groups.pools.add"), 1u);
    expectAllPost("flickr.groups.pools.add");
    EXPECT_EQ(poolOf(0).front(), photo);
    const Photos shown = photosOf(client->parsePhotoQuery(keptPool(0)));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown[0]->photoID(), q(photo));
    // The second group's page is kept as well and must not gain the photo.
    EXPECT_FALSE(keptPool(1).contains(q(photo)));
}

// A missing reply and a refusal must not stop the third photo from going in. The error that lists
// both failures arrives before the result.
TEST_F(PoolTest, FailedAdditionsAreSummedUpBeforeTheEmptyResult)
{
    const auto own = libraryPhotos(4, true);
    // In the pool already, though on no kept page.
    library->edit([&](fakeflickr::PhotoLibrary &lib) {
        // Put at the end of the pool after SetUp kept the first page, so the client learns only
        // from the service that the photo is there.
        lib.group(groups[0]->groupID().toStdString())->pool.emplace_back(own[2], 1);
    });
    // The first call gets no reply, the second is refused, the third goes in.
    const Photos photos = photoRecords({own[3], own[2], own[1]});
    // Used up by the first request. The refusal of the second photo needs no fault, since the
    // service finds it in the pool.
    server.injectFault("flickr.groups.pools.add", Fault::drop(), 1);
    client->flickrAddPhotos(photos, groups[0]);
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    EXPECT_EQ(delegate.order, QList<QString>({QStringLiteral("error flickrAddPhotosToGroup"),
                                              QStringLiteral("result flickrAddPhotosToGroup")}));
    EXPECT_EQ(delegate.errors[0].value.toString(),
              platform::localized("AddToGroupErr", {QStringLiteral("2"), QStringLiteral("3"), groups[0]->groupName()})
                  + platform::localized("AddToGroupErrAdd", {photos[0]->title(), platform::localized("ServiceDidNotAnswer")})
                  + platform::localized("AddToGroupErrAdd", {photos[1]->title(), QStringLiteral("Photo already in pool")})
                  + platform::localized("AddToGroupErrAdv"));
    EXPECT_TRUE(delegate.results[0].value.toList().isEmpty());
    // All three photos were sent, the one already in the pool too, as neither a mark nor a kept
    // page spoke against it.
    EXPECT_EQ(countOf("flickr.groups.pools.add"), 3u);
    // Only the photo that went in is marked and shown.
    EXPECT_EQ(marks(&GRVReplyCaches::addedToGroupArray),
              QStringList({photos[2]->photoID() + QStringLiteral(", ") + groups[0]->groupID()}));
    EXPECT_FALSE(keptPool(0).contains(QStringLiteral("<photo id=\"") + photos[0]->photoID()));
}

TEST_F(PoolTest, ARemovalTouchesOnlyItsOwnGroupAndReportsThatGroupsPage)
{
    ASSERT_TRUE(keptPool(0).contains(q(shared)));
    ASSERT_TRUE(keptPool(1).contains(q(shared)));
    // The second group's page as it was before, to be compared character for character at the end.
    const QString other = keptPool(1);
    client->flickrRemovePhotos(photoRecords({shared}), groups[0]);
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    EXPECT_TRUE(delegate.errors.isEmpty());
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(delegate.results[0].name, QStringLiteral("flickrRemovePhotosFromGroup"));
    expectAllPost("flickr.groups.pools.remove");
    // The result has the same shape as for sets and galleries: an empty string, then the parsed
    // page.
    const QVariantList result = delegate.results[0].value.toList();
    ASSERT_EQ(result.size(), 2);
    QStringList shown;
    for (const auto &p : photosOf(result[1]))
        shown.append(p->photoID());
    QStringList expected;
    // Expects the first page as the service would cut it now. In a pool larger than one page, the
    // place left by the removed photo must have been filled from the next.
    for (const auto &id : poolOf(0))
        if (expected.size() < perPage.toInt())
            expected.append(q(id));
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(shown.contains(q(shared)));
    EXPECT_FALSE(keptPool(0).contains(QStringLiteral("<photo id=\"") + q(shared)));
    EXPECT_EQ(keptPool(1), other);
}
