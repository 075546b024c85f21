#pragma once
// What the export command hands over for each file: its title, comments,
// keywords and date, from the command line or else from the file's own
// metadata; and the private copies made for callers that delete the files
// they exported.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace exporter {

// The command line: glimmora-export [--title T] [--comments C] [--keyword K]...
// [--date ISO-8601] [--copy] [--wait SECONDS] FILE..., or --help (-h).
struct ExportOptions {
    std::optional<QString> title;
    std::optional<QString> comments;
    QStringList keywords; // given ones replace the file's own
    QDateTime date;       // invalid: the file's own
    bool copy = false;
    int waitSeconds = 300; // at most kLongestWaitSeconds
    QStringList files;
    bool help = false; // only the usage is wanted
};

// The longest wait for the program to come up: an hour.
inline constexpr int kLongestWaitSeconds = 3600;

// What the command does and takes, for --help and after a command line it
// cannot read.
QString usage();

// Null with a message for a command line that cannot be read.
std::optional<ExportOptions> parseArguments(const QStringList &arguments, QString *error);

// What a file says of itself; empty fields where it says nothing or cannot be read.
struct FileMetadata {
    QString description; // EXIF ImageDescription
    QString caption;     // IPTC Caption/Abstract
    QString objectName;  // IPTC Object Name
    QStringList keywords; // IPTC Keywords
    QDateTime taken;     // EXIF DateTimeOriginal, local time
};
FileMetadata readMetadata(const QString &path);

// The comments of a description and a caption: the description when the
// caption is empty or already in it, the caption when the description is
// empty, else both on two lines.
QString mergedComments(const QString &description, const QString &caption);

// One entry of the hand-off: "imageTitle", "imageComments", "imagePath",
// "imageKeywords" and, when known, "imageDate" (ISO 8601 with its offset).
// `path` is the file handed over; `source` the one the metadata is read from
// and named after (the same unless copied).
QVariantMap photoEntry(const QString &path, const QString &source, const ExportOptions &options);

// The folder that holds every export's copies (platform::folders::exportCopies()).
QString copiesFolder();

// A new private folder (mode 0700) for one export's copies, "export-XXXXXX",
// marked as not handed over yet (platform::folders::kUnsentExportMark, which
// the start-up sweep looks for); empty on failure.
QString makeExportFolder();
// The export's copies were handed over: the folder stays for the program.
void markExportSent(const QString &exportFolder);

// Copies `source` into the numbered subfolder `index` of the export's folder,
// keeping its name; the copy's path, or empty when it could not be copied.
QString copyIntoExport(const QString &exportFolder, int index, const QString &source);

} // namespace exporter
