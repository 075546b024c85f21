/*
 * Makes one guess before the full format detection: the extension of a second name becomes the
 * reader's format hint, and the hinted reader is dropped if it cannot read the file.
 */
#include "client/PictureReading.h"

#include <QFileInfo>
#include <QImageReader>

namespace pictures {

namespace {

// The format's name as a reader that looks at the bytes gives it.
QByteArray formatOfSuffix(const QString &suffix)
{
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpe"))
        return "jpeg";
    if (suffix == QLatin1String("tif"))
        return "tiff";
    return suffix.toLatin1();
}

} // namespace

std::unique_ptr<QImageReader> readerOf(const QString &readPath, const QString &nameForKind)
{
    const QString suffix = nameForKind.isEmpty() ? QString() : QFileInfo(nameForKind).suffix().toLower();
    // The suffix is looked up as written, before "jpg" becomes "jpeg"; an unsupported one goes
    // straight to detection.
    if (!suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix.toLatin1())) {
        auto hinted = std::make_unique<QImageReader>(readPath, formatOfSuffix(suffix));
        if (hinted->canRead())
            return hinted;
    }
    return std::make_unique<QImageReader>(readPath);
}

} // namespace pictures
