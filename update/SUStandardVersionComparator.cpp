/*
 * Splits two version strings into parts by character class and compares the parts pair by pair
 * until one pair decides. When all shared pairs tie, the kind of the first extra part settles
 * which side is newer. The comparator holds no state, so one shared instance can serve all
 * callers.
 */
#include "update/SUStandardVersionComparator.h"

#include <limits>

namespace update {
namespace {

enum class PartKind { Number, String, Separator };

PartKind kindOfCharacter(QChar c)
{
    if (c == u'.' || c.isSpace() || c.isPunct())
        return PartKind::Separator;
    if (c.isDigit())
        return PartKind::Number;
    // Symbols such as "+" are not punctuation to Qt, so they join letters in a string part.
    return PartKind::String;
}

// Looks at the first character only, which must exist: splitVersionString makes no empty part, and
// the characters of one part share a kind.
PartKind kindOfPart(const QString &part)
{
    return kindOfCharacter(part.at(0));
}

// The strength of a kind against another: the stronger side is newer.
int strength(PartKind kind)
{
    switch (kind) {
    case PartKind::Number:
        return 2;
    case PartKind::Separator:
        return 1;
    case PartKind::String:
        break;
    }
    return 0;
}

// A run of decimal digits (any script's) as a number, saturating.
qint64 numberOfPart(const QString &part)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (const QChar c : part) {
        const int digit = c.digitValue();
        if (digit < 0)
            continue;
        // Tested before multiplying, so value * 10 + digit cannot overflow. Two numbers beyond the
        // range both become kMax and compare equal.
        if (value > (kMax - digit) / 10)
            return kMax;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

const SUStandardVersionComparator &SUStandardVersionComparator::defaultComparator()
{
    static const SUStandardVersionComparator comparator;
    return comparator;
}

QStringList SUStandardVersionComparator::splitVersionString(const QString &version)
{
    QStringList parts;
    if (version.isEmpty())
        return parts;
    QString current(version.at(0));
    PartKind previous = kindOfCharacter(version.at(0));
    for (qsizetype i = 1; i < version.size(); ++i) {
        const QChar c = version.at(i);
        const PartKind kind = kindOfCharacter(c);
        // A separator closes its part at once: "1..2" gives "1", ".", ".", "2", while "10b" gives
        // "10", "b".
        if (previous == PartKind::Separator || kind != previous) {
            parts.append(current);
            current = QString(c);
        } else {
            current.append(c);
        }
        previous = kind;
    }
    parts.append(current);
    return parts;
}

int SUStandardVersionComparator::compareVersion(const QString &a, const QString &b) const
{
    const QStringList partsA = splitVersionString(a);
    const QStringList partsB = splitVersionString(b);
    const qsizetype common = std::min(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < common; ++i) {
        const QString &pa = partsA.at(i);
        const QString &pb = partsB.at(i);
        const PartKind ka = kindOfPart(pa);
        const PartKind kb = kindOfPart(pb);
        if (ka != kb)
            return strength(ka) > strength(kb) ? 1 : -1;
        // Two separators tie whatever they are, so "1-2" equals "1.2".
        if (ka == PartKind::String) {
            const int order = QString::compare(pa, pb, Qt::CaseSensitive);
            if (order != 0)
                return order < 0 ? -1 : 1;
        } else if (ka == PartKind::Number) {
            const qint64 na = numberOfPart(pa);
            const qint64 nb = numberOfPart(pb);
            if (na != nb)
                return na < nb ? -1 : 1;
        }
    }
    if (partsA.size() == partsB.size())
        return 0;
    const bool aLonger = partsA.size() > partsB.size();
    const QString &extra = aLonger ? partsA.at(common) : partsB.at(common);
    const bool longerIsNewer = kindOfPart(extra) != PartKind::String;
    // For "1.0b" against "1.0", aLonger is true and longerIsNewer false, giving -1; "1.0.1"
    // against "1.0" gives 1.
    return (aLonger == longerIsNewer) ? 1 : -1;
}

} // namespace update
