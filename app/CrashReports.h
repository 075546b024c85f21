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
#include <QStringList>

namespace app {

// Installs the handler for SIGABRT, SIGILL, SIGSEGV, SIGBUS and SIGFPE (the
// last three only without a sanitizer). Once is enough; later calls do nothing.
void installCrashHandler();

// The crash folder's entries whose name contains "glimmora" (case-sensitive),
// as full paths, in the folder's order by name. None when the folder cannot be read.
QStringList collectCrashLogs();

} // namespace app
