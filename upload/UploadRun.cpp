#include "upload/UploadRun.h"

#include "upload/UploadImagesViewController.h"

namespace upload {

UploadRun::UploadRun(UploadImagesViewController &page)
    : m_page(page)
{
}

UploadRun::~UploadRun() = default;

void UploadRun::flickrMethodReturnedResults(const QString &, const QVariant &) {}

void UploadRun::flickrEncounteredErrorWithMethod(const QVariant &, const QString &) {}

// ---- the page's run members

void UploadImagesViewController::startUpload() {}

void UploadImagesViewController::uploadDidCancelWhileUploading() {}

UploadStatusController *UploadImagesViewController::uploadStatusController() const
{
    return m_run ? m_run->statusController() : nullptr;
}

void UploadImagesViewController::doneAddingToSetsAndGroups() {}
void UploadImagesViewController::addToPhotosets() {}
void UploadImagesViewController::addToGroups() {}
void UploadImagesViewController::share(QObject *) {}
void UploadImagesViewController::writeEmail() {}
void UploadImagesViewController::twitterIt() {}
void UploadImagesViewController::showOnFlickr() {}
QString UploadImagesViewController::initialTwitterMessage() { return {}; }
void UploadImagesViewController::showTagManager() {}
void UploadImagesViewController::showMaps() {}

} // namespace upload
