#include "viewer/MediaBackend.h"

#include <QtGlobal>

namespace viewer {

void ensureMediaBackend()
{
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        return true;
    }();
    (void)chosen;
}

} // namespace viewer
