/*
 * Turns command-line arguments into export options, and each picture or movie into a map of title,
 * comments, path, keywords and date. Options parsed first flow into photoEntry, which reads the
 * file's own metadata and lets values given on the command line win over it. For private copies,
 * makeExportFolder has to come first, since copyIntoExport creates only a numbered subfolder
 * inside an existing folder. An unsent mark lies in that folder from its creation until
 * markExportSent removes it. Failures come back as an empty string or an empty optional, not as
 * exceptions.
 */
#include "plugins/ExportFiles.h"

#include "client/metadata/Metadata.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/LeftTemporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace exporter {
namespace {

// EXIF's "YYYY:MM:DD HH:MM:SS", in local time.
QDateTime exifDate(const QString &text)
{
    QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    // Setting the zone keeps the clock reading and only says where it holds. Text that does not
    // parse stays invalid, and photoEntry then leaves the date out.
    if (date.isValid())
        date.setTimeZone(QTimeZone::systemTimeZone());
    return date;
}

} // namespace

QString usage()
{
    return QStringLiteral(
        "usage: glimmora-export [--title T] [--comments C] [--keyword K]... [--date ISO-8601] [--copy]\n"
        "                       [--wait SECONDS] FILE...\n"
        "Puts pictures and movies on Glimmora's upload list, starting Glimmora first when it is not\n"
        "running.\n"
        "  --title T         the title of every file (else its own, or its name)\n"
        "  --comments C      the description of every file (else its own)\n"
        "  --keyword K       a tag; given ones replace the file's own keywords\n"
        "  --date ISO-8601   the date taken (else the file's own)\n"
        "  --copy            hand over private copies, for files that go once this command ends\n"
        "  --wait SECONDS    how long to wait for Glimmora to come up (300, at most %1)\n"
        "  --help, -h        this text\n")
        .arg(kLongestWaitSeconds);
}

// Walks the arguments once, stopping at the first error or request for help. The error pointer may
// be null; it is written only on failure.
std::optional<ExportOptions> parseArguments(const QStringList &arguments, QString *error)
{
    ExportOptions options;
    const auto fail = [error](const QString &message) -> std::optional<ExportOptions> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    bool filesOnly = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!filesOnly && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            // A fresh object drops whatever was parsed before, and returning here skips the check
            // for files, so help works without any.
            ExportOptions help;
            help.help = true;
            return help;
        }
        // Only a double dash starts an option: "-x" counts as a file name. After a bare "--" even
        // "--copy" is one.
        if (filesOnly || !argument.startsWith(QLatin1String("--"))) {
            options.files.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            filesOnly = true;
            continue;
        }
        if (argument == QLatin1String("--copy")) {
            options.copy = true;
            continue;
        }
        // Options without a value have to be handled above this point, because everything from
        // here on consumes the next argument, whatever it looks like: "--title --copy" sets the
        // title to "--copy".
        if (i + 1 >= arguments.size())
            return fail(QStringLiteral("%1 needs a value").arg(argument));
        const QString value = arguments.at(++i);
        if (argument == QLatin1String("--title")) {
            options.title = value;
        } else if (argument == QLatin1String("--comments")) {
            options.comments = value;
        } else if (argument == QLatin1String("--keyword")) {
            options.keywords.append(value);
        } else if (argument == QLatin1String("--date")) {
            options.date = QDateTime::fromString(value, Qt::ISODate);
            if (!options.date.isValid())
                return fail(QStringLiteral("--date needs an ISO 8601 date: %1").arg(value));
        } else if (argument == QLatin1String("--wait")) {
            bool ok = false;
            options.waitSeconds = value.toInt(&ok);
            if (!ok || options.waitSeconds < 0)
                return fail(QStringLiteral("--wait needs a whole number of seconds: %1").arg(value));
            if (options.waitSeconds > kLongestWaitSeconds)
                return fail(QStringLiteral("--wait takes at most %1 seconds (an hour): %2").arg(kLongestWaitSeconds).arg(value));
        } else {
            return fail(QStringLiteral("unknown option %1").arg(argument));
        }
    }
    if (options.files.isEmpty())
        return fail(QStringLiteral("no files given"));
    return options;
}

FileMetadata readMetadata(const QString &path)
{
    // Empty for a file exiv2 cannot read (a movie) or whose metadata is unreadable.
    const QVariantMap properties = metadata::readImageProperties(path);
    const QVariantMap tiff = properties.value(QStringLiteral("{TIFF}")).toMap();
    const QVariantMap exif = properties.value(QStringLiteral("{Exif}")).toMap();
    const QVariantMap iptc = properties.value(QStringLiteral("{IPTC}")).toMap();
    FileMetadata metadata;
    metadata.description = tiff.value(QStringLiteral("ImageDescription")).toString().trimmed();
    if (exif.contains(QStringLiteral("DateTimeOriginal")))
        metadata.taken = exifDate(exif.value(QStringLiteral("DateTimeOriginal")).toString().trimmed());
    metadata.caption = iptc.value(QStringLiteral("Caption/Abstract")).toString().trimmed();
    metadata.objectName = iptc.value(QStringLiteral("ObjectName")).toString().trimmed();
    // Keywords that are blank after trimming are dropped, so a list of blanks counts as no
    // keywords.
    for (const QString &keyword : iptc.value(QStringLiteral("Keywords")).toStringList())
        if (const QString trimmed = keyword.trimmed(); !trimmed.isEmpty())
            metadata.keywords.append(trimmed);
    return metadata;
}

// Joins the two texts unless the description already holds the caption. "Beach at noon" with
// caption "Beach" stays as it is, while "Beach" with caption "Beach at noon" becomes two lines.
QString mergedComments(const QString &description, const QString &caption)
{
    if (caption.isEmpty() || description.contains(caption))
        return description;
    if (description.isEmpty())
        return caption;
    return description + QLatin1Char('\n') + caption;
}

// Metadata and the fallback title come from source, while path is only passed on in the entry, so
// the two may differ when a copy is handed over.
QVariantMap photoEntry(const QString &path, const QString &source, const ExportOptions &options)
{
    const FileMetadata metadata = readMetadata(source);
    QString title = options.title.value_or(metadata.objectName);
    // Reached also when an empty title was given explicitly: that falls back to the file name, not
    // to the object name. "a.b.jpg" gives "a.b".
    if (title.isEmpty())
        title = QFileInfo(source).completeBaseName();
    QVariantMap entry{
        {QStringLiteral("imageTitle"), title},
        {QStringLiteral("imageComments"),
         options.comments.value_or(mergedComments(metadata.description, metadata.caption))},
        {QStringLiteral("imagePath"), path},
        {QStringLiteral("imageKeywords"), options.keywords.isEmpty() ? metadata.keywords : options.keywords},
    };
    const QDateTime date = options.date.isValid() ? options.date : metadata.taken;
    // A local time would be written without its offset, so it is first turned into one with a
    // fixed offset: noon in a zone two hours ahead of UTC ends in "+02:00".
    if (date.isValid())
        entry.insert(QStringLiteral("imageDate"), date.toOffsetFromUtc(date.offsetFromUtc()).toString(Qt::ISODate));
    return entry;
}

QString copiesFolder()
{
    return platform::folders::exportCopies();
}

QString makeExportFolder()
{
    const QString base = copiesFolder();
    if (!platform::folders::ensureFolder(base))
        return QString();
    // A modifiable byte array is needed, as mkdtemp replaces the six X characters in place; the
    // folder's real name is read back from it below.
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/export-XXXXXX"));
    if (!::mkdtemp(pattern.data())) // mode 0700
        return QString();
    const QString folder = QFile::decodeName(pattern);
    QFile mark(folder + QLatin1Char('/') + QLatin1String(platform::folders::kUnsentExportMark));
    // Opening for writing creates the mark. Without it the folder is removed again, so no folder
    // is returned unmarked.
    if (!mark.open(QIODevice::WriteOnly)) {
        QDir(folder).removeRecursively();
        return QString();
    }
    return folder;
}

// Removes only the mark; the folder and its copies stay.
void markExportSent(const QString &exportFolder)
{
    QFile::remove(exportFolder + QLatin1Char('/') + QLatin1String(platform::folders::kUnsentExportMark));
}

// Each source needs its own index: the numbered subfolder lets two files called "1.jpg" from
// different places keep their names, and QFile::copy does not overwrite an existing file.
QString copyIntoExport(const QString &exportFolder, int index, const QString &source)
{
    const QString folder = exportFolder + QLatin1Char('/') + QString::number(index);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    const QString destination = folder + QLatin1Char('/') + QFileInfo(source).fileName();
    if (!QFile::copy(source, destination)) {
        QFile::remove(destination);
        return QString();
    }
    return destination;
}

} // namespace exporter
