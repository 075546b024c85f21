/*
 * Checks an outline view by handing it a small in-memory tree, sending it mouse, key, drag and
 * help events, and reading back its rows and selection. One object is both data source and
 * delegate: it answers from a map of titles and records the questions and notices it receives, so
 * a test can compare what the view asked with what it then did. The fixture opens two sections
 * before each test, which gives nine rows, and the row numbers in the tests rest on that layout.
 * Events are sent synchronously, so most results are checked on the next line; closing a menu or
 * tip is waited for.
 */
#include "platform/ui/OutlineView.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace platform::ui;

namespace {

// Items are compared by value: two variants holding the same text are the same item to these
// tests, whatever place in the tree they came from.
QVariant item(const char *text)
{
    return QString::fromUtf8(text);
}

// Wrapping the list in a call lets it stand inside the test macros, where the commas of a bare
// braced list would split it into several arguments.
QList<qsizetype> rows(std::initializer_list<qsizetype> list)
{
    return QList<qsizetype>(list);
}

// A source list: section headers with their rows, as a map from item to
// children. Also the delegate, with a record of what it was asked and told.
struct SourceList : OutlineViewDataSource, OutlineViewDelegate {
    // The null string is the key of the root, because an invalid QVariant turns into an empty
    // string in toString(). A title that has a key here can be expanded, even if its list is
    // empty.
    std::map<QString, QStringList> children{
        {QString(), {"Library", "Searches", "Contacts"}},
        {"Library", {"Photos", "Favorites", "Upload", "Sets"}},
        {"Sets", {"Holidays", "Cats"}},
        {"Searches", {"Interesting", "Most recent"}},
        {"Contacts", {"Family", "Friends"}},
        {"Family", {"Ann", "Bob"}},
        {"Friends", {"Cleo"}},
    };
    // "Contacts" is left out on purpose of neither list by accident of depth: it is a top-level
    // row that is drawn and selected like an ordinary one.
    QStringList groups{"Library", "Searches"};
    QStringList unselectable{"Searches"};
    QStringList uncollapsible;
    // The answer to the general question, asked before a particular row is considered. False
    // refuses a click whatever row it lands on.
    bool selectionMayChange = true;
    std::function<void(OutlineView *, const QString &)> duringChildren; // called while children are asked for
    std::function<void(const QString &)> whileAsked; // called with each question below, as "asked" records it

    QStringList asked; // "selectionShouldChange", "shouldSelect X", "shouldCollapse X", "shouldExpand X"
    int selectionChanges = 0;
    // Read from the view inside the notification, so it shows that the view had already updated
    // its selection when it reported the change.
    QList<qsizetype> selectionSeen; // the selected rows when the last change arrived

    // The question is recorded before the hook runs, so the record keeps its order even when the
    // hook reloads the view from inside the question.
    void ask(const QString &question)
    {
        asked.append(question);
        if (whileAsked)
            whileAsked(question);
    }

    // Drops: the data source retargets a drop on "Sets" members to "Favorites".
    QList<std::pair<QVariant, qsizetype>> proposed;
    // Targets as they stand at the time of the drop. After a retarget they differ from the entry
    // in "proposed", which keeps the row first offered.
    QList<std::pair<QVariant, qsizetype>> accepted;

    qsizetype outlineViewNumberOfChildrenOfItem(OutlineView *view, const QVariant &item) override
    {
        // The hook runs before the lookup, so a change it makes to the map already counts in the
        // number returned here.
        if (duringChildren)
            duringChildren(view, item.toString());
        const auto found = children.find(item.toString());
        return found == children.end() ? 0 : found->second.size();
    }
    QVariant outlineViewChildOfItem(OutlineView *, qsizetype index, const QVariant &item) override
    {
        // An item without a key makes at() throw, while an index past the end gives a null string.
        // The count above returns 0 for unknown items, so a view that keeps to it asks for
        // neither.
        return children.at(item.toString()).value(index);
    }
    bool outlineViewIsItemExpandable(OutlineView *, const QVariant &item) override
    {
        return children.count(item.toString()) > 0;
    }
    Qt::DropAction outlineViewValidateDrop(OutlineView *view, const QMimeData *, QObject *, const QVariant &item,
                                           qsizetype childIndex) override
    {
        // Recorded before any retargeting, so the list holds what the view itself proposed.
        proposed.append({item, childIndex});
        if (item == QVariant(QStringLiteral("Holidays")) || item == QVariant(QStringLiteral("Cats"))) {
            // The child index -1 means a drop on the item itself and not between its children. The
            // new target is set during validation and comes back in the accept call.
            view->setDropItem(QStringLiteral("Favorites"), -1);
            return Qt::LinkAction;
        }
        return item == QVariant(QStringLiteral("Upload")) ? Qt::CopyAction : Qt::IgnoreAction;
    }
    bool outlineViewAcceptDrop(OutlineView *, const QMimeData *, QObject *, const QVariant &item,
                               qsizetype childIndex) override
    {
        accepted.append({item, childIndex});
        return true;
    }

    bool outlineViewShouldSelectItem(OutlineView *, const QVariant &item) override
    {
        ask("shouldSelect " + item.toString());
        return !unselectable.contains(item.toString());
    }
    bool outlineViewShouldCollapseItem(OutlineView *, const QVariant &item) override
    {
        ask("shouldCollapse " + item.toString());
        return !uncollapsible.contains(item.toString());
    }
    bool selectionShouldChangeInOutlineView(OutlineView *) override
    {
        ask("selectionShouldChange");
        return selectionMayChange;
    }
    void outlineViewSelectionDidChange(OutlineView *view) override
    {
        ++selectionChanges;
        selectionSeen = view->selectedRowIndexes();
    }
    bool outlineViewIsGroupItem(OutlineView *, const QVariant &item) override
    {
        return groups.contains(item.toString());
    }
    void outlineViewWillDisplayCell(OutlineView *, OutlineViewCell &cell, const QVariant &item) override
    {
        // Painting calls the hook directly and not through ask(), so drawing a row adds nothing to
        // "asked" and the exact lists the tests compare do not depend on when the view paints.
        if (whileAsked)
            whileAsked("willDisplay " + item.toString());
        // Rows under a section get a small coloured icon.
        if (groups.contains(item.toString()) || item.toString() == "Contacts")
            return;
        QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it is cleared first; otherwise the margin around
        // the rounded square would show garbage.
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        // The remainder keeps the hue within 0 to 359, the range fromHsv() accepts, and gives
        // equal titles equal colours.
        p.setBrush(QColor::fromHsv(qHash(item.toString()) % 360, 160, 220));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
        cell.image = icon;
    }
};

void mouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods = {})
{
    // Qt reports the buttons still held after the event, so a release carries none, while a press
    // or double click carries the left one.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(target, &event);
}

class OutlineTest : public ::testing::Test {
protected:
    // Declared before the view so that it is destroyed after it: the view holds a pointer to it as
    // data source and as delegate.
    SourceList source;
    OutlineView view;

    void SetUp() override
    {
        view.setDataSource(&source);
        view.setDelegate(&source);
        view.resize(240, 420);
        view.reloadData();
        view.expandItem(item("Library"));
        view.expandItem(item("Searches"));
        // Forgets the questions asked while the tree was set up. The count of selection changes is
        // not reset, so tests compare it with a starting value of their own.
        source.asked.clear();
    }

    QStringList shown() const
    {
        QStringList out;
        for (qsizetype row = 0; row < view.numberOfRows(); ++row)
            out.append(view.itemAtRow(row).toString());
        return out;
    }

    // A click in the middle of a row's text (not on its disclosure triangle).
    void clickRow(qsizetype row, Qt::KeyboardModifiers mods = {})
    {
        // rectOfRow() is in the coordinates of the whole content and mouse events in those of the
        // viewport, so the scrolled offset is taken off. The 40 pixels move the point right of the
        // centre, well away from the triangle.
        const QPoint at = view.rectOfRow(row).center() + QPoint(40, 0) - view.visibleRect().topLeft();
        mouse(view.viewport(), QEvent::MouseButtonPress, at, mods);
        mouse(view.viewport(), QEvent::MouseButtonRelease, at, mods);
    }

    void clickTriangle(const char *name)
    {
        const qsizetype row = view.rowForItem(item(name));
        const QRect rect = view.rectOfRow(row);
        // The middle of the indentation step at the row's own level: with a step of 16, a level 0
        // triangle is hit at x = 8 and one at level 1 at x = 24.
        const QPoint at(int(view.levelForRow(row)) * view.indentationPerLevel() + view.indentationPerLevel() / 2,
                        rect.center().y() - view.visibleRect().top());
        mouse(view.viewport(), QEvent::MouseButtonPress, at);
        mouse(view.viewport(), QEvent::MouseButtonRelease, at);
    }
};

} // namespace

// Row numbers follow the order on screen, counting children only under expanded parents. Lookups
// that find nothing answer -1 or an invalid item.
TEST_F(OutlineTest, RowsCountTheShownItemsOnly)
{
    EXPECT_EQ(shown(), (QStringList{"Library", "Photos", "Favorites", "Upload", "Sets", "Searches", "Interesting",
                                    "Most recent", "Contacts"}));
    EXPECT_EQ(view.rowForItem(item("Upload")), 3);
    EXPECT_EQ(view.rowForItem(item("Holidays")), -1) << "inside a collapsed item";
    EXPECT_EQ(view.rowForItem(item("Nowhere")), -1);
    EXPECT_EQ(view.rowForItem(QVariant()), -1) << "the root has no row";
    EXPECT_FALSE(view.itemAtRow(-1).isValid());
    EXPECT_FALSE(view.itemAtRow(9).isValid());
    EXPECT_EQ(view.levelForRow(0), 0);
    EXPECT_EQ(view.levelForRow(3), 1);
    EXPECT_EQ(view.levelForRow(9), -1);
    EXPECT_EQ(view.parentForItem(item("Upload")), item("Library"));
    EXPECT_FALSE(view.parentForItem(item("Library")).isValid());
    EXPECT_TRUE(view.isItemExpanded(item("Library")));
    EXPECT_FALSE(view.isItemExpanded(item("Sets")));
    EXPECT_TRUE(view.isExpandable(item("Sets")));
    EXPECT_FALSE(view.isExpandable(item("Photos")));

    view.expandItem(item("Contacts"), true); // with its children
    // Nine rows, then Family and Friends, then Ann, Bob and Cleo. Contacts is row 8, so Family is
    // 9, Ann 10 and Bob 11.
    EXPECT_EQ(view.numberOfRows(), 9 + 2 + 3);
    EXPECT_EQ(view.rowForItem(item("Bob")), 11);
    EXPECT_EQ(view.levelForItem(item("Bob")), 2);

    // Collapsing and expanding again remembers the children's state.
    view.collapseItem(item("Contacts"));
    EXPECT_EQ(view.numberOfRows(), 9);
    // Expansion is kept per item and not per visible row, which is why opening Contacts again
    // brings all five rows back at once and puts Cleo at row 13.
    EXPECT_TRUE(view.isItemExpanded(item("Family"))) << "remembered while hidden";
    view.expandItem(item("Contacts"));
    EXPECT_EQ(view.rowForItem(item("Cleo")), 13);
    view.expandItem(item("Nowhere")); // not shown: nothing happens
    EXPECT_EQ(view.numberOfRows(), 14);
}

// Across a reload the selection is a set of row numbers, not of items. This differs from
// collapsing and expanding, where the selection follows the item.
TEST_F(OutlineTest, ReloadKeepsTheSelectedRowIndexes)
{
    view.selectRowIndexes(rows({2}), false);
    ASSERT_EQ(view.itemAtRow(2), item("Favorites"));
    const int start = source.selectionChanges;

    // A new row above: the same index stays selected, now another item.
    source.children["Library"].prepend("Stream");
    view.reloadData();
    EXPECT_EQ(view.selectedRow(), 2);
    EXPECT_EQ(view.itemAtRow(2), item("Photos"));
    EXPECT_EQ(source.selectionChanges, start) << "the same indexes: nothing to report";
    EXPECT_TRUE(view.isItemExpanded(item("Library"))) << "expansion survives the reload";

    // Fewer rows than the selected index: the selection goes, and that is reported.
    view.selectRowIndexes(rows({8}), false);
    source.children[QString()] = {"Library"};
    source.children["Library"] = {"Photos"};
    view.reloadData();
    EXPECT_EQ(view.numberOfRows(), 2);
    EXPECT_EQ(view.selectedRow(), -1);
    // One change for selecting row 8 in code and one for losing it: only two rows are left, so
    // index 8 no longer exists.
    EXPECT_EQ(source.selectionChanges, start + 2);
    EXPECT_TRUE(source.selectionSeen.isEmpty());
}

TEST_F(OutlineTest, SelectingInCodeReportsChangesWithoutAskingTheDelegate)
{
    struct Step {
        const char *what;
        QList<qsizetype> select;
        bool extend;
        QList<qsizetype> selection;
        int changes;
    };
    // The steps run in order and each starts from the selection the one before it left. A row out
    // of range selects nothing, so -1 empties the selection and counts as a change, while 99 then
    // finds it empty already and counts as none.
    const std::vector<Step> steps = {
        {"a row", rows({1}), false, rows({1}), 1},
        {"the row already selected", rows({1}), false, rows({1}), 0},
        {"a row the user may not select", rows({5}), false, rows({5}), 1},
        {"a row that is not shown", rows({-1}), false, rows({}), 1},
        {"nothing again", rows({99}), false, rows({}), 0},
        {"extending a single selection keeps one row", rows({3}), true, rows({3}), 1},
    };
    for (const Step &step : steps) {
        const int before = source.selectionChanges;
        view.selectRowIndexes(step.select, step.extend);
        EXPECT_EQ(view.selectedRowIndexes(), step.selection) << step.what;
        EXPECT_EQ(source.selectionChanges - before, step.changes) << step.what;
    }
    // Selecting row 5 above succeeded although the delegate refuses "Searches": its veto applies
    // to the user's clicks, not to calls in code.
    EXPECT_TRUE(source.asked.isEmpty()) << source.asked.join(", ").toStdString();

    view.setAllowsMultipleSelection(true);
    // Row 3 is still selected from the last step, so extending by 6 and 1 gives three rows. The
    // indexes come back sorted, while selectedRow() follows the order given, in which 1 came last.
    view.selectRowIndexes(rows({6, 1}), true);
    EXPECT_EQ(view.selectedRowIndexes(), rows({1, 3, 6}));
    EXPECT_EQ(view.selectedRow(), 1) << "the row selected last";
    view.deselectRow(1);
    EXPECT_EQ(view.selectedRowIndexes(), rows({3, 6}));
    view.setAllowsEmptySelection(false);
    view.deselectAll();
    EXPECT_EQ(view.numberOfSelectedRows(), 2) << "no empty selection allowed";
    view.setAllowsEmptySelection(true);
    view.deselectAll();
    EXPECT_EQ(view.numberOfSelectedRows(), 0);
}

// The general question comes first and the one about the row second, and a refusal of either
// leaves the old selection and reports nothing.
TEST_F(OutlineTest, ClicksAskTheDelegateBeforeSelecting)
{
    clickRow(1);
    EXPECT_EQ(view.selectedRowIndexes(), rows({1}));
    EXPECT_EQ(source.asked, (QStringList{"selectionShouldChange", "shouldSelect Photos"}));
    EXPECT_EQ(view.clickedRow(), 1);
    const int start = source.selectionChanges;

    source.asked.clear();
    clickRow(1);
    EXPECT_TRUE(source.asked.isEmpty()) << "the selected row again: nothing to ask or report";
    EXPECT_EQ(source.selectionChanges, start);

    clickRow(5); // "Searches" may not be selected
    EXPECT_EQ(view.selectedRowIndexes(), rows({1}));
    EXPECT_EQ(source.asked, (QStringList{"selectionShouldChange", "shouldSelect Searches"}));

    source.selectionMayChange = false;
    source.asked.clear();
    clickRow(2);
    EXPECT_EQ(view.selectedRowIndexes(), rows({1}));
    // Once the general question is refused, the row itself is not asked about.
    EXPECT_EQ(source.asked, (QStringList{"selectionShouldChange"}));
    EXPECT_EQ(source.selectionChanges, start);

    source.selectionMayChange = true;
    clickRow(2);
    EXPECT_EQ(view.selectedRowIndexes(), rows({2}));
    EXPECT_EQ(source.selectionChanges, start + 1);

    // A click below the rows empties the selection, when allowed.
    const QPoint below(40, int(view.numberOfRows()) * view.rowHeight() + 5);
    view.setAllowsEmptySelection(false);
    // The point lies 5 pixels under the last row: nine rows of rowHeight() and a little more. With
    // no row there, the press alone decides, so no release is needed.
    mouse(view.viewport(), QEvent::MouseButtonPress, below);
    EXPECT_EQ(view.selectedRowIndexes(), rows({2}));
    view.setAllowsEmptySelection(true);
    mouse(view.viewport(), QEvent::MouseButtonPress, below);
    EXPECT_TRUE(view.selectedRowIndexes().isEmpty());
    EXPECT_EQ(view.clickedRow(), -1);

    // With multiple selection, Ctrl adds and Shift spans, skipping what may not be selected.
    view.setAllowsMultipleSelection(true);
    clickRow(3);
    clickRow(1, Qt::ControlModifier);
    EXPECT_EQ(view.selectedRowIndexes(), rows({1, 3}));
    // The span starts at row 1, the row clicked last, and not at row 3; otherwise row 2 would be
    // missing from the result.
    clickRow(6, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRowIndexes(), rows({1, 2, 3, 4, 6})) << "row 5 may not be selected";
}

// Collapsing asks the delegate both from code and from the triangle, unlike selecting, where only
// the user's action is asked about.
TEST_F(OutlineTest, AVetoedCollapseLeavesTheItemExpanded)
{
    view.selectRowIndexes(rows({3}), false); // Upload, inside Library
    source.uncollapsible = {"Library"};
    const QStringList before = shown();

    view.collapseItem(item("Library"));
    EXPECT_TRUE(view.isItemExpanded(item("Library")));
    EXPECT_EQ(shown(), before);
    clickTriangle("Library");
    EXPECT_TRUE(view.isItemExpanded(item("Library")));
    EXPECT_EQ(source.asked, (QStringList{"shouldCollapse Library", "shouldCollapse Library"}));
    EXPECT_EQ(view.selectedRowIndexes(), rows({3}));

    // An allowed collapse above the selection keeps the selected item, at its new
    // row, without a report; one that hides it drops it, with a report.
    const int start = source.selectionChanges;
    view.selectRowIndexes(rows({7}), false); // Most recent
    clickTriangle("Library");                // still refused
    source.uncollapsible.clear();
    clickTriangle("Library");
    EXPECT_FALSE(view.isItemExpanded(item("Library")));
    // Collapsing Library removes its four rows, so "Most recent" moves from row 7 to row 3. The
    // number changed but the item did not, hence no report.
    EXPECT_EQ(view.selectedRowIndexes(), rows({3}));
    EXPECT_EQ(view.itemAtRow(3), item("Most recent"));
    EXPECT_EQ(source.selectionChanges, start + 1) << "only the selection in code was reported";
    view.expandItem(item("Library"));
    EXPECT_EQ(view.itemAtRow(view.selectedRow()), item("Most recent"));
    EXPECT_EQ(source.selectionChanges, start + 1);

    view.collapseItem(item("Searches"));
    EXPECT_TRUE(view.selectedRowIndexes().isEmpty());
    // The selected item is now hidden itself, so the selection is emptied, and this is the second
    // report since "start".
    EXPECT_EQ(source.selectionChanges, start + 2);
}

TEST_F(OutlineTest, AReloadSettlesWhenChildrenDependOnRowsBelow)
{
    // A header whose children are only there when another item follows it, the
    // way a section header is told apart from a same-named row by its position.
    OutlineView fresh;
    SourceList positional;
    // The empty list still gives "Head" a key, which makes it expandable before it has any
    // children.
    positional.children = {{QString(), {"Head"}}, {"Head", {}}};
    fresh.setDataSource(&positional);
    QList<qsizetype> tailRowsSeen;
    positional.duringChildren = [&](OutlineView *view, const QString &of) {
        if (of != "Head")
            return;
        const qsizetype tail = view->rowForItem(QStringLiteral("Tail"));
        tailRowsSeen.append(tail);
        // Row 0 is the header itself, so only a "Tail" further down counts. The map is changed
        // before the count is looked up, so the answer of this same call already follows the new
        // list.
        positional.children["Head"] = tail > 0 ? QStringList{"h1", "h2"} : QStringList{};
    };
    fresh.reloadData();
    fresh.expandItem(QStringLiteral("Head"));
    ASSERT_TRUE(fresh.isItemExpanded(QStringLiteral("Head")));
    // Expanded but empty: there is no "Tail" yet, so the header has nothing to show.
    EXPECT_EQ(fresh.numberOfRows(), 1);

    positional.children[QString()] = {"Head", "Tail"};
    tailRowsSeen.clear();
    fresh.reloadData();
    QStringList result;
    for (qsizetype row = 0; row < fresh.numberOfRows(); ++row)
        result.append(fresh.itemAtRow(row).toString());
    EXPECT_EQ(result, (QStringList{"Head", "h1", "h2", "Tail"}));
    // The first pass finds no "Tail" in the old rows (-1), so "Head" stays empty and "Tail" lands
    // on row 1. The second finds it there and adds h1 and h2, which moves it to row 3. The third
    // sees 3, gives the same children, and the rows are settled.
    EXPECT_EQ(tailRowsSeen, rows({-1, 1, 3})) << "each pass sees the rows the one before built";
}

TEST_F(OutlineTest, AChildEqualToAnExpandedAncestorIsNotExpanded)
{
    // A set titled "Sets" inside the expanded "Sets" group is the same item as
    // the group; it is shown, closed, and never loads itself again.
    source.children["Sets"] = {"Holidays", "Sets"};
    const QStringList expected{"Library", "Photos",      "Favorites",   "Upload",  "Sets", "Holidays",
                               "Sets",    "Searches",    "Interesting", "Most recent", "Contacts"};
    struct Case {
        const char *what;
        std::function<void()> act;
    };
    // The order matters: the reload restores the expansion made by the first case, and the last
    // one collapses the group so that the recursive expansion starts from a closed item.
    const std::vector<Case> cases = {
        {"expanding the group", [&] { view.expandItem(item("Sets")); }},
        {"a reload that restores the remembered expansion", [&] { view.reloadData(); }},
        {"expanding the group with its children",
         [&] {
             view.collapseItem(item("Sets"));
             view.expandItem(item("Sets"), true);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(shown(), expected);
        // Row 6 is the inner "Sets", below Library (level 0) and the group (level 1). Being equal
        // to the group, it also answers as expanded, though no rows are shown under it.
        EXPECT_EQ(view.levelForRow(6), 2);
        EXPECT_TRUE(view.isItemExpanded(item("Sets")));
    }
}

TEST_F(OutlineTest, ADelegateMayReloadTheViewWhileItIsAsked)
{
    // Each question below is answered after the delegate has reloaded the view
    // with only two rows left; the view goes on with the rows it has then.
    const auto fullTree = source.children;
    view.setAllowsMultipleSelection(true);
    view.show();
    const auto pressKey = [&](int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
    };
    struct Case {
        const char *what;
        QString question;
        std::function<void()> act;
    };
    // Each case names the question during which the rows vanish. The Shift-click, for example, is
    // to span rows 1 to 6, but only rows 0 and 1 are left once "Favorites" is asked about.
    const std::vector<Case> cases = {
        {"painting the rows", "willDisplay Photos", [&] { view.grab(); }},
        {"a Shift-click over rows that go",
         "shouldSelect Favorites",
         [&] {
             clickRow(1);
             clickRow(6, Qt::ShiftModifier);
         }},
        {"a click on a row that goes", "selectionShouldChange", [&] { clickRow(7); }},
        {"a key passing rows that go",
         "shouldSelect Searches",
         [&] {
             view.selectRowIndexes(rows({4}), false);
             pressKey(Qt::Key_Down);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        source.children = fullTree;
        view.reloadData();
        view.selectRowIndexes({}, false);
        // Nine rows show that Library and Searches are expanded again, even after a case in which
        // Searches was gone from the tree for a while.
        ASSERT_EQ(view.numberOfRows(), 9);
        bool reloaded = false;
        source.whileAsked = [&](const QString &question) {
            if (reloaded || question != c.question)
                return;
            // Set before the reload, so that the same question asked again, as when Photos is
            // painted once more, does not reload a second time.
            reloaded = true;
            source.children = {{QString(), {"Library"}}, {"Library", {"Photos"}}};
            view.reloadData();
        };
        c.act();
        // The hook refers to locals of this loop and the view may still paint later, so it is
        // removed before they go out of scope.
        source.whileAsked = nullptr;
        EXPECT_TRUE(reloaded);
        EXPECT_EQ(shown(), (QStringList{"Library", "Photos"}));
        for (qsizetype row : view.selectedRowIndexes())
            EXPECT_LT(row, view.numberOfRows());
    }
}

TEST_F(OutlineTest, DropsAreValidatedRetargetedAndAccepted)
{
    view.expandItem(item("Sets"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    // Plays the events of a real drag in their order: enter, move, then a drop if the move was
    // accepted or a leave if it was not. The result is the action taken, or IgnoreAction.
    const auto dropOn = [&](const char *name) {
        const QPoint at = view.rectOfRow(view.rowForItem(item(name))).center() - view.visibleRect().topLeft();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(view.viewport(), &leave);
            return Qt::IgnoreAction;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &files, Qt::LeftButton, Qt::NoModifier);
        // The action chosen while moving is carried over to the drop, so a link stays a link
        // although copying is offered too.
        drop.setDropAction(move.dropAction());
        QApplication::sendEvent(view.viewport(), &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    };

    EXPECT_EQ(dropOn("Upload"), Qt::CopyAction);
    EXPECT_EQ(dropOn("Cats"), Qt::LinkAction);
    EXPECT_EQ(dropOn("Photos"), Qt::IgnoreAction);
    // Three drags give three proposals although each sends both an enter and a move: the same
    // target is not put to the data source twice.
    ASSERT_EQ(source.proposed.size(), 3);
    EXPECT_EQ(source.proposed[1], std::make_pair(item("Cats"), qsizetype(-1))) << "a drop on the row under the pointer";
    ASSERT_EQ(source.accepted.size(), 2) << "a refused drop is not offered";
    EXPECT_EQ(source.accepted[0], std::make_pair(item("Upload"), qsizetype(-1)));
    EXPECT_EQ(source.accepted[1], std::make_pair(item("Favorites"), qsizetype(-1))) << "retargeted";

    // Below the last row the proposal is the root, after its last child.
    const QPoint below(40, int(view.numberOfRows()) * view.rowHeight() + 5);
    QDragEnterEvent enter(below, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(below, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // An invalid item stands for the root, which has three children, so index 3 is the place after
    // the last.
    EXPECT_EQ(source.proposed.last(), std::make_pair(QVariant(), qsizetype(3)));
}

TEST_F(OutlineTest, DoubleClickReportsTheClickedRow)
{
    int doubles = 0;
    QObject::connect(&view, &OutlineView::doubleClicked, [&] { ++doubles; });
    const QPoint at = view.rectOfRow(2).center() - view.visibleRect().topLeft();
    mouse(view.viewport(), QEvent::MouseButtonPress, at);
    mouse(view.viewport(), QEvent::MouseButtonRelease, at);
    // In Qt the second press of a double click arrives as this event in place of a press, so the
    // earlier press and release have already selected the row.
    mouse(view.viewport(), QEvent::MouseButtonDblClick, at);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(view.clickedRow(), 2);
    EXPECT_EQ(view.selectedRow(), 2);
}

TEST_F(OutlineTest, TheLookOfASourceList)
{
    view.expandItem(item("Sets"));
    view.expandItem(item("Contacts"), true);
    view.setBackgroundColor(QColor(221, 228, 235));
    // "Cats" has a row only because "Sets" was expanded above; otherwise rowForItem() would give
    // -1 and nothing would be selected.
    view.selectRowIndexes(rows({view.rowForItem(item("Cats"))}), false);
    view.show();
    const QImage shot = view.grab().toImage();
    const QString out = qEnvironmentVariable("GLIMMORA_SCREENSHOTS");
    if (!out.isEmpty())
        shot.save(out + QStringLiteral("/outlineview.png"));

    // The selected row is highlighted across its width; the others show the background.
    const qreal ratio = shot.devicePixelRatio();
    const QRect selected = view.rectOfRow(view.selectedRow());
    // The image is in device pixels and the rows in logical ones, so points are scaled: at a ratio
    // of 2, (100, 50) is read at (200, 100). The sample sits near the right edge, clear of the
    // title.
    EXPECT_EQ(shot.pixelColor(QPoint(selected.right() - 3, selected.center().y()) * ratio),
              view.palette().color(QPalette::Inactive, QPalette::Highlight));
    const QRect other = view.rectOfRow(1);
    EXPECT_EQ(shot.pixelColor(QPoint(other.right() - 3, other.center().y()) * ratio), QColor(221, 228, 235));
}

namespace {

// The view with a context menu of its own, as a source list has.
class MenuOutline : public OutlineView {
public:
    int menusAsked = 0;
    // Starts at a value that is neither a row nor the -1 for no row, so a menu that was never
    // asked for can be told apart.
    qsizetype rowWhenAsked = -2;
    // A QPointer turns null when its object is deleted, which lets the test see that the closed
    // menu is gone without touching freed memory.
    QPointer<QMenu> lastMenu;

protected:
    QMenu *menuForEvent(QContextMenuEvent *) override
    {
        ++menusAsked;
        // The view has to set the clicked row before it asks for a menu, since the override reads
        // the row from there and not from the event.
        rowWhenAsked = clickedRow();
        if (rowWhenAsked < 0)
            return nullptr;
        auto *menu = new QMenu;
        menu->addAction(QStringLiteral("Reload"));
        lastMenu = menu;
        return menu;
    }
};

struct TipSource : SourceList {
    QString outlineViewToolTipForItem(OutlineView *, const QVariant &item, const QPoint &) override
    {
        return item.toString() == "Upload" ? QStringLiteral("Files waiting to go up") : QString();
    }
};

} // namespace

// Right clicks set the clicked row but leave the selection alone. Only Library is expanded here,
// so Upload is row 3 and the rows end above y = 280.
TEST(OutlineMenus, TheContextMenuAndToolTipsConcernTheRowUnderThePointer)
{
    TipSource source;
    MenuOutline view;
    view.setDataSource(&source);
    view.setDelegate(&source);
    view.resize(240, 300);
    view.reloadData();
    view.expandItem(QStringLiteral("Library"));
    view.show();

    const QPoint onUpload = view.rectOfRow(view.rowForItem(QStringLiteral("Upload"))).center();
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, onUpload, view.viewport()->mapToGlobal(onUpload));
    QApplication::sendEvent(view.viewport(), &onRow);
    EXPECT_EQ(view.rowWhenAsked, 3);
    ASSERT_TRUE(view.lastMenu);
    EXPECT_TRUE(view.lastMenu->isVisible());
    view.lastMenu->close(); // deleted when it closes
    EXPECT_TRUE(testsupport::waitFor([&] { return view.lastMenu.isNull(); }));

    const QPoint below(40, 280);
    QContextMenuEvent offRows(QContextMenuEvent::Mouse, below, view.viewport()->mapToGlobal(below));
    QApplication::sendEvent(view.viewport(), &offRows);
    EXPECT_EQ(view.rowWhenAsked, -1);
    EXPECT_EQ(view.menusAsked, 2);
    EXPECT_TRUE(view.selectedRowIndexes().isEmpty()) << "a context menu does not select";

    QHelpEvent tip(QEvent::ToolTip, onUpload, view.viewport()->mapToGlobal(onUpload));
    QApplication::sendEvent(view.viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Files waiting to go up"));
    const QPoint onPhotos = view.rectOfRow(1).center();
    QHelpEvent none(QEvent::ToolTip, onPhotos, view.viewport()->mapToGlobal(onPhotos));
    QApplication::sendEvent(view.viewport(), &none);
    // Qt may hide a tip after a short delay, so its going is waited for.
    EXPECT_TRUE(testsupport::waitFor([] { return QToolTip::text().isEmpty(); }));
}

namespace {

// Records the font each row's title was drawn in.
class FontRecordingOutline : public OutlineView {
public:
    std::map<QString, QFont> drawnIn;

protected:
    void drawCell(QPainter &painter, const QRect &rect, const OutlineViewCell &cell, bool selected) override
    {
        // The base class draws first, because the font is read from the painter as that drawing
        // leaves it.
        OutlineView::drawCell(painter, rect, cell, selected);
        drawnIn[cell.title] = painter.font();
    }
};

} // namespace

TEST(OutlineFonts, AGroupTitleFollowsTheViewsFont)
{
    SourceList source;
    FontRecordingOutline view;
    view.setDataSource(&source);
    view.setDelegate(&source);
    view.reloadData();
    view.resize(240, 300);
    // Two sizes show that the group font is derived from the view's own each time: 10 points give
    // 9 for a group title, and 20 give 18.
    for (const double size : {10.0, 20.0}) {
        QFont font = view.font();
        font.setPointSizeF(size);
        view.setFont(font);
        // Without this, the second round could pass on fonts recorded in the first.
        view.drawnIn.clear();
        view.grab();
        ASSERT_TRUE(view.drawnIn.count(QStringLiteral("Library"))) << size;
        const QFont group = view.drawnIn[QStringLiteral("Library")];
        EXPECT_TRUE(group.bold()) << size;
        EXPECT_DOUBLE_EQ(group.pointSizeF(), size * 0.9);
        // "Contacts" is a top-level row but not a group, so it keeps the view's size and weight.
        const QFont row = view.drawnIn[QStringLiteral("Contacts")];
        EXPECT_FALSE(row.bold()) << size;
        EXPECT_DOUBLE_EQ(row.pointSizeF(), size);
    }
}
