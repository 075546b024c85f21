/*
 * Places widgets by exact, possibly fractional frames on top of Qt's whole-pixel geometry,
 * flipping y where the parent is an unflipped View. Setting a frame stores it as a property beside
 * the rounded geometry it gave; reading it back uses the stored value only while the two still
 * agree. A View also remembers the size its subviews were laid out for and the Qt size it expects,
 * so that its resize handler reacts only to sizes it did not set itself. Conversions between
 * widgets go through the window's Qt coordinates.
 */
#include "platform/ui/View.h"

#include <QAbstractScrollArea>

#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QVariant>
#include <cmath>

namespace platform::ui {

namespace {

// The exact frame last set through setFrameOf, with the Qt geometry it gave.
// While the widget still has that geometry the exact frame stands; once Qt
// moved or resized the widget by itself, the frame follows the geometry.
constexpr const char *kFrameProperty = "_glimmora_frame";
constexpr const char *kQtRectProperty = "_glimmora_qtrect";
constexpr const char *kMaskProperty = "_glimmora_autoresizing";

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2. Moving a frame by whole
// points therefore never changes how its edges round.
int roundEdge(qreal v)
{
    return int(std::floor(v + 0.5));
}

// The height that y is flipped against. For a child it is the exact frame height, fractions
// included, which frameOf finds by climbing the parents until it meets a window or a frame that
// needs no flip.
qreal boundsHeightOf(const QWidget *widget)
{
    if (!widget)
        return 0;
    if (widget->isWindow())
        return widget->height();
    return frameOf(widget).height();
}

// The frame of a child, given the height its parent had when the child was
// placed (the parent may have been resized since).
QRectF frameWithParentHeight(const QWidget *widget, qreal parentHeight)
{
    // An unflipped parent's new height does not disturb the child's Qt geometry, so a stored frame
    // still tells where the child stood before that change.
    const QRect geometry = widget->geometry();
    const QVariant stored = widget->property(kFrameProperty);
    if (stored.isValid() && widget->property(kQtRectProperty).toRect() == geometry)
        return stored.toRectF();
    const QWidget *parent = widget->isWindow() ? nullptr : widget->parentWidget();
    if (!parent || isFlippedWidget(parent))
        return QRectF(geometry);
    // In a parent 100 high, a child at Qt y 10 with height 30 has its lower edge at 100 - 10 - 30
    // = 60.
    return QRectF(geometry.x(), parentHeight - geometry.y() - geometry.height(), geometry.width(),
                  geometry.height());
}

// Rounds the edges, not the size. With x 10.4 and width 5.2 the edges 10.4 and 15.6 become 10 and
// 16, so the widget is 6 wide and a neighbour starting at 15.6 begins at 16 as well.
QRect qtGeometryFor(const QWidget *widget, const QRectF &frame)
{
    const QWidget *parent = widget->isWindow() ? nullptr : widget->parentWidget();
    qreal top = frame.y();
    qreal bottom = frame.y() + frame.height();
    if (parent && !isFlippedWidget(parent)) {
        const qreal h = boundsHeightOf(parent);
        top = h - (frame.y() + frame.height());
        bottom = h - frame.y();
    }
    const int left = roundEdge(frame.x());
    const int right = roundEdge(frame.x() + frame.width());
    const int t = roundEdge(top);
    const int b = roundEdge(bottom);
    // Autoresizing can produce negative sizes. Qt gets 0 for them, while the stored frame keeps
    // the negative value.
    return QRect(left, t, std::max(0, right - left), std::max(0, b - t));
}

} // namespace

// The expected size and both properties must be written before setGeometry: on a visible widget it
// delivers the resize event at once, and the handler compares against the expected size and may
// read the frame.
static void placeWidget(QWidget *widget, const QRectF &frame, QSize *expectedSize)
{
    const QRect geometry = qtGeometryFor(widget, frame);
    if (expectedSize)
        *expectedSize = geometry.size();
    widget->setProperty(kFrameProperty, frame);
    widget->setProperty(kQtRectProperty, geometry);
    widget->setGeometry(geometry);
}

namespace {

// Shares delta among the flexible parts of one axis in proportion to their
// current lengths (equally when they are all 0).
void distribute(qreal delta, qreal &minMargin, bool minFlexible, qreal &length, bool lengthFlexible,
                qreal &maxMargin, bool maxFlexible)
{
    // With nothing flexible the position and length stay as they are, so the whole change ends up
    // in the margin at the maximum edge.
    const int count = int(minFlexible) + int(lengthFlexible) + int(maxFlexible);
    if (count == 0 || delta == 0)
        return;
    qreal sum = 0;
    if (minFlexible)
        sum += std::max<qreal>(0, minMargin);
    if (lengthFlexible)
        sum += std::max<qreal>(0, length);
    if (maxFlexible)
        sum += std::max<qreal>(0, maxMargin);
    // For a delta of 30 and flexible parts of 10 and 50, the shares are 5 and 25. Negative parts
    // weigh 0: a lone length of -20 growing by 80 takes the equal-share path, gets all 80 and is
    // 60 again.
    auto share = [&](qreal part) { return sum > 0 ? delta * std::max<qreal>(0, part) / sum : delta / count; };
    const qreal dMin = minFlexible ? share(minMargin) : 0;
    const qreal dLength = lengthFlexible ? share(length) : 0;
    const qreal dMax = maxFlexible ? share(maxMargin) : 0;
    minMargin += dMin;
    length += dLength;
    maxMargin += dMax;
}

QPointF toQtOf(const QWidget *widget, const QPointF &p)
{
    if (isFlippedWidget(widget))
        return p;
    return QPointF(p.x(), boundsHeightOf(widget) - p.y());
}

QPointF fromQtOf(const QWidget *widget, const QPointF &p)
{
    return toQtOf(widget, p); // the flip is its own inverse
}

} // namespace

// --- View ---------------------------------------------------------------------

View::View(QWidget *parent)
    : QWidget(parent)
    , m_laidOutSize(size())
    , m_expectedQtSize(size())
{
}

// The delegated constructor has already set the size members that setFrame reads. Overrides in a
// subclass are not yet in effect while this runs.
View::View(const QRectF &frame, QWidget *parent)
    : View(parent)
{
    setFrame(frame);
}

QRectF View::frame() const
{
    return frameOf(this);
}

void View::setFrame(const QRectF &frame)
{
    setFrameOf(this, frame);
}

void View::setFrameSize(const QSizeF &size)
{
    setFrameOf(this, QRectF(frame().topLeft(), size));
}

void View::setFrameOrigin(const QPointF &origin)
{
    setFrameOf(this, QRectF(origin, frame().size()));
}

// Taken from the frame rather than from Qt's size, so fractions survive and a size shrunk below 0
// shows here as negative.
QRectF View::bounds() const
{
    return QRectF(QPointF(0, 0), frame().size());
}

QList<QWidget *> View::subviews() const
{
    QList<QWidget *> views;
    // Dialogs and other windows can be children of a widget too; they are left out, since their
    // position is not counted in this view.
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow())
            views.append(widget);
    }
    return views;
}

QWidget *View::superview() const
{
    return isWindow() ? nullptr : parentWidget();
}

void View::addSubview(QWidget *view)
{
    if (!view)
        return;
    // The frame is read before the parent changes, as afterwards it would be worked out against
    // the new parent's height. The same numbers then apply in this view's coordinates.
    const QRectF frame = frameOf(view);
    view->setParent(this);
    setFrameOf(view, frame);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    view->show();
}

int View::autoresizingMask() const
{
    return autoresizingMaskOf(this);
}

void View::setAutoresizingMask(int mask)
{
    setAutoresizingMaskOf(this, mask);
}

void View::resizeSubviewsWithOldSize(const QSizeF &oldSize)
{
    const QSizeF newSize = bounds().size();
    for (QWidget *child : subviews()) {
        // bounds() already gives the new size here, but the children still stand where the old
        // height put them, so their frames are worked out from the old height.
        const QRectF old = frameWithParentHeight(child, oldSize.height());
        setFrameOf(child, autoresizedFrame(old, autoresizingMaskOf(child), oldSize, newSize));
    }
}

void View::frameSizeChanged(const QSizeF &oldSize, bool resizeSubviews)
{
    m_laidOutSize = bounds().size();
    if (oldSize == m_laidOutSize || !resizeSubviews)
        return;
    // With autoresizing off, a flipped view has nothing to do, because its children's Qt positions
    // already count from the top. An unflipped one must move them in Qt's terms to keep their
    // distance from the bottom.
    if (m_autoresizesSubviews) {
        resizeSubviewsWithOldSize(oldSize);
    } else if (!isFlipped() && oldSize.height() != m_laidOutSize.height()) {
        // Subviews keep their frames, which are counted from the bottom edge.
        for (QWidget *child : subviews())
            setFrameOf(child, frameWithParentHeight(child, oldSize.height()));
    }
}

void View::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The size came from placeWidget. setFrameOf lays out the subviews itself, and decoding wants
    // no layout, so reacting here would do it twice or wrongly.
    if (event->size() == m_expectedQtSize)
        return;
    // Qt resized the view by itself (a window resized by the user, a layout).
    m_expectedQtSize = event->size();
    const QSizeF oldSize = m_laidOutSize; // a copy: frameSizeChanged replaces the member
    frameSizeChanged(oldSize, true);
}

void View::setNeedsDisplay(bool needed)
{
    if (needed)
        update();
}

void View::setNeedsDisplayInRect(const QRectF &rect)
{
    // Grows outwards to whole pixels, so partly covered ones are repainted: 10.2 to 19.6 becomes
    // 10 to 20.
    update(toQt(rect).toAlignedRect());
}

QPointF View::convertPointToView(const QPointF &point, const QWidget *view) const
{
    return convertPoint(point, this, view);
}

QPointF View::convertPointFromView(const QPointF &point, const QWidget *view) const
{
    return convertPoint(point, view, this);
}

QRectF View::convertRectToView(const QRectF &rect, const QWidget *view) const
{
    return convertRect(rect, this, view);
}

QRectF View::convertRectFromView(const QRectF &rect, const QWidget *view) const
{
    return convertRect(rect, view, this);
}

QPointF View::toQt(const QPointF &point) const
{
    return toQtOf(this, point);
}

QRectF View::toQt(const QRectF &rect) const
{
    if (isFlipped())
        return rect;
    // The rectangle's upper edge becomes its Qt top: in a view 100 high, y 20 with height 30 gives
    // 100 - 20 - 30 = 50.
    return QRectF(rect.x(), bounds().height() - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF View::fromQt(const QPointF &point) const
{
    return fromQtOf(this, point);
}

QRectF View::fromQt(const QRectF &rect) const
{
    return toQt(rect); // the flip is its own inverse
}

// Rounding is done in window coordinates, because a view of fractional height has its origin
// between pixels. At a scale of 2, an edge at 10.3 is 20.6 device pixels, rounds to 21 and comes
// back as 10.5.
QRectF View::centerScanRect(const QRectF &rect) const
{
    const qreal s = mainScreenScaleFactor();
    const QRectF inWindow = convertRect(rect, this, nullptr);
    const qreal left = std::floor(inWindow.left() * s + 0.5) / s;
    const qreal right = std::floor(inWindow.right() * s + 0.5) / s;
    const qreal top = std::floor(inWindow.top() * s + 0.5) / s;
    const qreal bottom = std::floor(inWindow.bottom() * s + 0.5) / s;
    return convertRect(QRectF(QPointF(left, top), QPointF(right, bottom)), nullptr, this);
}

void View::drawRect(QPainter &, const QRectF &)
{
}

void View::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Together these map y to height - y. Text and images drawn directly would come out upside
    // down under this transform; drawImageUpright turns images back.
    if (!isFlipped()) {
        painter.translate(0, bounds().height());
        painter.scale(1, -1);
    }
    drawRect(painter, fromQt(QRectF(event->rect())));
}

// --- any widget -----------------------------------------------------------------

bool isFlippedWidget(const QWidget *widget)
{
    // The cast of a null pointer is null, so a null widget counts as flipped too.
    if (auto *view = qobject_cast<const View *>(widget))
        return view->isFlipped();
    return true;
}

QRectF frameOf(const QWidget *widget)
{
    if (!widget)
        return QRectF();
    const QWidget *parent = widget->isWindow() ? nullptr : widget->parentWidget();
    return frameWithParentHeight(widget, boundsHeightOf(parent));
}

void setFrameOf(QWidget *widget, const QRectF &frame)
{
    if (!widget)
        return;
    auto *view = qobject_cast<View *>(widget);
    if (!view) {
        placeWidget(widget, frame, nullptr);
        return;
    }
    // The old size must be read before placing, since bounds() follows the new frame afterwards.
    const QSizeF oldSize = view->bounds().size();
    view->m_laidOutSize = frame.size();
    placeWidget(widget, frame, &view->m_expectedQtSize);
    // Called directly instead of waiting for a resize event, which a hidden view does not get at
    // once and a tiny change never causes: at x 0, widths 100.2 and 100.4 both round to 100, yet
    // the subviews must follow.
    view->frameSizeChanged(oldSize, true);
}

void setFrameWhileDecoding(QWidget *widget, const QRectF &frame)
{
    if (!widget)
        return;
    auto *view = qobject_cast<View *>(widget);
    // Recording the decoded size makes the next real resize start from it, so the subviews' own
    // frames are adjusted by the right difference.
    if (view)
        view->m_laidOutSize = frame.size();
    placeWidget(widget, frame, view ? &view->m_expectedQtSize : nullptr);
}

int autoresizingMaskOf(const QWidget *widget)
{
    // A widget whose mask was never set has no such property, which reads as 0, NotSizable.
    return widget ? widget->property(kMaskProperty).toInt() : 0;
}

void setAutoresizingMaskOf(QWidget *widget, int mask)
{
    if (widget)
        widget->setProperty(kMaskProperty, mask);
}

QRectF autoresizedFrame(const QRectF &frame, int mask, const QSizeF &oldSize, const QSizeF &newSize)
{
    qreal x = frame.x();
    qreal w = frame.width();
    // The far margin only takes its share of the change and is not returned. For a superview going
    // from 100 to 145, with x 10, width 60 and width and right margin flexible, the 45 splits 30
    // to 15: the width becomes 90 and x stays 10.
    qreal right = oldSize.width() - frame.x() - frame.width();
    distribute(newSize.width() - oldSize.width(), x, mask & MinXMargin, w, mask & WidthSizable, right,
               mask & MaxXMargin);
    // y is the minimum edge in the superview's own coordinates, whichever way
    // they point, so the same rule serves flipped and unflipped superviews.
    qreal y = frame.y();
    qreal h = frame.height();
    qreal top = oldSize.height() - frame.y() - frame.height();
    distribute(newSize.height() - oldSize.height(), y, mask & MinYMargin, h, mask & HeightSizable, top,
               mask & MaxYMargin);
    // A size below 0 is kept (the widget shows as empty), so that growing
    // back gives the frame it had: cut to 0, it would come back larger.
    return QRectF(x, y, w, h);
}

QPointF convertPoint(const QPointF &point, const QWidget *from, const QWidget *to)
{
    // With no widget on either side there is no window to measure against, so the point is
    // returned as it is.
    if (!from && !to)
        return point;
    const QWidget *window = from ? from->window() : to->window();
    // Into the window's Qt coordinates.
    QPointF inWindow;
    if (from)
        inWindow = from->mapTo(window, toQtOf(from, point));
    else
        inWindow = QPointF(point.x(), window->height() - point.y());
    if (!to)
        return QPointF(inWindow.x(), window->height() - inWindow.y());
    // Widgets in different windows share only the screen, so the point goes through global
    // coordinates.
    if (to->window() != window) {
        const QPointF global = window->mapToGlobal(inWindow);
        return fromQtOf(to, to->mapFromGlobal(global));
    }
    return fromQtOf(to, to->mapFrom(window, inWindow));
}

QRectF convertRect(const QRectF &rect, const QWidget *from, const QWidget *to)
{
    const QPointF a = convertPoint(rect.topLeft(), from, to);
    const QPointF b = convertPoint(rect.bottomRight(), from, to);
    // A flip swaps the upper and lower corners: y 20 to 50 in a height of 100 maps to 80 and 50,
    // which normalizing puts back in order.
    return QRectF(a, b).normalized();
}

void drawImageUpright(QPainter &painter, const QRectF &rect, const QImage &image, const QRectF &source,
                      qreal opacity)
{
    const QRectF src = source.isNull() ? QRectF(image.rect()) : source;
    painter.save();
    // Multiplied with the painter's own opacity, so an image at 0.5 inside a half-transparent
    // drawing shows at 0.25.
    painter.setOpacity(painter.opacity() * opacity);
    // A negative vertical scale means y points up. The origin then moves to the rectangle's upper
    // edge and y is flipped back, so the image's first row lands there.
    if (painter.transform().m22() < 0) {
        painter.translate(rect.x(), rect.y() + rect.height());
        painter.scale(1, -1);
        painter.drawImage(QRectF(0, 0, rect.width(), rect.height()), image, src);
    } else {
        painter.drawImage(rect, image, src);
    }
    painter.restore();
}

qreal mainScreenScaleFactor()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QRectF qtRectToWindow(const QWidget *widget, const QRectF &rect)
{
    if (!widget)
        return rect;
    const QWidget *top = widget->window();
    const QPointF topLeft = QPointF(widget->mapTo(top, QPoint(0, 0))) + rect.topLeft();
    // In a window 400 high, a widget 50 from the top and a rectangle at y 10 with height 30 give
    // 400 - 60 - 30 = 310.
    return QRectF(topLeft.x(), top->height() - topLeft.y() - rect.height(), rect.width(), rect.height());
}

QRectF contentRectToWindow(const QAbstractScrollArea *area, const QRectF &visibleRect, const QRectF &rect)
{
    if (!area)
        return rect;
    // The scroll offset comes off first, giving viewport coordinates. The viewport is used rather
    // than the area because a frame or header can set it in from the area's corner.
    return qtRectToWindow(area->viewport(), rect.translated(-visibleRect.topLeft()));
}

QRectF windowRectToQt(const QWidget *widget, const QRectF &rect)
{
    if (!widget)
        return rect;
    const QWidget *top = widget->window();
    const QPointF origin(widget->mapTo(top, QPoint(0, 0)));
    // Undoes qtRectToWindow: with the same numbers, 400 - 310 - 30 - 50 gives back 10.
    return QRectF(rect.x() - origin.x(), top->height() - rect.y() - rect.height() - origin.y(), rect.width(),
                  rect.height());
}

QRectF windowRectToContent(const QAbstractScrollArea *area, const QRectF &visibleRect, const QRectF &rect)
{
    if (!area)
        return rect;
    // The steps of contentRectToWindow in reverse order: viewport coordinates first, then the
    // scroll offset added back.
    return windowRectToQt(area->viewport(), rect).translated(visibleRect.topLeft());
}

} // namespace platform::ui
