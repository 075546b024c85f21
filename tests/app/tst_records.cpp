// The page size and the archived form of the registered colours and fonts.
#include "app/ApplicationDefaults.h"
#include "platform/foundation/Archive.h"
#include "tests/support/TestSupport.h"

#include <QColor>
#include <QFont>
#include <gtest/gtest.h>

namespace {

// Checks the page size chosen for each item number, then takes registered defaults out of their
// table and unarchives them to see that colours, a font and a description survive storage and that
// damaged bytes yield nothing.
TEST(ApplicationDefaults, PageSizes)
{
    // Numbers 0 to 3 step by 25, so 2 gives 75; 4 and -1 lie outside that range and get the same
    // 100 as 3.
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
    // QColor equality compares the colour spec as well as the components, so the archive has to
    // bring back an RGB colour, not merely the same shade.
    EXPECT_EQ(platform::unarchive(table.value(QStringLiteral("browserBackgroundColor")).toByteArray()).value<QColor>(),
              QColor::fromRgbF(0.2, 0.2, 0.2, 1.0));
    EXPECT_EQ(platform::unarchive(table.value(QStringLiteral("borderColor")).toByteArray()).value<QColor>(),
              QColor(Qt::white));
    EXPECT_EQ(platform::unarchive(table.value(QStringLiteral("commentTextFont")).toByteArray()).value<QFont>().pointSizeF(),
              9.0);
    const QVariant description = table.value(QStringLiteral("standardDescMessage"));
    // The text expected next is empty, so the archive is first shown to hold a value at all.
    EXPECT_TRUE(platform::unarchive(description.toByteArray()).isValid());
    EXPECT_EQ(platform::attributedStringText(description), QString());
    EXPECT_EQ(platform::attributedStringText(platform::archive(platform::attributedString(QStringLiteral("by me")))),
              QStringLiteral("by me"));

    // Not an archive, cut short, or of another kind: nothing.
    const QByteArray colour = platform::archive(QColor(Qt::red));
    // The third input swaps only the colour's first five bytes and keeps the rest, so those five
    // alone must cause the refusal.
    for (const QByteArray &bad : {QByteArray("hello"), colour.left(colour.size() - 3), QByteArray("GLMA\x02") + colour.mid(5),
                                  platform::archive(QVariant(42))}) {
        EXPECT_FALSE(platform::unarchive(bad).isValid());
    }
}

} // namespace
