#pragma once
// Showing a file in the desktop's file manager.
#include <QString>

namespace platform::fileManager {

// Shows the file, selected, in the file manager (ShowItems of
// org.freedesktop.FileManager1 on the session bus, given the file's address);
// when no file manager answers, opens the file's folder through the
// workspace. Returns at once; the answer is awaited on the main thread's loop.
void revealFile(const QString &path);

} // namespace platform::fileManager
