// The photo-list reads: the most recent public photos, a user's photos, the
// pages of a set, favourites, group pools, the interesting photos of a day and
// the photos of a gallery.
//
// Each public operation packs its arguments and returns; its worker body runs
// on a worker of the client: expiry of its cache, look-up under the client
// lock, on a miss the signed call (without the lock), the check, storing,
// parsing, and the report, queued for the main thread.
//
// Nothing that carries a service error is cached: an error is reported and
// the next call asks again.
#include "client/GRVflickr.h"

#include "client/GRVflickrGroup.h"
#include "client/GRVflickrOperation.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "client/ReplyText.h"
#include "platform/foundation/Clock.h"

#include <QStringList>

using namespace grvoperation;
using replytext::stringAfter;

struct GRVflickr::RecentPhotosArgs {
    QString perPage;
    QString page; // unused: the list has one page
    bool liveUpdate = false;
};

struct GRVflickr::ImagesOfUserArgs {
    std::shared_ptr<GRVflickrUser> user;
    QString perPage;
    QString page;
    bool liveUpdate = false;
    bool publicOnly = false;
    bool loadInfo = false;
    QString safeSearch;
};

struct GRVflickr::ImagesOfUserWithUsernameArgs {
    QString username;
    QString userID;
    QString perPage;
    QString page;
    bool liveUpdate = false;
    bool publicOnly = false;
    bool loadInfo = false;
    QString safeSearch;
};

struct GRVflickr::PhotoSetArgs {
    std::shared_ptr<GRVflickrPhotoSet> set;
    QString perPage;
    QString page;
    bool liveUpdate = false;
};

struct GRVflickr::FavoritesArgs {
    QString perPage;
    QString page;
    bool liveUpdate = false;
    QString userID; // empty for the signed-in user
    QString resultName;
};

struct GRVflickr::FavoritesOfUserArgs {
    QString perPage;
    QString page;
    bool liveUpdate = false;
    QString username;
    QString userID;
    QString resultName;
};

struct GRVflickr::GroupPoolArgs {
    QString groupID;
    QString perPage;
    QString page;
};

struct GRVflickr::InterestingArgs {
    QString date;
    QString perPage;
    QString page;
    bool liveUpdate = false;
};

namespace {

const QString kRecentPhotos = QStringLiteral("flickrRecentPhotos");
const QString kImagesOfUser = QStringLiteral("flickrImagesOfUser");
const QString kImagesOfUserWithUsername = QStringLiteral("flickrImagesOfUserWithUsername");
const QString kPhotoSet = QStringLiteral("flickrRetrievePhotosOfPhotoSet");
const QString kOurFavorites = QStringLiteral("flickrRetrieveOurFavoritesWithItemsPerPage");
const QString kFavoritesForUser = QStringLiteral("flickrRetrieveFavoritesForUser");
const QString kFavoritesOfUserWithUsername = QStringLiteral("flickrRetrieveFavoritesOfUserWithUsername");
const QString kGroupPool = QStringLiteral("flickrRetrievePhotosOfGroup");
const QString kInteresting = QStringLiteral("flickrInterestingImagesForDate");
const QString kGallery = QStringLiteral("flickrRetrievePhotosOfGallery");

QString preloadName(const QString &resultName)
{
    return resultName + QLatin1String("Preload");
}

// A set reply's photo lines made self-contained: each carries the owner right
// after its identifier, loses its "isprimary" attribute, and has its
// visibility written as "ispublic, isfriend, isfamily".
QString rewrittenSetReply(const QString &reply, const QString &owner)
{
    QStringList lines = reply.split(u'\n');
    for (QString &line : lines) {
        if (!line.contains(QLatin1String("<photo id")))
            continue;
        const QString id = stringAfter(line, u"<photo id=\"");
        if (!id.isNull()) {
            line = replytext::replaced(line, QStringLiteral("<photo id=\"%1\"").arg(id),
                                       QStringLiteral("<photo id=\"%1\" owner=\"%2\"").arg(id, owner));
        }
        line.remove(QLatin1String("isprimary=\"1\" "));
        line.remove(QLatin1String("isprimary=\"0\" "));

        // The three visibility attributes stand together, 38 characters when
        // each value is one digit; a line where they do not is left alone.
        const qsizetype at = line.indexOf(QLatin1String("ispublic=\""));
        if (at < 0)
            continue;
        const QString isPublic = stringAfter(line, u"ispublic=\"");
        const QString isFriend = stringAfter(line, u"isfriend=\"");
        const QString isFamily = stringAfter(line, u"isfamily=\"");
        if (isPublic.isNull() || isFriend.isNull() || isFamily.isNull())
            continue;
        const QStringView span = QStringView(line).sliced(at, std::min<qsizetype>(38, line.size() - at));
        if (span.size() < 38 || !span.endsWith(u'"') || !span.contains(QLatin1String("isfriend=\""))
            || !span.contains(QLatin1String("isfamily=\"")))
            continue;
        line.replace(at, 38,
                     QStringLiteral("ispublic=\"%1\" isfriend=\"%2\" isfamily=\"%3\"").arg(isPublic, isFriend, isFamily));
    }
    return lines.join(u'\n');
}

// A look-ahead set page with the blank lines before its first photo closed up.
QString withoutBlankLinesBeforePhotos(const QString &page)
{
    qsizetype firstPhoto = page.indexOf(QLatin1String("<photo id="), 0, Qt::CaseInsensitive);
    if (firstPhoto < 0)
        firstPhoto = page.size();
    QString head = page.first(firstPhoto);
    head.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    head += QStringView(page).sliced(firstPhoto);
    return head;
}

// A group-pool reply without its " dateadded" attributes.
QString poolReplyWithoutDateAdded(const QString &reply)
{
    // One pass over the reply: every closed attribute goes; one never closed
    // (and so anything after it) stays as it is.
    static const QLatin1String attribute(" dateadded=\"");
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = reply.indexOf(attribute); at >= 0; at = reply.indexOf(attribute, copied)) {
        const qsizetype close = reply.indexOf(QLatin1Char('"'), at + attribute.size());
        if (close < 0)
            break;
        if (out.isNull())
            out.reserve(reply.size());
        out += QStringView(reply).sliced(copied, at - copied);
        copied = close + 1;
    }
    if (out.isNull())
        return reply;
    out += QStringView(reply).sliced(copied);
    return out;
}

} // namespace

QString grvoperation::cleanedGalleryReply(QString reply)
{
    for (const char *attribute : {" is_primary=\"1\"", " is_primary=\"0\"", " has_comment=\"1\"", " has_comment=\"0\""})
        reply.remove(QLatin1String(attribute));
    const QLatin1String open("<comment>");
    const QLatin1String close("</comment>");
    for (qsizetype at = reply.indexOf(open); at >= 0; at = reply.indexOf(open, at)) {
        // Through its own closing tag, with the line end that follows it.
        const qsizetype closing = reply.indexOf(close, at + open.size());
        qsizetype end = closing < 0 ? reply.size() : closing + close.size();
        if (end < reply.size() && reply.at(end) == u'\n')
            ++end;
        reply.remove(at, end - at);
    }
    return reply;
}

namespace {

// A day of interesting photos is fetched whole: the first 500 of its list.
constexpr qint64 kPhotosOfADay = 500;

// The pages of a day's interesting photos: what they were cut for, and how
// many of them one fetch of the day yields.
struct DayPages {
    std::optional<qint64> perPage;
    qint64 fetchedPages = 0;
};

DayPages describeDay(const QMap<QString, QString> &day)
{
    DayPages out;
    for (const QString &text : day) {
        const QStringView header = replytext::line(text, 2);
        out.perPage = perPageOfPageText(text);
        if (!out.perPage || *out.perPage < 1)
            continue;
        const qint64 total = std::min(replytext::integerValue(replytext::valueAfter(header, u"total=\"")), kPhotosOfADay);
        out.fetchedPages = (total + *out.perPage - 1) / *out.perPage;
        break;
    }
    return out;
}

} // namespace

// ---- the most recent photos -------------------------------------------------

void GRVflickr::flickrRecentPhotos(const QString &perPage, const QString &page, bool liveUpdate)
{
    detachNewThread([this, args = RecentPhotosArgs{perPage, page, liveUpdate}] { threadRecentPhotos(args); });
}

void GRVflickr::threadRecentPhotos(const RecentPhotosArgs &args)
{
    std::optional<QString> reply = withCaches([](GRVReplyCaches &c) {
        c.expireIfOlderThanLifetime(GRVCache::mostRecentResponse, platform::clock::secondsSinceReferenceDate());
        return c.text(GRVCache::mostRecentResponse);
    });
    GRVResponseCheck check;
    if (!reply || reply->isEmpty()) {
        reply = executeMethod(QStringLiteral("flickr.photos.getRecent"),
                              {{QStringLiteral("per_page"), args.perPage},
                               {QStringLiteral("page"), QStringLiteral("1")},
                               {QStringLiteral("extras"), extrasString()}});
        // Tested before it is stored, so a service error is not served again.
        check = responseContainsError(reply);
        if (!check.isError)
            withCaches([&](GRVReplyCaches &c) { c.setText(GRVCache::mostRecentResponse, reply); });
    } else {
        check = responseContainsError(reply);
    }
    if (check.isError) {
        reportError(check, reply, kRecentPhotos);
        return;
    }
    if (args.liveUpdate)
        return;
    // One page holding all that was asked for, whatever the service says.
    QStringList lines = reply->split(u'\n');
    if (lines.size() > 2)
        lines[2] = QStringLiteral("<photos page=\"1\" pages=\"1\" perpage=\"%1\" total=\"%1\">").arg(args.perPage);
    reportResult(kRecentPhotos, parsePhotoQuery(lines.join(u'\n'), false, kRecentPhotos, nullptr, false));
}

// ---- a user's photos --------------------------------------------------------

void GRVflickr::flickrImagesOfUser(const std::shared_ptr<GRVflickrUser> &user, const QString &safeSearch,
                                   const QString &perpage, const QString &page, bool liveUpdate, bool publicOnly,
                                   bool loadInfo)
{
    ImagesOfUserArgs args{user, perpage, page, liveUpdate, publicOnly, loadInfo,
                          safeSearch.isEmpty() ? QStringLiteral("1") : safeSearch};
    detachNewThread([this, args = std::move(args)] { threadImagesOfUser(args); });
}

void GRVflickr::flickrImagesOfUserWithUsername(const QString &username, const QString &userID,
                                               const QString &safeSearch, const QString &perpage, const QString &page,
                                               bool liveUpdate, bool publicOnly, bool loadInfo)
{
    ImagesOfUserWithUsernameArgs args{username, userID, perpage, page, liveUpdate, publicOnly, loadInfo,
                                      safeSearch.isEmpty() ? QStringLiteral("1") : safeSearch};
    detachNewThread([this, args = std::move(args)] { threadFlickrImagesOfUserWithUsername(args); });
}

std::optional<QVariantList> GRVflickr::imagesOfUserWithUsername(const QString &username, const QString &userID,
                                                 const QString &safeSearch, const QString &perpage,
                                                 const QString &page, bool liveUpdate, const QString &methodCaller,
                                                 const std::shared_ptr<GRVflickrUser> &user, bool publicOnly,
                                                 bool loadInfo, bool quiet)
{
    const auto keyOf = [&](const QString &pageNumber) {
        return cacheKey({username, userID, safeSearch, perpage, pageNumber});
    };
    std::optional<QString> text = withCaches([&](GRVReplyCaches &c) {
        c.expireIfOlderThanLifetime(GRVCache::normalContactsDict, platform::clock::secondsSinceReferenceDate());
        return c.lookup(GRVCache::normalContactsDict, keyOf(page));
    });
    if (!text) {
        BlockRequest request;
        request.method = publicOnly ? QStringLiteral("flickr.people.getPublicPhotos")
                                    : QStringLiteral("flickr.photos.search");
        if (!userID.isEmpty()) {
            request.parameters.insert(QStringLiteral("user_id"), userID);
        } else if (!username.isEmpty()) {
            // A look-up of its own on this thread; without an answer no user is named.
            if (const std::optional<QString> found = userIDForUsername(username))
                request.parameters.insert(QStringLiteral("user_id"), *found);
        }
        request.parameters.insert(QStringLiteral("safe_search"), safeSearch);
        request.perPage = perpage;
        request.page = page;
        request.cache = GRVCache::normalContactsDict;
        request.keyOf = keyOf;
        const BlockReply block = fetchBlock(*this, request);
        if (block.check.isError) {
            if (!quiet)
                reportError(block.check, block.reply, methodCaller);
            return std::nullopt;
        }
        text = block.page;
    }
    return parsePhotoQuery(text.value_or(QString()), liveUpdate, methodCaller, user, loadInfo);
}

void GRVflickr::threadImagesOfUser(const ImagesOfUserArgs &args)
{
    if (!args.user) {
        reportError(QStringLiteral("noresponse"), kImagesOfUserWithUsername);
        return;
    }
    const QString page = pageOrFirst(args.page);
    const qint64 n = pageNumber(page);
    const QString personID = args.user->personID();
    const auto inner = [&](qint64 p, bool liveUpdate, bool quiet) {
        return imagesOfUserWithUsername(QString(), personID, args.safeSearch, args.perPage,
                                        p == n ? page : QString::number(p), liveUpdate, kImagesOfUser, args.user,
                                        args.publicOnly, args.loadInfo, quiet);
    };
    // A page that could not be read is told as the list's failure, not as a
    // list without photos.
    const std::optional<QVariantList> result = inner(n, args.liveUpdate, false);
    if (!result)
        return;
    const std::optional<qint64> pages = pagesOfResult(*result);
    if (!args.liveUpdate) {
        reportResult(kImagesOfUser, *result);
        if (pages && *pages > n) {
            const std::optional<QVariantList> next = inner(n + 1, false, true);
            if (next && !next->isEmpty())
                reportResult(preloadName(kImagesOfUser), *next);
        }
    }
    if (pages && *pages > n + kBlockFactor && isSecondPageOfBlock(n))
        inner(n + kBlockFactor, args.liveUpdate, true);
}

void GRVflickr::threadFlickrImagesOfUserWithUsername(const ImagesOfUserWithUsernameArgs &args)
{
    const std::optional<QVariantList> result =
        imagesOfUserWithUsername(args.username, args.userID, args.safeSearch, args.perPage, args.page,
                                 args.liveUpdate, kImagesOfUserWithUsername, nullptr, args.publicOnly, args.loadInfo);
    // A failure, told first, is answered with an empty list.
    if (!args.liveUpdate)
        reportResult(kImagesOfUserWithUsername, result.value_or(QVariantList()));
}

// ---- the pages of a set -----------------------------------------------------

void GRVflickr::flickrRetrievePhotosOfPhotoSet(const std::shared_ptr<GRVflickrPhotoSet> &set, const QString &perpage,
                                               const QString &page, bool liveUpdate)
{
    detachNewThread([this, args = PhotoSetArgs{set, perpage, page, liveUpdate}] {
        threadRetrievePhotosOfPhotoSet(args);
    });
}

void GRVflickr::threadRetrievePhotosOfPhotoSet(const PhotoSetArgs &args)
{
    if (!args.set) {
        reportResult(kPhotoSet, QVariantList());
        return;
    }
    const QString page = pageOrFirst(args.page);
    const qint64 n = pageNumber(page);
    const QString setID = args.set->setID();
    const QString ownerID = args.set->ownerID();
    const QString nsid = userID();
    // The signed-in user's own sets and other people's are kept apart.
    const GRVCache cache = !nsid.isEmpty() && nsid == ownerID ? GRVCache::setCacheDict : GRVCache::contactSetCacheDict;
    const auto keyOf = [&](const QString &pageNumber) { return cacheKey({setID, args.perPage, pageNumber}); };

    std::optional<QString> text = withCaches([&](GRVReplyCaches &c) { return c.lookup(cache, keyOf(page)); });
    std::optional<BlockReply> failed; // a failed fetch whose kept page is shown
    BlockRequest request;
    request.method = QStringLiteral("flickr.photosets.getPhotos");
    request.parameters.insert(QStringLiteral("photoset_id"), setID);
    request.perPage = args.perPage;
    request.isSet = true;
    request.cache = cache;
    request.keyOf = keyOf;
    if (!text) {
        request.page = page;
        request.rewriteReply = [&](const QString &reply) {
            const QString owner = ownerID.isEmpty() ? stringAfter(reply, u"\" owner=\"") : ownerID;
            return rewrittenSetReply(reply, owner);
        };
        const BlockReply block = fetchBlock(*this, request);
        if (block.check.isError && !block.page) {
            reportError(block.check, block.reply, kPhotoSet);
            return;
        }
        if (block.check.isError)
            failed = block;
        text = block.page;
    }

    if (!args.liveUpdate) {
        reportResult(kPhotoSet, parsePhotoQuery(text.value_or(QString()), false, kPhotoSet, nullptr, false));
        if (failed) {
            reportShownAsKept(failed->check, failed->reply, kPhotoSet);
            return;
        }
        const QString nextKey = keyOf(QString::number(n + 1));
        if (const auto next = withCaches([&](GRVReplyCaches &c) { return c.lookup(cache, nextKey); }))
            reportResult(preloadName(kPhotoSet), parsePhotoQuery(*next, false, kPhotoSet, nullptr, false));
    }

    // Look-ahead: the next block while on the second page of this one.
    if (!text || !isSecondPageOfBlock(n))
        return;
    const std::optional<qint64> pages = pagesOfPageText(*text);
    if (!pages || *pages < n + kBlockFactor)
        return;
    const QString ahead = QString::number(n + kBlockFactor);
    if (withCaches([&](GRVReplyCaches &c) { return c.lookup(cache, keyOf(ahead)).has_value(); }))
        return;
    request.page = ahead;
    request.rewriteReply = nullptr;
    request.rewritePage = withoutBlankLinesBeforePhotos;
    fetchBlock(*this, request);
}

// ---- favourites -------------------------------------------------------------

void GRVflickr::flickrRetrieveOurFavoritesWithItemsPerPage(const QString &perPage, const QString &page,
                                                           bool liveUpdate)
{
    detachNewThread([this, args = FavoritesArgs{perPage, page, liveUpdate, QString(), kOurFavorites}] {
        threadRetrieveFavorites(args);
    });
}

void GRVflickr::flickrRetrieveFavoritesForUser(const std::shared_ptr<GRVflickrUser> &user, const QString &perPage,
                                               const QString &page, bool liveUpdate)
{
    FavoritesOfUserArgs args{perPage,
                             page,
                             liveUpdate,
                             user ? user->username() : QString(),
                             user ? user->personID() : QString(),
                             kFavoritesForUser};
    detachNewThread([this, args = std::move(args)] { threadRetrieveFavoritesOfUserWithUsername(args); });
}

void GRVflickr::flickrRetrieveFavoritesOfUserWithUsername(const QString &username, const QString &userID,
                                                          const QString &perPage, const QString &page,
                                                          bool liveUpdate)
{
    FavoritesOfUserArgs args{perPage, page, liveUpdate, username, userID, kFavoritesOfUserWithUsername};
    detachNewThread([this, args = std::move(args)] { threadRetrieveFavoritesOfUserWithUsername(args); });
}

void GRVflickr::threadRetrieveFavoritesOfUserWithUsername(const FavoritesOfUserArgs &args)
{
    QString id = args.userID;
    if (id.isEmpty() && !args.username.isEmpty())
        id = userIDForUsername(args.username).value_or(QString());
    threadRetrieveFavorites(FavoritesArgs{args.perPage, args.page, args.liveUpdate, id, args.resultName});
}

void GRVflickr::threadRetrieveFavorites(const FavoritesArgs &args)
{
    const QString page = pageOrFirst(args.page);
    const qint64 n = pageNumber(page);
    const qint64 perPage = replytext::integerValue(args.perPage);
    const auto keyOf = [&](const QString &pageNumber) { return cacheKey({args.userID, args.perPage, pageNumber}); };
    const QString key = keyOf(page);

    // A cached page is used only when it is whole: a header with a page count,
    // and all P photos unless it is the last page.
    std::optional<QString> text = withCaches([&](GRVReplyCaches &c) {
        std::optional<QString> hit = c.lookup(GRVCache::favoritesDict, key);
        if (!hit)
            return hit;
        const QStringList lines = hit->split(u'\n');
        const bool usable = lines.size() >= 4 && lines[2].contains(QLatin1String("pages=\""))
                            && !(pagesOfPageText(*hit).value_or(0) > n && lines.size() < perPage + 3);
        if (!usable) {
            c.remove(GRVCache::favoritesDict, key);
            hit.reset();
        }
        return hit;
    });

    if (text) {
        const GRVResponseCheck check = responseContainsError(text);
        if (check.isError) {
            reportError(check, text, args.resultName);
            return;
        }
        if (args.liveUpdate)
            return;
        reportResult(args.resultName, parsePhotoQuery(*text, false, args.resultName, nullptr, false));
        if (pagesOfPageText(*text).value_or(0) > n) {
            const QString nextKey = keyOf(QString::number(n + 1));
            if (const auto next = withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::favoritesDict, nextKey); }))
                reportResult(preloadName(args.resultName), parsePhotoQuery(*next, false, args.resultName, nullptr, false));
        }
        return;
    }

    BlockRequest request;
    request.method = QStringLiteral("flickr.favorites.getList");
    request.parameters.insert(QStringLiteral("user_id"), args.userID); // empty for the signed-in user
    request.perPage = args.perPage;
    request.page = page;
    request.cache = GRVCache::favoritesDict;
    request.keyOf = keyOf;
    const BlockReply block = fetchBlock(*this, request);
    if (block.check.isError && !block.page) {
        reportError(block.check, block.reply, args.resultName);
        return;
    }
    if (!args.liveUpdate)
        reportResult(args.resultName, parsePhotoQuery(block.page.value_or(QString()), false, args.resultName, nullptr, false));
    if (block.check.isError) {
        if (!args.liveUpdate)
            reportShownAsKept(block.check, block.reply, args.resultName);
        return;
    }
    if (!block.page || !isSecondPageOfBlock(n))
        return;
    const std::optional<qint64> pages = pagesOfPageText(*block.page);
    if (!pages || *pages < n + kBlockFactor)
        return;
    const QString ahead = QString::number(n + kBlockFactor);
    if (withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::favoritesDict, keyOf(ahead)).has_value(); }))
        return;
    request.page = ahead;
    fetchBlock(*this, request);
}

// ---- group pools ------------------------------------------------------------

void GRVflickr::flickrRetrievePhotosOfGroup(const std::shared_ptr<GRVflickrGroup> &group, const QString &perpage,
                                            const QString &page)
{
    GroupPoolArgs args{group ? group->groupID() : QString(), perpage, page};
    detachNewThread([this, args = std::move(args)] { retrievePhotosOfGroup(args); });
}

void GRVflickr::retrievePhotosOfGroup(const GroupPoolArgs &args)
{
    if (args.groupID.isEmpty()) {
        reportError(QStringLiteral("noresponse"), kGroupPool);
        return;
    }
    const QString page = pageOrFirst(args.page);
    const qint64 n = pageNumber(page);
    const auto keyOf = [&](const QString &pageNumber) { return cacheKey({args.groupID, args.perPage, pageNumber}); };

    std::optional<QString> text = withCaches([&](GRVReplyCaches &c) {
        c.expireIfOlderThanLifetime(GRVCache::groupsContentDict, platform::clock::secondsSinceReferenceDate());
        return c.lookup(GRVCache::groupsContentDict, keyOf(page));
    });
    BlockRequest request;
    request.method = QStringLiteral("flickr.groups.pools.getPhotos");
    request.parameters.insert(QStringLiteral("group_id"), args.groupID);
    request.perPage = args.perPage;
    request.cache = GRVCache::groupsContentDict;
    request.keyOf = keyOf;
    if (!text) {
        request.page = page;
        request.rewriteReply = poolReplyWithoutDateAdded;
        const BlockReply block = fetchBlock(*this, request);
        if (block.check.isError && !block.page) {
            reportError(block.check, block.reply, kGroupPool);
            return;
        }
        if (!block.page) {
            reportError(QStringLiteral("noresponse"), kGroupPool);
            return;
        }
        text = block.page;
        if (block.check.isError) {
            reportResult(kGroupPool, parsePhotoQuery(*text, false, kGroupPool, nullptr, false));
            reportShownAsKept(block.check, block.reply, kGroupPool);
            return;
        }
    }

    reportResult(kGroupPool, parsePhotoQuery(*text, false, kGroupPool, nullptr, false));
    const QString nextKey = keyOf(QString::number(n + 1));
    const std::optional<QString> next =
        withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::groupsContentDict, nextKey); });
    if (next)
        reportResult(preloadName(kGroupPool), parsePhotoQuery(*next, false, kGroupPool, nullptr, false));

    // Look-ahead, with the page count of the preloaded page.
    if (!next || !isSecondPageOfBlock(n))
        return;
    const std::optional<qint64> pages = pagesOfPageText(*next);
    if (!pages || *pages < n + kBlockFactor)
        return;
    const QString ahead = QString::number(n + kBlockFactor);
    if (withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::groupsContentDict, keyOf(ahead)).has_value(); }))
        return;
    request.page = ahead;
    request.rewriteReply = nullptr;
    fetchBlock(*this, request);
}

// ---- the interesting photos of a day ----------------------------------------

void GRVflickr::flickrInterestingImagesForDate(const QString &date, const QString &perpage, const QString &page,
                                               bool liveUpdate)
{
    detachNewThread([this, args = InterestingArgs{date, perpage, page, liveUpdate}] {
        threadInterestingImagesForDate(args);
    });
}

void GRVflickr::threadInterestingImagesForDate(const InterestingArgs &args)
{
    const QString page = pageOrFirst(args.page);
    const qint64 n = pageNumber(page);
    const QVariantList result = interestingImagesForDate(args.date, args.perPage, page, args.liveUpdate);
    if (args.liveUpdate)
        return;
    reportResult(kInteresting, result);
    if (const auto pages = pagesOfResult(result); pages && *pages > n) {
        const QVariantList next = interestingImagesForDate(args.date, args.perPage, QString::number(n + 1), false, true);
        if (!next.isEmpty())
            reportResult(preloadName(kInteresting), next);
    }
}

// A day is kept under its date as the whole dictionary of its pages, cut for
// one per-page count (the count stands in every page's header). A look-up with
// another count, or for a page that an edit has dropped from the day, fetches
// the day again and replaces its pages. The pages a fetch should yield but the
// reply's photos did not fill are kept as empty texts, the end of the list.
// The client lock is held only for the look-up and for the store, never across
// the service call.
QVariantList GRVflickr::interestingImagesForDate(const QString &date, const QString &perpage, const QString &page,
                                                 bool liveUpdate, bool quiet)
{
    const QString wanted = page == QLatin1String("0") ? QStringLiteral("1") : page;
    const qint64 n = pageNumber(wanted);
    const qint64 perPage = std::max<qint64>(replytext::integerValue(perpage), 1);

    struct Found {
        bool fetch = true;           // the day must be fetched (again)
        std::optional<QString> text; // the page, when the day has it
    };
    const auto pageOfDay = [&](const QMap<QString, QString> &day) {
        Found out;
        const DayPages cut = describeDay(day);
        if (!cut.perPage || *cut.perPage != perPage)
            return out;
        if (auto it = day.constFind(wanted); it != day.cend()) {
            out.text = *it;
            out.fetch = false;
        } else {
            // A page that a fetch yields but the day lacks was dropped by an
            // edit; other pages are not to be had.
            out.fetch = n >= 1 && n <= cut.fetchedPages;
        }
        return out;
    };

    Found found = withCaches([&](GRVReplyCaches &c) {
        c.expireIfOlderThanLifetime(GRVCache::exploreDict, platform::clock::secondsSinceReferenceDate());
        const auto day = c.nested(GRVCache::exploreDict, date);
        return day ? pageOfDay(*day) : Found();
    });
    if (found.fetch) {
        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.interestingness.getList"),
                                                           {{QStringLiteral("date"), date},
                                                            {QStringLiteral("extras"), extrasString()},
                                                            {QStringLiteral("per_page"), QString::number(kPhotosOfADay)},
                                                            {QStringLiteral("page"), QStringLiteral("1")}});
        const GRVResponseCheck check = responseContainsError(reply);
        if (check.isError) {
            if (!quiet)
                reportError(check, reply, kInteresting);
            return {};
        }
        // A day holds at most its 500 photos, whatever the reply's total says.
        QMap<QString, QString> day = cutReplyIntoPages(*reply, perpage, false, kPhotosOfADay);
        if (day.isEmpty()) {
            // Paging values past what the service holds: no reply.
            if (!quiet)
                reportError(QStringLiteral("noresponse"), kInteresting);
            return {};
        }
        // A reply may hold fewer photos than its total says. The pages its
        // photos do not fill are kept empty: they end the day's list, and
        // asking for them does not fetch the day again.
        const DayPages cut = describeDay(day);
        for (qint64 k = 1; k <= cut.fetchedPages; ++k) {
            if (const QString key = QString::number(k); !day.contains(key))
                day.insert(key, QStringLiteral(""));
        }
        withCaches([&](GRVReplyCaches &c) { c.storeNested(GRVCache::exploreDict, date, day); });
        if (auto it = day.constFind(wanted); it != day.cend())
            found.text = *it;
    }
    if (!found.text || found.text->isEmpty())
        return {}; // past the day's photos
    const GRVResponseCheck check = responseContainsError(found.text);
    if (check.isError) {
        if (!quiet)
            reportError(check, found.text, kInteresting);
        return {};
    }
    return parsePhotoQuery(*found.text, liveUpdate, kInteresting, nullptr, false);
}

// ---- gallery photos ---------------------------------------------------------

void GRVflickr::flickrRetrievePhotosOfGallery(const QString &galleryID)
{
    if (galleryID.isEmpty())
        return;
    detachNewThread([this, galleryID] { threadRetrievePhotosOfGallery(galleryID); });
}

void GRVflickr::threadRetrievePhotosOfGallery(const QString &galleryID)
{
    const bool cached = withCaches([&](GRVReplyCaches &c) {
        return c.lookup(GRVCache::galleriesContentsDict, galleryID).has_value();
    });
    if (!cached) {
        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.getPhotos"),
                                                           {{QStringLiteral("extras"), extrasString()},
                                                            {QStringLiteral("gallery_id"), galleryID},
                                                            {QStringLiteral("per_page"), QStringLiteral("500")},
                                                            {QStringLiteral("page"), QStringLiteral("1")}});
        if (!reply)
            return; // no reply: nothing stored, nothing said
        const GRVResponseCheck check = responseContainsError(reply);
        if (check.isError) {
            reportError(check, reply, kGallery);
            return;
        }
        const QString cleaned = cleanedGalleryReply(*reply);
        withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::galleriesContentsDict, galleryID, cleaned); });
    }
    const std::optional<QString> text =
        withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::galleriesContentsDict, galleryID); });
    if (text)
        reportResult(kGallery, parsePhotoQuery(*text, false, kGallery, nullptr, false));
}
