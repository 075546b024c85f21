// The map view and its page: the templates and what goes into them, the
// fake service's tiles, calls made before the page is ready, data that must
// stay data, the bridge's one callback, and links that must not replace the
// map.
#include "client/ServiceAddresses.h"
#include "organise/maps/MapPage.h"
#include "platform/foundation/Localized.h"
#include "tests/maps/MapsFixture.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QSet>

using maps::GRVGoogleMapsView;
using organise::MapMarker;

namespace {

TEST(MapPage, TemplatesAreFilledAsDataInOnePass)
{
    struct Case {
        QString text;
        QStringList values;
        QString filled;
    };
    const Case cases[] = {
        {QStringLiteral("a(%@, %@)"), {QStringLiteral("1"), QStringLiteral("\"x\"")}, QStringLiteral("a(1, \"x\")")},
        {QStringLiteral("100%% %1 %@"), {QStringLiteral("%@")}, QStringLiteral("100% %1 %@")}, // a value is never filled again
        {QStringLiteral("%@%@%@"), {QStringLiteral("a")}, QStringLiteral("a")},
        {QStringLiteral("tail %"), {}, QStringLiteral("tail %")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(maps::fillTemplate(c.text, c.values), c.filled) << c.text.toStdString();

    struct TypeCase {
        QString saved;
        QString expression;
    };
    const TypeCase types[] = {
        {QStringLiteral("google.maps.MapTypeId.HYBRID"), QStringLiteral("google.maps.MapTypeId.HYBRID")},
        {QStringLiteral("google.maps.MapTypeId.SATELLITE"), QStringLiteral("google.maps.MapTypeId.SATELLITE")},
        {QStringLiteral("alert(1)"), maps::kTerrainExpression},
        {QStringLiteral("google.maps.MapTypeId.HYBRID);alert(1"), maps::kTerrainExpression},
        {QStringLiteral("google.maps.MapTypeId."), maps::kTerrainExpression},
        {QString(), maps::kTerrainExpression},
    };
    for (const TypeCase &c : types)
        EXPECT_EQ(maps::safeMapTypeExpression(c.saved), c.expression) << c.saved.toStdString();

    // Each mode's values in their order: language, then its pins and map type.
    const QString lang = QStringLiteral("\"") + platform::localized("MapLanguage") + QStringLiteral("\"");
    const QString hybrid = QStringLiteral("google.maps.MapTypeId.HYBRID");
    auto pin = [](const char *name) { return QStringLiteral("\"qrc:/images/%1.png\"").arg(QLatin1String(name)); };
    struct ModeCase {
        int mode;
        QString start;
    };
    const ModeCase modes[] = {
        {0, QStringLiteral("mode: 0, language: %1, mapType: %2, pins: {gold: %3, shadow: %4}")
                .arg(lang, hybrid, pin("pinGold"), pin("pinShadow"))},
        {1, QStringLiteral("mode: 1, language: %1, pins: {blue: %2, red: %3, gold: %4, shadow: %5}, mapType: %6")
                .arg(lang, pin("pinBlue"), pin("pinRed"), pin("pinGold"), pin("pinShadow"), hybrid)},
        {3, QStringLiteral("mode: 3, language: %1, pins: {blue: %2, gold: %3, shadow: %4}, mapType: %5")
                .arg(lang, pin("pinBlue"), pin("pinGold"), pin("pinShadow"), hybrid)},
    };
    for (const ModeCase &c : modes) {
        const QString page = maps::pageForMode(c.mode, platform::localized("MapLanguage"), hybrid);
        EXPECT_TRUE(page.contains(c.start)) << c.mode << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("height: 100%;"))) << c.mode;
        EXPECT_FALSE(page.contains(QStringLiteral("%@"))) << c.mode;
    }
    EXPECT_TRUE(maps::pageForMode(2, QStringLiteral("en"), hybrid).isEmpty());
    for (const char *name : {"pinGold", "pinRed", "pinBlue", "pinShadow"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)))) << name;
}

// Each map type draws a public source of its own (hybrid: imagery with its
// labels over it), each layer with the attribution its terms require, which
// the page's script carries; the sample service draws its own tiles per type
// in the map's language; a withheld type has no tiles and is not offered.
TEST(MapTiles, EachTypeDrawsItsOwnSourceWithItsAttribution)
{
    service::setBaseURL(QString());
    ASSERT_TRUE(service::baseURL().isEmpty());
    struct Case {
        QString type;
        QStringList hosts; // each layer's, bottom first
        QString attribution;
    };
    const Case cases[] = {
        {QStringLiteral("roadmap"), {QStringLiteral("https://tile.openstreetmap.org/")},
         QStringLiteral("© OpenStreetMap contributors")},
        {QStringLiteral("hybrid"),
         {QStringLiteral("https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/"),
          QStringLiteral("https://server.arcgisonline.com/ArcGIS/rest/services/Reference/World_Boundaries_and_Places/")},
         QStringLiteral("Tiles © Esri — Source: Esri, Maxar, Earthstar Geographics, and the GIS User Community")},
        {QStringLiteral("terrain"), {QStringLiteral("https://tile.opentopomap.org/")},
         QStringLiteral("Map data: © OpenStreetMap contributors, SRTM | Map style: © OpenTopoMap (CC-BY-SA)")},
    };
    const QString script = maps::tileScript(QStringLiteral("de"));
    QSet<QString> addresses;
    EXPECT_EQ(service::mapTypes(), (QStringList{"roadmap", "hybrid", "terrain"}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        EXPECT_TRUE(service::isMapTypeOffered(c.type));
        const QList<service::MapTileLayer> layers = service::mapTileLayers(c.type, QStringLiteral("de"));
        ASSERT_EQ(layers.size(), c.hosts.size());
        EXPECT_EQ(layers.front().attribution, c.attribution);
        for (qsizetype i = 0; i < layers.size(); ++i) {
            const service::MapTileLayer &layer = layers.at(i);
            EXPECT_TRUE(layer.url.startsWith(c.hosts.at(i))) << layer.url.toStdString();
            for (const char *place : {"{z}", "{x}", "{y}"})
                EXPECT_TRUE(layer.url.contains(QLatin1String(place))) << layer.url.toStdString();
            EXPECT_FALSE(layer.attribution.isEmpty());
            EXPECT_TRUE(layer.attributionLink.startsWith(QLatin1String("https://"))) << layer.attributionLink.toStdString();
            EXPECT_GE(layer.maxZoom, 17);
            addresses.insert(layer.url);
            EXPECT_TRUE(script.contains(layer.url)) << script.toStdString();
            EXPECT_TRUE(script.contains(layer.attribution)) << script.toStdString();
        }
    }
    EXPECT_EQ(addresses.size(), 4) << "every layer draws from an address of its own";

    // The sample service's tiles, per type.
    service::setBaseURL(QStringLiteral("http://127.0.0.1:1234"));
    for (const QString &type : service::mapTypes()) {
        SCOPED_TRACE(type.toStdString());
        const QList<service::MapTileLayer> layers = service::mapTileLayers(type, QStringLiteral("de"));
        ASSERT_EQ(layers.size(), 1);
        EXPECT_EQ(layers.front().url, QStringLiteral("http://127.0.0.1:1234/maptiles/%1/{z}/{x}/{y}.png?hl=de").arg(type));
        EXPECT_FALSE(layers.front().attribution.isEmpty());
    }
    // A withheld type has no tiles, with the sample service too.
    {
        const service::ScopedMapTypesWithheld withheld({QStringLiteral("hybrid")});
        EXPECT_FALSE(service::isMapTypeOffered(QStringLiteral("hybrid")));
        EXPECT_TRUE(service::mapTileLayers(QStringLiteral("hybrid"), QStringLiteral("de")).isEmpty());
        EXPECT_FALSE(maps::tileScript(QStringLiteral("de")).contains(QLatin1String("\"hybrid\"")));
        EXPECT_TRUE(maps::tileScript(QStringLiteral("de")).contains(QLatin1String("\"terrain\"")));
    }
    EXPECT_TRUE(service::isMapTypeOffered(QStringLiteral("hybrid")));
    service::setBaseURL(QString());
}

using MapViewTest = mapstest::MapsTest;

// Each mode loads its page, answers through the channel, and draws the
// fake's terrain tiles by default, asked for in the map's language.
TEST_F(MapViewTest, EachModeLoadsItsPageAndTheFakesTiles)
{
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        server.clearLog();
        auto view = makeView();
        delegate.loads = 0;
        view->setInitialMode(mode, QString());
        ASSERT_TRUE(waitForMap(*view));
        EXPECT_EQ(delegate.loads, 1);
        EXPECT_EQ(evaluate(*view, QStringLiteral("document.documentElement.lang")).toString(),
                  platform::localized("MapLanguage"));
        EXPECT_EQ(evaluate(*view, QStringLiteral("map.getMapTypeId()")).toString(), QStringLiteral("terrain"));
        // The channel object offers the two callbacks (each also under its
        // signature), QObject's deleteLater (which does nothing here) and the
        // channel script's own helpers.
        const QStringList offered =
            evaluate(*view, QStringLiteral("Object.keys(window.ObjC).filter(function (k) { return typeof "
                                           "window.ObjC[k] === 'function'; }).sort().join(',')"))
                .toString()
                .split(QLatin1Char(','));
        EXPECT_EQ(offered, (QStringList{"deleteLater", "deleteLater()", "markerCallback", "markerCallback(int)",
                                        "propertyUpdate", "signalEmitted", "testCallback", "testCallback()",
                                        "unwrapProperties", "unwrapQObject"}))
            << offered.join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(testsupport::waitFor([&] { return !server.requestsFor("/maptiles/*").empty(); }, 20000));
        for (const fakeflickr::LoggedRequest &r : server.requestsFor("/maptiles/*")) {
            EXPECT_EQ(r.path.rfind("/maptiles/terrain/", 0), 0u) << r.path;
            EXPECT_EQ(r.param("hl"), platform::localized("MapLanguage").toStdString()) << r.path;
            EXPECT_EQ(r.header("User-Agent").rfind("Glimmora", 0), 0u) << r.header("User-Agent");
        }
    }
}

TEST_F(MapViewTest, TheTerrainTilesAreDrawn)
{
    auto view = makeView();
    view->setInitialMode(1, QString());
    ASSERT_TRUE(waitForMap(*view));
    ASSERT_TRUE(waitForScript(*view, QStringLiteral(
        "Array.prototype.every.call(document.querySelectorAll('.leaflet-tile'), function (t) { return t.complete; }) "
        "&& document.querySelectorAll('.leaflet-tile-loaded').length > 0")));
    const QColor terrain = fakeflickr::MapTiles::colorOf("terrain");
    QImage grab;
    ASSERT_TRUE(testsupport::waitFor([&] {
        grab = view->grab().toImage();
        return grab.pixelColor(grab.width() / 3, grab.height() / 3) == terrain;
    }, 20000));
    keepGrab(view.get(), QStringLiteral("map-terrain"));
}

// Markers and a selection sent before the page was ready reach it once it is,
// the selection after the markers; titles arrive as they were, as text.
TEST_F(MapViewTest, EarlyCallsWaitAndTitlesStayText)
{
    auto view = makeView();
    view->setInitialMode(1, QStringLiteral("google.maps.MapTypeId.ROADMAP"));
    const QString quoted = QStringLiteral("say \"hi\" \\ bye\nand 'so' </script>");
    const QString markup = QStringLiteral("<img src=x onerror=\"ObjC.markerCallback(0)\">");
    view->selectMarkers({2});
    view->setMarkers({MapMarker{quoted, 48.85, 2.35, false}, MapMarker{markup, 48.86, 2.36, false},
                      MapMarker{QStringLiteral("third"), 48.87, 2.37, false}});
    view->setSearchMarker(QStringLiteral("48.8"), QStringLiteral("2.3"), QStringLiteral("centre"));
    EXPECT_FALSE(view->didLoadMap());
    ASSERT_TRUE(waitForMap(*view));
    EXPECT_EQ(evaluate(*view, QStringLiteral("map.getMapTypeId()")).toString(), QStringLiteral("roadmap"));
    EXPECT_EQ(evaluate(*view, QStringLiteral("glimmoraMaps.markerTitles()")).toStringList(),
              (QStringList{quoted, markup, QStringLiteral("third")}));
    EXPECT_TRUE(evaluate(*view, QStringLiteral("glimmoraMaps.hasSearchMarker()")).toBool());
    ASSERT_TRUE(waitForScript(*view, QStringLiteral("glimmoraMaps.selectedMarkers().join(',') === '2'")));

    // The markup title, shown when the pointer comes over its pin, is text:
    // no image element, nothing called.
    evaluate(*view, QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').forEach(function (pin) { "
                                   "if (pin.title === %1) pin.dispatchEvent(new MouseEvent('mouseover', "
                                   "{bubbles: true})); }); true")
                        .arg(maps::scriptLiteral(markup)));
    EXPECT_TRUE(waitForScript(*view, QStringLiteral(
        "Array.prototype.some.call(document.querySelectorAll('.leaflet-tooltip'), function (t) { "
        "return t.textContent === %1; })").arg(maps::scriptLiteral(markup))));
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.querySelectorAll('img[src=\"x\"]').length")).toInt(), 0);
    testsupport::spin(200);
    EXPECT_TRUE(delegate.clicked.isEmpty());

    // A new page drops what waited for the old one.
    view->setInitialMode(1, QString());
    view->setMarkers({MapMarker{QStringLiteral("kept"), 1, 2, true}});
    view->setInitialMode(1, QString());
    ASSERT_TRUE(waitForMap(*view));
    testsupport::spin(300);
    EXPECT_EQ(evaluate(*view, QStringLiteral("glimmoraMaps.markerCount()")).toInt(), 0);
}

// Every pin in view has its shadow under it: where the markers are first
// shown, after a zoom, and after the map has been dragged to markers that
// were far outside the view.
TEST_F(MapViewTest, PinsInViewHaveTheirShadowsAfterMoves)
{
    auto view = makeView();
    view->setInitialMode(1, QString());
    view->setMarkers({{QStringLiteral("Paris"), 48.8566, 2.3522, false},
                      {QStringLiteral("Berlin"), 52.52, 13.405, true},
                      {QStringLiteral("Rome"), 41.9028, 12.4964, false}});
    ASSERT_TRUE(waitForMap(*view));
    ASSERT_TRUE(waitForScript(*view, QStringLiteral("glimmoraMaps.markerCount() === 3")));
    // The shadow pictures' places on the screen against each pin in view:
    // a shadow's corner lies 14 pixels below its pin's (the pin's tip 33
    // pixels down, the shadow's 19).
    const QString shadowsUnderPins = QStringLiteral(
        "(function () {"
        " var view = document.getElementById('map').getBoundingClientRect();"
        " var pins = Array.prototype.map.call(document.querySelectorAll('.leaflet-marker-pane .glimmora-pin'),"
        "   function (pin) { return pin.getBoundingClientRect(); })"
        "  .filter(function (b) { return b.right > view.left && b.left < view.right"
        "   && b.bottom > view.top && b.top < view.bottom; });"
        " var box = document.querySelector('.leaflet-shadow-pane .leaflet-marker-shadow');"
        " if (!box || pins.length === 0) return false;"
        " var at = box.getBoundingClientRect();"
        " var shadows = getComputedStyle(box).backgroundPosition.split(', ').map(function (p) {"
        "   var xy = p.split(' ');"
        "   return [Math.round(at.left + parseFloat(xy[0])), Math.round(at.top + parseFloat(xy[1]))]; });"
        " return pins.every(function (b) { return shadows.some(function (s) {"
        "   return s[0] === Math.round(b.left) && s[1] === Math.round(b.top) + 14; }); });"
        "})()");
    EXPECT_TRUE(waitForScript(*view, shadowsUnderPins));
    // As a drag moves the map: by steps shorter than the view (a longer
    // one makes Leaflet set a new view instead).
    const QString panTo = QStringLiteral(
        "var m = glimmoraMaps.leafletMap();"
        " var d = m.latLngToContainerPoint([%1]).subtract(m.getSize().divideBy(2));"
        " var steps = Math.ceil(Math.max(Math.abs(d.x), Math.abs(d.y)) / 100);"
        " for (var i = 0; i < steps; ++i) m.panBy(d.divideBy(steps), {animate: false}); true");
    const QString moves[] = {
        QStringLiteral("map.setZoom(7); map.setCenter(new google.maps.LatLng(48.8566, 2.3522)); true"),
        panTo.arg(QStringLiteral("52.52, 13.405")),
        panTo.arg(QStringLiteral("41.9028, 12.4964")),
    };
    for (const QString &move : moves) {
        SCOPED_TRACE(move.toStdString());
        evaluate(*view, move);
        EXPECT_TRUE(waitForScript(*view, shadowsUnderPins));
    }
}

// The search map takes no markers but gives its pin's position; the photo
// map has no position; the page's map type comes back as an expression.
TEST_F(MapViewTest, ModesAndReads)
{
    auto view = makeView();
    view->setInitialMode(0, QStringLiteral("google.maps.MapTypeId.HYBRID"));
    ASSERT_TRUE(waitForMap(*view));
    view->setMarkers({MapMarker{QStringLiteral("a"), 1, 2, false}});
    view->selectMarkers({0});
    view->setSearchMarker(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("pin"));
    view->removeAllMarkers();
    testsupport::spin(300);
    EXPECT_EQ(evaluate(*view, QStringLiteral("glimmoraMaps.markerCount()")).toInt(), 0);
    EXPECT_FALSE(evaluate(*view, QStringLiteral("glimmoraMaps.hasSearchMarker()")).toBool());

    std::optional<QVariant> latitude;
    view->latitudeToSearchAt([&](const QVariant &v) { latitude = v; });
    ASSERT_TRUE(testsupport::waitFor([&] { return latitude.has_value(); }));
    EXPECT_FALSE(latitude->isValid()); // no pin yet
    evaluate(*view, QStringLiteral("glimmoraMaps.leafletMap().fire('click', {latlng: L.latLng(48.8566, 2.3522)}); true"));
    latitude.reset();
    std::optional<QVariant> longitude;
    view->latitudeToSearchAt([&](const QVariant &v) { latitude = v; });
    view->longitudeToSearchAt([&](const QVariant &v) { longitude = v; });
    ASSERT_TRUE(testsupport::waitFor([&] { return latitude && longitude; }));
    EXPECT_DOUBLE_EQ(latitude->toDouble(), 48.8566);
    EXPECT_DOUBLE_EQ(longitude->toDouble(), 2.3522);

    std::optional<QString> type;
    view->terrainType([&](const QString &t) { type = t; });
    ASSERT_TRUE(testsupport::waitFor([&] { return type.has_value(); }));
    EXPECT_EQ(*type, QStringLiteral("google.maps.MapTypeId.HYBRID"));

    view->setInitialMode(1, QString());
    ASSERT_TRUE(waitForMap(*view));
    evaluate(*view, QStringLiteral("glimmoraMaps.leafletMap().fire('click', {latlng: L.latLng(1, 2)}); true"));
    latitude.reset();
    view->latitudeToSearchAt([&](const QVariant &v) { latitude = v; });
    ASSERT_TRUE(testsupport::waitFor([&] { return latitude.has_value(); }));
    EXPECT_FALSE(latitude->isValid());
}

// A click on a marker reaches the delegate with its index; the page naming
// an index beyond the markers sent reaches nothing.
TEST_F(MapViewTest, MarkerClicksReachTheDelegate)
{
    auto view = makeView();
    view->setInitialMode(1, QString());
    ASSERT_TRUE(waitForMap(*view));
    view->setMarkers({MapMarker{QStringLiteral("a"), 10, 10, false}, MapMarker{QStringLiteral("b"), 20, 20, false},
                      MapMarker{QStringLiteral("c"), 30, 30, false}});
    ASSERT_TRUE(waitForScript(*view, QStringLiteral("glimmoraMaps.markerCount() === 3")));
    evaluate(*view, QStringLiteral("document.querySelectorAll('.leaflet-marker-icon')[2].dispatchEvent("
                                   "new MouseEvent('click', {bubbles: true})); true"));
    ASSERT_TRUE(testsupport::waitFor([&] { return !delegate.clicked.isEmpty(); }));
    EXPECT_EQ(delegate.clicked, (QList<qsizetype>{2}));

    evaluate(*view, QStringLiteral("ObjC.markerCallback(99); ObjC.markerCallback(-1); ObjC.markerCallback(1); true"));
    ASSERT_TRUE(testsupport::waitFor([&] { return delegate.clicked.size() == 2; }));
    EXPECT_EQ(delegate.clicked, (QList<qsizetype>{2, 1}));

    // The page cannot delete the bridge.
    evaluate(*view, QStringLiteral("ObjC.deleteLater(); true"));
    testsupport::spin(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    evaluate(*view, QStringLiteral("ObjC.markerCallback(0); true"));
    ASSERT_TRUE(testsupport::waitFor([&] { return delegate.clicked.size() == 3; }));
    EXPECT_EQ(delegate.clicked.last(), 0);
}

// Links, to a new window or in the map's own frame, open in the browser and
// the view keeps its map.
TEST_F(MapViewTest, LinksOpenOutsideAndTheMapStays)
{
    auto view = makeView();
    view->setInitialMode(1, QString());
    ASSERT_TRUE(waitForMap(*view));
    const QString base = QString::fromStdString(server.baseUrl());
    struct Case {
        const char *name;
        QString target;
        QString address;
    };
    const Case cases[] = {
        {"a new window", QStringLiteral("_blank"), base + QStringLiteral("/elsewhere")},
        {"the map's own frame", QStringLiteral("_self"), base + QStringLiteral("/away")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // A link over the map's top-left corner, clicked as the user does.
        evaluate(*view, QStringLiteral("var a = document.createElement('a'); a.href = %1; a.target = %2; "
                                       "a.textContent = 'link'; a.style.cssText = 'position: fixed; left: 0; top: 0; "
                                       "width: 120px; height: 80px; z-index: 100000; display: block; background: red'; "
                                       "document.body.appendChild(a); true")
                            .arg(maps::scriptLiteral(c.address), maps::scriptLiteral(c.target)));
        // The widget that takes the view's input: the end of its focus proxies.
        QWidget *target = view.get();
        while (target->focusProxy())
            target = target->focusProxy();
        const QPointF at(40, 30);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        ASSERT_TRUE(testsupport::waitFor([&] { return !opened.isEmpty(); }));
        EXPECT_EQ(opened, (QList<QUrl>{QUrl(c.address)}));
        testsupport::spin(200);
        EXPECT_EQ(evaluate(*view, QStringLiteral("typeof glimmoraMaps")).toString(), QStringLiteral("object"));
        EXPECT_TRUE(server.requestsFor("/away").empty());
        EXPECT_TRUE(server.requestsFor("/elsewhere").empty());
    }
}

} // namespace
