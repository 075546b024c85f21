#pragma once
// One photo of a browser list as an item of the thumbnail grid.
#include "platform/ui/ImageBrowserView.h"

#include <functional>
#include <memory>

class GRVflickrPhoto;

namespace browser {

class BrowserViewItem : public platform::ui::ImageBrowserItem {
public:
    using Photo = std::shared_ptr<GRVflickrPhoto>;
    // The cached picture (or movie) file that a cell shows, empty when none is
    // on disk yet.
    using PathOfPhoto = std::function<QString(const Photo &)>;

    explicit BrowserViewItem(Photo photo);

    const Photo &photo() const { return m_photo; }

    // "<photo identifier> <thumbnailQuality>": a new quality setting gives every
    // item a new identifier, so the grid loads every picture again.
    QString imageUID() const override;
    RepresentationType imageRepresentationType() const override;
    QVariant imageRepresentation() const override;
    QString imageTitle() const override;
    QString imageSubtitle() const override; // "UploadedBy" with the owner

    // Where items find their pictures and a video's movie file: the picture
    // cache's fitting path and the movie path, unless tests point them at
    // their own files.
    static void setPathOfPhoto(PathOfPhoto path, PathOfPhoto moviePath = {});
    static QString pathOfPhoto(const Photo &photo);
    static QString moviePathOfPhoto(const Photo &photo);
    // A video's still picture (its cached picture of the size a cell takes),
    // read to fit the box; null when none is on disk.
    static QImage stillOfPhoto(const Photo &photo, const QSize &box);

private:
    Photo m_photo;
};

} // namespace browser
