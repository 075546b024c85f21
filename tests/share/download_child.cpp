// A child for the downloads test, killed by the test while it downloads.
//
//   download_child <address> <folder>
//     saves one photo, titled "Holiday", from an address into a folder the
//     way the downloads window does. It prints "writing" once the transfer
//     has made its file.
//   download_child --queue <service> <key> <secret> <folder> <id>...
//     signs in with the sign-in kept in the settings, and queues the signed-in
//     user's photos of these identifiers ("Cut <id>", each at
//     <service>/pics/<id>.jpg) in the downloads window, to be saved into the
//     folder.
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Workers.h"
#include "share/DownloadItem.h"
#include "share/DownloadsWindowController.h"
#include "share/JobRunners.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

int queueInTheWindow(int argc, char **argv)
{
    if (argc < 7)
        return 2;
    service::setBaseURL(QString::fromLocal8Bit(argv[2]));
    std::unique_ptr<GRVflickr> client =
        GRVflickr::initWithAPIKey(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), nullptr, false);
    if (!client)
        return 3;
    client->detachNewThread([&client] { client->retrieveUs(); });
    if (!client->waitForWorkers(20000) || !client->authorizedUser())
        return 4;
    QList<std::shared_ptr<GRVflickrPhoto>> photos;
    for (int i = 6; i < argc; ++i) {
        const QString id = QString::fromLocal8Bit(argv[i]);
        auto photo = GRVflickrPhoto::photoWithID(id, QStringLiteral("someone"), QStringLiteral("sec") + id,
                                                 QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("Cut ") + id,
                                                 QUrl(), true, false, false);
        photo->setOwnerID(client->authorizedUser()->personID());
        photo->setImageURLs({{QStringLiteral("Original"), QStringLiteral("10"), QStringLiteral("10"),
                              QString::fromLocal8Bit(argv[2]) + QStringLiteral("/pics/") + id + QStringLiteral(".jpg")}});
        photos.append(photo);
    }
    auto *manager = share::DownloadsWindowController::sharedController();
    manager->addPhotosToDownloadQueue(photos, QString::fromLocal8Bit(argv[5]));
    return QApplication::exec(); // the test kills it first
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--queue") == 0)
        return queueInTheWindow(argc, argv);
    if (argc != 3)
        return 2;
    auto photo = GRVflickrPhoto::photoWithID(QStringLiteral("77"), QStringLiteral("someone"), QStringLiteral("sec77"),
                                             QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("Holiday"), QUrl(),
                                             true, false, false);
    photo->setImageURLs({{QStringLiteral("Original"), QStringLiteral("10"), QStringLiteral("10"),
                          QString::fromLocal8Bit(argv[1])}});
    platform::WorkerGroup workers;
    share::JobRunners postProcessing(workers, 1);
    share::DownloadItem item(photo, share::DownloadItem::stateText(share::states::Downloading), nullptr,
                             QString::fromLocal8Bit(argv[2]), workers, postProcessing);
    item.startDownload();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (item.downloadLocation().isEmpty())
            return;
        std::printf("writing\n");
        std::fflush(stdout);
        poll.stop();
    });
    poll.start(10);
    return application.exec(); // the test kills it first
}
