#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#include <utility>

namespace platform {

UserDefaults::UserDefaults(QString path)
    : m_path(std::move(path))
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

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
    static UserDefaults *instance = new UserDefaults(folders::defaultsFile());
    return *instance;
}

void UserDefaults::loadLocked()
{
    m_registered.clear();
    m_persistent.clear();
    m_dirty = false;
    m_unreadable = false;
    m_keepPreviousCopy = false;
    m_readFailure.clear();
    m_readFailureFellBack = false;
    m_damage.reset();
    // What a killed save left behind goes first (each is a whole copy, token
    // and all); a save under way in another process is left alone.
    files::removeStaleTemporaries(QFileInfo(m_path).absolutePath());
    QString error;
    files::Refusal refusal = files::Refusal::None;
    const auto value = plist::readFile(m_path, &error, kMaxSettingsFileBytes, &refusal);
    if (value && value->typeId() == QMetaType::QVariantMap) {
        m_persistent = value->toMap();
        return;
    }
    // Nothing under the name: a first start, unless a last good copy lies
    // beside it (the file was set aside or removed since that copy was
    // kept), which is then read as for a damaged file. A link to nothing is
    // something under the name all the same.
    const bool missing = refusal == files::Refusal::Missing && !QFileInfo(m_path).isSymLink();
    if (missing && !QFileInfo::exists(previousCopyPath()) && !QFileInfo(previousCopyPath()).isSymLink())
        return;
    // The file was not read: whatever this run saves, the copy of the last
    // good settings stays as it is.
    m_keepPreviousCopy = true;
    if (refusal == files::Refusal::Unreadable) {
        // Unreadable rather than corrupt (permissions): left where it is, and
        // set aside before anything is written in its place; the last good
        // copy is read instead.
        m_unreadable = true;
        m_readFailure = error.isEmpty() ? QStringLiteral("unreadable") : error;
        m_readFailureFellBack = readPreviousCopyLocked(nullptr);
        log(QStringLiteral("UserDefaults: cannot read %1: %2; %3, the file is kept")
                .arg(m_path, error,
                     m_readFailureFellBack ? QStringLiteral("the last good copy %1 is read instead").arg(previousCopyPath())
                                           : QStringLiteral("starting from defaults")));
        return;
    }
    if (missing) {
        m_damage = Damage{QString(), false, QStringLiteral("missing"), true};
        QString previousError;
        m_damage->fellBack = readPreviousCopyLocked(&previousError);
        log(QStringLiteral("UserDefaults: %1 is missing beside its last good copy; %2")
                .arg(m_path, m_damage->fellBack ? QStringLiteral("%1 is read instead").arg(previousCopyPath())
                                                : QStringLiteral("which does not read either (%1): starting from defaults")
                                                      .arg(previousError)));
        return;
    }
    // Damaged: not a property list of a dictionary, or no regular file of a
    // settings file's size at all (a folder, a FIFO, a device, a link to
    // nothing): set aside, never read.
    if (value)
        error = QStringLiteral("the top level is not a dictionary");
    else if (refusal == files::Refusal::Missing)
        error = QStringLiteral("a link to nothing");
    else if (refusal == files::Refusal::NotRegular)
        error = QStringLiteral("not a regular file");
    else if (refusal == files::Refusal::TooLarge)
        error = QStringLiteral("larger than %1 bytes").arg(kMaxSettingsFileBytes);
    const QString aside = files::setAside(m_path);
    m_damage = Damage{aside, false, error};
    QString previousError;
    m_damage->fellBack = readPreviousCopyLocked(&previousError);
    log(QStringLiteral("UserDefaults: %1 is corrupt (%2); set aside as %3, %4")
            .arg(m_path, error, aside.isEmpty() ? QStringLiteral("(rename failed)") : aside,
                 m_damage->fellBack ? QStringLiteral("the last good copy %1 is read instead").arg(previousCopyPath())
                                    : QStringLiteral("no good copy (%1): starting from defaults")
                                          .arg(previousError.isEmpty() ? QStringLiteral("none kept") : previousError)));
}

bool UserDefaults::readPreviousCopyLocked(QString *error)
{
    // The last good copy: the file as the save before the last one left it.
    QString why;
    const auto previous = plist::readFile(previousCopyPath(), &why, kMaxSettingsFileBytes);
    if (!previous || previous->typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = why.isEmpty() ? QStringLiteral("not a dictionary") : why;
        return false;
    }
    m_persistent = previous->toMap();
    m_dirty = true; // the next save puts a whole file back in its place
    return true;
}

void UserDefaults::keepAsPreviousCopy()
{
    // A second name for the file about to be replaced: the rename of the new
    // file leaves the old one under this name alone. Where no such link can
    // be made (another kind of file system), the copy kept earlier stays.
    const QByteArray current = QFile::encodeName(m_path);
    const QByteArray previous = QFile::encodeName(previousCopyPath());
    if (::access(current.constData(), F_OK) != 0)
        return;
    const QByteArray link = previous + ".link";
    ::unlink(link.constData());
    if (::link(current.constData(), link.constData()) == 0 && ::rename(link.constData(), previous.constData()) != 0)
        ::unlink(link.constData());
}

void UserDefaults::reloadFromDisk()
{
    std::lock_guard writing(m_writeMutex); // a save under way ends first
    std::lock_guard lock(m_mutex);
    m_pending.reset();
    loadLocked();
}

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
    return m_registered.value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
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
        if (it != m_persistent.constEnd() && *it == value && it->typeId() == value.typeId())
            return;
        m_persistent.insert(key, value);
        m_dirty = true;
    }
    changed(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_persistent.remove(key))
            return;
        m_dirty = true;
    }
    changed(key);
}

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
        const QVariant value = objectForKey(key);
        for (const auto &[id, fn] : calls) {
            bool stillThere = false;
            {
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
        if (!snapshot)
            return m_lastWriteOk;
        beforeWrite = m_beforeWrite;
    }
    if (beforeWrite)
        beforeWrite();
    QString error;
    bool ok = true;
    // A file that could not be read is never written over: it goes aside
    // first, and while it cannot, nothing is written.
    bool unreadable = false;
    {
        std::lock_guard lock(m_mutex);
        unreadable = m_unreadable;
    }
    if (unreadable && QFileInfo::exists(m_path)) {
        const QString aside = files::setAside(m_path);
        ok = !aside.isEmpty();
        if (ok)
            log(QStringLiteral("UserDefaults: %1, which could not be read, is set aside as %2").arg(m_path, aside));
        else
            error = QStringLiteral("the unreadable file cannot be set aside");
    }
    if (ok) {
        std::lock_guard lock(m_mutex);
        m_unreadable = false;
    }
    bool keepPrevious = false;
    {
        std::lock_guard lock(m_mutex);
        keepPrevious = m_keepPreviousCopy;
    }
    // While the settings of this run were not read from the file, the last
    // good copy is the only one there is: never replaced by what this run
    // writes.
    if (ok && !keepPrevious)
        keepAsPreviousCopy();
    // The file holds the access token: owner only.
    ok = ok && plist::writeFile(m_path, snapshot->domain, 0600, &error);
    if (!ok)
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
        if (m_stopping)
            return;
        auto snapshot = takeSnapshotLocked();
        if (!snapshot)
            return;
        m_pending = std::move(snapshot);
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
            m_wake.wait(lock, [this] { return m_stopping || m_pending; });
            if (m_stopping)
                return; // the destructor writes what is left
        }
        writePending();
    }
}

bool UserDefaults::synchronizeLeavingNoEarlierCopy()
{
    if (!synchronize())
        return false;
    std::lock_guard writing(m_writeMutex);
    // A copy of its own, not a second name: damage done to the file in place
    // must not reach its last good copy.
    QFile written(m_path);
    QString error;
    if (!written.open(QIODevice::ReadOnly)
        || !files::writeAtomically(previousCopyPath(), written.readAll(), 0600, &error)) {
        // The earlier copy must not stay behind.
        QFile::remove(previousCopyPath());
        log(QStringLiteral("UserDefaults: no last good copy of %1 kept: %2").arg(m_path, error));
    }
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
    if (fellBack)
        *fellBack = m_readFailureFellBack;
    return std::exchange(m_readFailure, QString());
}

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

QVariantMap UserDefaults::persistentDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_persistent;
}

} // namespace platform
