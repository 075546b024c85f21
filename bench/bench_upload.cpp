// A 512 MiB file uploaded to the fake service over loopback by the photo
// uploader, and the same file posted as a multipart form by the curl program
// to the same endpoint, in the same run. The fake runs as its own process
// (the fakeflickr program), so its memory is not counted.
//
// The summary gives the figures against their targets: at least half of
// curl's throughput, and at most 64 MiB of peak resident memory above the
// start while the upload runs (the file is streamed, never read whole).
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoUploader.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace {

constexpr qint64 kFileBytes = 512LL * 1024 * 1024;
const char *const kToken = "benchtoken";
const char *const kTokenSecret = "benchsecret";
const QString kKey = QStringLiteral("f4k3f1ickrc0nsum3rk3y0123456789a");
const QString kSecret = QStringLiteral("f4k3s3cr3t012345");

QString gFile;
QString gBase;
long gPeakAboveStartKiB = 0;
bool gClientFailed = false;

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// Resets the peak resident size to the current one.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

class Receiver : public GRVflickrDelegate {
public:
    bool done = false;
    bool ok = false;
    void flickrMethodReturnedResults(const QString &method, const QVariant &value) override
    {
        const QVariantList list = value.toList();
        if (method == u"flickrUploadPhoto" && list.size() == 1 && list[0].canConvert<std::shared_ptr<GRVflickrPhoto>>()) {
            done = ok = true;
        }
    }
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &) override
    {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(error.toString()));
        done = true;
    }
};

void BM_UploaderToFake(benchmark::State &state)
{
    for (auto _ : state) {
        Receiver receiver;
        const auto uploader = GRVflickrPhotoUploader::uploaderWithConsumer(
            OAConsumer(kKey, kSecret), gFile, QStringLiteral("bench"), QString(), QStringLiteral("a,b"),
            QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("1"), OAToken(QString::fromLatin1(kToken), QString::fromLatin1(kTokenSecret)), &receiver);
        const long start = statusKiB("VmRSS");
        resetPeak();
        uploader->upload();
        while (!receiver.done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        gPeakAboveStartKiB = std::max(gPeakAboveStartKiB, statusKiB("VmHWM") - start);
        if (!receiver.ok) {
            gClientFailed = true;
            state.SkipWithError("the upload failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

void BM_CurlToFake(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                            QStringLiteral("-H"), QStringLiteral("Expect:"),
                                            QStringLiteral("-F"), QStringLiteral("title=bench"),
                                            QStringLiteral("-F"), QStringLiteral("photo=@") + gFile,
                                            gBase + QStringLiteral("/services/upload/")});
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

BENCHMARK(BM_UploaderToFake)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlToFake)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the best real time of each benchmark for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const double s = run.real_accumulated_time / double(run.iterations);
            const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
            const auto it = seconds.find(name);
            if (it == seconds.end() || s < it->second)
                seconds[name] = s;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

bool writeBenchFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    std::mt19937 random(7);
    for (char &c : block)
        c = char(random());
    for (qint64 written = 0; written < kFileBytes; written += block.size()) {
        block[0] = char(written >> 20); // no two blocks alike
        if (file.write(block) != block.size())
            return false;
    }
    return file.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = scratch.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    QCoreApplication app(argc, argv);
    platform::folders::ensureFolder(platform::folders::applicationSupport());
    platform::folders::ensureFolder(platform::folders::pictureCache());

    // The file is not a picture, so nothing of it is staged in the picture cache.
    gFile = scratch.path() + QStringLiteral("/upload.dat");
    if (!writeBenchFile(gFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(gFile));
        return 1;
    }

    QProcess fake;
    fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fake.start(QStringLiteral(FAKEFLICKR_PROGRAM),
               {QStringLiteral("--token"), QStringLiteral("%1:%2").arg(QString::fromLatin1(kToken), QString::fromLatin1(kTokenSecret))});
    QByteArray banner;
    while (!banner.contains('\n') && fake.waitForReadyRead(10000))
        banner += fake.readAllStandardOutput();
    const qsizetype at = banner.indexOf("http://");
    if (at < 0) {
        std::fprintf(stderr, "the fakeflickr program did not start\n");
        return 1;
    }
    gBase = QString::fromUtf8(banner.mid(at, banner.indexOf(' ', at) - at));
    service::setBaseURL(gBase);

    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=3";
    if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "repetitions"); }))
        args.push_back(repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    fake.terminate();
    fake.waitForFinished(10000);

    const double ours = collector.seconds.count("BM_UploaderToFake") ? collector.seconds["BM_UploaderToFake"] : 0;
    const double curl = collector.seconds.count("BM_CurlToFake") ? collector.seconds["BM_CurlToFake"] : 0;
    const double mib = double(kFileBytes) / (1024.0 * 1024.0);
    std::printf("\nSummary, best of the repetitions (%.0f MiB over loopback to the fakeflickr program)\n", mib);
    if (ours > 0 && curl > 0)
        std::printf("  uploader %8.1f MiB/s, curl %8.1f MiB/s: %.2f of curl's throughput (target at least 0.5)\n",
                    mib / ours, mib / curl, curl / ours);
    std::printf("  peak resident memory above the start while uploading: %.1f MiB (target at most 64)\n",
                double(gPeakAboveStartKiB) / 1024.0);
    return gClientFailed ? 1 : 0;
}
