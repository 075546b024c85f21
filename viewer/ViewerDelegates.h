#pragma once
// What the viewers tell their owners.
//
// The large view reports through its controller to the application
// controller (LargeImageViewControllerDelegate); the full-screen view reports
// to the full-screen window controller (FullScreenViewDelegate), which hands
// on the application controller as its delegate(). The full-screen window
// controller tells the application controller when it closes and what its
// mini controller asks (FullScreenWindowControllerDelegate). The information
// panels ask the application controller for what they show
// (InfoViewControllerDelegate), which answers through the panel's InfoPanel
// side. All are Trackable and held as WeakRef. Messages marked "optional" are sent only when respondsTo()
// says the receiver implements them; the others are always sent.
#include "platform/foundation/Trackable.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

class GRVflickrPhoto;
class QAction;
class QMouseEvent;

namespace viewer {

using Photo = std::shared_ptr<GRVflickrPhoto>;
using Photos = QList<Photo>;

// The optional messages, for respondsTo().
enum class ViewerMessage {
    KeyWasPressed,
    Canceled,
    ShowCurrentBrowser,
    CancelAnimationEnded,
};

// The application controller, as the viewers see it.
class LargeImageViewControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(ViewerMessage) const { return false; }

    // Optional: the relays of the large view's controller (and of the
    // full-screen view's page turns).
    virtual void largeImageViewControllerKeyWasPressed(qint64 /*activeIndex*/) {}
    virtual void largeImageViewControllerCanceled() {}
    virtual void showcurrentbrowserviewcontrollerhideno() {}
    virtual void cancelAnimationEnded() {}
    // An editor shown over the large view has closed.
    virtual void editorDidHide() {}

    // Always sent: paging through the browser and the swipe down.
    virtual void goLeft() = 0;
    virtual void goRight() = 0;
    virtual void fullscreenWantsToDownload() = 0;

    // Always sent: the context menu's rows aimed at the owner. The geo rows
    // carry the photo as the item's represented object.
    virtual void largeImageViewShowAllPhotosByUser() = 0;
    virtual void largeImageViewFindSimilar() = 0;
    virtual void imageControllerFindSimilarGeo(QAction *item) = 0;
    virtual void imageControllerShowMapForSelectedItem(QAction *item) = 0;
    virtual void largeImageViewAddToFav() = 0;
    // The full-screen and details rows go to the browser's requests.
    virtual void imagesViewControllerWantsFullScreen() = 0;
    virtual void showDetails(QAction *item) = 0;
};

// The full-screen window controller, as the full-screen view sees it.
class FullScreenViewDelegate : public virtual platform::Trackable {
public:
    // After every page turn: the new active photo.
    virtual void indexChangedToPhoto(const Photo &photo) = 0;
    // When the photos are set and before every page turn.
    virtual void canDownloadPhoto(bool can) = 0;
    // Leave full screen (asked once, 0.05 s after the first close).
    virtual void closeDownFullScreen() = 0;
    // Asked before full screen starts to close: false keeps it open (the
    // delegate asks the user, and closes it again once answered).
    virtual bool fullScreenMayClose() { return true; }
    virtual void fullScreenViewMouseMoved(QMouseEvent *event) = 0;
    // The application controller.
    virtual LargeImageViewControllerDelegate *delegate() = 0;
};

// The full-screen window controller's owner (the application controller).
// Each is sent without asking respondsTo. The owner may release the
// controller inside closeDownFullScreen.
class FullScreenWindowControllerDelegate : public virtual platform::Trackable {
public:
    virtual void closeDownFullScreen() = 0;
    // The mini controller's favourite and download buttons.
    virtual void fullscreenAddToFav() = 0;
    virtual void fullscreenWantsToDownload() = 0;
};

// An information panel (the browser's, or the full-screen one) as the
// application controller answers it, on the main thread.
class InfoPanel : public virtual platform::Trackable {
public:
    virtual Photos representedPhotos() const = 0;
    // The details of one represented photo (once per photo).
    virtual void setInfo(const Photo &photo) = 0;
    // Tag space to {label: value}, in the map's order.
    virtual void setEXIF(const QVariantMap &exif, const Photo &photo) = 0;
    // The owner hides the photo's EXIF data.
    virtual void setNoPermissionForExif() = 0;
    // The photo's comments are in its record (null: none to show).
    virtual void setComments(const Photo &photo) = 0;
    // The comment just posted (after wantsToAddComment).
    virtual void addedComment(const QString &text) = 0;
    // The service refused (or did not answer) an edit the panel saved: a
    // save under way ends, its values left in the fields to save again.
    virtual void editFailed() {}
};

// The optional requests of the panels, for respondsTo().
enum class InfoViewMessage {
    WantsInfo,
    WantsEXIF,
    WantsComments,
    WantsToAddComment,
    WantsToCreateSearchForTag,
    WantsToCreateSearchForUsername,
    FullscreenWantsInfo,
    FullscreenWantsEXIF,
    FullscreenWantsComments,
    FullscreenWantsToAddComment,
    FullscreenWantsToCreateSearchForTag,
    FullscreenWantsToCreateSearchForUsername,
};

// What the information panels ask the application controller. Each request
// is sent only when respondsTo() answers yes for it; reloadCurrentBrowserView
// always. The browser's panel uses the first names, the full-screen panel the
// "fullscreen" ones, except that after posting a comment both reload the
// comments through infoViewControllerWantsComments.
class InfoViewControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(InfoViewMessage) const { return false; }

    // Details: answer setInfo for every represented photo. EXIF: setEXIF (or
    // setNoPermissionForExif) for the panel's photo. Comments: setComments for
    // the panel's first photo. A comment: post it, then addedComment.
    virtual void infoViewControllerWantsInfo(InfoPanel *) {}
    virtual void infoViewControllerWantsEXIF(InfoPanel *) {}
    virtual void infoViewControllerWantsComments(InfoPanel *) {}
    virtual void infoViewControllerWantsToAddComment(InfoPanel *, const QString & /*text*/) {}
    virtual void infoViewControllerWantsToCreateSearchForTag(InfoPanel *, const QString & /*tag*/) {}
    virtual void infoViewControllerWantsToCreateSearchForUsername(InfoPanel *, const QString & /*username*/,
                                                                  const QString & /*userID*/)
    {
    }

    virtual void fullscreenInfoViewControllerWantsInfo(InfoPanel *) {}
    virtual void fullscreenInfoViewControllerWantsEXIF(InfoPanel *) {}
    virtual void fullscreenInfoViewControllerWantsComments(InfoPanel *) {}
    virtual void fullscreenInfoViewControllerWantsToAddComment(InfoPanel *, const QString & /*text*/) {}
    virtual void fullscreenInfoViewControllerWantsToCreateSearchForTag(InfoPanel *, const QString & /*tag*/) {}
    virtual void fullscreenInfoViewControllerWantsToCreateSearchForUsername(InfoPanel *, const QString & /*username*/,
                                                                            const QString & /*userID*/)
    {
    }

    // After every confirmed edit of an own photo.
    virtual void reloadCurrentBrowserView() = 0;
};

} // namespace viewer
