#pragma once
// State files are never half-written: they are written to a temporary file in
// the same folder and renamed into place. A corrupt one is set aside, never
// overwritten in place.
#include "platform/foundation/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace platform::files {

// Whether an atomic write waits for its data to reach the disk before the
// rename. State files do. A file that is only a cache's note (and judged
// without it when it is missing or empty) need not wait: after a crash it may
// be empty or missing, but never a mix of old and new.
enum class Durability { OnDisk, Cache };

// The mode of every file the program writes in its data and cache folders:
// the user's alone (their names and contents carry private photos' secrets).
inline constexpr mode_t kPrivateFileMode = 0600;

// Writes data to path atomically with the given permission bits (a missing
// folder is made, open to the user alone for a file that is). On failure the
// previous file (if any) is untouched and error (when given) says why. The
// temporary file is ".<name>.XXXXXX" beside it, locked while it is written.
bool writeAtomically(const QString &path, const QByteArray &data, mode_t mode = 0644, QString *error = nullptr,
                     Durability durability = Durability::OnDisk);

// Syncs the folder itself to disk (fsync of the folder), so that a rename or
// a new name in it is kept after a crash; false when it cannot (errno says
// why).
bool syncFolder(const QString &folder);

// Writes all of the bytes to the open file, going on after a partial write or
// an interrupted one; false when a write fails (errno says why).
bool writeAll(int fd, const char *data, qint64 size);

// Copies what `from` holds past its offset to `to` at its offset, both open
// files; false when a read or write fails (errno says why).
bool copyContents(int from, int to);

// Removes the temporary files of atomic writes in folder that no process is
// writing (left by a write that was killed); returns how many went.
int removeStaleTemporaries(const QString &folder);
// The same for the files of folder whose names `isTemporary` accepts: each
// goes unless a process holds its lock (flock).
int removeStaleTemporaries(const QString &folder, const std::function<bool(QStringView name)> &isTemporary);

// How many set-aside copies of one file are kept: the newest ones.
inline constexpr int kKeptCorruptCopies = 3;

// Renames path to "<path>.corrupt" (or "<path>.corrupt.N", N one past the
// highest there is) and returns the new name, or an empty string when the
// rename failed. Never replaces an earlier copy; of the copies only the newest
// kKeptCorruptCopies stay.
QString setAside(const QString &path);

// Opens the program's own file `path` for appending (made with `mode` when
// missing) as its other own files are opened: without blocking (a FIFO
// there never holds the caller), never through a link at its last step, and
// only as a regular file. Whatever else stands under the name (a FIFO, a
// device, a link, a folder) is set aside (setAside) and a new file made in
// its place. With `empty` the file is emptied once it is known to be one.
// Not open (errno set) when that fails.
UniqueFd openOwnFileForAppending(const QString &path, mode_t mode, bool empty = false);

// Whether a picture file ends the way a whole file of its kind ends: a JPEG
// with its end-of-image marker (perhaps followed by padding), a PNG with its
// IEND chunk, a GIF with its trailer byte; a file of another kind is taken as
// whole. False for a file that cannot be read or holds under 16 bytes. Reads
// the first and the last bytes only.
// The path is opened without blocking, and only a regular file is read.
bool pictureFileEndsWhole(const QString &path);
// The same for a file open for reading (its offset is left as it was).
bool pictureFileEndsWhole(int fd);

// The largest picture file read whole (a saved original may be twice the
// service's 200 MB, re-encoded).
inline constexpr qint64 kMaxPictureFileBytes = 512 * 1024 * 1024;

// The process's umask, read without changing it (Linux names it in
// /proc/self/status; setting and restoring it would change it for every
// thread meanwhile); 022 when it cannot be read.
mode_t currentUmask();

} // namespace platform::files
