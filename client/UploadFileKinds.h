#pragma once
// What kind of file the upload list is handed, judged by its name and its
// content together (QMimeDatabase), and the byte limits the service sets for
// an upload. Safe on any thread.
#include <QString>
#include <QtGlobal>

class QFileInfo;
class QMimeDatabase;
class QMimeType;

namespace uploadfiles {

enum class Kind {
    Other,     // nothing the upload list takes as it is or converts
    Still,     // a picture Qt may read ("image/*" that is none of the two below)
    Raw,       // a camera RAW file: "image/x-dcraw" or a type inheriting it (DNG too)
    Photoshop, // "image/vnd.adobe.photoshop"
    Movie,     // "video/*"
    PDF,       // "application/pdf": its first page can be converted to a picture
};

// The MIME type's name for the file (name and content).
QString mimeTypeNameOfFile(const QString &path);
// The type QMimeDatabase::mimeTypeForFile(info) gives, by name and content,
// asking the file system no more than `info` does: what the file is comes from
// `info` (a folder listing's entry knows it without another look), and a
// regular file is opened only when its name leaves its type open, never just
// to learn what it is.
QMimeType mimeTypeOfFile(const QMimeDatabase &mimes, const QFileInfo &info);
Kind kindOfFile(const QString &path);
Kind kindOfMimeType(const QString &mimeTypeName);
Kind kindOfMimeType(const QMimeType &type);

inline bool isMovie(Kind kind) { return kind == Kind::Movie; }
// RAW and Photoshop files are always converted to JPEG before they are queued.
inline bool needsConversion(Kind kind) { return kind == Kind::Raw || kind == Kind::Photoshop; }
// Any picture, RAW and Photoshop files included.
inline bool isImage(Kind kind) { return kind == Kind::Still || needsConversion(kind); }

// The largest upload the service takes: 200 MiB for a picture or any other
// file (210,763,775 bytes: a file of 201 MiB or more is too big), 1024 MiB for
// a movie (1,074,790,399 bytes).
inline constexpr qint64 kStillByteLimit = 210763775;
inline constexpr qint64 kMovieByteLimit = 1074790399;

qint64 stillByteLimit();
qint64 movieByteLimit();
// A file whose size cannot be read is not too big (its upload will fail).
bool isFileSizeTooBig(const QString &path);
bool isFileSizeTooBig(const QString &path, Kind kind);
// Whether a file of this many bytes and this kind is too big to upload.
bool isSizeTooBig(qint64 bytes, Kind kind);
// Whether encoded picture data of this length may be uploaded.
bool fitsStillLimit(qint64 bytes);

// For tests: lowers (or raises) the limits while it lives; the previous limits
// come back when it goes. Not for use by the program.
class ScopedByteLimits {
public:
    ScopedByteLimits(qint64 stillLimit, qint64 movieLimit);
    ~ScopedByteLimits();
    ScopedByteLimits(const ScopedByteLimits &) = delete;
    ScopedByteLimits &operator=(const ScopedByteLimits &) = delete;

private:
    qint64 m_still;
    qint64 m_movie;
};

} // namespace uploadfiles
