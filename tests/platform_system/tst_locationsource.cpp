// The location source over Qt Positioning, fed by replayed NMEA files: the
// updates it passes on, the wait that ends in a failure, the refusal that
// switches it off, the default made on a worker, and the desktop's settings
// program.
#include "platform/system/LocationSource.h"
#include "tests/platform_system/NmeaReplay.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using platform::location::LocationSource;
using testsupport::waitFor;

namespace {

struct Recorder {
    explicit Recorder(LocationSource &source)
    {
        QObject::connect(&source, &LocationSource::didUpdate,
                         [this](double lat, double lon) { fixes.push_back({lat, lon}); });
        QObject::connect(&source, &LocationSource::didFail,
                         [this](LocationSource::Failure f) { failures.push_back(f); });
    }
    std::vector<locationtest::Fix> fixes;
    std::vector<LocationSource::Failure> failures;
};

} // namespace

// Updates keep coming until stopped, each with the file's position; the wait
// restarts with each, and only silence after the last ends in a time-out.
TEST(LocationSource, PassesOnRepeatedUpdatesThenTimesOutWhenTheyStop)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("walk.nmea"));
    ASSERT_TRUE(locationtest::writeNmeaFile(path, {{48.8566, 2.3522}, {48.8570, 2.3530}, {-33.8688, -151.2093}}));
    LocationSource source(locationtest::replaySource(path));
    ASSERT_TRUE(source.exists());
    EXPECT_TRUE(source.isEnabled());
    source.setWaitTimeout(std::chrono::milliseconds(3000), std::chrono::milliseconds(3000));
    Recorder seen(source);
    source.startUpdating();
    EXPECT_TRUE(source.isUpdating());

    ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }, 15000));
    ASSERT_EQ(seen.fixes.size(), 3u);
    const locationtest::Fix expected[] = {{48.8566, 2.3522}, {48.8570, 2.3530}, {-33.8688, -151.2093}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(seen.fixes[i].latitude, expected[i].latitude, 1e-5) << i;
        EXPECT_NEAR(seen.fixes[i].longitude, expected[i].longitude, 1e-5) << i;
    }
    EXPECT_EQ(seen.failures, std::vector{LocationSource::Failure::TimedOut});
    EXPECT_FALSE(source.isUpdating());
    // A time-out is no refusal: the source stays switched on.
    EXPECT_TRUE(source.isEnabled());
}

// A source that never answers, one that answers once, and one stopped by its
// caller: none keeps anyone waiting, and a stopped one reports nothing more.
TEST(LocationSource, SilenceFailsAndStoppingEndsTheReports)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.nmea"));
    ASSERT_TRUE(locationtest::writeNmeaFile(empty, {}));
    {
        LocationSource source(locationtest::replaySource(empty));
        source.setWaitTimeout(std::chrono::milliseconds(300), std::chrono::minutes(1));
        Recorder seen(source);
        source.startUpdating();
        ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }, 10000));
        EXPECT_TRUE(seen.fixes.empty());
        EXPECT_EQ(seen.failures, std::vector{LocationSource::Failure::TimedOut});
    }
    // After an update the shorter wait counts: a source that told its
    // position once is not waited on for the first wait again.
    const QString one = dir.filePath(QStringLiteral("one.nmea"));
    ASSERT_TRUE(locationtest::writeNmeaFile(one, {{10, 20}}));
    {
        LocationSource source(locationtest::replaySource(one));
        source.setWaitTimeout(std::chrono::minutes(1), std::chrono::milliseconds(300));
        Recorder seen(source);
        source.startUpdating();
        ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }, 10000));
        EXPECT_EQ(seen.fixes.size(), 1u);
        EXPECT_EQ(seen.failures, std::vector{LocationSource::Failure::TimedOut});
    }
    const QString two = dir.filePath(QStringLiteral("two.nmea"));
    ASSERT_TRUE(locationtest::writeNmeaFile(two, {{10, 20}, {11, 21}}));
    LocationSource source(locationtest::replaySource(two));
    source.setWaitTimeout(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
    Recorder seen(source);
    QObject::connect(&source, &LocationSource::didUpdate, [&] { source.stopUpdating(); });
    source.startUpdating();
    ASSERT_TRUE(waitFor([&] { return !seen.fixes.empty(); }, 10000));
    testsupport::spin(2500);
    EXPECT_EQ(seen.fixes.size(), 1u);
    EXPECT_TRUE(seen.failures.empty());
}

// Location switched off: the start is refused, the source counts as switched
// off from then on, and asks again only once the refusal is forgotten.
TEST(LocationSource, ARefusalSwitchesItOffUntilForgotten)
{
    auto *refusing = new locationtest::RefusingSource;
    LocationSource source(refusing);
    Recorder seen(source);
    source.startUpdating();
    EXPECT_EQ(seen.failures, std::vector{LocationSource::Failure::AccessDenied});
    EXPECT_TRUE(source.exists());
    EXPECT_FALSE(source.isEnabled());
    EXPECT_FALSE(source.isUpdating());
    source.forgetAccessDenial();
    EXPECT_TRUE(source.isEnabled());
    source.startUpdating();
    EXPECT_EQ(refusing->starts, 2);
    EXPECT_EQ(seen.failures.size(), 2u);
}

// Without a source nothing exists to switch on or start; the maker set for
// tests is what the default comes from.
TEST(LocationSource, TheDefaultComesFromTheMakerAndMayBeNone)
{
    const auto previous = LocationSource::setSourceMakerForTesting([] { return nullptr; });
    auto none = LocationSource::createDefault();
    EXPECT_FALSE(none->exists());
    EXPECT_FALSE(none->isEnabled());
    none->startUpdating();
    EXPECT_FALSE(none->isUpdating());
    LocationSource::setSourceMakerForTesting([] { return new locationtest::RefusingSource; });
    auto made = LocationSource::createDefault();
    EXPECT_TRUE(made->exists());
    LocationSource::setSourceMakerForTesting(previous);
}

// The source prepared on a worker, as the start prepares the desktop's, is
// the next default: it lives on the main thread, where its fixes arrive, it
// is taken once, and a new maker drops one prepared with the previous.
TEST(LocationSource, ADefaultPreparedOnAWorkerIsTakenOnceOnTheMainThread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("here.nmea"));
    ASSERT_TRUE(locationtest::writeNmeaFile(path, {{48.8566, 2.3522}, {48.8570, 2.3530}}));
    int made = 0;
    const auto previous = LocationSource::setSourceMakerForTesting([&made, &path] {
        ++made;
        return locationtest::replaySource(path);
    });
    std::thread worker([] { LocationSource::prepareDefault(); });
    worker.join();
    EXPECT_EQ(made, 1);

    auto prepared = LocationSource::createDefault();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(prepared->exists());
    EXPECT_EQ(prepared->source()->thread(), QThread::currentThread());
    Recorder seen(*prepared);
    prepared->startUpdating();
    ASSERT_TRUE(waitFor([&] { return !seen.fixes.empty(); }, 15000));
    EXPECT_NEAR(seen.fixes.front().latitude, 48.8566, 1e-5);
    prepared->stopUpdating();

    EXPECT_TRUE(LocationSource::createDefault()->exists());
    EXPECT_EQ(made, 2); // made afresh: the prepared one was taken

    std::thread again([] { LocationSource::prepareDefault(); });
    again.join();
    EXPECT_EQ(made, 3);
    LocationSource::setSourceMakerForTesting([] { return nullptr; });
    EXPECT_FALSE(LocationSource::createDefault()->exists());
    LocationSource::setSourceMakerForTesting(previous);
}

// The settings program is offered only where it is installed, and opened
// with its location page.
TEST(LocationSource, OpensTheDesktopsLocationSettingsWhereThereAreAny)
{
    QTemporaryDir dir;
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toLocal8Bit());
    EXPECT_FALSE(platform::location::hasLocationSettings());
    EXPECT_FALSE(platform::location::openLocationSettings());

    const QString marker = dir.filePath(QStringLiteral("opened"));
    ASSERT_TRUE(locationtest::writeSettingsProgram(dir.path(), marker));
    EXPECT_TRUE(platform::location::hasLocationSettings());
    EXPECT_TRUE(platform::location::openLocationSettings());
    qputenv("PATH", oldPath);
    ASSERT_TRUE(waitFor([&] { return QFile(marker).size() > 0; }, 10000));
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().trimmed(), QByteArray("location"));
}
