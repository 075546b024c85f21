/*
 * Shows a data source's items as rows of an indented tree and handles selection, expansion, keys,
 * tips and drops. The data source's answers become a tree of nodes, which is flattened into the
 * list of rows that drawing, hit tests and lookups work on. Changes to the tree must therefore be
 * followed by a new row list before a row is read again. Selection is kept as row indexes and
 * carried over an expansion change by way of the nodes. Rectangles are in content coordinates,
 * with the scroll offset added to mouse points and taken off when painting.
 */
#include "platform/ui/OutlineView.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/View.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <vector>

namespace platform::ui {

// ---- protocol defaults ---------------------------------------------------------

qsizetype OutlineViewDataSource::outlineViewNumberOfChildrenOfItem(OutlineView *, const QVariant &)
{
    return 0;
}

// Not reached while the count above stays 0; a source that returns a count must answer here for
// each index from 0 to count - 1.
QVariant OutlineViewDataSource::outlineViewChildOfItem(OutlineView *, qsizetype, const QVariant &)
{
    return {};
}

bool OutlineViewDataSource::outlineViewIsItemExpandable(OutlineView *, const QVariant &)
{
    return false;
}

// The item stands for itself, so paintEvent titles the row with the item's own toString(). A
// source whose items are not readable text overrides this.
QVariant OutlineViewDataSource::outlineViewObjectValueForItem(OutlineView *, const QVariant &item)
{
    return item;
}

// Refuses the drag: dragMoveEvent ignores the event on this answer, and dropEvent does not go on
// to outlineViewAcceptDrop.
Qt::DropAction OutlineViewDataSource::outlineViewValidateDrop(OutlineView *, const QMimeData *, QObject *,
                                                              const QVariant &, qsizetype)
{
    return Qt::IgnoreAction;
}

bool OutlineViewDataSource::outlineViewAcceptDrop(OutlineView *, const QMimeData *, QObject *, const QVariant &,
                                                  qsizetype)
{
    return false;
}

// Asked for rows the user picks by mouse or keys. Selection set through selectRowIndexes does not
// come here.
bool OutlineViewDelegate::outlineViewShouldSelectItem(OutlineView *, const QVariant &)
{
    return true;
}

// Asked only when the item would really open: it is expandable, closed and no repeat of an
// ancestor.
bool OutlineViewDelegate::outlineViewShouldExpandItem(OutlineView *, const QVariant &)
{
    return true;
}

bool OutlineViewDelegate::outlineViewShouldCollapseItem(OutlineView *, const QVariant &)
{
    return true;
}

// Asked once for a whole change of selection by the user, where outlineViewShouldSelectItem is
// asked row by row.
bool OutlineViewDelegate::selectionShouldChangeInOutlineView(OutlineView *)
{
    return true;
}

void OutlineViewDelegate::outlineViewSelectionDidChange(OutlineView *) {}

bool OutlineViewDelegate::outlineViewIsGroupItem(OutlineView *, const QVariant &)
{
    return false;
}

// The last chance to change title, image or group flag before a row is drawn; left alone, the cell
// goes to drawCell as paintEvent filled it.
void OutlineViewDelegate::outlineViewWillDisplayCell(OutlineView *, OutlineViewCell &, const QVariant &) {}

// An empty text hides a tip that is showing. The point is in content coordinates, with the scroll
// offset already added.
QString OutlineViewDelegate::outlineViewToolTipForItem(OutlineView *, const QVariant &, const QPoint &)
{
    return {};
}

// ---- private state -------------------------------------------------------------

namespace {

// Bounds the loop in reloadData, so a source whose answers differ at every load cannot keep it
// running.
constexpr int kMaxReloadPasses = 4;
constexpr int kIconSide = 16;
constexpr int kIconGap = 4;

// One item of the tree. The root is never a row: it has an invalid item and level -1, so its
// children get level 0. A parent owns its children, and the plain pointers to nodes held elsewhere
// die with them. Only expanded nodes have their children loaded.
struct Node {
    QVariant item;
    Node *parent = nullptr;
    int level = -1;
    bool expandable = false;
    bool expanded = false;
    std::vector<std::unique_ptr<Node>> children;
};

// Walks up the parent links, so a node does not count as inside itself: collapsing a selected item
// keeps that item selected.
bool isInside(const Node *node, const Node *ancestor)
{
    for (const Node *n = node->parent; n; n = n->parent)
        if (n == ancestor)
            return true;
    return false;
}

// Items are values: a child equal to one of its ancestors (a set titled "Sets"
// inside the "Sets" group) would hold itself again without end, so it is never
// expanded.
bool repeatsAncestor(const Node *node)
{
    // Stops before the root, whose item is no real one. For A > B > A the inner A meets the outer
    // one two steps up and stays closed.
    for (const Node *n = node->parent; n && n->parent; n = n->parent)
        if (n->item == node->item)
            return true;
    return false;
}

} // namespace

// The view's state and the steps its public methods share. The delegate and the data source are
// called from here in the middle of work and may call back into the view, so the order of the
// steps in these methods matters.
struct OutlineView::Private {
    explicit Private(OutlineView *view)
        : q(view)
    {
    }

    OutlineView *q;
    // Fetched with get() at the point of use and checked for null. Without a source the tree is
    // empty; without a delegate selecting and expanding are allowed and no row is a group.
    WeakRef<OutlineViewDataSource> dataSource;
    WeakRef<OutlineViewDelegate> delegate;

    std::unique_ptr<Node> root = std::make_unique<Node>();
    // The shown nodes from top to bottom; the index is the row number. These point into the tree
    // under root, so the list is stale as soon as children are cleared and until it is rebuilt.
    std::vector<Node *> rows;
    QVariantList expandedItems; // remembered also for items not shown now

    // Ascending row indexes. isRowSelected searches them by halves and userSelect compares whole
    // lists, so code that stores here has to sort first.
    QList<qsizetype> selection;
    // The row of the latest selecting action, or -1. It may have left the selection since, as
    // after a Control-click that deselects it; selectedRow checks for that.
    qsizetype lastSelected = -1;
    // The fixed end of a Shift-click range, or -1 when there is none.
    qsizetype anchor = -1;
    // The row under the latest left press or context menu, -1 for blank space. It is set before
    // doubleClicked is emitted or the menu is asked for, so handlers can rely on clickedRow.
    qsizetype clicked = -1;

    int rowHeight = 20;
    QFont groupFont;
    int indentation = 16;
    bool multipleSelection = false;
    bool emptySelection = true;
    QColor background;

    // The proposed target. An index of -1 means on the item itself; 0 or more means a place among
    // its children, with an invalid item standing for the top level.
    QVariant dropItem;
    qsizetype dropChildIndex = -1;
    Qt::DropAction dropAction = Qt::IgnoreAction;
    bool dropping = false;

    bool remembersExpanded(const QVariant &item) const { return expandedItems.contains(item); }

    // Appends an item only once. Items are compared by value, so equal items in different places
    // share one remembered state.
    void remember(const QVariant &item, bool expanded)
    {
        if (expanded && !remembersExpanded(item))
            expandedItems.append(item);
        else if (!expanded)
            expandedItems.removeAll(item);
    }

    // Asks the data source for a node's children, and for theirs when remembered
    // as expanded.
    void loadChildren(Node *node)
    {
        node->children.clear();
        OutlineViewDataSource *source = dataSource.get();
        if (!source)
            return;
        // The count is taken once, before the children are fetched; the source must be able to
        // answer for all of these indexes.
        const qsizetype count = source->outlineViewNumberOfChildrenOfItem(q, node->item);
        for (qsizetype i = 0; i < count; ++i) {
            auto child = std::make_unique<Node>();
            child->item = source->outlineViewChildOfItem(q, i, node->item);
            // Parent and level are set before the recursion below: repeatsAncestor climbs the
            // parent link, and grandchildren take their level from this one.
            child->parent = node;
            child->level = node->level + 1;
            child->expandable = source->outlineViewIsItemExpandable(q, child->item);
            // The plain pointer stays good after the move into the vector, since the node lives on
            // the heap and only its owner moves.
            Node *raw = child.get();
            node->children.push_back(std::move(child));
            if (raw->expandable && remembersExpanded(raw->item) && !repeatsAncestor(raw)) {
                raw->expanded = true;
                loadChildren(raw);
            }
        }
    }

    // Depth first, each parent before its children. With A open over a1 and a2, followed by a
    // closed B, the rows are A, a1, a2, B.
    static void flatten(Node *node, std::vector<Node *> &out)
    {
        for (auto &child : node->children) {
            out.push_back(child.get());
            if (child->expanded)
                flatten(child.get(), out);
        }
    }

    void rebuildRows()
    {
        // Into the rows' own storage, which keeps its room from one rebuild
        // to the next: expanding sections of thousands of rows one after the
        // other neither grows a vector from nothing each time nor touches
        // fresh memory (the flattening reads only the tree).
        rows.clear();
        flatten(root.get(), rows);
        relayout();
        q->viewport()->update();
    }

    // A linear search by address, not by item, so two rows with equal items are told apart.
    qsizetype rowOf(const Node *node) const
    {
        const auto found = std::find(rows.begin(), rows.end(), node);
        return found == rows.end() ? -1 : qsizetype(found - rows.begin());
    }

    // The first match wins when equal items are shown more than once, with the top level
    // preferred. Items under a closed parent give null, as does an invalid one. During a reload
    // this still searches the old tree.
    Node *shownNode(const QVariant &item) const
    {
        if (!item.isValid())
            return nullptr;
        // The top level is always shown: its few items are looked at before
        // the rows, which may be thousands (a source list asks for its
        // sections at every change).
        for (const auto &top : root->children)
            if (top->item == item)
                return top.get();
        for (Node *node : rows)
            if (node->level > 0 && node->item == item)
                return node;
        return nullptr;
    }

    // Null for any index outside the rows, so -1 from a hit test or from selectedRow can be passed
    // in unchecked.
    Node *nodeAt(qsizetype row) const { return row >= 0 && row < qsizetype(rows.size()) ? rows[size_t(row)] : nullptr; }

    // The scroll bar counts pixels. With 30 rows of 20 the content is 600 high; in a viewport of
    // 200 the range is 0 to 400. It depends on row count, row height and viewport height, and must
    // run after each of them changes.
    void relayout()
    {
        QScrollBar *bar = q->verticalScrollBar();
        const int content = int(rows.size()) * rowHeight;
        bar->setRange(0, std::max(0, content - q->viewport()->height()));
        bar->setPageStep(std::max(1, q->viewport()->height()));
        bar->setSingleStep(rowHeight);
    }

    int offset() const { return q->verticalScrollBar()->value(); }

    // The one indentation step just before the row's text. With a step of 16 and rows of 20, row 3
    // at level 1 has its triangle in x 16 to 31, y 60 to 79, and its cell starts at 32.
    QRect disclosureRect(const Node *node, qsizetype row) const
    {
        return QRect(node->level * indentation, int(row) * rowHeight, indentation, rowHeight);
    }

    // Where selection changes end up, apart from those that follow an expansion. With 5 rows, a
    // request of {7, 2, 2} becomes {2}. It does not ask the delegate for permission; userSelect
    // and the event handlers do that earlier.
    void applySelection(QList<qsizetype> next, qsizetype last)
    {
        // Rows a delegate's reload took away meanwhile are not selected.
        next.removeIf([this](qsizetype row) { return row < 0 || row >= qsizetype(rows.size()); });
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        // Taken over even when the selection turns out equal, so selectedRow follows the latest
        // action. A negative value leaves the old one in place.
        if (last >= 0)
            lastSelected = last;
        if (next == selection)
            return;
        // The old rows are repainted before the list is replaced and the new ones after it, so
        // both lose or gain their highlight.
        for (qsizetype row : selection)
            updateRow(row);
        selection = std::move(next);
        for (qsizetype row : selection)
            updateRow(row);
        // Comes last, when the state is complete: the delegate may read the selection or change it
        // again from here.
        if (OutlineViewDelegate *target = delegate.get())
            target->outlineViewSelectionDidChange(q);
    }

    void updateRow(qsizetype row)
    {
        q->viewport()->update(QRect(0, int(row) * rowHeight - offset(), q->viewport()->width(), rowHeight));
    }

    // The selected items, taken before an expansion change.
    struct SelectedItems {
        // Nodes rather than row numbers, because numbers shift when rows are added or removed
        // above them. The pointers hold only while those nodes exist, so collapseItem strikes out
        // the ones about to be freed.
        std::vector<const Node *> nodes;
        const Node *last = nullptr;
        bool lost = false; // some of them will be hidden by the change
    };

    SelectedItems selectedItems() const
    {
        SelectedItems out;
        for (qsizetype row : selection)
            if (const Node *node = nodeAt(row))
                out.nodes.push_back(node);
        // May be a node that is not selected, or null when no row was chosen last.
        out.last = nodeAt(lastSelected);
        return out;
    }

    // After an expansion change: the rows of the selected items still shown. The
    // same items at other rows are no change to report.
    void reselect(const SelectedItems &before)
    {
        // Opening row 0 with three children moves a selected row 2 to row 5. The rows must have
        // been rebuilt before this, or the search would give the old numbers.
        QList<qsizetype> next;
        for (const Node *node : before.nodes)
            next.append(rowOf(node));
        std::sort(next.begin(), next.end());
        lastSelected = before.last ? rowOf(before.last) : -1;
        // The anchor is a bare row number and was not carried over by node, so it is dropped
        // rather than left pointing at another item.
        anchor = -1;
        selection = std::move(next);
        q->viewport()->update();
        if (before.lost)
            if (OutlineViewDelegate *target = delegate.get())
                target->outlineViewSelectionDidChange(q);
    }

    // Changes the tree and the remembered state only. When it returns true the caller has to
    // rebuild the rows and then restore the selection, since the row list no longer matches the
    // tree. A delegate's refusal or an item that already has the wanted state gives false for that
    // item.
    bool setExpanded(Node *node, bool expand, bool recursive)
    {
        OutlineViewDelegate *target = delegate.get();
        bool changed = false;
        if (expand) {
            if (node->expandable && !node->expanded && !repeatsAncestor(node) &&
                (!target || target->outlineViewShouldExpandItem(q, node->item))) {
                node->expanded = true;
                // Remembered before the children are loaded, so a source that asks meanwhile finds
                // the item among the expanded ones.
                remember(node->item, true);
                loadChildren(node);
                changed = true;
            }
            // Also goes below an item that was open already. The delegate is asked for each
            // descendant in turn, and one refusal closes off only the branch under it.
            if (recursive && node->expanded)
                for (auto &child : node->children)
                    changed |= setExpanded(child.get(), true, true);
        } else {
            if (node->expanded && (!target || target->outlineViewShouldCollapseItem(q, node->item))) {
                // Must run while the children still exist. Without it the descendants stay
                // remembered, and opening the item again brings back the open branches below it.
                if (recursive)
                    forgetBelow(node);
                node->expanded = false;
                remember(node->item, false);
                node->children.clear();
                changed = true;
            }
        }
        return changed;
    }

    // Reaches the loaded descendants only; items remembered but not in the tree now keep their
    // state.
    void forgetBelow(Node *node)
    {
        for (auto &child : node->children) {
            remember(child->item, false);
            forgetBelow(child.get());
        }
    }

    bool isGroup(const QVariant &item) const
    {
        OutlineViewDelegate *target = delegate.get();
        return target && target->outlineViewIsGroupItem(q, item);
    }

    // False for a row that is gone (null). The item is copied: the delegate may
    // reload the view, which frees the node, while it answers.
    bool canSelect(const Node *node) const
    {
        if (!node)
            return false;
        OutlineViewDelegate *target = delegate.get();
        const QVariant item = node->item;
        return !target || target->outlineViewShouldSelectItem(q, item);
    }

    // Asks about the change as a whole; the delegate may reload the view while it answers, so
    // nodes are to be fetched again by row afterwards.
    bool selectionMayChange() const
    {
        OutlineViewDelegate *target = delegate.get();
        return !target || target->selectionShouldChangeInOutlineView(q);
    }

    // A user's selection: the delegate is asked first.
    void userSelect(QList<qsizetype> next, qsizetype last)
    {
        // Sorted for the comparison with the stored selection: without it {3, 1} would look like a
        // change from {1, 3} and the delegate would be asked for nothing.
        std::sort(next.begin(), next.end());
        if (next == selection)
            return;
        if (!selectionMayChange())
            return;
        applySelection(std::move(next), last);
    }

    // Over a row the proposal is that row's item; over blank space it is the end of the top level,
    // so with three sections the index is 3.
    void proposeDrop(const QPoint &viewportPoint)
    {
        const qsizetype row = q->rowAtPoint(viewportPoint + QPoint(0, offset()));
        if (const Node *node = nodeAt(row)) {
            dropItem = node->item;
            dropChildIndex = -1;
        } else {
            dropItem = QVariant();
            dropChildIndex = qsizetype(root->children.size());
        }
    }

    void updateDropTarget()
    {
        q->viewport()->update();
    }
};

// ---- the view ------------------------------------------------------------------

OutlineView::OutlineView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , d(std::make_unique<Private>(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Qt does not clear the viewport before painting then, which is why paintEvent starts by
    // filling the exposed part with the background.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(false);
    // Room for a line of text with 6 pixels to spare, at least 20: a font 17 high gives rows of
    // 23, one 12 high gives 20.
    d->rowHeight = std::max(20, QFontMetrics(font()).height() + 6);
    d->background = palette().color(QPalette::Base);
    updateGroupFont();
}

void OutlineView::updateGroupFont()
{
    QFont font = this->font();
    font.setBold(true);
    // A tenth smaller than the view's font but never under 6 points: 10 becomes 9.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.9));
    d->groupFont = font;
    // Its metrics are made with the view rather than on its first paint,
    // which the window's first showing waits for.
    QFontMetrics(font).height();
}

QFont OutlineView::groupFont() const
{
    return d->groupFont;
}

void OutlineView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGroupFont();
}

// Defined here, where Private is complete, as deleting it requires.
OutlineView::~OutlineView() = default;

// Only stores the source. The rows stay as they are until reloadData is called.
void OutlineView::setDataSource(OutlineViewDataSource *dataSource)
{
    d->dataSource = dataSource;
}

OutlineViewDataSource *OutlineView::dataSource() const
{
    return d->dataSource.get();
}

void OutlineView::setDelegate(OutlineViewDelegate *delegate)
{
    d->delegate = delegate;
}

OutlineViewDelegate *OutlineView::delegate() const
{
    return d->delegate.get();
}

// Loads the whole tree anew, repeatedly if need be. The source may base its answers on what the
// view shows, so a result counts only once a pass built on it gives the same rows. A first load of
// five rows takes two passes: the first differs from the empty view, the second matches. With
// nothing changed one pass is enough.
void OutlineView::reloadData()
{
    for (int pass = 0; pass < kMaxReloadPasses; ++pass) {
        auto fresh = std::make_unique<Node>();
        d->loadChildren(fresh.get()); // lookups meanwhile see the current rows
        std::vector<Node *> freshRows;
        freshRows.reserve(d->rows.size());
        Private::flatten(fresh.get(), freshRows);
        // Compared before the old tree is replaced, since the old rows point into it. Items,
        // levels and expandability have to agree; a changed title alone does not call for another
        // pass.
        const bool settled = freshRows.size() == d->rows.size() &&
                             std::equal(freshRows.begin(), freshRows.end(), d->rows.begin(),
                                        [](const Node *a, const Node *b) {
                                            return a->item == b->item && a->level == b->level &&
                                                   a->expandable == b->expandable;
                                        });
        // Frees the old nodes, so the row list is replaced right after it, with no call to the
        // source or delegate between.
        d->root = std::move(fresh);
        d->rows = std::move(freshRows);
        if (settled)
            break;
    }
    d->relayout();
    viewport()->update();

    // The selected row indexes stay; rows that are gone leave the selection.
    const qsizetype count = numberOfRows();
    QList<qsizetype> kept;
    for (qsizetype row : d->selection)
        if (row < count)
            kept.append(row);
    if (d->lastSelected >= count)
        d->lastSelected = -1;
    if (d->anchor >= count)
        d->anchor = -1;
    // With rows 2 and 6 selected and five rows left, {2} remains and the delegate is told. If all
    // indexes survive it is not told, even when other items now stand at them.
    d->applySelection(std::move(kept), -1);
}

qsizetype OutlineView::numberOfRows() const
{
    return qsizetype(d->rows.size());
}

QVariant OutlineView::itemAtRow(qsizetype row) const
{
    const Node *node = d->nodeAt(row);
    return node ? node->item : QVariant();
}

qsizetype OutlineView::rowForItem(const QVariant &item) const
{
    const Node *node = d->shownNode(item);
    return node ? d->rowOf(node) : -1;
}

qsizetype OutlineView::levelForRow(qsizetype row) const
{
    const Node *node = d->nodeAt(row);
    return node ? node->level : -1;
}

qsizetype OutlineView::levelForItem(const QVariant &item) const
{
    const Node *node = d->shownNode(item);
    return node ? node->level : -1;
}

// A top-level item gives an invalid value, its parent being the root. An item not shown gives the
// same, so the two cannot be told apart here.
QVariant OutlineView::parentForItem(const QVariant &item) const
{
    const Node *node = d->shownNode(item);
    return node && node->parent ? node->parent->item : QVariant();
}

bool OutlineView::isExpandable(const QVariant &item) const
{
    const Node *node = d->shownNode(item);
    return node && node->expandable;
}

bool OutlineView::isItemExpanded(const QVariant &item) const
{
    // A shown item answers from its node. One that is hidden or not loaded answers from memory:
    // whether it would be open when it next appears.
    if (const Node *node = d->shownNode(item))
        return node->expanded;
    return item.isValid() && d->remembersExpanded(item);
}

// Does nothing for an item that is not shown. The selection is noted before the tree changes and
// restored after the rows are rebuilt; the selected items stay the same, so no selection change is
// reported.
void OutlineView::expandItem(const QVariant &item, bool expandChildren)
{
    Node *node = d->shownNode(item);
    if (!node)
        return;
    const Private::SelectedItems before = d->selectedItems();
    if (!d->setExpanded(node, true, expandChildren))
        return;
    d->rebuildRows();
    d->reselect(before);
}

void OutlineView::collapseItem(const QVariant &item, bool collapseChildren)
{
    Node *node = d->shownNode(item);
    if (!node || !node->expanded)
        return;
    // Selected items inside the collapsed one leave the selection; they are
    // dropped here, before their nodes are freed.
    Private::SelectedItems before = d->selectedItems();
    const auto inside = [node](const Node *n) { return isInside(n, node); };
    // Worked out before the erase below, which removes the very nodes that would show the loss.
    before.lost = std::any_of(before.nodes.begin(), before.nodes.end(), inside);
    before.nodes.erase(std::remove_if(before.nodes.begin(), before.nodes.end(), inside), before.nodes.end());
    if (before.last && inside(before.last))
        before.last = nullptr;
    // If the delegate refuses, the view's selection is still untouched, as only the noted copy was
    // trimmed.
    if (!d->setExpanded(node, false, collapseChildren))
        return;
    d->rebuildRows();
    d->reselect(before);
}

QList<qsizetype> OutlineView::selectedRowIndexes() const
{
    return d->selection;
}

// One row to stand for the selection: the latest chosen if still selected, else the lowest on
// screen. With {1, 4} selected and row 2 deselected last, it is 4.
qsizetype OutlineView::selectedRow() const
{
    if (d->selection.isEmpty())
        return -1;
    if (d->selection.contains(d->lastSelected))
        return d->lastSelected;
    return d->selection.last();
}

qsizetype OutlineView::numberOfSelectedRows() const
{
    return d->selection.size();
}

bool OutlineView::isRowSelected(qsizetype row) const
{
    return std::binary_search(d->selection.begin(), d->selection.end(), row);
}

// Selection by the program: the delegate is not asked, only told. Rows out of range are left out.
// With five rows and {3} selected, extending by {1, 9} gives {1, 3} with 1 as the latest row.
// Without extending, a list with no valid row clears the selection.
void OutlineView::selectRowIndexes(const QList<qsizetype> &rows, bool byExtendingSelection)
{
    QList<qsizetype> valid;
    for (qsizetype row : rows)
        if (row >= 0 && row < numberOfRows())
            valid.append(row);
    // Of several rows a single-selection view takes the last in the list given, not the highest.
    if (!d->multipleSelection && valid.size() > 1)
        valid = {valid.last()};
    QList<qsizetype> next = byExtendingSelection && d->multipleSelection ? d->selection + valid : valid;
    // Extending by nothing must keep what is selected; the line above would have put the empty
    // list in its place.
    if (byExtendingSelection && !d->multipleSelection && valid.isEmpty())
        next = d->selection;
    const qsizetype last = valid.isEmpty() ? -1 : valid.last();
    // Shift-clicks after this measure their range from the row set here.
    if (last >= 0)
        d->anchor = last;
    d->applySelection(std::move(next), last);
}

void OutlineView::deselectRow(qsizetype row)
{
    if (!isRowSelected(row))
        return;
    QList<qsizetype> next = d->selection;
    next.removeAll(row);
    d->applySelection(std::move(next), -1);
}

void OutlineView::deselectAll()
{
    if (!d->emptySelection)
        return;
    d->applySelection({}, -1);
}

qsizetype OutlineView::clickedRow() const
{
    return d->clicked;
}

// In content coordinates; subtract the scroll offset for a place in the viewport. Empty for a row
// that does not exist.
QRect OutlineView::rectOfRow(qsizetype row) const
{
    if (!d->nodeAt(row))
        return {};
    return QRect(0, int(row) * d->rowHeight, viewport()->width(), d->rowHeight);
}

// Takes content coordinates. The test for negative y is needed because integer division rounds
// toward zero: -5 / 20 would be row 0. At a row height of 20, y = 45 is row 2, and a point below
// the last row gives -1.
qsizetype OutlineView::rowAtPoint(const QPoint &point) const
{
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return -1;
    const qsizetype row = point.y() / d->rowHeight;
    return row < numberOfRows() ? row : -1;
}

void OutlineView::scrollRowToVisible(qsizetype row)
{
    const QRect rect = rectOfRow(row);
    if (rect.isEmpty())
        return;
    const QRect visible = visibleRect();
    // Scrolls no further than needed: a row above is brought to the top edge, one below to the
    // bottom edge. QRect's bottom is the last pixel inside, hence the + 1: row 9 at height 20 ends
    // at 199, so a viewport of 100 scrolls to 100.
    if (rect.top() < visible.top())
        verticalScrollBar()->setValue(rect.top());
    else if (rect.bottom() > visible.bottom())
        verticalScrollBar()->setValue(rect.bottom() + 1 - viewport()->height());
}

QRect OutlineView::rectOfRowInWindow(qsizetype row) const
{
    const QRect rect = rectOfRow(row);
    if (rect.isEmpty())
        return rect;
    return contentRectToWindow(this, visibleRect(), rect).toRect();
}

QRect OutlineView::visibleRect() const
{
    return QRect(QPoint(0, d->offset()), viewport()->size());
}

// For the source to redirect a drop while it validates one: proposeDrop has run by then, and the
// values set here are those that are drawn and later handed to outlineViewAcceptDrop.
void OutlineView::setDropItem(const QVariant &item, qsizetype childIndex)
{
    d->dropItem = item;
    d->dropChildIndex = childIndex;
    d->updateDropTarget();
}

QVariant OutlineView::dropItem() const
{
    return d->dropItem;
}

qsizetype OutlineView::dropChildIndex() const
{
    return d->dropChildIndex;
}

int OutlineView::rowHeight() const
{
    return d->rowHeight;
}

void OutlineView::setRowHeight(int height)
{
    // At least 1, as rowAtPoint and paintEvent divide by it.
    d->rowHeight = std::max(1, height);
    d->relayout();
    viewport()->update();
}

int OutlineView::indentationPerLevel() const
{
    return d->indentation;
}

void OutlineView::setIndentationPerLevel(int indentation)
{
    // Moves things sideways only, so a repaint is enough and the scroll range stays.
    d->indentation = std::max(0, indentation);
    viewport()->update();
}

bool OutlineView::allowsMultipleSelection() const
{
    return d->multipleSelection;
}

void OutlineView::setAllowsMultipleSelection(bool allows)
{
    // Governs later changes; a selection of several rows made before is not cut down here.
    d->multipleSelection = allows;
}

bool OutlineView::allowsEmptySelection() const
{
    return d->emptySelection;
}

void OutlineView::setAllowsEmptySelection(bool allows)
{
    d->emptySelection = allows;
}

QColor OutlineView::backgroundColor() const
{
    return d->background;
}

void OutlineView::setBackgroundColor(const QColor &color)
{
    d->background = color;
    viewport()->update();
}

// ---- drawing ---------------------------------------------------------------------

QMenu *OutlineView::menuForEvent(QContextMenuEvent *)
{
    // No menu by default; contextMenuEvent then ignores the event, which lets Qt offer it to the
    // parent widget. An override returns a menu made for this one event, as it is deleted when it
    // closes.
    return nullptr;
}

void OutlineView::drawCell(QPainter &painter, const QRect &rect, const OutlineViewCell &cell, bool selected)
{
    QRect text = rect;
    const QPalette pal = palette();
    if (!cell.image.isNull()) {
        // Centred in height: in a row of 24 the icon starts 4 below the top. An icon at x = 32
        // ends at 47, and with the gap the text starts at 52.
        const QRect icon(rect.x(), rect.y() + (rect.height() - kIconSide) / 2, kIconSide, kIconSide);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(icon, cell.image);
        painter.restore();
        text.setLeft(icon.right() + 1 + kIconGap);
    }
    const QFont font = cell.isGroup ? d->groupFont : this->font();
    QColor color = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (cell.isGroup) {
        if (!selected)
            color = pal.color(QPalette::PlaceholderText);
    }
    if (!isEnabled())
        color.setAlpha(120);
    painter.setFont(font);
    painter.setPen(color);
    // A row's title may be others' words (a set's, a contact's name): one
    // bounded line, read as written.
    const QString shown = QFontMetrics(font).elidedText(lineOfWords(cell.title), Qt::ElideRight, text.width());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

void OutlineView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect exposed = event->rect();
    p.fillRect(exposed, d->background);
    const int offset = d->offset();
    p.translate(0, -offset);
    const QRect content = exposed.translated(0, offset);
    const qsizetype first = std::max(0, content.top() / d->rowHeight);
    const qsizetype last = std::min(numberOfRows() - 1, qsizetype(content.bottom() / d->rowHeight));
    OutlineViewDataSource *source = d->dataSource.get();
    OutlineViewDelegate *target = d->delegate.get();
    const QPalette pal = palette();
    const bool dropOnRow = d->dropping && d->dropAction != Qt::IgnoreAction && d->dropChildIndex == -1;
    // -1 matches no row, so nothing is outlined when the target is not shown or the drop is
    // between rows.
    const qsizetype dropRow = dropOnRow ? rowForItem(d->dropItem) : -1;

    // The delegate's callbacks may reload the view: a row's node is read only
    // before them, and the rows are counted again for each row.
    for (qsizetype row = first; row <= last && row < numberOfRows(); ++row) {
        const Node *node = d->rows[size_t(row)];
        const QRect rowRect(0, int(row) * d->rowHeight, viewport()->width(), d->rowHeight);
        const bool selected = isRowSelected(row);
        if (selected)
            p.fillRect(rowRect, pal.color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
        if (row == dropRow) {
            p.setPen(QPen(pal.color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rowRect).adjusted(1, 1, -1, -1), 4, 4);
        }
        if (node->expandable) {
            const QRectF box = d->disclosureRect(node, row);
            const QPointF c = box.center();
            const qreal r = std::min(box.width(), box.height()) * 0.2;
            QPainterPath triangle;
            if (node->expanded) {
                triangle.moveTo(c.x() - r, c.y() - r * 0.6);
                triangle.lineTo(c.x() + r, c.y() - r * 0.6);
                triangle.lineTo(c.x(), c.y() + r * 0.8);
            } else {
                triangle.moveTo(c.x() - r * 0.6, c.y() - r);
                triangle.lineTo(c.x() + r * 0.8, c.y());
                triangle.lineTo(c.x() - r * 0.6, c.y() + r);
            }
            triangle.closeSubpath();
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(pal.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
            p.drawPath(triangle);
            p.restore();
        }
        const QVariant item = node->item;
        const int x = (node->level + 1) * d->indentation;
        OutlineViewCell cell;
        // The cell is filled first and the delegate asked afterwards, so that its changes win over
        // the source's title and the group flag.
        cell.title = (source ? source->outlineViewObjectValueForItem(this, item) : item).toString();
        cell.isGroup = d->isGroup(item);
        if (target)
            target->outlineViewWillDisplayCell(this, cell, item);
        // The text starts one step right of the triangle, leaves 2 pixels free at the right edge,
        // and gets a width of 0 rather than a negative one in a view narrower than its
        // indentation.
        drawCell(p, QRect(x, rowRect.y(), std::max(0, rowRect.width() - x - 2), rowRect.height()), cell, selected);
    }
    if (d->dropping && d->dropAction != Qt::IgnoreAction && d->dropChildIndex >= 0) {
        // Between rows: a line under the last row of the target's children.
        const qsizetype row = numberOfRows();
        p.fillRect(QRect(0, int(row) * d->rowHeight - 1, viewport()->width(), 2), pal.color(QPalette::Highlight));
    }
}

void OutlineView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page step and the end of the scroll range follow from the viewport's height.
    d->relayout();
}

void OutlineView::scrollContentsBy(int dx, int dy)
{
    // Shifts the pixels already drawn, leaving only the uncovered strip to be painted.
    viewport()->scroll(dx, dy);
}

bool OutlineView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QPoint content = help->pos() + QPoint(0, d->offset());
        const Node *node = d->nodeAt(rowAtPoint(content));
        OutlineViewDelegate *target = d->delegate.get();
        const QString tip = node && target ? target->outlineViewToolTipForItem(this, node->item, content) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport(),
                               rectOfRow(rowAtPoint(content)).translated(0, -d->offset()));
        // Handled here whether or not there is a tip. The row's rectangle passed along lets Qt
        // hide the tip once the pointer leaves that row.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- mouse and keyboard ------------------------------------------------------------

void OutlineView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint content = event->position().toPoint() + QPoint(0, d->offset());
    const qsizetype row = rowAtPoint(content);
    // Recorded before anything can return, so a press on blank space or on a triangle updates it
    // too.
    d->clicked = row;
    Node *node = d->nodeAt(row);
    if (!node) {
        if (d->emptySelection && !d->selection.isEmpty())
            d->userSelect({}, -1);
        return;
    }
    if (node->expandable && d->disclosureRect(node, row).contains(content)) {
        // A copy, because the node it comes from may be freed while the item is being opened or
        // closed.
        const QVariant item = node->item;
        if (node->expanded)
            collapseItem(item);
        else
            expandItem(item);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Control toggles one row. Taking a row out needs no leave from outlineViewShouldSelectItem,
    // but the last one stays when an empty selection is not allowed.
    if (d->multipleSelection && (mods & Qt::ControlModifier)) {
        QList<qsizetype> next = d->selection;
        if (next.contains(row)) {
            next.removeAll(row);
            if (next.isEmpty() && !d->emptySelection)
                return;
        } else {
            if (!d->canSelect(node))
                return;
            next.append(row);
        }
        d->anchor = row;
        d->userSelect(std::move(next), row);
        return;
    }
    if (d->multipleSelection && (mods & Qt::ShiftModifier) && d->anchor >= 0 && d->anchor < numberOfRows()) {
        QList<qsizetype> next;
        // The range replaces the selection, skipping rows the delegate declines. The anchor stays
        // put: from anchor 2 a click on 5 selects 2 to 5, and a following one on 3 leaves 2 and 3.
        for (qsizetype r = std::min(d->anchor, row); r <= std::max(d->anchor, row); ++r)
            if (d->canSelect(d->nodeAt(r)))
                next.append(r);
        d->userSelect(std::move(next), row);
        return;
    }
    if (d->selection == QList<qsizetype>{row})
        return;
    // The node is looked up again by row, since the first question may have led to a reload that
    // freed the earlier one. If the row is gone, canSelect gets null and declines.
    if (!d->selectionMayChange() || !d->canSelect(d->nodeAt(row)))
        return;
    d->anchor = row;
    d->applySelection({row}, row);
}

void OutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint content = event->position().toPoint() + QPoint(0, d->offset());
    const qsizetype row = rowAtPoint(content);
    d->clicked = row;
    const Node *node = d->nodeAt(row);
    if (node && node->expandable && d->disclosureRect(node, row).contains(content)) {
        // Qt reports the second press of a quick pair as a double click instead of a press, so it
        // has to be passed on.
        mousePressEvent(event); // a quick second click on the triangle toggles again
        return;
    }
    Q_EMIT doubleClicked();
}

void OutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu key has no pointer position to go by, so the selected row takes the place of the
    // clicked one.
    d->clicked = event->reason() == QContextMenuEvent::Keyboard ? selectedRow()
                                                                : rowAtPoint(event->pos() + QPoint(0, d->offset()));
    QMenu *menu = menuForEvent(event);
    if (!menu) {
        event->ignore();
        return;
    }
    // popup returns at once, while the menu is still open, so the menu has to delete itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void OutlineView::keyPressEvent(QKeyEvent *event)
{
    const qsizetype current = selectedRow();
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End) {
        const qsizetype count = numberOfRows();
        if (count == 0)
            return;
        // Set to the place just before the first candidate, as the loop steps before it looks.
        // Home starts at -1 and goes down, End at the row count and goes up; without a selection
        // Down starts like Home and Up like End. If row 0 may not be selected, Home lands on row
        // 1.
        qsizetype row = current;
        const int step = key == Qt::Key_Up || key == Qt::Key_End ? -1 : 1;
        if (key == Qt::Key_Home)
            row = -1;
        else if (key == Qt::Key_End)
            row = count;
        else if (row < 0)
            row = step > 0 ? -1 : count;
        // The next row in that direction that may be selected.
        for (row += step; row >= 0 && row < count; row += step) {
            if (d->canSelect(d->nodeAt(row)))
                break;
        }
        // Nothing selectable lay in that direction, so the selection stays.
        if (row < 0 || row >= count)
            return;
        if (d->selection == QList<qsizetype>{row} || !d->selectionMayChange())
            return;
        // Set only once the delegate has agreed, so a refused move leaves the Shift range where it
        // was.
        d->anchor = row;
        d->applySelection({row}, row);
        scrollRowToVisible(row);
        return;
    }
    // Right opens and Left closes the current item. The key is used up here even when nothing
    // changes, as on an item that cannot expand.
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && current >= 0) {
        const QVariant item = itemAtRow(current);
        if (key == Qt::Key_Right)
            expandItem(item);
        else
            collapseItem(item);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---- drops -----------------------------------------------------------------------

void OutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    d->dropping = true;
    event->accept(); // the answer comes with each move
}

void OutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    d->dropping = true;
    // The proposal is made afresh for every move, before the source is asked, so a redirection
    // made for an earlier position does not linger.
    d->proposeDrop(event->position().toPoint());
    OutlineViewDataSource *source = d->dataSource.get();
    d->dropAction = source ? source->outlineViewValidateDrop(this, event->mimeData(), event->source(), d->dropItem,
                                                             d->dropChildIndex)
                           : Qt::IgnoreAction;
    d->updateDropTarget();
    if (d->dropAction == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Tells the drag which action the source settled on, which may differ from the one proposed by
    // the event.
    event->setDropAction(d->dropAction);
    event->accept();
}

void OutlineView::dragLeaveEvent(QDragLeaveEvent *)
{
    d->dropping = false;
    d->dropAction = Qt::IgnoreAction;
    d->updateDropTarget();
}

void OutlineView::dropEvent(QDropEvent *event)
{
    OutlineViewDataSource *source = d->dataSource.get();
    // Uses the target and action left by the last move, so the drop lands where the highlight was
    // shown. A refused move has left IgnoreAction, and the source is not asked again.
    const bool taken = source && d->dropAction != Qt::IgnoreAction &&
                       source->outlineViewAcceptDrop(this, event->mimeData(), event->source(), d->dropItem,
                                                     d->dropChildIndex);
    // Kept aside because the reset below clears it before the event is answered. The reset is made
    // here since a drop is not followed by a leave event.
    const Qt::DropAction action = d->dropAction;
    d->dropping = false;
    d->dropAction = Qt::IgnoreAction;
    d->updateDropTarget();
    if (!taken) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

} // namespace platform::ui
