#pragma once
// A state file of the program's own (the settings, the upload list, the
// download records, the sample service's library and keys), kept with its
// last good copy ("<file>.previous"): the file as it was before the last
// write replaced it. This is the one place where the rule for a damaged
// state file is written:
//  - a damaged file (bytes its reader refuses, or anything under the name
//    that is no regular file within its bound: a folder, a FIFO, a device,
//    a link to nothing) is set aside ("<file>.corrupt", setAside) and never
//    read again;
//  - a file missing beside its last good copy is a damaged one (it was set
//    aside or removed since the copy was kept);
//  - a file that cannot be read (its permissions) is left where it is, and
//    set aside before a write puts a new file in its place;
//  - in each case the last good copy is read instead, and the loss is told
//    once (takeDamage);
//  - a run whose read took no good file never replaces the last good copy,
//    so that a start killed before it saved, or one that started afresh,
//    leaves the copy as the last file a start could read.
// A file whose earlier states must never come back (the upload list: a copy
// from a save earlier could hold photos sent since, which would be queued
// and sent again) is kept without a copy (Copy::None): a damaged file is
// set aside and an unreadable one kept as above, and told once, but nothing
// is read in its place and a missing file is simply none.
// Not safe to share between threads: its user serializes reads and writes.
#include "platform/foundation/Files.h"
#include "platform/foundation/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <utility>
#include <optional>

namespace platform::files {

enum class Copy {
    Kept, // the last good copy "<file>.previous"
    None, // no earlier state is kept
};

class StateFile {
public:
    // `maxBytes`: the bound of the reader's kind of file; `label` starts its
    // lines in the log (none: the reader tells everything itself, from
    // takeDamage and the errors given).
    StateFile(QString path, qint64 maxBytes, QString label = QString(), Links links = Links::Refuse,
              Copy copy = Copy::Kept);

    const QString &path() const { return m_path; }
    QString previousCopyPath() const { return m_path + QStringLiteral(".previous"); }

    // Whether the bytes are a whole state of the reader's kind (why not,
    // when they are not). It is called for the file and, when that does not
    // do, for the last good copy: a reader keeps what the last call that
    // returned true made of its bytes.
    using Parse = std::function<bool(const QByteArray &bytes, QString *why)>;

    // What the last read did with a file that did not do.
    struct Damage {
        QString reason;          // what was wrong with it, in a few words
        QString setAsideAs;      // where it went; empty when missing, unreadable or not renamed
        bool missing = false;    // nothing under the name, beside a last good copy
        bool unreadable = false; // there, but not readable: kept until a write sets it aside
        bool fellBack = false;   // the last good copy was read in its place
        QString copyReason;      // why the copy did not read, when it did not
    };

    enum class Source {
        None, // nothing read: a first start, or neither the file nor its copy did
        File,
        Copy,
    };
    // Reads the file as the rule above says, and forgets what an earlier
    // read found.
    Source read(const Parse &parse);
    // The damage the last read found; the first call after a read returns
    // it, later ones nothing, so that the user is told once.
    std::optional<Damage> takeDamage() { return std::exchange(m_damage, std::nullopt); }
    // Whether the last read took no good file (the copy then stays as it is).
    bool keepsCopy() const { return m_keepCopy; }

    // Writes the data in place of the file, atomically: an unreadable file
    // is set aside first (nothing is written while it cannot be), and the
    // file replaced becomes the last good copy unless the last read took no
    // good file. False, with why, when it could not.
    bool write(const QByteArray &data, mode_t mode, QString *error = nullptr, Durability durability = Durability::OnDisk);
    // After a write: the last good copy becomes a copy of its own of the
    // file just written (a second name would share damage done in place),
    // so that no earlier state stays on disk; when that cannot be made, no
    // copy stays. For a write that takes something out (a sign-out's token).
    void forgetEarlierStates();
    // For a reader whose reads and writes are functions, not an object's:
    // the one StateFile of `path` for the whole process, so that what a
    // start's read found holds for the writes that follow it. `use` runs
    // with that file locked against other threads. The other arguments
    // serve the first call of the path.
    static void withShared(const QString &path, qint64 maxBytes, const QString &label, Links links,
                           const std::function<void(StateFile &)> &use, Copy copy = Copy::Kept);

    // Removes the file and its last good copy, if kept (a state emptied for good:
    // no copy may bring it back); anything but a regular file under either
    // name (a folder, a link) is left to the next read. False when a file
    // there could not be removed.
    bool remove();

private:
    void keepAsPreviousCopy();

    const QString m_path;
    const qint64 m_maxBytes;
    const QString m_label;
    const Links m_links;
    const Copy m_copy;
    bool m_unreadable = false; // the file could not be read (or set aside): set it aside before writing
    bool m_keepCopy = false;   // the last read took no good file
    std::optional<Damage> m_damage;
};

} // namespace platform::files
