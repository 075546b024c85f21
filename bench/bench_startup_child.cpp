// The start-up benchmark's child (bench_startup.cpp): the program's start,
// linked as the program is and run through the program's own start, from
// launch to the restore's signal "glimmoraDidReviveOldSelection". Prints
// "done <rows> <left-out lines> <longest block wall ms> <longest block cpu ms>"
// when it hears the signal, and leaves at once.
#include "app/Application.h"
#include "app/GRVOutlineView.h"
#include "app/MainController.h"
#include "app/MapsOnDemand.h"
#include "bench/MainThreadBlocks.h"
#include "platform/foundation/Log.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUUpdater.h"

#include <QApplication>
#include <QDBusConnection>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <time.h>
#include <unistd.h>

namespace {

using bench::threadSeconds;

// Times each outermost event delivery on the main thread.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    double longestWall = 0; // seconds
    double longestCpu = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0) {
            ++m_depth;
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        ++m_depth;
        // Named before the event: its delivery may delete the receiver, and
        // the event with it.
        const char *what = receiver ? receiver->metaObject()->className() : "?";
        const int type = int(event->type());
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = threadSeconds();
        const bool result = QApplication::notify(receiver, event);
        const double cpu = threadSeconds() - c0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        --m_depth;
        if (cpu > 0.016 && qEnvironmentVariableIsSet("BENCH_STARTUP_TELL_BLOCKS"))
            std::fprintf(stderr, "block %.1f ms cpu: %s event %d\n", cpu * 1e3, what, type);
        longestWall = std::max(longestWall, wall);
        longestCpu = std::max(longestCpu, cpu);
        return result;
    }

private:
    int m_depth = 0;
};

std::atomic<int> gLeftOut{0};

} // namespace

// The program's own start (app::glimmoraMain, as the program's main() calls
// it), with the timing application in place of the plain one, up to the
// restore's signal. Prints
// "done <rows> <left-out lines> <longest block wall ms> <longest block cpu ms>".
int main(int argc, char **argv)
{
    platform::setLogSink([](const QString &line) {
        if (line.contains(QLatin1String("left out")))
            ++gLeftOut;
        std::fprintf(stderr, "%s\n", qPrintable(line));
    });
    TimingApplication *timing = nullptr;
    app::StartHooks hooks;
    hooks.makeApplication = [&timing](int &count, char **values) {
        auto application = std::make_unique<TimingApplication>(count, values);
        timing = application.get();
        return std::unique_ptr<QApplication>(std::move(application));
    };
    hooks.beforeLoop = [&timing](MainController &controller) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            std::fprintf(stderr, "no session bus: run the benchmark under dbus-run-session\n");
            _exit(3);
        }
        // The start ends at the signal: the child reports and leaves at once,
        // so that nothing after it (a quit closes the window, and closing it
        // saves the account's state) is timed as start-up. The bus hands a
        // connection its own signals too; the signal deletes a sentinel whose
        // end reports.
        auto *sentinel = new QObject;
        QObject::connect(sentinel, &QObject::destroyed, [&controller, &timing] {
            std::printf("done %lld %d %.3f %.3f\n", static_cast<long long>(controller.tableView()->numberOfRows()),
                        gLeftOut.load(), timing->longestWall * 1e3, timing->longestCpu * 1e3);
            std::fflush(stdout);
            std::fflush(stderr);
            // Started from a signed program tree, the start must have built
            // its updater: checked once the start is timed (the benchmark
            // fails a child that ends with an error).
            if (qEnvironmentVariableIsSet("BENCH_STARTUP_TREE")
                && (!update::SUUpdater::sharedUpdater()
                    || !update::SUCodeSigningVerifier::hostApplicationIsCodeSigned()))
                _exit(8);
            _exit(0); // no teardown
        });
        if (!bus.connect(bus.baseService(), QStringLiteral("/Glimmora"), QStringLiteral("org.glimmora.Glimmora"),
                         QStringLiteral("glimmoraDidReviveOldSelection"), sentinel, SLOT(deleteLater())))
            _exit(4);
    };
    // As the program's main() does: the map windows installed, their module
    // (and Qt WebEngine) loaded when a map first opens.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    app::MapsOnDemand mapWindows;
    organise::MapWindows::install(&mapWindows);
    const int status = app::glimmoraMain(argc, argv, hooks);
    return status != 0 ? status : 7; // the program ended before the signal
}
