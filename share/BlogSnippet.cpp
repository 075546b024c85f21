#include "share/BlogSnippet.h"

#include "client/GRVRecordSupport.h"
#include "client/GRVflickrPhoto.h"
#include "client/HTMLEntities.h"
#include "client/ServiceAddresses.h"

#include <QUrl>

namespace share {
namespace {

// The first rows of the entity table are the five XML entities.
QString snippetEscaped(const QString &text)
{
    return gtm_stringByEscapingHTMLUsingTable(text, gUnicodeHTMLEscapeMap, 5, false);
}

QString pictureSuffix(int sizeTag)
{
    switch (sizeTag) {
    case 0:
        return QStringLiteral("_m");
    case 2:
        return QStringLiteral("_b");
    default:
        return QString();
    }
}

// A value from the service as one segment of an address's path: anything
// but letters, digits, "-._~" and "@" percent-escaped, so that no quote,
// angle bracket, "&", "/", "?" or "#" reaches the attribute or leaves the segment.
QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "@"));
}

} // namespace

QString blogSnippet(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const BlogSnippetOptions &options)
{
    QString snippet;
    const QString suffix = pictureSuffix(options.sizeTag);
    for (const std::shared_ptr<GRVflickrPhoto> &photo : photos) {
        if (!photo)
            continue;
        const QString page = service::webURL(
            QStringLiteral("/photos/%1/%2").arg(pathSegment(photo->ownerID()), pathSegment(photo->photoID())));
        const QString title = snippetEscaped(photo->title());
        const QString owner = snippetEscaped(photo->owner());
        snippet += QStringLiteral("<a href=\"%1\" target=\"blank\">\n").arg(page);
        if (options.pictures) {
            const QString picture = grvFarmPictureURL(
                photo->farm(), QStringLiteral("%1/%2_%3%4.jpg")
                                    .arg(pathSegment(photo->server()), pathSegment(photo->photoID()),
                                         pathSegment(photo->secret()), suffix));
            snippet += QStringLiteral("\t<img src=\"%1\" alt=\"%2, &copy; %3\" title=\"%2\"/><br />\n")
                           .arg(picture, title, owner);
        }
        if (options.captions)
            snippet += QStringLiteral("\t%1\n</a>, &copy; %2<br />\n\n").arg(title, owner);
        else
            snippet += QStringLiteral("</a><br />\n\n");
    }
    return snippet;
}

} // namespace share
