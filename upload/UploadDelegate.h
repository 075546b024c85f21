#pragma once
// What the upload page tells the application controller about a run. The
// page finds it by casting its browser delegate; an owner that does not
// implement it hears nothing.
#include <functional>
#include <memory>

class GRVflickrPhotoSet;

namespace upload {

// What changed the upload list: the user (a file queued, removed or moved, a
// field edited, an edited copy), or a run (how far a file's upload got, the
// run's end).
enum class ListChange { ByUser, Progress };

class UploadDelegate {
public:
    virtual ~UploadDelegate() = default;

    // A run ended (after the ticket check); the page is in the after-upload mode.
    virtual void uploadControllerDidFinishUpload() = 0;
    // The service made a set at this page's request.
    virtual void uploadImageControllerDidCreateNewSet(const std::shared_ptr<GRVflickrPhotoSet> &set) = 0;
    // The list changed: what must outlive the process is saved now. The
    // user's change is on disk before this returns, so that a kill right
    // after it keeps it; a run's progress may be saved once the event ends.
    virtual void uploadListChanged(ListChange) {}
    // Calls `then` once the changes reported so far are on disk, or their
    // save failed (`failure` says why; empty when they are on disk): what
    // must not happen before they would outlive a kill (a file's first byte
    // sent) waits for it, and does not happen when they would not.
    virtual void whenUploadListSaved(std::function<void(const QString &failure)> then) { then(QString()); }
};

} // namespace upload
