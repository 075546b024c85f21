// A user's sets, galleries and collections against the fake service: what is
// asked, what is kept, what reaches which receiver, and the failures.
#include "client/GRVflickrCollection.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "tests/client/ListsFixture.h"
#include "tools/fakeflickr/SearchMethods.h"

using namespace liststest;
using fakeflickr::Fault;
using peopletest::recordsOf;

namespace {

// Every outcome reaches a receiver under a name, and the tests compare that name exactly, so these
// strings have to match what the client reports letter for letter.
const QString kSets = QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID");
const QString kGalleries = QStringLiteral("flickrRetrieveGalleriesForUserID");
// The reported name is not the spelling of the method that is called: the tests call
// flickrRetrieveCollectionsForUserWithID and get their results under this text, which ends in
// WithUserID.
const QString kCollections = QStringLiteral("flickrRetrieveCollectionsForUserWithUserID");

// Adds to the shared fixture a set of known mix, so that a count of photos and videos together (5)
// can be told from a count of photos alone (3).
class ListsTest : public ListsFixture {
protected:
    // Makes the user's first set hold three photos and two videos of the user.
    std::string makeFirstSetThreePhotosAndTwoVideos()
    {
        std::string setID;
        // The identifier is copied out during the edit, so the caller gets a string of its own and
        // keeps no reference into the library once the edit is over.
        library->edit([&](fakeflickr::PhotoLibrary &lib) {
            fakeflickr::LibrarySet &set = lib.sets().front();
            setID = set.id;
            // The old members go first: the set then holds just what the loop picks, in library
            // order, and its front photo is the one the tests expect as the primary.
            set.photos.clear();
            int photos = 0, videos = 0;
            for (fakeflickr::LibraryPhoto &p : lib.photos()) {
                // Photos of other owners are passed over. The user's first three become photos,
                // the next two videos, and the sixth ends the loop. With fewer than five photos of
                // the user in the library the set would come out shorter, and the expected counts
                // of 5 and 3 would no longer hold.
                if (p.owner != kMe.toStdString())
                    continue;
                if (photos < 3) {
                    // The kind is changed on the library's own photo, not on a copy, so any other
                    // set or list showing the same photo sees the new kind too.
                    p.media = "photo";
                    ++photos;
                } else if (videos < 2) {
                    p.media = "video";
                    ++videos;
                } else {
                    break;
                }
                set.photos.push_back(p.id);
            }
        });
        return setID;
    }
};

// Reduces a result to its identifiers in the order listed. Comparing two such lists therefore
// checks order and repeats as well as membership.
QStringList galleryIDs(const QVariant &result)
{
    QStringList out;
    for (const auto &g : recordsOf<GRVflickrGallery>(result))
        out.append(g->galleryID());
    return out;
}

// Makes a second page necessary: the client asks for 500 galleries a page, so 501 is the smallest
// count that needs page 2, which then holds a single gallery.
class ManyGalleries : public ListsTest {
protected:
    fakeflickr::PhotoLibrary::Options libraryOptions() const override
    {
        // Starts from the base options and changes the one count, so everything else in the
        // library is as the other tests have it.
        auto o = ListsTest::libraryOptions();
        o.galleryCount = 501;
        return o;
    }
    QStringList libraryGalleryIDs() const
    {
        QStringList out;
        // The lock is held for the whole walk over the galleries, and the const view makes this a
        // plain read of the library.
        const auto lock = library->readLock();
        for (const auto &g : std::as_const(*library).galleries())
            out.append(QString::fromStdString(g.id));
        return out;
    }
};

} // namespace

// ---- words that are no UTF-8, and words of megabytes -------------------------------

// The service passes what its users wrote through as bytes: a title that is
// no UTF-8 is read with its bad bytes replaced, and a photo whose title,
// description and owner's name are a megabyte each (a reply of some three
// megabytes, more than one kept reply holds) is read whole. The list each
// stands in comes whole (the signed-in user's favourites, a contact's
// photos), without an error. A reply past the largest the client reads is
// an error, never an empty list.
TEST_F(ListsTest, APhotoOfBadBytesOrOfMegabytesCostsTheListNothing)
{
    fakeflickr::installPhotoSearch(server, library); // a person's photos
    std::string favourite, contactsPhoto, contact;
    library->edit([&](fakeflickr::PhotoLibrary &lib) {
        favourite = lib.favorites(kMe.toStdString()).at(0).first;
        // The loop has no break, so the test for an empty identifier is what keeps the first
        // match. The photo and its owner are taken in the same step, so the person asked about
        // below really owns the photo looked for.
        for (fakeflickr::LibraryPhoto &p : lib.photos()) {
            if (contactsPhoto.empty() && p.owner != kMe.toStdString() && p.isPublic) {
                contactsPhoto = p.id;
                contact = p.owner;
            }
        }
    });
    ASSERT_FALSE(contactsPhoto.empty());
    const auto person = GRVflickrUser::userWithUsername(QStringLiteral("contact"), QString(), QString(),
                                                        QString::fromStdString(contact), false, false, false,
                                                        false, QString());
    // Each field gets one leading letter of its own before this run of M's. The expected length is
    // therefore 1048576 + 1, and a title starting with TMMM cannot have come from the description
    // or the owner's name.
    const std::string megabyte(1024 * 1024, 'M');
    // In the first row the byte e9 is followed by a space, so it becomes one replacement character
    // and the space stays. The bytes ff and fe give one each, and c3 gives one while the 28 after
    // it survives as an opening bracket: four replacements in all. In the last row the title alone
    // is as long as the largest reply, so the markup around it takes the reply over the limit.
    const struct {
        const char *name;
        std::function<void(fakeflickr::LibraryPhoto &)> make;
        std::function<void(const GRVflickrPhoto &)> expect; // null: the list fails
    } photos[] = {
        {"a title that is no UTF-8", [](fakeflickr::LibraryPhoto &p) { p.title = "Caf\xe9 \xff\xfe\xc3\x28 ok"; },
         [](const GRVflickrPhoto &p) { EXPECT_EQ(p.title(), QStringLiteral("Caf\uFFFD \uFFFD\uFFFD\uFFFD( ok")); }},
        {"a title, description and owner's name of a megabyte each",
         [&](fakeflickr::LibraryPhoto &p) {
             p.title = "T" + megabyte;
             p.description = "D" + megabyte;
             p.ownerName = "O" + megabyte;
         },
         [&](const GRVflickrPhoto &p) {
             EXPECT_EQ(p.title().size(), qsizetype(megabyte.size() + 1));
             EXPECT_TRUE(p.title().startsWith(QStringLiteral("TMMM")));
             EXPECT_EQ(p.owner().size(), qsizetype(megabyte.size() + 1));
         }},
        {"a title past the largest reply",
         [&](fakeflickr::LibraryPhoto &p) { p.title = std::string(size_t(GRVflickr::kMaxReplyBytes), 'L'); }, nullptr},
    };
    int perPage = 10;
    for (const auto &photo : photos) {
        SCOPED_TRACE(photo.name);
        // Both photos are changed in one edit before either list is asked for. Rows build on each
        // other: the last row replaces the title only, so the long description and owner's name of
        // the row before are still there.
        library->edit([&](fakeflickr::PhotoLibrary &lib) {
            for (fakeflickr::LibraryPhoto &p : lib.photos())
                if (p.id == favourite || p.id == contactsPhoto)
                    photo.make(p);
        });
        // Another page size for each, so that no list is answered from what was kept.
        const QString perpage = QString::number(perPage++);
        // Built anew in each round because the calls refer to this round's page size. Each entry
        // also names the photo that has to turn up in its list.
        const struct {
            const char *name;
            std::function<void()> ask;
            std::string photo;
        } lists[] = {
            {"favourites", [&] { client->flickrRetrieveOurFavoritesWithItemsPerPage(perpage, QStringLiteral("1"), false); },
             favourite},
            {"a contact's photos",
             [&] { client->flickrImagesOfUser(person, QStringLiteral("3"), perpage, QStringLiteral("1"), false, false, false); },
             contactsPhoto},
        };
        for (const auto &list : lists) {
            SCOPED_TRACE(list.name);
            // The wait below counts results and errors since the last clearing, so an outcome left
            // from the list before would end it at once.
            delegate.results.clear();
            delegate.errors.clear();
            list.ask();
            ASSERT_TRUE(waitForOutcomes(delegate, 1));
            // The workers are let finish before the counts are read and before the next row edits
            // the same two photos.
            ASSERT_TRUE(client->waitForWorkers(20000));
            if (!photo.expect) {
                EXPECT_EQ(delegate.errors.size(), 1);
                EXPECT_TRUE(delegate.results.isEmpty());
                continue;
            }
            // The error's text is cut to 200 characters, as the texts in play here can be
            // megabytes long. Reading entry 0 through value() gives a default entry when there is
            // no error, where an index would fail.
            EXPECT_TRUE(delegate.errors.isEmpty()) << delegate.errors.value(0).value.toString().left(200).toStdString();
            ASSERT_FALSE(delegate.results.isEmpty());
            const auto shown = peopletest::photosOf(delegate.results.front().value);
            // A full page, 10 photos in the first round and 11 in the second, shows that the odd
            // photo took none of its neighbours with it.
            EXPECT_EQ(shown.size(), perpage.toInt());
            // The photo is looked for by identifier, since its place in the list is not part of
            // what is tested. The assertion after the search has to come before the iterator is
            // dereferenced.
            const auto at = std::find_if(shown.cbegin(), shown.cend(),
                                         [&](const auto &p) { return p->photoID().toStdString() == list.photo; });
            ASSERT_NE(at, shown.cend());
            photo.expect(**at);
        }
    }
}

// ---- sets -------------------------------------------------------------------

TEST_F(ListsTest, TheSetListBecomesRecordsThatCountPhotosAndVideosAndIsKept)
{
    // The set is given its mix before the first request. Done later, the edit would not show in
    // the calls that are answered from the kept list.
    const std::string firstSet = makeFirstSetThreePhotosAndTwoVideos();
    // The ampersand and the quotes have to be escaped in the reply, so getting them back unchanged
    // below shows that the client undoes the escaping.
    library->edit([](fakeflickr::PhotoLibrary &lib) { lib.sets().front().description = "Tom & \"Jerry\""; });

    client->flickrRetrievePhotoSetsForUserWithUserID(kMe); // null receiver: the client's delegate
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(delegate.results[0].name, kSets);
    EXPECT_TRUE(delegate.results[0].onMain);
    const auto sets = recordsOf<GRVflickrPhotoSet>(delegate.results[0].value);
    ASSERT_EQ(sets.size(), 3);
    {
        // The block limits the read lock to the comparison, so that it is not held while the
        // further requests below are made and answered.
        const auto lock = library->readLock();
        const fakeflickr::PhotoLibrary &lib = *library;
        for (int i = 0; i < sets.size(); ++i) {
            SCOPED_TRACE(i);
            const fakeflickr::LibrarySet &expected = lib.sets()[size_t(i)];
            // A set's primary is its first photo in the library, and the record's secret, server
            // and farm are expected to be that photo's.
            const fakeflickr::LibraryPhoto *primary = lib.photo(expected.photos.front());
            EXPECT_EQ(sets[i]->setID().toStdString(), expected.id);
            EXPECT_EQ(sets[i]->ownerID(), kMe);
            EXPECT_EQ(sets[i]->primary().toStdString(), primary->id);
            EXPECT_EQ(sets[i]->secret().toStdString(), primary->secret);
            EXPECT_EQ(sets[i]->server().toStdString(), primary->server);
            EXPECT_EQ(sets[i]->farm().toInt(), primary->farm);
            EXPECT_EQ(sets[i]->title().toStdString(), expected.title);
        }
    }
    EXPECT_EQ(sets[0]->setID().toStdString(), firstSet);
    // Three photos and two videos: this list counts both kinds. The collections call further down
    // reads the same set as 3.
    EXPECT_EQ(sets[0]->photoCount(), 5);
    EXPECT_EQ(sets[0]->setDescription(), QStringLiteral("Tom & \"Jerry\""));

    // Kept: the second call asks nothing.
    client->flickrRetrievePhotoSetsForUserWithUserID(kMe);
    // The delegate is never cleared in this test, so the awaited number grows by one with each
    // call, and the request counts are totals since the start as well.
    ASSERT_TRUE(waitForOutcomes(delegate, 2));
    EXPECT_EQ(countOf("flickr.photosets.getList"), 1u);
    EXPECT_EQ(recordsOf<GRVflickrPhotoSet>(delegate.results[1].value).size(), 3);

    // A kept list still showing a just-uploaded photo's placeholder secret is
    // fetched again, and the new reply replaces it.
    client->withCaches([](GRVReplyCaches &c) {
        // The planted text has one set titled old, while the service has three. Three records from
        // the next call can therefore only come from a new reply.
        c.store(GRVCache::retrievedSetsDictionary, kMe,
                QStringLiteral("<photosets>\n<photoset id=\"1\" primary=\"2\" secret=\"temporarySecret\" server=\"3\" "
                               "farm=\"4\" photos=\"1\" videos=\"0\">\n<title>old</title>\n</photoset>\n</photosets>\n"));
    });
    client->flickrRetrievePhotoSetsForUserWithUserID(kMe);
    ASSERT_TRUE(waitForOutcomes(delegate, 3));
    EXPECT_EQ(countOf("flickr.photosets.getList"), 2u);
    EXPECT_EQ(recordsOf<GRVflickrPhotoSet>(delegate.results[2].value).size(), 3);
    const auto kept = client->withCaches([](GRVReplyCaches &c) { return c.lookup(GRVCache::retrievedSetsDictionary, kMe); });
    // The entry has to be there before its text is looked at. Without this line a list that was
    // not kept at all would be dereferenced.
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->contains(QLatin1String("temporarySecret")));

    // The collections of a user without a pro account: the same sets, counting
    // their photos alone, from the kept set list.
    client->flickrRetrieveCollectionsForUserWithID(QString());
    ASSERT_TRUE(waitForOutcomes(delegate, 4));
    EXPECT_EQ(delegate.results[3].name, kCollections);
    // The records are read as sets, not as collections: without a pro account that is what the
    // collections call delivers, although it reports them under the collections name.
    const auto collected = recordsOf<GRVflickrPhotoSet>(delegate.results[3].value);
    ASSERT_EQ(collected.size(), 3);
    EXPECT_EQ(collected[0]->photoCount(), 3);
    EXPECT_EQ(collected[0]->ownerID(), kMe);
    EXPECT_EQ(countOf("flickr.collections.getList"), 0u);
    EXPECT_EQ(countOf("flickr.photosets.getList"), 2u);
    EXPECT_TRUE(delegate.errors.isEmpty());
}

TEST_F(ListsTest, SetListsAndTheirFailuresGoToTheCallersReceiver)
{
    struct Case {
        const char *name;
        // Without a fault the service answers normally. An empty error text then tells the checks
        // below to expect the list.
        std::optional<Fault> fault;
        QString error; // empty: a result
    };
    const Case cases[] = {
        {"a result", std::nullopt, QString()},
        {"no reply", Fault::drop(), QStringLiteral("noresponse")},
        {"a service error", Fault::serviceError(1, "User not found"), QStringLiteral("User not found")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first round keeps its list. Without this the later rounds would be answered from it,
        // and their faults would never be met.
        client->emptyRetrievedSetsCache();
        // A fault injected without a count stays in force, so the dropped reply of the second
        // round has to be lifted before the third sets its service error.
        server.clearFaults();
        if (c.fault)
            server.injectFault("flickr.photosets.getList", *c.fault);
        // A new receiver for each round, so its counts start from zero.
        Receiver dialog;
        client->flickrRetrievePhotoSetsForUserWithUserID(kMe, &dialog);
        ASSERT_TRUE(waitForOutcomes(dialog, 1));
        ASSERT_TRUE(client->waitForWorkers(20000));
        // Runs the event loop a little longer, so that an outcome sent to the client's delegate by
        // mistake would have arrived before that delegate is found untouched.
        testsupport::spin(50);
        EXPECT_EQ(delegate.outcomes(), 0);
        if (c.error.isEmpty()) {
            ASSERT_EQ(dialog.results.size(), 1);
            EXPECT_EQ(recordsOf<GRVflickrPhotoSet>(dialog.results[0].value).size(), 3);
            EXPECT_TRUE(dialog.errors.isEmpty());
        } else {
            EXPECT_TRUE(dialog.results.isEmpty());
            ASSERT_EQ(dialog.errors.size(), 1);
            EXPECT_EQ(dialog.errors[0].name, kSets);
            EXPECT_EQ(dialog.errors[0].value.toString(), c.error);
            EXPECT_TRUE(dialog.errors[0].onMain);
            // Nothing is kept of a failure.
            EXPECT_FALSE(client->withCaches(
                [](GRVReplyCaches &cache) { return cache.lookup(GRVCache::retrievedSetsDictionary, kMe); }));
        }
    }

    // A receiver gone before its list arrives hears nothing, and nobody else does.
    {
        auto gone = std::make_unique<Receiver>();
        client->flickrRetrievePhotoSetsForUserWithUserID(kMe, gone.get());
        gone.reset();
        // The request is let run to its end and the event loop is spun after it. Had the outcome
        // fallen back to the client's delegate, it would now be counted there.
        ASSERT_TRUE(client->waitForWorkers(20000));
        testsupport::spin(100);
        EXPECT_EQ(delegate.outcomes(), 0);
    }
}

// ---- galleries --------------------------------------------------------------

TEST_F(ManyGalleries, AllPagesArriveAsOneListPageOneFirstAndAreKept)
{
    Receiver dialog;
    client->flickrRetrieveGalleriesForUserID(QString(), &dialog); // the signed-in user
    ASSERT_TRUE(waitForOutcomes(dialog, 1));
    const auto requests = server.requestsFor("flickr.galleries.getList");
    // 501 galleries at 500 a page make two requests. The loop checks that they went out in page
    // order, index 0 asking for page 1, and that the empty user identifier was replaced by the
    // signed-in user's.
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].param("page"), std::to_string(i + 1));
        EXPECT_EQ(requests[i].param("per_page"), "500");
        EXPECT_EQ(requests[i].param("user_id"), kMe.toStdString());
    }
    ASSERT_EQ(dialog.results.size(), 1);
    EXPECT_EQ(dialog.results[0].name, kGalleries);
    // The comparison is of ordered lists, so a second page put before the first would fail here
    // even with every gallery present.
    EXPECT_EQ(galleryIDs(dialog.results[0].value), libraryGalleryIDs());
    EXPECT_EQ(delegate.outcomes(), 0);

    // The first gallery's fields.
    const auto first = recordsOf<GRVflickrGallery>(dialog.results[0].value).front();
    {
        const auto lock = library->readLock();
        const fakeflickr::PhotoLibrary &lib = *library;
        const fakeflickr::LibraryGallery &g = lib.galleries().front();
        const fakeflickr::LibraryPhoto *primary = lib.photo(g.photos.front().first);
        EXPECT_EQ(first->title().toStdString(), g.title);
        EXPECT_EQ(first->numberOfItemsInGallery(), qint64(g.photos.size()));
        // The address is made up of the service's base, the gallery's owner and its identifier.
        EXPECT_EQ(first->url().toStdString(), server.baseUrl() + "/photos/" + g.owner + "/galleries/" + g.id + "/");
        EXPECT_EQ(first->primaryPhotoID().toStdString(), primary->id);
        EXPECT_EQ(first->primaryPhotoServer().toStdString(), primary->server);
        EXPECT_EQ(first->primaryPhotoFarm().toInt(), primary->farm);
        EXPECT_EQ(first->primaryPhotoSecret().toStdString(), primary->secret);
        // Qt treats a null string and an empty one as equal here, so this checks that there is no
        // text, not which of the two it is.
        EXPECT_EQ(first->galleryDescription(), QStringLiteral(""));
    }

    // Kept: asked again, nothing is sent.
    client->flickrRetrieveGalleriesForUserID(kMe, &dialog);
    // The first call passed an empty identifier and this one passes the user's own. Both have to
    // lead to the same kept entry, or two more requests would be counted.
    ASSERT_TRUE(waitForOutcomes(dialog, 2));
    EXPECT_EQ(server.requestsFor("flickr.galleries.getList").size(), 2u);
    EXPECT_EQ(galleryIDs(dialog.results[1].value), libraryGalleryIDs());
}

TEST_F(ManyGalleries, AListWithoutItsSecondPageIsShownButNotKept)
{
    // Page 1 answers, page 2 gets no reply (the second request of the method).
    std::atomic<int> calls{0};
    const auto original = library;
    fakeflickr::MethodSpec flaky;
    flaky.handler = [&, original](const fakeflickr::MethodCall &c) {
        fakeflickr::Reply r;
        // Requests 1 and 2 belong to the first call, 3 and 4 to the second. Only number 2 is
        // spoiled, so the first call loses its page 2 and the second gets both pages.
        if (++calls == 2) {
            r.status = 200;
            r.body = "<html>gateway</html>"; // no service reply: taken as none
            return r;
        }
        r.body = fakeflickr::rspOk(original->galleryList(kMe.toStdString(), c.intParam("page", 1),
                                                         c.intParam("per_page", 100), c.server.baseUrl()));
        return r;
    };
    server.setMethod("flickr.galleries.getList", flaky);

    Receiver dialog;
    client->flickrRetrieveGalleriesForUserID(kMe, &dialog);
    ASSERT_TRUE(waitForOutcomes(dialog, 1));
    ASSERT_EQ(dialog.results.size(), 1);
    // Page 1 alone: the first 500 identifiers, with the 501st missing.
    EXPECT_EQ(galleryIDs(dialog.results[0].value), libraryGalleryIDs().mid(0, 500));
    // Keeping the short list would hide the missing gallery from later calls, since a kept list is
    // answered without a request.
    EXPECT_FALSE(client->withCaches([](GRVReplyCaches &c) { return c.lookup(GRVCache::galleriesListDict, kMe); }));

    // The next call asks again, and keeps the whole list.
    client->flickrRetrieveGalleriesForUserID(kMe, &dialog);
    ASSERT_TRUE(waitForOutcomes(dialog, 2));
    EXPECT_EQ(calls.load(), 4);
    EXPECT_EQ(galleryIDs(dialog.results[1].value), libraryGalleryIDs());
    EXPECT_TRUE(client->withCaches([](GRVReplyCaches &c) { return c.lookup(GRVCache::galleriesListDict, kMe); }));
    // No worker may still be asking when the test returns, because the handler refers to the
    // counter on this test's stack.
    ASSERT_TRUE(client->waitForWorkers(20000));
}

TEST_F(ListsTest, AFailedGalleryListIsToldToTheClientFirstThenTheCallerGetsAnEmptyList)
{
    struct Case {
        const char *name;
        Fault fault;
        QString error;
    };
    const Case cases[] = {
        {"no reply", Fault::drop(), QStringLiteral("noresponse")},
        {"a service error", Fault::serviceError(1, "User not found"), QStringLiteral("User not found")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.injectFault("flickr.galleries.getList", c.fault);
        delegate.results.clear();
        delegate.errors.clear();
        // The order list mixes errors and results, so it needs clearing along with the other two,
        // or the second case would still see the entries of the first.
        delegate.order.clear();
        // The client's own delegate as the caller: the order of the two is seen in one place.
        client->flickrRetrieveGalleriesForUserID(kMe);
        // A single failed call makes two outcomes here, the error and then the empty result, as
        // the client's delegate is also the caller.
        ASSERT_TRUE(waitForOutcomes(delegate, 2));
        EXPECT_EQ(delegate.order, QList<QString>({QStringLiteral("error ") + kGalleries, QStringLiteral("result ") + kGalleries}));
        EXPECT_EQ(delegate.errors[0].value.toString(), c.error);
        EXPECT_TRUE(delegate.results[0].value.toList().isEmpty());

        // Another caller: the error still goes to the client's delegate, the empty list to the caller.
        Receiver dialog;
        client->flickrRetrieveGalleriesForUserID(kMe, &dialog);
        ASSERT_TRUE(waitForOutcomes(dialog, 1));
        // Two outcomes from the call before and one error from this one make 3. The fault is still
        // in force, and since nothing was kept the second call does reach the service.
        ASSERT_TRUE(waitForOutcomes(delegate, 3));
        EXPECT_TRUE(dialog.errors.isEmpty());
        ASSERT_EQ(dialog.results.size(), 1);
        EXPECT_TRUE(dialog.results[0].value.toList().isEmpty());
        EXPECT_EQ(delegate.errors.size(), 2);
        // Nothing kept.
        EXPECT_FALSE(client->withCaches([](GRVReplyCaches &cache) { return cache.lookup(GRVCache::galleriesListDict, kMe); }));
    }
}

TEST_F(ListsTest, GalleriesWithoutPrimaryOrDescriptionAndUsersWithoutGalleries)
{
    library->edit([](fakeflickr::PhotoLibrary &lib) {
        // A gallery without photos has no primary to name, so its four primary fields are expected
        // to be null and not merely empty.
        lib.galleries()[0].photos.clear();
        lib.galleries()[1].description = "Black & white";
    });
    client->flickrRetrieveGalleriesForUserID(kMe);
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    const auto galleries = recordsOf<GRVflickrGallery>(delegate.results[0].value);
    ASSERT_EQ(galleries.size(), 2);
    EXPECT_TRUE(galleries[0]->primaryPhotoID().isNull());
    EXPECT_TRUE(galleries[0]->primaryPhotoServer().isNull());
    EXPECT_TRUE(galleries[0]->primaryPhotoFarm().isNull());
    EXPECT_TRUE(galleries[0]->primaryPhotoSecret().isNull());
    EXPECT_EQ(galleries[0]->numberOfItemsInGallery(), 0);
    EXPECT_EQ(galleries[0]->galleryDescription(), QStringLiteral(""));
    EXPECT_EQ(galleries[1]->galleryDescription(), QStringLiteral("Black & white")); // decoded once
    EXPECT_FALSE(galleries[1]->primaryPhotoID().isEmpty());

    // A contact without galleries: the empty text is kept, and asked again
    // within a day nothing is sent.
    const QString contact = QStringLiteral("36140000@N00");
    for (int round = 1; round <= 2; ++round) {
        client->flickrRetrieveGalleriesForUserID(contact);
        // The user's own list was outcome 1, so the rounds wait for 2 and 3. Only the first round
        // sends a request, which makes two in all with the user's own.
        ASSERT_TRUE(waitForOutcomes(delegate, 1 + round));
        EXPECT_TRUE(delegate.results.last().value.toList().isEmpty());
    }
    EXPECT_EQ(countOf("flickr.galleries.getList"), 2u);
    // Text that is kept but empty differs from no entry at all: it records that the contact has no
    // galleries, whereas after a failure the lookup finds nothing.
    EXPECT_EQ(client->withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::galleriesListDict, contact); }),
              std::optional<QString>(QStringLiteral("")));

    // A day later the contact's list is asked for again; the user's own is still kept.
    platform::clock::setOffsetForTesting(86401);
    client->flickrRetrieveGalleriesForUserID(contact);
    ASSERT_TRUE(waitForOutcomes(delegate, 4));
    EXPECT_EQ(countOf("flickr.galleries.getList"), 3u);
    client->flickrRetrieveGalleriesForUserID(kMe);
    ASSERT_TRUE(waitForOutcomes(delegate, 5));
    EXPECT_EQ(countOf("flickr.galleries.getList"), 3u);
    EXPECT_EQ(recordsOf<GRVflickrGallery>(delegate.results.last().value).size(), 2);
}

// ---- collections ------------------------------------------------------------

TEST_F(ListsTest, AProAccountsCollectionsHoldTheirSetsAndASetNotInTheListDoesNotFail)
{
    fakeflickr::PeopleDirectory directory = fakeflickr::PeopleDirectory::demo();
    for (auto &person : directory.people)
        if (person.nsid == kMe.toStdString())
            person.isPro = true;
    // The directory has to be in place before the user's record is fetched, since the client
    // learns from that record whether the account is pro.
    installDirectory(directory);
    fetchOurRecord();
    ASSERT_TRUE(client->authorizedUser()->isPro());
    makeFirstSetThreePhotosAndTwoVideos();
    // The collection now names a fourth set that the user's set list does not have.
    library->edit([](fakeflickr::PhotoLibrary &lib) { lib.collections().front().sets.push_back("72157999999999999"); });

    Receiver dialog;
    client->flickrRetrieveCollectionsForUserWithID(QString(), &dialog);
    ASSERT_TRUE(waitForOutcomes(dialog, 1));
    ASSERT_EQ(dialog.results.size(), 1);
    EXPECT_EQ(dialog.results[0].name, kCollections);
    const auto collections = recordsOf<GRVflickrCollection>(dialog.results[0].value);
    ASSERT_EQ(collections.size(), 1);
    const auto &c = collections[0];
    EXPECT_EQ(c->title(), QStringLiteral("Everything of glimmora tester"));
    EXPECT_EQ(c->collectionDescription(), QStringLiteral("Every set, in one place & in order"));
    EXPECT_EQ(c->iconLargeURL().toStdString(), server.baseUrl() + "/images/collection_default_l.gif");
    EXPECT_FALSE(c->collectionID().isEmpty());
    const auto items = recordsOf<GRVflickrPhotoSet>(c->containingItems());
    // Three sets from the list and the unknown one, which is kept in its place at the end with its
    // identifier and the user as owner.
    ASSERT_EQ(items.size(), 4);
    const auto lock = library->readLock();
    const fakeflickr::PhotoLibrary &lib = *library;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(items[i]->setID().toStdString(), lib.sets()[size_t(i)].id);
    // The set holds five items, but within a collection its two videos are left out of the count.
    EXPECT_EQ(items[0]->photoCount(), 3); // photos alone
    EXPECT_EQ(items[0]->title().toStdString(), lib.sets()[0].title);
    EXPECT_FALSE(items[0]->secret().isEmpty());
    EXPECT_EQ(items[3]->setID(), QStringLiteral("72157999999999999"));
    EXPECT_EQ(items[3]->ownerID(), kMe);
    EXPECT_EQ(countOf("flickr.collections.getList"), 1u);
}

TEST_F(ListsTest, CollectionsWithoutASetListReportTheSetError)
{
    // Only the set list is lost. The error then carries the name of the set list and a fixed text,
    // not the collections name or the noresponse that the set list's own caller would get.
    server.injectFault("flickr.photosets.getList", Fault::drop());
    Receiver dialog;
    client->flickrRetrieveCollectionsForUserWithID(kMe, &dialog);
    ASSERT_TRUE(waitForOutcomes(dialog, 1));
    EXPECT_TRUE(dialog.results.isEmpty());
    ASSERT_EQ(dialog.errors.size(), 1);
    EXPECT_EQ(dialog.errors[0].name, kSets);
    EXPECT_EQ(dialog.errors[0].value.toString(), QStringLiteral("error retrieving sets or collections"));
    ASSERT_TRUE(client->waitForWorkers(20000));
    // Unlike a failed gallery list, this error goes to the caller alone.
    EXPECT_EQ(delegate.outcomes(), 0);
}
