#pragma once
// A small priority queue of operations, each run on a worker thread of its
// own (or on the main thread, for those that ask for it), at most N at a time. An operation counts as running from the start of
// its main() until it reports itself finished, which may be long after main()
// has returned: main() may start work that ends later on the main thread. The
// priority of a queued operation can be raised, and an optional key keeps one
// thing (a photo, say) from being queued twice.
//
// Shutting the queue down (shutDown() and the destructor) drops what has not
// started and waits for what runs, running the main thread's queued calls
// meanwhile, because an operation may be waiting on the main thread.
#include "platform/foundation/Workers.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

namespace platform {

namespace detail {
struct LoadingQueueState;
}

class QueueOperation : public std::enable_shared_from_this<QueueOperation> {
public:
    QueueOperation() = default;
    virtual ~QueueOperation() = default;
    QueueOperation(const QueueOperation &) = delete;
    QueueOperation &operator=(const QueueOperation &) = delete;

    // Runs on a worker thread of the queue, or on the main thread for an
    // operation that runsOnMainThread().
    virtual void main() = 0;

    // Whether main() runs on the main thread, queued there when the operation
    // starts (never inside add() or finish()), instead of on a worker: for an
    // operation whose whole start is work of the main thread's, which would
    // otherwise take a worker only to hand that work over and wait for it.
    virtual bool runsOnMainThread() const { return false; }

    // Reports the operation finished, from any thread, once (later calls do
    // nothing); its place in the queue goes to the next operation. Finishing
    // an operation that has not started yet takes it out of the queue unrun.
    // The queue then lets go of the operation, which may be its last
    // reference: touch nothing of it after this call.
    void finish();
    bool isFinished() const { return m_finished.load(); }

    // Set once the queue is shutting down; long calls (HTTP) read it to give up early.
    bool isCancelled() const;
    CancelFlag cancelFlag() const;

private:
    friend class LoadingQueue;
    mutable std::mutex m_mutex; // guards m_queue
    std::weak_ptr<detail::LoadingQueueState> m_queue;
    std::atomic<bool> m_finished{false};
};

class LoadingQueue {
public:
    enum Priority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    explicit LoadingQueue(int maxRunning);
    ~LoadingQueue(); // shutDown(), then waitIdle() without a time limit
    LoadingQueue(const LoadingQueue &) = delete;
    LoadingQueue &operator=(const LoadingQueue &) = delete;

    // Queues the operation; among queued operations the highest priority
    // starts first, and of equal priorities the one added first. Returns false
    // (and queues nothing) when `key` is not empty and an operation with that
    // key is queued or running, when the operation was added before or has
    // finished, or after shutDown().
    bool add(std::shared_ptr<QueueOperation> operation, int priority = Normal, const QString &key = QString());

    // Raises the priority of the queued operation with this key (or this
    // operation); a lower priority than its own leaves it as it is. False when
    // no such operation waits in the queue.
    bool raisePriority(const QString &key, int priority);
    bool raisePriority(const QueueOperation *operation, int priority);

    bool contains(const QString &key) const; // queued or running
    int queuedCount() const;                 // waiting to start
    int runningCount() const;                // started and not finished
    int maxRunning() const;

    // Starts nothing more, drops what waits (unrun, unfinished) and sets the
    // cancel flag of the operations. Does not wait.
    void shutDown();

    // Waits until nothing waits or runs and every worker of the queue has
    // returned; -1 waits without limit. On the main thread it runs the calls
    // queued for the main thread meanwhile.
    bool waitIdle(int timeoutMs = -1);

private:
    std::shared_ptr<detail::LoadingQueueState> m_state;
    std::unique_ptr<WorkerGroup> m_workers;
};

} // namespace platform
