#pragma once
// The program's own crash reports. Linux keeps no per-program crash report
// that a program can read back, so the program writes one itself: a handler
// of the fatal signals, installed at start, writes the signal and a backtrace
// to "glimmora-<seconds since 1970>.crash" in the crash folder
// (platform::folders::crashReports()), then lets the signal end the program as
// it would have. The handler only writes (write and backtrace_symbols_fd);
// under the sanitizers it leaves them the signals they handle themselves.
//
// After sign-in the application offers the reports found there (names
// containing "glimmora") to be mailed to the maker (CrashReporterWindowController).
#include <QList>
#include <QString>
#include <QStringList>

namespace app {

// Installs the handler for SIGABRT, SIGILL, SIGSEGV, SIGBUS and SIGFPE (the
// last three only without a sanitizer). Once is enough; later calls do nothing.
void installCrashHandler();

// The crash folder's regular files whose name contains "glimmora"
// (case-sensitive), as full paths, in the folder's order by name: a link, a
// FIFO, a device or a socket is none. None when the folder cannot be read.
QStringList collectCrashLogs();

// A report as it is offered: its path and the newest part of its text (null
// when it could not be read as a regular file).
struct CrashLog {
    QString path;
    QString text;
};

// All the report text one mail carries, shared evenly by its reports: the
// mail is handed to the mail program as one argument, which the system
// bounds at 128 KiB, and its text is percent-escaped there (up to three
// bytes for one).
inline constexpr qint64 kCrashLogMailBytes = 32 * 1024;

// The reports at these paths with their texts, each the newest part of its
// file within an even share of kCrashLogMailBytes. Reads files: never on the
// main thread.
QList<CrashLog> readCrashLogs(const QStringList &paths);

// The last maxBytes of a regular file, as UTF-8 text; when the file is
// longer, from the first line that begins within them. A null string for
// anything else (a link, wherever it leads), without waiting on it (a FIFO
// without a writer, a device) and without reading more than maxBytes.
QString readCrashLogTail(const QString &path, qint64 maxBytes);

} // namespace app
