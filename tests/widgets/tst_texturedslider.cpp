// The textured slider: its indicator buttons and the frame around them, the
// scroll wheel (also on an empty range), the disabled look, the thick track
// and its keyed settings.
#include "platform/ui/KeyedClass.h"
#include "widgets/BWTexturedSlider.h"
#include "widgets/WidgetClasses.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Includes the inherited keys, such as the one for the frame, because the whole class chain is
// passed along.
KeyedArchive encode(const QObject *object)
{
    ClassRegistry &registry = ClassRegistry::shared();
    KeyedEncoder encoder;
    encodeKeyedObject(object, registry.chain(registry.classOf(object)), encoder);
    return encoder.archive();
}

// Replaces whatever the object was set to before, the frame included, when the archive holds those
// keys.
void decode(QObject *object, const KeyedArchive &archive)
{
    ClassRegistry &registry = ClassRegistry::shared();
    decodeKeyedObject(object, registry.chain(registry.classOf(object)), KeyedDecoder(archive));
}

// A slider 100 points wide in a holder, from 0 to 1 at 0.5.
struct Placed {
    View holder;
    // Belongs to the holder once added to it, so nothing here deletes it.
    BWTexturedSlider *slider = new BWTexturedSlider;
    Placed()
    {
        holder.setFrame(QRectF(0, 0, 300, 40));
        holder.addSubview(slider);
        setFrameOf(slider, QRectF(100, 10, 100, 22));
        slider->setMinValue(0);
        slider->setMaxValue(1);
        slider->setDoubleValue(0.5);
    }
    // The track's rectangle is relative to the slider. Adding the slider's origin makes it
    // comparable before and after the frame changes.
    QRectF trackInHolder() const { return slider->trackRect().translated(frameOf(slider).topLeft()); }
};

// Delivers one wheel event directly, so its effect can be checked on return. Angles are in eighths
// of a degree, with 120 to a usual notch; pixels is the finer distance that touchpads report.
void wheel(QWidget *widget, const QPoint &angle, const QPoint &pixels = QPoint())
{
    QWheelEvent event(QPointF(50, 10), widget->mapToGlobal(QPointF(50, 10)), pixels, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(TexturedSlider, IndicatorsWidenTheFrameAndSetTheEnds)
{
    registerWidgetClasses();
    Placed placed;
    BWTexturedSlider *slider = placed.slider;
    const QRectF track = placed.trackInHolder();
    QSignalSpy actions(slider, &Slider::action);

    slider->setIndicatorIndex(BWTexturedSlider::PhotoIndicator);
    // The extra 50 points are split evenly: the left edge moves from 100 to 75 and the right edge
    // from 200 to 225.
    EXPECT_EQ(frameOf(slider), QRectF(75, 10, 150, 22));
    EXPECT_EQ(placed.trackInHolder(), track); // the track stays where it was
    // These pointers turn null when the buttons are deleted, which the switch to the speaker
    // indicator relies on below.
    QPointer<QPushButton> small = slider->minButton();
    QPointer<QPushButton> large = slider->maxButton();
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->parentWidget(), slider);
    EXPECT_EQ(frameOf(small).topLeft(), QPointF(6, 3));
    EXPECT_EQ(frameOf(large).topLeft(), QPointF(150 - 21, 3));

    // Each button jumps straight to its end of the range and sends one action.
    QTest::mouseClick(small, Qt::LeftButton);
    EXPECT_EQ(slider->doubleValue(), 0);
    EXPECT_EQ(actions.count(), 1);
    QTest::mouseClick(large, Qt::LeftButton);
    EXPECT_EQ(slider->doubleValue(), 1);
    EXPECT_EQ(actions.count(), 2);

    // Photo to speaker keeps the width and swaps the buttons; 0 narrows it again.
    slider->setIndicatorIndex(BWTexturedSlider::SpeakerIndicator);
    EXPECT_EQ(frameOf(slider), QRectF(75, 10, 150, 22));
    // No events run between the switch and this check, so the old buttons must be deleted at once
    // rather than later.
    EXPECT_TRUE(small.isNull() && large.isNull());
    ASSERT_TRUE(slider->minButton() && slider->maxButton());
    EXPECT_EQ(frameOf(slider->minButton()).topLeft(), QPointF(18, 4));
    EXPECT_EQ(frameOf(slider->maxButton()).topLeft(), QPointF(150 - 25, 4));
    slider->setIndicatorIndex(BWTexturedSlider::NoIndicator);
    // The original frame comes back exactly, so switching between indicators must not add up its
    // widenings.
    EXPECT_EQ(frameOf(slider), QRectF(100, 10, 100, 22));
    EXPECT_EQ(slider->minButton(), nullptr);
    EXPECT_EQ(slider->maxButton(), nullptr);
    EXPECT_EQ(placed.trackInHolder(), track);
}

TEST(TexturedSlider, WheelMovesTheKnobPointByPoint)
{
    registerWidgetClasses();
    struct Case {
        const char *name;
        QPoint angle, pixels;
        double expected;
    };
    // The range of 1 is spread over 100 points, so one point is worth 0.01. An angle of 360 is
    // three notches, and 0.5 + 3 * 0.01 gives 0.53; scrolling right subtracts instead. The last
    // case is 100 notches, which would reach 1.5 and is held at 1.
    const QList<Case> cases = {
        {"three notches up", {0, 360}, {}, 0.53},
        {"three points of a touchpad", {0, 0}, {0, 3}, 0.53},
        {"three notches to the right", {360, 0}, {}, 0.47},
        {"one notch down", {0, -120}, {}, 0.49},
        {"past the end", {0, 12000}, {}, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Placed placed;
        QSignalSpy actions(placed.slider, &Slider::action);
        wheel(placed.slider, c.angle, c.pixels);
        // Compared as floats because steps of 0.01 are not exact in binary.
        EXPECT_FLOAT_EQ(float(placed.slider->doubleValue()), float(c.expected));
        // One event sends one action, however many notches it carries and even if the value stops
        // at the end.
        EXPECT_EQ(actions.count(), 1);
    }
}

TEST(TexturedSlider, WheelOnAnEmptyRangeChangesNothing)
{
    registerWidgetClasses();
    Placed placed;
    // The minimum goes up before the maximum comes down, so the minimum never exceeds the maximum
    // on the way.
    placed.slider->setMinValue(0.5);
    placed.slider->setMaxValue(0.5);
    placed.slider->setDoubleValue(0.5);
    QSignalSpy actions(placed.slider, &Slider::action);
    wheel(placed.slider, {0, 360});
    EXPECT_EQ(placed.slider->doubleValue(), 0.5);
    EXPECT_EQ(actions.count(), 0);
}

TEST(TexturedSlider, DisabledTrackIsHalfTransparentAndButtonsAreDisabled)
{
    registerWidgetClasses();
    Placed placed;
    BWTexturedSlider *slider = placed.slider;
    slider->setDoubleValue(1); // the knob out of the way, at the right end
    slider->setIndicatorIndex(BWTexturedSlider::SpeakerIndicator);
    const QRectF track = slider->trackRect();
    // A point on the track, 20 points from its left end and one below its top, well away from the
    // knob.
    const QPoint probe(int(track.x() + 20), int(track.y() + 1));
    const QImage enabled = slider->grab().toImage();
    slider->setEnabled(false);
    EXPECT_FALSE(slider->minButton()->isEnabled());
    EXPECT_FALSE(slider->maxButton()->isEnabled());
    const QImage disabled = slider->grab().toImage();
    // A bare widget supplies the colour that shows through the half-transparent track.
    const QImage background = QWidget().grab(QRect(0, 0, 1, 1)).toImage();
    const int under = qGray(background.pixel(0, 0));
    const int full = qGray(enabled.pixel(probe));
    EXPECT_LT(full, 80);
    // Half transparency puts the pixel midway between track and background: with 40 and 240 it
    // would be 140, give or take 3.
    EXPECT_NEAR(qGray(disabled.pixel(probe)), (full + under) / 2, 3);
}

TEST(TexturedSlider, ThickTrackIsOnePointTallerAndRaisesTheKnob)
{
    registerWidgetClasses();
    KeyedEncoder encoder;
    // The key holds a yes or no, while the slider reports a number: true is read back as a height
    // of 1.
    encoder.encodeBool(QStringLiteral("BWTSTrackHeight"), true);
    BWTexturedSlider decoded;
    decode(&decoded, encoder.archive());
    EXPECT_EQ(decoded.trackHeight(), 1);
    EXPECT_FALSE(decoded.isPressed());

    Placed thin;
    Placed thick;
    thick.slider->setTrackHeight(decoded.trackHeight());
    EXPECT_EQ(thick.slider->trackRect().height(), thin.slider->trackRect().height() + 1);
    // The widget's y axis points down, so one point higher means a y smaller by 1.
    EXPECT_EQ(thick.slider->knobImageRect().y(), thin.slider->knobImageRect().y() - 1);
    thick.slider->setNumberOfTickMarks(7);
    // Setting tick marks has no effect on this slider.
    EXPECT_EQ(thick.slider->numberOfTickMarks(), 0);
}

TEST(TexturedSliderKeyed, EncodeThenDecodeGivesTheSameSettingsInTableOrder)
{
    registerWidgetClasses();
    Placed placed;
    placed.slider->setTrackHeight(4);
    placed.slider->setIndicatorIndex(BWTexturedSlider::PhotoIndicator);
    const KeyedArchive archive = encode(placed.slider);
    const QStringList keys = archive.keys();
    EXPECT_EQ(keys.mid(keys.indexOf("BWTSTrackHeight")),
              (QStringList{"BWTSTrackHeight", "BWTSIndicatorIndex", "BWTSMinButton", "BWTSMaxButton"}));

    // Decoding stores the index as it is: no buttons are made, the frame is the file's.
    BWTexturedSlider copy;
    // Starts from a different position than the encoded slider, so the check below can tell that
    // the archive's frame replaced it.
    setFrameOf(&copy, QRectF(0, 0, 150, 22));
    decode(&copy, archive);
    EXPECT_EQ(copy.indicatorIndex(), BWTexturedSlider::PhotoIndicator);
    EXPECT_EQ(copy.trackHeight(), 1); // any thick track reads back as 1
    EXPECT_EQ(frameOf(&copy), QRectF(75, 10, 150, 22)); // as the file holds it
    EXPECT_EQ(copy.minButton(), nullptr);
    // The copy has no buttons, yet writes the same archive as the slider that has them, button
    // keys included.
    EXPECT_EQ(encode(&copy), archive);
}
