#pragma once
// What the organising dialogs tell whoever opened them, and what they read
// from the application controller behind that opener.
//
// The add-to dialogs (sets, galleries, groups) only choose and create: they
// report the chosen records to their delegate (the browser view controller or
// the upload list that opened them), which ends the sheet and sends the add
// requests. They read the user's own lists through the delegate's own
// delegate, the application controller (OwnListsSource).
//
// Every call a dialog makes to its delegate is optional: it is sent only when
// respondsTo() says yes. The default answers yes for every call, so an
// implementer only overrides respondsTo() to leave calls out.
#include "platform/foundation/Trackable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class GRVflickrGallery;
class GRVflickrGroup;
class GRVflickrPhoto;
class GRVflickrPhotoSet;
class PastSearch;
class QAction;

namespace organise {

using Photo = std::shared_ptr<GRVflickrPhoto>;
using Photos = QList<Photo>;
using PhotoSet = std::shared_ptr<GRVflickrPhotoSet>;
using PhotoSets = QList<PhotoSet>;
using Gallery = std::shared_ptr<GRVflickrGallery>;
using Galleries = QList<Gallery>;
using Group = std::shared_ptr<GRVflickrGroup>;
using Groups = QList<Group>;

class AddToSetsWindowController;
class AddToGalleryWindowController;
class AddToGroupsWindowController;
class SetEditorWindowController;
class GalleryEditorWindowController;
class TagManagementController;

// The user's own lists as last received, in source-list order: what the
// application controller answers to the dialogs (their delegate's delegate).
class OwnListsSource : public virtual platform::Trackable {
public:
    virtual PhotoSets photoSets() = 0;
    virtual Galleries currentGalleries() = 0;
    virtual Groups currentGroups() = 0;
};

// ---- add to sets ----------------------------------------------------------

enum class AddToSetsMessage {
    WantsToAddToSets, // without it, accepting does nothing
    DidCreateSets,
    DidCancel,
};

class AddToSetsWindowControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(AddToSetsMessage) const { return true; }

    // The delegate's own delegate, which answers photoSets(); null reads as
    // no sets.
    virtual OwnListsSource *ownListsSource() = 0;

    // Accepted: the chosen existing sets (in list order) followed by the sets
    // created now (in creation order); allSetsCount counts every row of the
    // dialog, new ones included.
    virtual void addToSetsWindowControllerWantsToAddToSets(AddToSetsWindowController *controller,
                                                           const PhotoSets &sets, qsizetype allSetsCount)
    {
        (void)controller, (void)sets, (void)allSetsCount;
    }
    // New sets were created; sent just before the call above, with the same list.
    virtual void addToSetsWindowControllerDidCreateSets(const PhotoSets &sets) { (void)sets; }
    // Cancelled, or accepted with nothing chosen.
    virtual void addToSetsWindowControllerDidCancel(AddToSetsWindowController *controller) { (void)controller; }
};

// ---- add to galleries -----------------------------------------------------

enum class AddToGalleryMessage {
    WantsToAddToGallery, // without it, accepting does nothing
    DidCreateGalleries,
    DidCancel,
};

class AddToGalleryWindowControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(AddToGalleryMessage) const { return true; }

    // The delegate's own delegate, which answers currentGalleries().
    virtual OwnListsSource *ownListsSource() = 0;
    // The photos a new gallery is created with (the opener's selection).
    virtual Photos selectedPhotos() = 0;

    // Accepted: the chosen existing galleries followed by the created ones;
    // allGalleriesCount counts every row, new ones included.
    virtual void addToGalleryWindowControllerWantsToAddToGallery(AddToGalleryWindowController *controller,
                                                                 const Galleries &galleries,
                                                                 qsizetype allGalleriesCount)
    {
        (void)controller, (void)galleries, (void)allGalleriesCount;
    }
    // New galleries were created; sent just before the call above.
    virtual void addToGalleryWindowControllerDidCreateGalleries(const Galleries &galleries) { (void)galleries; }
    virtual void addToGalleryWindowControllerDidCancel(AddToGalleryWindowController *controller)
    {
        (void)controller;
    }
};

// ---- add to groups --------------------------------------------------------

enum class AddToGroupsMessage {
    WantsToAddToGroups, // without it, accepting does nothing
    DidCancel,
};

class AddToGroupsWindowControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(AddToGroupsMessage) const { return true; }

    // The delegate's own delegate, which answers currentGroups().
    virtual OwnListsSource *ownListsSource() = 0;

    // Accepted with at least one group chosen: the chosen groups in list order.
    virtual void addToGroupsWindowControllerWantsToAddToGroups(AddToGroupsWindowController *controller,
                                                               const Groups &groups)
    {
        (void)controller, (void)groups;
    }
    virtual void addToGroupsWindowControllerDidCancel(AddToGroupsWindowController *controller) { (void)controller; }
};

// ---- the set and gallery editors ------------------------------------------

enum class SetEditorMessage {
    DidAccept,
    DidCancel,
    RowForSet,
    DeleteSet,
};

class SetEditorWindowControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(SetEditorMessage) const { return true; }

    // A title and description the user accepted for the set. The editor
    // stays open until the delegate sends cancel() with the editor as sender.
    virtual void setEditorDidAcceptTitle(SetEditorWindowController *editor, const QString &title,
                                         const QString &description, const PhotoSet &set)
    {
        (void)editor, (void)title, (void)description, (void)set;
    }
    // Cancelled by the user (also after a delete).
    virtual void setEditorDidCancel(SetEditorWindowController *editor) { (void)editor; }
    // The source-list row of the set.
    virtual qint64 rowForSet(const PhotoSet &set)
    {
        (void)set;
        return -1;
    }
    // Delete pressed: an item titled "aha" whose data() is the row number
    // rowForSet() gave, and whose property "set" holds the PhotoSet itself.
    virtual void deleteSet(QAction *item) { (void)item; }
};

enum class GalleryEditorMessage {
    DidAccept,
    DidCancel,
};

class GalleryEditorWindowControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(GalleryEditorMessage) const { return true; }

    virtual void galleryEditorDidAcceptTitle(GalleryEditorWindowController *editor, const QString &title,
                                             const QString &description, const Gallery &gallery)
    {
        (void)editor, (void)title, (void)description, (void)gallery;
    }
    virtual void galleryEditorDidCancel(GalleryEditorWindowController *editor) { (void)editor; }
};

// ---- the tag manager ------------------------------------------------------

enum class TagManagerMessage {
    ExifDataForSelectedPhoto,
    NeedsAppliedTags,
    WantsToAddTagsToSelectedPhotos,
};

class TagManagementControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(TagManagerMessage) const { return true; }

    // Tags made from the selected photo's EXIF data; none leaves the EXIF
    // category out.
    virtual QStringList exifDataForSelectedPhoto() { return {}; }
    // One string per selected photo: its tags joined by ",".
    virtual QStringList tagManagerNeedsAppliedTags(TagManagementController *controller)
    {
        (void)controller;
        return {};
    }
    // Done with tags picked: the picked tags in row order.
    virtual void tagManagementControllerWantsToAddTagsToSelectedPhotos(TagManagementController *controller,
                                                                       const QStringList &tags)
    {
        (void)controller, (void)tags;
    }
};

// ---- the search panel -----------------------------------------------------

enum class SearchViewMessage {
    Search,
    Canceled,
};

class SearchViewController;

// The application controller, which turns a search into a saved search (a new
// one, or the one being edited) and closes the panel.
class SearchViewControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(SearchViewMessage) const { return true; }

    // The criteria, in this order: free text, tags as typed, tag mode (0 any,
    // 1 all), user name, safe-search level and content type (their numbers as
    // text), whether a saved search is being edited, the licence list, media
    // ("all", "photos" or "videos"), the edited search's source-list row (-1
    // when not editing), whether "My flickr" was expanded, the date range,
    // which date it applies to (0 none), the place, its coordinates when it
    // was picked on the map (null otherwise) and the place's sort mode.
    // editedSearch is the saved search being edited, null when not editing
    // (or when the record is gone meanwhile).
    virtual void searchForText(const QString &text, const QString &tags, qint64 tagMode, const QString &username,
                               const QString &safeSearch, const QString &contentType, bool isEditing,
                               const QString &license, const QString &media, qint64 row, bool myFlickrWasExpanded,
                               const QDateTime &fromDate, const QDateTime &toDate, qint64 kindDate,
                               const QString &location, const QString &latitude, const QString &longitude,
                               qint64 sortMode, const std::shared_ptr<PastSearch> &editedSearch)
    {
        (void)text, (void)tags, (void)tagMode, (void)username, (void)safeSearch, (void)contentType, (void)isEditing,
            (void)license, (void)media, (void)row, (void)myFlickrWasExpanded, (void)fromDate, (void)toDate,
            (void)kindDate, (void)location, (void)latitude, (void)longitude, (void)sortMode, (void)editedSearch;
    }
    virtual void searchCanceled() {}
};

} // namespace organise
