/*
 * Brings the view up from its interface file, passes its events on to a delegate that may have
 * gone or may not answer a message, and closes it under an overlay. The widgets are held through
 * QPointer, so after a failed load the calls that need the view do nothing or return a default. On
 * closing, the overlay starts first; setViewHidden follows after a short delay and detaches the
 * top widget, which the destructor then deletes.
 */
#include "viewer/LargeImageViewController.h"

#include "viewer/ViewerOverlays.h"
#include "viewer/SmallViews.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"

namespace viewer {

LargeImageViewController::LargeImageViewController(LargeImageViewControllerDelegate *delegate, QString *error)
    : m_delegate(delegate)
{
    BlackView::registerKeyedClass();
    LargeImageView::registerKeyedClass();
    std::unique_ptr<platform::ui::Interface> loaded =
        platform::ui::loadNamedInterface(QStringLiteral("largeImageView"), this, error);
    // A file that loads without connecting the view outlet counts as a failure too. The loader's
    // own message is kept, and m_view and m_top stay null.
    if (!loaded || !m_viewOutlet) {
        if (error && error->isEmpty())
            *error = QStringLiteral("largeImageView: no view");
        return;
    }
    loaded->releaseTopLevelObjects();
    // Climbs from the backdrop, or from the view without one, to the widget that has no parent;
    // deleting that one takes the whole tree with it.
    QWidget *top = m_backdropOutlet ? static_cast<QWidget *>(m_backdropOutlet) : m_viewOutlet;
    while (top->parentWidget())
        top = top->parentWidget();
    m_top = top;
    // The other parentless objects are adopted here so that they go with the controller; top is
    // left out because m_top and the destructor look after it.
    for (QObject *object : loaded->topLevelObjects())
        if (object != top && !object->parent())
            object->setParent(this);
    m_view = m_viewOutlet;
    m_view->setDelegate(this);
}

LargeImageViewController::~LargeImageViewController()
{
    // The view forgets its delegate first, so nothing it does while being destroyed can call into
    // a half-destroyed controller.
    if (m_view)
        m_view->setDelegate(nullptr);
    delete m_top.data();
}

QWidget *LargeImageViewController::topView() const
{
    return m_top;
}

void LargeImageViewController::setMenuMode(qint64 mode)
{
    if (m_view)
        m_view->setMenuMode(mode);
}

void LargeImageViewController::setPhotos(const Photos &photos, qint64 index)
{
    if (!m_view)
        return;
    m_view->setImages(photos, index);
    m_view->setFocus(Qt::OtherFocusReason);
}

qint64 LargeImageViewController::activeIndex() const
{
    return m_view ? m_view->activeIndex() : 0;
}

bool LargeImageViewController::isCancelling() const
{
    return m_view && m_view->isCancelling();
}

void LargeImageViewController::keyWasPressed(qint64 index)
{
    LargeImageViewControllerDelegate *d = m_delegate.get();
    if (d && d->respondsTo(ViewerMessage::KeyWasPressed))
        d->largeImageViewControllerKeyWasPressed(index);
}

void LargeImageViewController::largeImageViewCanceled()
{
    LargeImageViewControllerDelegate *d = m_delegate.get();
    if (d && d->respondsTo(ViewerMessage::Canceled))
        d->largeImageViewControllerCanceled();
}

void LargeImageViewController::setViewHidden()
{
    LargeImageViewControllerDelegate *d = m_delegate.get();
    if (d && d->respondsTo(ViewerMessage::ShowCurrentBrowser))
        d->showcurrentbrowserviewcontrollerhideno();
    if (m_top) {
        // Once detached, no parent window deletes the widget any more, so that falls to the
        // destructor.
        m_top->hide();
        m_top->setParent(nullptr);
    }
}

void LargeImageViewController::cancelAnimationEnded()
{
    LargeImageViewControllerDelegate *d = m_delegate.get();
    if (d && d->respondsTo(ViewerMessage::CancelAnimationEnded))
        d->cancelAnimationEnded();
}

QRectF LargeImageViewController::shownPictureRect(const QImage &picture) const
{
    // Callers check m_view first. A 1600 by 900 picture in an 800 by 600 view is fitted to 800 by
    // 450 and placed at (0, 75).
    const QRectF viewBounds = m_view->bounds();
    const QSizeF fitted = aspectFit(QSizeF(picture.size()), viewBounds.size());
    const QRectF inView(viewBounds.center().x() - fitted.width() / 2, viewBounds.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    return m_view->convertRectToView(inView, nullptr);
}

void LargeImageViewController::showAddToFavoritesAnimationWithFavoritesRect(const QRectF &favoritesRect)
{
    if (!m_view || !m_view->window())
        return;
    QWidget *window = m_view->window();
    const QImage picture = m_view->image();
    auto *overlay = new LargeImageViewAddToFavorites(window);
    overlay->setImage(picture, shownPictureRect(picture), favoritesRect);
    overlay->startAnimationAndRelease();
}

void LargeImageViewController::showCloseAnimationAndReleaseForRect(const QRectF &cellRect)
{
    if (!m_view || !m_view->window())
        return;
    QWidget *window = m_view->window();
    const QImage picture = m_view->image();
    const QRectF viewBounds = m_view->bounds();
    auto *overlay = new LargeImageViewCancelAnimationView(window);
    overlay->setClip(m_view->convertRectToView(viewBounds, nullptr));
    overlay->setBgColor(m_view->bgColor());
    overlay->setDelegate(this);
    // Trims 20 from both ends of the cell's height: a cell at y 200, 190 high, gives an end
    // rectangle at y 220, 150 high.
    const QRectF end(cellRect.x(), cellRect.y() + 20, cellRect.width(), cellRect.height() - 40);
    overlay->setImage(picture, shownPictureRect(picture), end);
    overlay->startAnimationAndRelease();
    // On the controller: the view goes even when the overlay ended at once.
    platform::ui::performAfterDelay(this, kHideDelayMs, [this] { setViewHidden(); });
}

} // namespace viewer
