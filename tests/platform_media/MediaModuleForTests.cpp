// Test executables that play movies link this: their players come from the
// media module as built (the program finds it beside its "bin" instead).
#include "platform/media/MoviePlayer.h"

namespace {

const bool gModuleChosen = [] {
    platform::media::setMediaModulePath(QStringLiteral(GLIMMORA_MEDIA_MODULE));
    return true;
}();

} // namespace
