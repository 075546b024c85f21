/*
 * Turns a file name into a checked open descriptor, and reads the contents from that descriptor
 * instead of going back to the name. A successful open hands its caller an owned descriptor; the
 * readers borrow its number and leave closing it to the owner. The whole-file read and the
 * block-keeping device both use pread with their own offsets, so neither disturbs the other's
 * place. Failures come back as a refusal and a text beside an empty result. The identity functions
 * at the end need only stat data and read no contents.
 */
#include "RegularFile.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    // Without this test, moving an object onto itself would close the descriptor and then keep its
    // dead number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

OpenedFile openRegularFileAt(int folderFd, const QString &name, qint64 maxBytes, Links links)
{
    return openRegularFileAt(folderFd, QFile::encodeName(name), maxBytes, links);
}

OpenedFile openRegularFileAt(int folderFd, const QByteArray &nativeName, qint64 maxBytes, Links links)
{
    OpenedFile opened;
    // Decoded for the messages only: the open below uses the bytes as given, so a name that does
    // not decode cleanly can still be opened.
    const QString name = QFile::decodeName(nativeName);
    // O_NOCTTY keeps a terminal opened under this name from becoming the controlling terminal of
    // the process.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    UniqueFd fd(::openat(folderFd, nativeName.constData(), flags));
    if (!fd.isOpen()) {
        // Copied at once, since building the strings below may make calls that change errno.
        const int error = errno;
        opened.errorNumber = error;
        if (error == ENOENT) {
            opened.refusal = Refusal::Missing;
            opened.error = QStringLiteral("%1 is not there").arg(name);
        } else if (error == ELOOP || error == ENXIO) {
            // ELOOP: a link where none may be; ENXIO: a socket, or a FIFO
            // opened for writing only.
            opened.refusal = Refusal::NotRegular;
            opened.error = QStringLiteral("%1 is not a regular file").arg(name);
        } else {
            opened.refusal = Refusal::Unreadable;
            opened.error = QStringLiteral("%1 cannot be opened: %2").arg(name, errnoText(error));
        }
        return opened;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        opened.errorNumber = errno;
        opened.refusal = Refusal::Unreadable;
        opened.error = QStringLiteral("%1 cannot be examined: %2").arg(name, errnoText(errno));
        return opened;
    }
    if (!S_ISREG(st.st_mode)) {
        opened.refusal = Refusal::NotRegular;
        opened.error = QStringLiteral("%1 is not a regular file").arg(name);
        return opened;
    }
    // A file of exactly maxBytes passes.
    if (st.st_size > maxBytes) {
        opened.refusal = Refusal::TooLarge;
        opened.error = QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(maxBytes);
        return opened;
    }
    // A regular file never blocks; the flag goes so that the descriptor
    // reads as any other. It was opened with no other status flag that
    // F_SETFL changes, so none is asked for first.
    ::fcntl(fd.get(), F_SETFL, 0);
    opened.size = st.st_size;
    // The move is what makes the result test true. On each earlier return opened.fd is still
    // empty, and the local fd closes whatever was opened.
    opened.fd = std::move(fd);
    return opened;
}

std::optional<QByteArray> readOpenedFile(int fd, qint64 maxBytes, Refusal *refusal, QString *error)
{
    auto fail = [&](Refusal why, const QString &text) -> std::optional<QByteArray> {
        if (refusal)
            *refusal = why;
        if (error)
            *error = text;
        return std::nullopt;
    };
    // Examined again here because the size may have changed since the open; the result also sets
    // the first buffer size.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(Refusal::Unreadable, errnoText(errno));
    if (!S_ISREG(st.st_mode))
        return fail(Refusal::NotRegular, QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return fail(Refusal::TooLarge, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    QByteArray data;
    // One byte past the bound tells a file that grew since it was checked.
    const qint64 want = maxBytes + 1;
    // The spare byte leaves room for the read that finds the end: a 100-byte file gets a 101-byte
    // buffer, one pread fills 100, and the next returns 0 without any growth.
    data.resize(qsizetype(std::min<qint64>(st.st_size + 1, want)));
    qint64 have = 0;
    for (;;) {
        // A full buffer means the file is longer than fstat said. From a reported size of 0 the
        // buffer goes from 1 byte to 1 * 2 + 4096 = 4098, and never beyond want.
        if (have == data.size()) {
            if (have >= want)
                return fail(Refusal::TooLarge, QStringLiteral("larger than %1 bytes").arg(maxBytes));
            data.resize(qsizetype(std::min<qint64>(have * 2 + 4096, want)));
        }
        const ssize_t n = ::pread(fd, data.data() + have, size_t(data.size() - have), off_t(have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(Refusal::Unreadable, errnoText(errno));
        }
        if (n == 0)
            break;
        have += n;
    }
    if (have > maxBytes)
        return fail(Refusal::TooLarge, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    data.truncate(qsizetype(have));
    if (refusal)
        *refusal = Refusal::None;
    return data;
}

std::optional<QByteArray> readRegularFileAt(int folderFd, const QString &name, qint64 maxBytes, Refusal *refusal,
                                            QString *error, Links links)
{
    OpenedFile opened = openRegularFileAt(folderFd, name, maxBytes, links);
    if (!opened) {
        if (refusal)
            *refusal = opened.refusal;
        if (error)
            *error = opened.error;
        return std::nullopt;
    }
    // The descriptor stays open through this call because opened lives until the return. Texts
    // from this stage do not carry the file name, unlike those from the open.
    return readOpenedFile(opened.fd.get(), maxBytes, refusal, error);
}

namespace {

// Reads `length` bytes at `offset`, fewer only at the end of the file;
// -1 on an error.
qint64 readAt(int fd, char *data, qint64 length, qint64 offset)
{
    qint64 have = 0;
    while (have < length) {
        const ssize_t n = ::pread(fd, data + have, size_t(length - have), off_t(offset + have));
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes read before the failure are not reported, so the caller must treat the buffer as
        // spoilt.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        have += n;
    }
    return have;
}

// See deviceOfOpenedFile.
class OpenedFileDevice final : public QIODevice {
public:
    OpenedFileDevice(int fd, qint64 size)
        : m_fd(fd)
        , m_size(std::max<qint64>(size, 0))
    {
        // Unbuffered: the block kept below is the only buffer.
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    // Serves each stretch from the kept block where it can, and otherwise loads the block around
    // the position and goes round again. The position comes from QIODevice, not from the
    // descriptor.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 at = pos();
        // At the end of the file this is 0, so the loop is skipped and 0 is returned.
        const qint64 want = std::min(maxSize, m_size - at);
        qint64 copied = 0;
        while (copied < want) {
            const qint64 here = at + copied;
            if (here >= m_blockAt && here < m_blockAt + m_block.size()) {
                const qint64 n = std::min(want - copied, m_blockAt + m_block.size() - here);
                std::memcpy(data + copied, m_block.constData() + (here - m_blockAt), size_t(n));
                copied += n;
                continue;
            }
            if (want - copied >= kBlock) {
                // A read of a block or more goes straight to the caller.
                const qint64 n = readAt(m_fd, data + copied, want - copied, here);
                // Bytes already copied are delivered first; the error shows only if a later read
                // fails with nothing copied.
                if (n < 0)
                    return copied > 0 ? copied : -1;
                copied += n;
                break;
            }
            // Blocks start at multiples of kBlock. Reading 1000 bytes at 65000 of a 200000-byte
            // file takes 536 from the block at 0, then loads the one at 65536 for the other 464.
            const qint64 start = here - here % kBlock;
            m_block.resize(qsizetype(std::min(kBlock, m_size - start)));
            const qint64 n = readAt(m_fd, m_block.data(), m_block.size(), start);
            if (n < 0) {
                // The failed read may have overwritten part of the old block while m_blockAt still
                // names its offset; an empty block matches no position.
                m_block.clear();
                return copied > 0 ? copied : -1;
            }
            m_block.truncate(qsizetype(n));
            m_blockAt = start;
            // Without this exit the position would stay outside the block and the same load would
            // repeat endlessly.
            if (here >= start + n)
                break; // the file is shorter now than when it was checked
        }
        return copied;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qint64 kBlock = 64 * 1024;
    const int m_fd;
    const qint64 m_size;
    QByteArray m_block;
    qint64 m_blockAt = 0; // the offset of m_block's first byte
};

} // namespace

std::unique_ptr<QIODevice> deviceOfOpenedFile(int fd, qint64 size)
{
    return std::make_unique<OpenedFileDevice>(fd, size);
}

QString nameOfOpenedFile(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

namespace {

FileIdentity identityOfStat(const struct stat &st)
{
    FileIdentity identity;
    identity.device = quint64(st.st_dev);
    identity.inode = quint64(st.st_ino);
    identity.size = qint64(st.st_size);
    // Seconds and nanoseconds joined in one number: 5 s and 20 ns give 5000000020.
    identity.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return identity;
}

} // namespace

FileIdentity identityOfOpenedFile(int fd)
{
    struct stat st {};
    // The default identity has size -1, which isKnown reports as unknown. Two unknown identities
    // compare equal, so check isKnown before taking equality to mean the same file.
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    return identityOfStat(st);
}

FileIdentity identityOfPath(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return identityOfStat(st);
}

} // namespace platform::files
