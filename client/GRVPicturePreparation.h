#pragma once
// What a downloaded picture goes through before it is stored in the picture
// cache: fitting to the screen, the play badge of a video, and the check that
// a movie file can be played. Pure functions, safe on any thread.
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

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

// The badge of a video's picture: "playOverlay32" on a square or thumbnail,
// "playOverlay64" on a small picture and on a medium one of 128 points or less
// either way, "playOverlay128" on a bigger medium picture.
enum class BadgeFor { SquareOrThumbnail, Small, Medium };
QString badgeName(BadgeFor target, const QSize &pictureSize);

// Whether the file is a movie we can play: an ISO media file (MP4, QuickTime
// and kin), which begins with an "ftyp" box.
bool isPlayableMovie(const QString &path);

} // namespace grvpictures
