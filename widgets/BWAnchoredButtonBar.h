#pragma once
// Anchored button bars: a light grey strip of small buttons along the bottom
// edge of a pane (23 points high), or a bordered bar standing alone (24
// points). A resizable bar shows a grip facing the split view divider next to
// its pane and drags that divider.
//
// A bar inside a vertical split view joins the split view's delegate chain:
// it becomes the delegate (the secondary delegate of a BWSplitView) and keeps
// the delegate it replaced as its own splitViewDelegate, to which it passes
// every call it does not answer itself. A second bar is put in the chain
// after the first one, before that kept delegate. Links are weak: a bar that
// goes away takes itself out of the chain.
//
// The buttons that sit in a bar draw as its segments: BWAnchoredButton,
// BWAnchoredPopUpButton (a pop-up button with one or two small arrows), and
// the free-standing BWUnanchoredButton (22 points high), whose container
// BWUnanchoredButtonContainer gives its buttons that height.
#include "platform/foundation/Trackable.h"
#include "platform/ui/Controls.h"
#include "platform/ui/SplitView.h"

#include <QPushButton>

class BWAnchoredButtonBar : public platform::ui::View, public platform::ui::SplitViewDelegate {
    Q_OBJECT
public:
    // A bar made in code is resizable and at the bottom of its pane.
    explicit BWAnchoredButtonBar(QWidget *parent = nullptr);
    ~BWAnchoredButtonBar() override;

    bool isResizable() const { return m_isResizable; }
    void setIsResizable(bool resizable);
    bool isAtBottom() const { return m_isAtBottom; }
    // 23 points high at the bottom of a pane, 24 as a bordered bar; the width
    // stays. Also records, for every bar, whether the last one set was bordered.
    void setIsAtBottom(bool atBottom);
    bool handleIsRightAligned() const { return m_handleIsRightAligned; }
    void setHandleIsRightAligned(bool rightAligned);
    // 0: resizable at the bottom; 1: fixed at the bottom; 2: bordered; any
    // other index leaves the flags. The index is stored in every case.
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    platform::ui::SplitViewDelegate *splitViewDelegate() const { return m_splitViewDelegate.get(); }
    void setSplitViewDelegate(platform::ui::SplitViewDelegate *delegate) { m_splitViewDelegate = delegate; }

    // Whether the last setIsAtBottom of any bar made a bordered bar.
    static bool wasBorderedBar();

    // The nearest enclosing split view, or null.
    platform::ui::SplitView *splitView() const;
    bool isInLastSubview() const;
    int dividerIndexNearestToHandle() const;
    // The grip's rectangle in the bar's own coordinates (y up).
    QRectF handleRect() const;

    void awakeFromNib() override;

    // --- as a split view delegate -------------------------------------------------
    std::optional<QRectF> splitViewAdditionalEffectiveRectOfDividerAtIndex(platform::ui::SplitView *splitView,
                                                                          int index) override;
    std::optional<double> splitViewConstrainMinCoordinate(platform::ui::SplitView *splitView, double proposed,
                                                          int index) override;
    std::optional<double> splitViewConstrainMaxCoordinate(platform::ui::SplitView *splitView, double proposed,
                                                          int index) override;
    std::optional<double> splitViewConstrainSplitPosition(platform::ui::SplitView *splitView, double proposed,
                                                          int index) override;
    bool splitViewResizeSubviewsWithOldSize(platform::ui::SplitView *splitView, const QSizeF &oldSize) override;
    std::optional<bool> splitViewCanCollapseSubview(platform::ui::SplitView *splitView, QWidget *subview) override;
    std::optional<bool> splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(platform::ui::SplitView *splitView,
                                                                                     QWidget *subview,
                                                                                     int index) override;
    std::optional<bool> splitViewShouldHideDividerAtIndex(platform::ui::SplitView *splitView, int index) override;
    std::optional<QRectF> splitViewEffectiveRectForDrawnRectOfDividerAtIndex(platform::ui::SplitView *splitView,
                                                                              const QRectF &proposedEffectiveRect,
                                                                              const QRectF &drawnRect,
                                                                              int index) override;
    void splitViewWillResizeSubviews(platform::ui::SplitView *splitView) override;
    void splitViewDidResizeSubviews(platform::ui::SplitView *splitView) override;

    static void registerKeyedClass();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void viewDidMoveToSuperview();
    void drawResizeHandleInRect(QPainter &painter, const QRectF &rect, const QColor &color);
    void drawLastButtonInsetInRect(QPainter &painter, const QRectF &rect);
    // Hands a mouse event in the grip's drag area to the split view.
    bool forwardToSplitView(QMouseEvent *event);
    void unlink();

    bool m_isResizable = true;
    bool m_isAtBottom = true;
    bool m_handleIsRightAligned = false;
    int m_selectedIndex = 0;
    platform::WeakRef<platform::ui::SplitViewDelegate> m_splitViewDelegate;
    bool m_dragging = false;
};

// A push button drawn as a segment of an anchored button bar.
class BWAnchoredButton : public QPushButton, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit BWAnchoredButton(QWidget *parent = nullptr);

    bool isAtLeftEdgeOfBar() const { return m_isAtLeftEdgeOfBar; }
    void setIsAtLeftEdgeOfBar(bool atEdge) { m_isAtLeftEdgeOfBar = atEdge; }
    bool isAtRightEdgeOfBar() const { return m_isAtRightEdgeOfBar; }
    void setIsAtRightEdgeOfBar(bool atEdge) { m_isAtRightEdgeOfBar = atEdge; }
    // (0, 0) when the last bar set up was bordered, (1, 1) otherwise.
    QPointF topAndLeftInset() const { return m_topAndLeftInset; }

    // Near-black, or the same at 60 % when disabled.
    QColor textColor() const;
    // Dark grey, or the same at 60 % when disabled.
    QColor imageColor() const;

    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // The bezel: gradient and edge lines.
    virtual void drawBezel(QPainter &painter, const QRectF &frame);
    // The rectangle the pressed shade covers.
    virtual QRectF highlightRect(const QRectF &frame) const { return frame; }
    void drawTitleAndImage(QPainter &painter, const QRectF &frame);

private:
    bool m_isAtLeftEdgeOfBar = false;
    bool m_isAtRightEdgeOfBar = false;
    QPointF m_topAndLeftInset;
};

// A pop-up (or pull-down) button drawn as a segment of an anchored button bar.
class BWAnchoredPopUpButton : public platform::ui::PopUpButton {
    Q_OBJECT
public:
    explicit BWAnchoredPopUpButton(QWidget *parent = nullptr);

    bool isAtLeftEdgeOfBar() const { return m_isAtLeftEdgeOfBar; }
    void setIsAtLeftEdgeOfBar(bool atEdge) { m_isAtLeftEdgeOfBar = atEdge; }
    bool isAtRightEdgeOfBar() const { return m_isAtRightEdgeOfBar; }
    void setIsAtRightEdgeOfBar(bool atEdge) { m_isAtRightEdgeOfBar = atEdge; }
    QPointF topAndLeftInset() const { return m_topAndLeftInset; }
    QColor textColor() const;
    QColor imageColor() const;

    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void drawArrowInFrame(QPainter &painter, const QRectF &frame);
    bool m_isAtLeftEdgeOfBar = false;
    bool m_isAtRightEdgeOfBar = false;
    QPointF m_topAndLeftInset;
};

// A free-standing button of the same kind, 22 points high.
class BWUnanchoredButton : public BWAnchoredButton {
    Q_OBJECT
public:
    explicit BWUnanchoredButton(QWidget *parent = nullptr);
    static void registerKeyedClass();

protected:
    void drawBezel(QPainter &painter, const QRectF &frame) override;
    QRectF highlightRect(const QRectF &frame) const override { return frame.adjusted(0, 1, 0, -1); }
};

// Gives its buttons the unanchored buttons' height of 22 points.
class BWUnanchoredButtonContainer : public platform::ui::View {
    Q_OBJECT
public:
    explicit BWUnanchoredButtonContainer(QWidget *parent = nullptr);
    void awakeFromNib() override;
    static void registerKeyedClass();
};
