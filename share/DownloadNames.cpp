#include "share/DownloadNames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace share {
namespace {

// The value of a Content-Disposition parameter ("filename"), its quotes and
// backslash escapes taken off; RFC 5987's "filename*" (UTF-8 only) first.
QString dispositionFileName(const QByteArray &header)
{
    QString plain;
    QString extended;
    const QList<QByteArray> parts = header.split(';');
    for (const QByteArray &raw : parts) {
        const QByteArray part = raw.trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = part.left(eq).trimmed().toLower();
        QByteArray value = part.mid(eq + 1).trimmed();
        if (key == "filename*") {
            const qsizetype quote = value.indexOf("''");
            if (quote > 0 && value.left(quote).toLower() == "utf-8")
                extended = QString::fromUtf8(QByteArray::fromPercentEncoding(value.mid(quote + 2)));
        } else if (key == "filename") {
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                QByteArray unquoted;
                for (qsizetype i = 1; i + 1 < value.size(); ++i) {
                    if (value[i] == '\\' && i + 2 < value.size())
                        ++i;
                    unquoted += value[i];
                }
                value = unquoted;
            }
            plain = QString::fromUtf8(value);
        }
    }
    return extended.isEmpty() ? plain : extended;
}

// The last component of a path written with "/" or "\"; "" for "." and "..".
QString baseNameOf(const QString &path)
{
    QString name = path;
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    name.remove(QChar(0));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

// The UTF-8 bytes of the text cut to at most maxBytes, never inside a
// character (a surrogate pair stays whole).
QString cutToBytes(const QString &text, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const int size = int(QStringView(text).mid(i, units).toUtf8().size());
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString suggestedFileName(const QByteArray &contentDisposition, const QString &finalUrl)
{
    QString name = baseNameOf(dispositionFileName(contentDisposition));
    if (name.isEmpty())
        name = baseNameOf(QUrl(finalUrl).path(QUrl::FullyDecoded));
    return name;
}

QString fitFileName(const QString &name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const int extensionBytes = int(extension.toUtf8().size());
    if (extension.isEmpty() || extensionBytes >= maxBytes / 2)
        return cutToBytes(name, maxBytes);
    return cutToBytes(name.left(dot), maxBytes - extensionBytes) + extension;
}

QString downloadFileName(const QString &title, const QString &suggested)
{
    QString name;
    if (!title.isEmpty()) {
        const QString extension = QFileInfo(suggested).suffix();
        name = extension.isEmpty() ? title : title + u'.' + extension;
        name.replace(u'/', u'-');
        name.replace(u':', u'-');
        name.remove(QChar(0));
        if (name.startsWith(u'.'))
            name[0] = u'-';
    }
    if (name.isEmpty())
        name = baseNameOf(suggested);
    return fitFileName(name);
}

QString reserveFreeFile(const QString &folder, const QString &name, int mode)
{
    if (name.isEmpty())
        return QString();
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    for (int n = 0; n < 10000; ++n) {
        QString candidate = name;
        if (n > 0) {
            const QString tail = QStringLiteral("-%1").arg(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
            candidate = fitFileName(base + tail, kMaxFileNameBytes);
            if (!candidate.endsWith(tail)) // no room for the number: cut the base instead
                candidate = cutToBytes(base, kMaxFileNameBytes - int(tail.toUtf8().size())) + tail;
        }
        const QString path = QDir(folder).filePath(candidate);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              mode_t(mode));
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

} // namespace share
