// Restoring the last run's selection once the launch lists are in, with the
// signal on the session bus; failing lists still let the launch finish.
#include "tests/app/AppFixture.h"
#include "app/GRVOutlineView.h"
#include "app/SourceListRows.h"
#include "client/GRVflickrGroup.h"
#include "platform/foundation/PropertyList.h"
#include "tools/fakeflickr/ActivityMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"

using namespace apptest;

namespace {

// Hears "glimmoraDidReviveOldSelection" from this process only (other tests
// share the bus); the bus hands a connection its own signals too.
class RestoreListener : public QObject {
    Q_OBJECT
public:
    RestoreListener()
        : m_bus(QDBusConnection::sessionBus())
        , m_sender(QDBusConnection::sessionBus().baseService())
    {
        m_bus.connect(m_sender, QStringLiteral("/Glimmora"), QStringLiteral("org.glimmora.Glimmora"),
                      QStringLiteral("glimmoraDidReviveOldSelection"), this, SLOT(heard()));
    }
    ~RestoreListener() override
    {
        m_bus.disconnect(m_sender, QStringLiteral("/Glimmora"), QStringLiteral("org.glimmora.Glimmora"),
                         QStringLiteral("glimmoraDidReviveOldSelection"), this, SLOT(heard()));
    }
    int count = 0;

public Q_SLOTS:
    void heard() { ++count; }

private:
    QDBusConnection m_bus;
    QString m_sender;
};

QVariantList threeSets()
{
    QVariantList sets;
    for (int i = 1; i <= 3; ++i) {
        auto set = GRVflickrPhotoSet::photoSetWithSetID(QStringLiteral("7215700000000000%1").arg(i));
        set->setTitle(QStringLiteral("Set %1").arg(i));
        sets.append(QVariant::fromValue(set));
    }
    return sets;
}

class Restore : public AppFixture {
protected:
    void signedInLaunch(const QVariantMap &tableStatusChanges, qint64 launchSelection)
    {
        storeSignIn();
        auto &defaults = platform::UserDefaults::standard();
        defaults.setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        QVariantMap status = defaults.dictionaryForKey(QStringLiteral("tableStatus"));
        for (auto it = tableStatusChanges.begin(); it != tableStatusChanges.end(); ++it)
            status.insert(it.key(), it.value());
        defaults.setObject(status, QStringLiteral("tableStatus"));
        defaults.setInteger(launchSelection, QStringLiteral("launchSelection"));
        launch();
    }

    // A launch list failing at the service still lets the restore run.
    void failingListStillLetsTheLaunchFinish(const std::string &method)
    {
        SCOPED_TRACE(method);
        server.injectFault(method, fakeflickr::Fault::serviceError(2, "Unknown user"));
        signedInLaunch({}, 6);
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
        EXPECT_GE(countOf(method), 1u);
        EXPECT_TRUE(controller->tableView()->isEnabled());
        EXPECT_EQ(selectedText(), QStringLiteral("Most recent"));
        ASSERT_TRUE(waitFor([this] { return listener.count == 1; }));
    }
    RestoreListener listener;
};

TEST_F(Restore, TheLastRowComesBackOnceTheListsAreInWithTheSignalHeardOnce)
{
    // The set's page comes from its cache file in "Sets".
    const QString folder = platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath")) + "/Sets";
    ASSERT_TRUE(platform::folders::ensureFolder(folder));
    ASSERT_GE(library->sets().size(), 2u);
    const QString second = QString::fromStdString(library->sets()[1].title);
    ASSERT_TRUE(platform::plist::writeFile(folder + "/" + second + ".plist",
                                           QVariantMap{{QStringLiteral("currentPage"), 3}}));
    // My flickr, Photos, Favorites, Upload, Sets, the first set, the second: row 6.
    signedInLaunch({{QStringLiteral("lastSelectionIndex"), 6}, {QStringLiteral("isSetsExpanded"), true}}, 0);

    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    EXPECT_TRUE(controller->tableView()->isEnabled());
    EXPECT_EQ(selectedText(), second);
    ASSERT_TRUE(controller->currentlySelectedPhotoset());
    EXPECT_EQ(controller->currentlySelectedPhotoset()->title(), second);
    EXPECT_EQ(controller->currentPage(), 3);
    EXPECT_FALSE(controller->tableView()->allowsEmptySelection());
    ASSERT_TRUE(waitFor([this] { return listener.count >= 1; }));
    testsupport::spin(200);
    EXPECT_EQ(listener.count, 1);

    // A later sets list changes nothing of this.
    controller->flickrMethodReturnedResults(QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID"), threeSets());
    testsupport::spin(200);
    EXPECT_EQ(listener.count, 1);
}

// The row and the sections are kept at each change, not only at a quit: a
// start after a crash brings back the page last shown (kept at each switch)
// with its own row, not that page under the row of an earlier quit.
TEST_F(Restore, TheRowAndSectionsAreKeptAtEachChangeNotOnlyAtAQuit)
{
    // My flickr, Photos, Favorites, Upload, Sets, the first set: row 5.
    signedInLaunch({{QStringLiteral("lastSelectionIndex"), 5}, {QStringLiteral("isSetsExpanded"), true}}, 0);
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5 && listener.count == 1; }, 60000));
    GRVOutlineView *list = controller->tableView();
    ASSERT_EQ(list->selectedRow(), 5);
    const auto kept = [] { return platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("tableStatus")); };

    const qsizetype upload = list->rowForItem(MainController::Upload);
    ASSERT_NE(upload, -1);
    list->selectRowIndexes({upload}, false);
    ASSERT_TRUE(waitFor([&] { return kept().value(QStringLiteral("lastSelectionIndex")).toLongLong() == upload; }));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(QStringLiteral("lastSwitchedTo")), QStringLiteral("upload"));
    EXPECT_TRUE(kept().value(QStringLiteral("isMyFlickrExpanded")).toBool());
    EXPECT_TRUE(kept().value(QStringLiteral("isSetsExpanded")).toBool());

    // A section closed below the row moves no row, and is kept all the same.
    list->collapseItem(MainController::Sets);
    ASSERT_TRUE(waitFor([&] { return !kept().value(QStringLiteral("isSetsExpanded")).toBool(); }));
    EXPECT_EQ(kept().value(QStringLiteral("lastSelectionIndex")).toLongLong(), upload);
    EXPECT_EQ(list->selectedRow(), upload);
}

// A signed-in start shows the list of the row it selects, whichever way it
// was chosen: the preferences' rows ask for their list as a click does, and a
// kept row that is a section's title without a list of its own gives way to
// the row of a first start.
TEST_F(Restore, ASignedInStartShowsTheListOfTheRowItSelects)
{
    fakeflickr::installPhotoLibrary(server, library);
    fakeflickr::installActivityMethods(server, library);
    // My flickr, Photos, Favorites, Upload, Sets, Galleries, Groups: row 6.
    constexpr qint64 groupsTitle = 6;
    struct Case {
        const char *what;
        qint64 launchSelection;
        qint64 lastRow;
        QString row;
        const char *request; // null: none
    } cases[] = {
        {"Contacts", 7, 0, MainController::Contacts, "flickr.photos.getContactsPhotos"},
        {"Most recent", 6, 0, MainController::MostRecent, "flickr.photos.getRecent"},
        {"Interesting", 5, 0, MainController::Interesting, "flickr.interestingness.getList"},
        {"the Groups title kept", 0, groupsTitle, MainController::Upload, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        controller.reset();
        server.clearLog();
        signedInLaunch({{QStringLiteral("lastSelectionIndex"), c.lastRow}}, c.launchSelection);
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5 && listener.count >= 1; }, 60000));
        listener.count = 0;
        EXPECT_EQ(selectedText(), platform::localized(c.row));
        if (!c.request)
            continue;
        EXPECT_TRUE(waitFor([&] { return countOf(c.request) >= 1; }, 30000));
        EXPECT_TRUE(waitFor([this] {
            browser::ImagesViewController *shown = controller->currentBrowserViewController();
            return shown && !shown->allImages().isEmpty();
        }, 30000));
    }
}

TEST_F(Restore, LaunchSelectionSixSelectsMostRecent)
{
    platform::UserDefaults::standard().setBool(false, QStringLiteral("isFirstLaunch"));
    signedInLaunch({}, 6);
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    EXPECT_EQ(selectedText(), QStringLiteral("Most recent"));
    // Not a first launch: the safety level is not asked for.
    EXPECT_EQ(countOf("flickr.prefs.getSafetyLevel"), 0u);
}

TEST_F(Restore, AFailingContactsListStillLetsTheLaunchFinish)
{
    failingListStillLetsTheLaunchFinish("flickr.contacts.getList");
}

TEST_F(Restore, AFailingGalleriesListStillLetsTheLaunchFinish)
{
    failingListStillLetsTheLaunchFinish("flickr.galleries.getList");
}

// A large account's sections are expanded over several turns of the event
// loop. The last row is selected only once every section is in (its index
// counts the rows of all of them), and the signal follows the selection.
TEST_F(Restore, ALargeAccountsLastRowComesBackAfterItsSectionsAreExpandedInTurns)
{
    constexpr int kSets = 2000, kGroups = 2000;
    QVariantList sets, groups;
    for (int i = 0; i < kSets; ++i) {
        auto set = GRVflickrPhotoSet::photoSetWithSetID(QStringLiteral("721570%1").arg(i));
        set->setTitle(QStringLiteral("Set %1").arg(i));
        sets.append(QVariant::fromValue(set));
    }
    for (int i = 0; i < kGroups; ++i)
        groups.append(QVariant::fromValue(GRVflickrGroup::groupWithID(QStringLiteral("%1@N00").arg(34427400 + i),
                                                                      QStringLiteral("Group %1").arg(i), {}, {})));
    // My flickr, Photos, Favorites, Upload, Sets, the sets, Groups, the groups:
    // the last group's row. Groups are expanded before sets.
    const qsizetype lastGroupRow = 5 + kSets + kGroups;
    auto &defaults = platform::UserDefaults::standard();
    QVariantMap status = defaults.dictionaryForKey(QStringLiteral("tableStatus"));
    status.insert(QStringLiteral("isMyFlickrExpanded"), true);
    status.insert(QStringLiteral("isGroupsExpanded"), true);
    status.insert(QStringLiteral("isSetsExpanded"), true);
    status.insert(QStringLiteral("lastSelectionIndex"), lastGroupRow);
    defaults.setObject(status, QStringLiteral("tableStatus"));
    defaults.setInteger(0, QStringLiteral("launchSelection"));

    controller = std::make_unique<MainController>();
    controller->flickrDidAuthorize(true, QVariant(), QVariant()); // no client: the lists are handed over here
    controller->flickrMethodReturnedResults(QStringLiteral("flickrRetrieveGalleriesForUserID"), QVariantList());
    controller->flickrMethodReturnedResults(QStringLiteral("flickrRetrieveContacts"), QVariantList());
    controller->flickrMethodReturnedResults(QStringLiteral("flickrRetrieveOurGroups"), groups);
    controller->flickrMethodReturnedResults(QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID"), sets);
    GRVOutlineView *list = controller->tableView();
    EXPECT_EQ(controller->setOldSelection(), 5);
    // The main thread was given back before all of the rows were in.
    EXPECT_LT(list->numberOfRows(), lastGroupRow + 1);
    EXPECT_EQ(listener.count, 0);

    ASSERT_TRUE(waitFor([this] { return listener.count == 1; }, 30000));
    EXPECT_GT(list->numberOfRows(), lastGroupRow);
    EXPECT_EQ(list->selectedRow(), lastGroupRow);
    const auto group = sourcelist::recordOf<GRVflickrGroup>(list->itemAtRow(list->selectedRow()));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->groupName(), QStringLiteral("Group %1").arg(kGroups - 1));
    EXPECT_TRUE(list->isItemExpanded(MainController::Sets));
    EXPECT_FALSE(list->allowsEmptySelection());
    testsupport::spin(200);
    EXPECT_EQ(listener.count, 1);
}

// Each launch list counts once, by its first answer, whichever way it ends.
TEST(LaunchStages, EachListCountsOnceByItsFirstAnswerResultOrError)
{
    MainController controller;
    controller.flickrDidAuthorize(true, QVariant(), QVariant()); // no client: nothing is asked for
    const QString galleries = QStringLiteral("flickrRetrieveGalleriesForUserID");
    const QString groups = QStringLiteral("flickrRetrieveOurGroups");
    controller.flickrEncounteredErrorWithMethod(QStringLiteral("noresponse"), galleries);
    controller.flickrEncounteredErrorWithMethod(QStringLiteral("noresponse"), galleries);
    controller.flickrMethodReturnedResults(QStringLiteral("flickrEditMetaForGallery"), QVariantList());
    EXPECT_EQ(controller.setOldSelection(), 1);
    controller.flickrMethodReturnedResults(groups, QVariantList());
    controller.flickrEncounteredErrorWithMethod(QStringLiteral("noresponse"), groups);
    EXPECT_EQ(controller.setOldSelection(), 2);
    controller.flickrEncounteredErrorWithMethod(QStringLiteral("noresponse"),
                                                QStringLiteral("flickrRetrieveContacts"));
    EXPECT_EQ(controller.setOldSelection(), 3);
    EXPECT_FALSE(controller.tableView()->isEnabled());
    controller.flickrMethodReturnedResults(QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID"), QVariantList());
    EXPECT_EQ(controller.setOldSelection(), 5);
    EXPECT_TRUE(controller.tableView()->isEnabled());
}

} // namespace

#include "tst_restore.moc"
