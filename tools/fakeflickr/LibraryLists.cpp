// The set, gallery, collection and tag lists of the fake service, built from
// the photo library's current state in the service's line-by-line shape.
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <algorithm>
#include <climits>
#include <map>

namespace fakeflickr {
namespace {

// "<name>text</name>" (escaped as the service escapes it), or "<name />" for
// empty text.
std::string textElement(const char *name, const std::string &text)
{
    if (text.empty())
        return std::string("<") + name + " />";
    // Only the text is escaped. The name goes in as given, so it has to be a plain element name
    // such as "title".
    return std::string("<") + name + ">" + serviceEscape(text) + "</" + name + ">";
}

// Element text as the service writes tags: & < > escaped, quotes left as
// they are.
std::string textEscape(const std::string &text)
{
    // Going byte by byte is enough for UTF-8 text, because the three escaped characters never
    // occur inside a multi-byte sequence.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Uses of each clean tag (with its raw forms, first seen first) over the
// photos that pass `take`.
struct TagUse {
    // Counts tag entries rather than photos: a photo that lists the same clean tag twice adds two.
    long long count = 0;
    std::vector<std::string> raw;
};

// The map keeps the tags in byte order. userRawTags() prints them in that order and byUse() needs
// it for its ties. It walks the photos without locking, so the caller must hold the read lock.
template <typename Filter>
std::map<std::string, TagUse> tagUses(const std::vector<LibraryPhoto> &photos, Filter take)
{
    std::map<std::string, TagUse> uses;
    for (const LibraryPhoto &p : photos) {
        if (!take(p))
            continue;
        for (size_t i = 0; i < p.tags.size(); ++i) {
            TagUse &use = uses[p.tags[i]];
            ++use.count;
            // rawTags runs parallel to tags by index but may be shorter or hold empty entries; the
            // clean tag then stands in. Tags "newyork" and "sea" with the single raw form "New
            // York" give "New York" and "sea".
            const std::string raw = i < p.rawTags.size() && !p.rawTags[i].empty() ? p.rawTags[i] : p.tags[i];
            // A linear search in a vector keeps the raw forms in the order they were first seen,
            // which a set would lose.
            if (std::find(use.raw.begin(), use.raw.end(), raw) == use.raw.end())
                use.raw.push_back(raw);
        }
    }
    return uses;
}

// Most used first; equal counts by tag.
std::vector<std::pair<std::string, long long>> byUse(const std::map<std::string, TagUse> &uses, size_t limit)
{
    std::vector<std::pair<std::string, long long>> list;
    for (const auto &[tag, use] : uses)
        list.emplace_back(tag, use.count);
    // The list arrives in tag order from the map and the sort is stable, so the comparison needs
    // only the count: a=2, b=5, c=2 comes out as b, a, c.
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    // The check matters because resize() with a larger limit would pad the list with empty tags of
    // count 0.
    if (list.size() > limit)
        list.resize(limit);
    return list;
}

// A count parameter as the service reads it: any decimal number, as large as
// it comes (the client asks for 5000000 tags); the fallback otherwise.
size_t countParam(const MethodCall &call, size_t fallback)
{
    const std::string text = call.param("count");
    // Twelve digits at most keep std::stoll within range. The test for empty text is needed too,
    // since all_of() holds for an empty string and stoll would then throw. Signs and spaces lead
    // to the fallback, while "0" is accepted and asks for no entries.
    if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fallback;
    return size_t(std::stoll(text));
}

} // namespace

// Gives each user who owns sets one collection holding the ids of those sets as they are at this
// moment. Users and sets must be filled in first. It takes no lock itself, and a second call would
// append a second round of collections.
void PhotoLibrary::addCollections()
{
    for (const LibraryUser &u : m_users) {
        LibraryCollection collection;
        collection.owner = u.nsid;
        for (const LibrarySet &s : m_sets)
            if (s.owner == u.nsid)
                collection.sets.push_back(s.id);
        if (collection.sets.empty())
            continue;
        // The leading number follows the count of collections made so far, which keeps the ids
        // apart: 12 for the first, 13 for the next. Users skipped above use up no number.
        collection.id = std::to_string(12 + m_collections.size()) + "-72157594586579649";
        collection.title = "Everything of " + u.username;
        collection.description = "Every set, in one place & in order";
        m_collections.push_back(std::move(collection));
    }
}

std::string PhotoLibrary::photoSetList(const std::string &userNsid) const
{
    // Held until the text is complete, because the list below keeps pointers into m_sets and a
    // change to that vector could leave them dangling.
    const auto lock = readLock();
    std::vector<const LibrarySet *> list;
    for (const LibrarySet &s : m_sets)
        if (s.owner == userNsid)
            list.push_back(&s);
    // The answer is one page whatever its length, so "perpage" and "total" both carry the number
    // of sets; both are 0 for a user without any.
    std::string out = "<photosets page=\"1\" pages=\"1\"" + attribute("perpage", (long long)list.size()) +
                      attribute("total", (long long)list.size()) + attribute("cancreate", "1") + ">\n";
    for (const LibrarySet *s : list) {
        long long photos = 0, videos = 0;
        // Ids that photo() does not find are passed over, so the two counts can add up to less
        // than the number of ids in the set.
        for (const std::string &id : s->photos)
            if (const LibraryPhoto *p = photo(id))
                ++(p->media == "video" ? videos : photos);
        // The first photo stands for the set. If the set is empty or that first id is not found,
        // the attributes below fall back to "0" and an empty secret; later photos are not tried.
        const LibraryPhoto *primary = s->photos.empty() ? nullptr : photo(s->photos.front());
        out += "\t<photoset id=\"" + s->id + "\"" + attribute("primary", primary ? primary->id : "0") +
               attribute("secret", primary ? primary->secret : "") + attribute("server", primary ? primary->server : "0") +
               attribute("farm", primary ? primary->farm : 0) + attribute("photos", photos) +
               attribute("videos", videos) + attribute("needs_interstitial", "0") +
               attribute("visibility_can_see_set", "1") + attribute("count_views", "0") +
               attribute("count_comments", "0") + attribute("can_comment", "1") +
               attribute("date_create", "1300000000") + attribute("date_update", "1300000600") + ">\n";
        out += "\t\t" + textElement("title", s->title) + "\n";
        out += "\t\t" + textElement("description", s->description) + "\n";
        out += "\t</photoset>\n";
    }
    out += "</photosets>\n";
    return out;
}

std::string PhotoLibrary::galleryList(const std::string &userNsid, int page, int perPage, const std::string &base) const
{
    // As in photoSetList(), the lock has to outlive the pointers collected from m_galleries.
    const auto lock = readLock();
    std::vector<const LibraryGallery *> list;
    for (const LibraryGallery &g : m_galleries)
        if (g.owner == userNsid)
            list.push_back(&g);
    page = std::max(page, 1);
    // Must come before the page count is worked out: a per-page value of 0 would divide by zero
    // there.
    perPage = std::clamp(perPage, 1, 500);
    const long long total = (long long)list.size();
    // Rounds up: 101 galleries at 100 a page make 2 pages, and none make 0.
    const long long pages = (total + perPage - 1) / perPage;
    std::string out = "<galleries" + attribute("total", total) + attribute("page", page) + attribute("pages", pages) +
                      attribute("per_page", perPage) + attribute("user_id", userNsid) + ">\n";
    // The product is formed in long long, so a huge page number cannot overflow int. Capping at
    // the total turns a page past the end into an empty one: with 150 galleries at 100 a page,
    // page 2 covers 100 to 149 and page 3 starts and stops at 150.
    const long long first = std::min<long long>((long long)(page - 1) * perPage, total);
    const long long last = std::min<long long>(first + perPage, total);
    for (long long i = first; i < last; ++i) {
        const LibraryGallery &g = *list[size_t(i)];
        long long photos = 0, videos = 0;
        for (const auto &[id, comment] : g.photos)
            if (const LibraryPhoto *p = photo(id))
                ++(p->media == "video" ? videos : photos);
        const LibraryPhoto *primary = g.photos.empty() ? nullptr : photo(g.photos.front().first);
        out += "\t<gallery id=\"" + g.id + "\"" + attribute("url", base + "/photos/" + g.owner + "/galleries/" + g.id + "/") +
               attribute("owner", g.owner);
        // Unlike a set, a gallery without a findable first photo leaves the primary attributes
        // out. They are written in two steps to keep their places around the dates and counts.
        if (primary)
            out += attribute("primary_photo_id", primary->id);
        out += attribute("date_create", "1257711422") + attribute("date_update", "1260360756") +
               attribute("count_photos", photos) + attribute("count_videos", videos);
        if (primary)
            out += attribute("primary_photo_server", primary->server) + attribute("primary_photo_farm", primary->farm) +
                   attribute("primary_photo_secret", primary->secret);
        out += ">\n";
        out += "\t\t" + textElement("title", g.title) + "\n";
        out += "\t\t" + textElement("description", g.description) + "\n";
        out += "\t</gallery>\n";
    }
    out += "</galleries>\n";
    return out;
}

std::string PhotoLibrary::collectionList(const std::string &userNsid, const std::string &base) const
{
    const auto lock = readLock();
    std::string out = "<collections>\n";
    for (const LibraryCollection &c : m_collections) {
        if (c.owner != userNsid)
            continue;
        out += "\t<collection id=\"" + c.id + "\"" + attribute("title", serviceEscape(c.title)) +
               attribute("description", serviceEscape(c.description)) +
               attribute("iconlarge", base + "/images/collection_default_l.gif") +
               attribute("iconsmall", base + "/images/collection_default_s.gif") + ">\n";
        for (const std::string &id : c.sets) {
            // A set that is not found still gets its line, with empty title and description, so
            // the collection shows every id it holds.
            const LibrarySet *s = set(id);
            out += "\t\t<set id=\"" + id + "\"" + attribute("title", s ? serviceEscape(s->title) : "") +
                   attribute("description", s ? serviceEscape(s->description) : "") + " />\n";
        }
        out += "\t</collection>\n";
    }
    out += "</collections>\n";
    return out;
}

std::string PhotoLibrary::hotTags(const std::string &period, int count) const
{
    const auto lock = readLock();
    // The period is only echoed in the answer and does not narrow the photos. The count must not
    // be negative, as the cast to size_t would turn it into a practically unlimited one.
    const auto list = byUse(tagUses(m_photos, [](const LibraryPhoto &p) { return p.isPublic; }), size_t(count));
    std::string out = "<hottags" + attribute("period", period) + attribute("count", (long long)list.size()) + ">\n";
    // The cap touches only the printed score. A tag used 250 times shows 100 but still ranks above
    // one used 120 times, since the sorting used the real counts.
    for (const auto &[tag, uses] : list)
        out += "\t<tag score=\"" + std::to_string(std::min<long long>(uses, 100)) + "\">" + xmlEscape(tag) + "</tag>\n";
    out += "</hottags>\n";
    return out;
}

std::string PhotoLibrary::userRawTags(const std::string &userNsid) const
{
    const auto lock = readLock();
    // Private photos count here as well, unlike in hotTags().
    const auto uses = tagUses(m_photos, [&](const LibraryPhoto &p) { return p.owner == userNsid; });
    std::string out = "<who id=\"" + userNsid + "\">\n\t<tags>\n";
    for (const auto &[tag, use] : uses) {
        out += "\t\t<tag clean=\"" + xmlEscape(tag) + "\">\n";
        // Raw forms are element text and keep their quotes; the clean tag above sits inside an
        // attribute and goes through xmlEscape().
        for (const std::string &raw : use.raw)
            out += "\t\t\t<raw>" + textEscape(raw) + "</raw>\n";
        out += "\t\t</tag>\n";
    }
    out += "\t</tags>\n</who>\n";
    return out;
}

std::string PhotoLibrary::userPopularTags(const std::string &userNsid, int count) const
{
    const auto lock = readLock();
    // Covers all of the user's photos, private ones included. Like hotTags(), it expects a count
    // of zero or more.
    const auto list = byUse(tagUses(m_photos, [&](const LibraryPhoto &p) { return p.owner == userNsid; }), size_t(count));
    std::string out = "<who id=\"" + userNsid + "\">\n\t<tags>\n";
    for (const auto &[tag, uses] : list)
        out += "\t\t<tag count=\"" + std::to_string(uses) + "\">" + xmlEscape(tag) + "</tag>\n";
    out += "\t</tags>\n</who>\n";
    return out;
}

void installLibraryLists(Server &server, std::shared_ptr<const PhotoLibrary> library)
{
    // The handlers copy this pointer, so the library lives at least as long as the server keeps
    // them.
    const auto lib = std::move(library);
    // The lock is released on return, before the list method takes its own, so the two are not
    // nested. A change may slip in between; the list then shows the newer state.
    const auto knownUser = [lib](const std::string &nsid) {
        const auto lock = lib->readLock();
        return lib->user(nsid) != nullptr;
    };
    server.setMethod("flickr.photosets.getList", spec([=](const MethodCall &c) {
        const std::string who = subject(c);
        if (!knownUser(who))
            return fail(1, "User not found");
        return ok(lib->photoSetList(who));
    }));
    server.setMethod("flickr.galleries.getList", spec(
        [=](const MethodCall &c) {
            const std::string who = subject(c);
            if (!knownUser(who))
                return fail(1, "User not found");
            // Page values are handed on as they come, because galleryList() brings them into
            // range.
            return ok(lib->galleryList(who, c.intParam("page", 1), c.intParam("per_page", 100), c.server.baseUrl()));
        },
        "", {"user_id"}));
    server.setMethod("flickr.collections.getList", spec([=](const MethodCall &c) {
        const std::string who = subject(c);
        if (!knownUser(who))
            return fail(1, "User not found");
        return ok(lib->collectionList(who, c.server.baseUrl()));
    }));
    server.setMethod("flickr.tags.getHotList", spec([=](const MethodCall &c) {
        const std::string period = c.param("period").empty() ? "day" : c.param("period");
        if (period != "day" && period != "week")
            return fail(1, "Invalid period");
        // Capping before the cast keeps the value within int: a count of 5000000 becomes 200.
        return ok(lib->hotTags(period, int(std::min<size_t>(countParam(c, 20), 200))));
    }));
    // Works on c.nsid without a knownUser() check; an id that owns no photos gets an empty tag
    // list rather than an error.
    server.setMethod("flickr.tags.getListUserRaw", spec(
        [=](const MethodCall &c) { return ok(lib->userRawTags(c.nsid)); }, "read"));
    server.setMethod("flickr.tags.getListUserPopular", spec(
        [=](const MethodCall &c) {
            const std::string who = subject(c);
            if (!knownUser(who))
                return fail(1, "User not found");
            // A twelve-digit count exceeds int, so it is cut to INT_MAX before narrowing; 5000000
            // passes unchanged.
            return ok(lib->userPopularTags(who, int(std::min<size_t>(countParam(c, 10), INT_MAX))));
        },
        "read"));
}

} // namespace fakeflickr
