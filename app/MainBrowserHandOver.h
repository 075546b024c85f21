#pragma once
// Where the photo browsers' actions go on in the running program: the service
// calls go to the shared client (BrowserHandOver's own bodies), and the
// add-to-gallery dialog opens as a sheet on the main window. The hand-over is
// the dialog's delegate and passes its answers on to the browser that opened
// it; the dialog reads the user's galleries through that browser's delegate.
#include "browser/BrowserDelegate.h"
#include "organise/OrganiseDelegates.h"

#include <QPointer>

class MainController;
namespace browser {
class RecentImagesViewController;
}

class MainBrowserHandOver : public browser::BrowserHandOver, public organise::AddToGalleryWindowControllerDelegate {
public:
    explicit MainBrowserHandOver(MainController *controller);
    ~MainBrowserHandOver() override;

    // One dialog at a time; an opener that is no photo list opens none.
    void beginAddToGallery(browser::ImagesViewController *opener, const browser::Photo &indexPhoto) override;
    // The tweet poster, the blog snippet and the mail helper are not built yet.
    void beginTwitterPoster(browser::ImagesViewController *) override {}
    void setTwitterMessage(const QString &) override {}
    void beginBlogSnippet(const browser::Photos &) override {}
    void mailHTML(const QString &, const QString &, const QString &, const QUrl &) override {}

    // The add-to-gallery dialog while it is open.
    organise::AddToGalleryWindowController *galleryDialog() const;

    // The dialog's side.
    organise::OwnListsSource *ownListsSource() override;
    organise::Photos selectedPhotos() override;
    void addToGalleryWindowControllerWantsToAddToGallery(organise::AddToGalleryWindowController *dialog,
                                                         const organise::Galleries &galleries,
                                                         qsizetype allGalleriesCount) override;
    void addToGalleryWindowControllerDidCreateGalleries(const organise::Galleries &galleries) override;
    void addToGalleryWindowControllerDidCancel(organise::AddToGalleryWindowController *dialog) override;

private:
    // Ends the sheet and lets the dialog go (on the event loop: it is still
    // in its own call).
    void closeGalleryDialog(organise::AddToGalleryWindowController *dialog, int code);

    MainController *m_controller;
    QPointer<browser::RecentImagesViewController> m_galleryOpener;
    QPointer<organise::AddToGalleryWindowController> m_galleryDialog;
};
