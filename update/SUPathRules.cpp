/*
 * Decides by text alone, without touching the file system, whether a relative path or a link's
 * target can lead out of its folder. The link test first puts the link's own path through the
 * plain path test, so the depth counted from it can be relied on.
 */
#include "update/SUPathRules.h"

#include <QStringList>

namespace update {

bool isPlainRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(u'\0')))
        return false;
    // One trailing "/" goes, so "a/b/" passes while "a//" still leaves an empty part and fails.
    QString rest = path;
    if (rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.isEmpty())
        return false;
    const QStringList parts = rest.split(u'/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool linkTargetStaysInside(const QString &linkPath, const QString &target)
{
    if (!isPlainRelativePath(linkPath) || target.isEmpty() || target.startsWith(u'/') || target.contains(QChar(u'\0')))
        return false;
    QString link = linkPath;
    if (link.endsWith(u'/'))
        link.chop(1);
    const qsizetype depth = link.count(u'/'); // folders above the link inside the tree
    const QStringList parts = target.split(u'/');
    qsizetype climbs = 0;
    bool descending = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part == QLatin1String("..")) {
            // "a/../b" is refused because "a" may itself be a link, and ".." would then climb from
            // wherever it leads.
            if (descending)
                return false;
            ++climbs;
        } else if (part.isEmpty() || part == QLatin1String(".")) {
            if (part.isEmpty() && i == parts.size() - 1 && i > 0)
                continue; // a trailing "/"
            return false;
        } else {
            descending = true;
        }
    }
    // A link at "a/b/l" has depth 2: "../../c" passes with two climbs, "../../../c" fails with
    // three.
    return climbs <= depth;
}

} // namespace update
