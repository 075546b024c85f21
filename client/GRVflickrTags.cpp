// Tag vocabularies: the service's hot tags of the week and the signed-in
// user's own tags, ordered by use, which also feed the raw-tag dictionary.
#include "client/GRVflickr.h"

#include "client/ReplyText.h"
#include "platform/foundation/Clock.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <vector>

using replytext::integerValue;
using replytext::stringAfter;

namespace {

// Fetches two tag lists on worker threads, each answered from its cache while the kept text is
// within its lifetime and otherwise asked of the service. The hot tags go to the client's delegate
// or to another receiver given by the caller. The own tags need two requests, one for the raw
// forms and one for the use counts, which are merged into a single text. That text is cached
// before createRawTagsDict runs, because the dictionary is built from the cache, and the raw forms
// are then reported from it.
const QString kHotTags = QStringLiteral("flickrRetrieveWeeklyHotTagsWithDelegate");
const QString kAllTags = QStringLiteral("flickrRetrieveAllOurTags");

// The text after the first `open` at or after `from` up to the next `close`;
// null when either is missing.
QString textBetweenFrom(QStringView text, QStringView open, QStringView close, qsizetype from = 0)
{
    const qsizetype at = replytext::find(text, open, from);
    if (at < 0)
        return QString();
    const qsizetype start = at + open.size();
    const qsizetype end = replytext::find(text, close, start);
    if (end < 0)
        return QString();
    return text.mid(start, end - start).toString();
}

// The own-tags text: the raw list's tag elements, most used first, each
// followed by a line break; places' machine tags left out.
QString orderedTagElements(const QString &raw, const QString &popular)
{
    // Use counts from the popular list.
    static constexpr QStringView kCountOpen = u"<tag count=\"";
    static constexpr QStringView kClose = u"</tag>";
    std::vector<std::pair<qint64, QString>> counted;
    for (qsizetype at = replytext::find(popular, kCountOpen); at >= 0;) {
        // Both searches start at this element, so <tag count="12">beach</tag> yields the pair 12
        // and beach.
        const QStringView from = QStringView(popular).mid(at);
        const qint64 count = integerValue(replytext::valueAfter(from, kCountOpen));
        const QString tag = textBetweenFrom(from, u"\">", u"</");
        if (!tag.isNull())
            counted.emplace_back(count, tag);
        const qsizetype close = replytext::find(popular, kClose, at);
        if (close < 0)
            break;
        at = replytext::find(popular, kCountOpen, close + kClose.size());
    }
    // Stable, so tags with equal counts keep the order of the popular list.
    std::stable_sort(counted.begin(), counted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });

    // The raw list's elements by clean tag.
    static constexpr QStringView kCleanOpen = u"<tag clean=\"";
    // The values are views into raw and not copies, so raw must outlive the map. If a clean tag
    // occurs twice, the later element replaces the earlier.
    QHash<QString, QStringView> elements;
    for (qsizetype at = replytext::find(raw, kCleanOpen); at >= 0;) {
        const qsizetype close = replytext::find(raw, kClose, at);
        if (close < 0)
            break;
        const QStringView element = QStringView(raw).mid(at, close + kClose.size() - at);
        elements.insert(stringAfter(element, u"clean=\""), element);
        at = replytext::find(raw, kCleanOpen, close + kClose.size());
    }

    QString text;
    // Only tags found in both lists come out: one without a use count is never looked up, and one
    // without a raw element is skipped.
    for (const auto &entry : counted) {
        const auto it = elements.constFind(entry.second);
        if (it == elements.cend())
            continue;
        if (replytext::contains(*it, u"geo:lat=") || replytext::contains(*it, u"geo:lon="))
            continue;
        text += *it;
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace

// ---- hot tags ---------------------------------------------------------------

void GRVflickr::flickrRetrieveWeeklyHotTagsWithDelegate(GRVflickrDelegate *delegate)
{
    const bool isClientDelegate = !delegate || delegate == m_delegate.get();
    // A null delegate stands for the client's own. The reference is captured by the thread's
    // function, so the receiver is still held when the reply arrives.
    const GRVflickrDelegateRef receiver = isClientDelegate ? m_delegate : GRVflickrDelegateRef(delegate);
    detachNewThread([this, receiver, isClientDelegate] { threadRetrieveWeeklyHotTags(receiver, isClientDelegate); });
}

void GRVflickr::threadRetrieveWeeklyHotTags(const GRVflickrDelegateRef &receiver, bool isClientDelegate)
{
    const double now = platform::clock::secondsSinceReferenceDate();
    // Expiry and reading happen in one withCaches call, so the text returned is what was left
    // after the age check.
    std::optional<QString> reply = withCaches([&](GRVReplyCaches &c) {
        c.expireIfOlderThanLifetime(GRVCache::hotTagsResponse, now);
        return c.text(GRVCache::hotTagsResponse);
    });
    if (!reply) {
        reply = executeMethod(QStringLiteral("flickr.tags.getHotList"),
                              {{QStringLiteral("period"), QStringLiteral("week")}, {QStringLiteral("count"), QStringLiteral("50")}});
        if (responseContainsError(reply).isError)
            return; // not reported, not kept
        withCaches([&](GRVReplyCaches &c) { c.setText(GRVCache::hotTagsResponse, reply); });
    }
    // Stands before the reply is dereferenced below, and covers a text from the cache as well as a
    // fresh one.
    if (responseContainsError(reply).isError)
        return;

    QStringList tags;
    // Expects one tag to a line: <tag score="20">snow</tag> gives snow, and lines without a score,
    // such as the enclosing elements, are passed over.
    for (const QStringView line : QStringView(*reply).split(u'\n')) {
        if (!replytext::contains(line, u"tag score"))
            continue;
        const QString tag = textBetweenFrom(line, u"\">", u"</");
        if (!tag.isNull())
            tags.append(tag);
    }
    if (isClientDelegate) {
        reportResult(kHotTags, tags);
    } else {
        // Another receiver hears it on the main thread too, where it lives
        // and where it is destroyed.
        performOnMainThread(&GRVflickr::sendCustomDelegateFlickrMethodReturnedResult,
                            {kHotTags, tags, QVariant::fromValue(receiver)});
    }
}

// ---- own tags ---------------------------------------------------------------

void GRVflickr::flickrRetrieveAllOurTags()
{
    detachNewThread([this] { threadRetrieveAllOurTags(); });
}

void GRVflickr::threadRetrieveAllOurTags()
{
    const double now = platform::clock::secondsSinceReferenceDate();
    std::optional<QString> text = withCaches([&](GRVReplyCaches &c) {
        c.expireIfOlderThanLifetime(GRVCache::allTagsResponse, now);
        return c.text(GRVCache::allTagsResponse);
    });
    // An empty text is asked for again: the merge gives one when the two lists share no usable
    // tag, and it is cached like any other.
    if (!text || text->isEmpty()) {
        // A failed reply is not cached; it stays in text and ends the method at the check below,
        // before the dictionary is touched.
        text = executeMethod(QStringLiteral("flickr.tags.getListUserRaw"));
        if (!responseContainsError(text).isError) {
            const std::optional<QString> popular = executeMethod(QStringLiteral("flickr.tags.getListUserPopular"),
                                                                 {{QStringLiteral("count"), QStringLiteral("5000000")}});
            // Without use counts the raw list is kept as it came.
            if (!responseContainsError(popular).isError)
                text = orderedTagElements(*text, *popular);
            withCaches([&](GRVReplyCaches &c) { c.setText(GRVCache::allTagsResponse, text); });
        }
    }
    if (responseContainsError(text).isError)
        return; // not reported

    // Reads the tag text from the cache and not from this method's variable, so it has to follow
    // setText.
    createRawTagsDict();
    QStringList raws;
    // Reports all raw forms, while the dictionary keeps one for each clean tag. The 5 and 6 are
    // the lengths of the opening and closing tags: for <raw>New York</raw> at 0 the text runs from
    // 5 to 13 and the next search starts at 19. An unclosed element ends the list.
    for (qsizetype at = replytext::find(*text, u"<raw>"); at >= 0;) {
        const qsizetype start = at + 5;
        const qsizetype end = replytext::find(*text, u"</raw>", start);
        if (end < 0)
            break;
        raws.append(text->mid(start, end - start).remove(QLatin1Char('"')));
        at = replytext::find(*text, u"<raw>", end + 6);
    }
    reportResult(kAllTags, raws);
}
