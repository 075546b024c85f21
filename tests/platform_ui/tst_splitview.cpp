// The platform split view without the toolkit's own delegate.
#include "platform/ui/SplitView.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Checks how a split view shares out its length on resizing, and how dragging or double-clicking a
// divider collapses a subview. Synthetic mouse events go straight to the view, and the lengths are
// read back in subview order. This delegate allows collapsing, moves the minimum divider position
// up by 40 and notes each divider it is asked to hide, but answers false, so the divider stays and
// keeps its thickness.
class CollapsingDelegate : public SplitViewDelegate {
public:
    QList<int> hideAsked;
    std::optional<bool> splitViewCanCollapseSubview(SplitView *, QWidget *) override { return true; }
    std::optional<double> splitViewConstrainMinCoordinate(SplitView *, double p, int) override { return p + 40; }
    std::optional<bool> splitViewShouldHideDividerAtIndex(SplitView *, int index) override
    {
        hideAsked.append(index);
        return false;
    }
};

void mouse(QWidget *widget, QEvent::Type type, QPointF at)
{
    // The last button argument is what is held after the event: nothing on a release, the left
    // button otherwise, which makes a move count as part of a drag.
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

QList<double> lengths(const SplitView &split)
{
    QList<double> result;
    for (QWidget *view : split.subviews())
        result.append(split.lengthOf(view));
    return result;
}

} // namespace

TEST(SplitView, ResizingKeepsSharesAndSpansTheOtherDirection)
{
    SplitView split;
    split.setDividerStyle(SplitView::ThinDivider);
    split.setFrame(QRectF(0, 0, 300, 201)); // stacked: lengths are heights
    for (double y : {0.0, 51.0}) {
        auto *view = new View(&split);
        view->setFrame(QRectF(0, y, 300, y == 0 ? 50 : 150));
    }
    // The old heights 50 and 150 plus a divider of 1 fill 201. Of the new 401, the divider keeps 1
    // and the other 400 are split 1 to 3, giving 100 and 300, with the second view starting at
    // 101.
    split.setFrameSize(QSizeF(400, 401));
    EXPECT_EQ(lengths(split), (QList<double>{100, 300}));
    EXPECT_EQ(frameOf(split.subviews()[1]), QRectF(0, 101, 400, 300));
    EXPECT_EQ(split.dividerRect(0), QRectF(0, 100, 400, 1));
}

TEST(SplitView, DraggingBeyondHalfTheMinimumCollapsesAndDraggingBackShows)
{
    SplitView split;
    split.setVertical(true);
    split.setDividerStyle(SplitView::ThickDivider);
    split.setFrame(QRectF(0, 0, 409, 100));
    // Two views of 200 leave 9 for the thick divider, which spans 200 to 209.
    for (double x : {0.0, 209.0}) {
        auto *view = new View(&split);
        view->setFrame(QRectF(x, 0, 200, 100));
    }
    CollapsingDelegate delegate;
    split.setDelegate(&delegate);
    QWidget *first = split.subviews()[0];
    // The minimum position is 40: 30 stops there, 10 is beyond half of it.
    mouse(&split, QEvent::MouseButtonPress, QPointF(204, 50));
    // The press at 204 was 4 past the divider's start, and the drag keeps that offset: pointer 34
    // asks for position 30, 14 for 10, and 104 for 100.
    mouse(&split, QEvent::MouseMove, QPointF(34, 50));
    EXPECT_EQ(lengths(split), (QList<double>{40, 360}));
    EXPECT_FALSE(split.isSubviewCollapsed(first));
    mouse(&split, QEvent::MouseMove, QPointF(14, 50));
    EXPECT_TRUE(split.isSubviewCollapsed(first));
    EXPECT_EQ(lengths(split), (QList<double>{0, 400}));
    EXPECT_TRUE(split.isDividerHidden(0) == false);
    EXPECT_TRUE(delegate.hideAsked.contains(0)); // asked only now, next to the collapsed subview
    // The same drag goes on without a new press, so a collapsed subview must come back before the
    // button is released.
    mouse(&split, QEvent::MouseMove, QPointF(104, 50));
    mouse(&split, QEvent::MouseButtonRelease, QPointF(104, 50));
    EXPECT_FALSE(split.isSubviewCollapsed(first));
    EXPECT_EQ(lengths(split), (QList<double>{100, 300}));
}

TEST(SplitView, DoubleClickCollapsesWhenTheDelegateLetsIt)
{
    SplitView split;
    split.setVertical(true);
    split.setDividerStyle(SplitView::ThinDivider);
    split.setFrame(QRectF(0, 0, 301, 100));
    for (double x : {0.0, 101.0}) {
        auto *view = new View(&split);
        view->setFrame(QRectF(x, 0, x == 0 ? 100 : 200, 100));
    }
    // The divider lies between 100 and 101, so 100.5 hits its middle.
    mouse(&split, QEvent::MouseButtonDblClick, QPointF(100.5, 50)); // no delegate: nothing collapses
    EXPECT_EQ(lengths(split), (QList<double>{100, 200}));
    CollapsingDelegate delegate;
    split.setDelegate(&delegate);
    mouse(&split, QEvent::MouseButtonDblClick, QPointF(100.5, 50));
    EXPECT_TRUE(split.isSubviewCollapsed(split.subviews()[0]));
    EXPECT_EQ(lengths(split), (QList<double>{0, 300})); // the divider stays
}
