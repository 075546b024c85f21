#pragma once
// The movie back end of Qt Multimedia: ffmpeg, chosen before the first player
// is made unless QT_MEDIA_BACKEND is already set.
namespace viewer {

void ensureMediaBackend();

} // namespace viewer
