/*
 * Takes a finished download through up to three steps in order: re-encoding, IPTC fields, then a
 * copy in the picture cache. postProcessDownload carries the path in a local variable, since
 * convert may move the photo to another name and the later steps must work on that file. A video
 * skips the first two steps and is copied to the cache byte for byte. Both convert and
 * storeInCache prepare the new data fully before giving up what was there. The state shared
 * between calls is the replaceable writer, guarded by its own mutex.
 */
#include "share/DownloadPostProcessing.h"

#include "client/GRVPicturePreparation.h"
#include "client/GRVImageCacheCleaner.h"
#include "client/GRVflickrPhoto.h"
#include "client/ImageAdditions.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "share/DownloadNames.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace share {
namespace {

std::mutex &writerMutex()
{
    static std::mutex mutex;
    return mutex;
}

ConvertedFileWriter &writerSlot()
{
    static ConvertedFileWriter writer;
    return writer;
}

bool writeConverted(const QString &path, const QByteArray &data)
{
    // Copied under the lock and called after it is released, so a slow write holds up no other
    // thread and the writer may itself be replaced meanwhile.
    ConvertedFileWriter writer;
    {
        std::lock_guard lock(writerMutex());
        writer = writerSlot();
    }
    if (writer)
        return writer(path, data);
    QString error;
    if (platform::files::writeAtomically(path, data, savedFileMode(), &error))
        return true;
    platform::log(error);
    return false;
}

using Size = GRVflickrPhoto::Size;

// The saved file in another format: written under a free name beside it (or
// over it when the name stays the same), the old file removed only after a
// successful write and only when it is another file. Returns the file that
// holds the photo afterwards.
QString convert(const QString &location, const QImage &image, int fileFormat)
{
    const auto [data, extension] = convertedData(image, fileFormat);
    if (data.isEmpty())
        return location;
    const QFileInfo info(location);
    // Only the last suffix is replaced: "a.b.png" as TIFF becomes "a.b.tiff". "a.jpg" as JPEG
    // becomes "a.jpeg", a different name, so it takes the path of a new file and the old one is
    // removed.
    const QString name = info.completeBaseName() + u'.' + extension;
    QString target = info.dir().filePath(name);
    if (target != location) {
        target = reserveFreeFile(info.absolutePath(), name);
        if (target.isEmpty()) {
            platform::log(QStringLiteral("cannot make a file for %1 in %2").arg(name, info.absolutePath()));
            return location;
        }
    }
    if (!writeConverted(target, data)) {
        // Here the target is the empty file reserved above. When the names are equal it is the
        // user's photo itself, which must stay.
        if (target != location)
            QFile::remove(target);
        return location;
    }
    if (target != location)
        QFile::remove(location);
    return target;
}

// The cache copy's data for the size code.
QByteArray cacheData(const QImage &image, int sizeCode, const QString &originalExtension)
{
    if (sizeCode != int(Size::Original))
        return JPEGRepresentationWithCompression(image, 1.0);
    const QString extension = originalExtension.toLower();
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return JPEGRepresentationWithCompression(image, 1.0);
    if (extension == QLatin1String("png"))
        return PNGRepresentation(image);
    if (extension == QLatin1String("gif"))
        return GIFRepresentation(image);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    // A failed write can leave part of a file in the buffer; empty data makes storeInCache store
    // nothing.
    if (!writer.write(image))
        data.clear();
    return data;
}

// Stores data in the cache as the picture loads do: prepared in a private
// download file, renamed into place, then the companion.
void storeInCache(const std::shared_ptr<GRVflickrPhoto> &photo, const QString &cachePath, const QString &companion,
                  const QByteArray &data, const QString &copyOf = QString())
{
    if (cachePath.isEmpty() || (data.isEmpty() && copyOf.isEmpty()))
        return;
    // From here on, each way out must let go of the staging file.
    const QString staging = platform::folders::createDownloadFile(u'.' + QFileInfo(cachePath).suffix());
    if (staging.isEmpty())
        return;
    bool written = false;
    if (!copyOf.isEmpty()) {
        // QFile::copy refuses a destination that exists, so the empty file just created has to go
        // first.
        QFile::remove(staging);
        written = QFile::copy(copyOf, staging);
    } else {
        // The new file is empty: opened without truncating it, so that ext4
        // does not write its data out at once on close.
        QFile file(staging);
        // The flush brings out a write error, such as a full disk, while the result can still be
        // rejected. The file closes at the end of this block, before the rename.
        written = file.open(QIODevice::ReadWrite) && file.write(data) == data.size() && file.flush();
    }
    // The cache is the user's alone, as the picture loads leave it.
    QFile(staging).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The rename replaces an older cache file in one step, so a reader finds either the old
    // picture or the new one.
    if (!written || std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(cachePath).constData()) != 0) {
        platform::log(QStringLiteral("cannot store %1 in the picture cache").arg(cachedFileForLog(cachePath)));
        QFile::remove(staging);
        platform::folders::letGoOfPrivateFile(staging);
        return;
    }
    platform::folders::letGoOfPrivateFile(staging);
    if (!companion.isEmpty())
        photo->writeCompanion(companion);
}

} // namespace

std::pair<QByteArray, QString> convertedData(const QImage &image, int fileFormat)
{
    if (image.isNull())
        return {};
    switch (fileFormat) {
    case 1: {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        if (!writer.write(image))
            return {};
        return {data, QStringLiteral("tiff")};
    }
    case 2:
        // The extension is given even if encoding yields nothing, so callers must test the data,
        // as convert does.
        return {JPEGRepresentationWithCompression(image, 1.0), QStringLiteral("jpeg")};
    case 3:
        return {PNGRepresentation(image), QStringLiteral("png")};
    default:
        return {};
    }
}

void setConvertedFileWriterForTesting(ConvertedFileWriter writer)
{
    std::lock_guard lock(writerMutex());
    writerSlot() = std::move(writer);
}

QString postProcessDownload(const PostProcessing &job, QString *warning)
{
    QString location = job.location;
    if (job.isVideo) {
        // The empty data is deliberate: with copyOf set, storeInCache copies the saved file
        // instead.
        if (!job.fromCache)
            storeInCache(job.photo, job.photo->moviePath(), job.photo->movieCompanionPath(), QByteArray(), location);
        return location;
    }

    // Conversion decodes the whole picture; the cache copy then uses it.
    QImage decoded;
    if (job.fileFormat >= 1 && job.fileFormat <= 3) {
        QImageReader reader(location);
        decoded = reader.read();
        if (!decoded.isNull())
            location = convert(location, decoded, job.fileFormat);
    }

    // Runs after the conversion, because that writes a new file from the pixels and can change
    // whether the type takes the fields.
    if (job.updateIptc && takesIptcFields(location)) {
        QString error;
        if (!writeIptcFields(location, job.iptc, &error)) {
            platform::log(error);
            if (warning)
                *warning = error;
        }
    }

    // Also keeps the cast to Size below within its range.
    if (job.sizeCode < 0 || job.sizeCode >= GRVflickrPhoto::kSizeCount)
        return location;
    QImage picture;
    QImageReader reader(location);
    // The picture already decoded serves even when its conversion failed. Otherwise size() asks
    // the file without decoding it; if it cannot tell, the size is invalid, fit is false and the
    // picture is read unscaled.
    const QSize full = decoded.isNull() ? reader.size() : decoded.size();
    const bool fit = full.isValid() && job.screen.isValid() && !job.screen.isEmpty()
                     && grvpictures::exceedsScreen(QSizeF(full), job.screen);
    const QSize target = fit ? grvpictures::fittedSize(QSizeF(full), job.screen) : full;
    if (!decoded.isNull()) {
        picture = fit ? grvpictures::scaledTo(decoded, target) : decoded;
    } else {
        // Must be set before read(): formats that support it then scale while decoding, which
        // spares holding the full picture.
        if (fit)
            reader.setScaledSize(target);
        picture = reader.read();
    }
    if (picture.isNull())
        return location;
    const auto size = Size(job.sizeCode);
    storeInCache(job.photo, job.photo->cachePath(size), job.photo->companionPath(size),
                 cacheData(picture, job.sizeCode, job.photo->originalPathExtension()));
    return location;
}


} // namespace share
