// The maps' web engine never takes the program down: a map window whose
// engine cannot start (here, really: this runs as root) says why, and the
// program goes on; a page that stops, or never becomes ready, is said too,
// within a bound; a page loaded over a ready one becomes ready again.
#include "organise/maps/MapPage.h"
#include "organise/maps/MapWindowControllers.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/Sheets.h"
#include "tests/maps/MapsFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>
#include <optional>
#include <unistd.h>

using namespace maps;
using organise::MapMarker;

namespace {

QString mapsText(const char *key, const QStringList &arguments = {})
{
    return platform::localized(platform::StringTable{QStringLiteral("Maps")}, QString::fromUtf8(key), arguments);
}

// Sets (or, with a null value, removes) an environment variable for a scope.
class EnvironmentChange {
public:
    EnvironmentChange(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentChange()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentChange(const EnvironmentChange &) = delete;
    EnvironmentChange &operator=(const EnvironmentChange &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

class AddressDelegate : public organise::SearchPlaceSheetDelegate {
public:
    void searchMapsControllerDidReturnAddress(organise::SearchPlaceSheet *, const QString &address) override
    {
        addresses.append(address);
    }
    QStringList addresses;
};

class LocationDelegate : public organise::AddLocationSheetDelegate {
public:
    void addLocationControllerReturnedLatitude(organise::AddLocationSheet *, const QString &latitude,
                                               const QString &longitude) override
    {
        answers.append({latitude, longitude});
    }
    QList<std::pair<QString, QString>> answers;
};

// Refuses the map library's script, so that the page never becomes ready.
class WithoutLeaflet : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.requestUrl().path().endsWith(QLatin1String("leaflet.min.js")))
            info.block(true);
    }
};

class MapEngineTest : public mapstest::MapsTest {
protected:
    void SetUp() override
    {
        mapstest::MapsTest::SetUp();
        host.resize(800, 600);
        host.show();
    }

    // What a shown map view says instead of its map, and that it holds no
    // engine.
    static void expectSays(GRVGoogleMapsView *view, const QString &text)
    {
        ASSERT_TRUE(view);
        EXPECT_EQ(view->unavailableText(), text);
        EXPECT_EQ(view->engineView(), nullptr);
        EXPECT_EQ(view->window()->findChild<QWebEngineView *>(), nullptr);
        auto *label = view->findChild<QLabel *>(QStringLiteral("mapUnavailable"));
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->isVisibleTo(view->window()));
        EXPECT_EQ(label->text(), text);
    }

    QWidget host;
};

// Each way the engine cannot start, made real in this process (it runs as
// root; the helper program and the resources are looked for where a
// variable says): the two sheets and the photo map open, say why, and answer
// as a map without a pin does; the program goes on. Before, the engine ended
// the process at the first map.
TEST_F(MapEngineTest, TheMapWindowsSayWhyWhenTheEngineCannotStart)
{
    QTemporaryDir empty;
    struct Case {
        const char *name;
        const char *variable;
        QByteArray value; // null: removed
        QString says;
    };
    const Case cases[] = {
        {"as root, the sandbox on", "QTWEBENGINE_DISABLE_SANDBOX", QByteArray(), mapsText("MapsRefusedAsRoot")},
        {"no helper program", "QTWEBENGINEPROCESS_PATH", QFile::encodeName(empty.filePath("QtWebEngineProcess")),
         mapsText("MapsEngineMissing", {QStringLiteral("QtWebEngineProcess")})},
        {"no resources", "QTWEBENGINE_RESOURCES_PATH", QFile::encodeName(empty.path()),
         mapsText("MapsEngineMissing", {QStringLiteral("qtwebengine_resources.pak")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (QByteArrayView(c.variable) == "QTWEBENGINE_DISABLE_SANDBOX" && ::geteuid() != 0)
            continue; // only root is refused
        ASSERT_TRUE(c.says.contains(u' ')) << "the maps' texts are missing: " << c.says.toStdString();
        EnvironmentChange change(c.variable, c.value);
        MapWindowsImplementation windows;

        AddressDelegate addresses;
        QPointer<organise::SearchPlaceSheet> search = windows.openSearchPlaceSheet(&host, &addresses);
        ASSERT_TRUE(search);
        auto *searchController = qobject_cast<SearchMapsWindowController *>(search->parent());
        ASSERT_TRUE(searchController);
        EXPECT_TRUE(searchController->window()->isVisible());
        expectSays(searchController->webView(), c.says);
        searchController->window()->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
        ASSERT_TRUE(testsupport::waitFor([&] { return !addresses.addresses.isEmpty(); }));
        EXPECT_EQ(addresses.addresses, QStringList{QString()});
        EXPECT_TRUE(spinDeletionsUntil([&] { return search.isNull(); }));

        LocationDelegate locations;
        QPointer<organise::AddLocationSheet> location = windows.openAddLocationSheet(&host, &locations);
        ASSERT_TRUE(location);
        location->setMarkers({MapMarker{QStringLiteral("here"), 40, 40, true}});
        auto *locationController = qobject_cast<AddLocationMapsWindowController *>(location->parent());
        ASSERT_TRUE(locationController);
        expectSays(locationController->webView(), c.says);
        QPointer<QWidget> locationWindow = locationController->window();
        locationWindow->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
        EXPECT_TRUE(spinDeletionsUntil([&] { return location.isNull(); }));
        EXPECT_TRUE(locations.answers.isEmpty()); // nothing to report, as before a page is there

        windows.setPhotoMapMarkers({MapMarker{QStringLiteral("a"), 10, 10, false}}, QStringLiteral("1"),
                                   QStringLiteral("2"));
        windows.selectPhotoMapMarkers({0});
        windows.showPhotoMap();
        ASSERT_TRUE(windows.isPhotoMapVisible());
        expectSays(windows.photoMapController()->webView(), c.says);
        windows.sharedPhotoMap()->close();
        spinDeletions();
        EXPECT_FALSE(windows.isPhotoMapVisible());
        expectSays(windows.photoMapController()->webView(), c.says);
    }
}

// The page's engine process ending is said in place of the map, and the next
// page shows the map again.
TEST_F(MapEngineTest, AnEngineProcessThatEndsIsSaidAndTheNextPageShowsAgain)
{
    auto view = makeView();
    view->setInitialMode(1, QString());
    ASSERT_TRUE(waitForMap(*view));
    EXPECT_TRUE(view->unavailableText().isEmpty());
    const qint64 pid = view->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !view->unavailableText().isEmpty(); }, 20000));
    EXPECT_EQ(view->unavailableText(), mapsText("MapsEngineStopped"));
    EXPECT_FALSE(view->didLoadMap());
    view->setMarkers({MapMarker{QStringLiteral("lost"), 1, 2, false}}); // no page takes it

    view->setInitialMode(1, QString());
    ASSERT_TRUE(waitForMap(*view));
    EXPECT_TRUE(view->unavailableText().isEmpty());
    EXPECT_EQ(evaluate(*view, QStringLiteral("glimmoraMaps.markerCount()")).toInt(), 0);
}

// A page that never becomes ready does not leave the view blank: once the
// bound has passed it says so.
TEST_F(MapEngineTest, APageNeverReadyIsSaidWithinTheBound)
{
    auto view = makeView();
    WithoutLeaflet refusing;
    view->page()->setUrlRequestInterceptor(&refusing);
    view->setPageReadyBound(3000);
    view->setInitialMode(1, QString());
    ASSERT_TRUE(testsupport::waitFor([&] { return !view->unavailableText().isEmpty(); }, 30000));
    EXPECT_EQ(view->unavailableText(), mapsText("MapsPageTooSlow"));
    EXPECT_FALSE(view->didLoadMap());

    view->page()->setUrlRequestInterceptor(nullptr);
    view->setInitialMode(1, QString());
    ASSERT_TRUE(waitForMap(*view));
    EXPECT_TRUE(view->unavailableText().isEmpty());
}

// A page loaded over a ready one becomes ready in its turn, each time: the
// ready page names its own load, so the view is not left waiting for a
// title that the page before it already had.
TEST_F(MapEngineTest, EveryPageLoadedOverAReadyOneBecomesReady)
{
    auto view = makeView();
    for (int load = 0; load < 12; ++load) {
        SCOPED_TRACE(load);
        delegate.loads = 0;
        view->setInitialMode(load % 2 == 0 ? 1 : 3, QString());
        view->setMarkers({MapMarker{QStringLiteral("m%1").arg(load), 10, 10, false}});
        ASSERT_TRUE(waitForMap(*view));
        EXPECT_EQ(delegate.loads, 1);
        EXPECT_TRUE(waitForScript(*view, QStringLiteral("glimmoraMaps.markerCount() === 1")));
    }
}

} // namespace
