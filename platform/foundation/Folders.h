#pragma once
// The one place that maps the program's folders onto the XDG folders.
// Nothing else builds these paths.
#include <QString>

namespace platform::folders {

QString configFolder();       // $XDG_CONFIG_HOME/glimmora
QString defaultsFile();       // the user-defaults property list in configFolder()
QString applicationSupport(); // "Application Support/glimmora": $XDG_DATA_HOME/glimmora
QString applicationSupportRoot(); // the "Application Support" folder itself: $XDG_DATA_HOME
                                  // (~/.local/share when not set); empty when it cannot be found
QString pictureCache();       // "glimmoraTemps": $XDG_CACHE_HOME/glimmora/glimmoraTemps
QString pictures();           // the XDG pictures folder
QString downloadFolder();     // where photos are saved: "glimmora" in pictures()
QString desktopPictureFolder(); // downloadFolder() + "/Desktop Pictures": photos saved as the desktop picture
QString downloads();          // private downloads: $XDG_CACHE_HOME/glimmora/downloads, beside
                              // pictureCache() on the same file system, so a finished download
                              // is stored in the cache by a rename
QString userTemporary();      // the user's own temporary folder: $XDG_CACHE_HOME (not the shared
                              // one, where another user could take a fixed name first)
QString exportCopies();       // the export command's copies: userTemporary() +
                              // "/org.glimmora.Glimmora/glimmoraiPhotoExporterTemps"
QString crashReports();       // the program's own crash reports: $XDG_STATE_HOME/glimmora/crashes
                              // (~/.local/state when XDG_STATE_HOME is not set)
QString updaterLog();         // the software updater's log: $XDG_STATE_HOME/glimmora/UpdaterLog.log

QString cacheFolder();         // the program's cache folder: $XDG_CACHE_HOME/glimmora, holding
                              // pictureCache() and downloads()
// Creates the folder and its parents; true when it exists afterwards.
bool ensureFolder(const QString &path);
// The same for a folder that is the user's alone: made with mode 0700 (and so
// are its missing parents), an existing one made 0700. False when it cannot be
// made, is no folder of ours, or is a symbolic link.
// The data and cache folders and every folder in them are made so.
bool ensurePrivateFolder(const QString &path);
// At the start: the data and cache folders (applicationSupport(),
// cacheFolder()) made 0700, and every folder and file of ours in them closed
// to others (0755 and 0644, as earlier versions left them, become 0700 and
// 0600); the user's own bits are kept, so a file made unreadable stays so.
// Symbolic links are neither followed nor changed.
// How many entries it changed. Any thread.
int makeDataAndCacheFoldersPrivate();

// ensurePrivateFolder for downloads() and the cache folder that holds it.
bool ensureDownloadsFolder();

// A new, empty file of mode 0600 in `folder`, named `prefix`, 32 random
// hexadecimal digits and `suffix`, never made through a link: its descriptor,
// open for reading and writing, with `path` set; -1 on failure (logged).
int openNewRandomFile(const QString &folder, const QString &prefix, const QString &suffix, QString *path);

// A new, empty file of mode 0600 in downloads() (created first), its name
// random and ending in `suffix` (such as ".jpg"); empty on failure. The caller
// removes or renames it. It is locked (flock) while it is under its name, so
// that the start-up sweep of another instance leaves it alone. Once it is
// renamed or removed, its maker lets the lock go (letGoOfPrivateFile); one
// nobody let go is found and let go once many are held. Any thread.
QString createDownloadFile(const QString &suffix = QString());

// The same for one upload try's request body: "ul-<random>.upload" in
// downloads(), mode 0600; empty on failure. Only the try that made it removes it.
QString createUploadSpoolFile();

// Lets the lock of a file made above go (it was removed or renamed): its
// descriptor is closed and its space given back now.
void letGoOfPrivateFile(const QString &path);

} // namespace platform::folders
