#pragma once
// Full screen as the application controller drives it: a second top-level
// window on the main window's screen showing the browser's photos one at a
// time. The controller makes one through a maker (tests hand in their own)
// each time full screen opens and lets it go when it has closed.
//
// The host made by default holds the viewer's FullScreenWindowController
// (the window with its mini controller, slideshow and information panel);
// the application controller is that controller's delegate, and so the
// full-screen view's and the panel's.
#include "viewer/ViewerDelegates.h"

#include <functional>
#include <memory>

class QColor;
class QScreen;
class QWidget;

class FullScreenHost {
public:
    // What full screen tells the application controller: its close (the host
    // may be let go inside that call) and the favourite and download
    // commands. The owner is also the view's LargeImageViewControllerDelegate
    // and the panel's InfoViewControllerDelegate.
    using Owner = viewer::FullScreenWindowControllerDelegate;

    struct Opening {
        QScreen *screen = nullptr;
        viewer::Photos photos;
        qint64 activeIndex = 0;
        QWidget *mainWindow = nullptr;
        bool showInfo = false;
        Owner *owner = nullptr;
    };
    using Maker = std::function<std::unique_ptr<FullScreenHost>(const Opening &)>;

    virtual ~FullScreenHost() = default;

    // The view that takes the keyboard, and the window holding it.
    virtual QWidget *contentView() const = 0;
    virtual QWidget *window() const = 0;
    // Whether the view has its photos (the loading callbacks may come).
    virtual bool isReady() const = 0;
    virtual bool isClosingDown() const = 0;
    virtual viewer::Photo activePhoto() const = 0;
    // The information panel while it is shown, else null; whether a panel
    // shows (the browser's follows it when full screen closes).
    virtual viewer::InfoPanel *infoViewController() const = 0;
    virtual bool showsInfo() const = 0;

    virtual void updatedImage(const viewer::Photo &photo) = 0;
    virtual void photoUpdatedLoadingOriginal(const viewer::Photo &photo, qint64 loaded, qint64 total) = 0;
    virtual void photoUpdatedLoadingVideo(const viewer::Photo &photo, qint64 loaded, qint64 total) = 0;
    virtual void shouldDrawBorders(bool draw) = 0;
    virtual void setBorderColor() = 0;
    virtual void setBackgroundColor(const QColor &color) = 0;
    virtual void recheckCanDownload() = 0;
    // Shows or hides the information panel.
    virtual void miniControllerWantsDetails() = 0;
    virtual void miniControllerFav() = 0;

    // The viewer's full-screen window; null when its interface file cannot
    // be loaded.
    static std::unique_ptr<FullScreenHost> makeWindow(const Opening &opening);
};
