// The window-local overlay for animations.
#include "platform/ui/Overlay.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <gtest/gtest.h>

using namespace platform::ui;

// Checks that an overlay made for a child widget attaches to that child's window, keeps in front
// of siblings added later and follows the window's size. A painter fills a small red square at its
// origin, and a grab of the window shows where that lands. Without a window the overlay has to
// stay hidden.
TEST(Overlay, CoversTheWindowInFrontInWindowCoordinates)
{
    QWidget window;
    window.resize(200, 100);
    auto *child = new QWidget(&window);
    child->setGeometry(0, 0, 200, 100);
    child->setAutoFillBackground(true);
    child->setPalette(QPalette(Qt::white));
    QPointer<Overlay> overlay = new Overlay(child); // any widget of the window will do
    EXPECT_EQ(overlay->parentWidget(), &window);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    overlay->setPainter([](QPainter &painter, const QRectF &) { painter.fillRect(QRectF(0, 0, 10, 10), Qt::red); });

    auto *later = new QWidget(&window); // added after the overlay: the overlay stays in front
    later->setGeometry(0, 0, 200, 100);
    later->setAutoFillBackground(true);
    later->setPalette(QPalette(Qt::blue));
    later->show();
    window.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return window.isVisible(); }));
    EXPECT_EQ(window.children().last(), overlay.data());

    window.resize(300, 150);
    const bool covered = testsupport::waitFor([&] { return overlay->frame() == QRectF(0, 0, 300, 150); }, 1000);
    ASSERT_TRUE(covered) << overlay->frame().width() << "x" << overlay->frame().height() << " in " << window.width()
                         << "x" << window.height();
    // The window is 150 high, so the painter's 10 by 10 square at the origin lands in image rows
    // 140 to 149, counted from the top. Row 145 is red, while row 5 still shows the blue sibling
    // beneath.
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 145), QColor(Qt::red)); // (0, 0) is the bottom-left corner
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::blue));

    overlay->release();
    // Deferred deletes are sent by hand, since processing events outside a running loop can leave
    // them queued.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return overlay.isNull();
    }));
}

TEST(Overlay, WithoutAWindowItStaysHidden)
{
    Overlay overlay(nullptr);
    EXPECT_FALSE(overlay.isVisible()) << "no stray window of its own";
}
