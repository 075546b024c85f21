#pragma once
// Where the photo browsers' actions go on in the running program: the service
// calls go to the shared client (BrowserHandOver's own bodies), and the
// add-to-gallery dialog opens as a sheet on the main window. The hand-over is
// the dialog's delegate and passes its answers on to the browser that opened
// it; the dialog reads the user's galleries through that browser's delegate.
// The tweet poster and the blog snippet open as sheets on the main window
// too; mail goes to the user's mail program.
#include "browser/BrowserDelegate.h"
#include "organise/OrganiseDelegates.h"

#include <QPointer>

class MainController;
namespace share {
class BlogThisController;
class TwitterPosterWindowController;
} // namespace share
namespace browser {
class RecentImagesViewController;
}

class MainBrowserHandOver : public browser::BrowserHandOver, public organise::AddToGalleryWindowControllerDelegate {
public:
    explicit MainBrowserHandOver(MainController *controller);
    ~MainBrowserHandOver() override;

    // One dialog at a time; an opener that is no photo list opens none.
    void beginAddToGallery(browser::ImagesViewController *opener, const browser::Photo &indexPhoto) override;
    // One poster at a time; its text follows through setTwitterMessage.
    void beginTwitterPoster(browser::ImagesViewController *opener) override;
    void setTwitterMessage(const QString &message) override;
    void beginBlogSnippet(const browser::Photos &photos) override;
    void mailHTML(const QString &html, const QString &baseURL, const QString &subject,
                  const QUrl &alternateMailToURL) override;

    // The sheets while they are open.
    share::TwitterPosterWindowController *twitterPoster() const;
    share::BlogThisController *blogSnippet() const;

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
    QPointer<share::TwitterPosterWindowController> m_twitterPoster;
    QPointer<share::BlogThisController> m_blogSnippet;
};
