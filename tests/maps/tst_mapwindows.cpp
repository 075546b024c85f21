// The map windows: the saved map type and its control, saving the type on
// close, the photo map's markers and clicks, the add-location sheet's answer
// and the search sheet's address, looked up without blocking the window.
#include "client/ServiceAddresses.h"
#include "organise/maps/MapPage.h"
#include "organise/maps/MapWindowControllers.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Sheets.h"
#include "tests/maps/MapsFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

using namespace maps;
using organise::MapMarker;

namespace {

void saveType(const QString &expression)
{
    platform::UserDefaults::standard().setObject(expression, QStringLiteral("mapTerrainSetting"));
}

QString savedType()
{
    return platform::UserDefaults::standard().stringForKey(QStringLiteral("mapTerrainSetting"));
}

class MapWindowsTest : public mapstest::MapsTest {
protected:
    void SetUp() override
    {
        mapstest::MapsTest::SetUp();
        platform::UserDefaults::standard().registerDefaults(
            {{QStringLiteral("mapTerrainSetting"), kTerrainExpression}});
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("mapTerrainSetting"));
        host.resize(800, 600);
        host.show();
    }
    QString pageType(GRVGoogleMapsView *view) { return evaluate(*view, QStringLiteral("map.getMapTypeId()")).toString(); }

    QWidget host;
};

using mapstest::AddressDelegate;
using mapstest::LocationDelegate;

class PhotoMapRecorder : public organise::PhotoMapDelegate {
public:
    void mapSelectedMarkerWithIndex(qsizetype index) override { clicked.append(index); }
    QList<qsizetype> clicked;
};

TEST(MapTypes, SavedTextsChooseASegmentAndAShownType)
{
    struct Case {
        QString saved;
        int segment;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("google.maps.MapTypeId.HYBRID"), 1, kHybridExpression},
        {QStringLiteral("google.maps.MapTypeId.ROADMAP"), 0, kRoadmapExpression},
        {QStringLiteral("google.maps.MapTypeId.TERRAIN"), 2, kTerrainExpression},
        {QStringLiteral("google.maps.MapTypeId.SATELLITE"), -1, kTerrainExpression},
        {QStringLiteral("alert(1)"), -1, kTerrainExpression},
        {QStringLiteral("roadmap or Hybrid"), 1, kTerrainExpression}, // hybrid is looked for first
        {QString(), -1, kTerrainExpression},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(segmentForMapType(c.saved), c.segment) << c.saved.toStdString();
        EXPECT_EQ(shownMapType(c.saved), c.shown) << c.saved.toStdString();
    }
}

// A type without a tile source is not offered: a saved one falls back to
// the road map, in the control and on the page.
TEST(MapTypes, ATypeNoLongerOfferedFallsBackToTheRoadMap)
{
    struct Case {
        QStringList withheld;
        QString saved;
        int segment;
        QString shown;
    };
    const Case cases[] = {
        {{"hybrid"}, kHybridExpression, 0, kRoadmapExpression},
        {{"terrain"}, kTerrainExpression, 0, kRoadmapExpression},
        {{"terrain"}, QString(), -1, kRoadmapExpression},     // the default type is gone too
        {{"terrain"}, QStringLiteral("alert(1)"), -1, kRoadmapExpression},
        {{"hybrid"}, kTerrainExpression, 2, kTerrainExpression}, // offered types stay
        {{"roadmap", "hybrid"}, kHybridExpression, 2, kTerrainExpression},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.withheld.join(',') + " / " + c.saved).toStdString());
        const service::ScopedMapTypesWithheld withheld(c.withheld);
        EXPECT_EQ(segmentForMapType(c.saved), c.segment);
        EXPECT_EQ(shownMapType(c.saved), c.shown);
    }
}

// The saved type selects the control's segment and reaches the page as its
// expression; one that is no expression reaches it as terrain.
TEST_F(MapWindowsTest, TheSavedTypeOpensTheMap)
{
    struct Case {
        QString saved;
        int segment;
        QString drawn;
    };
    const Case cases[] = {
        {QStringLiteral("google.maps.MapTypeId.HYBRID"), 1, QStringLiteral("hybrid")},
        {QStringLiteral("google.maps.MapTypeId.SATELLITE"), -1, QStringLiteral("terrain")},
        {QStringLiteral("alert(1)"), -1, QStringLiteral("terrain")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.saved.toStdString());
        saveType(c.saved);
        MapsWindowController map;
        ASSERT_TRUE(map.isLoaded());
        EXPECT_EQ(map.segCtr()->selectedSegment(), c.segment);
        ASSERT_TRUE(waitForMap(*map.webView()));
        EXPECT_EQ(pageType(map.webView()), c.drawn);
    }
}

// The window hides the segment of a type without tiles, and a saved type no
// longer offered opens the road map, whose attribution the map shows, and is
// kept as the road map.
TEST_F(MapWindowsTest, ATypeWithoutTilesIsNotOffered)
{
    const service::ScopedMapTypesWithheld withheld({QStringLiteral("hybrid")});
    saveType(kHybridExpression);
    MapsWindowController map;
    ASSERT_TRUE(map.isLoaded());
    map.window()->show();
    for (int segment = 0; segment < 3; ++segment)
        EXPECT_EQ(map.segCtr()->isHiddenForSegment(segment), segment == 1) << segment;
    EXPECT_EQ(map.segCtr()->selectedSegment(), 0);
    ASSERT_TRUE(waitForMap(*map.webView()));
    EXPECT_EQ(pageType(map.webView()), QStringLiteral("roadmap"));
    // The page itself falls back as the window does.
    evaluate(*map.webView(), QStringLiteral("map.setMapTypeId('hybrid')"));
    EXPECT_EQ(pageType(map.webView()), QStringLiteral("roadmap"));
    EXPECT_TRUE(waitForScript(*map.webView(), QStringLiteral(
        "document.querySelector('.leaflet-control-attribution').textContent.indexOf('Sample map tiles') >= 0")));
    map.segCtr()->clickSegment(1); // hidden: nothing happens
    map.window()->close();
    EXPECT_EQ(savedType(), kRoadmapExpression);
}

// Choosing terrain and closing any of the three windows keeps terrain, and
// the next map opens in it; the zoom buttons change the zoom by one.
TEST_F(MapWindowsTest, ClosingKeepsTheChosenType)
{
    AddressDelegate addresses;
    LocationDelegate locations;
    struct Case {
        const char *name;
        std::function<MapWindowController *()> open;
        std::function<void(MapWindowController *)> close;
    };
    std::unique_ptr<MapsWindowController> photoMap;
    const Case cases[] = {
        {"the photo map",
         [&] {
             photoMap = std::make_unique<MapsWindowController>();
             photoMap->window()->show();
             return photoMap.get();
         },
         [](MapWindowController *c) { c->window()->close(); }},
        {"the search sheet",
         [&]() -> MapWindowController * {
             auto *c = new SearchMapsWindowController(&addresses);
             platform::ui::beginSheet(c->window(), &host, [](int) {});
             return c;
         },
         [](MapWindowController *c) { c->window()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click(); }},
        {"the add-location sheet",
         [&]() -> MapWindowController * {
             auto *c = new AddLocationMapsWindowController;
             c->setDelegate(&locations);
             platform::ui::beginSheet(c->window(), &host, [](int) {});
             return c;
         },
         [](MapWindowController *c) { c->window()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        saveType(kHybridExpression);
        QPointer<MapWindowController> window = c.open();
        ASSERT_TRUE(window && window->isLoaded());
        ASSERT_TRUE(waitForMap(*window->webView()));
        const int zoom = evaluate(*window->webView(), QStringLiteral("map.getZoom()")).toInt();
        window->window()->findChild<QPushButton *>(QStringLiteral("zoomInButton"))->click();
        ASSERT_TRUE(waitForScript(*window->webView(), QStringLiteral("map.getZoom() === %1").arg(zoom + 1)));
        window->window()->findChild<QPushButton *>(QStringLiteral("zoomOutButton"))->click();
        ASSERT_TRUE(waitForScript(*window->webView(), QStringLiteral("map.getZoom() === %1").arg(zoom)));
        window->segCtr()->clickSegment(2);
        ASSERT_TRUE(waitForScript(*window->webView(), QStringLiteral("map.getMapTypeId() === 'terrain'")));
        c.close(window);
        EXPECT_EQ(savedType(), kTerrainExpression);

        MapsWindowController next;
        EXPECT_EQ(next.segCtr()->selectedSegment(), 2);
        ASSERT_TRUE(waitForMap(*next.webView()));
        EXPECT_EQ(pageType(next.webView()), QStringLiteral("terrain"));
        photoMap.reset();
        mapstest::MapsTest::spinDeletions();
    }
    EXPECT_TRUE(addresses.addresses.isEmpty());
    EXPECT_TRUE(locations.answers.isEmpty());
}

// The photo map shows the markers and the search's centre, reports clicks,
// and once closed opens empty until markers are sent again.
TEST_F(MapWindowsTest, ThePhotoMapShowsMarkersUntilClosed)
{
    MapWindowsImplementation windows;
    PhotoMapRecorder recorder;
    EXPECT_FALSE(windows.photoMapExists());
    windows.setPhotoMapDelegate(&recorder);
    windows.setPhotoMapMarkers({MapMarker{QStringLiteral("a"), 10, 10, false}, MapMarker{QStringLiteral("b"), 20, 20, true}},
                               QStringLiteral("15"), QStringLiteral("15"));
    ASSERT_TRUE(windows.photoMapExists());
    windows.showPhotoMap();
    EXPECT_TRUE(windows.isPhotoMapVisible());
    MapsWindowController *map = windows.photoMapController();
    EXPECT_EQ(map->window()->title(), platform::localized("MapWindowTitle"));
    ASSERT_TRUE(waitForMap(*map->webView()));
    ASSERT_TRUE(waitForScript(*map->webView(), QStringLiteral("glimmoraMaps.markerCount() === 2")));
    EXPECT_TRUE(evaluate(*map->webView(), QStringLiteral("glimmoraMaps.hasSearchMarker()")).toBool());
    EXPECT_TRUE(waitForScript(*map->webView(), QStringLiteral(
        "Array.prototype.some.call(document.querySelectorAll('.leaflet-marker-icon'), function (i) { "
        "return i.title === %1; })").arg(scriptLiteral(platform::localized("BaseSearchPinText")))));
    ASSERT_TRUE(waitForScript(*map->webView(), QStringLiteral("document.querySelectorAll('.leaflet-tile-loaded').length > 0")));
    testsupport::spin(300);
    keepGrab(map->window(), QStringLiteral("photo-map"));
    windows.selectPhotoMapMarkers({0});
    ASSERT_TRUE(waitForScript(*map->webView(), QStringLiteral("glimmoraMaps.selectedMarkers().join(',') === '0'")));
    evaluate(*map->webView(), QStringLiteral("document.querySelectorAll('.leaflet-marker-icon')[1].dispatchEvent("
                                             "new MouseEvent('click', {bubbles: true})); true"));
    ASSERT_TRUE(testsupport::waitFor([&] { return !recorder.clicked.isEmpty(); }));
    EXPECT_EQ(recorder.clicked, (QList<qsizetype>{1}));

    map->window()->close();
    EXPECT_FALSE(windows.isPhotoMapVisible());
    windows.showPhotoMap();
    ASSERT_TRUE(waitForMap(*map->webView()));
    testsupport::spin(300);
    EXPECT_EQ(evaluate(*map->webView(), QStringLiteral("glimmoraMaps.markerCount()")).toInt(), 0);
    EXPECT_FALSE(evaluate(*map->webView(), QStringLiteral("glimmoraMaps.hasSearchMarker()")).toBool());
}

// The add-location sheet reports the placed pin as text, or null for both
// without one, and closes.
TEST_F(MapWindowsTest, TheAddLocationSheetReportsThePin)
{
    struct Case {
        const char *name;
        QString click; // where the page's own click handler places the pin, or none
        std::pair<QString, QString> answer;
    };
    const Case cases[] = {
        {"no pin", QString(), {QString(), QString()}},
        {"a pin", QStringLiteral("48.8566, 2.3522"), {QStringLiteral("48.8566"), QStringLiteral("2.3522")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MapWindowsImplementation windows;
        LocationDelegate delegate;
        QPointer<organise::AddLocationSheet> sheet = windows.openAddLocationSheet(&host, &delegate);
        ASSERT_TRUE(sheet);
        sheet->setMarkers({MapMarker{QStringLiteral("here"), 40, 40, true}});
        auto *controller = qobject_cast<AddLocationMapsWindowController *>(sheet->parent());
        ASSERT_TRUE(controller);
        QPointer<QWidget> window = controller->window();
        ASSERT_TRUE(waitForMap(*controller->webView()));
        ASSERT_TRUE(waitForScript(*controller->webView(), QStringLiteral("glimmoraMaps.markerCount() === 1")));
        if (!c.click.isNull())
            evaluate(*controller->webView(),
                     QStringLiteral("glimmoraMaps.leafletMap().fire('click', {latlng: L.latLng(%1)}); true").arg(c.click));
        window->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
        ASSERT_TRUE(testsupport::waitFor([&] { return !delegate.answers.isEmpty(); }));
        EXPECT_EQ(delegate.answers, (QList<std::pair<QString, QString>>{c.answer}));
        EXPECT_FALSE(window && window->isVisible());
        EXPECT_TRUE(mapstest::MapsTest::spinDeletionsUntil([&] { return sheet.isNull(); }));
    }
}

// Accepting the search sheet closes it at once; the window keeps being served
// while the geocoder takes its time, and the address comes when it comes. A
// delegate gone by then hears nothing.
TEST_F(MapWindowsTest, TheSearchSheetLooksUpTheAddressWithoutBlocking)
{
    for (bool delegateStays : {true, false}) {
        SCOPED_TRACE(delegateStays ? "the delegate stays" : "the delegate goes");
        MapWindowsImplementation windows;
        auto delegate = std::make_unique<AddressDelegate>();
        AddressDelegate *kept = delegate.get();
        QPointer<organise::SearchPlaceSheet> sheet = windows.openSearchPlaceSheet(&host, delegate.get());
        ASSERT_TRUE(sheet);
        auto *controller = qobject_cast<SearchMapsWindowController *>(sheet->parent());
        QPointer<QWidget> window = controller->window();
        ASSERT_TRUE(waitForMap(*controller->webView()));
        evaluate(*controller->webView(),
                 QStringLiteral("glimmoraMaps.leafletMap().fire('click', {latlng: L.latLng(48.8566, 2.3522)}); true"));

        if (delegateStays) {
            ASSERT_TRUE(waitForScript(*controller->webView(),
                                      QStringLiteral("document.querySelectorAll('.leaflet-tile-loaded').length > 0")));
            testsupport::spin(300);
            keepGrab(window, QStringLiteral("search-place-sheet"));
        }
        // Held until released: the click returns, and the loop turns, while
        // the geocoder has not answered.
        server.injectFault("/maps/geo", fakeflickr::Fault::delay(120000));
        window->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
        ASSERT_TRUE(testsupport::waitFor([&] { return !server.requestsFor("/maps/geo").empty(); }));
        EXPECT_FALSE(window && window->isVisible());
        // The main thread goes on while the answer is held.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        EXPECT_TRUE(testsupport::waitFor([&] { return ticks >= 5; }, 30000));
        EXPECT_TRUE(kept->addresses.isEmpty());
        if (!delegateStays)
            delegate.reset();
        server.releaseDelayedReplies();
        server.clearFaults();
        if (delegateStays) {
            ASSERT_TRUE(testsupport::waitFor([&] { return !kept->addresses.isEmpty(); }));
            EXPECT_EQ(kept->addresses, QStringList{QStringLiteral("Paris, France")});
        }
        EXPECT_TRUE(mapstest::MapsTest::spinDeletionsUntil([&] { return sheet.isNull(); }));
        server.clearLog();
    }
}

// The keys in the map windows, typed where the user clicked, on the map: in
// the sheets Escape cancels (nothing reported) and Return presses the
// default button; the photo map is a window of its own, which Escape leaves
// open and Ctrl+W closes.
TEST_F(MapWindowsTest, SheetsAnswerEscapeAndReturnThePhotoMapCtrlW)
{
    struct Case {
        const char *name;
        const char *window; // "search", "location" or "photos"
        int key;
        Qt::KeyboardModifiers modifiers;
        QString pressed;
        bool stillShown;
        int answers; // what the sheet's delegate heard
    };
    const Case cases[] = {
        {"search sheet, Escape", "search", Qt::Key_Escape, {}, "cancelButton", false, 0},
        {"search sheet, Return", "search", Qt::Key_Return, {}, "acceptButton", false, 1},
        {"location sheet, Escape", "location", Qt::Key_Escape, {}, "cancelButton", false, 0},
        {"location sheet, Return", "location", Qt::Key_Return, {}, "acceptButton", false, 1},
        {"photo map, Escape", "photos", Qt::Key_Escape, {}, "", true, 0},
        {"photo map, Ctrl+W", "photos", Qt::Key_W, Qt::ControlModifier, "", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MapWindowsImplementation windows;
        AddressDelegate addresses;
        LocationDelegate locations;
        MapWindowController *controller = nullptr;
        const QLatin1String which(c.window);
        if (which == QLatin1String("search")) {
            organise::SearchPlaceSheet *sheet = windows.openSearchPlaceSheet(&host, &addresses);
            controller = sheet ? qobject_cast<MapWindowController *>(sheet->parent()) : nullptr;
        } else if (which == QLatin1String("location")) {
            organise::AddLocationSheet *sheet = windows.openAddLocationSheet(&host, &locations);
            controller = sheet ? qobject_cast<MapWindowController *>(sheet->parent()) : nullptr;
        } else {
            windows.setPhotoMapMarkers({MapMarker{QStringLiteral("a"), 10, 10, false}}, QString(), QString());
            windows.showPhotoMap();
            controller = windows.photoMapController();
        }
        ASSERT_TRUE(controller);
        QPointer<QWidget> window = controller->window();
        ASSERT_TRUE(waitForMap(*controller->webView()));
        evaluate(*controller->webView(),
                 QStringLiteral("glimmoraMaps.leafletMap().fire('click', {latlng: L.latLng(48.8566, 2.3522)}); true"));
        controller->webView()->setFocus();
        QStringList pressed;
        QObject recorder;
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            QObject::connect(button, &QAbstractButton::clicked, &recorder,
                             [&pressed, button] { pressed.append(button->objectName()); });
        QWidget *target = window->focusWidget() ? window->focusWidget() : window.data();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers);
        QApplication::sendEvent(target, &release);
        const auto heard = [&] { return int(addresses.addresses.size() + locations.answers.size()); };
        if (!c.pressed.isEmpty()) {
            // The page hands back the keys it does not use.
            EXPECT_TRUE(testsupport::waitFor([&] { return !pressed.isEmpty(); }));
        } else {
            testsupport::spin(300);
        }
        EXPECT_EQ(pressed, c.pressed.isEmpty() ? QStringList() : QStringList{c.pressed});
        if (c.stillShown)
            EXPECT_TRUE(window && window->isVisible());
        else
            EXPECT_TRUE(testsupport::waitFor([&] { return !window || !window->isVisible(); }));
        if (c.answers) {
            EXPECT_TRUE(testsupport::waitFor([&] { return heard() == c.answers; }));
        }
        spinDeletions();
        EXPECT_EQ(heard(), c.answers);
    }
}

// Closing the window the search sheet belongs to while the geocoder takes its
// time ends the look-up with the sheet: it is one of the program's counted
// workers, its request is cancelled when the window goes, and the delegate
// hears nothing, then or when the reply would have come.
TEST_F(MapWindowsTest, ClosingTheWindowEndsTheLookUpWithIt)
{
    MapWindowsImplementation windows;
    AddressDelegate delegate;
    auto window = std::make_unique<QWidget>();
    window->resize(800, 600);
    window->show();
    QPointer<organise::SearchPlaceSheet> sheet = windows.openSearchPlaceSheet(window.get(), &delegate);
    ASSERT_TRUE(sheet);
    auto *controller = qobject_cast<SearchMapsWindowController *>(sheet->parent());
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitForMap(*controller->webView()));
    evaluate(*controller->webView(),
             QStringLiteral("glimmoraMaps.leafletMap().fire('click', {latlng: L.latLng(48.8566, 2.3522)}); true"));
    server.injectFault("/maps/geo", fakeflickr::Fault::delay(120000));
    const int workers = platform::runningWorkers();
    controller->window()->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return !server.requestsFor("/maps/geo").empty(); }));
    EXPECT_EQ(platform::runningWorkers(), workers + 1);

    window.reset();
    EXPECT_TRUE(sheet.isNull());
    // Its request ends at once, long before the reply is released.
    EXPECT_TRUE(testsupport::waitFor([&] { return platform::runningWorkers() == workers; }, 60000));
    server.releaseDelayedReplies();
    server.clearFaults();
    // A reply that still came would be delivered through the main thread's queue.
    testsupport::spin(300);
    platform::drainMainQueue();
    EXPECT_TRUE(delegate.addresses.isEmpty());
}

} // namespace
