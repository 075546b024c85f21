// Thumbnails of 500 photos loaded through the loading queue (10 places) from
// the fake service over loopback into the picture cache, against libcurl
// fetching the same 500 addresses with 10 transfers in parallel, each into a
// file of its own. The summary gives the client's throughput against the
// target: at least half of curl's.
//
// Both fetch pictures the fake has made already (a first curl run makes
// them), so the figures measure the clients and not the fake's encoder. Each
// run of the client starts from an empty picture cache and new records.
#include "client/GRVImageLoaderOperation.h"
#include "client/GRVflickrPhoto.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr int kPhotos = 500;
constexpr int kParallel = 10;

fakeflickr::Server *gServer = nullptr;
std::shared_ptr<fakeflickr::PhotoLibrary> gLibrary;

const std::vector<fakeflickr::LibraryPhoto> &photos()
{
    static const std::vector<fakeflickr::LibraryPhoto> list(gLibrary->photos().begin(),
                                                           gLibrary->photos().begin() + kPhotos);
    return list;
}

std::vector<std::string> thumbnailURLs()
{
    std::vector<std::string> urls;
    for (const auto &photo : photos())
        urls.push_back(fakeflickr::PhotoLibrary::pictureURL(photo, gServer->baseUrl(), "_t"));
    return urls;
}

// Counts the thumbnails reported.
class Counter : public GRVflickrPhotoDelegate {
public:
    int loaded = 0;
    void photoDidLoadThumb(const Photo &) override { ++loaded; }
};

std::vector<std::shared_ptr<GRVflickrPhoto>> newRecords()
{
    std::vector<std::shared_ptr<GRVflickrPhoto>> records;
    for (const auto &p : photos())
        records.push_back(GRVflickrPhoto::photoWithID(
            QString::fromStdString(p.id), QString::fromStdString(p.ownerName), QString::fromStdString(p.secret),
            QString::fromStdString(p.server), QString::number(p.farm), QString::fromStdString(p.title), QUrl(),
            p.isPublic, p.isFriend, p.isFamily));
    return records;
}

void emptyPictureCache()
{
    QDir cache(platform::folders::pictureCache());
    for (const QString &name : cache.entryList(QDir::Files))
        cache.remove(name);
}

void BM_LoadingQueueThumbnails(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        emptyPictureCache();
        const auto records = newRecords();
        Counter counter;
        state.ResumeTiming();

        platform::LoadingQueue queue(GRVImageLoaderOperation::kMaxRunning);
        for (const auto &record : records)
            queue.add(GRVImageLoaderOperation::initWithPhoto(record, &counter), platform::LoadingQueue::Low,
                      GRVImageLoaderOperation::queueKey(*record));
        while (counter.loaded < kPhotos)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        queue.waitIdle(-1);
        GRVflickrPhoto::waitForPictureDownloads(-1);

        state.PauseTiming();
        if (QDir(platform::folders::pictureCache()).entryList(QDir::Files).size() != kPhotos)
            state.SkipWithError("not every thumbnail was stored");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

// The same addresses with libcurl, kParallel transfers at a time, each body
// into a file.
bool curlFetchAll(const QString &folder)
{
    const std::vector<std::string> urls = thumbnailURLs();
    CURLM *multi = curl_multi_init();
    struct Transfer {
        CURL *easy = nullptr;
        FILE *file = nullptr;
    };
    std::map<CURL *, Transfer> running;
    size_t next = 0;
    int failed = 0;
    const auto startNext = [&] {
        const std::string path = (folder + QStringLiteral("/%1.jpg").arg(next)).toStdString();
        Transfer t;
        t.easy = curl_easy_init();
        t.file = std::fopen(path.c_str(), "wb");
        curl_easy_setopt(t.easy, CURLOPT_URL, urls[next].c_str());
        curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, t.file);
        curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &std::fwrite);
        curl_multi_add_handle(multi, t.easy);
        running[t.easy] = t;
        ++next;
    };
    while (next < urls.size() && running.size() < size_t(kParallel))
        startNext();
    while (!running.empty()) {
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            long status = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            if (msg->data.result != CURLE_OK || status != 200)
                ++failed;
            Transfer t = running[msg->easy_handle];
            running.erase(msg->easy_handle);
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            std::fclose(t.file);
            if (next < urls.size())
                startNext();
        }
        if (!running.empty())
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_cleanup(multi);
    return failed == 0;
}

void BM_CurlParallelThumbnails(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/glimmora-bench-curl-XXXXXX"));
        state.ResumeTiming();
        if (!curlFetchAll(folder.path()))
            state.SkipWithError("a curl transfer failed");
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

BENCHMARK(BM_LoadingQueueThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlParallelThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's best time per iteration over its repetitions.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration)
                continue;
            const double t = run.real_accumulated_time / double(run.iterations);
            auto [it, added] = seconds.emplace(run.run_name.str(), t);
            if (!added)
                it->second = std::min(it->second, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = scratch.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    fakeflickr::PhotoLibrary::Options options;
    options.photoCount = std::max(options.photoCount, kPhotos);
    gLibrary = fakeflickr::PhotoLibrary::generate(options);
    fakeflickr::Server server;
    gServer = &server;
    fakeflickr::installPictures(server, gLibrary);
    if (!server.start() || int(gLibrary->photos().size()) < kPhotos) {
        std::fprintf(stderr, "cannot start the fake service\n");
        return 1;
    }
    service::setBaseURL(QString::fromStdString(server.baseUrl()));
    service::registerServiceDefaults(platform::UserDefaults::standard());
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("thumbnailQuality")); // thumbnails first
    service::createCacheFolders();
    GenerallyAccessible::setScreenSizesProvider([] { return QList<QSizeF>{QSizeF(1440, 900)}; });
    {
        // The fake makes each picture on its first request.
        QTemporaryDir warm(QDir::tempPath() + QStringLiteral("/glimmora-bench-curl-XXXXXX"));
        if (!curlFetchAll(warm.path())) {
            std::fprintf(stderr, "the fake does not serve the thumbnails\n");
            return 1;
        }
    }

    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "repetitions"); }))
        args.push_back(repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const auto time = [&](const std::string &name) {
        const auto it = collector.seconds.find(name);
        return it == collector.seconds.end() ? 0.0 : it->second;
    };
    const double queue = time("BM_LoadingQueueThumbnails/real_time");
    const double curl = time("BM_CurlParallelThumbnails/real_time");
    std::printf("\nSummary, best of the repetitions (%d thumbnails over loopback)\n", kPhotos);
    if (queue > 0 && curl > 0)
        std::printf("  loading queue %8.1f ms (%6.0f pictures/s), curl with %d transfers %8.1f ms (%6.0f pictures/s): "
                    "%.2f of curl's throughput (target at least 0.5)\n",
                    queue * 1e3, kPhotos / queue, kParallel, curl * 1e3, kPhotos / curl, curl / queue);
    server.stop();
    curl_global_cleanup();
    return 0;
}
