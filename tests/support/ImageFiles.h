#pragma once
// Picture files made by the tests themselves: a small DNG (through libtiff), a
// Photoshop file, and sparse files of any size that take no disk space.
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

namespace testsupport {

// A DNG of size (even sides) holding a 16-bit RGGB mosaic: every pixel's
// site carries the channel value of `colorAt`'s colour for that pixel (a flat
// colour without it), white level 65535, a neutral white balance and an
// identity colour matrix. With a valid `taken` the EXIF "DateTimeOriginal" says
// it. False when the file could not be written.
bool writeDNG(const QString &path, QSize size, const QDateTime &taken = {}, QColor color = QColor(200, 120, 40));

// A Photoshop file of an 8-bit RGB picture (its alpha ignored), its image data
// raw or PackBits compressed.
bool writePSD(const QString &path, const QImage &image, bool packBits);
// The file's bytes alone, for the reader's own tests and the fuzz corpus.
QByteArray psdData(const QImage &image, bool packBits);

// A sparse file of `size` bytes beginning with `head`: its length is real,
// its blocks are not written. False when it could not be made.
bool makeSparseFile(const QString &path, qint64 size, const QByteArray &head = {});

// The first bytes of a JPEG file (start of image and a JFIF segment), enough for
// a file to be taken as a JPEG by its name and content.
QByteArray jpegHead();

} // namespace testsupport
