#pragma once
// The composite picture of a Photoshop file (the flattened image data at the
// file's end), for the files Qt has no reader for. 8- and 16-bit RGB and
// greyscale, raw or PackBits compressed; any other mode, depth or a damaged
// file gives a null image. Pure function of the data: any thread.
#include <QByteArray>
#include <QImage>

namespace upload {

// The largest picture the reader makes, in bytes of its result: larger
// declared sizes are refused before anything is allocated.
inline constexpr qint64 kPSDMaximumImageBytes = qint64(1024) * 1024 * 1024;

QImage readPSDComposite(const QByteArray &data);

} // namespace upload
