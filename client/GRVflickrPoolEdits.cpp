// Group pools: the signed-in user's photos put into a group's pool and taken
// out again, one POST per photo. The kept pool pages of that group are patched
// (a photo added comes first, as the service lists the newest first), and the
// failures are summed up in one text.
#include "client/GRVflickr.h"

#include "client/GRVBatchResults.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrOrganising.h"
#include "client/GRVflickrPhoto.h"
#include "client/ReplyText.h"

using namespace replytext;
using namespace grvorganising;

// ---- additions ------------------------------------------------------------------

void GRVflickr::flickrAddPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                const std::shared_ptr<GRVflickrGroup> &group)
{
    // Null entries are dropped before the thread starts, so the worker dereferences each photo
    // without a check of its own.
    const auto given = withoutNullPhotos(photos);
    if (!group || given.isEmpty())
        return;
    // The lambda copies the list and the shared pointer, so the photos and the group stay alive
    // until the worker is done. The client itself is captured as a bare pointer and has to outlive
    // the thread.
    detachNewThread([this, given, group] { addPhotosToGroup(given, group); });
}

// Works through the photos one after another on the worker thread: skip what is known to be in the
// pool, POST the rest, then mark and patch the caches. A photo that fails is recorded and the loop
// goes on with the next one.
void GRVflickr::addPhotosToGroup(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                 const std::shared_ptr<GRVflickrGroup> &group)
{
    static const QString kName = QStringLiteral("flickrAddPhotosToGroup");
    const QString groupID = group->groupID();
    const QString groupName = group->groupName();
    GRVBatchResults results(photos.size());
    for (const auto &photo : photos) {
        const QString photoID = photo->photoID();
        if (groupID.isEmpty() || photoID.isEmpty())
            continue;
        // Already put into the pool by this client, or shown on a kept page of it.
        const QString element = kPhotoOpening.toString() + photoID + u'"';
        // The closing quote in the element keeps photo 12 from matching photo 123. A hit among the
        // marks or on a page saves the POST, and the photo is then neither marked nor recorded
        // again.
        const bool there = withCaches([&](GRVReplyCaches &c) {
            if (c.addedToGroupArray.contains(mark(photoID, groupID)))
                return true;
            const QMap<QString, QString> pages = c.dict(GRVCache::groupsContentDict);
            for (auto it = pages.cbegin(); it != pages.cend(); ++it)
                if (isPageKeyOf(it.key(), groupID) && it.value().contains(element))
                    return true;
            return false;
        });
        if (there)
            continue;

        // The request runs between two withCaches calls, not inside one, so the caches are not
        // held while waiting for the service.
        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.groups.pools.add"),
                                                           {{QStringLiteral("photo_id"), photoID},
                                                            {QStringLiteral("group_id"), groupID}},
                                                           Form::Post);
        // Any outcome but Done leaves the caches as they were. Without a mark, a later addition of
        // the same photo goes to the service again.
        if (results.record(photo->title(), reply) != GRVBatchResults::Outcome::Done)
            continue;
        const bool addressed = !photo->farm().isEmpty() && !photo->server().isEmpty();
        withCaches([&](GRVReplyCaches &c) {
            appendMark(c.addedToGroupArray, mark(photoID, groupID));
            const QStringList keys = c.keys(GRVCache::groupsContentDict);
            // With no page of this pool kept there is nothing to patch, and the mark alone records
            // the addition.
            const bool kept = std::any_of(keys.cbegin(), keys.cend(),
                                          [&](const QString &key) { return isPageKeyOf(key, groupID); });
            if (!kept)
                return;
            // The photo comes first on the pool's kept pages; without its
            // picture address they are read again instead.
            const QMap<QString, QString> patched = addressed
                ? updatedCacheByAddingPhoto(photo, c.dict(GRVCache::groupsContentDict), groupID)
                : QMap<QString, QString>();
            // The patched pages are worked out from the kept ones above, so the removal must come
            // after that step and before the storing. With an empty patch this loop alone makes
            // the pool's pages be fetched anew.
            for (const QString &key : c.keys(GRVCache::groupsContentDict))
                if (isPageKeyOf(key, groupID))
                    c.remove(GRVCache::groupsContentDict, key);
            // The patch was made from the whole dictionary, which also holds other groups' pages,
            // so only keys of this group are written back.
            for (auto it = patched.cbegin(); it != patched.cend(); ++it)
                if (isPageKeyOf(it.key(), groupID))
                    c.store(GRVCache::groupsContentDict, it.key(), it.value());
        });
    }
    // The failures go out as one error after the whole batch, and the empty result follows even
    // then, so a receiver can get both.
    if (results.hasFailures())
        reportError(results.failure({QStringLiteral("AddToGroupErrNone"), QStringLiteral("AddToGroupErr"),
                                     QStringLiteral("AddToGroupErrAdd"), QStringLiteral("AddToGroupErrAdv")},
                                    {groupName}),
                    kName);
    reportResult(kName, QVariantList());
}

// ---- removals -------------------------------------------------------------------

void GRVflickr::flickrRemovePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                   const std::shared_ptr<GRVflickrGroup> &group)
{
    const auto given = withoutNullPhotos(photos);
    if (!group || given.isEmpty())
        return;
    detachNewThread([this, given, group] { removePhotosFromGroup(given, group); });
}

// Each photo gets its own POST. Where the outcome counts as a removal, the kept pages and the mark
// are brought into line, and the page to show next is worked out once at the end.
void GRVflickr::removePhotosFromGroup(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                      const std::shared_ptr<GRVflickrGroup> &group)
{
    static const QString kName = QStringLiteral("flickrRemovePhotosFromGroup");
    const QString groupID = group->groupID();
    GRVBatchResults results(photos.size());
    // Collects, in order of removal, the page lists and page numbers the photos were on. Its last
    // entry decides which page is reported.
    QList<GRVRemovedFrom> removedFrom;
    for (const auto &photo : photos) {
        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.groups.pools.remove"),
                                                           {{QStringLiteral("photo_id"), photo->photoID()},
                                                            {QStringLiteral("group_id"), groupID}},
                                                           Form::Post);
        // removesPhoto decides from the outcome whether the photo may leave the caches; otherwise
        // the pages keep showing it.
        if (!GRVBatchResults::removesPhoto(results.record(photo->title(), reply)))
            continue;
        // Only this group's pages: the photo may stay in other pools.
        removedFrom += removePhotoFromListsInCache(photo, GRVCache::groupsContentDict, {},
                                                   [&](const ListKey &list) { return list.fields.value(0) == groupID; });
        // If the mark stayed, addPhotosToGroup would take the photo for present and skip the
        // request to put it back.
        withCaches([&](GRVReplyCaches &c) { c.addedToGroupArray.removeAll(mark(photo->photoID(), groupID)); });
    }
    // The result holds two entries, an empty text and the page to show, and here it goes out
    // before any error.
    reportResult(kName, QVariantList{QStringLiteral(""), pageAfterRemovals(GRVCache::groupsContentDict, removedFrom, kName)});
    if (results.hasFailures())
        reportError(results.failure({QStringLiteral("RemoveGroupErrNone"), QStringLiteral("RemoveGroupErr"),
                                     QStringLiteral("AddToGroupErrAdd"), QStringLiteral("RemoveGroupErrAdv")},
                                    {group->groupName()}),
                    kName);
    saveSettingsOnMainThread();
}
