// Saved searches against the fake service: adding one to the source list,
// their stored form in the settings file, and keeping them at quit.
#include "tests/app/AppFixture.h"

#include "app/SourceListRows.h"
#include "organise/PastSearch.h"
#include "organise/SearchViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"

#include <QAbstractButton>
#include <QFile>

#include <QDateTime>
#include <QTest>
#include <QPushButton>

using namespace apptest;

namespace {

// The settings file as another program would read it.
QVariant storedDefault(const QString &key)
{
    // A separate object on the same path is asked instead of standard() itself, so the tests look
    // at what was written out and not at what the running program holds.
    platform::UserDefaults fromFile(platform::UserDefaults::standard().path());
    return fromFile.objectForKey(key);
}

// Only the tags are chosen by the caller. No text, user or place is given, and tests lean on that:
// the stored form must lack those keys, and an untouched search must still have an empty text.
std::shared_ptr<PastSearch> tagSearch(const QString &tags)
{
    const QDateTime now = QDateTime::currentDateTime();
    return std::make_shared<PastSearch>(QString(), tags, QStringLiteral("any"), QString(), now, 3, 7,
                                        QStringLiteral("9"), QDateTime(), QDateTime(), 0, QString());
}

} // namespace

// Drives the panel and the confirmation sheet the way a user would. Panel pointers belong to the
// controller and go when the panel closes, so the helpers fetch them afresh instead of keeping
// them in the fixture.
class SavedSearches : public LibraryFixture {
protected:
    // Gives back the panel once it has stopped sliding, or null if there is none by then, so
    // callers assert on the result. A panel that already shows, such as one filled by
    // editSearch(), is kept with its contents.
    organise::SearchViewController *openPanel()
    {
        // toolbarSearch() is a toggle: called with the panel showing, it would slide it out again.
        if (!controller->searchVisible())
            controller->toolbarSearch();
        // A fatal assertion can only be used in a function returning void, hence EXPECT here and
        // the callers' own check of the pointer.
        EXPECT_TRUE(waitFor([this] { return !controller->searchViewIsAnimating(); }, 60000));
        return controller->searchController();
    }
    // Finds the field through the panel's property of that name and sets its value, also by
    // property name, so one helper serves both text fields and search fields.
    static void setField(organise::SearchViewController *panel, const char *name, const QString &value)
    {
        QObject *field = panel->property(name).value<QObject *>();
        // value() gives null when the property's type does not convert, so each concrete field
        // type is tried in turn and the first that fits is used.
        if (!field)
            field = panel->property(name).value<platform::ui::TextField *>();
        if (!field)
            field = panel->property(name).value<platform::ui::SearchField *>();
        // A fatal failure leaves only this function; the caller carries on with its next
        // statement. The streamed name tells which field was missing.
        ASSERT_TRUE(field) << name;
        field->setProperty("stringValue", value);
    }
    // Types the criteria into the panel and presses its search button.
    void searchFor(const QString &text, const QString &user = QString(), const QString &place = QString())
    {
        organise::SearchViewController *panel = openPanel();
        ASSERT_TRUE(panel);
        // All three fields are written even when empty. The panel may come filled from a selected
        // contact or from the search being edited, and a leftover value would change the criteria.
        setField(panel, "text", text);
        setField(panel, "username", user);
        setField(panel, "locationField", place);
        // The search may be added only after an answer from the service, so callers wait for its
        // effect instead of checking right after this returns.
        panel->search();
    }
    // While the panel slides out the controller still returns it, so this turns true only when the
    // slide is over and the panel is gone.
    bool panelClosed() const { return !controller->searchController(); }
    // Looks the row up by the search object. Rows shift when searches are added or groups expand,
    // so it is worked out at each use and not stored.
    qsizetype rowOf(const std::shared_ptr<PastSearch> &search) const
    {
        return controller->tableView()->rowForItem(QVariant::fromValue(search));
    }
    // Takes the key of the button's text, not the text itself; it is localized before comparing,
    // so the test does not depend on the language.
    void confirm(const char *button)
    {
        // The delete calls only put up a sheet. Nothing is removed until its button is clicked.
        ASSERT_TRUE(waitFor([this] { return controller->sourceListSheet() != nullptr; }, 60000));
        for (QAbstractButton *b : controller->sourceListSheet()->buttons())
            if (b->text() == platform::localized(button)) {
                b->click();
                // The click may close the sheet and take its buttons along, so the loop ends here
                // and does not step to the next one. It also skips the failure below.
                return;
            }
        FAIL() << "no button " << button;
    }
};

TEST_F(SavedSearches, AddedSearchIsSelectedAskedForAndStored)
{
    signedInLaunch();
    // A fatal failure inside signedInLaunch() ends that helper only. Without this check the test
    // would go on with a controller that may not be there.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(showRow(MainController::Photos));
    // Cleared after the Photos row has been shown, so that requests found later come from the
    // added search and not from the launch.
    server.clearLog();

    auto search = tagSearch(QStringLiteral("cat"));
    controller->addSavedSearch(search);

    GRVOutlineView *list = controller->tableView();
    // The searches follow the Most Recent row and a new one goes last. With Most Recent at row 4
    // and three searches, the new one is at 4 + 3 = 7.
    EXPECT_EQ(list->selectedRow(), controller->rowOfKey(MainController::MostRecent) + controller->currentSearches().size());
    EXPECT_EQ(selectedText(), search->ourDesc());
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photos.search").empty(); }, 30000));
    EXPECT_EQ(server.requestsFor("flickr.photos.search").back().param("tags"), "cat");

    const QVariantList stored = storedDefault(QStringLiteral("searches")).toList();
    // The sizes must agree before back() is used: it needs a list that is not empty, and the last
    // stored entry must be the search just added.
    ASSERT_EQ(stored.size(), controller->currentSearches().size());
    const QVariantMap last = stored.back().toMap();
    EXPECT_EQ(last.value(QStringLiteral("tags")).toString(), QStringLiteral("cat"));
    // These keys are written for every search, while the criteria in the next loop are left out
    // when they are empty.
    for (const char *always : {"kindDate", "geoSortMode", "safeSearch", "media", "contentType", "license"})
        EXPECT_TRUE(last.contains(QString::fromLatin1(always))) << always;
    for (const char *absent : {"text", "username", "locationName", "latitude", "longitude", "userID"})
        EXPECT_FALSE(last.contains(QString::fromLatin1(absent))) << absent;
    // toString() would turn a stored number into the same text, so this checks the value and not
    // the type it is stored as.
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
    // The outer group has to be open before the groups inside it can show their contacts as rows.
    list->expandItem(MainController::Contacts);
    for (const QString &key : {MainController::Family, MainController::Friends, MainController::Other})
        list->expandItem(key);
    ASSERT_FALSE(controller->currentContacts().isEmpty());
    const qsizetype contactRow = list->rowForItem(QVariant::fromValue(controller->currentContacts().front()));
    ASSERT_NE(contactRow, -1);
    ASSERT_TRUE(showRowAt(contactRow));
    const QString contact = selectedText();
    server.clearLog();

    // The name labels the trace and also becomes the tags of the added search, so the two rounds
    // add different searches.
    struct Case {
        const char *name;
        bool activationSetting;
        bool mayActivate;
    };
    // Each case turns off just one of the two switches, the setting or the argument, which shows
    // that either alone prevents activation.
    const Case cases[] = {{"setting off", false, true}, {"never activated", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standard().setBool(c.activationSetting,
                                                   QStringLiteral("searchesShouldBeActivatedWhenCreated"));
        // Read anew in each round because the first one has already moved the row: a contact at
        // row 12 is at 13 after the first search and at 14 after the second.
        const qsizetype before = list->selectedRow();
        controller->addSavedSearch(tagSearch(QString::fromLatin1(c.name)), c.mayActivate);
        EXPECT_EQ(selectedText(), contact);
        EXPECT_EQ(list->selectedRow(), before + 1);
    }
    // There is no event to wait for when nothing should happen, so a fixed time is given in which
    // a wrong request could show up.
    QTest::qWait(300);
    // Pictures of the shown photos may still load; no list is asked for.
    for (const auto &request : server.requests())
        EXPECT_EQ(request.param("method"), "") << request.param("tags");
    // Not being activated does not keep a search from being stored.
    EXPECT_EQ(storedDefault(QStringLiteral("searches")).toList().size(), controller->currentSearches().size());
}

TEST_F(SavedSearches, QuitStoresEverySearch)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    controller->addSavedSearch(tagSearch(QStringLiteral("one")), false);
    // A search changed in place is stored by the quit.
    controller->currentSearches().back()->setText(QStringLiteral("changed"));
    // Adding the search already stored it, but without a text. Finding the new text in the file
    // therefore shows that this call wrote the list again.
    controller->applicationWillTerminate();
    const QVariantList stored = storedDefault(QStringLiteral("searches")).toList();
    ASSERT_EQ(stored.size(), controller->currentSearches().size());
    EXPECT_EQ(stored.back().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("changed"));
}

TEST_F(SavedSearches, PanelSearchAddsARowAndTheSameSearchSelectsIt)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    // The panel's safe-search level follows the account's, asked for at the
    // start: once it has come both searches below have the same criteria.
    ASSERT_TRUE(waitFor([] {
        return platform::UserDefaults::standard().stringForKey(QStringLiteral("generalSafetyLevel")) == "2";
    }, 60000));
    const qsizetype before = controller->currentSearches().size();
    searchFor(QStringLiteral("cat"));
    ASSERT_TRUE(waitFor([&] { return controller->currentSearches().size() == before + 1; }, 60000));
    // Kept as a shared pointer so that the second search can be compared with this very object and
    // not just with one that looks like it.
    const auto added = controller->currentSearches().back();
    EXPECT_EQ(added->text(), QStringLiteral("cat"));
    EXPECT_EQ(controller->tableView()->selectedRow(), rowOf(added));
    // The second search needs this too: openPanel() keeps a panel that is still visible, and would
    // otherwise be handed the one on its way out.
    EXPECT_TRUE(waitFor([this] { return panelClosed(); }, 60000));
    const QVariantMap stored = storedDefault(QStringLiteral("searches")).toList().back().toMap();
    for (const char *key : {"text", "kindDate", "geoSortMode", "safeSearch", "media", "contentType", "license"})
        EXPECT_TRUE(stored.contains(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(stored.contains(QStringLiteral("locationName")));

    // The same criteria again: the saved one is selected, none is added.
    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Photos)}, false);
    searchFor(QStringLiteral("cat"));
    // The selection was moved to Photos first, so it can only reach this row through the repeated
    // search. On failure the row texts show where it went instead.
    ASSERT_TRUE(waitFor([&] { return controller->tableView()->selectedRow() == rowOf(added); }, 60000))
        << "selected row " << controller->tableView()->selectedRow() << " of "
        << rowTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(controller->currentSearches().size(), before + 1);
}

TEST_F(SavedSearches, NothingToSearchForKeepsThePanelOpen)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    const qsizetype before = controller->currentSearches().size();
    searchFor(QString());
    // A fixed wait, since a search that is refused gives no sign to wait for.
    QTest::qWait(500);
    EXPECT_EQ(controller->currentSearches().size(), before);
    // Fatal because the next line uses the panel. The enabled button there shows that the refused
    // search did not leave the panel busy.
    ASSERT_FALSE(panelClosed());
    EXPECT_TRUE(controller->searchController()->property("searchButton").value<QPushButton *>()->isEnabled());
}

// A range of dates taken alone is a search of its own: it runs and is kept.
TEST_F(SavedSearches, ADateRangeAloneRuns)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    const qsizetype before = controller->currentSearches().size();
    organise::SearchViewController *panel = openPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->datePopUp()->selectItemWithTag(1));
    // The choice made in code is followed by the handler's call, so that the panel takes up the
    // new kind of date before the pickers are filled. Tag 1 comes back as kindDate() 1 below.
    panel->datePopUpChanged();
    panel->dateFromPicker()->setDateValue(QDateTime(QDate(2019, 3, 1), QTime(0, 0)));
    panel->dateToPicker()->setDateValue(QDateTime(QDate(2019, 3, 31), QTime(0, 0)));
    server.clearLog();
    panel->search();
    ASSERT_TRUE(waitFor([&] { return controller->currentSearches().size() == before + 1; }, 60000));
    EXPECT_TRUE(waitFor([&] { return panelClosed(); }, 60000));
    const auto search = controller->currentSearches().last();
    EXPECT_EQ(search->kindDate(), 1);
    EXPECT_EQ(controller->tableView()->selectedRow(), rowOf(search));
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.photos.search") >= 1; }, 60000));
    const auto sent = server.requestsFor("flickr.photos.search").front();
    // Only the presence of both ends is checked, not how the dates are written.
    EXPECT_FALSE(sent.param("min_taken_date").empty());
    EXPECT_FALSE(sent.param("max_taken_date").empty());
}

// The search that is edited is the one the panel was filled from, wherever
// the rows moved; a user name that matches nobody leaves no identifier.
TEST_F(SavedSearches, EditingChangesTheEditedSearchOnly)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    const auto contact = controller->currentContacts().front();
    auto first = tagSearch(QStringLiteral("first"));
    // Starting with a real contact's name and identifier gives the edit something to lose: the
    // unknown name must clear the old identifier, not just fail to set one.
    first->setUsername(contact->username());
    first->setUserID(contact->personID());
    auto second = tagSearch(QStringLiteral("second"));
    controller->addSavedSearch(first, false);
    controller->addSavedSearch(second, false);
    controller->editSearch(first);
    // Opening a group after the panel was filled moves the rows beneath it, so an edit tied to a
    // row number instead of the object could reach the wrong search.
    controller->tableView()->expandItem(MainController::Sets);
    // Without a panel from editSearch(), searchFor() would open a fresh one and the criteria would
    // make a new search instead of an edit.
    ASSERT_TRUE(controller->searchController());
    searchFor(QStringLiteral("edited"), QStringLiteral("nobody-like-this"));
    // The object itself is watched, because an edit changes the search in place and the number of
    // searches stays the same.
    ASSERT_TRUE(waitFor([&] { return first->text() == QStringLiteral("edited"); }, 60000));
    EXPECT_TRUE(first->userID().isEmpty());
    EXPECT_EQ(first->username(), QStringLiteral("nobody-like-this"));
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_EQ(second->tags(), QStringLiteral("second"));
    EXPECT_EQ(controller->tableView()->selectedRow(), rowOf(first));

    // Edited to a contact's name, the contact's identifier is taken.
    controller->editSearch(first);
    searchFor(QStringLiteral("edited"), contact->username());
    ASSERT_TRUE(waitFor([&] { return first->userID() == contact->personID(); }, 60000));
}

TEST_F(SavedSearches, DeletingTheSelectedLastSearchSelectsTheRowAboveAndDropsItsFile)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    auto above = tagSearch(QStringLiteral("above"));
    auto last = tagSearch(QStringLiteral("last"));
    controller->addSavedSearch(above, false);
    controller->addSavedSearch(last, false);
    // The state file's name is derived from the search's description, so it is worked out while
    // the search is still at hand.
    const QString entry = sourcelist::entryNameOfText(last->ourDesc());
    controller->tableView()->selectRowIndexes({rowOf(last)}, false);
    // The deletion must meet this search as the current one, so the test waits until the
    // controller names its entry.
    ASSERT_TRUE(waitFor([&] { return controller->toBeCached() == entry; }, 10000));
    const QString file = MainController::stateFilePath(QStringLiteral("Standard"), entry);
    controller->deleteSearch(last);
    confirm("DeleteSearchOK");
    // Checked without waiting: the removal has to be complete when the button's click returns.
    EXPECT_FALSE(controller->currentSearches().contains(last));
    EXPECT_EQ(controller->tableView()->selectedRow(), rowOf(above));
    // Asked of the controller's own store and of the disk, so that neither can still know the file
    // when the other has dropped it.
    EXPECT_FALSE(controller->stateFiles().exists(file));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(storedDefault(QStringLiteral("searches")).toList().size(), controller->currentSearches().size());
}

TEST_F(SavedSearches, DeletingAllWhileAContactIsSelectedKeepsTheContact)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    controller->addSavedSearch(tagSearch(QStringLiteral("one")), false);
    controller->addSavedSearch(tagSearch(QStringLiteral("two")), false);
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Contacts);
    for (const QString &key : {MainController::Family, MainController::Friends, MainController::Other})
        list->expandItem(key);
    // The item is kept and not its row, since removing the searches above it moves the contact up.
    // The row is looked up again after the deletion.
    const QVariant contact = QVariant::fromValue(controller->currentContacts().front());
    ASSERT_TRUE(showRowAt(list->rowForItem(contact)));
    server.clearLog();
    controller->deleteAllSearches();
    confirm("DeleteAllSearchesOK");
    EXPECT_TRUE(controller->currentSearches().isEmpty());
    EXPECT_EQ(list->selectedRow(), list->rowForItem(contact));
    EXPECT_TRUE(storedDefault(QStringLiteral("searches")).toList().isEmpty());
    // The contact's photos are not asked for again. (A late answer to the
    // start's own account check may still come in meanwhile.)
    const std::string person = controller->currentContacts().front()->personID().toStdString();
    QTest::qWait(200);
    for (const auto &request : server.requests())
        EXPECT_NE(request.param("user_id"), person) << request.param("method");
}

// The place is looked up off the main thread: the window keeps painting and
// the panel shows its busy state until the answer adds the search.
TEST_F(SavedSearches, SlowPlaceSearchKeepsTheWindowResponsive)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    // Holds the answer back long enough for the busy state to be seen; the 15000 allowed for the
    // added search further down outlasts it.
    server.injectFault("/maps/geo", fakeflickr::Fault::delay(3000));
    const qsizetype before = controller->currentSearches().size();
    searchFor(QString(), QString(), QStringLiteral("Paris"));
    ASSERT_TRUE(waitFor([this] {
        // Fetched at each poll, as the panel can close between two of them and a kept pointer
        // would then dangle.
        auto *panel = controller->searchController();
        auto *spinner = panel ? panel->property("locProgInd").value<QWidget *>() : nullptr;
        return spinner && spinner->isVisible();
    }, 60000));
    // The event loop runs meanwhile (the busy state shows) and the search waits.
    EXPECT_EQ(controller->currentSearches().size(), before);
    ASSERT_TRUE(waitFor([&] { return controller->currentSearches().size() == before + 1; }, 15000));
    const auto added = controller->currentSearches().back();
    EXPECT_EQ(added->locationName(), QStringLiteral("Paris"));
    EXPECT_EQ(added->latitude(), QStringLiteral("48.8566"));
    EXPECT_EQ(added->longitude(), QStringLiteral("2.3522"));
}

// A stored place without coordinates does not hold the launch: the window
// shows before the answer, which fills the coordinates in later.
TEST_F(SavedSearches, StoredPlaceIsLookedUpAfterTheLaunch)
{
    // Set before the controller is made, because the lookup belongs to the launch and would
    // otherwise be answered without delay.
    server.injectFault("/maps/geo", fakeflickr::Fault::delay(3000));
    // Has the keys that are always written plus a place name, but no latitude or longitude, which
    // is what calls for the lookup.
    QVariantMap stored{{QStringLiteral("locationName"), QStringLiteral("Paris")},
                       {QStringLiteral("kindDate"), 0},
                       {QStringLiteral("geoSortMode"), 1},
                       {QStringLiteral("safeSearch"), QStringLiteral("1")},
                       {QStringLiteral("media"), QStringLiteral("all")},
                       {QStringLiteral("contentType"), QStringLiteral("7")},
                       {QStringLiteral("license"), QStringLiteral("9")}};
    // The searches are read while the controller is being made, so they have to be in the settings
    // before that.
    platform::UserDefaults::standard().setObject(QVariantList{stored}, QStringLiteral("searches"));
    controller = std::make_unique<MainController>();
    ASSERT_TRUE(controller->isLoaded());
    // Made without waiting for the answer.
    ASSERT_EQ(controller->currentSearches().size(), 1);
    EXPECT_TRUE(controller->currentSearches().front()->latitude().isEmpty());
    ASSERT_TRUE(waitFor([this] { return !controller->currentSearches().front()->latitude().isEmpty(); }, 15000));
    EXPECT_EQ(controller->currentSearches().front()->latitude(), QStringLiteral("48.8566"));
}

// Each account sees its own saved searches: another account signed in does
// not see them, and they are there again when their account signs in.
TEST_F(SavedSearches, EachAccountSeesItsOwnSavedSearches)
{
    signedInLaunch();
    ASSERT_GE(library->users().size(), 2u);
    const QString other = QString::fromStdString(library->users()[1].nsid);
    controller->addSavedSearch(tagSearch(QStringLiteral("minesearch")), false);
    // Captures the fixture and not the controller, so the same lambda reads the new controller
    // after each relaunch.
    const auto tagsShown = [this] {
        QStringList tags;
        for (const auto &search : controller->currentSearches())
            tags << search->tags();
        return tags;
    };
    // If the search were not seen here, its absence under the other account would prove nothing.
    ASSERT_TRUE(tagsShown().contains(QStringLiteral("minesearch")));

    // The old controller goes before the sign-in is replaced, so it is never running while the
    // settings name another account.
    controller.reset();
    storeSignIn(other, QStringLiteral("other-token"), QStringLiteral("other-secret"));
    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    EXPECT_FALSE(tagsShown().contains(QStringLiteral("minesearch"))) << "another account's search is shown";
    // Gives the second account a search of its own, so that the return to the first can be checked
    // in both directions.
    controller->addSavedSearch(tagSearch(QStringLiteral("theirsearch")), false);

    controller.reset();
    storeSignIn();
    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    EXPECT_TRUE(tagsShown().contains(QStringLiteral("minesearch")));
    EXPECT_FALSE(tagsShown().contains(QStringLiteral("theirsearch")));
}
