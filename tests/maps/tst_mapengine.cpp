// The maps' web engine never takes the program down: a map window whose
// engine cannot start (here, really: this runs as root, and the engine's
// files are looked for where variables say) says why, and the program goes
// on; a page that stops, or never becomes ready, is said too,
// within a bound; a page loaded over a ready one becomes ready again.
#include "organise/maps/MapPage.h"
#include "organise/maps/MapWindowControllers.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/Sheets.h"
#include "tests/maps/MapsFixture.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

using mapstest::AddressDelegate;
using mapstest::LocationDelegate;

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

    QWidget host;
};

// What went wrong in a child process, told on its way out.
class Faults {
public:
    void check(bool holds, const QString &what)
    {
        if (!holds)
            m_faults.append(what);
    }
    // What a map view shows instead of its map, and that it holds no engine.
    void checkSays(GRVGoogleMapsView *view, const QString &text, const QString &which)
    {
        check(view, which + QStringLiteral(": no map view"));
        if (!view)
            return;
        check(view->unavailableText() == text, which + QStringLiteral(" says: ") + view->unavailableText());
        check(!view->engineView() && !view->window()->findChild<QWebEngineView *>(),
              which + QStringLiteral(": an engine view was made"));
        auto *label = view->findChild<QLabel *>(QStringLiteral("mapUnavailable"));
        check(label && label->isVisibleTo(view->window()) && label->text() == text,
              which + QStringLiteral(": the text is not shown"));
    }
    // Tells the faults, or that there were none, and ends the process.
    [[noreturn]] void exit()
    {
        const QString told = m_faults.isEmpty() ? QStringLiteral("every map said why") : m_faults.join(QStringLiteral("; "));
        std::fprintf(stderr, "%s\n", qPrintable(told));
        std::fflush(stderr);
        std::_Exit(m_faults.isEmpty() ? 0 : 1);
    }

private:
    QStringList m_faults;
};

// Opens the two sheets and the photo map over a window, accepts or closes
// each, and ends the process telling whether each said `text` in place of
// its map and answered as a map without a pin does.
[[noreturn]] void openEveryMapAndExit(const QString &text)
{
    Faults faults;
    QWidget host;
    host.resize(800, 600);
    host.show();
    MapWindowsImplementation windows;
    const auto spinDeletionsUntil = [](const std::function<bool()> &done) {
        return testsupport::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        }, 20000);
    };

    AddressDelegate addresses;
    QPointer<organise::SearchPlaceSheet> search = windows.openSearchPlaceSheet(&host, &addresses);
    auto *searchController = search ? qobject_cast<SearchMapsWindowController *>(search->parent()) : nullptr;
    faults.check(searchController, QStringLiteral("no search sheet"));
    if (searchController) {
        faults.check(searchController->window()->isVisible(), QStringLiteral("the search sheet is not shown"));
        faults.checkSays(searchController->webView(), text, QStringLiteral("the search sheet"));
        searchController->window()->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
        faults.check(testsupport::waitFor([&] { return !addresses.addresses.isEmpty(); }) &&
                         addresses.addresses == QStringList{QString()},
                     QStringLiteral("the search sheet's delegate heard: ") + addresses.addresses.join(u','));
        faults.check(spinDeletionsUntil([&] { return search.isNull(); }), QStringLiteral("the search sheet stays"));
    }

    LocationDelegate locations;
    QPointer<organise::AddLocationSheet> location = windows.openAddLocationSheet(&host, &locations);
    auto *locationController =
        location ? qobject_cast<AddLocationMapsWindowController *>(location->parent()) : nullptr;
    faults.check(locationController, QStringLiteral("no location sheet"));
    if (locationController) {
        location->setMarkers({MapMarker{QStringLiteral("here"), 40, 40, true}});
        faults.checkSays(locationController->webView(), text, QStringLiteral("the location sheet"));
        locationController->window()->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
        faults.check(spinDeletionsUntil([&] { return location.isNull(); }), QStringLiteral("the location sheet stays"));
        // Nothing to report, as before a page is there.
        faults.check(locations.answers.isEmpty(), QStringLiteral("the location sheet answered"));
    }

    windows.setPhotoMapMarkers({MapMarker{QStringLiteral("a"), 10, 10, false}}, QStringLiteral("1"),
                               QStringLiteral("2"));
    windows.selectPhotoMapMarkers({0});
    windows.showPhotoMap();
    faults.check(windows.isPhotoMapVisible(), QStringLiteral("the photo map is not shown"));
    if (windows.photoMapController()) {
        faults.checkSays(windows.photoMapController()->webView(), text, QStringLiteral("the photo map"));
        windows.sharedPhotoMap()->close();
        testsupport::spin(50);
        faults.check(!windows.isPhotoMapVisible(), QStringLiteral("the photo map stays shown"));
        faults.checkSays(windows.photoMapController()->webView(), text, QStringLiteral("the closed photo map"));
    }
    faults.exit();
}

// Each way the engine cannot start, made real in a process of its own whose
// engine has not started yet (the tests run as root; the helper program and
// the resources are looked for where a variable says): the two sheets and
// the photo map open, say why, and answer as a map without a pin does; the
// process goes on. Before, the engine ended the process at the first map.
TEST(MapEngineStart, TheMapWindowsSayWhyWhenTheEngineCannotStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
        EXPECT_EXIT(
            {
                EnvironmentChange change(c.variable, c.value);
                openEveryMapAndExit(c.says);
            },
            ::testing::ExitedWithCode(0), "every map said why");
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

// A page loaded over a ready one becomes ready in its turn, each time, and
// is the new page: also when the load before tells its end only after the
// next load was asked for (as the engine did, now and then, under load: the
// page is ready before its tiles have come, and its load ends with them),
// and while the one before is still loading (its tiles from a server that
// never answers, so its load is cut short by the next). Before, the end of
// the load before ended the view's leave to load its own page: the new page
// was refused, the old one stayed and the view waited for the new one
// forever. The late end is the engine's own signal, sent here at the moment
// it came then, which no test can bring about at will.
TEST_F(MapEngineTest, EveryPageLoadedOverAReadyOneBecomesReady)
{
    QTcpServer silent; // takes the tiles' connections and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    enum Before { Ended, EndsLate, NeverEnds };
    for (Before before : {Ended, EndsLate, NeverEnds}) {
        SCOPED_TRACE(before == Ended ? "the load before ended" : before == EndsLate ? "the load before ends late"
                                                                                  : "the load before never ends");
        service::setBaseURL(before == NeverEnds ? QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())
                                                : QString::fromStdString(server.baseUrl()));
        auto view = makeView();
        for (int load = 0; load < 6; ++load) {
            SCOPED_TRACE(load);
            delegate.loads = 0;
            view->setInitialMode(load % 2 == 0 ? 1 : 3, QString());
            if (before == EndsLate && load > 0)
                Q_EMIT view->page()->loadFinished(true);
            view->setMarkers({MapMarker{QStringLiteral("m%1").arg(load), 10, 10, false}});
            ASSERT_TRUE(waitForMap(*view)) << view->unavailableText().toStdString();
            EXPECT_EQ(delegate.loads, 1);
            EXPECT_EQ(evaluate(*view, QStringLiteral("glimmoraMaps.markerTitles().join(',')")).toString(),
                      QStringLiteral("m%1").arg(load));
        }
    }
    service::setBaseURL(QString::fromStdString(server.baseUrl()));
}

} // namespace
