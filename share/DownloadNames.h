#pragma once
// How a saved photo's file is named and placed: the name made from the
// photo's title, the name the server suggests, the length a file system
// takes, and a free name reserved in the folder. Pure functions and file
// creation only; safe on any thread.
#include <QString>
#include <sys/types.h>

namespace share {

// A title or file name as a row may show it: control characters (C0 and DEL
// as their visible pictures, U+2400 to U+2421; C1, unpaired surrogates and
// noncharacters as U+FFFD) made visible, line and paragraph separators made
// spaces, and the marks, embeddings, overrides and isolates of text direction
// removed, so the text reads as it is stored.
QString displayableName(const QString &text);

// The largest file name, in bytes, that Linux file systems take.
inline constexpr int kMaxFileNameBytes = 255;

// The name the reply suggests: the file name of its Content-Disposition
// header when it gives one, else the last component of the final address;
// only its base name (no folder part), never "." or ".." (empty then).
QString suggestedFileName(const QByteArray &contentDisposition, const QString &finalUrl);

// The file name of a saved photo: a stem, then "." and the extension (none
// when it is empty). The stem is the title; without one, the suggested name
// less its extension. Characters a file manager cannot show or that change
// the name's meaning are made "-": "/" and ":", control characters (C0, DEL,
// C1), line and paragraph separators, the marks and overrides of text
// direction, unpaired surrogates and noncharacters; a leading "." too. Cut to
// kMaxFileNameBytes in UTF-8 at a character boundary, keeping the extension.
// Empty when neither gives a stem.
QString downloadFileName(const QString &title, const QString &suggested, const QString &extension);

// The name cut to at most maxBytes of UTF-8 at a character boundary, its
// extension (the part from the last ".") kept whole where it fits.
QString fitFileName(const QString &name, int maxBytes = kMaxFileNameBytes);

// The permissions of a file saved for the user: 0666 less the process's umask
// (read without changing it).
mode_t savedFileMode();

// Reserves a free file for `name` in the folder by exclusive creation: the
// name itself, else "base-1.ext", "base-2.ext" ... The file is made empty with
// `mode` (less the umask). Returns its path; empty when none could be made.
QString reserveFreeFile(const QString &folder, const QString &name, int mode = 0666);

// Gives the file at `from` (in the folder) a free name for `name` there, as
// reserveFreeFile picks it, by a rename that never replaces a file: no empty
// file ever stands under the name meanwhile. Returns the new path; empty when
// no name could be taken (the file then stays where it is).
QString renameToFreeName(const QString &from, const QString &folder, const QString &name);

} // namespace share
