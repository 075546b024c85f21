#pragma once
// What the map tests share: the fake service (tiles, geocoder) as the
// program's base address, a request interceptor that refuses anything but
// the page's own resources and 127.0.0.1, and waiting on the page.
#include "client/ServiceAddresses.h"
#include "organise/maps/GRVGoogleMapsView.h"
#include "organise/maps/MapEngine.h"
#include "platform/system/Workspace.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/MapTiles.h"
#include "tests/maps/LoopbackOnly.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMutex>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <gtest/gtest.h>

#include <optional>

namespace mapstest {

class RecordingViewDelegate : public maps::GoogleMapsViewDelegate {
public:
    void googleMapsDidFinishLoading() override { ++loads; }
    void mapSelectedMarkerWithIndex(qsizetype index) override { clicked.append(index); }
    int loads = 0;
    QList<qsizetype> clicked;
};

// The sheets' delegates, keeping what they heard.
class AddressDelegate : public organise::SearchPlaceSheetDelegate {
public:
    void searchMapsControllerDidReturnAddress(organise::SearchPlaceSheet *, const organise::PickedPlace &place) override
    {
        addresses.append(place.address);
        places.append(place);
    }
    QStringList addresses;
    QList<organise::PickedPlace> places;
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

class MapsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        service::setBaseURL(QString::fromStdString(server.baseUrl()));
        maps::engine::prepare(); // as the program, before the engine's profile
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&interceptor);
        previousOpener = platform::workspace::setOpenerForTesting([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
        platform::workspace::setOpenerForTesting(previousOpener);
        service::setBaseURL(QString());
        EXPECT_TRUE(interceptor.refused().isEmpty()) << interceptor.refused().first().toString().toStdString();
    }

    // A shown view with the recording delegate.
    std::unique_ptr<maps::GRVGoogleMapsView> makeView()
    {
        auto view = std::make_unique<maps::GRVGoogleMapsView>();
        view->setDelegate(&delegate);
        view->resize(480, 360);
        view->show();
        return view;
    }
    bool waitForMap(maps::GRVGoogleMapsView &view) { return testsupport::waitFor([&] { return view.didLoadMap(); }, 60000); }

    // A statement's value, waited for.
    static QVariant evaluate(maps::GRVGoogleMapsView &view, const QString &script)
    {
        std::optional<QVariant> answer;
        view.runScript(script, [&answer](const QVariant &value) { answer = value; });
        EXPECT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }, 20000)) << script.toStdString();
        return answer.value_or(QVariant());
    }
    // Runs the deletions asked for with deleteLater (a test spun outside any
    // loop leaves them waiting).
    static void spinDeletions()
    {
        testsupport::spin(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static bool spinDeletionsUntil(const std::function<bool()> &done)
    {
        return testsupport::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        }, 20000);
    }
    // Keeps a picture of the widget under $GLIMMORA_SCREENSHOTS (when set).
    static QImage keepGrab(QWidget *widget, const QString &name)
    {
        const QImage image = widget->grab().toImage();
        const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
        return image;
    }
    // Waits until the statement gives true.
    static bool waitForScript(maps::GRVGoogleMapsView &view, const QString &script)
    {
        return testsupport::waitFor([&] { return evaluate(view, script).toBool(); }, 20000);
    }

    fakeflickr::Server server;
    LoopbackOnly interceptor;
    RecordingViewDelegate delegate;
    QList<QUrl> opened;
    platform::workspace::Opener previousOpener;
};

} // namespace mapstest
