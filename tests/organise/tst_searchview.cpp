// The search panel: its controls' rules (licences, media, dates, place, tags,
// tag mode, safe search), the hand-over to its delegate, editing a saved
// search, the place sheet and tag manager it opens, and its background.
#include "organise/PastSearch.h"
#include "organise/SearchViewController.h"
#include "organise/TagManagementController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/Sheets.h"
#include "tests/organise/OrganiseFixture.h"
#include "tests/organise/RecordingMapWindows.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextFit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTextDocument>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace organise;
using platform::ui::Checkbox;
using platform::ui::PopUpButton;

namespace {

// What the panel handed over, one entry per search.
struct HandOver {
    QString text, tags;
    // This mode and the two others that start at -1 hold a value no test expects of them, so a 0
    // found there was sent by the panel.
    qint64 tagMode = -1;
    QString username, safeSearch, contentType;
    bool isEditing = false;
    QString license, media;
    qint64 row = 0;
    bool expanded = false;
    QDateTime from, to;
    qint64 kindDate = -1;
    QString location, latitude, longitude;
    qint64 sortMode = -1;
    // Shares ownership of the record, so a test can compare it with the one it gave the panel even
    // after later searches.
    std::shared_ptr<PastSearch> edited;
};

class RecordingSearchDelegate : public SearchViewControllerDelegate {
public:
    void searchForText(const QString &text, const QString &tags, qint64 tagMode, const QString &username,
                       const QString &safeSearch, const QString &contentType, bool isEditing, const QString &license,
                       const QString &media, qint64 row, bool myFlickrWasExpanded, const QDateTime &fromDate,
                       const QDateTime &toDate, qint64 kindDate, const QString &location, const QString &latitude,
                       const QString &longitude, qint64 sortMode,
                       const std::shared_ptr<PastSearch> &editedSearch) override
    {
        // The braces fill the struct by position, so its fields must stand in the order of these
        // parameters. Swapping two strings there would compile and mix up the criteria.
        searches.push_back({text, tags, tagMode, username, safeSearch, contentType, isEditing, license, media, row,
                            myFlickrWasExpanded, fromDate, toDate, kindDate, location, latitude, longitude, sortMode,
                            editedSearch});
    }
    void searchCanceled() override { ++cancels; }

    // Grows over a whole test, also over the rounds of a loop, so a waiting test compares with the
    // size before its own search.
    std::vector<HandOver> searches;
    int cancels = 0;
};

// Chooses the item with the tag as the user does, from the pop-up's menu.
void choose(PopUpButton *pop, int tag)
{
    const QList<QAction *> items = pop->itemMenu()->actions();
    // Item and action share their index in the menu, which is how a tag leads to the action to
    // trigger.
    for (int i = 0; i < items.size(); ++i)
        if (pop->tagOfItem(i) == tag) {
            items.at(i)->trigger();
            return;
        }
    // Doesn't stop the test: the steps go on with the old selection, and this message tells why
    // later checks fail.
    ADD_FAILURE() << "no item with tag " << tag;
}

// Sends both halves of a key stroke straight to the widget. sendEvent() returns only when the
// event has been handled, so a test can check the effect on the next line without waiting.
void typeKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// Each character goes in as the text of its own key stroke, with 0 for the key code. The field is
// thus edited as by a user, which matters for rules that follow typing, such as the sort order
// that a place enables.
void typeText(QWidget *target, const QString &text)
{
    for (const QChar c : text)
        typeKey(target, 0, Qt::NoModifier, QString(c));
}

void eraseAll(QWidget *target)
{
    // Selects the whole text, so the single Backspace after it empties the field at once instead
    // of letter by letter.
    typeKey(target, Qt::Key_A, Qt::ControlModifier);
    typeKey(target, Qt::Key_Backspace);
}

// Gives the tags as strings in menu order. It returns all checked items and not the first, so two
// modes checked together would show. Each checked item has to be a MenuItem, as the cast is used
// without a test.
QStringList checkedItemTags(const platform::ui::Menu *menu)
{
    QStringList tags;
    for (QAction *action : menu->items())
        if (action->isChecked())
            tags.append(QString::number(qobject_cast<platform::ui::MenuItem *>(action)->tag()));
    return tags;
}

class SearchViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        organisetest::registerTagDefaults();
        // The registered level 1 applies while no value is stored, so the stored one is removed
        // next. A new panel then starts with safe search 1 whatever ran before.
        platform::UserDefaults::standard().registerDefaults({{QStringLiteral("generalSafetyLevel"), QStringLiteral("1")}});
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("generalSafetyLevel"));
    }
    void TearDown() override
    {
        // The panel goes first, while the window that holds its view still stands. The host is a
        // QPointer and turns null once deleted, so a second call does nothing. That matters
        // because the loops below call this by hand and the test framework calls it once more at
        // the end.
        panel.reset();
        delete host.data();
    }

    // A panel placed in a window of its own, its delegate the recorder.
    SearchViewController *open()
    {
        // Replaces the panel and overwrites the host without deleting the old window, so a test
        // that opens several panels has to call TearDown() between them.
        panel = std::make_unique<SearchViewController>();
        EXPECT_TRUE(panel->isLoaded());
        panel->setDelegate(&delegate);
        host = new QWidget;
        // Takes the view's size before the view moves in, so the window fits it exactly. The
        // window isn't shown here; tests that need focus, sheets or visible parts show it
        // themselves.
        host->resize(panel->view()->size());
        panel->view()->setParent(host);
        return panel.get();
    }

    // Declared ahead of the panel, which points to it, so it is destroyed after the panel.
    RecordingSearchDelegate delegate;
    std::unique_ptr<SearchViewController> panel;
    QPointer<QWidget> host;
};

// The panel's state after the user's steps, each field compared when the case
// names it.
struct Expected {
    // A case names only what it is about, and an empty optional is skipped. The named fields must
    // follow the order of this list, as C++ demands of designated initialisers.
    std::optional<QString> licenses{};
    std::optional<int> contentType{};
    std::optional<bool> contentTypeEnabled{};
    std::optional<bool> pickersEnabled{};
    std::optional<qint64> sortMode{};
    std::optional<bool> sortEnabled{};
    std::optional<QString> tags{};
    std::optional<QStringList> checkedTagModes{};
    std::optional<qint64> tagMode{};
    std::optional<int> safeSearch{};
};

// Both arguments have to agree on T exactly, since it is deduced from each of them. For that
// reason the pop-up's sort tag is turned into a qint64 at the call below.
template <typename T>
void expectIf(const std::optional<T> &expected, const T &actual)
{
    if (expected) {
        EXPECT_EQ(actual, *expected);
    }
}

TEST_F(SearchViewTest, ControlsFollowTheirRules)
{
    struct Case {
        const char *name;
        // Has to run this early because a panel takes its safety level from the defaults when it
        // is made.
        std::function<void()> before; // ahead of the panel's making
        std::function<void(SearchViewController *)> steps;
        Expected expected;
    };
    // Clicks the box instead of setting its state, so the Alt rule takes part. Boxes are numbered
    // from 0 to 8.
    auto click = [](SearchViewController *p, int box) { p->licenceBox(box)->click(); };
    // Returns a function and stores nothing yet. The table is built before the loop, and the loop
    // removes the key at the start of each round, so a value stored right here would be gone
    // before its case ran.
    auto setSafety = [](const char *level) {
        return [level] { platform::UserDefaults::standard().setObject(QString::fromUtf8(level), QStringLiteral("generalSafetyLevel")); };
    };
    const std::vector<Case> cases = {
        {"a new panel", {}, [](SearchViewController *) {},
         {.licenses = QStringLiteral("9"), .contentType = 7, .contentTypeEnabled = true, .pickersEnabled = false,
          .sortMode = 1, .sortEnabled = false, .checkedTagModes = QStringList{QStringLiteral("0")}, .tagMode = 0,
          .safeSearch = 1}},
        {"no licence box checked", {},
         [&](SearchViewController *p) {
             // On and off again, which leaves no box checked. The panel then answers "9", the same
             // as when it is new.
             click(p, 2);
             click(p, 2);
         },
         {.licenses = QStringLiteral("9")}},
        {"the first and sixth boxes", {},
         [&](SearchViewController *p) {
             // Clicked in reverse, yet the answer follows the order of the boxes: box 0 stands for
             // licence 0 and box 5 for licence 1, hence "0,1".
             click(p, 5);
             click(p, 0);
         },
         {.licenses = QStringLiteral("0,1")}},
        {"an Alt-click into the checked state checks all nine", {},
         [&](SearchViewController *p) {
             // Box 3 was clear, so the click turns it on and Alt makes the other eight follow. The
             // result also shows which licence each box stands for, from box 0 to box 8: box 1 is
             // 4, box 2 is 6, box 5 is 1.
             platform::ui::ScopedKeyboardModifiers alt(Qt::AltModifier);
             click(p, 3);
         },
         {.licenses = QStringLiteral("0,4,6,3,2,1,5,7,8")}},
        {"an Alt-click out of the checked state clears all nine", {},
         [&](SearchViewController *p) {
             // Three plain clicks turn on boxes 0, 4 and 8 before Alt is held. The Alt-click then
             // turns box 4 off, and 0 and 8 must go with it.
             click(p, 0);
             click(p, 4);
             click(p, 8);
             platform::ui::ScopedKeyboardModifiers alt(Qt::AltModifier);
             click(p, 4);
         },
         {.licenses = QStringLiteral("9")}},
        {"videos select content type 7 and lock it", {},
         [](SearchViewController *p) {
             // A new panel already stands at 7, so the type is moved to 1 first. Only then does a
             // 7 at the end prove that choosing videos selects it.
             choose(p->contentTypePop(), 1);
             choose(p->mediaPop(), 2);
         },
         {.contentType = 7, .contentTypeEnabled = false}},
        {"another media kind unlocks the content type", {},
         [](SearchViewController *p) {
             // Tag 2 locks the content type and tag 1 frees it. The choice of 4 comes last, to
             // show that the freed pop-up takes a new value and isn't held at 7.
             choose(p->mediaPop(), 2);
             choose(p->mediaPop(), 1);
             choose(p->contentTypePop(), 4);
         },
         {.contentType = 4, .contentTypeEnabled = true}},
        {"a date kind enables both pickers", {}, [](SearchViewController *p) { choose(p->datePopUp(), 2); },
         {.pickersEnabled = true}},
        {"date tag 0 disables both pickers", {},
         [](SearchViewController *p) {
             // The pickers start out disabled, so they are enabled first; otherwise tag 0 could do
             // nothing and still pass.
             choose(p->datePopUp(), 1);
             choose(p->datePopUp(), 0);
         },
         {.pickersEnabled = false}},
        {"a typed place enables the sort order", {},
         [](SearchViewController *p) {
             // The place must come first: without one the sort order is disabled and stays at 1.
             // Mode 0 is chosen to tell the user's choice from that starting value.
             typeText(p->locationField(), QStringLiteral("Paris"));
             choose(p->sortByPopUp(), 0);
         },
         {.sortMode = 0, .sortEnabled = true}},
        {"clearing the place resets the sort mode to 1", {},
         [](SearchViewController *p) {
             // Moves the mode to 0 beforehand, so the 1 at the end can only come from the emptied
             // place.
             typeText(p->locationField(), QStringLiteral("Paris"));
             choose(p->sortByPopUp(), 0);
             eraseAll(p->locationField());
         },
         {.sortMode = 1, .sortEnabled = false}},
        {"choosing a tag mode checks only its item", {},
         [](SearchViewController *p) { p->tagModeMenu()->itemAtIndex(1)->trigger(); },
         {.checkedTagModes = QStringList{QStringLiteral("1")}, .tagMode = 1}},
        {"editing with tag mode 2 checks the item with tag 0", {},
         [](SearchViewController *p) {
             // Checks the other item first, so the check has to move. The 2 isn't kept either: the
             // mode reads 0 afterwards, in step with the menu.
             p->tagModeMenu()->itemAtIndex(1)->trigger();
             p->setSearchText({}, {}, 2, {}, QStringLiteral("1"), QStringLiteral("7"), {}, {}, 3, true, {}, {}, 0,
                              {}, 1, nullptr);
         },
         {.checkedTagModes = QStringList{QStringLiteral("0")}, .tagMode = 0}},
        {"editing a video search locks the content type; a later photo search unlocks it", {},
         [](SearchViewController *p) {
             // The first call locks the content type, though it asks for 1. The second, on the
             // same panel, has to lift the lock and also bring in its own type 2.
             p->setSearchText({}, {}, 0, {}, QStringLiteral("1"), QStringLiteral("1"), {}, QStringLiteral("videos"), 3,
                              true, {}, {}, 0, {}, 1, nullptr);
             p->setSearchText({}, {}, 0, {}, QStringLiteral("1"), QStringLiteral("2"), {}, QStringLiteral("photos"), 3,
                              true, {}, {}, 0, {}, 1, nullptr);
         },
         {.contentType = 2, .contentTypeEnabled = true}},
        {"editing checks the listed licences and keeps the others", {},
         [&](SearchViewController *p) {
             // Box 8 is on before the editing begins. "4,1,x" then turns on boxes 1 and 5, the x
             // matches no box, and box 8 stays on, which gives "4,1,8" in the order of the boxes.
             click(p, 8);
             p->setSearchText({}, {}, 0, {}, QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("4,1,x"),
                              QStringLiteral("all"), 3, true, {}, {}, 0, {}, 1, nullptr);
         },
         {.licenses = QStringLiteral("4,1,8"), .safeSearch = 3}},
        {"the safety level of the defaults", setSafety("2"), [](SearchViewController *) {}, {.safeSearch = 2}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a level stored by one case would reach the panels of the cases after it.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("generalSafetyLevel"));
        if (c.before)
            c.before();
        SearchViewController *p = open();
        ASSERT_TRUE(p->isLoaded());
        c.steps(p);
        const Expected &e = c.expected;
        expectIf(e.licenses, p->licenses());
        expectIf(e.contentType, p->contentTypePop()->selectedTag());
        expectIf(e.contentTypeEnabled, p->contentTypePop()->isEnabled());
        expectIf(e.pickersEnabled, p->dateFromPicker()->isEnabled());
        expectIf(e.pickersEnabled, p->dateToPicker()->isEnabled());
        expectIf(e.sortMode, p->sortMode());
        // The panel's own value and the pop-up's selection are both compared with the expected
        // mode, so the two can't drift apart unnoticed.
        expectIf(e.sortMode, qint64(p->sortByPopUp()->selectedTag()));
        expectIf(e.sortEnabled, p->sortByPopUp()->isEnabled());
        expectIf(e.tags, p->tagsField()->stringValue());
        expectIf(e.checkedTagModes, checkedItemTags(p->tagModeMenu()));
        expectIf(e.tagMode, p->tagMode());
        expectIf(e.safeSearch, p->safeSearchPop()->selectedTag());
        // The framework calls this only after the whole test, so each round clears its panel and
        // window away itself before the next one opens.
        TearDown();
    }
}

// The tag manager opens as a sheet on the panel's window, in search mode, and
// the tags picked there join those typed, without double quotes.
TEST_F(SearchViewTest, TagsPickedInTheTagManagerJoinTheTypedOnes)
{
    // The tag manager lists the tags stored under this key, so they have to be there before the
    // button opens it.
    platform::UserDefaults::standard().setObject(QVariantList{QStringLiteral("beach"), QStringLiteral("sun"),
                                                              QStringLiteral("tree")},
                                                 QStringLiteral("allTagsEver"));
    SearchViewController *p = open();
    host->show();
    p->tagsField()->setStringValue(QStringLiteral("beach,\"sea\""));
    p->view()->findChild<QPushButton *>(QStringLiteral("tagsButton"))->click();

    // Turns null when the manager is deleted, which the last check of this test waits for.
    QPointer<TagManagementController> manager = p->findChild<TagManagementController *>();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->mode(), 1);
    EXPECT_TRUE(platform::ui::isSheet(manager->window()));
    EXPECT_EQ(platform::ui::sheetParentWindow(manager->window()), host.data());

    QTableView *tags = manager->tagsTableView();
    ASSERT_EQ(manager->displayedTagsArray(), (QStringList{"beach", "sun", "tree"}));
    // Adds to the selection without clearing it, so the second call keeps the first row. Rows 0
    // and 1 are beach and sun, by the order asserted just above.
    tags->selectionModel()->select(tags->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tags->selectionModel()->select(tags->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    manager->window()->findChild<QPushButton *>(QStringLiteral("doneButton"))->click();

    // The typed tags come first, with the quotes around sea gone. Of the two picked, only sun is
    // added, because beach was there already.
    EXPECT_EQ(p->tagsField()->stringValue(), QStringLiteral("beach,sea,sun"));
    EXPECT_TRUE(organisetest::waitForDeletion([&] { return manager.isNull(); }));
}

// The map button opens the place sheet on the panel's window with the panel
// as delegate. The point picked sets the place: by its address, or, where the
// geocoder has none, by its coordinates under a name that says so; the
// search then goes to the point itself, while the field shows it. Without a
// pin an alert says that no place was picked, and the place stays.
TEST_F(SearchViewTest, ThePlaceSheetSetsThePointPicked)
{
    // The field's text for a point without an address. It is built from the same coordinates as
    // the cases use, so it can be compared in whatever language the test runs.
    const QString unnamed = platform::localized("UnnamedPlace", {QStringLiteral("48.8584"), QStringLiteral("2.2945")});
    struct Case {
        const char *name;
        QString typed;
        organise::PickedPlace picked;
        QString place;
        bool sortEnabled;
        bool alert;
        QString retyped; // typed into the place after the pick
        // Left empty, it means that no search is run for the case.
        QStringList handedOver; // the place and its coordinates
    };
    const Case cases[] = {
        {"an address replaces the place", QStringLiteral("Rome"),
         {QStringLiteral("Paris, France"), QStringLiteral("48.8584"), QStringLiteral("2.2945")},
         QStringLiteral("Paris, France"), true, false, QString(),
         {QStringLiteral("Paris, France"), QStringLiteral("48.8584"), QStringLiteral("2.2945")}},
        {"an address into an empty place enables the sort order", QString(),
         {QStringLiteral("Paris, France"), QStringLiteral("48.8584"), QStringLiteral("2.2945")},
         QStringLiteral("Paris, France"), true, false, QString(),
         {QStringLiteral("Paris, France"), QStringLiteral("48.8584"), QStringLiteral("2.2945")}},
        {"a point without an address is set by its coordinates", QStringLiteral("Rome"),
         {QString(), QStringLiteral("48.8584"), QStringLiteral("2.2945")}, unnamed, true, false, QString(),
         {unnamed, QStringLiteral("48.8584"), QStringLiteral("2.2945")}},
        {"a point without an address into an empty place", QString(),
         {QString(), QStringLiteral("48.8584"), QStringLiteral("2.2945")}, unnamed, true, false, QString(),
         {unnamed, QStringLiteral("48.8584"), QStringLiteral("2.2945")}},
        {"a place typed over the pick is looked up", QString(),
         {QString(), QStringLiteral("48.8584"), QStringLiteral("2.2945")}, unnamed, true, false,
         QStringLiteral("Lyon"), {QStringLiteral("Lyon"), QString(), QString()}},
        // The geocoder's words are shown as written, in the field and its tip.
        {"an address that looks like markup", QString(),
         {QStringLiteral("<b>Rue</b> <img src=\"file:///dev/zero\"> & co"), QStringLiteral("48.8584"),
          QStringLiteral("2.2945")},
         QStringLiteral("<b>Rue</b> <img src=\"file:///dev/zero\"> & co"), true, false, QString(),
         {QStringLiteral("<b>Rue</b> <img src=\"file:///dev/zero\"> & co"), QStringLiteral("48.8584"),
          QStringLiteral("2.2945")}},
        {"no pin keeps the place and says so", QStringLiteral("Rome"), {}, QStringLiteral("Rome"), true, true,
         QString(), {QStringLiteral("Rome"), QString(), QString()}},
        {"no pin into an empty place", QString(), {}, QString(), false, true, QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for the map windows during one round, so exactly one opening is expected in
        // its list. After the loop none is left, and that is the state the last lines of this test
        // need.
        organisetest::RecordingMapWindows maps;
        SearchViewController *p = open();
        typeText(p->locationField(), c.typed);
        p->view()->findChild<QPushButton *>(QStringLiteral("mapButton"))->click();
        ASSERT_EQ(maps.searchSheets.size(), 1u);
        const auto &opening = maps.searchSheets.front();
        EXPECT_EQ(opening.parentWindow.data(), host.data());
        ASSERT_TRUE(opening.delegate);
        // Plays the part of the sheet by giving its answer straight to the delegate. A default
        // PickedPlace, with all three strings unset, stands for a map without a pin.
        opening.delegate->searchMapsControllerDidReturnAddress(opening.sheet, c.picked);
        EXPECT_EQ(p->locationField()->stringValue(), c.place);
        if (!c.alert) { // the tip of the place picked, as a tip shows it
            // Qt draws a tip as rich text when it looks like markup and as plain text otherwise.
            // The check follows the same choice, so whichever way the tip is written, what the
            // user reads must be the address letter for letter, tags included.
            const QString tip = p->locationField()->toolTip();
            QTextDocument shown;
            shown.setHtml(tip);
            EXPECT_EQ(Qt::mightBeRichText(tip) ? shown.toPlainText() : tip, c.place) << tip.toStdString();
        }
        EXPECT_EQ(p->sortByPopUp()->isEnabled(), c.sortEnabled);
        QMessageBox *alert = host->findChild<QMessageBox *>(QStringLiteral("noPlacePickedAlert"));
        EXPECT_EQ(alert != nullptr, c.alert);
        // The alert is a sheet on the panel's window and is ended here, so the search that follows
        // doesn't run underneath it.
        if (alert)
            platform::ui::endSheet(alert, 1);
        if (!c.retyped.isEmpty()) {
            // With everything selected, the first letter typed replaces the old place. The
            // coordinates belonged to that place and have to go with it: Lyon is handed over with
            // both of them empty.
            p->locationField()->selectAll();
            typeText(p->locationField(), c.retyped);
        }
        if (!c.handedOver.isEmpty()) {
            // The recorder keeps the searches of earlier rounds, so the wait is for one more than
            // there were.
            const size_t before = delegate.searches.size();
            p->search();
            ASSERT_TRUE(testsupport::waitFor([&] { return delegate.searches.size() == before + 1; }));
            const HandOver &h = delegate.searches.back();
            EXPECT_EQ((QStringList{h.location, h.latitude, h.longitude}), c.handedOver);
        }
        TearDown();
    }
    // Without map windows the button does nothing.
    SearchViewController *p = open();
    p->view()->findChild<QPushButton *>(QStringLiteral("mapButton"))->click();
    EXPECT_TRUE(p->locationField()->stringValue().isEmpty());
}

// A search reaches the delegate after its button is drawn disabled, with the
// criteria in order; an edited search comes back with its record, and editing
// ends with it.
TEST_F(SearchViewTest, TheHandOverCarriesTheCriteriaAndTheEditedSearch)
{
    SearchViewController *p = open();
    // Two different days, so that a mix-up of start and end would show.
    const QDateTime from(QDate(2019, 5, 1), QTime(0, 0));
    const QDateTime to(QDate(2020, 6, 2), QTime(0, 0));
    auto saved = std::make_shared<PastSearch>(QStringLiteral("tulips"), QString(), QString(), QString(),
                                              QDateTime::currentDateTime(), 1, 7, QString(), QDateTime(),
                                              QDateTime(), 0, QString());
    // Many values differ from those of a new panel, such as content type 4 instead of 7 and sort
    // mode 0 instead of 1. A criterion lost on its way through the controls would then come out as
    // the default and fail.
    p->setSearchText(QStringLiteral("tulips"), QStringLiteral("red,yellow"), 1, QStringLiteral("bees"),
                     QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("0,1"), QStringLiteral("photos"), 6,
                     false, from, to, 2, QStringLiteral("Amsterdam"), 0, saved);
    EXPECT_TRUE(p->isEditing());

    p->searchButton()->click();
    EXPECT_FALSE(p->searchButton()->isEnabled());
    EXPECT_TRUE(delegate.searches.empty()); // not before the button is drawn
    ASSERT_TRUE(testsupport::waitFor([&] { return !delegate.searches.empty(); }));
    {
        const HandOver &h = delegate.searches.back();
        EXPECT_EQ(h.text, QStringLiteral("tulips"));
        EXPECT_EQ(h.tags, QStringLiteral("red,yellow"));
        EXPECT_EQ(h.tagMode, 1);
        EXPECT_EQ(h.username, QStringLiteral("bees"));
        EXPECT_EQ(h.safeSearch, QStringLiteral("3"));
        EXPECT_EQ(h.contentType, QStringLiteral("4"));
        EXPECT_TRUE(h.isEditing);
        EXPECT_EQ(h.license, QStringLiteral("0,1"));
        EXPECT_EQ(h.media, QStringLiteral("photos"));
        EXPECT_EQ(h.row, 6);
        EXPECT_FALSE(h.expanded);
        // Only the days are compared, which leaves open what time of day the panel hands over.
        EXPECT_EQ(h.from.date(), from.date());
        EXPECT_EQ(h.to.date(), to.date());
        EXPECT_EQ(h.kindDate, 2);
        EXPECT_EQ(h.location, QStringLiteral("Amsterdam"));
        EXPECT_EQ(h.sortMode, 0);
        // Compares pointers: the opener must get back the very record it gave, not an equal copy.
        EXPECT_EQ(h.edited, saved);
    }
    // Handing over ends the editing and sets the row back to -1. If either stayed, the next search
    // would pass for another edit of the same saved one.
    EXPECT_FALSE(p->isEditing());
    EXPECT_EQ(p->row(), -1);

    // The next search makes a new saved search; media videos goes as "videos".
    choose(p->mediaPop(), 2);
    p->search();
    ASSERT_TRUE(testsupport::waitFor([&] { return delegate.searches.size() == 2; }));
    {
        const HandOver &h = delegate.searches.back();
        EXPECT_FALSE(h.isEditing);
        EXPECT_EQ(h.row, -1);
        EXPECT_EQ(h.edited, nullptr);
        EXPECT_EQ(h.media, QStringLiteral("videos"));
        // The edited search had 4 here; choosing videos has moved it to 7.
        EXPECT_EQ(h.contentType, QStringLiteral("7"));
        EXPECT_TRUE(h.expanded == false); // kept from the editing
    }

    // A saved search gone while it was edited comes back as none.
    auto gone = std::make_shared<PastSearch>(*saved);
    // The record is a copy whose only owner outside the panel is this pointer. After the reset the
    // panel hands over null, so it doesn't keep an edited record alive. The search is still marked
    // as an edit, and the opener has to expect an edit without a record.
    p->setSearchText({}, {}, 0, {}, QStringLiteral("1"), QStringLiteral("7"), {}, {}, 2, true, {}, {}, 0, {}, 1, gone);
    gone.reset();
    p->search();
    ASSERT_TRUE(testsupport::waitFor([&] { return delegate.searches.size() == 3; }));
    EXPECT_TRUE(delegate.searches.back().isEditing);
    EXPECT_EQ(delegate.searches.back().edited, nullptr);
    // The criteria left out come back as definite values: kindDate 0, and "all" for the empty
    // media.
    EXPECT_EQ(delegate.searches.back().kindDate, 0);
    EXPECT_EQ(delegate.searches.back().media, QStringLiteral("all"));

    // The cancel reaches the opener once; a panel its opener leaves open
    // (it was busy sliding) can be cancelled again rather than stuck.
    p->cancelButton()->click();
    // No wait is needed here, as the cancel arrives within the click, unlike a search, which
    // arrives later.
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_TRUE(p->cancelButton()->isEnabled());
}

// Without a date kind the edited pickers show now, disabled; focus goes to
// the free text; the spinner shows while a location is found.
TEST_F(SearchViewTest, EditingDatesFocusAndTheLocationSpinner)
{
    SearchViewController *p = open();
    host->show();
    const QDateTime from(QDate(2001, 1, 1), QTime(0, 0));
    // One second early, so a picker that holds whole seconds only still passes the comparison with
    // the present.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Passes dates from 2001 together with kindDate 0. They must not be taken over, which is why
    // the pickers are compared with the present below.
    p->setSearchText({}, {}, 0, {}, QStringLiteral("1"), QStringLiteral("7"), {}, {}, 2, true, from, from, 0, {}, 1,
                     nullptr);
    EXPECT_FALSE(p->dateFromPicker()->isEnabled());
    EXPECT_GE(p->dateFromPicker()->dateValue(), before);
    EXPECT_GE(p->dateToPicker()->dateValue(), before);
    // Asks the window for its focus widget instead of calling hasFocus(), because the window
    // remembers that widget even while it isn't active.
    EXPECT_EQ(host->focusWidget(), p->textField());

    // The same call with kindDate 1 does take the dates over. They lie three days apart, so the
    // two pickers can't be confused.
    p->setSearchText({}, {}, 0, {}, QStringLiteral("1"), QStringLiteral("7"), {}, {}, 2, true, from, from.addDays(3),
                     1, {}, 1, nullptr);
    EXPECT_TRUE(p->dateToPicker()->isEnabled());
    EXPECT_EQ(p->datePopUp()->selectedTag(), 1);
    EXPECT_EQ(p->dateFromPicker()->dateValue().date(), from.date());
    EXPECT_EQ(p->dateToPicker()->dateValue().date(), from.date().addDays(3));

    // Moves the focus away first, so finding it in the free text afterwards is the work of the
    // panel's setFocus().
    p->usernameField()->setFocus();
    p->setFocus();
    EXPECT_EQ(host->focusWidget(), p->textField());

    p->setUsernameFieldText(QStringLiteral("bees"));
    EXPECT_EQ(p->usernameField()->stringValue(), QStringLiteral("bees"));

    EXPECT_FALSE(p->locProgInd()->isVisible());
    EXPECT_FALSE(p->locProgField()->isVisible());
    // Shows the spinner and its text and starts the animation. The counterpart below has to undo
    // all three, so a hidden spinner doesn't keep running.
    p->setAcquiresLocation();
    EXPECT_TRUE(p->locProgInd()->isVisible());
    EXPECT_TRUE(p->locProgInd()->isAnimating());
    EXPECT_TRUE(p->locProgField()->isVisible());
    p->setDoneAcquiringLocation();
    EXPECT_FALSE(p->locProgInd()->isVisible());
    EXPECT_FALSE(p->locProgInd()->isAnimating());
    EXPECT_FALSE(p->locProgField()->isVisible());

    // The sheet of further options holds the licence boxes.
    p->view()->findChild<QPushButton *>(QStringLiteral("moreButton"))->click();
    EXPECT_TRUE(platform::ui::isSheet(p->moreWindow()));
    EXPECT_TRUE(p->moreWindow()->isVisible());
    // The boxes are reached through the panel but live in the sheet's window. The panel keeps that
    // window while it is closed, so the licence cases can click the boxes without opening it.
    EXPECT_EQ(p->licenceBox(0)->window(), p->moreWindow());
    p->moreWindow()->findChild<QPushButton *>(QStringLiteral("moreOK"))->click();
    EXPECT_FALSE(p->moreWindow()->isVisible());
}

// The background is blue-grey while the application is active and light grey
// otherwise.
TEST_F(SearchViewTest, TheBackgroundFollowsTheApplicationsState)
{
    SearchViewController *p = open();
    host->show();
    struct Case {
        Qt::ApplicationState state;
        QColor ground;
        const char *grab;
    };
    const Case cases[] = {
        {Qt::ApplicationActive, SearchContentView::activeColor(), "search-panel-active"},
        {Qt::ApplicationInactive, SearchContentView::inactiveColor(), "search-panel-inactive"},
        {Qt::ApplicationHidden, SearchContentView::inactiveColor(), "search-panel-hidden"},
    };
    for (const Case &c : cases) {
        // Replaces the real state, which a test can't switch between active, inactive and hidden
        // as it likes.
        SearchContentView::setApplicationStateForTesting(c.state);
        // Taken from the host window, so the comparison is with a pixel really drawn and not with
        // the colour the view says it has.
        const QImage image = organisetest::keepGrab(host, QString::fromUtf8(c.grab));
        // A point of the ground, below the labels and between the buttons.
        EXPECT_EQ(image.pixelColor(300, image.height() - 4).rgb(), c.ground.rgb()) << c.grab;
    }
    // The state is set through a static function and would outlast this panel, so it is given back
    // here. The view must then follow the real state again, whichever that is while the test runs.
    SearchContentView::setApplicationStateForTesting(std::nullopt);
    EXPECT_EQ(qobject_cast<SearchContentView *>(p->view())->currentColor(),
              QGuiApplication::applicationState() == Qt::ApplicationActive ? SearchContentView::activeColor()
                                                                            : SearchContentView::inactiveColor());
}


// Every label of the panel shows its whole text and every empty field its
// whole hint ("Safe search:", "City, address or landmark").
TEST_F(SearchViewTest, LabelsAndHintsShowWhole)
{
    SearchViewController *p = open();
    host->show();
    organisetest::keepGrab(host, QStringLiteral("search-panel-texts"));
    // Counts the texts really compared. Without it, a search that found no fields would run
    // through an empty loop and pass.
    int checked = 0;
    for (const auto *field : p->view()->findChildren<platform::ui::TextField *>()) {
        // Leaves out fields hidden within the panel, such as the text beside the location spinner,
        // which shows only during a lookup.
        if (!field->isVisibleTo(p->view()))
            continue;
        // A label shows its value, while an empty input field shows its hint, so each kind is
        // measured by the text the user sees in it.
        const QString text = field->isLabel() ? field->stringValue() : field->placeholderString();
        if (text.isEmpty())
            continue;
        ++checked;
        SCOPED_TRACE(field->objectName().toStdString());
        EXPECT_EQ(testsupport::cutOf(*field, text), QString());
        // A field may sit inside another widget, so its corner is mapped to the panel's
        // coordinates first. It then has to lie wholly within the panel, as a text can fit its
        // field and still be cut by the panel's edge.
        const QRect inPanel(field->mapTo(p->view(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(p->view()->rect().contains(inPanel));
    }
    EXPECT_GE(checked, 10);
}

} // namespace
