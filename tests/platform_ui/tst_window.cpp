// Windows open on their screen: larger ones are shrunk to the screen's room
// where they may be, else show their contents in a scroll area.
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <algorithm>
#include <gtest/gtest.h>

using namespace platform::ui;

TEST(WindowPlacement, OpensWithinTheScreenShrunkOrScrolled)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *what;
        QSize size;
        QSize least; // empty: none set
        bool scrolls;
    } cases[] = {
        {"fits", QSize(300, 200), QSize(), false},
        {"too wide, fixed contents", QSize(available.width() + 400, 200), QSize(), true},
        {"too tall, fixed contents", QSize(300, available.height() + 300), QSize(), true},
        {"too large, may shrink", available.size() + QSize(400, 300), QSize(200, 150), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Window window;
        window.setMinSize(c.least.isEmpty() ? QSizeF() : QSizeF(c.least));
        window.setGeometry(QRect(available.topLeft() + QPoint(40, 30), c.size));
        // A button at the contents' far corner, the bottom right one.
        auto *corner = new QPushButton(QStringLiteral("Close"), window.contentView());
        setFrameOf(corner, QRectF(c.size.width() - 90, 10, 80, 30));
        window.show();
        testsupport::spin(20);
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                               << frame.height() << " on " << available.width() << "x"
                                               << available.height();
        auto *scroller = window.findChild<QScrollArea *>();
        EXPECT_EQ(scroller != nullptr, c.scrolls);
        if (!c.scrolls) {
            EXPECT_EQ(window.contentView()->size(), window.size());
            continue;
        }
        // The contents keep their size and the far corner can be scrolled to.
        EXPECT_GE(window.contentView()->width(), c.size.width());
        EXPECT_GE(window.contentView()->height(), c.size.height());
        scroller->ensureWidgetVisible(corner);
        const QRect shown(corner->mapTo(&window, QPoint()), corner->size());
        EXPECT_TRUE(window.rect().contains(shown)) << shown.x() << "," << shown.y() << " in " << window.width() << "x"
                                                   << window.height();
        EXPECT_TRUE(scroller->viewport()->geometry().translated(scroller->pos()).contains(shown));
    }
}

// A kept frame is whole on its screen once restored, its title bar and edges
// counted, whether the window is restored before it is shown or while it is:
// a frame taller than the screen is made as tall as the room, one off an edge
// or on a screen no longer there is moved onto the screen.
TEST(WindowPlacement, ARestoredFrameIsWholeOnItsScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Kept frames are the client area, origin bottom left.
    const auto kept = [&](int x, int top, int width, int height) {
        const int y = screen.height() - top - height;
        return QStringLiteral("%1 %2 %3 %4 0 0 %5 %6")
            .arg(x)
            .arg(y)
            .arg(width)
            .arg(height)
            .arg(screen.width())
            .arg(screen.height());
    };
    const int wide = std::min(600, available.width() - 100);
    const int high = std::min(400, available.height() - 100);
    struct Case {
        const char *what;
        QString frame;
        QSize size; // the client area's size before the edges are counted
    } cases[] = {
        {"taller than the screen", kept(available.left() + 20, available.top() - 50, wide, available.height() + 200),
         QSize(wide, available.height() + 200)},
        {"wider than the screen", kept(available.left() - 40, available.top() + 20, available.width() + 300, high),
         QSize(available.width() + 300, high)},
        {"the screen's whole room, edges not counted", kept(available.left(), available.top(), available.width(),
                                                              available.height()),
         available.size()},
        {"off the bottom", kept(available.left() + 30, available.bottom() - 100, wide, high), QSize(wide, high)},
        {"off the left", kept(available.left() - wide + 50, available.top() + 30, wide, high), QSize(wide, high)},
        {"against the top edge", kept(available.left() + 30, available.top(), wide, high), QSize(wide, high)},
        {"on a screen no longer there", kept(screen.right() + 1 + 200, available.top() + 40, wide, high),
         QSize(wide, high)},
    };
    const QString name = QStringLiteral("RestoredFrameTest");
    for (const bool shownFirst : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (shownFirst ? ", restored while shown" : ", restored before shown"));
            platform::UserDefaults::standard().setObject(c.frame, QStringLiteral("NSWindow Frame ") + name);
            Window window;
            window.setMinSize(QSizeF(200, 150));
            window.setGeometry(QRect(available.topLeft() + QPoint(40, 40), QSize(300, 200)));
            if (shownFirst) {
                window.show();
                testsupport::spin(20);
            }
            ASSERT_TRUE(window.setFrameUsingName(name));
            window.show();
            testsupport::spin(20);
            const QRect frame = window.frameGeometry();
            EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                                   << frame.height() << " on " << available.x() << ","
                                                   << available.y() << " " << available.width() << "x"
                                                   << available.height();
            // As large as kept where that fits, else as large as the room.
            const QSize edges = frame.size() - window.size();
            EXPECT_EQ(window.size(), c.size.boundedTo(available.size() - edges));
        }
    }
    platform::UserDefaults::standard().setObject(QVariant(), QStringLiteral("NSWindow Frame ") + name);
}
