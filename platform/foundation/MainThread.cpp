#include "platform/foundation/MainThread.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {
namespace {

struct Task {
    std::function<void()> fn;
    std::weak_ptr<const void> alive;
    bool guarded = false;
};

struct MainQueue {
    std::mutex mutex;
    std::deque<Task> tasks;
    int fd = -1; // eventfd, readable while tasks wait
};

MainQueue &mainQueue()
{
    static MainQueue *queue = new MainQueue; // lives as long as the process
    return *queue;
}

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
    for (bool first = true;; first = false) {
        Task task;
        {
            std::lock_guard lock(q.mutex);
            if (q.tasks.empty())
                return;
            if (deadline && !first && std::chrono::steady_clock::now() >= *deadline) {
                wake(q.fd);
                return;
            }
            task = std::move(q.tasks.front());
            q.tasks.pop_front();
        }
        if (!task.guarded || !task.alive.expired())
            task.fn();
    }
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
            q.tasks.push_back(std::move(task));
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
