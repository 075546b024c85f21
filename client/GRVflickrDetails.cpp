// Photo details: the raw forms of a photo's tags, its EXIF data, its comments
// and its picture sizes.
#include "client/GRVflickr.h"

#include "client/GRVflickrComment.h"
#include "client/GRVflickrPhoto.h"
#include "client/HTMLEntities.h"
#include "client/ReplyText.h"
#include "platform/foundation/Clock.h"

using namespace replytext;

namespace {

const QString kInfo = QStringLiteral("flickrInfoForPhoto");
const QString kExif = QStringLiteral("flickrRetrieveEXIFInformationForPhoto");
const QString kComments = QStringLiteral("flickrCommentsForPhoto");
const QString kCommentsWithID = QStringLiteral("flickrCommentsForPhotoWithID");
const QString kImageURLs = QStringLiteral("flickrImageURLsForPhoto");
const QString kMarker = QStringLiteral("sonOfAMother");

// Applied both to fresh replies and to text from the cache, so a stored refusal is recognised
// again later.
bool isPermissionDenied(const QString &text)
{
    return text.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive);
}

// Stands in for the EXIF map when access is refused, so that a receiver can tell a refusal from a
// photo without EXIF data, which gives an empty map.
QVariantMap permissionMarker()
{
    return QVariantMap{{kMarker, kMarker}};
}

// The text between `open` and the next `close` inside `element`; null when
// `open` is missing, the rest of the element when `close` is.
QString between(QStringView element, QStringView open, QStringView close)
{
    // For "<raw>1/60</raw>" with the raw tags as bounds the result is "1/60". The search for the
    // end starts after the opening text, so an earlier closing text is not taken.
    const qsizetype at = find(element, open);
    if (at < 0)
        return QString();
    const qsizetype start = at + open.size();
    const qsizetype end = find(element, close, start);
    return (end < 0 ? element.sliced(start) : element.sliced(start, end - start)).toString();
}

// One past the ">" that ends the element's opening tag, a ">" inside a quoted
// value not counting; the element's size when the tag is not closed.
qsizetype openingTagEnd(QStringView element)
{
    // Each double quote flips the state. In <comment authorname="a>b">hi the ">" between a and b
    // is skipped, and the result points at the "h".
    bool quoted = false;
    for (qsizetype i = 0; i < element.size(); ++i) {
        if (element[i] == u'"')
            quoted = !quoted;
        else if (element[i] == u'>' && !quoted)
            return i + 1;
    }
    return element.size();
}

} // namespace

GRVflickrDelegateRef GRVflickr::chosenReceiver(GRVflickrDelegate *delegate) const
{
    // Callers resolve the receiver before they start the worker thread, so the choice is fixed at
    // the time of the request and a later change of the default delegate does not redirect the
    // answer.
    return delegate ? GRVflickrDelegateRef(delegate) : m_delegate;
}

// ---- information ------------------------------------------------------------

void GRVflickr::flickrInfoForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, GRVflickrDelegate *delegate)
{
    const GRVflickrDelegateRef receiver = chosenReceiver(delegate);
    // The lambda copies the shared pointer, which keeps the photo alive for as long as the
    // thread's work needs it.
    detachNewThread([this, photo, receiver] { threadInfoForPhoto(photo, receiver); });
}

void GRVflickr::threadInfoForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, const GRVflickrDelegateRef &receiver)
{
    // A null photo or one already completed skips the work, but the result below is still sent, so
    // the receiver gets its answer either way.
    if (photo && !photo->hasLoadedMoreInfo()) {
        const QStringList tags = photo->tags();
        // Stays unset when there is no tag dictionary yet. The photo is then not marked as loaded,
        // and a later request tries again.
        std::optional<QStringList> raw;
        withCaches([&](GRVReplyCaches &c) {
            if (!c.rawTagsKeyedAfterCleanTags)
                return;
            QStringList out;
            out.reserve(tags.size());
            // A tag the dictionary does not know (another user's, or one
            // given after the dictionary was built) stays as it is.
            for (const QString &tag : tags)
                out.append(c.rawTagsKeyedAfterCleanTags->value(tag, tag));
            // With a dictionary that maps "newyork" to "New York", the tags "newyork" and "cat"
            // become "New York" and "cat". The photo itself is changed after the cache access has
            // ended.
            raw = std::move(out);
        });
        if (raw) {
            photo->setHasLoadedMoreInfo(true);
            photo->setTags(*raw);
        }
    }
    performOnMainThread(&GRVflickr::sendCustomDelegateFlickrMethodReturnedResult,
                        {kInfo, QVariantList{QVariant::fromValue(photo)}, QVariant::fromValue(receiver)});
}

// ---- EXIF -------------------------------------------------------------------

void GRVflickr::flickrRetrieveEXIFInformationForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    detachNewThread([this, photo] { retrieveEXIFInformationForPhoto(photo); });
}

void GRVflickr::retrieveEXIFInformationForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    const double now = platform::clock::secondsSinceReferenceDate();
    // Expiry comes before the lookup, so that a reply past its lifetime is requested anew and not
    // served.
    withCaches([&](GRVReplyCaches &c) { c.expireIfOlderThanLifetime(GRVCache::photoExifInfoDict, now); });
    const QString photoID = photo ? photo->photoID() : QString();
    if (photoID.isEmpty()) {
        reportError(QStringLiteral("noresponse"), kExif);
        return;
    }
    const QVariant photoValue = QVariant::fromValue(photo);
    std::optional<QString> text =
        withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::photoExifInfoDict, photoID); });
    if (!text) {
        const std::optional<QString> reply =
            executeMethod(QStringLiteral("flickr.photos.getExif"), {{QStringLiteral("photo_id"), photoID}});
        const GRVResponseCheck check = responseContainsError(reply);
        // No response at all gives the receiver an error and also a result with an empty map,
        // while another error, handled next, gives the error alone.
        if (check.noResponse) {
            reportError(check, reply, kExif);
            reportResult(kExif, QVariantList{QVariantMap(), photoValue});
            return;
        }
        // A refusal is let through on purpose: it is cached like a normal reply, so asking again
        // for the same photo yields the marker without another request until the entry expires.
        if (check.isError && !isPermissionDenied(*reply)) {
            reportError(check, reply, kExif);
            return;
        }
        withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::photoExifInfoDict, photoID, *reply); });
        text = reply;
    }
    // Tested on the text and not on the reply, so it covers the cached case as well as the fresh
    // one.
    if (isPermissionDenied(*text)) {
        reportResult(kExif, QVariantList{permissionMarker(), photoValue});
        return;
    }
    reportResult(kExif, QVariantList{parsedExifInformation(*text), photoValue});
}

// Groups the values by tag space and then by label. An element with tagspace "TIFF", label
// "Orientation" and raw text "1" ends up as out["TIFF"]["Orientation"] = "1". Elements of one
// space share a map, and a repeated label within it keeps the last value.
QVariantMap GRVflickr::parsedExifInformation(const QString &text)
{
    static constexpr QStringView kOpen = u"<exif tagspace=\"";
    static constexpr QStringView kClose = u"</exif>";
    QMap<QString, QVariantMap> spaces;
    qsizetype from = 0;
    for (qsizetype at = find(text, kOpen); at >= 0; at = find(text, kOpen, from)) {
        // An element without a closing tag extends to the end of the text. The next search then
        // starts at the end and finds nothing, so the loop finishes.
        const qsizetype close = find(text, kClose, at);
        const qsizetype end = close < 0 ? text.size() : close + kClose.size();
        const QStringView element = QStringView(text).sliced(at, end - at);
        from = end;
        const QString space = stringAfter(element, kOpen);
        const QString label = stringAfter(element, u"label=\"");
        // The "clean" form is preferred over "raw" when both are present. With neither, the label
        // is still entered, with an empty value.
        QString value;
        if (contains(element, u"<clean>"))
            value = between(element, u"<clean>", u"</clean>");
        else if (contains(element, u"<raw>"))
            value = between(element, u"<raw>", u"</raw>");
        // Written escaped once, as every text of the service's replies.
        spaces[space.isNull() ? QString() : space].insert(label.isNull() ? QString() : label,
                                                          gtm_stringByUnescapingFromHTML(value));
    }
    QVariantMap out;
    for (auto it = spaces.cbegin(); it != spaces.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// ---- comments ---------------------------------------------------------------

void GRVflickr::flickrCommentsForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    detachNewThread([this, photo] { threadCommentsForPhoto(photo); });
}

void GRVflickr::flickrCommentsForPhotoWithID(const QString &photoID)
{
    detachNewThread([this, photoID] { threadCommentsForPhotoWithID(photoID); });
}

void GRVflickr::threadCommentsForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    if (!photo)
        return;
    const QVariantList comments = commentsForPhotoWithID(photo->photoID());
    // The owner is set before the list is handed to the photo, so whoever reads the photo's
    // comments finds owner and deletion right already in place.
    for (const QVariant &v : comments)
        v.value<std::shared_ptr<GRVflickrComment>>()->setOwnerPhoto(photo);
    photo->setComments(comments);
    reportResult(kComments, QVariantList{QVariant::fromValue(photo)});
}

void GRVflickr::threadCommentsForPhotoWithID(const QString &photoID)
{
    reportResult(kCommentsWithID, commentsForPhotoWithID(photoID));
}

// Works on the calling thread, which for both callers is a worker. The raw reply is what gets
// cached, and it is parsed on each call, so each caller receives new comment records. An empty
// list can mean no comments or a failed request.
QVariantList GRVflickr::commentsForPhotoWithID(const QString &photoID)
{
    const double now = platform::clock::secondsSinceReferenceDate();
    std::optional<QString> text = withCaches([&](GRVReplyCaches &c) {
        c.expireIfOlderThanLifetime(GRVCache::commentsDict, now);
        return c.lookup(GRVCache::commentsDict, photoID);
    });
    if (!text) {
        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.photos.comments.getList"),
                                                           {{QStringLiteral("photo_id"), photoID}});
        if (!reply)
            return {};
        const GRVResponseCheck check = responseContainsError(reply);
        if (check.isError) {
            reportError(check, reply, kCommentsWithID);
            return {};
        }
        // Reached just for replies without an error, so a failure is not remembered and the next
        // call asks the service again.
        withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::commentsDict, photoID, *reply); });
        text = reply;
    }
    return parsedComments(*text, photoID);
}

QVariantList GRVflickr::parsedComments(const QString &text, const QString &photoID) const
{
    static constexpr QStringView kOpen = u"<comment id=\"";
    static constexpr QStringView kClose = u"</comment>";
    QVariantList out;
    qsizetype from = 0;
    for (qsizetype at = find(text, kOpen); at >= 0; at = find(text, kOpen, from)) {
        const qsizetype close = find(text, kClose, at);
        const qsizetype end = close < 0 ? text.size() : close + kClose.size();
        const QStringView element = QStringView(text).sliced(at, end - at);
        // Measured from the start of the element, like the view itself, and it leaves out the
        // closing tag. Without a closing tag the content runs to the end of the text.
        const qsizetype contentEnd = (close < 0 ? text.size() : close) - at;
        from = end;

        const QString commentID = stringAfter(element, kOpen);
        // The quote in the search text matters: it keeps the attribute "authorname" from matching
        // as "author".
        const QString authorID = stringAfter(element, u"author=\"");
        const QString authorName = stringAfter(element, u"authorname=\"");
        const QStringView created = valueAfter(element, u"datecreate=\"");
        const QString permalink = stringAfter(element, u"permalink=\"");
        // The content follows the ">" that closes the opening tag, whatever
        // attributes come before it.
        const qsizetype contentStart = std::min(openingTagEnd(element), contentEnd);
        // The start was limited to the content's end, because an opening tag that is never closed
        // yields the element's full size. Without that limit the length here could be negative;
        // with it the content is empty.
        const QString content = element.sliced(contentStart, contentEnd - contentStart).toString();

        // The attribute counts seconds from the start of 1970 in UTC, so "86400" is midnight on 2
        // January 1970. A missing attribute gives an invalid date, not 1970.
        const QDateTime date = created.isNull() ? QDateTime()
                                                : QDateTime::fromSecsSinceEpoch(integerValue(created), Qt::UTC);
        auto comment = GRVflickrComment::commentByAuthor(authorName, date, commentID, content,
                                                         permalink.isNull() ? QUrl() : QUrl(permalink), photoID);
        // Has to follow the factory call: it may start the icon fetch, which takes a weak
        // reference to the record, and that works only once a shared pointer owns it.
        comment->setAuthorID(authorID);
        out.append(QVariant::fromValue(comment));
    }
    return out;
}

void GRVflickr::loadBuddyIconForComment(const std::shared_ptr<GRVflickrComment> &) {}

// ---- sizes ------------------------------------------------------------------

void GRVflickr::flickrImageURLsForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    detachNewThread([this, photo] { threadImageURLSForPhoto(photo); });
}

void GRVflickr::flickrImageURLsForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, GRVflickrDelegate *delegate)
{
    const GRVflickrDelegateRef receiver = chosenReceiver(delegate);
    detachNewThread([this, photo, receiver] { threadImageURLsForPhotoWithDelegate(photo, receiver); });
}

void GRVflickr::threadImageURLSForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    if (!photo)
        return;
    // A photo whose sizes are already loaded causes no request, but the result is still reported
    // below.
    if (!photo->imageURLsLoaded()) {
        // A failed request leaves the sizes the record had: without them no
        // picture of it could load.
        if (auto sizes = imageURLSForPhotoID(photo->photoID()))
            photo->setImageURLs(*sizes);
    }
    reportResult(kImageURLs, QVariantList{QVariant::fromValue(photo)});
}

void GRVflickr::threadImageURLsForPhotoWithDelegate(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                    const GRVflickrDelegateRef &receiver)
{
    if (!photo)
        return;
    // Unlike the variant without a receiver, this one also skips the request when an "Original"
    // size is already listed, even if the sizes are not marked as loaded.
    bool hasOriginal = false;
    for (const GRVSizeEntry &entry : photo->imageURLs())
        hasOriginal = hasOriginal || entry.label == QLatin1String("Original");
    if (!hasOriginal && !photo->imageURLsLoaded()) {
        if (auto sizes = imageURLSForPhotoID(photo->photoID()))
            photo->setImageURLs(*sizes);
    }
    performOnMainThread(&GRVflickr::sendCustomDelegateFlickrMethodReturnedResult,
                        {kImageURLs, QVariantList{QVariant::fromValue(photo)}, QVariant::fromValue(receiver)});
}

std::optional<QList<GRVSizeEntry>> GRVflickr::imageURLSForPhotoID(const QString &photoID)
{
    // The cache holds the reduced lines, not the whole reply. Cached and fresh data pass through
    // the same parser, so both give the same entries.
    if (auto lines = withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::photoSizesDict, photoID); }))
        return parsedSizeLines(*lines);
    const std::optional<QString> reply =
        executeMethod(QStringLiteral("flickr.photos.getSizes"), {{QStringLiteral("photo_id"), photoID}});
    // Nothing is stored on an error. The empty optional tells callers to keep the sizes they have,
    // whereas an empty list would replace them.
    if (responseContainsError(reply).isError)
        return std::nullopt;
    const QString lines = sizeLinesOfReply(*reply);
    withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::photoSizesDict, photoID, lines); });
    return parsedSizeLines(lines);
}

// Relies on the reply giving each size on a line of its own, with all its attributes. Lines
// without a source address, such as the enclosing elements, are dropped, which keeps the cached
// text small.
QString GRVflickr::sizeLinesOfReply(const QString &reply)
{
    QStringList kept;
    for (QStringView l : QStringView(reply).split(u'\n'))
        if (contains(l, u"source=\""))
            kept.append(l.toString());
    return kept.join(u'\n');
}

QList<GRVSizeEntry> GRVflickr::parsedSizeLines(const QString &text)
{
    QList<GRVSizeEntry> out;
    for (QStringView l : QStringView(text).split(u'\n')) {
        const QString url = stringAfter(l, u"source=\"");
        // A null address means the line has no source attribute. This also covers empty text,
        // which splits into one empty line and so gives an empty list.
        if (url.isNull())
            continue;
        // Width and height stay text as received. A missing label or measure does not drop the
        // entry; the address alone decides.
        out.append(GRVSizeEntry(stringAfter(l, u"label=\""), stringAfter(l, u"width=\""),
                                stringAfter(l, u"height=\""), url));
    }
    return out;
}
