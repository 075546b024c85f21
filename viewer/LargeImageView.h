#pragma once
// The large view of the photos inside the main window: the active photo in
// the middle, paging by the arrow keys (through the application controller),
// the wheel, swipes and the toolbar, a click to close, and a context menu of
// commands about the shown photo. Owned by LargeImageViewController, its
// delegate, which relays to the application controller.
#include "viewer/PagedPhotoView.h"

#include <QMenu>
#include <QPointer>

class QNativeGestureEvent;

namespace viewer {

// The large view's owner (its controller).
class LargeImageViewDelegate : public virtual platform::Trackable {
public:
    virtual void keyWasPressed(qint64 activeIndex) = 0;
    virtual void largeImageViewCanceled() = 0;
    virtual void didSetUp() = 0;
    // The application controller.
    virtual LargeImageViewControllerDelegate *delegate() = 0;
};

class LargeImageView : public PagedPhotoView {
    Q_OBJECT
public:
    explicit LargeImageView(QWidget *parent = nullptr);

    // Lets interface files name the class (once per run).
    static void registerKeyedClass();

    void setDelegate(LargeImageViewDelegate *delegate) { m_delegate = delegate; }
    LargeImageViewDelegate *delegate() const { return m_delegate.get(); }

    void setImages(const Photos &photos, qint64 index);
    // 1 for photos of others, 2 or 3 for the user's own; other modes show no menu.
    void setMenuMode(qint64 mode) { m_menuMode = mode; }
    qint64 menuMode() const { return m_menuMode; }
    bool isCancelling() const { return m_isCancelling; }

    QColor bgColor() const { return m_bgColor; }
    void setBackgroundColor(const QColor &color);

    void doGoLeft();
    void doGoRight();
    void wasClickedOnLeft() { doGoLeft(); }
    void wasClickedOnRight() { doGoRight(); }
    // Pauses and rewinds every movie and reports the close, once.
    void cancelOperation();

    // The context menu of the current mode for the active photo, built anew
    // (null in a mode without menu); the one shown last.
    std::unique_ptr<QMenu> contextMenu();
    QMenu *shownMenu() const { return m_shownMenu; }

    // The swipe of a gesture event (true when it was one).
    bool handleGesture(QEvent *event);

    // The menu's own actions.
    void showPhotoOnFlickr(const Photo &photo);
    void showStreamOnFlickr(const Photo &photo);
    void copyURLToPasteboard(const Photo &photo);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void closeView() override { cancelOperation(); }

private:
    LargeImageViewControllerDelegate *owner() const;
    void turnLeft();
    void turnRight();
    void reportKey();
    void showMenu(const QPoint &globalPos);

    platform::WeakRef<LargeImageViewDelegate> m_delegate;
    QColor m_bgColor;
    qint64 m_menuMode = 1;
    bool m_isCancelling = false;
    bool m_closed = false;
    QPointer<QMenu> m_shownMenu;
};

// A wheel event's horizontal delta in the viewers' units (a notch is 1.0).
qreal horizontalWheelDelta(const QWheelEvent *event);
// A swipe gesture's direction: (1, 0) right, (-1, 0) left, (0, -1) down,
// (0, 1) up; null for another event.
QPointF swipeDelta(const QEvent *event);

} // namespace viewer
