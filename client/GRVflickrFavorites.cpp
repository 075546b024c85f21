// Adding photos to the signed-in user's favourites and removing them, one
// service call per photo, with the cached pages of the user's own favourites
// (the list with the empty identifier) patched to match.
#include "client/GRVflickr.h"

#include "client/GRVBatchResults.h"
#include "client/GRVflickrPhoto.h"
#include "platform/foundation/UserDefaults.h"

using replytext::ListKey;

namespace {

const QString kAddToFavorites = QStringLiteral("flickrAddPhotosToFavorites");
const QString kRemoveFromFavorites = QStringLiteral("flickrRemovePhotosFromFavorites");

const GRVBatchResults::SummaryKeys kAddSummary{QStringLiteral("AddToFavErrNone"), QStringLiteral("AddToFavErr"),
                                               QStringLiteral("AddToFavErrAdd"), QStringLiteral("AddToFavErrAdv")};
const GRVBatchResults::SummaryKeys kRemoveSummary{QStringLiteral("RemoveFavErrNone"), QStringLiteral("RemoveFavErr"),
                                                  QStringLiteral("AddToFavErrAdd"), QStringLiteral("RemoveFavErrAdv")};

// The photos added here that are remembered, the newest last.
constexpr qsizetype kRememberedAdditions = 100;

bool isOwnFavoritesList(const ListKey &list)
{
    return list.fields.size() == 2 && list.fields.value(0).isEmpty();
}

QString itemsPerPage()
{
    return platform::UserDefaults::standard().stringForKey(QStringLiteral("itemsPerPage"));
}

} // namespace

void GRVflickr::flickrAddPhotosToFavorites(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    detachNewThread([this, photos] { threadAddPhotosToFavorites(photos); });
}

void GRVflickr::flickrRemovePhotosFromFavorites(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    detachNewThread([this, photos] { threadRemovePhotosFromFavorites(photos); });
}

void GRVflickr::threadAddPhotosToFavorites(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    const QString me = userID();
    const QList<std::shared_ptr<GRVflickrPhoto>> batch = withoutNullPhotos(photos);
    GRVBatchResults results(batch.size());
    for (const std::shared_ptr<GRVflickrPhoto> &photo : batch) {
        const QString photoID = photo->photoID();
        if (!me.isEmpty() && photo->ownerID() == me) {
            results.recordFailure(photo->title(), QStringLiteral("Photo is owned by you"));
            continue;
        }
        // Added before, or on a cached page of the user's favourites: nothing to do.
        const QString idText = QStringLiteral("id=\"%1\"").arg(photoID);
        const bool known = withCaches([&](GRVReplyCaches &c) {
            if (c.addedFavoritesArray.contains(photoID))
                return true;
            const QMap<QString, QString> cache = c.dict(GRVCache::favoritesDict);
            for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
                const auto list = ListKey::ofPageKey(it.key(), 2);
                if (list && isOwnFavoritesList(*list) && replytext::contains(it.value(), idText))
                    return true;
            }
            return false;
        });
        if (known)
            continue;

        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.favorites.add"),
                                                           {{QStringLiteral("photo_id"), photoID}}, Form::Post);
        if (results.record(photo->title(), reply) != GRVBatchResults::Outcome::Done)
            continue; // not remembered: a later addition asks the service again

        // Remembered, and put first on the cached favourites pages: the
        // look-up, the patch and the write-back in one section.
        withCaches([&](GRVReplyCaches &c) {
            c.addedFavoritesArray.append(photoID);
            while (c.addedFavoritesArray.size() > kRememberedAdditions)
                c.addedFavoritesArray.removeFirst();
            const QMap<QString, QString> cache = c.dict(GRVCache::favoritesDict);
            if (cache.isEmpty())
                return;
            const QMap<QString, QString> patched = updatedCacheByAddingPhoto(photo, cache, QStringLiteral("\"\""));
            const auto ownPage = [](const QString &key) {
                const auto list = ListKey::ofPageKey(key, 2);
                return list && isOwnFavoritesList(*list);
            };
            for (auto it = cache.cbegin(); it != cache.cend(); ++it)
                if (ownPage(it.key()))
                    c.remove(GRVCache::favoritesDict, it.key());
            for (auto it = patched.cbegin(); it != patched.cend(); ++it)
                if (ownPage(it.key()))
                    c.store(GRVCache::favoritesDict, it.key(), it.value());
        });
    }

    if (results.hasFailures())
        reportError(results.failure(kAddSummary), kAddToFavorites);
    reportResult(kAddToFavorites, QVariantList());
}

void GRVflickr::threadRemovePhotosFromFavorites(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    const QList<std::shared_ptr<GRVflickrPhoto>> batch = withoutNullPhotos(photos);
    GRVBatchResults results(batch.size());
    std::optional<GRVRemovedFrom> shown; // the favourites list and page the last removed photo was on
    for (const std::shared_ptr<GRVflickrPhoto> &photo : batch) {
        const QString photoID = photo->photoID();
        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.favorites.remove"),
                                                           {{QStringLiteral("photo_id"), photoID}}, Form::Post);
        if (!GRVBatchResults::removesPhoto(results.record(photo->title(), reply)))
            continue;
        // Only the user's own favourites lose it; other people's stay as they are.
        const QList<GRVRemovedFrom> lists =
            removePhotoFromListsInCache(photo, GRVCache::favoritesDict, {}, isOwnFavoritesList);
        if (!lists.isEmpty())
            shown = lists.last();
        // No longer added: adding it again asks the service.
        withCaches([&](GRVReplyCaches &c) { c.addedFavoritesArray.removeAll(photoID); });
    }

    // The page the last photo was on, or failing that one of the three before it.
    const GRVRemovedFrom where = shown.value_or(GRVRemovedFrom{ListKey::of(QString(), itemsPerPage()), 0});
    const std::optional<QString> text = withCaches([&](GRVReplyCaches &c) -> std::optional<QString> {
        for (qint64 page = where.page; page > where.page - 4; --page)
            if (auto found = c.lookup(GRVCache::favoritesDict, where.list.keyOfPage(page)))
                return found;
        return std::nullopt;
    });
    const QVariantList parsed = parsePhotoQuery(text.value_or(QString()), false, kRemoveFromFavorites);
    reportResult(kRemoveFromFavorites, QVariantList{QString(), QVariant(parsed)});
    if (results.hasFailures())
        reportError(results.failure(kRemoveSummary), kRemoveFromFavorites);
    saveSettingsOnMainThread();
}
