/*
 * Lays out subviews side by side or stacked, with a divider between neighbours, and lets the mouse
 * move dividers and collapse panes. The layout lives in the frames and hidden state of the
 * subviews: divider rectangles, hit tests and drawing are worked out from them, and
 * adjustSubviews(), dragDivider() and collapse() write them. A press stores the divider and the
 * grab offset, moves pass the pointer to dragDivider(), and the release ends the drag. The
 * delegate can limit, replace or follow these steps, and is fetched anew between many calls
 * because it may go away during one.
 */
#include "platform/ui/SplitView.h"

#include "platform/foundation/Log.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace platform::ui {

namespace {
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double v)
{
    return std::round(v);
}
} // namespace

SplitView::SplitView(QWidget *parent)
    : View(parent)
{
    // Without tracking, Qt sends move events just while a button is down, and the cursor would not
    // change when the pointer passes over a divider.
    setMouseTracking(true);
}

void SplitView::setVertical(bool vertical)
{
    // Changes the axis and repaints, but moves no subview; the frames keep their old arrangement
    // until a layout such as adjustSubviews().
    m_vertical = vertical;
    update();
}

void SplitView::setDividerStyle(int style)
{
    m_dividerStyle = style;
    update();
}

// Layout, drawing and hit testing share this value. The style is a plain int that
// setDividerStyle() takes unchecked, so an unknown number gets the default of 9.
double SplitView::dividerThickness() const
{
    switch (m_dividerStyle) {
    case ThinDivider:
        return 1.0;
    case PaneSplitterDivider:
        return 10.0;
    default:
        return 9.0;
    }
}

void SplitView::setDelegate(SplitViewDelegate *delegate)
{
    m_delegate = delegate;
}

QObject *SplitView::delegateObject() const
{
    // The delegate interface is separate from QObject, so this is a cast across to the object's
    // other base. It gives null without a delegate, or for one that is not a QObject.
    return dynamic_cast<QObject *>(delegate());
}

void SplitView::setDelegateObject(QObject *object)
{
    // An object that does not implement the interface is logged and clears the current delegate; a
    // null object clears it without a message.
    auto *delegate = dynamic_cast<SplitViewDelegate *>(object);
    if (object && !delegate)
        platform::log(QStringLiteral("split view: %1 is not a split view delegate")
                          .arg(QString::fromLatin1(object->metaObject()->className())));
    setDelegate(delegate);
}

// Measures along the axis on which the panes follow one another: "vertical" describes the divider
// lines, so the panes then lie side by side and their width counts.
double SplitView::lengthOf(const QWidget *subview) const
{
    const QRectF frame = frameOf(subview);
    return m_vertical ? frame.width() : frame.height();
}

double SplitView::positionOf(const QWidget *subview) const
{
    const QRectF frame = frameOf(subview);
    return m_vertical ? frame.x() : frame.y();
}

bool SplitView::isSubviewCollapsed(const QWidget *subview) const
{
    // isVisibleTo() asks whether the subview would show if this view did, so panes in a window not
    // yet opened do not count as collapsed. Null and widgets with another parent give false, and
    // so does a visible pane of length zero.
    return subview && subview->parentWidget() == this && !subview->isVisibleTo(this);
}

// Scales the open subviews in proportion to their present lengths. With panes of 100 and 200, a
// total of 409 and dividers of 9, 400 is available: the first gets 133 and the last the remaining
// 267.
void SplitView::adjustSubviews()
{
    const QList<QWidget *> views = subviews();
    const int n = int(views.size());
    if (n == 0)
        return;
    const QSizeF size = bounds().size();
    const double total = m_vertical ? size.width() : size.height();
    // Dividers beside collapsed panes are counted too, matching the positions given out below. The
    // lower bound of zero covers a view too small for its dividers.
    const double available = std::max(0.0, total - (n - 1) * dividerThickness());
    double sum = 0;
    int open = 0;
    for (QWidget *view : views) {
        if (!isSubviewCollapsed(view)) {
            sum += std::max(0.0, lengthOf(view));
            ++open;
        }
    }
    QList<double> lengths(n, 0.0);
    double given = 0;
    // Counts the open panes passed so far, so that the last open one is recognised even when
    // collapsed ones follow it.
    int seen = 0;
    for (int i = 0; i < n; ++i) {
        if (isSubviewCollapsed(views[i]))
            continue;
        ++seen;
        if (seen == open) {
            lengths[i] = available - given; // the last open subview takes the rounding
        } else {
            // When the open panes have no length at all there is no proportion to keep and a
            // division by zero threatens, so they share equally: 400 among three gives 133, 133
            // and 134.
            const double share = sum > 0 ? std::max(0.0, lengthOf(views[i])) / sum * available : available / open;
            lengths[i] = roundHalfAway(share);
            given += lengths[i];
        }
    }
    double position = 0;
    // Collapsed panes receive a frame of length zero, yet the position still moves on by one
    // divider after them.
    for (int i = 0; i < n; ++i) {
        const QRectF frame = m_vertical ? QRectF(position, 0, lengths[i], size.height())
                                        : QRectF(0, position, size.width(), lengths[i]);
        setFrameOf(views[i], frame);
        position += lengths[i] + dividerThickness();
    }
    update();
}

void SplitView::resizeSubviewsWithOldSize(const QSizeF &oldSize)
{
    if (SplitViewDelegate *d = delegate())
        d->splitViewWillResizeSubviews(this);
    // Asked for again because the delegate may have gone away during the notice above. The
    // standard layout runs when there is no delegate or when it did not do the resizing itself.
    SplitViewDelegate *d = delegate();
    if (!d || !d->splitViewResizeSubviewsWithOldSize(this, oldSize))
        adjustSubviews();
    if (SplitViewDelegate *after = delegate())
        after->splitViewDidResizeSubviews(this);
}

// The divider begins where the subview before it ends: after a pane from 0 to 133, a 9 point
// divider covers 133 to 142. Valid indexes run from 0 to the number of subviews minus 2; others
// give an empty rectangle.
QRectF SplitView::dividerRect(int index) const
{
    const QList<QWidget *> views = subviews();
    if (index < 0 || index + 1 >= views.size())
        return QRectF();
    const QRectF frame = frameOf(views[index]);
    const QSizeF size = bounds().size();
    if (m_vertical)
        return QRectF(frame.x() + frame.width(), 0, dividerThickness(), size.height());
    return QRectF(0, frame.y() + frame.height(), size.width(), dividerThickness());
}

bool SplitView::isDividerHidden(int index) const
{
    const QList<QWidget *> views = subviews();
    if (index < 0 || index + 1 >= views.size())
        return true;
    // A visible pane squeezed to zero length counts as closed here, though isSubviewCollapsed()
    // says otherwise.
    auto closed = [this](const QWidget *view) { return isSubviewCollapsed(view) || lengthOf(view) <= 0; };
    if (!closed(views[index]) && !closed(views[index + 1]))
        return false;
    // A divider next to a closed pane stays visible unless the delegate asks to hide it, so that
    // the pane can be dragged open again.
    SplitViewDelegate *d = delegate();
    return d && d->splitViewShouldHideDividerAtIndex(const_cast<SplitView *>(this), index).value_or(false);
}

void SplitView::drawRect(QPainter &painter, const QRectF &)
{
    const int dividers = int(subviews().size()) - 1;
    for (int i = 0; i < dividers; ++i) {
        if (!isDividerHidden(i))
            drawDividerInRect(painter, dividerRect(i));
    }
}

void SplitView::drawDividerInRect(QPainter &painter, const QRectF &rect)
{
    // The limit just above 1 avoids an exact comparison of doubles. The thin style is a plain
    // line; wider dividers get a light bar with a dot of radius 2 as a grip.
    if (dividerThickness() < 1.01) {
        painter.fillRect(rect, QColor::fromRgbF(0.6f, 0.6f, 0.6f));
        return;
    }
    painter.fillRect(rect, QColor::fromRgbF(0.92f, 0.92f, 0.92f));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.55f, 0.55f, 0.55f));
    painter.drawEllipse(rect.center(), 2.0, 2.0);
}

// Gives the first divider whose area holds the point, or -1. Hidden dividers cannot be grabbed,
// and where areas overlap the lower index wins.
int SplitView::dividerAt(const QPointF &point) const
{
    const int dividers = int(subviews().size()) - 1;
    auto *self = const_cast<SplitView *>(this);
    SplitViewDelegate *d = delegate();
    for (int i = 0; i < dividers; ++i) {
        if (isDividerHidden(i))
            continue;
        const QRectF drawn = dividerRect(i);
        // Thin dividers are easier to grab with a few points on either side.
        QRectF proposed = drawn;
        // A divider of 1 grows by 2 on both sides to a target of 5; for one of 5 or more the
        // result would be zero or negative and is held at zero.
        const double grow = std::max(0.0, (5.0 - dividerThickness()) / 2);
        proposed = m_vertical ? drawn.adjusted(-grow, 0, grow, 0) : drawn.adjusted(0, -grow, 0, grow);
        QRectF effective = proposed;
        if (d)
            effective = d->splitViewEffectiveRectForDrawnRectOfDividerAtIndex(self, proposed, drawn, i).value_or(proposed);
        if (effective.contains(point))
            return i;
        if (d) {
            const QRectF extra = d->splitViewAdditionalEffectiveRectOfDividerAtIndex(self, i).value_or(QRectF());
            if (!extra.isEmpty() && extra.contains(point))
                return i;
        }
    }
    return -1;
}

// proposed is the wanted leading edge of the divider. The outer edges of the two neighbours stay
// fixed, so what one pane gains the other loses and no further pane moves.
void SplitView::dragDivider(int index, double proposed)
{
    const QList<QWidget *> views = subviews();
    if (index < 0 || index + 1 >= views.size())
        return;
    QWidget *before = views[index];
    QWidget *after = views[index + 1];
    const double thickness = dividerThickness();
    const double start = positionOf(before);
    const double end = positionOf(after) + lengthOf(after);
    const double minPosition = start;
    // Leaves room for the divider itself: with panes spanning 0 to 409 and a thickness of 9, the
    // position may run from 0 to 400.
    const double maxPosition = end - thickness;

    SplitViewDelegate *d = delegate();
    double minAllowed = minPosition;
    double maxAllowed = maxPosition;
    double position = proposed;
    bool canCollapseBefore = false;
    bool canCollapseAfter = false;
    if (d) {
        minAllowed = d->splitViewConstrainMinCoordinate(this, minPosition, index).value_or(minPosition);
        maxAllowed = d->splitViewConstrainMaxCoordinate(this, maxPosition, index).value_or(maxPosition);
        position = d->splitViewConstrainSplitPosition(this, proposed, index).value_or(proposed);
        d = delegate(); // a delegate may go away while it answers
        canCollapseBefore = d && d->splitViewCanCollapseSubview(this, before).value_or(false);
        canCollapseAfter = d && d->splitViewCanCollapseSubview(this, after).value_or(false);
    }
    bool collapseBefore = false;
    bool collapseAfter = false;
    // Short of the minimum, the divider snaps to whichever is nearer. With a start of 0 and a
    // minimum of 100, 40 collapses a collapsible pane, while 60 goes back to 100.
    if (position < minAllowed) {
        if (canCollapseBefore && position < start + (minAllowed - start) / 2) {
            collapseBefore = true;
            position = minPosition;
        } else {
            position = minAllowed;
        }
    }
    // The mirror case at the far end: with a maximum of 300 and an outer limit of 400, a position
    // past 350 collapses the pane after the divider and 320 goes back to 300.
    if (position > maxAllowed) {
        if (canCollapseAfter && position > maxAllowed + (maxPosition - maxAllowed) / 2) {
            collapseAfter = true;
            position = maxPosition;
        } else {
            position = maxAllowed;
        }
    }
    // Delegate answers may lie outside the two panes, so the outer edges have the last word.
    // std::clamp needs an upper bound not below the lower one, which the inner max ensures when
    // the panes are shorter than the divider.
    position = std::clamp(position, minPosition, std::max(minPosition, maxPosition));

    if (SplitViewDelegate *will = delegate())
        will->splitViewWillResizeSubviews(this);
    const QRectF beforeFrame = frameOf(before);
    const QRectF afterFrame = frameOf(after);
    const double afterStart = position + thickness;
    if (m_vertical) {
        setFrameOf(before, QRectF(start, beforeFrame.y(), position - start, beforeFrame.height()));
        setFrameOf(after, QRectF(afterStart, afterFrame.y(), std::max(0.0, end - afterStart), afterFrame.height()));
    } else {
        setFrameOf(before, QRectF(beforeFrame.x(), start, beforeFrame.width(), position - start));
        setFrameOf(after, QRectF(afterFrame.x(), afterStart, afterFrame.width(), std::max(0.0, end - afterStart)));
    }
    // The new frames are already set, so the length tells whether a collapsed pane was dragged
    // open again and has to be shown.
    if (collapseBefore)
        before->hide();
    else if (isSubviewCollapsed(before) && lengthOf(before) > 0)
        before->show();
    if (collapseAfter)
        after->hide();
    else if (isSubviewCollapsed(after) && lengthOf(after) > 0)
        after->show();
    update();
    if (SplitViewDelegate *did = delegate())
        did->splitViewDidResizeSubviews(this);
}

void SplitView::collapse(QWidget *subview)
{
    const QList<QWidget *> views = subviews();
    const qsizetype index = views.indexOf(subview);
    if (index < 0 || views.size() < 2)
        return;
    // The neighbour across the divider takes the length and the divider.
    const int neighbour = index + 1 < views.size() ? int(index) + 1 : int(index) - 1;
    if (SplitViewDelegate *will = delegate())
        will->splitViewWillResizeSubviews(this);
    QRectF frame = frameOf(subview);
    QRectF other = frameOf(views[neighbour]);
    // Has to be read before the frames are written, since lengthOf() looks at the current frame.
    const double gained = lengthOf(subview);
    // setLeft() and setTop() keep the far edge in place, so a following neighbour grows backwards.
    // Collapsing the first of two panes at 0 to 133 and 142 to 409 makes the second run from 9 to
    // 409, with the divider at 0 to 9.
    if (m_vertical) {
        if (neighbour > index)
            other.setLeft(other.left() - gained);
        else
            other.setWidth(other.width() + gained);
        frame.setWidth(0);
    } else {
        if (neighbour > index)
            other.setTop(other.top() - gained);
        else
            other.setHeight(other.height() + gained);
        frame.setHeight(0);
    }
    setFrameOf(views[neighbour], other);
    setFrameOf(subview, frame);
    // Hiding is what marks the pane as collapsed, so a later adjustSubviews() gives it no share.
    subview->hide();
    update();
    if (SplitViewDelegate *did = delegate())
        did->splitViewDidResizeSubviews(this);
}

void SplitView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = fromQt(event->position());
    const int index = event->button() == Qt::LeftButton ? dividerAt(point) : -1;
    if (index < 0) {
        View::mousePressEvent(event);
        return;
    }
    const QRectF divider = dividerRect(index);
    m_draggedDivider = index;
    // Keeps the divider under the same spot of the pointer: a press at 137 on a divider starting
    // at 133 stores 4, and the first move does not make it jump.
    m_grabOffset = m_vertical ? point.x() - divider.x() : point.y() - divider.y();
    event->accept();
}

void SplitView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = fromQt(event->position());
    // -1 means no drag is going on, and moving then just updates the cursor. During a drag the
    // cursor is left alone, even if the pointer runs off the divider.
    if (m_draggedDivider < 0) {
        updateCursor(point);
        View::mouseMoveEvent(event);
        return;
    }
    dragDivider(m_draggedDivider, (m_vertical ? point.x() : point.y()) - m_grabOffset);
    event->accept();
}

void SplitView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_draggedDivider < 0) {
        View::mouseReleaseEvent(event);
        return;
    }
    m_draggedDivider = -1;
    event->accept();
}

void SplitView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPointF point = fromQt(event->position());
    const int index = event->button() == Qt::LeftButton ? dividerAt(point) : -1;
    if (index < 0) {
        View::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    const QList<QWidget *> views = subviews();
    // The pane before the divider is tried first, and at most one collapses. The delegate must
    // allow collapsing, so nothing happens without one; on the double click itself, no answer
    // counts as yes.
    for (QWidget *view : {views[index], views[index + 1]}) {
        SplitViewDelegate *d = delegate();
        if (!d || !d->splitViewCanCollapseSubview(this, view).value_or(false))
            continue;
        d = delegate();
        if (d && d->splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(this, view, index).value_or(true)) {
            collapse(view);
            return;
        }
    }
}

// Vertical dividers move left and right, hence the horizontal split cursor. Elsewhere the cursor
// is unset, not set to an arrow, so that the one inherited from the parent shows.
void SplitView::updateCursor(const QPointF &point)
{
    if (dividerAt(point) >= 0)
        setCursor(m_vertical ? Qt::SplitHCursor : Qt::SplitVCursor);
    else
        unsetCursor();
}

} // namespace platform::ui
