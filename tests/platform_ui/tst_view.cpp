// The view base: coordinates, frames, autoresizing, conversion and drawing.
#include "platform/ui/View.h"
#include "tests/support/TestSupport.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {
class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// Fills a rectangle of its own coordinates.
class MarkView : public View {
public:
    MarkView(bool flipped, QRectF mark)
        : m_flipped(flipped)
        , m_mark(mark)
    {
    }
    bool isFlipped() const override { return m_flipped; }

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        painter.fillRect(bounds(), Qt::white);
        painter.fillRect(m_mark, Qt::red);
    }

private:
    bool m_flipped;
    QRectF m_mark;
};
} // namespace

TEST(ViewCoordinates, FramesMapToQtByTheSuperviewsOrientation)
{
    View unflipped;
    unflipped.setFrame(QRectF(0, 0, 200, 100));
    FlippedView flipped;
    flipped.setFrame(QRectF(0, 0, 200, 100));
    QWidget plain; // not a view: counts as flipped
    plain.resize(200, 100);
    struct Case {
        QWidget *parent;
        QRect qt;
    };
    for (const Case &c : {Case{&unflipped, QRect(10, 40, 30, 40)}, Case{&flipped, QRect(10, 20, 30, 40)},
                          Case{&plain, QRect(10, 20, 30, 40)}}) {
        auto *child = new View(c.parent);
        child->setFrame(QRectF(10, 20, 30, 40));
        EXPECT_EQ(child->geometry(), c.qt);
        EXPECT_EQ(child->frame(), QRectF(10, 20, 30, 40));
        EXPECT_EQ(child->bounds(), QRectF(0, 0, 30, 40));
    }
}

TEST(ViewCoordinates, FractionalFramesStayExactWhileQtKeepsTheGeometry)
{
    View parent;
    parent.setFrame(QRectF(0, 0, 200, 100));
    auto *left = new View(&parent);
    auto *right = new View(&parent);
    left->setFrame(QRectF(0, 10, 50.5, 20.25));
    right->setFrame(QRectF(50.5, 10, 49.5, 20.25));
    EXPECT_EQ(left->frame(), QRectF(0, 10, 50.5, 20.25));
    // Shared edges round alike, so neighbours never leave a gap.
    EXPECT_EQ(left->geometry().right() + 1, right->geometry().left());
    // Once Qt moves the widget by itself, the frame follows Qt.
    right->move(120, 0);
    EXPECT_EQ(right->frame().x(), 120);
}

TEST(ViewAutoresizing, MasksFollowTheSuperview)
{
    struct Case {
        const char *name;
        int mask;
        QRectF expected;
    };
    const Case cases[] = {
        {"no mask: keeps its distance from the bottom-left corner", 0, QRectF(10, 20, 30, 40)},
        {"flexible width", WidthSizable, QRectF(10, 20, 130, 40)},
        {"flexible left margin", MinXMargin, QRectF(110, 20, 30, 40)},
        {"flexible height and top margin share in proportion", HeightSizable | MaxYMargin, QRectF(10, 20, 30, 70)},
        {"flexible bottom margin", MinYMargin, QRectF(10, 80, 30, 40)},
    };
    for (bool byQt : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (byQt ? " (Qt resizes)" : " (frame set)"));
            View parent;
            parent.setFrame(QRectF(0, 0, 200, 100));
            auto *child = new View(&parent);
            child->setAutoresizingMask(c.mask);
            child->setFrame(QRectF(10, 20, 30, 40));
            if (byQt) {
                parent.show();
                parent.resize(300, 160); // as a window manager would
                // The window system reports the new size on the event loop.
                EXPECT_TRUE(testsupport::waitFor([&] { return child->frame() == c.expected; }, 2000));
            } else {
                parent.setFrameSize(QSizeF(300, 160));
            }
            EXPECT_EQ(child->frame(), c.expected);
        }
    }
}

// A superview shrunk below what its subviews need and grown back gives them
// their frames back: a flexible height that would go below 0 shows as 0 but
// keeps what it lost, so it does not come back taller (over what lies above
// it) and what is pinned inside it comes back to its place.
TEST(ViewAutoresizing, ShrinkingBelowTheSubviewsAndGrowingBackRestoresTheirFrames)
{
    struct Case {
        const char *name;
        int mask;
    };
    const Case cases[] = {
        {"flexible height", HeightSizable},
        {"flexible width and height", WidthSizable | HeightSizable},
        {"flexible height and left margin", HeightSizable | MinXMargin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        View parent;
        parent.setFrame(QRectF(0, 0, 200, 100));
        auto *child = new View(&parent);
        child->setAutoresizingMask(c.mask);
        child->setFrame(QRectF(10, 20, 180, 40));
        auto *pinned = new View(child); // a line at the child's top
        pinned->setAutoresizingMask(WidthSizable | MinYMargin);
        pinned->setFrame(QRectF(0, 30, 180, 10));
        const QRectF childFrame = child->frame();
        const QRectF pinnedFrame = pinned->frame();
        for (const QSizeF &small : {QSizeF(200, 10), QSizeF(20, 10), QSizeF(5, 0)}) {
            parent.setFrameSize(small);
            EXPECT_GE(child->geometry().height(), 0);
            EXPECT_GE(child->geometry().width(), 0);
        }
        parent.setFrameSize(QSizeF(200, 100));
        EXPECT_EQ(child->frame(), childFrame);
        EXPECT_EQ(pinned->frame(), pinnedFrame);
        EXPECT_EQ(child->geometry(), QRect(10, 40, 180, 40));
    }
}

TEST(ViewAutoresizing, WithoutAutoresizingSubviewsKeepTheirFrames)
{
    View parent;
    parent.setFrame(QRectF(0, 0, 200, 100));
    parent.setAutoresizesSubviews(false);
    auto *child = new View(&parent);
    child->setAutoresizingMask(WidthSizable);
    child->setFrame(QRectF(10, 20, 30, 40));
    parent.setFrameSize(QSizeF(300, 160));
    EXPECT_EQ(child->frame(), QRectF(10, 20, 30, 40));
    EXPECT_EQ(child->geometry(), QRect(10, 100, 30, 40)); // still 20 points above the bottom
}

TEST(ViewConversion, BetweenViewsAndWindowCoordinates)
{
    View window; // a top-level view: its coordinates are the window's
    window.setFrame(QRectF(0, 0, 200, 100));
    auto *flipped = new FlippedView(&window);
    flipped->setFrame(QRectF(50, 10, 100, 50));
    auto *unflipped = new View(&window);
    unflipped->setFrame(QRectF(50, 10, 100, 50));
    EXPECT_EQ(flipped->convertPointToView(QPointF(0, 0), nullptr), QPointF(50, 60));   // its top-left
    EXPECT_EQ(unflipped->convertPointToView(QPointF(0, 0), nullptr), QPointF(50, 10)); // its bottom-left
    EXPECT_EQ(flipped->convertPointToView(QPointF(10, 5), unflipped), QPointF(10, 45));
    EXPECT_EQ(unflipped->convertRectFromView(QRectF(60, 20, 10, 10), nullptr), QRectF(10, 10, 10, 10));
    EXPECT_EQ(flipped->convertRectFromView(QRectF(60, 20, 10, 10), nullptr), QRectF(10, 30, 10, 10));
    EXPECT_EQ(unflipped->centerScanRect(QRectF(10.3, 10.6, 20.2, 5.5)), QRectF(10, 11, 21, 5));
}

// A scroll area's content rectangles to window coordinates and back: the
// scroll offset and the viewport's place in the window come off again.
TEST(ViewConversion, ContentRectanglesToTheWindowAndBack)
{
    QWidget window;
    window.resize(300, 200);
    auto *area = new QScrollArea(&window);
    area->setGeometry(40, 30, 200, 150);
    auto *content = new QWidget;
    content->resize(600, 900);
    area->setWidget(content);
    window.show();
    area->verticalScrollBar()->setValue(120);
    const QRectF visible(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value(),
                         area->viewport()->width(), area->viewport()->height());
    const QPoint viewportInWindow = area->viewport()->mapTo(&window, QPoint(0, 0));
    const struct {
        QRectF content;
    } cases[] = {{QRectF(0, 120, 50, 40)}, {QRectF(10.5, 200, 30, 20)}, {QRectF(0, 0, 10, 10)}};
    for (const auto &c : cases) {
        const QRectF inWindow = contentRectToWindow(area, visible, c.content);
        // Window coordinates: origin at the bottom left, y up.
        EXPECT_EQ(inWindow.x(), viewportInWindow.x() + c.content.x());
        EXPECT_EQ(inWindow.y(), window.height() - (viewportInWindow.y() + c.content.y() - 120) - c.content.height());
        EXPECT_EQ(windowRectToContent(area, visible, inWindow), c.content);
        EXPECT_EQ(windowRectToQt(area->viewport(), qtRectToWindow(area->viewport(), c.content)), c.content);
    }
}

TEST(ViewDrawing, ThePainterIsInTheViewsCoordinates)
{
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "flipped" : "not flipped");
        MarkView view(flipped, QRectF(0, 0, 10, 10));
        view.setFrame(QRectF(0, 0, 40, 30));
        const QImage image = view.grab().toImage();
        const int markedRow = flipped ? 2 : 27; // the origin is top-left only when flipped
        const int otherRow = flipped ? 27 : 2;
        EXPECT_EQ(image.pixelColor(2, markedRow), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(2, otherRow), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(20, markedRow), QColor(Qt::white));
    }
}
