#pragma once
// The downloads that have not finished, kept in a file of their own
// ("downloads.plist" in Application Support), so that the next start can list
// those a kill (or a quit during them) cut off. One record per download: what
// remakes its photo's record for a new transfer, its folder, and its "id".
//
// The file is not rewritten at each change: each queued download is appended
// to a journal beside it ("downloads.journal", one line a change: the record
// added, or the id of a record finished), and the journal is folded into the
// file on a worker when it has grown as long as the records are many. A fold
// renames the journal to "downloads.journal.folding" (the changes after it go
// to a new journal), writes the file in place and then removes the folded
// journal; a start reads the file and replays the folded journal and the
// journal over it. Replaying changes the file already holds leaves it as it
// is, so a kill at any step loses no queued download and brings back no
// finished one; a line cut off by a kill is not read.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>

#include "platform/foundation/RegularFile.h"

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

    // The journals beside it.
    static QString journalPath();
    static QString foldingJournalPath();

    // What the file and its journals hold, each record with its "id" (a
    // record of a file written before there were ids is given one from its
    // place). The file is kept with its last good copy
    // (platform::files::StateFile): one that is damaged (no property list of
    // records, or no regular file of at most kMaxFileBytes: a folder, a FIFO,
    // a link to a device), or missing beside its copy, is set aside and the
    // copy read in its place, or none when that does not read either.
    struct Read {
        QList<QVariantMap> records;
        bool damaged = false;
        bool fellBack = false; // the file's last good copy was read in its place
        QString setAsideAs; // empty when it could not be renamed
        QString why;
    };
    static Read read();
    // Whether anything is kept to read: the file, its last good copy or a
    // journal (or anything else under one of their names). A few lookups of
    // names, for a start that has none to say so at once.
    static bool anyKept();

    // Writes the records in place of the file, the file replaced becoming
    // its last good copy (none: removes both); false with the reason when it
    // could not.
    static bool write(const QList<QVariantMap> &records, QString *why = nullptr);

private:
    // The file alone.
    static Read readFile();
};

// The journal's writer, kept by the list on the main thread; a transfer's
// worker finishes its download's record through it too. Any thread.
class DownloadJournal {
public:
    // Appends the records added (each with its "id") or the ids finished:
    // one write, at once. False with the reason when it could not.
    bool added(const QList<QVariantMap> &records, QString *why = nullptr);
    bool finished(const QStringList &ids, QString *why = nullptr);
    // The same from a transfer's worker, for a download whose file is about
    // to take its final name, before the list hears of it: the next fold
    // leaves the record out.
    bool finishedElsewhere(const QString &id, QString *why = nullptr);
    // Lines appended since the last fold began.
    qint64 lines() const;

    // A fold: begin() with no other fold running sets the journal aside for
    // it (it stays where it is when an earlier fold was cut off: its changes
    // and the journal's are then replayed over the new file) and gives the
    // ids finished elsewhere since the last fold; `records`, all the list
    // holds at that moment less those, are then written by complete() on a
    // worker.
    QSet<QString> begin();
    static bool complete(const QList<QVariantMap> &records, QString *why = nullptr);
    // No records left and no fold running: the file and the journals go.
    void clear();

private:
    bool append(const QByteArray &lines, qint64 count, QString *why, const QString &finishedElsewhere = {});
    mutable std::mutex m_lock; // guards the members below, not the writes
    std::shared_ptr<const platform::files::UniqueFd> m_fd; // none: opened at the next line
    qint64 m_lines = 0;
    QSet<QString> m_finishedElsewhere;
};

} // namespace share
