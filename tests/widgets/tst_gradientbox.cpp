// Gradient boxes and wells: keyed settings and their defaults, the border and
// inset rows at both edges, which fill wins, and the well that follows its
// colour wells.
#include "platform/ui/KeyedClass.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/TestSupport.h"
#include "widgets/BWGradientBox.h"
#include "widgets/WidgetClasses.h"

#include <QEvent>
#include <gtest/gtest.h>

using namespace platform::ui;
using testsupport::waitFor;

namespace {

// Looks up the object's registered class, takes the chain of keyed classes for it and lets each
// write into one encoder. The class must be registered first, which is why the tests begin with
// registerWidgetClasses.
KeyedArchive encode(const QObject *object)
{
    ClassRegistry &registry = ClassRegistry::shared();
    KeyedEncoder encoder;
    encodeKeyedObject(object, registry.chain(registry.classOf(object)), encoder);
    return encoder.archive();
}

// The reverse of encode, over the same chain of classes. No resolver is passed, as the boxes'
// settings are plain values and do not refer to other objects.
void decode(QObject *object, const KeyedArchive &archive)
{
    ClassRegistry &registry = ClassRegistry::shared();
    decodeKeyedObject(object, registry.chain(registry.classOf(object)), KeyedDecoder(archive));
}

// Compares channel by channel and ignores alpha. With the default tolerance an expected 128
// accepts 125 to 131, which leaves room for rounding in blending.
bool near(QRgb pixel, const QColor &color, int tolerance = 3)
{
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance
        && std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

using testsupport::PaintCounter;

} // namespace

TEST(GradientBoxKeyed, EncodeThenDecodeGivesTheSameSettingsInTableOrder)
{
    registerWidgetClasses();
    BWGradientBox original;
    original.setFrame(QRectF(0, 0, 100, 40));
    original.setFillStartingColor(QColor(10, 20, 30));
    // The alpha of 128 is there to show that transparency survives the round trip too, not just
    // red, green and blue.
    original.setFillEndingColor(QColor(40, 50, 60, 128));
    original.setFillColor(Qt::green);
    original.setTopBorderColor(Qt::red);
    original.setBottomBorderColor(Qt::blue);
    original.setHasTopBorder(true);
    original.setHasBottomBorder(true);
    original.setHasGradient(true);
    original.setHasFillColor(true);
    original.setTopInsetAlpha(0.25f);
    original.setBottomInsetAlpha(0.75f);
    const KeyedArchive archive = encode(&original);
    // mid(4) skips the four keys that come before the box's own. The eleven left must appear in
    // exactly this order, because the lists are compared element by element.
    EXPECT_EQ(archive.keys().mid(4),
              (QStringList{"BWGBFillStartingColor", "BWGBFillEndingColor", "BWGBFillColor", "BWGBTopBorderColor",
                           "BWGBBottomBorderColor", "BWGBHasTopBorder", "BWGBHasBottomBorder", "BWGBHasGradient",
                           "BWGBHasFillColor", "BWGBTopInsetAlpha", "BWGBBottomInsetAlpha"}));
    BWGradientBox copy;
    decode(&copy, archive);
    // Encoding the copy again compares all keyed settings at once. The two getters after it guard
    // against a value that is lost in the same way on both passes.
    EXPECT_EQ(encode(&copy), archive);
    EXPECT_EQ(copy.fillEndingColor(), QColor(40, 50, 60, 128));
    EXPECT_FLOAT_EQ(copy.bottomInsetAlpha(), 0.75f);
}

TEST(GradientBoxKeyed, AFileWithoutKeysGivesTheDefaultsAndDrawsNothing)
{
    registerWidgetClasses();
    BWGradientBox box;
    // These values differ from the defaults on purpose: decoding an archive without keys has to
    // overwrite them, not leave them as they were.
    box.setFillColor(Qt::red);
    box.setHasFillColor(true);
    box.setTopInsetAlpha(1);
    decode(&box, KeyedArchive());
    EXPECT_EQ(box.fillStartingColor(), QColor(Qt::white));
    EXPECT_EQ(box.fillEndingColor(), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(box.fillColor(), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(box.topBorderColor(), QColor(Qt::black));
    EXPECT_EQ(box.bottomBorderColor(), QColor(Qt::black));
    EXPECT_FALSE(box.hasTopBorder() || box.hasBottomBorder() || box.hasGradient() || box.hasFillColor());
    EXPECT_EQ(box.topInsetAlpha(), 0);

    // Set after decoding, so that both views have the same size whatever the decoding did to the
    // frame.
    box.setFrame(QRectF(0, 0, 60, 30));
    View plain;
    plain.setFrame(QRectF(0, 0, 60, 30));
    // Equal images mean that a box with its default settings adds no pixel to what a plain View
    // draws.
    EXPECT_EQ(box.grab().toImage(), plain.grab().toImage());
}

TEST(GradientBox, BorderAndInsetRowsAtBothEdges)
{
    registerWidgetClasses();
    // White at alpha 0.5 over black gives 0.5 * 255 = 127.5, rounded to 128.
    const QColor halfWhiteOverBlack(128, 128, 128);
    // With a border the inset takes the row next to it, without one it moves out to the edge row.
    // At a height of 20 that is rows 1 and 18 against rows 0 and 19.
    for (const bool borders : {true, false}) {
        SCOPED_TRACE(borders);
        BWGradientBox box;
        box.setFrame(QRectF(0, 0, 50, 20));
        box.setHasFillColor(true);
        box.setFillColor(Qt::black);
        box.setHasTopBorder(borders);
        box.setTopBorderColor(Qt::red);
        box.setTopInsetAlpha(0.5f);
        box.setHasBottomBorder(borders);
        box.setBottomBorderColor(Qt::blue);
        box.setBottomInsetAlpha(0.5f);
        const QImage image = box.grab().toImage();
        if (borders) {
            EXPECT_TRUE(near(image.pixel(25, 0), Qt::red));
            EXPECT_TRUE(near(image.pixel(25, 1), halfWhiteOverBlack));
            EXPECT_TRUE(near(image.pixel(25, 19), Qt::blue));
            EXPECT_TRUE(near(image.pixel(25, 18), halfWhiteOverBlack));
        } else {
            EXPECT_TRUE(near(image.pixel(25, 0), halfWhiteOverBlack));
            // Black here shows that the inset is one row thick and leaves no gap or second line
            // where the border would have been.
            EXPECT_TRUE(near(image.pixel(25, 1), Qt::black));
            EXPECT_TRUE(near(image.pixel(25, 19), halfWhiteOverBlack));
            EXPECT_TRUE(near(image.pixel(25, 18), Qt::black));
        }
    }
}

TEST(GradientBox, TheGradientWinsOverTheFillColour)
{
    registerWidgetClasses();
    BWGradientBox box;
    box.setFrame(QRectF(0, 0, 50, 100));
    box.setHasFillColor(true);
    box.setFillColor(Qt::green);
    box.setHasGradient(true);
    box.setFillStartingColor(Qt::red);
    box.setFillEndingColor(Qt::blue);
    const QImage image = box.grab().toImage();
    // In an even blend over 100 rows, row 3 has moved about 3.5% towards blue, which leaves red
    // near 246, well above the limit of 220.
    EXPECT_GT(qRed(image.pixel(25, 3)), 220); // the starting colour at the top
    EXPECT_GT(qBlue(image.pixel(25, 96)), 220);
    // Halfway down only red and blue are mixed. Had the green fill been drawn, this channel would
    // be 255.
    EXPECT_LT(qGreen(image.pixel(25, 50)), 10);
}

TEST(GradientWell, FollowsTheColoursOfItsWells)
{
    registerWidgetClasses();
    View holder;
    holder.setFrame(QRectF(0, 0, 200, 40));
    auto *well = new BWGradientWell;
    auto *start = new BWGradientWellColorWell;
    auto *end = new BWGradientWellColorWell;
    holder.addSubview(well);
    holder.addSubview(start);
    holder.addSubview(end);
    well->setFrame(QRectF(50, 5, 100, 30));
    setFrameOf(start, QRectF(0, 5, 40, 30));
    setFrameOf(end, QRectF(160, 5, 40, 30));
    // The links go both ways: the gradient well reads its end colours from the colour wells, and
    // each colour well knows the gradient well that has to follow it.
    well->setStartingColorWell(start);
    well->setEndingColorWell(end);
    start->setGradientWell(well);
    end->setGradientWell(well);
    start->setColor(Qt::red);
    end->setColor(Qt::blue);

    QImage image = well->grab().toImage();
    // Column 0 is the grey frame, while columns 2 and 97 lie just inside it at the two ends. About
    // 2.5% into the gradient a channel has moved by some 6 of 255, hence the wider tolerance of 8.
    EXPECT_TRUE(near(image.pixel(0, 15), QColor(121, 121, 121)));
    EXPECT_TRUE(near(image.pixel(2, 15), Qt::red, 8));
    EXPECT_TRUE(near(image.pixel(97, 15), Qt::blue, 8));

    holder.show();
    ASSERT_TRUE(waitFor([&] { return well->isVisible(); }));
    PaintCounter counter;
    // The counter is declared after the holder and so is destroyed before the well. Qt drops a
    // destroyed event filter by itself, so it needs no removal.
    well->installEventFilter(&counter);
    start->setColor(Qt::green);
    // Waiting comes before the grab because a grab paints the well in any case, and would hide a
    // colour change that did not schedule a repaint.
    ASSERT_TRUE(waitFor([&] { return counter.paints > 0; }));
    image = well->grab().toImage();
    EXPECT_TRUE(near(image.pixel(2, 15), Qt::green, 8));
    EXPECT_TRUE(near(image.pixel(97, 15), Qt::blue, 8));

    // The wells do not own each other: one going away leaves the other's end white.
    delete end;
    // Deleting the colour well also took it out of its parent, so the holder will not delete it
    // again. The gradient well must cope with the lost end when it paints.
    image = well->grab().toImage();
    EXPECT_TRUE(near(image.pixel(97, 15), Qt::white, 8));
}
