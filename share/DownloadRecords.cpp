#include "share/DownloadRecords.h"

#include "client/GRVflickrPhoto.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariantList>

namespace share {

QVariantMap downloadRecord(const GRVflickrPhoto &photo, const QString &savePath)
{
    return {
        {QStringLiteral("photoID"), photo.photoID()},
        {QStringLiteral("owner"), photo.owner()},
        {QStringLiteral("ownerID"), photo.ownerID()},
        {QStringLiteral("secret"), photo.secret()},
        {QStringLiteral("server"), photo.server()},
        {QStringLiteral("farm"), photo.farm()},
        {QStringLiteral("title"), photo.title()},
        {QStringLiteral("website"), photo.photowebsite().toString()},
        {QStringLiteral("media"), photo.media()},
        {QStringLiteral("canBeDownloaded"), photo.canBeDownloaded()},
        {QStringLiteral("savePath"), savePath},
    };
}

RecordedDownload recordedDownload(const QVariantMap &record)
{
    const auto text = [&record](const char *key) { return record.value(QLatin1String(key)).toString(); };
    RecordedDownload recorded;
    if (text("photoID").isEmpty())
        return recorded;
    recorded.photo = GRVflickrPhoto::photoWithID(text("photoID"), text("owner"), text("secret"), text("server"),
                                                 text("farm"), QString(), QUrl(text("website")), false, false, false);
    // The title as it was shown, not decoded again.
    recorded.photo->setTitle(text("title"));
    recorded.photo->setOwnerID(text("ownerID"));
    recorded.photo->setMedia(text("media"));
    recorded.photo->setCanBeDownloaded(record.value(QStringLiteral("canBeDownloaded")).toBool());
    recorded.savePath = text("savePath");
    return recorded;
}

QString DownloadRecords::path()
{
    return platform::folders::applicationSupport() + QStringLiteral("/downloads.plist");
}

DownloadRecords::Read DownloadRecords::read()
{
    Read read;
    const QString file = path();
    // Opened without waiting, and read only as a regular file of a records
    // file's size.
    platform::files::Refusal refusal = platform::files::Refusal::None;
    QString error;
    const std::optional<QVariant> value = platform::plist::readFile(file, &error, kMaxFileBytes, &refusal);
    if (refusal == platform::files::Refusal::Missing && !QFileInfo(file).isSymLink())
        return read;
    if (value && value->typeId() == QMetaType::QVariantMap) {
        for (const QVariant &record : value->toMap().value(QStringLiteral("downloads")).toList())
            if (record.typeId() == QMetaType::QVariantMap)
                read.records.append(record.toMap());
        return read;
    }
    read.damaged = true;
    read.why = value                                                ? QStringLiteral("the top level is not a dictionary")
               : refusal == platform::files::Refusal::NotRegular ? QStringLiteral("not a regular file")
               : refusal == platform::files::Refusal::TooLarge
                   ? QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes)
               : refusal == platform::files::Refusal::Missing ? QStringLiteral("a link to nothing")
                                                              : error;
    read.setAsideAs = platform::files::setAside(file);
    platform::log(QStringLiteral("downloads: the records %1 cannot be read (%2): set aside as %3")
                      .arg(file, read.why, read.setAsideAs.isEmpty() ? QStringLiteral("(rename failed)") : read.setAsideAs));
    return read;
}

bool DownloadRecords::write(const QList<QVariantMap> &records, QString *why)
{
    const QString file = path();
    if (records.isEmpty()) {
        // (A folder or anything else under the name is left to the next read.)
        const QFileInfo info(file);
        if (!info.exists() && !info.isSymLink())
            return true;
        if (!info.isFile() || info.isSymLink() || QFile::remove(file))
            return true;
        if (why)
            *why = QStringLiteral("cannot remove %1").arg(file);
        return false;
    }
    if (!platform::folders::ensureFolder(platform::folders::applicationSupport())) {
        if (why)
            *why = QStringLiteral("cannot make %1").arg(platform::folders::applicationSupport());
        return false;
    }
    QVariantList list;
    for (const QVariantMap &record : records)
        list.append(record);
    // A kill leaves the file whole (it is renamed into place); only a crash
    // of the system may leave it empty, which the next read sets aside.
    return platform::plist::writeFile(file, QVariantMap{{QStringLiteral("downloads"), list}}, 0600, why,
                                      platform::files::Durability::Cache);
}

} // namespace share
