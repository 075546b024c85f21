#include "client/GenerallyAccessible.h"

#include "client/ServiceAddresses.h"
#include "platform/foundation/Text.h"
#include "platform/net/Http.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

namespace {

std::optional<QString> fetchText(const QString &url, int timeoutMs)
{
    platform::net::HttpRequest request;
    request.url = url;
    request.timeoutMs = timeoutMs;
    request.setHeader("Cache-Control", "no-cache");
    const platform::net::HttpResponse response = platform::net::send(request);
    // An error page is no answer.
    if (!response.ok() || response.status >= 400 || response.body.isEmpty())
        return std::nullopt;
    return platform::decodeUtf8Strict(response.body);
}

bool containsAny(const QString &text, std::initializer_list<const char *> versions)
{
    for (const char *v : versions)
        if (text.contains(QLatin1String(v), Qt::CaseInsensitive))
            return true;
    return false;
}

// The text the answers are computed from: this program's systems report no
// version of the original platform at all.
const QString &systemVersionText()
{
    static const QString text = QStringLiteral("Linux");
    return text;
}

} // namespace

QString GenerallyAccessible::shortenedURL(const QString &longURL)
{
    // The long address is escaped: its own "&" and "?" must not end the parameter.
    const QString url = service::shortenerURL() + QStringLiteral("/api.php?longurl=")
                        + QString::fromLatin1(QUrl::toPercentEncoding(longURL));
    // Only a single web address is a short link; anything else (a page of
    // the shortener's) leaves the long one.
    const auto text = fetchText(url, 60000);
    const QString link = text ? text->trimmed() : QString();
    const QUrl parsed(link, QUrl::StrictMode);
    if (link.contains(QLatin1Char('\n')) || !parsed.isValid()
        || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) || parsed.host().isEmpty())
        return longURL;
    return link;
}

QString GenerallyAccessible::base58EncodedValue(uint64_t value)
{
    static const char kAlphabet[] = "123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
    QString text;
    while (value >= 58) {
        text.prepend(QLatin1Char(kAlphabet[value % 58]));
        value /= 58;
    }
    if (value != 0)
        text.prepend(QLatin1Char(kAlphabet[value]));
    return text;
}

QStringList GenerallyAccessible::coordinatesForAddress(const QString &address)
{
    QStringList result{QStringLiteral("-300.00"), QStringLiteral("-300.00")};
    const QString url = service::geocoderURL() + QStringLiteral("/maps/geo?q=%1&output=csv&sensoer=false")
                                                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(address)));
    const auto text = fetchText(url, 60000);
    if (!text)
        return result;
    const QStringList fields = text->trimmed().split(QLatin1Char(','));
    if (fields.size() >= 4 && fields[0] == QLatin1String("200")) {
        result[0] = fields[2];
        result[1] = fields[3];
    }
    return result;
}

QString GenerallyAccessible::addressForLatitude(const QString &latitude, const QString &longitude)
{
    const QString url = service::geocoderURL()
                        + QStringLiteral("/maps/geo?q=%1,%2&output=csv&sensoer=false")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(latitude)),
                                   QString::fromLatin1(QUrl::toPercentEncoding(longitude)));
    const auto text = fetchText(url, 60000);
    if (!text || text->split(QLatin1Char(',')).value(0) != QLatin1String("200"))
        return QString();
    const qsizetype open = text->indexOf(QLatin1Char('"'));
    if (open < 0)
        return QString();
    const qsizetype close = text->indexOf(QLatin1Char('"'), open + 1);
    return text->mid(open + 1, close < 0 ? -1 : close - open - 1);
}

bool GenerallyAccessible::fileIsPhotoOrVideoAtPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString type = QMimeDatabase().mimeTypeForFile(info).name();
    return type.startsWith(QLatin1String("image/")) || type.startsWith(QLatin1String("video/"))
           || type.startsWith(QLatin1String("audio/"));
}

bool GenerallyAccessible::fileIsSupportedAtPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    if (QMimeDatabase().mimeTypeForFile(info).name().startsWith(QLatin1String("image/")))
        return true;
    static const QStringList movies{QStringLiteral("m4v"), QStringLiteral("avi"), QStringLiteral("mpg"),
                                    QStringLiteral("mpeg"), QStringLiteral("mp4"), QStringLiteral("3gp"),
                                    QStringLiteral("mov"), QStringLiteral("wmv")};
    return movies.contains(info.suffix().toLower());
}

bool GenerallyAccessible::isRunningSnow(const QString &v)
{
    return containsAny(v, {"10.6", "10.7"}) || isRunningLion(v);
}

bool GenerallyAccessible::isRunningLion(const QString &v)
{
    return containsAny(v, {"10.7", "10.8"});
}

bool GenerallyAccessible::isRunningAtLeastLion(const QString &v)
{
    // Judged by the number, so that a system newer than any listed (or one
    // that reports no version of the original platform) is at least Lion too.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\b10\\.(\\d+)")).match(v);
    return !m.hasMatch() || m.captured(1).toInt() >= 7;
}

bool GenerallyAccessible::isRunningMountainLion(const QString &v)
{
    return containsAny(v, {"10.8", "10.9", "10.10", "10.11", "10.12", "10.13", "10.14"});
}

bool GenerallyAccessible::isRunningMavericks(const QString &v)
{
    return containsAny(v, {"10.9"});
}

bool GenerallyAccessible::isRunningSnow() { return isRunningSnow(systemVersionText()); }
bool GenerallyAccessible::isRunningLion() { return isRunningLion(systemVersionText()); }
bool GenerallyAccessible::isRunningAtLeastLion() { return isRunningAtLeastLion(systemVersionText()); }
bool GenerallyAccessible::isRunningMountainLion() { return isRunningMountainLion(systemVersionText()); }
bool GenerallyAccessible::isRunningMavericks() { return isRunningMavericks(systemVersionText()); }
