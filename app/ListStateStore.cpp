#include "app/ListStateStore.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RegularFile.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// A state file, one for the process: the main thread reads and writes it,
// the store's thread writes it too, and a worker may read it. A page's is
// kept with its last good copy; the upload list's with none (a copy a save
// earlier could queue photos sent since again), and it tells everything
// itself (MainController::keepUnreadUploadList).
void withStateFile(const QString &path, const std::function<void(platform::files::StateFile &)> &use)
{
    const bool uploadList = ListStateStore::isUploadList(path);
    platform::files::StateFile::withShared(
        path, ListStateStore::maxBytesOf(path), uploadList ? QString() : QStringLiteral("state file"),
        platform::files::Links::Refuse, use, uploadList ? platform::files::Copy::None : platform::files::Copy::Kept);
}

// Writes a state's bytes in place of the file at path.
bool writeStateBytes(const QString &path, const QByteArray &xml, QString *why, platform::files::Durability durability)
{
    bool written = false;
    withStateFile(path, [&](platform::files::StateFile &file) {
        written = file.write(xml, platform::files::kPrivateFileMode, why, durability);
    });
    return written;
}

// The dictionary a state file's bytes hold, or why they hold none.
std::optional<QVariantMap> stateOfBytes(const QByteArray &bytes, QString *why)
{
    const auto value = platform::plist::fromXml(bytes, why);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        if (value)
            *why = QStringLiteral("the top level is not a dictionary");
        return std::nullopt;
    }
    return value->toMap();
}

} // namespace

struct ListStateStore::Writer {
    struct Job {
        QVariantMap state;
        std::vector<Step> steps;
        quint64 generation = 0;
        // Written already (writeNow): only made durable here.
        bool flushOnly = false;
    };
    struct Ended {
        QString path;
        quint64 generation = 0;
        bool written = false;
        QString why;
    };

    std::mutex mutex;
    std::condition_variable changed;
    QMap<QString, Job> waiting; // by path: the latest state handed over
    bool busy = false;          // a job is being written
    QString replacing;          // the path whose file that job replaces (none for a flush)
    bool stopping = false;
    std::vector<Ended> ended;
    std::function<void()> tellEnded; // asks the main thread to collect
    std::atomic<quint64> bytesWritten{0};
    std::thread thread;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !waiting.isEmpty(); });
            if (waiting.isEmpty())
                return;
            const QString path = waiting.firstKey();
            Job job = waiting.take(path);
            busy = true;
            if (!job.flushOnly)
                replacing = path;
            lock.unlock();
            Ended outcome{path, job.generation, true, {}};
            for (const Step &step : job.steps)
                if (!step(&outcome.why)) {
                    outcome.written = false;
                    break;
                }
            if (job.flushOnly) {
                outcome.written = flush(path, &outcome.why);
            } else if (outcome.written) {
                const auto xml = platform::plist::toXml(job.state, &outcome.why);
                outcome.written = xml && writeStateBytes(path, *xml, &outcome.why, platform::files::Durability::OnDisk);
                if (outcome.written)
                    bytesWritten += quint64(xml->size());
            }
            job = Job(); // the state's data is let go of here, not under the lock
            lock.lock();
            busy = false;
            replacing.clear();
            ended.push_back(std::move(outcome));
            changed.notify_all();
            tellEnded();
        }
    }

    // The file written without waiting for the disk, on the disk.
    static bool flush(const QString &path, QString *why)
    {
        const platform::files::OpenedFile file = platform::files::openRegularFile(path, maxBytesOf(path));
        if (!file) {
            *why = QStringLiteral("cannot write %1: %2").arg(path, file.error);
            return false;
        }
        if (::fsync(file.fd.get()) != 0) {
            *why = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    }
};

ListStateStore::ListStateStore() = default;

ListStateStore::~ListStateStore()
{
    if (!m_writer)
        return;
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->stopping = true;
    }
    m_writer->changed.notify_all();
    m_writer->thread.join();
}

bool ListStateStore::isUploadList(const QString &path)
{
    return QFileInfo(path).dir().dirName() == QLatin1String("Upload");
}

qint64 ListStateStore::maxBytesOf(const QString &path)
{
    return isUploadList(path) ? kMaxUploadListBytes : kMaxPageStateBytes;
}

ListStateStore::Stored ListStateStore::read(const QString &path) const
{
    Stored stored;
    const auto unsaved = m_unsaved.constFind(path);
    if (unsaved != m_unsaved.cend()) {
        stored.outcome = Outcome::Read;
        stored.state = *unsaved;
        return stored;
    }
    // Opened without waiting (a FIFO never holds the window), and read only
    // as a regular file within its bound (a link to a device is never read).
    const bool uploadList = isUploadList(path);
    withStateFile(path, [&](platform::files::StateFile &file) {
        const auto parse = [&stored, uploadList](const QByteArray &bytes, QString *why) {
            std::optional<QVariantMap> state = stateOfBytes(bytes, why);
            if (state)
                stored.state = std::move(*state);
            else if (uploadList)
                stored.salvaged = salvagedUploadListPhotos(bytes);
            return state.has_value();
        };
        const bool read = file.read(parse) != platform::files::StateFile::Source::None;
        stored.damage = file.takeDamage();
        if (read) {
            stored.outcome = Outcome::Read;
        } else if (stored.damage) {
            stored.state.clear();
            stored.outcome = stored.damage->unreadable ? Outcome::Unreadable : Outcome::Corrupt;
            stored.error = stored.damage->reason;
        }
    });
    return stored;
}

QVariantList ListStateStore::salvagedUploadListPhotos(const QByteArray &xml)
{
    // Each record is a dictionary directly inside the array after the key
    // "photos": read one by one, those that are whole are kept.
    QVariantList photos;
    qsizetype at = xml.indexOf("<key>photos</key>");
    if (at < 0 || (at = xml.indexOf("<array>", at)) < 0)
        return photos;
    at += 7;
    int depth = 0;
    qsizetype start = -1;
    while ((at = xml.indexOf('<', at)) >= 0) {
        const qsizetype end = xml.indexOf('>', at);
        if (end < 0)
            break;
        const QByteArray tag = xml.mid(at, end - at + 1);
        if (tag == "<dict>") {
            if (depth++ == 0)
                start = at;
        } else if (tag == "</dict>") {
            if (--depth == 0 && start >= 0) {
                const QByteArray one = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                                     + xml.mid(start, end + 1 - start) + "</plist>";
                const auto item = platform::plist::fromXml(one);
                if (item && item->typeId() == QMetaType::QVariantMap)
                    photos.append(*item);
                start = -1;
            }
            if (depth < 0)
                break;
        } else if (tag == "</array>" && depth == 0) {
            break;
        }
        at = end + 1;
    }
    return photos;
}

bool ListStateStore::exists(const QString &path) const
{
    // A link to nothing is something under the name all the same.
    const QFileInfo file(path);
    return m_unsaved.contains(path) || file.exists() || file.isSymLink();
}

bool ListStateStore::write(const QString &path, const QVariantMap &state, QString *error)
{
    if (writing(path))
        finishWrites();
    m_unsaved.insert(path, state);
    return writeUnsaved(error);
}

ListStateStore::Writer &ListStateStore::writer()
{
    if (!m_writer) {
        m_receiver = std::make_unique<QObject>();
        m_writer = std::make_shared<Writer>();
        QObject *receiver = m_receiver.get();
        m_writer->tellEnded = [this, receiver] {
            QMetaObject::invokeMethod(receiver, [this] { collectWrites(); }, Qt::QueuedConnection);
        };
        m_writer->thread = std::thread([writer = m_writer.get()] { writer->run(); });
    }
    return *m_writer;
}

void ListStateStore::writeInBackground(const QString &path, const QVariantMap &state, std::vector<Step> steps)
{
    Writer &w = writer();
    m_unsaved.insert(path, state);
    const quint64 generation = m_handedOver.value(path) + 1;
    m_handedOver.insert(path, generation);
    {
        std::lock_guard lock(w.mutex);
        Writer::Job &job = w.waiting[path];
        // The steps of a state it replaces still run: what they write is
        // named by this one too.
        for (Step &step : steps)
            job.steps.push_back(std::move(step));
        job.state = state;
        job.generation = generation;
        job.flushOnly = false;
    }
    w.changed.notify_all();
}

void ListStateStore::writeNow(const QString &path, const QVariantMap &state, std::vector<Step> steps)
{
    // A file the state names is written first, on the thread: the file
    // never names one that is not there.
    if (!steps.empty())
        return writeInBackground(path, state, std::move(steps));
    Writer &w = writer();
    m_unsaved.insert(path, state);
    const quint64 generation = m_handedOver.value(path) + 1;
    m_handedOver.insert(path, generation);
    std::optional<Writer::Job> replaced;
    {
        // An older state being renamed into place could land after this
        // one: it ends first. One waiting is replaced; its steps wrote
        // files that are there now or that this state no longer names.
        std::unique_lock lock(w.mutex);
        w.changed.wait(lock, [&] { return w.replacing != path; });
        if (auto waiting = w.waiting.find(path); waiting != w.waiting.end()) {
            replaced = std::move(*waiting);
            w.waiting.erase(waiting);
        }
    }
    replaced.reset(); // its data let go of here, not under the lock
    QString why;
    const auto xml = platform::plist::toXml(state, &why);
    const bool written = xml && writeStateBytes(path, *xml, &why, platform::files::Durability::Cache);
    if (written) {
        w.bytesWritten += quint64(xml->size());
        // Made durable on the thread.
        {
            std::lock_guard lock(w.mutex);
            Writer::Job &job = w.waiting[path];
            job.generation = generation;
            job.flushOnly = true;
        }
        w.changed.notify_all();
        return;
    }
    m_settled.insert(path, generation);
    m_failures.insert(path, why);
    platform::log(QStringLiteral("state file %1 not saved, kept in memory: %2").arg(path, why));
    if (m_writeFailed)
        m_writeFailed(why);
    releaseWaiters();
}

void ListStateStore::whenWritten(const QString &path, std::function<void()> then)
{
    whenSettled(path, [then = std::move(then)](const QString &) { then(); });
}

void ListStateStore::whenSettled(const QString &path, std::function<void(const QString &failure)> then)
{
    if (!writing(path)) {
        then(failureOf(path));
        return;
    }
    m_waiters.push_back({path, m_handedOver.value(path), std::move(then)});
}

QString ListStateStore::failureOf(const QString &path) const
{
    if (!m_unsaved.contains(path))
        return QString();
    const QString why = m_failures.value(path);
    return why.isEmpty() ? QStringLiteral("%1 is not saved").arg(path) : QStringLiteral("%1: %2").arg(path, why);
}

quint64 ListStateStore::bytesWritten() const
{
    return m_writer ? m_writer->bytesWritten.load() : 0;
}

void ListStateStore::finishWrites()
{
    if (!m_writer)
        return;
    {
        std::unique_lock lock(m_writer->mutex);
        m_writer->changed.wait(lock, [this] { return m_writer->waiting.isEmpty() && !m_writer->busy; });
    }
    collectWrites();
}

void ListStateStore::collectWrites()
{
    std::vector<Writer::Ended> ended;
    {
        std::lock_guard lock(m_writer->mutex);
        ended.swap(m_writer->ended);
    }
    for (const Writer::Ended &outcome : ended) {
        m_settled.insert(outcome.path, std::max(m_settled.value(outcome.path), outcome.generation));
        if (outcome.written)
            m_failures.remove(outcome.path);
        else
            m_failures.insert(outcome.path, outcome.why);
        // A newer state of the path is still to be written: it decides.
        if (outcome.generation != m_handedOver.value(outcome.path))
            continue;
        if (outcome.written) {
            m_unsaved.remove(outcome.path);
            continue;
        }
        platform::log(QStringLiteral("state file %1 not saved, kept in memory: %2").arg(outcome.path, outcome.why));
        if (m_writeFailed)
            m_writeFailed(outcome.why);
    }
    releaseWaiters();
}

void ListStateStore::releaseWaiters()
{
    // Those waiting for what has ended go on (they may hand over more).
    std::vector<Waiter> ready;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (m_settled.value(it->path) >= it->generation) {
            ready.push_back(std::move(*it));
            it = m_waiters.erase(it);
        } else {
            ++it;
        }
    }
    // A newer state handed over since is not theirs to wait for: the outcome
    // of the last write that ended is.
    for (Waiter &waiter : ready) {
        const auto failed = m_failures.constFind(waiter.path);
        waiter.then(failed == m_failures.cend() ? QString() : QStringLiteral("%1: %2").arg(waiter.path, *failed));
    }
}

void ListStateStore::remove(const QString &path)
{
    if (writing(path))
        finishWrites();
    m_unsaved.remove(path);
    m_failures.remove(path);
    withStateFile(path, [](platform::files::StateFile &file) { file.remove(); });
}

bool ListStateStore::writeUnsaved(QString *error)
{
    for (auto it = m_unsaved.begin(); it != m_unsaved.end();) {
        if (writing(it.key())) {
            ++it;
            continue;
        }
        QString why;
        const auto xml = platform::plist::toXml(it.value(), &why);
        if (xml && writeStateBytes(it.key(), *xml, &why, platform::files::Durability::OnDisk)) {
            m_failures.remove(it.key());
            it = m_unsaved.erase(it);
            continue;
        }
        m_failures.insert(it.key(), why);
        platform::log(QStringLiteral("state file not saved, kept in memory: %1").arg(why));
        if (error)
            *error = why;
        ++it;
    }
    // What is still being written reports for itself.
    return std::all_of(m_unsaved.keyBegin(), m_unsaved.keyEnd(), [this](const QString &path) { return writing(path); });
}
