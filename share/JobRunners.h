#pragma once
// Jobs run in the order they came by at most `limit` workers of a group, each
// worker taking job after job until none waits. A burst of finished downloads
// thus starts a few threads, not one for each file (a thread started from the
// main thread can keep it waiting on the process's memory map while workers
// decode large pictures).
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class WorkerGroup;
}

namespace share {

class JobRunners {
public:
    JobRunners(platform::WorkerGroup &workers, int limit);
    JobRunners(const JobRunners &) = delete;
    JobRunners &operator=(const JobRunners &) = delete;

    // Queues the job; false (and the job dropped) when no worker can take it
    // because the group starts none any more.
    bool run(std::function<void()> job);

private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        int running = 0;
    };
    platform::WorkerGroup &m_workers;
    const int m_limit;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace share
