// Paging the user's own photos through the real controller against the fake
// service over loopback: 5,000 photos, 50 pages of 100 (10 replies of 500).
//
// The service runs in a process of its own (this program with --serve), so
// that what it keeps is not counted as the program's. Each repetition is a
// first visit in a new process (this program with --repetition), with empty
// folders: it signs in from stored settings, clicks "Photos" in the source
// list and goes to the next page 49 times, each page shown with its pictures
// in before the next; then it clicks the upload row (an empty list: nothing
// of the photos needs to stay). It measures:
// - the resident memory the paging added, against the bytes of the replies
//   the service sent for it (read from the service before and after):
//   target at most 3 times;
// - the resident memory once another row is shown, against that at the end of
//   paging (switching rows gives memory back): target below 1;
// - the click on "Photos" to its first page shown, and each next page to its
//   photos shown (shown beside the rest, no target of their own);
// - the main thread's blocks over each repetition's paging: 99th percentile
//   at most 16 ms (the median over the repetitions), by the time the program held the thread (the wall clock less the
//   time the thread waited for a processor other processes held: see
//   bench/MainThreadBlocks.h); the wall clock and the processor time are shown
//   beside it.
// With BENCH_TELL_MEMORY set, each repetition tells on standard error what its
// resident memory is made of at the end of paging and what the switch of rows
// changed (the heap's counts; each mapping's resident memory, by the file it
// maps or its kind).
// Figures are given over the repetitions as minimum, median and maximum.
#include "app/ApplicationDefaults.h"
#include "app/GRVOutlineView.h"
#include "app/MainController.h"
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "bench/MainThreadBlocks.h"
#include "browser/ImagesViewController.h"
#include "client/GRVflickr.h"
#include "client/IconFetcher.h"
#include "platform/net/Http.h"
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
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <malloc.h>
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

// What the resident memory is made of at a point: the heap's counts and each
// mapping's resident kB from /proc/self/smaps, by the file it maps (or its
// kind) and its access.
struct MemoryPicture {
    std::map<std::string, long> residentKiB;
    struct mallinfo2 heap {};
};

bool tellsMemory()
{
    return qEnvironmentVariableIsSet("BENCH_TELL_MEMORY");
}

MemoryPicture pictureMemory()
{
    MemoryPicture picture;
    if (!tellsMemory())
        return picture;
    picture.heap = ::mallinfo2();
    std::ifstream smaps("/proc/self/smaps");
    std::string line, name;
    while (std::getline(smaps, line)) {
        const size_t space = line.find(' ');
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && space != std::string::npos
            && line.find('-') < space) {
            // "start-end perms offset dev inode [name]"
            std::istringstream fields(line);
            std::string range, perms, offset, dev, inode;
            fields >> range >> perms >> offset >> dev >> inode;
            std::getline(fields, name);
            name.erase(0, std::min(name.size(), name.find_first_not_of(' ')));
            name = (name.empty() ? std::string("[anonymous]") : name) + " " + perms;
        } else if (line.compare(0, 4, "Rss:") == 0) {
            picture.residentKiB[name] += std::strtol(line.c_str() + 4, nullptr, 10);
        }
    }
    return picture;
}

// The picture, and with `before` what changed since by 64 kB or more.
void tellMemory(const char *point, const MemoryPicture &now, const MemoryPicture *before)
{
    if (!tellsMemory())
        return;
    long total = 0, anonymous = 0;
    for (const auto &[name, kib] : now.residentKiB) {
        total += kib;
        anonymous += name[0] == '[' ? kib : 0;
    }
    std::fprintf(stderr,
                 "memory %s: resident %ld kB (%ld not from files); heap: arenas %zu kB, blocks mapped on their own "
                 "%zu kB, in use %zu kB, free %zu kB (the main heap's top %zu kB)\n",
                 point, total, anonymous, now.heap.arena / 1024, now.heap.hblkhd / 1024, now.heap.uordblks / 1024,
                 now.heap.fordblks / 1024, now.heap.keepcost / 1024);
    if (!before)
        return;
    std::map<std::string, long> change = now.residentKiB;
    for (const auto &[name, kib] : before->residentKiB)
        change[name] -= kib;
    for (const auto &[name, kib] : change)
        if (kib <= -64 || kib >= 64)
            std::fprintf(stderr, "  %+6ld kB %s\n", kib, name.c_str());
}

using bench::spinFor;
using bench::spinUntil;

// The service's own count of the REST reply bytes it has sent.
const char *const kRestBytesPath = "/bench/rest-bytes";

double restBytesSent(const QString &baseUrl)
{
    platform::net::HttpRequest request;
    request.url = baseUrl + QLatin1String(kRestBytesPath);
    request.timeoutMs = 10000;
    const platform::net::HttpResponse response = platform::net::send(request);
    bool ok = false;
    const double bytes = response.ok() ? response.body.trimmed().toDouble(&ok) : 0;
    return ok ? bytes : -1;
}

struct Run {
    double growth = 0, replies = 0, endResident = 0, afterSwitch = 0;
    double clickMs = 0;
    std::vector<double> nextPageMs;
    bool complete = false;
};

// The service, in the process that runs it.
int serve()
{
    fakeflickr::Server server;
    if (!server.start()) {
        std::printf("FAILED: the fake service did not start\n");
        return 1;
    }
    fakeflickr::installOAuthEndpoints(server);
    fakeflickr::installPeople(server,
                              std::make_shared<const fakeflickr::PeopleDirectory>(fakeflickr::PeopleDirectory::demo()));
    fakeflickr::PhotoLibrary::Options options;
    // A third of the library is the user's, the rest the contacts'.
    options.photoCount = 3 * kPhotos;
    const auto library = fakeflickr::PhotoLibrary::generate(options);
    fakeflickr::installLibraryLists(server, library);
    fakeflickr::installPhotoLibrary(server, library);
    fakeflickr::installPhotoSearch(server, library);
    fakeflickr::installPictures(server, library);
    fakeflickr::installActivityMethods(server, library); // every list the source list may ask for
    server.setMethodReply("flickr.prefs.getSafetyLevel", "<person nsid=\"12037949754@N01\" safety_level=\"2\" />\n");
    server.addAccessToken("stored-token", "stored-secret", kMe.toStdString());
    server.setPathHandler(kRestBytesPath, [](const fakeflickr::LoggedRequest &, fakeflickr::Server &s) {
        fakeflickr::Reply reply;
        reply.contentType = "text/plain";
        reply.body = std::to_string(s.restReplyBytes()) + "\n";
        return reply;
    });
    std::printf("serving %s\n", server.baseUrl().c_str());
    std::fflush(stdout);
    // Until the benchmark closes the pipe.
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    return 0;
}

class Paging {
public:
    Paging(bench::TimingApplication &app, QString baseUrl) : m_app(app), m_baseUrl(std::move(baseUrl)) {}

    bool start()
    {
        service::setBaseURL(m_baseUrl);
        auto &defaults = platform::UserDefaults::standard();
        service::registerServiceDefaults(defaults);
        app::registerApplicationDefaults(defaults);
        const fakeflickr::Server::Options service;
        MainController::setServiceKeyForTesting(QString::fromStdString(service.consumerKey),
                                                QString::fromStdString(service.consumerSecret));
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
        std::fprintf(stderr, "window %d x %d\n", m_controller->mainWindow()->width(),
                     m_controller->mainWindow()->height());
        if (!m_controller->applicationDidFinishLaunching())
            return false;
        return spinUntil([this] { return m_controller->setOldSelection() == 5; }, 60000) &&
               spinUntil([this] { return idle(); }, 60000);
    }

    void stop()
    {
        m_controller.reset();
        IconFetcher::shared().waitIdle(20000);
    }

    Run run()
    {
        Run r;
        spinFor(200);
        const double base = residentBytes();
        const double sentBefore = restBytesSent(m_baseUrl);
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
        const MemoryPicture atEnd = pictureMemory();
        tellMemory("at the end of paging", atEnd, nullptr);
        r.growth = r.endResident - base;
        const double sentAfter = restBytesSent(m_baseUrl);
        r.replies = sentBefore >= 0 && sentAfter >= 0 ? sentAfter - sentBefore : 0;
        r.complete = m_controller->currentPage() == kPages && m_controller->numberOfPages() == kPages;

        select(MainController::Upload);
        spinFor(500);
        spinUntil([this] { return idle(); }, 60000);
        r.afterSwitch = residentBytes();
        tellMemory("after switching rows", pictureMemory(), &atEnd);
        return r;
    }

private:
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
    QString m_baseUrl;
    std::unique_ptr<MainController> m_controller;
};

// One repetition, in a process of its own: prints
// "result <complete> <growth> <reply bytes> <end resident> <after switch> <click ms>
//  <p99 held> <p99 wall> <p99 cpu> <blocks held over 16 ms> <of them asleep> <events> <next page ms>..."
int repetition(int argc, char **argv, const QString &baseUrl)
{
    platform::setUpHeap(); // as the program's main() does
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    bench::useScratchFolders(scratch.path());
    // A screen that holds the 1280 x 800 window the run asks for.
    bench::useOffscreenScreen(scratch.path(), 1440, 900);
    bench::TimingApplication app(argc, argv);
    QTimer tick;
    tick.start(10);
    app.unmeasured = &tick;
    Paging paging(app, baseUrl);
    if (!paging.start()) {
        std::printf("FAILED: the program did not start signed in against the fake service\n");
        return 1;
    }
    if (!app.separatesRunQueue()) {
        std::printf("FAILED: the run-queue wait cannot be read (/proc/thread-self/schedstat)\n");
        return 1;
    }
    const Run r = paging.run();
    const bench::Blocks wall = bench::blocksOf(app.wall);
    const bench::Blocks cpu = bench::blocksOf(app.cpu);
    const bench::Blocks busy = bench::blocksOf(app.busy);
    size_t over = 0, slept = 0;
    for (size_t i = 0; i < app.busy.size(); ++i) {
        if (app.busy[i] * 1e3 <= 16)
            continue;
        ++over;
        slept += app.sleeps[i] > 0;
    }
    paging.stop();
    std::printf("result %d %.0f %.0f %.0f %.0f %.3f %.3f %.3f %.3f %zu %zu %zu", int(r.complete), r.growth, r.replies,
                r.endResident, r.afterSwitch, r.clickMs, busy.p99, wall.p99, cpu.p99, over, slept, busy.count);
    for (double ms : r.nextPageMs)
        std::printf(" %.3f", ms);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve();
    if (argc > 2 && std::strcmp(argv[1], "--repetition") == 0)
        return repetition(argc, argv, QString::fromUtf8(argv[2]));

    QCoreApplication core(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QProcess service;
    const QString baseUrl = bench::startService(service, self);
    if (baseUrl.isEmpty())
        return 1;

    std::vector<double> growthPerReply, switchedPerEnd, growthMB, replyMB, clickMs, nextMs;
    std::vector<double> heldP99, wallP99, cpuP99;
    bool complete = true;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const QList<QByteArray> fields = bench::runRepetition(self, baseUrl, rep + 1, 13);
        if (fields.isEmpty()) {
            complete = false;
            continue;
        }
        const double growth = fields[2].toDouble(), replies = fields[3].toDouble(), endResident = fields[4].toDouble(),
                     afterSwitch = fields[5].toDouble();
        std::printf("repetition %d: resident +%.1f MB for %.2f MB of replies sent; %.1f MB after switching rows "
                    "(%.1f MB at the end); click %.1f ms; block p99 %.2f ms held, %s of %s held over 16 ms asleep\n",
                    rep + 1, growth / 1e6, replies / 1e6, afterSwitch / 1e6, endResident / 1e6, fields[6].toDouble(),
                    fields[7].toDouble(), fields[11].constData(), fields[10].constData());
        if (replies <= 0) {
            complete = false;
            continue;
        }
        growthPerReply.push_back(growth / replies);
        switchedPerEnd.push_back(afterSwitch / endResident);
        growthMB.push_back(growth / 1e6);
        replyMB.push_back(replies / 1e6);
        clickMs.push_back(fields[6].toDouble());
        heldP99.push_back(fields[7].toDouble());
        wallP99.push_back(fields[8].toDouble());
        cpuP99.push_back(fields[9].toDouble());
        for (qsizetype i = 13; i < fields.size(); ++i)
            nextMs.push_back(fields[i].toDouble());
    }
    bench::stopService(service);

    std::printf("\npaging %d photos, %d pages of 100, %d repetitions, each a first visit in a new process\n", kPhotos,
                kPages, kRepetitions);
    bench::Verdict verdict;
    verdict.didWork("every repetition paged through all 50 pages", complete);
    verdict.show("resident growth while paging (MB)", growthMB);
    verdict.show("reply bytes the service sent for the paging (MB)", replyMB);
    verdict.atMost("resident growth / reply bytes sent", growthPerReply, 3.0);
    verdict.atMost("resident after switching rows / at the end of paging", switchedPerEnd, 0.999);
    verdict.show("click on Photos to the first page shown (ms)", clickMs);
    verdict.show("next page to its photos shown (ms)", nextMs);
    verdict.show("main-thread block p99, wall clock (ms)", wallP99);
    verdict.show("main-thread block p99, processor time (ms)", cpuP99);
    verdict.atMost("main-thread block p99, time held by the program (ms)", heldP99, 16.0);
    return verdict.finish();
}
