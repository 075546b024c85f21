#include "platform/foundation/StateFile.h"

#include "platform/foundation/Log.h"

#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace platform::files {

namespace {

// A line in the log, unless the file's reader says everything itself (no
// label).
void note(const QString &label, const QString &line)
{
    if (!label.isEmpty())
        log(label + QStringLiteral(": ") + line);
}

// Anything under the name: a link to nothing is something all the same.
bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

StateFile::StateFile(QString path, qint64 maxBytes, QString label, Links links, Copy copy)
    : m_path(std::move(path))
    , m_maxBytes(maxBytes)
    , m_label(std::move(label))
    , m_links(links)
    , m_copy(copy)
{
}

StateFile::Source StateFile::read(const Parse &parse)
{
    m_unreadable = false;
    m_keepCopy = false;
    m_damage.reset();
    Refusal refusal = Refusal::None;
    QString error;
    const std::optional<QByteArray> bytes = readRegularFile(m_path, m_maxBytes, &refusal, &error, m_links);
    QString why;
    if (bytes && parse(*bytes, &why))
        return Source::File;
    // Nothing under the name: a first start, unless a last good copy lies
    // beside it (the file was set aside or removed since that copy was
    // kept), which then stands in as for a damaged file.
    const bool missing = !bytes && refusal == Refusal::Missing && !QFileInfo(m_path).isSymLink();
    if (missing && (m_copy == Copy::None || !somethingAt(previousCopyPath())))
        return Source::None;
    // No good file was read: whatever this run writes, the last good copy
    // stays as it is.
    m_keepCopy = true;
    Damage damage;
    if (!bytes && refusal == Refusal::Unreadable) {
        // Unreadable rather than damaged (its permissions): left where it
        // is until a write must put a file in its place.
        damage.unreadable = true;
        damage.reason = error.isEmpty() ? QStringLiteral("unreadable") : error;
        m_unreadable = true;
    } else if (missing) {
        damage.missing = true;
        damage.reason = QStringLiteral("missing");
    } else {
        damage.reason = bytes                           ? (why.isEmpty() ? QStringLiteral("not what it should hold") : why)
                        : refusal == Refusal::Missing    ? QStringLiteral("a link to nothing")
                        : refusal == Refusal::NotRegular ? QStringLiteral("not a regular file")
                        : refusal == Refusal::TooLarge   ? QStringLiteral("larger than %1 bytes").arg(m_maxBytes)
                                                         : error;
        damage.setAsideAs = setAside(m_path);
        // One that could not be set aside is not written over either.
        m_unreadable = damage.setAsideAs.isEmpty() && somethingAt(m_path);
    }
    // The last good copy: the file as the write before the last one left it.
    Refusal copyRefusal = Refusal::Missing;
    QString copyError;
    const std::optional<QByteArray> copy = m_copy == Copy::None
        ? std::nullopt
        : readRegularFile(previousCopyPath(), m_maxBytes, &copyRefusal, &copyError, m_links);
    QString copyWhy;
    damage.fellBack = copy && parse(*copy, &copyWhy);
    if (!damage.fellBack)
        damage.copyReason = copy                              ? (copyWhy.isEmpty() ? QStringLiteral("not what it should hold") : copyWhy)
                            : copyRefusal == Refusal::Missing ? QStringLiteral("none kept")
                                                              : copyError;
    const QString instead = damage.fellBack
                                ? QStringLiteral("the last good copy %1 is read instead").arg(previousCopyPath())
                                : QStringLiteral("no good copy (%1): starting afresh").arg(damage.copyReason);
    if (damage.unreadable)
        note(m_label, QStringLiteral("cannot read %1: %2; %3, the file is kept").arg(m_path, damage.reason, instead));
    else if (damage.missing)
        note(m_label, QStringLiteral("%1 is missing beside its last good copy; %2").arg(m_path, instead));
    else
        note(m_label, QStringLiteral("%1 is corrupt (%2); set aside as %3, %4")
                          .arg(m_path, damage.reason,
                               damage.setAsideAs.isEmpty() ? QStringLiteral("(rename failed)") : damage.setAsideAs,
                               instead));
    m_damage = std::move(damage);
    return m_damage->fellBack ? Source::Copy : Source::None;
}

void StateFile::keepAsPreviousCopy()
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

bool StateFile::write(const QByteArray &data, mode_t mode, QString *error, Durability durability)
{
    // A file that could not be read is never written over: it goes aside
    // first, and while it cannot, nothing is written.
    if (m_unreadable && somethingAt(m_path)) {
        const QString aside = setAside(m_path);
        if (aside.isEmpty()) {
            if (error)
                *error = QStringLiteral("the unreadable file cannot be set aside");
            note(m_label, QStringLiteral("cannot save %1: the unreadable file cannot be set aside").arg(m_path));
            return false;
        }
        note(m_label, QStringLiteral("%1, which could not be read, is set aside as %2").arg(m_path, aside));
    }
    m_unreadable = false;
    // While this run read no good file, the last good copy is the only one
    // there is: never replaced by what this run writes.
    if (!m_keepCopy && m_copy == Copy::Kept)
        keepAsPreviousCopy();
    QString why;
    if (!writeAtomically(m_path, data, mode, &why, durability)) {
        note(m_label, QStringLiteral("cannot save %1: %2").arg(m_path, why));
        if (error)
            *error = why;
        return false;
    }
    return true;
}

void StateFile::forgetEarlierStates()
{
    if (m_copy == Copy::None)
        return; // no earlier state is kept
    // A copy of its own, not a second name: damage done to the file in place
    // must not reach its last good copy.
    QString error;
    const std::optional<QByteArray> written = readRegularFile(m_path, m_maxBytes, nullptr, &error, m_links);
    if (!written || !writeAtomically(previousCopyPath(), *written, 0600, &error)) {
        // The earlier copy must not stay behind.
        QFile::remove(previousCopyPath());
        note(m_label, QStringLiteral("no last good copy of %1 kept: %2").arg(m_path, error));
    }
}

bool StateFile::remove()
{
    m_unreadable = false;
    m_keepCopy = false;
    bool gone = true;
    for (const QString &path : {m_path, m_copy == Copy::Kept ? previousCopyPath() : QString()}) {
        if (path.isEmpty())
            continue;
        // Anything but a regular file under the name (a folder, a link) is
        // left to the next read.
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink())
            continue;
        if (!QFile::remove(path) && somethingAt(path))
            gone = false;
    }
    return gone;
}

void StateFile::withShared(const QString &path, qint64 maxBytes, const QString &label, Links links,
                           const std::function<void(StateFile &)> &use, Copy copy)
{
    struct Shared {
        std::mutex mutex;
        StateFile file;
    };
    static std::mutex mapMutex;
    static auto *const shared = new std::map<QString, std::unique_ptr<Shared>>; // never destroyed
    Shared *entry = nullptr;
    {
        std::lock_guard lock(mapMutex);
        auto &slot = (*shared)[path];
        if (!slot)
            slot.reset(new Shared{{}, StateFile(path, maxBytes, label, links, copy)});
        entry = slot.get();
    }
    std::lock_guard lock(entry->mutex);
    use(entry->file);
}

} // namespace platform::files
