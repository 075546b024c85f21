#pragma once
// Images by name, the one way every window of the program finds its artwork.
//
// A name is first looked up among the program's own images
// (":/images/<name>.png"). A name may carry the extension of the file it was
// drawn as (".png", ".tif", ".tiff", ".pdf"): "Knob.tiff" is the image "Knob". The names of the original platform's system images
// ("NSUserGroup", "NSCaution", ...) map to icon names of the freedesktop icon
// theme; the theme's icon is used when the desktop has one, otherwise the
// bundled image of the same name (offscreen and in tests there is no theme).
// Images are made once and kept for the run. An unknown name gives a null
// image.
#include <QImage>
#include <QString>

namespace platform::ui {

QImage namedImage(const QString &name);

// The name without an image file extension (see above).
QString imageNameWithoutExtension(const QString &name);

// The freedesktop icon name of a system image name, or an empty string.
QString themeIconNameForSystemImage(const QString &name);

} // namespace platform::ui
