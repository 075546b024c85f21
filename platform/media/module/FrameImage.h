#pragma once
// A movie frame as a picture, converted on the processor by our own code for
// the chroma-subsampled YUV layouts (4:2:0 and 4:2:2, planar, semi-planar and
// packed): Qt 6.4's own conversion of those (QVideoFrame::toImage without a
// graphics device) works on pairs of pixels, so a frame of odd width comes out
// sheared and written past the picture's end. RGB frames, which it copies,
// go to toImage only when their rows hold four bytes a pixel (packed 24-bit
// RGB is labelled RGBA by Qt 6.4's ffmpeg back end, and read here); grey and
// 4:4:4 ones, which it converts pixel by pixel, are left to it too.
#include <QImage>

class QVideoFrame;

namespace platform::media {

// The frame as an RGB32 picture of its own size (turned and mirrored as the
// frame says); null when the frame is invalid or cannot be read.
QImage imageOfFrame(const QVideoFrame &frame);

} // namespace platform::media
