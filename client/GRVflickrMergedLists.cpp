// Lists merged from several replies: the recent activity on the signed-in
// user's photos (new photos and new comments) and the recent photos of the
// user's contacts.
//
// Both follow the shape of the other reads: look-up under the client lock,
// the service calls without it, the merge, storing under the lock, the report
// on the main thread. A merge made from only some of its replies is shown but
// not cached, so the next read asks again; when no reply came at all,
// "noresponse" is reported and nothing is cached.
#include "client/GRVflickr.h"

#include "client/GRVflickrComment.h"
#include "client/GRVflickrOperation.h"
#include "client/GRVflickrPhoto.h"
#include "client/ReplyText.h"
#include "client/ServiceAddresses.h"
#include "client/StringAdditions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

#include <array>

using namespace grvoperation;
using replytext::find;
using replytext::stringAfter;

namespace {

const QString kActivity = QStringLiteral("flickrRecentlyUpdatedUserPhotosWithTimeframe");
const QString kContactsPhotos = QStringLiteral("flickrRecentPhotosOfContacts");
const QString kNoResponse = QStringLiteral("noresponse");

double now()
{
    return platform::clock::secondsSinceReferenceDate();
}

// Every occurrence of `what` removed from `text`.
void removeAll(QString &text, const QString &what)
{
    if (!what.isEmpty())
        text = replytext::replaced(text, what, QStringView(u""));
}

// The activity items of a reply, one after another: each from its
// "<item type=\"photo" through its "</item>" and the line end after it.
// An item that stands identically twice is taken once.
QString activityItems(QString reply)
{
    static const QString opening = QStringLiteral("<item type=\"photo");
    static const QString closing = QStringLiteral("</item>\n");
    QString out;
    for (qsizetype at = find(reply, opening); at >= 0; at = find(reply, opening)) {
        const qsizetype close = find(reply, closing, at);
        const qsizetype end = close < 0 ? reply.size() : close + closing.size();
        const QString item = reply.mid(at, end - at);
        out += item;
        removeAll(reply, item);
    }
    return out;
}

// The photo element that starts at `at` (at its "<photo "), with the line end
// after it.
QString photoSegment(const QString &reply, qsizetype at)
{
    qsizetype end = replytext::photoElementEnd(reply, at);
    if (end < reply.size() && reply[end] == u'\n')
        ++end;
    return reply.mid(at, end - at);
}

// The value of an attribute inside one element's opening tag; the name
// matches whole (a blank before it), so "owner" is never read from
// "ownername". Null when absent.
QString attributeOf(QStringView tag, QStringView name)
{
    QString search = QStringLiteral(" ");
    search += name;
    search += QLatin1String("=\"");
    return stringAfter(tag, search);
}

// The text between `open` and `close` inside `text`; null when either is missing.
QString enclosedText(QStringView text, QStringView open, QStringView close)
{
    const qsizetype at = find(text, open);
    if (at < 0)
        return QString();
    const qsizetype start = at + open.size();
    const qsizetype end = find(text, close, start);
    if (end < 0)
        return QString();
    return text.sliced(start, end - start).toString();
}

// The comments of one activity item: its comment events with text.
QVariantList commentsOfItem(QStringView item, const QString &photoID)
{
    static const QString eventOpening = QStringLiteral("<event type=\"comment");
    QVariantList comments;
    const QUrl permalink(service::webURL(QString()));
    qsizetype at = find(item, eventOpening);
    while (at >= 0) {
        const qsizetype tagEnd = item.indexOf(u'>', at);
        if (tagEnd < 0)
            break;
        const QStringView tag = item.sliced(at, tagEnd + 1 - at);
        const qsizetype contentStart = tagEnd + 1;
        const qsizetype contentEnd = find(item, u"</event>", contentStart);
        const QString content = contentEnd < 0 ? QString() : item.sliced(contentStart, contentEnd - contentStart).toString();
        if (!content.isEmpty()) {
            const QDateTime date = QDateTime::fromSecsSinceEpoch(
                replytext::integerValue(attributeOf(tag, u"dateadded")), Qt::UTC);
            auto comment = GRVflickrComment::commentByAuthor(attributeOf(tag, u"username"), date,
                                                             attributeOf(tag, u"commentid"), content, permalink,
                                                             photoID);
            comment->setAuthorID(attributeOf(tag, u"user"));
            comments.append(QVariant::fromValue(comment));
        }
        // On to the next event, unless the item's activity ends first.
        const qsizetype next = find(item, u"<event", contentStart);
        const qsizetype activityEnd = find(item, u"</activity", contentStart);
        if (next < 0 || (activityEnd >= 0 && activityEnd < next))
            break;
        at = find(item, eventOpening, next);
    }
    return comments;
}

// The picture sizes an activity item names: square, thumbnail, small and
// medium on the static host of its farm.
QList<GRVSizeEntry> activitySizes(const QString &farm, const QString &server, const QString &id,
                                  const QString &secret)
{
    const auto url = [&](const char *suffix) {
        return grvFarmPictureURL(farm, QStringLiteral("%1/%2_%3%4.jpg").arg(server, id, secret, QLatin1String(suffix)));
    };
    return {
        GRVSizeEntry(QStringLiteral("Square"), QStringLiteral("75"), QStringLiteral("75"), url("_s")),
        GRVSizeEntry(QStringLiteral("Thumbnail"), QStringLiteral("100"), QStringLiteral("100"), url("_t")),
        GRVSizeEntry(QStringLiteral("Small"), QStringLiteral("240"), QStringLiteral("240"), url("_m")),
        GRVSizeEntry(QStringLiteral("Medium"), QStringLiteral("500"), QStringLiteral("500"), url("")),
    };
}

} // namespace

// ---- recent activity --------------------------------------------------------

void GRVflickr::flickrRecentlyUpdatedUserPhotosWithTimeframe(const QString &timeframe, const QString &perpage,
                                                             const QString &page)
{
    detachNewThread([this, timeframe, perpage, page] { threadRecentlyUpdatedUserPhotos(timeframe, perpage, page); });
}

void GRVflickr::threadRecentlyUpdatedUserPhotos(const QString &timeframe, const QString &perpage, const QString &page)
{
    const QString key = cacheKey({timeframe, perpage, page});
    std::optional<QString> entry = withCaches([&](GRVReplyCaches &c) {
        c.expireIfOlderThanLifetime(GRVCache::ownRecentDict, now());
        return c.lookup(GRVCache::ownRecentDict, key);
    });
    if (!entry) {
        const std::optional<QString> photos =
            executeMethod(QStringLiteral("flickr.activity.userPhotos"), {{QStringLiteral("timeframe"), timeframe},
                                                                        {QStringLiteral("per_page"), perpage},
                                                                        {QStringLiteral("page"), page},
                                                                        {QStringLiteral("extras"), extrasString()}});
        const std::optional<QString> comments =
            executeMethod(QStringLiteral("flickr.activity.userComments"), {{QStringLiteral("per_page"), QStringLiteral("50")}});
        const GRVResponseCheck first = responseContainsError(photos);
        const GRVResponseCheck second = responseContainsError(comments);
        if (first.isError && second.isError) {
            // The first reply's message, or "noresponse" when it said none.
            reportError(first.noResponse ? kNoResponse : first.errorText(*photos), kActivity);
            withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::ownRecentDict); });
            return;
        }
        QString merged;
        if (!first.isError)
            merged += activityItems(*photos);
        if (!second.isError)
            merged += activityItems(*comments);
        // Only a merge of both replies is kept; the next read asks again.
        if (!first.isError && !second.isError)
            withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::ownRecentDict, key, merged); });
        entry = merged;
    }
    const GRVResponseCheck check = responseContainsError(entry);
    if (check.isError) {
        reportError(check, entry, kActivity);
        return;
    }
    reportResult(kActivity, parsedRecentActivity(*entry));
}

QVariantList GRVflickr::parsedRecentActivity(const QString &text) const
{
    static const QString itemOpening = QStringLiteral("<item type=\"photo\"");
    static const QString itemClosing = QStringLiteral("</item>");
    const QString count =
        QString::number(numberOfOccurrencesOfString(text, QStringLiteral("<item type=\"photo"), Qt::CaseInsensitive));

    QString page = stringAfter(text, u"<items page=\"");
    if (page.isNull())
        page = stringAfter(text, u"page=\"");
    const QString pages = stringAfter(text, u"pages=\"");
    QString perPage = stringAfter(text, u"perpage=\"");
    if (perPage.isNull())
        perPage = stringAfter(text, u"per_page=\"");
    const QString total = stringAfter(text, u"total=\"");

    const std::shared_ptr<const Session> me = session();
    QVariantList out;
    // Each item's fields are read within the item itself, so an item that
    // lacks one never takes the next item's.
    for (qsizetype at = find(text, itemOpening); at >= 0;) {
        const qsizetype close = find(text, itemClosing, at);
        const qsizetype end = close < 0 ? text.size() : close + itemClosing.size();
        const QStringView item = QStringView(text).sliced(at, end - at);
        const qsizetype tagEnd = item.indexOf(u'>');
        const QStringView tag = tagEnd < 0 ? item : item.first(tagEnd + 1);

        const QString id = attributeOf(tag, u"id");
        const QString owner = attributeOf(tag, u"owner");
        const QString ownerName = attributeOf(tag, u"ownername");
        const QString secret = attributeOf(tag, u"secret");
        const QString server = attributeOf(tag, u"server");
        const QString farm = attributeOf(tag, u"farm");
        const QString title = enclosedText(item, u"<title>", u"</title>");
        const QString ownerID = owner.isNull() ? me->nsid : owner;

        auto photo = GRVflickrPhoto::photoWithID(
            id, ownerName.isNull() ? me->username : ownerName, secret, server, farm, title,
            QUrl(service::webURL(QStringLiteral("/photos/%1/%2").arg(ownerID, id))), true, true, true);
        photo->setComments(commentsOfItem(item, id));
        photo->setImageURLs(activitySizes(farm, server, id, secret));
        photo->setOwnerID(ownerID);
        photo->setTags({});
        photo->setCanBeDownloaded(true);
        out.append(QVariant::fromValue(photo));
        at = find(text, itemOpening, end);
    }
    out.append(page.isNull() ? QStringLiteral("1") : page);
    out.append(pages.isNull() ? QStringLiteral("1") : pages);
    out.append(perPage.isNull() ? count : perPage);
    out.append(total.isNull() ? count : total);
    return out;
}

// ---- the contacts' recent photos --------------------------------------------

void GRVflickr::flickrRecentPhotosOfContacts(const QString &count, const QString &justFriends,
                                             const QString &singlePhoto, const QString &includeSelf,
                                             const QString &page)
{
    // The count and the three flags are carried for the callers; the four
    // requests are always the same.
    Q_UNUSED(count);
    Q_UNUSED(justFriends);
    Q_UNUSED(singlePhoto);
    Q_UNUSED(includeSelf);
    detachNewThread([this, page] { threadRecentPhotosOfContacts(page); });
}

void GRVflickr::threadRecentPhotosOfContacts(const QString &page)
{
    const QString n = pageOrFirst(page);
    const QString next = QString::number(pageNumber(n) + 1);

    struct Found {
        std::optional<QString> page, next;
    };
    Found found = withCaches([&](GRVReplyCaches &c) {
        c.expireIfOlderThanLifetime(GRVCache::contactsRecentResponse, now());
        return Found{c.lookup(GRVCache::contactsRecentResponse, n), c.lookup(GRVCache::contactsRecentResponse, next)};
    });

    if (!found.page) {
        // Friends or all contacts, several photos or one each; the lock is not
        // held while the service is asked.
        static const std::array<std::pair<const char *, const char *>, 4> kinds{
            {{"0", "0"}, {"1", "0"}, {"0", "1"}, {"1", "1"}}};
        std::array<std::optional<QString>, 4> replies;
        for (size_t i = 0; i < kinds.size(); ++i) {
            replies[i] = executeMethod(QStringLiteral("flickr.photos.getContactsPhotos"),
                                       {{QStringLiteral("count"), QStringLiteral("50")},
                                        {QStringLiteral("include_self"), QStringLiteral("0")},
                                        {QStringLiteral("extras"), extrasString()},
                                        {QStringLiteral("just_friends"), QLatin1String(kinds[i].first)},
                                        {QStringLiteral("single_photo"), QLatin1String(kinds[i].second)}});
        }
        bool complete = true;
        bool anyReply = false;
        for (const auto &reply : replies) {
            if (!reply) {
                complete = false;
                continue;
            }
            anyReply = true;
            const GRVResponseCheck check = responseContainsError(reply);
            if (check.isError) {
                reportError(check, reply, kContactsPhotos);
                withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::contactsRecentResponse); });
                return;
            }
        }
        if (!anyReply) {
            reportError(kNoResponse, kContactsPhotos);
            return;
        }

        // A photo element that stands identically in several replies is taken once.
        QStringList texts;
        for (const auto &reply : replies)
            texts.append(reply.value_or(QString()));
        QString merged;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            for (qsizetype at = find(texts[i], u"<photo "); at >= 0; at = find(texts[i], u"<photo ")) {
                const QString element = photoSegment(texts[i], at);
                merged += element;
                for (qsizetype j = i; j < texts.size(); ++j)
                    removeAll(texts[j], element);
            }
        }
        const qsizetype photoCount = numberOfOccurrencesOfString(merged, QStringLiteral("<photo "), Qt::CaseInsensitive);
        const QString onePage = QStringLiteral("one\ntwo\n<photos page=\"1\" pages=\"1\" perpage=\"%1\" total=\"%1\">\n")
                                    .arg(photoCount)
                                + merged;
        const QString perPage =
            platform::UserDefaults::standard().stringForKey(QStringLiteral("itemsPerPage"));
        const QMap<QString, QString> pages = splitUpPagesOfResponse(onePage, perPage, false);
        if (complete)
            withCaches([&](GRVReplyCaches &c) { c.setDict(GRVCache::contactsRecentResponse, pages); });
        found.page = pages.contains(n) ? std::optional<QString>(pages.value(n)) : std::nullopt;
        found.next = pages.contains(next) ? std::optional<QString>(pages.value(next)) : std::nullopt;
    }

    if (!found.page) {
        reportError(kNoResponse, kContactsPhotos);
        return;
    }
    const GRVResponseCheck check = responseContainsError(found.page);
    if (check.isError) {
        reportError(check, found.page, kContactsPhotos);
        return;
    }
    reportResult(kContactsPhotos, parsePhotoQuery(*found.page, false, kContactsPhotos, nullptr, false));
    if (found.next)
        reportResult(kContactsPhotos + QLatin1String("Preload"),
                     parsePhotoQuery(*found.next, false, kContactsPhotos, nullptr, false));
}
