// Transparent controls for dark panels: the disabled button's title, the
// table's rows, selection and check-box text, and the scroller's parts.
#include "widgets/BWTransparentControls.h"
#include "widgets/WidgetClasses.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A dark red ground to show what the controls leave uncovered.
struct Ground {
    View view;
    explicit Ground(const QSizeF &size)
    {
        view.setFrame(QRectF(QPointF(0, 0), size));
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, QColor(120, 0, 0));
        view.setPalette(palette);
        view.setAutoFillBackground(true);
    }
};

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
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        Ground ground(QSizeF(120, 30));
        auto *button = new BWTransparentButton;
        button->setText(QStringLiteral("HHHH"));
        ground.view.addSubview(button);
        setFrameOf(button, QRectF(10, 5, 100, 19));
        button->setEnabled(enabled);
        EXPECT_EQ(button->interiorColor(), enabled ? QColor(Qt::white) : QColor::fromRgbF(0.6f, 0.6f, 0.6f));
        const QImage image = ground.view.grab().toImage();
        EXPECT_NEAR(brightest(image, QRect(40, 9, 40, 11)), enabled ? 255 : 153, 3);
    }
}

TEST(TransparentTableView, RowsSelectionAndCheckBoxText)
{
    registerWidgetClasses();
    Ground ground(QSizeF(200, 100));
    auto *table = new BWTransparentTableView;
    QStandardItemModel model(3, 1);
    auto *check = new QStandardItem(QStringLiteral("HHHH"));
    check->setCheckable(true);
    check->setCheckState(Qt::Checked);
    model.setItem(0, 0, check);
    model.setItem(1, 0, new QStandardItem(QStringLiteral("HHHH")));
    table->setModel(&model);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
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

    table->selectRow(0);
    image = ground.view.grab().toImage();
    const QColor inGradient = image.pixelColor(190, 18);
    EXPECT_EQ(inGradient.red(), inGradient.green()); // grey, no longer the red ground
    EXPECT_EQ(image.pixelColor(190, 19), QColor(120, 0, 0)); // one point short of the row
    EXPECT_GE(brightest(image, QRect(18, 3, 60, 14)), 250); // white on the selected row

    table->setAlternatingRowColors(true);
    image = ground.view.grab().toImage();
    EXPECT_NE(image.pixelColor(190, 30), QColor(120, 0, 0));
}

TEST(TransparentScroller, PartRectanglesFollowTheTable)
{
    registerWidgetClasses();
    EXPECT_EQ(BWTransparentScroller::minKnobHeight(), 19);
    EXPECT_EQ(BWTransparentScroller::scrollerWidth(), 8);
    struct Case {
        const char *name;
        Qt::Orientation orientation;
        QSize size;
        int maximum, page, value;
        QRectF slot, knob, decrement, increment;
    };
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
        scroller.setRange(0, c.maximum);
        scroller.setPageStep(c.page);
        scroller.setValue(c.value);
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::KnobSlot), c.slot);
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::Knob), c.knob);
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::DecrementPage), c.decrement);
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::IncrementPage), c.increment);
        EXPECT_EQ(scroller.rectForPart(BWTransparentScroller::NoPart), QRectF(QPointF(0, 0), QSizeF(c.size)));
        EXPECT_TRUE(scroller.rectForPart(BWTransparentScroller::IncrementLine).isEmpty());
    }
}

TEST(TransparentScroller, TooShortDrawsOnlyTheGroundAndNoKnobWithoutAProportion)
{
    registerWidgetClasses();
    BWTransparentScroller shortScroller(Qt::Vertical);
    shortScroller.resize(15, 20);
    shortScroller.setRange(0, 10);
    shortScroller.setPageStep(10);
    EXPECT_FALSE(shortScroller.drawsSlot());
    QImage image = shortScroller.grab().toImage();
    const QRgb ground = image.pixel(7, 10);
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(image.pixel(7, y), ground) << y;

    BWTransparentScroller noKnob(Qt::Vertical);
    noKnob.resize(15, 100);
    noKnob.setRange(0, 10);
    noKnob.setPageStep(0);
    EXPECT_EQ(noKnob.knobProportion(), 0);
    BWTransparentScroller withKnob(Qt::Vertical);
    withKnob.resize(15, 100);
    withKnob.setRange(0, 10);
    withKnob.setPageStep(10);
    const QImage slotOnly = noKnob.grab().toImage();
    const QImage knob = withKnob.grab().toImage();
    EXPECT_NE(slotOnly.pixel(3, 15), ground);              // the slot is drawn
    EXPECT_NE(slotOnly.pixel(3, 15), knob.pixel(3, 15));   // but not the knob
}
