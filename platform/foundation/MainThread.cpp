#include "platform/foundation/MainThread.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <vector>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {
namespace {

struct Task {
    std::function<void()> fn;
    std::weak_ptr<const void> alive;
    bool guarded = false;
    bool releaseElsewhere = false;
};

// The waiting calls in a ring whose storage only the queuing threads make and
// free: the main thread moves calls out of it and frees none of it (see
// Releaser for why that matters).
struct MainQueue {
    std::mutex mutex;
    std::vector<Task> ring;
    size_t head = 0, count = 0;
    int fd = -1; // eventfd, readable while tasks wait

    bool empty() const { return count == 0; }
    void push(Task task)
    {
        if (count == ring.size()) {
            std::vector<Task> bigger(std::max<size_t>(64, 2 * ring.size()));
            for (size_t i = 0; i < count; ++i)
                bigger[i] = std::move(ring[(head + i) % ring.size()]);
            ring.swap(bigger);
            head = 0;
        }
        ring[(head + count) % ring.size()] = std::move(task);
        ++count;
    }
    Task pop()
    {
        Task task = std::move(ring[head]);
        head = (head + 1) % ring.size();
        --count;
        return task;
    }
};

MainQueue &mainQueue()
{
    static MainQueue *queue = new MainQueue; // lives as long as the process
    return *queue;
}

// Lets go, on a thread of its own, of the calls that ran on the main thread
// and what they hold. What a worker allocates comes from its heap arena, and
// freeing it takes that arena's lock: the main thread freeing a page of
// records or a screen of pictures made on workers would sleep whenever one of
// them held its lock, for as long as the scheduler keeps that worker off a
// processor on a busy machine (tens of milliseconds). The releasing thread
// may wait instead. It frees nothing the main thread allocated: the calls are
// moved into storage of its own, and the main thread's list keeps its room.
struct Releaser {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::function<void()>> pending; // filled by the main thread

    static Releaser &shared()
    {
        static Releaser *releaser = [] {
            auto *made = new Releaser; // lives as long as the process, as its thread
            std::thread([made] { made->run(); }).detach();
            return made;
        }();
        return *releaser;
    }

    void hand(std::vector<std::function<void()>> &spent)
    {
        if (spent.empty())
            return;
        {
            std::lock_guard lock(mutex);
            for (auto &fn : spent)
                pending.push_back(std::move(fn));
        }
        spent.clear(); // moved from: frees nothing, keeps its room
        wake.notify_one();
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "main releaser");
        std::vector<std::function<void()>> taken;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return !pending.empty(); });
                for (auto &fn : pending)
                    taken.push_back(std::move(fn));
                pending.clear();
            }
            taken.clear();
        }
    }
};

// How long one wake-up may run queued calls before the rest wait for the next
// turn of the event loop: a burst of arriving results (a screen of pictures)
// then never holds the main thread for longer than a frame, and input and
// repaints get their turn between slices.
constexpr auto kSlice = std::chrono::milliseconds(4);

void wake(int fd)
{
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Runs queued calls in order. With a deadline, stops once it has passed (after
// one call at least) and wakes the loop again for the calls still waiting.
void drainTasks(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
{
    MainQueue &q = mainQueue();
    static std::vector<std::function<void()>> spent; // main thread only; keeps its room
    for (bool first = true;; first = false) {
        Task task;
        {
            std::lock_guard lock(q.mutex);
            if (q.empty())
                break;
            if (deadline && !first && std::chrono::steady_clock::now() >= *deadline) {
                wake(q.fd);
                break;
            }
            task = q.pop();
        }
        if (!task.guarded || !task.alive.expired())
            task.fn();
        if (task.releaseElsewhere)
            spent.push_back(std::move(task.fn));
    }
    Releaser::shared().hand(spent);
}

// Runs on the main thread when the application object is made.
void installMainQueue()
{
    MainQueue &q = mainQueue();
    int fd;
    {
        std::lock_guard lock(q.mutex);
        if (q.fd < 0)
            q.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        fd = q.fd;
    }
    if (fd < 0) {
        log(QStringLiteral("runOnMain: cannot create the wake-up descriptor"));
        return;
    }
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
        uint64_t count = 0;
        while (::read(fd, &count, sizeof count) > 0) {
        }
        drainTasks(std::chrono::steady_clock::now() + kSlice);
    });
}
Q_COREAPP_STARTUP_FUNCTION(installMainQueue)

void post(Task task)
{
    MainQueue &q = mainQueue();
    int fd;
    {
        std::lock_guard lock(q.mutex);
        fd = q.fd;
        if (fd >= 0)
            q.push(std::move(task));
    }
    if (fd < 0) {
        log(QStringLiteral("runOnMain: no application object; call dropped"));
        return;
    }
    wake(fd);
}

} // namespace

bool isMainThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn)
{
    post(Task{std::move(fn), {}, false});
}

void runOnMain(std::weak_ptr<const void> alive, std::function<void()> fn)
{
    post(Task{std::move(fn), std::move(alive), true});
}

void runOnMain(std::function<void()> fn, ReleaseElsewhereTag)
{
    post(Task{std::move(fn), {}, false, true});
}

void runOnMain(std::weak_ptr<const void> alive, std::function<void()> fn, ReleaseElsewhereTag)
{
    post(Task{std::move(fn), std::move(alive), true, true});
}

void runOnMain(std::function<void()> fn, WaitTag)
{
    if (isMainThread()) {
        fn();
        return;
    }
    struct Handshake {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto handshake = std::make_shared<Handshake>();
    bool queued = false;
    {
        MainQueue &q = mainQueue();
        std::lock_guard lock(q.mutex);
        queued = q.fd >= 0;
    }
    if (!queued) {
        log(QStringLiteral("runOnMain: no application object; call dropped"));
        return;
    }
    post(Task{[handshake, fn = std::move(fn)] {
                  fn();
                  std::lock_guard lock(handshake->mutex);
                  handshake->done = true;
                  handshake->cv.notify_all();
              },
              {}, false});
    std::unique_lock lock(handshake->mutex);
    handshake->cv.wait(lock, [&] { return handshake->done; });
}

void drainMainQueue()
{
    if (isMainThread())
        drainTasks();
}

} // namespace platform
