// Opening a map changes nothing about how the other windows paint: what a
// closed sheet uncovers is drawn again, read back from the screen, with and
// without a map opened before. The fault this guards against shows on a real
// X display without usable graphics (Xvfb with a window manager and no
// compositor: run this with QT_QPA_PLATFORM=xcb and DISPLAY set): while the
// engine's view drew with Qt Quick's OpenGL renderer, a window a map sheet
// had covered was left undrawn there. The offscreen platform of the usual
// run draws every window anyway.
#include "organise/maps/MapWindowControllers.h"
#include "platform/ui/Sheets.h"
#include "tests/maps/MapsFixture.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QWindow>

using namespace maps;

namespace {


void fill(QWidget &widget, const QColor &colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

bool exposed(QWidget &widget)
{
    return widget.windowHandle() && widget.windowHandle()->isExposed();
}

// The colour the screen shows at a point of the widget.
QColor onScreen(QWidget &widget, const QPoint &at)
{
    const QPoint global = widget.mapToGlobal(at);
    QScreen *screen = widget.screen();
    const QPoint inScreen = global - screen->geometry().topLeft();
    const QImage shot = screen->grabWindow(0, inScreen.x(), inScreen.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

using MapsRepaintTest = mapstest::MapsTest;

TEST_F(MapsRepaintTest, WhatAClosedSheetUncoversIsDrawnAgain)
{
    const QColor hostColour(200, 40, 40);
    const QColor sheetColour(30, 60, 200);
    for (bool mapFirst : {false, true}) {
        SCOPED_TRACE(mapFirst ? "a map opened before" : "no map opened");
        QWidget host;
        fill(host, hostColour);
        host.setGeometry(60, 60, 700, 500);
        host.show();
        ASSERT_TRUE(testsupport::waitFor([&] { return exposed(host); }, 20000));

        MapWindowsImplementation windows;
        if (mapFirst) {
            mapstest::AddressDelegate delegate;
            QPointer<organise::SearchPlaceSheet> sheet = windows.openSearchPlaceSheet(&host, &delegate);
            ASSERT_TRUE(sheet);
            auto *controller = qobject_cast<SearchMapsWindowController *>(sheet->parent());
            ASSERT_TRUE(controller);
            ASSERT_TRUE(waitForMap(*controller->webView()));
            controller->cancel();
            ASSERT_TRUE(spinDeletionsUntil([&] { return sheet.isNull(); }));
            // The photo map too, a window of its own.
            windows.setPhotoMapMarkers({organise::MapMarker{QStringLiteral("a"), 10, 10, false}}, QString(),
                                       QString());
            windows.showPhotoMap();
            ASSERT_TRUE(waitForMap(*windows.photoMapController()->webView()));
            windows.sharedPhotoMap()->close();
        }
        const QPoint middle(host.width() / 2, 100);
        ASSERT_TRUE(testsupport::waitFor([&] { return onScreen(host, middle) == hostColour; }, 20000))
            << onScreen(host, middle).name().toStdString();

        // A plain sheet over the host, and the host again once it has closed.
        auto *plain = new QDialog;
        fill(*plain, sheetColour);
        plain->resize(400, 300);
        ASSERT_TRUE(platform::ui::beginSheet(plain, &host, [](int) {}));
        ASSERT_TRUE(testsupport::waitFor([&] { return exposed(*plain); }, 20000));
        ASSERT_TRUE(testsupport::waitFor([&] { return onScreen(host, middle) == sheetColour; }, 20000))
            << onScreen(host, middle).name().toStdString();
        platform::ui::endSheet(plain, 0);
        EXPECT_TRUE(testsupport::waitFor([&] { return onScreen(host, middle) == hostColour; }, 20000))
            << onScreen(host, middle).name().toStdString();
        delete plain;
    }
}

} // namespace
