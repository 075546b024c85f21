#include "widgets/BWAdditions.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>
#include <QWidget>
#include <algorithm>
#include <cmath>

using platform::ui::convertRect;
using platform::ui::isFlippedWidget;

void bwResizeToSize(platform::ui::Window *window, const QSizeF &size, bool animate)
{
    if (!window)
        return;
    const QRectF old = window->frame();
    // The new frame keeps the top edge (y grows upwards on the screen).
    qreal x = old.x();
    if (window->isSheet())
        x = old.x() + float(old.width() - size.width()) / 2.0f;
    const qreal y = old.y() + old.height() - size.height();
    const QRectF frame(x, y, size.width(), size.height());
    if (frame.isEmpty())
        return;
    window->setFrame(frame, true, animate);
}

bool bwIsTextured(const platform::ui::Window *window)
{
    return window && (window->styleMask() & platform::ui::TexturedBackgroundWindow);
}

QString bwRandomUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool bwIsOnLeopard()
{
    return false;
}

bool bwShiftKeyIsDown()
{
    return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
}

bool bwCommandKeyIsDown()
{
    return QGuiApplication::keyboardModifiers() & Qt::MetaModifier;
}

bool bwOptionKeyIsDown()
{
    return QGuiApplication::keyboardModifiers() & Qt::AltModifier;
}

bool bwControlKeyIsDown()
{
    return QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
}

bool bwCapsLockKeyIsDown()
{
    return false;
}

int compareViews(const QWidget *first, const QWidget *second, const QWidget *context)
{
    if (first == context)
        return 1;
    if (second == context)
        return -1;
    return 0;
}

void bwBringToFront(QWidget *view)
{
    // Sorting the siblings with compareViews and the view as context leaves
    // the others in their order and the view last: raising it does the same.
    if (view)
        view->raise();
}

platform::ui::Animator bwAnimator(QWidget *view)
{
    return platform::ui::animator(view);
}

void bwTurnOffLayer(QWidget *)
{
}

QImage bwTintedImageWithColor(const QImage &image, const QColor &color)
{
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(tinted.size()) / tinted.devicePixelRatio()), color);
    painter.end();
    return tinted;
}

QImage bwRotateImage90DegreesClockwise(const QImage &image, bool clockwise)
{
    const int w = image.width();
    const int h = image.height();
    QImage rotated(h, w, QImage::Format_ARGB32_Premultiplied);
    rotated.fill(Qt::transparent);
    QPainter painter(&rotated);
    painter.translate(h / 2.0, w / 2.0);
    // Qt's y axis points down, so a positive angle turns clockwise on screen.
    painter.rotate(clockwise ? 90 : -90);
    painter.translate(-w / 2.0, -h / 2.0);
    painter.drawImage(QRectF(0, 0, w, h), image);
    painter.end();
    return rotated;
}

void bwDrawPixelThickLineAtPosition(QPainter &painter, const QColor &color, int position, int inset,
                                    const QRectF &rect, const QWidget *view, bool horizontal, bool flip)
{
    if (!view)
        return;
    const qreal s = platform::ui::mainScreenScaleFactor();
    // R: the rectangle in window coordinates (device pixels), widened to whole pixels.
    const QRectF inWindow = convertRect(rect, view, nullptr);
    QRectF r(QPointF(std::floor(inWindow.left() * s), std::floor(inWindow.top() * s)),
             QPointF(std::ceil(inWindow.right() * s), std::ceil(inWindow.bottom() * s)));
    const qreal pixelWidth = r.width();
    const qreal pixelHeight = r.height();
    // Onto pixel centres: half a pixel along the line's crossing axis, which is
    // +0.5 in the view's own coordinates whichever way they point. Window
    // coordinates point up, so a flipped view's +y is window -y.
    if (horizontal)
        r.translate(0, isFlippedWidget(view) ? -0.5 : 0.5);
    else
        r.translate(0.5, 0);
    const QRectF rv = convertRect(QRectF(r.topLeft() / s, r.size() / s), nullptr, view);
    if (flip)
        position = int(horizontal ? pixelHeight : pixelWidth) - position - 1;
    const float p = float(position / s);
    const float in = float(inset / s);
    QPointF from;
    QPointF to;
    if (horizontal) {
        const float y = float(rv.y()) + p;
        from = QPointF(float(rv.x()) + in, y);
        to = QPointF(float(rv.x() + rv.width()) - in, y);
    } else {
        const float x = float(rv.x()) + p;
        from = QPointF(x, float(rv.y()) + in);
        to = QPointF(x, float(rv.y() + rv.height()) - in);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color);
    pen.setWidthF(0); // one device pixel
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    painter.strokePath(path, pen);
    painter.restore();
}
