// Test executables that play movies link this: their players come from the
// media module as built (the program finds it beside its "bin" instead), and
// a movie's frame is waited for as long as the tests wait for anything: the
// program's limit is for files that hang the player, and a player started on
// a loaded machine under a sanitizer can take longer than it.
#include "platform/media/MovieFrames.h"
#include "platform/media/MoviePlayer.h"

namespace {

const bool gModuleChosen = [] {
    platform::media::setMediaModulePath(QStringLiteral(GLIMMORA_MEDIA_MODULE));
    platform::media::MovieFrameReader::setTimeoutMs(60000);
    return true;
}();

} // namespace
