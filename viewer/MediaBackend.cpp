/*
 * The static initialiser runs its lambda once per process, even with concurrent callers; an empty
 * variable counts as unset.
 */
#include "viewer/MediaBackend.h"

#include <QByteArray>
#include <QtGlobal>

namespace viewer {

void ensureMediaBackend()
{
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", QByteArray("ffmpeg"));
        return true;
    }();
    (void)chosen;
}

} // namespace viewer
