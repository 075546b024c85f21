/*
 * Edits the text of kept replies by searching for marks and splicing around them; no document tree
 * is built. A search gives a span, a helper builds the new element from the old one, and
 * replacingSpan joins the pieces. Spans are offsets into the exact text searched, so they must be
 * used with that text only. moveKeptCount and editKeptElement wrap this chain in a cache lookup
 * and a later store, and take no lock themselves, so the caller must keep other edits out between
 * the two.
 */
#include "client/GRVflickrOrganising.h"

#include "client/ReplyText.h"

#include <algorithm>

using namespace replytext;

namespace grvorganising {

ElementSpan elementSpan(QStringView list, QStringView opening, QStringView closing)
{
    ElementSpan span;
    const qsizetype start = find(list, opening);
    if (start < 0)
        return span;
    // The first closing mark after the opening ends the span, so an element nesting its own kind
    // would be cut short. The opening should include the quote after the identifier, or 12 would
    // also match 123.
    const qsizetype close = find(list, closing, start);
    if (close < 0)
        return span;
    span.start = start;
    span.end = close + closing.size();
    return span;
}

QString withChildText(QStringView element, QStringView name, const QString &text)
{
    const QString open = u'<' + name.toString() + u'>';
    const QString close = QStringLiteral("</") + name.toString() + u'>';
    const QString empty = u'<' + name.toString() + QStringLiteral(" />");
    const QString replacement = open + replyText(text) + close;
    qsizetype start = find(element, open);
    qsizetype end = -1;
    if (start >= 0) {
        const qsizetype closing = find(element, close, start + open.size());
        if (closing >= 0)
            end = closing + close.size();
    }
    // Also reached when the opening tag has no closing one; the empty form must then match
    // exactly, with its single blank.
    if (end < 0) {
        start = find(element, empty);
        if (start < 0)
            return QString();
        end = start + empty.size();
    }
    return element.first(start).toString() + replacement + element.sliced(end).toString();
}

QString withAttribute(QStringView element, QStringView name, const QString &value)
{
    const qsizetype tagEnd = element.indexOf(u'>');
    const QStringView tag = tagEnd < 0 ? element : element.first(tagEnd);
    // The leading blank keeps "photos" from matching inside "count_photos".
    const QString search = u' ' + name.toString() + QStringLiteral("=\"");
    const qsizetype at = find(tag, search);
    if (at < 0)
        return element.toString();
    const qsizetype start = at + search.size();
    const qsizetype quote = tag.indexOf(u'"', start);
    if (quote < 0)
        return element.toString();
    // The value goes in as given, unlike the text in withChildText, so typed text must be escaped
    // by the caller.
    return element.first(start).toString() + value + element.sliced(quote).toString();
}

QString withAttributes(QStringView element, std::initializer_list<std::pair<QStringView, QString>> attributes)
{
    QString out = element.toString();
    for (const auto &[name, value] : attributes)
        out = withAttribute(out, name, value);
    return out;
}

QString withTitleAndDescription(QStringView element, const QString &title, const QString &description)
{
    const QString titled = withChildText(element, u"title", title);
    return titled.isNull() ? QString() : withChildText(titled, u"description", description);
}

void moveKeptCount(GRVReplyCaches &caches, GRVCache cache, const QString &key, QStringView opening,
                   QStringView closing, QStringView name, qint64 delta)
{
    // A delta of 0 skips even the lookup.
    const std::optional<QString> list = delta != 0 ? caches.lookup(cache, key) : std::nullopt;
    const ElementSpan span = list ? elementSpan(*list, opening, closing) : ElementSpan();
    if (!span.found())
        return;
    const QStringView element = QStringView(*list).sliced(span.start, span.end - span.start);
    const qsizetype tagEnd = element.indexOf(u'>');
    const QString search = u' ' + name.toString() + QStringLiteral("=\"");
    const QStringView old = valueAfter(tagEnd < 0 ? element : element.first(tagEnd), search);
    if (old.isNull())
        return;
    // A count of 0 moved by -1 stays 0; 12 moved by 1 becomes 13.
    const qint64 count = std::max<qint64>(integerValue(old) + delta, 0);
    caches.store(cache, key, replacingSpan(*list, span, withAttribute(element, name, QString::number(count))));
}

QString replacingSpan(const QString &list, ElementSpan span, const QString &element)
{
    // Needs a found span: the -1 offsets of a missing one are not valid here.
    return QStringView(list).first(span.start).toString() + element + QStringView(list).sliced(span.end).toString();
}

QString editKeptElement(GRVReplyCaches &caches, GRVCache cache, const QString &key, QStringView opening,
                        QStringView closing, const std::function<QString(QStringView element)> &edit)
{
    const std::optional<QString> list = caches.lookup(cache, key);
    const ElementSpan span = list ? elementSpan(*list, opening, closing) : ElementSpan();
    const QString element =
        span.found() ? edit(QStringView(*list).sliced(span.start, span.end - span.start)) : QString();
    // Null means failure, while an empty but non-null result would be stored, cutting the element
    // out.
    if (element.isNull()) {
        caches.remove(cache, key);
        return QString();
    }
    const QString patched = replacingSpan(*list, span, element);
    caches.store(cache, key, patched);
    return patched;
}

QString removingSpan(const QString &list, ElementSpan span)
{
    qsizetype start = span.start;
    qsizetype end = span.end;
    qsizetype lineStart = start;
    while (lineStart > 0 && (list[lineStart - 1] == u'\t' || list[lineStart - 1] == u' '))
        --lineStart;
    const bool ownLine = lineStart == 0 || list[lineStart - 1] == u'\n';
    // In "a\n\t<x/>\nb" the span 3 to 7 widens to 2 to 8, leaving "a\nb". If anything else shares
    // the line, only the element itself goes.
    if (ownLine && (end == list.size() || list[end] == u'\n')) {
        start = lineStart;
        if (end < list.size())
            ++end;
    }
    return QStringView(list).first(start).toString() + QStringView(list).sliced(end).toString();
}

// Where the photo lines of a kept page stand: after the first ">\n" that
// follows `header`, up to the next "\n" + closing. Null span when missing.
ElementSpan photoBlock(QStringView page, QStringView header, QStringView closing)
{
    ElementSpan span;
    const qsizetype at = find(page, header);
    if (at < 0)
        return span;
    const qsizetype open = find(page, u">\n", at);
    if (open < 0)
        return span;
    // The search starts past the header's newline, so a closing mark that begins with that same
    // newline does not match there.
    const qsizetype close = find(page, closing, open + 2);
    if (close < 0)
        return span;
    span.start = open + 2;
    span.end = close;
    return span;
}

ReorderedPage reorderedPage(const QString &kept, QStringView header, QStringView closing,
                            const QStringList &elements)
{
    ReorderedPage out;
    // Tabs go before the search because the span must fit the text being spliced; a page differing
    // only in tabs therefore counts as unchanged.
    const QString plain = withoutTabs(kept);
    const ElementSpan block = photoBlock(plain, header, closing);
    if (!block.found())
        return out;
    out.page = replacingSpan(plain, block, elements.join(u'\n'));
    out.unchanged = out.page == plain;
    return out;
}

QStringList photoIDsOf(QStringView text)
{
    QStringList ids;
    for (qsizetype at = nextPhotoElement(text, 0); at >= 0;) {
        const qsizetype end = photoElementEnd(text, at);
        // The slice ends with this element, so the next photo's identifier cannot be taken for its
        // own.
        const QString id = stringAfter(text.sliced(at, end - at), kPhotoOpening);
        if (!id.isEmpty())
            ids.append(id);
        at = nextPhotoElement(text, end);
    }
    return ids;
}

} // namespace grvorganising
