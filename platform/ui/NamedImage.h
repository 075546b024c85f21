#pragma once
// Images by name, the one way every window of the program finds its artwork.
//
// A name is first looked up among the program's own images
// (":/images/<name>.png"). A name may carry the extension of the file it was
// drawn as (".png", ".tif", ".tiff", ".pdf"): "Knob.tiff" is the image "Knob". The names of the original platform's system images
// ("NSUserGroup", "NSCaution", ...) and of the main window's toolbar map to
// icon names of the freedesktop icon theme; the theme's icon is used when the
// desktop has one, otherwise the program's own image of that name or, for a
// few system images, of a kindred name ("NSCaution" is "AlertCautionIcon"):
// every such name has an image without a theme (offscreen and in tests there
// is none). Images are made once and kept for the run. An unknown name gives a
// null image.
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace platform::ui {

QImage namedImage(const QString &name);

// The image of namedImage as an icon; where the program carries a drawing of
// twice the size ("<name>@2x.png") it is added, for screens of twice the
// density. A null icon for an unknown name.
QIcon namedIcon(const QString &name);

// Reads the program's own images of these names, with their drawings of
// twice the size, on the calling thread and keeps them for namedImage and
// namedIcon: a worker's head start on a window about to be made. The
// desktop's icon theme is left to namedImage, on the main thread.
void readProgramImages(const QStringList &names);

// The name without an image file extension (see above).
QString imageNameWithoutExtension(const QString &name);

// The freedesktop icon name of a system image name, or an empty string.
QString themeIconNameForSystemImage(const QString &name);

// Every name that themeIconNameForSystemImage knows.
QStringList systemImageNames();

} // namespace platform::ui
