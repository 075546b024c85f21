/*
 * Shows the photos in a frameless window, with a floating panel of buttons and an information
 * panel that slides in from the right. Pointer moves bring up the buttons and the pointer, and a
 * timer restarted by each move hides them. Buttons act on the view or on the owner, and the
 * slideshow turns pages as the right button does. Closing begins in the view's cancelOperation(),
 * which asks fullScreenMayClose() and later calls closeDownFullScreen(), where the owner is told.
 * While the information panel slides, m_isAnimatingInfo holds off another change.
 */
#include "viewer/FullScreenWindowController.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/View.h"
#include "viewer/FullScreenView.h"
#include "viewer/InfoViewController.h"
#include "viewer/PagedPhotoView.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>

namespace viewer {

namespace {

// The play button's text is also the slideshow's state: miniControllerPlayPause() compares it with
// kPlay to choose between starting and stopping. Text set anywhere but in setPlayButton() would
// break that choice.
const QString kPlay = QStringLiteral("play");
const QString kPause = QStringLiteral("pause");
constexpr int kMiniFadeMs = 250;
constexpr int kWindowFadeMs = 300;
// The panel's slide, over before the slide's state ends.
constexpr double kSlideSeconds = 0.25;

template <typename T>
void registerMiniClass(const QString &name, const QString &baseName)
{
    // Makes T creatable by name. A name already registered is left alone, so each new controller
    // can register again.
    platform::ui::ClassRegistry &registry = platform::ui::ClassRegistry::shared();
    if (registry.find(name))
        return;
    platform::ui::KeyedClass c;
    c.name = name;
    c.baseName = baseName;
    c.metaObject = &T::staticMetaObject;
    c.create = [] { return new T; };
    registry.registerClass(std::move(c));
}

} // namespace

// ---- the mini controller ------------------------------------------------------------

MiniControllerView::MiniControllerView(QWidget *parent)
    : View(parent)
{
    // Without tracking, moves would arrive only while a button is held, and a pointer passing over
    // the panel would not keep it shown.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MiniControllerView::drawRect(QPainter &painter, const QRectF &)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 0.75 wide and drawn centred on the path, so an inset of half that, 0.375,
    // keeps it wholly inside the bounds.
    const QRectF r = bounds().adjusted(0.375, 0.375, -0.375, -0.375);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.75));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.75), 0.75));
    painter.drawPath(path);
}

void MiniControllerView::mouseMoveEvent(QMouseEvent *event)
{
    // While the pointer is over this panel the view beneath gets no moves, so the signal reports
    // them in the view's place.
    Q_EMIT mouseMoved(event);
    View::mouseMoveEvent(event);
}

void MiniControllerView::registerKeyedClass()
{
    registerMiniClass<MiniControllerView>(QStringLiteral("MiniControllerView"), QStringLiteral("View"));
}

MiniControllerButton::MiniControllerButton(QWidget *parent)
    : QPushButton(parent)
{
    // The keyboard stays with the view.
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    setMouseTracking(true);
}

void MiniControllerButton::setImageName(const QString &name)
{
    // Only the name is kept; the picture is looked up at each paint.
    m_imageName = name;
    update();
}

void MiniControllerButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Disabled wins over pressed: 0.35 whether or not the button is down, else 0.6 while down and
    // 1 at rest.
    painter.setOpacity(isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.35);
    const QImage image = m_imageName.isEmpty() ? QImage() : platform::ui::namedImage(m_imageName);
    if (!image.isNull()) {
        // The picture fills at most 90% of the button and keeps its shape: 100×50 in a 40×40
        // button is fitted to 36×36, becomes 36×18 and lands at (2, 11).
        const QSizeF size = QSizeF(image.size()).scaled(QSizeF(rect().size()) * 0.9, Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawImage(target, image);
        return;
    }
    // Reached when there is no image name or no picture by that name: the button's text stands in,
    // in bold white.
    painter.setPen(Qt::white);
    QFont f = font();
    f.setBold(true);
    painter.setFont(f);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void MiniControllerButton::registerKeyedClass()
{
    registerMiniClass<MiniControllerButton>(QStringLiteral("MiniControllerButton"), QStringLiteral("Button"));
}

// ---- creation ---------------------------------------------------------------------------

FullScreenWindowController::FullScreenWindowController(QScreen *screen, const Photos &photos, qint64 activeIndex,
                                                       QWidget *mainWindow, bool showInfo, QObject *parent)
    : QObject(parent)
    , m_screen(screen)
    , m_images(photos)
    , m_activeIndex(activeIndex)
    , m_mainWin(mainWindow)
    , m_showInfoOnLaunch(showInfo)
    , m_pointer([] { return QCursor::pos(); })
{
    // Without a screen given, the main window's is used, then the primary one. If there is still
    // none, the test after loading gives up.
    if (!m_screen)
        m_screen = mainWindow && mainWindow->screen() ? mainWindow->screen() : QGuiApplication::primaryScreen();
    // Both classes have to be in the registry before the interface that names them is loaded.
    MiniControllerView::registerKeyedClass();
    MiniControllerButton::registerKeyedClass();
    QString error;
    std::unique_ptr<platform::ui::Interface> loaded =
        platform::ui::loadNamedInterface(QStringLiteral("fullscreenWindow"), this, &error);
    // Loading with this object as owner fills in the members tested here. On failure
    // awakeFromNib() is not reached, so there is no window and no view, which is why later methods
    // test for them.
    if (!loaded || !m_miniControllerView || !m_playButton || !m_downloadButton || !m_screen) {
        platform::log(QStringLiteral("fullscreenWindow: %1").arg(error.isEmpty() ? QStringLiteral("no mini controller") : error));
        return;
    }
    // `loaded` dies with this constructor, so its objects are released from it. Those without a
    // parent become this controller's children; the mini controller is left out because
    // awakeFromNib() gives it to the window.
    loaded->releaseTopLevelObjects();
    for (QObject *object : loaded->topLevelObjects())
        if (object != m_miniControllerView && !object->parent())
            object->setParent(this);

    m_relayoutTimer.setInterval(kRelayoutIntervalMs);
    // This timer fires once for each start, unlike the relayout and slideshow timers, which repeat
    // until stopped.
    m_fadeOutTimer.setSingleShot(true);
    m_fadeOutTimer.setInterval(kFadeOutMs);
    connect(&m_fadeOutTimer, &QTimer::timeout, this, &FullScreenWindowController::fadeOutMiniContr);
    connect(&m_slideshowTimer, &QTimer::timeout, this, &FullScreenWindowController::nextImage);
    awakeFromNib();
}

FullScreenWindowController::~FullScreenWindowController()
{
    m_relayoutTimer.stop();
    m_fadeOutTimer.stop();
    m_slideshowTimer.stop();
    // The view lives on until the window's deferred deletion, so it must stop calling this object
    // now.
    if (m_view)
        m_view->setDelegate(nullptr);
    if (m_infoViewController) {
        if (auto *panelView = qobject_cast<FullscreenInfoView *>(m_infoViewController->view()))
            panelView->setDelegate(nullptr);
        m_infoViewController->setDelegate(nullptr);
        m_infoViewController->deleteLater();
    }
    if (m_window) {
        if (m_window->cursor().shape() == Qt::BlankCursor)
            m_window->unsetCursor();
        // The window has no parent to delete it. The view, the mini controller and the running
        // window fade go with it.
        m_window->deleteLater();
    }
}

void FullScreenWindowController::awakeFromNib()
{
    const QRect screen = m_screen->geometry();

    // The viewer's window, a screen in size, in the preference's colour.
    auto *window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(QStringLiteral("fullScreenWindow"));
    // A close only hides the window; it is deleted by the destructor, and the closing fade still
    // works on it before that.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setMouseTracking(true);
    window->setAutoFillBackground(true);
    m_window = window;
    setBackgroundColor(storedColor(QStringLiteral("fullscreenBackgroundColor"), Qt::black));

    m_view = new FullScreenView(window);
    m_view->setGeometry(0, 0, screen.width(), screen.height());
    m_view->setMainWindow(m_mainWin);
    // Set before setPhotos(), which already calls the delegate.
    m_view->setDelegate(this);
    m_view->setPhotos(m_images, m_activeIndex);
    m_view->setFocusPolicy(Qt::StrongFocus);
    // Focus given to the window lands on the view, which handles the keys.
    window->setFocusProxy(m_view);
    // eventFilter() catches a close that comes from outside the view, such as from the window
    // system.
    window->installEventFilter(this);

    // The mini controller floats over the view, centred 50 points above the
    // screen's bottom, invisible until the pointer moves.
    m_miniControllerView->setParent(window);
    const QSize mini = m_miniControllerView->size();
    // On a 1920×1080 screen a 400×80 panel goes to x = 960 - 200 = 760 and y = 1080 - 50 - 80 =
    // 950.
    m_miniControllerView->move(screen.width() / 2 - mini.width() / 2,
                               screen.height() - kMiniControllerBottom - mini.height());
    // Window opacity does not apply to a child widget, so both fades animate this effect, which
    // they fetch back from the panel. Without it they do nothing.
    auto *opacity = new QGraphicsOpacityEffect(m_miniControllerView);
    opacity->setOpacity(0);
    m_miniControllerView->setGraphicsEffect(opacity);
    m_miniControllerView->hide();
    connect(m_miniControllerView, &MiniControllerView::mouseMoved, this,
            &FullScreenWindowController::fullScreenViewMouseMoved);
    setPlayButton(false);

    window->setScreen(m_screen);
    window->setGeometry(screen);
    // Transparent before it is shown, so the fade starts from nothing instead of from a flash of
    // the full window.
    window->setWindowOpacity(0);
    window->showFullScreen();
    window->activateWindow();
    m_view->setFocus();
    auto *fadeIn = new QPropertyAnimation(window, "windowOpacity", window);
    fadeIn->setDuration(kWindowFadeMs);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

    setPointerHidden(true);
    // On the next pass, once the owner has made itself the delegate.
    if (m_showInfoOnLaunch)
        platform::ui::performOnNextPass(this, [this] { miniControllerWantsDetails(); });
}

// ---- passed on to the view -------------------------------------------------------------

void FullScreenWindowController::setDelegate(FullScreenWindowControllerDelegate *delegate)
{
    // A panel already open gets the new delegate too. The cast gives null when the owner does not
    // take the panel's calls.
    m_delegate = delegate;
    if (m_infoViewController)
        m_infoViewController->setDelegate(dynamic_cast<InfoViewControllerDelegate *>(delegate));
}

void FullScreenWindowController::updatedImage(const Photo &photo)
{
    if (m_view)
        m_view->updatedImage(photo);
}

void FullScreenWindowController::photoUpdatedLoadingOriginal(const Photo &photo, qint64 loaded, qint64 total)
{
    if (m_view)
        m_view->photoUpdatedLoadingOriginal(photo, loaded, total);
}

void FullScreenWindowController::photoUpdatedLoadingVideo(const Photo &photo, qint64 loaded, qint64 total)
{
    // A movie's progress takes the same path in the view as an original's.
    if (m_view)
        m_view->photoUpdatedLoadingOriginal(photo, loaded, total);
}

void FullScreenWindowController::shouldDrawBorders(bool draw)
{
    if (m_view)
        m_view->shouldDrawBorders(draw);
}

void FullScreenWindowController::setBorderColor()
{
    if (m_view)
        m_view->setBorderColor();
}

QRectF FullScreenWindowController::imageRect() const
{
    return m_view ? m_view->imageRect() : QRectF();
}

void FullScreenWindowController::setBackgroundColor(const QColor &color)
{
    if (!m_window)
        return;
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, color);
    m_window->setPalette(palette);
}

QColor FullScreenWindowController::backgroundColor() const
{
    return m_window ? m_window->palette().color(QPalette::Window) : QColor();
}

void FullScreenWindowController::recheckCanDownload()
{
    if (m_downloadButton)
        m_downloadButton->setEnabled(true);
}

bool FullScreenWindowController::isClosingDown() const
{
    return m_view && m_view->isClosingDown();
}

LargeImageViewControllerDelegate *FullScreenWindowController::delegate()
{
    // The view reaches the large viewer's delegate through here, to report keys and swipes for a
    // download. It is null when the owner is not one, and then those reports are skipped.
    return dynamic_cast<LargeImageViewControllerDelegate *>(m_delegate.get());
}

// ---- the mini controller's buttons --------------------------------------------------------

void FullScreenWindowController::miniControllerLeft()
{
    if (m_view)
        m_view->wasClickedOnLeft();
}

void FullScreenWindowController::miniControllerRight()
{
    if (m_view)
        m_view->wasClickedOnRight();
}

void FullScreenWindowController::miniControllerFav()
{
    if (FullScreenWindowControllerDelegate *d = m_delegate.get())
        d->fullscreenAddToFav();
}

void FullScreenWindowController::miniControllerDownload()
{
    if (FullScreenWindowControllerDelegate *d = m_delegate.get())
        d->fullscreenWantsToDownload();
}

void FullScreenWindowController::miniControllerClose()
{
    if (!m_view)
        return;
    m_view->clearFocus();
    m_view->cancelOperation();
}

void FullScreenWindowController::canDownloadPhoto(bool)
{
    // Every report enables the button, whatever it says.
    if (m_downloadButton)
        m_downloadButton->setEnabled(true);
}

// ---- the slideshow ----------------------------------------------------------------------

void FullScreenWindowController::setPlayButton(bool playing)
{
    m_playButton->setText(playing ? kPause : kPlay);
    m_playButton->setImageName(playing ? QStringLiteral("big-pause") : QStringLiteral("big-playarrow"));
}

void FullScreenWindowController::miniControllerPlayPause()
{
    if (m_playButton->text() == kPlay) {
        setPlayButton(true);
        const double seconds = platform::UserDefaults::standard().doubleForKey(QStringLiteral("slideshowTimer"));
        // The setting is in seconds and the timer takes milliseconds: 2.5 gives 2500. The lower
        // bound of 1 keeps the interval above zero.
        m_slideshowTimer.start(std::max(1, int(seconds * 1000)));
    } else {
        stopSlideshow();
    }
}

void FullScreenWindowController::stopSlideshow()
{
    m_slideshowTimer.stop();
    setPlayButton(false);
}

void FullScreenWindowController::nextImage()
{
    // The last photo stays up for its full time; the tick after it stops the show and resets the
    // button, with no bounce.
    if (!m_view || m_view->isAtEnd()) {
        stopSlideshow();
        return;
    }
    // Going through the view's own turn means an open information panel follows the slideshow as
    // well.
    miniControllerRight();
}

// ---- the pointer and the mini controller ---------------------------------------------------

void FullScreenWindowController::setPointerHidden(bool hidden)
{
    if (!m_window)
        return;
    // The window's cursor shape is the only record of this state; isPointerHidden() reads it back.
    if (hidden)
        m_window->setCursor(Qt::BlankCursor);
    else
        m_window->unsetCursor();
}

bool FullScreenWindowController::isPointerHidden() const
{
    return m_window && m_window->cursor().shape() == Qt::BlankCursor;
}

bool FullScreenWindowController::isMiniControllerShown() const
{
    auto *effect = m_miniControllerView ? qobject_cast<QGraphicsOpacityEffect *>(m_miniControllerView->graphicsEffect())
                                        : nullptr;
    // A panel on its way out is still visible to Qt but counts as not shown here.
    const bool fadingOut = m_miniFade && m_miniFade->endValue().toDouble() == 0.0;
    return effect && m_miniControllerView->isVisible() && !fadingOut;
}

void FullScreenWindowController::fadeInMiniController()
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_miniControllerView->graphicsEffect());
    // This runs on each pointer move, so a panel that is up or already fading in is left alone;
    // otherwise every move would restart the fade. One that is fading out is turned round.
    if (!effect || (m_miniControllerView->isVisible() && effect->opacity() > 0 && !(m_miniFade && m_miniFade->endValue().toDouble() == 0.0)))
        return;
    if (m_miniFade)
        m_miniFade->stop();
    m_miniControllerView->show();
    m_miniControllerView->raise();
    auto *fade = new QPropertyAnimation(effect, "opacity", m_miniControllerView);
    fade->setDuration(kMiniFadeMs);
    // Starts from the opacity reached so far: a fade out caught at 0.4 brightens from 0.4, without
    // a jump.
    fade->setStartValue(effect->opacity());
    fade->setEndValue(1.0);
    m_miniFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void FullScreenWindowController::fadeOutMiniController()
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_miniControllerView->graphicsEffect());
    // An already hidden panel needs no fade, and starting one would only replace the last fade
    // recorded.
    if (!effect || !m_miniControllerView->isVisible())
        return;
    if (m_miniFade)
        m_miniFade->stop();
    auto *fade = new QPropertyAnimation(effect, "opacity", m_miniControllerView);
    fade->setDuration(kMiniFadeMs);
    fade->setStartValue(effect->opacity());
    fade->setEndValue(0.0);
    m_miniFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    QPointer<QPropertyAnimation> ending = fade;
    // At zero opacity the panel would still take clicks meant for the view, so it has to be hidden
    // once the fade is over.
    platform::ui::performAfterDelay(m_miniControllerView, kHideAfterFadeMs, [this, ending] {
        // Hidden unless the pointer brought it back meanwhile.
        if (m_miniFade == ending || !m_miniFade || m_miniFade->endValue().toDouble() == 0.0)
            m_miniControllerView->hide();
    });
}

void FullScreenWindowController::fullScreenViewMouseMoved(QMouseEvent *)
{
    setPointerHidden(false);
    // Each move gives the controls the full waiting time again, counted from the latest move.
    m_fadeOutTimer.stop();
    fadeInMiniController();
    m_fadeOutTimer.start();
}

void FullScreenWindowController::mouseMoved(QMouseEvent *event)
{
    fullScreenViewMouseMoved(event);
}

void FullScreenWindowController::fadeOutMiniContr()
{
    m_fadeOutTimer.stop();
    if (!m_miniControllerView)
        return;
    // In global coordinates, as the pointer's position is. With the pointer resting on the buttons
    // nothing is hidden, and the timer stays stopped until the next move starts it.
    const QRect frame(m_miniControllerView->mapToGlobal(QPoint(0, 0)), m_miniControllerView->size());
    const QPoint pointer = m_pointer();
    // Strictly inside: not on the frame's edge.
    if (pointer.x() > frame.left() && pointer.x() < frame.left() + frame.width() && pointer.y() > frame.top()
        && pointer.y() < frame.top() + frame.height())
        return;
    fadeOutMiniController();
    // Pointer and panel go together; a pointer resting on the buttons keeps both.
    setPointerHidden(true);
}

// ---- the information panel ------------------------------------------------------------------

void FullScreenWindowController::miniControllerWantsDetails()
{
    // Refused during a slide, since showing and hiding each rely on the frames the other one ends
    // with.
    if (m_isAnimatingInfo || !m_view || m_isClosingDown)
        return;
    // Hiding the panel lets it go: what was typed in it is asked about first.
    QPointer<FullScreenWindowController> self(this);
    // When the panel may not be left yet, this call ends with nothing changed, and the callback
    // runs the whole method again, tests included. The question can outlast this controller, so
    // the callback holds only a guarded pointer.
    if (m_infoViewController && !m_infoViewController->mayLeave([self] {
            if (self)
                self->miniControllerWantsDetails();
        }))
        return;
    // Set before either branch and cleared by its delayed step, or at once when the panel fails to
    // load.
    m_isAnimatingInfo = true;
    if (!m_infoViewController)
        showInfo();
    else
        hideInfo();
}

void FullScreenWindowController::startRelayouts(bool growing)
{
    // The view's frame changes step by step during the slide, so its pages are laid out again on
    // each tick, for kRelayoutTicks ticks.
    m_resizeTicks = 0;
    // Drops the handler of the previous run. Left connected, it would count each tick a second
    // time and apply its own `growing`.
    m_relayoutTimer.disconnect(this);
    connect(&m_relayoutTimer, &QTimer::timeout, this, [this, growing] {
        if (!m_view)
            return;
        // Only while the panel leaves: the focus is brought back to the view so that keys turn
        // pages again.
        if (growing && m_window)
            m_view->setFocus();
        m_view->windowDidResizeToSize();
        ++m_relayouts;
        if (++m_resizeTicks >= kRelayoutTicks) {
            m_relayoutTimer.stop();
            m_resizeTicks = 0;
        }
    });
    m_relayoutTimer.start();
}

void FullScreenWindowController::showInfo()
{
    auto *panel = new FullscreenInfoViewController(1, this);
    // The flag must be cleared here, as no delayed step will follow; left set, it would block the
    // details button for good.
    if (!panel->isLoaded()) {
        delete panel;
        m_isAnimatingInfo = false;
        return;
    }
    m_infoViewController = panel;
    m_infoShown = true;
    QWidget *panelView = panel->view();
    const QRectF viewFrame = platform::ui::frameOf(m_view);
    const double width = panelView->width();

    // With false the relayouts leave the focus alone while the panel comes in.
    startRelayouts(false);
    panel->setDelegate(dynamic_cast<InfoViewControllerDelegate *>(m_delegate.get()));
    if (auto *ground = qobject_cast<FullscreenInfoView *>(panelView))
        ground->setDelegate(this);
    if (const Photo active = m_view->activePhoto())
        panel->setRepresentedPhotos({active});

    panelView->setParent(m_view->parentWidget());
    // The panel starts just past the view's right edge. For a view 1920 wide and a panel of 300 it
    // slides from x = 1920 to 1620 while the view narrows to 1620, so the two edges move together.
    platform::ui::setFrameOf(panelView, QRectF(viewFrame.right(), 0, width, viewFrame.height()));
    panelView->show();
    panelView->raise();
    // The panel was just raised above everything in the window, so the buttons are raised over it
    // again.
    m_miniControllerView->raise();
    {
        platform::ui::AnimationGroup group(kSlideSeconds);
        platform::ui::animator(panelView).setFrameOrigin(QPointF(viewFrame.right() - width, viewFrame.y()));
        platform::ui::animator(m_view).setFrameSize(QSizeF(viewFrame.width() - width, viewFrame.height()));
        // Kept so that the delayed step can bring the slide to its end.
        m_infoSlide = group.animation();
    }
    platform::ui::performAfterDelay(this, kInfoShownMs, [this] {
        // The hiding slides from where this one ends, also when a busy
        // main thread has not drawn its last frame yet.
        platform::ui::finishAnimation(m_infoSlide);
        m_isAnimatingInfo = false;
    });
}

void FullScreenWindowController::hideInfo()
{
    m_infoShown = false;
    QWidget *panelView = m_infoViewController->view();
    if (auto *ground = qobject_cast<FullscreenInfoView *>(panelView))
        ground->setDelegate(nullptr);
    m_view->setFocus();
    // Measured with the panel still in place, so the sums run the other way: a view of 1620 and a
    // panel of 300 give 1920 both as the view's new width and as the panel's place off the screen.
    const QRectF viewFrame = platform::ui::frameOf(m_view);
    const double width = panelView->width();
    startRelayouts(true);
    {
        platform::ui::AnimationGroup group(kSlideSeconds);
        platform::ui::animator(panelView).setFrameOrigin(QPointF(viewFrame.right() + width, viewFrame.y()));
        platform::ui::animator(m_view).setFrameSize(QSizeF(viewFrame.width() + width, viewFrame.height()));
        m_infoSlide = group.animation();
    }
    platform::ui::performAfterDelay(this, kInfoReleasedMs, [this] {
        // The slide is finished before the release, because one of the widgets it moves is about
        // to be deleted.
        platform::ui::finishAnimation(m_infoSlide);
        releaseInfoContr();
    });
}

void FullScreenWindowController::releaseInfoContr()
{
    // Cleared even when there is no panel to release, so the details button works again in either
    // case.
    m_isAnimatingInfo = false;
    if (!m_infoViewController)
        return;
    // Fetched while the controller still exists, since it is deleted before its view.
    QWidget *panelView = m_infoViewController->view();
    FullscreenInfoViewController *panel = m_infoViewController;
    // Cleared before the deletes, so that code run by them finds no panel instead of one half
    // gone.
    m_infoViewController = nullptr;
    delete panel;
    delete panelView;
}

// The view calls this after a turn that reached a page, whatever caused it; a bounce does not come
// here. Without an open panel or with a null photo nothing happens.
void FullScreenWindowController::indexChangedToPhoto(const Photo &photo)
{
    // What was typed for the photo left is asked about, as a change of the
    // selection asks.
    if (m_infoViewController && photo)
        m_infoViewController->followSelection({photo});
}

bool FullScreenWindowController::fullScreenMayClose()
{
    // With no panel there is nothing unsaved to ask about.
    if (!m_infoViewController)
        return true;
    QPointer<FullScreenWindowController> self(this);
    // The view's cancelOperation() asks this before it commits to closing. A false answer leaves
    // the viewer open, and the callback starts the closing over from cancelOperation().
    return m_infoViewController->mayLeave([self] {
        if (self && self->m_view)
            self->m_view->cancelOperation();
    });
}

// ---- closing ------------------------------------------------------------------------------------

bool FullScreenWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Once closeDownFullScreen() has run, a close event passes through untouched.
    if (watched == m_window && event->type() == QEvent::Close && m_view && !m_isClosingDown) {
        // An outside close takes the same way out as a key or a click, so movies pause and the
        // panel is asked.
        m_view->cancelOperation();
        // Kept open while unsaved edits in the panel are asked about.
        if (!m_view->isClosingDown()) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FullScreenWindowController::closeDownFullScreen()
{
    if (m_isClosingDown)
        return;
    // Set first, so that a close event or a press of the details button during the steps below
    // starts nothing new.
    m_isClosingDown = true;
    if (m_infoViewController) {
        // From here the panel and its view report to no one, though they may exist a while longer.
        if (auto *ground = qobject_cast<FullscreenInfoView *>(m_infoViewController->view()))
            ground->setDelegate(nullptr);
        m_infoViewController->setDelegate(nullptr);
    }
    m_miniControllerView->hide();
    if (m_window) {
        auto *fadeOut = new QPropertyAnimation(m_window, "windowOpacity", m_window);
        fadeOut->setDuration(kWindowFadeMs);
        fadeOut->setEndValue(0.0);
        // The fade is the window's child and its ending uses only the window, so it does not
        // depend on this controller.
        QPointer<QWidget> window = m_window;
        connect(fadeOut, &QPropertyAnimation::finished, window, [window] {
            if (window)
                window->hide();
        });
        fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // No slideshow turn and no hiding of the pointer may come during the fade.
    m_fadeOutTimer.stop();
    m_slideshowTimer.stop();
    setPointerHidden(false);
    // The delegate may release this controller inside the call.
    platform::WeakRef<FullScreenWindowControllerDelegate> d = m_delegate;
    // The last step of the method: after this call no member may be touched.
    if (FullScreenWindowControllerDelegate *owner = d.get())
        owner->closeDownFullScreen();
}

} // namespace viewer
