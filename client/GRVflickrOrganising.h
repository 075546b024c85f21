#pragma once
// What the set, gallery and pool edits share: the marks of what this client
// put into a set or pool, and the text they write into kept replies.
#include "client/GRVReplyCaches.h"
#include "client/HTMLEntities.h"

#include <QString>
#include <QStringList>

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

// A text typed by the user as the service writes it inside an element or
// attribute of its replies, so that it reads back as typed.
inline QString replyText(const QString &text)
{
    return gtm_stringByEscapingForHTML(text);
}

} // namespace grvorganising
