#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using platform::LoadingQueue;
using platform::QueueOperation;

namespace {

// What the operations of one test did, in order.
class Journal {
public:
    void add(const QString &entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.append(entry);
    }
    QStringList entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    qsizetype size() const { return entries().size(); }

private:
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// An operation whose main() writes its name into the journal and then does
// what the test asks (by default: nothing, so it stays unfinished).
class Probe : public QueueOperation {
public:
    Probe(QString name, Journal &journal, std::function<void(Probe &)> then = {})
        : m_name(std::move(name)), m_journal(journal), m_then(std::move(then))
    {
    }
    void main() override
    {
        m_journal.add(m_name);
        if (m_then)
            m_then(*this);
    }
    const QString &name() const { return m_name; }

private:
    QString m_name;
    Journal &m_journal;
    std::function<void(Probe &)> m_then;
};

std::shared_ptr<Probe> probe(const QString &name, Journal &journal, std::function<void(Probe &)> then = {})
{
    return std::make_shared<Probe>(name, journal, std::move(then));
}

const auto finishAtOnce = [](Probe &p) { p.finish(); };

} // namespace

TEST(LoadingQueue, APlaceIsHeldUntilTheOperationFinishesNotUntilMainReturns)
{
    Journal journal;
    LoadingQueue queue(2);
    std::vector<std::shared_ptr<Probe>> ops;
    for (int i = 0; i < 5; ++i) {
        ops.push_back(probe(QString::number(i), journal));
        ASSERT_TRUE(queue.add(ops.back()));
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return journal.size() == 2; }));
    testsupport::spin(200); // both mains have returned; neither finished
    EXPECT_EQ(journal.size(), 2);
    EXPECT_EQ(queue.runningCount(), 2);
    EXPECT_EQ(queue.queuedCount(), 3);

    ops[1]->finish(); // on the main thread, after its main returned
    ASSERT_TRUE(testsupport::waitFor([&] { return journal.size() == 3; }));
    EXPECT_EQ(journal.entries().value(2), QStringLiteral("2"));
    for (int i : {4, 3, 0, 2}) // the queued ones first, so nothing else starts
        ops[size_t(i)]->finish();
    EXPECT_TRUE(queue.waitIdle(5000));
    EXPECT_EQ(journal.size(), 3) << "finishing queued operations takes them out unrun";
}

TEST(LoadingQueue, NeverMoreRunThanTheLimitAndAllFinish)
{
    // Each operation finishes on the main thread some time after its main()
    // returned, as a picture load does. The first three wait for one another
    // (for a while), so that the limit is reached however slowly the machine
    // starts threads; the queue itself must never exceed it.
    Journal journal;
    LoadingQueue queue(3);
    std::atomic<int> unfinished{0}, most{0}, finished{0}, started{0};
    for (int i = 0; i < 24; ++i) {
        queue.add(probe(QString::number(i), journal, [&, i](Probe &p) {
            const int now = ++unfinished;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            ++started;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (i < 3 && started.load() < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            platform::runOnMain([&, op = p.shared_from_this()] {
                --unfinished;
                ++finished;
                op->finish();
            });
        }));
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return finished.load() == 24; }, 60000));
    EXPECT_EQ(most.load(), 3);
    EXPECT_TRUE(queue.waitIdle(5000));
    EXPECT_EQ(queue.runningCount(), 0);
}

TEST(LoadingQueue, HighestPriorityFirstEqualOnesInOrderAndQueuedOnesCanBeRaised)
{
    Journal journal;
    LoadingQueue queue(1);
    auto blocker = probe("blocker", journal);
    ASSERT_TRUE(queue.add(blocker, LoadingQueue::Normal, "blocker"));
    ASSERT_TRUE(testsupport::waitFor([&] { return journal.size() == 1; }));

    auto e = probe("e", journal, finishAtOnce);
    queue.add(probe("a", journal, finishAtOnce), LoadingQueue::Low, "a");
    queue.add(probe("b", journal, finishAtOnce), LoadingQueue::Normal, "b");
    queue.add(probe("c", journal, finishAtOnce), LoadingQueue::Low, "c");
    queue.add(probe("d", journal, finishAtOnce), LoadingQueue::Normal, "d");
    queue.add(e, LoadingQueue::VeryLow);

    EXPECT_TRUE(queue.raisePriority(QStringLiteral("c"), LoadingQueue::High));
    EXPECT_TRUE(queue.raisePriority(QStringLiteral("b"), LoadingQueue::VeryLow)); // never lowered
    EXPECT_TRUE(queue.raisePriority(e.get(), LoadingQueue::Normal));              // ties: order of adding
    EXPECT_FALSE(queue.raisePriority(QStringLiteral("blocker"), LoadingQueue::High)); // already running
    EXPECT_FALSE(queue.raisePriority(QStringLiteral("nothing"), LoadingQueue::High));

    blocker->finish();
    ASSERT_TRUE(queue.waitIdle(5000));
    EXPECT_EQ(journal.entries(), (QStringList{"blocker", "c", "b", "d", "e", "a"}));
}

TEST(LoadingQueue, AKeyIsQueuedOrRunningOnlyOnce)
{
    Journal journal;
    LoadingQueue queue(1);
    auto first = probe("first", journal);
    ASSERT_TRUE(queue.add(first, LoadingQueue::Low, "photo1"));
    ASSERT_TRUE(testsupport::waitFor([&] { return journal.size() == 1; }));

    EXPECT_FALSE(queue.add(probe("again while running", journal, finishAtOnce), LoadingQueue::Low, "photo1"));
    auto waiting = probe("waiting", journal, finishAtOnce);
    EXPECT_TRUE(queue.add(waiting, LoadingQueue::Low, "photo2"));
    EXPECT_FALSE(queue.add(probe("again while queued", journal, finishAtOnce), LoadingQueue::Low, "photo2"));
    EXPECT_FALSE(queue.add(first)) << "an operation is added once";
    EXPECT_TRUE(queue.add(probe("no key 1", journal, finishAtOnce)));
    EXPECT_TRUE(queue.add(probe("no key 2", journal, finishAtOnce)));
    EXPECT_TRUE(queue.contains(QStringLiteral("photo1")));
    EXPECT_TRUE(queue.contains(QStringLiteral("photo2")));

    waiting->finish(); // taken out before it ran: its key is free again
    EXPECT_FALSE(queue.contains(QStringLiteral("photo2")));
    EXPECT_EQ(queue.queuedCount(), 2);

    first->finish();
    ASSERT_TRUE(queue.waitIdle(5000));
    EXPECT_FALSE(queue.contains(QStringLiteral("photo1")));
    EXPECT_TRUE(queue.add(probe("later", journal, finishAtOnce), LoadingQueue::Low, "photo1"));
    ASSERT_TRUE(queue.waitIdle(5000));
    EXPECT_EQ(journal.entries(), (QStringList{"first", "no key 1", "no key 2", "later"}));
    EXPECT_FALSE(queue.add(first)) << "a finished operation is not run again";
}

TEST(LoadingQueue, ShuttingDownWaitsForOperationsThatWaitOnTheMainThread)
{
    // Each operation hands its work to the main thread and waits there, then
    // finishes, as a picture load does. The queue is destroyed on the main
    // thread at once: it must keep running the main thread's calls while it
    // waits, drop what has not started, and leave nothing running.
    Journal journal;
    std::atomic<int> finishedOnMain{0};
    std::vector<std::shared_ptr<Probe>> ops;
    auto queue = std::make_unique<LoadingQueue>(3);
    for (int i = 0; i < 10; ++i) {
        ops.push_back(probe(QString::number(i), journal, [&](Probe &p) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            platform::runOnMain([&] { ++finishedOnMain; }, platform::Wait);
            EXPECT_TRUE(p.isCancelled());
            p.finish();
        }));
        ASSERT_TRUE(queue->add(ops.back()));
    }
    queue.reset();
    const qsizetype ran = journal.size();
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(finishedOnMain.load(), 3);
    int finished = 0;
    for (auto &op : ops)
        finished += op->isFinished();
    EXPECT_EQ(finished, 3) << "the dropped operations never ran";
    testsupport::spin(100);
    EXPECT_EQ(journal.size(), ran) << "nothing runs after the queue is gone";
    ops.back()->finish(); // a dropped operation outliving its queue
}

TEST(LoadingQueue, AnExplicitWaitRunsTheMainThreadsCallsUntilAllFinish)
{
    Journal journal;
    LoadingQueue queue(3);
    std::atomic<int> finished{0};
    for (int i = 0; i < 10; ++i) {
        queue.add(probe(QString::number(i), journal, [&](Probe &p) {
            platform::runOnMain(
                [&] {
                    ++finished;
                    p.finish(); // on the main thread, before main() returns
                },
                platform::Wait);
            EXPECT_FALSE(p.isCancelled());
        }));
    }
    EXPECT_TRUE(queue.waitIdle(20000));
    EXPECT_EQ(finished.load(), 10);
    EXPECT_EQ(journal.size(), 10);
    queue.shutDown();
    EXPECT_FALSE(queue.add(probe("after", journal, finishAtOnce)));
}

// An operation that runs on the main thread: its main() runs there whoever
// adds it, always queued (never inside add() or inside the finish() that
// frees its place, however many finish at once), within the limit, and a
// queue destroyed meanwhile still runs what it had started.
TEST(LoadingQueue, MainThreadOperationsStartQueuedOnTheMainThread)
{
    class OnMain : public Probe {
    public:
        using Probe::Probe;
        bool runsOnMainThread() const override { return true; }
    };
    Journal journal;
    std::atomic<int> offMain{0}, nested{0}, depth{0};
    const auto make = [&](const QString &name, bool finishAtOnce) {
        return std::make_shared<OnMain>(name, journal, [&, finishAtOnce](Probe &p) {
            offMain += platform::isMainThread() ? 0 : 1;
            if (++depth > 1)
                ++nested;
            if (finishAtOnce)
                p.finish(); // frees the place: the next one must not start in here
            --depth;
        });
    };

    auto queue = std::make_unique<LoadingQueue>(2);
    std::vector<std::shared_ptr<OnMain>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(make(QStringLiteral("held %1").arg(i), false));
        ASSERT_TRUE(queue->add(held.back()));
    }
    EXPECT_EQ(journal.size(), 0) << "started inside add()";
    std::thread([&] {
        for (int i = 0; i < 20; ++i)
            queue->add(make(QStringLiteral("from a worker %1").arg(i), true));
    }).join();
    for (int i = 0; i < 20; ++i)
        queue->add(make(QStringLiteral("%1").arg(i), true));
    ASSERT_TRUE(testsupport::waitFor([&] { return journal.size() == 2; }));
    testsupport::spin(50);
    EXPECT_EQ(journal.size(), 2) << "more than the limit ran";
    EXPECT_EQ(queue->runningCount(), 2);

    held[0]->finish();
    held[1]->finish();
    EXPECT_TRUE(queue->waitIdle(20000));
    EXPECT_EQ(journal.size(), 42);
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(nested.load(), 0);

    // Started (queued for the main thread) but not run yet when the queue
    // goes: run by the destructor's wait, the rest dropped.
    auto last = make(QStringLiteral("started"), true);
    auto dropped = make(QStringLiteral("dropped"), true);
    ASSERT_TRUE(queue->add(last));
    ASSERT_TRUE(queue->add(make(QStringLiteral("started too"), true)));
    ASSERT_TRUE(queue->add(dropped));
    EXPECT_EQ(journal.size(), 42);
    queue.reset();
    EXPECT_TRUE(last->isFinished());
    EXPECT_FALSE(dropped->isFinished());
    EXPECT_EQ(journal.entries().mid(42), (QStringList{QStringLiteral("started"), QStringLiteral("started too")}));
}
