#pragma once
// Loads one photo's picture on the loading queue: the size the size choice
// (GenerallyAccessible::fittingSizeOfPhoto) picks for a thumbnail cell.
//
// main() runs on the main thread, where the photo loads its pictures (see
// QueueOperation::runsOnMainThread): no worker is taken only to hand the load
// over to the main thread. The operation stands between the photo and its own delegate
// until the photo reports the picture or its failure; it then hands the photo
// over to its delegate, passes the report on and finishes. Only then does the
// queue count it as done, so the queue's limit counts loads in progress. A
// load that starts nothing (no size offered, the size tried already, another
// large download of the photo running, no identifier) finishes the operation
// at once.
#include "client/GRVflickrPhoto.h"
#include "platform/foundation/LoadingQueue.h"

#include <memory>

class GRVImageLoaderOperation : public platform::QueueOperation, public GRVflickrPhotoDelegate {
public:
    // The queue's limit for picture loads.
    static constexpr int kMaxRunning = 10;

    // `delegate` is not owned; it hears the photo's reports once the operation
    // has them.
    static std::shared_ptr<GRVImageLoaderOperation> initWithPhoto(std::shared_ptr<GRVflickrPhoto> photo,
                                                                  GRVflickrPhotoDelegate *delegate);
    GRVImageLoaderOperation(std::shared_ptr<GRVflickrPhoto> photo, GRVflickrPhotoDelegate *delegate);

    const std::shared_ptr<GRVflickrPhoto> &photo() const { return m_photo; }
    // The queue key that keeps a photo from being queued twice.
    static QString queueKey(const GRVflickrPhoto &photo);
    bool isConcurrent() const { return false; }

    bool runsOnMainThread() const override { return true; }
    void main() override;

    void photoDidLoadSquare(const Photo &photo) override;
    void photoDidLoadThumb(const Photo &photo) override;
    void photoDidLoadSmall(const Photo &photo) override;
    void photoDidLoadMedium(const Photo &photo) override;
    void photoDidLoadLarge(const Photo &photo) override;
    void photoDidLoadOriginal(const Photo &photo) override;
    void photoDidLoadVideo(const Photo &photo) override;
    void photoUpdatedLoadingSquareOfTotalBytes(const Photo &photo, qint64 done, qint64 total) override;
    void photoUpdatedLoadingThumbnailOfTotalBytes(const Photo &photo, qint64 done, qint64 total) override;
    void photoUpdatedLoadingSmallOfTotalBytes(const Photo &photo, qint64 done, qint64 total) override;
    void photoUpdatedLoadingMediumOfTotalBytes(const Photo &photo, qint64 done, qint64 total) override;
    void photoUpdatedLoadingLargeOfTotalBytes(const Photo &photo, qint64 done, qint64 total) override;
    void photoUpdatedLoadingOriginalOfTotalBytes(const Photo &photo, qint64 done, qint64 total) override;
    void photoUpdatedLoadingVideoOfTotalBytes(const Photo &photo, qint64 done, qint64 total) override;
    void grvflickrPhotoEncounteredErrorLoadingImage(const Photo &photo, const QString &kind,
                                                    const QString &sizeWord) override;

private:
    // Hands the photo back to the operation's delegate.
    void handOver();

    const std::shared_ptr<GRVflickrPhoto> m_photo;
    const platform::WeakRef<GRVflickrPhotoDelegate> m_delegate;
};
