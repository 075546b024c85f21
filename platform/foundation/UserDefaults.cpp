/*
 * Keeps settings in memory as two layers, saved values over registered defaults, and writes the
 * saved layer to a property list through a StateFile. Setters only change memory, mark it dirty
 * and tell observers; a later synchronize or saveInBackground turns the dirty state into a whole
 * snapshot, which writePending puts on disk. m_mutex guards the values and save status,
 * m_observersMutex the observer list, and m_writeMutex is held through a whole write. Where both
 * are needed, m_writeMutex is taken before m_mutex, and m_mutex is released during disk writes so
 * that readers need not wait for them.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"

#include <QFileInfo>

#include <utility>

namespace platform {

UserDefaults::UserDefaults(QString path)
    : m_path(std::move(path))
    , m_file(m_path, kMaxSettingsFileBytes, QStringLiteral("UserDefaults"), files::Links::Follow)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

// Ends the writer thread before the last write, so nothing else uses the members by then. Only a
// snapshot already pending is written: changes made after the last save call are not picked up
// here.
UserDefaults::~UserDefaults()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    writePending();
}

UserDefaults &UserDefaults::standard()
{
    // Never deleted, so the destructor does not run for this instance at exit; changes must be
    // saved explicitly before then.
    static UserDefaults *instance = new UserDefaults(folders::defaultsFile());
    return *instance;
}

// The caller holds m_mutex. Registered defaults are cleared along with the saved values, so after
// a reload they have to be registered again.
void UserDefaults::loadLocked()
{
    m_registered.clear();
    m_persistent.clear();
    m_dirty = false;
    m_readFailure.clear();
    m_readFailureFellBack = false;
    m_damage.reset();
    // What a killed save left behind goes first (each is a whole copy, token
    // and all); a save under way in another process is left alone.
    files::removeStaleTemporaries(QFileInfo(m_path).absolutePath());
    // The parser may run twice, for the file and then for its last good copy; it assigns this only
    // on success, so refused bytes leave nothing behind.
    QVariantMap read;
    const auto parse = [&read](const QByteArray &bytes, QString *why) {
        const auto value = plist::fromXml(bytes, why);
        if (!value || value->typeId() != QMetaType::QVariantMap) {
            if (value)
                *why = QStringLiteral("the top level is not a dictionary");
            return false;
        }
        read = value->toMap();
        return true;
    };
    const files::StateFile::Source source = m_file.read(parse);
    if (source != files::StateFile::Source::None)
        m_persistent = read;
    // Read from the last good copy: the next save puts a whole file back.
    m_dirty = source == files::StateFile::Source::Copy;
    const auto damage = m_file.takeDamage();
    if (!damage)
        return;
    // An unreadable file is still in its place, so it is reported through takeReadFailure; a
    // corrupt or missing one goes to takeDamage.
    if (damage->unreadable) {
        m_readFailure = damage->reason;
        m_readFailureFellBack = damage->fellBack;
        return;
    }
    m_damage = Damage{damage->setAsideAs, damage->fellBack, damage->reason, damage->missing};
}

void UserDefaults::reloadFromDisk()
{
    std::lock_guard writing(m_writeMutex); // a save under way ends first
    std::lock_guard lock(m_mutex);
    // A snapshot from before the reload would otherwise be written later over the file just read.
    // Unsaved changes are dropped too, and observers are not told.
    m_pending.reset();
    loadLocked();
}

// Merges into the fallback layer, a later registration winning for the same key. These values are
// not part of a snapshot, so they do not reach the file.
void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_persistent.constFind(key);
    if (it != m_persistent.cend())
        return *it;
    // Gives an invalid QVariant when neither layer has the key.
    return m_registered.value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // Numbers and booleans are turned into text; lists, dictionaries and other types give a null
    // string rather than a partial conversion.
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return QString();
    }
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    return objectForKey(key).toLongLong();
}

double UserDefaults::doubleForKey(const QString &key) const
{
    return objectForKey(key).toDouble();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // QVariant's own toBool would take the string "no" as true. Here " YES " and "2" are true,
    // while "no", "0" and an empty string are false.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("yes") || s == QLatin1String("true") || s.toLongLong() != 0;
    }
    return v.toBool();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    QStringList out;
    for (const QVariant &v : arrayForKey(key)) {
        // All or nothing: a list holding "a" and the number 3 gives an empty list, not one with
        // only "a".
        if (v.typeId() != QMetaType::QString)
            return QStringList();
        out.append(v.toString());
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_persistent.constFind(key);
        // The type is compared as well because QVariant holds int 1 and double 1.0 equal, and such
        // a change must still be stored.
        if (it != m_persistent.constEnd() && *it == value && it->typeId() == value.typeId())
            return;
        m_persistent.insert(key, value);
        m_dirty = true;
    }
    // Called after the lock is released, since the delivery reads the value through objectForKey,
    // which takes m_mutex itself.
    changed(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        // Removing an absent key neither dirties the settings nor tells observers. After a real
        // removal observers receive the registered default, or an invalid value if there is none.
        if (!m_persistent.remove(key))
            return;
        m_dirty = true;
    }
    changed(key);
}

// Observers hear of later changes only, not the current value. A null context counts as a
// destroyed one, so its entry is dropped at the next delivery.
UserDefaults::ObserverId UserDefaults::addObserver(const QString &key, QObject *context,
                                                   std::function<void(const QVariant &)> fn)
{
    std::lock_guard lock(m_observersMutex);
    const ObserverId id = ++m_nextObserver;
    m_observers.push_back({id, key, QPointer<QObject>(context),
                           std::make_shared<std::function<void(const QVariant &)>>(std::move(fn))});
    return id;
}

void UserDefaults::removeObserver(ObserverId id)
{
    std::lock_guard lock(m_observersMutex);
    std::erase_if(m_observers, [id](const Observer &o) { return o.id == id; });
}

void UserDefaults::changed(const QString &key)
{
    // Each delivery checks again, on the main thread, that its observer is
    // still registered and its context alive, so that removing an observer
    // (or destroying its context) stops calls already queued.
    auto deliver = [this, key] {
        // The functions are shared and collected first, so they run without the observers lock and
        // may themselves add or remove observers.
        std::vector<std::pair<ObserverId, std::shared_ptr<std::function<void(const QVariant &)>>>> calls;
        {
            std::lock_guard lock(m_observersMutex);
            std::erase_if(m_observers, [](const Observer &o) { return o.context.isNull(); });
            for (const Observer &o : m_observers)
                if (o.key == key)
                    calls.emplace_back(o.id, o.fn);
        }
        if (calls.empty())
            return;
        // Read at delivery, not when the change was made: if another thread sets 1 and then 2
        // before the main thread gets here, both deliveries pass 2.
        const QVariant value = objectForKey(key);
        for (const auto &[id, fn] : calls) {
            bool stillThere = false;
            {
                // Checked before each call because an earlier function in this same round may have
                // removed a later one.
                std::lock_guard lock(m_observersMutex);
                for (const Observer &o : m_observers)
                    stillThere |= o.id == id && !o.context.isNull();
            }
            if (stillThere)
                (*fn)(value);
        }
    };
    if (isMainThread())
        deliver();
    else
        runOnMain(std::weak_ptr<const void>(m_alive), std::move(deliver));
}

std::optional<UserDefaults::Snapshot> UserDefaults::takeSnapshotLocked()
{
    if (!m_dirty)
        return std::nullopt;
    // Cleared when the snapshot is taken, not when it is written, so a change made during the
    // write sets it again and is left for the next save.
    m_dirty = false;
    return Snapshot{++m_generation, m_persistent};
}

bool UserDefaults::writePending()
{
    std::lock_guard writing(m_writeMutex);
    std::optional<Snapshot> snapshot;
    std::function<void()> beforeWrite;
    {
        std::lock_guard lock(m_mutex);
        snapshot.swap(m_pending);
        // Nothing pending can mean that another thread wrote the snapshot while this one waited
        // for m_writeMutex; the result of that write is then the answer.
        if (!snapshot)
            return m_lastWriteOk;
        beforeWrite = m_beforeWrite;
    }
    // Runs outside m_mutex, so the hook can change settings while a save is under way; such
    // changes are not in this snapshot.
    if (beforeWrite)
        beforeWrite();
    QString error;
    // The file holds the access token: owner only.
    std::optional<QByteArray> xml = plist::toXml(snapshot->domain, &error);
    const bool ok = xml && m_file.write(*xml, 0600, &error);
    // StateFile logs its own failures under its label, so only a failed conversion to XML needs a
    // line here.
    if (!xml)
        log(QStringLiteral("UserDefaults: cannot save %1: %2").arg(m_path, error));
    std::function<void(const QString &)> tell;
    {
        std::lock_guard lock(m_mutex);
        m_lastWriteOk = ok;
        m_lastWriteError = ok ? QString() : error;
        if (!ok) {
            m_dirty = true; // the next save writes it all again
            tell = m_writeFailed;
        }
    }
    if (tell) {
        if (isMainThread())
            tell(error);
        else
            runOnMain(std::weak_ptr<const void>(m_alive), [tell, error] { tell(error); });
    }
    return ok;
}

bool UserDefaults::synchronize()
{
    {
        std::lock_guard lock(m_mutex);
        if (auto snapshot = takeSnapshotLocked())
            m_pending = std::move(snapshot); // a newer snapshot replaces one not yet written
    }
    // Writes the pending snapshot here, or, when the writer has just taken it,
    // waits for that write to end (both hold m_writeMutex while writing).
    return writePending();
}

void UserDefaults::saveInBackground()
{
    {
        std::lock_guard lock(m_mutex);
        // The destructor joins the writer after setting this flag, so no new thread may start from
        // then on.
        if (m_stopping)
            return;
        auto snapshot = takeSnapshotLocked();
        if (!snapshot)
            return;
        m_pending = std::move(snapshot);
        // The thread starts with the first background save; testing under m_mutex keeps two
        // callers from each starting one.
        if (!m_writer.joinable())
            m_writer = std::thread([this] { writerLoop(); });
    }
    m_wake.notify_one();
}

void UserDefaults::writerLoop()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // The condition is tested before sleeping, so a notification sent while the writer was
            // busy is not lost, and a snapshot that synchronize already wrote causes no second
            // write.
            m_wake.wait(lock, [this] { return m_stopping || m_pending; });
            if (m_stopping)
                return; // the destructor writes what is left
        }
        writePending();
    }
}

bool UserDefaults::synchronizeLeavingNoEarlierCopy()
{
    // After a failed save the file may still hold the earlier state, so copying it would only
    // preserve what should go.
    if (!synchronize())
        return false;
    std::lock_guard writing(m_writeMutex);
    m_file.forgetEarlierStates();
    return true;
}

std::optional<UserDefaults::Damage> UserDefaults::takeDamage()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_damage, std::nullopt);
}

QString UserDefaults::takeReadFailure(bool *fellBack)
{
    std::lock_guard lock(m_mutex);
    // The flag is not cleared with the text and has meaning only when the returned reason is not
    // empty.
    if (fellBack)
        *fellBack = m_readFailureFellBack;
    return std::exchange(m_readFailure, QString());
}

// Failures from before the handler was set are not replayed; lastSaveFailed still reports the
// latest one.
void UserDefaults::setWriteFailedHandler(std::function<void(const QString &why)> handler)
{
    std::lock_guard lock(m_mutex);
    m_writeFailed = std::move(handler);
}

bool UserDefaults::lastSaveFailed(QString *why) const
{
    std::lock_guard lock(m_mutex);
    if (why)
        *why = m_lastWriteError;
    return !m_lastWriteOk;
}

void UserDefaults::setBeforeWriteForTesting(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeWrite = std::move(hook);
}

// A copy of the saved layer alone, including changes not yet written but no registered defaults.
QVariantMap UserDefaults::persistentDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_persistent;
}

} // namespace platform
