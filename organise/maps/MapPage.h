#pragma once
// What the map page is made of: its templates, the values filled into them,
// the map-type expression and the tile addresses. Everything the program puts
// into the page goes in as data: strings as JSON, the map type only as one of
// the page's known names.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

namespace maps {

// The page's modes: the search-place sheet, the photo map, the add-location
// sheet.
enum MapMode { SearchMode = 0, ViewingMode = 1, AddLocationMode = 3 };

inline const QString kMapTypePrefix = QStringLiteral("google.maps.MapTypeId.");
inline const QString kTerrainExpression = QStringLiteral("google.maps.MapTypeId.TERRAIN");
inline const QString kHybridExpression = QStringLiteral("google.maps.MapTypeId.HYBRID");
inline const QString kRoadmapExpression = QStringLiteral("google.maps.MapTypeId.ROADMAP");

// Fills a template in one pass from left to right: each "%@" takes the next
// value (none left: nothing), "%%" is a single "%", every other character
// stays as it is (a "%1" in a script too).
QString fillTemplate(const QString &text, const QStringList &values);

// The value as a script literal: JSON text of a string, number, bool, list.
QString scriptLiteral(const QVariant &value);

// The map-type expression put into the page: "google.maps.MapTypeId." and
// letters only; anything else (none, a statement) is TERRAIN.
QString safeMapTypeExpression(const QString &expression);

// The resource name of a mode's template, empty for a mode without a page.
QString templateNameForMode(int mode);
// The address the page loads with: its scripts and pins resolve against it.
QUrl pageBaseURL();
// A pin's image ("pinGold", "pinRed", "pinBlue", "pinShadow") as the page
// reaches it.
QString pinURL(const QString &name);

// The page filled for a mode with the language and map type, or empty for a
// mode without a page (or a template that cannot be read).
QString pageForMode(int mode, const QString &language, const QString &mapTypeExpression);

// The page with the number of its load in it (a "glimmora-load" meta tag at
// the start of its head), which the page names in its ready title.
QString withLoadNumber(const QString &page, quint64 load);

// The script that names the tile layers of every offered type (address,
// deepest zoom, attribution text and link), run before the page's own.
QString tileScript(const QString &language);

} // namespace maps
