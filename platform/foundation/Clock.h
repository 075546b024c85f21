#pragma once
// The one source of "now" for everything that ages caches or stamps files.
// Tests move it forward or back without touching the system clock.
#include <QDateTime>

namespace platform::clock {

QDateTime now();                   // UTC
double secondsSince1970();
double secondsSinceReferenceDate(); // seconds since 2001-01-01 00:00:00 UTC

// Seconds added to the real time from now on; 0 restores the real clock.
void setOffsetForTesting(double seconds);
double offsetForTesting();

// Stops the clock at the given seconds since 1970 (the offset still applies);
// a negative value lets it run again.
void freezeForTesting(double secondsSince1970);

constexpr double kReferenceDateSince1970 = 978307200.0;

} // namespace platform::clock
