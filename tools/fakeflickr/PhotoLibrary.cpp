/*
 * Builds a repeatable photo library and writes its contents as the XML lists of the fake service.
 * generate() makes users and photos first, because sets, pools, favourites and galleries refer to
 * them by identifier. A list method takes the read lock, collects the visible photos, and sends
 * them through Paging and photoList to photoElement, where a Context adds what that kind of list
 * needs. Changes go through edit(), which holds the lock exclusively and calls the change callback
 * after releasing it. The simple look-ups take no lock, so list methods and edits can both use
 * them while holding one.
 */
#include "tools/fakeflickr/PhotoLibrary.h"

#include "tools/fakeflickr/FakeFlickr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <mutex>
#include <utility>

namespace fakeflickr {
namespace {

// A small deterministic generator (xorshift), so every run builds the same library.
class Random {
public:
    // A xorshift state of zero would stay zero, so the seed is mixed into a large constant; seed 0
    // simply leaves that constant. The first step is thrown away to stir the seed in.
    explicit Random(unsigned seed) : m_state(0x9e3779b97f4a7c15ull ^ (seed * 0x100000001b3ull)) { next(); }
    unsigned long long next()
    {
        // The three shifts define the sequence. Changing one changes the secrets, titles, dates
        // and sizes in every generated library.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // Gives 0 to n - 1, so below(6) gives 0 to 5. For n of 0 or less it returns 0 without drawing,
    // which leaves the sequence where it was.
    int below(int n) { return n <= 0 ? 0 : int(next() % unsigned(n)); }
    std::string hex(int digits)
    {
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        // Each digit takes one draw and uses its lowest four bits, so hex(10) advances the
        // sequence by ten.
        for (int i = 0; i < digits; ++i)
            out += kHex[next() & 15];
        return out;
    }

private:
    unsigned long long m_state;
};


std::string joined(const std::vector<std::string> &parts, const char *separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

// Formats in UTC, so the text does not depend on the machine's time zone. The shape is the
// "yyyy-MM-dd HH:mm:ss" that flickr.photos.setDates documents for "date_taken".
std::string dateText(long long secondsSince1970)
{
    const time_t t = time_t(secondsSince1970);
    struct tm parts {};
    gmtime_r(&t, &parts);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

// The pixel size of a picture whose longer side is `side`.
std::pair<int, int> scaled(const LibraryPhoto &p, int side)
{
    // A photo without a usable size counts as square, which also keeps the divisions below away
    // from zero.
    if (p.width <= 0 || p.height <= 0)
        return {side, side};
    // The longer side becomes `side` and the other shrinks in proportion: 4032 x 3024 at 1024
    // gives 3024 * 1024 / 4032 = 768. The product is taken in long long so that it cannot overflow
    // int, and a very narrow picture keeps at least one pixel.
    if (p.width >= p.height)
        return {side, std::max(1, int((long long)p.height * side / p.width))};
    return {std::max(1, int((long long)p.width * side / p.height)), side};
}

// The list a photo element is written for. It decides which attributes appear and, for ownername,
// where.
enum class Kind { Plain, Set, Pool, Favorite, Gallery };

// What a list knows about a photo beyond the photo itself. A default Context gives the plain
// element used by recent, people's and interesting photos; date is read for Pool and Favorite
// alone.
struct Context {
    Kind kind = Kind::Plain;
    bool isPrimary = false;    // a set's or gallery's primary photo
    long long date = 0;        // date added (pool) or faved (favourites)
    std::string comment;       // a gallery's comment on the photo
};

// One photo element, on one line, with the attributes in the service's order.
std::string photoElement(const LibraryPhoto &p, const std::string &base, const Context &c)
{
    std::string e = "<photo id=\"" + p.id + "\"";
    // In a set the owner stands once in the photoset header that setPhotos writes, so the elements
    // leave it out.
    if (c.kind != Kind::Set)
        e += attribute("owner", p.owner);
    e += attribute("secret", p.secret);
    e += attribute("server", p.server);
    e += attribute("farm", p.farm);
    e += attribute("title", xmlEscape(p.title));
    if (c.kind == Kind::Set)
        e += attribute("isprimary", c.isPrimary ? 1 : 0);
    e += attribute("ispublic", p.isPublic ? 1 : 0);
    e += attribute("isfriend", p.isFriend ? 1 : 0);
    e += attribute("isfamily", p.isFamily ? 1 : 0);
    if (c.kind == Kind::Pool) {
        e += attribute("ownername", xmlEscape(p.ownerName));
        e += attribute("dateadded", c.date);
    }
    if (c.kind == Kind::Favorite)
        e += attribute("date_faved", c.date);
    if (c.kind == Kind::Gallery) {
        e += attribute("is_primary", c.isPrimary ? 1 : 0);
        e += attribute("has_comment", c.comment.empty() ? 0 : 1);
    }
    // The extras, in the service's order.
    e += attribute("license", p.license);
    e += attribute("dateupload", p.dateUpload);
    // Derived from the upload date, so a change through flickr.photos.setDates moves both values
    // and keeps them ten minutes apart.
    e += attribute("lastupdate", p.dateUpload + 600);
    e += attribute("datetaken", p.dateTaken);
    e += attribute("datetakengranularity", "0");
    e += attribute("datetakenunknown", "0");
    // A pool element already carries ownername before dateadded. Writing it again would repeat an
    // attribute, which XML does not allow.
    if (c.kind != Kind::Pool)
        e += attribute("ownername", xmlEscape(p.ownerName));
    e += attribute("views", p.views);
    e += attribute("tags", joined(p.tags, " "));
    e += attribute("machine_tags", "");
    e += attribute("originalsecret", p.originalSecret);
    e += attribute("originalformat", p.originalFormat);
    e += attribute("latitude", p.latitude);
    e += attribute("longitude", p.longitude);
    e += attribute("accuracy", p.accuracy);
    e += attribute("context", "0");
    // Compared as text: just the exact value "0" leaves the four attributes out, while "0.000000"
    // still gets them.
    if (p.latitude != "0") {
        e += attribute("geo_is_family", "0");
        e += attribute("geo_is_friend", "0");
        e += attribute("geo_is_contact", "0");
        e += attribute("geo_is_public", "1");
    }
    e += attribute("media", p.media);
    e += attribute("media_status", "ready");
    // Pairs the service's size letter with the suffix used in picture addresses. For a 4032 x 3024
    // photo, "l" with "_b" yields url_l, height_l 768 and width_l 1024. The empty suffix is the
    // medium size.
    const struct {
        const char *key;
        const char *suffix;
    } sizes[] = {{"sq", "_s"}, {"t", "_t"}, {"s", "_m"}, {"m", ""}, {"l", "_b"}, {"o", "_o"}};
    for (const auto &s : sizes) {
        const auto [w, h] = PhotoLibrary::pictureSize(p, s.suffix);
        e += attribute((std::string("url_") + s.key).c_str(), PhotoLibrary::pictureURL(p, base, s.suffix));
        e += attribute((std::string("height_") + s.key).c_str(), h);
        e += attribute((std::string("width_") + s.key).c_str(), w);
    }
    e += attribute("o_width", p.width);
    e += attribute("o_height", p.height);
    e += attribute("can_download", p.canDownload ? 1 : 0);
    e += attribute("can_blog", "0");
    e += attribute("can_print", "0");
    e += attribute("can_share", "1");
    e += '>';
    // The description element is written even when empty; the comment element below appears just
    // where a gallery entry has one.
    if (p.description.empty())
        e += "<description />";
    else
        e += "<description>" + xmlEscape(p.description) + "</description>";
    if (!c.comment.empty())
        e += "<comment>" + xmlEscape(c.comment) + "</comment>";
    e += "</photo>";
    return e;
}

// One page of a list. Build it with clamped values, as paging() does: range() relies on page and
// perPage being at least 1.
struct Paging {
    int page;
    int perPage;
    long long total;
    // Rounds up: 205 items at 100 per page give 304 / 100 = 3 pages. An empty list has 0 pages
    // here.
    long long pages() const { return perPage > 0 ? (total + perPage - 1) / perPage : 0; }
    // The range [first, last) of the list's items on this page.
    std::pair<size_t, size_t> range() const
    {
        // Both ends are held to total, so a page past the end gives an empty range rather than an
        // error. With 205 items at 100, page 3 is [200, 205). The product is taken in long long
        // because a large page number times perPage would overflow int.
        const long long first = std::min<long long>((long long)(page - 1) * perPage, total);
        const long long last = std::min<long long>(first + perPage, total);
        return {size_t(first), size_t(last)};
    }
};

// Requests outside the limits are corrected, not refused: page 0 becomes 1, per_page 0 becomes 1
// and 1000 becomes 500. The header then reports the corrected values.
Paging paging(int page, int perPage, size_t total)
{
    return Paging{std::max(page, 1), std::clamp(perPage, 1, 500), (long long)total};
}

std::string photosHeader(const Paging &p)
{
    return "<photos page=\"" + std::to_string(p.page) + "\" pages=\"" + std::to_string(p.pages()) +
           "\" perpage=\"" + std::to_string(p.perPage) + "\" total=\"" + std::to_string(p.total) + "\">\n";
}

// A photo list with its header: one tab-indented element per line.
template <typename Element>
std::string photoList(const std::string &header, const std::string &closing, const Paging &p, Element element)
{
    std::string out = header;
    const auto [first, last] = p.range();
    // An estimate of 2200 bytes per element spares repeated growth of the string. A wrong estimate
    // costs speed, not correctness.
    out.reserve(header.size() + (last - first) * 2200 + 16);
    for (size_t i = first; i < last; ++i) {
        out += '\t';
        // element receives the index in the whole list, not in the page, so callers can index
        // their own vector with it directly.
        out += element(i);
        out += '\n';
    }
    out += closing;
    return out;
}

// Public photos are open to everyone, private ones to their owner alone. isFriend and isFamily are
// written into replies but do not widen access here. The test for an empty caller keeps an
// unsigned request from matching a photo whose owner is empty.
bool visibleTo(const LibraryPhoto &p, const std::string &caller)
{
    return p.isPublic || (!caller.empty() && p.owner == caller);
}

const char *const kWords[] = {"harbour", "sunset", "street", "market", "winter", "garden", "bridge", "river",
                              "portrait", "mountain", "city", "night", "festival", "forest", "coast", "train"};
// Each shape takes the word first and the index second; generate() passes both to snprintf, which
// ignores an argument the shape does not use. A new shape must keep that order and those types.
// Several hold characters that XML must escape, one of them the literal text "&amp;", so an
// escaping or decoding step done twice shows up in the titles.
const char *const kTitleShapes[] = {
    "%s at dusk",          "The %s & the light", "Say \"%s\"",   "%s <no. %d>",
    "Tom &amp; Jerry: %s", "%s",                 "Café %s nº %d", "%s, again",
};

} // namespace

// Fills a new library from the options. Photos are made newest first, and the later parts walk
// them in that order, which is how pools and favourites also come out newest first.
std::shared_ptr<PhotoLibrary> PhotoLibrary::generate(const Options &options)
{
    std::shared_ptr<PhotoLibrary> lib(new PhotoLibrary());
    lib->m_options = options;
    // One sequence feeds the whole photo loop, so an added, dropped or moved draw changes the
    // values that follow it. Sets, pools, favourites and galleries choose by index or by hashOf
    // instead and draw nothing.
    Random random(options.seed);

    // The signed-in user must be the first entry: the photo loop and the group loop refer to
    // m_users[0].
    lib->m_users.push_back({options.userNsid, options.username, options.realName});
    for (int i = 0; i < options.contactCount; ++i)
        lib->m_users.push_back({std::to_string(36140000 + 977 * i) + "@N0" + std::to_string(i % 8),
                                "contact " + std::to_string(i + 1), ""});

    // A fixed time rather than the clock, so dates stay the same from run to run.
    const long long newest = 1600000000;
    // A negative count would turn into a huge size_t, hence the max; the loop then makes no
    // photos.
    lib->m_photos.reserve(size_t(std::max(options.photoCount, 0)));
    for (int i = 0; i < options.photoCount; ++i) {
        LibraryPhoto p;
        // Identifiers fall by 7 as the index rises, so newer photos have higher ones. With 200
        // photos, index 0 gets 50000001400 and index 199 gets 50000000007.
        p.id = std::to_string(50000000000LL + 7LL * (options.photoCount - i));
        // Every third photo is the signed-in user's, the others rotate through the contacts: with
        // four contacts, index 1 goes to m_users[2] and index 4 to m_users[1]. Without contacts
        // the user owns them all, and the test also keeps the remainder from dividing by zero.
        const LibraryUser &owner = (i % 3 == 0 || options.contactCount == 0)
                                       ? lib->m_users[0]
                                       : lib->m_users[size_t(1 + (i % options.contactCount))];
        p.owner = owner.nsid;
        p.ownerName = owner.username;
        p.secret = random.hex(10);
        p.originalSecret = random.hex(10);
        p.server = std::to_string(1000 + random.below(9000));
        p.farm = 1 + random.below(9);
        const char *word = kWords[random.below(int(std::size(kWords)))];
        char title[128];
        std::snprintf(title, sizeof title, kTitleShapes[i % std::size(kTitleShapes)], word, i);
        p.title = title;
        // One photo in four has no description and draws no second word. At indexes divisible by 5
        // the text gains quotes, an ampersand and angle brackets to exercise escaping.
        if (i % 4 != 1)
            p.description = std::string("A ") + word + " seen from the " + kWords[random.below(int(std::size(kWords)))] +
                            (i % 5 == 0 ? ", with \"quotes\" & <angles>" : "") + ".";
        // Every seventh photo is private and is marked for friends or for family, not both: index
        // 6 is even and gets friend, index 13 is odd and gets family.
        p.isPublic = i % 7 != 6;
        p.isFriend = !p.isPublic && i % 2 == 0;
        p.isFamily = !p.isPublic && i % 2 == 1;
        p.license = random.below(11);
        // The random part stays below the 3600-second step, so neighbours are at least 601 seconds
        // apart and the photos remain strictly newest first.
        p.dateUpload = newest - 3600LL * i - random.below(3000);
        p.dateTaken = dateText(p.dateUpload - 86400LL * random.below(400) - random.below(86400));
        p.views = random.below(50000);
        const int tagCount = random.below(6);
        // Words are drawn independently, so a photo may carry the same tag twice. Tags at odd
        // positions get an "s".
        for (int t = 0; t < tagCount; ++t)
            p.tags.push_back(kWords[random.below(int(std::size(kWords)))] + std::string(t % 2 ? "s" : ""));
        p.media = i % 25 == 24 ? "video" : "photo";
        // Two photos in three have a place, with latitudes from -60 up to just under 60 and
        // longitudes from -170 up to just under 170, inside the limits that
        // flickr.photos.geo.setLocation accepts.
        if (i % 3 != 2) {
            char lat[32], lon[32];
            std::snprintf(lat, sizeof lat, "%.6f", -60.0 + random.below(120000) / 1000.0);
            std::snprintf(lon, sizeof lon, "%.6f", -170.0 + random.below(340000) / 1000.0);
            p.latitude = lat;
            p.longitude = lon;
            p.accuracy = 16;
        }
        const bool landscape = random.below(3) != 0;
        p.width = landscape ? 4032 : 3024;
        p.height = landscape ? 3024 : 4032;
        // Licensed photos can be downloaded; those with licence 0 just at even indexes, so both
        // answers occur there.
        p.canDownload = p.license != 0 || i % 2 == 0;
        lib->m_photos.push_back(std::move(p));
    }

    // Sets of the user's photos: the first holds them all, the others every
    // second, third, ... one.
    std::vector<const LibraryPhoto *> own;
    // These pointers lead into m_photos, so that vector must not grow or be reordered until the
    // sets are built.
    for (const LibraryPhoto &p : lib->m_photos)
        if (p.owner == options.userNsid)
            own.push_back(&p);
    for (int s = 0; s < options.setCount; ++s) {
        LibrarySet set;
        set.id = std::to_string(72157600000000000LL + 1000 * s);
        set.owner = options.userNsid;
        set.ownerName = options.username;
        set.title = std::string("Set of ") + kWords[s % std::size(kWords)];
        // Set s takes every (s + 1)th photo: set 1 holds the user's photos 0, 2, 4 and so on. Each
        // set starts at photo 0, so they share the same primary photo.
        for (size_t i = 0; i < own.size(); i += size_t(s + 1))
            set.photos.push_back(own[i]->id);
        lib->m_sets.push_back(std::move(set));
    }

    for (int g = 0; g < options.groupCount; ++g) {
        LibraryGroup group;
        group.nsid = std::to_string(34427400 + 31 * g) + "@N0" + std::to_string(g % 8);
        group.name = g % 2 ? std::string("Lovers of ") + kWords[g % std::size(kWords)]
                           : std::string("Cats & ") + kWords[g % std::size(kWords)];
        group.privacy = 1 + g % 3;
        group.iconServer = std::to_string(10 + g);
        group.iconFarm = std::to_string(1 + g % 9);
        // The signed-in user joins each group and stands first in members, and the replies treat
        // the first member as the admin. Contacts join by hash, without a random draw.
        for (const LibraryUser &u : lib->m_users)
            if (&u == &lib->m_users[0] || hashOf(u.nsid + group.nsid) % 2 == 0)
                group.members.push_back(u.nsid);
        long long added = newest + 1000;
        // The remainder picks one group per public photo, so no photo is in two generated pools.
        // Dates fall by 977 seconds from entry to entry, the first being newest + 23.
        for (const LibraryPhoto &p : lib->m_photos)
            if (p.isPublic && hashOf(p.id) % unsigned(options.groupCount) == unsigned(g))
                group.pool.emplace_back(p.id, added -= 977);
        lib->m_groups.push_back(std::move(group));
    }

    for (const LibraryUser &u : lib->m_users) {
        std::vector<std::pair<std::string, long long>> faves;
        long long faved = newest + 2000;
        // Takes about a quarter of the other users' public photos. Own photos are left out, in
        // line with flickr.favorites.add, which refuses them.
        for (const LibraryPhoto &p : lib->m_photos)
            if (p.owner != u.nsid && p.isPublic && hashOf(u.nsid + p.id) % 4 == 0)
                faves.emplace_back(p.id, faved -= 613);
        lib->m_favorites.emplace_back(u.nsid, std::move(faves));
    }

    for (int g = 0; g < options.galleryCount; ++g) {
        LibraryGallery gallery;
        gallery.id = "72157" + std::to_string(700000000000LL + 17 * g);
        gallery.owner = options.userNsid;
        gallery.title = std::string("Gallery of ") + kWords[(g + 3) % std::size(kWords)];
        for (const LibraryPhoto &p : lib->m_photos) {
            // Stops at 12, below kMaxGalleryPhotos (18), so a generated gallery still has room for
            // six photos.
            if (gallery.photos.size() >= 12)
                break;
            // The size is read before the entry is added, so the photos at positions 0, 3, 6 and 9
            // get a comment and the others an empty one.
            if (p.owner != options.userNsid && p.isPublic && hashOf(p.id) % unsigned(3 + g) == 0)
                gallery.photos.emplace_back(p.id, gallery.photos.size() % 3 == 0 ? "What a " + p.title + "!" : "");
        }
        lib->m_galleries.push_back(std::move(gallery));
    }
    lib->addCollections();
    lib->addComments();
    return lib;
}

// Returns a copy, empty for a user without an entry. It takes no lock, so the caller must hold
// one; favoritesList calls it under its own.
std::vector<std::pair<std::string, long long>> PhotoLibrary::favorites(const std::string &userNsid) const
{
    for (const auto &[nsid, list] : m_favorites)
        if (nsid == userNsid)
            return list;
    return {};
}

// Searches in order and returns null when nothing fits. This and the look-ups below take no lock
// and return pointers into the library, so use the result only while holding the lock: an edit may
// move or erase the element.
const LibraryPhoto *PhotoLibrary::photo(const std::string &id) const
{
    for (const LibraryPhoto &p : m_photos)
        if (p.id == id)
            return &p;
    return nullptr;
}

const LibrarySet *PhotoLibrary::set(const std::string &id) const
{
    for (const LibrarySet &s : m_sets)
        if (s.id == id)
            return &s;
    return nullptr;
}

const LibraryGroup *PhotoLibrary::group(const std::string &nsid) const
{
    for (const LibraryGroup &g : m_groups)
        if (g.nsid == nsid)
            return &g;
    return nullptr;
}

const LibraryGallery *PhotoLibrary::gallery(const std::string &id) const
{
    for (const LibraryGallery &g : m_galleries)
        if (g.id == id)
            return &g;
    return nullptr;
}

// Reuses the const search. as_const is needed because a plain call would pick this overload again
// and never end. The const_cast is sound since *this is not const here. The three look-ups below
// work the same way.
LibraryPhoto *PhotoLibrary::photo(const std::string &id)
{
    return const_cast<LibraryPhoto *>(std::as_const(*this).photo(id));
}

LibrarySet *PhotoLibrary::set(const std::string &id)
{
    return const_cast<LibrarySet *>(std::as_const(*this).set(id));
}

LibraryGallery *PhotoLibrary::gallery(const std::string &id)
{
    return const_cast<LibraryGallery *>(std::as_const(*this).gallery(id));
}

LibraryGroup *PhotoLibrary::group(const std::string &nsid)
{
    return const_cast<LibraryGroup *>(std::as_const(*this).group(nsid));
}

// For callers that need a photo after the lock is gone: the copy stays valid whatever is edited
// later.
std::optional<LibraryPhoto> PhotoLibrary::photoCopy(const std::string &id) const
{
    const auto lock = readLock();
    if (const LibraryPhoto *p = photo(id))
        return *p;
    return std::nullopt;
}

// Runs `change` with the lock held exclusively, so what it does appears to readers as one step.
// Inside it, use just the methods that take no lock, such as photo(), favoritesOf() or
// removePhoto(); calling edit() again would wait for a mutex already held.
void PhotoLibrary::edit(const std::function<void(PhotoLibrary &)> &change)
{
    {
        std::unique_lock lock(m_mutex);
        change(*this);
        // Counts each completed edit, even one whose function changed nothing. If `change` throws,
        // neither the count nor the callback below is reached.
        ++m_generation;
    }
    // Called after the block has released the lock, so the callback may itself read the library.
    if (m_changed)
        m_changed();
}

// Hands out consecutive numbers per series: with first = 500 the calls return 500, 501, 502.
// `first` matters on a series' first call alone. No lock is taken here, so call it inside edit().
long long PhotoLibrary::takeNumber(const std::string &series, long long first)
{
    return m_numbers.try_emplace(series, first).first->second++;
}

// Stores the options and nothing else. No user is created, not even the signed-in one, so user()
// finds nobody until some are added.
std::shared_ptr<PhotoLibrary> PhotoLibrary::empty(const Options &options)
{
    std::shared_ptr<PhotoLibrary> lib(new PhotoLibrary());
    lib->m_options = options;
    return lib;
}

const LibraryUser *PhotoLibrary::user(const std::string &nsid) const
{
    for (const LibraryUser &u : m_users)
        if (u.nsid == nsid)
            return &u;
    return nullptr;
}

std::string PhotoLibrary::pictureURL(const LibraryPhoto &photo, const std::string &base, const std::string &suffix)
{
    // The original has its own secret and file format; the other sizes share the normal secret and
    // are jpg.
    const bool original = suffix == "_o";
    const std::string farm = std::to_string(photo.farm);
    // The farm is part of the host name for the service's own hosts, but a path step below any
    // other base. Farm 3 and server 1234 thus give a path starting "/farm3/1234/" on a local
    // server.
    const std::string host = base == kServiceStaticHosts ? "https://farm" + farm + ".staticflickr.com" : base + "/farm" + farm;
    return host + "/" + photo.server + "/" + photo.id + "_" +
           (original ? photo.originalSecret : photo.secret) + suffix + "." + (original ? photo.originalFormat : "jpg");
}

std::string PhotoLibrary::photoLine(const LibraryPhoto &photo, const std::string &base)
{
    return fakeflickr::photoElement(photo, base, {});
}

// Pages photos the caller has already chosen. It neither filters by visibility nor takes the lock,
// so the caller has to see to both.
std::string PhotoLibrary::photoPage(const std::vector<const LibraryPhoto *> &photos, int page, int perPage,
                                    const std::string &base)
{
    const Paging pg = paging(page, perPage, photos.size());
    return photoList(photosHeader(pg), "</photos>\n", pg,
                     [&](size_t i) { return fakeflickr::photoElement(*photos[i], base, {}); });
}

std::pair<int, int> PhotoLibrary::pictureSize(const LibraryPhoto &photo, const std::string &suffix)
{
    // The small square is 75 x 75 whatever the photo's shape; it is not scaled in proportion like
    // the others.
    if (suffix == "_s")
        return {75, 75};
    if (suffix == "_o")
        return {photo.width, photo.height};
    // The number is the length of the longer side. The first entry is spelled as std::pair because
    // the list's element type is deduced from it; bare braces throughout would not compile.
    for (const auto &[s, side] : {std::pair{"_t", 100}, {"_m", 240}, {"", 500}, {"_b", 1024}})
        if (suffix == s)
            return scaled(photo, side);
    // An unknown suffix is reported as an empty size.
    return {0, 0};
}

std::string PhotoLibrary::recentPhotos(int page, int perPage, const std::string &base) const
{
    // Held until the reply is built, because `list` stores pointers into m_photos. The other list
    // methods below do the same.
    const auto lock = readLock();
    std::vector<const LibraryPhoto *> list;
    // Has no caller to consider, so even the owner's private photos stay out.
    for (const LibraryPhoto &p : m_photos)
        if (p.isPublic)
            list.push_back(&p);
    // Paged after filtering, so total and pages count just the photos that can be shown and no
    // page has gaps.
    const Paging pg = paging(page, perPage, list.size());
    return photoList(photosHeader(pg), "</photos>\n", pg,
                     [&](size_t i) { return photoElement(*list[i], base, {}); });
}

std::string PhotoLibrary::peoplePhotos(const std::string &userNsid, const std::string &caller, int page, int perPage,
                                       const std::string &base) const
{
    const auto lock = readLock();
    std::vector<const LibraryPhoto *> list;
    // The owner sees their private photos here; for anyone else they are missing from the list and
    // from its total.
    for (const LibraryPhoto &p : m_photos)
        if (p.owner == userNsid && visibleTo(p, caller))
            list.push_back(&p);
    const Paging pg = paging(page, perPage, list.size());
    return photoList(photosHeader(pg), "</photos>\n", pg,
                     [&](size_t i) { return photoElement(*list[i], base, {}); });
}

std::optional<std::string> PhotoLibrary::setPhotos(const std::string &setID, const std::string &caller, int page,
                                                   int perPage, const std::string &base) const
{
    const auto lock = readLock();
    const LibrarySet *s = set(setID);
    // An empty optional means the set is unknown, which the handler turns into a refusal. A set
    // with no visible photos still gives a list, with total 0.
    if (!s)
        return std::nullopt;
    std::vector<const LibraryPhoto *> list;
    // Set order is kept. Identifiers without a photo in the library are skipped, as are photos
    // hidden from the caller.
    for (const std::string &id : s->photos)
        if (const LibraryPhoto *p = photo(id); p && visibleTo(*p, caller))
            list.push_back(p);
    const Paging pg = paging(page, perPage, list.size());
    // The primary photo is the first one stored, even when the caller cannot see it, and is empty
    // for an empty set. The page size is written under both spellings, per_page and perpage.
    const std::string header = "<photoset id=\"" + s->id + "\" primary=\"" + (s->photos.empty() ? "" : s->photos[0]) +
                               "\" owner=\"" + s->owner + "\" ownername=\"" + xmlEscape(s->ownerName) + "\" page=\"" +
                               std::to_string(pg.page) + "\" per_page=\"" + std::to_string(pg.perPage) +
                               "\" perpage=\"" + std::to_string(pg.perPage) + "\" pages=\"" +
                               std::to_string(pg.pages()) + "\" title=\"" + xmlEscape(s->title) + "\" total=\"" +
                               std::to_string(pg.total) + "\">\n";
    return photoList(header, "</photoset>\n", pg, [&](size_t i) {
        Context c;
        c.kind = Kind::Set;
        // Compared by identifier rather than by i == 0: when the primary photo is hidden from the
        // caller, the first visible one is not marked in its place.
        c.isPrimary = !s->photos.empty() && list[i]->id == s->photos[0];
        return photoElement(*list[i], base, c);
    });
}

std::string PhotoLibrary::favoritesList(const std::string &userNsid, const std::string &caller, int page, int perPage,
                                        const std::string &base) const
{
    const auto lock = readLock();
    std::vector<std::pair<const LibraryPhoto *, long long>> list;
    // favorites() returns a copy that lives as long as the loop; the stored pointers come from
    // photo() and lead into m_photos, so they outlast it.
    for (const auto &[id, faved] : favorites(userNsid))
        if (const LibraryPhoto *p = photo(id); p && visibleTo(*p, caller))
            list.emplace_back(p, faved);
    const Paging pg = paging(page, perPage, list.size());
    return photoList(photosHeader(pg), "</photos>\n", pg, [&](size_t i) {
        Context c;
        c.kind = Kind::Favorite;
        c.date = list[i].second;
        return photoElement(*list[i].first, base, c);
    });
}

std::optional<std::string> PhotoLibrary::poolPhotos(const std::string &groupID, const std::string &caller, int page,
                                                    int perPage, const std::string &base) const
{
    const auto lock = readLock();
    const LibraryGroup *g = group(groupID);
    if (!g)
        return std::nullopt;
    std::vector<std::pair<const LibraryPhoto *, long long>> list;
    // Keeps the date added next to each photo, since the date belongs to the pool entry and not to
    // the photo.
    for (const auto &[id, added] : g->pool)
        if (const LibraryPhoto *p = photo(id); p && visibleTo(*p, caller))
            list.emplace_back(p, added);
    const Paging pg = paging(page, perPage, list.size());
    return photoList(photosHeader(pg), "</photos>\n", pg, [&](size_t i) {
        Context c;
        c.kind = Kind::Pool;
        c.date = list[i].second;
        return photoElement(*list[i].first, base, c);
    });
}

std::string PhotoLibrary::interestingPhotos(const std::string &date, int page, int perPage,
                                            const std::string &base) const
{
    const auto lock = readLock();
    std::vector<const LibraryPhoto *> list;
    // Hashes the identifier together with the date, so one date gives the same selection again
    // while another date picks a different third or so of the public photos.
    for (const LibraryPhoto &p : m_photos)
        if (p.isPublic && hashOf(p.id + "/" + date) % 3 == 0)
            list.push_back(&p);
    const Paging pg = paging(page, perPage, list.size());
    return photoList(photosHeader(pg), "</photos>\n", pg,
                     [&](size_t i) { return photoElement(*list[i], base, {}); });
}

std::optional<std::string> PhotoLibrary::galleryPhotos(const std::string &galleryID, const std::string &caller,
                                                       int page, int perPage, const std::string &base) const
{
    const auto lock = readLock();
    const LibraryGallery *g = gallery(galleryID);
    if (!g)
        return std::nullopt;
    std::vector<std::pair<const LibraryPhoto *, std::string>> list;
    for (const auto &[id, comment] : g->photos)
        if (const LibraryPhoto *p = photo(id); p && visibleTo(*p, caller))
            list.emplace_back(p, comment);
    const Paging pg = paging(page, perPage, list.size());
    return photoList(photosHeader(pg), "</photos>\n", pg, [&](size_t i) {
        Context c;
        c.kind = Kind::Gallery;
        // i counts through the whole visible list, so the mark falls on the first photo of page 1
        // and not on the first of each page.
        c.isPrimary = i == 0;
        c.comment = list[i].second;
        return photoElement(*list[i].first, base, c);
    });
}

std::string PhotoLibrary::poolGroups(const std::string &userNsid, int page, int perPage) const
{
    const auto lock = readLock();
    std::vector<const LibraryGroup *> list;
    for (const LibraryGroup &g : m_groups)
        if (std::find(g.members.begin(), g.members.end(), userNsid) != g.members.end())
            list.push_back(&g);
    // Built directly because this list allows at most 400 per page, whereas paging() allows 500.
    const Paging pg{std::max(page, 1), std::clamp(perPage, 1, 400), (long long)list.size()};
    std::string out = "<groups page=\"" + std::to_string(pg.page) + "\" pages=\"" + std::to_string(pg.pages()) +
                      "\" per_page=\"" + std::to_string(pg.perPage) + "\" total=\"" + std::to_string(pg.total) +
                      "\">\n";
    const auto [first, last] = pg.range();
    for (size_t i = first; i < last; ++i) {
        const LibraryGroup &g = *list[i];
        out += "\t<group nsid=\"" + g.nsid + "\"" + attribute("name", xmlEscape(g.name)) +
               attribute("admin", g.members.front() == userNsid ? 1 : 0) + attribute("privacy", g.privacy) +
               attribute("photos", (long long)g.pool.size()) + attribute("iconserver", g.iconServer) +
               attribute("iconfarm", g.iconFarm) + " />\n";
    }
    out += "</groups>\n";
    return out;
}

std::string PhotoLibrary::peopleGroups(const std::string &userNsid) const
{
    const auto lock = readLock();
    std::string out = "<groups>\n";
    for (const LibraryGroup &g : m_groups) {
        // A user in no group gets an empty list. Unlike poolGroups, this reply is not paged and
        // counts members as well as photos.
        if (std::find(g.members.begin(), g.members.end(), userNsid) == g.members.end())
            continue;
        out += "\t<group nsid=\"" + g.nsid + "\"" + attribute("name", xmlEscape(g.name)) +
               attribute("iconfarm", g.iconFarm) + attribute("iconserver", g.iconServer) +
               attribute("admin", g.members.front() == userNsid ? 1 : 0) + attribute("eighteenplus", "0") +
               attribute("invitation_only", "0") + attribute("members", (long long)g.members.size()) +
               attribute("pool_count", (long long)g.pool.size()) + " />\n";
    }
    out += "</groups>\n";
    return out;
}

std::string PhotoLibrary::publicGroups(const std::string &userNsid) const
{
    const auto lock = readLock();
    std::string out = "<groups>\n";
    for (const LibraryGroup &g : m_groups) {
        // Lists just the groups with privacy 3. generate() assigns 1 + g % 3, so of its groups
        // these are numbers 2, 5, 8 and so on.
        if (g.privacy != 3 || std::find(g.members.begin(), g.members.end(), userNsid) == g.members.end())
            continue;
        out += "\t<group nsid=\"" + g.nsid + "\"" + attribute("name", xmlEscape(g.name)) +
               attribute("admin", g.members.front() == userNsid ? 1 : 0) + attribute("eighteenplus", "0") +
               attribute("invitation_only", "0") + " />\n";
    }
    out += "</groups>\n";
    return out;
}

// ---- the methods ------------------------------------------------------------

namespace {


} // namespace

void installPhotoLibrary(Server &server, std::shared_ptr<const PhotoLibrary> library)
{
    installLibraryLists(server, library);
    // Deletion, favourites, a photo's place and dates. Every library is made
    // changeable by generate(); the setters change it.
    installPhotoEditMethods(server, std::const_pointer_cast<PhotoLibrary>(library));
    const auto lib = std::move(library);
    const auto page = [](const MethodCall &c) { return c.intParam("page", 1); };
    // One default for the photo lists. The groups list further down passes its own 400, the most
    // that poolGroups allows.
    const auto perPage = [](const MethodCall &c) { return c.intParam("per_page", 100); };

    // The handlers capture by value, so each holds a share of the library and keeps it alive. The
    // picture base is asked of the server on each call rather than stored here.
    server.setMethod("flickr.photos.getRecent", spec([=](const MethodCall &c) {
        return ok(lib->recentPhotos(page(c), perPage(c), c.server.pictureBase()));
    }));
    server.setMethod("flickr.people.getPhotos", spec(
        [=](const MethodCall &c) {
            const std::string who = subject(c);
            // Tells an unknown user, who is refused, from a known one without photos, whose list
            // is merely empty.
            if (!lib->user(who))
                return fail(2, "Unknown user");
            return ok(lib->peoplePhotos(who, c.nsid, page(c), perPage(c), c.server.pictureBase()));
        },
        "", {"user_id"}));
    server.setMethod("flickr.photosets.getPhotos", spec(
        [=](const MethodCall &c) {
            const auto inner = lib->setPhotos(c.param("photoset_id"), c.nsid, page(c), perPage(c), c.server.pictureBase());
            // The refusal codes belong to the method: an unknown set answers 1, an unknown group
            // below answers 2.
            return inner ? ok(*inner) : fail(1, "Photoset not found");
        },
        "", {"photoset_id"}));
    server.setMethod("flickr.favorites.getList", spec([=](const MethodCall &c) {
        const std::string who = subject(c);
        if (!lib->user(who))
            return fail(1, "User not found");
        return ok(lib->favoritesList(who, c.nsid, page(c), perPage(c), c.server.pictureBase()));
    }));
    server.setMethod("flickr.groups.pools.getPhotos", spec(
        [=](const MethodCall &c) {
            const auto inner = lib->poolPhotos(c.param("group_id"), c.nsid, page(c), perPage(c), c.server.pictureBase());
            return inner ? ok(*inner) : fail(2, "Group not found");
        },
        "", {"group_id"}));
    server.setMethod("flickr.interestingness.getList", spec([=](const MethodCall &c) {
        return ok(lib->interestingPhotos(c.param("date"), page(c), perPage(c), c.server.pictureBase()));
    }));
    server.setMethod("flickr.galleries.getPhotos", spec(
        [=](const MethodCall &c) {
            const auto inner = lib->galleryPhotos(c.param("gallery_id"), c.nsid, page(c), perPage(c),
                                                  c.server.pictureBase());
            return inner ? ok(*inner) : fail(1, "Invalid gallery ID");
        },
        "", {"gallery_id"}));
    // Uses the signed-in caller as the member to look for; "user_id" plays no part, unlike in the
    // two group lists that follow.
    server.setMethod("flickr.groups.pools.getGroups", spec(
        [=](const MethodCall &c) { return ok(lib->poolGroups(c.nsid, page(c), c.intParam("per_page", 400))); },
        "read"));
    server.setMethod("flickr.people.getGroups", spec(
        [=](const MethodCall &c) {
            const std::string who = subject(c);
            if (!lib->user(who))
                return fail(1, "User not found");
            return ok(lib->peopleGroups(who));
        },
        "read", {"user_id"}));
    server.setMethod("flickr.people.getPublicGroups", spec(
        [=](const MethodCall &c) {
            const std::string who = subject(c);
            if (!lib->user(who))
                return fail(1, "User not found");
            return ok(lib->publicGroups(who));
        },
        "", {"user_id"}));
}

} // namespace fakeflickr
