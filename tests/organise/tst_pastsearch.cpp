// The saved-search record: its description and its place.
#include "organise/PastSearch.h"
#include "platform/foundation/Localized.h"

#include <gtest/gtest.h>

namespace {

TEST(PastSearch, DescribesItselfByTheFirstCriterionSet)
{
    // A fixed moment, because a record without any other criterion describes itself by it, as
    // "2021-03-04 05:06".
    const QDateTime made(QDate(2021, 3, 4), QTime(5, 6));
    const QString desc = platform::localized("SearchDesc");
    PastSearch both(QStringLiteral("tulips"), QStringLiteral("red"), QString(), QString(), made, 1, 7, QString(),
                    QDateTime(), QDateTime(), 2, QString());
    // The text wins over the tags: both are given and only "tulips" appears.
    EXPECT_EQ(both.ourDesc(), desc.arg(QStringLiteral("tulips")));
    EXPECT_EQ(both.tagMode(), QStringLiteral("any"));
    EXPECT_EQ(both.media(), QStringLiteral("all"));
    // Without a date range: no range, both ends the present.
    EXPECT_EQ(both.kindDate(), 0);
    EXPECT_EQ(both.fromDate(), both.toDate());

    PastSearch placed(QString(), QString(), QString(), QString(), made, 1, 7, QString(), QDateTime(), QDateTime(), 0,
                      QString());
    // Three steps up the order of precedence: the date serves only while nothing else is set, a
    // place name replaces it, and a user name replaces the place.
    EXPECT_EQ(placed.ourDesc(), desc.arg(QStringLiteral("2021-03-04 05:06")));
    placed.setLocationNameWithLatitude(QStringLiteral("Berlin"), QStringLiteral("52.5"), QStringLiteral("13.4"));
    EXPECT_EQ(placed.ourDesc(), desc.arg(QStringLiteral("Berlin")));
    placed.setUsername(QStringLiteral("bees"));
    placed.setUserID(QStringLiteral("48600090482@N01"));
    EXPECT_EQ(placed.ourDesc(), desc.arg(QStringLiteral("bees")));
    // Clearing a name takes along what belongs to it: the user's id here, the coordinates of the
    // place below.
    placed.setUsername(QString());
    EXPECT_TRUE(placed.userID().isEmpty());
    placed.setLocationName(QString());
    EXPECT_TRUE(placed.latitude().isEmpty());

    PastSearch nothing(QString(), QString(), QString(), QString(), QDateTime(), 0, 0, QString(), QDateTime(),
                       QDateTime(), 0, QString());
    // With neither a criterion nor a date the description is null, not the pattern with a gap in
    // it.
    EXPECT_TRUE(nothing.ourDesc().isNull());
}

} // namespace
