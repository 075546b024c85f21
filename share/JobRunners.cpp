/*
 * Queues jobs and drains them with a bounded number of loops on a worker group; queue and loop
 * count share one state under one mutex.
 */
#include "share/JobRunners.h"

#include "platform/foundation/Workers.h"

#include <algorithm>

namespace share {

JobRunners::JobRunners(platform::WorkerGroup &workers, int limit)
    : m_workers(workers)
    , m_limit(std::max(1, limit))
{
}

bool JobRunners::run(std::function<void()> job)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        if (m_state->running >= m_limit)
            return true; // a running worker takes it
        ++m_state->running;
    }
    // Capturing the shared state lets the loop outlive this object.
    const bool started = m_workers.start([state = m_state] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(state->mutex);
                // The empty check and the decrement share one lock, so a job pushed by run() is
                // either seen here or finds the count already lowered.
                if (state->jobs.empty()) {
                    --state->running;
                    return;
                }
                next = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            next();
        }
    });
    if (started)
        return true;
    std::lock_guard lock(m_state->mutex);
    --m_state->running;
    if (m_state->running > 0)
        return true; // one still running takes it
    m_state->jobs.clear();
    return false;
}

} // namespace share
