#include "app/CrashReports.h"

#include "platform/foundation/Folders.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Sanitizers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(GLIMMORA_ASAN_BUILD) || defined(GLIMMORA_TSAN_BUILD)
#define GLIMMORA_SANITIZED 1
#endif

namespace app {

namespace {

// Everything the handler needs is made before any signal can arrive.
char gFolder[4096];
std::atomic<bool> gInstalled{false};

// Writes the whole text (a handler cannot use stdio).
void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

// The decimal digits of a number into buffer; returns the end.
char *appendNumber(char *out, unsigned long long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

char *appendText(char *out, const char *text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGABRT: return "SIGABRT";
    case SIGILL: return "SIGILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    default: return "signal";
    }
}

// Opens a new report; a second report in the same second gets "-1", "-2"...
int openReport()
{
    const unsigned long long now = static_cast<unsigned long long>(time(nullptr));
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char path[sizeof gFolder + 64];
        char *end = appendText(path, gFolder);
        end = appendText(end, "/glimmora-");
        end = appendNumber(end, now);
        if (attempt > 0) {
            *end++ = '-';
            end = appendNumber(end, attempt);
        }
        end = appendText(end, ".crash");
        *end = '\0';
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void handleFatalSignal(int signal)
{
    const int fd = openReport();
    if (fd >= 0) {
        char line[128];
        char *end = appendText(line, "Glimmora crashed\nSignal: ");
        end = appendNumber(end, static_cast<unsigned long long>(signal));
        end = appendText(end, " (");
        end = appendText(end, signalName(signal));
        end = appendText(end, ")\nProcess: ");
        end = appendNumber(end, static_cast<unsigned long long>(getpid()));
        end = appendText(end, "\nTime: ");
        end = appendNumber(end, static_cast<unsigned long long>(time(nullptr)));
        end = appendText(end, "\n\nBacktrace:\n");
        writeAll(fd, line, size_t(end - line));
        void *frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    // The default action now ends the program with the same signal
    // (SA_RESETHAND put it back, SA_NODEFER lets it through at once).
    raise(signal);
}

#ifndef GLIMMORA_SANITIZED
// Room to run the handler when the stack itself overflowed.
alignas(16) char gAlternateStack[64 * 1024];
#endif

} // namespace

void installCrashHandler()
{
    if (gInstalled.exchange(true))
        return;
    const QByteArray folder = QFile::encodeName(platform::folders::crashReports());
    if (folder.isEmpty() || size_t(folder.size()) >= sizeof gFolder || !QDir().mkpath(platform::folders::crashReports()))
        return;
    memcpy(gFolder, folder.constData(), size_t(folder.size()));
    gFolder[folder.size()] = '\0';
    // The first backtrace loads what it needs; later ones only write.
    void *warmUp[1];
    backtrace(warmUp, 1);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handleFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
#ifdef GLIMMORA_SANITIZED
    // The sanitizers report these themselves (and then abort, which is ours).
    const int signals[] = {SIGABRT, SIGILL};
#else
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof gAlternateStack;
    if (sigaltstack(&stack, nullptr) == 0)
        action.sa_flags |= SA_ONSTACK;
    const int signals[] = {SIGABRT, SIGILL, SIGSEGV, SIGBUS, SIGFPE};
#endif
    for (int signal : signals)
        sigaction(signal, &action, nullptr);
}

QStringList collectCrashLogs()
{
    const QDir folder(platform::folders::crashReports());
    QStringList logs;
    // Regular files only: a link is no report of ours, wherever it leads.
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        if (entry.fileName().contains(QLatin1String("glimmora"), Qt::CaseSensitive) && entry.isFile() && !entry.isSymLink())
            logs.append(folder.filePath(entry.fileName()));
    }
    return logs;
}

QString readCrashLogTail(const QString &path, qint64 maxBytes)
{
    // Opened without waiting (a FIFO would wait for a writer) and without
    // following a link, and judged by what was opened, whatever the path
    // named when it was listed: only a regular file is read, from its
    // descriptor, and no more of it than maxBytes.
    if (maxBytes < 0)
        return QString();
    const platform::files::OpenedFile file =
        platform::files::openRegularFile(path, std::numeric_limits<qint64>::max(), platform::files::Links::Refuse);
    if (!file)
        return QString();
    const qint64 start = std::max<qint64>(0, file.size - maxBytes);
    QByteArray bytes(qsizetype(file.size - start), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(file.fd.get(), bytes.data() + done, size_t(bytes.size() - done), off_t(start + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    if (start > 0) {
        // Cut inside a line: the text begins with the next whole one (or,
        // without one, at the next whole character).
        qsizetype from = bytes.indexOf('\n') + 1;
        if (from == 0)
            while (from < bytes.size() && (uchar(bytes[from]) & 0xC0) == 0x80)
                ++from;
        bytes.remove(0, from);
    }
    return QString::fromUtf8(bytes);
}

QList<CrashLog> readCrashLogs(const QStringList &paths)
{
    QList<CrashLog> logs;
    if (paths.isEmpty())
        return logs;
    const qint64 share = kCrashLogMailBytes / paths.size();
    for (const QString &path : paths)
        logs.append({path, readCrashLogTail(path, share)});
    return logs;
}

} // namespace app
