#pragma once
// Making a picture file the desktop picture, by the desktop the session runs
// (XDG_CURRENT_DESKTOP): GNOME, Unity and Budgie through their GSettings
// schema "org.gnome.desktop.background", Cinnamon through
// "org.cinnamon.desktop.background" (the file's address in "picture-uri", and
// in "picture-uri-dark" where the schema has it; "picture-options" "scaled"),
// MATE through "org.mate.background" ("picture-filename", the path), KDE
// Plasma through the plasma-apply-wallpaperimage program when it is on the
// PATH, any other desktop through the desktop portal's SetWallpaperFile,
// handed the open file. The path travels as a value, never inside a command
// or script text. Failures end with one log line.
#include <QString>

namespace platform::desktop {

// What was used: "gsettings:<schema>", "plasma", "portal", or "" when nothing could be.
QString setDesktopPicture(const QString &path);

} // namespace platform::desktop
