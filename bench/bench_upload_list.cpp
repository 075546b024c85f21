// The upload list's own saves during a run, through the real controller
// against the fake service over loopback: a list of 200 records, one of them
// a pasted picture of 6000 x 4000 (24 MP) held in memory, 180 of them
// already uploaded (the service named them) and 20 small photos still to
// send. The run of those 20, from the start button to its sheet closed,
// measures:
// - the main thread's longest block while it runs, by the time the program
//   held the thread (bench/MainThreadBlocks.h): target at most 16 ms;
// - the bytes the list's saves wrote during the run, per photo sent, against
//   the size of the list's file: target at most 2 times.
// Before the run, the user's edit (a box ticked by the space bar, eleven
// times), whose save is written before its event ends: the longest
// main-thread block of such an edit, target at most 16 ms.
//
// The service runs in a process of its own (this program with --serve); each
// repetition (five) is a new process (this program with --repetition), with
// empty folders, signed in from stored settings, the upload row shown.
// Figures are given over the repetitions as minimum, median and maximum.
//
// Beside it, the restore of a list of 20,000 records (each a small photo of
// its own, with the edits and the identity a save keeps), written before the
// program starts: from the upload row selected until every record is back
// and its file looked at, the main thread's longest block (held), target at
// most 16 ms; five repetitions, each a process of its own (--restore).
#include "app/ApplicationDefaults.h"
#include "app/GRVOutlineView.h"
#include "app/ListStateStore.h"
#include "app/MainController.h"
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "bench/MainThreadBlocks.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrPhotoUploader.h"
#include "client/IconFetcher.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Heap.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthEndpoints.h"
#include "tools/fakeflickr/PeopleMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/SearchMethods.h"
#include "tools/fakeflickr/Uploads.h"
#include "upload/UploadImagesViewController.h"
#include "upload/UploadRun.h"
#include "upload/UploadStatusController.h"

#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

constexpr int kRecords = 200;
constexpr int kToSend = 20;
constexpr int kRepetitions = 5;
constexpr int kRestored = 20000;
// The run over a long list and over a short one of the same shape.
constexpr int kLongList = 5000;
constexpr int kShortList = 200;
constexpr int kListToSend = 50;
constexpr int kListRepetitions = 5;
const QSize kPastedSize(6000, 4000);
const QString kMe = QStringLiteral("12037949754@N01");

using bench::spinFor;
using bench::spinUntil;

// A picture with gradients and grain, as a camera gives.
QImage scene(QSize size, int seed)
{
    QImage picture(size, QImage::Format_RGB32);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 27);
            line[x] = qRgb((x * 255 / size.width() + grain) & 255, (y * 255 / size.height() + grain) & 255,
                           ((x + y) / 16 + grain) & 255);
        }
    }
    return picture;
}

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
    options.photoCount = 50;
    const auto library = std::const_pointer_cast<fakeflickr::PhotoLibrary>(fakeflickr::PhotoLibrary::generate(options));
    fakeflickr::installLibraryLists(server, library);
    fakeflickr::installPhotoLibrary(server, library);
    fakeflickr::installPhotoSearch(server, library);
    fakeflickr::installPhotoEditMethods(server, library);
    const auto uploads = fakeflickr::installUploads(server, library);
    server.setMethodReply("flickr.prefs.getSafetyLevel", "<person nsid=\"12037949754@N01\" safety_level=\"2\" />\n");
    server.addAccessToken("stored-token", "stored-secret", kMe.toStdString());
    std::printf("serving %s\n", server.baseUrl().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    return 0;
}

struct Run {
    bool complete = false;
    double ms = 0; // from the start button to the sheet closed
    double editHeldMs = 0; // the longest block of an edit before the run
    double longestHeldMs = 0, longestWallMs = 0;
    double listBytes = 0;    // the list's file before the run
    double writtenBytes = 0; // by the list's saves during the run
    double sent = 0;
};

// A file's identity as the list's save keeps it.
QVariantMap identityEntry(const QString &path)
{
    const platform::files::FileIdentity identity = platform::files::identityOfPath(path);
    return {{QStringLiteral("device"), qint64(identity.device)},
            {QStringLiteral("inode"), qint64(identity.inode)},
            {QStringLiteral("size"), identity.size},
            {QStringLiteral("modified"), identity.modifiedNs}};
}

class ListRun {
public:
    ListRun(bench::TimingApplication &app, QString baseUrl, QString scratch)
        : m_app(app)
        , m_baseUrl(std::move(baseUrl))
        , m_scratch(std::move(scratch))
    {
    }

    bool start(bool showList = true)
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
        upload::UploadRun::setTicketTiming(0, 50, 5 * 60 * 1000);
        GRVflickr::setTicketCheckPolicy(5, 30);

        m_controller = std::make_unique<MainController>();
        if (!m_controller->isLoaded())
            return false;
        m_controller->mainWindow()->resize(1280, 800);
        m_controller->mainWindow()->show();
        if (!m_controller->applicationDidFinishLaunching())
            return false;
        if (!spinUntil([this] { return m_controller->setOldSelection() == 5; }, 60000))
            return false;
        return !showList || this->showList();
    }

    bool showList()
    {
        m_controller->tableView()->selectRowIndexes({m_controller->rowOfKey(MainController::Upload)}, false);
        return spinUntil([this] { return page() != nullptr; }, 10000);
    }

    // The list's file of these records, as a save leaves it.
    static bool writeListFile(const QVariantList &photos)
    {
        const QVariantMap list{{QStringLiteral("photos"), photos},
                               {QStringLiteral("uploadWasDone"), false},
                               {QStringLiteral("photoCount"), qint64(photos.size())}};
        QDir().mkpath(QFileInfo(listFile()).path());
        // Written by the program's own store, as a save leaves it.
        return ListStateStore().write(listFile(), list);
    }

    // The list's file as a save leaves it, with `count` small photos of
    // their own, before the program starts.
    static bool writeList(const QString &folder, int count)
    {
        const QString first = QDir(folder).filePath(QStringLiteral("photo0.jpg"));
        if (!scene(QSize(64, 48), 3).save(first, "JPEG", 90))
            return false;
        QVariantList photos;
        photos.reserve(count);
        for (int n = 0; n < count; ++n) {
            const QString path = QDir(folder).filePath(QStringLiteral("photo%1.jpg").arg(n));
            if (n > 0 && !QFile::copy(first, path))
                return false;
            QVariantMap item{{QStringLiteral("filePath"), path},
                             {QStringLiteral("originalPath"), path},
                             {QStringLiteral("isFilePath"), true},
                             {QStringLiteral("title"), QStringLiteral("photo %1").arg(n)},
                             {QStringLiteral("ourDescription"), QStringLiteral("a walk in the hills, day %1").arg(n % 30)},
                             {QStringLiteral("tags"), QStringLiteral("hills walk")},
                             {QStringLiteral("hidesFromSearches"), 0},
                             {QStringLiteral("isPublic"), 1},
                             {QStringLiteral("isFamily"), n % 2},
                             {QStringLiteral("isFriend"), 0},
                             {QStringLiteral("contentType"), 1},
                             {QStringLiteral("safetyLevel"), 1},
                             {QStringLiteral("imageVersion"), 0},
                             {QStringLiteral("license"), QStringLiteral("0")},
                             {QStringLiteral("wasUploaded"), false},
                             {QStringLiteral("exifWasEdited"), false},
                             {QStringLiteral("account"), kMe}};
            item.insert(QStringLiteral("fileIdentity"), identityEntry(path));
            photos.append(item);
        }
        return writeListFile(photos);
    }

    // A list as a save leaves it, of `count` records: the last `toSend`
    // small photos (640 x 480) still to send, the others sent long ago and
    // confirmed by the service, each with its own file (a small one) and
    // what the user and the run gave it.
    static bool writeRunList(const QString &folder, int count, int toSend)
    {
        const QString sent = QDir(folder).filePath(QStringLiteral("sent.jpg"));
        const QString queued = QDir(folder).filePath(QStringLiteral("queued.jpg"));
        if (!scene(QSize(64, 48), 3).save(sent, "JPEG", 90) || !scene(QSize(640, 480), 1).save(queued, "JPEG", 90))
            return false;
        const QDateTime taken(QDate(2026, 7, 14), QTime(19, 32, 5), Qt::UTC);
        QVariantList photos;
        photos.reserve(count);
        for (int n = 0; n < count; ++n) {
            const bool uploaded = n < count - toSend;
            const QString path =
                QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(4000 + n, 5, 10, QLatin1Char('0')));
            if (!QFile::copy(uploaded ? sent : queued, path))
                return false;
            const QDateTime when = taken.addSecs(qint64(n) * 97);
            QVariantMap item{
                {QStringLiteral("filePath"), path},
                {QStringLiteral("originalPath"), path},
                {QStringLiteral("isFilePath"), true},
                {QStringLiteral("title"), QStringLiteral("Harbour wall at dusk, boats coming in (%1)").arg(n)},
                {QStringLiteral("ourDescription"),
                 QStringLiteral("The evening ferry rounding the lighthouse, day %1 of the summer walk along the "
                                "north coast; the fishing boats came in one by one as the light went.")
                     .arg(n % 30 + 1)},
                {QStringLiteral("tags"),
                 QStringLiteral("harbour dusk boats lighthouse \"north coast\" ferry summer2026 walk family")},
                {QStringLiteral("hidesFromSearches"), 0},
                {QStringLiteral("dateTaken"), when.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"))},
                {QStringLiteral("takenDate"), when},
                {QStringLiteral("compareTakenDate"), when},
                {QStringLiteral("isPublic"), 1},
                {QStringLiteral("isFamily"), n % 2},
                {QStringLiteral("isFriend"), int(n % 3 == 0)},
                {QStringLiteral("contentType"), 1},
                {QStringLiteral("safetyLevel"), 1},
                {QStringLiteral("imageVersion"), 0},
                {QStringLiteral("license"), QStringLiteral("0")},
                {QStringLiteral("wasUploaded"), uploaded},
                {QStringLiteral("exifWasEdited"), false},
                {QStringLiteral("account"), kMe},
                {QStringLiteral("accountName"), QStringLiteral("Rowan Ashby")}};
            if (uploaded)
                item.insert(QStringLiteral("uploadedID"), QString::number(52000000000LL + n));
            item.insert(QStringLiteral("fileIdentity"), identityEntry(path));
            photos.append(item);
        }
        return writeListFile(photos);
    }

    // The upload row selected with a list of `count` records written: true
    // once every record is back and the files' checks have answered. (The
    // confirmed records bring the page back in its after-upload mode, the
    // short list's as the long one's; the run is started as the start
    // command starts it.)
    bool restoreWhole(int count)
    {
        if (!showList())
            return false;
        const bool whole = spinUntil(
            [this, count] { return page()->allImages().size() == count && !page()->isRestoringList(); }, 600000);
        spinFor(3000);
        return whole;
    }

    // The upload row selected with the list's file written: the longest
    // block (held and wall ms) until every record is back and its file
    // looked at; false when the list did not come back whole.
    bool restore(double &heldMs, double &wallMs, double &wholeMs)
    {
        m_app.reset();
        m_app.measuring = true;
        QElapsedTimer clock;
        clock.start();
        if (!showList())
            return false;
        const bool whole = spinUntil(
            [this] { return page()->allImages().size() == kRestored && !page()->isRestoringList(); }, 600000);
        wholeMs = double(clock.elapsed());
        // The files' checks answer meanwhile and after.
        spinFor(3000);
        m_app.measuring = false;
        for (size_t i = 0; i < m_app.busy.size(); ++i) {
            heldMs = std::max(heldMs, m_app.busy[i] * 1e3);
            wallMs = std::max(wallMs, m_app.wall[i] * 1e3);
        }
        const auto records = page()->allImages();
        if (!whole || records.size() != kRestored)
            return false;
        // In order, with their edits.
        for (int n : {0, kRestored / 2, kRestored - 1})
            if (records.at(n)->title() != QStringLiteral("photo %1").arg(n) || records.at(n)->isFamily() != n % 2)
                return false;
        return true;
    }

    // The 200 records: 180 photos the service already holds, the pasted
    // picture (held too), and 20 photos to send.
    bool fill()
    {
        QImage small = scene(QSize(640, 480), 1);
        const QString first = QDir(m_scratch).filePath(QStringLiteral("photo0.jpg"));
        if (!small.save(first, "JPEG", 90))
            return false;
        QVariantList entries;
        for (int n = 0; n < kRecords - 1; ++n) {
            const QString path = QDir(m_scratch).filePath(QStringLiteral("photo%1.jpg").arg(n));
            if (n > 0 && !QFile::copy(first, path))
                return false;
            const auto record = GRVUploadImage::initWithImage(path, QStringLiteral("photo %1").arg(n));
            if (n >= kToSend) {
                record->setWasUploaded(true);
                record->setUploadedID(QString::number(7000000 + n));
            }
            entries << QVariant::fromValue(record);
        }
        const auto pasted = GRVUploadImage::initWithImage(scene(kPastedSize, 2), QStringLiteral("pasted"));
        pasted->setWasUploaded(true);
        pasted->setUploadedID(QStringLiteral("7999999"));
        entries << QVariant::fromValue(pasted);
        page()->addImages(entries);
        if (page()->allImages().size() != kRecords)
            return false;
        // The first save, with the pasted picture's file, is done before the run.
        m_controller->stateFiles().finishWrites();
        spinFor(500);
        m_controller->stateFiles().finishWrites();
        return QFileInfo::exists(listFile());
    }

    // The first record's Family box ticked by the space bar, eleven times,
    // each as the user's key event: the longest block of those events (held
    // ms), or -1 when the edits did not reach the record.
    double edit()
    {
        auto *family = page()->property("familyBox").value<platform::ui::Checkbox *>();
        if (!family || !page()->browserView())
            return -1;
        page()->browserView()->setSelectionIndexes({0}, false);
        const std::shared_ptr<GRVUploadImage> record = page()->allImages().front();
        const qint64 before = record->isFamily();
        m_app.reset();
        m_app.measuring = true;
        for (int n = 0; n < 11; ++n) {
            QCoreApplication::postEvent(family, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
            QCoreApplication::postEvent(family, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
            spinFor(20);
        }
        m_app.measuring = false;
        m_controller->stateFiles().finishWrites();
        if (record->isFamily() == before)
            return -1;
        double longest = 0;
        for (const double held : m_app.busy)
            longest = std::max(longest, held * 1e3);
        return longest;
    }

    Run run(int toSend = kToSend)
    {
        Run r;
        r.listBytes = double(QFileInfo(listFile()).size());
        const quint64 before = m_controller->stateFiles().bytesWritten();
        m_app.reset();
        m_app.measuring = true;
        QElapsedTimer clock;
        clock.start();
        page()->startUpload();
        const bool done = spinUntil([this] { return !page()->uploadStatusController(); }, 600000);
        r.ms = double(clock.elapsed());
        m_app.measuring = false;
        m_controller->stateFiles().finishWrites();
        r.writtenBytes = double(m_controller->stateFiles().bytesWritten() - before);
        r.sent = double(page()->run()->uploadedIDs().size());
        for (size_t i = 0; i < m_app.busy.size(); ++i) {
            r.longestHeldMs = std::max(r.longestHeldMs, m_app.busy[i] * 1e3);
            r.longestWallMs = std::max(r.longestWallMs, m_app.wall[i] * 1e3);
        }
        r.complete = done && r.sent == toSend;
        return r;
    }

    void stop()
    {
        m_controller.reset();
        IconFetcher::shared().waitIdle(20000);
    }

private:
    upload::UploadImagesViewController *page() const
    {
        return qobject_cast<upload::UploadImagesViewController *>(m_controller->currentBrowserViewController());
    }
    static QString listFile()
    {
        return MainController::stateFilePath(QStringLiteral("Upload"), platform::localized(MainController::Upload));
    }

    bench::TimingApplication &m_app;
    QString m_baseUrl, m_scratch;
    std::unique_ptr<MainController> m_controller;
};

// What a repetition does.
enum class Kind { Run, Restore, RunOverList };

// One repetition, in a process of its own: prints
// "result <complete> <longest held ms> <longest wall ms> <list bytes> <written bytes> <sent> <edit held ms>"
// for a run; for a restore
// "result <complete> <longest held ms> <longest wall ms> <ms until whole>";
// for a run over a list of `records` written before
// "result <complete> <longest held ms> <longest wall ms> <list bytes> <written bytes> <sent> <run ms>".
int repetition(int argc, char **argv, const QString &baseUrl, Kind kind, int records = 0)
{
    const bool restoring = kind != Kind::Run;
    platform::setUpHeap(); // as the program's main() does
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    bench::useScratchFolders(scratch.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimingApplication app(argc, argv);
    QTimer tick;
    tick.start(10);
    app.unmeasured = &tick;
    const QString photos = scratch.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    ListRun list(app, baseUrl, photos);
    if (!list.start(!restoring)) {
        std::printf("FAILED: the program did not start signed in against the fake service\n");
        return 1;
    }
    if (kind == Kind::RunOverList) {
        if (!ListRun::writeRunList(photos, records, kListToSend)) {
            std::printf("FAILED: the list of %d records was not written\n", records);
            return 1;
        }
        if (!list.restoreWhole(records)) {
            std::printf("FAILED: the list of %d records did not come back whole\n", records);
            return 1;
        }
        const Run r = list.run(kListToSend);
        list.stop();
        std::printf("result %d %.3f %.3f %.0f %.0f %.0f %.0f\n", int(r.complete), r.longestHeldMs, r.longestWallMs,
                    r.listBytes, r.writtenBytes, r.sent, r.ms);
        return 0;
    }
    if (restoring) {
        if (!ListRun::writeList(photos, kRestored)) {
            std::printf("FAILED: the list of %d records was not written\n", kRestored);
            return 1;
        }
        double held = 0, wall = 0, whole = 0;
        const bool complete = list.restore(held, wall, whole);
        list.stop();
        std::printf("result %d %.3f %.3f %.0f\n", int(complete), held, wall, whole);
        return 0;
    }
    if (!list.fill()) {
        std::printf("FAILED: the list of %d records was not made and saved\n", kRecords);
        return 1;
    }
    const double edit = list.edit();
    Run r = list.run();
    r.editHeldMs = edit;
    r.complete = r.complete && edit >= 0;
    list.stop();
    std::printf("result %d %.3f %.3f %.0f %.0f %.0f %.3f\n", int(r.complete), r.longestHeldMs, r.longestWallMs,
                r.listBytes, r.writtenBytes, r.sent, r.editHeldMs);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve();
    if (argc > 2 && std::strcmp(argv[1], "--repetition") == 0)
        return repetition(argc, argv, QString::fromUtf8(argv[2]), Kind::Run);
    if (argc > 2 && std::strcmp(argv[1], "--restore") == 0)
        return repetition(argc, argv, QString::fromUtf8(argv[2]), Kind::Restore);
    if (argc > 2 && std::strcmp(argv[1], "--long-list") == 0)
        return repetition(argc, argv, QString::fromUtf8(argv[2]), Kind::RunOverList, kLongList);
    if (argc > 2 && std::strcmp(argv[1], "--short-list") == 0)
        return repetition(argc, argv, QString::fromUtf8(argv[2]), Kind::RunOverList, kShortList);

    QCoreApplication core(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QProcess service;
    const QString baseUrl = bench::startService(service, self);
    if (baseUrl.isEmpty())
        return 1;

    std::vector<double> held, wall, listKB, perPhoto, ratio, edits;
    bool complete = true;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const QList<QByteArray> fields = bench::runRepetition(self, baseUrl, rep + 1, 8);
        if (fields.isEmpty()) {
            complete = false;
            continue;
        }
        const double listBytes = fields[4].toDouble(), written = fields[5].toDouble(), sent = fields[6].toDouble();
        held.push_back(fields[2].toDouble());
        wall.push_back(fields[3].toDouble());
        listKB.push_back(listBytes / 1024);
        perPhoto.push_back(written / sent / 1024);
        ratio.push_back(written / sent / listBytes);
        edits.push_back(fields[7].toDouble());
        std::printf("repetition %d: longest block %.1f ms held (%.1f ms wall); list file %.0f KiB, %.0f KiB written "
                    "by its saves for %.0f photos; an edit's longest block %.1f ms held\n",
                    rep + 1, held.back(), wall.back(), listBytes / 1024, written / 1024, sent, edits.back());
        std::fflush(stdout);
    }
    std::vector<double> restoreHeld, restoreWall, restoreWhole;
    bool restored = true;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const QList<QByteArray> fields =
            bench::runRepetition(self, baseUrl, rep + 1, 5, QStringLiteral("--restore"));
        if (fields.isEmpty()) {
            restored = false;
            continue;
        }
        restoreHeld.push_back(fields[2].toDouble());
        restoreWall.push_back(fields[3].toDouble());
        restoreWhole.push_back(fields[4].toDouble());
        std::printf("restore %d: longest block %.1f ms held (%.1f ms wall); the list whole after %.0f ms\n", rep + 1,
                    restoreHeld.back(), restoreWall.back(), restoreWhole.back());
        std::fflush(stdout);
    }
    // The runs over the long list and the short one, in pairs.
    std::vector<double> longHeld, longWall, longMB, longPerPhotoMs, shortPerPhotoMs, timeRatio, longRatio;
    bool ranOverLists = true;
    for (int rep = 0; rep < kListRepetitions; ++rep) {
        const QList<QByteArray> brief =
            bench::runRepetition(self, baseUrl, rep + 1, 8, QStringLiteral("--short-list"));
        const QList<QByteArray> whole = bench::runRepetition(self, baseUrl, rep + 1, 8, QStringLiteral("--long-list"));
        if (brief.isEmpty() || whole.isEmpty()) {
            ranOverLists = false;
            continue;
        }
        const double listBytes = whole[4].toDouble(), written = whole[5].toDouble(), sent = whole[6].toDouble();
        longHeld.push_back(whole[2].toDouble());
        longWall.push_back(whole[3].toDouble());
        longMB.push_back(listBytes / 1e6);
        longPerPhotoMs.push_back(whole[7].toDouble() / sent);
        shortPerPhotoMs.push_back(brief[7].toDouble() / brief[6].toDouble());
        timeRatio.push_back(longPerPhotoMs.back() / shortPerPhotoMs.back());
        longRatio.push_back(written / sent / listBytes);
        std::printf("list run %d: %d records, %.1f ms a photo (%d records: %.1f ms), longest block %.1f ms held "
                    "(%.1f ms wall); list file %.2f MB, %.2f MB written by its saves for %.0f photos\n",
                    rep + 1, kLongList, longPerPhotoMs.back(), kShortList, shortPerPhotoMs.back(), longHeld.back(),
                    longWall.back(), listBytes / 1e6, written / 1e6, sent);
        std::fflush(stdout);
    }
    bench::stopService(service);

    std::printf("\na run of %d photos from a list of %d records with a pasted picture of %d x %d, %d repetitions\n",
                kToSend, kRecords, kPastedSize.width(), kPastedSize.height(), kRepetitions);
    bench::Verdict verdict;
    verdict.didWork("every repetition made its edits and sent its 20 photos", complete);
    verdict.atMost("longest main-thread block of an edit (its save written at once), ms held", edits, 16.0);
    verdict.atMost("longest main-thread block during the run, ms held", held, 16.0);
    verdict.show("longest main-thread block during the run, ms wall clock", wall);
    verdict.show("the list's file, KiB", listKB);
    verdict.show("bytes the list's saves wrote per photo sent, KiB", perPhoto);
    verdict.atMost("bytes the list's saves wrote per photo sent / the list's file", ratio, 2.0);
    std::printf("\nthe restore of a list of %d records, %d repetitions\n", kRestored, kRepetitions);
    verdict.didWork("every restore brought back its records in order with their edits", restored);
    verdict.atMost("longest main-thread block of the restore of 20,000 records, ms held", restoreHeld, 16.0);
    verdict.show("longest main-thread block of the restore, ms wall clock", restoreWall);
    verdict.show("the restore's time until the list is whole, ms", restoreWhole);
    std::printf("\na run of %d photos from a list of %d records against one of %d, %d repetitions each\n",
                kListToSend, kLongList, kShortList, kListRepetitions);
    verdict.didWork("every run over a list sent its 50 photos", ranOverLists);
    verdict.atMost("5,000 records: longest main-thread block during the run, ms held", longHeld, 16.0);
    verdict.show("5,000 records: longest main-thread block, ms wall clock", longWall);
    verdict.show("5,000 records: the run's time per photo sent, ms", longPerPhotoMs);
    verdict.show("200 records: the run's time per photo sent, ms", shortPerPhotoMs);
    verdict.atMost("the run's time per photo: 5,000 records / 200 records", timeRatio, 1.5);
    verdict.show("5,000 records: the list's file, MB", longMB);
    verdict.atMost("5,000 records: bytes the saves wrote per photo sent / the file", longRatio, 2.0);
    return verdict.finish();
}
