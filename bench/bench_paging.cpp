// Paging the user's own photos through the real controller against the fake
// service over loopback: 5,000 photos, 50 pages of 100 (10 replies of 500).
//
// Each repetition starts with the client's reply caches emptied and the rows'
// kept pages forgotten (the picture files stay on disk after the first),
// clicks "Photos" in the source list and goes to the next page 49 times,
// each page shown with its pictures in before the next; then it clicks the
// upload row (an empty list: nothing of the photos needs to stay). It measures:
// - the resident memory the paging added, against the reply bytes it read
//   (the page texts the client keeps, which are the replies cut into pages):
//   target at most 3 times;
// - the resident memory once another row is shown, against that at the end of
//   paging (switching rows gives memory back): target below 1;
// - the click on "Photos" to its first page shown, and each next page to its
//   photos shown (shown beside the rest, no target of their own);
// - the main thread's blocks over the whole paging: 99th percentile at most
//   16 ms, by the time the program held the thread (the wall clock less the
//   time the thread waited for a processor other processes held: see
//   bench/MainThreadBlocks.h); the wall clock and the processor time are shown
//   beside it.
// Figures are given over the repetitions as minimum, median and maximum.
#include "app/ApplicationDefaults.h"
#include "app/GRVOutlineView.h"
#include "app/MainController.h"
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "bench/MainThreadBlocks.h"
#include "browser/ImagesViewController.h"
#include "client/GRVReplyCaches.h"
#include "client/GRVflickr.h"
#include "client/IconFetcher.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Heap.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/fakeflickr/ActivityMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthEndpoints.h"
#include "tools/fakeflickr/PeopleMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/SearchMethods.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPhotos = 5000;
constexpr int kPages = 50;
constexpr int kRepetitions = 5;
const QString kMe = QStringLiteral("12037949754@N01");

double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) : 0;
}

// The benchmark's waits sleep until an event comes (a reply, a picture, a
// slice of the main thread's queue) and look again; a timer of their own,
// not counted among the program's blocks, wakes them to see the time limit
// (main() starts it).
template <typename Predicate>
bool spinUntil(Predicate done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    spinUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

// The characters of every page and reply the client keeps.
double keptReplyCharacters(GRVflickr &client)
{
    return client.withCaches([](GRVReplyCaches &caches) {
        double characters = 0;
        for (int id = 0; id < kGRVCacheCount; ++id) {
            for (const QString &text : caches.dict(GRVCache(id)))
                characters += double(text.size());
            for (const auto &pages : caches.allNested(GRVCache(id)))
                for (const QString &text : pages)
                    characters += double(text.size());
        }
        return characters;
    });
}

struct Run {
    double growth = 0, replies = 0, endResident = 0, afterSwitch = 0;
    double clickMs = 0;
    std::vector<double> nextPageMs;
    bool complete = false;
};

class Paging {
public:
    explicit Paging(bench::TimingApplication &app) : m_app(app) {}

    bool start()
    {
        if (!m_server.start())
            return false;
        service::setBaseURL(QString::fromStdString(m_server.baseUrl()));
        auto &defaults = platform::UserDefaults::standard();
        service::registerServiceDefaults(defaults);
        app::registerApplicationDefaults(defaults);
        fakeflickr::installOAuthEndpoints(m_server);
        fakeflickr::installPeople(m_server,
                                  std::make_shared<const fakeflickr::PeopleDirectory>(fakeflickr::PeopleDirectory::demo()));
        fakeflickr::PhotoLibrary::Options options;
        // A third of the library is the user's, the rest the contacts'.
        options.photoCount = 3 * kPhotos;
        m_library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installLibraryLists(m_server, m_library);
        fakeflickr::installPhotoLibrary(m_server, m_library);
        fakeflickr::installPhotoSearch(m_server, m_library);
        fakeflickr::installPictures(m_server, m_library);
        fakeflickr::installActivityMethods(m_server, m_library); // every list the source list may ask for
        m_server.setMethodReply("flickr.prefs.getSafetyLevel",
                                "<person nsid=\"12037949754@N01\" safety_level=\"2\" />\n");
        MainController::setServiceKeyForTesting(QString::fromStdString(m_server.options().consumerKey),
                                                QString::fromStdString(m_server.options().consumerSecret));
        m_server.addAccessToken("stored-token", "stored-secret", kMe.toStdString());
        defaults.setObject(QVariantMap{{QStringLiteral("ournsid"), kMe},
                                       {QStringLiteral("authKey"), QStringLiteral("stored-token")},
                                       {QStringLiteral("authSecret"), QStringLiteral("stored-secret")}},
                           QStringLiteral("flickrSettings"));
        defaults.setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        defaults.setInteger(7, QStringLiteral("launchSelection"));

        m_controller = std::make_unique<MainController>();
        if (!m_controller->isLoaded())
            return false;
        m_controller->mainWindow()->resize(1280, 800);
        m_controller->mainWindow()->show();
        if (!m_controller->applicationDidFinishLaunching())
            return false;
        return spinUntil([this] { return m_controller->setOldSelection() == 5; }, 60000) &&
               spinUntil([this] { return idle(); }, 60000);
    }

    void stop()
    {
        m_controller.reset();
        IconFetcher::shared().waitIdle(20000);
        m_server.stop();
    }

    Run run()
    {
        Run r;
        m_controller->flickr()->withCaches([](GRVReplyCaches &caches) {
            for (int id = 0; id < kGRVCacheCount; ++id)
                caches.empty(GRVCache(id));
        });
        forgetKeptPages();
        spinFor(200);
        const double base = residentBytes();
        m_app.measuring = true;

        QElapsedTimer timer;
        timer.start();
        select(MainController::Photos);
        if (!spinUntil([this] { return shown() == 100; }, 60000))
            return r;
        r.clickMs = double(timer.nsecsElapsed()) * 1e-6;
        for (int page = 2; page <= kPages; ++page) {
            if (!spinUntil([this] { return idle(); }, 120000)) {
                std::printf("IDLE STALL page %d: queued %d running %d\n", page,
                            m_controller->loadingQueue()->queuedCount(), m_controller->loadingQueue()->runningCount());
                return r;
            }
            const QStringList before = shownIDs();
            timer.restart();
            m_controller->nextPage();
            if (!spinUntil([&] { return m_controller->currentPage() == page && shown() > 0 && shownIDs() != before; },
                           60000)) {
                std::printf("STALL page %d: current %lld of %lld, shown %lld, same %d, queued %d running %d\n", page,
                            (long long)m_controller->currentPage(), (long long)m_controller->numberOfPages(),
                            (long long)shown(), int(shownIDs() == before), m_controller->loadingQueue()->queuedCount(),
                            m_controller->loadingQueue()->runningCount());
                return r;
            }
            r.nextPageMs.push_back(double(timer.nsecsElapsed()) * 1e-6);
        }
        if (!spinUntil([this] { return idle(); }, 120000))
            return r;
        spinFor(200);
        m_app.measuring = false;
        r.endResident = residentBytes();
        r.growth = r.endResident - base;
        r.replies = keptReplyCharacters(*m_controller->flickr());
        r.complete = m_controller->currentPage() == kPages && m_controller->numberOfPages() == kPages;

        select(MainController::Upload);
        spinFor(500);
        spinUntil([this] { return idle(); }, 60000);
        r.afterSwitch = residentBytes();
        return r;
    }

private:
    // Each repetition is a first visit: the rows' state files, which would
    // open "Photos" again at the page the last repetition left it on, go.
    static void forgetKeptPages()
    {
        const QString caches = platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath"));
        if (caches.isEmpty())
            return;
        QDirIterator files(caches, {QStringLiteral("*.plist")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            QFile::remove(files.next());
    }
    void select(const QString &key)
    {
        m_controller->tableView()->selectRowIndexes({m_controller->rowOfKey(key)}, false);
    }
    browser::ImagesViewController *browser() const { return m_controller->currentBrowserViewController(); }
    QStringList shownIDs() const
    {
        QStringList ids;
        if (browser())
            for (const auto &photo : browser()->allImages())
                ids.append(photo->photoID());
        return ids;
    }
    qsizetype shown() const { return browser() ? browser()->allImages().size() : 0; }
    bool idle()
    {
        platform::LoadingQueue *queue = m_controller->loadingQueue();
        return queue->queuedCount() == 0 && queue->runningCount() == 0;
    }

    bench::TimingApplication &m_app;
    fakeflickr::Server m_server;
    std::shared_ptr<const fakeflickr::PhotoLibrary> m_library;
    std::unique_ptr<MainController> m_controller;
};

} // namespace

int main(int argc, char **argv)
{
    platform::setUpHeap(); // as the program does
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    bench::useScratchFolders(scratch.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimingApplication app(argc, argv);
    QTimer tick;
    tick.start(10);
    app.unmeasured = &tick;
    Paging paging(app);
    if (!paging.start()) {
        std::printf("FAILED: the program did not start signed in against the fake service\n");
        return 1;
    }

    std::vector<double> growthPerReply, switchedPerEnd, growthMB, replyMB, clickMs, nextMs;
    bool complete = true;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const Run r = paging.run();
        std::printf("repetition %d: %s; resident +%.1f MB for %.2f MB of replies; %.1f MB after switching rows "
                    "(%.1f MB at the end); click %.1f ms\n",
                    rep + 1, r.complete ? "50 pages" : "INCOMPLETE", r.growth / 1e6, r.replies / 1e6,
                    r.afterSwitch / 1e6, r.endResident / 1e6, r.clickMs);
        if (!r.complete || r.replies <= 0) {
            complete = false;
            continue;
        }
        growthPerReply.push_back(r.growth / r.replies);
        switchedPerEnd.push_back(r.afterSwitch / r.endResident);
        growthMB.push_back(r.growth / 1e6);
        replyMB.push_back(r.replies / 1e6);
        clickMs.push_back(r.clickMs);
        nextMs.insert(nextMs.end(), r.nextPageMs.begin(), r.nextPageMs.end());
    }
    const bench::Blocks wall = bench::blocksOf(app.wall);
    const bench::Blocks cpu = bench::blocksOf(app.cpu);
    const bench::Blocks busy = bench::blocksOf(app.busy);
    paging.stop();

    std::printf("\npaging %d photos, %d pages of 100, %d repetitions\n", kPhotos, kPages, kRepetitions);
    bench::Verdict verdict;
    verdict.didWork("every repetition paged through all 50 pages", complete);
    verdict.show("resident growth while paging (MB)", growthMB);
    verdict.show("reply bytes read (MB)", replyMB);
    verdict.atMost("resident growth / reply bytes", growthPerReply, 3.0);
    verdict.atMost("resident after switching rows / at the end of paging", switchedPerEnd, 0.999);
    verdict.show("click on Photos to the first page shown (ms)", clickMs);
    verdict.show("next page to its photos shown (ms)", nextMs);
    std::printf("  main-thread blocks over all repetitions: %zu events\n", busy.count);
    for (const auto &[clock, b] : {std::pair{"held by the program", busy}, std::pair{"wall clock", wall},
                                   std::pair{"processor time", cpu}})
        std::printf("    %-20s p95 %7.2f ms, p99 %7.2f ms, %5.2f %% over 16 ms\n", clock, b.p95, b.p99,
                    b.overFramePercent);
    // Blocks over a frame are mostly the main thread asleep (processor time
    // stays small): waiting on a lock or a call a worker holds.
    size_t over = 0, slept = 0;
    for (size_t i = 0; i < app.busy.size(); ++i) {
        if (app.busy[i] * 1e3 <= 16)
            continue;
        ++over;
        slept += app.sleeps[i] > 0;
    }
    std::printf("    %zu blocks held over 16 ms, %zu of them with the main thread asleep in them "
                "(BENCH_TELL_BLOCKS=1 names them)\n",
                over, slept);
    verdict.didWork("the run-queue wait was read (/proc/thread-self/schedstat)", app.separatesRunQueue());
    verdict.atMost("main-thread block p99, time held by the program (ms)", {busy.p99}, 16.0, 1);
    return verdict.finish();
}
