#pragma once
// The tickets of finished uploads and the photos the service made of them.
//
// With async uploads the service answers with a ticket; the photo's identifier
// comes later, through the ticket check. Until then the upload's record carries
// the ticket as its identifier. A call that names such a record's photo is held
// here until the ticket is resolved and then sent with the photo's identifier,
// never with the ticket; a ticket the service did not turn into a photo keeps
// such calls from being sent at all. Thread-safe.
#include <QHash>
#include <QMap>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>

class UploadTickets {
public:
    // A ticket whose photo is not known yet.
    void expect(const QString &ticket);
    // What became of it.
    void resolved(const QString &ticket, const QString &photoID);
    void failed(const QString &ticket);

    enum class Hold { Ready, Unresolved, Cancelled };
    // Replaces every expected ticket among the photo parameters ("photo_id",
    // "primary_photo_id" and the comma-separated "photo_ids") by its photo's
    // identifier, waiting while one is still pending. Unresolved when one of
    // them never became a photo; Cancelled when `cancel` was set meanwhile.
    Hold holdForPhotos(QMap<QString, QString> &parameters, const std::atomic<bool> &cancel);

private:
    enum class State { Pending, Resolved, Failed };
    struct Entry {
        State state = State::Pending;
        QString photoID;
    };
    void settle(const QString &ticket, Entry entry);

    std::mutex m_lock;
    std::condition_variable m_changed;
    QHash<QString, Entry> m_tickets; // kept for the client's life: one small entry per upload
};
