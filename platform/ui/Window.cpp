#include "platform/ui/Window.h"

#include "platform/ui/Sheets.h"

#include <QGuiApplication>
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
    m_contentView->setFrame(QRectF(0, 0, width(), height()));
}

Window::~Window() = default;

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
    m_contentView->setFrame(QRectF(0, 0, width(), height()));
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
    m_contentView->setFrame(QRectF(0, 0, width(), height()));
}

bool Window::isSheet() const
{
    return platform::ui::isSheet(this);
}

void Window::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_contentView->setFrame(QRectF(0, 0, width(), height()));
}

} // namespace platform::ui
