#pragma once
// The changes of a long list's state file made since it was last written
// whole, kept in a journal beside it ("<file>.changes") so that a change of a
// few records does not rewrite thousands.
//
// A change says what differs from the state before it: a run of records
// taken out and others put in their place ("splice": "at", how many
// "removed", the records "inserted"; records added, removed or moved), then
// records replaced at their place in the list ("photos": their index after
// the splice, as text, to the record), and the list's own keys set or
// removed ("set", "removed"); in a key that holds a dictionary (the photos
// the list's runs know of), its entries set or removed ("setIn",
// "removedIn").
//
// Each change is appended to the journal as one frame: a line
// "change <length> <checksum>", then the length's bytes (a property list of
// the change and the token of the file it follows), then a line's end. The
// file written whole holds a token of its own ("changesToken"), new at each
// such write, and the journal is removed after it: a frame of another token
// is one the file already holds, and is passed over. A frame a kill cut
// short is the journal's end; one that ends but does not read is damage,
// and ends what is replayed.
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace liststate {

// The key of the token in the file written whole.
inline constexpr char kTokenKey[] = "changesToken";

// The journal of the state file at path.
QString changesPath(const QString &path);

// A new token, for a file about to be written whole.
QString newToken();

// The change of the list's own keys (all but its records) from `before` to
// `after`, empty when they are the same; its records' changes are added by
// the caller ("photos").
QVariantMap changeOfKeys(const QVariantMap &before, const QVariantMap &after);

// The bytes of a change's frame, or none when the change cannot be written
// (a value no property list holds), with why.
std::optional<QByteArray> frameOf(const QString &token, const QVariantMap &change, QString *why = nullptr);

// Applies to the state the frames of the journal written after it (those of
// its token), and takes the token out of it.
struct Replayed {
    QString token;        // the state's, as it was written whole; empty when it has none
    qsizetype readTo = 0; // the end of the last whole frame
    QString damage;       // why the journal is damaged where replay stopped; empty when it is not
    // Whether the journal read whole, to its end: more changes may follow it.
    bool whole(const QByteArray &journal) const { return damage.isEmpty() && readTo == journal.size(); }
};
Replayed replay(QVariantMap &state, const QByteArray &journal);

} // namespace liststate
