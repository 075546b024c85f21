#pragma once
// The downloads that have not finished, kept in a file of their own
// ("downloads.plist" in Application Support) whenever the list changes, so
// that the next start can list those a kill (or a quit during them) cut off.
// One record per download: what remakes its photo's record for a new
// transfer, and its folder.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

class GRVflickrPhoto;

namespace share {

// A download's record, and the photo record and folder it gives back.
QVariantMap downloadRecord(const GRVflickrPhoto &photo, const QString &savePath);
struct RecordedDownload {
    std::shared_ptr<GRVflickrPhoto> photo;
    QString savePath;
};
// Null photo for a record that names no photo.
RecordedDownload recordedDownload(const QVariantMap &record);

class DownloadRecords {
public:
    // A few hundred bytes a download: this holds a hundred thousand.
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    // The file: "downloads.plist" in Application Support.
    static QString path();

    // What the file holds. A file that is damaged (no property list of
    // records, or no regular file of at most kMaxFileBytes: a folder, a FIFO,
    // a link to a device) is set aside and read as empty.
    struct Read {
        QList<QVariantMap> records;
        bool damaged = false;
        QString setAsideAs; // empty when it could not be renamed
        QString why;
    };
    static Read read();

    // Writes the records in place of the file (none: removes it); false with
    // the reason when it could not.
    static bool write(const QList<QVariantMap> &records, QString *why = nullptr);
};

} // namespace share
