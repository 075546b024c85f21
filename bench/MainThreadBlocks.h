// How long the main thread is blocked: an application whose notify() times
// every outermost event delivery (a wheel step, a repaint, a reply or picture
// arriving from a worker), and the percentiles of those blocks.
//
// Three clocks are kept for each delivery:
//  - wall: the steady clock around it;
//  - cpu: the main thread's processor time;
//  - busy: the wall time less the time the thread sat runnable on the
//    scheduler's queue, waiting for a processor other threads held (the
//    kernel counts it per thread: the second field of
//    /proc/thread-self/schedstat). This is the time the program itself held
//    the main thread: its own work and its own waits (a lock a worker holds, a
//    file read, a synchronous call), but not the time another process on a
//    busy machine took the processor away. A block target means this clock:
//    the wall clock would charge the program with other processes' load, and
//    processor time alone would hide the main thread waiting on its workers.
#pragma once

#include <QApplication>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The calling thread's time spent runnable but not running, in seconds
// (-1 when the kernel does not report it). Open it on the thread to measure.
class RunQueueDelay {
public:
    RunQueueDelay() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~RunQueueDelay()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RunQueueDelay(const RunQueueDelay &) = delete;
    RunQueueDelay &operator=(const RunQueueDelay &) = delete;

    bool available() const { return m_fd >= 0; }
    double seconds() const
    {
        char text[96];
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return -1;
        text[n] = 0;
        // "<ns on the processor> <ns waiting on the run queue> <time slices>"
        unsigned long long running = 0, waiting = 0;
        if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
            return -1;
        return double(waiting) * 1e-9;
    }

private:
    int m_fd;
};

class TimingApplication : public QApplication {
public:
    // Made on the main thread, whose run-queue delay it reads.
    using QApplication::QApplication;

    bool measuring = false;
    // The benchmark's own events (a timer that wakes its wait loop) are not
    // the program's: they are delivered but not counted.
    const QObject *unmeasured = nullptr;
    std::vector<double> wall; // seconds, one for each outermost event
    std::vector<double> cpu;
    std::vector<double> busy; // wall less the run-queue wait (see above)
    // How often the main thread went to sleep during each delivery (its
    // voluntary context switches: a lock, a file, a wait on a worker).
    std::vector<long> sleeps;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring || m_depth > 0 || (unmeasured && receiver == unmeasured)) {
            ++m_depth;
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        ++m_depth;
        const long s0 = voluntarySwitches();
        const double q0 = m_runQueue.seconds();
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = threadSeconds();
        const char *what = receiver ? receiver->metaObject()->className() : "?";
        const int type = int(event->type());
        const bool result = QApplication::notify(receiver, event);
        cpu.push_back(threadSeconds() - c0);
        const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        wall.push_back(w);
        const double q1 = m_runQueue.seconds();
        const double b = q0 >= 0 && q1 >= q0 ? std::max(0.0, w - (q1 - q0)) : w;
        busy.push_back(b);
        sleeps.push_back(voluntarySwitches() - s0);
        if (b > 0.016 && m_tell)
            std::fprintf(stderr, "block %.1f ms held (%.1f ms wall, %.1f ms processor, %ld sleeps): %s event %d\n",
                         b * 1e3, w * 1e3, cpu.back() * 1e3, sleeps.back(), what, type);
        --m_depth;
        return result;
    }

    void reset()
    {
        wall.clear();
        cpu.clear();
        busy.clear();
        sleeps.clear();
    }
    // Whether `busy` leaves the run-queue wait out (else it is the wall clock).
    bool separatesRunQueue() const { return m_runQueue.available(); }

private:
    static long voluntarySwitches()
    {
        rusage usage{};
        return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : 0;
    }

    int m_depth = 0;
    RunQueueDelay m_runQueue;
    // BENCH_TELL_BLOCKS set: each delivery held over 16 ms is named on the
    // error output (receiver class, event type).
    bool m_tell = qEnvironmentVariableIsSet("BENCH_TELL_BLOCKS");
};

// The blocks of one pass: percentiles in ms and the share over a frame in %.
struct Blocks {
    double p95 = 0, p99 = 0, overFramePercent = 0, longest = 0;
    size_t count = 0;
};

inline Blocks blocksOf(std::vector<double> seconds, double frameMs = 16)
{
    Blocks b;
    b.count = seconds.size();
    if (seconds.empty())
        return b;
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double q) {
        return seconds[std::min(seconds.size() - 1, size_t(q * double(seconds.size())))] * 1e3;
    };
    b.p95 = at(0.95);
    b.p99 = at(0.99);
    b.longest = seconds.back() * 1e3;
    const auto over = std::count_if(seconds.begin(), seconds.end(), [&](double s) { return s * 1e3 > frameMs; });
    b.overFramePercent = 100.0 * double(over) / double(seconds.size());
    return b;
}

} // namespace bench
