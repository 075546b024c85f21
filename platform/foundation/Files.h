#pragma once
// State files are never half-written: they are written to a temporary file in
// the same folder and renamed into place. A corrupt one is set aside, never
// overwritten in place.
#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace platform::files {

// Writes data to path atomically with the given permission bits. On failure the
// previous file (if any) is untouched and error (when given) says why.
bool writeAtomically(const QString &path, const QByteArray &data, mode_t mode = 0644, QString *error = nullptr);

// Renames path to "<path>.corrupt" (or "<path>.corrupt.N" when that exists) and
// returns the new name, or an empty string when the rename failed.
QString setAside(const QString &path);

} // namespace platform::files
