#pragma once
// Removes stale pictures from the picture cache. The application runs it on a
// worker after start.
//
// A file is judged by the "creationDate" of its companion (the file's name
// with the extension "plist"), which records when it was last stored or used;
// a file without a readable companion date by its birth time where the file
// system keeps one, else its modification time. A file whose date is a day or
// more in the past goes, with its companion. Companions themselves and files
// whose name contains "glimmoraRecordedMovie" are never judged, and a young
// file's companion is left as it is.
#include <QString>

// Cleans the picture cache folder; returns the number of files removed.
int cleanUpImageCaches();
// The same for another folder.
int cleanUpImageCachesInFolder(const QString &folder);
