#include "app/MainController.h"
#include "app/Application.h"
#include "app/ApplicationDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include <gtest/gtest.h>

TEST(MainWindow, Loads)
{
    MainController controller;
    ASSERT_TRUE(controller.isLoaded());
}

// Alerts and untitled windows show the program's name as people know it; the
// settings and folders keep the lower-case name.
TEST(MainWindow, AlertsShowTheProgramsDisplayName)
{
    const QString name = QCoreApplication::applicationName();
    const QString displayName = QGuiApplication::applicationDisplayName();
    const QString desktopFile = QGuiApplication::desktopFileName();
    app::setApplicationNames();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("glimmora"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Glimmora"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("glimmora"));

    MainController controller;
    ASSERT_TRUE(controller.isLoaded());
    controller.mainWindow()->show();
    platform::ui::AlertTexts texts;
    texts.title = QStringLiteral("Something failed");
    texts.message = QStringLiteral("Details");
    QMessageBox *alert = platform::ui::beginAlertSheet(texts, controller.mainWindow(), [](int) {});
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Glimmora"));
    platform::ui::endSheet(alert, 1);

    QCoreApplication::setApplicationName(name);
    QGuiApplication::setApplicationDisplayName(displayName);
    QGuiApplication::setDesktopFileName(desktopFile);
}

namespace {

const QString kFrameKey = QStringLiteral("NSWindow Frame MainWindow");

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

// The main window keeps its frame in the defaults under its autosave name as
// it is moved and resized, and the next window starts with it.
TEST(MainWindow, KeepsItsFrameForTheNextLaunch)
{
    platform::UserDefaults::standard().setObject(QVariant(), kFrameKey);
    const QRectF chosen(20, 30, 760, 500); // above the window's least size
    {
        MainController controller;
        ASSERT_TRUE(controller.isLoaded());
        controller.mainWindow()->show();
        controller.mainWindow()->setContentRect(chosen);
        EXPECT_TRUE(platform::UserDefaults::standard().stringForKey(kFrameKey).startsWith(QStringLiteral("20 30 760 500 ")));
    }
    MainController again;
    ASSERT_TRUE(again.isLoaded());
    EXPECT_EQ(again.mainWindow()->contentRect(), chosen);
}

// A kept frame is restored on the screen it fits: moved onto the screen when
// it lies off every screen (a monitor gone), shrunk when it is larger than
// the screen; what cannot be read leaves the window where its file puts it.
TEST(MainWindow, AKeptFrameIsRestoredOnAScreenItFits)
{
    const QRect available = availableArea();
    struct Case {
        const char *kept;
        QSize size; // empty: the file's own frame
    } cases[] = {
        {"5000 3000 740 480 1920 0 1920 1080", QSize(740, 480)},
        {"-4000 -3000 740 480 0 0 800 600", QSize(740, 480)},
        {"0 0 30000 20000 0 0 800 600", available.size()},
        {"ten twenty 740 480", QSize()},
        {"10 10 0 480", QSize()},
    };
    platform::UserDefaults::standard().setObject(QVariant(), kFrameKey);
    MainController fromFile;
    const QRectF fileFrame = fromFile.mainWindow()->contentRect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kept);
        platform::UserDefaults::standard().setObject(QString::fromLatin1(c.kept), kFrameKey);
        MainController controller;
        ASSERT_TRUE(controller.isLoaded());
        const QRect placed = controller.mainWindow()->geometry();
        if (c.size.isEmpty()) {
            EXPECT_EQ(controller.mainWindow()->contentRect(), fileFrame);
            continue;
        }
        EXPECT_EQ(placed.size(), c.size.boundedTo(available.size()));
        EXPECT_TRUE(available.contains(placed)) << placed.x() << "," << placed.y();
    }
    platform::UserDefaults::standard().setObject(QVariant(), kFrameKey);
}

// A relaunch that restores a narrow or a wide frame lays the bottom bar out
// for that width: the size slider inside the window at its right edge, clear
// of the page text, and the page text centred, as in a window resized by hand.
TEST(MainWindow, TheBottomBarFollowsARestoredFrame)
{
    const int widest = availableArea().width();
    for (const int width : {720, 760, widest}) {
        SCOPED_TRACE(width);
        platform::UserDefaults::standard().setObject(
            QStringLiteral("10 10 %1 500 0 0 %2 %3").arg(width).arg(widest).arg(availableArea().height()), kFrameKey);
        MainController controller;
        ASSERT_TRUE(controller.isLoaded());
        platform::ui::Window *window = controller.mainWindow();
        window->show();
        ASSERT_TRUE(window->frameWasRestored());
        // The widest frame, its edges counted, is as wide as the screen.
        ASSERT_EQ(window->width(), std::min(width, widest - (window->frameGeometry().width() - window->width())));
        const QWidget *content = window->contentView();
        const auto *slider = content->findChild<QWidget *>(QStringLiteral("sizeSlider"));
        const QWidget *text = controller.imagesShownTF();
        const auto *pages = content->findChild<QWidget *>(QStringLiteral("pageButtons"));
        ASSERT_TRUE(slider && text && pages);
        EXPECT_TRUE(slider->isVisible());
        EXPECT_TRUE(content->rect().contains(slider->geometry())) << slider->geometry().x();
        // As far from the right edge as the file puts it (960 wide, slider at 800).
        EXPECT_EQ(content->width() - slider->geometry().right() - 1, 960 - 940);
        EXPECT_FALSE(slider->geometry().intersects(text->geometry()));
        EXPECT_FALSE(pages->geometry().intersects(text->geometry()));
        EXPECT_NEAR(text->geometry().center().x(), content->width() / 2.0, 1.0);
    }
    platform::UserDefaults::standard().setObject(QVariant(), kFrameKey);
}
