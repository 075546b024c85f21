/*
 * Answers photo searches and the safety level from a shared photo library. The install function
 * registers one handler per method, and both hold the library by shared pointer. A search runs
 * under the library's read lock: it reads the request's parameters, refuses one that names nothing
 * to look for, passes each photo through a chain of filters, sorts what is left and returns one
 * page as a reply. The helpers above it turn parameter text into lists, times and distances.
 */
#include "tools/fakeflickr/SearchMethods.h"

#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>

namespace fakeflickr {
namespace {

// Splits at commas, trims spaces at both ends of an item and drops empty items: "a, b c,," gives
// "a" and "b c".
std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        while (!item.empty() && item.front() == ' ')
            item.erase(item.begin());
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        if (!item.empty())
            out.push_back(item);
    }
    return out;
}

// A date bound: seconds since 1970, or a "yyyy-mm-dd[ hh:mm:ss]" text (UTC).
// Nothing for an empty or unreadable value.
std::optional<long long> dateBound(const std::string &value)
{
    if (value.empty())
        return std::nullopt;
    // Digits alone are seconds, so "2020" means 2020 seconds after 1970, not the year.
    if (std::all_of(value.begin(), value.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::atoll(value.c_str());
    struct tm parts {};
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    // Three numbers are enough. A date alone leaves the time at 00:00:00, so "2020-01-02" gives
    // 1577923200, and as an upper bound it leaves out what came later that day.
    if (std::sscanf(value.c_str(), "%d-%d-%d %d:%d:%d", &y, &m, &d, &hh, &mm, &ss) < 3)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0.
    parts.tm_year = y - 1900;
    parts.tm_mon = m - 1;
    parts.tm_mday = d;
    parts.tm_hour = hh;
    parts.tm_min = mm;
    parts.tm_sec = ss;
    return (long long)timegm(&parts);
}

// Great-circle distance by the haversine formula on a sphere of radius 6371 km. Arguments are in
// degrees; one degree of latitude comes to about 111.2 km.
double kilometresBetween(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kRadian = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * kRadian;
    const double dLon = (lon2 - lon1) * kRadian;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRadian) * std::cos(lat2 * kRadian) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 6371.0 * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

Reply search(const PhotoLibrary &lib, const MethodCall &c)
{
    const std::string text = lower(c.param("text"));
    const std::vector<std::string> tags = splitList(lower(c.param("tags")));
    const bool allTags = c.param("tag_mode") == "all";
    // "me" stands for the caller. When the caller's nsid is empty, the search counts as one
    // without a user.
    const std::string who = c.param("user_id") == "me" ? c.nsid : c.param("user_id");
    const bool byPlace = !c.param("lat").empty() && !c.param("lon").empty();
    // Licence, media, dates and sort do not count here: they narrow a search but cannot make one.
    if (text.empty() && tags.empty() && who.empty() && !byPlace)
        return reply(rspFail(3, "Parameterless searches have been disabled. Please use flickr.photos.getRecent instead."));
    if (!who.empty() && !lib.user(who))
        return reply(rspFail(2, "Unknown user"));

    std::set<int> licenses;
    for (const std::string &l : splitList(c.param("license")))
        licenses.insert(std::atoi(l.c_str()));
    const std::string media = c.param("media");
    const auto minUpload = dateBound(c.param("min_upload_date"));
    const auto maxUpload = dateBound(c.param("max_upload_date"));
    const auto minTaken = dateBound(c.param("min_taken_date"));
    const auto maxTaken = dateBound(c.param("max_taken_date"));
    const double lat = std::atof(c.param("lat").c_str());
    const double lon = std::atof(c.param("lon").c_str());
    const double radius = c.param("radius").empty() ? 5.0 : std::atof(c.param("radius").c_str());

    // Pointers into the library's own photos, valid while the caller holds the read lock; the page
    // is built before that lock goes.
    std::vector<const LibraryPhoto *> found;
    for (const LibraryPhoto &p : lib.photos()) {
        // A private photo is found by its owner alone, whatever user_id asks for.
        if (!p.isPublic && p.owner != c.nsid)
            continue;
        if (!who.empty() && p.owner != who)
            continue;
        // Lowered like the query's tags, so case does not matter. A tag must match whole: "cat"
        // does not find the tag "cats", though it does find a title holding "cats".
        std::vector<std::string> photoTags;
        for (const std::string &t : p.tags)
            photoTags.push_back(lower(t));
        const auto hasTag = [&](const std::string &t) {
            return std::find(photoTags.begin(), photoTags.end(), t) != photoTags.end();
        };
        if (!tags.empty() && (allTags ? !std::all_of(tags.begin(), tags.end(), hasTag)
                                      : !std::any_of(tags.begin(), tags.end(), hasTag)))
            continue;
        if (!text.empty() && lower(p.title).find(text) == std::string::npos &&
            lower(p.description).find(text) == std::string::npos && !hasTag(text))
            continue;
        if (!licenses.empty() && !licenses.count(p.license))
            continue;
        // Other values, such as "all" or none, let both kinds through.
        if ((media == "photos" && p.media != "photo") || (media == "videos" && p.media != "video"))
            continue;
        // Both bounds are inclusive.
        if ((minUpload && p.dateUpload < *minUpload) || (maxUpload && p.dateUpload > *maxUpload))
            continue;
        // An unreadable taken date counts as 0, the start of 1970, so a later lower bound drops
        // the photo.
        const long long taken = dateBound(p.dateTaken).value_or(0);
        if ((minTaken && taken < *minTaken) || (maxTaken && taken > *maxTaken))
            continue;
        // A photo whose latitude is the text "0" is left out of place searches before any distance
        // is worked out.
        if (byPlace && (p.latitude == "0" ||
                        kilometresBetween(lat, lon, std::atof(p.latitude.c_str()), std::atof(p.longitude.c_str())) >
                            radius))
            continue;
        found.push_back(&p);
    }
    // The library lists the newest upload first, the service's own order.
    const std::string sort = c.param("sort");
    // Reversing gives oldest first because the filters kept the library's order. An unknown sort
    // value leaves that order as it is.
    if (sort == "date-posted-asc")
        std::reverse(found.begin(), found.end());
    else if (sort == "date-taken-desc" || sort == "date-taken-asc")
        std::stable_sort(found.begin(), found.end(), [&](const LibraryPhoto *a, const LibraryPhoto *b) {
            // Compares the dates as text, which follows time while they share one zero-padded
            // form. The sort is stable, so equal dates keep the library's order.
            return sort == "date-taken-desc" ? a->dateTaken > b->dateTaken : a->dateTaken < b->dateTaken;
        });
    return reply(rspOk(PhotoLibrary::photoPage(found, c.intParam("page", 1), c.intParam("per_page", 100),
                                               c.server.pictureBase())));
}

} // namespace

void installPhotoSearch(Server &server, std::shared_ptr<const PhotoLibrary> library)
{
    const auto lib = std::move(library);
    MethodSpec photoSearch;
    photoSearch.handler = [lib](const MethodCall &c) {
        const auto lock = lib->readLock(); // the library may be edited meanwhile
        return search(*lib, c);
    };
    server.setMethod("flickr.photos.search", photoSearch);

    // The signed-in user of the library searches with level 2 (moderate),
    // everyone else with level 1 (safe).
    MethodSpec safety;
    safety.needsPerms = "read";
    safety.handler = [lib](const MethodCall &c) {
        const std::string level = c.nsid == lib->options().userNsid ? "2" : "1";
        return reply(rspOk("<person nsid=\"" + c.nsid + "\" safety_level=\"" + level + "\" />\n"));
    };
    server.setMethod("flickr.prefs.getSafetyLevel", safety);
}

} // namespace fakeflickr
