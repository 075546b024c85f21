#pragma once
// Small additions to windows, strings, the application, events, views, images
// and colours that the toolkit's classes share. Every addition begins with
// "bw"; none keeps state of its own.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace platform::ui {
class Animator;
class Window;
} // namespace platform::ui

// --- windows --------------------------------------------------------------------

// Gives the window the new size (width, height in points) keeping its top edge
// where it is; a sheet also stays centred over its parent. An empty size does
// nothing.
void bwResizeToSize(platform::ui::Window *window, const QSizeF &size, bool animate);
// Whether the window's style has the textured background.
bool bwIsTextured(const platform::ui::Window *window);

// --- strings, application, events ------------------------------------------------

// The text of a freshly made UUID (upper-case hexadecimal, no braces).
QString bwRandomUUID();
// Whether the system is the one release the toolkit once drew differently on;
// never on the systems we run on.
bool bwIsOnLeopard();

// Modifier keys held during the event being handled. Command is the Meta
// (logo) key and Option the Alt key; the windowing layer does not report
// Caps Lock, so bwCapsLockKeyIsDown answers false.
bool bwShiftKeyIsDown();
bool bwCommandKeyIsDown();
bool bwOptionKeyIsDown();
bool bwControlKeyIsDown();
bool bwCapsLockKeyIsDown();

// --- views -----------------------------------------------------------------------

// Puts the view last among its siblings, so that it is drawn in front.
void bwBringToFront(QWidget *view);
// The view's animation proxy. Views have no layers here, so nothing needs
// turning off when the animation ends (bwTurnOffLayer does nothing).
platform::ui::Animator bwAnimator(QWidget *view);
void bwTurnOffLayer(QWidget *view);
// Orders views so that context comes last: 1 when first is the context, -1
// when second is, 0 otherwise.
int compareViews(const QWidget *first, const QWidget *second, const QWidget *context);

// --- images ----------------------------------------------------------------------

// The image with every opaque part painted in the colour, its alpha kept.
QImage bwTintedImageWithColor(const QImage &image, const QColor &color);
// The image turned a quarter turn, clockwise or counter-clockwise.
QImage bwRotateImage90DegreesClockwise(const QImage &image, bool clockwise);

// --- colours -----------------------------------------------------------------------

// Strokes a line one device pixel thick in the colour, on the pixel grid, along
// one edge of rect (in view's coordinates) or parallel to it: position counts
// pixels in from the minimum edge (from the maximum edge with flip), inset
// shortens the line by that many pixels at both ends. The painter must be in
// view's coordinates, as in a view's drawRect.
void bwDrawPixelThickLineAtPosition(QPainter &painter, const QColor &color, int position, int inset,
                                    const QRectF &rect, const QWidget *view, bool horizontal, bool flip);
