// Transparent controls for dark panels: the disabled button's title, the
// table's rows, selection and check-box text, the scroller's parts, the
// stand-alone check box, pop-up button, slider and text field.
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"
#include "widgets/BWTransparentControls.h"
#include "widgets/WidgetClasses.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A dark red ground to show what the controls leave uncovered.
struct Ground {
    View view;
    // The fill has a qGray of only 41 (120 * 11 / 32), far below the text greys of 153, 198 and
    // 255 that the tests look for, so bare ground can never pass for a title.
    explicit Ground(const QSizeF &size)
    {
        view.setFrame(QRectF(QPointF(0, 0), size));
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, QColor(120, 0, 0));
        view.setPalette(palette);
        view.setAutoFillBackground(true);
    }
};

// Takes the maximum because the edges of antialiased glyphs are blends with the ground, while the
// solid stems of an H reach the full text colour. Both bounds are inclusive, as QRect::bottom()
// and right() name the last row and column inside. The area has to lie within the image; an empty
// one gives 0.
int brightest(const QImage &image, const QRect &area)
{
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    }
    return best;
}

} // namespace

TEST(TransparentButton, DisabledTitleIsGreySixTenths)
{
    registerWidgetClasses();
    // The same button is built afresh for both states, so the two readings differ by nothing but
    // the enabled flag.
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        Ground ground(QSizeF(120, 30));
        auto *button = new BWTransparentButton;
        button->setText(QStringLiteral("HHHH"));
        ground.view.addSubview(button);
        // Frames count y from the bottom of the superview: in a ground 30 high, y 5 and height 19
        // put the button at 30 - 5 - 19 = 6 from the top in Qt's coordinates. The area sampled
        // below, rows 9 to 19, therefore lies inside the button. The frame is set after addSubview
        // because the flip needs the superview's height.
        setFrameOf(button, QRectF(10, 5, 100, 19));
        button->setEnabled(enabled);
        EXPECT_EQ(button->interiorColor(), enabled ? QColor(Qt::white) : QColor::fromRgbF(0.6f, 0.6f, 0.6f));
        const QImage image = ground.view.grab().toImage();
        // The colour getter alone would not show that the title is painted with it, so the pixels
        // are read too. 153 is 0.6 * 255, and the tolerance of 3 leaves room for rounding in the
        // blend.
        EXPECT_NEAR(brightest(image, QRect(40, 9, 40, 11)), enabled ? 255 : 153, 3);
    }
}

TEST(TransparentTableView, RowsSelectionAndCheckBoxText)
{
    registerWidgetClasses();
    Ground ground(QSizeF(200, 100));
    auto *table = new BWTransparentTableView;
    // The table does not own its model. Being declared after the ground, the model is destroyed
    // first, and a Qt view lets go of a model that is destroyed.
    QStandardItemModel model(3, 1);
    auto *check = new QStandardItem(QStringLiteral("HHHH"));
    check->setCheckable(true);
    check->setCheckState(Qt::Checked);
    model.setItem(0, 0, check);
    model.setItem(1, 0, new QStandardItem(QStringLiteral("HHHH")));
    table->setModel(&model);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    // Without the stretch the single column would end at its default width and the readings at x =
    // 190 would miss the rows.
    table->horizontalHeader()->setStretchLastSection(true);
    // With both headers hidden the rows start at y = 0 and cover 0 to 19, 20 to 39 and 40 to 59.
    // So y = 30 falls in the second row and y = 70 below the last one.
    table->verticalHeader()->setDefaultSectionSize(20);
    ground.view.addSubview(table);
    setFrameOf(table, QRectF(0, 0, 200, 100));

    EXPECT_EQ(BWTransparentTableView::cellFont(table->font()).pixelSize(), 11);
    EXPECT_FALSE(BWTransparentTableView::cellFont(table->font()).bold());

    QImage image = ground.view.grab().toImage();
    // No alternating rows: the ground shows through, around and below the rows.
    EXPECT_EQ(image.pixelColor(190, 70), QColor(120, 0, 0));
    EXPECT_EQ(image.pixelColor(190, 30), QColor(120, 0, 0));
    // The check box's text in grey 198/255.
    EXPECT_NEAR(brightest(image, QRect(18, 3, 60, 14)), 198, 3);

    // A grabbed image is a snapshot, so each change to the table needs a new grab before its
    // pixels are read.
    table->selectRow(0);
    image = ground.view.grab().toImage();
    // Row 18 is the last but one of the selected row's twenty. Equal red and green are enough to
    // tell the fill from the ground, whose red is 120 and green 0.
    const QColor inGradient = image.pixelColor(190, 18);
    EXPECT_EQ(inGradient.red(), inGradient.green()); // grey, no longer the red ground
    EXPECT_EQ(image.pixelColor(190, 19), QColor(120, 0, 0)); // one point short of the row
    EXPECT_GE(brightest(image, QRect(18, 3, 60, 14)), 250); // white on the selected row

    // The selection stays on the first row, so a change at y = 30, in the second row and bare
    // ground until now, can come only from the alternating colours.
    table->setAlternatingRowColors(true);
    image = ground.view.grab().toImage();
    EXPECT_NE(image.pixelColor(190, 30), QColor(120, 0, 0));
}

TEST(TransparentScroller, PartRectanglesFollowTheTable)
{
    registerWidgetClasses();
    EXPECT_EQ(BWTransparentScroller::minKnobHeight(), 19);
    EXPECT_EQ(BWTransparentScroller::scrollerWidth(), 8);
    // The first three fields set up a scroller and the next three its range; the rectangles are
    // the parts expected from them, in the scroller's own coordinates.
    struct Case {
        const char *name;
        Qt::Orientation orientation;
        QSize size;
        int maximum, page, value;
        QRectF slot, knob, decrement, increment;
    };
    // The knob's share is page / (maximum + page). Half shown: 10 / 20 of the slot's 98 is a knob
    // of 49; half of the remaining 49 is 24.5, so it starts at 2 + 24.5, rounded to 27. A long
    // document: 10 / 100 of 98 is 9.8, raised to the minimum of 19. Horizontal: a quarter of 96 is
    // 24, and half of the remaining 72 puts it at 2 + 36 = 38. In each case the two page parts and
    // the knob together fill the slot, as in 25 + 49 + 24 = 98.
    const QList<Case> cases = {
        {"long document: the knob keeps its minimum", Qt::Vertical, {15, 100}, 90, 10, 0,
         {0, 2, 14, 98}, {0, 2, 14, 19}, {0, 2, 14, 0}, {0, 21, 14, 79}},
        {"at the end", Qt::Vertical, {15, 100}, 90, 10, 90,
         {0, 2, 14, 98}, {0, 81, 14, 19}, {0, 2, 14, 79}, {0, 100, 14, 0}},
        {"half shown, half way", Qt::Vertical, {15, 100}, 10, 10, 5,
         {0, 2, 14, 98}, {0, 27, 14, 49}, {0, 2, 14, 25}, {0, 76, 14, 24}},
        {"horizontal, a quarter shown", Qt::Horizontal, {100, 15}, 30, 10, 15,
         {2, 0, 96, 14}, {38, 0, 24, 14}, {2, 0, 36, 14}, {62, 0, 36, 14}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BWTransparentScroller scroller(c.orientation);
        scroller.resize(c.size);
        // The range goes in before the value because Qt's sliders clamp a new value to the range
        // they hold at that moment.
        scroller.setRange(0, c.maximum);
        scroller.setPageStep(c.page);
        scroller.setValue(c.value);
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::KnobSlot), c.slot);
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::Knob), c.knob);
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::DecrementPage), c.decrement);
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::IncrementPage), c.increment);
        // NoPart stands for the whole control, while the line part is empty: there are no arrow
        // buttons to hit.
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::NoPart), QRectF(QPointF(0, 0), QSizeF(c.size)));
        EXPECT_TRUE(scroller.rectForPart(BWTransparentScroller::IncrementLine).isEmpty());
    }
}

TEST(TransparentScroller, TooShortDrawsOnlyTheGroundAndNoKnobWithoutAProportion)
{
    registerWidgetClasses();
    BWTransparentScroller shortScroller(Qt::Vertical);
    // By the measure of the cases above, a height of 20 would leave a slot of 18, less than the 19
    // of the smallest knob.
    shortScroller.resize(15, 20);
    shortScroller.setRange(0, 10);
    shortScroller.setPageStep(10);
    EXPECT_FALSE(shortScroller.drawsSlot());
    QImage image = shortScroller.grab().toImage();
    // One pixel from the middle serves as the reference; the loop then shows that the whole column
    // has this colour, so no slot end or knob edge is drawn anywhere along it.
    const QRgb ground = image.pixel(7, 10);
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(image.pixel(7, y), ground) << y;

    BWTransparentScroller noKnob(Qt::Vertical);
    noKnob.resize(15, 100);
    noKnob.setRange(0, 10);
    // A page step of 0 makes the share 0 / (10 + 0) = 0, which means no knob at all rather than
    // one of the minimum height.
    noKnob.setPageStep(0);
    EXPECT_EQ(noKnob.knobProportion(), 0);
    BWTransparentScroller withKnob(Qt::Vertical);
    withKnob.resize(15, 100);
    withKnob.setRange(0, 10);
    withKnob.setPageStep(10);
    // Both scrollers stand at value 0, where the second one's knob covers y from 2 to 51. The
    // pixel at (3, 15) is thus inside the knob in one picture and inside the bare slot in the
    // other.
    const QImage slotOnly = noKnob.grab().toImage();
    const QImage knob = withKnob.grab().toImage();
    EXPECT_NE(slotOnly.pixel(3, 15), ground);              // the slot is drawn
    EXPECT_NE(slotOnly.pixel(3, 15), knob.pixel(3, 15));   // but not the knob
}

namespace {

// Pixels clearly darker than the ground at the area's right end (which the
// text does not reach): where a shadow fell.
int shadowPixels(const QImage &image, const QRect &area)
{
    // The reference is read from the picture and not fixed at 120, so that the count also works on
    // a selected row with its own fill. Red is enough: the ground has no green or blue to lose,
    // and the title colours have more red than the ground, so blended glyph edges never count as
    // shadow. On a ground of 120, pixels below 100 count.
    const int ground = qRed(image.pixel(area.right() - 1, area.center().y()));
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += qRed(image.pixel(x, y)) < ground - 20 ? 1 : 0;
    }
    return count;
}

} // namespace

// Outside a table the title is bold, white (grey 0.6 when disabled) with a
// shadow; as a cell of a transparent table it is regular, grey 198/255 (white
// on a selected row), without shadow.
TEST(TransparentCheckbox, TitleFollowsWhereTheBoxSits)
{
    registerWidgetClasses();
    struct Case {
        const char *name;
        bool inTable, selected, enabled;
        int title;
        bool bold, shadow;
    };
    // The title column is the expected grey of the brightest title pixel, 153 being 0.6 * 255. The
    // disabled case keeps its bold font and its shadow; only the colour changes.
    const Case cases[] = {
        {"alone", false, false, true, 255, true, true},
        {"alone, disabled", false, false, false, 153, true, true},
        {"in a table", true, false, true, 198, false, false},
        {"in a table, row selected", true, true, true, 255, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ground ground(QSizeF(200, 60));
        // The cells stay empty, so the box's title is the only text that can be measured in the
        // row.
        QStandardItemModel model(3, 1);
        BWTransparentTableView *table = nullptr;
        auto *box = new BWTransparentCheckbox;
        box->setText(QStringLiteral("HHHHHH"));
        box->setState(Checkbox::OnState);
        box->setEnabled(c.enabled);
        if (c.inTable) {
            table = new BWTransparentTableView;
            table->setModel(&model);
            table->horizontalHeader()->hide();
            table->verticalHeader()->hide();
            table->horizontalHeader()->setStretchLastSection(true);
            table->verticalHeader()->setDefaultSectionSize(20);
            ground.view.addSubview(table);
            setFrameOf(table, QRectF(0, 0, 200, 60));
            // The model has to be set before this, since Qt ignores a widget for an index that is
            // not valid in the view's model. The call hands the box to the table and makes it a
            // descendant of the table, which is the situation isInTransparentTable has to
            // recognise.
            table->setIndexWidget(model.index(0, 0), box);
            if (c.selected)
                table->selectRow(0);
        } else {
            ground.view.addSubview(box);
            setFrameOf(box, QRectF(0, 40, 200, 20)); // the top 20 rows in Qt's coordinates
        }
        EXPECT_EQ(box->isInTransparentTable(), c.inTable);
        EXPECT_EQ(box->titleFont().bold(), c.bold);
        EXPECT_EQ(box->titleFont().pixelSize(), 11);
        const QImage image = ground.view.grab().toImage();
        // The title's rectangle is in the box's coordinates, and the box may sit several parents
        // deep inside a table. mapTo walks up to the ground, so one line serves both placements.
        const QRect title = box->titleRect().toRect().translated(box->mapTo(&ground.view, QPoint(0, 0)));
        EXPECT_NEAR(brightest(image, title), c.title, 3);
        EXPECT_EQ(shadowPixels(image, title) > 0, c.shadow);
    }
}

TEST(TransparentCheckbox, ClicksTurnItOnAndOffAndTheMixedStateShowsTheOnBox)
{
    registerWidgetClasses();
    BWTransparentCheckbox box;
    box.resize(100, 18);
    int actions = 0;
    QObject::connect(&box, &Checkbox::action, [&] { ++actions; });
    // Setting the state in code sends no action: the count at the end is 2, for the two clicks
    // alone. A click on a mixed box goes to on, not to off.
    box.setState(Checkbox::MixedState);
    EXPECT_EQ(box.boxImageName(), QStringLiteral("TransparentCheckboxOnN.tiff"));
    box.click();
    EXPECT_EQ(box.state(), Checkbox::OnState);
    box.click();
    EXPECT_EQ(box.state(), Checkbox::OffState);
    EXPECT_EQ(box.boxImageName(), QStringLiteral("TransparentCheckboxOffN.tiff"));
    EXPECT_EQ(actions, 2);
    // The 15 point box leaves 3 points of the height over; half of that, 1.5, comes out as a whole
    // 2, which keeps the image on full pixels.
    EXPECT_EQ(box.boxRect(), QRectF(1, 2, 15, 15)); // centred in the 18 points
}

TEST(TransparentPopUpButton, TitleColourAndTheArrowsOfEachKind)
{
    registerWidgetClasses();
    // Indexed by pullsDown, each entry keeps the right end of an enabled control for the
    // comparison after the loops.
    QImage right[2];
    for (const bool pullsDown : {false, true}) {
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(testing::Message() << "pulls down " << pullsDown << ", enabled " << enabled);
            Ground ground(QSizeF(140, 30));
            auto *popUp = new BWTransparentPopUpButton;
            popUp->setPullsDown(pullsDown);
            // The title and the only item carry the same text, so the reading below does not
            // depend on which of the two the control shows.
            popUp->setTitle(QStringLiteral("HHHH"));
            popUp->setItemTitles({QStringLiteral("HHHH")});
            popUp->setEnabled(enabled);
            ground.view.addSubview(popUp);
            setFrameOf(popUp, QRectF(10, 5, 120, 19));
            const QImage image = ground.view.grab().toImage();
            // The offset is the control's place in Qt's coordinates: x 10, and 30 - 5 - 19 = 6
            // from the top.
            const QRect title = popUp->titleRect().toRect().translated(10, 6);
            // Only the first 40 points are read, which keeps the arrows at the right end out of
            // the result.
            EXPECT_NEAR(brightest(image, QRect(title.x(), title.y(), 40, title.height())), enabled ? 255 : 153, 3);
            // The control covers x from 10 to 129, so the copy starting at 112 takes its last 18
            // columns over the full height. Disabled controls are left out, as a fainter arrow
            // would make a difference of its own.
            if (enabled)
                right[pullsDown] = image.copy(QRect(112, 6, 18, 19));
        }
    }
    EXPECT_NE(right[0], right[1]); // two arrows against one
}

// With tick marks: the triangle thumb, a track 4 points narrower than the
// bar and white ticks; without: the round thumb and a track 5 narrower.
TEST(TransparentSlider, TrackThumbAndTickMarks)
{
    registerWidgetClasses();
    for (const int ticks : {0, 5}) {
        SCOPED_TRACE(ticks);
        Ground ground(QSizeF(200, 30));
        auto *slider = new BWTransparentSlider;
        // With a range of 0 to 4 and five ticks, each whole value has its tick, so the value 1
        // belongs to the tick at index 1.
        slider->setMinValue(0);
        slider->setMaxValue(4);
        slider->setDoubleValue(1);
        slider->setNumberOfTickMarks(ticks);
        ground.view.addSubview(slider);
        setFrameOf(slider, QRectF(0, 0, 200, ticks ? 21 : 15));
        EXPECT_EQ(slider->trackRect().width(), slider->barRect().width() - (ticks ? 4 : 5));
        EXPECT_EQ(slider->knobImageName(), ticks ? QStringLiteral("TransparentSliderTriangleThumbN.tiff")
                                                 : QStringLiteral("TransparentSliderThumbN.tiff"));
        const QImage image = ground.view.grab().toImage();
        // The slider's rectangles are in its own coordinates; this offset moves them into the
        // picture of the ground.
        const QPoint origin = slider->mapTo(&ground.view, QPoint(0, 0));
        for (int i = 0; i < ticks; ++i) {
            // A tick is sampled at its left edge, half way down, where it must be pure white
            // without any blending.
            const QRectF tick = slider->rectOfTickMarkAtIndex(i);
            EXPECT_EQ(image.pixelColor(origin + QPointF(tick.x(), tick.center().y()).toPoint()), QColor(Qt::white))
                << i;
        }
        // The knob over the second tick, at a quarter of the way.
        const QRectF knob = slider->knobRect();
        if (ticks) {
            EXPECT_NEAR(knob.center().x(), slider->rectOfTickMarkAtIndex(1).x(), 1);
        }
        // The ground's grey is 41, so anything above 180 inside the image's rectangle has to come
        // from the thumb.
        EXPECT_GT(brightest(image, slider->knobImageRect().toRect().translated(origin)), 180);
    }
}

TEST(TransparentSlider, DraggingPressesTheKnobAndSendsTheAction)
{
    registerWidgetClasses();
    BWTransparentSlider slider;
    slider.resize(113, 15); // a knob of 13 points travels 100
    slider.setMinValue(0);
    slider.setMaxValue(1);
    int actions = 0;
    QObject::connect(&slider, &Slider::action, [&] { ++actions; });
    // The knob is centred on the pointer: (56.5 - 6.5) / 100 gives 0.5. The event is sent straight
    // to the slider, so it is handled before the next line runs.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(56.5, 7), QPointF(56.5, 7), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &press);
    EXPECT_TRUE(slider.isPressed());
    EXPECT_EQ(slider.knobImageName(), QStringLiteral("TransparentSliderThumbP.tiff"));
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.5);
    // There is no move event in between, so the release has to place the knob itself. At x = 200
    // the position would be (200 - 6.5) / 100 = 1.935, which is held at the maximum of 1. The
    // press and the release each send one action.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(200, 7), QPointF(200, 7), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &release);
    EXPECT_FALSE(slider.isPressed());
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 1.0);
    EXPECT_EQ(actions, 2);
}

TEST(TransparentTextField, WhiteElevenPointTextWithAShadowWhateverTheFileSays)
{
    registerWidgetClasses();
    // The file asks for a font size of 20 on purpose: the field has to come out at 11 all the
    // same.
    const QByteArray file = R"({"interface": 1, "objects": [
      {"class": "View", "name": "ground", "settings": {"frame": [0, 0, 200, 30]}, "children": [
        {"class": "BWTransparentTextField", "name": "field",
         "settings": {"frame": [10, 5, 180, 20], "stringValue": "HHHHHH", "fontSize": 20, "editable": false,
                      "bezeled": false}}]}]})";
    QString error;
    auto loaded = loadInterface(file, nullptr, &error);
    // An assertion that ends the test, because the lines after it dereference the loaded
    // interface.
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *ground = loaded->object<View>(QStringLiteral("ground"));
    QPalette palette = ground->palette();
    palette.setColor(QPalette::Window, QColor(120, 0, 0));
    ground->setPalette(palette);
    ground->setAutoFillBackground(true);
    auto *field = loaded->object<BWTransparentTextField>(QStringLiteral("field"));
    EXPECT_EQ(field->font().pixelSize(), 11);
    EXPECT_FALSE(field->font().bold()); // regular: not the system of the bold variant
    const QImage image = ground->grab().toImage();
    // The field is centred, 5 points from the top and from the bottom of 30, so its rectangle is
    // the same whichever edge y is counted from.
    const QRect area(10, 5, 180, 20);
    EXPECT_GE(brightest(image, area), 250);
    EXPECT_GT(shadowPixels(image, area), 0);
}

// The two members with keys of their own, and what a file without keys gives.
TEST(TransparentControlsKeyed, EncodeThenDecodeAndTheDefaults)
{
    registerWidgetClasses();
    ClassRegistry &registry = ClassRegistry::shared();
    // The registry's class chain decides which keys are written, so the test goes through the same
    // registration as a real archive instead of calling a class's own functions.
    const auto encode = [&](const QObject *object) {
        KeyedEncoder encoder;
        encodeKeyedObject(object, registry.chain(registry.classOf(object)), encoder);
        return encoder.archive();
    };
    const auto decode = [&](QObject *object, const KeyedArchive &archive) {
        decodeKeyedObject(object, registry.chain(registry.classOf(object)), KeyedDecoder(archive));
    };

    BWTransparentSlider slider;
    slider.setMaxValue(4);
    slider.setDoubleValue(2);
    slider.setNumberOfTickMarks(5);
    const KeyedArchive sliderArchive = encode(&slider);
    // The first three keys are skipped, and the rest is compared as an ordered list: a key that
    // moves fails just like one that is missing.
    EXPECT_EQ(sliderArchive.keys().mid(3), (QStringList{"minValue", "maxValue", "doubleValue", "continuous",
                                                         "enabled", "numberOfTickMarks"}));
    BWTransparentSlider sliderCopy;
    decode(&sliderCopy, sliderArchive);
    // Comparing a second encoding covers all the keys at once, including those without a check of
    // their own here.
    EXPECT_EQ(encode(&sliderCopy), sliderArchive);
    EXPECT_EQ(sliderCopy.numberOfTickMarks(), 5);
    // The copy still has 5 tick marks, so this shows that a missing key sets the default and does
    // not leave the old value in place.
    decode(&sliderCopy, KeyedArchive());
    EXPECT_EQ(sliderCopy.numberOfTickMarks(), 0);

    BWTransparentTableView table;
    table.setAlternatingRowColors(true);
    const KeyedArchive tableArchive = encode(&table);
    EXPECT_EQ(tableArchive.keys().mid(3), (QStringList{"usesAlternatingRowBackgroundColors"}));
    BWTransparentTableView tableCopy;
    decode(&tableCopy, tableArchive);
    EXPECT_TRUE(tableCopy.alternatingRowColors());
    // The copy has alternating rows at this point, so the empty archive must actively turn them
    // off.
    decode(&tableCopy, KeyedArchive());
    EXPECT_FALSE(tableCopy.alternatingRowColors());

    // The scroll view draws no background after loading, whatever the file says.
    QString error;
    auto loaded = loadInterface(R"({"interface": 1, "objects": [
      {"class": "BWTransparentScrollView", "name": "scroll", "settings": {"drawsBackground": true}}]})",
                                nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    EXPECT_FALSE(loaded->object<BWTransparentScrollView>(QStringLiteral("scroll"))->drawsBackground());
}
