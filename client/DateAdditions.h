#pragma once
// Whole units of time between two dates, as the age texts of comments use
// them. Each gives the time from `earlier` to `date` in seconds, divided by
// the unit and truncated toward zero (negative when `earlier` lies after
// `date`; 0 when either date is invalid).
#include <QDateTime>

qint64 yearsSinceDate(const QDateTime &date, const QDateTime &earlier);   // 31556926 s (365.2422 days)
qint64 monthsSinceDate(const QDateTime &date, const QDateTime &earlier);  // 2629743 s (30.436875 days)
qint64 weeksSinceDate(const QDateTime &date, const QDateTime &earlier);   // 604800 s
qint64 daysSinceDate(const QDateTime &date, const QDateTime &earlier);    // 86400 s
qint64 hoursSinceDate(const QDateTime &date, const QDateTime &earlier);   // 3600 s
qint64 minutesSinceDate(const QDateTime &date, const QDateTime &earlier); // 60 s
qint64 secondsSinceDate(const QDateTime &date, const QDateTime &earlier); // 1 s
