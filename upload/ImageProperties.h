#pragma once
// A picture file's properties read through exiv2, in the dictionary the upload
// records keep: "{Exif}" (the EXIF sub-IFD's tags), "{TIFF}" (the main IFD's),
// "{GPS}" (without the "GPS" prefix; "Latitude" and "Longitude" in decimal
// degrees, their references "N"/"S", "E"/"W") and "{IPTC}" ("Headline",
// "Caption/Abstract", "Keywords" as a list, "DateCreated" joined with the time
// as "yyyy:MM:dd HH:mm:ss", other datasets by their exiv2 names), plus
// "PixelWidth" and "PixelHeight". And the carrying of a source's metadata into
// a picture made from it. Every call takes exiv2's lock; any thread.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariantMap>

namespace upload {

// An empty map for a file exiv2 cannot read (a movie, a text file) or that
// has no metadata; never an error.
QVariantMap readImageProperties(const QString &path);

// `encoded` (a JPEG, PNG or TIFF file's data) with the EXIF, IPTC and XMP of
// the file at `sourcePath`: the picture's own tags of the source (camera,
// dates, description, exposure, position), the pixel dimensions set to
// `pixelSize` and the orientation to 1 (the pixels are upright). `sourcePath`
// may also be data of its own (the overload). The data unchanged when the
// source has no metadata or exiv2 cannot write it.
QByteArray withMetadataOfFile(const QByteArray &encoded, const QString &sourcePath, QSize pixelSize);
QByteArray withMetadataOfData(const QByteArray &encoded, const QByteArray &source, QSize pixelSize);

} // namespace upload
