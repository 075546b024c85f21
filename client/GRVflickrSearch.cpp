// Photo search and the safety preference.
//
// A search turns its criteria into one "flickr.photos.search" request for a
// block of pages (five, or two for a search by place), cuts the reply into
// pages and caches each under a key of every criterion, the page size and the
// page. The next page is reported in advance, and on the second page of a
// block the next block is fetched silently.
#include "client/GRVflickr.h"

#include "client/GRVflickrOperation.h"
#include "client/ReplyText.h"
#include "platform/foundation/Clock.h"

using namespace grvoperation;

// Carries the criteria from the caller's thread to the worker by value. The same object then
// serves the page asked for, the page after it and the next block, with the page number passed
// separately.
struct GRVflickr::SearchArgs {
    // The user is a name that must be looked up, while orUserId is an identifier used as it
    // stands. If both are given the identifier wins and no lookup is made.
    QString text, tags, tagMode, user, orUserId;
    QString perPage, page;
    // With liveUpdate set, the worker does not report the result itself and skips the next-page
    // preload. The search still runs and fills the cache, and the flag is handed on to
    // parsePhotoQuery.
    bool liveUpdate = false;
    bool loadInfo = false;
    QString safeSearch, contentType, license;
    // Selects which dates limit the search: 0 a fixed earliest upload date, 1 the day taken, any
    // other value the day of upload, the last two between fromDate and toDate.
    int kindDate = 0;
    QDateTime fromDate, toDate;
    QString media, latitude, longitude, radius, accuracy;
    int geoSearchSortMode = 0;
};

namespace {

const QString kSearchMethod = QStringLiteral("flickrSearchForImagesWithText");
const QString kSafety = QStringLiteral("flickrRetrieveSafetyPreference");
// Searches are cached for this long after the cache was last emptied.
constexpr double kSearchesLifetime = 10800;
// kindDate 0: photos uploaded since 1 January 2000, 00:00 UTC.
const QString kSinceTwoThousand = QStringLiteral("946684800");
// A search by place asks for two pages at a time.
constexpr int kPlaceBlockFactor = 2;

// A criterion that is absent, empty or a single blank counts as empty.
QString criterion(const QString &value)
{
    // Cache key and request both use the result, so a blank and an empty text lead to the same
    // kept page.
    return value.isEmpty() || value == QLatin1String(" ") ? QString() : value;
}

// A date as the local calendar day, "yyyy-MM-dd"; empty for no date.
QString dayText(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    // The day depends on the time zone of the machine: 23:30 UTC is already the next day at UTC+1.
    // The time of day is lost, so two searches on the same days share one cache key.
    return date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

void GRVflickr::flickrSearchForImagesWithText(const QString &text, const QString &tags, const QString &tagMode,
                                              const QString &user, const QString &orUserId,
                                              const QString &safeSearch, const QString &contentType,
                                              const QString &perpage, const QString &page, const QString &license,
                                              const QString &media, const QDateTime &fromDate,
                                              const QDateTime &toDate, int kindDate, const QString &latitude,
                                              const QString &longitude, const QString &radius,
                                              const QString &accuracy, int geoSearchSortMode, bool liveUpdate,
                                              bool loadInfo)
{
    SearchArgs args;
    args.text = text;
    args.tags = tags;
    args.tagMode = tagMode;
    args.user = user;
    args.orUserId = orUserId;
    args.perPage = perpage;
    args.page = page;
    args.liveUpdate = liveUpdate;
    args.loadInfo = loadInfo;
    // The defaults are filled in before the cache key is built, so an empty value and an explicit
    // "1" find the same kept pages. The same holds for the media default "all" below.
    args.safeSearch = safeSearch.isEmpty() ? QStringLiteral("1") : safeSearch;
    args.contentType = contentType;
    // Licence "9" is turned into no licence at all, so the request then carries no licence
    // parameter.
    args.license = license == QLatin1String("9") ? QString() : license;
    args.kindDate = kindDate;
    args.fromDate = fromDate;
    args.toDate = toDate;
    args.media = media.isEmpty() ? QStringLiteral("all") : media;
    args.latitude = latitude;
    args.longitude = longitude;
    args.radius = radius;
    args.accuracy = accuracy;
    args.geoSearchSortMode = geoSearchSortMode;
    detachNewThread([this, args = std::move(args)] { threadSearchForImagesWithTextTagsUserOrUserId(args); });
}

// Fetches the page asked for, reports it, and then warms the cache for what is likely to be asked
// next. The steps run in sequence on one thread, so the page shown never waits for the preloads.
void GRVflickr::threadSearchForImagesWithTextTagsUserOrUserId(const SearchArgs &args)
{
    const QString page = pageOrFirst(criterion(args.page));
    const qint64 n = pageNumber(page);
    // Both are filled by searchForImages when the request failed but a page could still be shown.
    // They are passed together because it writes the second whenever it is given the first.
    std::optional<GRVResponseCheck> shownAsKept;
    std::optional<QString> failedReply;
    const std::optional<QVariantList> result =
        searchForImages(args, page, args.liveUpdate, kSearchMethod, false, &shownAsKept, &failedReply);
    if (!result || (result->size() == 1 && result->constFirst().toString() == QLatin1String("NO GOOD")))
        return; // any error has been reported
    // The page goes out first and the notice about the failed request after it. Returning here
    // also skips the preloads, so a service that has just failed is not asked again at once.
    if (shownAsKept) {
        if (!args.liveUpdate) {
            reportResult(kSearchMethod, *result);
            reportShownAsKept(*shownAsKept, failedReply, kSearchMethod);
        }
        return;
    }
    const std::optional<qint64> pages = pagesOfResult(*result);
    if (!args.liveUpdate) {
        reportResult(kSearchMethod, *result);
        if (pages && *pages > n) {
            // The next page usually lies in the block just cached. From page 5 of a five-page
            // block, page 6 belongs to the next block and may need a request; the call is quiet,
            // so its failure is not reported.
            const auto next = searchForImages(args, QString::number(n + 1), false, kSearchMethod, true);
            if (next && !next->isEmpty())
                reportResult(kSearchMethod + QLatin1String("Preload"), *next);
        }
    }
    // The next block, fetched silently while on the second page of this one.
    const qint64 distance = args.latitude.isEmpty() ? kBlockFactor : kPlaceBlockFactor;
    // Adding the block length lands inside the next block: on page 2 with five pages to a block,
    // page 7 is asked for. The return value is dropped because the call is made for the pages it
    // leaves in the cache.
    if (pages && *pages > n + distance && isSecondPageOfBlock(n))
        searchForImages(args, QString::number(n + distance), args.liveUpdate, kSearchMethod, true);
}

// Answers from the cache when the page is kept, and otherwise fetches the block around it. A null
// result means there is nothing to parse. With quiet set, errors are not reported; without it they
// go to methodCaller.
std::optional<QVariantList> GRVflickr::searchForImages(const SearchArgs &args, const QString &page, bool liveUpdate,
                                                       const QString &methodCaller, bool quiet,
                                                       std::optional<GRVResponseCheck> *shownAsKept,
                                                       std::optional<QString> *failedReply)
{
    const QString text = criterion(args.text);
    const QString license = criterion(args.license);
    const QString perPage = criterion(args.perPage);
    const QString tags = criterion(args.tags);
    const QString tagMode = criterion(args.tagMode);
    const QString username = criterion(args.user);
    const bool byPlace = !args.latitude.isEmpty() && !args.longitude.isEmpty();

    // The user's identifier, looked up on this thread before the lock is taken.
    QString userID = criterion(args.orUserId);
    if (!username.isEmpty() && userID.isEmpty())
        userID = userIDForUsername(username).value_or(QString());

    // The stamp is renewed in the same withCaches call that finds it too old, so a second search
    // arriving meanwhile sees the new stamp and does not empty the cache again.
    const bool expired = withCaches([](GRVReplyCaches &c) {
        const double now = platform::clock::secondsSinceReferenceDate();
        if (now - c.stamp(GRVCache::searchesDictionary) <= kSearchesLifetime)
            return false;
        c.setStamp(GRVCache::searchesDictionary, now);
        return true;
    });
    // The emptying comes before the lookup below, so an expired page is not served once more.
    if (expired)
        emptySearchesCache(); // keeps the searches of the user's own photos

    const QString from = dayText(args.fromDate);
    const QString to = dayText(args.toDate);
    // The user name field is empty once the identifier is known.
    const QString userField = userID.isEmpty() ? args.user : QString();
    const QString kindDate = QString::number(args.kindDate);
    const QString sortMode = QString::number(args.geoSearchSortMode);
    // A new criterion has to be added here as well as to the request, or searches that differ only
    // in it would share pages. With kindDate 0 the dates are not sent, yet they still tell keys
    // apart. The lambda refers to locals of this call and must not be kept beyond it.
    const auto keyOf = [&](const QString &pageNumber) {
        return cacheKey({text, tags, tagMode, userField, userID, args.safeSearch, args.contentType, license, perPage,
                         pageNumber, from, to, kindDate, args.media, args.latitude, args.longitude, args.radius,
                         args.accuracy, sortMode});
    };

    std::optional<QString> pageText =
        withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::searchesDictionary, keyOf(page)); });
    if (!pageText) {
        BlockRequest request;
        request.method = QStringLiteral("flickr.photos.search");
        GRVParameters &p = request.parameters;
        if (!text.isEmpty())
            p.insert(QStringLiteral("text"), text);
        if (!license.isEmpty())
            p.insert(QStringLiteral("license"), license);
        switch (args.kindDate) {
        case 0:
            p.insert(QStringLiteral("min_upload_date"), kSinceTwoThousand);
            break;
        case 1:
            p.insert(QStringLiteral("min_taken_date"), from);
            p.insert(QStringLiteral("max_taken_date"), to);
            break;
        default:
            p.insert(QStringLiteral("min_upload_date"), from);
            p.insert(QStringLiteral("max_upload_date"), to);
            break;
        }
        p.insert(QStringLiteral("radius_units"), QStringLiteral("km"));
        if (!tags.isEmpty())
            p.insert(QStringLiteral("tags"), tags);
        if (!tagMode.isEmpty())
            p.insert(QStringLiteral("tag_mode"), tagMode);
        if (!userID.isEmpty()) {
            p.insert(QStringLiteral("user_id"), userID);
        } else if (!username.isEmpty()) {
            // Asked once more; a name nobody has is sent as no one.
            p.insert(QStringLiteral("user_id"), userIDForUsername(username).value_or(QString()));
        }
        p.insert(QStringLiteral("media"), args.media);
        p.insert(QStringLiteral("safe_search"), args.safeSearch);
        p.insert(QStringLiteral("content_type"), args.contentType);
        // Both coordinates are needed for a search by place; with just one of them, none of the
        // four place parameters is sent.
        if (byPlace) {
            p.insert(QStringLiteral("lat"), args.latitude);
            p.insert(QStringLiteral("lon"), args.longitude);
            p.insert(QStringLiteral("radius"), args.radius);
            p.insert(QStringLiteral("accuracy"), args.accuracy);
        }
        if (args.geoSearchSortMode == 1)
            p.insert(QStringLiteral("sort"), QStringLiteral("date-posted-desc"));
        request.perPage = perPage;
        request.page = page;
        request.blockFactor = byPlace ? kPlaceBlockFactor : kBlockFactor;
        // fetchBlock gets the key function rather than a finished key, since each page cut from
        // the reply needs a key with its own page number.
        request.cache = GRVCache::searchesDictionary;
        request.keyOf = keyOf;
        const BlockReply block = fetchBlock(*this, request);
        // The request failed, but fetchBlock still supplied a page. A quiet call simply returns
        // it; otherwise the error is handed back through the two pointers, so that the caller can
        // report it after the page.
        if (block.check.isError && block.page && (quiet || shownAsKept)) {
            if (shownAsKept) {
                *shownAsKept = block.check;
                *failedReply = block.reply;
            }
            return parsePhotoQuery(*block.page, liveUpdate, methodCaller, nullptr, args.loadInfo);
        }
        // This is reached with an error when no page can stand in for the reply, or when the
        // caller neither asked for quiet nor passed the pointers.
        if (block.check.isError) {
            if (!quiet)
                reportError(block.check, block.reply, methodCaller);
            if (!block.reply)
                return std::nullopt;
            return parsePhotoQuery(*block.reply, liveUpdate, methodCaller, nullptr, args.loadInfo); // "NO GOOD"
        }
        pageText = block.page;
        if (!pageText)
            return std::nullopt;
    }
    return parsePhotoQuery(*pageText, liveUpdate, methodCaller, nullptr, args.loadInfo);
}

// ---- the safety preference ---------------------------------------------------

void GRVflickr::flickrRetrieveSafetyPreference()
{
    detachNewThread([this] { threadRetrieveSafetyPreference(); });
}

void GRVflickr::threadRetrieveSafetyPreference()
{
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.prefs.getSafetyLevel"));
    if (!reply)
        return; // no reply: nothing to tell
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kSafety);
        return;
    }
    // Only a null level is replaced by "1"; the level is otherwise passed on as the text the
    // service sent, without being turned into a number.
    QString level = replytext::stringAfter(*reply, u"safety_level=\"");
    if (level.isNull())
        level = QStringLiteral("1");
    reportResult(kSafety, QVariantList{level});
}
