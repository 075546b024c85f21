/*
 * Turns the gap between two dates into whole units: each public function passes its unit's length
 * in seconds to unitsSince(), so years and months are average lengths, not calendar steps.
 */
#include "client/DateAdditions.h"

namespace {

qint64 unitsSince(const QDateTime &date, const QDateTime &earlier, double unit)
{
    if (!date.isValid() || !earlier.isValid())
        return 0;
    const double seconds = double(earlier.msecsTo(date)) / 1000.0;
    // The fraction is dropped only here: 90.5 s in minutes gives 1, and -90.5 s gives -1.
    return qint64(seconds / unit); // truncates toward zero
}

} // namespace

qint64 yearsSinceDate(const QDateTime &date, const QDateTime &earlier)
{
    // Exactly 365 days (31536000 s) is shorter than this unit and still gives 0.
    return unitsSince(date, earlier, 31556926);
}

qint64 monthsSinceDate(const QDateTime &date, const QDateTime &earlier)
{
    return unitsSince(date, earlier, 2629743);
}

qint64 weeksSinceDate(const QDateTime &date, const QDateTime &earlier)
{
    return unitsSince(date, earlier, 604800);
}

qint64 daysSinceDate(const QDateTime &date, const QDateTime &earlier)
{
    return unitsSince(date, earlier, 86400);
}

qint64 hoursSinceDate(const QDateTime &date, const QDateTime &earlier)
{
    return unitsSince(date, earlier, 3600);
}

qint64 minutesSinceDate(const QDateTime &date, const QDateTime &earlier)
{
    return unitsSince(date, earlier, 60);
}

qint64 secondsSinceDate(const QDateTime &date, const QDateTime &earlier)
{
    return unitsSince(date, earlier, 1);
}
