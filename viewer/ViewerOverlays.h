#pragma once
// The large view's two overlays over the main window (platform::ui::Overlay:
// the mouse goes through them; they remove themselves at the end).
//
// LargeImageViewAddToFavorites: 0.1 s after it is made the picture flies in
// a straight line to the Favourites row (0.5 s, 2.5 s with Shift), at 0.75
// opacity, growing to 1.5 times over the first half and shrinking to 0.01
// from just after it; the overlay goes 0.05 s before the end.
//
// LargeImageViewCancelAnimationView: drawn only inside the viewer's
// rectangle; 0.1 s after it is made the background fades over half the
// duration (0.35 s, 2.5 s with Shift) while the picture moves to the centre of
// the end rectangle, scaled to fit in it; 0.05 s before the end the overlay
// goes and the controller hears cancelAnimationEnded. Without a picture it
// ends at once and still reports.
//
// Rectangles are in window coordinates (origin bottom left). Every delay has
// the overlay as its context, so a window closed meanwhile leaves nothing.
#include "platform/ui/Overlay.h"

#include <QImage>
#include <QPointer>
#include <QVariantAnimation>


namespace viewer {

class LargeImageViewController;

class ViewerOverlay : public platform::ui::Overlay {
    Q_OBJECT
public:
    static constexpr int kStartDelayMs = 100;
    static constexpr int kEndEarlyMs = 50;

    void setImage(const QImage &image, const QRectF &startRect, const QRectF &endRect);
    const QImage &image() const { return m_image; }
    QRectF startRect() const { return m_startRect; }
    QRectF endRect() const { return m_endRect; }

    // The flight, once started: its length, and its animations (null until
    // they start).
    int durationMs() const { return m_durationMs; }
    int releaseAtMs() const { return m_releaseAtMs; }
    QVariantAnimation *positionAnimation() const { return m_position; }
    // Where the picture is drawn now, and its opacity.
    virtual QRectF currentPictureRect() const = 0;
    qreal pictureOpacity() const { return m_pictureOpacity; }

protected:
    using platform::ui::Overlay::Overlay;
    QVariantAnimation *animate(qreal from, qreal to, int durationMs, QEasingCurve curve);
    static qreal valueOf(const QVariantAnimation *animation, qreal fallback);

    QImage m_image;
    QRectF m_startRect;
    QRectF m_endRect;
    int m_durationMs = 0;
    int m_releaseAtMs = -1;
    qreal m_pictureOpacity = 1.0;
    QPointer<QVariantAnimation> m_position;
};

class LargeImageViewAddToFavorites : public ViewerOverlay {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 500;
    static constexpr int kSlowDurationMs = 2500;
    static constexpr qreal kOpacity = 0.75;
    static constexpr qreal kLargestScale = 1.5;
    static constexpr qreal kSmallestScale = 0.01;

    explicit LargeImageViewAddToFavorites(QWidget *window);

    void startAnimationAndRelease();
    // The point the picture flies to.
    QPointF target() const;
    int shrinkStartMs() const { return m_shrinkStartMs; }
    QVariantAnimation *growAnimation() const { return m_grow; }
    QVariantAnimation *shrinkAnimation() const { return m_shrink; }
    QRectF currentPictureRect() const override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    void startAnim();
    void shrinkLayersWithDuration(int durationMs);

    int m_shrinkStartMs = -1;
    QPointer<QVariantAnimation> m_grow;
    QPointer<QVariantAnimation> m_shrink;
};

class LargeImageViewCancelAnimationView : public ViewerOverlay {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 350;
    static constexpr int kSlowDurationMs = 2500;

    explicit LargeImageViewCancelAnimationView(QWidget *window);

    void setBgColor(const QColor &color) { m_backgroundColor = color; }
    void setDelegate(LargeImageViewController *delegate) { m_delegate = delegate; }
    // Nothing is drawn outside this rectangle (the viewer's).
    void setClip(const QRectF &rect) { m_clip = rect; }
    QRectF clip() const { return m_clip; }

    void startAnimationAndRelease();
    qreal backgroundOpacity() const;
    QVariantAnimation *backgroundAnimation() const { return m_background; }
    QVariantAnimation *scaleAnimation() const { return m_scale; }
    qreal endScale() const;
    QRectF currentPictureRect() const override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    void startAnim();
    void endItAll();

    QColor m_backgroundColor = Qt::black;
    QRectF m_clip;
    QPointer<LargeImageViewController> m_delegate;
    QPointer<QVariantAnimation> m_background;
    QPointer<QVariantAnimation> m_scale;
    bool m_ended = false;
};

} // namespace viewer
