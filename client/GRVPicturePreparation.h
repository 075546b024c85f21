#pragma once
// What a downloaded picture goes through before it is stored in the picture
// cache: fitting to the screen, the play badge of a video, and the check that
// a movie file can be played. Pure functions, safe on any thread.
#include "platform/foundation/RegularFile.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>

namespace grvpictures {

// A picture of the program's resources ("unavthumb", "unavmed",
// "playOverlay32", "playOverlay64", "playOverlay128"); null for another name.
QImage namedImage(const QString &name);

// Whether a picture of the declared size is fitted to the screen: it is wider
// or higher than the screen.
bool exceedsScreen(const QSizeF &declared, const QSizeF &screen);

// The size a picture of the declared size is fitted to: as large as fits
// inside the screen with the same aspect, the height taken first, in whole
// pixels (at least one each way).
QSize fittedSize(const QSizeF &declared, const QSizeF &screen);

// The picture drawn into the size, filling it.
QImage scaledTo(const QImage &picture, const QSize &size);

// The picture with the badge drawn over it, its centre on the picture's centre.
QImage withPlayBadge(const QImage &picture, const QImage &badge);
// The same drawn into the picture itself, when it is of a 32-bit RGB format
// (without a copy, for one decoded into kept memory); a picture of another
// format is replaced by withPlayBadge's.
void drawPlayBadge(QImage &picture, const QImage &badge);

// The badge of a video's picture: "playOverlay32" on a square or thumbnail,
// "playOverlay64" on a small picture and on a medium one of 128 points or less
// either way, "playOverlay128" on a bigger medium picture.
enum class BadgeFor { SquareOrThumbnail, Small, Medium };
QString badgeName(BadgeFor target, const QSize &pictureSize);

// Decodes picture data (any format Qt reads, told by its bytes) and hands the
// picture to `use`; false without calling `use` when the data is no picture. A picture of at most 256 KiB decoded (a small size)
// is decoded into memory kept for the next one, ten blocks at the most: a
// block that large is otherwise mapped, faulted in and unmapped again on its
// own (see platform/foundation/Heap.h), and unmapping stops the process's
// other threads for a moment. The picture lives only for the call: `use` may
// draw on it, and must keep a copy (QImage::copy) of what it keeps.
bool withDecodedPicture(const QByteArray &data, const std::function<void(QImage &picture)> &use);
// The same for a colour JPEG, decoded by libjpeg (JpegLibrary.h) straight into
// 8-bit R, G, B rows (QImage::Format_RGB888): the rows of an opaque picture's
// TIFF data as they are, with the very pixels and resolution Qt's reader
// would give, without the 32-bit picture it makes and encodeTiff takes apart
// again. False without calling `use` for any other data (grey, CMYK, not
// JPEG, too large for the kept memory) and for data libjpeg fails on:
// withDecodedPicture then decodes it, or says it is no picture.
bool withDecodedColourJpeg(const QByteArray &data, const std::function<void(QImage &picture)> &use);

// The picture as TIFF data: uncompressed 8-bit RGB (an RGB888 picture's rows
// as they are), with an unassociated
// alpha channel when the picture has one, in strips of about 8 KiB, its
// resolution in dots per centimetre. The data goes to `write` in pieces of
// 64 KiB that start at whole multiples of it (the last one shorter: the page
// cache takes such pieces in larger blocks), an RGB888 picture's rows as they
// are and others converted a band of rows at a time, so that no copy
// of a whole picture of the usual formats (32-bit RGB, with or without alpha)
// is made: a block that large is mapped, faulted in and unmapped again on its
// own (see platform/foundation/Heap.h), which costs more than the encoding.
// False for a null picture, one too large for TIFF's 32-bit offsets, or when
// `write` fails.
using TiffSink = std::function<bool(const char *data, qint64 size)>;
bool encodeTiff(const QImage &picture, const TiffSink &write);
// The same data in memory; empty on failure.
QByteArray tiffData(const QImage &picture);

// Whether a picture file of the cache reads as a whole picture: its header
// names a size, the cache's own TIFF holds at least its pixels (three bytes
// each, uncompressed), and a JPEG, PNG or GIF ends as a whole one does. Reads
// the header and the last bytes only. Opened without blocking: anything but a
// regular file of at most files::kMaxPictureFileBytes is no whole picture,
// and refusal (when given) says so (Refusal::None: a file that was read).
bool isWholePictureFile(const QString &path, platform::files::Refusal *refusal = nullptr);

// Whether the file is a movie we can play: an ISO media file (MP4, QuickTime
// and kin), which begins with an "ftyp" box.
bool isPlayableMovie(const QString &path);

} // namespace grvpictures
