#pragma once
// The progress bar under a viewer's loading caption: 212 by 22 points, a grey
// rounded frame and a dark fill as wide as the loaded share of the inner
// width. It is drawn by the view that holds it; a new pair of lengths asks
// that view to redraw at once (no fade, no slide).
#include <QRectF>
#include <functional>

class QPainter;

namespace viewer {

class ProgressIndicatorLayer {
public:
    static constexpr qreal kWidth = 212;
    static constexpr qreal kHeight = 22;

    QRectF bounds() const { return QRectF(0, 0, kWidth, kHeight); }

    void setCompleteLength(qint64 total, qint64 current);
    qint64 totalLength() const { return m_total; }
    qint64 currentLength() const { return m_current; }

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    // Called whenever the bar must be drawn again.
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

    // The outer frame and the fill, in the bar's own coordinates. A total of
    // 0 or less fills nothing; the current length is clamped to 0..total.
    QRectF frameRect() const;
    QRectF fillRect() const;

    // Draws at `origin` (the bar's lower-left corner in the painter's
    // coordinates), with the bar's opacity times `opacity`.
    void draw(QPainter &painter, const QPointF &origin, qreal opacity = 1.0) const;

private:
    qint64 m_total = 0;
    qint64 m_current = 0;
    qreal m_opacity = 1.0;
    std::function<void()> m_changed;
};

} // namespace viewer
