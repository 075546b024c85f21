#pragma once
// Every address of the photo service, derived in one place from one base.
// Without an override the real service's hosts are used. With a base address
// (GLIMMORA_SERVICE_URL, or setBaseURL) everything lives under it, the static
// picture host of farm N included ("<base>/farm<N>/"), so the whole program can
// run against one loopback port.
#include <QList>
#include <QString>
#include <QStringList>

namespace service {

QString baseURL();                      // the override, or empty for the real service
void setBaseURL(const QString &base);   // empty: back to the environment or the real service

QString restURL();                      // .../services/rest
QString uploadURL();                    // .../services/upload/
QString oauthURL(const QString &step);  // .../services/oauth/<step> ("request_token", "authorize", "access_token")
QString webURL(const QString &path);    // the service's web pages; path starts with "/"
QString staticFarmURL(int farm);        // the picture host of a farm, ending in "/"
// A picture address as a reply names it, to fetch: with a base address, one
// on the service's own static host of a farm ("https://farm<N>.staticflickr.com/
// <path>", http too) is moved to that farm's host under the base; any other
// address is kept as it is.
QString fetchablePictureURL(const QString &url);
QString shortLinkURL(const QString &path); // the service's short links ("/p/<code>"); path starts with "/"
QString shortenerURL();                 // the URL-shortening service, plain HTTP, without a path
QString geocoderURL();                  // the geocoding service, plain HTTP, without a path
// The microblog service's API: its own host, or "<base>/twitter" under a base
// address; path starts with "/".
QString twitterURL(const QString &path);
// One layer of a map type's tiles: its address template, with "{z}", "{x}"
// and "{y}" for the map's drawer to fill, the deepest zoom it serves, and the
// attribution its terms require on the map (text, and the page it links to).
struct MapTileLayer {
    QString url;
    int maxZoom = 19;
    QString attribution;
    QString attributionLink;
};

// The map types ("roadmap", "hybrid", "terrain").
QStringList mapTypes();
// The layers of a map type, bottom first (hybrid: aerial imagery, then its
// labels); none for a type that no public source is configured for, which
// is then not offered. With a base address every offered type draws the
// sample service's own tiles, "<base>/maptiles/<type>/{z}/{x}/{y}.png?hl=
// <language>", in the map's language.
QList<MapTileLayer> mapTileLayers(const QString &type, const QString &language);
bool isMapTypeOffered(const QString &type);

// For tests: leaves out the public sources of these types while it lives.
// Not for use by the program.
class ScopedMapTypesWithheld {
public:
    explicit ScopedMapTypesWithheld(const QStringList &types);
    ~ScopedMapTypesWithheld();
    ScopedMapTypesWithheld(const ScopedMapTypesWithheld &) = delete;
    ScopedMapTypesWithheld &operator=(const ScopedMapTypesWithheld &) = delete;

private:
    QStringList m_previous;
};

} // namespace service
