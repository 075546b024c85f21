#include "platform/ui/Window.h"

#include "platform/ui/Sheets.h"

#include <QGuiApplication>
#include <algorithm>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPushButton>
#include <QPainter>
#include <QToolBar>
#include <QResizeEvent>
#include <QScreen>
#include <QVariantAnimation>

namespace platform::ui {

namespace {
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
    // The content view's parent is this window (not a view), so its frame is
    // given top-down.
    m_contentView->setFrame(QRectF(0, top, width(), std::max(0, height() - top)));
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
