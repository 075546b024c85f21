// The download commands' hand-off to the downloads window and its queue.
#include "app/MainController.h"

#include "platform/ui/Window.h"
#include "share/DownloadsWindowController.h"

namespace {

// Each command looks up the shared downloads window controller anew and passes its arguments on
// unchanged, so the class has no fields and no queue of its own.
class DownloadsWindowHandOff final : public MainController::DownloadHandOff {
public:
    void addPhotosToDownloadQueue(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                  const QString &savePath) override
    {
        share::DownloadsWindowController::sharedController()->addPhotosToDownloadQueue(photos, savePath);
    }
    void addPhotoToDesktopPictureQueue(const std::shared_ptr<GRVflickrPhoto> &photo) override
    {
        share::DownloadsWindowController::sharedController()->addPhotoToDesktopPictureQueue(photo);
    }
    void toggleWindow() override
    {
        platform::ui::Window *window = share::DownloadsWindowController::sharedController()->window();
        if (!window)
            return;
        // A window that is visible but not active, say behind the main window, is brought forward
        // instead of hidden.
        if (window->isVisible() && window->isActiveWindow()) {
            window->hide();
            return;
        }
        window->show();
        window->raise();
        window->activateWindow();
    }
    void listDownloadsCutOff() override { share::DownloadsWindowController::listDownloadsCutOff(); }
};

} // namespace

MainController::DownloadHandOff *MainController::downloadsWindowHandOff()
{
    // Built on the first call and kept until the program ends, so callers share one object and
    // must not delete it.
    static DownloadsWindowHandOff handOff;
    return &handOff;
}
