/*
 * Stretches a mouse-transparent view over its parent window and, by filtering the window's events,
 * refits it on resize and raises it when children arrive; drawing goes to the stored painter.
 */
#include "platform/ui/Overlay.h"

#include <QEvent>
#include <QPainter>

namespace platform::ui {

Overlay::Overlay(QWidget *widget)
    : View(widget ? widget->window() : nullptr)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoresizesSubviews(false);
    QWidget *window = parentWidget();
    if (!window)
        return; // without a window it would be a window of its own: it stays hidden
    window->installEventFilter(this);
    cover();
    show();
}

void Overlay::setPainter(Painter painter)
{
    m_painter = std::move(painter);
    update();
}

void Overlay::release()
{
    // Hiding takes effect at once, while the object lives on until the event loop deletes it.
    hide();
    deleteLater();
}

void Overlay::drawRect(QPainter &painter, const QRectF &)
{
    // Calling an empty std::function would throw.
    if (m_painter)
        m_painter(painter, bounds());
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        // The window already has its new size when this event arrives, so cover() can read it.
        case QEvent::Resize:
            cover();
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
            raise(); // stay in front of children added later
            break;
        default:
            break;
        }
    }
    return View::eventFilter(watched, event);
}

void Overlay::cover()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    setFrame(QRectF(0, 0, window->width(), window->height()));
    raise();
}

} // namespace platform::ui
