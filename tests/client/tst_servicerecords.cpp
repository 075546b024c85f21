/*
 * Checks the group, user, set, gallery and collection records, above all how their icons get from
 * the picture cache or the service to the record and its listeners. ServiceRecordsTest runs a fake
 * service on a temporary folder, points the client at it and empties the picture cache before each
 * test. A typical test puts a picture in the cache or on the fake, makes a record, settles, and
 * then compares the requests, the stored file and what was heard. The records share one
 * IconFetcher that outlives the tests, so each test ends by waiting for it. HeldIconFetcher blocks
 * its workers to show a record before its icon is read, and the IconFetcherTest cases try the
 * queue's rules on private instances.
 */
#include "client/GRVflickrCollection.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "client/IconFetcher.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using testsupport::waitFor;

namespace {

// Gives a plain picture as PNG bytes. The tests store and serve them under names ending in ".jpg",
// so readers have to go by the content and not by the suffix.
QByteArray pngOf(const QColor &color, int width = 32, int height = 32)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Makes the folders above the file first and replaces a file already there. A short write counts
// as failure, like a file that cannot be opened.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The names that follow the folder are "<id>_groupphoto.jpg", "<id>_buddyicon.jpg",
// "<primary>_<secret>_setphoto.jpg" and "<primary>_<secret>_galleryphoto.jpg". They must match
// what the records build, or a test would look at a file nobody writes.
QString cachePath(const QString &name)
{
    return platform::folders::pictureCache() + QLatin1Char('/') + name;
}

// A stored icon: PNG data whose corners are cut away and whose middle is the
// downloaded colour.
void expectRoundedPNG(const QString &path, const QColor &color)
{
    QFile file(path);
    // An ASSERT in a helper leaves only the helper. The failure is recorded, but the calling test
    // goes on.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray data = file.readAll();
    EXPECT_TRUE(data.startsWith("\x89PNG")) << path.toStdString();
    const QImage stored = QImage::fromData(data);
    ASSERT_FALSE(stored.isNull());
    // A limit of 40 and not 0 leaves room for a soft edge around the rounding.
    EXPECT_LT(qAlpha(stored.pixel(0, 0)), 40);
    EXPECT_LT(qAlpha(stored.pixel(stored.width() - 1, stored.height() - 1)), 40);
    EXPECT_EQ(QColor(stored.pixel(stored.width() / 2, stored.height() / 2)), color);
}

// Hears every change of a watched picture, and whether it came on the main thread.
template <class Record>
class Watcher : public GRVRecordObserver<Record> {
public:
    // Keeps repeats and order, so comparing it with a list of one key shows both which key came
    // and that it came once.
    QStringList keys;
    // Falls to false at the first call off the main thread and stays there. It is also true when
    // nothing was heard, so it says something only together with keys.
    bool allOnMain = true;
    void recordDidChangeValueForKey(const std::shared_ptr<Record> &, const QString &key) override
    {
        keys.append(key);
        allOnMain = allOnMain && platform::isMainThread();
    }
};

// Counts the calls, so that a test can demand exactly one per loaded icon, and remembers whether
// one of them came off the main thread.
class UserDelegate : public GRVflickrUserDelegate {
public:
    int heard = 0;
    bool onMain = true;
    void contactHasLoadedBuddyIcon(const std::shared_ptr<GRVflickrUser> &) override
    {
        ++heard;
        onMain = onMain && platform::isMainThread();
    }
};

class SetDelegate : public GRVflickrPhotoSetDelegate {
public:
    int heard = 0;
    // Stays true if no call comes, so it is checked along with heard.
    bool onMain = true;
    void photoSetDidLoadSquare(const std::shared_ptr<GRVflickrPhotoSet> &) override
    {
        ++heard;
        onMain = onMain && platform::isMainThread();
    }
};

class GalleryDelegate : public GRVflickrGalleryDelegate {
public:
    int heard = 0;
    void galleryDidLoadSquare(const std::shared_ptr<GRVflickrGallery> &) override { ++heard; }
};

class ServiceRecordsTest : public ::testing::Test {
protected:
    ServiceRecordsTest()
        : server(options())
    {
    }
    // Called from the constructor's initialiser list, before the body runs. It may therefore use
    // only members declared before server.
    fakeflickr::Server::Options options()
    {
        fakeflickr::Server::Options o;
        o.libraryDir = library.path().toStdString();
        return o;
    }
    void SetUp() override
    {
        ASSERT_TRUE(library.isValid());
        ASSERT_TRUE(server.start());
        // Icon addresses are built on this base, so it has to be set before a test makes its first
        // record.
        service::setBaseURL(QString::fromStdString(server.baseUrl()));
        // An icon left by an earlier test would be taken from the cache and the expected request
        // would never come. The folder must then be made again, because a fetch does not create
        // it.
        QDir(platform::folders::pictureCache()).removeRecursively();
        ASSERT_TRUE(service::createCacheFolders());
    }
    void TearDown() override
    {
        // The shared fetcher outlives this fixture. Its work has to end while the server and the
        // base address are still there, or a late fetch would run into the next test.
        EXPECT_TRUE(IconFetcher::shared().waitIdle(10000));
        service::setBaseURL(QString());
    }

    // A picture the fake serves under "/farm<N>/...".
    void serve(const QString &path, const QByteArray &data) { ASSERT_TRUE(writeFile(library.path() + path, data)); }
    // Counts one path only, while server.requestCount() covers them all. Tests use the latter to
    // show that nothing else was asked for.
    size_t requestsTo(const QString &path) const { return server.requestsFor(path.toStdString()).size(); }
    // Lets every fetch run out, and what they hand to the main thread arrive.
    void settle()
    {
        // The order matters: a worker hands its result to the main thread as it ends, so the event
        // loop must turn after the fetcher is idle. Spinning first could miss the last results.
        ASSERT_TRUE(IconFetcher::shared().waitIdle(10000));
        testsupport::spin(20);
    }

    // Declared before server because options() reads its path while server is being constructed.
    // It is also destroyed after server, so the folder outlasts the service that reads from it.
    QTemporaryDir library;
    fakeflickr::Server server;
};

// ---------------------------------------------------------------- group

// Keeps every worker of the shared icon fetcher busy until released, so that
// what records queue meanwhile waits its turn.
class HeldIconFetcher {
public:
    // Returns only when every worker sits in a blocking task. From then on a record made by the
    // test can only queue.
    HeldIconFetcher()
    {
        for (int i = 0; i < IconFetcher::shared().maxRunning(); ++i) {
            // Each task gets an owner of its own, since the fetcher takes one task per owner at a
            // time. The owners are kept in m_owners because a task whose owner is gone is skipped,
            // and the constructor would then wait for ever.
            auto owner = std::make_shared<int>(i);
            m_owners.push_back(owner);
            IconFetcher::shared().enqueue(owner, [this](const std::atomic<bool> *) {
                std::unique_lock lock(m_mutex);
                ++m_holding;
                m_changed.notify_all();
                // Waiting gives up the mutex, which lets the next worker enter and count itself.
                // The notification before it wakes the constructor to check the count again.
                m_changed.wait(lock, [this] { return m_released; });
            });
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_holding == IconFetcher::shared().maxRunning(); });
    }
    ~HeldIconFetcher() { release(); }
    // May be called more than once: tests call it to let the queue go, and the destructor calls it
    // again.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::vector<std::shared_ptr<int>> m_owners;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Read and written under m_mutex, like m_released.
    int m_holding = 0;
    bool m_released = false;
};

// A cached icon is read by the fetcher, not by the thread that makes the
// record (the main thread makes thousands at a start): the placeholder until
// then, the record's own picture after, with the observers told.
TEST_F(ServiceRecordsTest, GroupWithCachedIconShowsItOnceReadWithoutARequest)
{
    const QByteArray cached = pngOf(Qt::blue);
    ASSERT_TRUE(writeFile(cachePath(u"34427@N01_groupphoto.jpg"_s), cached));
    Watcher<GRVflickrGroup> watcher;
    // Has to exist before the record is made. With a worker free, the icon could be read before
    // the check for the placeholder.
    HeldIconFetcher held;
    const auto group = GRVflickrGroup::groupWithID(u"34427@N01"_s, u"Cats"_s, u"7"_s, u"5"_s);
    group->addObserver(&watcher);
    EXPECT_EQ(group->groupImage(), icons::groupIconPlaceholder());
    held.release();
    settle();
    // The picture is shown just as it was stored. A group does not round a cached icon again,
    // unlike a set.
    EXPECT_EQ(group->groupImage(), QImage::fromData(cached));
    EXPECT_EQ(watcher.keys, QStringList{u"groupImage"_s});
    EXPECT_TRUE(watcher.allOnMain);
    EXPECT_EQ(server.requestCount(), 0u);
}

// Records not loaded yet hold the one placeholder, not a drawing each (a large
// account has thousands of groups and contacts).
TEST_F(ServiceRecordsTest, RecordsWaitingForTheirIconShareOnePlaceholder)
{
    HeldIconFetcher held;
    const auto a = GRVflickrGroup::groupWithID(u"g1"_s, u"n"_s, u"7"_s, u"5"_s);
    const auto b = GRVflickrGroup::groupWithID(u"g2"_s, u"n"_s, QString(), QString());
    const auto c = GRVflickrUser::userWithUsername(u"c"_s, {}, {}, u"1@N01"_s, false, false, false, false, QString());
    const auto d = GRVflickrUser::userWithUsername(u"d"_s, {}, {}, u"2@N01"_s, false, false, false, false,
                                                   service::staticFarmURL(3) + u"99/buddyicons/2@N01.jpg"_s);
    EXPECT_FALSE(a->groupImage().isNull());
    // Equal data pointers mean one shared buffer, where equal pixels could be two drawings.
    // constBits() is used because bits() would detach the image and give it a buffer of its own.
    EXPECT_EQ(a->groupImage().constBits(), b->groupImage().constBits());
    EXPECT_EQ(a->groupImage().constBits(), icons::groupIconPlaceholder().constBits());
    EXPECT_FALSE(c->buddyIcon().isNull());
    EXPECT_EQ(c->buddyIcon().constBits(), d->buddyIcon().constBits());
    EXPECT_EQ(c->buddyIcon().constBits(), icons::buddyIconPlaceholder().constBits());
    // Here the pixels are compared: the group's placeholder must look different from the user's.
    EXPECT_NE(a->groupImage(), c->buddyIcon());
    // Needed before settle(), whose wait for an idle fetcher would otherwise run out against the
    // blocked workers.
    held.release();
    settle();
}

TEST_F(ServiceRecordsTest, GroupFetchesItsIconOnceAndCachesItRounded)
{
    // The path is made of farm "5", icon server "7" and the identifier, the same values the record
    // is given below.
    serve(u"/farm5/7/buddyicons/34427@N01.jpg"_s, pngOf(Qt::red));
    Watcher<GRVflickrGroup> watcher;
    const QImage placeholder = icons::groupIconPlaceholder();

    // The name is escaped twice and comes out plain: "&amp;amp;" becomes "&amp;" and then "&". A
    // user's name gets a single pass instead.
    const auto group = GRVflickrGroup::groupWithID(u"34427@N01"_s, u"Cats &amp;amp; Dogs"_s, u"7"_s, u"5"_s);
    // Added after the fetch was queued, yet nothing is missed. The change is handed to the main
    // thread, which is busy with this test until waitFor() turns its event loop.
    group->addObserver(&watcher);
    EXPECT_EQ(group->groupName(), u"Cats & Dogs");
    EXPECT_EQ(group->isAdmin(), false);
    EXPECT_EQ(group->numberOfPhotos(), 0);
    EXPECT_EQ(group->privacy(), 0);

    ASSERT_TRUE(waitFor([&] { return !watcher.keys.isEmpty(); }));
    // The first notification ends the wait. Settling afterwards would bring out a second
    // notification or request.
    settle();
    const auto requests = server.requestsFor("/farm5/7/buddyicons/34427@N01.jpg");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].httpMethod, "GET");
    EXPECT_EQ(server.requestCount(), 1u);
    expectRoundedPNG(cachePath(u"34427@N01_groupphoto.jpg"_s), Qt::red);
    // The record shows the rounded picture that was stored, not the square one that was
    // downloaded.
    EXPECT_EQ(group->groupImage(), QImage(cachePath(u"34427@N01_groupphoto.jpg"_s)));
    EXPECT_NE(group->groupImage(), placeholder);
    EXPECT_EQ(watcher.keys, QStringList{u"groupImage"_s});
    EXPECT_TRUE(watcher.allOnMain);

    // A second record of the group now finds the file.
    const auto again = GRVflickrGroup::groupWithID(u"34427@N01"_s, u"Cats"_s, u"7"_s, u"5"_s);
    settle();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(again->groupImage(), group->groupImage());
}

// Groups that fetch nothing: a missing icon server or farm, identifiers that
// cannot go into a file name or an address. The placeholder stays.
TEST_F(ServiceRecordsTest, GroupWithoutUsableIconDetailsKeepsThePlaceholder)
{
    // The first three rows lack a value. The next three have an identifier that would leave the
    // folder, name a subfolder or be empty. Then come a server with a path in it and a farm that
    // is no number, and at the end a zero in either place or both.
    const struct {
        QString id, server, farm;
    } cases[] = {
        {u"g1"_s, QString(), u"5"_s},
        {u"g2"_s, u"7"_s, QString()},
        {u"g3"_s, u""_s, u""_s},
        {u"../g4"_s, u"7"_s, u"5"_s},
        {u"g/5"_s, u"7"_s, u"5"_s},
        {u""_s, u"7"_s, u"5"_s},
        {u"g6"_s, u"../7"_s, u"5"_s},
        {u"g7"_s, u"7"_s, u"five"_s},
        {u"g8"_s, u"0"_s, u"0"_s}, // the service's way of saying "no icon"
        {u"g9"_s, u"0"_s, u"5"_s},
        {u"g10"_s, u"7"_s, u"0"_s},
    };
    // Must be in place before the first record is made, to catch what is logged while a record is
    // set up.
    testsupport::LogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " " + c.server.toStdString() + " " + c.farm.toStdString());
        const auto group = GRVflickrGroup::groupWithID(c.id, u"n"_s, c.server, c.farm);
        // Settles while the record is still alive. A record already gone would be skipped by the
        // fetcher, and the case would pass without being tried.
        settle();
        EXPECT_EQ(group->groupImage(), icons::groupIconPlaceholder());
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(log.contains(u"refused"_s));
    EXPECT_EQ(QDir(platform::folders::pictureCache()).entryList(QDir::Files), QStringList());
    // This is where "../g4" would have ended up. It lies outside the cache, so the listing above
    // could not show it.
    EXPECT_FALSE(QFile::exists(platform::folders::pictureCache() + u"/../g4_groupphoto.jpg"_s));
}

// A failed download and a reply that is no picture write nothing; a failed
// download tells nobody.
TEST_F(ServiceRecordsTest, GroupIconThatCannotBeHadWritesNothing)
{
    Watcher<GRVflickrGroup> missingWatcher;
    const auto missing = GRVflickrGroup::groupWithID(u"missing"_s, u"n"_s, u"7"_s, u"5"_s);
    missing->addObserver(&missingWatcher);
    // The file "text.jpg" is served and "missing.jpg" is not, so one request brings bytes that do
    // not decode and the other fails.
    serve(u"/farm5/7/buddyicons/text.jpg"_s, "not a picture at all");
    const auto text = GRVflickrGroup::groupWithID(u"text"_s, u"n"_s, u"7"_s, u"5"_s);
    settle();

    EXPECT_EQ(requestsTo(u"/farm5/7/buddyicons/missing.jpg"_s), 1u);
    EXPECT_EQ(requestsTo(u"/farm5/7/buddyicons/text.jpg"_s), 1u);
    // The two failures differ: without a download the placeholder stays, while bytes that are no
    // picture replace it with a null image.
    EXPECT_EQ(missing->groupImage(), icons::groupIconPlaceholder());
    EXPECT_TRUE(missingWatcher.keys.isEmpty());
    EXPECT_TRUE(text->groupImage().isNull()); // what it got was no picture
    EXPECT_EQ(QDir(platform::folders::pictureCache()).entryList(QDir::Files), QStringList());
}

// The application makes the picture cache at start; the fetch never does.
TEST_F(ServiceRecordsTest, MissingPictureCacheIsLoggedNotCreated)
{
    serve(u"/farm5/7/buddyicons/g1.jpg"_s, pngOf(Qt::red));
    // Undoes what SetUp() made, so the download succeeds and only the storing can fail.
    ASSERT_TRUE(QDir(platform::folders::pictureCache()).removeRecursively());
    testsupport::LogCapture log;
    Watcher<GRVflickrGroup> watcher;
    const auto group = GRVflickrGroup::groupWithID(u"g1"_s, u"n"_s, u"7"_s, u"5"_s);
    group->addObserver(&watcher);
    settle();
    EXPECT_EQ(requestsTo(u"/farm5/7/buddyicons/g1.jpg"_s), 1u);
    EXPECT_TRUE(log.contains(u"cannot write icon"_s));
    EXPECT_FALSE(QDir(platform::folders::pictureCache()).exists());
    // A downloaded icon that cannot be stored is not shown either. The record keeps its
    // placeholder and the observers hear nothing.
    EXPECT_EQ(group->groupImage(), icons::groupIconPlaceholder());
    EXPECT_TRUE(watcher.keys.isEmpty());
}

// Many records at once: at most four downloads run together, the rest wait
// their turn, and every icon arrives.
TEST_F(ServiceRecordsTest, IconFetchesRunAFewAtATime)
{
    constexpr int kGroups = 10;
    constexpr int kDelayMs = 300;
    for (int i = 0; i < kGroups; ++i) {
        const QString path = u"/farm5/7/buddyicons/g%1.jpg"_s.arg(i);
        serve(path, pngOf(Qt::green));
        // Each path gets the delay, so a download holds its worker for at least this long and a
        // fifth one running at once would show in the arrival times.
        server.injectFault(path.toStdString(), fakeflickr::Fault::delay(kDelayMs));
    }
    // Keeps the records alive while they queue, as the fetcher skips a record that is gone before
    // its turn.
    QList<std::shared_ptr<GRVflickrGroup>> groups;
    for (int i = 0; i < kGroups; ++i)
        groups.append(GRVflickrGroup::groupWithID(u"g%1"_s.arg(i), u"n"_s, u"7"_s, u"5"_s));
    ASSERT_TRUE(IconFetcher::shared().waitIdle(20000));

    std::vector<double> arrivals;
    for (const auto &r : server.requests())
        arrivals.push_back(r.arrival);
    ASSERT_EQ(arrivals.size(), size_t(kGroups));
    // The check below needs the times in rising order, whatever order the log has.
    std::sort(arrivals.begin(), arrivals.end());
    // With a limit of 4 and ten arrivals, i runs from 0 to 5 and compares arrival 0 with 4, 1 with
    // 5 and so on. Each pair must lie 300 * 0.8 / 1000 = 0.24 seconds apart or more. The fifth
    // taken off the delay allows for uneven timing.
    const int limit = IconFetcher::shared().maxRunning();
    EXPECT_EQ(limit, 4);
    // The request after every run of `limit` must wait for one to finish.
    for (size_t i = 0; i + limit < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i + limit] - arrivals[i], kDelayMs * 0.8 / 1000.0) << i;
    for (int i = 0; i < kGroups; ++i)
        EXPECT_TRUE(QFile::exists(cachePath(u"g%1_groupphoto.jpg"_s.arg(i))));
}

// ---------------------------------------------------------------- fetcher

// The fetcher's own rules, with a private instance and tasks that block.
TEST(IconFetcherTest, BoundsRunningFetchesAndKeepsOnePerRecord)
{
    // Two workers for six records, so four of them have to queue while the tasks block.
    IconFetcher fetcher(2);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> running{0}, peak{0}, ran{0};
    const auto task = [&](const std::atomic<bool> *) {
        const int now = ++running;
        int seen = peak;
        // Raises peak to now unless another worker has already gone higher. A failed exchange
        // loads the current value into seen, and the loop ends once seen is no longer below now.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        --running;
        ++ran;
    };
    std::vector<std::shared_ptr<int>> records;
    for (int i = 0; i < 6; ++i) {
        records.push_back(std::make_shared<int>(i));
        EXPECT_TRUE(fetcher.enqueue(records.back(), task));
    }
    // One fetch per record: a second while the first is queued or running is refused.
    EXPECT_FALSE(fetcher.enqueue(records[0], task));
    EXPECT_FALSE(fetcher.enqueue(records[5], task));
    // A record gone before its turn is skipped.
    records[5].reset();
    ASSERT_TRUE(waitFor([&] { return running == 2; }));
    // Gives a third task time to start if the bound did not hold.
    testsupport::spin(50);
    EXPECT_EQ(running.load(), 2);
    {
        // Set under the mutex, so that a worker between testing the flag and falling asleep cannot
        // miss the notification.
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    // The tasks use locals declared after the fetcher, which are destroyed before it. They must
    // have ended by the time the test returns.
    ASSERT_TRUE(fetcher.waitIdle(5000));
    EXPECT_EQ(peak.load(), 2);
    // Six were queued and the one whose record was reset never ran: 6 - 1 = 5.
    EXPECT_EQ(ran.load(), 5);
    // Done: the record may fetch again.
    EXPECT_TRUE(fetcher.enqueue(records[0], [](const std::atomic<bool> *) {}));
    ASSERT_TRUE(fetcher.waitIdle(5000));
}

TEST(IconFetcherTest, StopDropsWhatIsQueuedAndCancelsWhatRuns)
{
    // With a single worker the second task stays queued as long as the first one runs.
    IconFetcher fetcher(1);
    std::atomic<bool> sawCancel{false};
    std::atomic<int> started{0};
    const auto record = std::make_shared<int>(0);
    const auto other = std::make_shared<int>(1);
    ASSERT_TRUE(fetcher.enqueue(record, [&](const std::atomic<bool> *cancel) {
        ++started;
        // The task ends only when it is cancelled, so it also shows that the flag reaches a task
        // already running.
        while (!cancel->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = true;
    }));
    ASSERT_TRUE(fetcher.enqueue(other, [&](const std::atomic<bool> *) { ++started; }));
    ASSERT_TRUE(waitFor([&] { return started == 1; }));
    fetcher.stop();
    // Checked with no wait in between: stop() has to return after the running task has ended, not
    // just after raising the flag.
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(started.load(), 1);
    // Once stopped, the fetcher takes no more work, not even for a new record.
    EXPECT_FALSE(fetcher.enqueue(std::make_shared<int>(2), [](const std::atomic<bool> *) {}));
}

// Held back (as the program's start holds it), the queue starts nothing: the
// fetch running when it was held ends as it would, the rest wait, in order,
// until it is let go.
TEST(IconFetcherTest, HeldBackStartsNothingUntilLetGo)
{
    // The first fetch blocks one worker and the other stays free, so what waits later waits
    // because of the hold and not for lack of a worker.
    IconFetcher fetcher(2);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::vector<int> ran;
    const auto record = [](int i) { return std::make_shared<int>(i); };
    const auto fetch = [&](int i) {
        // The index is copied because the task runs after the loop variable has moved on. The
        // other locals are captured by reference and outlive the task.
        return [&, i](const std::atomic<bool> *) {
            std::lock_guard lock(mutex);
            ran.push_back(i);
        };
    };
    std::vector<std::shared_ptr<int>> records;
    for (int i = 0; i < 4; ++i)
        records.push_back(record(i));
    std::atomic<bool> firstRuns{false};
    ASSERT_TRUE(fetcher.enqueue(records[0], [&](const std::atomic<bool> *) {
        firstRuns = true;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        ran.push_back(0);
    }));
    // The first task must be running before the hold, or it would be held back itself and never
    // fill ran.
    ASSERT_TRUE(waitFor([&] { return firstRuns.load(); }));
    fetcher.holdBack();
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(fetcher.enqueue(records[i], fetch(i)));
    // Still one per record while it waits.
    EXPECT_FALSE(fetcher.enqueue(records[2], fetch(2)));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return !ran.empty();
    }));
    // What is held is not idle, and nothing more starts.
    EXPECT_FALSE(fetcher.waitIdle(100));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(ran, std::vector<int>{0});
    }
    fetcher.letGo();
    ASSERT_TRUE(fetcher.waitIdle(5000));
    // Two workers may finish in either order, so only the set of fetches is compared. No lock is
    // needed here, as the fetcher is idle.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    // Let go, it runs as before.
    fetcher.letGo();
    EXPECT_TRUE(fetcher.enqueue(records[1], fetch(1)));
    ASSERT_TRUE(fetcher.waitIdle(5000));
    // The four from before and one more for records[1], which may fetch again now that its first
    // fetch is done.
    EXPECT_EQ(ran.size(), 5u);
}

// ---------------------------------------------------------------- user

TEST_F(ServiceRecordsTest, UserNamesGetOnePassOfTheNameEntities)
{
    // One pass turns "&amp;amp;" into "&amp;" and stops there. "&amp;quot;" is the exception and
    // comes out as a quotation mark at once, which is why both quotes around x end up the same.
    const auto user = GRVflickrUser::userWithUsername(u"Tom &amp;amp; Jerry"_s, u"&lt;b&gt; &amp;quot;x&quot;"_s,
                                                      u"Paris"_s, u"12@N01"_s, true, false, true, false, QString());
    EXPECT_EQ(user->username(), u"Tom &amp; Jerry");
    EXPECT_EQ(user->realname(), u"<b> \"x\"");
    EXPECT_EQ(user->location(), u"Paris");
    EXPECT_EQ(user->personID(), u"12@N01");
    EXPECT_TRUE(user->isAdmin());
    EXPECT_FALSE(user->isPro());
    EXPECT_TRUE(user->isFriend());
    EXPECT_FALSE(user->isFamily());
    EXPECT_EQ(user->numberOfPhotos(), 0);
    user->setRealname(u"A &amp; B"_s); // later values are stored as given
    EXPECT_EQ(user->realname(), u"A &amp; B");
    // No address and nothing cached: the placeholder, shown at 48 by 48.
    settle();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(user->buddyIcon().size(), QSize(48, 48));
    EXPECT_EQ(user->buddyIcon(), icons::buddyIconPlaceholder());
}

// Names and places as the service escapes them: every character reference
// and named entity is decoded once; texts set later are stored as given.
TEST_F(ServiceRecordsTest, UserTextsHaveEveryEntityDecodedOnce)
{
    // Each text is used as user name, real name and location alike. "&amp;#039;" keeps its inner
    // reference as "&#039;", while an unknown name and an "&amp" without its semicolon stay as
    // they are.
    const struct {
        QString given, stored;
    } cases[] = {
        {u"O&#039;Hara"_s, u"O'Hara"_s},
        {u"Z\u00fcrich &amp; around"_s, u"Z\u00fcrich & around"_s},
        {u"Se&#xe1;n &eacute;&apos;&nbsp;&hellip;"_s, u"Se\u00e1n \u00e9'\u00a0\u2026"_s},
        {u"&amp;#039; &amp;quot;"_s, u"&#039; \""_s},
        {u"&bogus; & &amp"_s, u"&bogus; & &amp"_s},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const auto user = GRVflickrUser::userWithUsername(c.given, c.given, c.given, u"12@N01"_s, false, false, false,
                                                          false, QString());
        EXPECT_EQ(user->username(), c.stored);
        EXPECT_EQ(user->realname(), c.stored);
        EXPECT_EQ(user->location(), c.stored);
        // A null and an empty QString compare equal, so whether null stays null has to be asked
        // separately.
        EXPECT_EQ(user->location().isNull(), c.stored.isNull());
    }
    settle();
    EXPECT_EQ(server.requestCount(), 0u);
}

// Read on the fetcher's worker: the placeholder before, the cached picture at
// 48 by 48 after, with the observers and the delegate told; with an address
// or without one.
TEST_F(ServiceRecordsTest, UserWithCachedIconShowsItOnceRead)
{
    // Twice the size at which it is shown, to prove that a cached icon is scaled down to 48 by 48.
    // The second file already has that size.
    ASSERT_TRUE(writeFile(cachePath(u"12@N01_buddyicon.jpg"_s), pngOf(Qt::blue, 96, 96)));
    ASSERT_TRUE(writeFile(cachePath(u"13@N01_buddyicon.jpg"_s), pngOf(Qt::green, 48, 48)));
    UserDelegate delegate;
    Watcher<GRVflickrUser> watcher;
    HeldIconFetcher held;
    // This record has an address, but its cached file comes first and the address is never asked.
    const auto user = GRVflickrUser::userWithUsername(u"tom"_s, {}, {}, u"12@N01"_s, false, false, false, false,
                                                      service::webURL(u"/images/buddyicon.gif"_s));
    const auto noAddress =
        GRVflickrUser::userWithUsername(u"ann"_s, {}, {}, u"13@N01"_s, false, false, false, false, QString());
    for (const auto &record : {user, noAddress}) {
        // The delegate and the observer are attached after the record is made. The held workers
        // make sure that the icon has not been read by then.
        record->setDelegate(&delegate);
        record->addObserver(&watcher);
        EXPECT_EQ(record->buddyIcon(), icons::buddyIconPlaceholder());
    }
    held.release();
    settle();
    EXPECT_EQ(user->buddyIcon().size(), QSize(48, 48));
    EXPECT_EQ(QColor(user->buddyIcon().pixel(24, 24)), QColor(Qt::blue));
    EXPECT_EQ(QColor(noAddress->buddyIcon().pixel(24, 24)), QColor(Qt::green));
    // One change for each of the two records, since both share this watcher and the delegate.
    EXPECT_EQ(watcher.keys, (QStringList{u"buddyIcon"_s, u"buddyIcon"_s}));
    EXPECT_EQ(delegate.heard, 2);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ServiceRecordsTest, UserFetchesItsIconAndTellsItsDelegate)
{
    serve(u"/farm3/99/buddyicons/12@N01.jpg"_s, pngOf(Qt::red, 48, 48));
    UserDelegate delegate;
    Watcher<GRVflickrUser> watcher;
    // staticFarmURL(3) stands for the "/farm3/" part of the path served above, with its closing
    // slash.
    const auto user = GRVflickrUser::userWithUsername(
        u"tom"_s, {}, {}, u"12@N01"_s, false, false, false, false,
        service::staticFarmURL(3) + u"99/buddyicons/12@N01.jpg"_s);
    user->setDelegate(&delegate);
    user->addObserver(&watcher);
    ASSERT_TRUE(waitFor([&] { return delegate.heard > 0; }));
    settle();
    EXPECT_EQ(delegate.heard, 1);
    EXPECT_TRUE(delegate.onMain);
    EXPECT_EQ(watcher.keys, QStringList{u"buddyIcon"_s});
    EXPECT_EQ(server.requestCount(), 1u);
    expectRoundedPNG(cachePath(u"12@N01_buddyicon.jpg"_s), Qt::red);
    EXPECT_EQ(user->buddyIcon(), QImage(cachePath(u"12@N01_buddyicon.jpg"_s)));
}

// ---------------------------------------------------------------- set

TEST_F(ServiceRecordsTest, SetFieldsAndDescription)
{
    const auto set = GRVflickrPhotoSet::photoSetWithSetID(u"7215"_s);
    // A count of -1 marks a set whose number of photos has not been given, as distinct from an
    // empty set with 0.
    EXPECT_EQ(set->photoCount(), -1);
    // Goes through the same double decoding as a group's name, while a null title stays null.
    set->setTitle(u"Tom &amp;amp; Jerry"_s);
    EXPECT_EQ(set->title(), u"Tom & Jerry");
    set->setSetDescription(u"&lt;i&gt;"_s);
    EXPECT_EQ(set->setDescription(), u"<i>");
    set->setTitle(QString());
    EXPECT_TRUE(set->title().isNull());
    set->setOwnerID(u"12@N01"_s);
    EXPECT_EQ(set->description(),
              u"GRVflickrPhotoSet: Title: (null), setID: 7215, setDescription: <i>, ownerID: 12@N01");
    // Without server and farm the thumbnail is never looked for.
    set->setPrimary(u"555"_s);
    set->setSecret(u"sec"_s);
    // Asking is what starts the search for a thumbnail. With server and farm missing it returns a
    // null image and does not count as an attempt.
    EXPECT_TRUE(set->squareImage().isNull());
    EXPECT_FALSE(set->attemptedToFetch());
    settle();
    EXPECT_EQ(server.requestCount(), 0u);
}

// Asking again while the thumbnail is missing starts nothing new.
TEST_F(ServiceRecordsTest, SetThumbnailIsFetchedOnceHoweverOftenItIsAskedFor)
{
    const QString path = u"/farm2/44/555_sec_s.jpg"_s;
    serve(path, pngOf(Qt::red));
    // The delay keeps the download under way during all 20 calls below, so each of them meets a
    // thumbnail that is still missing.
    server.injectFault(path.toStdString(), fakeflickr::Fault::delay(150));
    SetDelegate delegate;
    const auto set = GRVflickrPhotoSet::photoSetWithSetID(u"7215"_s);
    set->setDelegate(&delegate);
    set->setPrimary(u"555"_s);
    set->setSecret(u"sec"_s);
    set->setServer(u"44"_s);
    set->setFarm(u"2"_s);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(set->squareImage().isNull());
    // Already set while the download is running, and this is what the repeated calls depend on.
    EXPECT_TRUE(set->attemptedToFetch());
    ASSERT_TRUE(waitFor([&] { return delegate.heard > 0; }));
    settle();
    EXPECT_EQ(requestsTo(path), 1u);
    EXPECT_EQ(delegate.heard, 1);
    EXPECT_TRUE(delegate.onMain);
    // The file takes its name from primary and secret, not from the set's own identifier.
    expectRoundedPNG(cachePath(u"555_sec_setphoto.jpg"_s), Qt::red);
    EXPECT_EQ(set->squareImage(), QImage(cachePath(u"555_sec_setphoto.jpg"_s)));
}

TEST_F(ServiceRecordsTest, SetWhoseFetchFailedStaysEmpty)
{
    const auto set = GRVflickrPhotoSet::photoSetWithSetID(u"1"_s);
    set->setPrimary(u"555"_s);
    set->setSecret(u"sec"_s);
    set->setServer(u"44"_s);
    set->setFarm(u"2"_s);
    // This first call starts the one fetch. Nothing is served at its address, so it fails.
    EXPECT_TRUE(set->squareImage().isNull());
    settle();
    // A failure is not tried again by the same record, so these five calls must leave the count at
    // one.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(set->squareImage().isNull());
    settle();
    EXPECT_EQ(requestsTo(u"/farm2/44/555_sec_s.jpg"_s), 1u);
    EXPECT_EQ(server.requestCount(), 1u);
}

// A cached thumbnail is rounded again and reported without a download.
TEST_F(ServiceRecordsTest, SetTakesItsCachedThumbnail)
{
    ASSERT_TRUE(writeFile(cachePath(u"555_sec_setphoto.jpg"_s), pngOf(Qt::blue)));
    SetDelegate delegate;
    Watcher<GRVflickrPhotoSet> watcher;
    const auto set = GRVflickrPhotoSet::photoSetWithSetID(u"1"_s);
    set->setDelegate(&delegate);
    set->addObserver(&watcher);
    set->setPrimary(u"555"_s);
    set->setSecret(u"sec"_s);
    set->setServer(u"44"_s);
    set->setFarm(u"2"_s);
    // Even a cached thumbnail is not there on the first call. The call starts the reading, and the
    // picture follows with the notification.
    EXPECT_TRUE(set->squareImage().isNull());
    ASSERT_TRUE(waitFor([&] { return delegate.heard > 0; }));
    settle();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(watcher.keys, QStringList{u"squareImage"_s});
    // The file was written with square corners, so finding them cut away shows that the cached
    // file itself was replaced.
    expectRoundedPNG(cachePath(u"555_sec_setphoto.jpg"_s), Qt::blue);
    EXPECT_FALSE(set->squareImage().isNull());
}

TEST_F(ServiceRecordsTest, SetWithUnsafePrimaryWritesNoFile)
{
    const auto set = GRVflickrPhotoSet::photoSetWithSetID(u"1"_s);
    set->setPrimary(u"../../escape"_s);
    set->setSecret(u"sec"_s);
    set->setServer(u"44"_s);
    set->setFarm(u"2"_s);
    // Starting the capture after the setters is early enough, because the address and file name
    // are refused only when the image is asked for.
    testsupport::LogCapture log;
    EXPECT_TRUE(set->squareImage().isNull());
    settle();
    EXPECT_TRUE(log.contains(u"refused"_s));
    EXPECT_EQ(server.requestCount(), 0u);
    // Asked again after the refusal, the set still has no picture to show.
    EXPECT_TRUE(set->squareImage().isNull());
}

// ---------------------------------------------------------------- gallery

TEST_F(ServiceRecordsTest, GalleryTakesItsCachedThumbnailAtOnce)
{
    const QByteArray cached = pngOf(Qt::blue);
    ASSERT_TRUE(writeFile(cachePath(u"777_gs_galleryphoto.jpg"_s), cached));
    GalleryDelegate delegate;
    const auto gallery = GRVflickrGallery::gallery();
    gallery->setDelegate(&delegate);
    gallery->setTitle(u"Tom &amp;amp; Jerry"_s);
    gallery->setPrimaryPhotoID(u"777"_s);
    gallery->setPrimaryPhotoSecret(u"gs"_s);
    gallery->setPrimaryPhotoServer(u"8"_s);
    gallery->setPrimaryPhotoFarm(u"1"_s);
    EXPECT_EQ(gallery->title(), u"Tom & Jerry");
    // Unlike a set, a gallery reads its cached file within the call itself and shows it as stored.
    // So nobody is notified and no attempt to fetch is recorded.
    EXPECT_EQ(gallery->squareImage(), QImage::fromData(cached));
    settle();
    EXPECT_EQ(delegate.heard, 0);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(gallery->attemptedToFetch());
}

TEST_F(ServiceRecordsTest, GalleryFetchesItsThumbnailOnce)
{
    serve(u"/farm1/8/777_gs_s.jpg"_s, pngOf(Qt::red));
    GalleryDelegate delegate;
    const auto gallery = GRVflickrGallery::gallery();
    gallery->setDelegate(&delegate);
    gallery->setPrimaryPhotoID(u"777"_s);
    gallery->setPrimaryPhotoSecret(u"gs"_s);
    gallery->setPrimaryPhotoServer(u"8"_s);
    gallery->setPrimaryPhotoFarm(u"1"_s);
    // The first call starts the download and the second finds it under way, so the count below
    // stays at one.
    EXPECT_TRUE(gallery->squareImage().isNull());
    EXPECT_TRUE(gallery->squareImage().isNull());
    ASSERT_TRUE(waitFor([&] { return delegate.heard > 0; }));
    settle();
    EXPECT_EQ(delegate.heard, 1);
    EXPECT_EQ(server.requestCount(), 1u);
    expectRoundedPNG(cachePath(u"777_gs_galleryphoto.jpg"_s), Qt::red);
    EXPECT_FALSE(gallery->squareImage().isNull());
}

// ---------------------------------------------------------------- collection

TEST_F(ServiceRecordsTest, CollectionHoldsItsSets)
{
    const auto collection = GRVflickrCollection::collection();
    collection->setTitle(u"Trips &amp;amp; Walks"_s);
    EXPECT_EQ(collection->title(), u"Trips & Walks");
    const auto set = GRVflickrPhotoSet::photoSetWithSetID(u"1"_s);
    // The items travel as QVariants, each holding a shared pointer to its set.
    collection->setContainingItems({QVariant::fromValue(set)});
    ASSERT_EQ(collection->containingItems().size(), 1);
    // Compares pointers: the collection must give back the very same set and not a copy.
    EXPECT_EQ(collection->containingItems()[0].value<std::shared_ptr<GRVflickrPhotoSet>>(), set);
}

} // namespace
