// Anchored button bars and their buttons: modes and keyed settings, the grip
// and its drag area in a vertical split view, the delegate chain (also when a
// bar goes away), and the edge lines of the buttons.
#include "platform/ui/KeyedClass.h"
#include "widgets/BWAnchoredButtonBar.h"
#include "widgets/BWSplitView.h"
#include "widgets/WidgetClasses.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::ui;

namespace {

// The keys follow the class chain from the registry, the same chain decode() walks, so the two
// functions agree on what is stored. The tests that use them call registerWidgetClasses() first so
// that the registry knows the widget's class.
KeyedArchive encode(const QObject *object)
{
    ClassRegistry &registry = ClassRegistry::shared();
    KeyedEncoder encoder;
    encodeKeyedObject(object, registry.chain(registry.classOf(object)), encoder);
    return encoder.archive();
}

void decode(QObject *object, const KeyedArchive &archive)
{
    ClassRegistry &registry = ClassRegistry::shared();
    decodeKeyedObject(object, registry.chain(registry.classOf(object)), KeyedDecoder(archive));
}

// Hears the split view's calls as an owner's delegate would.
class OwnerDelegate : public SplitViewDelegate {
public:
    // Counted rather than flagged: the tests expect exactly 1 after one resize, so a call lost in
    // the delegate chain and a call delivered twice both fail.
    int didResize = 0;
    void splitViewDidResizeSubviews(SplitView *) override { ++didResize; }
};

// A split view 500 x 300 with two panes side by side (or stacked) and a thin divider.
template <typename Split>
std::unique_ptr<Split> makeSplit(bool vertical)
{
    auto split = std::make_unique<Split>();
    split->setVertical(vertical);
    split->setDividerStyle(SplitView::ThinDivider);
    split->setFrame(QRectF(0, 0, 500, 300));
    auto *first = new View;
    auto *second = new View;
    split->addSubview(first);
    split->addSubview(second);
    // The frames leave one point for the thin divider: 200 + 1 + 299 = 500 side by side, 150 + 1 +
    // 149 = 300 stacked. The expected positions and widths in the tests build on these numbers.
    if (vertical) {
        first->setFrame(QRectF(0, 0, 200, 300));
        second->setFrame(QRectF(201, 0, 299, 300));
    } else {
        first->setFrame(QRectF(0, 0, 500, 150));
        second->setFrame(QRectF(0, 151, 500, 149));
    }
    return split;
}

// A bar along the bottom of the pane, linked as an interface file links it.
BWAnchoredButtonBar *addBar(QWidget *pane, int selectedIndex = 0)
{
    // awakeFromNib() comes last, when the bar already sits in its pane and has its frame and mode.
    // Index 0 is resizable, 1 fixed and 2 bordered.
    auto *bar = new BWAnchoredButtonBar;
    // The cast is unchecked, so the pane must really be a View although subviews() hands out
    // QWidget pointers. The panes of makeSplit() meet this.
    static_cast<View *>(pane)->addSubview(bar);
    bar->setFrame(QRectF(0, 0, frameOf(pane).width(), 23));
    bar->setSelectedIndex(selectedIndex);
    bar->awakeFromNib();
    return bar;
}

// The point is in the widget's own coordinates and the global one is worked out at the moment of
// the call. Delivery is synchronous, so a test can check the result on its next line. The buttons
// are those held after the event: left for a press or a move, none for a release.
void sendMouse(QWidget *widget, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

bool isDark(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 150;
}

} // namespace

TEST(AnchoredButtonBarKeyed, EncodeThenDecodeGivesTheSameSettingsInTableOrder)
{
    registerWidgetClasses();
    BWAnchoredButtonBar original;
    original.setFrame(QRectF(0, 0, 180, 23));
    original.setIsResizable(true);
    original.setIsAtBottom(false);
    original.setHandleIsRightAligned(true);
    // An index above the three fixed modes, so the flags set above are kept. With 0, 1 or 2 the
    // mode would overrule them and the round trip would not test the flags.
    original.setSelectedIndex(5);

    const KeyedArchive archive = encode(&original);
    EXPECT_EQ(archive.keys(), (QStringList{"frame", "autoresizingMask", "hidden", "autoresizesSubviews",
                                           "BWABBIsResizable", "BWABBIsAtBottom", "BWABBHandleIsRightAligned",
                                           "BWABBSelectedIndex"}));
    BWAnchoredButtonBar copy;
    // Starting from another index makes sure that the 5 found below came out of the archive.
    copy.setSelectedIndex(1);
    decode(&copy, archive);
    EXPECT_EQ(encode(&copy), archive);
    EXPECT_TRUE(copy.isResizable());
    EXPECT_FALSE(copy.isAtBottom());
    EXPECT_TRUE(copy.handleIsRightAligned());
    EXPECT_EQ(copy.selectedIndex(), 5);
    // The original was given a height of 23, yet the copy has 24 and encodes to an equal archive.
    // So the setters called after setFrame() had already raised the height before encoding.
    EXPECT_EQ(copy.frame(), QRectF(0, 0, 180, 24));
}

TEST(AnchoredButtonBarKeyed, ModesWinOverTheDecodedFlags)
{
    registerWidgetClasses();
    struct Case {
        QVariant index; // invalid: the key is missing
        bool resizable, atBottom;
        bool expectResizable, expectAtBottom;
        double expectHeight;
    };
    // The height follows the resulting position, not the stored frame: 23 at the bottom, 24
    // otherwise. For {5, true, false} the flags stand, so the bar is resizable, not at the bottom,
    // and grows from 23 to 24.
    const QList<Case> cases = {
        {QVariant(), false, false, true, true, 23},  // no index reads as 0
        {0, false, false, true, true, 23},
        {1, true, false, false, true, 23},
        {2, true, true, false, false, 24},           // bordered, whatever the flags said
        {5, true, false, true, false, 24},           // other indexes leave the flags
        {5, false, true, false, true, 23},
    };
    for (const Case &c : cases) {
        // The archive is written by hand because the index key has to be left out in one case and
        // the flags have to contradict the mode in others.
        KeyedEncoder encoder;
        encoder.encodeRect(QStringLiteral("frame"), QRectF(0, 0, 200, 23));
        encoder.encodeBool(QStringLiteral("BWABBIsResizable"), c.resizable);
        encoder.encodeBool(QStringLiteral("BWABBIsAtBottom"), c.atBottom);
        if (c.index.isValid())
            encoder.encodeInt(QStringLiteral("BWABBSelectedIndex"), c.index.toInt());
        BWAnchoredButtonBar bar;
        decode(&bar, encoder.archive());
        SCOPED_TRACE(c.index.toString().toStdString());
        EXPECT_EQ(bar.isResizable(), c.expectResizable);
        EXPECT_EQ(bar.isAtBottom(), c.expectAtBottom);
        EXPECT_EQ(bar.frame().height(), c.expectHeight);
        EXPECT_EQ(bar.frame().width(), 200);
        // This is static, shared by all bars, and tells about the bar decoded last, so it is read
        // before the next one is decoded. It follows the final position and not the index: index 5
        // with atBottom false also gives true.
        EXPECT_EQ(BWAnchoredButtonBar::wasBorderedBar(), !c.expectAtBottom);
    }
}

TEST(AnchoredButtonBar, GripFacesTheDividerAndDragsIt)
{
    registerWidgetClasses();
    for (const bool inLastPane : {false, true}) {
        SCOPED_TRACE(inLastPane ? "last pane" : "first pane");
        auto split = makeSplit<BWSplitView>(true);
        QWidget *pane = split->subviews().at(inLastPane ? 1 : 0);
        BWAnchoredButtonBar *bar = addBar(pane);
        // The flag is true in the last pane, where the grip is at the bar's left end (x = 4). In
        // the first pane it is false and the grip is at the right end, x = 200 - 11 = 189.
        EXPECT_EQ(bar->handleIsRightAligned(), inLastPane);
        EXPECT_EQ(bar->dividerIndexNearestToHandle(), 0);
        const int width = int(bar->frame().width());
        EXPECT_EQ(bar->handleRect(), QRectF(inLastPane ? 4 : width - 11, 6, 6, 10));

        // The grip's three dark lines, 3 points apart, and nothing dark at the other end.
        const QImage grab = bar->grab().toImage();
        const int gripX = inLastPane ? 4 : width - 11;
        for (int dx : {0, 3, 6})
            EXPECT_TRUE(isDark(grab, gripX + dx, 12)) << dx;
        // The gap between two lines must be light, otherwise one solid dark block would pass the
        // check above.
        EXPECT_FALSE(isDark(grab, gripX + 1, 12));
        EXPECT_FALSE(isDark(grab, inLastPane ? width - 11 : 4, 12));

        // The drag area: 15 points at the pane's edge next to the divider, over the bar.
        const auto area = split->splitViewAdditionalEffectiveRectOfDividerAtIndex(split.get(), 0);
        ASSERT_TRUE(area.has_value());
        // The area is in the split view's coordinates. The first pane ends at 200, so it starts at
        // 200 - 15 = 185; the last pane starts at 201. Its y counts down from the top, 300 - 23 =
        // 277, while the bar's own frame has y = 0 at the bottom.
        EXPECT_EQ(*area, QRectF(inLastPane ? 201 : 185, 277, 15, 23));

        // Dragging in it, on the bar, moves the divider.
        const QPointF start(inLastPane ? 6 : width - 6, 12);
        sendMouse(bar, QEvent::MouseButtonPress, start, Qt::LeftButton);
        sendMouse(bar, QEvent::MouseMove, start + QPointF(-40, 0), Qt::LeftButton);
        // In the last pane the bar moves along with the divider, so the same bar point now lies 40
        // points further left on the screen. The width of 160 (200 - 40) expected in both panes
        // therefore also shows that the release does not drag again.
        sendMouse(bar, QEvent::MouseButtonRelease, start + QPointF(-40, 0), Qt::NoButton);
        EXPECT_NEAR(frameOf(split->subviews().at(0)).width(), 160, 1);
        // Away from the grip a press stays with the bar.
        const double before = frameOf(split->subviews().at(0)).width();
        // x = 60 is outside the 15-point area in both panes: the first pane is now about 160 wide,
        // so its area starts near 145, and in the last pane it ends at 15.
        sendMouse(bar, QEvent::MouseButtonPress, QPointF(60, 12), Qt::LeftButton);
        sendMouse(bar, QEvent::MouseMove, QPointF(20, 12), Qt::LeftButton);
        sendMouse(bar, QEvent::MouseButtonRelease, QPointF(20, 12), Qt::NoButton);
        EXPECT_EQ(frameOf(split->subviews().at(0)).width(), before);
    }
}

TEST(AnchoredButtonBar, OnlyResizableBarsInVerticalSplitViewsBecomeDelegates)
{
    registerWidgetClasses();
    // Declared before the split views so that it is destroyed after them, since they keep a
    // pointer to it.
    OwnerDelegate owner;
    auto horizontal = makeSplit<BWSplitView>(false);
    horizontal->setDelegate(&owner);
    // The bar has the default index 0 and is resizable, so only the direction of the split view
    // keeps it from becoming a delegate. Below it is the other way round: the direction fits and
    // the modes do not.
    addBar(horizontal->subviews().at(0));
    EXPECT_EQ(horizontal->secondaryDelegate(), &owner);

    auto vertical = makeSplit<BWSplitView>(true);
    vertical->setDelegate(&owner);
    addBar(vertical->subviews().at(0), 1); // fixed
    addBar(vertical->subviews().at(1), 2); // bordered
    EXPECT_EQ(vertical->secondaryDelegate(), &owner);
}

TEST(AnchoredButtonBar, BarsChainUpAndKeepTheOwnersDelegate)
{
    registerWidgetClasses();
    // Which bar goes away: none, the first in the chain, the second.
    for (int destroyed : {-1, 0, 1}) {
        SCOPED_TRACE(destroyed);
        OwnerDelegate owner;
        auto split = makeSplit<BWSplitView>(true);
        split->setDelegate(&owner);
        BWAnchoredButtonBar *first = addBar(split->subviews().at(0));
        BWAnchoredButtonBar *second = addBar(split->subviews().at(1));
        // The second bar goes in behind the first and before the owner: split view, first, second,
        // owner.
        EXPECT_EQ(split->secondaryDelegate(), first);
        EXPECT_EQ(first->splitViewDelegate(), second);
        EXPECT_EQ(second->splitViewDelegate(), &owner);

        if (destroyed == 0) {
            // A bar that goes away has to be taken out of the chain and its neighbours joined, or
            // the resize below would call through a dangling pointer.
            delete first;
            EXPECT_EQ(split->secondaryDelegate(), second);
        } else if (destroyed == 1) {
            delete second;
            EXPECT_EQ(first->splitViewDelegate(), &owner);
        }
        split->setFrameSize(QSizeF(600, 300));
        EXPECT_EQ(owner.didResize, 1);
        double total = 0;
        for (QWidget *pane : split->subviews())
            total += frameOf(pane).width();
        // The panes share the new width without the divider: 600 - 1 = 599.
        EXPECT_EQ(total, 599);
    }
}

TEST(AnchoredButtonBar, InAPlainSplitViewTheBarIsTheDelegateAndPassesCallsOn)
{
    registerWidgetClasses();
    OwnerDelegate owner;
    auto split = makeSplit<SplitView>(true);
    split->setDelegate(&owner);
    BWAnchoredButtonBar *bar = addBar(split->subviews().at(0));
    // Here the bar takes the place of the delegate itself and keeps the owner behind it; deleting
    // the bar must hand the place back.
    EXPECT_EQ(split->delegate(), bar);
    EXPECT_EQ(bar->splitViewDelegate(), &owner);
    split->setFrameSize(QSizeF(520, 300));
    EXPECT_EQ(owner.didResize, 1);
    delete bar;
    EXPECT_EQ(split->delegate(), &owner);
}

TEST(AnchoredButtons, EdgeLinesFollowTheFramesInABorderedBar)
{
    registerWidgetClasses();
    // A button at x = 0 gets the left edge line (grey 170); one at x = 0.5 does not.
    for (const double x : {0.0, 0.5}) {
        SCOPED_TRACE(x);
        View holder;
        holder.setFrame(QRectF(0, 0, 200, 24));
        BWAnchoredButtonBar *bar = addBar(&holder, 2);
        auto *button = new BWAnchoredButton;
        bar->addSubview(button);
        setFrameOf(button, QRectF(x, 0, 40, 24));
        auto *last = new BWAnchoredButton;
        bar->addSubview(last);
        // Ends at 160 + 40 = 200, exactly the bar's right edge.
        setFrameOf(last, QRectF(160, 0, 40, 24));
        bar->grab(); // the bar marks its buttons while it draws
        EXPECT_EQ(button->isAtLeftEdgeOfBar(), x == 0);
        EXPECT_FALSE(button->isAtRightEdgeOfBar());
        EXPECT_TRUE(last->isAtRightEdgeOfBar());
        // Grabbed on its own, so column 0 is the button's left edge. This has to follow
        // bar->grab(), which sets the edge marks the button draws by.
        const QImage image = button->grab().toImage();
        const int grey = qGray(image.pixel(0, 5));
        if (x == 0)
            EXPECT_NEAR(grey, 170, 2);
        else
            EXPECT_GT(grey, 178);
    }
}

TEST(AnchoredButtons, DisabledColoursAreSixtyPercentAndTheUnanchoredContainerSetsItsHeight)
{
    registerWidgetClasses();
    BWAnchoredButton button;
    EXPECT_EQ(button.textColor(), QColor::fromRgbF(10 / 255.0f, 10 / 255.0f, 10 / 255.0f));
    button.setEnabled(false);
    EXPECT_FLOAT_EQ(button.textColor().alphaF(), 0.6f);
    EXPECT_EQ(button.imageColor().red(), 72);
    EXPECT_FLOAT_EQ(button.imageColor().alphaF(), 0.6f);

    BWUnanchoredButtonContainer container;
    container.setFrame(QRectF(0, 0, 100, 40));
    auto *unanchored = new BWUnanchoredButton;
    container.addSubview(unanchored);
    setFrameOf(unanchored, QRectF(5, 5, 30, 30));
    // The button must be in the container with its frame set before this call, which changes its
    // height from 30 to 22 and leaves position and width alone.
    container.awakeFromNib();
    EXPECT_EQ(frameOf(unanchored), QRectF(5, 5, 30, 22));
}
