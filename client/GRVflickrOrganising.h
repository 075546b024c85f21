#pragma once
// What the set, gallery and pool edits share: the marks of what this client
// put into a set or pool, and the text they write into kept replies.
#include "client/GRVReplyCaches.h"
#include "client/HTMLEntities.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace grvorganising {

// A mark lists holds the most recent marks only.
inline constexpr qsizetype kMaxMarks = 100;

// "<photo>, <list>": this client put the photo into the set or pool.
inline QString mark(const QString &photoID, const QString &listID)
{
    return photoID + QStringLiteral(", ") + listID;
}

// Appends a mark; past kMaxMarks the oldest go.
inline void appendMark(QStringList &marks, const QString &mark)
{
    marks.append(mark);
    while (marks.size() > kMaxMarks)
        marks.removeFirst();
}

// Removes every entry whose key contains `part` (a list's identifier).
inline void removeKeysContaining(GRVReplyCaches &caches, GRVCache cache, const QString &part)
{
    if (part.isEmpty())
        return;
    for (const QString &key : caches.keys(cache))
        if (key.contains(part))
            caches.remove(cache, key);
}

// Puts `after` in the place of `before`, read earlier under `key`, unless
// another edit changed that entry meanwhile: then the entry is dropped, to be
// read again.
inline void replaceIfUnchanged(GRVReplyCaches &caches, GRVCache cache, const QString &key,
                               const std::optional<QString> &before, const QString &after)
{
    if (caches.lookup(cache, key) == before)
        caches.store(cache, key, after);
    else
        caches.remove(cache, key);
}

// A text typed by the user as the service writes it inside an element or
// attribute of its replies, so that it reads back as typed.
inline QString replyText(const QString &text)
{
    return gtm_stringByEscapingForHTML(text);
}

// Where one element of a kept list stands: from its opening (such as
// "<photoset id=\"<id>\"") through its closing tag (such as "</photoset>").
struct ElementSpan {
    qsizetype start = -1;
    qsizetype end = -1; // one past the closing tag
    bool found() const { return start >= 0; }
};
ElementSpan elementSpan(QStringView list, QStringView opening, QStringView closing);

// The element with the text of its child element `name` made `text`
// (escaped): "<name>old</name>" and "<name />" are both replaced. Null when the
// element has no such child.
QString withChildText(QStringView element, QStringView name, const QString &text);

// The element with the value of its attribute `name` (matched as a whole
// name, in the opening tag only) made `value`; unchanged without the attribute.
QString withAttribute(QStringView element, QStringView name, const QString &value);

// The element with each named attribute set as withAttribute does.
QString withAttributes(QStringView element, std::initializer_list<std::pair<QStringView, QString>> attributes);

// The element with the texts of its "title" and "description" children
// replaced; null when it lacks either.
QString withTitleAndDescription(QStringView element, const QString &title, const QString &description);

// Moves the whole number of the attribute `name` of one element of the list
// kept under `key` (the element from `opening` through `closing`) by `delta`,
// never below 0. Nothing changes when no list is kept, the list lacks the
// element or the element the attribute.
void moveKeptCount(GRVReplyCaches &caches, GRVCache cache, const QString &key, QStringView opening,
                   QStringView closing, QStringView name, qint64 delta);

// The attribute a set or gallery list counts a photo under: "videos" or
// "photos" of a set, "count_videos" or "count_photos" of a gallery.
inline QStringView setCountName(bool isVideo)
{
    return isVideo ? QStringView(u"videos") : QStringView(u"photos");
}
inline QStringView galleryCountName(bool isVideo)
{
    return isVideo ? QStringView(u"count_videos") : QStringView(u"count_photos");
}

// The list with one element replaced (span from elementSpan).
QString replacingSpan(const QString &list, ElementSpan span, const QString &element);

// Edits one element of the list kept under `key`: the element from `opening`
// through `closing` becomes edit(element), and only that element changes
// (another may have the same title). Returns the list as now kept. When no
// list is kept, the list lacks the element or the edit gives null, returns
// null and drops the list, to be read again.
QString editKeptElement(GRVReplyCaches &caches, GRVCache cache, const QString &key, QStringView opening,
                        QStringView closing, const std::function<QString(QStringView element)> &edit);

// The list without one element and the line it stands on, when nothing else
// stands on that line.
QString removingSpan(const QString &list, ElementSpan span);

// Where the photo lines of a kept page stand: after the first ">\n" that
// follows `header`, up to the next `closing` ("\n</photos>"). Not found when
// either is missing.
ElementSpan photoBlock(QStringView page, QStringView header, QStringView closing);

// A kept page with its photo lines (photoBlock of `header` and `closing`)
// replaced by `elements`, tabs removed from the whole page. `page` is null
// when the kept text has no photo block; `unchanged` says the new order is the
// one the page holds already.
struct ReorderedPage {
    QString page;
    bool unchanged = false;
};
ReorderedPage reorderedPage(const QString &kept, QStringView header, QStringView closing,
                            const QStringList &elements);

// The identifiers of the photo elements in a reply or page, in order.
QStringList photoIDsOf(QStringView text);

} // namespace grvorganising
