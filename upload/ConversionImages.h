#pragma once
// Turning a file the service does not take as it is into a JPEG it takes:
// decoding (camera RAW through the metadata module's LibRaw with the camera's
// white balance, sRGB, 8 bits, upright; Photoshop through our composite
// reader; a PDF's first page through the module PDFPages.h loads; other
// pictures through QImageReader with their orientation applied), encoding within the byte limit, and the
// staging folder the results go to. Any thread; nothing here touches widgets.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

namespace platform {
class WorkerGroup;
}
namespace platform::files {
class UniqueFd;
}

namespace upload {

// The largest picture a file of the user's own may decode to while it is
// converted, in MiB (Qt's own bound is 256 MiB, too small for the large
// pictures this is for). It bounds each conversion's reader; the process-wide
// bound, which pictures from the service keep, is left as it is.
inline constexpr int kConversionAllocationLimitMiB = 1024;

// The largest file a conversion reads.
inline constexpr qint64 kConversionFileBytesLimit = qint64(4) * 1024 * 1024 * 1024;
// The picture of the file, or a null image when it has none that can be read
// (no picture, zero size, a failed decode, larger than the bound, no regular
// file: a FIFO or a device under the name is refused, never waited on). The
// file is opened once, without blocking, and decoded from that descriptor,
// which `opened` receives when given (to read the file's properties from
// the same file).
QImage decodePictureForConversion(const QString &path, platform::files::UniqueFd *opened = nullptr);

// JPEG data of the picture at `quality` (0 to 1), then 0.05 lower each time
// while the data is over the picture limit; the last try is at 0. `fits` says
// whether the returned data is within the limit. Each try's data is freed
// before the next is made.
QByteArray JPEGWithinLimit(const QImage &image, double quality, bool *fits);

// "<caches folder>/<name>", made when missing; empty when it cannot be made.
QString stagingFolder(const QString &name);
// A new file name in the "rawConverts" staging folder: a new UUID and the
// extension ("jpg", "png"); empty when the folder cannot be made.
QString newRawConvertPath(const QString &extension);

// Lets go of a cancelled group of conversion workers without waiting for
// them (a file under way may take seconds): the group is destroyed on the
// main thread once none of its workers runs. Main thread only.
void releaseWhenIdle(std::unique_ptr<platform::WorkerGroup> group);

} // namespace upload
