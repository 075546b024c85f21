#pragma once
// Workers that can be counted, cancelled and waited for.
// A WorkerGroup belongs to one owner (the service client, a download manager):
// its destructor cancels its workers and waits until every one has returned,
// so no worker outlives its owner. Every worker of every group is also counted
// process-wide, so a test can wait until none runs.
// The workers run on threads the groups share: a thread that has run a task
// waits for the next (a few do so; more end), and a thread is made only when
// none waits, so a task never waits for a thread and starting one seldom makes
// a thread.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// Read by long calls (HTTP) to give up early once the owner is going away.
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

class WorkerGroup {
public:
    WorkerGroup();
    ~WorkerGroup(); // cancel(), then waitIdle() without a time limit
    WorkerGroup(const WorkerGroup &) = delete;
    WorkerGroup &operator=(const WorkerGroup &) = delete;

    // Starts fn on a thread of its own while it runs. After cancel() nothing
    // new starts and false is returned.
    bool start(std::function<void()> fn);

    void cancel();
    bool isCancelled() const;
    CancelFlag cancelFlag() const { return m_cancelled; }

    int running() const;

    // Waits until no worker of this group runs; -1 waits without limit. On the
    // main thread it keeps running the calls that workers queue for the main
    // thread meanwhile, so a worker waiting on the main thread cannot deadlock it,
    // and those the last workers queued before they ended have run on return.
    bool waitIdle(int timeoutMs = -1);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
    };
    std::shared_ptr<State> m_state;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// Waits until done() holds, checked under `mutex` and woken through `cv`; -1
// waits without limit. On the main thread it runs the calls queued for the main
// thread meanwhile, so a thread waiting on the main thread cannot deadlock it.
bool waitRunningMainCalls(std::mutex &mutex, std::condition_variable &cv, const std::function<bool()> &done,
                          int timeoutMs);

// Workers of every group that are running now, process-wide.
int runningWorkers();

// Waits until no worker runs anywhere (same main-thread rule as waitIdle).
bool waitForAllWorkers(int timeoutMs);

// Threads that have run a worker and wait for the next, process-wide.
int waitingWorkerThreads();

} // namespace platform
