/*
 * Runs one photo's picture load as a queue operation by taking the photo's delegate slot for as
 * long as the load lasts. main() picks a size, puts the operation in the slot and starts the load;
 * from then on the photo's reports drive it. Progress and video reports are only relayed, while a
 * loaded picture or an error also gives the slot back and finishes the operation. The receiver is
 * held weakly and looked up again for each report, so it may go away during a load.
 */
#include "client/GRVImageLoaderOperation.h"

#include "client/GenerallyAccessible.h"

std::shared_ptr<GRVImageLoaderOperation> GRVImageLoaderOperation::initWithPhoto(std::shared_ptr<GRVflickrPhoto> photo,
                                                                                GRVflickrPhotoDelegate *delegate)
{
    return std::make_shared<GRVImageLoaderOperation>(std::move(photo), delegate);
}

GRVImageLoaderOperation::GRVImageLoaderOperation(std::shared_ptr<GRVflickrPhoto> photo,
                                                 GRVflickrPhotoDelegate *delegate)
    : m_photo(std::move(photo))
    , m_delegate(delegate)
{
}

// Two photo objects with the same photoID get the same key.
QString GRVImageLoaderOperation::queueKey(const GRVflickrPhoto &photo)
{
    return photo.photoID();
}

void GRVImageLoaderOperation::main()
{
    // Without a photo no report would ever come to finish the operation, so it finishes here.
    if (!m_photo) {
        finish();
        return;
    }
    // On the main thread, where the photo's reports arrive too: once the
    // photo is handed back nothing can reach this operation any more.
    const std::optional<GRVflickrPhoto::Size> size = GenerallyAccessible::fittingSizeOfPhoto(m_photo);
    // Set before load(), which may report before it returns; a later call would miss that report.
    m_photo->setDelegate(this);
    if (size && m_photo->load(*size) != GRVflickrPhoto::LoadStart::Nothing)
        return; // reported already, or a download reports later
    // Reached when no size fits or load() started nothing: no report will follow, so the slot is
    // given back and the operation finished here.
    handOver();
    finish();
}

void GRVImageLoaderOperation::handOver()
{
    // A delegate that someone else set on the photo meanwhile is left alone. If the receiver is
    // gone, the photo ends up with a null delegate.
    if (m_photo->delegate() == this)
        m_photo->setDelegate(m_delegate.get());
}

// The slot is given back before the receiver is told, so a load the receiver starts from its
// callback reports to it directly and not to this finished operation.
#define GRV_PASS_LOADED(callback)                                                                                   \
    void GRVImageLoaderOperation::callback(const Photo &photo)                                                      \
    {                                                                                                               \
        handOver();                                                                                                 \
        if (auto *receiver = m_delegate.get())                                                                      \
            receiver->callback(photo);                                                                              \
        finish();                                                                                                   \
    }
GRV_PASS_LOADED(photoDidLoadSquare)
GRV_PASS_LOADED(photoDidLoadThumb)
GRV_PASS_LOADED(photoDidLoadSmall)
GRV_PASS_LOADED(photoDidLoadMedium)
GRV_PASS_LOADED(photoDidLoadLarge)
GRV_PASS_LOADED(photoDidLoadOriginal)
#undef GRV_PASS_LOADED

void GRVImageLoaderOperation::photoDidLoadVideo(const Photo &photo)
{
    // Neither hands over nor finishes: the operation goes on waiting for a picture or an error.
    if (auto *receiver = m_delegate.get())
        receiver->photoDidLoadVideo(photo);
}

#define GRV_PASS_PROGRESS(callback)                                                                                 \
    void GRVImageLoaderOperation::callback(const Photo &photo, qint64 done, qint64 total)                           \
    {                                                                                                               \
        if (auto *receiver = m_delegate.get())                                                                      \
            receiver->callback(photo, done, total);                                                                 \
    }
GRV_PASS_PROGRESS(photoUpdatedLoadingSquareOfTotalBytes)
GRV_PASS_PROGRESS(photoUpdatedLoadingThumbnailOfTotalBytes)
GRV_PASS_PROGRESS(photoUpdatedLoadingSmallOfTotalBytes)
GRV_PASS_PROGRESS(photoUpdatedLoadingMediumOfTotalBytes)
GRV_PASS_PROGRESS(photoUpdatedLoadingLargeOfTotalBytes)
GRV_PASS_PROGRESS(photoUpdatedLoadingOriginalOfTotalBytes)
GRV_PASS_PROGRESS(photoUpdatedLoadingVideoOfTotalBytes)
#undef GRV_PASS_PROGRESS

void GRVImageLoaderOperation::grvflickrPhotoEncounteredErrorLoadingImage(const Photo &photo, const QString &kind,
                                                                         const QString &sizeWord)
{
    if (auto *receiver = m_delegate.get())
        receiver->grvflickrPhotoEncounteredErrorLoadingImage(photo, kind, sizeWord);
    handOver();
    finish();
}
