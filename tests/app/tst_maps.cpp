// The photo map as the signed-in window drives it, through a recording set
// of map windows: which photos become markers, the centre of a place search,
// what a marker click selects, and when the map follows lists and selections.
#include "tests/app/AppFixture.h"
#include "tests/organise/RecordingMapWindows.h"

#include "organise/PastSearch.h"
#include "platform/ui/ImageBrowserView.h"

#include <cmath>

using namespace apptest;

namespace {

bool placed(const browser::Photo &photo)
{
    return photo->latitude().toDouble() != 0 || photo->longitude().toDouble() != 0;
}

organise::MapMarker markerOf(const browser::Photo &photo, bool selected)
{
    return {photo->title(), photo->latitude().toDouble(), photo->longitude().toDouble(), selected};
}

} // namespace

class Maps : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Every placed photo a few hundred metres apart around the first, and
        // a saved search around that one finds them all.
        std::const_pointer_cast<fakeflickr::PhotoLibrary>(library)->edit([this](fakeflickr::PhotoLibrary &lib) {
            int n = 0;
            for (auto &photo : lib.photos()) {
                if (photo.latitude == "0")
                    continue;
                if (n == 0) {
                    latitude = QString::fromStdString(photo.latitude);
                    longitude = QString::fromStdString(photo.longitude);
                }
                photo.latitude = QString::number(latitude.toDouble() + 0.001 * n, 'f', 6).toStdString();
                photo.longitude = QString::number(longitude.toDouble() + 0.001 * n, 'f', 6).toStdString();
                ++n;
            }
        });
    }

    void launchWithPlaceSearch()
    {
        ASSERT_FALSE(latitude.isEmpty());
        platform::UserDefaults::standard().setObject(
            QVariantList{QVariantMap{{"text", ""},
                                     {"date", QDateTime::currentDateTime()},
                                     {"safeSearch", 3},
                                     {"contentType", 7},
                                     {"license", "9"},
                                     {"media", "all"},
                                     {"kindDate", 0},
                                     {"geoSortMode", 2},
                                     {"locationName", "Somewhere"},
                                     {"latitude", latitude},
                                     {"longitude", longitude}}},
            QStringLiteral("searches"));
        signedInLaunch();
        ASSERT_EQ(controller->currentSearches().size(), 1);
        search = controller->currentSearches().first();
    }

    qsizetype searchRow() const { return controller->tableView()->rowForItem(QVariant::fromValue(search)); }

    // The placed photos the browser shows, in order.
    browser::Photos placedShown() const
    {
        browser::Photos found;
        for (const auto &photo : browser()->allImages())
            if (placed(photo))
                found.append(photo);
        return found;
    }

    organise::MapMarkers markersOf(const browser::Photos &photos, const browser::Photos &selected) const
    {
        organise::MapMarkers markers;
        for (const auto &photo : photos)
            markers.append(markerOf(photo, selected.contains(photo)));
        return markers;
    }

    organisetest::RecordingMapWindows maps;
    QString latitude, longitude;
    std::shared_ptr<PastSearch> search;
};

// A saved search's map: centred on its place, with the markers of the placed
// photos shown when the search is the row shown, and none otherwise. Photos
// without a place (the service's "0", "0") get no marker.
TEST_F(Maps, ASearchsMapIsCentredOnItsPlaceWithMarkersOnlyWhenShown)
{
    launchWithPlaceSearch();
    struct Case {
        const char *name;
        bool searchShown;
    };
    for (const Case &c : {Case{"another row shown", false}, Case{"the search shown", true}}) {
        SCOPED_TRACE(c.name);
        maps.photoMapMarkers = {{QStringLiteral("stale"), 1, 2, false}};
        if (c.searchShown)
            ASSERT_TRUE(showRowAt(searchRow()));
        else
            ASSERT_TRUE(showRow(MainController::MostRecent));
        const browser::Photos all = browser()->allImages();
        ASSERT_FALSE(placedShown().isEmpty());
        if (c.searchShown) {
            // One of the shown photos selected: its marker says so.
            browser()->browserView()->setSelectionIndexes({all.indexOf(placedShown().last())}, false);
        } else {
            ASSERT_NE(placedShown().size(), all.size()) << "the list should hold photos without a place";
        }
        controller->showMapForSearch(search);
        EXPECT_TRUE(maps.isPhotoMapVisible());
        EXPECT_EQ(maps.photoMapDelegate.get(), controller.get());
        EXPECT_EQ(maps.searchPin, std::pair(latitude, longitude));
        if (c.searchShown)
            EXPECT_EQ(maps.photoMapMarkers, markersOf(placedShown(), {placedShown().last()}));
        else
            EXPECT_TRUE(maps.photoMapMarkers.isEmpty());
        maps.photoMap->hide();
    }
}

// The map of the selected photos numbers its markers among them: a click on
// a marker selects the very photo it stands for, wherever the browser shows
// it; a marker index the map never had does nothing.
TEST_F(Maps, AClickOnAMarkerOfTheSelectedPhotosSelectsThatPhoto)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    const browser::Photos all = browser()->allImages();
    const browser::Photos placedPhotos = placedShown();
    ASSERT_GE(placedPhotos.size(), 4);
    // The third and fourth placed photos, and one without a place.
    qsizetype unplaced = -1;
    for (qsizetype i = 0; i < all.size() && unplaced < 0; ++i)
        if (!placed(all[i]))
            unplaced = i;
    ASSERT_GE(unplaced, 0);
    const QList<qsizetype> chosen{all.indexOf(placedPhotos[2]), unplaced, all.indexOf(placedPhotos[3])};
    browser()->browserView()->setSelectionIndexes(chosen, false);

    controller->showMapForSelectedItem(true);
    EXPECT_TRUE(maps.isPhotoMapVisible());
    EXPECT_EQ(maps.searchPin, std::pair(QString(), QString()));
    ASSERT_EQ(maps.photoMapMarkers, markersOf({placedPhotos[2], placedPhotos[3]}, all));
    ASSERT_TRUE(maps.photoMapDelegate);

    for (qsizetype outside : {qsizetype(2), qsizetype(-1), qsizetype(99)}) {
        maps.photoMapDelegate->mapSelectedMarkerWithIndex(outside);
        EXPECT_EQ(browser()->selectedPhotos().size(), 3) << outside;
    }
    maps.photoMapDelegate->mapSelectedMarkerWithIndex(1);
    EXPECT_EQ(browser()->selectedPhotos(), browser::Photos{placedPhotos[3]});
    // The shown map follows that selection: its one marker is that photo's.
    EXPECT_EQ(maps.photoMapMarkers, markersOf({placedPhotos[3]}, {placedPhotos[3]}));
    maps.photoMapDelegate->mapSelectedMarkerWithIndex(0);
    EXPECT_EQ(browser()->selectedPhotos(), browser::Photos{placedPhotos[3]});
}

// A list that arrives refreshes the map only while it is shown; running a
// row clears its markers whenever it exists; quitting writes its map type
// only once it was made.
TEST_F(Maps, TheShownMapFollowsListsAndTheQuitKeepsItsType)
{
    launchWithPlaceSearch();
    controller->applicationWillTerminate();
    EXPECT_EQ(maps.mapTypeWrites, 0);
    EXPECT_FALSE(maps.photoMapExists());

    ASSERT_TRUE(showRow(MainController::MostRecent));
    controller->showMapForSelectedItem(true);
    ASSERT_TRUE(maps.isPhotoMapVisible());
    struct Case {
        const char *name;
        bool shown;
    };
    for (const Case &c : {Case{"map hidden", false}, Case{"map shown", true}}) {
        SCOPED_TRACE(c.name);
        if (c.shown)
            maps.showPhotoMap();
        else
            maps.photoMap->hide();
        maps.photoMapMarkers = {{QStringLiteral("before"), 1, 2, false}};
        maps.searchPin = {QStringLiteral("1"), QStringLiteral("2")};
        const qsizetype row = c.shown ? searchRow() : controller->rowOfKey(MainController::Interesting);
        controller->tableView()->selectRowIndexes({row}, false);
        // Running the row cleared the markers at once.
        EXPECT_TRUE(maps.photoMapMarkers.isEmpty());
        EXPECT_EQ(maps.searchPin, std::pair(QString(), QString()));
        ASSERT_TRUE(waitFor([this] { return browser() && !browser()->allImages().isEmpty(); }, 30000));
        if (c.shown) {
            ASSERT_TRUE(waitFor([this] { return !maps.photoMapMarkers.isEmpty(); }, 30000));
            EXPECT_EQ(maps.photoMapMarkers, markersOf(placedShown(), {}));
            EXPECT_EQ(maps.searchPin, std::pair(latitude, longitude));
        } else {
            testsupport::spin(200);
            EXPECT_TRUE(maps.photoMapMarkers.isEmpty());
            EXPECT_EQ(maps.searchPin, std::pair(QString(), QString()));
        }
    }
    controller->applicationWillTerminate();
    EXPECT_EQ(maps.mapTypeWrites, 1);
}

// While the map is shown, a new selection in a place search moves the
// selection among its markers; elsewhere the markers become the selected
// placed photos. A hidden map is left alone.
TEST_F(Maps, TheShownMapFollowsTheSelection)
{
    launchWithPlaceSearch();
    struct Case {
        const char *name;
        bool placeSearch;
        bool shown;
    };
    const Case cases[] = {
        {"place search", true, true},
        {"recent photos", false, true},
        {"recent photos, map hidden", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.placeSearch)
            ASSERT_TRUE(showRowAt(searchRow()));
        else
            ASSERT_TRUE(showRow(MainController::MostRecent));
        controller->showMapForSelectedItem(true);
        if (!c.shown)
            maps.photoMap->hide();
        const organise::MapMarkers sent = maps.photoMapMarkers;
        maps.selected.clear();
        const browser::Photos all = browser()->allImages();
        const browser::Photos placedPhotos = placedShown();
        ASSERT_GE(placedPhotos.size(), 3);
        // Selected in this order: the third placed photo, then the first.
        browser()->browserView()->setSelectionIndexes({all.indexOf(placedPhotos[2]), all.indexOf(placedPhotos[0])},
                                                      false);
        const browser::Photos selected = browser()->selectedPhotos();
        if (!c.shown) {
            EXPECT_EQ(maps.photoMapMarkers, sent);
            EXPECT_TRUE(maps.selected.isEmpty());
        } else if (c.placeSearch) {
            EXPECT_EQ(maps.photoMapMarkers, sent);
            QList<qsizetype> expected;
            for (const auto &photo : selected)
                expected.append(placedPhotos.indexOf(photo));
            EXPECT_EQ(maps.selected, expected);
        } else {
            EXPECT_EQ(maps.photoMapMarkers, markersOf(selected, selected));
            EXPECT_EQ(maps.searchPin, std::pair(QString(), QString()));
        }
        maps.showPhotoMap();
    }
}
