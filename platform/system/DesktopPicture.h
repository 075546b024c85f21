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
// or script text. A failure is logged in one line and reported to the caller.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QObject;

namespace platform::desktop {

// Sets the picture and later calls `done` on the main thread, unless `context`
// is gone by then, with what was used: "gsettings:<schema>", "plasma",
// "portal" (once the portal accepted the call), or "" when nothing could set it
// (no schema, no program, no portal answering on the session bus).
void setDesktopPicture(const QString &path, QObject *context, std::function<void(const QString &used)> done);

// Tests: the files GIO is loaded from at the next use (one that does not exist
// leaves the GSettings desktops without a way to set it); {} for the usual one.
void setDesktopPictureLibraryFilesForTesting(QList<QByteArray> files);

} // namespace platform::desktop
