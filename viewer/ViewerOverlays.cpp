/*
 * Flies a picture from its start rectangle towards its end rectangle and takes the overlay away
 * just before the flight would finish. Both overlays run in the same order: setImage fills the
 * shared fields, startAnimationAndRelease waits, and startAnim creates the animations and
 * schedules the removal. No position is stored per frame: a change of an animated value asks for a
 * repaint, and drawRect works out the rectangle from the current values, or from fallbacks while
 * the animations are null.
 */
#include "viewer/ViewerOverlays.h"

#include "viewer/LargeImageViewController.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/Modifiers.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace viewer {

namespace {

// Where the picture flies to, from the Favourites row's middle: its icon.
constexpr qreal kTargetOffsetX = -10;
constexpr qreal kTargetOffsetY = 14;

bool slowed()
{
    return platform::ui::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

QRectF centredRect(const QPointF &centre, const QSizeF &size)
{
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

} // namespace

// ---- shared ------------------------------------------------------------------

void ViewerOverlay::setImage(const QImage &image, const QRectF &startRect, const QRectF &endRect)
{
    m_image = image;
    m_startRect = startRect;
    m_endRect = endRect;
}

// The animation is a child of the overlay and is kept after it finishes, since start() deletes
// nothing by default. Its current value then stays at the end value, so the grow animation goes on
// giving 1.5 until the shrink begins.
QVariantAnimation *ViewerOverlay::animate(qreal from, qreal to, int durationMs, QEasingCurve curve)
{
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(std::max(durationMs, 1));
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    animation->start();
    return animation;
}

qreal ViewerOverlay::valueOf(const QVariantAnimation *animation, qreal fallback)
{
    return animation ? animation->currentValue().toReal() : fallback;
}

// ---- add to favourites -----------------------------------------------------------

LargeImageViewAddToFavorites::LargeImageViewAddToFavorites(QWidget *window)
    : ViewerOverlay(window)
{
}

// With y pointing up, the offsets go left and up: an end rectangle centred at (100, 300) gives the
// target (90, 314).
QPointF LargeImageViewAddToFavorites::target() const
{
    return QPointF(m_endRect.center().x() + kTargetOffsetX, m_endRect.center().y() + kTargetOffsetY);
}

void LargeImageViewAddToFavorites::startAnimationAndRelease()
{
    update();
    platform::ui::performAfterDelay(this, kStartDelayMs, [this] { startAnim(); });
}

void LargeImageViewAddToFavorites::startAnim()
{
    // Shift is read here, after the start delay, so what counts is whether it is held when the
    // flight begins.
    m_durationMs = slowed() ? kSlowDurationMs : kDurationMs;
    // The flying picture casts no shadow on this system.
    m_pictureOpacity = kOpacity;
    m_position = animate(0.0, 1.0, m_durationMs, QEasingCurve::Linear);
    // At 500 ms the growth takes 250 ms, the shrink starts at 260 ms and would last 240 ms, and
    // the overlay goes at 450 ms, before the smallest scale is reached.
    m_grow = animate(1.0, kLargestScale, m_durationMs / 2, QEasingCurve::InOutQuad);
    m_shrinkStartMs = m_durationMs / 2 + 10;
    m_releaseAtMs = m_durationMs - kEndEarlyMs;
    const int duration = m_durationMs;
    platform::ui::performAfterDelay(this, m_shrinkStartMs, [this, duration] { shrinkLayersWithDuration(duration); });
    platform::ui::performAfterDelay(this, m_releaseAtMs, [this] {
        hide();
        release();
    });
    update();
}

void LargeImageViewAddToFavorites::shrinkLayersWithDuration(int durationMs)
{
    m_shrink = animate(kLargestScale, kSmallestScale, durationMs / 2 - 10, QEasingCurve::InOutQuad);
}

QRectF LargeImageViewAddToFavorites::currentPictureRect() const
{
    const qreal t = valueOf(m_position, 0.0);
    const QPointF from = m_startRect.center();
    const QPointF centre = from + (target() - from) * t;
    // Once the shrink exists it alone sets the scale; the finished growth is no longer read.
    const qreal scale = m_shrink ? valueOf(m_shrink, kSmallestScale) : valueOf(m_grow, 1.0);
    return centredRect(centre, m_startRect.size() * scale);
}

void LargeImageViewAddToFavorites::drawRect(QPainter &painter, const QRectF &)
{
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    platform::ui::drawImageUpright(painter, currentPictureRect(), m_image, QRectF(), m_pictureOpacity);
}

// ---- closing -------------------------------------------------------------------

LargeImageViewCancelAnimationView::LargeImageViewCancelAnimationView(QWidget *window)
    : ViewerOverlay(window)
{
}

void LargeImageViewCancelAnimationView::startAnimationAndRelease()
{
    // This path is synchronous: the delegate is called before the method returns, so it has to be
    // set beforehand.
    if (m_image.isNull()) {
        endItAll();
        return;
    }
    update();
    platform::ui::performAfterDelay(this, kStartDelayMs, [this] { startAnim(); });
}

void LargeImageViewCancelAnimationView::startAnim()
{
    m_durationMs = slowed() ? kSlowDurationMs : kDurationMs;
    // At 350 ms the background is gone after 175 ms, while position and scale run on until the
    // release at 300 ms.
    m_background = animate(1.0, 0.0, m_durationMs / 2, QEasingCurve::Linear);
    m_position = animate(0.0, 1.0, m_durationMs, QEasingCurve::InOutQuad);
    m_scale = animate(1.0, endScale(), m_durationMs, QEasingCurve::InOutQuad);
    m_releaseAtMs = m_durationMs - kEndEarlyMs;
    platform::ui::performAfterDelay(this, m_releaseAtMs, [this] { endItAll(); });
    update();
}

// The smaller ratio wins, so the picture keeps its proportions: 800 x 600 into 200 x 100 gives
// min(0.25, 0.167), about 133 x 100. An empty start rectangle would divide by zero and keeps scale
// 1.
qreal LargeImageViewCancelAnimationView::endScale() const
{
    if (m_startRect.width() <= 0 || m_startRect.height() <= 0)
        return 1.0;
    return std::min(m_endRect.width() / m_startRect.width(), m_endRect.height() / m_startRect.height());
}

qreal LargeImageViewCancelAnimationView::backgroundOpacity() const
{
    return valueOf(m_background, 1.0);
}

QRectF LargeImageViewCancelAnimationView::currentPictureRect() const
{
    const qreal t = valueOf(m_position, 0.0);
    const QPointF from = m_startRect.center();
    const QPointF centre = from + (m_endRect.center() - from) * t;
    return centredRect(centre, m_startRect.size() * valueOf(m_scale, 1.0));
}

void LargeImageViewCancelAnimationView::endItAll()
{
    // The flag lets the end run once, so the delegate hears of it at most once.
    if (m_ended)
        return;
    m_ended = true;
    hide();
    release();
    // The delegate is held weakly and reads as null if the controller was destroyed during the
    // flight.
    if (m_delegate)
        m_delegate->cancelAnimationEnded();
}

void LargeImageViewCancelAnimationView::drawRect(QPainter &painter, const QRectF &)
{
    if (m_ended)
        return;
    painter.setClipRect(m_clip);
    QColor background = m_backgroundColor;
    // The fade multiplies the colour's own alpha: a background at 0.5 is drawn at 0.25 halfway
    // through.
    background.setAlphaF(background.alphaF() * backgroundOpacity());
    painter.fillRect(m_clip, background);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    platform::ui::drawImageUpright(painter, currentPictureRect(), m_image);
}

} // namespace viewer
