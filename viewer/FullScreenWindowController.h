#pragma once
// The full-screen viewer: a top-level window covering the main window's
// screen that holds the full-screen view, the mini controller (previous,
// slideshow, next, favourite, download, details, close) drawn over it, and
// the full-screen information panel sliding in from the right.
//
// The application controller makes one each time full screen opens, is its
// delegate (FullScreenWindowControllerDelegate, and its
// LargeImageViewControllerDelegate and InfoViewControllerDelegate sides for
// the view and the panel), and releases it in closeDownFullScreen; the
// windows go with deleteLater. The pointer is hidden until it moves; the mini
// controller and the pointer fade five seconds after the last move unless the
// pointer rests on the mini controller.
#include "viewer/FullscreenInfoView.h"
#include "platform/ui/View.h"
#include "viewer/ViewerDelegates.h"

#include <QAbstractAnimation>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

class QScreen;
class QPropertyAnimation;

namespace viewer {

class FullScreenView;
class FullscreenInfoViewController;

// The mini controller's panel: a rounded rectangle (radii 10) of black at
// 0.75, stroked in white at 0.75.
class MiniControllerView : public platform::ui::View {
    Q_OBJECT
public:
    explicit MiniControllerView(QWidget *parent = nullptr);
    static void registerKeyedClass();

Q_SIGNALS:
    void mouseMoved(QMouseEvent *event);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};

// A mini controller button: shows its image when it has one (the title is
// kept, not drawn), else its title in white. It never takes the focus.
class MiniControllerButton : public QPushButton, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit MiniControllerButton(QWidget *parent = nullptr);
    QString imageName() const { return m_imageName; }
    void setImageName(const QString &name);
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_imageName;
};

class FullScreenWindowController : public QObject, public FullScreenViewDelegate, public FullscreenInfoViewDelegate {
    Q_OBJECT
    Q_PROPERTY(viewer::MiniControllerView *miniControllerView MEMBER m_miniControllerView)
    Q_PROPERTY(viewer::MiniControllerButton *playButton MEMBER m_playButton)
    Q_PROPERTY(viewer::MiniControllerButton *downloadButton MEMBER m_downloadButton)

public:
    static constexpr int kFadeOutMs = 5000;
    static constexpr int kHideAfterFadeMs = 500;
    static constexpr int kRelayoutTicks = 30;
    static constexpr int kRelayoutIntervalMs = 10;
    static constexpr int kInfoShownMs = 350;
    static constexpr int kInfoReleasedMs = 400;
    static constexpr int kMiniControllerBottom = 50;

    // Loads "fullscreenWindow" and builds the windows on the screen (the main
    // window's when null); isLoaded() tells whether it could. With showInfo
    // the panel opens on the next pass of the event loop.
    FullScreenWindowController(QScreen *screen, const Photos &photos, qint64 activeIndex, QWidget *mainWindow,
                               bool showInfo, QObject *parent = nullptr);
    ~FullScreenWindowController() override;

    bool isLoaded() const { return m_window != nullptr; }
    FullScreenWindowControllerDelegate *windowDelegate() const { return m_delegate.get(); }
    // Also the shown panel's delegate (its InfoViewControllerDelegate side).
    void setDelegate(FullScreenWindowControllerDelegate *delegate);

    // Passed on to the view.
    void updatedImage(const Photo &photo);
    void photoUpdatedLoadingOriginal(const Photo &photo, qint64 loaded, qint64 total);
    void photoUpdatedLoadingVideo(const Photo &photo, qint64 loaded, qint64 total);
    void shouldDrawBorders(bool draw);
    void setBorderColor();
    QRectF imageRect() const;
    // The window's ground (the preference "fullscreenBackgroundColor").
    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const;

    // The panel while it is shown or sliding out, else null.
    FullscreenInfoViewController *infoViewController() const { return m_infoViewController; }
    // Whether the panel is shown or sliding in (not while it slides out).
    bool showsInfo() const { return m_infoViewController && m_infoShown; }
    void recheckCanDownload();
    bool isClosingDown() const;

    // The mini controller's actions.
    Q_INVOKABLE void miniControllerLeft();
    Q_INVOKABLE void miniControllerRight();
    Q_INVOKABLE void miniControllerPlayPause();
    Q_INVOKABLE void miniControllerFav();
    Q_INVOKABLE void miniControllerDownload();
    // Shows or hides the panel; ignored while it slides.
    Q_INVOKABLE void miniControllerWantsDetails();
    Q_INVOKABLE void miniControllerClose() override;

    // The view's reports.
    void indexChangedToPhoto(const Photo &photo) override;
    void canDownloadPhoto(bool can) override;
    void closeDownFullScreen() override;
    // Unsaved edits in the panel are asked about first.
    bool fullScreenMayClose() override;
    void fullScreenViewMouseMoved(QMouseEvent *event) override;
    LargeImageViewControllerDelegate *delegate() override;
    // Moves over the panel's ground.
    void mouseMoved(QMouseEvent *event) override;

    // The fade of the mini controller, due kFadeOutMs after the last move:
    // nothing while the pointer lies strictly inside the mini controller.
    void fadeOutMiniContr();
    // Where the pointer is, in global coordinates (QCursor::pos by default).
    void setPointerSource(std::function<QPoint()> source) { m_pointer = std::move(source); }

    // State, for the owner and the tests.
    QWidget *window() const { return m_window; }
    FullScreenView *view() const { return m_view; }
    MiniControllerView *miniControllerView() const { return m_miniControllerView; }
    MiniControllerButton *playButton() const { return m_playButton; }
    MiniControllerButton *downloadButton() const { return m_downloadButton; }
    bool isAnimatingInfo() const { return m_isAnimatingInfo; }
    bool isSlideshowRunning() const { return m_slideshowTimer.isActive(); }
    const QTimer &slideshowTimer() const { return m_slideshowTimer; }
    const QTimer &fadeOutTimer() const { return m_fadeOutTimer; }
    bool isPointerHidden() const;
    // The relayouts of the view during panel slides, counted over the run.
    int relayouts() const { return m_relayouts; }
    bool isMiniControllerShown() const;

protected:
    // The window closed by the desktop (its close button or shortcut) closes
    // full screen as Escape does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awakeFromNib();
    void fadeInMiniController();
    void fadeOutMiniController();
    void setPointerHidden(bool hidden);
    void nextImage();
    void stopSlideshow();
    void startRelayouts(bool growing);
    void showInfo();
    void hideInfo();
    void releaseInfoContr();
    void setPlayButton(bool playing);

    platform::WeakRef<FullScreenWindowControllerDelegate> m_delegate;
    QPointer<QScreen> m_screen;
    Photos m_images;
    qint64 m_activeIndex = 0;
    QPointer<QWidget> m_mainWin;
    bool m_showInfoOnLaunch = false;

    QPointer<QWidget> m_window;
    FullScreenView *m_view = nullptr;
    MiniControllerView *m_miniControllerView = nullptr;
    MiniControllerButton *m_playButton = nullptr;
    MiniControllerButton *m_downloadButton = nullptr;
    QPointer<QPropertyAnimation> m_miniFade;
    QPointer<FullscreenInfoViewController> m_infoViewController;
    bool m_isAnimatingInfo = false;
    // The panel's running slide, in or out.
    QPointer<QAbstractAnimation> m_infoSlide;
    bool m_infoShown = false;
    bool m_isClosingDown = false;
    int m_resizeTicks = 0;
    int m_relayouts = 0;
    QTimer m_relayoutTimer;
    QTimer m_fadeOutTimer;
    QTimer m_slideshowTimer;
    std::function<QPoint()> m_pointer;
};

} // namespace viewer
