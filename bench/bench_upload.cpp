// A 512 MiB file uploaded to the fake service over loopback by the photo
// uploader, and the same file posted as a multipart form by the curl program
// to the same endpoint, in the same run. The fake runs as its own process
// (the fakeflickr program), so its memory is not counted.
//
// The two alternate within one loop, an upload each per repetition, over five
// repetitions unless asked otherwise. curl's request is signed (PLAINTEXT,
// made by the benchmark itself) and must be answered stat="ok", as ours must.
// The summary judges the figures of each repetition against their targets:
// at least half of curl's throughput, and at most 64 MiB of peak resident
// memory above the start while the first upload runs (the file is streamed,
// never read whole; later uploads reuse what the first one grew). A failed or
// refused upload (ours or curl's) fails the benchmark.
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoUploader.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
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
int gFailures = 0; // uploads, ours or curl's, that failed

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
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

// One upload by the photo uploader; its peak resident memory above the start
// goes to peakKiB. False when it failed.
bool uploadWithUploader(long *peakKiB)
{
    Receiver receiver;
    const auto uploader = GRVflickrPhotoUploader::uploaderWithConsumer(
        OAConsumer(kKey, kSecret), gFile, QStringLiteral("bench"), QString(), QStringLiteral("a,b"),
        QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
        QStringLiteral("1"), OAToken(QString::fromLatin1(kToken), QString::fromLatin1(kTokenSecret)), &receiver);
    const long start = bench::statusKiB("VmRSS");
    resetPeak();
    uploader->upload();
    while (!receiver.done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    *peakKiB = bench::statusKiB("VmHWM") - start;
    return receiver.ok;
}

// The Authorization header of a signed upload, made here with the PLAINTEXT
// method (the signature is the two secrets, each percent-encoded, joined by
// "&"), so that the reference is accepted by the service as ours is without
// using our signing code.
QString plaintextAuthorization()
{
    static int nonce = 0;
    const auto encode = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    return QStringLiteral("Authorization: OAuth oauth_consumer_key=\"%1\", oauth_token=\"%2\", "
                          "oauth_signature_method=\"PLAINTEXT\", oauth_signature=\"%3\", oauth_timestamp=\"%4\", "
                          "oauth_nonce=\"bench%5\", oauth_version=\"1.0\"")
        .arg(kKey, QString::fromLatin1(kToken),
             encode(encode(kSecret) + QLatin1Char('&') + encode(QString::fromLatin1(kTokenSecret))))
        .arg(QDateTime::currentSecsSinceEpoch())
        .arg(++nonce);
}

// One upload of the same file by the curl program, as a signed multipart
// form. True only when the service answered stat="ok".
bool uploadWithCurl()
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("Expect:"),
                                        QStringLiteral("-H"), plaintextAuthorization(), QStringLiteral("-F"),
                                        QStringLiteral("title=bench"), QStringLiteral("-F"),
                                        QStringLiteral("photo=@") + gFile, gBase + QStringLiteral("/services/upload/")});
    if (!curl.waitForFinished(600000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        return false;
    const QByteArray reply = curl.readAllStandardOutput();
    if (!reply.contains("stat=\"ok\"")) {
        std::fprintf(stderr, "curl's upload was refused: %s\n", reply.left(500).constData());
        return false;
    }
    return true;
}

// The uploader and curl alternated, by the wall clock; each repetition's
// figures are its counters.
void BM_UploaderVersusCurl(benchmark::State &state)
{
    double ours = 0, curl = 0;
    long peakKiB = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        long peak = 0;
        if (!uploadWithUploader(&peak)) {
            ++gFailures;
            state.SkipWithError("the upload failed");
            return;
        }
        ours += double(timer.nsecsElapsed()) * 1e-9;
        peakKiB = std::max(peakKiB, peak);
        timer.restart();
        if (!uploadWithCurl()) {
            ++gFailures;
            state.SkipWithError("curl failed");
            return;
        }
        curl += double(timer.nsecsElapsed()) * 1e-9;
    }
    const double mib = double(kFileBytes) / (1024.0 * 1024.0) * double(state.iterations());
    state.counters["uploader_MiBps"] = mib / ours;
    state.counters["curl_MiBps"] = mib / curl;
    state.counters["of curl"] = curl / ours;
    state.counters["peak_MiB"] = double(peakKiB) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

BENCHMARK(BM_UploaderVersusCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps every counter of every repetition.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> counters;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            for (const auto &[name, counter] : run.counters)
                counters[name].push_back(counter.value);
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
    bench::useScratchFolders(scratch.path());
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
    static char repetitions[] = "--benchmark_repetitions=5";
    if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "repetitions"); }))
        args.push_back(repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    fake.terminate();
    fake.waitForFinished(10000);

    const double mib = double(kFileBytes) / (1024.0 * 1024.0);
    std::printf("\nSummary: figures of each interleaved repetition (%.0f MiB over loopback to the fakeflickr "
                "program)\n",
                mib);
    bench::Verdict verdict;
    verdict.didWork("every upload, ours and curl's, went through",
                    gFailures == 0 && !collector.counters["of curl"].empty());
    verdict.atLeast("uploader's throughput / curl's", collector.counters["of curl"], 0.5);
    // The first repetition's peak: later ones reuse the memory it grew.
    const auto &peaks = collector.counters["peak_MiB"];
    verdict.atMost("peak resident memory above the start, first upload, MiB",
                   std::vector<double>(peaks.begin(), peaks.begin() + std::min<size_t>(1, peaks.size())), 64, 1);
    verdict.show("peak resident memory above the start, every upload, MiB", peaks);
    verdict.show("uploader, MiB/s", collector.counters["uploader_MiBps"]);
    verdict.show("curl, MiB/s", collector.counters["curl_MiBps"]);
    return verdict.finish();
}
