/*
 * Works out what changed between two states, frames a change as bytes for the journal, and replays
 * such frames onto a state. changeOfKeys compares the keys outside the record list, and frameOf
 * wraps a change with its token, length and checksum. replay walks the frames in order, checks
 * each one's bytes before parsing it, and hands those with the state's token to apply. Since each
 * change is relative to the state before it, frames must be applied in the order they were
 * written, and replay stops at the first that fails.
 */
#include "app/ListStateChanges.h"

#include "platform/foundation/PropertyList.h"

#include <QByteArrayView>
#include <QRandomGenerator>
#include <QStringList>
#include <QVariantList>

#include <utility>

namespace liststate {

namespace {

// The space at the end belongs to the mark: what follows it in a header starts directly with the
// length.
constexpr QByteArrayView kFrameStart = "change ";

// A frame's checksum: enough to tell bytes that were not written as one
// frame from one that was.
QByteArray checksumOf(QByteArrayView bytes)
{
    // A 16-bit sum as hex text without leading zeros; replay compares it as text, so both sides
    // must come from here.
    return QByteArray::number(qChecksum(bytes, Qt::ChecksumItuV41), 16);
}

// Applies one change; false, the state unchanged, when it does not fit the
// state (a record that is not there). What it changes is taken out of the
// state while it is changed, so that a journal of thousands of changes to a
// list of thousands does not copy the list for each.
bool apply(QVariantMap &state, const QVariantMap &change)
{
    const QString photosKey = QStringLiteral("photos");
    const QVariantMap splice = change.value(QStringLiteral("splice")).toMap();
    const QVariantMap records = change.value(QStringLiteral("photos")).toMap();
    // First what it names, against the list as it is.
    qsizetype at = 0, removed = 0;
    QVariantList inserted;
    qsizetype count = state.value(photosKey).toList().size();
    if (!splice.isEmpty()) {
        bool atRead = false, removedRead = false;
        at = splice.value(QStringLiteral("at")).toLongLong(&atRead);
        removed = splice.value(QStringLiteral("removed")).toLongLong(&removedRead);
        // Comparing with count - removed avoids a sum of two numbers read from the file, which
        // could overflow. For 10 records, at 8 with removed 2 fits (8 is not above 8), at 9 with
        // removed 2 does not, and removed 11 gives -1, which refuses every place.
        if (!atRead || !removedRead || at < 0 || removed < 0 || at > count - removed)
            return false;
        inserted = splice.value(QStringLiteral("inserted")).toList();
        count += inserted.size() - removed;
    }
    // The replacements are only gathered here, once each index has passed against the count after
    // the splice. The list is first touched below, when nothing can fail any more, which keeps the
    // state unchanged on a refusal.
    QList<std::pair<qsizetype, QVariant>> replaced;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        bool ok = false;
        const qsizetype index = it.key().toLongLong(&ok);
        if (!ok || index < 0 || index >= count)
            return false;
        replaced.append({index, it.value()});
    }
    if (!splice.isEmpty() || !replaced.isEmpty()) {
        QVariantList photos = state.take(photosKey).toList();
        if (!splice.isEmpty()) {
            QVariantList spliced;
            spliced.reserve(count);
            spliced.append(photos.mid(0, at));
            spliced.append(inserted);
            spliced.append(photos.mid(at + removed));
            photos = std::move(spliced);
        }
        // Must follow the splice. If one record is put in at 0, index 3 here means the record that
        // stood at 2 before.
        for (const auto &[index, record] : std::as_const(replaced))
            photos[index] = record;
        state.insert(photosKey, photos);
    }
    const QVariantMap set = change.value(QStringLiteral("set")).toMap();
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        state.insert(it.key(), it.value());
    for (const QVariant &key : change.value(QStringLiteral("removed")).toList())
        state.remove(key.toString());
    const QVariantMap setIn = change.value(QStringLiteral("setIn")).toMap();
    const QVariantMap removedIn = change.value(QStringLiteral("removedIn")).toMap();
    QStringList inKeys = setIn.keys() + removedIn.keys();
    // A dictionary with entries both set and gone is named in both maps; one pass handles both.
    inKeys.removeDuplicates();
    for (const QString &key : inKeys) {
        QVariantMap inner = state.take(key).toMap();
        const QVariantMap entries = setIn.value(key).toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            inner.insert(it.key(), it.value());
        for (const QVariant &gone : removedIn.value(key).toList())
            inner.remove(gone.toString());
        // A dictionary left without entries loses its key; reading the absent key as a map gives
        // an empty one all the same.
        if (!inner.isEmpty())
            state.insert(key, inner);
    }
    return true;
}

} // namespace

QString changesPath(const QString &path)
{
    return path + QStringLiteral(".changes");
}

QString newToken()
{
    // The text has at least one digit, so it is never empty, which replay takes to mean a state
    // without a token.
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

QVariantMap changeOfKeys(const QVariantMap &before, const QVariantMap &after)
{
    const QString records = QStringLiteral("photos");
    QVariantMap set, setIn, removedIn;
    QVariantList removed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.key() == records)
            continue;
        const auto was = before.constFind(it.key());
        if (was != before.cend() && *was == it.value())
            continue;
        // A dictionary that was one before changes by its entries.
        if (was != before.cend() && was->typeId() == QMetaType::QVariantMap
            && it.value().typeId() == QMetaType::QVariantMap) {
            // Only the differing entries are recorded. From a=1, b=2 to b=3, c=4, setIn gets b=3
            // and c=4, and removedIn gets a. The continue below keeps the dictionary from also
            // being written whole under "set".
            const QVariantMap old = was->toMap(), now = it.value().toMap();
            QVariantMap entries;
            QVariantList gone;
            for (auto entry = now.cbegin(); entry != now.cend(); ++entry)
                if (const auto earlier = old.constFind(entry.key()); earlier == old.cend() || *earlier != entry.value())
                    entries.insert(entry.key(), entry.value());
            for (auto entry = old.cbegin(); entry != old.cend(); ++entry)
                if (!now.contains(entry.key()))
                    gone.append(entry.key());
            if (!entries.isEmpty())
                setIn.insert(it.key(), entries);
            if (!gone.isEmpty())
                removedIn.insert(it.key(), gone);
            continue;
        }
        // New keys, changed plain values and values that became or ceased to be a dictionary are
        // stored whole.
        set.insert(it.key(), it.value());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (it.key() != records && !after.contains(it.key()))
            removed.append(it.key());
    QVariantMap change;
    // Parts without content are left out, so equal states give an empty change.
    if (!set.isEmpty())
        change.insert(QStringLiteral("set"), set);
    if (!removed.isEmpty())
        change.insert(QStringLiteral("removed"), removed);
    if (!setIn.isEmpty())
        change.insert(QStringLiteral("setIn"), setIn);
    if (!removedIn.isEmpty())
        change.insert(QStringLiteral("removedIn"), removedIn);
    return change;
}

std::optional<QByteArray> frameOf(const QString &token, const QVariantMap &change, QString *why)
{
    const std::optional<QByteArray> body =
        platform::plist::toXml(QVariantMap{{QStringLiteral("token"), token}, {QStringLiteral("change"), change}}, why);
    if (!body)
        return std::nullopt;
    // The length counts the body alone, not the line's end after it. A body of 120 bytes is
    // announced as 120 and takes 121 after the header line.
    return kFrameStart.toByteArray() + QByteArray::number(body->size()) + ' ' + checksumOf(*body) + '\n' + *body
           + '\n';
}

Replayed replay(QVariantMap &state, const QByteArray &journal)
{
    Replayed replayed;
    // Taken out before any frame is looked at, so the state is rid of it however the replay ends.
    replayed.token = state.take(QString::fromLatin1(kTokenKey)).toString();
    // An alias, so every return below reports the end of the last frame accepted. If the third
    // frame starts at byte 240 and is cut short, readTo stays 240, damage stays empty, and whole()
    // is false.
    qsizetype &at = replayed.readTo;
    const auto damaged = [&replayed](const QString &why) {
        replayed.damage = why;
        return replayed;
    };
    while (at < journal.size()) {
        const qsizetype lineEnd = journal.indexOf('\n', at);
        if (lineEnd < 0)
            return replayed; // a header a kill cut short
        const QByteArrayView header = QByteArrayView(journal).sliced(at, lineEnd - at);
        if (!header.startsWith(kFrameStart))
            return damaged(QStringLiteral("a frame at byte %1 has no header").arg(at));
        const QByteArrayView rest = header.sliced(kFrameStart.size());
        const qsizetype space = rest.indexOf(' ');
        bool ok = false;
        const qsizetype length = space < 0 ? -1 : rest.first(space).toLongLong(&ok);
        if (!ok || length < 0)
            return damaged(QStringLiteral("the frame at byte %1 has no length").arg(at));
        const qsizetype bodyAt = lineEnd + 1;
        // One byte more than the body is needed for its closing line's end; without it the frame
        // counts as unfinished, not as damaged.
        if (journal.size() - bodyAt < length + 1)
            return replayed; // a frame a kill cut short
        const QByteArrayView body = QByteArrayView(journal).sliced(bodyAt, length);
        if (journal.at(bodyAt + length) != '\n' || rest.sliced(space + 1) != checksumOf(body))
            return damaged(QStringLiteral("the frame at byte %1 does not read").arg(at));
        // Frames of another token are parsed too, so one that does not read ends the replay even
        // though its change would not be applied.
        const std::optional<QVariant> frame = platform::plist::fromXml(body.toByteArray());
        const QVariantMap read = frame ? frame->toMap() : QVariantMap();
        if (read.isEmpty())
            return damaged(QStringLiteral("the frame at byte %1 holds no change").arg(at));
        // Written before the file was written whole: the file holds it.
        if (!replayed.token.isEmpty() && read.value(QStringLiteral("token")).toString() == replayed.token
            && !apply(state, read.value(QStringLiteral("change")).toMap()))
            return damaged(QStringLiteral("the change at byte %1 does not fit the list").arg(at));
        // Moves on past skipped frames as well as applied ones. With no token in the state, every
        // frame is skipped, yet readTo can still reach the journal's end.
        at = bodyAt + length + 1;
    }
    return replayed;
}

} // namespace liststate
