/*
 * Gives the current time from the system clock or a frozen value, plus an offset; both settings
 * are atomics, so threads may read them while a test changes them.
 */
#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>

namespace platform::clock {
namespace {
std::atomic<double> gOffset{0.0};
std::atomic<double> gFrozen{-1.0};
}

double secondsSince1970()
{
    using namespace std::chrono;
    const double frozen = gFrozen.load(std::memory_order_relaxed);
    // A clock frozen at 1000 with an offset of 60 reads 1060; the default of -1 leaves it running.
    const double real = frozen >= 0 ? frozen : duration<double>(system_clock::now().time_since_epoch()).count();
    return real + gOffset.load(std::memory_order_relaxed);
}

double secondsSinceReferenceDate()
{
    return secondsSince1970() - kReferenceDateSince1970;
}

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(qint64(secondsSince1970() * 1000.0), Qt::UTC);
}

void setOffsetForTesting(double seconds)
{
    gOffset.store(seconds, std::memory_order_relaxed);
}

void freezeForTesting(double secondsSince1970)
{
    gFrozen.store(secondsSince1970, std::memory_order_relaxed);
}

double offsetForTesting()
{
    return gOffset.load(std::memory_order_relaxed);
}

} // namespace platform::clock
