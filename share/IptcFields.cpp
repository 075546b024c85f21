#include "share/IptcFields.h"

#include "client/metadata/Metadata.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace share {
namespace {

// "ESC % G": the IPTC mark of UTF-8 text (ISO 2022).
const char kUtf8Mark[] = "\x1b%G";

bool isBlank(const QString &text)
{
    for (const QChar c : text)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

QString fromIptc(const QByteArray &data)
{
    if (auto text = platform::decodeUtf8Strict(data))
        return *text;
    return QString::fromLatin1(data); // an older file without the UTF-8 mark
}

// The first value of a dataset, or "".
QString single(const metadata::IptcValues &iptc, const char *key)
{
    for (const auto &[name, values] : iptc)
        if (name == key && !values.isEmpty())
            return fromIptc(values.first());
    return QString();
}

QString merged(const QString &existing, const char *separator, const QString &addition)
{
    return isBlank(existing) ? existing + addition : existing + QLatin1String(separator) + addition;
}

bool isJpegName(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("jpg") || extension == QLatin1String("jpeg");
}

} // namespace

bool takesIptcFields(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return isJpegName(path) || extension == QLatin1String("tiff") || extension == QLatin1String("tif");
}

bool writeIptcFields(const QString &path, const IptcAdditions &additions, QString *error)
{
    // The new file is written beside the photo and renamed over it: the
    // photo itself is only read, and never left half written.
    const QFileInfo info(path);
    QTemporaryFile replacement(QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    replacement.setAutoRemove(true);
    if (!replacement.open()) {
        if (error)
            *error = QStringLiteral("cannot write beside %1").arg(path);
        return false;
    }
    // exiv2 writes a JPEG whole, into the replacement; it edits a TIFF where
    // it lies, so a TIFF is copied (by the kernel) and the copy edited.
    const bool editedInPlace = !isJpegName(path);
    if (editedInPlace) {
        const int original = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const bool copied = original >= 0 && platform::files::copyContents(original, replacement.handle());
        if (original >= 0)
            ::close(original);
        if (!copied) {
            if (error)
                *error = QStringLiteral("cannot copy %1").arg(path);
            return false;
        }
    }
    replacement.close();
    const QString source = editedInPlace ? replacement.fileName() : path;

    const auto change = [&additions](const metadata::IptcValues &file) {
        const auto field = [&file](const char *key, const char *separator, const QString &addition) {
            return std::pair{QByteArray(key),
                             QByteArrayList{merged(single(file, key), separator, addition).toUtf8()}};
        };
        metadata::IptcValues changed{field("Iptc.Application2.Caption", "\n\n", additions.description),
                                     field("Iptc.Application2.ObjectName", " - ", additions.title),
                                     field("Iptc.Application2.Copyright", ", ", additions.copyright)};
        // Keywords: the file's, converted like the other fields, then ours.
        QByteArrayList keywords;
        for (const auto &[key, values] : file)
            if (key == "Iptc.Application2.Keywords")
                for (const QByteArray &keyword : values)
                    keywords.append(fromIptc(keyword).toUtf8());
        for (const QString &tag : additions.tags)
            keywords.append(tag.toUtf8());
        keywords.append("flickr");
        changed.emplaceBack("Iptc.Application2.Keywords", keywords);
        changed.emplaceBack("Iptc.Envelope.CharacterSet", QByteArrayList{kUtf8Mark});
        return changed;
    };
    QString why;
    if (!metadata::rewriteIptc(source, replacement.fileName(), change, &why)) {
        if (error)
            *error = QStringLiteral("cannot write the IPTC fields of %1: %2").arg(path, why);
        return false;
    }
    replacement.setPermissions(QFile::permissions(path));
    if (std::rename(QFile::encodeName(replacement.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot replace %1").arg(path);
        return false;
    }
    replacement.setAutoRemove(false);
    return true;
}

} // namespace share
