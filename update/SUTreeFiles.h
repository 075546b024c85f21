#pragma once
// Program trees on disk, worked on through folder descriptors: a folder is
// opened once, without following a link, and everything inside it is reached
// from that descriptor by one plain name at a time. Nobody can redirect such
// a step by swapping a folder of the path for a link between two calls: what
// was opened stays what is written, removed or given an owner. The install
// (with the user's rights or with the tree owner's) does all its work in the
// tree's folder this way.
#include "platform/foundation/RegularFile.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <sys/types.h>

namespace update {

// An open descriptor, closed when it goes.
using FileDescriptor = platform::files::UniqueFd;

// The folder `name` (one name, or a path when `folderFd` is AT_FDCWD) opened
// without following a link at its last step; not open (errno set) otherwise.
FileDescriptor openFolderAt(int folderFd, const QByteArray &name);

// The folder at the absolute, plain `path` opened from "/" one name at a
// time, never through a link; not open (errno set) otherwise. A folder of
// someone else's is reached this way: whatever links it holds, what is opened
// lies in it.
FileDescriptor openFolderPathWithoutLinks(const QString &path);
// The folder at the plain relative `path` below `folderFd`, the same way
// (empty: that folder again).
FileDescriptor openFolderBelow(int folderFd, const QByteArray &path);

// A property list of a tree ("Info.plist"), never larger than this.
inline constexpr qint64 kMaxPropertyListBytes = 256 * 1024;
// The dictionary in the property list `name` of the folder `folderFd`
// (AT_FDCWD: a path), read as openRegularFileAt reads (never through a link
// at its last step, no FIFO or device, at most kMaxPropertyListBytes) from
// the descriptor it checked; none, with the reason, otherwise.
std::optional<QVariantMap> readPropertyListAt(int folderFd, const QString &name, QString *error = nullptr);

// The most names one folder of a tree or an update folder may hold: a
// folder holding more is not read (its listing is held whole while the
// folders below it are worked on).
inline constexpr qsizetype kMaxNamesInFolder = 65536;
// The names in the open folder `fd` but "." and "..", in byte order; none
// when it cannot be read or holds more than kMaxNamesInFolder.
std::optional<QList<QByteArray>> namesInFolder(int fd);

// "/proc/self/fd/<fd>/<name>": a path that reaches `name` in the folder that
// `folderFd` holds open, whatever has been renamed or replaced since.
QString pathThroughDescriptor(int folderFd, const QString &name);

// Who gets what a copy makes: with `change` false the process's own.
struct TreeOwner {
    bool change = false;
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
};

// The modes an installed tree carries, whatever the source said: folders
// 0755, files 0755 when any execute bit is set and 0644 otherwise.
mode_t installedFileMode(mode_t sourceMode);
inline constexpr mode_t kInstalledFolderMode = 0755;

// Copies the tree `fromName` in the folder `fromFd` to the new folder
// `toName` in `toFd`: each source entry opened without following a link,
// folders and files given the installed modes above (never set-user or
// set-group), links copied as links, everything given `owner` and synced to
// disk. False, with the reason, when anything fails or `toName` exists; what
// was made then stays for the caller to remove.
bool copyTreeAt(int fromFd, const QByteArray &fromName, int toFd, const QByteArray &toName, const TreeOwner &owner,
                QString *error);

// One file or link a tree's signed manifest lists: its relative path, the
// SHA-256 of its content (of a link: of its target text) and its mode
// (0120777 for a link).
struct ListedEntry {
    QByteArray path;
    QByteArray digest; // raw, 32 bytes
    unsigned mode = 0;
    bool isLink() const;
};

// Copies out of the tree `fromName` in `fromFd`, a folder of someone else's,
// only what `listed` names, as copyTreeAt copies (modes, owner, sync) into
// the new folder `toName` in `toFd`. First the tree is listed, names and
// kinds only: anything it holds that is not listed (or listed as another
// kind, or missing) refuses the copy before a byte is copied; the files of
// `topFiles` (names at the tree's top) are written with the bytes given
// there, whatever the tree holds under those names. Then each
// file is opened with openRegularFileAt in its folder (reached without
// links), its content matched against its digest from that descriptor, and
// as many bytes as matched copied from it, not one more; each link's target
// is matched likewise. The files' sizes together may not pass `maxBytes`.
// False, with the reason, on any refusal or failure; what was made then
// stays for the caller to remove.
bool copyListedTreeAt(int fromFd, const QByteArray &fromName, const QList<ListedEntry> &listed,
                      const QMap<QByteArray, QByteArray> &topFiles, int toFd, const QByteArray &toName,
                      const TreeOwner &owner, qint64 maxBytes, QString *error);

// Moves the entry `name` of `folderFd` into the freedesktop Trash at
// `trashFolder` ("files" and "info" below it, made when missing), as
// `originalPath`: only when that Trash is a folder of this process's user
// that nobody else may write and lies on the same file system as the entry
// (one rename; nothing is copied, and no Trash of another file system's top
// folder, which its users could have made, is used). False, with the
// reason, otherwise: the entry stays where it is.
bool moveToOwnTrashAt(int folderFd, const QByteArray &name, const QString &originalPath, const QString &trashFolder,
                      QString *error);

// Removes the entry `name` of the folder `folderFd` with everything below it,
// never following a link (a link is removed itself). Folders of this
// process's own that lack write permission are opened first.
bool removeTreeAt(int folderFd, const QByteArray &name);

// Whether `name` in `folderFd` is a real folder (not a link) owned by this
// process's user or by `owner`, holding the regular file `marker`, or empty.
bool isFolderOfOurOwnAt(int folderFd, const QByteArray &name, const char *marker, uid_t owner);

// The tree at the absolute, plain `tree` opened from "/" one name at a time,
// never through a link, for work with the owner's rights. Refused (the
// reason given) unless the tree and every folder above it belongs to root or
// to the tree's owner and none can be written by anyone else: not by group
// or others, except that a folder above the tree's own folder may be
// writable by all when it has the sticky bit (as /tmp), where nobody may
// rename or remove what is not theirs. The tree's "Info.plist" must be a
// regular file held the same way.
struct TrustedTree {
    FileDescriptor parent; // the tree's folder
    FileDescriptor tree;
    QByteArray name;       // the tree's name in its folder
    uid_t uid = 0;         // the tree's owner and group
    gid_t gid = 0;
};
std::optional<TrustedTree> openTrustedTree(const QString &tree, QString *reason);

} // namespace update
