#include "client/ServiceAddresses.h"

#include <QUrl>

#include <QRegularExpression>
#include <QtGlobal>
#include <mutex>

namespace service {
namespace {
std::mutex gMutex;
// Never destroyed: a worker still fetching while the program ends may read it.
QString &gBase = *new QString;
bool gBaseSet = false;

QString chompSlash(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}
} // namespace

QString baseURL()
{
    std::lock_guard lock(gMutex);
    if (!gBaseSet) {
        gBase = chompSlash(qEnvironmentVariable("GLIMMORA_SERVICE_URL"));
        gBaseSet = true;
    }
    return gBase;
}

void setBaseURL(const QString &base)
{
    std::lock_guard lock(gMutex);
    gBase = chompSlash(base);
    gBaseSet = !gBase.isEmpty();
}

QString restURL()
{
    const QString base = baseURL();
    return (base.isEmpty() ? QStringLiteral("https://api.flickr.com") : base) + QStringLiteral("/services/rest");
}

QString uploadURL()
{
    const QString base = baseURL();
    return (base.isEmpty() ? QStringLiteral("https://up.flickr.com") : base) + QStringLiteral("/services/upload/");
}

QString oauthURL(const QString &step)
{
    const QString base = baseURL();
    return (base.isEmpty() ? QStringLiteral("https://www.flickr.com") : base) + QStringLiteral("/services/oauth/") + step;
}

QString webURL(const QString &path)
{
    const QString base = baseURL();
    return (base.isEmpty() ? QStringLiteral("https://www.flickr.com") : base) + path;
}

QString staticFarmURL(int farm)
{
    const QString base = baseURL();
    if (base.isEmpty())
        return QStringLiteral("https://farm%1.staticflickr.com/").arg(farm);
    return base + QStringLiteral("/farm%1/").arg(farm);
}

QString fetchablePictureURL(const QString &url)
{
    if (baseURL().isEmpty())
        return url;
    static const QRegularExpression kStaticHost(
        QStringLiteral("^https?://farm([0-9]{1,9})\\.staticflickr\\.com/"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kStaticHost.match(url);
    if (!match.hasMatch())
        return url;
    return staticFarmURL(match.captured(1).toInt()) + url.mid(match.capturedLength());
}

QString shortLinkURL(const QString &path)
{
    const QString base = baseURL();
    return (base.isEmpty() ? QStringLiteral("https://flic.kr") : base) + path;
}

QString shortenerURL()
{
    const QString base = baseURL();
    return base.isEmpty() ? QStringLiteral("http://is.gd") : base;
}

QString geocoderURL()
{
    const QString base = baseURL();
    return base.isEmpty() ? QStringLiteral("http://maps.google.com") : base;
}

QString twitterURL(const QString &path)
{
    const QString base = baseURL();
    return (base.isEmpty() ? QStringLiteral("https://api.twitter.com") : base + QStringLiteral("/twitter")) + path;
}

QString mapTileURL(const QString &type, const QString &language)
{
    const QString base = baseURL();
    const QString query = QStringLiteral("?hl=") + QString::fromLatin1(QUrl::toPercentEncoding(language));
    if (!base.isEmpty())
        return base + QStringLiteral("/maptiles/") + QString::fromLatin1(QUrl::toPercentEncoding(type))
               + QStringLiteral("/{z}/{x}/{y}.png") + query;
    // The public map service draws one style for every type.
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png") + query;
}

} // namespace service
