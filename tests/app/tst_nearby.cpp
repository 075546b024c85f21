// "Nearby" in the signed-in window, with positions replayed from NMEA files
// of the tests' own through the location source: the fix it waits for, the
// search around it, the hour it is kept, and what the user sees when there is
// no fix or location is switched off.
#include "tests/app/AppFixture.h"
#include "tests/organise/RecordingMapWindows.h"
#include "tests/platform_system/NmeaReplay.h"

#include "platform/system/LocationSource.h"
#include "platform/ui/Controls.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

using namespace apptest;
using platform::location::LocationSource;

namespace {

// Where the fake's first placed photo was taken: its neighbours are found.
locationtest::Fix firstPlace(const fakeflickr::PhotoLibrary &library)
{
    const auto lock = library.readLock();
    for (const auto &photo : library.photos())
        if (photo.latitude != "0")
            return {std::atof(photo.latitude.c_str()), std::atof(photo.longitude.c_str())};
    return {0, 0};
}

} // namespace

class Nearby : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        nmea = dir.filePath(QStringLiteral("position.nmea"));
        m_previousMaker = LocationSource::setSourceMakerForTesting([this]() -> QGeoPositionInfoSource * {
            if (refusing)
                return new locationtest::RefusingSource;
            return locationtest::replaySource(nmea);
        });
        place = firstPlace(*library);
        ASSERT_NE(place.latitude, 0);
    }
    void TearDown() override
    {
        LibraryFixture::TearDown();
        LocationSource::setSourceMakerForTesting(m_previousMaker);
    }

    // Signed in over a source replaying `fixes` (`spacing` seconds apart),
    // which stops waiting `waitMs` after the last update.
    void launchWith(const std::vector<locationtest::Fix> &fixes, int spacing = 1, int waitMs = 1500)
    {
        ASSERT_TRUE(locationtest::writeNmeaFile(nmea, fixes, spacing));
        signedInLaunch();
        ASSERT_TRUE(controller->locationSource());
        controller->locationSource()->setWaitTimeout(std::chrono::milliseconds(waitMs), std::chrono::milliseconds(waitMs));
        // The launch's own requests answered: the busy indicator is Nearby's alone.
        ASSERT_TRUE(waitFor([this] { return controller->progressController()->count() == 0; }, 30000));
    }

    void selectNearby()
    {
        GRVOutlineView *list = controller->tableView();
        if (list->selectedRow() == controller->rowOfKey(MainController::Nearby))
            list->selectRowIndexes({controller->rowOfKey(MainController::MostRecent)}, false);
        list->selectRowIndexes({controller->rowOfKey(MainController::Nearby)}, false);
    }

    // The searches by place the fake received.
    std::vector<fakeflickr::LoggedRequest> placeSearches() const
    {
        std::vector<fakeflickr::LoggedRequest> found;
        for (const auto &request : server.requestsFor("flickr.photos.search"))
            if (!request.param("lat").empty())
                found.push_back(request);
        return found;
    }

    organisetest::RecordingMapWindows maps;
    QTemporaryDir dir;
    QString nmea;
    bool refusing = false;
    locationtest::Fix place{};

private:
    LocationSource::SourceMaker m_previousMaker;
};

// The first fix after launch is not used; the second is, searched around
// with the service's place parameters. A second selection while the fix is
// awaited asks for nothing; within the hour the same place is searched at
// once, and after the hourly reset a new fix is asked for.
TEST_F(Nearby, SearchesAroundTheSecondFixAndKeepsItForAnHour)
{
    const locationtest::Fix stale{place.latitude + 1.0, place.longitude + 1.0};
    launchWith({stale, place}, 3, 6000);
    ASSERT_NE(controller->rowOfKey(MainController::Nearby), -1);
    EXPECT_FALSE(controller->locationKnown());

    selectNearby();
    EXPECT_EQ(controller->currentLatitude(), MainController::kAwaitingLocation);
    EXPECT_TRUE(controller->locationSource()->isUpdating());
    // No position yet: its map has no centre.
    controller->showMapForNearby();
    EXPECT_EQ(maps.searchPin, std::pair(QString(), QString()));
    maps.photoMap->hide();
    // Selected again while waiting: nothing more is asked.
    selectNearby();
    EXPECT_EQ(controller->currentLatitude(), MainController::kAwaitingLocation);
    EXPECT_TRUE(placeSearches().empty());

    ASSERT_TRUE(waitFor([this] { return !placeSearches().empty(); }, 30000));
    ASSERT_EQ(placeSearches().size(), 1u);
    const fakeflickr::LoggedRequest search = placeSearches().front();
    const QString lat = QString::fromStdString(search.param("lat"));
    const QString lon = QString::fromStdString(search.param("lon"));
    // "%f": six decimals, the C locale's point.
    const QRegularExpression sixDecimals(QStringLiteral("^-?\\d+\\.\\d{6}$"));
    EXPECT_TRUE(sixDecimals.match(lat).hasMatch()) << lat.toStdString();
    EXPECT_TRUE(sixDecimals.match(lon).hasMatch()) << lon.toStdString();
    EXPECT_NEAR(lat.toDouble(), place.latitude, 1e-4);
    EXPECT_NEAR(lon.toDouble(), place.longitude, 1e-4);
    EXPECT_EQ(search.param("radius"), "15");
    EXPECT_EQ(search.param("accuracy"), "1");
    EXPECT_EQ(search.param("sort"), "");
    EXPECT_FALSE(controller->locationSource()->isUpdating());
    ASSERT_TRUE(waitFor([this] { return browser() && !browser()->allImages().isEmpty(); }, 30000));
    EXPECT_TRUE(controller->locationKnown());

    // Its map: the placed photos found, centred on the position searched.
    controller->showMapForNearby();
    EXPECT_TRUE(maps.isPhotoMapVisible());
    EXPECT_EQ(maps.searchPin, std::pair(lat, lon));
    organise::MapMarkers expected;
    for (const auto &photo : browser()->allImages())
        expected.append({photo->title(), photo->latitude().toDouble(), photo->longitude().toDouble(), false});
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(maps.photoMapMarkers, expected);
    maps.photoMap->hide();

    // Within the hour: the same place at once, no new fix.
    QTimer *reset = controller->locationResetTimer();
    EXPECT_TRUE(reset->isActive());
    EXPECT_TRUE(reset->isSingleShot());
    EXPECT_EQ(reset->interval(), 3600 * 1000);
    selectNearby();
    EXPECT_FALSE(controller->locationSource()->isUpdating());
    EXPECT_NEAR(controller->currentLatitude(), place.latitude, 1e-4);
    ASSERT_TRUE(waitFor([this] { return browser() && !browser()->allImages().isEmpty(); }, 30000));

    // The hour is over (the timer fired by hand): a new fix is asked for.
    reset->start(0);
    ASSERT_TRUE(waitFor([this] { return controller->currentLatitude() == MainController::kUnknownLocation; }));
    selectNearby();
    EXPECT_EQ(controller->currentLatitude(), MainController::kAwaitingLocation);
    EXPECT_TRUE(controller->locationSource()->isUpdating());
}

// A source that gives no fix fails: the alert, the text under the browser,
// the busy indicator gone, and the next selection asks again. One that gives
// a single fix (a desktop that does not move) is searched around once the
// wait for a later one ends. Neither is waited on for good.
TEST_F(Nearby, ASilentOrStillSourceEndsInAFailureOrTheSearch)
{
    struct Case {
        const char *name;
        bool oneFix;
    };
    for (const Case &c : {Case{"no fix", false}, Case{"one fix", true}}) {
        SCOPED_TRACE(c.name);
        // A first launch each time.
        controller.reset();
        resetDefaults();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        server.clearLog();
        launchWith(c.oneFix ? std::vector<locationtest::Fix>{place} : std::vector<locationtest::Fix>{});
        selectNearby();
        ASSERT_TRUE(waitFor([this] { return !controller->locationSource()->isUpdating(); }, 30000));
        if (c.oneFix) {
            ASSERT_TRUE(waitFor([this] { return !placeSearches().empty(); }, 30000));
            EXPECT_NEAR(QString::fromStdString(placeSearches().front().param("lat")).toDouble(), place.latitude, 1e-4);
            EXPECT_FALSE(controller->locationAlert());
            continue;
        }
        QMessageBox *alert = controller->locationAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->objectName(), QStringLiteral("noLocationAlert"));
        EXPECT_EQ(alert->text(), platform::localized("NoLocTitle"));
        EXPECT_EQ(controller->imagesShownTF()->stringValue(), platform::localized("NoLocationFound"));
        EXPECT_EQ(controller->currentLatitude(), MainController::kUnknownLocation);
        EXPECT_EQ(controller->progressController()->count(), 0);
        EXPECT_TRUE(placeSearches().empty());
        QPointer<QMessageBox> ended = alert;
        alert->buttons().first()->click();
        ASSERT_TRUE(waitFor([&] { return !ended || !ended->isVisible(); }));
        selectNearby();
        EXPECT_EQ(controller->currentLatitude(), MainController::kAwaitingLocation);
        EXPECT_TRUE(controller->locationSource()->isUpdating());
    }
}

// Location switched off: the sheet says so and offers the desktop's location
// settings where it has them; nothing is searched, and once the settings were
// opened the next selection asks the source again.
TEST_F(Nearby, SwitchedOffShowsTheSheetAndSendsNothing)
{
    refusing = true;
    // A settings program of the test's own on the PATH.
    const QString marker = dir.filePath(QStringLiteral("settings-opened"));
    ASSERT_TRUE(locationtest::writeSettingsProgram(dir.path(), marker));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toLocal8Bit() + ":" + oldPath);
    launchWith({});
    auto *refused = static_cast<locationtest::RefusingSource *>(controller->locationSource()->source());

    selectNearby();
    QMessageBox *sheet = controller->locationAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("locationServicesOffSheet"));
    EXPECT_EQ(sheet->text(), platform::localized("LocSerNotEn"));
    EXPECT_EQ(controller->currentLatitude(), MainController::kUnknownLocation);
    EXPECT_EQ(controller->progressController()->count(), 0);
    QStringList buttons;
    QAbstractButton *open = nullptr;
    for (QAbstractButton *button : sheet->buttons()) {
        buttons << button->text();
        if (button->text() == platform::localized("OpenSysPref"))
            open = button;
    }
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{platform::localized("Cancel"), platform::localized("OpenSysPref")}));
    // Selected again, still off: the source is not asked again.
    selectNearby();
    EXPECT_EQ(refused->starts, 1);
    ASSERT_TRUE(open);
    QPointer<QMessageBox> ended = sheet;
    open->click();
    qputenv("PATH", oldPath);
    ASSERT_TRUE(waitFor([&] { return QFile(marker).size() > 0; }, 10000));
    ASSERT_TRUE(waitFor([&] { return !ended || !ended->isVisible(); }));
    selectNearby();
    EXPECT_EQ(refused->starts, 2);
    testsupport::spin(300);
    EXPECT_TRUE(placeSearches().empty());
}

// Without a location source there is no "Nearby" row.
TEST_F(Nearby, NoSourceNoRow)
{
    LocationSource::setSourceMakerForTesting([] { return nullptr; });
    signedInLaunch();
    EXPECT_FALSE(controller->locationAvailable());
    EXPECT_EQ(controller->rowOfKey(MainController::Nearby), -1);
    EXPECT_NE(controller->rowOfKey(MainController::MostRecent), -1);
}
