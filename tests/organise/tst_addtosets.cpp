// The add-to-sets and add-to-gallery dialogs: their rows and look, the
// filter and the Alt-click rule, the creation panel, and creating and
// accepting against the fake service.
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "organise/AddToSetsWindowController.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/NamedImage.h"
#include "tests/client/ListsFixture.h"
#include "tests/organise/AddToFixture.h"
#include "tests/organise/OrganiseFixture.h"
#include "tools/fakeflickr/OrganiseMethods.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace organise;
using namespace organisetest;
using platform::localized;

namespace {

// The opener (a browser) and its own delegate (the application controller)
// in one: answers the lists and records every report in order.
class Opener : public OwnListsSource,
               public AddToSetsWindowControllerDelegate,
               public AddToGalleryWindowControllerDelegate {
public:
    // Answers for the getters below. A test that wants rows fills these before it makes the
    // dialog, which shows them from the start.
    PhotoSets sets;
    Galleries galleries;
    Photos selected;
    // One entry per report. The creation reports carry their list size, so a single comparison
    // checks kind, order and number, as in "didCreate 3" followed by "wantsToAdd".
    QStringList calls;
    QStringList reported; // titles of the records of the last report
    // The last argument of the latest wants-to-add report. The tests expect the number of all rows
    // there, not of the chosen ones. Minus one can't be a list size and marks that no such report
    // has come.
    qsizetype count = -1;

    PhotoSets photoSets() override { return sets; }
    Galleries currentGalleries() override { return galleries; }
    Groups currentGroups() override { return {}; }
    // Hands out the object itself, so a dialog that knows only this opener gets its lists from the
    // same place its reports go to.
    OwnListsSource *ownListsSource() override { return this; }
    Photos selectedPhotos() override { return selected; }

    void addToSetsWindowControllerWantsToAddToSets(AddToSetsWindowController *, const PhotoSets &s,
                                                   qsizetype all) override
    {
        calls << QStringLiteral("wantsToAdd");
        // Emptied first, so the titles belong to this report alone and don't pile up over several.
        reported.clear();
        for (const PhotoSet &set : s)
            reported << set->title();
        count = all;
    }
    // Notes only the size and leaves the titles alone, so these still come from a wants-to-add
    // report when a test compares them.
    void addToSetsWindowControllerDidCreateSets(const PhotoSets &s) override
    {
        calls << QStringLiteral("didCreate %1").arg(s.size());
    }
    void addToSetsWindowControllerDidCancel(AddToSetsWindowController *) override { calls << QStringLiteral("cancel"); }

    void addToGalleryWindowControllerWantsToAddToGallery(AddToGalleryWindowController *, const Galleries &g,
                                                         qsizetype all) override
    {
        calls << QStringLiteral("wantsToAddGallery");
        reported.clear();
        for (const Gallery &gallery : g)
            reported << gallery->title();
        count = all;
    }
    void addToGalleryWindowControllerDidCreateGalleries(const Galleries &g) override
    {
        calls << QStringLiteral("didCreateGalleries %1").arg(g.size());
    }
    void addToGalleryWindowControllerDidCancel(AddToGalleryWindowController *) override
    {
        calls << QStringLiteral("cancelGallery");
    }
};

// The description counts in the filter test: "beach" has to find the set titled City by its
// description "by the beach".
PhotoSet makeSet(const QString &id, const QString &title, const QString &description = {})
{
    PhotoSet set = GRVflickrPhotoSet::photoSetWithSetID(id);
    set->setTitle(title);
    set->setSetDescription(description);
    return set;
}

Gallery makeGallery(const QString &id, const QString &title)
{
    Gallery gallery = GRVflickrGallery::gallery();
    gallery->setGalleryID(id);
    gallery->setTitle(title);
    return gallery;
}

// A record with just enough fields to name a photo. Only the id differs between photos; the other
// values are fixed fillers that no test compares.
Photo makePhoto(const QString &id)
{
    GRVflickrPhoto::Fields f;
    f.photoID = id;
    f.secret = QStringLiteral("abc");
    f.server = QStringLiteral("1");
    f.farm = QStringLiteral("1");
    return GRVflickrPhoto::photoWithFields(std::move(f));
}

// Types a new set or gallery into the creation panel and confirms it.
void createRow(AddToSetsDialog &dialog, const QString &title, const QString &description = {})
{
    // Goes through the calls of the common base class, so the helper serves the sets and the
    // galleries dialog alike. It doesn't wait for the panel to slide, and rows can be made one
    // straight after the other.
    dialog.createNew();
    dialog.titleField()->setStringValue(title);
    dialog.descView()->setPlainText(description);
    // Needs a title that isn't empty: with an empty one the dialog makes no row and stays on the
    // panel.
    dialog.doCreateNew();
}

class AddToSetsTest : public ::testing::Test {
protected:
    // Makes and shows a sets dialog from what the opener holds at that moment. It checks with
    // EXPECT because the ASSERT macros return without a value and won't compile in a function that
    // has to return one.
    std::unique_ptr<AddToSetsWindowController> open()
    {
        auto dialog = std::make_unique<AddToSetsWindowController>(&opener, makePhoto("9999"));
        EXPECT_TRUE(dialog->isLoaded());
        dialog->window()->show();
        return dialog;
    }
    // A member of the fixture, so it outlives the dialogs, which are locals of the test bodies and
    // keep reporting to it by pointer.
    Opener opener;
};

TEST_F(AddToSetsTest, ThreeSetsShowInListOrderFramedWhiteAndAClickFramesOneInGold)
{
    opener.sets = {makeSet("1", "Holidays"), makeSet("2", "Cats"), makeSet("3", "Trains")};
    auto dialog = open();
    EXPECT_TRUE(dialog->emptyListField()->isHidden());
    EXPECT_EQ(titles(dialog->shownRows()), (QStringList{"Holidays", "Cats", "Trains"}));
    // Without thumbnails they show the buddy icon (48 × 48), framed white.
    const QImage buddyIcon = platform::ui::namedImage(QStringLiteral("buddyicon"));
    // Ends the test if the icon has another size, since the frame checks below pass 48 as the size
    // of the picture they look around.
    ASSERT_EQ(buddyIcon.size(), QSize(48, 48));
    keepGrab(dialog->window(), QStringLiteral("addtosets-three"));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dialog->availableRows()[row]->mainImage(), buddyIcon);
        EXPECT_TRUE(isWhite(frameColor(*dialog, row, 0, 48))) << row;
    }
    // The first click chooses the row and the second takes the choice back. Row 1 is looked at in
    // between to show that choosing one row leaves its neighbour as it was.
    clickItem(*dialog, 2);
    EXPECT_TRUE(isGold(frameColor(*dialog, 2, 1, 48)));
    EXPECT_TRUE(isWhite(frameColor(*dialog, 1, 0, 48)));
    clickItem(*dialog, 2);
    EXPECT_TRUE(isWhite(frameColor(*dialog, 2, 0, 48)));
    EXPECT_TRUE(chosenTitles(dialog->availableRows()).isEmpty());
}

TEST_F(AddToSetsTest, WithNoSetsTheEmptyLabelShowsUntilANewSetIsCreated)
{
    auto dialog = open();
    EXPECT_FALSE(dialog->emptyListField()->isHidden());
    createRow(*dialog, QStringLiteral("First"));
    EXPECT_TRUE(dialog->emptyListField()->isHidden());
    // Must hold before the next step, which takes the element at index 0.
    ASSERT_EQ(dialog->availableRows().size(), 1);
    // The index photo has no cached picture: the new row has none, and no crash.
    const auto &row = static_cast<const AddToSetsSet &>(*dialog->availableRows()[0]);
    EXPECT_TRUE(row.isNewSet());
    // A row made in the panel comes already chosen, so accepting straight away includes it without
    // a click.
    EXPECT_TRUE(row.addToThisSet());
    EXPECT_TRUE(row.img().isNull());
    keepGrab(dialog->window(), QStringLiteral("addtosets-new"));
}

TEST_F(AddToSetsTest, TheFilterAndAltClickWorkOnTheShownRowsOnly)
{
    opener.sets = {makeSet("1", "Beach"), makeSet("2", "City", "by the beach"), makeSet("3", "Mountains"),
                   makeSet("4", "BEAR"), makeSet("5", "Sea", "calm")};
    auto dialog = open();
    struct Case {
        QString text;
        QStringList shown;
    };
    // The match ignores case and looks at title and description: "BEA" finds Beach and BEAR by
    // title and City by description, but neither Mountains nor Sea. The empty text comes last and
    // must bring back all five rows in their old order, which the steps after the loop count on.
    for (const Case &k : {Case{QStringLiteral("BEA"), {"Beach", "City", "BEAR"}},
                          Case{QStringLiteral("beach"), {"Beach", "City"}}, Case{QStringLiteral("CALM"), {"Sea"}},
                          Case{QStringLiteral("desert"), {}},
                          Case{QString(), {"Beach", "City", "Mountains", "BEAR", "Sea"}}}) {
        dialog->filterField()->setText(k.text);
        EXPECT_EQ(titles(dialog->shownRows()), k.shown) << k.text.toStdString();
    }

    clickItem(*dialog, 4); // "Sea", which the filter will hide
    dialog->filterField()->setText(QStringLiteral("BEA"));
    ASSERT_EQ(dialog->shownRows().size(), 3);
    {
        // Alt counts as held only while this object lives, so the block limits it to the one
        // click. Item 1 is City among the three shown rows.
        platform::ui::ScopedKeyboardModifiers alt(Qt::AltModifier);
        clickItem(*dialog, 1);
    }
    // Sea is still chosen from its own click and Mountains is still not: the Alt-click spread over
    // the three shown rows and changed neither of the two hidden ones.
    EXPECT_EQ(chosenTitles(dialog->availableRows()), (QStringList{"Beach", "City", "BEAR", "Sea"}));
    EXPECT_EQ(chosenTitles(dialog->shownRows()), (QStringList{"Beach", "City", "BEAR"}));

    // Rows hidden by the filter still count on accept, in list order.
    dialog->acceptAddToSet();
    EXPECT_EQ(opener.calls, QStringList{QStringLiteral("wantsToAdd")});
    EXPECT_EQ(opener.reported, (QStringList{"Beach", "City", "BEAR", "Sea"}));
    // Five is the number of all rows, where four are chosen and three are shown.
    EXPECT_EQ(opener.count, 5);
}

TEST_F(AddToSetsTest, AcceptingWithNothingChosenCancels)
{
    opener.sets = {makeSet("1", "Holidays")};
    auto dialog = open();
    dialog->acceptAddToSet();
    // Comparing the whole record also proves that no wants-to-add report with an empty list went
    // out beside the cancel.
    EXPECT_EQ(opener.calls, QStringList{QStringLiteral("cancel")});
}

TEST_F(AddToSetsTest, TheCreationPanelSlidesInRefusesAnEmptyTitleAndTabsOutOfTheDescription)
{
    opener.sets = {makeSet("1", "Holidays")};
    auto dialog = open();
    // The list's place at rest, taken before the slide moves it. The panel's size and the list's
    // return are both measured against it.
    const QRectF list = dialog->listView()->frame();
    dialog->createNewSet();
    // The panel is visible as soon as the slide starts, while the list is hidden only at its end.
    // So the hiding of the list is what tells that the slide is over and frames can be compared.
    EXPECT_TRUE(dialog->createView()->isVisible());
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->listView()->isHidden(); }));
    EXPECT_EQ(dialog->createView()->frame(), QRectF(0, 0, list.width(), list.height()));
    // A widget has the focus only in an active window, and the platform may not activate the
    // test's window. The second half lets the check pass in that case.
    EXPECT_TRUE(dialog->titleField()->hasFocus() || !dialog->window()->isActiveWindow());

    // An empty title: nothing is made and the panel stays.
    dialog->doCreateNewSet();
    // Holidays is still the only row.
    EXPECT_EQ(dialog->availableRows().size(), 1);
    EXPECT_TRUE(dialog->createView()->isVisible());

    // Tab in the description moves the focus and types nothing.
    QApplication::setActiveWindow(dialog->window());
    dialog->descView()->setPlainText(QStringLiteral("Some words"));
    dialog->descView()->setFocus();
    // The window has been made active by now, so the focus must really be here. If it weren't, the
    // check after the Tab would pass without proving anything.
    ASSERT_TRUE(dialog->descView()->hasFocus());
    // Carries the tab character as its text, as a real key press does. A view that inserted the
    // text of the key would then fail the comparison with "Some words".
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QApplication::sendEvent(dialog->descView(), &tab);
    EXPECT_FALSE(dialog->descView()->hasFocus());
    EXPECT_EQ(dialog->descView()->toPlainText(), QStringLiteral("Some words"));
    // Backtab goes back to the title, not to the scroll view the text sits in.
    dialog->descView()->setFocus();
    QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::NoModifier);
    QApplication::sendEvent(dialog->descView(), &backtab);
    EXPECT_EQ(QApplication::focusWidget(), dialog->titleField());
    EXPECT_EQ(dialog->descView()->toPlainText(), QStringLiteral("Some words"));

    // Confirming slides the list back; the panel keeps what was typed.
    dialog->titleField()->setStringValue(QStringLiteral("Autumn"));
    dialog->doCreateNewSet();
    EXPECT_TRUE(dialog->listView()->isVisible());
    // Now it is the panel that slides away: the list is visible at once, and the hiding of the
    // panel marks the end, when the list must be back at its old frame.
    ASSERT_TRUE(testsupport::waitFor([&] { return dialog->createView()->isHidden(); }));
    EXPECT_EQ(dialog->listView()->frame(), list);
    // A new set goes in front of the sets that were there, unlike a new gallery, which goes after
    // them.
    EXPECT_EQ(titles(dialog->shownRows()), (QStringList{"Autumn", "Holidays"}));
    EXPECT_EQ(dialog->titleField()->stringValue(), QStringLiteral("Autumn"));
    EXPECT_EQ(dialog->descView()->toPlainText(), QStringLiteral("Some words"));
    EXPECT_EQ(static_cast<const AddToSetsSet &>(*dialog->availableRows()[0]).setDesc(), QStringLiteral("Some words"));
}

// The keyboard in both dialogs: over the list (the focus in the empty filter
// field, which passes Escape on) Escape cancels and Return adds; over the
// creation panel (the focus in the title) they press that panel's buttons.
TEST_F(AddToSetsTest, EscapeAndReturnPressTheShownPanelsButtons)
{
    // Both lists are filled because one opener serves the sets and the galleries cases of the
    // table.
    opener.sets = {makeSet("1", "Holidays")};
    opener.galleries = {makeGallery("72157-1", "Best of")};
    struct Case {
        const char *name;
        bool gallery;
        bool creating;
        int key;
        QString pressed;
    };
    const Case cases[] = {
        {"sets, Escape", false, false, Qt::Key_Escape, "cancelButton"},
        {"sets, Return", false, false, Qt::Key_Return, "okButton"},
        {"sets, creating, Escape", false, true, Qt::Key_Escape, "cancelCreateButton"},
        {"sets, creating, Return", false, true, Qt::Key_Return, "createButton"},
        {"galleries, Escape", true, false, Qt::Key_Escape, "cancelButton"},
        {"galleries, Return", true, false, Qt::Key_Return, "okButton"},
        {"galleries, creating, Escape", true, true, Qt::Key_Escape, "cancelCreateButton"},
        {"galleries, creating, Return", true, true, Qt::Key_Return, "createButton"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a dialog of its own, since a key that accepts or cancels would leave a
        // used one to the next case. The base pointer lets both kinds share the steps below.
        std::unique_ptr<AddToSetsDialog> dialog;
        if (c.gallery)
            dialog = std::make_unique<AddToGalleryWindowController>(&opener, makePhoto("9999"));
        else
            dialog = std::make_unique<AddToSetsWindowController>(&opener, makePhoto("9999"));
        ASSERT_TRUE(dialog->isLoaded());
        dialog->window()->show();
        QWidget *target = dialog->filterField();
        if (c.creating) {
            dialog->createNew();
            // Waits out the slide, so the key arrives when the creation panel alone is shown.
            ASSERT_TRUE(testsupport::waitFor([&] { return dialog->listView()->isHidden(); }));
            // Return could not confirm an empty title, so one is filled in before the key is sent.
            dialog->titleField()->setStringValue(QStringLiteral("Autumn"));
            target = dialog->titleField();
        }
        // The whole list is compared, so a key that pressed a second button as well would fail
        // too.
        EXPECT_EQ(buttonsPressedByKey(target, c.key), QStringList{c.pressed});
    }
}

TEST_F(AddToSetsTest, ACreationResultWithoutASetIsCountedButNeverReported)
{
    ASSERT_EQ(GRVflickr::sharedFlickr(), nullptr); // the creations go nowhere; their results come from here
    opener.sets = {makeSet("1", "Existing")};
    auto dialog = open();
    createRow(*dialog, QStringLiteral("A"));
    createRow(*dialog, QStringLiteral("B"));
    // New sets go in front, so the rows are B, A, Existing, and index 2 is Existing. The two new
    // rows need no click.
    clickItem(*dialog, 2);
    dialog->acceptAddToSet();
    // Two new rows now wait for their answers, and the opener may hear nothing before both have
    // come.
    ASSERT_EQ(dialog->finalNewRows().size(), 2);

    const QString name = QStringLiteral("flickrCreatePhotoSetWithTitle");
    // The answer to another method must not move the counter, even though it carries a proper set.
    dialog->flickrMethodReturnedResults(QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID"),
                                        QVariantList{QVariant::fromValue(makeSet("8", "Other list"))});
    EXPECT_EQ(dialog->createdSetsCounter(), 0);
    // Stands for a creation that gave no set. It has to count, or the wait for two answers would
    // never end, but it adds nothing to the report.
    dialog->flickrMethodReturnedResults(name, QVariantList{QVariant()});
    EXPECT_EQ(dialog->createdSetsCounter(), 1);
    EXPECT_TRUE(opener.calls.isEmpty());
    // The second of two answers, so the reports follow within this call. Existing and the created
    // A make "didCreate 2", while the count of 3 takes in all rows: Existing and both new ones.
    dialog->flickrMethodReturnedResults(name, QVariantList{QVariant::fromValue(makeSet("9", "A"))});
    EXPECT_EQ(opener.calls, (QStringList{"didCreate 2", "wantsToAdd"}));
    EXPECT_EQ(opener.reported, (QStringList{"Existing", "A"}));
    EXPECT_EQ(opener.count, 3);
}

// ---- creating against the fake service --------------------------------------

class CreatingTest : public liststest::ListsFixture {
protected:
    // The base set-up runs first, because the server and the library used here belong to the base
    // fixture.
    void SetUp() override
    {
        ListsFixture::SetUp();
        fakeflickr::installOrganiseMethods(server, library);
        // Held to the end of the function, so the library stays put while its photos are walked
        // through.
        const auto lock = library->readLock();
        for (const auto &p : std::as_const(*library).photos())
            if (p.owner == liststest::kMe.toStdString() && p.isPublic && ownPhotos.size() < 3)
                ownPhotos.append(makePhoto(QString::fromStdString(p.id)));
        // The tests use the first photo as the primary one and all three as a gallery's content,
        // so nothing below makes sense with fewer.
        ASSERT_EQ(ownPhotos.size(), 3);
    }
    // The requests of the methods, in the order they came.
    std::vector<fakeflickr::LoggedRequest> requests(std::initializer_list<const char *> methods) const
    {
        std::vector<fakeflickr::LoggedRequest> out;
        for (const char *m : methods)
            for (const auto &r : server.requestsFor(m))
                out.push_back(r);
        // The requests were gathered method by method, so without this sort every request of the
        // first method would stand ahead of those of the second, and the order between them would
        // be lost.
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.arrival < b.arrival; });
        return out;
    }
    // Looks for a whole entry, so a creation report would have to be named with its number, as in
    // "didCreate 2". False means that the report didn't come in time, and the callers then end the
    // test.
    bool heard(const QString &call)
    {
        return testsupport::waitFor([&] { return opener.calls.contains(call); }, 20000);
    }

    Opener opener;
    Photos ownPhotos;
};

TEST_F(CreatingTest, NewSetsAreCreatedOneAtATimeThenReportedAfterTheChosenOnes)
{
    opener.sets = {makeSet("72157600000000001", "Existing"), makeSet("72157600000000002", "Other")};
    AddToSetsWindowController dialog(&opener, ownPhotos[0]);
    // A is made first and B second. Each goes to the front, which turns them round to B, A ahead
    // of the two sets that were there.
    createRow(dialog, QStringLiteral("A"), QStringLiteral("first typed"));
    createRow(dialog, QStringLiteral("B"), QStringLiteral("second typed"));
    EXPECT_EQ(titles(dialog.availableRows()), (QStringList{"B", "A", "Existing", "Other"}));
    // Index 2 is Existing, behind the two new rows. Other stays unchosen and must be missing from
    // the report, though it is counted.
    clickItem(dialog, 2);
    dialog.acceptAddToSet();
    // Checked before any waiting, while the creations are still under way. The locked button keeps
    // the user from accepting twice.
    EXPECT_EQ(dialog.okButton()->text(), localized("CreatingSets"));
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    ASSERT_TRUE(heard(QStringLiteral("wantsToAdd")));

    // The creations follow the rows from the top, so B is asked for before A although it was typed
    // later.
    const auto creates = requests({"flickr.photosets.create"});
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].param("title"), "B");
    EXPECT_EQ(creates[0].param("description"), "second typed");
    EXPECT_EQ(creates[1].param("title"), "A");
    for (const auto &r : creates) {
        EXPECT_EQ(r.httpMethod, "POST");
        // Each new set gets the photo the dialog was made with as its primary photo.
        EXPECT_EQ(QString::fromStdString(r.param("primary_photo_id")), ownPhotos[0]->photoID());
    }
    // Three is Existing plus the two created sets, and the count of 4 is all rows: two from the
    // opener and two new. The chosen old set comes first, then the new ones in the order they were
    // created.
    EXPECT_EQ(opener.calls, (QStringList{"didCreate 3", "wantsToAdd"}));
    EXPECT_EQ(opener.reported, (QStringList{"Existing", "B", "A"}));
    EXPECT_EQ(opener.count, 4);
    EXPECT_EQ(dialog.createdSetsCounter(), 2);
}

TEST_F(CreatingTest, OnlyNewSetsChosenReportsTheCreatedOnesAfterDidCreate)
{
    opener.sets = {makeSet("72157600000000001", "Existing")};
    AddToSetsWindowController dialog(&opener, ownPhotos[0]);
    createRow(dialog, QStringLiteral("Fresh"));
    dialog.acceptAddToSet();
    ASSERT_TRUE(heard(QStringLiteral("wantsToAdd")));
    EXPECT_EQ(opener.calls, (QStringList{"didCreate 1", "wantsToAdd"}));
    EXPECT_EQ(opener.reported, QStringList{QStringLiteral("Fresh")});
    // Existing was never clicked and isn't reported, but it is one of the two rows counted.
    EXPECT_EQ(opener.count, 2);
}

TEST_F(CreatingTest, NewGalleriesFollowTheListAndAreMadeOfTheSelectedPhotos)
{
    opener.galleries = {makeGallery("5-72157600000000009", "Existing gallery")};
    // A gallery is filled with the whole selection and not just with the photo given to the
    // constructor, so all three ids must turn up in the request below.
    opener.selected = ownPhotos;
    AddToGalleryWindowController dialog(&opener, ownPhotos[0]);
    ASSERT_TRUE(dialog.isLoaded());
    createRow(dialog, QStringLiteral("A"));
    createRow(dialog, QStringLiteral("B"));
    EXPECT_EQ(titles(dialog.availableRows()), (QStringList{"Existing gallery", "A", "B"}));
    dialog.acceptAddToGallery();
    EXPECT_EQ(dialog.okButton()->text(), localized("CreatingGalleries"));
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    ASSERT_TRUE(heard(QStringLiteral("wantsToAddGallery")));

    QStringList ids;
    for (const Photo &p : ownPhotos)
        ids << p->photoID();
    // Two galleries make four requests, in pairs: create A, fill A, create B, fill B. The second
    // gallery isn't begun before the photos of the first have been sent.
    const auto sent = requests({"flickr.galleries.create", "flickr.galleries.editPhotos"});
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].param("method"), "flickr.galleries.create");
    EXPECT_EQ(sent[0].param("title"), "A");
    EXPECT_EQ(sent[1].param("method"), "flickr.galleries.editPhotos");
    EXPECT_EQ(QString::fromStdString(sent[1].param("photo_ids")), ids.join(QLatin1Char(',')));
    EXPECT_EQ(sent[2].param("method"), "flickr.galleries.create");
    EXPECT_EQ(sent[2].param("title"), "B");
    EXPECT_EQ(sent[3].param("method"), "flickr.galleries.editPhotos");
    EXPECT_EQ(opener.calls, (QStringList{"didCreateGalleries 2", "wantsToAddGallery"}));
    EXPECT_EQ(opener.reported, (QStringList{"A", "B"}));
    // All three rows count, although the existing gallery was not chosen.
    EXPECT_EQ(opener.count, 3);
}

// A creation that gets no answer ends the wait: the window's delegate hears
// the failure, the OK button is back, and a second try makes the new set or
// gallery.
TEST_F(CreatingTest, ACreationWithoutAnAnswerEndsTheWaitAndCanBeTriedAgain)
{
    struct Case {
        const char *name;
        const char *method;
        bool gallery;
    };
    const Case cases[] = {{"a set", "flickr.photosets.create", false}, {"a gallery", "flickr.galleries.create", true}};
    opener.selected = ownPhotos;
    noKeptConnections();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The opener is shared by both cases, and what the first one recorded would otherwise
        // satisfy the wait of the second.
        opener.calls.clear();
        opener.reported.clear();
        std::unique_ptr<AddToSetsDialog> dialog;
        if (c.gallery)
            dialog = std::make_unique<AddToGalleryWindowController>(&opener, ownPhotos[0]);
        else
            dialog = std::make_unique<AddToSetsWindowController>(&opener, ownPhotos[0]);
        // Kept before accepting changes the label, to check later that the usual text has come
        // back.
        const QString okText = dialog->okButton()->text();
        createRow(*dialog, QStringLiteral("Fresh"));
        // The last argument limits the fault to one request, so the first try fails and the second
        // gets through.
        server.injectFault(c.method, fakeflickr::Fault::drop(), 1);
        // The number so far is kept because the first case leaves its error in the same list.
        // Exactly one more is expected.
        const qsizetype errors = delegate.errors.size();
        dialog->accept();
        ASSERT_FALSE(dialog->okButton()->isEnabled());
        // The button becoming enabled again is the sign that the dialog has given up waiting.
        ASSERT_TRUE(testsupport::waitFor([&] { return dialog->okButton()->isEnabled(); }, 20000));
        EXPECT_EQ(dialog->okButton()->text(), okText);
        ASSERT_EQ(delegate.errors.size(), errors + 1);
        EXPECT_EQ(delegate.errors.last().value.toString(), QStringLiteral("noresponse"));
        // A failed creation tells the opener nothing: neither a creation report nor a cancel.
        EXPECT_TRUE(opener.calls.isEmpty());

        // Clicks the button instead of calling accept(), which shows that it works again. No row
        // is typed anew: Fresh has stayed in the list, still chosen.
        dialog->okButton()->click();
        ASSERT_TRUE(heard(QLatin1String(c.gallery ? "wantsToAddGallery" : "wantsToAdd")));
        EXPECT_EQ(opener.reported, QStringList{QStringLiteral("Fresh")});
    }
}

} // namespace
