#pragma once
// User defaults: registered defaults under a persistent domain that is stored as
// an XML property list (folders::defaultsFile()), written atomically with mode
// 0600 because it holds the access token. The file is a state file with its
// last good copy (files::StateFile, where the rule for a damaged one is
// written): a corrupt file, anything under its name that is no regular file
// of a settings file's size, or a file missing beside its copy, is set aside
// and the copy read in its place (when that does not read either, the
// program starts from the registered defaults), told once (takeDamage); one
// that cannot be read is kept, the copy read instead, told once
// (takeReadFailure), and set aside before a save writes in its place. A run
// that did not read the file never replaces the last good copy. Safe to use
// from any thread. Saves can be handed to a writer thread of its own
// (saveInBackground), which writes the snapshots in order, the newest last.
#include "platform/foundation/StateFile.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class UserDefaults {
public:
    // The largest settings file read: the reply caches it holds are bounded
    // to 16 M characters, each at most six bytes as written ("&quot;").
    static constexpr qint64 kMaxSettingsFileBytes = 128 * 1024 * 1024;

    explicit UserDefaults(QString path);
    ~UserDefaults(); // writes what saveInBackground was given, then stops its writer
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The program's defaults, stored in folders::defaultsFile(). Never destroyed.
    static UserDefaults &standard();

    // Forgets everything in memory (registered defaults too) and reads the file
    // again, as a new launch would. A background save not yet begun is dropped;
    // one under way ends first.
    void reloadFromDisk();

    void registerDefaults(const QVariantMap &defaults);

    QVariant objectForKey(const QString &key) const; // invalid when absent
    QString stringForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    void setObject(const QVariant &value, const QString &key); // an invalid value removes the key
    void setBool(bool value, const QString &key) { setObject(value, key); }
    void setInteger(qint64 value, const QString &key) { setObject(value, key); }
    void setDouble(double value, const QString &key) { setObject(value, key); }
    void removeObjectForKey(const QString &key);

    // Observing one key: after each change of the key's stored value (set or
    // removed here, by any thread, or through an interface file's binding),
    // fn runs on the main thread with the key's value at that moment (its
    // registered default once removed). A change made on the main thread is
    // delivered before setObject returns; one made on another thread is queued
    // to the main thread. Setting the value it already has is no change. The
    // observation ends with removeObserver or when context is destroyed.
    // Observers are added and removed on the main thread.
    using ObserverId = quint64;
    ObserverId addObserver(const QString &key, QObject *context, std::function<void(const QVariant &)> fn);
    void removeObserver(ObserverId id);

    // Writes the persistent domain when it changed, after (or instead of) the
    // background saves not yet written, and returns once everything is on
    // disk: the save to call when quitting. False when writing failed (the file
    // on disk is then unchanged and the next save tries again).
    bool synchronize();

    // Takes a snapshot of the persistent domain when it changed (a copy of
    // shared values, as cheap as copying the dictionary) and returns; the
    // writer thread writes it. Snapshots land in the order they were taken; one
    // that a newer snapshot overtakes before its turn is not written at all.
    void saveInBackground();

    // Why the file, which exists, could not be read at the last load (not
    // corrupt: unreadable, such as for its permissions); empty when it could.
    // The first call after a load returns it, later ones an empty string, so
    // that the user is told once. Such a file is left where it is until a
    // save must write in its place: it is then set aside first. fellBack:
    // whether the last good copy was read in its place.
    QString takeReadFailure(bool *fellBack = nullptr);

    // A file that was read but is not a property list of a dictionary (damaged)
    // at the last load: where it was set aside, and whether the last good copy
    // was read in its place. The first call after a load returns it, later
    // ones nothing, so that the user is told once.
    struct Damage {
        QString setAsideAs;    // empty when it could not be renamed, or is missing
        bool fellBack = false; // the last good copy was read instead
        QString reason;        // what was wrong with it, in a few words
        bool missing = false;  // nothing under the name, beside a last good copy
    };
    std::optional<Damage> takeDamage();

    // synchronize, and then no earlier copy of the file stays that differs
    // from what was written: the last good copy becomes the file just
    // written. For a save that takes something out (the sign-out's token),
    // which the earlier copy would still hold.
    bool synchronizeLeavingNoEarlierCopy();

    // The last good copy: the file as it was before the last save replaced it.
    QString previousCopyPath() const { return m_file.previousCopyPath(); }
    // Called on the main thread after each save that failed (by synchronize
    // or in the background), with the reason; the changes stay to be written
    // by the next save. Empty: nothing.
    void setWriteFailedHandler(std::function<void(const QString &why)> handler);
    // Whether the last save failed (what it would have written is still
    // unsaved), and why.
    bool lastSaveFailed(QString *why = nullptr) const;

    // Tests: called by whichever thread writes a snapshot, before it writes
    // (empty: nothing).
    void setBeforeWriteForTesting(std::function<void()> hook);

    QString path() const { return m_path; }
    QVariantMap persistentDomain() const;

private:
    struct Snapshot {
        quint64 generation;
        QVariantMap domain;
    };
    void loadLocked();
    std::optional<Snapshot> takeSnapshotLocked();
    bool writePending(); // writes the pending snapshot, if any; one at a time
    void writerLoop();
    void changed(const QString &key); // tells the key's observers; never under m_mutex

    struct Observer {
        ObserverId id;
        QString key;
        QPointer<QObject> context;
        std::shared_ptr<std::function<void(const QVariant &)>> fn;
    };

    const QString m_path;
    // The file and its last good copy: read under both mutexes (or while
    // constructed), written under m_writeMutex.
    files::StateFile m_file;
    mutable std::mutex m_mutex;
    std::mutex m_writeMutex; // one save at a time, so an older snapshot never lands last
    QVariantMap m_registered;
    QVariantMap m_persistent;
    bool m_dirty = false;
    QString m_readFailure;     // not yet taken
    bool m_readFailureFellBack = false; // the last good copy was read in its place
    std::optional<Damage> m_damage; // not yet taken
    quint64 m_generation = 0;
    // The writer thread's work, under m_mutex.
    std::optional<Snapshot> m_pending;
    bool m_lastWriteOk = true;
    QString m_lastWriteError;
    std::function<void(const QString &why)> m_writeFailed;
    std::function<void()> m_beforeWrite;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_writer; // started with the first background save
    std::mutex m_observersMutex;
    std::vector<Observer> m_observers;
    ObserverId m_nextObserver = 0;
    std::shared_ptr<const char> m_alive = std::make_shared<const char>('\0'); // for queued deliveries
};

} // namespace platform
