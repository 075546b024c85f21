#include "upload/QueuedFileCheck.h"

#include "client/GenerallyAccessible.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QImageReader>
#include <QMimeDatabase>

#include <algorithm>
#include <memory>
#include <mutex>

namespace upload {

namespace {

// Whether the JPEG open in `file` has its end marker: at the very end (the
// common case, two bytes read), else after its last scan, found by walking
// its segments and scans (a file with a trailer after its end).
bool jpegIsWhole(QIODevice &file)
{
    const qint64 size = file.size();
    if (size < 4 || !file.seek(size - 2))
        return false;
    if (file.read(2) == QByteArray("\xFF\xD9", 2))
        return true;
    if (!file.seek(2))
        return false;
    QByteArray buffer;
    qsizetype at = 0;
    // The next byte, read in blocks; -1 at the end of the file.
    const auto next = [&]() -> int {
        if (at >= buffer.size()) {
            buffer = file.read(64 * 1024);
            at = 0;
            if (buffer.isEmpty())
                return -1;
        }
        return quint8(buffer.at(at++));
    };
    const auto skip = [&](qint64 bytes) {
        while (bytes > 0) {
            if (at >= buffer.size()) {
                buffer = file.read(64 * 1024);
                at = 0;
                if (buffer.isEmpty())
                    return false;
            }
            const qint64 here = std::min<qint64>(bytes, buffer.size() - at);
            at += here;
            bytes -= here;
        }
        return true;
    };
    bool inScan = false;
    for (;;) {
        int byte = next();
        if (byte < 0)
            return false;
        if (byte != 0xFF) {
            if (!inScan)
                return false; // not a marker where one belongs
            continue;
        }
        do
            byte = next();
        while (byte == 0xFF);
        if (byte < 0)
            return false;
        if (byte == 0xD9)
            return true;
        // Stuffed bytes and restart markers belong to the scan.
        if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7) || byte == 0x01)
            continue;
        const int high = next(), low = next();
        if (high < 0 || low < 0)
            return false;
        const int length = high << 8 | low;
        if (length < 2 || !skip(length - 2))
            return false;
        inScan = byte == 0xDA;
    }
}

// Whether the PNG open in `file` has its end chunk: at the very end, else
// found by walking its chunks.
bool pngIsWhole(QIODevice &file)
{
    static const QByteArray end("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    const qint64 size = file.size();
    if (size < 8 + 12 || !file.seek(size - 12))
        return false;
    if (file.read(12) == end)
        return true;
    qint64 at = 8;
    while (at + 12 <= size) {
        if (!file.seek(at))
            return false;
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return false;
        if (head.mid(4) == "IEND")
            return true;
        const qint64 length = qint64(quint8(head[0])) << 24 | quint8(head[1]) << 16 | quint8(head[2]) << 8
                            | quint8(head[3]);
        at += 12 + length;
    }
    return false;
}

// What the content of a movie says it is: a text (a key, a list of
// passwords) is no movie, whatever its name.
bool isText(QIODevice &content)
{
    if (!content.seek(0))
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForData(&content);
    return type.inherits(QStringLiteral("text/plain")) || type.name() == QLatin1String("text/plain");
}

// The image format a MIME type names (empty: none), asked of Qt's plugins
// once for each type in the process.
QByteArray imageFormatOf(const QString &mimeType)
{
    static std::mutex lock;
    static QHash<QString, QByteArray> formats;
    const std::lock_guard held(lock);
    auto format = formats.constFind(mimeType);
    if (format == formats.cend())
        format = formats.insert(mimeType, QImageReader::imageFormatsForMimeType(mimeType.toLatin1()).value(0));
    return *format;
}

} // namespace

bool PictureChecks::headerReads(QIODevice &content, const QString &mimeType)
{
    const QByteArray format = imageFormatOf(mimeType);
    if (!content.seek(0))
        return false;
    if (!format.isEmpty()) {
        QImageReader reader(&content, format);
        reader.setAutoDetectImageFormat(false);
        if (reader.canRead() && reader.size().isValid())
            return true;
        if (!content.seek(0))
            return false;
    }
    return QImageReader(&content).size().isValid();
}

bool PictureChecks::readsToItsEnd(QIODevice &content)
{
    // By what the content is, whatever the name says.
    if (!content.seek(0))
        return false;
    const QByteArray start = content.read(8);
    if (start.startsWith("\xFF\xD8"))
        return jpegIsWhole(content);
    if (start == QByteArray("\x89PNG\r\n\x1A\n", 8))
        return pngIsWhole(content);
    return true;
}

bool PictureChecks::isPictureAtAll(QIODevice &content)
{
    if (!content.seek(0))
        return false;
    if (!QImageReader::imageFormat(&content).isEmpty())
        return true;
    if (!content.seek(0))
        return false;
    return QMimeDatabase().mimeTypeForData(&content).name().startsWith(QLatin1String("image/"));
}

QueuedFileState stateOfRefusal(platform::files::Refusal refusal)
{
    switch (refusal) {
    case platform::files::Refusal::Missing: return QueuedFileState::Missing;
    case platform::files::Refusal::NotRegular: return QueuedFileState::NotAPicture;
    case platform::files::Refusal::TooLarge: return QueuedFileState::TooBig;
    case platform::files::Refusal::None:
    case platform::files::Refusal::Unreadable: break;
    }
    return QueuedFileState::NoAccess;
}

CheckedFile checkQueuedFile(const QString &path, const platform::files::FileIdentity &queued)
{
    CheckedFile checked;
    platform::files::OpenedFile opened = platform::files::openRegularFile(
        path, std::max(uploadfiles::stillByteLimit(), uploadfiles::movieByteLimit()), platform::files::Links::Follow);
    if (!opened) {
        checked.state = stateOfRefusal(opened.refusal);
        return checked;
    }
    checked.size = opened.size;
    checked.identity = platform::files::identityOfOpenedFile(opened.fd.get());
    // Read from the descriptor in large blocks: the checks below look at
    // its start several times and at its end, a small file read once.
    const std::unique_ptr<QIODevice> device = platform::files::deviceOfOpenedFile(opened.fd.get(), opened.size);
    QIODevice &content = *device;
    // By the name it was queued under and by what it holds now, as the
    // intake judged it.
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, &content);
    checked.kind = uploadfiles::kindOfMimeType(type);
    checked.state = QueuedFileState::Fine;
    if (!GenerallyAccessible::fileOfSuffixIsSupported(QFileInfo(path).suffix(), type.name())
        || (checked.kind != uploadfiles::Kind::Still && checked.kind != uploadfiles::Kind::Movie)) {
        checked.state = QueuedFileState::NotAPicture;
    } else if (uploadfiles::isSizeTooBig(checked.size, checked.kind)) {
        checked.state = QueuedFileState::TooBig;
    } else if (checked.kind == uploadfiles::Kind::Movie) {
        if (isText(content))
            checked.state = QueuedFileState::NotAPicture;
    } else if (!PictureChecks::headerReads(content, type.name())) {
        checked.state = PictureChecks::isPictureAtAll(content) ? QueuedFileState::Damaged : QueuedFileState::NotAPicture;
    } else if (!PictureChecks::readsToItsEnd(content)) {
        checked.state = QueuedFileState::Damaged;
    }
    // What reads as fine may still be another file than the one queued.
    if (checked.isFine() && queued.isKnown() && checked.identity != queued)
        checked.state = QueuedFileState::Replaced;
    // The device read by pread: the descriptor is still at its start.
    if (checked.isFine())
        checked.fd = std::move(opened.fd);
    return checked;
}

CheckedFile reopenCheckedFile(const QString &path, const platform::files::FileIdentity &checked, qint64 maxBytes,
                              platform::files::Links links)
{
    CheckedFile reopened;
    platform::files::OpenedFile opened = platform::files::openRegularFile(path, maxBytes, links);
    if (!opened) {
        reopened.state = stateOfRefusal(opened.refusal);
        return reopened;
    }
    reopened.size = opened.size;
    reopened.identity = platform::files::identityOfOpenedFile(opened.fd.get());
    if (!reopened.identity.isKnown() || reopened.identity != checked) {
        reopened.state = QueuedFileState::Replaced;
        return reopened;
    }
    reopened.state = QueuedFileState::Fine;
    reopened.fd = std::move(opened.fd);
    return reopened;
}

const char *notSentKey(QueuedFileState state)
{
    switch (state) {
    case QueuedFileState::Missing: return "UploadNotPreparedGone";
    case QueuedFileState::NotAPicture: return "UploadNotPreparedNotAPicture";
    case QueuedFileState::Damaged: return "UploadNotPreparedDamaged";
    case QueuedFileState::TooBig: return "UploadNotPreparedTooBig";
    case QueuedFileState::NoAccess: return "UploadNotPreparedNoAccess";
    case QueuedFileState::Replaced: return "UploadNotPreparedReplaced";
    case QueuedFileState::Fine: break;
    }
    return "";
}

const char *fileStateMark(QueuedFileState state)
{
    switch (state) {
    case QueuedFileState::Missing: return "UploadStateMissing";
    case QueuedFileState::NotAPicture: return "UploadStateNotAPicture";
    case QueuedFileState::Damaged: return "UploadStateDamaged";
    case QueuedFileState::TooBig: return "UploadStateTooBig";
    case QueuedFileState::NoAccess: return "UploadStateNoAccess";
    case QueuedFileState::Replaced: return "UploadStateReplaced";
    case QueuedFileState::Fine: break;
    }
    return "";
}

} // namespace upload
