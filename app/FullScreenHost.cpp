/*
 * Puts the viewer's full-screen window controller behind the FullScreenHost interface. makeWindow
 * builds the controller from an Opening, checks that it loaded, connects the owner as its delegate
 * and moves it into a WindowControllerHost, which owns it from then on. The host keeps no other
 * state: its methods ask or instruct the controller at the moment of the call.
 */
#include "app/FullScreenHost.h"

#include "viewer/FullScreenView.h"
#include "viewer/FullScreenWindowController.h"
#include "viewer/InfoViewController.h"

namespace {

// The viewer's full-screen window controller behind the host's face. The
// controller tells the owner itself; the owner may let this host go inside
// the controller's closeDownFullScreen, which touches nothing of its own
// after that call.
class WindowControllerHost : public FullScreenHost {
public:
    // The controller must not be null, since the methods use it unchecked; makeWindow passes one
    // that has loaded.
    explicit WindowControllerHost(std::unique_ptr<viewer::FullScreenWindowController> controller)
        : m_controller(std::move(controller))
    {
    }

    // This body runs before m_controller is destroyed, so the delegate is already cleared while
    // the controller is torn down.
    ~WindowControllerHost() override
    {
        // Nothing reaches the owner from a controller it has let go.
        m_controller->setDelegate(nullptr);
    }

    QWidget *contentView() const override { return m_controller->view(); }
    QWidget *window() const override { return m_controller->window(); }
    // A view that exists but has not awoken yet still counts as not ready.
    bool isReady() const override { return m_controller->view() && m_controller->view()->awokeFromNib(); }
    bool isClosingDown() const override { return m_controller->isClosingDown(); }
    viewer::Photo activePhoto() const override
    {
        // Without a view the answer is a default-made Photo, so a caller need not ask isReady
        // first.
        return m_controller->view() ? m_controller->view()->activePhoto() : viewer::Photo();
    }
    viewer::InfoPanel *infoViewController() const override { return m_controller->infoViewController(); }
    bool showsInfo() const override { return m_controller->showsInfo(); }

    void updatedImage(const viewer::Photo &photo) override { m_controller->updatedImage(photo); }
    void photoUpdatedLoadingOriginal(const viewer::Photo &photo, qint64 loaded, qint64 total) override
    {
        m_controller->photoUpdatedLoadingOriginal(photo, loaded, total);
    }
    void photoUpdatedLoadingVideo(const viewer::Photo &photo, qint64 loaded, qint64 total) override
    {
        m_controller->photoUpdatedLoadingVideo(photo, loaded, total);
    }
    void shouldDrawBorders(bool draw) override { m_controller->shouldDrawBorders(draw); }
    void setBorderColor() override { m_controller->setBorderColor(); }
    void setBackgroundColor(const QColor &color) override
    {
        // An invalid colour, such as a default-made QColor, is dropped and never reaches the
        // controller.
        if (color.isValid())
            m_controller->setBackgroundColor(color);
    }
    void recheckCanDownload() override { m_controller->recheckCanDownload(); }
    void miniControllerWantsDetails() override { m_controller->miniControllerWantsDetails(); }
    void miniControllerFav() override { m_controller->miniControllerFav(); }

private:
    std::unique_ptr<viewer::FullScreenWindowController> m_controller;
};

} // namespace

std::unique_ptr<FullScreenHost> FullScreenHost::makeWindow(const Opening &opening)
{
    auto controller = std::make_unique<viewer::FullScreenWindowController>(
        opening.screen, opening.photos, opening.activeIndex, opening.mainWindow, opening.showInfo);
    // Leaving here destroys the controller before the owner became its delegate; the caller learns
    // of the failure from the null result.
    if (!controller->isLoaded())
        return nullptr;
    controller->setDelegate(opening.owner);
    return std::make_unique<WindowControllerHost>(std::move(controller));
}
