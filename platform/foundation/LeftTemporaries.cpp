#include "platform/foundation/LeftTemporaries.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace platform::folders {

namespace {

bool isLowerHex(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// The names the program gives its own temporaries in the downloads folder: a
// download's "dl-" + 32 hexadecimal digits, with or without one extension of
// letters and digits, and an upload's "ul-" + 32 digits + ".upload". Checked
// by hand: this runs first thing at every start, where a pattern would be
// compiled first.
bool isOwnTemporaryName(QStringView name)
{
    constexpr qsizetype kDigits = 32;
    constexpr qsizetype kStem = 3 + kDigits;
    if (name.size() < kStem || !isLowerHex(name.sliced(3, kDigits)))
        return false;
    const QStringView rest = name.sliced(kStem);
    if (name.startsWith(u"ul-"))
        return rest == u".upload";
    if (!name.startsWith(u"dl-"))
        return false;
    return rest.isEmpty()
        || (rest.size() > 1 && rest.front() == u'.'
            && std::all_of(rest.begin() + 1, rest.end(), isAsciiLetterOrDigit));
}

// An export's folder: "export-" and the six characters mkdtemp chose.
bool isExportFolderName(QStringView name)
{
    return name.size() == 13 && name.startsWith(u"export-")
        && std::all_of(name.begin() + 7, name.end(), isAsciiLetterOrDigit);
}

// The export folders in `root` that still hold kUnsentExportMark (`unsent`)
// or no longer do, last changed before `before`; never through a link.
QFileInfoList exportFolders(const QString &root, bool unsent, const QDateTime &before)
{
    QFileInfoList found;
    for (const QFileInfo &entry : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isSymLink() || !isExportFolderName(entry.fileName())
            || QFileInfo::exists(entry.filePath() + QLatin1Char('/') + QLatin1String(kUnsentExportMark)) != unsent
            || entry.lastModified().toUTC() > before)
            continue;
        found.append(entry);
    }
    return found;
}

// Export folders whose hand-off never happened, a day after they were made.
int removeUnsentExports()
{
    int removed = 0;
    for (const QFileInfo &entry : exportFolders(exportCopies(), true, QDateTime::currentDateTimeUtc().addDays(-1)))
        if (QDir(entry.filePath()).removeRecursively())
            ++removed;
    return removed;
}

// Removes the entry, a folder with what it holds; never through a link.
bool removeEntry(const QFileInfo &entry)
{
    if (entry.isDir() && !entry.isSymLink())
        return QDir(entry.filePath()).removeRecursively();
    return QFile::remove(entry.filePath());
}

// A partial file saved for the user: ".glimmora-" + 32 hexadecimal digits +
// ".part", hidden in the folder it is saved to.
// The notes name a few folders; a file larger than this is none of ours.
constexpr qint64 kMaxNotesBytes = 64 * 1024 * 1024;
constexpr QStringView kPartialPrefix = u".glimmora-";
constexpr QStringView kPartialSuffix = u".part";
constexpr qsizetype kPartialDigits = 32;

bool isPartialFileName(QStringView name)
{
    return name.size() == kPartialPrefix.size() + kPartialDigits + kPartialSuffix.size()
        && name.startsWith(kPartialPrefix) && name.endsWith(kPartialSuffix)
        && isLowerHex(name.sliced(kPartialPrefix.size(), kPartialDigits));
}

QString notesPath()
{
    return applicationSupport() + QStringLiteral("/partialFileFolders.plist");
}

// The folders noted in this run, and the lock over them and the notes file.
std::mutex &notesMutex()
{
    static std::mutex mutex;
    return mutex;
}

QSet<QString> &notedThisRun()
{
    static QSet<QString> folders;
    return folders;
}

QStringList readNotes()
{
    const std::optional<QVariant> notes = plist::readFile(notesPath(), nullptr, kMaxNotesBytes);
    return notes ? notes->toStringList() : QStringList();
}

} // namespace

void noteFolderOfPartialFiles(const QString &folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    std::lock_guard lock(notesMutex());
    if (notedThisRun().contains(clean))
        return;
    QStringList notes = readNotes();
    if (!notes.contains(clean)) {
        notes.append(clean);
        QString error;
        QVariantList list;
        for (const QString &noted : notes)
            list.append(noted);
        if (!ensurePrivateFolder(applicationSupport()) || !plist::writeFile(notesPath(), list, 0600, &error)) {
            log(QStringLiteral("cannot note %1 for the start-up sweep: %2").arg(clean, error));
            return;
        }
    }
    notedThisRun().insert(clean);
}

int createPartialFile(const QString &folder, QString *path)
{
    noteFolderOfPartialFiles(folder);
    QString made;
    const int fd = openNewRandomFile(folder, kPartialPrefix.toString(), kPartialSuffix.toString(), &made);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX) != 0) {
        ::unlink(QFile::encodeName(made).constData());
        ::close(fd);
        return -1;
    }
    if (path)
        *path = made;
    return fd;
}

int removeUnneededExportCopies(const std::function<std::optional<QStringList>()> &needed)
{
    const QString root = QFileInfo(exportCopies()).canonicalFilePath();
    if (root.isEmpty())
        return 0;
    // Removing the mark at the hand-off dated the folder; nothing the
    // program does with the copies dates it again.
    const QFileInfoList exports =
        exportFolders(root, false, QDateTime::currentDateTimeUtc().addSecs(-kHandOffGraceSeconds));
    if (exports.isEmpty())
        return 0;
    const std::optional<QStringList> named = needed();
    if (!named)
        return 0;
    QStringList neededHere;
    for (const QString &path : *named) {
        const QString canonical = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
        if (canonical.startsWith(root + QLatin1Char('/')))
            neededHere.append(canonical);
    }
    const auto isNeeded = [&neededHere](const QString &path) {
        return std::any_of(neededHere.cbegin(), neededHere.cend(), [&path](const QString &file) {
            return file == path || file.startsWith(path + QLatin1Char('/'));
        });
    };
    int removed = 0;
    for (const QFileInfo &exportFolder : exports) {
        const QFileInfoList numbered =
            QDir(exportFolder.filePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo &slot : numbered) {
            if (slot.isSymLink())
                continue;
            const QFileInfoList copies = QDir(slot.filePath())
                                             .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                            | QDir::System);
            for (const QFileInfo &copy : copies)
                if (!isNeeded(copy.filePath()) && removeEntry(copy))
                    ++removed;
        }
        // The numbered folders stay while one copy does, so that the export
        // keeps the date of its hand-off.
        if (!isNeeded(exportFolder.filePath()))
            QDir(exportFolder.filePath()).removeRecursively();
    }
    if (removed > 0)
        log(QStringLiteral("removed %1 exported copies that the upload list no longer needs").arg(removed));
    return removed;
}

int removeLeftTemporaries()
{
    // Regular files only, never through a link, and none that a running
    // instance holds (its downloads and upload spools are locked while in use).
    int removed = files::removeStaleTemporaries(downloads(), isOwnTemporaryName);
    removed += files::removeStaleTemporaries(pictureCache());
    {
        std::lock_guard lock(notesMutex());
        for (const QString &folder : readNotes())
            removed += files::removeStaleTemporaries(folder, isPartialFileName);
        QFile::remove(notesPath());
        notedThisRun().clear();
    }
    for (const char *spool : {"uploadFile", "uploadFile.part"}) {
        const QString path = applicationSupport() + QLatin1Char('/') + QLatin1String(spool);
        const QFileInfo entry(path);
        if ((entry.isFile() || entry.isSymLink()) && QFile::remove(path))
            ++removed;
    }
    removed += removeUnsentExports();
    if (removed > 0)
        log(QStringLiteral("removed %1 temporary files left by an earlier run").arg(removed));
    return removed;
}

} // namespace platform::folders
