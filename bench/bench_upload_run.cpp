// The upload page's run, through the real page with its progress sheet shown
// (offscreen), against bare calls doing the same work, to the fake service
// running as its own program (fakeflickr), so that its memory and processor
// time are not counted. Three comparisons alternate within each repetition
// (five unless BENCH_REPETITIONS says more), ours and the reference in turn,
// the one that goes first changing from one repetition to the next:
//
// 1. Staging 20 JPEGs of 6000 x 4000 (with EXIF) at the resize size "1024":
//    the run from its start to the end of its staging (its `stagingFinished` signal),
//    against a bare loop reading each file scaled (QImageReader::setScaledSize
//    to the same size) and writing it (QImageWriter, JPEG quality 100, as the
//    run writes). Targets: at most 1.5 times the time and 1.5 times the peak
//    resident memory above the start (the peak reset through
//    /proc/self/clear_refs, freed heap given back first); the main thread's
//    longest block while staging at most 50 ms of held time
//    (bench/MainThreadBlocks.h).
// 2. A run of 200 small photos (640 x 480 JPEGs), from the start button to
//    the sheet closed in the after-upload mode, against the bare photo
//    uploader sending the same files one after the other: at most 1.2 times.
// 3. A movie of 200 MB, the same way: at most 1.1 times.
// 4. A run of 2,000 small photos (160 x 120 JPEGs), the same way: at most
//    1.2 times; and the descriptors the run holds (those the process has
//    open, read from /proc/self/fd at each wake of the waiting loop, less
//    those it had open before the start button): at most 16.
//
// Each send, ours or the reference, goes against the fake service started
// afresh (FakeService below), so that both sides meet the same service.
// The run's deliberate pause before its ticket check (5 s) is set to nothing;
// the check itself is counted. Between two runs the page leaves the
// after-upload mode, which removes the sent records, and the files are queued
// again, unmeasured. A run or an upload that fails fails the benchmark.
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "bench/MainThreadBlocks.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoUploader.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "upload/UploadImagesViewController.h"
#include "upload/UploadRun.h"
#include "upload/UploadStatusController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <exiv2/exiv2.hpp>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBigPictures = 20;
const QSize kBigSize(6000, 4000);
const QSize kStagedSize(1024, 682); // 6000 x 4000 at "1024"
constexpr int kSmallPhotos = 200;
const QSize kSmallSize(640, 480);
constexpr int kManyPhotos = 2000;
const QSize kManySize(160, 120);
constexpr qint64 kMovieBytes = 200LL * 1000 * 1000;
const char *const kToken = "benchtoken";
const char *const kTokenSecret = "benchsecret";
const QString kMe = QStringLiteral("12037949754@N01"); // the fake library's user

// ---- memory

// Gives freed heap back and resets the peak resident size to the current
// one; returns the current one (KiB).
long startMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return bench::statusKiB("VmRSS");
}

// The descriptors the process has open now (counted without a look at
// each: this runs at every wake of the run's waiting loop, and a listing
// through QDir cost the run a quarter of its main thread's time).
int openDescriptors()
{
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(folder);
    return count;
}

// ---- waiting

using bench::spinFor;
using bench::spinUntil;

// ---- files

// A picture with smooth gradients and some grain, as a camera gives.
QImage scene(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int grain = int(random.bounded(24));
            line[x] = qRgb((x * 255 / size.width() + grain) & 255, (y * 255 / size.height() + grain) & 255,
                           ((x + y) / 16 + grain) & 255);
        }
    }
    return picture;
}

bool writeJPEG(const QString &path, const QImage &picture, bool withExif)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    if (!writer.write(picture))
        return false;
    if (!withExif)
        return true;
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        image->readMetadata();
        Exiv2::ExifData &exif = image->exifData();
        exif["Exif.Image.Make"] = "Bench";
        exif["Exif.Image.Model"] = "Camera 24";
        exif["Exif.Image.Orientation"] = uint16_t(1);
        exif["Exif.Photo.DateTimeOriginal"] = "2024:05:17 10:11:12";
        exif["Exif.Photo.PixelXDimension"] = uint32_t(picture.width());
        exif["Exif.Photo.PixelYDimension"] = uint32_t(picture.height());
        image->writeMetadata();
        return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot write the EXIF of %s: %s\n", qPrintable(path), e.what());
        return false;
    }
}

// `count` copies of one picture in the folder, named "<stem><n>.jpg".
QStringList copies(const QString &folder, const QString &stem, const QString &first, int count)
{
    QStringList paths;
    for (int n = 0; n < count; ++n) {
        const QString path = QDir(folder).filePath(QStringLiteral("%1%2.jpg").arg(stem).arg(n));
        if (n == 0 ? !QFile::rename(first, path) : !QFile::copy(paths.first(), path))
            return {};
        paths << path;
    }
    return paths;
}

// A movie of grainy test pictures, cut at `bytes` by ffmpeg.
bool writeMovie(const QString &path, qint64 bytes)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=s=1280x720:r=25:d=120"), QStringLiteral("-vf"),
                  QStringLiteral("noise=alls=40:allf=t+u,format=yuv420p"), QStringLiteral("-c:v"),
                  QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2"), QStringLiteral("-fs"),
                  QString::number(bytes), QStringLiteral("-f"), QStringLiteral("mp4"), path});
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0
           && QFileInfo(path).size() > bytes * 9 / 10;
}

// ---- the service

// The fakeflickr program, started afresh before each measured send: its cost
// of taking an upload grows with the photos it holds, so that against one
// service for the whole benchmark the side that went second paid for the
// first one's photos (2,000 more for the largest run) and each repetition
// was slower than the one before. Its key, secret and token stay the same
// from one start to the next; its address is set for the client each time.
class FakeService {
public:
    ~FakeService() { stop(); }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(FAKEFLICKR_PROGRAM),
                        {QStringLiteral("--token"),
                         QStringLiteral("%1:%2").arg(QString::fromLatin1(kToken), QString::fromLatin1(kTokenSecret))});
        QByteArray banner;
        while (!banner.contains('\n') && m_process.waitForReadyRead(10000))
            banner += m_process.readAllStandardOutput();
        const auto field = [&](const QByteArray &name) {
            const qsizetype at = banner.indexOf(name);
            if (at < 0)
                return QString();
            const qsizetype from = at + name.size();
            qsizetype end = banner.indexOf(' ', from);
            if (end < 0)
                end = banner.indexOf('\n', from);
            return QString::fromUtf8(banner.mid(from, end - from)).trimmed();
        };
        const QString base = field("listening on ");
        const QString key = field("key=");
        const QString secret = field("secret=");
        if (!base.startsWith(QLatin1String("http://")) || key.isEmpty() || secret.isEmpty()
            || (!m_key.isEmpty() && (key != m_key || secret != m_secret))) {
            std::fprintf(stderr, "the fakeflickr program did not start\n");
            return false;
        }
        m_key = key;
        m_secret = secret;
        service::setBaseURL(base);
        return true;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    bool restart()
    {
        stop();
        return start();
    }
    const QString &key() const { return m_key; }
    const QString &secret() const { return m_secret; }

private:
    QProcess m_process;
    QString m_key, m_secret;
};

// ---- the reference: bare calls

class Receiver : public GRVflickrDelegate {
public:
    bool done = false;
    bool ok = false;
    void flickrMethodReturnedResults(const QString &method, const QVariant &value) override
    {
        const QVariantList list = value.toList();
        if (method == u"flickrUploadPhoto" && list.size() == 1 && list[0].canConvert<std::shared_ptr<GRVflickrPhoto>>())
            done = ok = true;
    }
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &) override
    {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(error.toString()));
        done = true;
    }
};

struct Measure {
    double seconds = 0;
    double peakMiB = 0;
    double longestBlockMs = 0;
    int mostDescriptors = 0; // held by the run above those open before it
    double processorS = 0;   // the process's processor time, all threads
    double mainProcessorS = 0; // the main thread's
    bool ok = false;
};

double processorSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Counts the processor time of a send, the process's and its main thread's.
struct ProcessorClock {
    double process0 = processorSeconds(RUSAGE_SELF);
    double main0 = processorSeconds(RUSAGE_THREAD);
    void read(Measure &m) const
    {
        m.processorS = processorSeconds(RUSAGE_SELF) - process0;
        m.mainProcessorS = processorSeconds(RUSAGE_THREAD) - main0;
    }
};

class Bench {
public:
    Bench(bench::TimingApplication &app, QString scratch, FakeService &service)
        : m_app(app)
        , m_scratch(std::move(scratch))
        , m_service(service)
    {
    }

    bool prepare(bool onlyMany)
    {
        if (!onlyMany && !prepareOthers())
            return false;
        const QString many = QDir(m_scratch).filePath(QStringLiteral("many"));
        QDir().mkpath(many);
        if (!writeJPEG(many + QStringLiteral("/first.jpg"), scene(kManySize), true))
            return false;
        m_many = copies(many, QStringLiteral("little"), many + QStringLiteral("/first.jpg"), kManyPhotos);
        if (m_many.size() != kManyPhotos)
            return false;
        return preparePage();
    }

    bool prepareOthers()
    {
        const QString big = QDir(m_scratch).filePath(QStringLiteral("big"));
        const QString small = QDir(m_scratch).filePath(QStringLiteral("small"));
        QDir().mkpath(big);
        QDir().mkpath(small);
        if (!writeJPEG(big + QStringLiteral("/first.jpg"), scene(kBigSize), true))
            return false;
        m_big = copies(big, QStringLiteral("camera"), big + QStringLiteral("/first.jpg"), kBigPictures);
        if (!writeJPEG(small + QStringLiteral("/first.jpg"), scene(kSmallSize), true))
            return false;
        m_small = copies(small, QStringLiteral("photo"), small + QStringLiteral("/first.jpg"), kSmallPhotos);
        m_movie = QDir(m_scratch).filePath(QStringLiteral("movie.mp4"));
        m_referenceOut = QDir(m_scratch).filePath(QStringLiteral("reference"));
        QDir().mkpath(m_referenceOut);
        if (m_big.size() != kBigPictures || m_small.size() != kSmallPhotos)
            return false;
        if (!writeMovie(m_movie, kMovieBytes)) {
            std::fprintf(stderr, "ffmpeg could not write the movie\n");
            return false;
        }
        m_movieMB = double(QFileInfo(m_movie).size()) / 1e6;
        return true;
    }

    bool preparePage()
    {
        m_page = std::make_unique<upload::UploadImagesViewController>();
        QString error;
        if (!m_page->loadView(&error)) {
            std::fprintf(stderr, "the upload page did not load: %s\n", qPrintable(error));
            return false;
        }
        m_window = std::make_unique<QWidget>();
        m_window->resize(m_page->view()->size());
        m_page->view()->setParent(m_window.get());
        m_window->show();
        QObject::connect(m_page->run(), &upload::UploadRun::stagingFinished, m_page->run(), [this] {
            // The peak is read once this delivery has ended (reading the
            // process's status waits on its memory map's lock, which the
            // workers' allocations hold now and then).
            m_stagedAt = m_clock.nsecsElapsed();
            m_app.measuring = false;
        });
        return true;
    }

    double movieMB() const { return m_movieMB; }

    // ---- 1. staging
    Measure stageOurs()
    {
        Measure m;
        if (!queue(m_big, true))
            return m;
        const long start = startMemory();
        m_stagedAt = -1;
        m_app.reset();
        m_app.measuring = true;
        m_clock.start();
        m_page->startUpload();
        const bool staged = spinUntil([&] { return m_stagedAt >= 0; }, 600000);
        const long stagedPeakKiB = bench::statusKiB("VmHWM");
        m_app.measuring = false;
        m.seconds = double(m_stagedAt) * 1e-9;
        m.peakMiB = double(stagedPeakKiB - start) / 1024.0;
        for (double busy : m_app.busy)
            m.longestBlockMs = std::max(m.longestBlockMs, busy * 1e3);
        // The staged pictures go out; the run ends in the after-upload mode.
        m.ok = staged && finishRun();
        return m;
    }

    Measure stageReference()
    {
        Measure m;
        const long start = startMemory();
        QElapsedTimer clock;
        clock.start();
        bool ok = true;
        for (qsizetype n = 0; n < m_big.size(); ++n) {
            QImageReader reader(m_big.at(n));
            reader.setScaledSize(kStagedSize);
            const QImage picture = reader.read();
            QImageWriter writer(QDir(m_referenceOut).filePath(QStringLiteral("%1.jpeg").arg(n)), "jpeg");
            writer.setQuality(100);
            ok = ok && picture.size() == kStagedSize && writer.write(picture);
        }
        m.seconds = double(clock.nsecsElapsed()) * 1e-9;
        m.peakMiB = double(bench::statusKiB("VmHWM") - start) / 1024.0;
        m.ok = ok;
        return m;
    }

    // ---- 2. and 3. sending
    Measure sendOurs(const QStringList &files)
    {
        Measure m;
        if (!queue(files, false) || !freshService())
            return m;
        m_app.reset();
        m_app.measuring = true;
        const int before = openDescriptors();
        QElapsedTimer clock;
        const ProcessorClock processor;
        clock.start();
        QElapsedTimer sinceCount;
        sinceCount.start();
        m_page->startUpload();
        const bool done = spinUntil(
            [&] {
                // Counted at the wakes of the loop (each file answered, each
                // frame of the sheet), at most every 2 ms: the count reads
                // the folder of descriptors, and at each wake that cost the
                // loop, and only this side, about as much as the run's own
                // work at 2,000 files.
                if (sinceCount.nsecsElapsed() >= 2'000'000) {
                    m.mostDescriptors = std::max(m.mostDescriptors, openDescriptors() - before);
                    sinceCount.restart();
                }
                return !m_page->uploadStatusController();
            },
            1200000);
        m.mostDescriptors = std::max(m.mostDescriptors, openDescriptors() - before);
        m.seconds = double(clock.nsecsElapsed()) * 1e-9;
        processor.read(m);
        m_app.measuring = false;
        for (double busy : m_app.busy)
            m.longestBlockMs = std::max(m.longestBlockMs, busy * 1e3);
        const qsizetype sent = m_page->run()->uploadedIDs().size();
        if (sent != files.size())
            std::fprintf(stderr, "the run named %lld photos of %lld\n", (long long)sent, (long long)files.size());
        m.ok = done && sent == files.size() && leaveAfterUploadMode();
        return m;
    }

    Measure sendReference(const QStringList &files)
    {
        Measure m;
        if (!freshService())
            return m;
        QElapsedTimer clock;
        const ProcessorClock processor;
        clock.start();
        bool ok = true;
        for (const QString &file : files) {
            Receiver receiver;
            const auto uploader = GRVflickrPhotoUploader::uploaderWithConsumer(
                OAConsumer(m_service.key(), m_service.secret()), file, QString(), QString(), QString(), QStringLiteral("1"),
                QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                QStringLiteral("1"), OAToken(QString::fromLatin1(kToken), QString::fromLatin1(kTokenSecret)),
                &receiver);
            uploader->upload();
            spinUntil([&] { return receiver.done; }, 600000);
            if (!(ok = receiver.ok))
                break;
        }
        m.seconds = double(clock.nsecsElapsed()) * 1e-9;
        processor.read(m);
        m.ok = ok;
        return m;
    }

    const QStringList &small() const { return m_small; }
    const QStringList &many() const { return m_many; }
    QStringList movie() const { return {m_movie}; }

private:
    // Each send goes against a service that holds no upload yet. The
    // client's question about each photo's ticket after its upload goes on
    // in the background: what the last send left asking ends first, against
    // the service that gave the tickets, not during the next send.
    bool freshService()
    {
        spinFor(300);
        GRVflickr *client = GRVflickr::sharedFlickr();
        if (client && !client->waitForWorkers(120000)) {
            std::fprintf(stderr, "the client's work after the last send did not end\n");
            return false;
        }
        if (!m_service.restart())
            return false;
        // The new service answers one ticket check before the clock starts:
        // the run waits for its checks, the bare uploader does not, and the
        // first answers of a service just started, through the client's new
        // connections, come slower.
        if (client) {
            std::atomic<bool> answered = false;
            std::thread ask([&] {
                client->executeMethod(QStringLiteral("flickr.photos.upload.checkTickets"),
                                      {{QStringLiteral("tickets"), QStringLiteral("1")}});
                answered = true;
            });
            spinUntil([&] { return answered.load(); }, 60000);
            ask.join();
        }
        return true;
    }
    // Queues the files on an empty page (resized at "1024" or sent as they
    // are) and lets the page settle.
    bool queue(const QStringList &files, bool resize)
    {
        auto &defaults = platform::UserDefaults::standard();
        defaults.setObject(resize, QStringLiteral("resizeBeforeUpload"));
        defaults.setObject(QStringLiteral("1024"), QStringLiteral("resizeSize"));
        defaults.setObject(QVariantMap(), QStringLiteral("moviesUploaded"));
        if (!m_page->allImages().isEmpty()) {
            std::fprintf(stderr, "the page still holds %lld records\n", (long long)m_page->allImages().size());
            return false;
        }
        QVariantList entries;
        for (const QString &file : files)
            entries << file;
        m_page->addImages(entries);
        spinFor(files.size() > 500 ? 5000 : 1500);
        return m_page->allImages().size() == files.size();
    }
    bool finishRun()
    {
        return spinUntil([&] { return !m_page->uploadStatusController(); }, 600000)
               && m_page->run()->uploadedIDs().size() == kBigPictures && leaveAfterUploadMode();
    }
    bool leaveAfterUploadMode()
    {
        m_page->doneAddingToSetsAndGroups();
        spinFor(300);
        return m_page->allImages().isEmpty();
    }

    bench::TimingApplication &m_app;
    QString m_scratch;
    FakeService &m_service;
    QStringList m_big, m_small, m_many;
    QString m_movie, m_referenceOut;
    double m_movieMB = 0;
    std::unique_ptr<QWidget> m_window;
    // Goes before the window that holds its view.
    std::unique_ptr<upload::UploadImagesViewController> m_page;
    QElapsedTimer m_clock;
    qint64 m_stagedAt = -1;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    bench::useScratchFolders(scratch.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimingApplication app(argc, argv);
    QTimer tick;
    tick.start(50);
    app.unmeasured = &tick;
    const int repetitions = std::max(int(bench::Verdict::kMinRuns), qEnvironmentVariableIntValue("BENCH_REPETITIONS"));

    platform::folders::ensureFolder(platform::folders::applicationSupport());
    platform::folders::ensureFolder(platform::folders::pictureCache());
    auto &defaults = platform::UserDefaults::standard();
    service::registerServiceDefaults(defaults);
    const QString caches = scratch.filePath(QStringLiteral("caches"));
    QDir().mkpath(caches);
    defaults.setObject(caches + QLatin1Char('/'), QStringLiteral("cachesPath"));

    FakeService fake;
    if (!fake.start())
        return 1;
    defaults.setObject(QVariantMap{{QStringLiteral("ournsid"), kMe},
                                   {QStringLiteral("authKey"), QString::fromLatin1(kToken)},
                                   {QStringLiteral("authSecret"), QString::fromLatin1(kTokenSecret)}},
                       QStringLiteral("flickrSettings"));
    GRVflickrDelegate quiet;
    auto client = GRVflickr::initWithAPIKey(fake.key(), fake.secret(), &quiet, false);
    upload::UploadRun::setTicketTiming(0, 2000, 5 * 60 * 1000);

    Bench bench(app, scratch.path(), fake);
    // For quick turns, BENCH_ONLY_MANY: only the 2,000 photos (its verdict
    // misses the others' figures).
    std::printf("Preparing 20 JPEGs of 6000 x 4000, 200 of 640 x 480, 2,000 of 160 x 120 and a movie of 200 MB...\n");
    std::fflush(stdout);
    const bool onlyMany = qEnvironmentVariableIsSet("BENCH_ONLY_MANY");
    const bool prepared = bench.prepare(onlyMany);

    std::vector<double> stageTime, stageMemory, stageBlock, stageOursS, stageRefS, stageOursMiB, stageRefMiB;
    std::vector<double> smallTime, smallOursS, smallRefS, smallBlock;
    std::vector<double> movieTime, movieOursS, movieRefS, movieBlock;
    std::vector<double> manyTime, manyOursS, manyRefS, manyBlock, manyDescriptors;
    bool failed = !prepared;
    for (int r = 0; r < repetitions && !failed; ++r) {
        const bool oursFirst = r % 2 == 0;
        Measure ours, ref;
        if (onlyMany) {
        } else if (oursFirst) {
            ours = bench.stageOurs();
            ref = bench.stageReference();
        } else {
            ref = bench.stageReference();
            ours = bench.stageOurs();
        }
        if (!onlyMany && (!ours.ok || !ref.ok)) {
            std::fprintf(stderr, "staging failed (ours %d, reference %d)\n", ours.ok, ref.ok);
            failed = true;
            break;
        }
        if (!onlyMany) {
        stageTime.push_back(ours.seconds / ref.seconds);
        stageMemory.push_back(ours.peakMiB / std::max(1.0, ref.peakMiB));
        stageBlock.push_back(ours.longestBlockMs);
        stageOursS.push_back(ours.seconds);
        stageRefS.push_back(ref.seconds);
        stageOursMiB.push_back(ours.peakMiB);
        stageRefMiB.push_back(ref.peakMiB);
        std::printf("repetition %d: staging %.2f s / %.2f s, %.0f MiB / %.0f MiB, longest block %.1f ms\n", r + 1,
                    ours.seconds, ref.seconds, ours.peakMiB, ref.peakMiB, ours.longestBlockMs);
        std::fflush(stdout);
        }

        const char *const kinds[] = {"200 photos", "the movie", "2,000 photos"};
        for (int kind = onlyMany ? 2 : 0; kind < 3 && !failed; ++kind) {
            const QStringList files = kind == 0 ? bench.small() : kind == 1 ? bench.movie() : bench.many();
            if (oursFirst) {
                ours = bench.sendOurs(files);
                ref = bench.sendReference(files);
            } else {
                ref = bench.sendReference(files);
                ours = bench.sendOurs(files);
            }
            if (!ours.ok || !ref.ok) {
                std::fprintf(stderr, "%s failed (ours %d, reference %d)\n", kinds[kind], ours.ok, ref.ok);
                failed = true;
                break;
            }
            (kind == 0 ? smallTime : kind == 1 ? movieTime : manyTime).push_back(ours.seconds / ref.seconds);
            (kind == 0 ? smallOursS : kind == 1 ? movieOursS : manyOursS).push_back(ours.seconds);
            (kind == 0 ? smallRefS : kind == 1 ? movieRefS : manyRefS).push_back(ref.seconds);
            (kind == 0 ? smallBlock : kind == 1 ? movieBlock : manyBlock).push_back(ours.longestBlockMs);
            if (kind == 2)
                manyDescriptors.push_back(ours.mostDescriptors);
            std::printf("repetition %d: %s %.2f s / %.2f s, longest block %.1f ms, at most %d descriptors held; "
                        "processor %.2f s / %.2f s, of the main thread %.2f s / %.2f s\n",
                        r + 1, kinds[kind], ours.seconds, ref.seconds, ours.longestBlockMs, ours.mostDescriptors,
                        ours.processorS, ref.processorS, ours.mainProcessorS, ref.mainProcessorS);
            std::fflush(stdout);
        }
    }

    client.reset();
    fake.stop();

    std::printf("\nSummary: figures of each interleaved repetition (the fakeflickr program over loopback; "
                "a movie of %.1f MB)\n",
                bench.movieMB());
    bench::Verdict verdict;
    verdict.didWork("every run and every reference went through", !failed);
    verdict.atMost("staging 20 of 6000 x 4000 at 1024: time / bare read and write", stageTime, 1.5);
    verdict.atMost("staging: peak memory above start / bare read and write", stageMemory, 1.5);
    verdict.atMost("staging: longest main-thread block, ms held", stageBlock, 50);
    verdict.show("staging, s (ours)", stageOursS);
    verdict.show("staging, s (bare)", stageRefS);
    verdict.show("staging, MiB above start (ours)", stageOursMiB);
    verdict.show("staging, MiB above start (bare)", stageRefMiB);
    verdict.atMost("200 photos through the run with its sheet / bare uploader", smallTime, 1.2);
    verdict.show("200 photos, s (the run)", smallOursS);
    verdict.show("200 photos, s (bare uploader)", smallRefS);
    verdict.show("200 photos: longest main-thread block, ms held", smallBlock);
    verdict.atMost("the movie through the run with its sheet / bare uploader", movieTime, 1.1);
    verdict.show("the movie, s (the run)", movieOursS);
    verdict.show("the movie, s (bare uploader)", movieRefS);
    verdict.show("the movie: longest main-thread block, ms held", movieBlock);
    verdict.atMost("2,000 photos through the run with its sheet / bare uploader", manyTime, 1.2);
    verdict.atMost("2,000 photos: most descriptors held by the run", manyDescriptors, 16);
    verdict.show("2,000 photos, s (the run)", manyOursS);
    verdict.show("2,000 photos, s (bare uploader)", manyRefS);
    verdict.show("2,000 photos: longest main-thread block, ms held", manyBlock);
    return verdict.finish();
}
