// A child for the start's environment test: the program's own start, then,
// just before its loop, what it and a program it starts see of the time
// zone, written to <out> as "key=value" lines:
//   programTZ   TZ in the program's environment ("unset" without one)
//   childTZ     TZ in the environment of a program it starts
//   offset      the local offset from UTC of 1 July 2026, 12:00 UTC, in seconds
//   offsetLater the same once <go> exists (the test changes the system's
//               zone meanwhile); only when <go> is given
//   start_environment_child <out> [<go>]
#include "app/Application.h"
#include "app/MainController.h"
#include "platform/foundation/Files.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>
#include <thread>

namespace {

qint64 localOffset()
{
    return QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC).toLocalTime().offsetFromUtc();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString go = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    int programArgc = 1;
    char *programArgv[] = {argv[0], nullptr};
    app::StartHooks hooks;
    hooks.beforeLoop = [&](MainController &) {
        QByteArray lines = "programTZ=" + (qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ") : QByteArray("unset")) + '\n';
        QProcess child;
        child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf %s \"${TZ-unset}\"")});
        if (!child.waitForFinished(30000))
            std::_Exit(3);
        lines += "childTZ=" + child.readAllStandardOutput() + '\n';
        lines += "offset=" + QByteArray::number(localOffset()) + '\n';
        if (!go.isEmpty()) {
            if (!platform::files::writeAtomically(out + QStringLiteral(".ready"), lines))
                std::_Exit(4);
            while (!QFileInfo::exists(go))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines += "offsetLater=" + QByteArray::number(localOffset()) + '\n';
        }
        std::_Exit(platform::files::writeAtomically(out, lines) ? 0 : 4);
    };
    return app::glimmoraMain(programArgc, programArgv, hooks);
}
