/*
 * Builds one release item from a feed item's dictionary, and by recursion one for each of its
 * deltas. The version is settled first, then the enclosure and info link, then version limits,
 * display version and release notes. A failed check gives no item, only a reason for the caller.
 * The dictionary stays with the item, and isDeltaUpdate() answers from it.
 */
#include "update/SUAppcastItem.h"

#include "update/SULog.h"

#include <QFileInfo>

namespace update {
namespace {

QString itemText(const QVariantMap &dictionary, const char *key)
{
    return dictionary.value(QLatin1String(key)).toString();
}

// Drops the last extension of a file name ("2.0.zip" gives "2.0").
QString withoutExtension(const QString &name)
{
    // A dot that starts the file name begins no extension: in "dir/.zip" the slash is at 3 and the
    // dot at 4, which is not above 3 + 1, so the name stays whole.
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > slash + 1 ? name.left(dot) : name;
}

} // namespace

// A delta's item has the delta's own enclosure in its properties, put there by fromDictionary(),
// so the attribute is found in it.
bool SUAppcastItem::isDeltaUpdate() const
{
    return propertiesDictionary.value(QStringLiteral("enclosure")).toMap().contains(QStringLiteral("updater:deltaFrom"));
}

std::optional<SUAppcastItem> SUAppcastItem::fromDictionary(const QVariantMap &dictionary, QString *failureReason)
{
    const auto fail = [failureReason](const char *reason) -> std::optional<SUAppcastItem> {
        if (failureReason)
            *failureReason = QString::fromUtf8(reason);
        return std::nullopt;
    };
    const QVariant enclosureValue = dictionary.value(QStringLiteral("enclosure"));
    const QVariantMap enclosure = enclosureValue.toMap();

    // The enclosure's attribute wins over the item's own element, and the file name is the last
    // resort.
    QString version = enclosure.value(QStringLiteral("updater:version")).toString();
    if (version.isEmpty())
        version = itemText(dictionary, "updater:version");
    if (version.isEmpty()) {
        // Only the piece after the last underscore counts: "My_App_1.3.4.zip" yields "1.3.4.zip"
        // and then "1.3.4".
        const QStringList parts = enclosure.value(QStringLiteral("url")).toString().split(u'_');
        if (parts.size() >= 2)
            version = withoutExtension(parts.last());
    }
    if (version.isEmpty())
        return fail("Feed item lacks updater:version attribute, and version couldn't be deduced from file name (would "
                    "have used last component of a file name like AppName_1.3.4.zip)");

    SUAppcastItem item;
    item.propertiesDictionary = dictionary;
    item.title = itemText(dictionary, "title");
    item.date = dictionary.value(QStringLiteral("pubDate")).toDateTime();
    item.itemDescription = itemText(dictionary, "description");

    const auto takeEnclosure = [&item, &enclosure] {
        const QString url = enclosure.value(QStringLiteral("url")).toString();
        if (!url.isEmpty())
            item.fileURL = QUrl(url, QUrl::TolerantMode);
        item.DSASignature = enclosure.value(QStringLiteral("updater:dsaSignature")).toString();
    };
    // An item with a link may lack an enclosure, which leaves fileURL empty; without a link, an
    // enclosure with a URL is required. A link of another scheme is logged and dropped, but does
    // not fail the item.
    if (dictionary.contains(QStringLiteral("link"))) {
        const QVariant link = dictionary.value(QStringLiteral("link"));
        const QUrl info = link.typeId() == QMetaType::QString ? QUrl(link.toString(), QUrl::TolerantMode) : QUrl();
        // The page "Learn More..." opens: a web page, nothing else the feed names.
        const QString scheme = info.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            item.infoURL = info;
        else
            SULog(QStringLiteral("SUAppcastItem -initWithDictionary: Info URL is not of valid type."));
        if (enclosureValue.isValid())
            takeEnclosure();
    } else {
        if (!enclosureValue.isValid())
            return fail("No enclosure in feed item");
        if (enclosure.value(QStringLiteral("url")).toString().isEmpty())
            return fail("Feed item's enclosure lacks URL");
        takeEnclosure();
    }

    // An installer package is a macOS installer's file: nothing here opens
    // it, so it is no update for this program.
    const QString filePath = item.fileURL.path();
    // path() leaves out the query, so "a.pkg?x=1" is caught too.
    if (filePath.endsWith(QLatin1String(".pkg"), Qt::CaseInsensitive)
        || filePath.endsWith(QLatin1String(".mpkg"), Qt::CaseInsensitive))
        return fail("Feed item's enclosure is an installer package (.pkg), which only macOS's installer opens; "
                    "Glimmora on Linux is updated from an archive of its program folder");

    item.versionString = version;
    item.minimumSystemVersion = itemText(dictionary, "updater:minimumSystemVersion");
    item.maximumSystemVersion = itemText(dictionary, "updater:maximumSystemVersion");

    item.displayVersionString = enclosure.value(QStringLiteral("updater:shortVersionString")).toString();
    if (item.displayVersionString.isEmpty())
        item.displayVersionString = itemText(dictionary, "updater:shortVersionString");
    if (item.displayVersionString.isEmpty())
        item.displayVersionString = version;

    // Without a notes link, a description that begins as a web address is taken for the address of
    // the notes.
    const QString notes = itemText(dictionary, "updater:releaseNotesLink");
    if (!notes.isEmpty())
        item.releaseNotesURL = QUrl(notes, QUrl::TolerantMode);
    else if (item.itemDescription.startsWith(QLatin1String("http://")) || item.itemDescription.startsWith(QLatin1String("https://")))
        item.releaseNotesURL = QUrl(item.itemDescription, QUrl::TolerantMode);

    // Each delta is built as a whole item from a copy of this dictionary with its own enclosure in
    // place, so it shares title, date and system limits. Removing "deltas" from the copy ends the
    // recursion after one level. A delta that fails is skipped without failing the full item.
    for (const QVariant &delta : dictionary.value(QStringLiteral("deltas")).toList()) {
        QVariantMap deltaDictionary = dictionary;
        deltaDictionary.remove(QStringLiteral("deltas"));
        deltaDictionary.insert(QStringLiteral("enclosure"), delta);
        QString deltaReason;
        std::optional<SUAppcastItem> deltaItem = fromDictionary(deltaDictionary, &deltaReason);
        if (!deltaItem)
            continue;
        const QString from = delta.toMap().value(QStringLiteral("updater:deltaFrom")).toString();
        // insert() replaces, so of two deltas from the same version the later one stays.
        item.deltaUpdates.insert(from, std::make_shared<const SUAppcastItem>(std::move(*deltaItem)));
    }
    return item;
}

} // namespace update
