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
    void SetUp() override
    {
        ListsFixture::SetUp();
        fakeflickr::installOrganiseMethods(server, library);
    }

    // Records of library photos as a list reply gives them, in the order given.
    Photos photoRecords(const std::vector<std::string> &ids)
    {
        std::string page;
        {
            const auto lock = library->readLock();
            std::vector<const fakeflickr::LibraryPhoto *> photos;
            for (const std::string &id : ids)
                photos.push_back(std::as_const(*library).photo(id));
            page = fakeflickr::PhotoLibrary::photoPage(photos, 1, int(photos.size()), server.baseUrl());
        }
        const Photos out = photosOf(client->parsePhotoQuery(q(fakeflickr::rspOk(page))));
        EXPECT_EQ(out.size(), qsizetype(ids.size()));
        return out;
    }
    // The first n photos of the signed-in user (own == true) or of other people.
    std::vector<std::string> libraryPhotos(size_t n, bool own)
    {
        std::vector<std::string> out;
        const auto lock = library->readLock();
        for (const auto &p : std::as_const(*library).photos())
            if (out.size() < n && (p.owner == kMe.toStdString()) == own && p.isPublic)
                out.push_back(p.id);
        EXPECT_EQ(out.size(), n);
        return out;
    }

    std::optional<QString> cached(GRVCache cache, const QString &key)
    {
        return client->withCaches([&](GRVReplyCaches &c) { return c.lookup(cache, key); });
    }
    void store(GRVCache cache, const QString &key, const QString &text)
    {
        client->withCaches([&](GRVReplyCaches &c) { c.store(cache, key, text); });
    }
    QStringList marks(QStringList GRVReplyCaches::*list)
    {
        return client->withCaches([&](GRVReplyCaches &c) { return c.*list; });
    }

    // Every request of the method went by POST.
    void expectAllPost(const std::string &method)
    {
        for (const auto &r : server.requestsFor(method))
            EXPECT_EQ(r.httpMethod, "POST") << method;
    }

    // The signed-in user's set list, fetched and kept as at launch.
    void keepSetList()
    {
        Receiver lists;
        client->flickrRetrievePhotoSetsForUserWithUserID(kMe, &lists);
        ASSERT_TRUE(waitForOutcomes(lists, 1));
        ASSERT_TRUE(cached(GRVCache::retrievedSetsDictionary, kMe));
    }
    // The sets the client reports now (from the kept list when there is one).
    QList<std::shared_ptr<GRVflickrPhotoSet>> reportedSets()
    {
        Receiver lists;
        client->flickrRetrievePhotoSetsForUserWithUserID(kMe, &lists);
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
    platform::UserDefaults::standard().setObject(QStringLiteral("50"), QStringLiteral("itemsPerPage"));
    struct Case {
        const char *name;
        bool emptyList; // the kept list shows a user without sets
    };
    for (const Case &c : {Case{"a list with sets", false}, Case{"a list without sets", true}}) {
        SCOPED_TRACE(c.name);
        keepSetList();
        if (c.emptyList)
            store(GRVCache::retrievedSetsDictionary, kMe,
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                                 "<photosets cancreate=\"1\" />\n</rsp>\n"));
        const int setsBefore = int(reportedSets().size());
        const Photos photo = photoRecords(libraryPhotos(1, true));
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
            const auto lock = library->readLock();
            const auto *held = std::as_const(*library).set(set->setID().toStdString());
            ASSERT_TRUE(held);
            EXPECT_EQ(q(held->title), title);
            EXPECT_EQ(held->photos, std::vector<std::string>{photo[0]->photoID().toStdString()});
        }

        // The kept list shows it, read back as typed, without asking the service again.
        const size_t listReads = server.requestsFor("flickr.photosets.getList").size();
        const auto sets = reportedSets();
        EXPECT_EQ(server.requestsFor("flickr.photosets.getList").size(), listReads);
        ASSERT_EQ(sets.size(), c.emptyList ? 1 : setsBefore + 1);
        EXPECT_EQ(sets[0]->setID(), set->setID());
        EXPECT_EQ(sets[0]->title(), title);
        EXPECT_EQ(sets[0]->setDescription(), QStringLiteral("A \"quoted\" description"));

        // Its one page is kept, and the photo is marked as put into it.
        const auto page = cached(GRVCache::setCacheDict, replytext::pageKey(set->setID(), u"50", 1));
        ASSERT_TRUE(page);
        EXPECT_EQ(photosOf(client->parsePhotoQuery(*page)).size(), 1);
        EXPECT_TRUE(page->contains(QStringLiteral(" total=\"1\"")));
        EXPECT_TRUE(marks(&GRVReplyCaches::addedSetArray).contains(photo[0]->photoID() + QStringLiteral(", ") + set->setID()));
    }
}

TEST_F(OrganiseTest, AFailedSetCreationIsToldToTheClientsDelegateOnly)
{
    const Photos photo = photoRecords(libraryPhotos(1, true));
    struct Case {
        const char *name;
        std::optional<Fault> fault;
        std::string reply; // in place of the service's, when not empty
        QString error;     // "" for no report at all
    };
    const Case cases[] = {
        {"a refusal", Fault::serviceError(2, "Photo not found"), "", QStringLiteral("Photo not found")},
        {"a reply without a set", std::nullopt, "<photoset />\n",
         platform::localized("UnknownErrSetCreate")},
        {"no reply", Fault::drop(), "", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        delegate.errors.clear();
        if (c.fault)
            server.injectFault("flickr.photosets.create", *c.fault);
        if (!c.reply.empty())
            server.setMethodReply("flickr.photosets.create", c.reply);
        Receiver dialog;
        client->flickrCreatePhotoSetWithTitle(QStringLiteral("New"), QString(), photo[0], &dialog);
        ASSERT_TRUE(client->waitForWorkers(20000));
        testsupport::spin(30);
        EXPECT_EQ(dialog.outcomes(), 0);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(delegate.errors.isEmpty());
        } else {
            ASSERT_EQ(delegate.errors.size(), 1);
            EXPECT_EQ(delegate.errors[0].name, kCreateSet);
            EXPECT_EQ(delegate.errors[0].value.toString(), c.error);
        }
    }
}

TEST_F(OrganiseTest, AGalleryMadeFromTwentyPhotosHoldsAndKeepsTheFirstEighteen)
{
    keepGalleryList();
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
    EXPECT_EQ(photosOf(parsed)[17]->photoID(), photos[17]->photoID());
    EXPECT_EQ(peopletest::pagingOf(parsed).last(), QStringLiteral("18"));
}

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
    EXPECT_TRUE(cached(GRVCache::galleriesContentsDict, one[0]->galleryID()));

    // The follow-up refused: the gallery holds its primary photo alone, and
    // what it holds is read from the service when next asked for.
    server.injectFault("flickr.galleries.editPhotos", Fault::serviceError(5, "Too many photos"));
    client->flickrCreateGalleryWithTitle(QStringLiteral("Three"), QString(), photos, &dialog);
    ASSERT_TRUE(waitForOutcomes(dialog, 2));
    const auto galleries = recordsOf<GRVflickrGallery>(dialog.results[1].value);
    ASSERT_EQ(galleries.size(), 2);
    EXPECT_EQ(galleries[0]->title(), QStringLiteral("Three"));
    EXPECT_EQ(galleries[0]->numberOfItemsInGallery(), 1);
    EXPECT_EQ(galleries[1]->galleryID(), one[0]->galleryID());
    EXPECT_FALSE(cached(GRVCache::galleriesContentsDict, galleries[0]->galleryID()));

    // A refused creation is told to the client's delegate.
    server.injectFault("flickr.galleries.create", Fault::drop());
    client->flickrCreateGalleryWithTitle(QStringLiteral("Four"), QString(), photos, &dialog);
    ASSERT_TRUE(waitForOutcomes(delegate, 1));
    EXPECT_EQ(delegate.errors[0].name, kCreateGallery);
    EXPECT_EQ(delegate.errors[0].value.toString(), QStringLiteral("noresponse"));
    EXPECT_EQ(dialog.outcomes(), 2);
}

TEST_F(OrganiseTest, TheServiceTakesChangesOnlyByPost)
{
    const Photos photo = photoRecords(libraryPhotos(1, true));
    std::optional<QString> reply;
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
