#pragma once
// What the viewers tell their owners.
//
// The large view reports through its controller to the application
// controller (LargeImageViewControllerDelegate); the full-screen view reports
// to the full-screen window controller (FullScreenViewDelegate), which hands
// on the application controller as its delegate(). Both are Trackable and
// held as WeakRef. Messages marked "optional" are sent only when respondsTo()
// says the receiver implements them; the others are always sent.
#include "platform/foundation/Trackable.h"

#include <QList>
#include <QVariant>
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
    virtual void fullScreenViewMouseMoved(QMouseEvent *event) = 0;
    // The application controller.
    virtual LargeImageViewControllerDelegate *delegate() = 0;
};

// An information panel (the browser's or the full-screen one) as the
// application controller answers it: the photos it shows, and the replies to
// the requests it made, each handed over as the service client reports it.
class InfoPanel : public virtual platform::Trackable {
public:
    virtual Photos representedPhotos() const = 0;
    // The photo with its details read.
    virtual void setInfo(const Photo &photo) = 0;
    // The photo whose comments were read (they are kept in the record).
    virtual void setComments(const QVariant &comments) = 0;
    virtual void setEXIF(const QVariantMap &exif, const Photo &photo) = 0;
    // The owner withholds the EXIF data.
    virtual void setNoPermissionForExif() = 0;
    virtual void addedComment(const QVariant &comment) = 0;
};

} // namespace viewer
