/*
 * Builds the HTML and script text for the map page. pageForMode picks the template by mode, turns
 * the language and pin addresses into script literals, checks the map type and hands them all to
 * fillTemplate. withLoadNumber marks a page given to it, and tileScript makes a separate script
 * from the service's tile layers. The functions share no changing state; a mode or template that
 * gives no page yields an empty string.
 */
#include "organise/maps/MapPage.h"

#include "client/ServiceAddresses.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

namespace maps {

// Values are copied to the output and not scanned again, so a "%@" or "%%" inside a value stays as
// it is. For example "%@: 5%% %1" with the value "a" gives "a: 5% %1". Values left over are
// ignored.
QString fillTemplate(const QString &text, const QStringList &values)
{
    QString out;
    out.reserve(text.size() + 256);
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A "%" at the very end has no character after it and is copied as it is.
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            const QChar after = text.at(i + 1);
            if (after == QLatin1Char('@')) {
                if (next < values.size())
                    out += values.at(next++);
                // Steps over the second character of the pair, also when no value was left, so the
                // placeholder itself does not show in the page.
                ++i;
                continue;
            }
            if (after == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString scriptLiteral(const QVariant &value)
{
    // A one-element array carries any JSON value; its brackets are cut off.
    const QByteArray json = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    // The array ["en"] is six bytes of JSON; the middle four are the string with its quotes, ready
    // to stand in a script.
    QString text = QString::fromUtf8(json.mid(1, json.size() - 2));
    // U+2028 and U+2029 end a line in older script engines; JSON allows them raw.
    text.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return text;
}

QString safeMapTypeExpression(const QString &expression)
{
    static const QRegularExpression letters(QStringLiteral("^google\\.maps\\.MapTypeId\\.[A-Za-z]+$"));
    return letters.match(expression).hasMatch() ? expression : kTerrainExpression;
}

QString templateNameForMode(int mode)
{
    // The modes have a gap: 2 gets the empty name like any unknown number, and pageForMode stops
    // on it.
    switch (mode) {
    case SearchMode: return QStringLiteral("createSearchMap");
    case ViewingMode: return QStringLiteral("viewingMap");
    case AddLocationMode: return QStringLiteral("addLocationMap");
    default: return QString();
    }
}

QUrl pageBaseURL()
{
    return QUrl(QStringLiteral("qrc:/maps/"));
}

QString pinURL(const QString &name)
{
    return QStringLiteral("qrc:/images/") + name + QStringLiteral(".png");
}

QString pageForMode(int mode, const QString &language, const QString &mapTypeExpression)
{
    const QString name = templateNameForMode(mode);
    if (name.isEmpty())
        return QString();
    // The same resource folder as pageBaseURL: QFile takes the ":/" form, a URL the "qrc:" one.
    QFile file(QStringLiteral(":/maps/") + name + QStringLiteral(".html"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    const QString lang = scriptLiteral(language);
    // Goes into the page as a bare expression, not a quoted string, so it passes the name check
    // instead of scriptLiteral.
    const QString type = safeMapTypeExpression(mapTypeExpression);
    const QString gold = scriptLiteral(pinURL(QStringLiteral("pinGold")));
    const QString red = scriptLiteral(pinURL(QStringLiteral("pinRed")));
    const QString blue = scriptLiteral(pinURL(QStringLiteral("pinBlue")));
    const QString shadow = scriptLiteral(pinURL(QStringLiteral("pinShadow")));
    // Placeholders are filled by position alone, so each list must keep the order and number of
    // the "%@" in its template. Changing one means changing the other. Only AddLocationMode
    // reaches the default, as modes without a template have returned above.
    switch (mode) {
    case SearchMode: return fillTemplate(text, {lang, type, gold, shadow});
    case ViewingMode: return fillTemplate(text, {lang, blue, red, gold, shadow, type});
    default: return fillTemplate(text, {lang, blue, gold, shadow, type});
    }
}

QString withLoadNumber(const QString &page, quint64 load)
{
    const QString tag = QStringLiteral("<meta name=\"glimmora-load\" content=\"%1\">").arg(load);
    const QLatin1String head("<head>");
    const qsizetype at = page.indexOf(head, 0, Qt::CaseInsensitive);
    QString out = page;
    // In "<html><head><title>" the match is at 6 and the tag goes in at 12, right after "<head>".
    // A page without a plain "<head>" gets the tag at its very start.
    return at < 0 ? out.prepend(tag) : out.insert(at + head.size(), tag);
}

QString tileScript(const QString &language)
{
    QJsonObject tiles;
    for (const QString &type : service::mapTypes()) {
        QJsonArray layers;
        for (const service::MapTileLayer &layer : service::mapTileLayers(type, language))
            layers.append(QJsonObject{{QStringLiteral("url"), layer.url},
                                      {QStringLiteral("maxZoom"), layer.maxZoom},
                                      {QStringLiteral("attribution"), layer.attribution},
                                      {QStringLiteral("link"), layer.attributionLink}});
        // A type without layers is left out altogether, so the page finds no entry for it rather
        // than an empty list.
        if (!layers.isEmpty())
            tiles.insert(type, layers);
    }
    return QStringLiteral("window.glimmoraTiles = %1;")
        .arg(QString::fromUtf8(QJsonDocument(tiles).toJson(QJsonDocument::Compact)));
}

} // namespace maps
