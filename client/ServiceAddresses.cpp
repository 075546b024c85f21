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

// ---- map tiles ---------------------------------------------------------------

namespace {

// The public tile sources of the map types, one row per layer, bottom first.
// Packagers may change them here: a type whose rows are removed is no longer
// offered. Each source's terms allow an interactive desktop program to show
// its tiles with the attribution below on the map; none allows bulk
// downloading or prefetching, which the map never does.
struct PublicTileSource {
    const char *type;
    const char *url;
    int maxZoom;
    const char *attribution;
    const char *attributionLink;
};

const PublicTileSource kPublicTileSources[] = {
    // OpenStreetMap's standard tiles. Terms: the OpenStreetMap Foundation's
    // tile usage policy (light use by programs that say who they are; no
    // bulk downloads); data under the ODbL, shown with "© OpenStreetMap
    // contributors" and a link to its copyright page.
    {"roadmap", "https://tile.openstreetmap.org/{z}/{x}/{y}.png", 19, "© OpenStreetMap contributors",
     "https://www.openstreetmap.org/copyright"},
    // Esri World Imagery with Esri's boundaries and places labels over it.
    // Terms: Esri's basemap terms of use allow non-commercial programs to
    // show them free of charge with Esri's attribution and its sources (a
    // commercial distribution needs an ArcGIS account: its packager removes
    // these rows, and Hybrid is then not offered).
    {"hybrid", "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}", 19,
     "Tiles © Esri — Source: Esri, Maxar, Earthstar Geographics, and the GIS User Community",
     "https://www.esri.com/en-us/legal/terms/full-master-agreement"},
    {"hybrid",
     "https://server.arcgisonline.com/ArcGIS/rest/services/Reference/World_Boundaries_and_Places/MapServer/tile/{z}/{y}/{x}",
     19, "Labels: Esri, HERE, Garmin, © OpenStreetMap contributors, and the GIS User Community",
     "https://www.esri.com/en-us/legal/terms/full-master-agreement"},
    // OpenTopoMap: its tiles are free to use under CC-BY-SA, with OpenStreetMap's
    // and SRTM's data credited and the style attributed; it serves up to zoom 17
    // and asks for no heavy use.
    {"terrain", "https://tile.opentopomap.org/{z}/{x}/{y}.png", 17,
     "Map data: © OpenStreetMap contributors, SRTM | Map style: © OpenTopoMap (CC-BY-SA)",
     "https://opentopomap.org/about"},
};

std::mutex gWithheldMutex;
QStringList &gWithheld = *new QStringList; // never destroyed, as gBase

bool withheld(const QString &type)
{
    std::lock_guard lock(gWithheldMutex);
    return gWithheld.contains(type);
}

} // namespace

QStringList mapTypes()
{
    return {QStringLiteral("roadmap"), QStringLiteral("hybrid"), QStringLiteral("terrain")};
}

bool isMapTypeOffered(const QString &type)
{
    if (withheld(type))
        return false;
    for (const PublicTileSource &source : kPublicTileSources)
        if (type == QLatin1String(source.type))
            return true;
    return false;
}

QList<MapTileLayer> mapTileLayers(const QString &type, const QString &language)
{
    QList<MapTileLayer> layers;
    if (!isMapTypeOffered(type))
        return layers;
    const QString base = baseURL();
    if (!base.isEmpty()) {
        MapTileLayer sample;
        sample.url = base + QStringLiteral("/maptiles/") + QString::fromLatin1(QUrl::toPercentEncoding(type))
                     + QStringLiteral("/{z}/{x}/{y}.png?hl=") + QString::fromLatin1(QUrl::toPercentEncoding(language));
        sample.attribution = QStringLiteral("Sample map tiles");
        layers.append(sample);
        return layers;
    }
    for (const PublicTileSource &source : kPublicTileSources) {
        if (type != QLatin1String(source.type))
            continue;
        layers.append({QString::fromUtf8(source.url), source.maxZoom, QString::fromUtf8(source.attribution),
                       QString::fromUtf8(source.attributionLink)});
    }
    return layers;
}

ScopedMapTypesWithheld::ScopedMapTypesWithheld(const QStringList &types)
{
    std::lock_guard lock(gWithheldMutex);
    m_previous = gWithheld;
    gWithheld = types;
}

ScopedMapTypesWithheld::~ScopedMapTypesWithheld()
{
    std::lock_guard lock(gWithheldMutex);
    gWithheld = m_previous;
}

} // namespace service
