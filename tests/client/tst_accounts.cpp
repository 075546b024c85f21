// One account's operations after the account changed: a read or an edit asked
// for by account A whose reply arrives after A signed out and B signed in
// must reach neither B's caches, nor B's delegate, nor the saved settings.
#include "client/GRVReplyCaches.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/client/ListsFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/ActivityMethods.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/ListFixtures.h"
#include "tools/fakeflickr/OrganiseMethods.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using liststest::kMe;
using testsupport::waitFor;

namespace {

// Account B: a contact of A in the fake's directory.
const QString kOther = QStringLiteral("36140000@N00");

// A's slow replies wait until B has signed in, when the test releases them;
// this is only the bound of their wait.
constexpr int kSlowReplyMs = 120000;

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// One operation of account A: the service method whose reply is slow, the
// result name it reports under, and the call (`which` picks one of two
// subjects, so that an edit can be made twice).
struct Operation {
    const char *method;
    QString resultName;
    std::function<void(GRVflickr &, int which)> call;
};

// The names of what the caches hold: every cache holding a text or an entry,
// and the marks of the account's additions and its raw tags. The user-name
// look-ups are no account's own and are left out.
QStringList listsHeld(const GRVReplyCaches &c)
{
    QStringList held;
    for (const GRVCacheSpec &spec : grvCacheSpecs()) {
        bool holds = false;
        switch (spec.shape) {
        case GRVCacheSpec::Shape::Text: holds = c.text(spec.id).has_value(); break;
        case GRVCacheSpec::Shape::Dict:
        case GRVCacheSpec::Shape::NullableDict: holds = !c.keys(spec.id).isEmpty(); break;
        case GRVCacheSpec::Shape::DictOfDicts: holds = !c.allNested(spec.id).isEmpty(); break;
        }
        if (holds)
            held.append(QString::fromLatin1(spec.field));
    }
    if (!c.addedFavoritesArray.isEmpty())
        held.append(QStringLiteral("addedFavoritesArray"));
    if (!c.addedSetArray.isEmpty())
        held.append(QStringLiteral("addedSetArray"));
    if (!c.addedToGroupArray.isEmpty())
        held.append(QStringLiteral("addedToGroupArray"));
    if (c.rawTagsKeyedAfterCleanTags)
        held.append(QStringLiteral("rawTagsKeyedAfterCleanTags"));
    return held;
}

// The same of a saved "flickrSettings" record.
QStringList listsSaved(const QVariantMap &settings)
{
    QStringList held;
    for (const GRVCacheSpec &spec : grvCacheSpecs()) {
        const QString field = QString::fromLatin1(spec.field);
        const QVariant value = settings.value(field).toMap().value(field);
        if (value.isValid() && !(value.typeId() == QMetaType::QVariantMap && value.toMap().isEmpty()))
            held.append(field);
    }
    for (const char *marks : {"cachedAddedFavs", "cachedAddedSets", "addedToGroupArray"})
        if (!settings.value(QString::fromLatin1(marks)).toList().isEmpty())
            held.append(QString::fromLatin1(marks));
    return held;
}

class AccountSwitchTest : public liststest::ListsFixture {
protected:
    void SetUp() override
    {
        ListsFixture::SetUp();
        fakeflickr::installUserPhotoMethods(server, library);
        fakeflickr::installActivityMethods(server, library);
        fakeflickr::installPhotoDetails(server, library);
        fakeflickr::installOrganiseMethods(server, library);
    }

    QStringList heard() const
    {
        QStringList out;
        for (const auto &h : delegate.results)
            out.append(QStringLiteral("result ") + h.name);
        for (const auto &h : delegate.errors)
            out.append(QStringLiteral("error ") + h.name + QStringLiteral(": ") + h.value.toString());
        return out;
    }
    QStringList cachesHeld() const
    {
        return client->withCaches([](const GRVReplyCaches &c) { return listsHeld(c); });
    }
    void settle()
    {
        ASSERT_TRUE(client->waitForWorkers(60000));
        testsupport::spin(30);
    }

    // Each operation alone, with no change of account: it reports under its
    // name and keeps something, so the switch below has something to lose.
    // The caches are emptied again afterwards.
    void expectEachReportsAndKeeps(const std::vector<Operation> &operations)
    {
        for (const Operation &op : operations) {
            SCOPED_TRACE(op.method);
            op.call(*client, 0);
            ASSERT_TRUE(waitFor([&] { return delegate.outcomes() > 0; }, 20000));
            settle();
            EXPECT_TRUE(delegate.errors.isEmpty()) << heard().join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(std::any_of(delegate.results.cbegin(), delegate.results.cend(),
                                    [&](const liststest::Heard &h) { return h.name == op.resultName; }))
                << heard().join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(cachesHeld().isEmpty());
            client->withCaches([](GRVReplyCaches &c) { c.emptyAccountLists(); });
            delegate.results.clear();
            delegate.errors.clear();
        }
    }

    // Starts every operation with a slow reply, signs A out and B in before
    // any reply comes, then lets the replies arrive.
    void runAcrossASwitch(const std::vector<Operation> &operations)
    {
        server.clearLog();
        for (const Operation &op : operations)
            server.injectFault(op.method, fakeflickr::Fault::delay(kSlowReplyMs), 1);
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        for (const Operation &op : operations)
            op.call(*client, 1);
        ASSERT_TRUE(waitFor(
            [&] {
                return std::all_of(operations.cbegin(), operations.cend(),
                                   [&](const Operation &op) { return !server.requestsFor(op.method).empty(); });
            },
            60000));

        // B's profile is not to be had, so nothing B does fills B's caches:
        // whatever they hold at the end came from A.
        server.injectFault("flickr.people.getInfo", fakeflickr::Fault::drop());
        client->deAuthorize();
        signInPages->setAccount({kOther.toStdString(), "contact 1", "Ada Lovelace"});
        client->handleGetFlickrOAuthURL(browser.signInUpToTheCallback(*client));
        ASSERT_TRUE(waitFor([&] { return client->isAuthorized() && client->userID() == kOther; }, 60000));
        ASSERT_LT(sinceAsked.elapsed(), kSlowReplyMs) << "B signed in only after A's replies could arrive";
        server.releaseDelayedReplies();
        settle();

        // What A's operations asked after the switch did not go out in B's
        // name: B's own profile is all that B's token signed.
        const std::string tokenOfB = client->session()->authToken.key().toStdString();
        for (const fakeflickr::LoggedRequest &r : server.requestsFor("/services/rest")) {
            const auto header = r.oauth.find("oauth_token");
            const std::string token = header != r.oauth.end() ? header->second : r.param("oauth_token");
            if (token == tokenOfB) {
                EXPECT_EQ(r.param("method"), "flickr.people.getInfo");
            }
        }
    }

    // Nothing of A in B's window, caches or saved settings.
    void expectNothingOfA()
    {
        // B's own account check fails (its profile is not to be had) and
        // says so; nothing else is heard.
        QStringList heardOfA = heard();
        heardOfA.removeAll(QStringLiteral("error flickrCheckSignIn: noresponse"));
        EXPECT_EQ(heardOfA, QStringList());
        EXPECT_EQ(cachesHeld(), QStringList());
        // What the quit saves.
        client->writeFlickrSettingsToUserDefaults();
        platform::UserDefaults::standard().synchronize();
        const QVariantMap saved = platform::plist::readFile(platform::folders::defaultsFile())
                                      .value_or(QVariant())
                                      .toMap()
                                      .value(QStringLiteral("flickrSettings"))
                                      .toMap();
        EXPECT_EQ(saved.value(QStringLiteral("ournsid")).toString(), kOther);
        EXPECT_EQ(listsSaved(saved), QStringList());
    }

    peopletest::SignInBrowser browser;
};

} // namespace

TEST_F(AccountSwitchTest, AReadOfTheLastAccountReachesNothingOfTheNext)
{
    const QString setID = q(library->sets().at(0).id);
    const QString groupID = q(library->groups().at(1).nsid);
    const QString galleryID = q(library->galleries().at(1).id);
    const QString photoID = q(libraryPhotos(1, true).at(0));
    const auto me = GRVflickrUser::userWithUsername(QStringLiteral("me"), QString(), QString(), kMe, false, false,
                                                    false, false, QString());
    const std::vector<Operation> reads = {
        {"flickr.contacts.getList", QStringLiteral("flickrRetrieveContacts"),
         [](GRVflickr &c, int) { c.flickrRetrieveContacts(); }},
        {"flickr.contacts.getPublicList", QStringLiteral("flickrRetrieveContactsForUser"),
         [](GRVflickr &c, int) { c.flickrRetrieveContactsForUser(kOther); }},
        {"flickr.groups.pools.getGroups", QStringLiteral("flickrRetrieveOurGroups"),
         [](GRVflickr &c, int) { c.flickrRetrieveOurGroups(); }},
        {"flickr.people.getPublicGroups", QStringLiteral("flickrRetrieveGroupsForUser"),
         [](GRVflickr &c, int) { c.flickrRetrieveGroupsForUser(kOther); }},
        {"flickr.people.getInfo", QStringLiteral("flickrUserWithUsername"),
         [](GRVflickr &c, int) { c.flickrUserWithUsernameOrUserID(QString(), kOther); }},
        {"flickr.photosets.getList", QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID"),
         [](GRVflickr &c, int) { c.flickrRetrievePhotoSetsForUserWithUserID(kMe); }},
        {"flickr.galleries.getList", QStringLiteral("flickrRetrieveGalleriesForUserID"),
         [](GRVflickr &c, int) { c.flickrRetrieveGalleriesForUserID(kMe); }},
        {"flickr.photos.getRecent", QStringLiteral("flickrRecentPhotos"),
         [](GRVflickr &c, int) { c.flickrRecentPhotos(QStringLiteral("30"), QStringLiteral("1"), false); }},
        {"flickr.photos.search", QStringLiteral("flickrImagesOfUser"),
         [me](GRVflickr &c, int) {
             c.flickrImagesOfUser(me, QString(), QStringLiteral("100"), QStringLiteral("1"), false, false, false);
         }},
        {"flickr.photosets.getPhotos", QStringLiteral("flickrRetrievePhotosOfPhotoSet"),
         [setID](GRVflickr &c, int) {
             c.flickrRetrievePhotosOfPhotoSet(GRVflickrPhotoSet::photoSetWithSetID(setID), QStringLiteral("100"),
                                              QStringLiteral("1"), false);
         }},
        {"flickr.favorites.getList", QStringLiteral("flickrRetrieveOurFavoritesWithItemsPerPage"),
         [](GRVflickr &c, int) {
             c.flickrRetrieveOurFavoritesWithItemsPerPage(QStringLiteral("20"), QStringLiteral("1"), false);
         }},
        {"flickr.interestingness.getList", QStringLiteral("flickrInterestingImagesForDate"),
         [](GRVflickr &c, int) {
             c.flickrInterestingImagesForDate(QStringLiteral("2021-06-01"), QStringLiteral("100"), QStringLiteral("1"),
                                              false);
         }},
        {"flickr.groups.pools.getPhotos", QStringLiteral("flickrRetrievePhotosOfGroup"),
         [groupID](GRVflickr &c, int) {
             c.flickrRetrievePhotosOfGroup(GRVflickrGroup::groupWithID(groupID, QStringLiteral("g"), QString(), QString()),
                                           QStringLiteral("100"), QStringLiteral("1"));
         }},
        {"flickr.galleries.getPhotos", QStringLiteral("flickrRetrievePhotosOfGallery"),
         [galleryID](GRVflickr &c, int) { c.flickrRetrievePhotosOfGallery(galleryID); }},
        {"flickr.tags.getHotList", QStringLiteral("flickrRetrieveWeeklyHotTagsWithDelegate"),
         [](GRVflickr &c, int) { c.flickrRetrieveWeeklyHotTagsWithDelegate(); }},
        {"flickr.tags.getListUserRaw", QStringLiteral("flickrRetrieveAllOurTags"),
         [](GRVflickr &c, int) { c.flickrRetrieveAllOurTags(); }},
        {"flickr.activity.userPhotos", QStringLiteral("flickrRecentlyUpdatedUserPhotosWithTimeframe"),
         [](GRVflickr &c, int) {
             c.flickrRecentlyUpdatedUserPhotosWithTimeframe(QStringLiteral("10000d"), QStringLiteral("50"),
                                                            QStringLiteral("1"));
         }},
        {"flickr.photos.getContactsPhotos", QStringLiteral("flickrRecentPhotosOfContacts"),
         [](GRVflickr &c, int) {
             c.flickrRecentPhotosOfContacts(QString(), QString(), QString(), QString(), QStringLiteral("1"));
         }},
        {"flickr.photos.comments.getList", QStringLiteral("flickrCommentsForPhotoWithID"),
         [photoID](GRVflickr &c, int) { c.flickrCommentsForPhotoWithID(photoID); }},
    };
    expectEachReportsAndKeeps(reads);
    runAcrossASwitch(reads);
    expectNothingOfA();
}

TEST_F(AccountSwitchTest, AnEditOfTheLastAccountMarksNothingOfTheNext)
{
    // A's set and a group A belongs to, and for each two of A's photos it does not hold.
    const fakeflickr::LibrarySet &librarySet = library->sets().at(1);
    const auto member = std::find_if(library->groups().cbegin(), library->groups().cend(), [](const auto &g) {
        return std::find(g.members.cbegin(), g.members.cend(), kMe.toStdString()) != g.members.cend();
    });
    ASSERT_NE(member, library->groups().cend());
    std::vector<std::string> notInSet, notInPool;
    for (const std::string &id : libraryPhotos(30, true)) {
        if (notInSet.size() < 2 && std::find(librarySet.photos.cbegin(), librarySet.photos.cend(), id) == librarySet.photos.cend())
            notInSet.push_back(id);
        if (notInPool.size() < 2
            && std::none_of(member->pool.cbegin(), member->pool.cend(), [&](const auto &entry) { return entry.first == id; }))
            notInPool.push_back(id);
    }
    ASSERT_EQ(notInSet.size(), 2u);
    ASSERT_EQ(notInPool.size(), 2u);
    const auto forSet = photoRecords(notInSet);
    const auto forPool = photoRecords(notInPool);
    // Three photos of other people that are not A's favourites yet.
    std::vector<std::string> notFavourite;
    const auto favourites = library->favorites(kMe.toStdString());
    for (const std::string &id : libraryPhotos(10, false))
        if (notFavourite.size() < 3
            && std::none_of(favourites.cbegin(), favourites.cend(), [&](const auto &entry) { return entry.first == id; }))
            notFavourite.push_back(id);
    ASSERT_EQ(notFavourite.size(), 3u);
    const auto others = photoRecords(notFavourite);
    auto set = GRVflickrPhotoSet::photoSetWithSetID(q(librarySet.id));
    set->setOwnerID(kMe);
    const auto group = GRVflickrGroup::groupWithID(q(member->nsid), q(member->name), QString(), QString());
    const std::vector<Operation> edits = {
        {"flickr.favorites.add", QStringLiteral("flickrAddPhotosToFavorites"),
         // Across the switch two: the second is asked once B is signed in.
         [&](GRVflickr &c, int which) {
             c.flickrAddPhotosToFavorites(which == 0 ? decltype(others){others[0]} : decltype(others){others[1], others[2]});
         }},
        {"flickr.photosets.addPhoto", QStringLiteral("flickrAddPhotosToSet"),
         [&](GRVflickr &c, int which) { c.flickrAddPhotos({forSet[which]}, set); }},
        {"flickr.groups.pools.add", QStringLiteral("flickrAddPhotosToGroup"),
         [&](GRVflickr &c, int which) { c.flickrAddPhotos({forPool[which]}, group); }},
        {"flickr.galleries.create", QStringLiteral("flickrCreateGallery"),
         [&](GRVflickr &c, int which) {
             c.flickrCreateGalleryWithTitle(QStringLiteral("Picked %1").arg(which), QString(), {others[which]});
         }},
    };
    expectEachReportsAndKeeps(edits);
    runAcrossASwitch(edits);
    expectNothingOfA();
}
