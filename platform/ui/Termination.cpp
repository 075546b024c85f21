/*
 * Carries a quit from its request to the end of the event loop. terminate() asks the installed
 * question and then ends, waits or drops the request, while terminateWithin() also starts a timer
 * that ends the program anyway. Signals take the bounded path through a pipe, because a handler
 * may do only async-signal-safe work. These paths meet in endNow(), where m_saved keeps the save
 * step to one run until reset().
 */
#include "platform/ui/Termination.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QThread>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::ui {

namespace {

// The handler only writes the signal's number into a pipe; the main thread's
// notifier reads it.
int gQuitSignalPipe[2] = {-1, -1};

extern "C" void writeQuitSignal(int signal)
{
    // write() may change errno, and the interrupted code could be about to read its own value.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(gQuitSignalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

Termination &Termination::shared()
{
    static Termination *termination = new Termination;
    return *termination;
}

void Termination::terminate()
{
    if (m_waiting)
        return; // already asked, the answer is coming
    const TerminateReply reply = m_ask ? m_ask() : TerminateReply::Now;
    switch (reply) {
    case TerminateReply::Cancel:
        return;
    case TerminateReply::Later:
        m_waiting = true;
        return;
    case TerminateReply::Now:
        endNow();
        return;
    }
}

void Termination::terminateWithin(int boundMs)
{
    // While the timer runs, or once the save step has run, the question is not asked again.
    // Clearing m_waiting makes a late reply count for nothing.
    if (m_saved || (m_deadline && m_deadline->isActive())) {
        m_waiting = false;
        endNow();
        return;
    }
    // Set before terminate(), since a Now answer goes straight to endNow(), which reads it.
    m_bounded = true;
    terminate();
    if (m_saved)
        return;
    if (!m_deadline) {
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        connect(m_deadline, &QTimer::timeout, this, [this] {
            if (m_saved)
                return;
            m_waiting = false;
            endNow();
        });
    }
    m_deadline->start(std::max(boundMs, 0));
}

void Termination::quitOnSignals(int boundMs)
{
    // Stored before the early return, so a later call can change the bound without installing the
    // handlers again.
    m_signalBoundMs = boundMs;
    if (m_listensForSignals)
        return;
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the read loop below
    // stops once the pipe is empty.
    if (::pipe2(gQuitSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        platform::log(QStringLiteral("quit signals: no pipe (%1)").arg(errno));
        return;
    }
    m_listensForSignals = true;
    auto *notifier = new QSocketNotifier(gQuitSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[16];
        // Drains everything, so signals that arrive together make one request.
        while (::read(gQuitSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        terminateWithin(m_signalBoundMs);
    });
    struct sigaction action = {};
    action.sa_handler = writeQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void Termination::replyToApplicationShouldTerminate(bool yes)
{
    if (!m_waiting)
        return;
    m_waiting = false;
    if (yes)
        endNow();
}

void Termination::runWillTerminate()
{
    if (m_saved)
        return;
    // Set before m_save() runs, so a nested call from inside the save step returns instead of
    // saving twice.
    m_saved = true;
    if (m_save)
        m_save();
}

void Termination::reset()
{
    if (m_deadline)
        m_deadline->stop();
    m_waiting = false;
    m_saved = false;
    m_bounded = false;
}

void Termination::endProcessWithin(int boundMs, int status)
{
    // The wait has its own thread because the main one may be blocked in teardown. _Exit() then
    // skips destructors and exit handlers, which could block as well.
    std::thread([boundMs, status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(boundMs, 0)));
        platform::log(QStringLiteral("the program did not end within %1 ms of its quit: it ends now").arg(boundMs));
        std::_Exit(status);
    }).detach();
}

void Termination::endNow()
{
    runWillTerminate();
    Q_EMIT terminating();
    // The loop's end a window may refuse (its own question about what it
    // holds); not a bounded one, which ends whatever is answered: the loops
    // running are left as they are.
    if (m_bounded && QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    else
        QCoreApplication::quit();
}

} // namespace platform::ui
