#pragma once
// Unpacks a downloaded update archive into a folder of its own, through
// libarchive, on a worker thread; the delegate hears the progress and the
// outcome on the main thread.
//
// The kind is chosen by the file name's ending, case-sensitive, in this
// order: ".zip", ".tar", ".tar.gz" or ".tgz", ".tar.bz2" or ".tbz"; any
// other name has no unarchiver. Only folders, regular files, links that stay
// inside the folder and hard links to files already unpacked are written:
// no path leaves the folder, nothing is overwritten, no owner, ACL, extended
// attribute or file flag is applied, and modes keep only the permission bits
// the umask allows (never set-user or set-group). Any error of the reader or
// the writer, a cut-off stream, more than kMaxEntries entries or more than
// kMaxBytes of content fails the whole extraction.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class WorkerGroup;
}

namespace update {

enum class ArchiveKind { Zip, Tar, TarGzip, TarBzip2 };

class SUUnarchiver;

class SUUnarchiverDelegate {
public:
    virtual ~SUUnarchiverDelegate() = default;
    virtual void unarchiverExtractedLength(SUUnarchiver *, quint64 /*length*/) {}
    virtual void unarchiverDidFinish(SUUnarchiver *unarchiver) = 0;
    virtual void unarchiverDidFail(SUUnarchiver *unarchiver) = 0;
};

class SUUnarchiver : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kBlockSize = 32768;
    static constexpr int kMaxEntries = 20000;
    static constexpr qint64 kMaxBytes = qint64(1) << 30;

    struct Limits {
        int maxEntries = kMaxEntries;
        qint64 maxBytes = kMaxBytes;
    };
    // Tests lower the limits; {} restores them.
    static void setLimitsForTesting(Limits limits);
    static Limits limits();
    // Tests: the files libarchive is loaded from at the next extraction (one
    // that does not exist fails it); {} for the usual one.
    static void setLibraryFilesForTesting(QList<QByteArray> files);

    // The kind for an archive's file name; none when no unarchiver takes it.
    static std::optional<ArchiveKind> kindForPath(const QString &archivePath);
    // The unarchiver of `archivePath` writing into `destination` (an existing
    // folder); none when no kind takes the name.
    static std::unique_ptr<SUUnarchiver> unarchiverForPath(const QString &archivePath, const QString &destination);

    ~SUUnarchiver() override; // a running extraction is cancelled and waited for

    void setDelegate(SUUnarchiverDelegate *delegate) { m_delegate = delegate; }
    // Starts the work on a worker thread.
    void start();

    QString archivePath() const { return m_archivePath; }
    QString destination() const { return m_destination; }
    ArchiveKind kind() const { return m_kind; }

    // The extraction itself, on the calling thread: true when every entry was
    // written. `progress` hears the length of every block read (may be empty);
    // `cancelled` is polled between blocks (may be null). `error` gets the
    // reason of a failure.
    static bool extract(const QString &archivePath, ArchiveKind kind, const QString &destination,
                        const std::function<void(quint64)> &progress, const std::atomic<bool> *cancelled,
                        QString *error);

    // The reader's name for the log ("tar, gzip" and kin).
    static QString readerName(ArchiveKind kind);

private:
    SUUnarchiver(QString archivePath, ArchiveKind kind, QString destination);

    QString m_archivePath;
    ArchiveKind m_kind;
    QString m_destination;
    SUUnarchiverDelegate *m_delegate = nullptr;
    std::unique_ptr<platform::WorkerGroup> m_workers;
    std::shared_ptr<const char> m_alive = std::make_shared<const char>('\0');
};

} // namespace update
