#pragma once
// The update log: a plain text file every step of a software update writes to,
// emptied at the start of each check. One line per entry,
// "2024-05-01 12:00:00 +0000: message". Each entry is a single append-mode
// write, so the lines of the relaunch helper and of the program never
// interleave. The file is opened as the program's own files are (without
// blocking, only as a regular file: a FIFO, a link or a device under its
// name is set aside and a new log begun). When it cannot be written the
// entry goes to the program's diagnostic log instead.
#include <QString>

namespace update {

void SULog(const QString &message);
void SUClearLog();

// Where the log is: platform::folders::updaterLog() unless a test moved it
// (empty restores the default).
QString updaterLogPath();
void setUpdaterLogPathForTesting(const QString &path);

} // namespace update
