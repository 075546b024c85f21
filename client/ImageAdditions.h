#pragma once
// Encoding a picture as file data, and two picture frames with rounded corners.
//
// Every encoder returns empty data for a null image or when the format cannot
// be written here; empty data means "no data".
#include <QByteArray>

class QColor;
class QImage;

enum class GRVBitmapImageFileType { BMP, GIF, JPEG, PNG, JPEG2000 };

// The image encoded in `type`. `compression` (0 smallest to 1 best) is the
// quality of the lossy formats: for JPEG the Qt quality 0 to 100; for JPEG 2000
// 1 is lossless and lower factors compress further, up to 100:1 at 0. The
// other formats ignore it. GIF is written with giflib (an exact palette for at
// most 256 colours, median cut otherwise; pixels under half opacity become the
// transparent colour) and JPEG 2000 (a JP2 file) with OpenJPEG, as Qt has no
// writer for either. Should Qt lack a writer for another format, the result
// is empty and the log says so once per format.
QByteArray representationForFileType(const QImage &image, GRVBitmapImageFileType type, double compression);

QByteArray JPEGRepresentationWithCompression(const QImage &image, double compression);
QByteArray JPEG2000RepresentationWithCompression(const QImage &image, double compression);
QByteArray PNGRepresentation(const QImage &image);
QByteArray GIFRepresentation(const QImage &image);
QByteArray BMPRepresentation(const QImage &image);
// A one-page PDF document whose page has the image's size in points (one
// point per pixel), the image filling it.
QByteArray PDFRepresentation(const QImage &image);
// There is no PICT writer: always empty.
QByteArray PICTRepresentation(const QImage &image);

// A copy of the picture inside a frame: the outline of the rounded rectangle
// of the whole picture (corner `radius`) stroked in `color` at line width
// `width`, shown only where the picture itself is, everything clipped to the
// rounded rectangle (transparent outside it). A width of exactly 6 also lays a
// white veil over the whole picture. The result is ARGB32_Premultiplied; a
// null image gives a null image. A negative width draws no outline.
QImage imageWithRoundedCornersOfColor(const QImage &image, const QColor &color, double radius, double width);

// The same with an outline shaded from `startColor` at the top to `endColor`
// at the bottom; here a width of exactly 8 lays the white veil (half opaque).
QImage imageWithRoundedCornersOfStartingColor(const QImage &image, const QColor &startColor,
                                              const QColor &endColor, double radius, double width);
