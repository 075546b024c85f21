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

#include <functional>
#include <mutex>

// The picture cache's one hold. The cleaner judges a file again and removes it
// under it; the main thread holds it while it finds a cached file and renews
// its companion, or stores a download and its companion, so a file is never
// removed once a newer use has found or stored it. Never held while a
// delegate is told anything.
std::unique_lock<std::mutex> holdPictureCache();

// A cached file as the log names it: its name without its folder and with
// the secret it carries left out ("123_…_medium.jpg" for
// "123_<secret>_medium.jpg"), so the log never gives the address of a private
// photo's picture.
QString cachedFileForLog(const QString &path);

// Cleans the picture cache folder; returns the number of files removed.
int cleanUpImageCaches();
// The same for another folder. `judged`, when given, is called with each file
// judged stale before anything is done about it (tests hold the cleaner
// there).
int cleanUpImageCachesInFolder(const QString &folder, const std::function<void(const QString &path)> &judged = {});
