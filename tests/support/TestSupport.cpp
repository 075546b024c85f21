/*
 * Gives tests event-loop waits, captured log lines and guards that set up an awkward system state
 * and undo it: a private bus, a held port, an unreadable file, a witness file, traps for bad
 * reads. A guard's constructor returns early on failure and leaves its members saying how far it
 * got; the destructor undoes just what they record, so callers ask the guard whether it worked.
 * Both traps run a thread on a heap-allocated State, whose mutex guards the stop flag; their
 * destructors stop and join that thread before releasing what it uses.
 */
#include "tests/support/TestSupport.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <QFile>
#include <linux/capability.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

QString sourceFolder()
{
    return QStringLiteral(GLIMMORA_SOURCE_DIR);
}

// The condition is tested before any event is handled, so one that already holds returns at once.
// The timeout is checked between rounds only: a slow event handler or predicate can overrun it.
bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // Tested once more past the deadline, so that a condition another thread made true in the
        // meantime still counts.
        if (timer.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

LogCapture::LogCapture()
{
    // The sink holds `this`, so the destructor has to clear it before the members go. The lock
    // lets lines arrive from other threads while a test reads them.
    platform::setLogSink([this](const QString &line) {
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    // Sets an empty sink rather than an earlier one, so captures are not meant to be nested.
    platform::setLogSink({});
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString &text) const
{
    std::lock_guard lock(m_mutex);
    for (const QString &line : m_lines)
        if (line.contains(text))
            return true;
    return false;
}

// Started with posix_spawn, not QProcess: no fork of a threaded test process
// (ThreadSanitizer stops a child that starts threads after a fork). The daemon
// forks itself and keeps the pipe open, so its two lines are read, not its end.
PrivateBus::PrivateBus()
{
    int out[2];
    // Both ends close on exec; the copy that the spawn action makes on descriptor 1 does not, and
    // is the daemon's way to answer.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    QByteArray program("dbus-daemon"), session("--session"), fork("--fork"), address("--print-address=1"),
        pid("--print-pid=1");
    char *argv[] = {program.data(), session.data(), fork.data(), address.data(), pid.data(), nullptr};
    pid_t launcher = 0;
    const bool spawned = ::posix_spawnp(&launcher, program.constData(), &actions, nullptr, argv, ::environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray text;
    if (spawned) {
        QElapsedTimer clock;
        clock.start();
        // A read may end in the middle of a line, so newlines are counted: one ends the address,
        // the second the process id. The short poll brings the loop back to check its ten seconds
        // even when nothing arrives.
        while (text.count('\n') < 2 && clock.elapsed() < 10000) {
            pollfd ready{out[0], POLLIN, 0};
            if (::poll(&ready, 1, 200) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, n);
        }
        // The launcher exits once it has forked the daemon; waiting for it leaves no zombie. The
        // daemon is not our child, hence the printed process id.
        int status = 0;
        ::waitpid(launcher, &status, 0);
    }
    ::close(out[0]);
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return;
    m_address = lines[0].trimmed();
    m_pid = lines[1].trimmed().toLongLong();
}

PrivateBus::~PrivateBus()
{
    // An id of 0 means no daemon was read, and kill() with 0 would signal this process's whole
    // group.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGTERM);
}

PortHolder::PortHolder(int port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof address;
    const int yes = 1;
    // The steps run in this order and stop at the first failure, leaving m_port at 0. SO_REUSEADDR
    // must be set before bind to have effect; getsockname then overwrites `address` with the real
    // port, which matters when 0 was asked for.
    if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 1) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
}

PortHolder::~PortHolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// Drops (or gives back) the calling thread's effective power to read and
// search past permission bits; false when it cannot.
bool setDacOverride(bool on)
{
    // Process id 0 means the calling thread. Version 3 passes 64 capability bits as two 32-bit
    // halves; both bits used here lie in the first.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const quint32 bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // Only the effective set changes. The permitted set keeps the power, which is why it can be
    // taken back later; masking with it avoids asking for a bit the thread may not have, which
    // would fail the whole call.
    if (on)
        data[0].effective |= bits & data[0].permitted;
    else
        data[0].effective &= ~bits;
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

UnreadableFile::UnreadableFile(QString path)
    : m_path(std::move(path))
{
    ::chmod(QFile::encodeName(m_path).constData(), 0);
    if (::geteuid() == 0)
        m_droppedPower = setDacOverride(false);
}

UnreadableFile::~UnreadableFile()
{
    // Has to run on the thread that made the guard, as capabilities belong to a thread. The file
    // ends with mode 0600, whatever it had before.
    if (m_droppedPower)
        setDacOverride(true);
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
}

std::optional<bool> dataAwaitsWriteback(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    constexpr unsigned kExtents = 32;
    // The kernel writes the extents right behind the header, so one zeroed buffer holds both. The
    // flags stay 0: FIEMAP_FLAG_SYNC would write the file out before answering and spoil the
    // question.
    alignas(fiemap) char buffer[sizeof(fiemap) + kExtents * sizeof(fiemap_extent)] = {};
    auto *map = reinterpret_cast<fiemap *>(buffer);
    map->fm_length = ~0ULL;
    map->fm_extent_count = kExtents;
    const bool ok = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    ::close(fd);
    if (!ok || map->fm_mapped_extents == 0)
        return std::nullopt;
    // One extent with a place on disk is enough for false: of two extents, one delayed and one
    // allocated, the answer is that writing has begun. At most kExtents extents are looked at.
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (!(map->fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC))
            return false;
    return true;
}

DelayedWritingWitness::DelayedWritingWitness(const QString &folder)
    : m_path(folder + QStringLiteral("/.delayed-writing-witness"))
{
    // A leftover of an earlier run would make the O_EXCL open fail.
    QFile::remove(m_path);
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray data(65536, 'w');
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    ::close(fd);
    m_usable = written && stillWaiting();
}

DelayedWritingWitness::~DelayedWritingWitness()
{
    QFile::remove(m_path);
}

bool DelayedWritingWitness::stillWaiting() const
{
    // A file system that gives no answer counts as not waiting, which also makes the witness
    // unusable from the start.
    return dataAwaitsWriteback(m_path).value_or(false);
}

bool putInPlaceOf(const QString &path, NotAStateFile kind, qint64 oversizedBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at the link itself. With stat a dangling link would seem absent, and creating
    // the new entry would then fail because the name is taken.
    if (::lstat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode) ? !QDir(path).removeRecursively() : ::unlink(name.constData()) != 0)
            return false;
    }
    switch (kind) {
    case NotAStateFile::LinkToDevZero:
        return ::symlink("/dev/zero", name.constData()) == 0;
    case NotAStateFile::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    case NotAStateFile::Folder:
        // The file inside keeps the folder from being empty, so a plain rmdir cannot remove it.
        return QDir().mkpath(path) && QFile(path + QStringLiteral("/inside")).open(QIODevice::WriteOnly);
    case NotAStateFile::LinkToNothing:
        return ::symlink(QFile::encodeName(path + QStringLiteral(".nowhere")).constData(), name.constData()) == 0;
    case NotAStateFile::Oversized: {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, off_t(oversizedBytes)) == 0;
        if (fd >= 0)
            ::close(fd);
        return sized;
    }
    }
    return false;
}

} // namespace testsupport

namespace testsupport {

struct FifoTrap::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    // Atomic because openings() reads it without the mutex, which the thread holds except while it
    // waits.
    std::atomic<int> openings{0};
    std::thread thread;
};

FifoTrap::FifoTrap()
    : m_state(std::make_unique<State>())
{
    // mkdtemp replaces the X's in this buffer, so `folder` holds the real name afterwards.
    QByteArray folder = QFile::encodeName(scratchFolder()) + "/fifo-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return;
    m_folder = QFile::decodeName(folder);
    const QByteArray path = folder + "/picture.png";
    if (::mkfifo(path.constData(), 0600) != 0)
        return;
    m_path = QFile::decodeName(path);
    State *state = m_state.get();
    state->thread = std::thread([state, path] {
        std::unique_lock lock(state->mutex);
        while (!state->stop) {
            // Fails with ENXIO while no reader has it open.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // Opening the writing end releases a reader blocked in open, and closing it gives that
            // reader end of file. Counting comes before the close, so a reader that has met the
            // end is already counted. One that stays open over several rounds is counted in each.
            if (fd >= 0) {
                ++state->openings;
                ::close(fd);
            }
            state->wake.wait_for(lock, std::chrono::milliseconds(1));
        }
    });
}

FifoTrap::~FifoTrap()
{
    // Not joinable when the constructor gave up early. The thread is joined before the pipe is
    // unlinked, and the pipe goes first because rmdir needs an empty folder.
    if (m_state->thread.joinable()) {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stop = true;
        }
        m_state->wake.notify_all();
        m_state->thread.join();
    }
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    if (!m_folder.isEmpty())
        ::rmdir(QFile::encodeName(m_folder).constData());
}

int FifoTrap::openings() const
{
    return m_state->openings;
}

struct DevZeroTrap::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    int null = -1;
    std::atomic<int> openings{0};
    std::thread thread;
};

DevZeroTrap::DevZeroTrap()
    : m_state(std::make_unique<State>())
{
    State *state = m_state.get();
    state->null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (state->null < 0)
        return;
    state->thread = std::thread([state] {
        std::unique_lock lock(state->mutex);
        while (!state->stop) {
            // Lists the descriptors of the whole process, whichever thread opened them.
            // QDir::System is needed for links to devices.
            const QDir fds(QStringLiteral("/proc/self/fd"));
            for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
                bool number = false;
                const int fd = name.toInt(&number);
                if (!number || fd == state->null)
                    continue;
                char target[32] = {};
                const QByteArray link = QByteArray("/proc/self/fd/") + name.toLatin1();
                const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
                // readlink adds no terminator, so the length is compared too: "/dev/zero" has 9
                // characters, while "/dev/zero2" would give 10. dup2 swaps the file under the same
                // number, so the reader's descriptor stays valid, and the next round sees
                // /dev/null there and does not count it again.
                if (n == 9 && std::memcmp(target, "/dev/zero", 9) == 0 && ::dup2(state->null, fd) == fd)
                    ++state->openings;
            }
            state->wake.wait_for(lock, std::chrono::milliseconds(1));
        }
    });
}

DevZeroTrap::~DevZeroTrap()
{
    if (m_state->thread.joinable()) {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stop = true;
        }
        m_state->wake.notify_all();
        m_state->thread.join();
    }
    // Closed only after the join, since the thread duplicates from it.
    if (m_state->null >= 0)
        ::close(m_state->null);
}

bool DevZeroTrap::isValid() const
{
    return m_state->thread.joinable();
}

int DevZeroTrap::openings() const
{
    return m_state->openings;
}

} // namespace testsupport
