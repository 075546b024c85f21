#include "platform/ui/Window.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Sheets.h"

#include <QAction>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPushButton>
#include <QPainter>
#include <QToolBar>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QVariantAnimation>

namespace platform::ui {

namespace {
bool hasFrameMargins(const QWidget *window)
{
    if (const QWindow *handle = window->windowHandle())
        return !handle->frameMargins().isNull();
    return window->frameGeometry() != window->geometry();
}

// The title bar and edges the window manager put around the window; none
// until it has framed it. The platform window's are read anew: the widget's
// frame geometry may still be the one of before the window was framed.
QMargins frameMarginsOf(const QWidget *window)
{
    if (const QWindow *handle = window->windowHandle())
        return handle->frameMargins();
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The room for the client area on available, the frame's margins taken off.
QSize roomWithin(const QRect &available, const QMargins &margins)
{
    return QSize(std::max(1, available.width() - margins.left() - margins.right()),
                 std::max(1, available.height() - margins.top() - margins.bottom()));
}

// The client area moved so that its frame, margins included, lies on
// available; one larger than the room keeps its title bar and left edge on it.
QRect placedWithin(QRect client, const QMargins &margins, const QRect &available)
{
    const int leftmost = available.left() + margins.left();
    const int rightmost = available.right() + 1 - margins.right() - client.width();
    const int highest = available.top() + margins.top();
    const int lowest = available.bottom() + 1 - margins.bottom() - client.height();
    client.moveTo(std::clamp(client.x(), leftmost, std::max(leftmost, rightmost)),
                  std::clamp(client.y(), highest, std::max(highest, lowest)));
    return client;
}

qreal primaryScreenHeight()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}
} // namespace

Window::Window(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_contentView(new View(this))
{
    m_contentView->setObjectName(QStringLiteral("contentView"));
    layoutChrome();
}

Window::~Window() = default;

void Window::layoutChrome()
{
    int top = 0;
    if (m_menuBar) {
        const int h = m_menuBar->sizeHint().height();
        m_menuBar->setGeometry(0, 0, width(), h);
        top += h;
    }
    if (m_toolbar) {
        const int h = m_toolbar->sizeHint().height();
        m_toolbar->setGeometry(0, top, width(), h);
        top += h;
    }
    const QRect area(0, top, width(), std::max(0, height() - top));
    if (m_scrolledContentSize.isEmpty()) {
        // The content view's parent is this window (not a view), so its
        // frame is given top-down.
        m_contentView->setFrame(QRectF(area));
        return;
    }
    if (!m_scroller) {
        m_scroller = new QScrollArea(this);
        m_scroller->setObjectName(QStringLiteral("contentScroller"));
        m_scroller->setFrameShape(QFrame::NoFrame);
        m_scroller->setWidget(m_contentView);
        m_scroller->show();
        m_contentView->show();
    }
    m_scroller->setGeometry(area);
    // The contents fill what the scroll bars leave, and never go below the
    // size they had when the window was made smaller.
    const int bar = m_scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroller);
    const QSize wanted = m_scrolledContentSize;
    bool across = wanted.width() > area.width();
    const bool down = wanted.height() > area.height() - (across ? bar : 0);
    across = across || (down && wanted.width() > area.width() - bar);
    const QSize viewport(area.width() - (down ? bar : 0), area.height() - (across ? bar : 0));
    // The scroll area's viewport is a plain widget: frames in it are top-down.
    m_contentView->setFrame(QRectF(QPointF(0, 0), QSizeF(wanted.expandedTo(viewport))));
}

QMenuBar *Window::menuBar() const
{
    return m_menuBar;
}

QToolBar *Window::toolbar() const
{
    return m_toolbar;
}

void Window::setMenuBar(QMenuBar *menuBar)
{
    if (m_menuBar == menuBar)
        return;
    m_menuBar = menuBar;
    if (menuBar) {
        menuBar->setParent(this);
        menuBar->show();
    }
    if (!m_openMenuBarAction) {
        m_openMenuBarAction = new QAction(this);
        m_openMenuBarAction->setObjectName(QStringLiteral("openMenuBarAction"));
        m_openMenuBarAction->setShortcut(QKeySequence(Qt::Key_F10));
        m_openMenuBarAction->setShortcutContext(Qt::WindowShortcut);
        addAction(m_openMenuBarAction);
        connect(m_openMenuBarAction, &QAction::triggered, this, [this] {
            if (!m_menuBar)
                return;
            for (QAction *menu : m_menuBar->actions())
                if (menu->menu() && menu->isVisible() && menu->isEnabled()) {
                    m_menuBar->setActiveAction(menu);
                    return;
                }
        });
    }
    m_openMenuBarAction->setEnabled(menuBar != nullptr);
    layoutChrome();
}

QObject *Window::menuBarObject() const
{
    return m_menuBar.data();
}

void Window::setMenuBarObject(QObject *menuBar)
{
    setMenuBar(qobject_cast<QMenuBar *>(menuBar));
}

void Window::setToolbar(QToolBar *toolbar)
{
    if (m_toolbar == toolbar)
        return;
    m_toolbar = toolbar;
    if (toolbar) {
        toolbar->setParent(this);
        toolbar->show();
    }
    layoutChrome();
}

QObject *Window::toolbarObject() const
{
    return m_toolbar.data();
}

void Window::setToolbarObject(QObject *toolbar)
{
    setToolbar(qobject_cast<QToolBar *>(toolbar));
}

void Window::setBottomBorderThickness(double thickness)
{
    m_bottomBorder = std::max(0.0, thickness);
    update();
}

void Window::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    fitOnceFramed();
    if (m_bottomBorder <= 0)
        return;
    QPainter painter(this);
    const QRectF band(0, height() - m_bottomBorder, width(), m_bottomBorder);
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.80, 0.80, 0.80));
    gradient.setColorAt(1, QColor::fromRgbF(0.64, 0.64, 0.64));
    painter.fillRect(band, gradient);
    painter.setPen(QColor::fromRgbF(0.52, 0.52, 0.52));
    painter.drawLine(QPointF(0, band.top() + 0.5), QPointF(width(), band.top() + 0.5));
}

QRectF Window::screenRectToQt(const QRectF &rect)
{
    return QRectF(rect.x(), primaryScreenHeight() - rect.y() - rect.height(), rect.width(), rect.height());
}

QRectF Window::qtRectToScreen(const QRectF &rect)
{
    return screenRectToQt(rect); // the flip is its own inverse
}

QRectF Window::contentRect() const
{
    return qtRectToScreen(QRectF(geometry()));
}

void Window::setContentRect(const QRectF &rect)
{
    setGeometry(screenRectToQt(rect).toRect());
    layoutChrome();
}

QRectF Window::frame() const
{
    return qtRectToScreen(QRectF(frameGeometry()));
}

void Window::setFrame(const QRectF &frame, bool, bool animate)
{
    if (animate) {
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(200);
        animation->setStartValue(this->frame());
        animation->setEndValue(frame);
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { setFrame(value.toRectF(), true, false); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QRect target = screenRectToQt(frame).toRect();
    move(target.topLeft());
    resize(target.size() - decoration);
    layoutChrome();
}

bool Window::isSheet() const
{
    return platform::ui::isSheet(this);
}

void Window::keyPressEvent(QKeyEvent *event)
{
    if (performKeyEquivalent(this, event))
        return;
    const bool closable = (m_styleMask & ClosableWindow) && !isSheet() && windowModality() == Qt::NonModal
                          && !m_menuBar;
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    if (escape && m_closesOnEscape && isSheet()) {
        endSheet(this, 0);
        return;
    }
    if (closable && (event->matches(QKeySequence::Close) || (escape && m_closesOnEscape))) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Window::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChrome();
    fitOnceFramed();
    if (!m_frameAutosaveName.isEmpty() && isVisible())
        saveFrameUsingName(m_frameAutosaveName);
    Q_EMIT didResize();
}

void Window::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || isSheet() || windowModality() != Qt::NonModal)
        return;
    fitOnScreen();
    // Until the window manager has framed the window its title bar counts
    // for nothing: the window is fitted again once it has (when it is first
    // drawn, at the latest: the window manager frames a window before it
    // maps it).
    m_fitOnceFramed = !hasFrameMargins(this);
}

void Window::fitOnceFramed()
{
    if (!m_fitOnceFramed || !isVisible() || !hasFrameMargins(this))
        return;
    m_fitOnceFramed = false;
    // Not while the window is being drawn or laid out.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            fitOnScreen();
    });
}

void Window::fitOnScreen()
{
    const QScreen *home = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!home)
        return;
    const QRect available = home->availableGeometry();
    const QMargins margins = frameMarginsOf(this);
    const QSize room = roomWithin(available, margins);
    QRect kept = geometry();
    // A window that says how small it may be lays itself out for less than
    // its file's size; another keeps its contents' size and scrolls them.
    const bool shrinks = minimumWidth() > 0 || minimumHeight() > 0;
    if (shrinks) {
        if (kept.width() > room.width())
            kept.setWidth(std::max(minimumWidth(), room.width()));
        if (kept.height() > room.height())
            kept.setHeight(std::max(minimumHeight(), room.height()));
    } else if (kept.width() > room.width() || kept.height() > room.height()) {
        if (m_scrolledContentSize.isEmpty()) {
            layoutChrome(); // the content view as the window's present size has it
            m_scrolledContentSize = m_contentView->size();
        }
        // Room for the scroll bar across the side that is not cut.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const bool across = kept.width() > room.width();
        const bool down = kept.height() > room.height();
        kept.setWidth(std::min(room.width(), kept.width() + (down && !across ? bar : 0)));
        kept.setHeight(std::min(room.height(), kept.height() + (across && !down ? bar : 0)));
    }
    // The frame's edges, not the client area's, stay on the screen.
    kept = placedWithin(kept, margins, available);
    if (kept != geometry())
        setGeometry(kept);
    layoutChrome();
}

void Window::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    fitOnceFramed();
    if (!m_frameAutosaveName.isEmpty() && isVisible())
        saveFrameUsingName(m_frameAutosaveName);
}

namespace {
QString frameDefaultsKey(const QString &name)
{
    return QStringLiteral("NSWindow Frame ") + name;
}
} // namespace

void Window::setFrameAutosaveName(const QString &name)
{
    m_frameAutosaveName = name;
    m_restoreFrameOnAwake = false;
    m_frameWasRestored = !name.isEmpty() && setFrameUsingName(name);
}

void Window::setFrameAutosaveNameOnAwake(const QString &name)
{
    m_frameAutosaveName = name;
    m_frameWasRestored = false;
    m_restoreFrameOnAwake = !name.isEmpty();
}

void Window::awakeFromNib()
{
    // The contents were placed for the file's size: resizing the window now
    // moves and stretches them as their autoresizing masks say.
    if (m_restoreFrameOnAwake) {
        m_restoreFrameOnAwake = false;
        m_frameWasRestored = setFrameUsingName(m_frameAutosaveName);
    }
}

bool Window::setFrameUsingName(const QString &name)
{
    const QStringList parts = UserDefaults::standard()
                                  .stringForKey(frameDefaultsKey(name))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(v[i]) || std::abs(v[i]) > 1e6)
            return false;
    }
    if (v[2] < 1 || v[3] < 1)
        return false;
    QRect target = screenRectToQt(QRectF(v[0], v[1], v[2], v[3])).toRect();
    // The screen holding most of it; none: the primary screen.
    const QScreen *home = QGuiApplication::primaryScreen();
    qint64 best = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(target);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > best) {
            best = area;
            home = screen;
        }
    }
    if (home) {
        // Whole on that screen, with the title bar and edges the window
        // manager adds where it has framed the window already; one not yet
        // framed is fitted again once it is (see showEvent).
        const QRect available = home->availableGeometry();
        const QMargins margins = frameMarginsOf(this);
        const QSize room = roomWithin(available, margins);
        // Never below the least size, unless the screen itself is smaller.
        target.setWidth(std::max(std::min(target.width(), room.width()), std::min(minimumWidth(), available.width())));
        target.setHeight(
            std::max(std::min(target.height(), room.height()), std::min(minimumHeight(), available.height())));
        target = placedWithin(target, margins, available);
    }
    setGeometry(target);
    layoutChrome();
    return true;
}

void Window::saveFrameUsingName(const QString &name) const
{
    if (name.isEmpty())
        return;
    const QRectF content = contentRect();
    QRectF screenFrame;
    if (const QScreen *screen = this->screen())
        screenFrame = qtRectToScreen(QRectF(screen->geometry()));
    QStringList parts;
    for (const double value : {content.x(), content.y(), content.width(), content.height(), screenFrame.x(),
                               screenFrame.y(), screenFrame.width(), screenFrame.height()})
        parts.append(QString::number(qRound64(value)));
    // Written as it changes (by the defaults' writer, which keeps only the
    // newest of a drag's frames), so that a program killed opens where it was.
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setObject(parts.join(QLatin1Char(' ')), frameDefaultsKey(name));
    defaults.saveInBackground();
}

namespace {
const char *const kKeyEquivalentProperty = "keyEquivalent";
} // namespace

QString keyEquivalentOf(const QAbstractButton *button)
{
    return button ? button->property(kKeyEquivalentProperty).toString() : QString();
}

void setKeyEquivalent(QAbstractButton *button, const QString &key)
{
    if (!button)
        return;
    button->setProperty(kKeyEquivalentProperty, key.isEmpty() ? QVariant() : QVariant(key));
    if (auto *push = qobject_cast<QPushButton *>(button))
        push->setDefault(key == QLatin1String("\r"));
}

bool performKeyEquivalent(QWidget *container, QKeyEvent *event)
{
    if (!container || !event || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QString key;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        key = QStringLiteral("\r");
    else if (event->key() == Qt::Key_Escape)
        key = QStringLiteral("\x1b");
    else
        return false;
    const QWidget *window = container->window();
    for (QAbstractButton *button : container->findChildren<QAbstractButton *>()) {
        if (button->window() != window || !button->isVisibleTo(window) || !button->isEnabled()
            || keyEquivalentOf(button) != key)
            continue;
        button->click();
        event->accept();
        return true;
    }
    return false;
}

} // namespace platform::ui
