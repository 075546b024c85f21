/*
 * Turns input into one of two outcomes: a page step through turn(), or leaving through
 * cancelOperation(). The pages and the active index belong to PagedPhotoView; the delegate hears
 * of a turn once the index has moved. Leaving lets the delegate go at once and calls it a little
 * later, so from then on a turn still moves the pages but is reported to no one.
 */
#include "viewer/FullScreenView.h"

#include "viewer/LargeImageView.h"
#include "platform/ui/Deferred.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace viewer {

FullScreenView::FullScreenView(QWidget *parent)
    : PagedPhotoView(true, parent)
{
}

void FullScreenView::setPhotos(const Photos &photos, qint64 index)
{
    setMouseTracking(true);
    buildPages(photos, index);
    if (FullScreenViewDelegate *d = m_delegate.get())
        d->canDownloadPhoto(true);
    m_awoke = true;
}

void FullScreenView::pageTurnWillStart()
{
    if (FullScreenViewDelegate *d = m_delegate.get())
        d->canDownloadPhoto(true);
}

QRectF FullScreenView::imageRect() const
{
    // With no active page the rectangle is empty, and page() is not called with an index outside
    // the list.
    if (m_activeIndex < 0 || m_activeIndex >= count())
        return {};
    const PhotoPage &p = page(int(m_activeIndex));
    return QRectF(p.position, p.bounds);
}

void FullScreenView::turn(int step)
{
    // With five photos, a step of 1 from index 4 gives 5 and a step of -1 from index 0 gives -1:
    // both bounce and leave the index alone.
    const qint64 target = m_activeIndex + step;
    if (target < 0) {
        showLeftBounceEffect();
    } else if (target >= count()) {
        showRightBounceEffect();
    } else {
        setActiveIndex(target);
        if (FullScreenViewDelegate *d = m_delegate.get())
            d->indexChangedToPhoto(activePhoto());
    }
    // Looked up afresh, since the call above may have let the delegate go. The key report is sent
    // after a bounce too, and for wheel, swipe and button turns alike.
    FullScreenViewDelegate *d = m_delegate.get();
    LargeImageViewControllerDelegate *app = d ? d->delegate() : nullptr;
    if (app && app->respondsTo(ViewerMessage::KeyWasPressed))
        app->largeImageViewControllerKeyWasPressed(m_activeIndex);
}

void FullScreenView::wasClickedOnLeft()
{
    turn(-1);
}

void FullScreenView::wasClickedOnRight()
{
    turn(1);
}

void FullScreenView::cancelOperation()
{
    pauseAllMovies();
    if (m_isClosingDownFullscreen)
        return;
    // Asked before the closing flag is set: after a refusal the view stays open with its delegate,
    // and a later call asks again.
    if (FullScreenViewDelegate *asked = m_delegate.get(); asked && !asked->fullScreenMayClose())
        return;
    m_isClosingDownFullscreen = true;
    // The copy carries the delegate to the delayed call after the member is cleared; if the
    // delegate dies within the delay, nothing is called.
    platform::WeakRef<FullScreenViewDelegate> d = m_delegate;
    m_delegate = nullptr;
    if (!d)
        return;
    platform::ui::performAfterDelay(d->liveness(), kCloseDelayMs, [d] {
        if (d)
            d->closeDownFullScreen();
    });
}

void FullScreenView::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->key() == Qt::Key_Right)
        wasClickedOnRight();
    else if (event->key() == Qt::Key_Left)
        wasClickedOnLeft();
    else
        cancelOperation();
}

void FullScreenView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const qreal dx = horizontalWheelDelta(event);
    if (dx < 0)
        wasClickedOnRight();
    else if (dx > 0)
        wasClickedOnLeft();
}

void FullScreenView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    cancelOperation();
}

void FullScreenView::mouseMoveEvent(QMouseEvent *event)
{
    if (FullScreenViewDelegate *d = m_delegate.get())
        d->fullScreenViewMouseMoved(event);
}

bool FullScreenView::handleGesture(QEvent *event)
{
    const QPointF delta = swipeDelta(event);
    // No swipe in this event: event() then hands it to the base class.
    if (delta.isNull())
        return false;
    if (delta.x() > 0)
        wasClickedOnLeft();
    else if (delta.x() < 0)
        wasClickedOnRight();
    // Independent of the sideways test, so a slanting swipe can turn the page and ask for the
    // download as well.
    if (delta.y() < 0) {
        FullScreenViewDelegate *d = m_delegate.get();
        if (LargeImageViewControllerDelegate *app = d ? d->delegate() : nullptr)
            app->fullscreenWantsToDownload();
    }
    return true;
}

bool FullScreenView::event(QEvent *event)
{
    if (handleGesture(event)) {
        event->accept();
        return true;
    }
    return PagedPhotoView::event(event);
}

} // namespace viewer
