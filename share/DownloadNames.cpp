#include "share/DownloadNames.h"

#include "platform/foundation/Files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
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

// A mark, embedding, override or isolate of text direction: it turns the
// text around it (a right-to-left override would show "Title\u202Egpj.sh" as
// "Titlehs.jpg").
bool isDirectionControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A character that has no picture of its own: a control character, an unpaired
// surrogate or a noncharacter.
bool isInvisible(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || (c & 0xFFFE) == 0xFFFE
        || (c >= 0xFDD0 && c <= 0xFDEF);
}

// Whether a name may hold the character: not one that a file manager shows as
// a box or a break, nor one that turns the text around it.
bool isUnsafeInName(char32_t c)
{
    return c == u'/' || c == u':' || isInvisible(c) || c == 0x2028 || c == 0x2029 || isDirectionControl(c);
}

// Calls `each` with every character of the text; an unpaired surrogate comes
// as itself.
template <typename Each>
void forEachCharacter(const QString &text, Each each)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            each(QChar::surrogateToUcs4(unit, text[i + 1]));
            ++i;
        } else {
            each(char32_t(unit.unicode()));
        }
    }
}

// The text with every unsafe character, and a leading ".", made "-".
QString safeStem(const QString &text)
{
    QString out;
    out.reserve(text.size());
    forEachCharacter(text, [&](char32_t c) {
        if (isUnsafeInName(c))
            out += u'-';
        else
            out += QStringView(QChar::fromUcs4(c));
    });
    if (out.startsWith(u'.'))
        out[0] = u'-';
    return out;
}

// The n-th name tried for `name` in a folder: the name itself, then
// "base-1.ext", "base-2.ext" ..., the base cut where the number needs room.
QString numberedName(const QString &name, int n)
{
    if (n == 0)
        return name;
    const QString suffix = QFileInfo(name).suffix();
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    const QString tail = QStringLiteral("-%1").arg(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
    QString candidate = fitFileName(base + tail, kMaxFileNameBytes);
    if (!candidate.endsWith(tail)) // no room for the number: cut the base instead
        candidate = cutToBytes(base, kMaxFileNameBytes - int(tail.toUtf8().size())) + tail;
    return candidate;
}

constexpr int kMaxNumber = 10000;

} // namespace

mode_t savedFileMode()
{
    return 0666 & ~platform::files::currentUmask();
}

QString suggestedFileName(const QByteArray &contentDisposition, const QString &finalUrl)
{
    QString name = baseNameOf(dispositionFileName(contentDisposition));
    if (name.isEmpty())
        name = baseNameOf(QUrl(finalUrl).path(QUrl::FullyDecoded));
    return name;
}

QString displayableName(const QString &text)
{
    QString out;
    out.reserve(text.size());
    forEachCharacter(text, [&](char32_t c) {
        if (isDirectionControl(c))
            return;
        if (c < 0x20)
            out += QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            out += QChar(char16_t(0x2421));
        else if (isInvisible(c))
            out += QChar(QChar::ReplacementCharacter);
        else if (c == 0x2028 || c == 0x2029)
            out += u' ';
        else
            out += QStringView(QChar::fromUcs4(c));
    });
    return out;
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

QString downloadFileName(const QString &title, const QString &suggested, const QString &extension)
{
    QString stem = title;
    if (stem.isEmpty()) {
        stem = baseNameOf(suggested);
        const qsizetype dot = stem.lastIndexOf(u'.');
        if (dot > 0)
            stem.truncate(dot);
    }
    stem = safeStem(stem);
    if (stem.isEmpty())
        return QString();
    return fitFileName(extension.isEmpty() ? stem : stem + u'.' + extension);
}

QString reserveFreeFile(const QString &folder, const QString &name, int mode)
{
    if (name.isEmpty())
        return QString();
    for (int n = 0; n < kMaxNumber; ++n) {
        const QString path = QDir(folder).filePath(numberedName(name, n));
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

QString renameToFreeName(const QString &from, const QString &folder, const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QByteArray source = QFile::encodeName(from);
    for (int n = 0; n < kMaxNumber; ++n) {
        const QString path = QDir(folder).filePath(numberedName(name, n));
        const QByteArray target = QFile::encodeName(path);
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return path;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return QString();
        // A file system without that rename: a second link, which fails on a
        // taken name as well, and the first one removed.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return path;
        }
        if (errno == EEXIST)
            continue;
        return QString();
    }
    return QString();
}

} // namespace share
