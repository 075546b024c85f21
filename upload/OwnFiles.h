#pragma once
// The files the program writes for the upload list itself (converted
// pictures, screenshots, movie frames): only these are ever deleted when
// entries leave the list. A user's file is never deleted, whatever its path
// says.
#include <QString>

namespace upload {

// "rawConverts" in the caches folder (user default "cachesPath").
QString rawConvertsFolder();
// Whether the path, symbolic links resolved, lies inside our "rawConverts"
// folder or our picture cache.
bool isOwnFile(const QString &path);

} // namespace upload
