/*
 * Computes and paints a progress bar from a pair of lengths. The setters store their values and
 * call the change callback, if one is set; nothing is painted until the holder calls draw(), which
 * works the fill out afresh from the current lengths.
 */
#include "viewer/ProgressIndicatorLayer.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace viewer {

namespace {
constexpr qreal kFrameInset = 2;
constexpr qreal kFrameRadius = 10;
constexpr qreal kFrameLine = 2;
constexpr qreal kFillInset = 3;
constexpr qreal kFillRadius = 5;
constexpr qreal kFrameGrey = 0.584;
constexpr qreal kFillGrey = 0.333;
} // namespace

void ProgressIndicatorLayer::setCompleteLength(qint64 total, qint64 current)
{
    m_total = total;
    m_current = current;
    if (m_changed)
        m_changed();
}

void ProgressIndicatorLayer::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    if (m_changed)
        m_changed();
}

// Inset by 2 on each side, the frame is 208 by 18 with its corner at (2, 2).
QRectF ProgressIndicatorLayer::frameRect() const
{
    return QRectF(kFrameInset, kFrameInset, kWidth - 2 * kFrameInset, kHeight - 2 * kFrameInset);
}

QRectF ProgressIndicatorLayer::fillRect() const
{
    QRectF fill = frameRect().adjusted(kFillInset, kFillInset, -kFillInset, -kFillInset);
    // Returning here also keeps the division below from a zero total and the clamp from an upper
    // bound under 0.
    if (m_total <= 0) {
        fill.setWidth(0);
        return fill;
    }
    const qint64 current = std::clamp<qint64>(m_current, 0, m_total);
    // The full fill is 202 wide, so 50 of 200 gives 50.5.
    fill.setWidth(fill.width() * qreal(current) / qreal(m_total));
    return fill;
}

void ProgressIndicatorLayer::draw(QPainter &painter, const QPointF &origin, qreal opacity) const
{
    const qreal alpha = opacity * m_opacity;
    if (alpha <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies the opacity the painter already has, so a fade set by the caller carries through.
    painter.setOpacity(painter.opacity() * alpha);
    painter.translate(origin);
    QPen pen(QColor::fromRgbF(kFrameGrey, kFrameGrey, kFrameGrey));
    pen.setWidthF(kFrameLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frameRect(), kFrameRadius, kFrameRadius);
    const QRectF fill = fillRect();
    if (fill.width() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(kFillGrey, kFillGrey, kFillGrey));
        // A fill 4 wide gets a horizontal radius of 2 instead of 5.
        painter.drawRoundedRect(fill, std::min(kFillRadius, fill.width() / 2), kFillRadius);
    }
    painter.restore();
}

} // namespace viewer
