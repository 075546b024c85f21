#pragma once
// The state files of the source list's entries (property lists of
// dictionaries) as the controller reads and writes them. A write that fails
// (a full disk) keeps its state here, and that copy is what is read from then
// on, never the older file; every later write, and the quit, try it again.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class ListStateStore {
public:
    enum class Outcome {
        Absent,     // no file and nothing unsaved
        Read,       // the unsaved copy, or a whole file
        Unreadable, // a file that exists but cannot be opened or read
        Corrupt,    // a file that was read but is no property list of a dictionary
    };
    struct Stored {
        Outcome outcome = Outcome::Absent;
        QVariantMap state; // empty unless read
        QString error;     // why it could not be read
    };

    Stored read(const QString &path) const;
    bool exists(const QString &path) const; // a file, or an unsaved copy

    // Writes the state (after the unsaved ones); false when it or any of them
    // is still unsaved, with the reason in error.
    bool write(const QString &path, const QVariantMap &state, QString *error = nullptr);
    // Keeps the state as unsaved without trying to write it.
    void keepUnsaved(const QString &path, const QVariantMap &state) { m_unsaved.insert(path, state); }
    // Removes the file and any unsaved copy.
    void remove(const QString &path);
    // Writes the unsaved copies; true when none is left.
    bool writeUnsaved(QString *error = nullptr);

    QStringList unsavedPaths() const { return m_unsaved.keys(); }
    QVariantMap unsavedState(const QString &path) const { return m_unsaved.value(path); }

private:
    QMap<QString, QVariantMap> m_unsaved; // by path
};
