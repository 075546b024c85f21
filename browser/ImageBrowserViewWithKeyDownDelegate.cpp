/*
 * Turns keys, mouse buttons and native gestures on the photo grid into calls on the view
 * controller or on that controller's delegate. A key press is tried first as a request for the
 * photo, then as a page turn, and otherwise goes to the base grid. Gestures that reach the widget
 * or its viewport meet in handleGesture, which splits them into swipes and pinches. The controller
 * is a guarded pointer that may be empty, so input can arrive before one is set or after it is
 * gone.
 */
#include "browser/ImageBrowserViewWithKeyDownDelegate.h"

#include "browser/ImagesViewController.h"
#include "client/GenerallyAccessible.h"
#include "platform/ui/KeyedClass.h"

#include <QKeyEvent>
#include <QNativeGestureEvent>

namespace browser {

namespace {
// Lowest zoom value a pinch leaves behind; the size slider gets it as 45.
constexpr double kZoomFloor = 0.45;
}

ImageBrowserViewWithKeyDownDelegate::ImageBrowserViewWithKeyDownDelegate(QWidget *parent)
    : ImageBrowserView(parent)
{
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
}

void ImageBrowserViewWithKeyDownDelegate::setController(ImagesViewController *controller)
{
    m_controller = controller;
}

ImagesViewController *ImageBrowserViewWithKeyDownDelegate::controller() const
{
    return m_controller.data();
}

void ImageBrowserViewWithKeyDownDelegate::keyPressEvent(QKeyEvent *event)
{
    // The character without modifiers: Shift+space is still a space.
    int key = 0;
    switch (event->key()) {
    case Qt::Key_Space: key = 32; break;
    case Qt::Key_Return: key = 13; break;
    case Qt::Key_Enter: key = 3; break;
    default:
        // Keys such as the arrows give no text, so key stays 0 and matches none of the codes
        // below.
        if (!event->text().isEmpty())
            key = event->text().at(0).unicode();
        break;
    }
    if (key == 3 || key == 10 || key == 13 || key == 32) {
        if (m_controller)
            m_controller->imageBrowserReceivedSpaceKey(this);
        // Accepted even with no controller, so the key does not travel on to the base grid or the
        // parent widget.
        event->accept();
        return;
    }
    // A turn other than 0 implies a controller, because pageTurnOfKey gives 0 without one; that is
    // why this branch uses m_controller untested.
    if (const int turn = pageTurnOfKey(event); turn != 0) {
        if (turn < 0)
            m_controller->pressBackwardButton();
        else
            m_controller->pressForwardButton();
        event->accept();
        return;
    }
    ImageBrowserView::keyPressEvent(event);
}

bool ImageBrowserViewWithKeyDownDelegate::isGridKey(const QKeyEvent *event)
{
    // Shift is left out of the mask, so Shift with an arrow still counts as a grid key and can
    // extend the selection.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

int ImageBrowserViewWithKeyDownDelegate::pageTurnOfKey(const QKeyEvent *event)
{
    if (!isGridKey(event) || !m_controller)
        return 0;
    // Where the page button is off (no page that way, or a list without
    // pages), the grid's own keys move in the grid.
    switch (event->key()) {
    case Qt::Key_PageUp:
        return m_controller->canTurnPage(false) ? -1 : 0;
    case Qt::Key_PageDown:
        return m_controller->canTurnPage(true) ? 1 : 0;
    case Qt::Key_Left:
    case Qt::Key_Right:
        break;
    default:
        return 0;
    }
    // Left from the first photo and Right from the last go on to the
    // neighbouring page; Shift only ever extends the selection.
    if (event->modifiers() & Qt::ShiftModifier)
        return 0;
    const QList<qsizetype> selected = selectionIndexes();
    if (selected.size() != 1)
        return 0;
    platform::ui::ImageBrowserDataSource *source = dataSource();
    // With 20 photos, Right turns the page from index 19 but moves in the grid from index 18.
    const qsizetype count = source ? source->numberOfItemsInImageBrowser(this) : 0;
    if (event->key() == Qt::Key_Left)
        return selected.first() == 0 && m_controller->canTurnPage(false) ? -1 : 0;
    return selected.first() == count - 1 && m_controller->canTurnPage(true) ? 1 : 0;
}

void ImageBrowserViewWithKeyDownDelegate::mousePressEvent(QMouseEvent *event)
{
    // Set before the base class runs, so code it calls during the press already reads the button
    // as down.
    m_mouseIsUp = false;
    ImageBrowserView::mousePressEvent(event);
}

void ImageBrowserViewWithKeyDownDelegate::mouseReleaseEvent(QMouseEvent *event)
{
    m_mouseIsUp = true;
    ImageBrowserView::mouseReleaseEvent(event);
}

void ImageBrowserViewWithKeyDownDelegate::selectionWillChange()
{
    // No view controller listens for the coming change.
}

bool ImageBrowserViewWithKeyDownDelegate::handleGesture(QEvent *event)
{
    if (event->type() != QEvent::NativeGesture)
        return false;
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    switch (gesture->gestureType()) {
    case Qt::ZoomNativeGesture:
        magnifyWithMagnification(gesture->value());
        return true;
    case Qt::SwipeNativeGesture: {
        // The value is the swipe's angle in degrees: 0 right, 90 up, 180 left, 270 down.
        const double angle = gesture->value();
        double dx = 0, dy = 0;
        // Each direction owns a quarter circle: 350 and 10 give dx 1, 180 gives dx -1, 270 gives
        // dy -1. From 45 up to 135 both stay 0, so an upward swipe is taken but does nothing.
        if (angle < 45 || angle >= 315)
            dx = 1;
        else if (angle >= 135 && angle < 225)
            dx = -1;
        else if (angle >= 225)
            dy = -1;
        swipeWithDelta(dx, dy);
        return true;
    }
    default:
        return false;
    }
}

bool ImageBrowserViewWithKeyDownDelegate::event(QEvent *event)
{
    // The grid's own keys are the grid's while it has the keyboard, before
    // any command that has them as its shortcut (the window's page commands
    // have Left and Right).
    if (event->type() == QEvent::ShortcutOverride && isGridKey(static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which reaches
        // keyPressEvent, instead of firing the shortcut.
        event->accept();
        return true;
    }
    if (handleGesture(event)) {
        event->accept();
        return true;
    }
    return ImageBrowserView::event(event);
}

bool ImageBrowserViewWithKeyDownDelegate::viewportEvent(QEvent *event)
{
    if (handleGesture(event)) {
        event->accept();
        return true;
    }
    return ImageBrowserView::viewportEvent(event);
}

void ImageBrowserViewWithKeyDownDelegate::swipeWithDelta(double dx, double dy)
{
    ImagesViewControllerDelegate *owner = m_controller ? m_controller->delegate() : nullptr;
    if (!owner)
        return;
    // The two axes are tested apart, so deltas of 1 and -1 would both page and download;
    // handleGesture sets at most one of them.
    if (dx > 0)
        owner->goLeft();
    else if (dx < 0)
        owner->goRight();
    if (dy < 0)
        owner->toolbarDoDownload();
}

void ImageBrowserViewWithKeyDownDelegate::magnifyWithMagnification(double m)
{
    double z = zoomValue();
    // The zoom arithmetic of the oldest systems; the cell-size rule of the view
    // controller takes its place on every system this program runs on.
    if (GenerallyAccessible::isRunningSnow() || GenerallyAccessible::isRunningMountainLion()) {
        // Growth is allowed while the value is below 1.0, and the last step may pass it: 0.9 with
        // m 0.25 gives 1.15. Shrinking stops at the floor: 0.5 with m -0.2 gives 0.45.
        if (m > 0) {
            if (z < 1.0)
                z += m;
        } else if (m < 0) {
            z = z + m > kZoomFloor ? z + m : kZoomFloor;
        }
    }
    if (z < kZoomFloor)
        z = kZoomFloor;
    if (z != zoomValue())
        setZoomValue(z);
    // The slider counts in hundredths of the zoom value, and is told even when the zoom did not
    // change.
    if (ImagesViewControllerDelegate *owner = m_controller ? m_controller->delegate() : nullptr)
        owner->setSizeSliderToDoubleValue(z * 100);
}

QStringList ImageBrowserViewWithKeyDownDelegate::namesOfPromisedFilesDroppedAtDestination(const QString &folder)
{
    if (ImagesViewControllerDelegate *owner = m_controller ? m_controller->delegate() : nullptr)
        owner->downloadToDestination(folder);
    return {};
}

void ImageBrowserViewWithKeyDownDelegate::registerKeyedClass()
{
    using platform::ui::ClassRegistry;
    using platform::ui::KeyedClass;
    const QString name = QStringLiteral("ImageBrowserViewWithKeyDownDelegate");
    // Each ImagesViewController registers the class when it is built, so calls after the first
    // must find it and leave.
    if (ClassRegistry::shared().find(name))
        return;
    KeyedClass c;
    c.name = name;
    c.baseName = QStringLiteral("ImageBrowserView");
    c.metaObject = &ImageBrowserViewWithKeyDownDelegate::staticMetaObject;
    c.create = [] { return new ImageBrowserViewWithKeyDownDelegate; };
    ClassRegistry::shared().registerClass(std::move(c));
}

} // namespace browser
