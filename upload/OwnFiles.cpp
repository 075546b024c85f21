/*
 * Tells the program's own picture files from the user's, and names and writes new ones. Ownership
 * is decided by where a path resolves, so the file must exist when it is asked about. Naming a
 * file creates only its folder; the picture is written in a separate call.
 */
#include "upload/OwnFiles.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QUuid>

namespace upload {

namespace {

bool liesInside(const QString &canonicalFile, const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps a sibling such as "rawConverts2" from matching. A folder that does not
    // exist resolves to an empty root, which would otherwise match every absolute path.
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

QString newPictureFilePath()
{
    const QString folder = rawConvertsFolder();
    if (!platform::folders::ensureFolder(folder))
        return {};
    return folder + QStringLiteral("/pasted-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".png");
}

bool writePictureFile(const QString &path, const QImage &picture, QString *why)
{
    // Encoding goes to memory first, so an encoder error returns before anything at the path is
    // touched.
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // Fast rather than small: a camera's picture is written in a
        // second, not ten.
        writer.setQuality(90);
        if (!writer.write(picture)) {
            if (why)
                *why = writer.errorString();
            return false;
        }
    }
    return platform::files::writeAtomically(path, data, platform::files::kPrivateFileMode, why);
}

} // namespace upload
