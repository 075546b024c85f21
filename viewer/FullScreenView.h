#pragma once
// The photo view of the full-screen viewer: the same sliding pages as the
// large view, filling a screen. Its owner, the full-screen window controller,
// is its delegate; the view turns pages itself (arrow keys, wheel, swipes,
// the mini controller's arrows), and every other key and any click leave full
// screen, once. Stills show at once from a file fitted by its own size.
#include "viewer/PagedPhotoView.h"

#include <QPointer>

namespace viewer {

class FullScreenView : public PagedPhotoView {
    Q_OBJECT
public:
    static constexpr int kCloseDelayMs = 50;

    explicit FullScreenView(QWidget *parent = nullptr);

    void setDelegate(FullScreenViewDelegate *delegate) { m_delegate = delegate; }
    FullScreenViewDelegate *delegate() const { return m_delegate.get(); }
    void setMainWindow(QWidget *window) { m_mainWin = window; }
    QWidget *mainWindow() const { return m_mainWin; }

    void setPhotos(const Photos &photos, qint64 index);

    void wasClickedOnLeft();
    void wasClickedOnRight();
    bool isClosingDown() const { return m_isClosingDownFullscreen; }
    // The active picture's centre as origin and its size.
    QRectF imageRect() const;
    // Pauses and rewinds every movie; the first call asks the delegate to
    // close full screen 0.05 s later and lets the delegate go.
    void cancelOperation();

    bool handleGesture(QEvent *event);

protected:
    void pageTurnWillStart() override;
    void closeView() override { cancelOperation(); }
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void turn(int step);

    platform::WeakRef<FullScreenViewDelegate> m_delegate;
    QPointer<QWidget> m_mainWin;
    bool m_isClosingDownFullscreen = false;
};

} // namespace viewer
