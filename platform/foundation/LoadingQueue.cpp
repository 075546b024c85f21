/*
 * Keeps a priority queue of operations and starts the best of them whenever a place is free. The
 * state is a shared object that the queue and its started calls hold, while operations point to it
 * weakly. add() puts an entry in and finish() takes one out, and both then call startWhatFits(),
 * so no separate thread schedules anything. Entries that leave the lists go to a vector declared
 * before the lock, because dropping a last reference runs a destructor, which must not meet the
 * held mutex.
 */
#include "platform/foundation/LoadingQueue.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <vector>

namespace platform {
namespace detail {

struct LoadingQueueState {
    struct Entry {
        std::shared_ptr<QueueOperation> operation;
        int priority = 0;
        std::uint64_t order = 0;
        QString key;
    };

    std::mutex mutex;
    std::condition_variable idle;
    int maxRunning = 1;
    std::uint64_t nextOrder = 0;
    std::vector<Entry> queued;
    std::vector<Entry> running; // started, not finished
    // Counted apart from `running`: an operation that calls finish() inside main() gives up its
    // place while its thread is still busy. With maxRunning 1 the next one can then start, leaving
    // one entry in `running` and `threads` at 2.
    int threads = 0;            // mains started (on a worker or queued for the main thread) and not yet past
    bool shutDown = false;
    WorkerGroup *workers = nullptr; // while the queue lives
    CancelFlag cancel;

    bool isIdle() const { return queued.empty() && running.empty() && threads == 0; }

    bool holdsKey(const QString &key) const
    {
        const auto same = [&key](const Entry &e) { return e.key == key; };
        return std::any_of(queued.begin(), queued.end(), same) || std::any_of(running.begin(), running.end(), same);
    }

    // Starts queued operations while places are free. Called with the mutex
    // held; operations that could not start are handed back to be released
    // after the mutex is given up.
    void startWhatFits(std::shared_ptr<LoadingQueueState> self, std::vector<Entry> &released)
    {
        while (!shutDown && workers && int(running.size()) < maxRunning && !queued.empty()) {
            // The larger `order` compares as the lesser, so the oldest entry wins a tie: of
            // (priority 0, order 3), (4, 5) and (4, 7) the one with order 5 is taken.
            const auto best = std::max_element(queued.begin(), queued.end(), [](const Entry &a, const Entry &b) {
                return a.priority != b.priority ? a.priority < b.priority : a.order > b.order;
            });
            Entry entry = std::move(*best);
            queued.erase(best);
            std::shared_ptr<QueueOperation> operation = entry.operation;
            running.push_back(std::move(entry));
            ++threads;
            const bool onMain = operation->runsOnMainThread();
            auto run = [self, operation]() mutable {
                try {
                    operation->main();
                } catch (const std::exception &e) {
                    log(QStringLiteral("queued operation ended with an exception: %1").arg(QString::fromUtf8(e.what())));
                    // Without this the entry would stay in `running`, keep its place and hold up
                    // waitIdle(). It does nothing if main() had already reported itself finished
                    // before it threw.
                    operation->finish();
                } catch (...) {
                    log(QStringLiteral("queued operation ended with an exception"));
                    operation->finish();
                }
                operation.reset(); // released before the run counts itself out
                std::lock_guard lock(self->mutex);
                --self->threads;
                self->idle.notify_all();
            };
            bool started = true;
            if (onMain)
                runOnMain(std::move(run)); // queued even on the main thread: a start never nests in add() or finish()
            else
                started = workers->start(std::move(run));
            if (!started) {
                // The mutex has been held since the push, so the last entry is still this one. The
                // loop then offers the place to the next queued operation.
                --threads;
                released.push_back(std::move(running.back()));
                running.pop_back();
            }
        }
    }
};

} // namespace detail

using detail::LoadingQueueState;

// --- QueueOperation ---------------------------------------------------------------

void QueueOperation::finish()
{
    if (m_finished.exchange(true))
        return;
    // Declared first so the operation outlives the lock below, even when the
    // queue held its last reference.
    const std::shared_ptr<QueueOperation> self = weak_from_this().lock();
    std::shared_ptr<LoadingQueueState> state;
    {
        // The two mutexes are taken one after the other, not nested: add() takes the state's first
        // and the operation's inside it, so nesting them the other way round here could deadlock.
        std::lock_guard lock(m_mutex);
        state = m_queue.lock();
    }
    if (!state)
        return;
    std::vector<LoadingQueueState::Entry> released;
    {
        std::lock_guard lock(state->mutex);
        // An operation that has not started is found in `queued` and leaves unrun; one that
        // shutDown() dropped is in neither list.
        for (auto *list : {&state->running, &state->queued}) {
            const auto it = std::find_if(list->begin(), list->end(),
                                         [this](const LoadingQueueState::Entry &e) { return e.operation.get() == this; });
            if (it != list->end()) {
                released.push_back(std::move(*it));
                list->erase(it);
                break;
            }
        }
        state->startWhatFits(state, released);
        state->idle.notify_all();
    }
}

bool QueueOperation::isCancelled() const
{
    const CancelFlag flag = cancelFlag();
    return flag && flag->load();
}

CancelFlag QueueOperation::cancelFlag() const
{
    std::shared_ptr<LoadingQueueState> state;
    {
        std::lock_guard lock(m_mutex);
        state = m_queue.lock();
    }
    if (!state)
        return {};
    std::lock_guard lock(state->mutex);
    return state->cancel;
}

// --- LoadingQueue -----------------------------------------------------------------

LoadingQueue::LoadingQueue(int maxRunning)
    : m_state(std::make_shared<LoadingQueueState>())
    , m_workers(std::make_unique<WorkerGroup>())
{
    // With 0 or less no operation would ever start, so LoadingQueue(0) still runs one at a time.
    m_state->maxRunning = std::max(1, maxRunning);
    m_state->workers = m_workers.get();
    m_state->cancel = m_workers->cancelFlag();
}

LoadingQueue::~LoadingQueue()
{
    shutDown();
    waitIdle(-1);
    {
        std::lock_guard lock(m_state->mutex);
        // The state can outlive the queue, through a started call or a finish() that still holds
        // it, so it must not keep a pointer to the group freed below.
        m_state->workers = nullptr;
    }
    m_workers.reset(); // waits for the workers' last steps
}

bool LoadingQueue::add(std::shared_ptr<QueueOperation> operation, int priority, const QString &key)
{
    if (!operation || operation->isFinished())
        return false;
    std::vector<LoadingQueueState::Entry> released;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->shutDown || (!key.isEmpty() && m_state->holdsKey(key)))
            return false;
        {
            // Bound only after the other checks, so a refused operation can still go to another
            // queue. finish() leaves the link in place, so an operation cannot be added again
            // while this state lives.
            std::lock_guard opLock(operation->m_mutex);
            if (!operation->m_queue.expired())
                return false; // in this queue or another already
            operation->m_queue = m_state;
        }
        m_state->queued.push_back({std::move(operation), priority, m_state->nextOrder++, key});
        m_state->startWhatFits(m_state, released);
    }
    return true;
}

bool LoadingQueue::raisePriority(const QString &key, int priority)
{
    if (key.isEmpty())
        return false;
    std::lock_guard lock(m_state->mutex);
    // Only the number changes, as each start looks for the best entry anew. Asking for 0 on an
    // entry at 4 keeps the 4 and still returns true.
    for (auto &entry : m_state->queued) {
        if (entry.key == key) {
            entry.priority = std::max(entry.priority, priority);
            return true;
        }
    }
    return false;
}

bool LoadingQueue::raisePriority(const QueueOperation *operation, int priority)
{
    std::lock_guard lock(m_state->mutex);
    for (auto &entry : m_state->queued) {
        if (entry.operation.get() == operation) {
            entry.priority = std::max(entry.priority, priority);
            return true;
        }
    }
    return false;
}

bool LoadingQueue::contains(const QString &key) const
{
    std::lock_guard lock(m_state->mutex);
    return !key.isEmpty() && m_state->holdsKey(key);
}

int LoadingQueue::queuedCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->queued.size());
}

int LoadingQueue::runningCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->running.size());
}

int LoadingQueue::maxRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->maxRunning;
}

void LoadingQueue::shutDown()
{
    std::vector<LoadingQueueState::Entry> dropped; // released after the lock
    {
        std::lock_guard lock(m_state->mutex);
        m_state->shutDown = true;
        dropped = std::move(m_state->queued);
        m_state->queued.clear();
        m_state->idle.notify_all();
    }
    m_workers->cancel();
}

bool LoadingQueue::waitIdle(int timeoutMs)
{
    LoadingQueueState &s = *m_state;
    return waitRunningMainCalls(s.mutex, s.idle, [&s] { return s.isIdle(); }, timeoutMs);
}

} // namespace platform
