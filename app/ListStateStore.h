#pragma once
// The state files of the source list's entries (property lists of
// dictionaries) as the controller reads and writes them. A write that fails
// (a full disk) keeps its state here, and that copy is what is read from then
// on, never the older file; every later write, and the quit, try it again.
//
// A state that changes often and is large (the upload list) is written on the
// store's own thread: the latest state of a path is what is read from the
// moment it is handed over, the writes of one path are coalesced (a state
// handed over while an older one is being written replaces any that waits),
// and each starts at once, so what is on disk follows the change by the time
// of one write. A change that must outlive a kill at once (one the user made)
// is written before writeNow returns, and made durable on that thread. A long
// list's change of a few records is appended to a journal beside its file
// (writeChanges, app/ListStateChanges.h), which every read replays.
#include "platform/foundation/StateFile.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ListStateStore {
public:
    // The largest files read, by kind: a page's state is a few hundred bytes
    // (a person view's keys of every set and gallery visited, a few
    // thousand); the upload list's records are a few kilobytes each, and a
    // list of earlier versions holds its pasted pictures themselves.
    static constexpr qint64 kMaxPageStateBytes = 1024 * 1024;
    static constexpr qint64 kMaxUploadListBytes = 256 * 1024 * 1024;
    // The bound of the file at path: the upload list's in the folder "Upload".
    static qint64 maxBytesOf(const QString &path);
    // Whether the file at path is the upload list's.
    static bool isUploadList(const QString &path);
    // The records of the upload list's photos that read whole in a damaged file.
    static QVariantList salvagedUploadListPhotos(const QByteArray &xml);

    enum class Outcome {
        Absent,     // no file and nothing unsaved
        Read,       // the unsaved copy, or a whole file
        Unreadable, // a file that exists but cannot be opened or read
        // Damaged: a file that was read but is no property list of a
        // dictionary, or something under the name that is no regular file
        // of its kind's size (a folder, a FIFO, a device, a link to nothing).
        Corrupt,
    };
    struct Stored {
        Outcome outcome = Outcome::Absent;
        QVariantMap state; // empty unless read
        QString error;     // why it could not be read
        // Every state file is a platform::files::StateFile: what was wrong
        // with a damaged or unreadable file and where it was set aside, told
        // by the first read that found it; for a page's, whether its last
        // good copy was read in its place (the outcome is then Read). The
        // upload list keeps no copy (one a save earlier could queue photos
        // sent since again): its damaged file is set aside by the read, which
        // keeps the records of it that still read (`salvaged`).
        std::optional<platform::files::StateFile::Damage> damage;
        QVariantList salvaged;
        // The upload list's file and its journal as read, when the journal
        // read whole to its end: a store may go on appending to it
        // (continueJournal).
        struct Journaled {
            QString token;
            qint64 journalBytes = 0;
            qint64 fileBytes = 0;
            platform::files::FileIdentity file;
            platform::files::FileIdentity changes; // the journal read (unknown: none)
        };
        std::optional<Journaled> journaled;
    };

    ListStateStore();
    // Lets the writes handed over end (they are the last change), then stops.
    ~ListStateStore();
    ListStateStore(const ListStateStore &) = delete;
    ListStateStore &operator=(const ListStateStore &) = delete;

    Stored read(const QString &path) const;
    bool exists(const QString &path) const; // anything under the name, or an unsaved copy

    // Writes the state (after the unsaved ones); false when it or any of them
    // is still unsaved, with the reason in error.
    bool write(const QString &path, const QVariantMap &state, QString *error = nullptr);

    // A step run on the writing thread before the state is written: a file
    // the state names. False (with the reason) fails the write.
    using Step = std::function<bool(QString *why)>;
    // Writes the state on the store's thread, after its steps (and those of
    // the states it replaces). Until it is on disk it is the unsaved copy.
    // A failure keeps it unsaved and is reported to the failure handler on
    // this (the main) thread.
    void writeInBackground(const QString &path, const QVariantMap &state, std::vector<Step> steps = {});
    // Writes the state now, atomically but without waiting for the disk: a
    // kill right after this returns keeps it; the store's thread then makes
    // it durable (its outcome taken as a background write's). A background
    // write of the path under way is waited for, one waiting is replaced. A
    // failure keeps it unsaved and is reported to the failure handler. A
    // state with steps (files it names, not written yet) is written in the
    // background after them, as writeInBackground does.
    void writeNow(const QString &path, const QVariantMap &state, std::vector<Step> steps = {});
    // Writes a state that differs from the one handed over before it only
    // by `change` (app/ListStateChanges.h: records replaced at their place,
    // the list's own keys): the change is appended to the file's journal,
    // on the store's thread or, with `now`, as writeNow does. The state is
    // written whole instead when this store has not written the file whole
    // yet, or its journal has grown as long as the file, or its last write
    // failed. Only for the upload list's file.
    void writeChanges(const QString &path, const QVariantMap &state, const QVariantMap &change,
                      std::vector<Step> steps, bool now);
    // The next change of the file at path goes on after the journal that
    // was read (by this store or another, with nothing written since): the
    // first change after a start need not write the file whole. Nothing
    // when this store wrote the file already, or has a write of it under
    // way or unsaved.
    void continueJournal(const QString &path, const Stored &stored);
    // Waits for the background writes handed over so far to end, and takes
    // their outcome (the failure handler is called for a failed one).
    void finishWrites();
    // Calls `then` once the background writes of the path handed over so
    // far have ended, written or not: at once when none is under way,
    // otherwise on this thread when the last one ends.
    void whenWritten(const QString &path, std::function<void()> then);
    // The same, telling `then` why the path's state is not on disk then
    // (the last write of it failed; empty: it is on disk).
    void whenSettled(const QString &path, std::function<void(const QString &failure)> then);
    // The bytes of the states written so far by writeNow and in the background.
    quint64 bytesWritten() const;
    void setWriteFailedHandler(std::function<void(const QString &why)> handler) { m_writeFailed = std::move(handler); }

    // Keeps the state as unsaved without trying to write it.
    void keepUnsaved(const QString &path, const QVariantMap &state) { m_unsaved.insert(path, state); }
    // Removes the file (and a page's last good copy) and any unsaved copy.
    void remove(const QString &path);
    // Writes the unsaved copies; true when none is left. A copy whose
    // background write is under way is left to it.
    bool writeUnsaved(QString *error = nullptr);

    QStringList unsavedPaths() const { return m_unsaved.keys(); }
    QVariantMap unsavedState(const QString &path) const { return m_unsaved.value(path); }

private:
    struct Writer;
    // writeNow without steps: the state written whole, or only its change
    // appended to the journal (writeChanges).
    void writeAtOnce(const QString &path, const QVariantMap &state, const std::optional<QVariantMap> &change);
    Writer &writer();
    // Takes the outcome of the background writes that ended.
    void collectWrites();
    // Calls those waiting for what has ended.
    void releaseWaiters();
    bool writing(const QString &path) const { return m_handedOver.value(path) > m_settled.value(path); }

    QMap<QString, QVariantMap> m_unsaved; // by path
    std::shared_ptr<Writer> m_writer;     // made with the first background write
    std::unique_ptr<QObject> m_receiver;  // where the writer's outcomes are taken
    QMap<QString, quint64> m_handedOver;  // the last background write of each path
    QMap<QString, quint64> m_settled;     // the last one whose outcome is taken
    std::function<void(const QString &why)> m_writeFailed;
    // Why the path's state is not on disk (its last write failed), empty
    // when it is.
    QString failureOf(const QString &path) const;
    // Why the last write of each path failed; none once one succeeds.
    QMap<QString, QString> m_failures;
    struct Waiter {
        QString path;
        quint64 generation = 0;
        std::function<void(const QString &failure)> then;
    };
    std::vector<Waiter> m_waiters;
};
