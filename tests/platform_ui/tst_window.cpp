// Windows open on their screen: larger ones are shrunk to the screen's room
// where they may be, else show their contents in a scroll area.
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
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
