#pragma once
// Pictures' metadata (EXIF, IPTC and XMP through exiv2) and camera RAW
// decoding (LibRaw). Both are done by the module "lib/glimmora-metadata.so" of
// the tree that holds the program ("<tree>/bin/<program>"), the only code that
// links them: it is loaded at the first call, not at start. A module that
// cannot be loaded is said once in the log; then every call answers as it
// does for a file that cannot be read. Any thread: exiv2 keeps process-wide
// state, so the module makes one exiv2 call at a time, and sets exiv2 up
// (its XMP toolkit) before its first.
#include "client/metadata/ModuleFunctions.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>

namespace metadata {

// A picture file's properties, in the dictionary the upload records keep:
// "{Exif}" (the EXIF sub-IFD's tags), "{TIFF}" (the main IFD's), "{GPS}"
// (without the "GPS" prefix; "Latitude" and "Longitude" in decimal degrees,
// their references "N"/"S", "E"/"W") and "{IPTC}" ("Headline",
// "Caption/Abstract", "Keywords" as a list, "DateCreated" joined with the
// time as "yyyy:MM:dd HH:mm:ss", other datasets by their exiv2 names), plus
// "PixelWidth" and "PixelHeight". Texts lose their trailing spaces and NULs.
// An empty map for a file exiv2 cannot read (a movie, a text file) or that
// has no metadata; never an error.
QVariantMap readImageProperties(const QString &path);

// `encoded` (a JPEG, PNG or TIFF file's data) with the EXIF, IPTC and XMP of
// the file at `sourcePath`: the picture's own tags of the source (camera,
// dates, description, exposure, position), the pixel dimensions set to
// `pixelSize` and the orientation to 1 (the pixels are upright). The data
// unchanged when the source has no metadata or exiv2 cannot write it (said in
// the log when the source could not be read). The overload takes the source's
// data itself.
QByteArray withMetadataOfFile(const QByteArray &encoded, const QString &sourcePath, QSize pixelSize);
QByteArray withMetadataOfData(const QByteArray &encoded, const QByteArray &source, QSize pixelSize);

// Whether the file's IPTC data holds keywords (its first keyword not empty);
// false for a file exiv2 cannot read.
bool hasIptcKeywords(const QString &path);

// The metadata of `source` written into `target`, a resized copy of it of
// `size` pixels: its EXIF (thumbnails and the main IFD's layout tags left
// out, the pixel dimensions set, the orientation kept), IPTC and XMP, and the
// position "Latitude"/"Longitude" (with their references) of the "{GPS}"
// dictionary of `properties` when it has both. False with `error` when
// either file cannot be read or the target not written.
bool copyForResizedUpload(const QString &source, const QString &target, QSize size, const QVariantMap &properties,
                          QString *error);

// The file at `source` with its IPTC data rewritten, written whole to
// `target` (emptied first; `source` is only read), or rewritten in place when
// `target` is `source`: `change` is given every dataset of the file and
// returns the keys to change, each with the values it then holds (its earlier
// ones removed, these added in order, the keys in the order given). False
// with `error` when the source cannot be read as a picture with metadata, is
// of a kind whose IPTC data cannot be written (a movie, a WebP picture: what
// the file holds decides, not its name) or the target not written. Writing
// elsewhere takes a format whose writer rewrites the whole file (JPEG); one
// that edits the file where it lies (TIFF) fails, the source untouched. `change` runs inside the module's lock:
// it must not call back here.
bool rewriteIptc(const QString &source, const QString &target, const IptcChange &change, QString *error);

// A camera RAW file (DNG too) decoded with the camera's white balance, in
// sRGB, 8 bits a channel, upright; a null image when it cannot be decoded or
// its picture would take more than `byteLimit` bytes.
QImage decodeRaw(const QString &path, qint64 byteLimit);

// Held by code of the process that calls exiv2 itself (the tests writing
// picture files): no call of the module runs meanwhile, and exiv2 is set up.
class ExclusiveAccess {
public:
    ExclusiveAccess();
    ~ExclusiveAccess();
    ExclusiveAccess(const ExclusiveAccess &) = delete;
    ExclusiveAccess &operator=(const ExclusiveAccess &) = delete;

private:
    const ModuleFunctions *m_functions;
};

// Whether the module is loaded, loading it when it was not yet.
bool moduleLoaded();

// "<program's folder>/../lib/glimmora-metadata.so".
QString defaultModulePath();
// Where the module is looked for from the next call on (the tests: the
// module as built); empty for the default.
void setModulePath(const QString &modulePath);

} // namespace metadata
