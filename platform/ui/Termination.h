#pragma once
// The application's "may I quit?" question. Closing the main window and the
// quit command call terminate(), a signal and the end of the desktop session
// its bounded form; each asks the installed question: Cancel keeps the
// program running, Now ends it, and Later waits until
// replyToApplicationShouldTerminate() answers (yes ends it, no keeps it
// running). Ending runs the will-terminate step once and then quits the
// event loop.
#include <QObject>
#include <functional>

class QTimer;

namespace platform::ui {

enum class TerminateReply { Cancel, Now, Later };

class Termination : public QObject {
    Q_OBJECT
public:
    static Termination &shared();

    using ShouldTerminate = std::function<TerminateReply()>;
    using WillTerminate = std::function<void()>;
    // Empty functions: quit at once, nothing to save.
    void setShouldTerminate(ShouldTerminate ask) { m_ask = std::move(ask); }
    void setWillTerminate(WillTerminate save) { m_save = std::move(save); }

    void terminate();
    // A quit that cannot be refused for long: terminate(), and when the
    // program has not ended after `boundMs` (the answer is Later or Cancel),
    // it ends then with the will-terminate step all the same. A second call
    // ends it at once. Its end leaves the event loop whatever a window
    // answers (an unbounded one asks the windows to close, and stays while
    // one refuses).
    void terminateWithin(int boundMs);
    // SIGTERM (what a session manager sends at logout) and SIGHUP (a closed
    // terminal) become terminateWithin(boundMs), heard on the main thread's
    // event loop. The handlers are installed once per process.
    void quitOnSignals(int boundMs);
    // The desktop session ends now (its manager's last word, after the
    // program's work was saved or kept at its request): as at a signal, the
    // program ends within the signals' bound whatever is answered.
    void endWithSession() { terminateWithin(m_signalBoundMs); }
    // Whether the quit under way ends the program within a bound whatever
    // is answered (terminateWithin, a signal): the question then offers
    // nothing that the end would not wait for.
    bool isQuitBounded() const { return m_bounded; }
    // The answer to a question that replied Later; ignored when none waits.
    void replyToApplicationShouldTerminate(bool yes);
    bool isWaitingForReply() const { return m_waiting; }
    // Runs the will-terminate step (once per run) without quitting; the
    // session's end calls it when the loop is left some other way.
    void runWillTerminate();
    bool hasTerminated() const { return m_saved; }
    // For tests: forget that the program ended.
    void reset();
    // Once the event loop has ended the program tears down, and the
    // teardown waits for its workers: one held in a call that does not
    // return (a file that never answers, a service that does not) would keep
    // the process alive without a window. After `boundMs` the process exits
    // with `status` whatever still runs; what had to be saved was saved
    // before the loop ended. For the program's main, never a test's process.
    static void endProcessWithin(int boundMs, int status);

Q_SIGNALS:
    // The program ends now (after the will-terminate step).
    void terminating();

private:
    void endNow();

    ShouldTerminate m_ask;
    QTimer *m_deadline = nullptr; // the bound of terminateWithin
    int m_signalBoundMs = 0;
    bool m_listensForSignals = false;
    WillTerminate m_save;
    bool m_waiting = false;
    bool m_saved = false;
    bool m_bounded = false;
};

} // namespace platform::ui
