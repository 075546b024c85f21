#include "share/DownloadRecords.h"

#include "client/GRVflickrPhoto.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/StateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QUrl>
#include <QVariantList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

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

QString DownloadRecords::journalPath()
{
    return platform::folders::applicationSupport() + QStringLiteral("/downloads.journal");
}

QString DownloadRecords::foldingJournalPath()
{
    return journalPath() + QStringLiteral(".folding");
}

namespace {

const QString kId = QStringLiteral("id");
const QString kFinished = QStringLiteral("finished");

// The records by id, in the order they were added.
struct Replay {
    QStringList order;
    QHash<QString, QVariantMap> live;

    void add(const QVariantMap &record)
    {
        const QString id = record.value(kId).toString();
        if (!live.contains(id))
            order.append(id);
        live.insert(id, record);
    }
    QList<QVariantMap> records() const
    {
        QList<QVariantMap> out;
        QSet<QString> given;
        for (const QString &id : order)
            if (live.contains(id) && !given.contains(id)) {
                given.insert(id);
                out.append(live.value(id));
            }
        return out;
    }
};

// Replays one journal; false with the reason when it is damaged (a line that
// ends, and is no change). The last line, when a kill cut it, is left.
bool replayJournal(const QString &file, Replay &replay, QString *why)
{
    platform::files::Refusal refusal = platform::files::Refusal::None;
    QString error;
    const std::optional<QByteArray> bytes
        = platform::files::readRegularFile(file, DownloadRecords::kMaxFileBytes, &refusal, &error);
    if (!bytes) {
        if (refusal == platform::files::Refusal::Missing && !QFileInfo(file).isSymLink())
            return true;
        *why = refusal == platform::files::Refusal::NotRegular ? QStringLiteral("not a regular file")
               : refusal == platform::files::Refusal::TooLarge
                   ? QStringLiteral("larger than %1 bytes").arg(DownloadRecords::kMaxFileBytes)
               : refusal == platform::files::Refusal::Missing ? QStringLiteral("a link to nothing")
                                                              : error;
        return false;
    }
    qsizetype start = 0;
    for (qsizetype end = bytes->indexOf('\n'); end >= 0; start = end + 1, end = bytes->indexOf('\n', start)) {
        const QJsonDocument line = QJsonDocument::fromJson(bytes->mid(start, end - start));
        const QVariantMap change = line.object().toVariantMap();
        if (change.value(kId).toString().isEmpty()) {
            *why = QStringLiteral("line %1 is no change").arg(bytes->left(start).count('\n') + 1);
            return false;
        }
        if (change.value(kFinished).toBool())
            replay.live.remove(change.value(kId).toString());
        else
            replay.add(change);
    }
    return true;
}

} // namespace

DownloadRecords::Read DownloadRecords::read()
{
    Read read = readFile();
    Replay replay;
    for (QVariantMap record : read.records) {
        if (record.value(kId).toString().isEmpty())
            record.insert(kId, QStringLiteral("r%1").arg(replay.order.size()));
        replay.add(record);
    }
    for (const QString &journal : {foldingJournalPath(), journalPath()}) {
        QString why;
        if (replayJournal(journal, replay, &why))
            continue;
        // Set aside and said as the file is; the changes before it are kept.
        read.damaged = true;
        read.why = why;
        read.setAsideAs = platform::files::setAside(journal);
        platform::log(QStringLiteral("downloads: the journal %1 cannot be read (%2): set aside as %3")
                          .arg(journal, why, read.setAsideAs.isEmpty() ? QStringLiteral("(rename failed)") : read.setAsideAs));
    }
    read.records = replay.records();
    return read;
}

namespace {

// The records' file with its last good copy, one for the process: what the
// start's read found holds for the folds that follow.
void withRecordsFile(const std::function<void(platform::files::StateFile &)> &use)
{
    platform::files::StateFile::withShared(DownloadRecords::path(), DownloadRecords::kMaxFileBytes,
                                           QStringLiteral("downloads"), platform::files::Links::Follow, use);
}

} // namespace

bool DownloadRecords::anyKept()
{
    QString previous;
    withRecordsFile([&previous](platform::files::StateFile &file) { previous = file.previousCopyPath(); });
    for (const QString &name : {path(), previous, journalPath(), foldingJournalPath()}) {
        const QFileInfo info(name);
        if (info.exists() || info.isSymLink())
            return true;
    }
    return false;
}

DownloadRecords::Read DownloadRecords::readFile()
{
    Read read;
    // Opened without waiting, and read only as a regular file of a records
    // file's size; a damaged one is set aside and its last good copy read.
    const auto parse = [&read](const QByteArray &bytes, QString *why) {
        const std::optional<QVariant> value = platform::plist::fromXml(bytes, why);
        if (!value || value->typeId() != QMetaType::QVariantMap) {
            if (value)
                *why = QStringLiteral("the top level is not a dictionary");
            return false;
        }
        read.records.clear();
        for (const QVariant &record : value->toMap().value(QStringLiteral("downloads")).toList())
            if (record.typeId() == QMetaType::QVariantMap)
                read.records.append(record.toMap());
        return true;
    };
    withRecordsFile([&](platform::files::StateFile &file) {
        if (file.read(parse) == platform::files::StateFile::Source::None)
            read.records.clear();
        if (const auto damage = file.takeDamage()) {
            read.damaged = true;
            read.fellBack = damage->fellBack;
            read.why = damage->reason;
            read.setAsideAs = damage->setAsideAs;
        }
    });
    return read;
}

bool DownloadRecords::write(const QList<QVariantMap> &records, QString *why)
{
    bool done = false;
    if (records.isEmpty()) {
        // None left: the file and its copy go (a copy left would bring
        // finished downloads back as cut off).
        withRecordsFile([&](platform::files::StateFile &file) { done = file.remove(); });
        if (!done && why)
            *why = QStringLiteral("cannot remove %1").arg(path());
        return done;
    }
    if (!platform::folders::ensureFolder(platform::folders::applicationSupport())) {
        if (why)
            *why = QStringLiteral("cannot make %1").arg(platform::folders::applicationSupport());
        return false;
    }
    QVariantList list;
    for (const QVariantMap &record : records)
        list.append(record);
    const std::optional<QByteArray> xml = platform::plist::toXml(QVariantMap{{QStringLiteral("downloads"), list}}, why);
    if (!xml)
        return false;
    // A kill leaves the file whole (it is renamed into place); only a crash
    // of the system may leave it empty, which the next read sets aside.
    withRecordsFile([&](platform::files::StateFile &file) {
        done = file.write(*xml, 0600, why, platform::files::Durability::Cache);
    });
    return done;
}

bool DownloadJournal::append(const QByteArray &lines, qint64 count, QString *why, const QString &finishedElsewhere)
{
    std::shared_ptr<const platform::files::UniqueFd> fd;
    {
        std::lock_guard held(m_lock);
        if (!m_fd) {
            if (!platform::folders::ensureFolder(platform::folders::applicationSupport())) {
                if (why)
                    *why = QStringLiteral("cannot make %1").arg(platform::folders::applicationSupport());
                return false;
            }
            auto opened = std::make_shared<platform::files::UniqueFd>(
                platform::files::openOwnFileForAppending(DownloadRecords::journalPath(), 0600));
            if (opened->get() < 0) {
                if (why)
                    *why = QStringLiteral("cannot open %1: %2")
                               .arg(DownloadRecords::journalPath(), QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            m_fd = std::move(opened);
        }
        fd = m_fd;
        m_lines += count;
        if (!finishedElsewhere.isEmpty())
            m_finishedElsewhere.insert(finishedElsewhere);
    }
    // Written outside the lock, so that no thread waits on another's write.
    // A fold begun meanwhile has set this journal aside: the line goes into
    // that one (a download finished elsewhere is left out of the fold). One
    // write: a kill leaves at most its last line cut, which is not read.
    if (!platform::files::writeAll(fd->get(), lines.constData(), lines.size())) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2")
                       .arg(DownloadRecords::journalPath(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

qint64 DownloadJournal::lines() const
{
    std::lock_guard held(m_lock);
    return m_lines;
}

bool DownloadJournal::added(const QList<QVariantMap> &records, QString *why)
{
    QByteArray lines;
    for (const QVariantMap &record : records) {
        // Value by value (texts and flags): the map's general conversion
        // costs several times more, and a queued page writes hundreds.
        QJsonObject object;
        for (auto it = record.cbegin(); it != record.cend(); ++it)
            object.insert(it.key(), QJsonValue::fromVariant(it.value()));
        lines += QJsonDocument(object).toJson(QJsonDocument::Compact);
        lines += '\n';
    }
    return lines.isEmpty() || append(lines, records.size(), why);
}

bool DownloadJournal::finished(const QStringList &ids, QString *why)
{
    QByteArray lines;
    for (const QString &id : ids)
        lines += QJsonDocument(QJsonObject{{kId, id}, {kFinished, true}}).toJson(QJsonDocument::Compact) + '\n';
    return lines.isEmpty() || append(lines, ids.size(), why);
}

bool DownloadJournal::finishedElsewhere(const QString &id, QString *why)
{
    const QByteArray line
        = QJsonDocument(QJsonObject{{kId, id}, {kFinished, true}}).toJson(QJsonDocument::Compact) + '\n';
    return append(line, 1, why, id);
}

QSet<QString> DownloadJournal::begin()
{
    std::lock_guard held(m_lock);
    m_fd.reset();
    m_lines = 0;
    const QFileInfo folded(DownloadRecords::foldingJournalPath());
    if (!folded.exists() && !folded.isSymLink())
        ::rename(QFile::encodeName(DownloadRecords::journalPath()).constData(),
                 QFile::encodeName(DownloadRecords::foldingJournalPath()).constData());
    return std::exchange(m_finishedElsewhere, {});
}

bool DownloadJournal::complete(const QList<QVariantMap> &records, QString *why)
{
    if (!DownloadRecords::write(records, why))
        return false;
    // Only once the file holds its changes.
    QFile::remove(DownloadRecords::foldingJournalPath());
    return true;
}

void DownloadJournal::clear()
{
    std::lock_guard held(m_lock);
    m_fd.reset();
    m_lines = 0;
    m_finishedElsewhere.clear();
    // The file first: a journal left replays onto nothing.
    QString why;
    if (!DownloadRecords::write({}, &why))
        return;
    QFile::remove(DownloadRecords::foldingJournalPath());
    QFile::remove(DownloadRecords::journalPath());
}

} // namespace share
