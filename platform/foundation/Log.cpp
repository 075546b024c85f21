/*
 * Writes each line, stamped with UTC time and process id, to standard error and then hands the
 * bare line to an optional sink.
 */
#include "platform/foundation/Log.h"

#include <QByteArray>
#include <QDateTime>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {
std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}
LogSink &sinkRef()
{
    static LogSink s;
    return s;
}
} // namespace

void log(const QString &line)
{
    const QByteArray text = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8()
                            + "Z glimmora[" + QByteArray::number(qint64(::getpid())) + "] " + line.toUtf8() + '\n';
    // Held until the sink returns, so lines from several threads do not mix and setLogSink() waits
    // for a sink call under way.
    std::lock_guard lock(logMutex());
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    if (sinkRef())
        sinkRef()(line);
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard lock(logMutex());
    LogSink previous = std::move(sinkRef());
    sinkRef() = std::move(sink);
    return previous;
}

} // namespace platform
