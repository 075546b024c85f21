/*
 * Generates the comments of the photo library and answers three methods that list recent activity
 * and contacts' photos. The comments are derived from the positions of photos and users, so both
 * must be in place before addComments runs, and they are kept in order of time. The activity
 * methods share one template, which picks photos with a predicate, gathers their comments within a
 * timeframe and writes one page as XML. It works with pointers into the library, so each handler
 * holds the read lock until its reply text is built.
 */
#include "tools/fakeflickr/ActivityMethods.h"

#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>

namespace fakeflickr {
namespace {

// Comment texts as people write them: markup, character references, and
// angle brackets that are no markup.
const char *const kCommentTexts[] = {
    "Nice <b>shot</b>!",
    "Tom &amp; Jerry would approve",
    "Love the light & the colours",
    "<a href=\"https://www.flickr.com/groups/harbour/\">Seen in Harbours</a> (invited)",
    "5 > 3, but <i>this</i> is better",
    "Wow",
};

// The seconds a timeframe ("30d", "12h") spans; nothing for no timeframe or
// one that cannot be read.
std::optional<long long> timeframeSeconds(const std::string &timeframe)
{
    // The shortest readable form is a digit and a unit. This also keeps size() - 1 below from
    // wrapping round on an empty string.
    if (timeframe.size() < 2)
        return std::nullopt;
    char *end = nullptr;
    const long long n = std::strtoll(timeframe.c_str(), &end, 10);
    // The number has to end exactly at the last character, which is then the unit. "30d" passes
    // with end at the d; "12" has no unit left and "3x0d" stops at the x, so both are refused, as
    // are zero and negative numbers.
    if (n <= 0 || end != timeframe.c_str() + timeframe.size() - 1)
        return std::nullopt;
    // "30d" gives 30 * 86400 = 2592000 seconds.
    if (*end == 'd')
        return n * 86400;
    if (*end == 'h')
        return n * 3600;
    return std::nullopt;
}

// One activity item: the photo, its title and its comments as events.
std::string activityItem(const LibraryPhoto &p, const std::vector<const LibraryComment *> &comments,
                         bool withOwnerName)
{
    std::string out = "\t<item type=\"photo\" id=\"" + p.id + "\" owner=\"" + p.owner + "\"";
    if (withOwnerName)
        out += " ownername=\"" + xmlEscape(p.ownerName) + "\"";
    // The comment count is that of the list passed in, so it covers the timeframe asked for and
    // not all comments the photo has.
    out += " secret=\"" + p.secret + "\" server=\"" + p.server + "\" farm=\"" + std::to_string(p.farm) +
           "\" comments=\"" + std::to_string(comments.size()) + "\" notes=\"0\" views=\"" + std::to_string(p.views) +
           "\" faves=\"0\" more=\"0\">\n";
    out += "\t\t<title>" + xmlEscape(p.title) + "</title>\n\t\t<activity>\n";
    // The texts contain < and & of their own, which would break the XML if they were written
    // without xmlEscape.
    for (const LibraryComment *c : comments)
        out += "\t\t\t<event type=\"comment\" commentid=\"" + c->id + "\" user=\"" + c->author + "\" username=\"" +
               xmlEscape(c->authorName) + "\" dateadded=\"" + std::to_string(c->dateCreate) + "\">" +
               xmlEscape(c->text) + "</event>\n";
    out += "\t\t</activity>\n\t</item>\n";
    return out;
}

// The activity of the photos that `wanted` picks, newest activity first, one page.
template <typename Wanted>
std::string activity(const PhotoLibrary &lib, const MethodCall &c, bool withOwnerName, Wanted wanted)
{
    // Timeframes count back from the newest comment in the whole library, not from the clock, so
    // the same library gives the same answer on any day.
    long long newest = 0;
    for (const LibraryComment &comment : lib.comments())
        newest = std::max(newest, comment.dateCreate);
    const auto span = timeframeSeconds(c.param("timeframe"));
    // With the newest comment at 1000000 and a timeframe of "1d", since is 913600, and a comment
    // of exactly that second still counts. Without a readable timeframe the limit is 0.
    const long long since = span ? newest - *span : 0;

    struct Item {
        const LibraryPhoto *photo;
        std::vector<const LibraryComment *> comments;
        long long latest = 0;
    };
    std::vector<Item> items;
    for (const LibraryPhoto &p : lib.photos()) {
        if (!wanted(p))
            continue;
        Item item{&p, {}, 0};
        for (const LibraryComment *comment : lib.commentsOf(p.id)) {
            if (comment->dateCreate < since)
                continue;
            item.comments.push_back(comment);
            item.latest = std::max(item.latest, comment->dateCreate);
        }
        // A photo without a comment in the timeframe is left out, so it does not count towards the
        // total either.
        if (!item.comments.empty())
            items.push_back(std::move(item));
    }
    // Photos with the same latest time keep the library's order, so pages do not shuffle between
    // calls.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.latest > b.latest; });

    const int perPage = std::min(c.intParam("per_page", 10), 50);
    const int page = c.intParam("page", 1);
    const long long total = (long long)items.size();
    const long long pages = (total + perPage - 1) / perPage;
    std::string out = "<items page=\"" + std::to_string(page) + "\" pages=\"" + std::to_string(pages) +
                      "\" perpage=\"" + std::to_string(perPage) + "\" total=\"" + std::to_string(total) + "\">\n";
    // With 23 items and 10 per page there are 3 pages, and page 3 runs from 20 to 23. Page 5 would
    // start at 40, which is cut to 23, so a page past the end is an empty list and not an error.
    const long long first = std::min<long long>((long long)(page - 1) * perPage, total);
    const long long last = std::min<long long>(first + perPage, total);
    for (long long i = first; i < last; ++i)
        out += activityItem(*items[size_t(i)].photo, items[size_t(i)].comments, withOwnerName);
    out += "</items>\n";
    return out;
}

MethodSpec readMethod(MethodHandler handler)
{
    MethodSpec s;
    s.handler = std::move(handler);
    s.needsPerms = "read";
    return s;
}

} // namespace

void PhotoLibrary::addComments()
{
    // Every fourth photo has one to three comments, by the library's users in
    // turn, the signed-in user among them.
    for (size_t i = 0; i < m_photos.size(); i += 4) {
        const LibraryPhoto &p = m_photos[i];
        // For i = 0, 4, 8 and 12 this gives 1, 2, 3 and 1 comments.
        const size_t count = 1 + i % 3;
        for (size_t k = 0; k < count; ++k) {
            // The remainder needs at least one user as soon as there is a photo. Successive
            // comments on a photo go to successive users.
            const LibraryUser &author = m_users[(i / 4 + k + 1) % m_users.size()];
            LibraryComment comment;
            // k stays below 3, so i * 10 + k is different for each comment: i = 4 and k = 1 end in
            // 41.
            comment.id = p.id + "-" + std::to_string(72157000000000LL + (long long)(i * 10 + k));
            comment.photoID = p.id;
            comment.author = author.nsid;
            comment.authorName = author.username;
            // Later comments on a photo are further from its upload: i = 4 and k = 1 give 3600 * 2
            // * 5 = 36000 seconds, ten hours.
            comment.dateCreate = p.dateUpload + 3600LL * (long long)(k + 1) * (long long)(1 + i % 5);
            comment.text = kCommentTexts[(i / 4 + k) % std::size(kCommentTexts)];
            m_comments.push_back(std::move(comment));
        }
    }
    // commentsOf keeps this order, so the events within an item run from oldest to newest although
    // the items run the other way.
    std::stable_sort(m_comments.begin(), m_comments.end(),
                     [](const LibraryComment &a, const LibraryComment &b) { return a.dateCreate < b.dateCreate; });
}

// The pointers lead into m_comments and hold only until that vector changes. An unknown photo
// gives an empty list.
std::vector<const LibraryComment *> PhotoLibrary::commentsOf(const std::string &photoID) const
{
    std::vector<const LibraryComment *> out;
    for (const LibraryComment &c : m_comments)
        if (c.photoID == photoID)
            out.push_back(&c);
    return out;
}

// Takes no lock itself; the caller has to hold one. Every user but the caller counts as a contact,
// and those at odd positions as friends.
std::string contactsPhotos(const PhotoLibrary &library, const std::string &caller, int count, bool justFriends,
                           bool singlePhoto, bool includeSelf, const std::string &base)
{
    std::map<std::string, bool> wanted; // user identifier to whether still wanted
    const auto &users = library.users();
    for (size_t i = 0; i < users.size(); ++i) {
        if (users[i].nsid == caller)
            continue;
        if (!justFriends || i % 2 == 1)
            wanted[users[i].nsid] = true;
    }
    // The caller is added whatever justFriends says.
    if (includeSelf)
        wanted[caller] = true;

    std::string out = "<photos>\n";
    int listed = 0;
    for (const LibraryPhoto &p : library.photos()) {
        if (listed >= count)
            break;
        // Looks up with find because operator[] would add each unknown owner to the map.
        const auto it = wanted.find(p.owner);
        if (it == wanted.end() || !it->second || !p.isPublic)
            continue;
        // The owner is struck off only once a public photo is listed, so a private one that comes
        // earlier does not use up the turn.
        if (singlePhoto)
            it->second = false;
        out += "\t" + PhotoLibrary::photoLine(p, base) + "\n";
        ++listed;
    }
    out += "</photos>\n";
    return out;
}

void installActivityMethods(Server &server, std::shared_ptr<const PhotoLibrary> library)
{
    // Each handler copies this pointer, which keeps the library alive as long as the server keeps
    // the handlers.
    const auto lib = std::move(library);
    // Each reads the library under its lock: it may be edited meanwhile.
    server.setMethod("flickr.activity.userPhotos", readMethod([lib](const MethodCall &c) {
        const auto lock = lib->readLock();
        return reply(rspOk(activity(*lib, c, false, [&](const LibraryPhoto &p) { return p.owner == c.nsid; })));
    }));
    server.setMethod("flickr.activity.userComments", readMethod([lib](const MethodCall &c) {
        const auto lock = lib->readLock();
        return reply(rspOk(activity(*lib, c, true, [&](const LibraryPhoto &p) {
            if (p.owner == c.nsid)
                return false;
            // One comment by the caller, however old, selects the photo; the timeframe is applied
            // afterwards to everyone's comments. A photo can therefore be listed with recent
            // comments by others only.
            const auto comments = lib->commentsOf(p.id);
            return std::any_of(comments.begin(), comments.end(),
                               [&](const LibraryComment *comment) { return comment->author == c.nsid; });
        })));
    }));
    server.setMethod("flickr.photos.getContactsPhotos", readMethod([lib](const MethodCall &c) {
        const int count = std::min(c.intParam("count", 10), 50);
        const auto lock = lib->readLock();
        return reply(rspOk(contactsPhotos(*lib, c.nsid, count, c.param("just_friends") == "1",
                                          c.param("single_photo") == "1", c.param("include_self") == "1",
                                          c.server.pictureBase())));
    }));
}

} // namespace fakeflickr
