/*
 * Drives the client's contact, profile and group reads against a fake service and checks what
 * reaches the delegate, which requests were sent and what the caches hold. A typical test calls an
 * operation, waits for its outcomes by result name, then compares the records with the server's
 * request log. The delegate's lists and the log keep growing through a test, so later waits and
 * counts are running totals. A changed directory or a fixed reply has to be installed before the
 * call that should see it. Repeating a call shows whether its reply was kept or is asked for
 * again.
 */
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrUser.h"
#include "tests/client/PeopleFixture.h"

#include <QUrl>
#include <QUrlQuery>

using namespace peopletest;
using testsupport::waitFor;

namespace {

// Adds nothing to the fixture; it only gives these tests a suite name. The client, server and
// delegate they use are inherited.
class PeopleTest : public SignedInFixture {};

QString farmIcon(int farm, const QString &server, const QString &id)
{
    return service::staticFarmURL(farm) + server + QStringLiteral("/buddyicons/") + id + QStringLiteral(".jpg");
}

// The icon expected when the server or the farm is missing or "0"; both must be usable before a
// farm address is built.
QString defaultIcon()
{
    return service::webURL(QStringLiteral("/images/buddyicon.gif"));
}

} // namespace

// ---- contacts ---------------------------------------------------------------

TEST_F(PeopleTest, ContactLinesBecomeUsersWithTheirFlagsAndIcons)
{
    // One contact line with the values its record should have. The line is UTF-8 text. An expected
    // QString() means empty: Qt compares a null string equal to an empty one, so the table does
    // not tell the two apart.
    struct Case {
        const char *line;
        QString id, username, realname;
        bool isFriend, isFamily;
        QString icon;
    };
    const Case cases[] = {
        {"\t<contact nsid=\"1@N01\" username=\"ann\" iconserver=\"12\" iconfarm=\"2\" ignored=\"0\" realname=\"Ann A\" "
         "friend=\"1\" family=\"0\" path_alias=\"\" location=\"\" />",
         QStringLiteral("1@N01"), QStringLiteral("ann"), QStringLiteral("Ann A"), true, false,
         farmIcon(2, QStringLiteral("12"), QStringLiteral("1@N01"))},
        {"\t<contact nsid=\"2@N01\" username=\"bob\" iconserver=\"0\" iconfarm=\"0\" ignored=\"0\" realname=\"\" "
         "friend=\"0\" family=\"1\" path_alias=\"\" location=\"\" />",
         QStringLiteral("2@N01"), QStringLiteral("bob"), QString(), false, true, defaultIcon()},
        // A server without a farm, and a farm without a server: the default icon.
        {"\t<contact nsid=\"3@N01\" username=\"cy\" iconserver=\"40\" ignored=\"0\" friend=\"1\" family=\"1\" />",
         QStringLiteral("3@N01"), QStringLiteral("cy"), QString(), true, true, defaultIcon()},
        {"\t<contact nsid=\"4@N01\" username=\"di\" iconserver=\"0\" iconfarm=\"5\" />", QStringLiteral("4@N01"),
         QStringLiteral("di"), QString(), false, false, defaultIcon()},
        // Attributes in another order: the contact's own relation, not the
        // reverse one, and every entity of the names decoded.
        {"\t<contact nsid=\"5@N01\" revfriend=\"1\" revfamily=\"1\" iconfarm=\"3\" iconserver=\"77\" friend=\"0\" "
         "family=\"0\" realname=\"Se&#225;n O&#039;Hara\" username=\"O&#039;Hara &amp; Co\" />",
         QStringLiteral("5@N01"), QStringLiteral("O'Hara & Co"), QStringLiteral("Se\u00e1n O'Hara"), false, false,
         farmIcon(3, QStringLiteral("77"), QStringLiteral("5@N01"))},
        {"\t<contact nsid=\"6@N01\" revfamily=\"0\" family=\"1\" revfriend=\"0\" friend=\"1\" username=\"eve\" />",
         QStringLiteral("6@N01"), QStringLiteral("eve"), QString(), true, true, defaultIcon()},
    };
    // The header says total="4" while the table adds six contact lines, and the size check below
    // expects all six. The number of users therefore has to come from the lines themselves, not
    // from the total.
    QString reply = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<contacts total=\"4\">\n");
    for (const Case &c : cases)
        reply += QString::fromUtf8(c.line) + QLatin1Char('\n');
    reply += QStringLiteral("</contacts>\n</rsp>\n");

    const auto users = recordsOf<GRVflickrUser>(client->parsedContactsFromResponse(reply));
    // This has to stop the test on a mismatch, because the loop uses the position of a user as an
    // index into the table; a longer list would read past its end.
    ASSERT_EQ(users.size(), int(std::size(cases)));
    for (int i = 0; i < users.size(); ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        const auto &u = users[i];
        EXPECT_EQ(u->personID(), c.id);
        EXPECT_EQ(u->username(), c.username);
        EXPECT_EQ(u->realname(), c.realname);
        EXPECT_EQ(u->isFriend(), c.isFriend);
        EXPECT_EQ(u->isFamily(), c.isFamily);
        // No line of the table carries an admin or a pro attribute, and location is either blank
        // or absent, so these values are the same for all rows.
        EXPECT_FALSE(u->isAdmin());
        EXPECT_FALSE(u->isPro());
        EXPECT_TRUE(u->location().isEmpty());
        EXPECT_EQ(u->buddyURL(), c.icon);
    }
}

TEST_F(PeopleTest, ContactsComeOnceFromTheServiceAndThenFromTheCache)
{
    // The round doubles as the number of outcomes to wait for: the delegate still holds the first
    // result in round two, which therefore waits for two. Finishing round one first also matters,
    // since the second call can use the cache only after the first reply is stored.
    for (int round = 1; round <= 2; ++round) {
        client->flickrRetrieveContacts();
        ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrRetrieveContacts"), round));
    }
    EXPECT_TRUE(delegate.errors.isEmpty());
    // Two calls, one request: the second list was made from the stored reply. Without this count a
    // second fetch would look the same, as both rounds deliver equal records.
    EXPECT_EQ(countOf("flickr.contacts.getList"), 1u);
    const auto results = delegate.resultsNamed(QStringLiteral("flickrRetrieveContacts"));
    ASSERT_EQ(results.size(), 2);
    // Both rounds go through the same checks, so a record made from the cached text must match one
    // made from the fresh reply, icons and decoded names included. The checks go by position and
    // so rely on the service's order being kept.
    for (const Heard &h : results) {
        const auto users = recordsOf<GRVflickrUser>(h.value);
        ASSERT_EQ(users.size(), 4);
        EXPECT_EQ(users[0]->personID(), QStringLiteral("36140000@N00"));
        EXPECT_EQ(users[0]->realname(), QStringLiteral("Ada Lovelace"));
        EXPECT_TRUE(users[0]->isFriend());
        EXPECT_EQ(users[0]->buddyURL(), farmIcon(2, QStringLiteral("12"), QStringLiteral("36140000@N00")));
        EXPECT_TRUE(users[1]->isFamily());
        EXPECT_EQ(users[1]->buddyURL(), defaultIcon());
        // The service escapes names once; they are resolved once.
        EXPECT_EQ(users[1]->realname(), QStringLiteral("Tom & Jerry"));
    }
}

TEST_F(PeopleTest, FailuresAreReportedUnderTheOperationsName)
{
    // Set before the first call, because the request counts below are exact: one for each call,
    // the dropped one included. A request silently sent a second time would break them.
    noKeptConnections();
    // One operation to be made to fail. The result name is kept apart from the call because they
    // can differ: flickrUserWithUsernameOrUserID reports as flickrUserWithUsername. The last flag
    // marks operations that say nothing when no reply comes.
    struct Case {
        const char *method;
        std::function<void()> call;
        QString resultName;
        bool silentWithoutReply;
    };
    const Case cases[] = {
        {"flickr.contacts.getList", [&] { client->flickrRetrieveContacts(); }, QStringLiteral("flickrRetrieveContacts"), true},
        {"flickr.contacts.getPublicList", [&] { client->flickrRetrieveContactsForUser(QStringLiteral("36140000@N00")); },
         QStringLiteral("flickrRetrieveContactsForUser"), false},
        {"flickr.groups.pools.getGroups", [&] { client->flickrRetrieveOurGroups(); },
         QStringLiteral("flickrRetrieveOurGroups"), false},
        {"flickr.people.getPublicGroups", [&] { client->flickrRetrieveGroupsForUser(QStringLiteral("36140000@N00")); },
         QStringLiteral("flickrRetrieveGroupsForUser"), false},
        {"flickr.people.getInfo", [&] { client->flickrUserWithUsernameOrUserID(QString(), QStringLiteral("36140000@N00")); },
         QStringLiteral("flickrUserWithUsername"), true},
    };
    // Each row makes three calls: one meets a service error, one a dropped connection, one
    // succeeds. The rows use five different service methods, so the counts of 2 and 3 requests
    // hold without clearing the log between rows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        // A service error: its message, and nothing is cached.
        server.injectFault(c.method, fakeflickr::Fault::serviceError(105, "Service currently unavailable"), 1);
        c.call();
        ASSERT_TRUE(waitForOutcomes(c.resultName));
        // A copy of the errors heard so far; it has to be read again after the next call to see a
        // new one.
        auto errors = delegate.errorsNamed(c.resultName);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].value.toString(), QStringLiteral("Service currently unavailable"));

        // No reply at all: "noresponse", or silence where the operation says so.
        server.injectFault(c.method, fakeflickr::Fault::drop(), 1);
        c.call();
        // Waiting for an outcome would run out of time for the silent operations, which report
        // none. So the workers are waited for instead, and the short spin then lets their
        // deliveries reach the delegate.
        ASSERT_TRUE(client->waitForWorkers(20000));
        testsupport::spin(50);
        errors = delegate.errorsNamed(c.resultName);
        // The errors are a running total. A silent operation stays at the one service error from
        // the first call; the others reach two, the second being "noresponse".
        if (c.silentWithoutReply) {
            EXPECT_EQ(errors.size(), 1);
        } else {
            ASSERT_EQ(errors.size(), 2);
            EXPECT_EQ(errors[1].value.toString(), QStringLiteral("noresponse"));
        }
        // One request for the service error and one for the drop: had the first failure been
        // cached, the second call would not have reached the service.
        EXPECT_EQ(countOf(c.method), 2u);

        // The next call asks again and succeeds.
        const qsizetype before = delegate.resultsNamed(c.resultName).size();
        // The wait compares with the number of results before the call, not with a fixed one,
        // since a failed call may have left a result too: a profile read delivers a null result
        // beside its error.
        c.call();
        ASSERT_TRUE(waitFor([&] { return delegate.resultsNamed(c.resultName).size() > before; }, 20000));
        EXPECT_EQ(countOf(c.method), 3u);
    }
}

// ---- users ------------------------------------------------------------------

TEST_F(PeopleTest, ANameOnlyTheAddressKnowsIsResolvedByTheAddressEachTime)
{
    // This text is no username the service knows but the last part of the user's photo address, so
    // only the look-up by address can turn it into the identifier.
    const QString alias = QStringLiteral("bees");
    const QString bees = QStringLiteral("48600090482@N01");
    // The result and the found identifier arrive through separate delegate calls, so each is
    // waited for; having one does not prove the other has come.
    for (int round = 1; round <= 2; ++round) {
        client->flickrUserIDForUsername(alias);
        ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrUserIDForUsername"), round));
        ASSERT_TRUE(waitFor([&] { return delegate.foundIDs.size() >= round; }));
    }
    EXPECT_TRUE(delegate.errors.isEmpty());
    for (const Heard &h : delegate.resultsNamed(QStringLiteral("flickrUserIDForUsername")))
        EXPECT_EQ(h.value.toList(), QVariantList{bees});
    EXPECT_EQ(delegate.foundIDs.value(0), qMakePair(alias, bees));
    EXPECT_EQ(delegate.foundIDs.value(1), qMakePair(alias, bees));

    // The first look-up by name fails once; its answer is kept in place of the
    // failure and holds no "nsid", so the second round asks the address again.
    EXPECT_EQ(countOf("flickr.people.findByUsername"), 1u);
    const auto lookups = server.requestsFor("flickr.urls.lookupUser");
    ASSERT_EQ(lookups.size(), 2u);
    // The address asked about is the service's web address with /photos/ and the given name, here
    // "bees", added.
    EXPECT_EQ(QString::fromStdString(lookups[0].param("url")), service::webURL(QStringLiteral("/photos/bees")));

    // A name the service knows is found by name alone.
    client->flickrUserIDForUsername(QStringLiteral("contact 3"));
    // The third outcome, after one from each of the two rounds above; the result is therefore at
    // index 2.
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrUserIDForUsername"), 3));
    EXPECT_EQ(delegate.resultsNamed(QStringLiteral("flickrUserIDForUsername")).value(2).value.toList(),
              QVariantList{QStringLiteral("36141954@N02")});
    EXPECT_EQ(countOf("flickr.urls.lookupUser"), 2u);

    // A name nobody knows: the address look-up's message, and a null result.
    client->flickrUserIDForUsername(QStringLiteral("nobody at all"));
    // Five outcomes: the three results so far, then an error and a null result for this one call.
    // Waiting for four could go on before both had arrived.
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrUserIDForUsername"), 5));
    const auto errors = delegate.errorsNamed(QStringLiteral("flickrUserIDForUsername"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].value.toString(), QStringLiteral("User not found"));
    // The failed look-up's result is a list with one invalid value, not an empty list, so code
    // that takes the first element must still test it.
    const QVariantList none = delegate.resultsNamed(QStringLiteral("flickrUserIDForUsername")).value(3).value.toList();
    ASSERT_EQ(none.size(), 1);
    EXPECT_FALSE(none[0].isValid());
    // Two rounds for "bees" and one for "contact 3" make three; the failed name adds no pair.
    EXPECT_EQ(delegate.foundIDs.size(), 3);
}

TEST_F(PeopleTest, AProfileByNameResolvesTheNameFirstAndIsCachedUnderNameAndBlank)
{
    client->flickrUserWithUsernameOrUserID(QStringLiteral("Bees Knees"), QString());
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrUserWithUsername")));
    ASSERT_TRUE(waitFor([&] { return !delegate.foundIDs.isEmpty(); }));
    EXPECT_EQ(delegate.foundIDs[0], qMakePair(QStringLiteral("Bees Knees"), QStringLiteral("48600090482@N01")));

    // The name is resolved before the profile is asked for, so the found identifier and the
    // profile are both reported for this single call.
    const QVariantList result = delegate.resultsNamed(QStringLiteral("flickrUserWithUsername"))[0].value.toList();
    ASSERT_EQ(result.size(), 1);
    const auto user = result[0].value<std::shared_ptr<GRVflickrUser>>();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->personID(), QStringLiteral("48600090482@N01"));
    EXPECT_EQ(user->username(), QStringLiteral("Bees Knees"));
    EXPECT_EQ(user->realname(), QStringLiteral("Cal Henderson"));
    EXPECT_EQ(user->location(), QStringLiteral("Vancouver, Canada"));
    EXPECT_TRUE(user->isPro());
    EXPECT_FALSE(user->isAdmin());
    EXPECT_FALSE(user->isFriend()); // not a contact of the signed-in user
    EXPECT_EQ(user->numberOfPhotos(), 449);
    EXPECT_EQ(user->buddyURL(), farmIcon(1, QStringLiteral("122"), QStringLiteral("48600090482@N01")));

    // The key joins the name and the identifier as they were asked for, with a blank between them.
    // The identifier was left empty, so the key ends in that blank, although the real identifier
    // was known by the time the reply was stored.
    const QStringList keys = client->withCaches([](GRVReplyCaches &c) { return c.keys(GRVCache::userDictionary); });
    EXPECT_EQ(keys, QStringList{QStringLiteral("Bees Knees ")});
    const auto info = server.requestsFor("flickr.people.getInfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].param("user_id"), "48600090482@N01");

    // A contact's profile carries the relation; a profile without a count has 0 photos.
    fakeflickr::PeopleDirectory directory = fakeflickr::PeopleDirectory::demo();
    // The entry is changed before the directory is installed and the contact is asked for. The
    // expected count of 0 below thus comes from a reply without a count.
    directory.people[2].photoCount = -1;
    installDirectory(directory);
    client->flickrUserWithUsernameOrUserID(QString(), QStringLiteral("36140977@N01"));
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrUserWithUsername"), 2));
    const auto contact = delegate.resultsNamed(QStringLiteral("flickrUserWithUsername"))[1]
                             .value.toList()
                             .value(0)
                             .value<std::shared_ptr<GRVflickrUser>>();
    ASSERT_TRUE(contact);
    EXPECT_TRUE(contact->isFamily());
    EXPECT_FALSE(contact->isFriend());
    EXPECT_EQ(contact->numberOfPhotos(), 0);
    EXPECT_EQ(contact->buddyURL(), defaultIcon());
    EXPECT_TRUE(contact->location().isEmpty());

    // An unknown identifier: the service's message, and a null result.
    client->flickrUserWithUsernameOrUserID(QString(), QStringLiteral("999@N99"));
    // Two profiles, then an error and a null result for the unknown identifier, make four
    // outcomes. The null result is the third result, at index 2.
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrUserWithUsername"), 4));
    EXPECT_EQ(delegate.errorsNamed(QStringLiteral("flickrUserWithUsername")).value(0).value.toString(),
              QStringLiteral("User not found"));
    const QVariantList none = delegate.resultsNamed(QStringLiteral("flickrUserWithUsername")).value(2).value.toList();
    ASSERT_EQ(none.size(), 1);
    EXPECT_FALSE(none[0].isValid());
}

TEST_F(PeopleTest, AddingInformationFillsTheGivenRecord)
{
    auto user = GRVflickrUser::userWithUsername(QStringLiteral("contact 1"), QString(), QString(),
                                                QStringLiteral("36140000@N00"), false, false, true, false, QString());
    client->flickrAddInfoToUser(user);
    // This operation writes into the record it was given and delivers no result, so the end of the
    // workers is the only thing to wait for. The record must not be read before that.
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_EQ(user->realname(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(user->location(), QStringLiteral("London, UK"));
    EXPECT_EQ(user->numberOfPhotos(), 100);
    EXPECT_TRUE(delegate.results.isEmpty());

    // No profile: the copied fields become empty.
    server.injectFault("flickr.people.getInfo", fakeflickr::Fault::drop());
    auto stranger = GRVflickrUser::userWithUsername(QStringLiteral("x"), QStringLiteral("Old Name"), QStringLiteral("Here"),
                                                    QStringLiteral("777@N07"), false, true, false, false, QString());
    // The name, the location and this count start out filled, so the empty and zero values checked
    // below can only come from the call. A failed profile read overwrites what the record held.
    stranger->setNumberOfPhotos(12);
    client->flickrAddInfoToUser(stranger);
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_TRUE(stranger->realname().isEmpty());
    EXPECT_TRUE(stranger->location().isEmpty());
    EXPECT_FALSE(stranger->isPro());
    EXPECT_EQ(stranger->numberOfPhotos(), 0);
}

// A profile whose attributes stand in another order than usual, with its
// texts escaped the way the service escapes them.
TEST_F(PeopleTest, AProfileIsReadByWholeNamesAndItsTextsAreDecoded)
{
    // The attribute order catches a search by part of a name: revfriend="1" stands before
    // friend="0" and contains the text friend="1", which would make the user a friend. Only
    // reading whole names gives false for both relations. The reply is UTF-8, where the bytes c3
    // bc are one letter.
    server.setMethodReply("flickr.people.getInfo",
                          "<person id=\"5@N01\" revcontact=\"1\" revfriend=\"1\" revfamily=\"1\" nsid=\"5@N01\" "
                          "ispro=\"1\" iconfarm=\"3\" iconserver=\"77\" isadmin=\"0\" contact=\"1\" friend=\"0\" "
                          "family=\"0\">\n"
                          "\t<username>O&#039;Hara</username>\n"
                          "\t<realname>Se&#225;n O&#039;Hara &amp;amp; Co</realname>\n"
                          "\t<location>Z\xc3\xbcrich &amp; around</location>\n"
                          "\t<photos>\n\t\t<count>12</count>\n\t</photos>\n</person>\n");
    client->flickrUserWithUsernameOrUserID(QString(), QStringLiteral("5@N01"));
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrUserWithUsername")));
    const auto user = delegate.resultsNamed(QStringLiteral("flickrUserWithUsername"))[0]
                          .value.toList()
                          .value(0)
                          .value<std::shared_ptr<GRVflickrUser>>();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->personID(), QStringLiteral("5@N01"));
    EXPECT_FALSE(user->isFriend());
    EXPECT_FALSE(user->isFamily());
    EXPECT_TRUE(user->isPro());
    EXPECT_EQ(user->numberOfPhotos(), 12);
    EXPECT_EQ(user->buddyURL(), farmIcon(3, QStringLiteral("77"), QStringLiteral("5@N01")));
    EXPECT_EQ(user->username(), QStringLiteral("O'Hara"));
    EXPECT_EQ(user->realname(), QStringLiteral("Se\u00e1n O'Hara &amp; Co")); // decoded once
    EXPECT_EQ(user->location(), QStringLiteral("Z\u00fcrich & around"));

    // Information added to a record takes the decoded texts.
    const auto record = GRVflickrUser::userWithUsername(QStringLiteral("x"), QString(), QString(), QStringLiteral("5@N01"),
                                                        false, false, false, false, QString());
    // The record starts with a blank location and the same identifier as above, so the text
    // checked next must have come from the profile.
    client->flickrAddInfoToUser(record);
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_EQ(record->location(), QStringLiteral("Z\u00fcrich & around"));
}

// ---- groups -----------------------------------------------------------------

TEST_F(PeopleTest, FourHundredAndOneGroupsArriveInOneListFromTwoPages)
{
    // A changed copy of the demo directory. The reference taken next points into this copy, so the
    // groups are filled in before the directory is installed.
    fakeflickr::PeopleDirectory directory = fakeflickr::PeopleDirectory::demo();
    auto &mine = directory.poolGroups[kMe.toStdString()];
    mine.clear();
    // 401 is one more than the 400 groups asked for per page, the smallest list that needs a
    // second page. Identifiers run from 5000@N20 to 5400@N20 and the photo counts from 0 to 400,
    // so the last group shows that page two was added in order.
    for (int i = 0; i < 401; ++i) {
        fakeflickr::DirectoryGroup g;
        g.nsid = std::to_string(5000 + i) + "@N20";
        g.name = "Group " + std::to_string(i);
        g.photos = i;
        g.iconServer = "0";
        mine.push_back(g);
    }
    installDirectory(directory);

    client->flickrRetrieveOurGroups();
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrRetrieveOurGroups")));
    const auto groups = recordsOf<GRVflickrGroup>(delegate.resultsNamed(QStringLiteral("flickrRetrieveOurGroups"))[0].value);
    ASSERT_EQ(groups.size(), 401);
    EXPECT_EQ(groups.first()->groupID(), QStringLiteral("5000@N20"));
    EXPECT_EQ(groups.last()->groupID(), QStringLiteral("5400@N20"));
    EXPECT_EQ(groups.last()->numberOfPhotos(), 400);

    const auto requests = server.requestsFor("flickr.groups.pools.getGroups");
    ASSERT_EQ(requests.size(), 2u);
    // The first request names no page at all; only the following one sends a page number. A
    // handler in the fake service must treat a missing page as the first.
    EXPECT_FALSE(requests[0].hasParam("page"));
    EXPECT_EQ(requests[0].param("per_page"), "400");
    EXPECT_EQ(requests[1].param("page"), "2");
    EXPECT_EQ(requests[1].param("per_page"), "400");

    // Kept as one text: the second page after a line break.
    const auto cached = client->withCaches([](GRVReplyCaches &c) { return c.lookup(GRVCache::groupsDict, kMe); });
    ASSERT_TRUE(cached);
    // Both replies stand whole in one text, so the list header occurs twice. The first reply ends
    // in a line break and one more is added, which gives the blank line before the second XML
    // declaration.
    EXPECT_EQ(cached->count(QStringLiteral("<groups page=")), 2);
    EXPECT_TRUE(cached->contains(QStringLiteral("</rsp>\n\n<?xml")));

    // Another user's public groups are kept apart and leave these untouched.
    client->flickrRetrieveGroupsForUser(QStringLiteral("36140000@N00"));
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrRetrieveGroupsForUser")));
    EXPECT_EQ(recordsOf<GRVflickrGroup>(delegate.resultsNamed(QStringLiteral("flickrRetrieveGroupsForUser"))[0].value).size(), 3);
    // Compared with the copy taken earlier: the same cache holds both lists under the user's
    // identifier, and storing one must not alter the other.
    EXPECT_EQ(client->withCaches([](GRVReplyCaches &c) { return c.lookup(GRVCache::groupsDict, kMe); }), cached);
    const auto publicRequest = server.requestsFor("flickr.people.getPublicGroups");
    ASSERT_EQ(publicRequest.size(), 1u);
    EXPECT_EQ(publicRequest[0].param("user_id"), "36140000@N00");
    EXPECT_EQ(publicRequest[0].param("per_page"), "400");

    // The own groups come from the cache now.
    client->flickrRetrieveOurGroups();
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrRetrieveOurGroups"), 2));
    EXPECT_EQ(recordsOf<GRVflickrGroup>(delegate.resultsNamed(QStringLiteral("flickrRetrieveOurGroups"))[1].value).size(), 401);
    EXPECT_EQ(countOf("flickr.groups.pools.getGroups"), 2u);
}

TEST_F(PeopleTest, AGroupListWithAFailedPageIsShownButNotKept)
{
    // Page 1 promises two pages; page 2 fails.
    fakeflickr::MethodSpec spec;
    spec.needsPerms = "read";
    // The first request carries no page and so takes the second branch, whose header promises two
    // pages and makes the client ask for page 2. That one gets the service error.
    spec.handler = [](const fakeflickr::MethodCall &call) {
        fakeflickr::Reply r;
        if (call.param("page") == "2")
            r.body = fakeflickr::rspFail(105, "Service currently unavailable");
        else
            r.body = fakeflickr::rspOk("<groups page=\"1\" pages=\"2\" perpage=\"400\" total=\"401\">\n"
                                       "\t<group nsid=\"1@N20\" name=\"One\" admin=\"0\" privacy=\"3\" photos=\"5\" "
                                       "iconserver=\"0\" iconfarm=\"0\" />\n</groups>\n");
        return r;
    };
    server.setMethod("flickr.groups.pools.getGroups", spec);
    for (int round = 1; round <= 2; ++round) {
        client->flickrRetrieveOurGroups();
        ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrRetrieveOurGroups"), round));
        // The delegate keeps the result of round one, so each round reads its own at round - 1.
        const auto groups = recordsOf<GRVflickrGroup>(
            delegate.resultsNamed(QStringLiteral("flickrRetrieveOurGroups")).value(round - 1).value);
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups[0]->groupID(), QStringLiteral("1@N20"));
    }
    // Two requests in each of two rounds: page 1 and the failing page 2. A partly filled list in
    // the cache would have answered round two and left the count at 2.
    EXPECT_EQ(countOf("flickr.groups.pools.getGroups"), 4u);
    EXPECT_FALSE(client->withCaches([](GRVReplyCaches &c) { return c.lookup(GRVCache::groupsDict, kMe); }));
}
