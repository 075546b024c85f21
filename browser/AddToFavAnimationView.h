#pragma once
// Photos flying from their cells in the grid to the source-list row that
// received them (favourites, a set, a group, a gallery): each grows on the way
// and shrinks into the row. The view is an overlay over the window, so the
// mouse goes through it to the window below; it removes itself at the end.
//
// The owner makes it over the main window, hands over the photos, their cells'
// frames (in the grid's content coordinates), the row's rectangle (in window
// coordinates) and the browser that shows the photos, and starts it.
#include "browser/ImagesViewController.h"
#include "platform/ui/Overlay.h"

#include <QImage>
#include <QPointer>

class QVariantAnimation;

namespace browser {

class AddToFavAnimationView : public platform::ui::Overlay {
    Q_OBJECT
public:
    // The flight's length, and while Shift is held.
    static constexpr int kDurationMs = 500;
    static constexpr int kSlowDurationMs = 5000;
    // The picture leaves the cell's caption out.
    static constexpr int kCaptionHeight = 36;
    static constexpr qreal kOpacity = 0.75;
    static constexpr qreal kLargestScale = 3.0;
    static constexpr qreal kSmallestScale = 0.01;

    explicit AddToFavAnimationView(QWidget *window);
    ~AddToFavAnimationView() override;

    void addPhotosForAnimation(const Photos &photos);
    void addPhotoRects(const QList<QRect> &rects);
    void setRectForOurRow(const QRectF &rect);
    void setImageBrowserViewReference(ImagesViewController *controller);
    // Makes the pictures and starts the flight 0.01 s later; the view goes
    // away by itself at the end.
    void startAnimationAndRelease();

    // One picture on its way, in window coordinates.
    struct Flyer {
        QImage picture;
        QSizeF size;  // the cell's width by its height less the caption
        QPointF from; // the cell's centre
    };
    const QList<Flyer> &flyers() const { return m_flyers; }
    QPointF target() const;
    // The flight's state: its length (0 until it starts), the moment of the
    // shrink and of the release after the start of the flight (-1 until
    // scheduled), and the animations that run (null until they start).
    int durationMs() const { return m_durationMs; }
    int shrinkStartMs() const { return m_shrinkStartMs; }
    int releaseAtMs() const { return m_releaseAtMs; }
    QVariantAnimation *positionAnimation() const { return m_position; }
    QVariantAnimation *growAnimation() const { return m_grow; }
    QVariantAnimation *shrinkAnimation() const { return m_shrink; }
    // Where a picture is drawn now (window coordinates).
    QRectF currentRectOf(const Flyer &flyer) const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    void animateItAll();
    void shrinkLayersWithDuration(int durationMs);
    QVariantAnimation *animate(qreal from, qreal to, int durationMs);
    qreal currentScale() const;

    Photos m_photos;
    QList<QRect> m_rects;
    QRectF m_selRect;
    QPointer<ImagesViewController> m_reference;
    QList<Flyer> m_flyers;
    bool m_started = false;
    int m_durationMs = 0;
    int m_shrinkStartMs = -1;
    int m_releaseAtMs = -1;
    qreal m_opacity = 1.0;
    QVariantAnimation *m_position = nullptr;
    QVariantAnimation *m_grow = nullptr;
    QVariantAnimation *m_shrink = nullptr;
};

} // namespace browser
