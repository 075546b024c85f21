#pragma once
// The platform split view: subviews side by side (vertical) or stacked
// (horizontal), separated by dividers that the user drags.
//
// The split view is flipped (origin top-left). The *length* of a subview is
// its width in a vertical split view and its height in a horizontal one; its
// *position* is its x or y. Divider i lies after subview i and before subview
// i + 1.
//
// A delegate shapes the behaviour. Its answers are optional: an empty answer
// means the delegate does not answer that question, and the split view uses
// its own. The delegate is not owned.
//
// Collapsing: a subview that the delegate lets collapse is collapsed when a
// divider drag goes beyond half its minimum, or on a double click that the
// delegate allows; a collapsed subview is hidden and has length 0. Dragging
// the divider out again shows it.
#include "platform/foundation/Trackable.h"
#include "platform/ui/View.h"

#include <optional>

namespace platform::ui {

class SplitView;

class SplitViewDelegate : public virtual platform::Trackable {
public:
    virtual ~SplitViewDelegate() = default;

    // Asked for dividers next to a subview that is collapsed or has length 0.
    virtual std::optional<bool> splitViewShouldHideDividerAtIndex(SplitView *, int) { return {}; }
    virtual std::optional<QRectF> splitViewAdditionalEffectiveRectOfDividerAtIndex(SplitView *, int) { return {}; }
    virtual std::optional<bool> splitViewCanCollapseSubview(SplitView *, QWidget *) { return {}; }
    virtual std::optional<bool> splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(SplitView *, QWidget *,
                                                                                             int)
    {
        return {};
    }
    virtual std::optional<double> splitViewConstrainMaxCoordinate(SplitView *, double, int) { return {}; }
    virtual std::optional<double> splitViewConstrainMinCoordinate(SplitView *, double, int) { return {}; }
    virtual std::optional<double> splitViewConstrainSplitPosition(SplitView *, double, int) { return {}; }
    virtual std::optional<QRectF> splitViewEffectiveRectForDrawnRectOfDividerAtIndex(SplitView *, const QRectF &,
                                                                                      const QRectF &, int)
    {
        return {};
    }
    // True when the delegate laid out the subviews itself.
    virtual bool splitViewResizeSubviewsWithOldSize(SplitView *, const QSizeF &) { return false; }
    virtual void splitViewWillResizeSubviews(SplitView *) {}
    virtual void splitViewDidResizeSubviews(SplitView *) {}
};

class SplitView : public View {
    Q_OBJECT
    // The delegate as an outlet of interface files: the object must be a
    // SplitViewDelegate.
    Q_PROPERTY(QObject *delegate READ delegateObject WRITE setDelegateObject)
public:
    enum DividerStyle { ThickDivider = 1, ThinDivider = 2, PaneSplitterDivider = 3 };

    explicit SplitView(QWidget *parent = nullptr);

    bool isFlipped() const override { return true; }

    bool isVertical() const { return m_vertical; }
    void setVertical(bool vertical);

    int dividerStyle() const { return m_dividerStyle; }
    virtual void setDividerStyle(int style);
    // 9 points for thick dividers, 1 for thin ones, 10 for pane splitters.
    double dividerThickness() const;

    SplitViewDelegate *delegate() const { return m_delegate.get(); }
    virtual void setDelegate(SplitViewDelegate *delegate);
    QObject *delegateObject() const;
    void setDelegateObject(QObject *object);

    // Fits the subviews into the split view: each keeps its share of the
    // length, collapsed subviews get 0, and every subview spans the other
    // direction.
    virtual void adjustSubviews();
    bool isSubviewCollapsed(const QWidget *subview) const;

    // The rectangle of divider i, from the frames of subviews i and i + 1.
    QRectF dividerRect(int index) const;
    bool isDividerHidden(int index) const;

    double lengthOf(const QWidget *subview) const;
    double positionOf(const QWidget *subview) const;

    // The subviews laid out by the delegate, or adjusted; the delegate hears
    // before and after.
    void resizeSubviewsWithOldSize(const QSizeF &oldSize) override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    virtual void drawDividerInRect(QPainter &painter, const QRectF &rect);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    // Divider i moves to the position (its leading edge), within the limits
    // that the delegate sets, collapsing a neighbour when allowed.
    void dragDivider(int index, double proposedPosition);
    int dividerAt(const QPointF &point) const;

private:
    void updateCursor(const QPointF &point);
    void collapse(QWidget *subview);

    bool m_vertical = false;
    int m_dividerStyle = ThickDivider;
    platform::WeakRef<SplitViewDelegate> m_delegate;
    int m_draggedDivider = -1;
    double m_grabOffset = 0;
};

} // namespace platform::ui
