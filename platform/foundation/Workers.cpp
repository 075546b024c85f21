#include "platform/foundation/Workers.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {
// Every worker of every group. Never destroyed: a detached worker may still be
// signalling it while the process exits.
struct AllWorkers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};
AllWorkers &all()
{
    static AllWorkers *workers = new AllWorkers;
    return *workers;
}

} // namespace

bool waitRunningMainCalls(std::mutex &mutex, std::condition_variable &cv, const std::function<bool()> &done, int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    const bool onMain = isMainThread();
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (onMain)
            drainMainQueue();
        std::unique_lock lock(mutex);
        if (done())
            return true;
        if (timeoutMs >= 0 && clock::now() >= deadline)
            return false;
        cv.wait_for(lock, std::chrono::milliseconds(onMain ? 5 : 50));
        if (done())
            return true;
    }
}

WorkerGroup::WorkerGroup()
    : m_state(std::make_shared<State>())
    , m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
}

WorkerGroup::~WorkerGroup()
{
    cancel();
    waitIdle(-1);
}

bool WorkerGroup::start(std::function<void()> fn)
{
    {
        // Checked and counted in one step under the lock that cancel() takes,
        // so a worker never starts after cancel() and waitIdle() have returned.
        std::lock_guard lock(m_state->mutex);
        if (isCancelled())
            return false;
        ++m_state->running;
    }
    {
        std::lock_guard lock(all().mutex);
        ++all().running;
    }
    try {
        std::thread([state = m_state, fn = std::move(fn)]() mutable {
            try {
                fn();
            } catch (const std::exception &e) {
                log(QStringLiteral("worker ended with an exception: %1").arg(QString::fromUtf8(e.what())));
            } catch (...) {
                log(QStringLiteral("worker ended with an exception"));
            }
            fn = nullptr; // release what the task holds before counting it done
            // The process-wide count first: once the group is idle, so are
            // the counts of its workers everywhere.
            {
                std::lock_guard lock(all().mutex);
                --all().running;
                all().idle.notify_all();
            }
            std::lock_guard lock(state->mutex);
            --state->running;
            state->idle.notify_all();
        }).detach();
    } catch (const std::system_error &e) {
        log(QStringLiteral("cannot start a worker thread: %1").arg(QString::fromUtf8(e.what())));
        {
            std::lock_guard lock(m_state->mutex);
            --m_state->running;
        }
        std::lock_guard lock(all().mutex);
        --all().running;
        return false;
    }
    return true;
}

void WorkerGroup::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_cancelled->store(true);
}

bool WorkerGroup::isCancelled() const
{
    return m_cancelled->load();
}

int WorkerGroup::running() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

bool WorkerGroup::waitIdle(int timeoutMs)
{
    State &s = *m_state;
    return waitRunningMainCalls(s.mutex, s.idle, [&s] { return s.running == 0; }, timeoutMs);
}

int runningWorkers()
{
    std::lock_guard lock(all().mutex);
    return all().running;
}

bool waitForAllWorkers(int timeoutMs)
{
    AllWorkers &a = all();
    return waitRunningMainCalls(a.mutex, a.idle, [&a] { return a.running == 0; }, timeoutMs);
}

} // namespace platform
