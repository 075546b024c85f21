#pragma once
// Version comparison: every decision on versions (is a feed item newer than
// the running build, the skipped version, an item's system bounds) goes
// through one comparator.
//
// A version is split into parts: runs of digits, runs of other characters,
// and each separator (the period, white space, punctuation) as a part of its
// own. Parts are compared in turn: a number beats a separator, which beats a
// string; numbers by value (past 64 bits they saturate), strings case-
// sensitively. When one version runs out, the longer one is older when its
// next part is a string ("1.0b" < "1.0") and newer otherwise.
#include <QString>
#include <QStringList>

namespace update {

class SUVersionComparison {
public:
    virtual ~SUVersionComparison() = default;
    // -1 when `a` is older than `b`, 0 the same, 1 newer.
    virtual int compareVersion(const QString &a, const QString &b) const = 0;
};

class SUStandardVersionComparator final : public SUVersionComparison {
public:
    static const SUStandardVersionComparator &defaultComparator();
    int compareVersion(const QString &a, const QString &b) const override;
    static QStringList splitVersionString(const QString &version);
};

} // namespace update
