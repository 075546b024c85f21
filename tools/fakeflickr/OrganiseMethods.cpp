/*
 * Answers the calls that change sets, galleries and group pools by editing the photo library in
 * place. A handler runs its change through editLibrary, mostly by way of a helper that first finds
 * the set, gallery or group, so lookup, checks and change happen under one write lock. Refusals
 * are returned before anything is altered, so a failed call leaves the library as it was. In sets
 * and galleries the order of photos carries meaning: the first one is the primary.
 */
#include "tools/fakeflickr/OrganiseMethods.h"

#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fakeflickr {
namespace {

// The identifiers of a comma-separated list, in order, without empty ones.
std::vector<std::string> splitIDs(const std::string &text)
{
    // "a,,b," gives "a" and "b". After the last comma `from` equals the text's size, which substr
    // still accepts and answers with an empty string, and that is skipped like the gap in the
    // middle.
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string id = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!id.empty())
            out.push_back(id);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return out;
}

// Runs `change` under the library's write lock and answers what it answers.
Reply editLibrary(PhotoLibrary &library, const std::function<Reply(PhotoLibrary &)> &change)
{
    // Carries the answer out of the callback. It is read right after edit returns, so edit must
    // have run the callback by then.
    std::optional<Reply> reply;
    library.edit([&](PhotoLibrary &lib) { reply = change(lib); });
    return *reply;
}

// The gallery's photo list made the given one, primary first; photos it held
// keep their comments. Refusals as the service words them.
std::optional<Reply> setGalleryPhotos(PhotoLibrary &lib, LibraryGallery &gallery, const std::string &primary,
                                      const std::vector<std::string> &ids)
{
    // The limit applies to the list as sent, before repeated identifiers are dropped.
    if (ids.size() > kMaxGalleryPhotos)
        return fail(5, "Too many photos");
    // This also rules out an empty list and guarantees that the search for the primary further
    // down finds it.
    if (std::find(ids.begin(), ids.end(), primary) == ids.end())
        return fail(4, "Invalid primary photo ID");
    // All identifiers are checked before the new list is built, so one unknown photo refuses the
    // whole call.
    for (const std::string &id : ids)
        if (!lib.photo(id))
            return fail(3, "Invalid photo ID: " + id);
    // Built aside and swapped in at the end, because the comments are still read from the
    // gallery's old list.
    std::vector<std::pair<std::string, std::string>> photos;
    for (const std::string &id : ids) {
        // A repeated identifier keeps its first place.
        if (std::any_of(photos.begin(), photos.end(), [&](const auto &p) { return p.first == id; }))
            continue;
        // Stays empty for a photo the gallery did not hold before.
        std::string comment;
        for (const auto &[held, text] : gallery.photos)
            if (held == id)
                comment = text;
        photos.emplace_back(id, comment);
    }
    const auto primaryAt = std::find_if(photos.begin(), photos.end(), [&](const auto &p) { return p.first == primary; });
    // Moves the primary to the front and shifts those before it by one: with c as primary, a b c d
    // becomes c a b d.
    std::rotate(photos.begin(), primaryAt, primaryAt + 1);
    // Photos missing from the new list drop out here, together with their comments.
    gallery.photos = std::move(photos);
    return std::nullopt;
}

} // namespace

// Removes the const and forwards to the other overload, whose handlers write to the library. The
// object behind the pointer must therefore not have been created const, as writing to it would be
// undefined behaviour.
void installOrganiseMethods(Server &server, std::shared_ptr<const PhotoLibrary> library)
{
    installOrganiseMethods(server, std::const_pointer_cast<PhotoLibrary>(std::move(library)));
}

void installOrganiseMethods(Server &server, std::shared_ptr<PhotoLibrary> library)
{
    // The handlers capture this pointer by value and so share ownership of the library.
    const auto lib = std::move(library);
    // New sets and galleries take their numbers from one series of the library's.
    const auto number = [](PhotoLibrary &l) { return std::to_string(72157690000000000LL + l.takeNumber("organise", 1)); };

    // ---- sets ----
    server.setMethod("flickr.photosets.create", setter({"title", "primary_photo_id"}, [lib, number](const MethodCall &c) {
        return editLibrary(*lib, [&](PhotoLibrary &l) {
            // A set is made around one of the caller's own photos; a photo of someone else gets
            // the same answer as one that doesn't exist.
            const LibraryPhoto *primary = l.photo(c.param("primary_photo_id"));
            if (!primary || primary->owner != c.nsid)
                return fail(2, "Photo not found");
            if (c.param("title").empty())
                return fail(1, "No title specified");
            LibrarySet set;
            // Drawn only after the checks, so a refused call uses up no number. If takeNumber
            // gives 3, the identifier is 72157690000000003.
            set.id = number(l);
            set.owner = c.nsid;
            set.ownerName = primary->ownerName;
            set.title = c.param("title");
            set.description = c.param("description");
            set.photos.push_back(primary->id);
            // Composed before the set is moved into the library, since its strings can't be relied
            // on afterwards.
            const std::string reply = "<photoset id=\"" + set.id + "\" url=\"" + c.server.baseUrl() + "/photos/" +
                                      c.nsid + "/sets/" + set.id + "/\" />\n";
            l.sets().push_back(std::move(set));
            return ok(reply);
        });
    }));

    const auto editSet = [lib](const MethodCall &c, const std::function<Reply(PhotoLibrary &, LibrarySet &)> &change) {
        // Finds the caller's set and hands it to the change while the lock is held. A set of
        // another owner is reported as not found. The reference is valid only during the change
        // and must not be kept.
        return editLibrary(*lib, [&](PhotoLibrary &l) {
            LibrarySet *set = l.set(c.param("photoset_id"));
            if (!set || set->owner != c.nsid)
                return fail(1, "Photoset not found");
            return change(l, *set);
        });
    };
    server.setMethod("flickr.photosets.editMeta", setter({"photoset_id", "title"}, [editSet](const MethodCall &c) {
        return editSet(c, [&](PhotoLibrary &, LibrarySet &set) {
            if (c.param("title").empty())
                return fail(2, "No title specified");
            // Both texts are overwritten. Only the title is refused when empty, so an empty
            // description clears the old one.
            set.title = c.param("title");
            set.description = c.param("description");
            return ok("");
        });
    }));
    server.setMethod("flickr.photosets.setPrimaryPhoto",
                     setter({"photoset_id", "photo_id"}, [editSet](const MethodCall &c) {
                         return editSet(c, [&](PhotoLibrary &, LibrarySet &set) {
                             const auto at = std::find(set.photos.begin(), set.photos.end(), c.param("photo_id"));
                             if (at == set.photos.end())
                                 return fail(3, "Photo not in set");
                             // Making c primary turns a b c d into c a b d, so the others keep
                             // their relative order. A photo already in front stays where it is.
                             std::rotate(set.photos.begin(), at, at + 1);
                             return ok("");
                         });
                     }));
    server.setMethod("flickr.photosets.addPhoto", setter({"photoset_id", "photo_id"}, [editSet](const MethodCall &c) {
        return editSet(c, [&](PhotoLibrary &l, LibrarySet &set) {
            const LibraryPhoto *photo = l.photo(c.param("photo_id"));
            if (!photo || photo->owner != c.nsid)
                return fail(2, "Photo not found");
            if (std::find(set.photos.begin(), set.photos.end(), photo->id) != set.photos.end())
                return fail(3, "Photo already in set");
            // Added at the end, so the primary of a set that holds photos does not change.
            set.photos.push_back(photo->id);
            return ok("");
        });
    }));
    server.setMethod("flickr.photosets.removePhoto",
                     setter({"photoset_id", "photo_id"}, [editSet](const MethodCall &c) {
                         return editSet(c, [&](PhotoLibrary &, LibrarySet &set) {
                             const auto at = std::find(set.photos.begin(), set.photos.end(), c.param("photo_id"));
                             if (at == set.photos.end())
                                 return fail(2, "Photo not found (not your photo)");
                             // When the first photo goes, the next one becomes the primary. A set
                             // that loses its last photo stays in the library, empty.
                             set.photos.erase(at);
                             return ok("");
                         });
                     }));
    server.setMethod("flickr.photosets.reorderPhotos",
                     setter({"photoset_id", "photo_ids"}, [editSet](const MethodCall &c) {
                         return editSet(c, [&](PhotoLibrary &, LibrarySet &set) {
                             // The new order is built aside: a set of 1 2 3 4 with "3,1" becomes 3
                             // 1 2 4. The named photos come first, so the first of them is the new
                             // primary.
                             std::vector<std::string> order;
                             for (const std::string &id : splitIDs(c.param("photo_ids"))) {
                                 // A foreign identifier ends the call here, while set.photos is
                                 // still untouched.
                                 if (std::find(set.photos.begin(), set.photos.end(), id) == set.photos.end())
                                     return fail(2, "Photo not in set");
                                 if (std::find(order.begin(), order.end(), id) == order.end())
                                     order.push_back(id);
                             }
                             // Photos the call did not name follow in their old order, so a
                             // partial list never loses one.
                             for (const std::string &id : set.photos)
                                 if (std::find(order.begin(), order.end(), id) == order.end())
                                     order.push_back(id);
                             set.photos = std::move(order);
                             return ok("");
                         });
                     }));
    server.setMethod("flickr.photosets.delete", setter({"photoset_id"}, [editSet](const MethodCall &c) {
        return editSet(c, [&](PhotoLibrary &l, LibrarySet &set) {
            // Must be a copy. The `set` reference points into the list that is erased from below,
            // where remove_if moves elements about while comparing against this identifier.
            const std::string id = set.id;
            // Collections refer to sets by identifier, so the entries are removed there too;
            // otherwise they would name a set that no longer exists.
            for (LibraryCollection &collection : l.collections())
                collection.sets.erase(std::remove(collection.sets.begin(), collection.sets.end(), id),
                                      collection.sets.end());
            // From here on `set` must not be used, as its element has been overwritten or
            // destroyed.
            l.sets().erase(std::remove_if(l.sets().begin(), l.sets().end(),
                                          [&](const LibrarySet &s) { return s.id == id; }),
                           l.sets().end());
            return ok("");
        });
    }));

    // ---- galleries ----
    server.setMethod("flickr.galleries.create", setter({"title", "description"}, [lib, number](const MethodCall &c) {
        return editLibrary(*lib, [&](PhotoLibrary &l) {
            if (c.param("title").empty())
                return fail(1, "Required parameter missing");
            LibraryGallery gallery;
            // Asks for presence, not content: without the parameter the gallery starts empty, but
            // one that is sent and matches no photo is refused.
            if (c.request.hasParam("primary_photo_id")) {
                const LibraryPhoto *primary = l.photo(c.param("primary_photo_id"));
                if (!primary)
                    return fail(4, "Invalid primary photo ID");
                gallery.photos.emplace_back(primary->id, std::string());
            }
            // Used in two forms: for 72157690000000003 the identifier is
            // "72157-72157690000000003", while the page address carries the bare number.
            const std::string galleryNumber = number(l);
            gallery.id = "72157-" + galleryNumber;
            gallery.owner = c.nsid;
            gallery.title = c.param("title");
            gallery.description = c.param("description");
            const std::string reply = "<gallery id=\"" + gallery.id + "\" url=\"" + c.server.baseUrl() + "/photos/" +
                                      c.nsid + "/galleries/" + galleryNumber + "/\" />\n";
            l.galleries().push_back(std::move(gallery));
            return ok(reply);
        });
    }));
    const auto editGallery = [lib](const MethodCall &c,
                                   const std::function<Reply(PhotoLibrary &, LibraryGallery &)> &change) {
        // Same pattern as editSet: another owner's gallery counts as invalid, and the reference
        // lasts only for the change.
        return editLibrary(*lib, [&](PhotoLibrary &l) {
            LibraryGallery *gallery = l.gallery(c.param("gallery_id"));
            if (!gallery || gallery->owner != c.nsid)
                return fail(1, "Invalid gallery ID");
            return change(l, *gallery);
        });
    };
    server.setMethod("flickr.galleries.addPhoto", setter({"gallery_id", "photo_id"}, [editGallery](const MethodCall &c) {
        return editGallery(c, [&](PhotoLibrary &l, LibraryGallery &gallery) {
            const LibraryPhoto *photo = l.photo(c.param("photo_id"));
            // The reverse of the rule for sets: a gallery takes other people's photos, and only
            // public ones.
            if (!photo || photo->owner == c.nsid || !photo->isPublic)
                return fail(2, "Invalid photo ID");
            // Adding a held photo again succeeds without effect and keeps its old comment. This
            // comes before the limit, so it also works on a full gallery.
            for (const auto &[held, comment] : gallery.photos)
                if (held == photo->id)
                    return ok("");
            // Refuses at the limit itself because one more photo would follow; setGalleryPhotos
            // compares with ">" since it is given the complete list.
            if (gallery.photos.size() >= kMaxGalleryPhotos)
                return fail(5, "Too many photos");
            gallery.photos.emplace_back(photo->id, c.param("comment"));
            return ok("");
        });
    }));
    server.setMethod("flickr.galleries.editMeta", setter({"gallery_id", "title"}, [editGallery](const MethodCall &c) {
        return editGallery(c, [&](PhotoLibrary &, LibraryGallery &gallery) {
            if (c.param("title").empty())
                return fail(2, "Required parameter missing");
            gallery.title = c.param("title");
            gallery.description = c.param("description");
            return ok("");
        });
    }));
    server.setMethod("flickr.galleries.editPhotos",
                     setter({"gallery_id", "primary_photo_id", "photo_ids"}, [lib](const MethodCall &c) {
                         return editLibrary(*lib, [&](PhotoLibrary &l) {
                             LibraryGallery *gallery = l.gallery(c.param("gallery_id"));
                             if (!gallery || gallery->owner != c.nsid)
                                 return fail(1, "Invalid gallery ID");
                             // Replaces the whole list. A returned value is the refusal, and no
                             // value means the gallery has been changed.
                             if (auto refusal = setGalleryPhotos(l, *gallery, c.param("primary_photo_id"),
                                                                 splitIDs(c.param("photo_ids"))))
                                 return *refusal;
                             return ok("");
                         });
                     }));

    // ---- group pools ----
    const auto editPool = [lib](const MethodCall &c, const std::function<Reply(PhotoLibrary &, LibraryGroup &)> &change) {
        // Unlike the helpers for sets and galleries it checks no ownership, because a group is
        // shared; rules about the caller belong in the change itself.
        return editLibrary(*lib, [&](PhotoLibrary &l) {
            LibraryGroup *group = l.group(c.param("group_id"));
            if (!group)
                return fail(2, "Group not found");
            return change(l, *group);
        });
    };
    server.setMethod("flickr.groups.pools.add", setter({"photo_id", "group_id"}, [editPool](const MethodCall &c) {
        return editPool(c, [&](PhotoLibrary &l, LibraryGroup &group) {
            // The photo must be the caller's own, the caller must be a member, and the photo may
            // be in the pool once. The first rule broken decides the error number.
            const LibraryPhoto *photo = l.photo(c.param("photo_id"));
            if (!photo || photo->owner != c.nsid)
                return fail(1, "Photo not found");
            if (std::find(group.members.begin(), group.members.end(), c.nsid) == group.members.end())
                return fail(5, "User is not a member of this group");
            for (const auto &[held, added] : group.pool)
                if (held == photo->id)
                    return fail(3, "Photo already in pool");
            // The newest entry is in front, so a new one takes the front's value plus one instead
            // of the clock. An empty pool gives 1300000001 and the next addition 1300000002, which
            // makes results repeatable.
            const long long newest = group.pool.empty() ? 1300000000LL : group.pool.front().second;
            group.pool.insert(group.pool.begin(), {photo->id, newest + 1});
            return ok("");
        });
    }));
    server.setMethod("flickr.groups.pools.remove", setter({"photo_id", "group_id"}, [editPool](const MethodCall &c) {
        return editPool(c, [&](PhotoLibrary &, LibraryGroup &group) {
            // Searches the pool's own entries and never asks the library for the photo.
            const auto at = std::find_if(group.pool.begin(), group.pool.end(),
                                         [&](const auto &held) { return held.first == c.param("photo_id"); });
            if (at == group.pool.end())
                return fail(1, "Photo not in pool");
            // The other entries keep their values. If the front one held 1300000002 and the next
            // 1300000001, the following addition gets 1300000002 again.
            group.pool.erase(at);
            return ok("");
        });
    }));
}

} // namespace fakeflickr
