#pragma once
// How a saved photo's file is named and placed: the name made from the
// photo's title, the name the server suggests, the length a file system
// takes, and a free name reserved in the folder. Pure functions and file
// creation only; safe on any thread.
#include <QString>

namespace share {

// The largest file name, in bytes, that Linux file systems take.
inline constexpr int kMaxFileNameBytes = 255;

// The name the reply suggests: the file name of its Content-Disposition
// header when it gives one, else the last component of the final address;
// only its base name (no folder part), never "." or ".." (empty then).
QString suggestedFileName(const QByteArray &contentDisposition, const QString &finalUrl);

// The file name of a saved photo: the title with the suggested name's
// extension, every "/" and ":" made "-" and a leading "." made "-"; the
// suggested name when the title is empty. Cut to kMaxFileNameBytes in UTF-8
// at a character boundary, keeping the extension. Empty when neither gives a
// usable name.
QString downloadFileName(const QString &title, const QString &suggested);

// The name cut to at most maxBytes of UTF-8 at a character boundary, its
// extension (the part from the last ".") kept whole where it fits.
QString fitFileName(const QString &name, int maxBytes = kMaxFileNameBytes);

// Reserves a free file for `name` in the folder by exclusive creation: the
// name itself, else "base-1.ext", "base-2.ext" ... The file is made empty with
// `mode` (less the umask). Returns its path; empty when none could be made.
QString reserveFreeFile(const QString &folder, const QString &name, int mode = 0666);

} // namespace share
