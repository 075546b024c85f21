#pragma once
// Detached worker threads that can be counted, cancelled and waited for.
// A WorkerGroup belongs to one owner (the service client, a download manager):
// its destructor cancels its workers and waits until every one has returned,
// so no worker outlives its owner. Every worker of every group is also counted
// process-wide, so a test can wait until none runs.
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

    // Starts fn on a new detached thread. After cancel() nothing new starts
    // and false is returned.
    bool start(std::function<void()> fn);

    void cancel();
    bool isCancelled() const;
    CancelFlag cancelFlag() const { return m_cancelled; }

    int running() const;

    // Waits until no worker of this group runs; -1 waits without limit. On the
    // main thread it keeps running the calls that workers queue for the main
    // thread meanwhile, so a worker waiting on the main thread cannot deadlock it.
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

} // namespace platform
