#pragma once
// The view base of the interface layer.
//
// Views present the coordinate system our layout code is written for: the
// origin is at the bottom-left corner and y grows upwards, unless the view is
// flipped (then the origin is at the top-left and y grows downwards, as in Qt).
// A view's frame is given in its superview's coordinate system; its bounds are
// (0, 0, width, height) in its own. Conversion to Qt's coordinates happens here
// and nowhere else.
//
// The free functions work on any QWidget, so controls that are plain Qt widgets
// can be placed by the same arithmetic: a widget that is not a View counts as
// flipped. Frames keep their fractional values while Qt's geometry (whole
// pixels) still matches them; the edges are rounded, so neighbours that share
// an edge never leave a gap.
//
// "Window coordinates" are those of the top-level widget, origin bottom-left,
// in points, like a view that is not flipped and covers the whole window.
#include <QRectF>
#include <QWidget>

class QPainter;

class QAbstractScrollArea;

namespace platform::ui {

// Autoresizing mask bits: how a view follows its superview's size changes.
enum AutoresizingMask {
    NotSizable = 0,
    MinXMargin = 1,
    WidthSizable = 2,
    MaxXMargin = 4,
    MinYMargin = 8,
    HeightSizable = 16,
    MaxYMargin = 32,
};

// Something made from an interface file that wants to hear when the file has
// been loaded and connected (see InterfaceLoader.h).
class InterfaceObject {
public:
    virtual ~InterfaceObject() = default;
    virtual void awakeFromNib() {}
};

class View : public QWidget, public InterfaceObject {
    Q_OBJECT
public:
    explicit View(QWidget *parent = nullptr);
    View(const QRectF &frame, QWidget *parent);

    // Flipped views have their origin at the top-left. Views are not flipped
    // unless a subclass says so.
    virtual bool isFlipped() const { return false; }

    QRectF frame() const;
    void setFrame(const QRectF &frame);
    void setFrameSize(const QSizeF &size);
    void setFrameOrigin(const QPointF &origin);
    QRectF bounds() const;

    // Subviews in drawing order (the last one is in front).
    QList<QWidget *> subviews() const;
    QWidget *superview() const;
    void addSubview(QWidget *view);

    int autoresizingMask() const;
    void setAutoresizingMask(int mask);
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool on) { m_autoresizesSubviews = on; }

    // Called when the frame size changed and autoresizesSubviews is set: the
    // default applies each subview's autoresizing mask.
    virtual void resizeSubviewsWithOldSize(const QSizeF &oldSize);

    void setNeedsDisplay(bool needed = true);
    void setNeedsDisplayInRect(const QRectF &rect);

    // Conversion between this view's coordinates and another view's; a null
    // view means window coordinates.
    QPointF convertPointToView(const QPointF &point, const QWidget *view) const;
    QPointF convertPointFromView(const QPointF &point, const QWidget *view) const;
    QRectF convertRectToView(const QRectF &rect, const QWidget *view) const;
    QRectF convertRectFromView(const QRectF &rect, const QWidget *view) const;

    // This view's coordinates to Qt's widget coordinates and back.
    QPointF toQt(const QPointF &point) const;
    QRectF toQt(const QRectF &rect) const;
    QPointF fromQt(const QPointF &point) const;
    QRectF fromQt(const QRectF &rect) const;

    // The rectangle moved and sized to whole device pixels (edges rounded).
    QRectF centerScanRect(const QRectF &rect) const;

protected:
    // Draws the view. The painter is already in this view's coordinates (y up
    // unless flipped); dirtyRect is in the same coordinates.
    virtual void drawRect(QPainter &painter, const QRectF &dirtyRect);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend void setFrameOf(QWidget *, const QRectF &);
    friend void setFrameWhileDecoding(QWidget *, const QRectF &);
    void frameSizeChanged(const QSizeF &oldSize, bool resizeSubviews);

    bool m_autoresizesSubviews = true;
    QSizeF m_laidOutSize;   // the size the subviews were last laid out for
    QSize m_expectedQtSize; // the Qt size that size gave
};

// --- the same arithmetic for any widget --------------------------------------

// Views answer isFlipped(); any other widget counts as flipped.
bool isFlippedWidget(const QWidget *widget);

// The widget's frame in its parent's coordinates (for a window, its client
// area in screen coordinates, origin top-left, as Qt has it).
QRectF frameOf(const QWidget *widget);
// Sets the frame; a View whose size changes lays out its subviews.
void setFrameOf(QWidget *widget, const QRectF &frame);
// Sets the frame without laying out the subviews, as decoding from an
// interface file does (the subviews bring their own frames).
void setFrameWhileDecoding(QWidget *widget, const QRectF &frame);

// A rectangle in the widget's Qt coordinates (origin top-left) in window
// coordinates: the top-level widget's, origin bottom-left, y up.
QRectF qtRectToWindow(const QWidget *widget, const QRectF &rect);
// A rectangle in the content coordinates of a scroll area (origin at the top
// left of the whole content, so the scroll offset is taken off) in window
// coordinates; visibleRect is the part of the content the viewport shows.
QRectF contentRectToWindow(const QAbstractScrollArea *area, const QRectF &visibleRect, const QRectF &rect);
// The inverse of both: a rectangle in window coordinates in the widget's Qt
// coordinates, and in a scroll area's content coordinates.
QRectF windowRectToQt(const QWidget *widget, const QRectF &rect);
QRectF windowRectToContent(const QAbstractScrollArea *area, const QRectF &visibleRect, const QRectF &rect);

int autoresizingMaskOf(const QWidget *widget);
void setAutoresizingMaskOf(QWidget *widget, int mask);

// The frame a subview gets when its superview goes from oldSize to newSize,
// following its mask. The frame is in the superview's own coordinates, so the
// minimum y edge is the bottom one, or the top one in a flipped superview. A
// size may come out below 0 (a superview shrunk below the subview): it is kept,
// the widget showing empty, so that growing back restores the frame.
QRectF autoresizedFrame(const QRectF &frame, int mask, const QSizeF &oldSize, const QSizeF &newSize);

// Converts between two widgets' own coordinates; a null widget means window
// coordinates of the other one's window.
QPointF convertPoint(const QPointF &point, const QWidget *from, const QWidget *to);
QRectF convertRect(const QRectF &rect, const QWidget *from, const QWidget *to);

// Draws an image upright into a rectangle of the painter's current
// coordinates, whichever way y points there.
void drawImageUpright(QPainter &painter, const QRectF &rect, const QImage &image,
                      const QRectF &source = QRectF(), qreal opacity = 1.0);

// The device pixels per point of the main screen.
qreal mainScreenScaleFactor();

} // namespace platform::ui
