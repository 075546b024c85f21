#pragma once
// The program's diagnostic log: one line per call on standard error.
// Secrets (token secrets, the consumer secret, signatures) are never passed here.
#include <QString>
#include <functional>

namespace platform {

void log(const QString &line);

// Tests capture what would reach standard error. The sink gets each line as
// logged (without the prefix); it is called with the log lock held, so it must
// not log itself. Returns the previous sink. An empty sink restores stderr only.
using LogSink = std::function<void(const QString &)>;
LogSink setLogSink(LogSink sink);

} // namespace platform
