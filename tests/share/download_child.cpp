// A child for the downloads test: saves one photo, titled "Holiday", from an
// address into a folder the way the downloads window does, until the test
// kills it.
//
//   download_child <address> <folder>
//
// It prints "writing" once the transfer has made its file.
#include "client/GRVflickrPhoto.h"
#include "platform/foundation/Workers.h"
#include "share/DownloadItem.h"
#include "share/JobRunners.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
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
