// Thumbnails of 500 photos, at the size a grid cell asks for by default,
// loaded through the loading queue (10 places) from the fake service over
// loopback into the picture cache, against the curl program fetching the same
// 500 addresses with 10 transfers in parallel (`curl --parallel
// --parallel-max 10`), each into a file of its own. The two alternate within
// each repetition (the order swapped every other one). Target: the client's
// throughput at least 0.8 of curl's, by the median ratio of nine repetitions:
// curl's own runs take from 40 to 90 ms on a shared machine, and the median
// of five moved by a tenth from one run of the benchmark to the next.
//
// Both fetch pictures the fake has made already (a first curl run makes
// them), so the figures measure the clients and not the fake's encoder. Each
// run of the client starts from an empty picture cache and new records. The
// client also starts each run with new connections (those a run left open
// are closed), and curl's own start-up (a run of `curl --version`, next to
// each of its runs) is taken from its figure, so both sides do the same work.
// The heap is set up as the program sets it up (platform::setUpHeap): a decoded
// small picture is a block the heap then maps on its own, and the cost of
// mapping and unmapping one for every picture only shows so.
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "client/GRVImageLoaderOperation.h"
#include "client/GRVflickrPhoto.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Heap.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Http.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Pictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPhotos = 500;
constexpr int kParallel = 10;
constexpr int kRepetitions = 9;
// The size a cell asks for first under the default "thumbnailQuality" (1).
constexpr const char *kSuffix = "_m";

fakeflickr::Server *gServer = nullptr;
std::shared_ptr<fakeflickr::PhotoLibrary> gLibrary;

const std::vector<fakeflickr::LibraryPhoto> &photos()
{
    static const std::vector<fakeflickr::LibraryPhoto> list(gLibrary->photos().begin(),
                                                           gLibrary->photos().begin() + kPhotos);
    return list;
}

// Counts the thumbnails reported.
class Counter : public GRVflickrPhotoDelegate {
public:
    int loaded = 0;
    int failed = 0;
    int small = 0;
    void photoDidLoadSmall(const Photo &) override { ++loaded, ++small; }
    void photoDidLoadThumb(const Photo &) override { ++loaded; }
    void photoDidLoadSquare(const Photo &) override { ++loaded; }
    void grvflickrPhotoEncounteredErrorLoadingImage(const Photo &, const QString &, const QString &) override
    {
        ++failed;
    }
};

// Records as a photo list with its sizes makes them: each offers the square,
// thumbnail, small and medium sizes, with the fake's addresses and pixel
// sizes, and names its media kind, as every list reply does.
std::vector<std::shared_ptr<GRVflickrPhoto>> newRecords()
{
    std::vector<std::shared_ptr<GRVflickrPhoto>> records;
    for (const auto &p : photos()) {
        GRVflickrPhoto::Fields fields;
        fields.photoID = QString::fromStdString(p.id);
        fields.owner = QString::fromStdString(p.ownerName);
        fields.secret = QString::fromStdString(p.secret);
        fields.server = QString::fromStdString(p.server);
        fields.farm = QString::number(p.farm);
        fields.title = QString::fromStdString(p.title);
        fields.isPublic = p.isPublic;
        fields.isFriend = p.isFriend;
        fields.isFamily = p.isFamily;
        fields.media = QString::fromStdString(p.media);
        for (const auto &[label, suffix] : {std::pair{"Square", "_s"}, std::pair{"Thumbnail", "_t"},
                                            std::pair{"Small", "_m"}, std::pair{"Medium", ""}}) {
            const auto [w, h] = fakeflickr::PhotoLibrary::pictureSize(p, suffix);
            fields.imageURLs.append(
                GRVSizeEntry(QString::fromLatin1(label), QString::number(w), QString::number(h),
                             QString::fromStdString(fakeflickr::PhotoLibrary::pictureURL(p, gServer->baseUrl(), suffix))));
        }
        records.push_back(GRVflickrPhoto::photoWithFields(std::move(fields)));
    }
    return records;
}

void emptyPictureCache()
{
    QDir cache(platform::folders::pictureCache());
    for (const QString &name : cache.entryList(QDir::Files))
        cache.remove(name);
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) * 1e-9;
}

// One run of the client: the seconds it took, or 0 when a picture was not
// loaded and stored.
double clientRun()
{
    emptyPictureCache();
    // New connections, as curl makes in each run.
    platform::net::closeIdleConnections();
    const auto records = newRecords();
    Counter counter;
    QTimer tick; // wakes the loop so that the time limit is seen
    tick.start(50);
    QElapsedTimer timer;
    timer.start();
    {
        platform::LoadingQueue queue(GRVImageLoaderOperation::kMaxRunning);
        for (const auto &record : records)
            queue.add(GRVImageLoaderOperation::initWithPhoto(record, &counter), platform::LoadingQueue::Low,
                      GRVImageLoaderOperation::queueKey(*record));
        while (counter.loaded + counter.failed < kPhotos && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        queue.waitIdle(-1);
        GRVflickrPhoto::waitForPictureDownloads(-1);
    }
    const double took = seconds(timer);
    tick.stop();
    if (counter.small != kPhotos)
        std::printf("  the client loaded %d pictures (%d small), %d failed\n", counter.loaded, counter.small,
                    counter.failed);
    const bool complete = counter.small == kPhotos &&
                          QDir(platform::folders::pictureCache()).entryList(QDir::Files).size() == kPhotos;
    return complete ? took : 0;
}

// The curl program's list of transfers: every address and the file it goes to.
QString writeCurlConfig(const QString &folder, const QString &outputs)
{
    const QString path = folder + QStringLiteral("/transfers.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    int i = 0;
    for (const auto &photo : photos()) {
        const std::string url = fakeflickr::PhotoLibrary::pictureURL(photo, gServer->baseUrl(), kSuffix);
        file.write("url = \"" + QByteArray::fromStdString(url) + "\"\n");
        file.write("output = \"" + QFile::encodeName(outputs + QStringLiteral("/%1.jpg").arg(i++)) + "\"\n");
    }
    return path;
}

// One run of curl with kParallel transfers: the seconds it took, or 0 when a
// transfer failed.
double curlRun(const QString &scratch)
{
    QTemporaryDir outputs(scratch + QStringLiteral("/curl-XXXXXX"));
    const QString config = writeCurlConfig(outputs.path(), outputs.path());
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--no-progress-meter"), QStringLiteral("--show-error"),
                                        QStringLiteral("--fail"), QStringLiteral("--parallel"),
                                        QStringLiteral("--parallel-max"), QString::number(kParallel),
                                        QStringLiteral("--config"), config});
    if (!curl.waitForFinished(60000))
        return 0;
    const double took = seconds(timer);
    const bool ok = curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0 &&
                    QDir(outputs.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size() == kPhotos;
    return ok ? took : 0;
}

// How long the curl program takes to start and end without a transfer: taken
// from each of its runs, whose figure is then its transfers alone, as the
// client's (which runs in this process) is.
double curlStartUp()
{
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("--version")});
    curl.closeWriteChannel();
    if (!curl.waitForFinished(60000) || curl.exitCode() != 0)
        return -1;
    return seconds(timer);
}

} // namespace

int main(int argc, char **argv)
{
    platform::setUpHeap(); // as the program's main() does
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    bench::useScratchFolders(scratch.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    fakeflickr::PhotoLibrary::Options options;
    options.photoCount = std::max(options.photoCount, kPhotos);
    gLibrary = fakeflickr::PhotoLibrary::generate(options);
    fakeflickr::Server server;
    gServer = &server;
    fakeflickr::installPictures(server, gLibrary);
    if (!server.start() || int(gLibrary->photos().size()) < kPhotos) {
        std::printf("FAILED: cannot start the fake service\n");
        return 1;
    }
    service::setBaseURL(QString::fromStdString(server.baseUrl()));
    service::registerServiceDefaults(platform::UserDefaults::standard());
    service::createCacheFolders();
    GenerallyAccessible::setScreenSizesProvider([] { return QList<QSizeF>{QSizeF(1440, 900)}; });
    // The fake makes each picture on its first request.
    if (curlRun(scratch.path()) <= 0) {
        std::printf("FAILED: the curl program cannot fetch the pictures (is it installed?)\n");
        return 1;
    }

    std::vector<double> clientMs, curlMs, startUpMs, ratio;
    bool everyRunComplete = true;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        double client = 0, reference = 0;
        const auto runCurl = [&] {
            const double startUp = curlStartUp();
            const double whole = curlRun(scratch.path());
            reference = startUp >= 0 && whole > startUp ? whole - startUp : 0;
            startUpMs.push_back(startUp * 1e3);
        };
        if (rep % 2 == 0) {
            client = clientRun();
            runCurl();
        } else {
            runCurl();
            client = clientRun();
        }
        std::printf("repetition %d: loading queue %.1f ms, curl %.1f ms (its start-up left out)\n", rep + 1,
                    client * 1e3, reference * 1e3);
        if (client <= 0 || reference <= 0) {
            everyRunComplete = false;
            continue;
        }
        clientMs.push_back(client * 1e3);
        curlMs.push_back(reference * 1e3);
        ratio.push_back(reference / client); // throughput against curl's
    }
    server.stop();

    std::printf("\n%d pictures (\"%s\") over loopback, %d transfers at a time\n", kPhotos, kSuffix, kParallel);
    bench::Verdict verdict;
    verdict.didWork("every picture of every run loaded and stored", everyRunComplete);
    verdict.show("loading queue (ms)", clientMs);
    verdict.show("curl --parallel --parallel-max 10, start-up left out (ms)", curlMs);
    verdict.show("curl's start-up and end alone (ms)", startUpMs);
    verdict.atLeast("loading queue throughput / curl's", ratio, 0.8);
    return verdict.finish();
}
