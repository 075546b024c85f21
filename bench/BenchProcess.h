// What the benchmark programs share about their own process: a field of its
// status (resident sizes), throw-away folders for what the code under
// measure keeps, and waits on the event loop.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A "kB" field of /proc/self/status ("VmRSS", "VmHWM"); 0 when absent.
inline long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// Points the XDG configuration, data, cache and state folders into root, so
// that a run neither reads nor writes the user's own.
inline void useScratchFolders(const QString &root)
{
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = root + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
}

// Runs the process's windows offscreen on a screen of width x height points
// (the offscreen platform's own is 800 x 600, and windows are fitted to their
// screen, so a benchmark's 1280-point window would be measured narrower than
// it asks for). The screen's description is written into folder, which must
// outlive the application. Call before the application is made.
inline void useOffscreenScreen(const QString &folder, int width, int height)
{
    const QString path = folder + QStringLiteral("/offscreen-screen.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                  "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(width)
                       .arg(height)
                       .toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
}

// Starts `program` (the benchmark itself) again with "--serve": its fake
// service in a process of its own, which prints "serving <address>" once it
// listens and ends when its input closes. The address; empty, with the
// reason printed, when it did not come up.
inline QString startService(QProcess &service, const QString &program)
{
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(program, {QStringLiteral("--serve")});
    QByteArray line;
    while (!line.contains('\n') && service.waitForReadyRead(120000))
        line += service.readAllStandardOutput();
    const QList<QByteArray> served = line.trimmed().split(' ');
    if (served.value(0) != "serving") {
        std::printf("FAILED: the fake service did not start: %s\n", line.constData());
        return {};
    }
    return QString::fromUtf8(served.value(1));
}

// Ends the service startService started: its input closes, and it is
// killed when it has not ended half a minute later.
inline void stopService(QProcess &service)
{
    service.closeWriteChannel();
    if (!service.waitForFinished(30000))
        service.kill();
}

// Runs repetition `rep` (from 1) in a process of its own, `program
// --repetition <baseUrl>`, and gives the fields of the "result" line it
// printed. Empty, with what it printed, when it did not finish, failed,
// printed fewer than `minFields` fields or said it was incomplete (field 1
// is not "1").
// A benchmark of several kinds of repetition names the kind's option (`mode`).
inline QList<QByteArray> runRepetition(const QString &program, const QString &baseUrl, int rep, qsizetype minFields,
                                       const QString &mode = QStringLiteral("--repetition"))
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {mode, baseUrl});
    const bool finished = child.waitForFinished(600000);
    const QByteArray out = child.readAllStandardOutput();
    QList<QByteArray> fields;
    for (const QByteArray &l : out.split('\n'))
        if (l.startsWith("result "))
            fields = l.trimmed().split(' ');
    if (!finished || child.exitCode() != 0 || fields.size() < minFields || fields[1] != "1") {
        std::printf("repetition %d: INCOMPLETE (exit %d)\n%s\n", rep, child.exitCode(), out.right(2000).constData());
        return {};
    }
    return fields;
}

// Sleeps until an event comes and looks again, until `done` or `ms` have
// passed; a timer of the benchmark's own (not counted among the program's
// blocks) wakes it to see the time.
template <typename Predicate>
bool spinUntil(Predicate done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    spinUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

} // namespace bench
