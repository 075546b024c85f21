#pragma once
// What a saved file is, told by its bytes: the picture formats the service
// stores (JPEG, PNG, GIF) and the movie containers it serves (MP4 and
// QuickTime, both ISO media files). And whether a file of such a kind is
// whole: it runs to its own end (a JPEG's end-of-image marker after its
// scans, a PNG's IEND chunk, a GIF's trailer) or, for a movie, its top-level
// boxes add up exactly to the file's length. Pure reading; any thread.
#include <QByteArray>
#include <QString>

namespace share {

enum class FileKind { Unknown, Jpeg, Png, Gif, Mp4, QuickTime };

// The kind the file's first bytes (16 are enough) show.
FileKind fileKindOf(const QByteArray &head);
// The kind of the file at the path; Unknown when it cannot be read.
FileKind fileKindOfFile(const QString &path);

// The extension a file of the kind is saved with ("jpg", "png", "gif", "mp4",
// "mov"); empty for Unknown.
QString extensionOf(FileKind kind);

// Whether the file's bytes make a whole file of the kind; false for Unknown
// and for a file that cannot be read.
bool endsWhole(const QString &path, FileKind kind);

} // namespace share
