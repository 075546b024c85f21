#pragma once
// Files opened by a name that someone else may change: a file the user
// queued, a state file of the program's own, a file in a folder the user
// owns. Each is opened without blocking (a FIFO or a device never holds the
// caller), must be a regular file of at most a given size, and what is read
// is read from the descriptor that was checked, never by the name again.
// This is the one place where that rule is written: every reader of such a
// file opens it here, with the bound of its own kind of file (a named
// constant beside the reader), and nowhere else opens one by hand.
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/types.h>

class QIODevice;

namespace platform::files {

// An open descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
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

// Whether the last step of the name may be a symbolic link. Every other step
// of a path is followed as the kernel follows it; code that must not follow
// a folder's link either opens the folder first and names the file in it.
enum class Links { Follow, Refuse };

// Why a file was not opened or read.
enum class Refusal {
    None,
    Missing,     // nothing under the name (or a link to nothing)
    NotRegular,  // a folder, a FIFO, a device, a socket; a link where Links::Refuse
    TooLarge,    // larger than the bound
    Unreadable,  // no permission, an input/output error, a short read
};

struct OpenedFile {
    UniqueFd fd;
    qint64 size = 0;            // from fstat of fd
    Refusal refusal = Refusal::None;
    QString error;              // a sentence for the log; empty when opened
    int errorNumber = 0;        // the failed call's errno; 0 when none failed
    explicit operator bool() const { return fd.isOpen(); }
};

// Opens `name` in the folder `folderFd` (AT_FDCWD: a path) for reading with
// O_NONBLOCK and O_CLOEXEC (and O_NOFOLLOW with Links::Refuse), then checks
// with fstat that it is a regular file of at most maxBytes. The descriptor is
// left blocking again, at offset 0.
OpenedFile openRegularFileAt(int folderFd, const QString &name, qint64 maxBytes, Links links = Links::Refuse);
// The same for a name as the file system holds it (bytes that need not be
// text in the locale's encoding, such as a name listed from a folder).
OpenedFile openRegularFileAt(int folderFd, const QByteArray &nativeName, qint64 maxBytes, Links links = Links::Refuse);
inline OpenedFile openRegularFile(const QString &path, qint64 maxBytes, Links links = Links::Refuse)
{
    return openRegularFileAt(AT_FDCWD, path, maxBytes, links);
}

// Reads the whole of a file opened (and checked) as above, at most maxBytes:
// a file that grew past the bound since it was checked is refused as too
// large, one that shrank is read as it now is.
std::optional<QByteArray> readOpenedFile(int fd, qint64 maxBytes, Refusal *refusal = nullptr, QString *error = nullptr);

// openRegularFileAt and readOpenedFile in one.
std::optional<QByteArray> readRegularFileAt(int folderFd, const QString &name, qint64 maxBytes,
                                            Refusal *refusal = nullptr, QString *error = nullptr,
                                            Links links = Links::Refuse);
inline std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, Refusal *refusal = nullptr,
                                                 QString *error = nullptr, Links links = Links::Refuse)
{
    return readRegularFileAt(AT_FDCWD, path, maxBytes, refusal, error, links);
}

// The file open in `fd`, as checked above, as a device for code that reads
// a device (a picture reader, the MIME database): open for reading, of the
// size the check found and never read past it (what grew since is not read;
// what shrank since reads short, but for a block read before). It reads the
// descriptor by pread in blocks of 64 KiB and keeps the last block read, so
// that a look at the header, a jump to the last bytes and a read again from
// the start cost a call each at most, and a file of a block or less one call
// in all; it leaves the descriptor's own offset alone. Valid while `fd` is
// open.
std::unique_ptr<QIODevice> deviceOfOpenedFile(int fd, qint64 size);

// A name for the file open in `fd`, for code that takes only names (a
// picture reader, a metadata library): "/proc/self/fd/<fd>". Opening it
// opens that same file, whatever its own name names by then; it is valid
// while `fd` is open, in this process.
QString nameOfOpenedFile(int fd);

// What tells one file from another that later takes its name: the device
// and inode it lives on, its size and the time it was last modified (in
// nanoseconds). A file replaced by another, by a link to another or by
// another renamed over it, or changed in place, has another identity.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1; // -1: not known
    qint64 modifiedNs = 0;
    bool isKnown() const { return size >= 0; }
    bool operator==(const FileIdentity &) const = default;
};

// The identity of the file open in `fd` (fstat); not known when it fails.
FileIdentity identityOfOpenedFile(int fd);
// The identity of the file a path leads to, its links followed (stat); not
// known when there is none.
FileIdentity identityOfPath(const QString &path);

} // namespace platform::files
