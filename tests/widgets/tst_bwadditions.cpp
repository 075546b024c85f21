// The toolkit's additions to windows, views, images and colours.
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "widgets/BWAdditions.h"

#include <QPainter>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

using namespace platform::ui;

TEST(BWAdditionsWindow, ResizeKeepsTheTopEdge)
{
    // Window frames have their origin at the bottom left with y pointing up, so the top edge is y
    // + height. Here it lies at 100 + 300 = 400, and a height of 200 must move y to 400 - 200 =
    // 200 to keep it there.
    Window window;
    window.setFrame(QRectF(100, 100, 400, 300), true);
    EXPECT_EQ(window.frame(), QRectF(100, 100, 400, 300));
    bwResizeToSize(&window, QSizeF(500, 200), false);
    EXPECT_EQ(window.frame(), QRectF(100, 200, 500, 200));
    bwResizeToSize(&window, QSizeF(0, 200), false); // empty: nothing happens
    EXPECT_EQ(window.frame(), QRectF(100, 200, 500, 200));
}

TEST(BWAdditionsWindow, ASheetStaysCentredOverItsParent)
{
    Window parent;
    parent.setFrame(QRectF(100, 100, 800, 500), true);
    parent.show();
    auto *sheet = new Window;
    sheet->setFrame(QRectF(0, 0, 400, 200), true);
    ASSERT_TRUE(beginSheet(sheet, &parent, {}));
    EXPECT_TRUE(sheet->isSheet());
    // A 400-point-wide sheet (its frame: the window manager's border included).
    sheet->setFrame(QRectF(sheet->frame().topLeft(), QSizeF(400, 200)), true);
    // Taken after the sheet has begun and been given its size, so the expectation below rests on
    // where the sheet really is and not on the (0, 0) it was created with.
    const QRectF before = sheet->frame();
    // Fatal because the 50-point shift below is half of 400 - 300 and means nothing for another
    // starting width.
    ASSERT_EQ(before.width(), 400);
    bwResizeToSize(sheet, QSizeF(300, 250), false);
    // The width shrinks by 100, so x moves right by 50 to keep the centre. The top edge, y +
    // height, stays fixed as for a plain window, which puts y at the old top less 250.
    EXPECT_EQ(sheet->frame(), QRectF(before.x() + 50, before.y() + before.height() - 250, 300, 250));
    endSheet(sheet, 1);
}

TEST(BWAdditionsWindow, TexturedFollowsTheStyleMask)
{
    Window window;
    EXPECT_FALSE(bwIsTextured(&window));
    // The bit is added to the mask the window already has, so the changed answer comes from this
    // bit alone.
    window.setStyleMask(window.styleMask() | TexturedBackgroundWindow);
    EXPECT_TRUE(bwIsTextured(&window));
}

namespace {

// A view that draws whatever the test gives it.
class SketchView : public View {
public:
    // The sketch also receives the view, because the drawing helper under test takes the view as
    // an argument and its result depends on whether that view is flipped.
    SketchView(bool flipped, std::function<void(QPainter &, SketchView *)> sketch)
        : m_flipped(flipped)
        , m_sketch(std::move(sketch))
    {
    }
    bool isFlipped() const override { return m_flipped; }

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        // The white ground gives each pixel that the sketch leaves alone a known light value,
        // which blackPixels() relies on.
        painter.fillRect(bounds(), Qt::white);
        m_sketch(painter, this);
    }

private:
    bool m_flipped;
    std::function<void(QPainter &, SketchView *)> m_sketch;
};

// Collects the pixels with a grey value below 128. A set makes the comparison independent of scan
// order, and a missing pixel fails the test just as a surplus one does.
QSet<QPoint> blackPixels(const QImage &image)
{
    QSet<QPoint> pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                pixels.insert(QPoint(x, y));
        }
    }
    return pixels;
}

// Both ends are included: column(5, 5, 14) holds ten pixels. An end before the start gives an
// empty set.
QSet<QPoint> column(int x, int fromY, int toY)
{
    QSet<QPoint> pixels;
    for (int y = fromY; y <= toY; ++y)
        pixels.insert(QPoint(x, y));
    return pixels;
}

QSet<QPoint> row(int y, int fromX, int toX)
{
    QSet<QPoint> pixels;
    for (int x = fromX; x <= toX; ++x)
        pixels.insert(QPoint(x, y));
    return pixels;
}

} // namespace

TEST(BWAdditionsLines, OnePixelLinesLandOnThePixelGrid)
{
    // The rectangle (5, 5, 10, 10) of a 20 x 20 view covers Qt pixels 5 to 14
    // either way; pixels below are in Qt's coordinates of the grab.
    struct Case {
        const char *name;
        bool flippedView;
        bool horizontal;
        int position;
        int inset;
        bool flip;
        QSet<QPoint> expected;
    };
    // The rectangle sits in the middle of the view, so it covers the same Qt rows flipped or not;
    // what changes is the edge that position counts from. Unflipped, position 0 is the bottom row
    // 14, and flip counts from the top instead, so position 1 gives row 5 + 1 = 6. In a flipped
    // view position 3 gives row 5 + 3 = 8, and inset 1 cuts columns 5 to 14 down to 6 to 13.
    const Case cases[] = {
        {"vertical at the minimum edge", false, false, 0, 0, false, column(5, 5, 14)},
        {"vertical, flip: the last pixel column", false, false, 0, 0, true, column(14, 5, 14)},
        {"vertical, flip, inset 2: two pixels short at each end", false, false, 0, 2, true, column(14, 7, 12)},
        {"horizontal, unflipped view: the bottom row", false, true, 0, 0, false, row(14, 5, 14)},
        {"horizontal, flipped view: the top row", true, true, 0, 0, false, row(5, 5, 14)},
        {"horizontal, unflipped, flip, position 1: the second row from the top", false, true, 1, 0, true,
         row(6, 5, 14)},
        {"horizontal, flipped, position 3", true, true, 3, 1, false, row(8, 6, 13)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SketchView view(c.flippedView, [&](QPainter &painter, SketchView *self) {
            bwDrawPixelThickLineAtPosition(painter, Qt::black, c.position, c.inset, QRectF(5, 5, 10, 10), self,
                                           c.horizontal, c.flip);
        });
        view.setFrame(QRectF(0, 0, 20, 20));
        // grab() paints the view at once without showing it. The expected sets count one image
        // pixel per point.
        const QImage image = view.grab().toImage();
        EXPECT_EQ(blackPixels(image), c.expected);
    }
}

TEST(BWAdditionsImages, TintingKeepsAlpha)
{
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 255, 0, 128));
    image.setPixelColor(2, 0, QColor(0, 0, 0, 0));
    image.setPixelColor(3, 0, QColor(255, 255, 255, 255));
    // Converted to plain ARGB32 so that the channels can be read in a known format, whichever one
    // the function returns.
    const QImage tinted = bwTintedImageWithColor(image, QColor(0, 0, 255)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(0, 0, 255, 255));
    EXPECT_EQ(tinted.pixelColor(1, 0).alpha(), 128);
    EXPECT_EQ(tinted.pixelColor(1, 0).blue(), 255);
    EXPECT_EQ(tinted.pixelColor(1, 0).green(), 0);
    EXPECT_EQ(tinted.pixelColor(2, 0).alpha(), 0); // transparent stays transparent
    EXPECT_EQ(tinted.pixelColor(3, 0), QColor(0, 0, 255, 255));
}

TEST(BWAdditionsImages, RotatingTurnsAQuarter)
{
    // The sides differ so that a quarter turn shows in the size, and the single red corner pixel
    // tells the two directions apart.
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.setPixelColor(0, 0, Qt::red); // top-left corner
    const QImage clockwise = bwRotateImage90DegreesClockwise(image, true);
    const QImage counter = bwRotateImage90DegreesClockwise(image, false);
    EXPECT_EQ(clockwise.size(), QSize(20, 40));
    EXPECT_EQ(counter.size(), QSize(20, 40));
    EXPECT_EQ(clockwise.pixelColor(19, 0), QColor(Qt::red)); // top-left turns to top-right
    EXPECT_EQ(counter.pixelColor(0, 39), QColor(Qt::red));   // and to bottom-left
    EXPECT_EQ(clockwise.pixelColor(0, 0), QColor(Qt::white));
}

TEST(BWAdditionsViews, BringToFrontPutsTheViewLast)
{
    View parent;
    auto *a = new View(&parent);
    auto *b = new View(&parent);
    auto *c = new View(&parent);
    // Later siblings are drawn on top, so bringing a view to the front means moving it to the end
    // of the list while the others keep their order.
    bwBringToFront(a);
    EXPECT_EQ(parent.subviews(), (QList<QWidget *>{b, c, a}));
    // The third argument is the view that has to sort last: 1 when it is the first operand, -1
    // when it is the second, and 0 when neither is, which leaves the other views as they were.
    EXPECT_EQ(compareViews(a, b, a), 1);
    EXPECT_EQ(compareViews(b, a, a), -1);
    EXPECT_EQ(compareViews(b, c, a), 0);
}

TEST(BWAdditionsStrings, RandomUUIDsDiffer)
{
    const QString first = bwRandomUUID();
    // 36 characters are 32 hexadecimal digits and four hyphens, so the text carries no braces.
    EXPECT_EQ(first.size(), 36);
    EXPECT_NE(first, bwRandomUUID());
    EXPECT_FALSE(bwIsOnLeopard());
}
