#pragma once
// The thumbnail grid of every photo browser: space, return, newline and enter
// ask for the photo large; the arrows move the selection, Shift extending it,
// and press the page button that is on from the first photo (Left) or the
// last (Right), as Page Up and Page Down do from anywhere (with the button
// off, they move a screen in the grid); swipes page and download;
// a pinch zooms with a floor; drops of promised files hand their folder to the
// owner.
#include "platform/ui/ImageBrowserView.h"

#include <QPointer>

class QNativeGestureEvent;

namespace browser {

class ImagesViewController;

class ImageBrowserViewWithKeyDownDelegate : public platform::ui::ImageBrowserView {
    Q_OBJECT
public:
    explicit ImageBrowserViewWithKeyDownDelegate(QWidget *parent = nullptr);

    // The view controller that serves the grid (its delegate); the grid's
    // messages for the owner go through it.
    void setController(ImagesViewController *controller);
    ImagesViewController *controller() const;

    bool mouseIsUp() const { return m_mouseIsUp; }

    // Swipe deltas as the platform reports them: dx > 0 is the previous page,
    // dx < 0 the next, dy < 0 downloads the selection.
    void swipeWithDelta(double dx, double dy);
    // A pinch by magnification m.
    virtual void magnifyWithMagnification(double m);
    // A drop of promised files into a folder: the owner downloads into it.
    // No file names are reported back.
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString &folder);

    // Registers the class for interface files.
    static void registerKeyedClass();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void selectionWillChange() override;

private:
    bool handleGesture(QEvent *event);
    // The keys that move in the grid (or turn its page), without Ctrl, Alt
    // or Meta.
    static bool isGridKey(const QKeyEvent *event);
    // -1 or 1 when the key turns the page back or forward, else 0.
    int pageTurnOfKey(const QKeyEvent *event);

    QPointer<ImagesViewController> m_controller;
    bool m_mouseIsUp = true;
};

} // namespace browser
