/*
 * Draws pictures that fly from their grid cells to one row, on an overlay. The setters only store
 * their input; startAnimationAndRelease() turns it into flyers, so they have to be called before
 * it. From there timers carry the flight: animateItAll() starts the movement and the growth, a
 * second delay starts the shrink and a third releases the view. Ticks of the animations only ask
 * for a repaint, and drawRect() works out each box afresh from their current values.
 */
#include "browser/AddToFavAnimationView.h"

#include "client/GenerallyAccessible.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/Modifiers.h"

#include <QPainter>
#include <QVariantAnimation>

namespace browser {

namespace {

// Where a picture's centre sits relative to the cell's centre: the cell's
// picture box is not quite centred in the cell.
constexpr qreal kCorrectionX = -0.6;
constexpr qreal kCorrectionY = -0.3;
// The point the pictures fly to, from the row's middle: the row's icon.
constexpr qreal kTargetOffsetX = -10;
constexpr qreal kTargetOffsetY = 14;

} // namespace

AddToFavAnimationView::AddToFavAnimationView(QWidget *window)
    : platform::ui::Overlay(window)
{
}

AddToFavAnimationView::~AddToFavAnimationView() = default;

void AddToFavAnimationView::addPhotosForAnimation(const Photos &photos)
{
    m_photos = photos;
}

void AddToFavAnimationView::addPhotoRects(const QList<QRect> &rects)
{
    m_rects = rects;
}

void AddToFavAnimationView::setRectForOurRow(const QRectF &rect)
{
    m_selRect = rect;
}

void AddToFavAnimationView::setImageBrowserViewReference(ImagesViewController *controller)
{
    m_reference = controller;
}

// A row centred at (100, 200) gives the point (90, 214). It is read again at each repaint, in the
// same window coordinates as the flyers' starting points.
QPointF AddToFavAnimationView::target() const
{
    return QPointF(m_selRect.center().x() + kTargetOffsetX, m_selRect.center().y() + kTargetOffsetY);
}

void AddToFavAnimationView::startAnimationAndRelease()
{
    // A second call would append the same flyers again and schedule a second flight.
    if (m_started)
        return;
    m_started = true;
    // The reference turns null if the controller is destroyed first; without a grid the cells are
    // taken as window coordinates unchanged.
    ImageBrowserViewWithKeyDownDelegate *grid = m_reference ? m_reference->browserView() : nullptr;
    // A photo without a rectangle has nowhere to start from: the photos and
    // rectangles are paired as far as both go.
    const qsizetype count = std::min(m_photos.size(), m_rects.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Photo &photo = m_photos.at(i);
        // Skipping leaves the index in step, so later photos keep their own rectangles.
        if (!photo)
            continue;
        const QString path = GenerallyAccessible::fittingImagePathOfPhoto(photo);
        if (path.isEmpty())
            continue; // no cached picture: this one does not fly
        QImage picture(path);
        if (picture.isNull())
            continue;
        const QRectF cell = m_rects.at(i);
        const QRectF inWindow = grid ? platform::ui::contentRectToWindow(grid, grid->visibleRect(), cell) : cell;
        Flyer flyer;
        flyer.picture = std::move(picture);
        // A cell of 100 by 120 gives a box of 100 by 84. A cell no taller than the caption gives
        // height 0, which drawRect() passes over.
        flyer.size = QSizeF(cell.width(), std::max<qreal>(0, cell.height() - kCaptionHeight));
        flyer.from = inWindow.center() + QPointF(kCorrectionX, kCorrectionY);
        m_flyers.append(std::move(flyer));
    }
    update();
    // Until this delay ends the flyers are painted at rest: position 0, scale 1 and the initial
    // opacity.
    platform::ui::performAfterDelay(this, 10, [this] { animateItAll(); });
}

QVariantAnimation *AddToFavAnimationView::animate(qreal from, qreal to, int durationMs)
{
    // The view owns the animation, which is not deleted when it stops, so the stored pointers stay
    // valid and go on giving the end value.
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(std::max(durationMs, 1));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    animation->start();
    return animation;
}

void AddToFavAnimationView::animateItAll()
{
    const bool slow = platform::ui::keyboardModifiers().testFlag(Qt::ShiftModifier);
    m_durationMs = slow ? kSlowDurationMs : kDurationMs;
    // The system answers no to the version tests here, so the pictures cast
    // no shadow on the way.
    m_opacity = kOpacity;
    m_position = animate(0.0, 1.0, m_durationMs);
    // With 500 ms the growth takes 250, the shrink runs from 260 to 500 and the release comes at
    // 450. With Shift held, the same sums on 5000 ms give 2500, 2510 to 5000, and 4950.
    m_grow = animate(1.0, kLargestScale, m_durationMs / 2);
    m_shrinkStartMs = m_durationMs / 2 + 10;
    m_releaseAtMs = m_durationMs - 50;
    const int duration = m_durationMs;
    platform::ui::performAfterDelay(this, m_shrinkStartMs, [this, duration] { shrinkLayersWithDuration(duration); });
    platform::ui::performAfterDelay(this, m_releaseAtMs, [this] { release(); });
    update();
}

void AddToFavAnimationView::shrinkLayersWithDuration(int durationMs)
{
    // Starts from the scale the growth ended on, so the size does not jump.
    m_shrink = animate(kLargestScale, kSmallestScale, durationMs / 2 - 10);
}

qreal AddToFavAnimationView::currentScale() const
{
    // The shrink has to be asked first: m_grow stays set after it finishes and would hold the
    // largest scale. That held value also covers the 10 ms between the two.
    if (m_shrink)
        return m_shrink->currentValue().toReal();
    if (m_grow)
        return m_grow->currentValue().toReal();
    return 1.0;
}

QRectF AddToFavAnimationView::currentRectOf(const Flyer &flyer) const
{
    const qreal t = m_position ? m_position->currentValue().toReal() : 0.0;
    const QPointF centre = flyer.from + (target() - flyer.from) * t;
    const QSizeF size = flyer.size * currentScale();
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void AddToFavAnimationView::drawRect(QPainter &painter, const QRectF &)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Flyer &flyer : m_flyers) {
        const QRectF box = currentRectOf(flyer);
        if (box.isEmpty())
            continue;
        // The picture keeps its proportions inside its box.
        const QSizeF fitted = QSizeF(flyer.picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
        // A picture of 400 by 200 in a box of 100 by 84 is drawn 100 by 50, with 17 left free
        // above and below.
        const QRectF drawn(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                           fitted.width(), fitted.height());
        platform::ui::drawImageUpright(painter, drawn, flyer.picture, QRectF(), m_opacity);
    }
}

} // namespace browser
