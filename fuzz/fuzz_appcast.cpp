// The update feed on arbitrary input: the bytes as a whole feed document, or
// as the items of a well-formed feed (so that item building is reached
// often). Parsing and building must neither crash nor leak, every item built
// has a version, and the items come newest first with undated ones last.
#include "update/SUAppcast.h"
#include "update/SULog.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir folder;
    update::setUpdaterLogPathForTesting(folder.filePath(QStringLiteral("UpdaterLog.log")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray document;
    if (data[0] % 2 == 0)
        document = rest;
    else
        document = "<rss><channel>" + rest + "</channel></rss>";
    update::SUClearLog(); // the log stays small
    update::SUError error;
    const QList<update::SUAppcastItem> items = update::SUAppcast::parse(document, &error);
    bool undatedSeen = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const update::SUAppcastItem &item = items.at(i);
        if (item.versionString.isEmpty() || item.displayVersionString.isEmpty())
            std::abort();
        if (!item.date.isValid())
            undatedSeen = true;
        else if (undatedSeen || (i > 0 && items.at(i - 1).date < item.date))
            std::abort();
    }
    if (error.code != 0 && !items.isEmpty())
        std::abort();
    return 0;
}
