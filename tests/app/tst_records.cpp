// The saved-search record, the page size and the archived form of the
// registered colours and fonts.
#include "app/ApplicationDefaults.h"
#include "app/PastSearch.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Localized.h"
#include "tests/support/TestSupport.h"

#include <QColor>
#include <QFont>
#include <gtest/gtest.h>

namespace {

TEST(PastSearch, DescribesItselfByTheFirstCriterionSet)
{
    const QDateTime made(QDate(2021, 3, 4), QTime(5, 6));
    const QString desc = platform::localized("SearchDesc");
    PastSearch both(QStringLiteral("tulips"), QStringLiteral("red"), QString(), QString(), made, 1, 7, QString(),
                    QDateTime(), QDateTime(), 2, QString());
    EXPECT_EQ(both.ourDesc(), desc.arg(QStringLiteral("tulips")));
    EXPECT_EQ(both.tagMode(), QStringLiteral("any"));
    EXPECT_EQ(both.media(), QStringLiteral("all"));
    // Without a date range: no range, both ends the present.
    EXPECT_EQ(both.kindDate(), 0);
    EXPECT_EQ(both.fromDate(), both.toDate());

    PastSearch placed(QString(), QString(), QString(), QString(), made, 1, 7, QString(), QDateTime(), QDateTime(), 0,
                      QString());
    EXPECT_EQ(placed.ourDesc(), desc.arg(QStringLiteral("2021-03-04 05:06")));
    placed.setLocationNameWithLatitude(QStringLiteral("Berlin"), QStringLiteral("52.5"), QStringLiteral("13.4"));
    EXPECT_EQ(placed.ourDesc(), desc.arg(QStringLiteral("Berlin")));
    placed.setUsername(QStringLiteral("bees"));
    placed.setUserID(QStringLiteral("48600090482@N01"));
    EXPECT_EQ(placed.ourDesc(), desc.arg(QStringLiteral("bees")));
    placed.setUsername(QString());
    EXPECT_TRUE(placed.userID().isEmpty());
    placed.setLocationName(QString());
    EXPECT_TRUE(placed.latitude().isEmpty());

    PastSearch nothing(QString(), QString(), QString(), QString(), QDateTime(), 0, 0, QString(), QDateTime(),
                       QDateTime(), 0, QString());
    EXPECT_TRUE(nothing.ourDesc().isNull());
}

TEST(ApplicationDefaults, PageSizes)
{
    const std::pair<qint64, const char *> cases[] = {{0, "25"}, {1, "50"}, {2, "75"}, {3, "100"},
                                                     {4, "100"}, {-1, "100"}};
    for (const auto &[number, size] : cases)
        EXPECT_EQ(app::perpageForNumberOfItems(number), QString::fromLatin1(size)) << number;
}

TEST(ApplicationDefaults, ColoursFontAndDescriptionAreArchivedAndReadBack)
{
    QMap<QString, QVariant> table;
    for (const auto &[key, value] : app::applicationDefaultsTable())
        table.insert(key, value);
    EXPECT_EQ(platform::unarchive(table.value(QStringLiteral("browserBackgroundColor")).toByteArray()).value<QColor>(),
              QColor::fromRgbF(0.2, 0.2, 0.2, 1.0));
    EXPECT_EQ(platform::unarchive(table.value(QStringLiteral("borderColor")).toByteArray()).value<QColor>(),
              QColor(Qt::white));
    EXPECT_EQ(platform::unarchive(table.value(QStringLiteral("commentTextFont")).toByteArray()).value<QFont>().pointSizeF(),
              9.0);
    const QVariant description = table.value(QStringLiteral("standardDescMessage"));
    EXPECT_TRUE(platform::unarchive(description.toByteArray()).isValid());
    EXPECT_EQ(platform::attributedStringText(description), QString());
    EXPECT_EQ(platform::attributedStringText(platform::archive(platform::attributedString(QStringLiteral("by me")))),
              QStringLiteral("by me"));

    // Not an archive, cut short, or of another kind: nothing.
    const QByteArray colour = platform::archive(QColor(Qt::red));
    for (const QByteArray &bad : {QByteArray("hello"), colour.left(colour.size() - 3), QByteArray("GLMA\x02") + colour.mid(5),
                                  platform::archive(QVariant(42))}) {
        EXPECT_FALSE(platform::unarchive(bad).isValid());
    }
}

} // namespace
