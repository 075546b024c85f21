#pragma once
// What the upload page tells the application controller about a run. The
// page finds it by casting its browser delegate; an owner that does not
// implement it hears nothing.
#include <functional>
#include <memory>

class GRVflickrPhotoSet;

namespace upload {

class UploadDelegate {
public:
    virtual ~UploadDelegate() = default;

    // A run ended (after the ticket check); the page is in the after-upload mode.
    virtual void uploadControllerDidFinishUpload() = 0;
    // The service made a set at this page's request.
    virtual void uploadImageControllerDidCreateNewSet(const std::shared_ptr<GRVflickrPhotoSet> &set) = 0;
    // The list changed (a file queued, removed or moved, a field edited, a
    // file's upload progressed): what must outlive the process is saved now.
    virtual void uploadListChanged() {}
    // Calls `then` once the changes reported so far are on disk (or their
    // save failed and was told): what must not happen before they would
    // outlive a kill (a file's first byte sent) waits for it.
    virtual void whenUploadListSaved(std::function<void()> then) { then(); }
};

} // namespace upload
