#include "app/ListStateStore.h"

#include "app/ListStateChanges.h"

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

// A journal shorter than this is never folded, however short the file.
constexpr qint64 kLeastFoldedJournalBytes = 1024 * 1024;

// The journal of a file this process wrote whole: the changes appended to it
// since (app/ListStateChanges.h).
struct Journal {
    QString token; // the file's; empty: the next write is whole
    qint64 bytes = 0;
    qint64 fileBytes = 0;
    platform::files::FileIdentity file;    // the file the token is in
    platform::files::FileIdentity changes; // the journal as last written (once it holds bytes)
    // Whether `more` bytes of changes go into it, or the file is written whole
    // (the journal as long as the file: a start would replay more than it
    // reads; or the file or the journal under their names are no longer the
    // ones written, as when something else removed or replaced them).
    bool takes(const QString &path, qint64 more) const
    {
        return !token.isEmpty() && bytes + more <= std::max(fileBytes, kLeastFoldedJournalBytes)
               && file.isKnown() && platform::files::identityOfPath(path) == file
               && (bytes == 0
                   || (changes.isKnown() && platform::files::identityOfPath(liststate::changesPath(path)) == changes));
    }
};

// Writes the state whole in place of the file at path. The upload list's is
// given a new token, and its journal, which it holds now, goes; `journal`
// becomes that of the file as written (none, when it was not).
bool writeWholeState(const QString &path, QVariantMap state, QString *why, platform::files::Durability durability,
                     Journal &journal)
{
    journal = {};
    bool written = false;
    const bool journaled = ListStateStore::isUploadList(path);
    const QString token = journaled ? liststate::newToken() : QString();
    if (journaled)
        state.insert(QString::fromLatin1(liststate::kTokenKey), token);
    const auto xml = platform::plist::toXml(state, why);
    if (!xml)
        return false;
    withStateFile(path, [&](platform::files::StateFile &file) {
        written = file.write(*xml, platform::files::kPrivateFileMode, why, durability);
        if (!written)
            return;
        journal = {token, 0, xml->size(), platform::files::identityOfPath(path), {}};
        // (A journal left by a failed removal is emptied by the next change.)
        const QString changes = liststate::changesPath(path);
        if (journaled && ::unlink(QFile::encodeName(changes).constData()) != 0 && errno != ENOENT)
            platform::log(QStringLiteral("cannot remove %1: %2").arg(changes, QString::fromLocal8Bit(std::strerror(errno))));
    });
    return written;
}

// The frames of the changes, to append to a journal of the token.
std::optional<QByteArray> framesOf(const QString &token, const QList<QVariantMap> &changes, QString *why)
{
    QByteArray frames;
    for (const QVariantMap &change : changes) {
        const std::optional<QByteArray> frame = liststate::frameOf(token, change, why);
        if (!frame)
            return std::nullopt;
        frames += *frame;
    }
    return frames;
}

// Appends frames to the journal of the file at path, in one write (a kill
// leaves at most the last frame cut short, which is not read); a journal
// begun anew is emptied first.
bool appendFrames(const QString &path, const QByteArray &frames, bool begun, QString *why,
                  platform::files::Durability durability, platform::files::FileIdentity *appendedTo)
{
    bool written = false;
    withStateFile(path, [&](platform::files::StateFile &) {
        const QString changes = liststate::changesPath(path);
        const platform::files::UniqueFd fd =
            platform::files::openOwnFileForAppending(changes, platform::files::kPrivateFileMode, begun);
        const bool done = fd.isOpen() && platform::files::writeAll(fd.get(), frames.constData(), frames.size())
                          && (durability != platform::files::Durability::OnDisk || ::fdatasync(fd.get()) == 0);
        if (!done)
            *why = QStringLiteral("cannot write %1: %2").arg(changes, QString::fromLocal8Bit(std::strerror(errno)));
        else
            *appendedTo = platform::files::identityOfOpenedFile(fd.get());
        written = done;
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

// Appends the changes to the journal when it takes them, else writes the
// state whole (no changes: whole); `journal` becomes the journal as it is then.
struct Written {
    bool ok = false;
    bool whole = false;
    qint64 bytes = 0;
};
Written appendOrWriteWhole(const QString &path, const QVariantMap &state, const QList<QVariantMap> *changes,
                           Journal &journal, platform::files::Durability durability, QString *why)
{
    if (changes) {
        const std::optional<QByteArray> frames = framesOf(journal.token, *changes, why);
        if (!frames) {
            journal = {};
            return {};
        }
        if (journal.takes(path, frames->size())) {
            if (!appendFrames(path, *frames, journal.bytes == 0, why, durability, &journal.changes)) {
                journal = {};
                return {};
            }
            journal.bytes += frames->size();
            return {true, false, frames->size()};
        }
    }
    const bool written = writeWholeState(path, state, why, durability, journal);
    return {written, true, journal.fileBytes};
}

} // namespace

struct ListStateStore::Writer {
    enum class Kind {
        Whole,   // the state is written whole
        Changes, // the changes are appended to the journal, or the state written whole
        Flush,   // written already (writeNow): only made durable here
    };
    struct Job {
        QVariantMap state;
        std::vector<Step> steps;
        quint64 generation = 0;
        Kind kind = Kind::Whole;
        QList<QVariantMap> changes; // in the order handed over
        // What a write made without waiting for the disk left to make durable.
        bool flushFile = false;
        bool flushJournal = false;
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
    QMap<QString, Journal> journals; // by path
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
            if (job.kind != Kind::Flush)
                replacing = path;
            Journal journal = journals.value(path);
            lock.unlock();
            Ended outcome{path, job.generation, true, {}};
            for (const Step &step : job.steps)
                if (!step(&outcome.why)) {
                    outcome.written = false;
                    break;
                }
            if (job.kind == Kind::Flush)
                outcome.written = flush(path, job, &outcome.why);
            else if (outcome.written)
                outcome.written = write(path, job, journal, &outcome.why);
            // Changes not appended leave the journal short of them: the next
            // write is whole.
            const bool flushed = job.kind == Kind::Flush;
            if (!outcome.written && !flushed)
                journal = {};
            job = Job(); // the state's data is let go of here, not under the lock
            lock.lock();
            // (A flush leaves the journal as it is: writeNow may have
            // appended to it meanwhile.)
            if (!flushed)
                journals.insert(path, journal);
            busy = false;
            replacing.clear();
            ended.push_back(std::move(outcome));
            changed.notify_all();
            tellEnded();
        }
    }

    // The job's changes appended to the journal, or its state written whole;
    // the journal as it is then.
    bool write(const QString &path, const Job &job, Journal &journal, QString *why)
    {
        const Written done = appendOrWriteWhole(path, job.state, job.kind == Kind::Changes ? &job.changes : nullptr,
                                                journal, platform::files::Durability::OnDisk, why);
        bytesWritten += quint64(done.bytes);
        // An append makes durable what a write before it left to the disk.
        return done.ok && (done.whole || !job.flushFile || flushFile(path, why));
    }

    // What was written without waiting for the disk, on the disk.
    static bool flush(const QString &path, const Job &job, QString *why)
    {
        if (job.flushFile && !flushFile(path, why))
            return false;
        if (!job.flushJournal)
            return true;
        const QString changes = liststate::changesPath(path);
        const platform::files::OpenedFile file = platform::files::openRegularFile(changes, maxBytesOf(path));
        // A journal removed since is held by a file written whole after it.
        if (!file && file.refusal == platform::files::Refusal::Missing)
            return true;
        return sync(changes, file, why);
    }
    static bool flushFile(const QString &path, QString *why)
    {
        return sync(path, platform::files::openRegularFile(path, maxBytesOf(path)), why);
    }
    static bool sync(const QString &path, const platform::files::OpenedFile &file, QString *why)
    {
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
        // The upload list's journal is opened before its file is read: a
        // journal removed once the file was written whole after it is then
        // still read whole, and one made after it holds changes of the new
        // file only, which are passed over.
        const QString changesPath = liststate::changesPath(path);
        const platform::files::OpenedFile changes =
            uploadList ? platform::files::openRegularFile(changesPath, maxBytesOf(path)) : platform::files::OpenedFile();
        qint64 fileBytes = 0;
        const auto parse = [&stored, &fileBytes, uploadList](const QByteArray &bytes, QString *why) {
            fileBytes = bytes.size();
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
            if (!uploadList)
                return;
            QString why = changes || changes.refusal == platform::files::Refusal::Missing ? QString() : changes.error;
            const std::optional<QByteArray> journal =
                changes ? platform::files::readOpenedFile(changes.fd.get(), maxBytesOf(path), nullptr, &why) : QByteArray();
            const liststate::Replayed replayed = liststate::replay(stored.state, journal.value_or(QByteArray()));
            if (why.isEmpty())
                why = replayed.damage;
            else if (!journal && changes)
                why = QStringLiteral("it does not read: %1").arg(why);
            if (why.isEmpty() && !replayed.token.isEmpty() && replayed.whole(journal.value_or(QByteArray())))
                stored.journaled = Stored::Journaled{
                    replayed.token, replayed.readTo, fileBytes, platform::files::identityOfPath(path),
                    changes ? platform::files::identityOfOpenedFile(changes.fd.get()) : platform::files::FileIdentity()};
            if (!why.isEmpty())
                platform::log(QStringLiteral("%1: its changes after the file are read as far as they go: %2")
                                  .arg(changesPath, why));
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

void ListStateStore::continueJournal(const QString &path, const Stored &stored)
{
    if (!stored.journaled || writing(path) || m_unsaved.contains(path))
        return;
    Writer &w = writer();
    std::lock_guard lock(w.mutex);
    if (!w.journals.contains(path))
        w.journals.insert(path, {stored.journaled->token, stored.journaled->journalBytes, stored.journaled->fileBytes,
                                 stored.journaled->file, stored.journaled->changes});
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
        job.kind = Writer::Kind::Whole;
        job.changes.clear();
    }
    w.changed.notify_all();
}

void ListStateStore::writeChanges(const QString &path, const QVariantMap &state, const QVariantMap &change,
                                  std::vector<Step> steps, bool now)
{
    if (now && steps.empty())
        return writeAtOnce(path, state, change);
    Writer &w = writer();
    m_unsaved.insert(path, state);
    const quint64 generation = m_handedOver.value(path) + 1;
    m_handedOver.insert(path, generation);
    {
        std::lock_guard lock(w.mutex);
        const bool waits = w.waiting.contains(path);
        Writer::Job &job = w.waiting[path];
        for (Step &step : steps)
            job.steps.push_back(std::move(step));
        job.state = state;
        job.generation = generation;
        // A state waiting to be written whole is written whole with this
        // change; changes waiting are appended with it; a flush waiting is
        // made by the append's.
        if (!waits || job.kind == Writer::Kind::Flush) {
            job.kind = Writer::Kind::Changes;
            job.changes = {change};
        } else if (job.kind == Writer::Kind::Changes) {
            job.changes.append(change);
        }
    }
    w.changed.notify_all();
}

void ListStateStore::writeNow(const QString &path, const QVariantMap &state, std::vector<Step> steps)
{
    // A file the state names is written first, on the thread: the file
    // never names one that is not there.
    if (!steps.empty())
        return writeInBackground(path, state, std::move(steps));
    writeAtOnce(path, state, std::nullopt);
}

void ListStateStore::writeAtOnce(const QString &path, const QVariantMap &state, const std::optional<QVariantMap> &change)
{
    Writer &w = writer();
    m_unsaved.insert(path, state);
    const quint64 generation = m_handedOver.value(path) + 1;
    m_handedOver.insert(path, generation);
    std::optional<Writer::Job> replaced;
    Journal journal;
    {
        // An older state being renamed into place, or changes appended,
        // could land after this one: they end first. One waiting is
        // replaced; its steps wrote files that are there now or that this
        // state no longer names, and its changes are appended with this one.
        std::unique_lock lock(w.mutex);
        w.changed.wait(lock, [&] { return w.replacing != path; });
        if (auto waiting = w.waiting.find(path); waiting != w.waiting.end()) {
            replaced = std::move(*waiting);
            w.waiting.erase(waiting);
        }
        journal = w.journals.value(path);
    }
    // A state waiting to be written whole is written whole with this one.
    const bool appends = change && !(replaced && replaced->kind == Writer::Kind::Whole);
    bool flushFile = replaced && replaced->flushFile;
    QList<QVariantMap> changes;
    if (appends && replaced && replaced->kind == Writer::Kind::Changes)
        changes = replaced->changes;
    if (appends)
        changes.append(*change);
    replaced.reset(); // its data let go of here, not under the lock
    QString why;
    const Written done = appendOrWriteWhole(path, state, appends ? &changes : nullptr, journal,
                                            platform::files::Durability::Cache, &why);
    w.bytesWritten += quint64(done.bytes);
    const bool written = done.ok, whole = done.whole;
    flushFile = flushFile || whole;
    {
        std::lock_guard lock(w.mutex);
        w.journals.insert(path, journal);
    }
    if (written) {
        // Made durable on the thread.
        {
            std::lock_guard lock(w.mutex);
            Writer::Job &job = w.waiting[path];
            job.generation = generation;
            job.kind = Writer::Kind::Flush;
            job.flushFile = flushFile;
            job.flushJournal = !whole;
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
    if (m_writer) {
        std::lock_guard lock(m_writer->mutex);
        m_writer->journals.remove(path);
    }
    withStateFile(path, [&path](platform::files::StateFile &file) {
        file.remove();
        if (isUploadList(path))
            ::unlink(QFile::encodeName(liststate::changesPath(path)).constData());
    });
}


bool ListStateStore::writeUnsaved(QString *error)
{
    for (auto it = m_unsaved.begin(); it != m_unsaved.end();) {
        if (writing(it.key())) {
            ++it;
            continue;
        }
        QString why;
        Journal journal;
        const bool written =
            writeWholeState(it.key(), it.value(), &why, platform::files::Durability::OnDisk, journal);
        if (m_writer) {
            std::lock_guard lock(m_writer->mutex);
            m_writer->journals.insert(it.key(), journal);
        }
        if (written) {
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
