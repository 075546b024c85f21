#pragma once
// Program trees on disk, worked on through folder descriptors: a folder is
// opened once, without following a link, and everything inside it is reached
// from that descriptor by one plain name at a time. Nobody can redirect such
// a step by swapping a folder of the path for a link between two calls: what
// was opened stays what is written, removed or given an owner. The install
// (with the user's rights or with the tree owner's) does all its work in the
// tree's folder this way.
#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace update {

// An open descriptor, closed when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.release()) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// The folder `name` (one name, or a path when `folderFd` is AT_FDCWD) opened
// without following a link at its last step; not open (errno set) otherwise.
FileDescriptor openFolderAt(int folderFd, const QByteArray &name);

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
