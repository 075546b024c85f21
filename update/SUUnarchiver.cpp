/*
 * Unpacks zip and tar archives into an existing folder through libarchive, refusing entries that
 * would land or point outside it and archives that pass the entry or byte limits. start() runs
 * extract() on a worker and posts progress and the outcome to the delegate on the main thread.
 * extract() itself blocks: it takes a copy of the limits, then runs extractHere() on a thread of
 * its own whose working folder is the destination. There libarchive pulls blocks through
 * readBlock(), and each entry is checked and stripped before the disk writer sees it. The first
 * failure ends the extraction, and what was unpacked by then stays in the destination.
 */
#include "update/SUUnarchiver.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/OnDemandLibrary.h"
#include "platform/foundation/Workers.h"
#include "update/SULog.h"
#include "update/SUPathRules.h"

#include <QFile>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace update {
namespace {

// libarchive, loaded by the first extraction rather than with the program
// (with the compression and XML libraries it brings). A library that cannot be
// loaded fails every extraction.
#define GLIMMORA_ARCHIVE_FUNCTIONS(F) \
    F(archive_entry_acl_clear) \
    F(archive_entry_filetype) \
    F(archive_entry_hardlink) \
    F(archive_entry_pathname) \
    F(archive_entry_perm) \
    F(archive_entry_set_fflags) \
    F(archive_entry_set_perm) \
    F(archive_entry_size) \
    F(archive_entry_size_is_set) \
    F(archive_entry_symlink) \
    F(archive_entry_xattr_clear) \
    F(archive_error_string) \
    F(archive_read_close) \
    F(archive_read_data_block) \
    F(archive_read_free) \
    F(archive_read_new) \
    F(archive_read_next_header) \
    F(archive_read_open1) \
    F(archive_read_set_callback_data) \
    F(archive_read_set_read_callback) \
    F(archive_read_set_seek_callback) \
    F(archive_read_support_filter_bzip2) \
    F(archive_read_support_filter_gzip) \
    F(archive_read_support_format_tar) \
    F(archive_read_support_format_zip) \
    F(archive_set_error) \
    F(archive_write_close) \
    F(archive_write_data_block) \
    F(archive_write_disk_new) \
    F(archive_write_disk_set_options) \
    F(archive_write_finish_entry) \
    F(archive_write_free) \
    F(archive_write_header)
// The function list above is expanded twice, once for the pointers and once for binding them, so a
// libarchive function needs one new line there before it can be called through this table.
struct ArchiveLibrary : platform::OnDemandTable {
    static constexpr const char *kName = "libarchive";
    static constexpr const char *kFiles[] = {"libarchive.so.13"};

    GLIMMORA_ARCHIVE_FUNCTIONS(GLIMMORA_ON_DEMAND_POINTER)

    QString bind(platform::LibrarySymbols &symbols)
    {
        GLIMMORA_ARCHIVE_FUNCTIONS(GLIMMORA_ON_DEMAND_BIND)
        return symbols.failure();
    }
};

// Guards currentLimits. An extraction works on the copy it took at its start, so a later change
// does not reach it.
std::mutex limitsMutex;
SUUnarchiver::Limits currentLimits;

// The archive read in blocks of kBlockSize from an open file, each block's
// length told to the progress callback.
struct Source {
    // The callbacks are plain functions that get only this struct, so the library table they
    // report errors through travels in it.
    const ArchiveLibrary *lib = nullptr;
    int fd = -1;
    // One buffer reused by every read: what libarchive was handed is overwritten by the next
    // block.
    QByteArray block;
    const std::function<void(quint64)> *progress = nullptr;
    // May be null, and then the extraction cannot be cancelled.
    const std::atomic<bool> *cancelled = nullptr;
};

// libarchive's read callback: a positive result is the number of bytes at *buffer, 0 is the end of
// the archive and -1 an error. Cancellation is looked at here, once per block, so it takes effect
// at libarchive's next read and comes out of extractHere() as an ordinary failure with the reason
// "cancelled".
la_ssize_t readBlock(struct archive *a, void *data, const void **buffer)
{
    auto *source = static_cast<Source *>(data);
    if (source->cancelled && source->cancelled->load()) {
        source->lib->archive_set_error(a, ECANCELED, "cancelled");
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(source->fd, source->block.data(), size_t(source->block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            source->lib->archive_set_error(a, errno, "the archive cannot be read");
            return -1;
        }
        *buffer = source->block.constData();
        // The length counts bytes of the archive file, not unpacked content. A zip is read with
        // seeks, so the same bytes may be reported twice and the sum can pass the file's size.
        if (n > 0 && source->progress && *source->progress)
            (*source->progress)(quint64(n));
        return la_ssize_t(n);
    }
}

// libarchive's seek callback. It moves the same descriptor readBlock() reads from, so the next
// block comes from the new position, which is also the result.
la_int64_t seekSource(struct archive *, void *data, la_int64_t offset, int whence)
{
    auto *source = static_cast<Source *>(data);
    const off_t at = ::lseek(source->fd, off_t(offset), whence);
    return at < 0 ? ARCHIVE_FATAL : la_int64_t(at);
}

// The deleters carry the table because the free functions exist only as pointers loaded at run
// time.
struct ReadFree {
    const ArchiveLibrary *lib;
    void operator()(struct archive *a) const { lib->archive_read_free(a); }
};
struct WriteFree {
    const ArchiveLibrary *lib;
    void operator()(struct archive *a) const { lib->archive_write_free(a); }
};

// libarchive may have no text for an error; the fallback then keeps the reason from being empty.
QString archiveError(const ArchiveLibrary &lib, struct archive *a, const char *fallback)
{
    const char *text = a ? lib.archive_error_string(a) : nullptr;
    return QString::fromUtf8(text ? text : fallback);
}

// The work of extract(), on a thread whose working folder is its own: the
// disk writer takes paths relative to the working folder (absolute ones
// are refused), and no other thread may see that folder change.
bool extractHere(const QString &archivePath, ArchiveKind kind, const std::function<void(quint64)> &progress,
                 const std::atomic<bool> *cancelled, const SUUnarchiver::Limits limits, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const ArchiveLibrary &lib = platform::onDemandLibrary<ArchiveLibrary>();
    if (!lib.usable())
        return fail(lib.failure);
    Source source;
    source.lib = &lib;
    // Opened after the working folder has changed to the destination, so a relative archive path
    // would be looked up there: callers pass an absolute one.
    source.fd = ::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0)
        return fail(QStringLiteral("the archive cannot be opened"));
    source.block = QByteArray(qsizetype(SUUnarchiver::kBlockSize), Qt::Uninitialized);
    source.progress = &progress;
    source.cancelled = cancelled;
    // Declared before the reader, so it is destroyed after it: the descriptor and the source stay
    // valid until libarchive has let go of them.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{source.fd};

    std::unique_ptr<struct archive, ReadFree> reader(lib.archive_read_new(), ReadFree{&lib});
    std::unique_ptr<struct archive, WriteFree> writer(lib.archive_write_disk_new(), WriteFree{&lib});
    if (!reader || !writer)
        return fail(QStringLiteral("out of memory"));
    // Only the format and filter of the given kind are enabled, so the content is not guessed:
    // gzip data under a plain .tar name fails to open instead of being unpacked.
    if (kind == ArchiveKind::Zip) {
        lib.archive_read_support_format_zip(reader.get());
    } else {
        lib.archive_read_support_format_tar(reader.get());
        if (kind == ArchiveKind::TarGzip)
            lib.archive_read_support_filter_gzip(reader.get());
        else if (kind == ArchiveKind::TarBzip2)
            lib.archive_read_support_filter_bzip2(reader.get());
    }
    lib.archive_read_set_read_callback(reader.get(), readBlock);
    // A zip keeps its directory at the end of the file, which takes seeking to read first; a tar
    // is read from front to back.
    if (kind == ArchiveKind::Zip)
        lib.archive_read_set_seek_callback(reader.get(), seekSource);
    lib.archive_read_set_callback_data(reader.get(), &source);
    if (lib.archive_read_open1(reader.get()) != ARCHIVE_OK)
        return fail(archiveError(lib, reader.get(), "not an archive of its kind"));

    // A second barrier behind the checks in the loop: the writer itself refuses "..", absolute
    // paths and writing through a symbolic link, and does not overwrite files that exist.
    lib.archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                         | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS
                                                         | ARCHIVE_EXTRACT_NO_OVERWRITE);
    const mode_t mask = platform::files::currentUmask();

    QSet<QString> writtenFiles; // regular files unpacked so far: what a hard link may name
    int entries = 0;
    qint64 bytes = 0;
    for (;;) {
        struct archive_entry *entry = nullptr;
        const int status = lib.archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings count as failures too, since only ARCHIVE_OK goes on.
        if (status != ARCHIVE_OK)
            return fail(archiveError(lib, reader.get(), "the archive cannot be read"));
        // Folders and links count as well as files. With a limit of 2 the third header fails
        // before anything of it is written.
        if (++entries > limits.maxEntries)
            return fail(QStringLiteral("more than %1 entries").arg(limits.maxEntries));

        const char *rawPath = lib.archive_entry_pathname(entry);
        const QString path = rawPath ? QString::fromUtf8(rawPath) : QString();
        if (!isPlainRelativePath(path))
            return fail(QStringLiteral("an entry outside the folder: %1").arg(path));
        const char *rawHardlink = lib.archive_entry_hardlink(entry);
        const mode_t type = lib.archive_entry_filetype(entry);
        if (rawHardlink) {
            QString target = QString::fromUtf8(rawHardlink);
            // Without its trailing slash the target can match a name in writtenFiles: "a/b/" is
            // looked up as "a/b".
            if (target.endsWith(u'/'))
                target.chop(1);
            // Only regular files unpacked earlier qualify. Links and folders are never put in the
            // set, so after the file "a" and a hard link "b" to it, a hard link to "b" is refused.
            if (!isPlainRelativePath(target) || !writtenFiles.contains(target))
                return fail(QStringLiteral("a hard link to what the archive has not unpacked: %1").arg(path));
        } else if (type == AE_IFLNK) {
            const char *rawTarget = lib.archive_entry_symlink(entry);
            // The entry's own path is needed because a relative target counts from the link's
            // folder: "../c" stays inside for the link "a/b" but leaves the folder for the link
            // "b".
            if (!rawTarget || !linkTargetStaysInside(path, QString::fromUtf8(rawTarget)))
                return fail(QStringLiteral("a link leaving the folder: %1").arg(path));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail(QStringLiteral("neither file, folder nor link: %1").arg(path));
        }
        // Refuses on the declared size before writing. Subtracting cannot overflow, as bytes never
        // passes maxBytes here: with a limit of 100 and 60 used, a declared 41 is more than the 40
        // left. An entry may declare no size, so the data loop counts again.
        if (lib.archive_entry_size_is_set(entry) && lib.archive_entry_size(entry) > limits.maxBytes - bytes)
            return fail(QStringLiteral("more than %1 bytes of content").arg(limits.maxBytes));

        // Permissions only, under the umask; a folder stays open to its owner.
        mode_t perm = lib.archive_entry_perm(entry) & 0777 & ~mask;
        // With a umask of 022, a file recorded as 04755 gets 0755 and one as 0666 gets 0644; a
        // folder recorded as 0555 gets 0755, so its owner can still add to it and remove from it.
        if (type == AE_IFDIR)
            perm |= 0700;
        lib.archive_entry_set_perm(entry, perm);
        lib.archive_entry_acl_clear(entry);
        lib.archive_entry_xattr_clear(entry);
        lib.archive_entry_set_fflags(entry, 0, 0);

        // Creates the entry on disk, so every check and change of the entry has to come before it.
        if (lib.archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return fail(archiveError(lib, writer.get(), "an entry cannot be written"));
        if (!rawHardlink && type == AE_IFREG) {
            const void *buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = lib.archive_read_data_block(reader.get(), &buffer, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    return fail(archiveError(lib, reader.get(), "the archive cannot be read"));
                // Counts the bytes actually unpacked, whatever the header declared, and before the
                // block is written, so the block that passes the limit never reaches the disk.
                bytes += qint64(size);
                if (bytes > limits.maxBytes)
                    return fail(QStringLiteral("more than %1 bytes of content").arg(limits.maxBytes));
                if (lib.archive_write_data_block(writer.get(), buffer, size, offset) != ARCHIVE_OK)
                    return fail(archiveError(lib, writer.get(), "an entry cannot be written"));
            }
            writtenFiles.insert(path);
        }
        if (lib.archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return fail(archiveError(lib, writer.get(), "an entry cannot be finished"));
    }
    // The writer puts off some work on folders, such as final permissions, until it is closed, so
    // success is known only after this.
    if (lib.archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail(archiveError(lib, writer.get(), "the folder cannot be finished"));
    if (lib.archive_read_close(reader.get()) != ARCHIVE_OK)
        return fail(archiveError(lib, reader.get(), "the archive cannot be closed"));
    return true;
}

} // namespace

void SUUnarchiver::setLimitsForTesting(Limits limits)
{
    std::lock_guard lock(limitsMutex);
    currentLimits = limits;
}

void SUUnarchiver::setLibraryFilesForTesting(QList<QByteArray> files)
{
    platform::setOnDemandLibraryFilesForTesting<ArchiveLibrary>(std::move(files));
}

SUUnarchiver::Limits SUUnarchiver::limits()
{
    std::lock_guard lock(limitsMutex);
    return currentLimits;
}

// Goes by the ending of the last path component alone, without opening the file. Case counts:
// "app.tar.gz" is TarGzip, "app.ZIP" has no kind. No ending in the table is the tail of another,
// so their order does not matter.
std::optional<ArchiveKind> SUUnarchiver::kindForPath(const QString &archivePath)
{
    const QString name = archivePath.section(u'/', -1);
    static const std::pair<const char *, ArchiveKind> endings[] = {
        {".zip", ArchiveKind::Zip},          {".tar", ArchiveKind::Tar},           {".tar.gz", ArchiveKind::TarGzip},
        {".tgz", ArchiveKind::TarGzip},      {".tar.bz2", ArchiveKind::TarBzip2}, {".tbz", ArchiveKind::TarBzip2},
    };
    for (const auto &[ending, kind] : endings) {
        if (name.endsWith(QLatin1String(ending), Qt::CaseSensitive))
            return kind;
    }
    return std::nullopt;
}

QString SUUnarchiver::readerName(ArchiveKind kind)
{
    switch (kind) {
    case ArchiveKind::Zip:
        return QStringLiteral("libarchive zip");
    case ArchiveKind::Tar:
        return QStringLiteral("libarchive tar");
    case ArchiveKind::TarGzip:
        return QStringLiteral("libarchive tar, gzip");
    case ArchiveKind::TarBzip2:
        return QStringLiteral("libarchive tar, bzip2");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

// Null when the name has no known ending. Nothing is opened yet, so a missing or damaged archive
// shows only when it is extracted.
std::unique_ptr<SUUnarchiver> SUUnarchiver::unarchiverForPath(const QString &archivePath, const QString &destination)
{
    const auto kind = kindForPath(archivePath);
    if (!kind)
        return nullptr;
    return std::unique_ptr<SUUnarchiver>(new SUUnarchiver(archivePath, *kind, destination));
}

SUUnarchiver::SUUnarchiver(QString archivePath, ArchiveKind kind, QString destination)
    : m_archivePath(std::move(archivePath))
    , m_kind(kind)
    , m_destination(std::move(destination))
    , m_workers(std::make_unique<platform::WorkerGroup>())
{
}

// The order matters: once m_alive is gone, the weak pointers given to runOnMain() have expired, so
// what a worker still posts while it winds down comes with a dead one. Waiting for the workers
// then keeps this object in place until none of them uses it.
SUUnarchiver::~SUUnarchiver()
{
    m_alive.reset();
    m_workers.reset(); // cancels and waits
}

// Blocks until the extraction has ended; progress is called on the inner thread, not the caller's.
// The destination must exist already, and error is written only on failure.
bool SUUnarchiver::extract(const QString &archivePath, ArchiveKind kind, const QString &destination,
                           const std::function<void(quint64)> &progress, const std::atomic<bool> *cancelled,
                           QString *error)
{
    const Limits bounds = limits();
    bool ok = false;
    QString reason;
    // A fresh thread, because giving up the shared working folder cannot be confined to one task
    // on a reused thread. If unshare() fails, chdir() is not tried, as it would move the whole
    // process.
    std::thread worker([&] {
        // This thread's working folder becomes its own before it moves.
        if (::unshare(CLONE_FS) != 0 || ::chdir(QFile::encodeName(destination).constData()) != 0) {
            reason = QStringLiteral("cannot enter %1").arg(destination);
            return;
        }
        ok = extractHere(archivePath, kind, progress, cancelled, bounds, &reason);
    });
    // The lambda holds references to this function's locals, so they must not go before the thread
    // ends; after the join, ok and reason can be read without a lock.
    worker.join();
    if (!ok && error)
        *error = reason;
    return ok;
}

void SUUnarchiver::start()
{
    SULog(QStringLiteral("Extracting %1 using '%2'").arg(m_archivePath, readerName(m_kind)));
    std::weak_ptr<const char> alive = m_alive;
    const platform::CancelFlag cancelled = m_workers->cancelFlag();
    // Copies for the worker, which then reads no member of this object off the main thread.
    const QString archivePath = m_archivePath;
    const QString destination = m_destination;
    const ArchiveKind kind = m_kind;
    m_workers->start([this, alive, cancelled, archivePath, destination, kind] {
        // Runs on the extraction thread and only posts; m_delegate is looked at on the main
        // thread, when the post is delivered.
        const std::function<void(quint64)> progress = [this, alive](quint64 length) {
            platform::runOnMain(alive, [this, length] {
                if (m_delegate)
                    m_delegate->unarchiverExtractedLength(this, length);
            });
        };
        QString reason;
        // The lambda's own copy of the flag keeps it alive while extract() uses the bare pointer.
        const bool ok = extract(archivePath, kind, destination, progress, cancelled.get(), &reason);
        platform::runOnMain(alive, [this, ok, reason] {
            if (!ok)
                SULog(QStringLiteral("Extraction of %1 failed: %2").arg(m_archivePath, reason));
            if (!m_delegate)
                return;
            if (ok)
                m_delegate->unarchiverDidFinish(this);
            else
                m_delegate->unarchiverDidFail(this);
        });
    });
}

} // namespace update
