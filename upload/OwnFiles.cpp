#include "upload/OwnFiles.h"

#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace upload {

namespace {

bool liesInside(const QString &canonicalFile, const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !root.isEmpty() && canonicalFile.startsWith(root + QLatin1Char('/'));
}

} // namespace

QString rawConvertsFolder()
{
    return QDir(platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath")))
        .filePath(QStringLiteral("rawConverts"));
}

bool isOwnFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false;
    return liesInside(file, rawConvertsFolder()) || liesInside(file, platform::folders::pictureCache());
}

} // namespace upload
