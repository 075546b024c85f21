// Photo deletion, one service call per photo. A photo that is gone leaves
// every cached list that held it; the page of the user's own photos where the
// last one was is reported, closed up.
#include "client/GRVflickr.h"

#include "client/GRVBatchResults.h"
#include "client/GRVflickrPhoto.h"

using replytext::ListKey;

namespace {

const QString kDeletePhotos = QStringLiteral("flickrDeletePhotos");

const GRVBatchResults::SummaryKeys kDeletionSummary{
    QStringLiteral("DeletePhotoErrNone"), QStringLiteral("DeletePhotoErr"), QStringLiteral("AddToFavErrAdd"),
    QStringLiteral("DeletePhotoErrAdv")};

// The user identifier's field in a search's key.
constexpr qsizetype kSearchUserField = 4;


} // namespace

std::optional<QStringList> GRVflickr::setsHoldingPhoto(const QString &photoID)
{
    const std::optional<QString> reply =
        executeMethod(QStringLiteral("flickr.photos.getAllContexts"), {{QStringLiteral("photo_id"), photoID}});
    if (responseContainsError(reply).isError)
        return std::nullopt;
    static constexpr QStringView kSet = u"<set ";
    QStringList sets;
    for (qsizetype at = replytext::find(*reply, kSet); at >= 0; at = replytext::find(*reply, kSet, at + kSet.size())) {
        const qsizetype end = reply->indexOf(u'>', at);
        const QString id = replytext::stringAfter(QStringView(*reply).sliced(at, (end < 0 ? reply->size() : end) - at),
                                                  u"id=\"");
        if (!id.isEmpty())
            sets.append(id);
    }
    return sets;
}

void GRVflickr::flickrDeletePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    detachNewThread([this, photos] { threadDeletePhotos(photos); });
}

void GRVflickr::threadDeletePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    const QString me = userID();
    const QList<std::shared_ptr<GRVflickrPhoto>> batch = withoutNullPhotos(photos);
    GRVBatchResults results(batch.size());
    std::optional<GRVRemovedFrom> shown; // the own search and page the last deleted photo was on
    for (const std::shared_ptr<GRVflickrPhoto> &photo : batch) {
        // The sets that hold it, asked for before it goes while the set list
        // is kept: their counts there lose it.
        const bool setListKept =
            withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::retrievedSetsDictionary, me).has_value(); });
        const std::optional<QStringList> sets = setListKept ? setsHoldingPhoto(photo->photoID()) : QStringList();
        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.photos.delete"),
                                                           {{QStringLiteral("photo_id"), photo->photoID()}}, Form::Post);
        if (!GRVBatchResults::removesPhoto(results.record(photo->title(), reply)))
            continue;
        removeDeletedPhotoFromCaches(photo, sets);
        // Every search that shows it, each patched as its own list; the page
        // reported is one of the user's own photos.
        for (const GRVRemovedFrom &search :
             removePhotoFromListsInCache(photo, GRVCache::searchesDictionary, kSearchKeyShape))
            if (!me.isEmpty() && search.list.fields.value(kSearchUserField) == me)
                shown = search;
    }

    // The page the last photo was on, or failing that one of the three before it.
    std::optional<QString> text;
    if (shown)
        text = withCaches([&](GRVReplyCaches &c) -> std::optional<QString> {
            for (qint64 page = shown->page; page > shown->page - 4; --page)
                if (auto found = c.lookup(GRVCache::searchesDictionary, shown->list.keyOfPage(page)))
                    return found;
            return std::nullopt;
        });
    const QVariantList parsed = parsePhotoQuery(text.value_or(QString()), false, kDeletePhotos);
    reportResult(kDeletePhotos, QVariantList{QString(), QVariant(parsed)});
    if (results.hasFailures())
        reportError(results.failure(kDeletionSummary), kDeletePhotos);
    saveSettingsOnMainThread();
}
