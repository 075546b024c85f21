// The label colour readable on a background colour.
#include "widgets/ContrastingLabelExtensions.h"

#include <QBrush>
#include <QImage>
#include <gtest/gtest.h>

// The cases sit close to the switch at a mean of 0.5. Red gives (1 + 0 + 0) / 3 = 0.333 and so
// white, yellow gives (1 + 1 + 0) / 3 = 0.667 and so black, and exactly 0.5 still counts as light.
TEST(ContrastingLabelColor, BlackOnLightWhiteOnDark)
{
    struct Case {
        const char *name;
        QColor background;
        QColor expected;
    };
    const Case cases[] = {
        {"grey 0.5", QColor::fromRgbF(0.5f, 0.5f, 0.5f), Qt::black},
        {"grey 0.49", QColor::fromRgbF(0.49f, 0.49f, 0.49f), Qt::white},
        {"red: mean 0.333", QColor::fromRgbF(1, 0, 0), Qt::white},
        {"yellow: mean 0.667", QColor::fromRgbF(1, 1, 0), Qt::black},
        {"a colour in another space", QColor::fromHsvF(0, 0, 0.9f), Qt::black},
        {"no colour at all", QColor(), Qt::black},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contrastingLabelColor(c.background), c.expected);
    }
}

TEST(ContrastingLabelColor, APatternHasNoRGBFormAndGetsBlack)
{
    QImage pattern(4, 4, QImage::Format_ARGB32);
    pattern.fill(Qt::black);
    // Every pixel of the pattern is black, yet black is expected. The solid black brush on the
    // next line gives white, so the kind of brush decides here and not how dark it looks.
    EXPECT_EQ(contrastingLabelColor(QBrush(pattern)), QColor(Qt::black));
    EXPECT_EQ(contrastingLabelColor(QBrush(Qt::black)), QColor(Qt::white));
}
