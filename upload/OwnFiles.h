#pragma once
// The files the program writes for the upload list itself (converted
// pictures, screenshots, movie frames): only these are ever deleted when
// entries leave the list. A user's file is never deleted, whatever its path
// says.
#include <QImage>
#include <QString>

namespace upload {

// "rawConverts" in the caches folder (user default "cachesPath").
QString rawConvertsFolder();
// Whether the path, symbolic links resolved, lies inside our "rawConverts"
// folder or our picture cache.
bool isOwnFile(const QString &path);

// A new path for the program's own copy of a picture held in memory (a
// pasted one): "rawConverts" + "pasted-" + 32 hexadecimal digits + ".png".
// Empty when the folder cannot be made.
QString newPictureFilePath();
// Writes the picture as PNG to path, under its name only when whole; false
// with the reason otherwise. Any thread.
bool writePictureFile(const QString &path, const QImage &picture, QString *why);

} // namespace upload
