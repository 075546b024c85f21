#pragma once
// The one place that maps the program's folders onto the XDG folders.
// Nothing else builds these paths.
#include <QString>

namespace platform::folders {

QString configFolder();       // $XDG_CONFIG_HOME/glimmora
QString defaultsFile();       // the user-defaults property list in configFolder()
QString applicationSupport(); // "Application Support/glimmora": $XDG_DATA_HOME/glimmora
QString pictureCache();       // "glimmoraTemps": $XDG_CACHE_HOME/glimmora/glimmoraTemps
QString pictures();           // the XDG pictures folder

// Creates the folder and its parents; true when it exists afterwards.
bool ensureFolder(const QString &path);

} // namespace platform::folders
