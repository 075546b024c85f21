/*
 * Draws a button bar for a split view's pane, with its buttons, and lets the bar's grip drag the
 * nearest divider. On waking, a resizable bar in a vertical split view joins a chain of delegates;
 * it answers for its own divider's extra drag area and passes the other questions on, and its
 * destructor takes it out again. Mouse events that begin on the grip are sent on to the split
 * view. Painting the bar also tells its buttons whether they touch its ends, which their bezels
 * then read. One flag shared by all bars holds the mode set last, and new buttons take their inset
 * from it.
 */
#include "widgets/BWAnchoredButtonBar.h"

#include "platform/ui/KeyedClass.h"
#include "platform/ui/NamedImage.h"
#include "widgets/BWAdditions.h"
#include "widgets/BWSplitView.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

using namespace platform::ui;

namespace {

// Shared by the whole process and written by each setIsAtBottom call. Buttons read it only in
// their constructors, so the order in which bars are set up and buttons are made decides their
// inset.
bool g_wasBorderedBar = false;

// Takes a grey level from 0 to 255 and an opacity from 0 to 1: white(202) is an opaque light grey,
// white(255, 0.5) a half transparent white.
QColor white(int level, qreal alpha = 1.0)
{
    QColor color = QColor::fromRgbF(level / 255.0f, level / 255.0f, level / 255.0f);
    color.setAlphaF(float(alpha));
    return color;
}

QColor black(qreal alpha)
{
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

// The strip's gradient: four greys, the light end at the rectangle's top in
// Qt's coordinates (lightAtTop) or at its bottom.
void fillStripGradient(QPainter &painter, const QRectF &rect, const int (&levels)[4], const qreal (&stops)[4],
                       bool lightAtTop)
{
    // The gradient runs from the first level to the last, so swapping its end points turns it
    // over. In a painter with y up, rect.bottom() is the upper edge on screen, which is why the
    // bar passes false and the buttons true.
    QLinearGradient gradient(rect.left(), lightAtTop ? rect.top() : rect.bottom(), rect.left(),
                             lightAtTop ? rect.bottom() : rect.top());
    for (int i = 0; i < 4; ++i)
        gradient.setColorAt(stops[i], white(levels[i]));
    painter.fillRect(rect, gradient);
}

constexpr int kStripLevels[4] = {253, 242, 230, 230};
constexpr qreal kStripStops[4] = {0.0, 0.45454, 0.45454, 1.0};
constexpr int kUnanchoredLevels[4] = {251, 251, 236, 243};
constexpr qreal kUnanchoredStops[4] = {0.0, 0.5, 0.5, 1.0};

// --- the buttons' shared colours --------------------------------------------------
const QColor kTopBorderColor = white(202);
const QColor kBottomBorderColor = white(170);
// Translucent, so it darkens the gradient beneath it and does not replace it with one flat grey.
const QColor kSideBorderColor = black(0.2);
const QColor kSideInsetColor = white(255, 0.5);
const QColor kPressedColor = black(0.35);
const QColor kEnabledTextColor = white(10);
const QColor kEnabledImageColor = white(72);
const QColor kBorderedSideBorderColor = black(0.25);
const QColor kBorderedTopBorderColor = white(190);
const QColor kContentShadowColor = white(255, 0.75);

// Replaces the alpha and does not multiply it; the colours passed in are opaque, so the result is
// 60 per cent of them.
QColor atSixtyPercent(QColor color)
{
    color.setAlphaF(0.6f);
    return color;
}

// Looks at the direct parent only. A button outside a bar, or inside another view within one,
// counts as not at the bottom and gets the bordered look.
bool isInBarAtBottom(const QWidget *button)
{
    auto *bar = qobject_cast<const BWAnchoredButtonBar *>(button->parentWidget());
    return bar && bar->isAtBottom();
}

// Before any bar has set its mode the flag is false, so a button made that early gets (1, 1).
QPointF insetForNewButton()
{
    return BWAnchoredButtonBar::wasBorderedBar() ? QPointF(0, 0) : QPointF(1, 1);
}

// The bezel of an anchored button or pop-up button (flipped: Qt coordinates).
void drawAnchoredBezel(QPainter &painter, const QWidget *control, const QRectF &frame, bool atLeftEdge,
                       bool atRightEdge)
{
    // The gradient goes first because the lines are laid over it. Here y points down, so a
    // horizontal line with flip counts from the bottom edge: at scale 1, position 0 in a frame 24
    // high lands on row 23.
    fillStripGradient(painter, frame, kStripLevels, kStripStops, true);
    bwDrawPixelThickLineAtPosition(painter, kBottomBorderColor, 0, 0, frame, control, true, true);
    // The light insets lie one pixel inside the side borders at position 0, and stop one pixel
    // short at both ends to leave the top and bottom rows to their own lines.
    bwDrawPixelThickLineAtPosition(painter, kSideInsetColor, 1, 1, frame, control, false, false);
    bwDrawPixelThickLineAtPosition(painter, kSideInsetColor, 1, 1, frame, control, false, true);
    if (isInBarAtBottom(control)) {
        bwDrawPixelThickLineAtPosition(painter, kTopBorderColor, 0, 0, frame, control, true, false);
        bwDrawPixelThickLineAtPosition(painter, kSideBorderColor, 0, 1, frame, control, false, false);
        bwDrawPixelThickLineAtPosition(painter, kSideBorderColor, 0, 1, frame, control, false, true);
    } else {
        bwDrawPixelThickLineAtPosition(painter, kBorderedTopBorderColor, 0, 0, frame, control, true, false);
        bwDrawPixelThickLineAtPosition(painter, kBorderedSideBorderColor, 0, 1, frame, control, false, false);
        bwDrawPixelThickLineAtPosition(painter, kBorderedSideBorderColor, 0, 1, frame, control, false, true);
        // A button touching the bar's end repeats the bar's own side line, white(170), over the
        // translucent border. Without it the bar's outline would be interrupted there, since the
        // button covers the bar.
        if (atLeftEdge)
            bwDrawPixelThickLineAtPosition(painter, kBottomBorderColor, 0, 1, frame, control, false, false);
        if (atRightEdge)
            bwDrawPixelThickLineAtPosition(painter, kBottomBorderColor, 0, 1, frame, control, false, true);
    }
}

// The 11-point label (points of the layout are Qt's logical pixels).
QFont smallFont(const QWidget *control)
{
    // Works on a copy, so the control's own font stays as it was. Measuring and drawing both go
    // through this function and therefore agree on the width.
    QFont font = control->font();
    font.setPixelSize(11);
    return font;
}

// Text with the white shadow one point below it.
void drawShadowedText(QPainter &painter, const QRectF &rect, int flags, const QString &text, const QColor &color)
{
    // The shadow is painted first so that the text covers it where the two overlap.
    painter.setPen(kContentShadowColor);
    painter.drawText(rect.translated(0, 1), flags, text);
    painter.setPen(color);
    painter.drawText(rect, flags, text);
}

// A template image tinted for the control; "NSActionTemplate" is drawn at 10 x 10.
QImage tintedIcon(const QIcon &icon, const QString &name, const QColor &color)
{
    // A null image tells the callers that there is no icon, and they lay out the title alone.
    if (icon.isNull())
        return QImage();
    const QSize size = name == QLatin1String("NSActionTemplate") ? QSize(10, 10) : QSize(16, 16);
    return bwTintedImageWithColor(icon.pixmap(size).toImage(), color);
}

// The small downward arrow of pull-down bar buttons: the bundled image when
// there is one, else drawn here.
QImage pullDownArrow()
{
    // Made on the first call and shared from then on. Callers tint it before drawing, so only its
    // alpha matters and the black brush below never shows.
    static const QImage arrow = [] {
        QImage image = namedImage(QStringLiteral("ButtonBarPullDownArrow.pdf"));
        if (!image.isNull())
            return image;
        // The drawn arrow is a triangle 7 wide and 4 high with its point down.
        image = QImage(7, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(7, 0), QPointF(3.5, 4)}));
        return image;
    }();
    return arrow;
}

} // namespace

// --- the bar -------------------------------------------------------------------------------

BWAnchoredButtonBar::BWAnchoredButtonBar(QWidget *parent)
    : View(parent)
{
}

BWAnchoredButtonBar::~BWAnchoredButtonBar()
{
    // This has to happen in this destructor: later, in the base classes' destructors, the object
    // is no longer a BWAnchoredButtonBar and the casts that walk the chain would not recognise it.
    unlink();
}

void BWAnchoredButtonBar::unlink()
{
    // Whoever points at this bar points at what follows it instead, so the
    // rest of the chain (and the owner's delegate at its end) keeps hearing.
    SplitView *split = splitView();
    // A bar outside any split view has nothing to undo. The same holds when it is deleted as a
    // child from the split view's ~QWidget, because the cast in splitView() no longer succeeds by
    // then.
    if (!split)
        return;
    // May be null, in which case the predecessor simply becomes the end of the chain.
    SplitViewDelegate *next = m_splitViewDelegate.get();
    auto *bw = qobject_cast<BWSplitView *>(split);
    SplitViewDelegate *head = bw ? bw->secondaryDelegate() : split->delegate();
    // For a chain A, B, owner: removing A makes B the head, while removing B is left to the loop
    // below, which makes A point at the owner.
    if (head == this) {
        if (bw)
            bw->setSecondaryDelegate(next);
        else
            split->setDelegate(next);
        return;
    }
    // The walk stops at the first delegate that is not a bar. A bar that never joined the chain is
    // not found and nothing changes.
    for (auto *bar = dynamic_cast<BWAnchoredButtonBar *>(head); bar;
         bar = dynamic_cast<BWAnchoredButtonBar *>(bar->splitViewDelegate())) {
        if (bar->splitViewDelegate() == this) {
            bar->setSplitViewDelegate(next);
            return;
        }
    }
}

// awakeFromNib reads this flag to decide whether the bar joins the delegate chain, so it has to be
// set before then for that purpose. The grip's drawing and the mouse handling read it afresh each
// time.
void BWAnchoredButtonBar::setIsResizable(bool resizable)
{
    m_isResizable = resizable;
    update();
}

void BWAnchoredButtonBar::setIsAtBottom(bool atBottom)
{
    m_isAtBottom = atBottom;
    // The bordered bar is one unit taller, which makes room for the line along its bottom edge.
    setFrameSize(QSizeF(frame().width(), atBottom ? 23 : 24));
    // Buttons made from now on take their inset from this mode, whichever bar they end up in.
    g_wasBorderedBar = !atBottom;
    update();
}

void BWAnchoredButtonBar::setHandleIsRightAligned(bool rightAligned)
{
    m_handleIsRightAligned = rightAligned;
    update();
}

void BWAnchoredButtonBar::setSelectedIndex(int index)
{
    // Mode 0 is a bar at the bottom with a grip, 1 the same without a grip, and 2 a bordered bar
    // without one. Any other index is stored but leaves both flags as they are.
    switch (index) {
    case 0:
        setIsAtBottom(true);
        setIsResizable(true);
        break;
    case 1:
        setIsAtBottom(true);
        setIsResizable(false);
        break;
    case 2:
        setIsAtBottom(false);
        setIsResizable(false);
        break;
    default:
        break;
    }
    m_selectedIndex = index;
    update();
}

bool BWAnchoredButtonBar::wasBorderedBar()
{
    return g_wasBorderedBar;
}

// Walks up to the nearest split view, so in nested split views a bar belongs to the innermost one
// around it.
SplitView *BWAnchoredButtonBar::splitView() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *split = qobject_cast<SplitView *>(w))
            return split;
    }
    return nullptr;
}

// Compares with the direct parent, so the bar has to sit immediately in the pane. Deeper inside,
// the answer is false.
bool BWAnchoredButtonBar::isInLastSubview() const
{
    SplitView *split = splitView();
    if (!split)
        return false;
    const QList<QWidget *> panes = split->subviews();
    return !panes.isEmpty() && panes.last() == parentWidget();
}

// Divider i lies between panes i and i + 1. Of three panes, the first bar gets 0 and the second 1;
// the last has no divider after it and takes the one before, 3 - 2 = 1. The result is -1 without a
// split view, with a single pane, or when the bar's parent is not a pane.
int BWAnchoredButtonBar::dividerIndexNearestToHandle() const
{
    SplitView *split = splitView();
    if (!split)
        return -1;
    const QList<QWidget *> panes = split->subviews();
    if (isInLastSubview())
        return int(panes.size()) - 2;
    return int(panes.indexOf(parentWidget()));
}

QRectF BWAnchoredButtonBar::handleRect() const
{
    const QRectF b = bounds();
    // When the flag is set the grip sits at the left end, 4 from the edge; otherwise it is near
    // the right end, from 189 to 195 in a bar 200 wide. That is the side of the divider it drags.
    // With y up, it starts 6 above the bottom.
    return QRectF(m_handleIsRightAligned ? 4 : b.right() - 11, 6, 6, 10);
}

// Inside a split view the pane's place decides the grip's side and overwrites a value set earlier;
// outside one, the set value stays.
void BWAnchoredButtonBar::viewDidMoveToSuperview()
{
    if (splitView())
        m_handleIsRightAligned = isInLastSubview();
}

// The event still goes to the base class after the side is updated, so its own handling of a new
// parent is kept.
bool BWAnchoredButtonBar::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToSuperview();
    return View::event(event);
}

void BWAnchoredButtonBar::awakeFromNib()
{
    // A file adds the bar to its pane before the pane joins the split view.
    viewDidMoveToSuperview();
    SplitView *split = splitView();
    // Only a vertical split view, whose panes stand side by side, gets a bar as delegate, and only
    // if the bar has a grip to drag.
    if (split && split->isVertical() && m_isResizable) {
        auto *bw = qobject_cast<BWSplitView *>(split);
        // BWSplitView keeps the outside delegate as its secondary one, so the chain is looked up
        // there; a plain SplitView has just one delegate.
        SplitViewDelegate *current = bw ? bw->secondaryDelegate() : split->delegate();
        auto *firstBar = dynamic_cast<BWAnchoredButtonBar *>(current);
        if (!firstBar) {
            // The delegate this bar replaces stays at the end of the chain.
            m_splitViewDelegate = current;
            if (bw)
                bw->setDelegate(this);
            else
                split->setDelegate(this);
        } else if (firstBar != this) {
            // A further bar goes in after the last bar and before the owner's delegate: A, owner
            // becomes A, B, owner. The owner's delegate thus stays last and is asked through every
            // bar.
            BWAnchoredButtonBar *last = firstBar;
            while (auto *next = dynamic_cast<BWAnchoredButtonBar *>(last->splitViewDelegate())) {
                // Waking twice must not link the bar again, as the chain would then loop and
                // forwarded calls would never end. The head was already ruled out above.
                if (next == this)
                    return; // already linked
                last = next;
            }
            // The last bar's delegate has to be taken over before the next line overwrites it, or
            // the owner's delegate would drop out of the chain.
            m_splitViewDelegate = last->splitViewDelegate();
            last->setSplitViewDelegate(this);
        }
    }
    // The bar is raised above the pane's other views, so that content reaching under it neither
    // hides it nor takes its clicks.
    bwBringToFront(this);
}

// --- drawing -------------------------------------------------------------------------------

void BWAnchoredButtonBar::drawRect(QPainter &painter, const QRectF &)
{
    static const QColor topLineColor = white(202);
    static const QColor bottomLineColor = white(170);
    static const QColor borderedTopLineColor = white(190);
    static const QColor resizeHandleColor = black(0.598);
    static const QColor resizeInsetColor = white(255, 0.55);

    const QRectF b = bounds();
    // The view draws with y up: the rectangle's top is its maximum y.
    const QRectF fill = m_isAtBottom ? QRectF(b.x(), b.y(), b.width(), b.height() - 1)
                                     : b.adjusted(0, 1, 0, -1);
    // The fill leaves the top row free for its line and, in a bordered bar, the bottom row as
    // well.
    fillStripGradient(painter, fill, kStripLevels, kStripStops, false);
    bwDrawPixelThickLineAtPosition(painter, m_isAtBottom ? topLineColor : borderedTopLineColor, 0, 0, b, this, true,
                                   true);
    if (m_isResizable) {
        const QRectF handle = handleRect();
        drawResizeHandleInRect(painter, handle, resizeHandleColor);
        // With y up, (1, -1) is one to the right and one down, so each dark stroke gets a light
        // edge that makes it look engraved.
        drawResizeHandleInRect(painter, handle.translated(1, -1), resizeInsetColor);
    }
    // Needed even where no inset is drawn, because it also refreshes the buttons' edge flags. Qt
    // paints a parent before its children, so the buttons see the new flags in the same pass.
    drawLastButtonInsetInRect(painter, b);
    if (!m_isAtBottom) {
        bwDrawPixelThickLineAtPosition(painter, bottomLineColor, 0, 0, b, this, true, false);
        bwDrawPixelThickLineAtPosition(painter, bottomLineColor, 0, 1, b, this, false, false);
        bwDrawPixelThickLineAtPosition(painter, bottomLineColor, 0, 1, b, this, false, true);
    }
}

void BWAnchoredButtonBar::drawResizeHandleInRect(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // Three upright strokes. The positions count device pixels from the left, so on a screen with
    // scale 2 they stand at 0, 1.5 and 3 points.
    for (int position : {0, 3, 6})
        bwDrawPixelThickLineAtPosition(painter, color, position, 0, rect, this, false, false);
}

void BWAnchoredButtonBar::drawLastButtonInsetInRect(QPainter &painter, const QRectF &rect)
{
    const QList<QWidget *> views = subviews();
    if (views.isEmpty())
        return;
    const double barRight = bounds().right();
    // The search starts from the first view whatever its type. If that is another kind of view and
    // no button reaches further right, the class test below fails and no inset is drawn.
    QWidget *rightMost = views.first();
    for (QWidget *view : views) {
        // The edge tests compare exactly: a button ending half a point before the bar's end does
        // not count as touching it.
        const QRectF f = frameOf(view);
        if (auto *button = qobject_cast<BWAnchoredButton *>(view);
            button && !qobject_cast<BWUnanchoredButton *>(view)) {
            button->setIsAtLeftEdgeOfBar(f.x() == 0);
            button->setIsAtRightEdgeOfBar(f.right() == barRight);
        } else if (auto *popUp = qobject_cast<BWAnchoredPopUpButton *>(view)) {
            popUp->setIsAtLeftEdgeOfBar(f.x() == 0);
            popUp->setIsAtRightEdgeOfBar(f.right() == barRight);
        } else {
            // Other views, unanchored buttons among them, have no edge flags and cannot become the
            // rightmost one here.
            continue;
        }
        if (f.right() > frameOf(rightMost).right())
            rightMost = view;
    }
    // The exact class name is compared, so a subclass does not match, BWUnanchoredButton included;
    // a qobject_cast would let it through.
    const QByteArray name = rightMost->metaObject()->className();
    if (name == "BWAnchoredButton" || name == "BWAnchoredPopUpButton") {
        static const QColor sideInsetColor = white(255, 0.5);
        bwDrawPixelThickLineAtPosition(painter, sideInsetColor, int(frameOf(rightMost).right()), 0,
                                       rect.translated(0, -1), this, false, false);
    }
}

// --- the grip's drag area -----------------------------------------------------------------

bool BWAnchoredButtonBar::forwardToSplitView(QMouseEvent *event)
{
    SplitView *split = splitView();
    if (!split)
        return false;
    // mapTo is given whole points, so the rounded-off part is added back: 10.6 is mapped as 11 and
    // then corrected by -0.4. A drag thus keeps its fractions of a pixel.
    const QPointF inSplit = mapTo(split, event->position().toPoint()) + (event->position() - event->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
        if (!m_isResizable || event->button() != Qt::LeftButton)
            return false;
        // The bar asks itself with its own divider's index, so the same rectangle that it reports
        // to the split view decides whether a press counts as being on the grip.
        const auto area = splitViewAdditionalEffectiveRectOfDividerAtIndex(split, dividerIndexNearestToHandle());
        if (!area || !area->contains(inSplit))
            return false;
        // From here on moves are forwarded wherever the pointer goes. Otherwise the drag would
        // stop as soon as the pointer left the small area.
        m_dragging = true;
    } else if (!m_dragging) {
        return false;
    }
    // Cleared before sending, but the release itself is still forwarded, so the split view learns
    // that the drag is over.
    if (event->type() == QEvent::MouseButtonRelease)
        m_dragging = false;
    // Only the local position is converted; the window and screen positions mean the same for both
    // widgets. sendEvent delivers at once, so the event can live on the stack.
    QMouseEvent forwarded(event->type(), inSplit, event->scenePosition(), event->globalPosition(), event->button(),
                          event->buttons(), event->modifiers());
    QApplication::sendEvent(split, &forwarded);
    // Accepting keeps Qt from also offering the original event to the parents, where the split
    // view could receive it a second time.
    event->accept();
    return true;
}

void BWAnchoredButtonBar::mousePressEvent(QMouseEvent *event)
{
    // A press away from the grip, or with another button, gets the view's ordinary treatment.
    if (!forwardToSplitView(event))
        View::mousePressEvent(event);
}

void BWAnchoredButtonBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!forwardToSplitView(event))
        View::mouseMoveEvent(event);
}

void BWAnchoredButtonBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!forwardToSplitView(event))
        View::mouseReleaseEvent(event);
}

// --- as a split view delegate ---------------------------------------------------------------

std::optional<QRectF> BWAnchoredButtonBar::splitViewAdditionalEffectiveRectOfDividerAtIndex(SplitView *split,
                                                                                           int index)
{
    // Answers for the one divider next to this bar's grip; in a chain of bars each recognises its
    // own index and hands other indexes on.
    if (index == dividerIndexNearestToHandle() && split == splitView()) {
        // The pane's frame in the split view (flipped) and the bar's in the pane.
        const QRectF pane = frameOf(parentWidget());
        const QRectF bar = frame();
        // Converts from y up in the pane to y down in the split view, for a pane that fills its
        // height: a bar 23 high at y 0 in a split view 400 high starts at 400 - 0 - 23 = 377.
        const double y = split->bounds().height() - bar.y() - bar.height();
        // The area is 15 wide at the pane's edge beside the divider, which encloses the grip: it
        // spans 4 to 10 from the left edge, or 11 to 5 before the right one.
        const double x = m_handleIsRightAligned ? pane.x() : pane.right() - 15;
        return QRectF(x, y, 15, bounds().height());
    }
    if (SplitViewDelegate *d = splitViewDelegate())
        return d->splitViewAdditionalEffectiveRectOfDividerAtIndex(split, index);
    return std::nullopt;
}

std::optional<double> BWAnchoredButtonBar::splitViewConstrainMinCoordinate(SplitView *split, double proposed,
                                                                          int index)
{
    // The bar sets no limits of its own. The next delegate's answer is returned unchanged, even an
    // empty one; the proposed value is the answer only when the chain ends here.
    if (SplitViewDelegate *d = splitViewDelegate())
        return d->splitViewConstrainMinCoordinate(split, proposed, index);
    return proposed;
}

std::optional<double> BWAnchoredButtonBar::splitViewConstrainMaxCoordinate(SplitView *split, double proposed,
                                                                          int index)
{
    if (SplitViewDelegate *d = splitViewDelegate())
        return d->splitViewConstrainMaxCoordinate(split, proposed, index);
    return proposed;
}

std::optional<double> BWAnchoredButtonBar::splitViewConstrainSplitPosition(SplitView *split, double proposed,
                                                                          int index)
{
    // Snapping to positions is likewise left to the delegates further on.
    if (SplitViewDelegate *d = splitViewDelegate())
        return d->splitViewConstrainSplitPosition(split, proposed, index);
    return proposed;
}

bool BWAnchoredButtonBar::splitViewResizeSubviewsWithOldSize(SplitView *split, const QSizeF &oldSize)
{
    if (SplitViewDelegate *d = splitViewDelegate())
        return d->splitViewResizeSubviewsWithOldSize(split, oldSize);
    // At the end of the chain the panes still have to be laid out, so the bar has the split view
    // do it and returns true. A further delegate takes over this duty together with its return
    // value.
    split->adjustSubviews();
    return true;
}

std::optional<bool> BWAnchoredButtonBar::splitViewCanCollapseSubview(SplitView *split, QWidget *subview)
{
    // Without a further delegate the answer is a definite no, as opposed to an empty optional, so
    // a bar alone never allows a pane to collapse.
    if (SplitViewDelegate *d = splitViewDelegate())
        return d->splitViewCanCollapseSubview(split, subview);
    return false;
}

std::optional<bool> BWAnchoredButtonBar::splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(
    SplitView *split, QWidget *subview, int index)
{
    if (SplitViewDelegate *d = splitViewDelegate())
        return d->splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(split, subview, index);
    return false;
}

std::optional<bool> BWAnchoredButtonBar::splitViewShouldHideDividerAtIndex(SplitView *split, int index)
{
    // A bar at the end of the chain never asks for a divider to be hidden.
    if (SplitViewDelegate *d = splitViewDelegate())
        return d->splitViewShouldHideDividerAtIndex(split, index);
    return false;
}

std::optional<QRectF> BWAnchoredButtonBar::splitViewEffectiveRectForDrawnRectOfDividerAtIndex(
    SplitView *split, const QRectF &proposedEffectiveRect, const QRectF &drawnRect, int index)
{
    // This is the divider's ordinary drag area, which the bar leaves alone; the grip's area is
    // added through the additional rectangle.
    if (SplitViewDelegate *d = splitViewDelegate())
        return d->splitViewEffectiveRectForDrawnRectOfDividerAtIndex(split, proposedEffectiveRect, drawnRect, index);
    return proposedEffectiveRect;
}

void BWAnchoredButtonBar::splitViewWillResizeSubviews(SplitView *split)
{
    // Both resize notices are only passed on, so delegates behind the bar keep receiving them.
    if (SplitViewDelegate *d = splitViewDelegate())
        d->splitViewWillResizeSubviews(split);
}

void BWAnchoredButtonBar::splitViewDidResizeSubviews(SplitView *split)
{
    if (SplitViewDelegate *d = splitViewDelegate())
        d->splitViewDidResizeSubviews(split);
}

// The order of the settings matters, because the index setter overwrites the first two flags: a
// file with BWABBIsAtBottom off and index 1 ends up with a bar at the bottom without a grip. The
// grip's side is worked out again once the bar is in a split view.
void BWAnchoredButtonBar::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWAnchoredButtonBar");
    c.baseName = QStringLiteral("View");
    c.metaObject = &BWAnchoredButtonBar::staticMetaObject;
    c.create = [] { return new BWAnchoredButtonBar; };
    // Missing flags read as NO; the index, read last, then sets its mode.
    c.settings = {
        keyedSetting(QStringLiteral("BWABBIsResizable"), KeyType::Bool, &BWAnchoredButtonBar::setIsResizable,
                     &BWAnchoredButtonBar::isResizable, false),
        keyedSetting(QStringLiteral("BWABBIsAtBottom"), KeyType::Bool, &BWAnchoredButtonBar::setIsAtBottom,
                     &BWAnchoredButtonBar::isAtBottom, false),
        keyedSetting(QStringLiteral("BWABBHandleIsRightAligned"), KeyType::Bool,
                     &BWAnchoredButtonBar::setHandleIsRightAligned, &BWAnchoredButtonBar::handleIsRightAligned,
                     false),
        keyedSetting(QStringLiteral("BWABBSelectedIndex"), KeyType::Int, &BWAnchoredButtonBar::setSelectedIndex,
                     &BWAnchoredButtonBar::selectedIndex, 0),
    };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- anchored button --------------------------------------------------------------------------

BWAnchoredButton::BWAnchoredButton(QWidget *parent)
    : QPushButton(parent)
    , m_topAndLeftInset(insetForNewButton())
{
}

// Worked out at each paint from the enabled state, so there is no stored colour to keep in step.
QColor BWAnchoredButton::textColor() const
{
    return isEnabled() ? kEnabledTextColor : atSixtyPercent(kEnabledTextColor);
}

QColor BWAnchoredButton::imageColor() const
{
    return isEnabled() ? kEnabledImageColor : atSixtyPercent(kEnabledImageColor);
}

void BWAnchoredButton::mousePressEvent(QMouseEvent *event)
{
    // Raised above its neighbours, so that the darkened button is not partly covered where their
    // frames overlap.
    bwBringToFront(this);
    QPushButton::mousePressEvent(event);
}

void BWAnchoredButton::drawBezel(QPainter &painter, const QRectF &frame)
{
    drawAnchoredBezel(painter, this, frame, m_isAtLeftEdgeOfBar, m_isAtRightEdgeOfBar);
}

void BWAnchoredButton::drawTitleAndImage(QPainter &painter, const QRectF &frame)
{
    // Everything is set one point lower than the frame's middle, as y points down here.
    const QRectF content = frame.translated(0, 1);
    // A button that shows its state by its image keeps the template while on.
    const bool keepsTemplate = isCheckable() && isChecked();
    // The checked image is used in its own colours, and is drawn without a shadow below.
    QImage image = keepsTemplate ? icon().pixmap(16, 16).toImage()
                                 : tintedIcon(icon(), property("imageName").toString(), imageColor());
    const QString title = text();
    QRectF titleRect = content;
    if (!image.isNull()) {
        // Converts pixels to logical size: an image of 32 pixels with ratio 2 takes up 16.
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        // Image, gap of 4 and title are centred as one block. With an image 16 wide and text 40
        // wide in a frame of 100, the block is 16 + 44 = 60, the image starts at 50 - 30 = 20 and
        // the title at 40.
        const double textWidth = title.isEmpty() ? 0 : QFontMetricsF(smallFont(this)).horizontalAdvance(title) + 4;
        const QPointF origin(content.center().x() - (size.width() + textWidth) / 2,
                             content.center().y() - size.height() / 2);
        if (!keepsTemplate)
            painter.drawImage(QRectF(origin + QPointF(0, 1), size), bwTintedImageWithColor(image, kContentShadowColor));
        painter.drawImage(QRectF(origin, size), image);
        titleRect.setLeft(origin.x() + size.width() + 4);
    }
    if (!title.isEmpty()) {
        painter.setFont(smallFont(this));
        // Beside an image the title starts at the computed left edge; centring it in the remaining
        // space would break up the block. Alone, it is centred in the whole frame.
        drawShadowedText(painter, titleRect, (image.isNull() ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                         title, textColor());
    }
}

void BWAnchoredButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame = rect();
    drawBezel(painter, frame);
    drawTitleAndImage(painter, frame);
    // The translucent black goes on last, so that it darkens bezel, image and title together.
    if (isDown())
        painter.fillRect(highlightRect(frame), kPressedColor);
}

void BWAnchoredButton::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWAnchoredButton");
    c.baseName = QStringLiteral("Button");
    c.metaObject = &BWAnchoredButton::staticMetaObject;
    c.create = [] { return new BWAnchoredButton; };
    // This class adds no settings of its own to the registry, only its name, base and way of being
    // made.
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- anchored pop-up button -------------------------------------------------------------------

BWAnchoredPopUpButton::BWAnchoredPopUpButton(QWidget *parent)
    : PopUpButton(parent)
    , m_topAndLeftInset(insetForNewButton())
{
}

QColor BWAnchoredPopUpButton::textColor() const
{
    return isEnabled() ? kEnabledTextColor : atSixtyPercent(kEnabledTextColor);
}

QColor BWAnchoredPopUpButton::imageColor() const
{
    return isEnabled() ? kEnabledImageColor : atSixtyPercent(kEnabledImageColor);
}

// The button is raised before the base class handles the press, so it is already in front by then.
void BWAnchoredPopUpButton::mousePressEvent(QMouseEvent *event)
{
    bwBringToFront(this);
    PopUpButton::mousePressEvent(event);
}

void BWAnchoredPopUpButton::drawArrowInFrame(QPainter &painter, const QRectF &frame)
{
    // The arrow takes the image colour and therefore fades with a disabled button.
    const QImage arrow = bwTintedImageWithColor(pullDownArrow(), imageColor());
    const QImage shadow = bwTintedImageWithColor(pullDownArrow(), kContentShadowColor);
    const QSizeF size = arrow.size();
    const double x = frame.x() + frame.width() - 11;
    // Rounding keeps the arrows on whole points when the height is odd: 23 / 2 = 11.5 becomes 12.
    const double middle = std::round(frame.height() / 2);
    auto draw = [&](const QRectF &r, bool pointsUp) {
        const QImage a = pointsUp ? arrow.mirrored(false, true) : arrow;
        const QImage s = pointsUp ? shadow.mirrored(false, true) : shadow;
        painter.drawImage(r.translated(0, 1), s);
        painter.drawImage(r, a);
    };
    // The positions count from the bottom of the frame.
    if (pullsDown()) {
        // In a frame 23 high with an arrow 4 high, the top is at 23 - 10 - 4 = 9, close to the
        // middle.
        draw(QRectF(x, frame.bottom() - (middle - 2) - size.height(), size.width(), size.height()), false);
    } else {
        // The pair in the same frame: the lower arrow starts at 23 - 8 - 4 = 11 and the upper at
        // 12 - 5 = 7, so they meet at 11 without overlapping.
        draw(QRectF(x, frame.bottom() - (middle - 4) - size.height(), size.width(), size.height()), false);
        draw(QRectF(x, frame.y() + middle - 5, size.width(), size.height()), true);
    }
}

void BWAnchoredPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame = rect();
    drawAnchoredBezel(painter, this, frame, m_isAtLeftEdgeOfBar, m_isAtRightEdgeOfBar);
    // The arrow is drawn whether or not there is an image or title, and the layout below keeps out
    // of its way.
    drawArrowInFrame(painter, frame);
    QRectF content = frame.adjusted(3, 0, -3, 0).translated(0, -1);
    const QImage image = tintedIcon(icon(), property("imageName").toString(), imageColor());
    if (!image.isNull()) {
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        // The image is centred on the frame's height and not on the content's, which is shifted up
        // by one.
        const QRectF imageRect(content.x() + 1, frame.center().y() - size.height() / 2, size.width(), size.height());
        painter.drawImage(imageRect, image);
        content.setLeft(imageRect.right() + 3);
    }
    // A pull-down button shows its fixed title, the other kind its current text.
    const QString title = pullsDown() ? this->title() : text();
    if (!title.isEmpty() && image.isNull()) {
        painter.setFont(smallFont(this));
        // An image takes the title's place, so text is drawn only without one. The 11 points cut
        // off at the right keep it clear of the arrow.
        drawShadowedText(painter, content.adjusted(0, 0, -11, 0), Qt::AlignLeft | Qt::AlignVCenter, title,
                         textColor());
    }
    if (isDown())
        painter.fillRect(frame, kPressedColor);
}

void BWAnchoredPopUpButton::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWAnchoredPopUpButton");
    c.baseName = QStringLiteral("PopUpButton");
    c.metaObject = &BWAnchoredPopUpButton::staticMetaObject;
    c.create = [] { return new BWAnchoredPopUpButton; };
    // As with the plain button, no settings are added here; PopUpButton is named as the base.
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- unanchored button and its container ---------------------------------------------------------

BWUnanchoredButton::BWUnanchoredButton(QWidget *parent)
    : BWAnchoredButton(parent)
{
}

// Draws a complete frame of its own and ignores the edge flags and the bar's mode, because this
// button stands free.
void BWUnanchoredButton::drawBezel(QPainter &painter, const QRectF &frame)
{
    static const QColor topBorderColor = white(126);
    static const QColor borderColor = white(151);
    static const QColor topInsetColor = black(0.08);
    static const QColor bottomInsetColor = white(255, 0.54);
    // The gradient leaves two points at the top and bottom for the border and the inset line
    // outside it: the outer row at position 0 is the inset, the next at position 1 the border.
    fillStripGradient(painter, frame.adjusted(0, 2, 0, -2), kUnanchoredLevels, kUnanchoredStops, true);
    bwDrawPixelThickLineAtPosition(painter, topInsetColor, 0, 0, frame, this, true, false);
    bwDrawPixelThickLineAtPosition(painter, topBorderColor, 1, 0, frame, this, true, false);
    bwDrawPixelThickLineAtPosition(painter, borderColor, 1, 0, frame, this, true, true);
    bwDrawPixelThickLineAtPosition(painter, bottomInsetColor, 0, 0, frame, this, true, true);
    // The side borders stop two pixels short at both ends, where the horizontal lines run.
    bwDrawPixelThickLineAtPosition(painter, borderColor, 0, 2, frame, this, false, true);
    bwDrawPixelThickLineAtPosition(painter, borderColor, 0, 2, frame, this, false, false);
}

void BWUnanchoredButton::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWUnanchoredButton");
    c.baseName = QStringLiteral("Button");
    c.metaObject = &BWUnanchoredButton::staticMetaObject;
    c.create = [] { return new BWUnanchoredButton; };
    // Registered under its own name, with Button and not the anchored button as its base.
    ClassRegistry::shared().registerClass(std::move(c));
}

BWUnanchoredButtonContainer::BWUnanchoredButtonContainer(QWidget *parent)
    : View(parent)
{
}

// Gives each child a height of 22 and keeps its position and width. This happens on waking, so a
// child added later keeps the height it came with.
void BWUnanchoredButtonContainer::awakeFromNib()
{
    for (QWidget *view : subviews()) {
        const QRectF f = frameOf(view);
        setFrameOf(view, QRectF(f.x(), f.y(), f.width(), 22));
    }
}

void BWUnanchoredButtonContainer::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWUnanchoredButtonContainer");
    c.baseName = QStringLiteral("View");
    c.metaObject = &BWUnanchoredButtonContainer::staticMetaObject;
    c.create = [] { return new BWUnanchoredButtonContainer; };
    // The container registers no settings; its one effect, the common height, comes from
    // awakeFromNib.
    ClassRegistry::shared().registerClass(std::move(c));
}
