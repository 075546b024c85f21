// main() of every test executable: a private scratch folder for the XDG
// folders (so tests never touch the user's files and can run in parallel),
// an offscreen application object (QApplication for widget tests,
// QGuiApplication otherwise; the map tests' with what the web engine needs),
// then GoogleTest; and a watchdog that prints where the main thread is stuck
// shortly before ctest would kill a hung test without a word.
#include "tests/support/TestSupport.h"

#include <QDir>
#ifdef GLIMMORA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

// The sanitizers' symbolising stack printer, where a sanitizer runtime is linked.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {
QString gScratch;

void reportHang(int)
{
    static const char header[] = "\n*** the test ran into its time limit; the main thread is here:\n";
    (void)!write(STDERR_FILENO, header, sizeof header - 1);
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer counts the symbolising printer's allocations as unsafe in
    // a signal handler and ends the process on that report instead.
    if (__sanitizer_print_stack_trace) {
        __sanitizer_print_stack_trace();
        std::abort();
    }
#endif
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    std::abort();
}

// ctest passes each test's time limit in GLIMMORA_TEST_TIMEOUT (seconds); the
// watchdog fires on the main thread ten seconds before it.
void startHangWatchdog()
{
    const int limit = qEnvironmentVariableIntValue("GLIMMORA_TEST_TIMEOUT");
    if (limit <= 20)
        return;
    struct sigaction action = {};
    action.sa_handler = reportHang;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    // The first backtrace loads the unwinder, which allocates: not in the handler.
    void *frame[1];
    backtrace(frame, 1);
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return;
    itimerspec when = {};
    when.it_value.tv_sec = limit - 10;
    timer_settime(timer, 0, &when, nullptr);
}
} // namespace

QString testsupport::scratchFolder()
{
    return gScratch;
}

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-test-XXXXXX"));
    if (!scratch.isValid())
        return 2;
    gScratch = scratch.path();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = gScratch + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(gScratch + QStringLiteral("/pictures")));
    {
        // Qt reads the pictures folder from the user-dirs file of the config
        // folder, not from the environment: without it every test process
        // would share the home folder's.
        QFile userDirs(gScratch + QStringLiteral("/xdg_config_home/user-dirs.dirs"));
        if (userDirs.open(QIODevice::WriteOnly))
            userDirs.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(gScratch + QStringLiteral("/pictures")) + "\"\n");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef GLIMMORA_TEST_WEBENGINE
    // The web engine runs as root here without a GPU: no sandbox (it refuses
    // root), no GPU process; and it shares its GL context with the
    // application, which must be said before the application object exists.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    startHangWatchdog();
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
