// Saved searches against the fake service: adding one to the source list,
// their stored form in the settings file, and keeping them at quit.
#include "tests/app/AppFixture.h"

#include "organise/PastSearch.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QTest>

using namespace apptest;

namespace {

// The settings file as another program would read it.
QVariant storedDefault(const QString &key)
{
    platform::UserDefaults fromFile(platform::UserDefaults::standard().path());
    return fromFile.objectForKey(key);
}

std::shared_ptr<PastSearch> tagSearch(const QString &tags)
{
    const QDateTime now = QDateTime::currentDateTime();
    return std::make_shared<PastSearch>(QString(), tags, QStringLiteral("any"), QString(), now, 3, 7,
                                        QStringLiteral("9"), QDateTime(), QDateTime(), 0, QString());
}

} // namespace

class SavedSearches : public LibraryFixture {};

TEST_F(SavedSearches, AddedSearchIsSelectedAskedForAndStored)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(showRow(MainController::Photos));
    server.clearLog();

    auto search = tagSearch(QStringLiteral("cat"));
    controller->addSavedSearch(search);

    GRVOutlineView *list = controller->tableView();
    EXPECT_EQ(list->selectedRow(), controller->rowOfKey(MainController::MostRecent) + controller->currentSearches().size());
    EXPECT_EQ(selectedText(), search->ourDesc());
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photos.search").empty(); }, 30000));
    EXPECT_EQ(server.requestsFor("flickr.photos.search").back().param("tags"), "cat");

    const QVariantList stored = storedDefault(QStringLiteral("searches")).toList();
    ASSERT_EQ(stored.size(), controller->currentSearches().size());
    const QVariantMap last = stored.back().toMap();
    EXPECT_EQ(last.value(QStringLiteral("tags")).toString(), QStringLiteral("cat"));
    for (const char *always : {"kindDate", "geoSortMode", "safeSearch", "media", "contentType", "license"})
        EXPECT_TRUE(last.contains(QString::fromLatin1(always))) << always;
    for (const char *absent : {"text", "username", "locationName", "latitude", "longitude", "userID"})
        EXPECT_FALSE(last.contains(QString::fromLatin1(absent))) << absent;
    EXPECT_EQ(last.value(QStringLiteral("safeSearch")).toString(), QStringLiteral("3"));
    EXPECT_EQ(last.value(QStringLiteral("media")).toString(), QStringLiteral("all"));
}

// With activation turned off, a row below the searches stays selected as the
// new row pushes it down, and nothing is asked again.
TEST_F(SavedSearches, AddedSearchWithoutActivationKeepsTheSelectedRow)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    platform::UserDefaults::standard().setBool(false, QStringLiteral("searchesShouldBeActivatedWhenCreated"));
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Contacts);
    for (const QString &key : {MainController::Family, MainController::Friends, MainController::Other})
        list->expandItem(key);
    ASSERT_FALSE(controller->currentContacts().isEmpty());
    const qsizetype contactRow = list->rowForItem(QVariant::fromValue(controller->currentContacts().front()));
    ASSERT_NE(contactRow, -1);
    ASSERT_TRUE(showRowAt(contactRow));
    const QString contact = selectedText();
    server.clearLog();

    struct Case {
        const char *name;
        bool activationSetting;
        bool mayActivate;
    };
    const Case cases[] = {{"setting off", false, true}, {"never activated", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standard().setBool(c.activationSetting,
                                                   QStringLiteral("searchesShouldBeActivatedWhenCreated"));
        const qsizetype before = list->selectedRow();
        controller->addSavedSearch(tagSearch(QString::fromLatin1(c.name)), c.mayActivate);
        EXPECT_EQ(selectedText(), contact);
        EXPECT_EQ(list->selectedRow(), before + 1);
    }
    QTest::qWait(300);
    // Pictures of the shown photos may still load; no list is asked for.
    for (const auto &request : server.requests())
        EXPECT_EQ(request.param("method"), "") << request.param("tags");
    EXPECT_EQ(storedDefault(QStringLiteral("searches")).toList().size(), controller->currentSearches().size());
}

TEST_F(SavedSearches, QuitStoresEverySearch)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    controller->addSavedSearch(tagSearch(QStringLiteral("one")), false);
    // A search changed in place is stored by the quit.
    controller->currentSearches().back()->setText(QStringLiteral("changed"));
    controller->applicationWillTerminate();
    const QVariantList stored = storedDefault(QStringLiteral("searches")).toList();
    ASSERT_EQ(stored.size(), controller->currentSearches().size());
    EXPECT_EQ(stored.back().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("changed"));
}
