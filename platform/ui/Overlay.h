#pragma once
// A window-local overlay for animations that fly across a window (photos
// flying to a source-list row, a picture shrinking back to its thumbnail).
//
// The overlay is a child widget of the window, not a window of its own, so it
// works where the windowing system does not let a program place windows (as
// on Wayland). It covers the whole window, stays in front of the window's
// other children, follows the window's size, lets the mouse through, and has
// window coordinates (origin bottom-left), so rectangles converted to window
// coordinates can be used as they are. It draws nothing by itself: a painter
// function, or a subclass's drawRect, does the drawing.
#include "platform/ui/View.h"

#include <functional>

namespace platform::ui {

class Overlay : public View {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter &, const QRectF &bounds)>;

    // Covers the window that widget belongs to. Without a widget it stays hidden.
    explicit Overlay(QWidget *widget);

    void setPainter(Painter painter);

    // Removes the overlay (later, on the event loop, so that it may be called
    // from its own animation's callbacks).
    void release();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cover();

    Painter m_painter;
};

} // namespace platform::ui
