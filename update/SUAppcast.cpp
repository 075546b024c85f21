/*
 * Fetches an RSS update feed on a worker, turns it into release items and hands the outcome to a
 * delegate on the main thread. The XML is first read into a tree of nodes, each item element
 * becomes a dictionary with one element chosen per name, and SUAppcastItem::fromDictionary()
 * builds the item from that. One unusable item is logged and left out, whereas an unreadable
 * document fails the whole feed. Agent and rate window must be set before the fetch, which copies
 * them into its request.
 */
#include "update/SUAppcast.h"

#include <atomic>

#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"
#include "update/SULog.h"

#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace update {

namespace {
// Process-wide override that the SUAppcast constructor reads once; 0 means none is set, so
// kRateWindowSeconds stays in force.
std::atomic<long> &defaultRateWindow()
{
    static std::atomic<long> window{0};
    return window;
}
} // namespace

void SUAppcast::setDefaultRateWindowForTesting(long seconds)
{
    defaultRateWindow().store(seconds);
}

QString updaterText(const char *key, const QStringList &arguments)
{
    return platform::localized(platform::StringTable{QStringLiteral("Updater")}, QString::fromUtf8(key), arguments);
}

namespace {

// Deeper documents are refused: no feed nests this far, and the reader's
// recursion stays bounded.
constexpr int kMaxFeedDepth = 64;

struct FeedNode {
    QString name; // the qualified name as written ("updater:version")
    QMap<QString, QString> attributes;
    QString text; // of this element and its descendants
    QList<FeedNode> children;
};

// Expects the reader on the element's start tag and, on true, leaves it on the matching end tag,
// so the caller's loop goes on with the next sibling. On false the node may be half filled and the
// whole document must be dropped.
bool readFeedNode(QXmlStreamReader &reader, FeedNode &node, int depth)
{
    node.name = reader.qualifiedName().toString();
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        node.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The root is read at depth 1, so 64 nested levels pass and a start tag inside the
            // 64th ends the reading.
            if (depth >= kMaxFeedDepth)
                return false;
            FeedNode child;
            if (!readFeedNode(reader, child, depth + 1))
                return false;
            // Text is appended before the child is moved away, and at the point where the child
            // ended: "a", a child holding "b" and then "c" read as "abc".
            node.text += child.text;
            node.children.append(std::move(child));
            break;
        }
        case QXmlStreamReader::EndElement:
            return true;
        case QXmlStreamReader::Characters:
            node.text += reader.text();
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return false;
        default:
            break;
        }
    }
    // The input ended or turned malformed before this element's end tag.
    return false;
}

// The document's root element; none when it is not well-formed or declares
// a document type (whose entities could name files or other addresses).
std::optional<FeedNode> readFeedDocument(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false); // "updater:" is matched by its literal prefix
    std::optional<FeedNode> root;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return std::nullopt;
        case QXmlStreamReader::StartElement: {
            if (root)
                return std::nullopt;
            FeedNode node;
            if (!readFeedNode(reader, node, 1))
                return std::nullopt;
            root = std::move(node);
            break;
        }
        default:
            break;
        }
    }
    // atEnd() is also true after an error, so leaving the loop does not prove that the document
    // was complete.
    if (reader.hasError() || !root)
        return std::nullopt;
    return root;
}

// Makes tags comparable: "de_DE" and " de-DE " both become "de-de".
QString languageTag(const QString &text)
{
    return text.trimmed().replace(u'_', u'-').toLower();
}

// Among several elements of one name, the one of the user's language: an
// exact tag first, then the language alone ("de" for "de-DE"); else the
// first without a language, else the first.
const FeedNode &bestNode(const QList<const FeedNode *> &nodes)
{
    // The list must not be empty, since the last fallback takes its first entry.
    if (nodes.size() == 1)
        return *nodes.first();
    const QStringList preferred = QLocale().uiLanguages();
    // The whole preference list is tried for exact tags before any tag is shortened. If it holds
    // de-DE and then fr, elements tagged "de" and "fr" give "fr", whose exact match comes in the
    // first pass.
    for (const bool primaryOnly : {false, true}) {
        for (const QString &wanted : preferred) {
            QString want = languageTag(wanted);
            if (primaryOnly)
                want = want.section(u'-', 0, 0);
            for (const FeedNode *node : nodes) {
                QString lang = languageTag(node->attributes.value(QStringLiteral("xml:lang")));
                if (primaryOnly)
                    lang = lang.section(u'-', 0, 0);
                if (!lang.isEmpty() && lang == want)
                    return *node;
            }
        }
    }
    for (const FeedNode *node : nodes)
        if (!node->attributes.contains(QStringLiteral("xml:lang")))
            return *node;
    return *nodes.first();
}

QVariantMap attributeDictionary(const FeedNode &node)
{
    QVariantMap out;
    for (auto it = node.attributes.cbegin(); it != node.attributes.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Zone names RFC 822 allows besides numeric offsets.
const QMap<QString, QString> &zoneNames()
{
    static const QMap<QString, QString> names = {
        {QStringLiteral("UT"), QStringLiteral("+0000")},  {QStringLiteral("UTC"), QStringLiteral("+0000")},
        {QStringLiteral("GMT"), QStringLiteral("+0000")}, {QStringLiteral("Z"), QStringLiteral("+0000")},
        {QStringLiteral("EST"), QStringLiteral("-0500")}, {QStringLiteral("EDT"), QStringLiteral("-0400")},
        {QStringLiteral("CST"), QStringLiteral("-0600")}, {QStringLiteral("CDT"), QStringLiteral("-0500")},
        {QStringLiteral("MST"), QStringLiteral("-0700")}, {QStringLiteral("MDT"), QStringLiteral("-0600")},
        {QStringLiteral("PST"), QStringLiteral("-0800")}, {QStringLiteral("PDT"), QStringLiteral("-0700")},
    };
    return names;
}

} // namespace

// A feed's date: RFC 822 and 2822 ("Wed, 01 May 2024 12:00:00 +0000"), with
// zone names, without the day name or the seconds, with full month or day
// names; ISO 8601 as a last resort. Invalid when none fits.
QDateTime parseFeedDate(const QString &text)
{
    // Groups: 1 day, 2 month, 3 year, 4 hour, 5 minute, 6 seconds if given, 7 zone if given.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(?:[A-Za-z]+,?\s+)?(\d{1,2})\s+([A-Za-z]+)\.?\s+(\d{2,4})\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([+-]\d{4}|[A-Za-z]+)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (m.hasMatch()) {
        static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                           QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                           QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                           QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
        // Only three letters count, so "September" becomes "sep", index 8, month 9. An unknown
        // name has index -1 and gives month 0, which is rejected below.
        const int month = int(months.indexOf(m.captured(2).left(3).toLower())) + 1;
        int year = m.captured(3).toInt();
        // Two-digit years pivot at 50: "49" is 2049 and "50" is 1950.
        if (m.captured(3).size() == 2)
            year += year < 50 ? 2000 : 1900;
        const QDate date(year, month, m.captured(1).toInt());
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
        QString zone = m.captured(7).toUpper();
        if (zone.isEmpty())
            zone = QStringLiteral("+0000");
        else if (zoneNames().contains(zone))
            zone = zoneNames().value(zone);
        // After the name lookup a sign and four digits must remain. An unknown name such as "XYZ"
        // has the wrong length, and a five-letter one fails in toInt(), so neither passes for UTC.
        bool ok = zone.size() == 5;
        const int hours = ok ? zone.mid(1, 2).toInt(&ok) : 0;
        const int minutes = ok ? zone.mid(3, 2).toInt(&ok) : 0;
        if (month > 0 && date.isValid() && time.isValid() && ok) {
            // For "-0530" this is -(5 * 3600 + 30 * 60) = -19800 seconds, so 12:00 there becomes
            // 17:30 UTC.
            const int offset = (zone.at(0) == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
            return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
        }
        // Text of the RFC shape with an impossible value, such as day 32, ends here and is not
        // tried as ISO 8601.
        return {};
    }
    const QDateTime iso = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    return iso.isValid() ? iso.toUTC() : QDateTime();
}

// None means an unreadable document or a root other than rss; a feed that merely has no items
// gives an empty list, which parse() accepts.
std::optional<QList<QVariantMap>> SUAppcast::itemDictionaries(const QByteArray &document)
{
    const std::optional<FeedNode> root = readFeedDocument(document);
    if (!root || root->name != QLatin1String("rss"))
        return std::nullopt;
    QList<QVariantMap> out;
    for (const FeedNode &channel : root->children) {
        if (channel.name != QLatin1String("channel"))
            continue;
        for (const FeedNode &item : channel.children) {
            if (item.name != QLatin1String("item"))
                continue;
            // Grouping by name lets translations compete in bestNode(), while `order` keeps the
            // sequence of first appearance. The pointers lead into `root`, which stays unchanged
            // until the function returns.
            QMap<QString, QList<const FeedNode *>> byName;
            QStringList order;
            for (const FeedNode &child : item.children) {
                if (!byName.contains(child.name))
                    order.append(child.name);
                byName[child.name].append(&child);
            }
            QVariantMap dictionary;
            for (const QString &name : order) {
                // byName.value() yields a temporary list, yet the reference stays good because it
                // names a node of the tree, not an entry of that list.
                const FeedNode &node = bestNode(byName.value(name));
                if (name == QLatin1String("enclosure")) {
                    dictionary.insert(name, attributeDictionary(node));
                } else if (name == QLatin1String("pubDate")) {
                    // An unreadable date is left out rather than failing the item, which then
                    // counts as undated when parse() sorts.
                    const QDateTime date = parseFeedDate(node.text);
                    if (date.isValid())
                        dictionary.insert(name, date);
                } else if (name == QLatin1String("updater:deltas")) {
                    // Only direct enclosure children are taken. The key loses its prefix here, and
                    // fromDictionary() looks for it as "deltas".
                    QVariantList deltas;
                    for (const FeedNode &enclosure : node.children)
                        if (enclosure.name == QLatin1String("enclosure"))
                            deltas.append(attributeDictionary(enclosure));
                    dictionary.insert(QStringLiteral("deltas"), deltas);
                } else {
                    dictionary.insert(name, node.text.trimmed());
                }
            }
            out.append(dictionary);
        }
    }
    return out;
}

QList<SUAppcastItem> SUAppcast::parse(const QByteArray &document, SUError *error)
{
    const std::optional<QList<QVariantMap>> dictionaries = itemDictionaries(document);
    if (!dictionaries) {
        if (error)
            *error = SUError{SUAppcastParseError, updaterText("An error occurred while parsing the update feed."), {}};
        return {};
    }
    QList<SUAppcastItem> items;
    for (const QVariantMap &dictionary : *dictionaries) {
        QString reason;
        std::optional<SUAppcastItem> item = SUAppcastItem::fromDictionary(dictionary, &reason);
        if (!item) {
            // Both placeholders are filled by one arg() call, so a "%1" inside feed text is logged
            // as it stands.
            SULog(QStringLiteral("Updater: Failed to parse appcast item: %1.\nAppcast dictionary was: %2")
                      .arg(reason, describeDictionary(dictionary)));
            continue;
        }
        items.append(std::move(*item));
    }
    // Newest first; undated items after the dated ones, in feed order.
    std::stable_sort(items.begin(), items.end(), [](const SUAppcastItem &a, const SUAppcastItem &b) {
        // A dated item precedes an undated one, and two undated ones compare as equal, which keeps
        // the ordering strict. The stable sort then leaves equal items in feed order, those with
        // the same date included.
        if (!a.date.isValid() || !b.date.isValid())
            return a.date.isValid() && !b.date.isValid();
        return a.date > b.date;
    });
    if (error)
        *error = SUError{};
    return items;
}

SUAppcast::SUAppcast()
    : m_workers(std::make_unique<platform::WorkerGroup>())
{
    if (const long window = defaultRateWindow().load())
        m_rateWindow = window;
}

// m_alive is declared after m_workers and therefore dies first: when the group is torn down, the
// weak pointers its workers hold have already expired. Keep that order of declaration.
SUAppcast::~SUAppcast() = default; // the worker group cancels and waits

// The worker gets its own copy of the request and uses `this` only to pass it on. Members are
// touched again in finished(), so the delegate is looked up when the outcome arrives, not when the
// fetch starts.
void SUAppcast::fetchAppcastFromURL(const QUrl &url)
{
    platform::net::HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded);
    request.timeoutMs = kTimeoutMs;
    request.maxBodyBytes = kMaxFeedBytes;
    request.httpsOnly = true;
    request.followRedirects = true;
    request.minBytesPerSecond = kMinBytesPerSecond;
    request.rateWindowSeconds = m_rateWindow;
    if (!m_userAgent.isEmpty())
        request.setHeader("User-Agent", m_userAgent.toLatin1());
    const platform::CancelFlag cancel = m_workers->cancelFlag();
    std::weak_ptr<const char> alive = m_alive;
    const bool started = m_workers->start([this, request, cancel, alive] {
        const platform::net::HttpResponse response = platform::net::send(request, cancel.get());
        SUError error;
        QList<SUAppcastItem> items;
        const QString failure = platform::net::failureKind(response);
        if (!failure.isEmpty()) {
            error.code = SUAppcastError;
            error.description = updaterText("An error occurred in retrieving update information. Please try again later.");
            // A failure with ok() true is reported by its HTTP status; otherwise the response's
            // own error text is the reason.
            error.failureReason = response.ok() ? QStringLiteral("HTTP status %1").arg(response.status) : response.errorText;
            if (response.error == platform::net::HttpResponse::Error::Other)
                SULog(QStringLiteral("Updater Error: the feed %1 was refused: %2").arg(request.url, response.errorText));
        } else {
            SUError parseError;
            items = parse(response.body, &parseError);
            if (parseError.code != 0) // reported as the feed's failure, the parse failure its reason
                error = SUError{SUAppcastError,
                                updaterText("An error occurred in retrieving update information. Please try again later."),
                                parseError.description};
        }
        platform::runOnMain(alive, [this, items, error] { finished(items, error); });
    });
    // No worker took the job, so the delegate hears of it at once, before fetchAppcastFromURL()
    // returns.
    if (!started)
        finished({}, SUError{SUAppcastError,
                             updaterText("An error occurred in retrieving update information. Please try again later."),
                             QStringLiteral("cancelled")});
}

// Items are stored before the delegate is called, so it can read items() from the callback. After
// a failure the items of an earlier fetch stay in place.
void SUAppcast::finished(const QList<SUAppcastItem> &items, const SUError &error)
{
    if (error.code != 0) {
        if (m_delegate)
            m_delegate->appcastFailedToLoad(this, error);
        return;
    }
    m_items = items;
    if (m_delegate)
        m_delegate->appcastDidFinishLoading(this);
}

// Recurses through maps and lists. A map with "1" under a and the list x, y under b comes out as
// "{a = 1; b = (x, y);}", in the key order of QVariantMap.
QString describeDictionary(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QStringList entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.append(QStringLiteral("%1 = %2;").arg(it.key(), describeDictionary(it.value())));
        return QStringLiteral("{") + entries.join(u' ') + QStringLiteral("}");
    }
    case QMetaType::QVariantList: {
        QStringList entries;
        for (const QVariant &entry : value.toList())
            entries.append(describeDictionary(entry));
        return QStringLiteral("(") + entries.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    default:
        return value.toString();
    }
}

} // namespace update
