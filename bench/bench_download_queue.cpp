// 20,000 small photos of the signed-in user's own queued in the downloads
// manager a page of 500 at a time and saved ("maximumTransfers" 5, IPTC off)
// from the fake service over loopback: the main thread's longest block, by
// the time the program held it (bench/MainThreadBlocks.h), from the first
// page queued until the last download finished, must stay within a frame
// (16 ms) while the list and its records grow to 20,000 and empty again.
// First, the records alone at that size: a page of 500 recorded and one
// download finished with 20,000 recorded, each on the main thread (the fold
// into the file runs on a worker): each within a frame, against the whole
// rewrite of 20,000 records that each of them was before, shown beside.
// Then a start after a kill that cut off 20,000 downloads: its longest block,
// from the call until all are listed and their file written again, within a
// frame.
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
#include "share/DownloadRecords.h"
#include "share/DownloadsWindowController.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthEndpoints.h"
#include "tools/fakeflickr/PeopleMethods.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPhotos = 20000;
constexpr int kPage = 500;
constexpr int kParallel = 5;
constexpr int kRepetitions = 1; // a run takes minutes
const QString kMe = QStringLiteral("12037949754@N01");

std::string pathOf(int i)
{
    return "/originals/" + std::to_string(100000 + i) + "_sec_o.jpg";
}

QByteArray smallPicture()
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(qRgb(90, 120, 150));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return data;
}

QList<std::shared_ptr<GRVflickrPhoto>> page(const fakeflickr::Server &server, int first)
{
    QList<std::shared_ptr<GRVflickrPhoto>> out;
    for (int i = first; i < std::min(kPhotos, first + kPage); ++i) {
        auto p = GRVflickrPhoto::photoWithID(QString::number(100000 + i), QStringLiteral("me"), QStringLiteral("sec"),
                                             QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("photo %1").arg(i),
                                             QUrl(), true, false, false);
        p->setOwnerID(kMe);
        p->setMedia(QStringLiteral("photo")); // as every list reply names it
        p->setImageURLs({{QStringLiteral("Original"), QStringLiteral("32"), QStringLiteral("24"),
                          QString::fromStdString(server.baseUrl() + pathOf(i))}});
        out.append(p);
    }
    return out;
}

// One run: whether every download finished saved, with the longest block held.
bool run(bench::TimingApplication &app, const fakeflickr::Server &server, double &longestMs, double &seconds)
{
    QDir(platform::folders::downloadFolder()).removeRecursively();
    QDir(platform::folders::pictureCache()).removeRecursively();
    service::createCacheFolders();
    QTimer tick;
    tick.start(50);
    app.unmeasured = &tick;
    app.reset();
    bool complete = false;
    QElapsedTimer timer;
    timer.start();
    {
        // The photos come from the browser's pages, made before.
        std::vector<QList<std::shared_ptr<GRVflickrPhoto>>> pageList;
        for (int first = 0; first < kPhotos; first += kPage)
            pageList.push_back(page(server, first));
        share::DownloadsWindowController manager;
        app.measuring = true;
        // A page queued each 20 ms, as a user choosing pages would at most.
        int next = 0;
        QTimer pages;
        QObject::connect(&pages, &QTimer::timeout, [&] {
            if (next >= kPhotos)
                return pages.stop();
            manager.addPhotosToDownloadQueue(pageList[size_t(next / kPage)]);
            next += kPage;
        });
        pages.start(20);
        const auto finished = [&] {
            if (next < kPhotos)
                return false;
            for (share::DownloadItem *item : manager.items())
                if (!item->privateIsFinished())
                    return false;
            return true;
        };
        while (!finished() && timer.elapsed() < 1200000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        app.measuring = false;
        complete = finished() && manager.items().size() == kPhotos;
        for (share::DownloadItem *item : manager.items())
            complete = complete && item->mode() == share::DownloadItem::stateText(share::states::DownloadFinished);
    }
    seconds = double(timer.elapsed()) / 1e3;
    longestMs = app.busy.empty() ? 0 : *std::max_element(app.busy.begin(), app.busy.end()) * 1e3;
    return complete && share::DownloadRecords::read().records.isEmpty();
}

QVariantMap recordOf(int i);

// A start after a kill that cut off 20,000 downloads: from the call at the
// start until every one is listed and the records written again on a worker,
// the main thread's longest block. The window is made before (a start makes
// it whatever the records hold).
bool listCutOff(bench::TimingApplication &app, const QList<QVariantMap> &records, double &longestMs, double &seconds)
{
    for (const QString &f : {share::DownloadRecords::journalPath(), share::DownloadRecords::foldingJournalPath()})
        QFile::remove(f);
    if (!share::DownloadRecords::write(records))
        return false;
    share::DownloadsWindowController::sharedController();
    QTimer tick;
    tick.start(50);
    app.unmeasured = &tick;
    app.reset();
    app.measuring = true;
    share::DownloadsWindowController *listed = nullptr;
    QTimer::singleShot(0, [&listed] { listed = share::DownloadsWindowController::listDownloadsCutOff(); });
    QElapsedTimer timer;
    timer.start();
    while ((!listed || listed->isListingCutOff()) && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    seconds = double(timer.elapsed()) / 1e3;
    // The records' fold after the last part, and its end on the main thread.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    app.measuring = false;
    longestMs = app.busy.empty() ? 0 : *std::max_element(app.busy.begin(), app.busy.end()) * 1e3;
    const QList<share::DownloadItem *> items = listed ? listed->items() : QList<share::DownloadItem *>();
    bool whole = listed && !listed->isListingCutOff() && items.size() == records.size();
    for (qsizetype i = 0; whole && i < records.size(); ++i)
        whole = items[i]->representedPhoto()->photoID() == records[i].value(QStringLiteral("photoID")).toString()
                && items[i]->isCutOff();
    delete share::DownloadsWindowController::existingController();
    whole = whole && share::DownloadRecords::read().records.size() == records.size();
    share::DownloadJournal().clear();
    return whole;
}

QVariantMap recordOf(int i)
{
    return {{QStringLiteral("photoID"), QString::number(100000 + i)},
            {QStringLiteral("owner"), QStringLiteral("me")},
            {QStringLiteral("ownerID"), kMe},
            {QStringLiteral("secret"), QStringLiteral("sec")},
            {QStringLiteral("server"), QStringLiteral("1")},
            {QStringLiteral("farm"), QStringLiteral("5")},
            {QStringLiteral("title"), QStringLiteral("photo %1").arg(i)},
            {QStringLiteral("website"), QString()},
            {QStringLiteral("media"), QStringLiteral("photo")},
            {QStringLiteral("canBeDownloaded"), true},
            {QStringLiteral("savePath"), QString()},
            {QStringLiteral("id"), QStringLiteral("bench-%1").arg(i)}};
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) * 1e-6;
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
    fakeflickr::installOAuthEndpoints(server);
    fakeflickr::installPeople(server, std::make_shared<const fakeflickr::PeopleDirectory>(fakeflickr::PeopleDirectory::demo()));
    const std::string picture = smallPicture().toStdString();
    for (int i = 0; i < kPhotos; ++i)
        server.placeFile(pathOf(i), picture);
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
    QList<QVariantMap> all;
    for (int i = 0; i < kPhotos; ++i)
        all.append(recordOf(i));
    {
        std::vector<double> pageMs, finishMs, rewriteMs;
        for (int rep = 0; rep < 5; ++rep) {
            share::DownloadJournal journal;
            journal.clear();
            double longestPage = 0, longestFinish = 0;
            for (int first = 0; first < kPhotos; first += kPage) {
                QElapsedTimer timer;
                timer.start();
                journal.added(all.mid(first, kPage));
                longestPage = std::max(longestPage, msSince(timer));
            }
            share::DownloadJournal::complete(all); // as a fold on a worker would
            for (int i = 0; i < kPhotos; ++i) {
                QElapsedTimer timer;
                timer.start();
                journal.finished({QStringLiteral("bench-%1").arg(i)});
                longestFinish = std::max(longestFinish, msSince(timer));
            }
            QElapsedTimer timer;
            timer.start();
            share::DownloadRecords::write(all);
            rewriteMs.push_back(msSince(timer));
            journal.clear();
            pageMs.push_back(longestPage);
            finishMs.push_back(longestFinish);
        }
        verdict.atMost("records: longest save of a page of 500 queued, up to 20,000 recorded, ms", pageMs, 16.0);
        verdict.atMost("records: longest save of a download finished, 20,000 recorded, ms", finishMs, 16.0);
        verdict.show("records: one rewrite of 20,000 records (each save before), ms", rewriteMs);
    }
    {
        std::vector<double> startBlocks, startSeconds;
        bool whole = true;
        for (int rep = 0; rep < 5; ++rep) {
            double longest = 0, seconds = 0;
            const bool ok = listCutOff(app, all, longest, seconds);
            std::printf("start %d: %s in %.2f s, longest block %.1f ms held\n", rep + 1, ok ? "listed whole" : "NOT WHOLE",
                        seconds, longest);
            whole = whole && ok;
            startBlocks.push_back(longest);
            startSeconds.push_back(seconds);
        }
        verdict.didWork("a start lists each of 20,000 downloads cut off, in order", whole);
        verdict.show("a start listing 20,000 downloads cut off (s)", startSeconds);
        verdict.atMost("longest main-thread block of a start listing 20,000 downloads cut off, ms held", startBlocks, 16.0);
    }
    std::vector<double> blocks, took;
    bool complete = true;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        double longest = 0, seconds = 0;
        const bool ok = run(app, server, longest, seconds);
        std::printf("repetition %d: %s in %.1f s, longest block %.1f ms held\n", rep + 1, ok ? "saved" : "INCOMPLETE",
                    seconds, longest);
        complete = complete && ok;
        if (ok) {
            blocks.push_back(longest);
            took.push_back(seconds);
        }
    }
    verdict.didWork("every one of 20,000 downloads saved in every run, no record left", complete);
    verdict.show("20,000 downloads queued and saved (s)", took);
    verdict.atMost("longest main-thread block queuing and finishing 20,000 downloads, ms held", blocks, 16.0,
                   kRepetitions);
    server.stop();
    client->waitForWorkers(20000);
    return verdict.finish();
}
