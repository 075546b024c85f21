// The add-to-groups dialog and what it shares with the sets dialog: rows,
// their frames, the click, the Alt-click rule under a filter, and accepting.
#include "client/GRVflickrGroup.h"
#include "organise/AddToGroupsWindowController.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/NamedImage.h"
#include "tests/organise/AddToFixture.h"
#include "tests/organise/OrganiseFixture.h"

#include <gtest/gtest.h>

using namespace organise;
using namespace organisetest;

namespace {

// Stands on both sides of the dialog: it supplies the user's groups and, as the delegate, logs
// what the dialog reports. Sets and galleries are empty, since only groups matter here.
class Opener : public OwnListsSource, public AddToGroupsWindowControllerDelegate {
public:
    // What the dialog will list; the tests fill it before they call open().
    Groups groups;
    QStringList calls;
    Groups reported;
    bool answersAdd = true;

    PhotoSets photoSets() override { return {}; }
    Galleries currentGalleries() override { return {}; }
    Groups currentGroups() override { return groups; }
    OwnListsSource *ownListsSource() override { return this; }
    bool respondsTo(AddToGroupsMessage m) const override
    {
        // Clearing answersAdd denies the add message alone, so cancelling is still reported.
        return m != AddToGroupsMessage::WantsToAddToGroups || answersAdd;
    }
    void addToGroupsWindowControllerWantsToAddToGroups(AddToGroupsWindowController *, const Groups &g) override
    {
        calls << QStringLiteral("add");
        reported = g;
    }
    void addToGroupsWindowControllerDidCancel(AddToGroupsWindowController *) override { calls << QStringLiteral("cancel"); }
};

Group makeGroup(const QString &id, const QString &name, const QImage &icon = {})
{
    Group group = GRVflickrGroup::groupWithID(id, name, QStringLiteral("0"), QStringLiteral("0"));
    if (!icon.isNull())
        group->setGroupImage(icon);
    return group;
}

QStringList names(const Groups &groups)
{
    QStringList out;
    for (const Group &g : groups)
        out.append(g->groupName());
    return out;
}

// The opener belongs to the fixture and so outlives the dialogs, which are given its address and
// are local to each test.
class AddToGroupsTest : public ::testing::Test {
protected:
    std::unique_ptr<AddToGroupsWindowController> open()
    {
        auto dialog = std::make_unique<AddToGroupsWindowController>(&opener);
        EXPECT_TRUE(dialog->isLoaded());
        dialog->window()->show();
        return dialog;
    }
    void useFiveGroups()
    {
        // Blue passes neither isWhite nor isGold, so a probe that lands on the picture itself
        // cannot be taken for a frame.
        const QImage blue = plainPicture(QColor(30, 60, 200));
        // The order and letter case matter: "bea" is found at the start, inside a later word and
        // in capitals, and is missing from Mountains and Trains.
        opener.groups = {makeGroup("g1", "Beach Lovers", blue), makeGroup("g2", "Mountains", blue),
                         makeGroup("g3", "Sea and beaches", blue), makeGroup("g4", "Trains", blue),
                         makeGroup("g5", "BEAR club", blue)};
    }
    Opener opener;
};

// Escape cancels and Return adds, from the filter field as from the grid.
TEST_F(AddToGroupsTest, EscapeCancelsAndReturnAdds)
{
    useFiveGroups();
    for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
        // Each key press gets a fresh dialog, because the press before it has already answered the
        // old one.
        auto dialog = open();
        const QString expected = key == Qt::Key_Escape ? QStringLiteral("cancelButton") : QStringLiteral("okButton");
        EXPECT_EQ(buttonsPressedByKey(dialog->filterField(), key), QStringList{expected});
        dialog = open();
        EXPECT_EQ(buttonsPressedByKey(dialog->collView(), key), QStringList{expected});
    }
}

TEST_F(AddToGroupsTest, AUserInNoGroupsSeesTheEmptyLabelAndAcceptingCancels)
{
    auto dialog = open();
    EXPECT_FALSE(dialog->noSetsField()->isHidden());
    EXPECT_TRUE(dialog->shownRows().isEmpty());
    // Accepting with nothing chosen is reported as a cancel, not as an addition of no groups.
    dialog->acceptAddToGroup();
    EXPECT_EQ(opener.calls, QStringList{QStringLiteral("cancel")});

    useFiveGroups();
    dialog = open();
    EXPECT_TRUE(dialog->noSetsField()->isHidden());
    EXPECT_EQ(titles(dialog->shownRows()),
              (QStringList{"Beach Lovers", "Mountains", "Sea and beaches", "Trains", "BEAR club"}));
}

TEST_F(AddToGroupsTest, TheFilterTestsTitlesInAnyLetterCase)
{
    struct Case {
        QString text;
        QStringList shown;
    };
    useFiveGroups();
    auto dialog = open();
    const std::vector<Case> cases{
        {QStringLiteral("BEA"), {"Beach Lovers", "Sea and beaches", "BEAR club"}},
        {QStringLiteral("mountains"), {"Mountains"}},
        {QStringLiteral("lakes"), {}},
        {QString(), {"Beach Lovers", "Mountains", "Sea and beaches", "Trains", "BEAR club"}},
    };
    // The cases share one dialog, so each text replaces the last. The null text comes after a
    // filter that hides everything, and must bring all rows back in list order.
    for (const Case &k : cases) {
        dialog->filterField()->setText(k.text);
        EXPECT_EQ(titles(dialog->shownRows()), k.shown) << k.text.toStdString();
    }
}

TEST_F(AddToGroupsTest, AClickFramesTheRowInGoldAndASecondTakesItBack)
{
    useFiveGroups();
    // Added before the dialog opens and placed last, where the checks at the end look for it.
    opener.groups.append(makeGroup("g6", "No icon"));
    auto dialog = open();
    keepGrab(dialog->window(), QStringLiteral("addtogroups-unchosen"));
    // With no inset the probe reads the outermost pixel of the picture's left edge; the gold probe
    // below goes one pixel further in.
    EXPECT_TRUE(isWhite(frameColor(*dialog, 1)));

    clickItem(*dialog, 1);
    EXPECT_EQ(chosenTitles(dialog->availableRows()), QStringList{QStringLiteral("Mountains")});
    const QColor gold = frameColor(*dialog, 1, 1);
    EXPECT_TRUE(isGold(gold)) << gold.name().toStdString();
    // The row beside it must stay unframed, so the click reached one item only.
    EXPECT_TRUE(isWhite(frameColor(*dialog, 0)));
    keepGrab(dialog->window(), QStringLiteral("addtogroups-chosen"));

    clickItem(*dialog, 1);
    EXPECT_TRUE(chosenTitles(dialog->availableRows()).isEmpty());
    EXPECT_TRUE(isWhite(frameColor(*dialog, 1)));

    // A group whose icon has not loaded shows the buddy icon.
    EXPECT_EQ(dialog->availableRows().last()->mainImage(), platform::ui::namedImage(QStringLiteral("buddyicon")));
    EXPECT_FALSE(dialog->availableRows().last()->img().isNull());
}

TEST_F(AddToGroupsTest, AltClickUnderAFilterChangesOnlyTheShownRows)
{
    useFiveGroups();
    auto dialog = open();
    clickItem(*dialog, 3); // "Trains", chosen before the filter hides it
    // Row numbers now count shown rows: 0 is Beach Lovers, 1 is Sea and beaches and 2 is BEAR
    // club.
    dialog->filterField()->setText(QStringLiteral("bea"));
    ASSERT_EQ(dialog->shownRows().size(), 3);
    {
        // Alt counts as held only inside this block, so the later plain click is not affected.
        platform::ui::ScopedKeyboardModifiers alt(Qt::AltModifier);
        clickItem(*dialog, 1);
    }
    // The clicked row was not chosen, so all three shown rows become chosen. Trains is hidden and
    // keeps its earlier choice.
    EXPECT_EQ(chosenTitles(dialog->availableRows()),
              (QStringList{"Beach Lovers", "Sea and beaches", "Trains", "BEAR club"}));
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(isGold(frameColor(*dialog, row, 1))) << row;
    EXPECT_FALSE(dialog->isAffectingAll());

    // Without Alt a click changes its own row only; with Alt it clears all shown.
    clickItem(*dialog, 2);
    EXPECT_EQ(chosenTitles(dialog->availableRows()), (QStringList{"Beach Lovers", "Sea and beaches", "Trains"}));
    {
        platform::ui::ScopedKeyboardModifiers alt(Qt::AltModifier);
        // The clicked row is chosen this time, so the shown rows are all cleared, BEAR club
        // staying clear, and hidden Trains is left alone.
        clickItem(*dialog, 0);
    }
    EXPECT_EQ(chosenTitles(dialog->availableRows()), QStringList{QStringLiteral("Trains")});
}

TEST_F(AddToGroupsTest, AcceptingReportsEveryChosenGroupInListOrderHiddenOnesIncluded)
{
    useFiveGroups();
    auto dialog = open();
    // Clicked out of list order on purpose: BEAR club, then Mountains, then Beach Lovers under the
    // filter. The report must follow the list, and include the two that the filter hides.
    clickItem(*dialog, 4);
    clickItem(*dialog, 1);
    dialog->filterField()->setText(QStringLiteral("beach"));
    clickItem(*dialog, 0);
    dialog->acceptAddToGroup();
    EXPECT_EQ(opener.calls, QStringList{QStringLiteral("add")});
    EXPECT_EQ(names(opener.reported), (QStringList{"Beach Lovers", "Mountains", "BEAR club"}));
    // Compares the group itself with the one supplied, where the line above compares names only.
    EXPECT_EQ(opener.reported[1], opener.groups[1]);

    // An opener that does not take the additions hears nothing.
    opener.answersAdd = false;
    // The rows are still chosen, so this would add a second "add" if the opener answered; only the
    // cancel after it is logged.
    dialog->acceptAddToGroup();
    dialog->cancelAddToGroup();
    EXPECT_EQ(opener.calls, (QStringList{QStringLiteral("add"), QStringLiteral("cancel")}));
}

} // namespace
