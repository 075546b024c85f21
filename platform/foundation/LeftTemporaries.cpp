#include "platform/foundation/LeftTemporaries.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace platform::folders {

int removeLeftTemporaries()
{
    static const QRegularExpression kOwnNames(
        QStringLiteral("^(dl-[0-9a-f]{32}(\\.[A-Za-z0-9]+)?|ul-[0-9a-f]{32}\\.upload)$"));
    int removed = 0;
    const QDir downloadsFolder(downloads());
    // Regular files only, never through a link.
    for (const QFileInfo &entry : downloadsFolder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.isSymLink() || !entry.isFile() || !kOwnNames.match(entry.fileName()).hasMatch())
            continue;
        if (QFile::remove(entry.filePath()))
            ++removed;
    }
    removed += files::removeStaleTemporaries(pictureCache());
    for (const char *spool : {"uploadFile", "uploadFile.part"}) {
        const QString path = applicationSupport() + QLatin1Char('/') + QLatin1String(spool);
        const QFileInfo entry(path);
        if ((entry.isFile() || entry.isSymLink()) && QFile::remove(path))
            ++removed;
    }
    if (removed > 0)
        log(QStringLiteral("removed %1 temporary files left by an earlier run").arg(removed));
    return removed;
}

} // namespace platform::folders
