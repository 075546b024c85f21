/*
 * Checks how version strings are split into parts and ordered. Each table row is compared in both
 * directions, so the order must be antisymmetric, and separate tests cover oversized numbers and
 * the splitting on which a comparison rests.
 */
#include "update/SUStandardVersionComparator.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using update::SUStandardVersionComparator;

TEST(VersionComparatorTest, ComparesVersionsBothWays)
{
    struct Case {
        const char *a;
        const char *b;
        int expected; // a against b
    };
    // Numbers compare by value, so 1.10 beats 1.9 and 010 equals 10. Text ranks below a number,
    // and a leftover text part lowers a version (1.0a2 is before 1.0), while a leftover separator
    // or number raises it.
    const Case cases[] = {
        {"1.10", "1.9", 1},
        {"1.0", "1.0", 0},
        {"2", "1.9.9", 1},
        {"1.0a2", "1.0", -1},
        {"1.0b1", "1.0a9", 1},
        {"1.0 beta", "1.0 1", -1},
        {"010", "10", 0},
        {"1.0b", "1.0.1", -1},
        {"1.0.", "1.0", 1},
        {"1.0.1", "1.0", 1},
        {"", "", 0},
        {"", "1", -1},
        {"1.0B", "1.0b", -1}, // strings compare case-sensitively
    };
    const auto &comparator = SUStandardVersionComparator::defaultComparator();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " against " + c.b);
        EXPECT_EQ(comparator.compareVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected);
        EXPECT_EQ(comparator.compareVersion(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected);
    }
}

TEST(VersionComparatorTest, PartsPastSixtyFourBitsSaturate)
{
    const auto &comparator = SUStandardVersionComparator::defaultComparator();
    // Far above the 64-bit maximum of about 9.2e18. Wrapping could make it small or negative;
    // saturated, it stays above 2 and equals itself.
    const QString huge = QStringLiteral("1.9999999999999999999999999"); // a 25-digit part
    EXPECT_EQ(comparator.compareVersion(huge, QStringLiteral("1.2")), 1);
    EXPECT_EQ(comparator.compareVersion(QStringLiteral("1.2"), huge), -1);
    EXPECT_EQ(comparator.compareVersion(huge, huge), 0);
}

TEST(VersionComparatorTest, SplitsRunsAndEachSeparator)
{
    // Two dots give two parts, whereas digits or letters in a row stay together.
    EXPECT_EQ(SUStandardVersionComparator::splitVersionString(QStringLiteral("1..2")),
              (QStringList{"1", ".", ".", "2"}));
    EXPECT_EQ(SUStandardVersionComparator::splitVersionString(QStringLiteral("1.0 beta")),
              (QStringList{"1", ".", "0", " ", "beta"}));
    EXPECT_EQ(SUStandardVersionComparator::splitVersionString(QStringLiteral("10b12-rc")),
              (QStringList{"10", "b", "12", "-", "rc"}));
    EXPECT_TRUE(SUStandardVersionComparator::splitVersionString(QString()).isEmpty());
}
