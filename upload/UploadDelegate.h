#pragma once
// What the upload page tells the application controller about a run. The
// page finds it by casting its browser delegate; an owner that does not
// implement it hears nothing.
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
};

} // namespace upload
