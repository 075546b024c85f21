/*
 * Runs the welcome window from the loading of its interface to its closing. The constructor
 * registers the view and window classes before it loads the interface that uses them; awakeFromNib
 * then centres the window and settles which buttons show. The ways of closing it meet in
 * closeSplash, which hides the window and tells the delegate but destroys nothing. Plug-in changes
 * go through one PlugInController, whose answers also give the button titles. Window and buttons
 * are held weakly and tested before use, so the controller outlives a failed load.
 */
#include "app/SplashScreenController.h"

#include "app/BorderlessKeyWindow.h"
#include "client/MakerSite.h"
#include "app/PlugInController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/system/Workspace.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"
#include "widgets/WidgetClasses.h"

#include <QAbstractButton>
#include <QEvent>
#include <QWindow>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

using namespace platform::ui;

void registerServiceWindowClasses()
{
    // The static's initialiser runs on the first call only, so every controller may call this
    // without registering the classes twice.
    static const bool done = [] {
        registerWidgetClasses();
        ClassRegistry &registry = ClassRegistry::shared();
        KeyedClass splash;
        splash.name = QStringLiteral("SplashScreenView");
        splash.baseName = QStringLiteral("View");
        splash.metaObject = &SplashScreenView::staticMetaObject;
        splash.create = [] { return new SplashScreenView; };
        registry.registerClass(std::move(splash));

        KeyedClass borderless;
        borderless.name = QStringLiteral("BorderlessKeyWindow");
        borderless.baseName = QStringLiteral("Window");
        borderless.metaObject = &BorderlessKeyWindow::staticMetaObject;
        borderless.create = [] { return new BorderlessKeyWindow; };
        registry.registerClass(std::move(borderless));
        return true;
    }();
    (void)done;
}

// --- view ----------------------------------------------------------------------------------------

SplashScreenView::SplashScreenView(QWidget *parent)
    : View(parent)
{
}

void SplashScreenView::drawRect(QPainter &painter, const QRectF &)
{
    const QRectF b = bounds();
    const qreal w = b.width();
    const qreal h = b.height();
    painter.fillRect(b, Qt::white);
    // At a width of 1000 the grey covers x = 768 to 1000; at 768 or less there is none.
    if (w > 768)
        painter.fillRect(QRectF(768, 0, w - 768, h), QColor::fromRgbF(0.933f, 0.933f, 0.933f, 1));
    // One-point lines centred on y = 1 and h - 1 (black), y = 0 and h (white):
    // each covers the pixel row on the inner side of its y.
    painter.fillRect(QRectF(0, 1, w + 1, 1), Qt::black);
    // With h = 500 the black line fills row 498 and the white one row 499, so white is outermost,
    // as at the top.
    painter.fillRect(QRectF(0, h - 2, w + 1, 1), Qt::black);
    painter.fillRect(QRectF(0, 0, w + 1, 1), Qt::white);
    painter.fillRect(QRectF(0, h - 1, w + 1, 1), Qt::white);
}

// --- controller ----------------------------------------------------------------------------------

SplashScreenController::SplashScreenController(SplashScreenControllerDelegate *delegate)
    : m_plgCtr(std::make_unique<PlugInController>())
    , m_delegate(delegate)
{
    registerServiceWindowClasses();
    QString error;
    m_interface = loadNamedInterface(QStringLiteral("splashscreen"), this, &error);
    if (!m_interface)
        platform::log(QStringLiteral("splashscreen: %1").arg(error));
}

SplashScreenController::~SplashScreenController()
{
    // Cleared first, so that nothing set off by the window's destruction reaches the delegate with
    // a half-destroyed controller.
    m_delegate = nullptr;
    if (m_window)
        m_window->removeEventFilter(this); // its destruction closes it once more
    // The QPointer does not own the window, so it is deleted here, before m_interface goes with
    // the members; if it is already gone this deletes null, which does nothing.
    delete m_window.data();
}

void SplashScreenController::awakeFromNib()
{
    if (!m_window)
        return;
    // A normal window: the sign-in sheet shown with it comes to the front
    // when clicked.
    m_window->installEventFilter(this);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The frame, title bar included, is what gets centred, because move() places a window by
        // its frame's corner.
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    // The plug-in buttons only while the program carries the plug-ins.
    const bool available = m_plgCtr->plugInsAvailable();
    if (m_iPhotoButton)
        m_iPhotoButton->setVisible(available);
    if (m_apertureButton)
        m_apertureButton->setVisible(available);
    if (m_downloadPluginsButtons)
        m_downloadPluginsButtons->setVisible(false);
    updatePluginButtons();
}

bool SplashScreenController::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true also keeps the event from the window's own handler.
    if (watched == m_window && event->type() == QEvent::Close) {
        closeSplash();
        return true; // hidden by closeSplash, kept until the delegate lets it go
    }
    return QObject::eventFilter(watched, event);
}

void SplashScreenController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QRect SplashScreenController::frameClearOf(const QRect &splash, const QRect &other, const QRect &area,
                                           const QRect &otherButtons)
{
    constexpr int kGap = 8;
    QRect placed = splash;
    // A window wider than the area starts at its left edge instead of a negative offset.
    placed.moveLeft(area.left() + std::max(0, (area.width() - splash.width()) / 2));
    // bottom() is the last row inside a QRect, hence the + 1 when placing. In an area of rows 0 to
    // 1079, with a splash 500 high: another window on rows 100 to 399 gives 399 + 8 + 500 = 907,
    // which fits, and the splash starts at row 408. One on rows 600 to 999 leaves no room below,
    // but 600 - 8 - 500 = 92 does above, so the splash ends at row 591.
    if (other.bottom() + kGap + splash.height() <= area.bottom() + 1)
        placed.moveTop(other.bottom() + 1 + kGap);
    else if (other.top() - kGap - splash.height() >= area.top())
        placed.moveBottom(other.top() - 1 - kGap);
    else if (!otherButtons.isEmpty() && otherButtons.bottom() + kGap + splash.height() <= area.bottom() + 1)
        placed.moveTop(otherButtons.bottom() + 1 + kGap);
    else if (!otherButtons.isEmpty() && otherButtons.top() - kGap - splash.height() >= area.top())
        placed.moveBottom(otherButtons.top() - 1 - kGap);
    else
        placed.moveBottom(area.bottom());
    return placed;
}

namespace {

// The sheet's buttons, in screen coordinates; empty when it has none shown.
QRect sheetButtonsFrame(const QWidget *window)
{
    QRect buttons;
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        // Check boxes and radio buttons count too, at any depth. The result is one rectangle
        // around them all, gaps included.
        if (button->isVisibleTo(window))
            buttons |= QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    }
    return buttons;
}

} // namespace

// Does nothing unless the other window is already visible, so it has to be shown first.
void SplashScreenController::keepClearOf(const QWidget *other)
{
    if (!m_window || !other || !other->isVisible())
        return;
    const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the window manager has framed the windows, their title bars are
    // not counted yet: allow for them.
    constexpr int kTitleBar = 32;
    QRect otherFrame = other->frameGeometry();
    if (otherFrame == other->geometry())
        otherFrame.setTop(otherFrame.top() - kTitleBar);
    QRect splash = m_window->frameGeometry();
    if (splash == m_window->geometry())
        splash.setTop(splash.top() - kTitleBar);
    const QRect placed = frameClearOf(splash, otherFrame, screen->availableGeometry(), sheetButtonsFrame(other));
    // The placed rectangle begins with the allowed title bar, but an unframed window is moved by
    // its contents' corner: placed at 408, it goes to 440.
    m_window->move(placed.topLeft() + (m_window->frameGeometry() == m_window->geometry() ? QPoint(0, kTitleBar)
                                                                                           : QPoint()));
    m_window->raise();
    // A window manager brings the sheet's main window forward with the sheet
    // whenever the sheet is made active, over Welcome: Welcome comes forward
    // again then, while the sheet is shown.
    m_companion = other;
    // Connected once; later calls only change m_companion, which the handler reads afresh. Focus
    // may be null when the program loses it, and so may windowHandle(), so the test of focused
    // keeps two nulls from matching.
    if (!m_followsCompanion) {
        m_followsCompanion = true;
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
            if (focused && m_window && m_window->isVisible() && m_companion && m_companion->isVisible()
                && focused == m_companion->windowHandle())
                m_window->raise();
        });
    }
}

void SplashScreenController::updatePluginButtons()
{
    // The title names what a click will do, so an installed plug-in reads as "Remove".
    if (m_iPhotoButton)
        m_iPhotoButton->setText(platform::localized(m_plgCtr->iPhotoPluginIsInstalled() ? "RemoveiPhotoPlugin"
                                                                                        : "InstalliPhotoPlugin"));
    if (m_apertureButton)
        m_apertureButton->setText(platform::localized(
            m_plgCtr->aperturePluginIsInstalled() ? "RemoveAperturePlugin" : "InstallAperturePlugin"));
}

void SplashScreenController::toggleiPhotoPlugin(QObject *)
{
    if (m_plgCtr->iPhotoPluginIsInstalled())
        m_plgCtr->removeiPhotoPlugin();
    else
        m_plgCtr->installiPhotoPlugin();
    // Menus and buttons ask for the installed state again, so they show what the call achieved,
    // not what was intended.
    if (auto *delegate = m_delegate.get())
        delegate->updatePluginMenus();
    updatePluginButtons();
}

void SplashScreenController::toggleAperturePlugin(QObject *)
{
    if (m_plgCtr->aperturePluginIsInstalled())
        m_plgCtr->removeAperturePlugin();
    else
        m_plgCtr->installAperturePlugin();
    if (auto *delegate = m_delegate.get())
        delegate->updatePluginMenus();
    updatePluginButtons();
}

void SplashScreenController::watchScreencasts(QObject *sender)
{
    platform::workspace::openURL(app::screencastsURL());
    closeSplash(sender);
}

void SplashScreenController::closeSplash(QObject *)
{
    // Hidden rather than closed: close() would send a Close event through eventFilter and back
    // into this method.
    if (m_window)
        m_window->hide();
    // This may run inside a close event or a button's click, so a delegate that deleted the
    // controller on the spot would destroy the window while Qt is still delivering to it.
    if (auto *delegate = m_delegate.get())
        delegate->splashScreenControllerDidClose(this);
}
