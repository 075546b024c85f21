// How long the main thread is blocked: an application whose notify() times
// every outermost event delivery (a wheel step, a repaint, a reply or picture
// arriving from a worker), by the wall clock and by the main thread's
// processor time, and the percentiles of those blocks.
#pragma once

#include <QApplication>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool measuring = false;
    // The benchmark's own events (a timer that wakes its wait loop) are not
    // the program's: they are delivered but not counted.
    const QObject *unmeasured = nullptr;
    std::vector<double> wall; // seconds, one for each outermost event
    std::vector<double> cpu;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring || m_depth > 0 || (unmeasured && receiver == unmeasured)) {
            ++m_depth;
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        ++m_depth;
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = threadSeconds();
        const bool result = QApplication::notify(receiver, event);
        cpu.push_back(threadSeconds() - c0);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
        --m_depth;
        return result;
    }

    void reset()
    {
        wall.clear();
        cpu.clear();
    }

private:
    int m_depth = 0;
};

// The blocks of one pass: percentiles in ms and the share over a frame in %.
struct Blocks {
    double p95 = 0, p99 = 0, overFramePercent = 0;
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
    const auto over = std::count_if(seconds.begin(), seconds.end(), [&](double s) { return s * 1e3 > frameMs; });
    b.overFramePercent = 100.0 * double(over) / double(seconds.size());
    return b;
}

} // namespace bench
