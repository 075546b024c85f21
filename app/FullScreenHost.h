#pragma once
// Full screen as the application controller drives it: a second top-level
// window on the main window's screen showing the browser's photos one at a
// time. The controller makes one through a maker (tests hand in their own)
// each time full screen opens and lets it go when it has closed.
//
// PlainFullScreenHost is the window made by default: a frameless window
// shown full screen, the full-screen view filling it, the background from
// "fullscreenBackgroundColor". It tells its owner when the view has closed,
// when the view asks to download, and hands on the add-to-favourites command.
#include "viewer/FullScreenView.h"

#include <QPointer>
#include <functional>
#include <memory>

class QScreen;

class FullScreenHost {
public:
    // What the host tells the application controller: its close (the host
    // may be let go inside that call), the
    // favourite and download commands; and who the view reports to.
    class Owner : public viewer::FullScreenWindowControllerDelegate {
    public:
        // The controller the viewers report to (paging, the context menus).
        virtual viewer::LargeImageViewControllerDelegate *viewerDelegate() = 0;
    };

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

    // The plain window.
    static std::unique_ptr<FullScreenHost> makePlain(const Opening &opening);
};
