#pragma once
// Helpers shared by the tests.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <ostream>

// Lets GoogleTest print QString values in its failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace testsupport {

// Spins the main event loop until pred holds or the time runs out.
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000);

// Runs the main event loop for the given time.
void spin(int ms);

// The per-process scratch folder that main() made (XDG folders point inside it).
QString scratchFolder();

// The project's source folder (where scripts/ and the fixtures are).
QString sourceFolder();

// Captures the log lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// A session bus of the test's own (dbus-daemon), so that tests of bus clients
// work the same inside and outside a dbus-run-session.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

private:
    QString m_address;
    qint64 m_pid = 0;
};

// A socket listening on a loopback port while it lives (0: any free one),
// with SO_REUSEADDR as the fake service's, so a port a server left in
// TIME_WAIT can be held. port() is 0 when it could not listen.
class PortHolder {
public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A file this thread cannot read while the guard lives: its permission bits
// cleared, and, when the tests run as root (who reads any file), the
// calling thread's power to pass over them dropped until the guard goes.
// Threads other than the caller's keep theirs.
class UnreadableFile {
public:
    explicit UnreadableFile(QString path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile &) = delete;
    UnreadableFile &operator=(const UnreadableFile &) = delete;

private:
    QString m_path;
    bool m_droppedPower = false;
};

// Whether a file's data waits in memory for the system to write it out when
// it likes (ext4's delayed allocation: no block given to it yet), rather
// than having been pushed to the disk (by fsync, or by ext4 on closing a file
// it took for one being replaced). Empty when the folder's file system does
// not tell (no FIEMAP) or does not delay: the caller then skips.
std::optional<bool> dataAwaitsWriteback(const QString &path);
// A witness of the system's own writing-out: a file written in `folder` when
// it is made, still waiting for writeback as long as nothing wrote files out
// meanwhile (the flusher, or a sync of another process). A file made after
// the witness that no longer waits while the witness still does was pushed
// out by whoever wrote it; when the witness was written out too, a check is
// inconclusive and is made again.
class DelayedWritingWitness {
public:
    explicit DelayedWritingWitness(const QString &folder);
    ~DelayedWritingWitness();
    DelayedWritingWitness(const DelayedWritingWitness &) = delete;
    DelayedWritingWitness &operator=(const DelayedWritingWitness &) = delete;
    // The folder's file system shows delayed writing (else the caller skips).
    bool usable() const { return m_usable; }
    // Nothing was written out since the witness was made.
    bool stillWaiting() const;

private:
    QString m_path;
    bool m_usable = false;
};

// Something other than a whole state file under a file's name, as a user or
// another program may leave it: the kinds the program must never read as
// its own file (one of them hangs a plain read, one never ends).
enum class NotAStateFile {
    LinkToDevZero, // endless
    Fifo,          // a plain open waits for a writer
    Folder,
    LinkToNothing,
    Oversized,     // a sparse regular file of `oversizedBytes`
};
// The kinds for a table of cases, with a name for each.
struct NotAStateFileCase {
    const char *name;
    NotAStateFile kind;
};
inline constexpr NotAStateFileCase kNotAStateFileCases[] = {
    {"a link to /dev/zero", NotAStateFile::LinkToDevZero},
    {"a FIFO", NotAStateFile::Fifo},
    {"a folder", NotAStateFile::Folder},
    {"a link to nothing", NotAStateFile::LinkToNothing},
    {"a file larger than its bound", NotAStateFile::Oversized},
};
// Removes whatever is at path (a folder with what it holds) and puts the
// kind in its place; false when it could not.
bool putInPlaceOf(const QString &path, NotAStateFile kind, qint64 oversizedBytes = 0);

// A named pipe in a folder of its own that nothing may open. A reader that
// opens it would wait for a writer (an image named by markup, read by the
// main thread, stalls the window): a thread of the trap opens the writing end
// whenever a reader waits and closes it at once, so the reader reads the end
// and goes on, and counts it. A reader's open waits until the trap has seen
// it, so a count of 0 once the views were driven means nothing opened it.
class FifoTrap {
public:
    FifoTrap();
    ~FifoTrap();
    FifoTrap(const FifoTrap &) = delete;
    FifoTrap &operator=(const FifoTrap &) = delete;
    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // How often a reader had it open.
    int openings() const;

private:
    struct State;
    QString m_folder, m_path;
    std::unique_ptr<State> m_state;
};

// Watches this process's descriptors for /dev/zero, which a reader would read
// until memory runs out (a picture named "file:///dev/zero" in markup, read
// whole by the main thread). A thread of the trap puts /dev/null in place of
// each such descriptor as soon as it sees it, so the reader meets the end and
// goes on, and counts it.
class DevZeroTrap {
public:
    DevZeroTrap();
    ~DevZeroTrap();
    DevZeroTrap(const DevZeroTrap &) = delete;
    DevZeroTrap &operator=(const DevZeroTrap &) = delete;
    bool isValid() const;
    // How many descriptors on /dev/zero it has seen.
    int openings() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace testsupport
