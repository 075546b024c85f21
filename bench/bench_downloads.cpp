// 50 originals of 12 megapixels of the signed-in user's own photos saved
// through the downloads manager ("maximumTransfers" 5, "fileFormat" 0, IPTC
// off, a screen of 1440 × 900, so each also gets its cache copy) from the fake
// service over loopback, against the curl program fetching the same 50
// addresses with 5 transfers in parallel (`curl --parallel --parallel-max 5`),
// each into a file of its own. Twice: with every connection paced at 10 MB/s
// (target: at most 1.2 times curl's time) and unpaced (at most 3 times). The
// two alternate within each repetition (the order swapped every other one).
// The main thread's longest block during the manager's runs (the
// application's notify timed around each outermost event, by the time the
// program held the thread: bench/MainThreadBlocks.h) must stay under 50 ms.
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "bench/MainThreadBlocks.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "share/DownloadItem.h"
#include "share/DownloadsWindowController.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthEndpoints.h"
#include "tools/fakeflickr/PeopleMethods.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kPhotos = 50;
constexpr int kParallel = 5;
constexpr int kRepetitions = 5;
const QString kMe = QStringLiteral("12037949754@N01");

fakeflickr::Server *gServer = nullptr;

QByteArray originalBytes()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return data;
}

std::string pathOf(int i)
{
    return "/originals/" + std::to_string(5000 + i) + "_sec" + std::to_string(i) + "_o.jpg";
}

std::vector<std::shared_ptr<GRVflickrPhoto>> newRecords()
{
    std::vector<std::shared_ptr<GRVflickrPhoto>> out;
    for (int i = 0; i < kPhotos; ++i) {
        auto p = GRVflickrPhoto::photoWithID(QString::number(5000 + i), QStringLiteral("me"),
                                             QStringLiteral("sec%1").arg(i), QStringLiteral("1"), QStringLiteral("5"),
                                             QStringLiteral("photo %1").arg(i), QUrl(), true, false, false);
        p->setOwnerID(kMe);
        p->setImageURLs({{QStringLiteral("Original"), QStringLiteral("4000"), QStringLiteral("3000"),
                          QString::fromStdString(gServer->baseUrl() + pathOf(i))}});
        out.push_back(p);
    }
    return out;
}

void emptyFolders()
{
    QDir(platform::folders::downloadFolder()).removeRecursively();
    QDir(platform::folders::pictureCache()).removeRecursively();
    service::createCacheFolders();
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) * 1e-9;
}

// Processor seconds (user and system) used so far by this process, or by its
// finished children.
double processorSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The processor time of a run: this process's (the fake service serves both
// sides from here) and its children's (curl).
double processorNow()
{
    return processorSeconds(RUSAGE_SELF) + processorSeconds(RUSAGE_CHILDREN);
}

// One run of the manager: the seconds until every item finished, or 0 when
// one did not save its file and its cache copy.
double managerRun(bench::TimingApplication &app, double &longestBlockMs)
{
    emptyFolders();
    const auto records = newRecords();
    QTimer tick;
    tick.start(50);
    app.reset();
    app.measuring = true;
    QElapsedTimer timer;
    timer.start();
    bool complete = false;
    {
        share::DownloadsWindowController manager;
        manager.addPhotosToDownloadQueue(QList<std::shared_ptr<GRVflickrPhoto>>(records.begin(), records.end()));
        const auto finished = [&] {
            for (share::DownloadItem *item : manager.items())
                if (!item->privateIsFinished())
                    return false;
            return true;
        };
        while (!finished() && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        app.measuring = false;
        complete = finished() && manager.items().size() == kPhotos;
        for (share::DownloadItem *item : manager.items())
            complete = complete && item->mode() == share::DownloadItem::stateText(share::states::DownloadFinished);
    }
    const double took = seconds(timer);
    tick.stop();
    longestBlockMs = app.busy.empty() ? 0 : *std::max_element(app.busy.begin(), app.busy.end()) * 1e3;
    complete = complete && QDir(platform::folders::downloadFolder()).entryList(QDir::Files).size() == kPhotos
               && QDir(platform::folders::pictureCache()).entryList({QStringLiteral("*_orig.jpg")}, QDir::Files).size()
                      == kPhotos;
    return complete ? took : 0;
}

double curlRun(const QString &scratch)
{
    QTemporaryDir outputs(scratch + QStringLiteral("/curl-XXXXXX"));
    const QString config = outputs.filePath(QStringLiteral("transfers.conf"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        for (int i = 0; i < kPhotos; ++i) {
            file.write("url = \"" + QByteArray::fromStdString(gServer->baseUrl() + pathOf(i)) + "\"\n");
            file.write("output = \"" + QFile::encodeName(outputs.filePath(QStringLiteral("%1.jpg").arg(i))) + "\"\n");
        }
    }
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--no-progress-meter"),
                                        QStringLiteral("--show-error"),
                                        QStringLiteral("--fail"), QStringLiteral("--parallel"),
                                        QStringLiteral("--parallel-max"), QString::number(kParallel),
                                        QStringLiteral("--config"), config});
    if (!curl.waitForFinished(300000))
        return 0;
    const double took = seconds(timer);
    const bool ok = curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0
                    && QDir(outputs.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size() == kPhotos;
    return ok ? took : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    bench::useScratchFolders(scratch.path());
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(scratch.path() + QStringLiteral("/pictures")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimingApplication app(argc, argv);

    fakeflickr::Server server;
    gServer = &server;
    fakeflickr::installOAuthEndpoints(server);
    fakeflickr::installPeople(server, std::make_shared<const fakeflickr::PeopleDirectory>(fakeflickr::PeopleDirectory::demo()));
    const std::string original = originalBytes().toStdString();
    for (int i = 0; i < kPhotos; ++i)
        server.placeFile(pathOf(i), original);
    if (!server.start()) {
        std::printf("FAILED: cannot start the fake service\n");
        return 1;
    }
    service::setBaseURL(QString::fromStdString(server.baseUrl()));
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    service::registerServiceDefaults(defaults);
    defaults.registerDefaults({{QStringLiteral("maximumTransfers"), qint64(kParallel)},
                               {QStringLiteral("fileFormat"), qint64(0)},
                               {QStringLiteral("updateIPTCFields"), false}});
    GenerallyAccessible::setScreenSizesProvider([] { return QList<QSizeF>{QSizeF(1440, 900)}; });
    // Signed in as the photos' owner, so no size list is asked for.
    server.addAccessToken("bench-token", "bench-secret", kMe.toStdString());
    defaults.setObject(QVariantMap{{QStringLiteral("ournsid"), kMe},
                                   {QStringLiteral("authKey"), QStringLiteral("bench-token")},
                                   {QStringLiteral("authSecret"), QStringLiteral("bench-secret")}},
                       QStringLiteral("flickrSettings"));
    auto client = GRVflickr::initWithAPIKey(QString::fromStdString(server.options().consumerKey),
                                            QString::fromStdString(server.options().consumerSecret), nullptr, false);
    client->detachNewThread([&] { client->retrieveUs(); });
    client->waitForWorkers(20000);
    if (!client->authorizedUser()) {
        std::printf("FAILED: not signed in to the fake service\n");
        return 1;
    }

    bench::Verdict verdict;
    std::printf("%d originals of 12 megapixels (%.1f MB each) over loopback, %d transfers at a time\n", kPhotos,
                double(original.size()) / 1e6, kParallel);
    for (const long long rate : {10LL * 1000 * 1000, 0LL}) {
        server.setBytesPerSecondPerConnection(rate);
        const std::string pace = rate ? "at 10 MB/s per connection" : "unpaced";
        std::vector<double> managerMs, curlMs, ratio, cpuRatio, blocks;
        bool everyRunComplete = true;
        for (int rep = 0; rep < kRepetitions; ++rep) {
            double ours = 0, reference = 0, longest = 0, oursCpu = 0, referenceCpu = 0;
            const auto runManager = [&] {
                const double c0 = processorNow();
                ours = managerRun(app, longest);
                oursCpu = processorNow() - c0;
            };
            const auto runCurl = [&] {
                const double c0 = processorNow();
                reference = curlRun(scratch.path());
                referenceCpu = processorNow() - c0;
            };
            if (rep % 2 == 0) {
                runManager();
                runCurl();
            } else {
                runCurl();
                runManager();
            }
            std::printf("%s, repetition %d: manager %.1f ms (longest block %.1f ms, processor %.0f ms), curl %.1f ms "
                        "(processor %.0f ms)\n",
                        pace.c_str(), rep + 1, ours * 1e3, longest, oursCpu * 1e3, reference * 1e3, referenceCpu * 1e3);
            if (ours <= 0 || reference <= 0) {
                everyRunComplete = false;
                continue;
            }
            managerMs.push_back(ours * 1e3);
            curlMs.push_back(reference * 1e3);
            ratio.push_back(ours / reference);
            cpuRatio.push_back(oursCpu / referenceCpu);
            blocks.push_back(longest);
        }
        verdict.didWork("every photo saved and cached in every run, " + pace, everyRunComplete);
        verdict.show("manager (ms), " + pace, managerMs);
        verdict.show("curl --parallel --parallel-max 5 (ms), " + pace, curlMs);
        verdict.atMost("manager / curl time, " + pace, ratio, rate ? 1.2 : 3.0);
        // The manager decodes and encodes each picture where curl only writes
        // bytes: on a machine other processes keep busy, its time grows with
        // their load and curl's hardly does. Its processor time, beside curl's
        // (the service's share counted on both sides), says what it costs.
        verdict.show("manager / curl processor time, " + pace, cpuRatio);
        verdict.atMost("longest main-thread block (ms), " + pace, blocks, 50.0);
    }
    server.stop();
    client->waitForWorkers(20000);
    return verdict.finish();
}
