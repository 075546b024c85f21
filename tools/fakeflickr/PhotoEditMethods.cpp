// Deletion, favourites and a photo's place and dates on the fake service,
// changing the editable photo library, so that a list read after an edit
// agrees with it. "flickr.photos.getAllContexts" reads the sets and pools that
// hold a photo; every other method here is POST only:
//   flickr.photos.delete          (delete permission) the photo goes, and with
//                                 it every mention in sets, pools, galleries,
//                                 favourites, comments and notes; another user's photo
//                                 or an unknown one answers
//                                 "Photo "<id>" not found (not your photo)"
//   flickr.favorites.add          "Photo is owned by you" for one's own photo,
//                                 "Photo is already in favorites"
//   flickr.favorites.remove       "Photo not in favorites"
//   flickr.photos.geo.setLocation "lat" and "lon" as decimal degrees
//   flickr.photos.setDates        "date_posted" (seconds since 1970) and/or
//                                 "date_taken" ("yyyy-MM-dd HH:mm:ss")
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace fakeflickr {
namespace {

// Shared by the changing methods below: each of them is POST only and differs just in permission,
// required parameters and handler.
MethodSpec setter(std::string perms, std::vector<std::string> required, MethodHandler handler)
{
    MethodSpec spec;
    spec.handler = std::move(handler);
    spec.requiresPost = true;
    spec.needsPerms = std::move(perms);
    spec.required = std::move(required);
    return spec;
}

// A decimal number within [-limit, limit], written as the service takes it.
bool isDegrees(const std::string &text, double limit)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The text must be used up, so "52.5N" fails. The limits themselves pass, and "nan" is refused
    // because both comparisons are false for it.
    return *end == '\0' && value >= -limit && value <= limit;
}

// Erases each match and keeps the order of the rest, which matters because the position in these
// lists is what the replies show. Pointers and references into the list are invalid afterwards.
template <typename List, typename Match>
void eraseWhere(List &list, Match match)
{
    list.erase(std::remove_if(list.begin(), list.end(), match), list.end());
}

} // namespace

// Returns the user's list for changing and appends an empty one for a user who has none yet. It
// takes no lock, so call it inside edit().
std::vector<std::pair<std::string, long long>> &PhotoLibrary::favoritesOf(const std::string &userNsid)
{
    for (auto &[nsid, list] : m_favorites)
        if (nsid == userNsid)
            return list;
    return m_favorites.emplace_back(userNsid, std::vector<std::pair<std::string, long long>>()).second;
}

// Removes the photo first and then each mention of it by identifier. It takes no lock and runs
// inside edit(), so readers see either the photo with its mentions or neither. `id` must not refer
// to a string inside the library: the erasures move and destroy elements while the comparisons
// still read it. A new list that mentions photos by identifier needs its line here too.
void PhotoLibrary::removePhoto(const std::string &id)
{
    eraseWhere(m_photos, [&](const LibraryPhoto &p) { return p.id == id; });
    for (LibrarySet &s : m_sets)
        eraseWhere(s.photos, [&](const std::string &photo) { return photo == id; });
    for (LibraryGroup &g : m_groups)
        eraseWhere(g.pool, [&](const auto &entry) { return entry.first == id; });
    for (LibraryGallery &g : m_galleries)
        eraseWhere(g.photos, [&](const auto &entry) { return entry.first == id; });
    for (auto &[nsid, list] : m_favorites)
        eraseWhere(list, [&](const auto &entry) { return entry.first == id; });
    eraseWhere(m_comments, [&](const LibraryComment &c) { return c.photoID == id; });
    eraseWhere(m_notes, [&](const LibraryNote &n) { return n.photoID == id; });
}

void installPhotoEditMethods(Server &server, const std::shared_ptr<PhotoLibrary> &library)
{
    const auto lib = library;

    server.setMethod("flickr.photos.delete", setter("delete", {"photo_id"}, [lib](const MethodCall &c) {
        const std::string id = c.param("photo_id");
        bool deleted = false;
        // The ownership test and the removal share one edit, so no other change can come between
        // them. After removePhoto, p points at a moved or erased element and must not be used.
        lib->edit([&](PhotoLibrary &l) {
            const LibraryPhoto *p = l.photo(id);
            if (p && p->owner == c.nsid) {
                l.removePhoto(id);
                deleted = true;
            }
        });
        // An unknown photo and someone else's get the same answer, so the reply does not tell
        // which it was.
        return deleted ? ok() : fail(1, "Photo \"" + id + "\" not found (not your photo)");
    }));

    // The sets and pools that hold a photo, each as an empty element.
    server.setMethod("flickr.photos.getAllContexts", spec(
        [lib](const MethodCall &c) {
            // Held until the handler returns, because p and the loops point into the library while
            // the reply is written.
            const auto lock = lib->readLock();
            // lib points to a changeable library; as_const selects the look-up that returns a
            // const pointer.
            const PhotoLibrary &l = std::as_const(*lib);
            const LibraryPhoto *p = l.photo(c.param("photo_id"));
            // Another user's private photo is refused with the same words as an unknown one. A
            // photo that is in no set or pool succeeds with an empty reply.
            if (!p || (!p->isPublic && p->owner != c.nsid))
                return fail(1, "Photo not found");
            std::string out;
            for (const LibrarySet &s : l.sets())
                if (std::find(s.photos.begin(), s.photos.end(), p->id) != s.photos.end())
                    out += "<set id=\"" + s.id + "\"" + attribute("title", serviceEscape(s.title)) + " />\n";
            for (const LibraryGroup &g : l.groups())
                if (std::any_of(g.pool.begin(), g.pool.end(), [&](const auto &entry) { return entry.first == p->id; }))
                    out += "<pool id=\"" + g.nsid + "\"" + attribute("title", serviceEscape(g.name)) + " />\n";
            return ok(out);
        },
        "", {"photo_id"}));

    server.setMethod("flickr.favorites.add", setter("write", {"photo_id"}, [lib](const MethodCall &c) {
        const std::string id = c.param("photo_id");
        // The change passed to edit() returns nothing, so the refusal travels out through this
        // variable; empty means success. A refused request has still gone through edit() and
        // counts as a generation.
        std::optional<Reply> refusal;
        lib->edit([&](PhotoLibrary &l) {
            const LibraryPhoto *p = l.photo(id);
            // The order decides the answer: existence comes first because the owner is read
            // through p, then ownership, then the duplicate.
            if (!p) {
                refusal = fail(1, "Photo not found");
                return;
            }
            if (p->owner == c.nsid) {
                refusal = fail(3, "Photo is owned by you");
                return;
            }
            auto &faves = l.favoritesOf(c.nsid);
            if (std::any_of(faves.begin(), faves.end(), [&](const auto &entry) { return entry.first == id; })) {
                refusal = fail(2, "Photo is already in favorites");
                return;
            }
            // favoritesList writes entries in stored order, so a new favourite has to go in front.
            faves.insert(faves.begin(), {id, nowSeconds()}); // newest first
        });
        return refusal ? *refusal : ok();
    }));

    server.setMethod("flickr.favorites.remove", setter("write", {"photo_id"}, [lib](const MethodCall &c) {
        const std::string id = c.param("photo_id");
        bool removed = false;
        lib->edit([&](PhotoLibrary &l) {
            auto &faves = l.favoritesOf(c.nsid);
            const auto before = faves.size();
            eraseWhere(faves, [&](const auto &entry) { return entry.first == id; });
            // A smaller list is the sign that something was removed. A caller without favourites
            // gets an empty list from favoritesOf, its size stays 0, and the refusal follows.
            removed = faves.size() != before;
        });
        return removed ? ok() : fail(1, "Photo not in favorites");
    }));

    server.setMethod("flickr.photos.geo.setLocation",
                     setter("write", {"photo_id", "lat", "lon"}, [lib](const MethodCall &c) {
                         const std::string lat = c.param("lat");
                         const std::string lon = c.param("lon");
                         // Both numbers are checked before edit(), so a bad one neither takes the
                         // lock nor raises the generation. When both are bad, the latitude is
                         // reported.
                         if (!isDegrees(lat, 90))
                             return fail(3, "Not a valid latitude");
                         if (!isDegrees(lon, 180))
                             return fail(4, "Not a valid longitude");
                         std::optional<Reply> refusal;
                         lib->edit([&](PhotoLibrary &l) {
                             LibraryPhoto *p = l.photo(c.param("photo_id"));
                             if (!p || p->owner != c.nsid) {
                                 refusal = fail(1, "Photo not found");
                                 return;
                             }
                             // Stored as the text that was sent, so a later list shows the same
                             // digits: "52.50" does not become "52.5".
                             p->latitude = lat;
                             p->longitude = lon;
                             // A photo without an accuracy gets 16, the value generate() gives to
                             // its placed photos. An existing accuracy is kept.
                             if (p->accuracy == 0)
                                 p->accuracy = 16;
                         });
                         return refusal ? *refusal : ok();
                     }));

    server.setMethod("flickr.photos.setDates", setter("write", {"photo_id"}, [lib](const MethodCall &c) {
        // Presence is tested apart from the value, so either date can be sent alone and the
        // missing one stays as it was.
        const bool posted = c.request.hasParam("date_posted");
        const bool taken = c.request.hasParam("date_taken");
        if (!posted && !taken)
            return fail(2, "Not enough arguments");
        long long postedSeconds = 0;
        if (posted) {
            const std::string text = c.param("date_posted");
            char *end = nullptr;
            postedSeconds = std::strtoll(text.c_str(), &end, 10);
            // The empty text needs its own test, because strtoll stops at its end and would pass
            // it as 0. "0" itself is accepted; a negative number or trailing characters are not.
            if (text.empty() || *end != '\0' || postedSeconds < 0)
                return fail(3, "Invalid posted date");
        }
        std::optional<Reply> refusal;
        lib->edit([&](PhotoLibrary &l) {
            LibraryPhoto *p = l.photo(c.param("photo_id"));
            if (!p || p->owner != c.nsid) {
                refusal = fail(1, "Photo not found");
                return;
            }
            if (posted)
                p->dateUpload = postedSeconds;
            if (taken)
                p->dateTaken = c.param("date_taken");
        });
        return refusal ? *refusal : ok();
    }));
}

} // namespace fakeflickr
