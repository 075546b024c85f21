/*
 * Presents one photo to the image grid: its identity, its kind of representation, the path to load
 * and its texts. The paths come from two replaceable functions shared by all items, with the
 * photo's own cached files as the default. The type and the representation both start from
 * pathOfPhoto(), so they agree on whether there is a picture.
 */
#include "browser/BrowserViewItem.h"

#include "client/GRVflickrPhoto.h"
#include "client/GenerallyAccessible.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace browser {

namespace {

BrowserViewItem::PathOfPhoto &pathHook()
{
    // Created on first use, so the hook exists however early it is asked for.
    static BrowserViewItem::PathOfPhoto hook;
    return hook;
}

BrowserViewItem::PathOfPhoto &movieHook()
{
    static BrowserViewItem::PathOfPhoto hook;
    return hook;
}

} // namespace

BrowserViewItem::BrowserViewItem(Photo photo)
    : m_photo(std::move(photo))
{
}

// Replaces both functions for every item at once; passing empty ones brings back the defaults.
void BrowserViewItem::setPathOfPhoto(PathOfPhoto path, PathOfPhoto moviePath)
{
    pathHook() = std::move(path);
    movieHook() = std::move(moviePath);
}

QString BrowserViewItem::moviePathOfPhoto(const Photo &photo)
{
    return movieHook() ? movieHook()(photo) : photo->moviePath();
}

QImage BrowserViewItem::stillOfPhoto(const Photo &photo, const QSize &box)
{
    QString path;
    if (const auto size = GenerallyAccessible::fittingSizeOfPhoto(photo))
        path = photo->cachePath(*size);
    // The fitting size may have no file on disk yet, so the search falls back to whichever cached
    // picture fits.
    if (path.isEmpty() || !QFileInfo::exists(path))
        path = GenerallyAccessible::fittingImagePathOfPhoto(photo);
    if (path.isEmpty())
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Only larger pictures are scaled, while decoding: 4000 by 3000 in a box of 400 by 400 is read
    // as 400 by 300. A strip of 4000 by 2 would round to height 0, so each side is kept at 1 or
    // more.
    if (size.isValid() && box.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

QString BrowserViewItem::pathOfPhoto(const Photo &photo)
{
    return pathHook() ? pathHook()(photo) : GenerallyAccessible::fittingPathOfPhoto(photo);
}

QString BrowserViewItem::imageUID() const
{
    // The quality is part of the identifier, so changing the setting gives the same photo a new
    // one: photo 123 at quality 2 is "123 2".
    const int quality = platform::UserDefaults::standard().integerForKey(QStringLiteral("thumbnailQuality"));
    return QStringLiteral("%1 %2").arg(m_photo->photoID()).arg(quality);
}

platform::ui::ImageBrowserItem::RepresentationType BrowserViewItem::imageRepresentationType() const
{
    if (pathOfPhoto(m_photo).isEmpty())
        return RepresentationType::Image; // no picture: the grid's placeholder
    const QString movie = moviePathOfPhoto(m_photo);
    // A video whose movie file is not on disk is shown by its still picture instead.
    if (m_photo->media() == QLatin1String("video") && !movie.isEmpty() && QFileInfo::exists(movie))
        return RepresentationType::MoviePath;
    return RepresentationType::Path;
}

QVariant BrowserViewItem::imageRepresentation() const
{
    const QString path = pathOfPhoto(m_photo);
    return path.isEmpty() ? QVariant() : QVariant(path);
}

QString BrowserViewItem::imageTitle() const
{
    return m_photo->title();
}

QString BrowserViewItem::imageSubtitle() const
{
    return platform::localized("UploadedBy", {m_photo->owner()});
}

} // namespace browser
