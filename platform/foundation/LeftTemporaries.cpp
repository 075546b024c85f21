#include "platform/foundation/LeftTemporaries.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

// Export folders whose hand-off never happened, a day after they were made.
int removeUnsentExports()
{
    int removed = 0;
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const QDir copies(exportCopies());
    for (const QFileInfo &entry : copies.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isSymLink() || !isExportFolderName(entry.fileName())
            || !QFileInfo::exists(entry.filePath() + QLatin1Char('/') + QLatin1String(kUnsentExportMark))
            || entry.lastModified().toUTC() > dayAgo)
            continue;
        if (QDir(entry.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace

int removeLeftTemporaries()
{
    int removed = 0;
    const QDir downloadsFolder(downloads());
    // Regular files only, never through a link.
    for (const QFileInfo &entry : downloadsFolder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.isSymLink() || !entry.isFile() || !isOwnTemporaryName(entry.fileName()))
            continue;
        if (QFile::remove(entry.filePath()))
            ++removed;
    }
    removed += files::removeStaleTemporaries(pictureCache());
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
