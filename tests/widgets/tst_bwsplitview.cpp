// The toolkit's split view: limits, layout, collapsing, dragging, delegate
// forwarding, keyed settings, and a window loaded from an interface file.
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "widgets/BWSplitView.h"
#include "widgets/WidgetClasses.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::ui;
using testsupport::waitFor;

namespace {

constexpr int kResizable = -1; // a pane with the flexible bit of the split direction
constexpr int kFixed = 0;

// One subview for makeSplitView(). The length runs along the split direction, and a bare {100}
// means a resizable pane.
struct Pane {
    double length;
    int kind = kResizable;
};

// A split view whose subviews lie side by side (vertical) or stacked, one
// divider apart, filling it.
std::unique_ptr<BWSplitView> makeSplitView(bool vertical, int style, const QSizeF &size, const QList<Pane> &panes)
{
    // Direction and divider style come before the panes because the loop reads dividerThickness()
    // to place them. Nothing here corrects the lengths: to fill the view, they and the dividers
    // must add up to its size, as 100 + 198 + 200 + 2 thin dividers do for 500.
    auto split = std::make_unique<BWSplitView>();
    split->setVertical(vertical);
    split->setDividerStyle(style);
    split->setFrame(QRectF(QPointF(0, 0), size));
    double position = 0;
    for (const Pane &pane : panes) {
        auto *view = new View(split.get());
        const int flexible = vertical ? WidthSizable : HeightSizable;
        const int cross = vertical ? HeightSizable : WidthSizable;
        // The bit across the split direction is set for fixed panes too, so kFixed concerns the
        // split direction only.
        view->setAutoresizingMask((pane.kind == kResizable ? flexible : 0) | cross);
        view->setFrame(vertical ? QRectF(position, 0, pane.length, size.height())
                                : QRectF(0, position, size.width(), pane.length));
        position += pane.length + split->dividerThickness();
    }
    return split;
}

// Lengths along the split direction in subview order, whichever way the view splits, so that one
// expected list serves vertical and stacked cases.
QList<double> lengths(const BWSplitView &split)
{
    QList<double> result;
    for (QWidget *view : split.subviews())
        result.append(split.lengthOf(view));
    return result;
}

QList<double> positions(const BWSplitView &split)
{
    QList<double> result;
    for (QWidget *view : split.subviews())
        result.append(split.positionOf(view));
    return result;
}

// The point is in the widget's own Qt coordinates. sendEvent() delivers before it returns, so
// callers can check the outcome on the next line, and the event can live on the stack.
void sendMouse(QWidget *widget, QEvent::Type type, const QPointF &qtPoint, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent event(type, qtPoint, widget->mapToGlobal(qtPoint), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// The divider moves by the distance between the two points, keeping the place where it was
// gripped: pressing at 100.5 on a divider at 100 and moving to 200.5 puts it at 200. The first
// point must lie on the divider as it stands at that moment. The release passes no buttons because
// none is held any more.
void dragDividerWithMouse(BWSplitView &split, const QPointF &from, const QPointF &to)
{
    sendMouse(&split, QEvent::MouseButtonPress, from);
    sendMouse(&split, QEvent::MouseMove, to);
    sendMouse(&split, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Records every length a view goes through (views lay out their subviews on
// each size change).
class RecordingView : public View {
public:
    using View::View;
    // Sizes in the order they occurred, including those from setting up the test. The collapse
    // test looks here for a length that lasts only until the next layout.
    QList<QSizeF> sizes;
    void resizeSubviewsWithOldSize(const QSizeF &oldSize) override
    {
        sizes.append(bounds().size());
        // The base class still has to lay out the subviews; the recording only listens in.
        View::resizeSubviewsWithOldSize(oldSize);
    }
};

// A delegate that records calls and may answer some of them.
class RecordingDelegate : public QObject, public SplitViewDelegate {
    Q_OBJECT
public:
    int didResize = 0;
    int willResize = 0;
    // An empty optional means that the delegate gives no answer, which leaves the decision to the
    // split view. Tests set or reset it to switch between the two.
    std::optional<double> maxAnswer;
    std::optional<bool> canCollapseAnswer;
    std::optional<double> constrainMax(SplitView *, double, int) { return maxAnswer; }
    std::optional<double> splitViewConstrainMaxCoordinate(SplitView *s, double p, int i) override
    {
        return constrainMax(s, p, i);
    }
    std::optional<bool> splitViewCanCollapseSubview(SplitView *, QWidget *) override { return canCollapseAnswer; }
    void splitViewWillResizeSubviews(SplitView *) override { ++willResize; }
    void splitViewDidResizeSubviews(SplitView *) override { ++didResize; }
};

} // namespace

// An anchored button bar is recognised by its class name; this stand-in has it.
namespace {
// Q_OBJECT gives the class a meta-object of its own; without it className() would report
// RecordingDelegate. Answers and counters are inherited, so a bar differs from a plain delegate in
// its name alone.
class BWAnchoredButtonBar : public RecordingDelegate {
    Q_OBJECT
};
} // namespace

// --- limits --------------------------------------------------------------------------

TEST(BWSplitViewLimits, PercentMinimumIsShareOfTheLengthLessDividers)
{
    auto split = makeSplitView(true, SplitView::ThinDivider, QSizeF(500, 300), {{100}, {198}, {200}});
    // Limits and units are keyed by subview index. Unit 1 makes the value a percentage, while an
    // index without a unit entry counts in points, so 25 is a share here and 40 a length.
    split->setMinValues({{0, 25.0f}, {2, 40.0f}});
    split->setMinUnits({{0, 1}});
    split->setMaxValues({{1, 10.0f}});
    split->setMaxUnits({{1, 1}});
    EXPECT_EQ(split->subviewMinimumSize(0), 125.0f); // round(0.25 * 498) = round(124.5)
    EXPECT_EQ(split->subviewMinimumSize(2), 40.0f);  // points, unchanged
    EXPECT_EQ(split->subviewMinimumSize(1), 0.0f);   // no entry
    EXPECT_EQ(split->subviewMaximumSize(1), 50.0f);  // round(0.1 * 498) = round(49.8)
    // Without an entry the maximum is the largest float, in effect no limit, as 0 is for a
    // minimum.
    EXPECT_EQ(split->subviewMaximumSize(0), FLT_MAX);
}

TEST(BWSplitViewLimits, CollapsibleQueriesFollowTheSelection)
{
    struct Case {
        // 0 selects no subview, 1 the first and 2 the last.
        int selection;
        bool dividerCanCollapse;
        int style;
        int subviewIndex;
        // The divider beside the collapsible subview: 0 for the first subview and 1 for the last
        // of three. -1 stands for none.
        int dividerIndex;
    };
    const Case cases[] = {
        {0, true, SplitView::ThinDivider, -1, -1},
        {1, false, SplitView::ThinDivider, 0, 0},  // thin dividers always collapse with the subview
        {2, false, SplitView::ThinDivider, 2, 1},
        {1, false, SplitView::ThickDivider, 0, -1}, // thick: only when the flag says so
        {2, true, SplitView::ThickDivider, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "selection " << c.selection << " style " << c.style);
        auto split = makeSplitView(true, c.style, QSizeF(500, 300), {{100}, {190}, {190}});
        split->setCollapsiblePopupSelection(c.selection);
        split->setDividerCanCollapse(c.dividerCanCollapse);
        EXPECT_EQ(split->collapsibleSubviewIndex(), c.subviewIndex);
        EXPECT_EQ(split->collapsibleDividerIndex(), c.dividerIndex);
        EXPECT_EQ(split->collapsibleSubview(), c.subviewIndex < 0 ? nullptr : split->subviews()[c.subviewIndex]);
    }
}

// --- layout ------------------------------------------------------------------------------

TEST(BWSplitViewLayout, TableOfCases)
{
    // One layout to check: panes filling the size in from, limits by subview index, then the
    // lengths expected at the size in to.
    struct Case {
        const char *name;
        bool vertical;
        QList<Pane> panes;
        QSizeF from;
        QSizeF to;
        QMap<int, float> minValues, minUnits, maxValues;
        QList<double> expected;
    };
    // Worked numbers: in the first row 0.25 * 498 = 124.5 rounds to 125, and the remaining 373
    // points split 198 : 200 into 185.6 and 187.4, hence 186 and 187. In the maximum row 798
    // points are to be shared; subview 1 would get 320 and stops at 250, and 548 split 100 : 198
    // gives 184 and 364. With fixed panes of 100 and 200, 499 points give 166 and, for the last,
    // the remaining 333.
    const Case cases[] = {
        {"a 25 % minimum clamps the first subview to 125, the others share the rest by proportion",
         true, {{100}, {198}, {200}}, {500, 300}, {500, 300}, {{0, 25}}, {{0, 1}}, {}, {125, 186, 187}},
        {"the same, stacked", false, {{100}, {198}, {200}}, {300, 500}, {300, 500}, {{0, 25}}, {{0, 1}}, {},
         {125, 186, 187}},
        {"a maximum: the others share by renormalised proportions, the last takes the rounding",
         true, {{100}, {200}, {198}}, {500, 300}, {800, 300}, {}, {}, {{1, 250}}, {184, 250, 364}},
        {"only fixed subviews share the difference by their sizes", true, {{100, kFixed}, {200, kFixed}},
         {301, 300}, {500, 300}, {}, {}, {}, {166, 333}},
        {"every resizable subview clamped: the fixed ones absorb the rest", true, {{100}, {100, kFixed}},
         {201, 300}, {500, 300}, {}, {}, {{0, 100}}, {100, 399}},
        {"fixed subviews all 0 long share evenly", true, {{0, kFixed}, {0, kFixed}}, {1, 300}, {301, 300}, {}, {},
         {}, {150, 150}},
        {"rounding goes to the highest index", true, {{100}, {100}, {100}}, {302, 300}, {402, 300}, {}, {}, {},
         {133, 133, 134}},
        {"shrinking keeps proportions", true, {{100}, {300}}, {401, 300}, {201, 300}, {}, {}, {}, {50, 150}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto split = makeSplitView(c.vertical, SplitView::ThinDivider, c.from, c.panes);
        split->setMinValues(c.minValues);
        // The table holds units as floats so that all its maps share one type; setMinUnits() takes
        // integers.
        QMap<int, int> units;
        for (auto it = c.minUnits.begin(); it != c.minUnits.end(); ++it)
            units.insert(it.key(), int(it.value()));
        split->setMinUnits(units);
        split->setMaxValues(c.maxValues);
        // Rows with equal sizes change nothing but the limits, so there is no resize to bring
        // about a layout and it is asked for directly.
        if (c.from == c.to)
            split->resizeAndAdjustSubviews();
        else
            split->setFrameSize(c.to); // the platform's resize path reaches the same layout
        EXPECT_EQ(lengths(*split), c.expected);
        // Subviews and dividers fill the split view exactly.
        const double total = c.vertical ? c.to.width() : c.to.height();
        const QList<double> pos = positions(*split);
        EXPECT_EQ(pos.first(), 0);
        EXPECT_EQ(pos.last() + lengths(*split).last(), total);
        for (QWidget *view : split->subviews()) {
            const QRectF frame = frameOf(view);
            // Across the split direction a pane takes the full size of the view, also after a
            // resize.
            EXPECT_EQ(c.vertical ? frame.height() : frame.width(), c.vertical ? c.to.height() : c.to.width());
        }
    }
}

TEST(BWSplitViewLayout, PreferredProportionsLastUntilADividerDrag)
{
    // 100 and 300 share 400 points as 1 : 3, the divider taking the last point. At 201 the same
    // shares of 200 points are 50 and 150.
    auto split = makeSplitView(true, SplitView::ThinDivider, QSizeF(401, 300), {{100}, {300}});
    split->setFrameSize(QSizeF(201, 300));
    EXPECT_EQ(lengths(*split), (QList<double>{50, 150}));
    ASSERT_TRUE(split->resizableSubviewPreferredProportion().has_value());
    split->setFrameSize(QSizeF(401, 300)); // back: the proportions from before, not the rounded frames
    EXPECT_EQ(lengths(*split), (QList<double>{100, 300}));

    // A drag clears them: the next layout takes the frames the drag left.
    dragDividerWithMouse(*split, QPointF(100.5, 150), QPointF(200.5, 150));
    // The drag moved the divider by 100 points, which makes the shares equal.
    EXPECT_EQ(lengths(*split), (QList<double>{200, 200}));
    split->setFrameSize(QSizeF(801, 300));
    // 800 points in equal shares. Had the old 1 : 3 still been in force, the result would be 200
    // and 600.
    EXPECT_EQ(lengths(*split), (QList<double>{400, 400}));
}

// --- dragging ------------------------------------------------------------------------------

TEST(BWSplitViewDrag, LimitsOfTheDividerTable)
{
    // Subviews 0..100, 101..300, 301..500 with 1-point dividers.
    struct Case {
        const char *name;
        QMap<int, float> minValues, maxValues;
        int index;
        // The range a divider could have from its neighbours alone. Divider 0 can go from 0 to
        // 299, since subview 1 ends at 300 and the divider itself takes one point.
        double proposedMin, proposedMax;
        double expectedMin, expectedMax;
    };
    // A limit of the subview before the divider counts from that subview's start, a limit of the
    // one after it counts back from its end, less the divider. A minimum of 150 for subview 1
    // gives 300 - 150 - 1 = 149, nearer than the maximum of 250 for subview 0. A maximum of 180
    // for subview 1 gives 300 - 180 - 1 = 119, beyond the minimum of 20. For divider 1 the results
    // are 101 + 30 = 131 and 500 - 60 - 1 = 439.
    const Case cases[] = {
        {"no limits keep the proposals", {}, {}, 0, 0, 299, 0, 299},
        {"a maximum of subview 0 and a minimum of subview 1", {{1, 50}}, {{0, 150}}, 0, 0, 299, 0, 150},
        {"the minimum of subview 1 is the nearer limit", {{1, 150}}, {{0, 250}}, 0, 0, 299, 0, 149},
        {"a minimum of subview 0 and a maximum of subview 1", {{0, 20}}, {{1, 180}}, 0, 0, 299, 119, 299},
        {"a proposal beyond the limits wins", {{0, 20}}, {}, 0, 50, 40, 50, 40},
        {"the last divider: limits of subviews 1 and 2", {{1, 30}, {2, 60}}, {}, 1, 101, 499, 131, 439},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto split = makeSplitView(true, SplitView::ThinDivider, QSizeF(500, 300), {{100}, {199}, {199}});
        split->setMinValues(c.minValues);
        split->setMaxValues(c.maxValues);
        EXPECT_EQ(*split->splitViewConstrainMinCoordinate(split.get(), c.proposedMin, c.index), c.expectedMin);
        EXPECT_EQ(*split->splitViewConstrainMaxCoordinate(split.get(), c.proposedMax, c.index), c.expectedMax);
    }
}

TEST(BWSplitViewDrag, MouseDragStaysWithinTheLimits)
{
    auto split = makeSplitView(true, SplitView::ThinDivider, QSizeF(500, 300), {{100}, {199}, {199}});
    split->setMaxValues({{0, 150}});
    // The pointer asks for about 400 but the divider stops at 150. Subview 1 gives up the 50
    // points, 199 to 149, and the last subview, which does not touch this divider, keeps its 199.
    dragDividerWithMouse(*split, QPointF(100.5, 10), QPointF(400, 10));
    EXPECT_EQ(lengths(*split), (QList<double>{150, 149, 199}));
    // Pressed at 150.5 because the divider now stands at 150. Moving 90 points left gives 60, and
    // subview 1 takes the 90 points back.
    dragDividerWithMouse(*split, QPointF(150.5, 10), QPointF(60.5, 10));
    EXPECT_EQ(lengths(*split), (QList<double>{60, 239, 199}));
}

TEST(BWSplitViewDrag, DraggingShutMarksCollapsedAndDraggingOpenClearsIt)
{
    // Thick dividers without a collapsing divider stay visible, so the
    // collapsed subview can be dragged open again.
    auto split = makeSplitView(true, SplitView::ThickDivider, QSizeF(500, 300), {{100}, {186}, {196}});
    // Subview 0 is the collapsible one. The flag for a collapsing divider is left off, so with
    // thick dividers there is something left to grip at 4 points.
    split->setCollapsiblePopupSelection(1);
    // Divider 0 covers 100 to 109, so 104 is on it, and 100 points to the left brings it to 0.
    dragDividerWithMouse(*split, QPointF(104, 10), QPointF(4, 10));
    EXPECT_TRUE(split->collapsibleSubviewCollapsed());
    EXPECT_EQ(lengths(*split)[0], 0);
    // Subview 1 starts after the 9-point divider, which is still there.
    EXPECT_EQ(positions(*split)[1], 9);

    // The divider now covers 0 to 9. Pressing at 4 and moving by 80 gives the subview 80 points,
    // not its former 100: a drag opens it to where the pointer goes.
    dragDividerWithMouse(*split, QPointF(4, 10), QPointF(84, 10));
    EXPECT_FALSE(split->collapsibleSubviewCollapsed());
    EXPECT_EQ(lengths(*split)[0], 80);
    const QList<double> l = lengths(*split);
    // 18 is the two thick dividers of 9 points.
    EXPECT_EQ(l[0] + l[1] + l[2] + 18, 500);
}

TEST(BWSplitViewDrag, DoubleClickOnTheCollapsibleDividerCollapsesAtOnce)
{
    auto split = makeSplitView(true, SplitView::ThickDivider, QSizeF(500, 300), {{100}, {186}, {196}});
    split->setCollapsiblePopupSelection(2);
    split->setDividerCanCollapse(true);
    sendMouse(split.get(), QEvent::MouseButtonDblClick, QPointF(104, 10)); // divider 0: not beside subview 2
    EXPECT_FALSE(split->collapsibleSubviewCollapsed());
    // Divider 1 starts at 100 + 9 + 186 = 295 and is 9 points wide, so 300 is on it.
    sendMouse(split.get(), QEvent::MouseButtonDblClick, QPointF(300, 10));
    EXPECT_TRUE(split->collapsibleSubviewCollapsed());
    EXPECT_FALSE(split->isAnimating());
    // The length before the collapse is kept so that the subview can later be brought back to it.
    EXPECT_EQ(split->uncollapsedSize(), 196);
    EXPECT_TRUE(split->subviews()[2]->isVisibleTo(split.get())); // the platform did not collapse it
    // With the divider gone the two others fill the view: 500 - 9.
    const QList<double> l = lengths(*split);
    EXPECT_EQ(l[2], 0);
    EXPECT_EQ(l[0] + l[1], 491);
}

// --- collapsing with the toggle ----------------------------------------------------------------

TEST(BWSplitViewCollapse, ToggleTableOfCases)
{
    // One collapse with the toggle button. The lengths differ between the end of the animation and
    // the layout after it, so both are listed.
    struct Case {
        const char *name;
        bool vertical;
        int style;
        int selection;
        bool dividerCanCollapse;
        QList<Pane> panes;
        // The subview that takes up the freed length during the animation. In these rows it is the
        // last resizable subview besides the collapsing one; a fixed one is passed over.
        int partner;
        double partnerPeak;            // its length at the end of the animation
        QList<double> collapsedLengths; // after the layout that follows
        // A subview collapsed at the end, together with its divider, lies beyond the view: in the
        // last row 399 + 1 + 100 = 500 is the view's edge, and the hidden divider puts the subview
        // at 501.
        QList<double> collapsedPositions;
    };
    // First row: at the end of the animation the partner has 248 + 100 + 1 = 349. The layout that
    // follows shares 499 points by the lengths from before the collapse, 150 : 248, giving 188 and
    // 311. In the second row the divider stays, so 498 points give 188 and 310. In the thick row
    // where it stays, the partner gets 196 + 100 = 296, and then 482 points split 186 : 196 into
    // 235 and 247.
    const Case cases[] = {
        {"first, thin, divider collapses: the partner grows by 100 + 1", true, SplitView::ThinDivider, 1, true,
         {{100}, {150}, {248}}, 2, 349, {0, 188, 311}, {0, 0, 189}},
        {"first, thin, divider stays", true, SplitView::ThinDivider, 1, false, {{100}, {150}, {248}}, 2, 349,
         {0, 188, 310}, {0, 1, 190}},
        {"first, thick, divider stays: d is 0", true, SplitView::ThickDivider, 1, false, {{100}, {186}, {196}}, 2,
         296, {0, 235, 247}, {0, 9, 253}},
        {"last, thick, divider collapses: the partner grows by 196 + 9", false, SplitView::ThickDivider, 2, true,
         {{100}, {186}, {196}}, 1, 391, {172, 319, 0}, {0, 181, 509}},
        {"last with a fixed middle: the partner is the first", true, SplitView::ThinDivider, 2, true,
         {{150}, {100, kFixed}, {248}}, 0, 399, {399, 100, 0}, {0, 400, 501}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Created without panes because makeSplitView() would add plain views; the loop below adds
        // recording ones in the same arrangement.
        auto split = makeSplitView(c.vertical, c.style, c.vertical ? QSizeF(500, 300) : QSizeF(300, 500), {});
        double position = 0;
        for (const Pane &pane : c.panes) {
            auto *view = new RecordingView(split.get());
            const int flexible = c.vertical ? WidthSizable : HeightSizable;
            view->setAutoresizingMask(pane.kind == kResizable ? flexible : 0);
            view->setFrame(c.vertical ? QRectF(position, 0, pane.length, 300) : QRectF(0, position, 300, pane.length));
            position += pane.length + split->dividerThickness();
        }
        split->setCollapsiblePopupSelection(c.selection);
        split->setDividerCanCollapse(c.dividerCanCollapse);
        // A minimum on the collapsing subview would stand in the way of a length of 0. It is there
        // to show that the limits are lifted for the animation and restored afterwards.
        split->setMinValues({{split->collapsibleSubviewIndex(), 50}});
        split->resizeAndAdjustSubviews(); // the first layout, as showing the window does
        QPushButton toggle;
        // The cast is sound because the loop above made each subview a RecordingView.
        auto *partner = static_cast<RecordingView *>(split->subviews()[c.partner]);
        // Read after the first layout and before the toggle, so it is the length that expanding
        // has to restore.
        const double uncollapsed = split->lengthOf(split->collapsibleSubview());

        split->toggleCollapse(&toggle);
        EXPECT_TRUE(split->isAnimating());
        EXPECT_EQ(split->toggleCollapseButton(), &toggle);
        // The test did not make the button checkable; the toggle did, so that the button can show
        // the state.
        EXPECT_TRUE(toggle.isCheckable());
        EXPECT_TRUE(split->minValues().isEmpty()); // taken away during the animation
        split->toggleCollapse(&toggle);            // ignored while animating
        ASSERT_TRUE(waitFor([&] { return !split->isAnimating(); }));

        // The largest recorded length is the one at the end of the animation, since the lengths
        // from the setup and from the layout afterwards do not exceed it.
        double peak = 0;
        for (const QSizeF &size : partner->sizes)
            peak = std::max(peak, c.vertical ? size.width() : size.height());
        EXPECT_EQ(peak, c.partnerPeak);
        EXPECT_TRUE(split->collapsibleSubviewCollapsed());
        // Checked means shown, so a collapsed subview leaves the button unchecked.
        EXPECT_FALSE(toggle.isChecked());
        EXPECT_EQ(split->minValues().value(split->collapsibleSubviewIndex()), 50); // back
        EXPECT_EQ(split->uncollapsedSize(), uncollapsed);
        EXPECT_EQ(lengths(*split), c.collapsedLengths);
        EXPECT_EQ(positions(*split), c.collapsedPositions);

        // Expanding clears the mark at once and brings the length back.
        split->toggleCollapse(&toggle);
        EXPECT_FALSE(split->collapsibleSubviewCollapsed());
        EXPECT_TRUE(toggle.isChecked());
        ASSERT_TRUE(waitFor([&] { return !split->isAnimating(); }));
        EXPECT_EQ(split->lengthOf(split->collapsibleSubview()), uncollapsed);
        const QList<double> l = lengths(*split);
        const double dividers = (l.size() - 1) * split->dividerThickness();
        // With the subview open again both dividers count once more, and the three lengths fill
        // the remaining points.
        EXPECT_EQ(l[0] + l[1] + l[2] + dividers, 500);
    }
}

TEST(BWSplitViewCollapse, ShiftMakesTheAnimationLastTwoSeconds)
{
    auto split = makeSplitView(true, SplitView::ThinDivider, QSizeF(500, 300), {{100}, {199}, {199}});
    split->setCollapsiblePopupSelection(1);
    QPushButton toggle;
    toggle.resize(60, 20);
    toggle.show();
    double durationSeen = 0;
    // The duration is read inside the click, while the modifier keys of the simulated click are in
    // effect, and the toggle starts from the same place.
    QObject::connect(&toggle, &QPushButton::clicked, &toggle, [&] {
        durationSeen = split->animationDuration();
        split->toggleCollapse(&toggle);
    });
    EXPECT_EQ(split->animationDuration(), 0.25);
    QElapsedTimer clock;
    clock.start();
    // Shift and Control are held together; neither is tried alone here.
    QTest::mouseClick(&toggle, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(durationSeen, 2.0);
    // 600 milliseconds is well past the normal 0.25 seconds and well short of two seconds, so a
    // slow machine does not blur the distinction.
    testsupport::spin(600);
    EXPECT_TRUE(split->isAnimating()); // a 0.25-second animation would be over
    ASSERT_TRUE(waitFor([&] { return !split->isAnimating(); }, 5000));
    // The clock started before the click, so a full animation takes about 2000 milliseconds on it.
    // The 100 less leave room for timers that fire a little early.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_TRUE(split->collapsibleSubviewCollapsed());
}

// --- delegates ---------------------------------------------------------------------------------

TEST(BWSplitViewDelegate, OwnersDelegateBecomesSecondaryAndHearsTheCalls)
{
    auto split = makeSplitView(true, SplitView::ThinDivider, QSizeF(500, 300), {{100}, {199}, {199}});
    RecordingDelegate owner;
    split->setDelegate(&owner);
    EXPECT_EQ(split->delegate(), split.get()); // the platform delegate stays the split view
    EXPECT_EQ(split->secondaryDelegate(), &owner);
    // 598 points shared as 100 : 199 : 199 give 120.1, 239 and 239. One resize must reach the
    // owner as exactly one call before and one after the layout.
    split->setFrameSize(QSizeF(600, 300));
    EXPECT_EQ(owner.willResize, 1);
    EXPECT_EQ(owner.didResize, 1);
    EXPECT_EQ(lengths(*split), (QList<double>{120, 239, 239}));

    // An answer of the secondary delegate wins; without one the split view's own holds.
    split->setMaxValues({{0, 150}});
    owner.maxAnswer = 130;
    // The proposal of 359 fits the layout just made: subview 1 ends at 360 and the divider takes
    // one point. The owner's 130 is returned although the split view's own limit would be 150.
    EXPECT_EQ(*split->splitViewConstrainMaxCoordinate(split.get(), 359, 0), 130);
    owner.maxAnswer.reset();
    EXPECT_EQ(*split->splitViewConstrainMaxCoordinate(split.get(), 359, 0), 150);

    // Passing the split view clears the secondary delegate. Keeping itself there would make it
    // forward its calls to itself.
    split->setDelegate(split.get()); // never its own secondary delegate
    EXPECT_EQ(split->secondaryDelegate(), nullptr);
}

TEST(BWSplitViewDelegate, AnAnchoredButtonBarHearsOnlySomeCalls)
{
    auto split = makeSplitView(true, SplitView::ThinDivider, QSizeF(500, 300), {{100}, {199}, {199}});
    split->setCollapsiblePopupSelection(1);
    // Bar and plain delegate are given the same answers, so a different outcome below can come
    // only from how the split view treats a bar.
    BWAnchoredButtonBar bar;
    RecordingDelegate plain;
    bar.maxAnswer = 10;
    bar.canCollapseAnswer = false;
    plain.maxAnswer = 10;
    plain.canCollapseAnswer = false;
    QWidget *first = split->subviews()[0];

    split->setDelegate(&plain);
    EXPECT_EQ(*split->splitViewConstrainMaxCoordinate(split.get(), 299, 0), 10);
    EXPECT_FALSE(*split->splitViewCanCollapseSubview(split.get(), first));

    split->setDelegate(&bar); // not asked: the split view answers
    // 299 is the proposal unchanged, as no limits are set.
    EXPECT_EQ(*split->splitViewConstrainMaxCoordinate(split.get(), 299, 0), 299);
    // The split view's own answer: selection 1 makes the first subview the collapsible one.
    EXPECT_TRUE(*split->splitViewCanCollapseSubview(split.get(), first));
    split->setFrameSize(QSizeF(600, 300)); // did-resize goes to a bar too, after the own work
    EXPECT_EQ(bar.didResize, 1);
    EXPECT_EQ(lengths(*split), (QList<double>{120, 239, 239}));
}

TEST(BWSplitViewDelegate, HidingTheCollapsibleDividerSetsItsFlag)
{
    auto split = makeSplitView(true, SplitView::ThinDivider, QSizeF(500, 300), {{100}, {199}, {199}});
    split->setCollapsiblePopupSelection(1);
    // Selection 1 makes divider 0 the collapsible one. Divider 1 is asked about first because the
    // query for divider 0 has a side effect: it turns the flag on, after which the line below
    // could not show that divider 1 leaves it off.
    EXPECT_FALSE(*split->splitViewShouldHideDividerAtIndex(split.get(), 1));
    EXPECT_FALSE(split->dividerCanCollapse());
    EXPECT_TRUE(*split->splitViewShouldHideDividerAtIndex(split.get(), 0));
    EXPECT_TRUE(split->dividerCanCollapse());
}

// --- keyed settings --------------------------------------------------------------------------------

namespace {
// The list is compared in order: the inherited settings come first, then those of BWSplitView
// itself. A setting that is added or moved has to be changed here too.
const QStringList kBWSplitViewKeys = {
    "frame", "autoresizingMask", "hidden", "autoresizesSubviews", "vertical", "dividerStyle",
    "BWSVColor", "BWSVColorIsEnabled", "BWSVMinValues", "BWSVMaxValues", "BWSVMinUnits", "BWSVMaxUnits",
    "BWSVCollapsiblePopupSelection", "BWSVDividerCanCollapse"};

// Writes the settings of the object's registered class and of the classes in its chain. The class
// must be registered first, which is why the tests start with registerWidgetClasses().
KeyedArchive encode(const QObject *object)
{
    ClassRegistry &registry = ClassRegistry::shared();
    KeyedEncoder encoder;
    encodeKeyedObject(object, registry.chain(registry.classOf(object)), encoder);
    return encoder.archive();
}

// Walks the same chain as encode(), but looks it up from the target object, so the caller has to
// create an object of the matching class.
void decode(QObject *object, const KeyedArchive &archive)
{
    ClassRegistry &registry = ClassRegistry::shared();
    decodeKeyedObject(object, registry.chain(registry.classOf(object)), KeyedDecoder(archive));
}
} // namespace

TEST(BWSplitViewKeyed, EncodeThenDecodeGivesTheSameSettingsInTableOrder)
{
    registerWidgetClasses();
    BWSplitView original;
    original.setFrame(QRectF(10, 20, 500, 300));
    original.setVertical(true);
    original.setDividerStyle(SplitView::ThinDivider);
    // Half transparent, so that a lost alpha value would show.
    original.setColor(QColor::fromRgbF(1, 0, 0, 0.5f));
    original.setColorIsEnabled(true);
    original.setMinValues({{0, 25}, {2, 40.5f}});
    original.setMaxValues({{1, 300}});
    original.setMinUnits({{0, 1}});
    // An explicit 0 means points, just like a missing entry, yet the entry itself has to survive,
    // as the comparison of maxUnits() below shows.
    original.setMaxUnits({{1, 0}});
    original.setCollapsiblePopupSelection(2);
    original.setDividerCanCollapse(true);

    const KeyedArchive archive = encode(&original);
    EXPECT_EQ(archive.keys(), kBWSplitViewKeys);

    BWSplitView copy;
    decode(&copy, archive);
    // Encoding the copy again compares all keys at once; the getters after it show that the values
    // also reached the object.
    EXPECT_EQ(encode(&copy), archive);
    // storedColor() and not color(), because reading color() on an unset colour stores one.
    EXPECT_EQ(copy.storedColor(), original.storedColor());
    EXPECT_EQ(copy.minValues(), original.minValues());
    EXPECT_EQ(copy.maxUnits(), original.maxUnits());
    EXPECT_EQ(copy.collapsiblePopupSelection(), 2);
    EXPECT_TRUE(copy.dividerCanCollapse());
    EXPECT_EQ(copy.frame(), QRectF(10, 20, 500, 300));
}

TEST(BWSplitViewKeyed, MissingKeysLeaveTheDocumentedDefaults)
{
    registerWidgetClasses();
    BWSplitView decoded;
    // Values other than the defaults go in first. Decoding an empty archive must put the defaults
    // back, not just leave the object alone.
    decoded.setColorIsEnabled(true);
    decoded.setMinValues({{0, 10}});
    decoded.setCollapsiblePopupSelection(1);
    decode(&decoded, KeyedArchive());
    // Has to come before the call of color() below, which changes the stored value.
    EXPECT_FALSE(decoded.storedColor().isValid());
    EXPECT_EQ(decoded.color(), QColor(Qt::black)); // read while unset: stored as black
    EXPECT_EQ(decoded.storedColor(), QColor(Qt::black));
    EXPECT_FALSE(decoded.colorIsEnabled());
    EXPECT_TRUE(decoded.minValues().isEmpty());
    EXPECT_EQ(decoded.collapsiblePopupSelection(), 0);
    EXPECT_FALSE(decoded.dividerCanCollapse());
    EXPECT_FALSE(decoded.isVertical());
    EXPECT_EQ(decoded.dividerStyle(), SplitView::ThickDivider);
}

TEST(BWSplitViewKeyed, OutOfRangeNumbersInAFileAreLeftOut)
{
    // Limits that are no float and frames beyond ten million points are logged
    // and leave what the split view had; the panes keep finite frames.
    registerWidgetClasses();
    // Must exist before the file is loaded, since it is the loading that logs.
    testsupport::LogCapture log;
    QString error;
    // 1e39 is beyond the largest float, about 3.4e38, and also too large for a unit. Good entries
    // stand beside the bad ones, index 1 beside index 0, to show that an entry is dropped by
    // itself and not with its whole map.
    std::unique_ptr<Interface> file = loadInterface(R"({"interface": 1, "objects": [
        {"class": "BWSplitView", "name": "split",
         "settings": {"frame": [0, 0, 1e12, 300], "vertical": true,
                      "BWSVMinValues": {"0": 1e39, "1": 40}, "BWSVMaxValues": {"1": -1e39},
                      "BWSVMinUnits": {"0": 1e39, "1": 1}},
         "children": [{"class": "View", "settings": {"frame": [0, 0, 150, 300], "autoresizingMask": 18}},
                      {"class": "View", "settings": {"frame": [151, -1e20, 349, 300], "autoresizingMask": 18}}]}]})",
                                                    nullptr, &error);
    ASSERT_TRUE(file) << error.toStdString();
    auto *split = file->object<BWSplitView>("split");
    // The file's width of 1e12 is refused, and with it the whole rectangle, so the split view
    // keeps the empty frame it was created with.
    EXPECT_EQ(split->frame(), QRectF());
    EXPECT_EQ(split->minValues(), (QMap<int, float>{{1, 40.0f}}));
    EXPECT_TRUE(split->maxValues().isEmpty());
    EXPECT_EQ(split->minUnits(), (QMap<int, int>{{1, 1}}));
    EXPECT_TRUE(log.contains(QStringLiteral("\"frame\": expected rect")));

    // A real size makes the split view lay out its panes, one of which came with a refused frame.
    // Infinite or undefined values would surface in this arithmetic.
    split->setFrame(QRectF(0, 0, 500, 300));
    for (QWidget *view : split->subviews()) {
        const QRectF frame = frameOf(view);
        EXPECT_TRUE(std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(frame.width())
                    && std::isfinite(frame.height()));
    }
}

// --- an interface file ----------------------------------------------------------------------------

namespace {

// Shared by ColorView and WindowOwner, which append to it as they are woken. It outlives a single
// test, so a test that reads it clears it before loading.
QStringList gAwakeOrder;

// A plain view painted in one colour, registered by the test.
class ColorView : public View {
    Q_OBJECT
public:
    QColor color;
    QColor fill() const { return color; }
    // Setter and getter exist for registerColorView(), which ties them to the "color" key of the
    // interface file.
    void setFill(const QColor &c) { color = c; }
    void awakeFromNib() override { gAwakeOrder.append(objectName()); }

protected:
    void drawRect(QPainter &painter, const QRectF &) override { painter.fillRect(bounds(), color); }
};

// The owner of the file: outlets, an action target and the split view's delegate.
class WindowOwner : public QObject, public SplitViewDelegate, public InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER window)
    Q_PROPERTY(BWSplitView *splitView MEMBER splitView)
    Q_PROPERTY(QObject *toggleButton MEMBER toggleButton)
public:
    // The loader fills these three through the properties declared above, so the property names
    // have to match the outlet names in the file.
    Window *window = nullptr;
    BWSplitView *splitView = nullptr;
    QObject *toggleButton = nullptr;
    int didResize = 0;
    QObject *lastSender = nullptr;
    void splitViewDidResizeSubviews(SplitView *) override { ++didResize; }
    void awakeFromNib() override { gAwakeOrder.append(QStringLiteral("owner")); }
    // Q_INVOKABLE makes the method callable by name, as a target named in a file requires.
    Q_INVOKABLE void noteSender(QObject *sender) { lastSender = sender; }
};

void registerColorView()
{
    // The initialiser of a static runs once per process, so both tests can call this function
    // while the class is registered a single time.
    static const bool done = [] {
        KeyedClass c;
        c.name = QStringLiteral("TestColorView");
        // Naming View as the base lets a file give this class the settings of a view, such as its
        // frame, besides the colour.
        c.baseName = QStringLiteral("View");
        c.metaObject = &ColorView::staticMetaObject;
        c.create = [] { return new ColorView; };
        c.settings = {keyedSetting(QStringLiteral("color"), KeyType::Color, &ColorView::setFill, &ColorView::fill,
                                   QColor())};
        return ClassRegistry::shared().registerClass(c);
    }();
    // A failed ASSERT leaves this function only; the calling test is marked as failed but runs on.
    ASSERT_TRUE(done);
}

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(FIXTURES "/") + QLatin1String(name));
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. If
    // the file does not open, the result is empty and the loading after it fails.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(BWSplitViewInterfaceFile, WindowLoadsConnectsAndShowsItsLayout)
{
    registerWidgetClasses();
    registerColorView();
    gAwakeOrder.clear();
    // Set before loading, because the button's binding takes its first state from this default.
    platform::UserDefaults::standard().setObject(true, QStringLiteral("testSidebarShown"));
    // Declared before the interface so that it is destroyed after it: the split view holds the
    // owner as its secondary delegate.
    WindowOwner owner;
    QString error;
    std::unique_ptr<Interface> file = loadInterface(fixture("splitwindow.json"), &owner, &error);
    ASSERT_TRUE(file) << error.toStdString();

    ASSERT_NE(owner.window, nullptr);
    ASSERT_NE(owner.splitView, nullptr);
    EXPECT_EQ(owner.toggleButton, file->object("toggle"));
    EXPECT_EQ(owner.splitView->secondaryDelegate(), &owner);
    EXPECT_EQ(owner.window->title(), QStringLiteral("Split"));
    // The objects in the file wake in file order and the owner last, when its outlets are already
    // filled.
    EXPECT_EQ(gAwakeOrder, (QStringList{"sidebar", "content", "owner"}));
    // The binding read the user default.
    auto *toggle = file->object<QPushButton>("toggle");
    EXPECT_TRUE(toggle->isChecked());

    Window *window = owner.window;
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    const QImage grab = window->grab().toImage();
    // GLIMMORA_SCREENSHOTS names a folder that keeps the picture for a look by eye.
    const QString shots = qEnvironmentVariable("GLIMMORA_SCREENSHOTS", testsupport::scratchFolder());
    grab.save(shots + QStringLiteral("/splitwindow.png"));
    EXPECT_EQ(grab.size(), QSize(520, 360));
    // Window coordinates point up: the split view (10, 50, 500, 300) lies 10
    // points below the window's top edge; the sidebar is 150 points wide, a red
    // one-point divider follows, then the content.
    EXPECT_EQ(grab.pixelColor(80, 100), QColor(0, 0, 255));    // sidebar
    EXPECT_EQ(grab.pixelColor(160, 100), QColor(255, 0, 0));   // divider at x = 10 + 150
    EXPECT_EQ(grab.pixelColor(161, 100), QColor(0, 255, 0));   // content
    // In Qt coordinates the split view covers x from 10 to 510 and y from 10 to 310, so this point
    // is 5 points inside both far edges.
    EXPECT_EQ(grab.pixelColor(505, 305), QColor(0, 255, 0));   // content's far corner
    EXPECT_NE(grab.pixelColor(80, 5), QColor(0, 0, 255));      // above the split view
    EXPECT_NE(grab.pixelColor(515, 100), QColor(0, 255, 0));   // right of it

    // The window resizes: the split view follows its mask and keeps the
    // sidebar's proportion; the owner hears about it.
    const int before = owner.didResize;
    // 100 points wider: the split view grows from 500 to 600 and keeps its margins of 10.
    window->resize(620, 360);
    EXPECT_TRUE(waitFor([&] { return frameOf(owner.splitView) == QRectF(10, 50, 600, 300); }));
    // Greater and not a fixed count, since the number of layouts that a window resize causes is
    // not part of what is tested.
    EXPECT_GT(owner.didResize, before);

    // The button's action toggles the collapse; the binding writes back.
    toggle->click();
    EXPECT_TRUE(owner.splitView->isAnimating());
    ASSERT_TRUE(waitFor([&] { return !owner.splitView->isAnimating(); }));
    EXPECT_TRUE(owner.splitView->collapsibleSubviewCollapsed());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey(QStringLiteral("testSidebarShown")), QVariant(false));
    // The action hands over the control that sent it, so the target can tell which one was
    // clicked.
    EXPECT_EQ(owner.lastSender, toggle);
}

TEST(BWSplitViewInterfaceFile, EncodingTheLoadedWindowGivesTheFilesSettings)
{
    registerWidgetClasses();
    registerColorView();
    WindowOwner owner;
    std::unique_ptr<Interface> file = loadInterface(fixture("splitwindow.json"), &owner);
    ASSERT_TRUE(file);
    // Encodes the live objects and not the text they came from, so a setting that was lost while
    // loading shows up in the comparisons.
    const InterfaceDocument encoded = encodeInterface(file->topLevelObjects());
    const std::optional<InterfaceDocument> original = parseInterface(fixture("splitwindow.json"));
    ASSERT_TRUE(original);
    ASSERT_EQ(encoded.objects.size(), 1u);
    const InterfaceNode &splitNode = encoded.objects[0].children[0];
    EXPECT_EQ(splitNode.className, QStringLiteral("BWSplitView"));
    EXPECT_EQ(splitNode.settings.keys(), kBWSplitViewKeys);
    // Every setting the file gives comes back with the same value.
    const InterfaceNode &fileSplit = original->objects[0].children[0];
    // Checked in one direction only: the encoder writes all the keys of the class, while a file
    // may leave out those that have their default.
    for (const auto &[key, value] : fileSplit.settings.entries())
        EXPECT_EQ(splitNode.settings.value(key), value) << key.toStdString();
    // The encoded text loads into the same objects again.
    const QByteArray text = writeInterface(encoded);
    // A second owner, because the first one's outlets still point at the objects of the first
    // interface.
    WindowOwner secondOwner;
    std::unique_ptr<Interface> second = loadInterface(text, &secondOwner);
    ASSERT_TRUE(second);
    // Loading the written text and writing it again must give the same bytes, so a further round
    // trip changes nothing.
    EXPECT_EQ(writeInterface(encodeInterface(second->topLevelObjects())), text);
}

#include "tst_bwsplitview.moc"
