#pragma once
// An outline view: rows over a tree that a data source describes item by item.
//
// - Items are values (QVariant); the invalid QVariant is the invisible root.
//   Two equal values are the same item for every lookup (rowForItem,
//   expansion), so a data source that shows equal texts in several places gives
//   distinct item values (the record behind the row, say) and the text through
//   outlineViewObjectValueForItem.
// - Rows count the items shown: the children of expanded items only. A row is a
//   signed number; an item that is not shown has row -1. Rows hold until the next
//   reload or expansion change.
// - reloadData() asks the data source again for the whole shown tree. Expanded
//   items stay expanded, and the selected row indexes stay selected (those beyond
//   the new last row are dropped, with a selection change). While it runs, row
//   lookups answer for the display the reload started from; it repeats (a few
//   times at most) until the display it builds is the display it was asked about.
// - Expanding or collapsing keeps the selected items selected (their rows move
//   with them); items hidden by a collapse leave the selection.
// - Selecting rows in code (selectRowIndexes, deselectRow, deselectAll) asks no
//   delegate, and sends outlineViewSelectionDidChange only when the selection
//   differs afterwards. A click asks selectionShouldChangeInOutlineView, then
//   outlineViewShouldSelectItem; expanding and collapsing, by click or in code,
//   ask outlineViewShouldExpandItem / outlineViewShouldCollapseItem.
//
// Coordinates: rectOfRow and rowAtPoint use content coordinates (origin at the
// top left of the first row, y growing downwards); visibleRect() is the part the
// viewport shows. Row lists are QList<qsizetype> in ascending order.
#include "platform/foundation/Trackable.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class QContextMenuEvent;
class QMenu;
class QMimeData;

namespace platform::ui {

class OutlineView;

// What one row shows; the delegate may change it before the row is drawn.
struct OutlineViewCell {
    QString title;        // the object value's text
    QImage image;         // drawn before the title when not null
    bool isGroup = false; // the row of a group item (drawn as a section header)
};

class OutlineViewDataSource : public virtual Trackable {
public:
    virtual qsizetype outlineViewNumberOfChildrenOfItem(OutlineView *outlineView, const QVariant &item);
    virtual QVariant outlineViewChildOfItem(OutlineView *outlineView, qsizetype index, const QVariant &item);
    virtual bool outlineViewIsItemExpandable(OutlineView *outlineView, const QVariant &item);
    // What the row shows; the item itself unless answered otherwise.
    virtual QVariant outlineViewObjectValueForItem(OutlineView *outlineView, const QVariant &item);
    // A drag over the view. The proposal is the item under the pointer with child
    // index -1 (a drop on that item), or the root and its child count below the
    // last row. setDropItem may retarget it. draggingSource is null for a drag
    // from outside the program.
    virtual Qt::DropAction outlineViewValidateDrop(OutlineView *outlineView, const QMimeData *pasteboard,
                                                   QObject *draggingSource, const QVariant &proposedItem,
                                                   qsizetype proposedChildIndex);
    virtual bool outlineViewAcceptDrop(OutlineView *outlineView, const QMimeData *pasteboard, QObject *draggingSource,
                                       const QVariant &item, qsizetype childIndex);
};

class OutlineViewDelegate : public virtual Trackable {
public:
    virtual bool outlineViewShouldSelectItem(OutlineView *outlineView, const QVariant &item);
    virtual bool outlineViewShouldExpandItem(OutlineView *outlineView, const QVariant &item);
    virtual bool outlineViewShouldCollapseItem(OutlineView *outlineView, const QVariant &item);
    virtual bool selectionShouldChangeInOutlineView(OutlineView *outlineView);
    virtual void outlineViewSelectionDidChange(OutlineView *outlineView);
    virtual bool outlineViewIsGroupItem(OutlineView *outlineView, const QVariant &item);
    virtual void outlineViewWillDisplayCell(OutlineView *outlineView, OutlineViewCell &cell, const QVariant &item);
    // An empty text shows no tool tip.
    virtual QString outlineViewToolTipForItem(OutlineView *outlineView, const QVariant &item,
                                              const QPoint &mouseLocation);
};

class OutlineView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit OutlineView(QWidget *parent = nullptr);
    ~OutlineView() override;

    // Neither is owned.
    void setDataSource(OutlineViewDataSource *dataSource);
    OutlineViewDataSource *dataSource() const;
    void setDelegate(OutlineViewDelegate *delegate);
    OutlineViewDelegate *delegate() const;

    void reloadData();

    qsizetype numberOfRows() const;
    QVariant itemAtRow(qsizetype row) const;       // invalid outside the rows
    qsizetype rowForItem(const QVariant &item) const; // -1 when not shown
    qsizetype levelForRow(qsizetype row) const;    // 0 for the root's children; -1 outside the rows
    qsizetype levelForItem(const QVariant &item) const;
    QVariant parentForItem(const QVariant &item) const; // invalid for the root's children and for items not shown
    bool isExpandable(const QVariant &item) const;
    bool isItemExpanded(const QVariant &item) const;
    // Items that are not shown are left alone.
    void expandItem(const QVariant &item, bool expandChildren = false);
    void collapseItem(const QVariant &item, bool collapseChildren = false);

    QList<qsizetype> selectedRowIndexes() const;
    // The row selected last while it is still selected, else the highest
    // selected row; -1 without a selection.
    qsizetype selectedRow() const;
    qsizetype numberOfSelectedRows() const;
    bool isRowSelected(qsizetype row) const;
    // Rows outside the shown rows are ignored: selecting only such rows without
    // extending leaves nothing selected.
    void selectRowIndexes(const QList<qsizetype> &rows, bool byExtendingSelection);
    void deselectRow(qsizetype row);
    void deselectAll(); // nothing happens when an empty selection is not allowed

    // The row of the last click or context-menu request; -1 on no row.
    qsizetype clickedRow() const;
    QRect rectOfRow(qsizetype row) const; // empty outside the rows
    // The row's rectangle in window coordinates (origin bottom-left of the
    // window, the scroll offset taken into account).
    QRect rectOfRowInWindow(qsizetype row) const;
    qsizetype rowAtPoint(const QPoint &point) const;
    void scrollRowToVisible(qsizetype row);
    QRect visibleRect() const;

    // The drop target while a drag is validated; the data source may change it.
    void setDropItem(const QVariant &item, qsizetype childIndex);
    QVariant dropItem() const;
    qsizetype dropChildIndex() const;

    // Settings.
    int rowHeight() const;
    void setRowHeight(int height);
    int indentationPerLevel() const;
    void setIndentationPerLevel(int indentation);
    bool allowsMultipleSelection() const;
    void setAllowsMultipleSelection(bool allows);
    bool allowsEmptySelection() const;
    void setAllowsEmptySelection(bool allows);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);

Q_SIGNALS:
    // A double click on the rows (the first click has already selected).
    void doubleClicked();

protected:
    // The menu for a context-menu request, or null for none. The view shows it
    // and deletes it when it closes.
    virtual QMenu *menuForEvent(QContextMenuEvent *event);
    // Draws one row's cell into its rectangle (after indentation and disclosure
    // triangle), in content coordinates.
    virtual void drawCell(QPainter &painter, const QRect &rect, const OutlineViewCell &cell, bool selected);
    // The font of a group row's title: the view's own, bold and a little
    // smaller.
    QFont groupFont() const;

    void changeEvent(QEvent *event) override;

    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void updateGroupFont();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform::ui
