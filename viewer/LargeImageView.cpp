/*
 * Turns keys, wheel, swipes, clicks and menu commands into page turns, a close, or calls on the
 * application controller. Arrow keys and swipes do not page here: they are passed to the
 * controller found through the delegate, while the wheel and the doGo methods turn the page
 * directly and then report it. Delegate and controller are held weakly and checked at each use,
 * since either may be gone by the time an event or a menu command arrives. Closing by click or
 * Space goes through cancelOperation, which notifies the delegate at most once.
 */
#include "viewer/LargeImageView.h"

#include "client/GRVflickrPhoto.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/Menus.h"
#include "platform/ui/NamedImage.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

namespace viewer {

namespace {

// In notches: an angle delta of 12 gives exactly 0.1 and turns nothing, 13 turns a page.
constexpr qreal kWheelThreshold = 0.1;

// An empty actionName makes a visible but disabled row with no handler; this is how callers show a
// command that does not apply to the photo. The photo travels in the item's data, where handlers
// that receive the item can read it back.
QAction *addRow(QMenu *menu, const QString &title, const QString &icon, const Photo &photo, const QString &actionName,
                std::function<void(QAction *)> action)
{
    QAction *item = platform::ui::addMenuItem(menu, title, photo ? QVariant::fromValue(photo) : QVariant(),
                                              actionName.isEmpty() ? nullptr : std::move(action));
    item->setObjectName(actionName);
    item->setEnabled(!actionName.isEmpty());
    const QImage image = platform::ui::namedImage(icon);
    // A missing image leaves the row without an icon. Scaling keeps the proportions, so a 32 by 16
    // image becomes 16 by 8.
    if (!image.isNull())
        item->setIcon(QIcon(QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
    return item;
}

bool hasPlace(const Photo &photo)
{
    return !photo->latitude().isEmpty() && !photo->longitude().isEmpty();
}

} // namespace

qreal horizontalWheelDelta(const QWheelEvent *event)
{
    // Qt reports 120 angle units per wheel notch, so 60 gives 0.5. Only when there is no
    // horizontal angle is the pixel delta used, and that is returned unscaled.
    if (event->angleDelta().x() != 0)
        return event->angleDelta().x() / 120.0;
    return event->pixelDelta().x();
}

QPointF swipeDelta(const QEvent *event)
{
    if (event->type() != QEvent::NativeGesture)
        return {};
    auto *gesture = static_cast<const QNativeGestureEvent *>(event);
    if (gesture->gestureType() != Qt::SwipeNativeGesture)
        return {};
    // The value is the swipe's angle in degrees: 0 right, 90 up, 180 left, 270 down.
    const double angle = gesture->value();
    // Right is the one sector that wraps past 0, hence the "or". The later tests rely on this
    // order: 300 fails here and in the left test, so "at least 225" is enough to mean down, and
    // what remains, 45 up to 135, is up.
    if (angle < 45 || angle >= 315)
        return QPointF(1, 0);
    if (angle >= 135 && angle < 225)
        return QPointF(-1, 0);
    if (angle >= 225)
        return QPointF(0, -1);
    return QPointF(0, 1);
}

LargeImageView::LargeImageView(QWidget *parent)
    : PagedPhotoView(false, parent)
{
    const QVariant stored = platform::unarchive(
        platform::UserDefaults::standard().objectForKey(QStringLiteral("windowedBackgroundColor")).toByteArray());
    // Without a valid stored colour the background is black.
    m_bgColor = stored.value<QColor>().isValid() ? stored.value<QColor>() : QColor(Qt::black);
}

void LargeImageView::registerKeyedClass()
{
    using platform::ui::ClassRegistry;
    const QString name = QStringLiteral("LargeImageView");
    // Makes repeated calls harmless: the class is registered only if the name is not yet known.
    if (ClassRegistry::shared().find(name))
        return;
    platform::ui::KeyedClass c;
    c.name = name;
    c.baseName = QStringLiteral("View");
    c.metaObject = &LargeImageView::staticMetaObject;
    c.create = [] { return new LargeImageView; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// Null when the delegate is gone or has no controller, so every caller has to test the result.
LargeImageViewControllerDelegate *LargeImageView::owner() const
{
    LargeImageViewDelegate *d = m_delegate.get();
    return d ? d->delegate() : nullptr;
}

void LargeImageView::setImages(const Photos &photos, qint64 index)
{
    // The pages must exist before one of them can be made active.
    buildPages(photos, index);
    setActiveIndexWithoutAnimation(index);
    windowDidResizeToSize();
    // The callback gets its own weak reference to the delegate set at this moment. It does nothing
    // if that delegate is destroyed first, and a delegate set later is not the one told.
    platform::WeakRef<LargeImageViewDelegate> d = m_delegate;
    platform::ui::performOnNextPass(this, [d] {
        if (d)
            d->didSetUp();
    });
    m_awoke = true;
}

void LargeImageView::setBackgroundColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

void LargeImageView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    // The fill has to come before the base class draws, or it would cover the photos.
    painter.fillRect(bounds(), m_bgColor);
    PagedPhotoView::drawRect(painter, dirtyRect);
}

// ---- paging ------------------------------------------------------------------

void LargeImageView::turnLeft()
{
    if (m_activeIndex >= 1)
        setActiveIndex(m_activeIndex - 1);
    else
        showLeftBounceEffect();
}

void LargeImageView::turnRight()
{
    // With 5 photos, index 3 moves to 4, while index 4 is the last and only bounces.
    if (m_activeIndex < count() - 1)
        setActiveIndex(m_activeIndex + 1);
    else
        showRightBounceEffect();
}

// Called after the turn, so the index is read once the turn was requested. It is also sent when
// the page merely bounced at an end.
void LargeImageView::reportKey()
{
    if (LargeImageViewDelegate *d = m_delegate.get())
        d->keyWasPressed(m_activeIndex);
}

void LargeImageView::doGoLeft()
{
    turnLeft();
    reportKey();
}

void LargeImageView::doGoRight()
{
    turnRight();
    reportKey();
}

void LargeImageView::cancelOperation()
{
    // Stands before the guard, so movies are paused on repeated calls too.
    pauseAllMovies();
    // A second close (another Space, a click after it) would play the closing
    // animation again over a view that is going away.
    if (m_closed)
        return;
    // Set before the delegate is called, so a close requested from inside that call returns early.
    m_closed = true;
    if (LargeImageViewDelegate *d = m_delegate.get())
        d->largeImageViewCanceled();
}

// ---- input -------------------------------------------------------------------

void LargeImageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        cancelOperation();
        return;
    case Qt::Key_Right:
        // Without a controller the key is swallowed and the page stays.
        if (LargeImageViewControllerDelegate *o = owner())
            o->goRight();
        return;
    case Qt::Key_Left:
        if (LargeImageViewControllerDelegate *o = owner())
            o->goLeft();
        return;
    default:
        PagedPhotoView::keyPressEvent(event);
    }
}

void LargeImageView::wheelEvent(QWheelEvent *event)
{
    const qreal dx = horizontalWheelDelta(event);
    // Each event turns at most one page, however large its delta; small deltas are not added up. A
    // negative delta goes to the next photo.
    if (dx < -kWheelThreshold)
        turnRight();
    else if (dx > kWheelThreshold)
        turnLeft();
    // Deltas below the threshold are reported as well: 0.05 turns nothing but still counts as a
    // key press.
    if (dx != 0)
        reportKey();
    event->accept();
}

bool LargeImageView::handleGesture(QEvent *event)
{
    if (event->type() != QEvent::NativeGesture
        || static_cast<QNativeGestureEvent *>(event)->gestureType() != Qt::SwipeNativeGesture)
        return false;
    const QPointF delta = swipeDelta(event);
    LargeImageViewControllerDelegate *o = owner();
    // A swipe is consumed even when nobody can act on it, so it does not reach the base class.
    if (!o)
        return true;
    // Going left or right may destroy the controller, so the calls after it go through this weak
    // reference and not through the raw pointer.
    platform::WeakRef<LargeImageViewControllerDelegate> ref(o);
    // The photos follow the fingers: a swipe to the right brings back the previous one.
    if (delta.x() > 0)
        o->goLeft();
    else if (delta.x() < 0)
        o->goRight();
    if (delta.x() != 0 && ref && ref->respondsTo(ViewerMessage::KeyWasPressed))
        ref->largeImageViewControllerKeyWasPressed(m_activeIndex);
    // A downward swipe asks for a download; an upward one is consumed without effect.
    if (delta.y() < 0 && ref)
        ref->fullscreenWantsToDownload();
    return true;
}

bool LargeImageView::event(QEvent *event)
{
    // Swipes are picked out before normal dispatch; other native gestures, such as a pinch, go on
    // to the base class.
    if (handleGesture(event)) {
        event->accept();
        return true;
    }
    return PagedPhotoView::event(event);
}

void LargeImageView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A left click with the Control modifier counts as a right click, so it must be tested before
    // the click that closes.
    if (event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier))) {
        showMenu(event->globalPosition().toPoint());
        return;
    }
    if (m_isCancelling)
        return;
    // Further clicks stop at the test above and never reach cancelOperation.
    m_isCancelling = true;
    cancelOperation();
}

void LargeImageView::showMenu(const QPoint &globalPos)
{
    std::unique_ptr<QMenu> menu = contextMenu();
    if (!menu)
        return;
    // popup returns at once, so the unique_ptr would destroy the menu while it is still open.
    // Ownership passes to the menu itself, which is deleted on closing; m_shownMenu then becomes
    // null.
    QMenu *shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    m_shownMenu = shown;
    shown->popup(globalPos);
}

// ---- the context menu ----------------------------------------------------------

std::unique_ptr<QMenu> LargeImageView::contextMenu()
{
    const Photo p = activePhoto();
    if (!p || m_menuMode < 1 || m_menuMode > 3)
        return nullptr;
    // Modes 2 and 3 build the same menu, without the rows for the owner's other photos, the map
    // and favourites.
    const bool others = m_menuMode == 1;
    auto menu = std::make_unique<QMenu>();
    platform::WeakRef<LargeImageViewDelegate> d = m_delegate;
    // Resolved when a command is chosen, not when the menu is built, as the delegate may vanish
    // while the menu is open.
    auto app = [d]() -> LargeImageViewControllerDelegate * { return d ? d->delegate() : nullptr; };
    QPointer<LargeImageView> self(this);
    using platform::localized;

    if (others)
        addRow(menu.get(), localized("ViewAllPhotosByThisUser", {p->owner()}), QStringLiteral("NSUser"), p,
               QStringLiteral("largeImageViewShowAllPhotosByUser"), [app](QAction *) {
                   if (auto *o = app())
                       o->largeImageViewShowAllPhotosByUser();
               });
    // A photo without tags keeps this row, but disabled.
    addRow(menu.get(), localized("FindSimilarItem"), QStringLiteral("makeset16"), p,
           p->tags().isEmpty() ? QString() : QStringLiteral("largeImageViewFindSimilar"), [app](QAction *) {
               if (auto *o = app())
                   o->largeImageViewFindSimilar();
           });
    // Both geographic rows depend on this; the map row exists only in mode 1.
    const bool place = hasPlace(p);
    addRow(menu.get(), localized("FindSimilarGeoItem"), QStringLiteral("aroundme16"), p,
           place ? QStringLiteral("imageControllerFindSimilarGeo") : QString(), [app](QAction *item) {
               if (auto *o = app())
                   o->imageControllerFindSimilarGeo(item);
           });
    menu->addSeparator();
    if (others) {
        addRow(menu.get(), localized("ShowMapForItem"), QStringLiteral("map16"), p,
               place ? QStringLiteral("imageControllerShowMapForSelectedItem") : QString(), [app](QAction *item) {
                   if (auto *o = app())
                       o->imageControllerShowMapForSelectedItem(item);
               });
        menu->addSeparator();
        addRow(menu.get(), localized("AddToFavoritesItem"), QStringLiteral("star16"), p,
               QStringLiteral("largeImageViewAddToFav"), [app](QAction *) {
                   if (auto *o = app())
                       o->largeImageViewAddToFav();
               });
        menu->addSeparator();
    }
    // The item's object name differs from the controller method it calls, so changing one does not
    // change the other.
    addRow(menu.get(), localized("ShowFullscreenItem"), QStringLiteral("picture16"), p,
           QStringLiteral("largeImageViewShowFullscreen"), [app](QAction *) {
               if (auto *o = app())
                   o->imagesViewControllerWantsFullScreen();
           });
    addRow(menu.get(), localized("ShowDetailsItem"), QStringLiteral("info16"), p,
           QStringLiteral("largeImageViewShowDetails"), [app](QAction *item) {
               if (auto *o = app())
                   o->showDetails(item);
           });
    menu->addSeparator();
    const bool video = p->media() == QLatin1String("video");
    // The lambda holds its own copy of the photo, so the command opens the one the menu was built
    // for even if the page has turned since.
    addRow(menu.get(), localized(video ? "ViewVideoOnFlickr" : "ViewPhotoOnFlickr"), QStringLiteral("viewinbrowser16"),
           p, QStringLiteral("showPhotoOnFlickr"), [self, p](QAction *) {
               if (self)
                   self->showPhotoOnFlickr(p);
           });
    addRow(menu.get(),
           others ? localized("ViewPhotoStreamOnFlickr", {p->owner()}) : localized("ViewOurPhotoStreamOnFlickr"),
           QStringLiteral("viewinbrowser16"), p, QStringLiteral("showStreamOnFlickr"), [self, p](QAction *) {
               if (self)
                   self->showStreamOnFlickr(p);
           });
    menu->addSeparator();
    addRow(menu.get(), localized("CopyLinkToPasteboard"), QStringLiteral("linkback16"), p,
           QStringLiteral("copyURLToPasteboard"), [self](QAction *item) {
               // Here the photo comes from the item's data, put there by addRow, and not from a
               // capture.
               const Photo photo = platform::ui::representedObject(item).value<Photo>();
               if (self && photo)
                   self->copyURLToPasteboard(photo);
           });
    return menu;
}

void LargeImageView::showPhotoOnFlickr(const Photo &photo)
{
    // Owner A and photo 7 give the path /photos/A/7/. Passing both values to one arg call keeps a
    // percent sign in the first from being taken as a placeholder for the second.
    platform::workspace::openURL(
        QUrl(service::webURL(QStringLiteral("/photos/%1/%2/").arg(photo->ownerID(), photo->photoID()))));
}

void LargeImageView::showStreamOnFlickr(const Photo &photo)
{
    platform::workspace::openURL(QUrl(service::webURL(QStringLiteral("/photos/%1/").arg(photo->ownerID()))));
}

void LargeImageView::copyURLToPasteboard(const Photo &photo)
{
    auto *data = new QMimeData;
    data->setText(photo->photowebsite().toString());
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

} // namespace viewer
