#include "platform/foundation/Workers.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <chrono>
#include <semaphore>
#include <vector>
#include <thread>

#include <pthread.h>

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

// The threads that run the tasks of every group. A task goes to a thread that
// waits for one; only when none waits is a thread made, so tasks that wait on
// one another never wait for a thread. After its task a thread waits for the
// next, unless enough wait already, and then it ends. Making a thread maps its
// stack and ending it unmaps it, each under the process's memory lock that
// every other thread's page faults take: the thread that starts a task (often
// the main thread) would sleep there.
class Pool {
public:
    static Pool &shared()
    {
        // Never destroyed: its threads wait on it while the process exits.
        static Pool *pool = new Pool;
        return *pool;
    }

    // Throws std::system_error when a thread was needed and cannot be made.
    void run(std::function<void()> task)
    {
        Waiting *thread = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (!m_waiting.empty()) {
                thread = m_waiting.back(); // the one that waited least: its stack is warm
                m_waiting.pop_back();
                thread->task = std::move(task);
            }
        }
        if (thread) {
            // Its own wake-up: a shared condition variable's signal can wait
            // for earlier woken threads to be scheduled (a long sleep for the
            // starting thread on a busy machine).
            thread->wake.release();
            return;
        }
        std::thread([this, task = std::move(task)]() mutable { serve(std::move(task)); }).detach();
    }

    int waitingThreads()
    {
        std::lock_guard lock(m_mutex);
        return int(m_waiting.size());
    }

private:
    // Threads that may wait for a task with none running; the loading queue's
    // ten and the client's calls stay under it in the usual run.
    static constexpr size_t kKeptThreads = 16;

    struct Waiting {
        std::binary_semaphore wake{0};
        std::function<void()> task; // set by run() before the wake-up
    };

    void serve(std::function<void()> task)
    {
        pthread_setname_np(pthread_self(), "worker");
        Waiting self;
        for (;;) {
            task(); // releases what it holds itself (WorkerGroup::start)
            task = nullptr;
            {
                std::lock_guard lock(m_mutex);
                if (m_waiting.size() >= kKeptThreads)
                    return;
                m_waiting.push_back(&self);
            }
            self.wake.acquire();
            task = std::move(self.task);
        }
    }

    std::mutex m_mutex;
    std::vector<Waiting *> m_waiting; // threads waiting for a task, the latest last
};

} // namespace

int waitingWorkerThreads()
{
    return Pool::shared().waitingThreads();
}

bool waitRunningMainCalls(std::mutex &mutex, std::condition_variable &cv, const std::function<bool()> &done, int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    const bool onMain = isMainThread();
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (onMain)
            drainMainQueue();
        std::unique_lock lock(mutex);
        if (!done()) {
            if (timeoutMs >= 0 && clock::now() >= deadline)
                return false;
            cv.wait_for(lock, std::chrono::milliseconds(onMain ? 5 : 50));
            if (!done())
                continue;
        }
        if (!onMain)
            return true;
        // What the last workers queued for the main thread before they ended
        // runs too; a call that starts another worker means waiting again.
        lock.unlock();
        drainMainQueue();
        lock.lock();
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
        Pool::shared().run([state = m_state, fn = std::move(fn)]() mutable {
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
        });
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
