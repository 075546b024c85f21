#pragma once
// The ground of the full-screen information panel: the "pattern" image with
// a white line along its left edge. Escape asks the full-screen window
// controller to close full screen (once: the view then forgets it), and
// pointer moves are passed on to it, which keeps the mini controller and the
// pointer shown.
#include "platform/foundation/Trackable.h"
#include "widgets/TexturedViews.h"

class QMouseEvent;

namespace viewer {

class FullscreenInfoViewDelegate : public virtual platform::Trackable {
public:
    virtual void miniControllerClose() = 0;
    virtual void mouseMoved(QMouseEvent *event) = 0;
};

class FullscreenInfoView : public PatternView {
    Q_OBJECT
public:
    explicit FullscreenInfoView(QWidget *parent = nullptr);

    FullscreenInfoViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(FullscreenInfoViewDelegate *delegate) { m_delegate = delegate; }
    // Escape: asks the delegate to close, then lets it go.
    void cancelOperation();
    static void registerKeyedClass();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    platform::WeakRef<FullscreenInfoViewDelegate> m_delegate;
};

} // namespace viewer
