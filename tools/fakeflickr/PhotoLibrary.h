#pragma once
// The fake service's photo library: a deterministic set of photos with every
// extra the client asks for, the users who own them, their sets, group pools,
// favourites and galleries, and the list replies built from them in the
// service's line-by-line shape (one element per line, the service's attribute
// order).
//
// installPhotoLibrary registers the list methods with a server:
//   flickr.photos.getRecent, flickr.people.getPhotos, flickr.photosets.getPhotos,
//   flickr.favorites.getList, flickr.groups.pools.getPhotos,
//   flickr.interestingness.getList, flickr.galleries.getPhotos,
//   flickr.people.getGroups, flickr.people.getPublicGroups and
//   flickr.groups.pools.getGroups,
// each honouring "per_page" and "page" and taking its total from the library,
// and the set, gallery, collection and tag lists (LibraryLists.cpp):
//   flickr.photosets.getList, flickr.galleries.getList (paged, 500 at most),
//   flickr.collections.getList, flickr.tags.getHotList,
//   flickr.tags.getListUserRaw and flickr.tags.getListUserPopular,
// and the edits of PhotoEditMethods.cpp (deletion, favourites, a photo's
// place and dates).
//
// The library can be changed while the server runs (edit), so that an edit
// followed by a read agrees: every reply is built under the library's lock
// from its state at that moment. Everything a user can change is held here
// (comments and notes among it), so that one snapshot of the library is all
// the sample service has to keep (LibraryFolder.h).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fakeflickr {

class Server;

struct LibraryPhoto {
    std::string id;
    std::string owner;      // the owner's user identifier
    std::string ownerName;  // plain text
    std::string secret;
    std::string originalSecret;
    std::string server;
    int farm = 1;
    std::string title;       // plain text (escaped when written)
    std::string description; // plain text; empty: a self-closing description element
    bool isPublic = true;
    bool isFriend = false;
    bool isFamily = false;
    int license = 0;
    long long dateUpload = 0; // seconds since 1970
    std::string dateTaken;    // "yyyy-MM-dd HH:mm:ss"
    long long views = 0;
    std::vector<std::string> tags; // clean tags
    // The tags as the owner wrote them, in the order of `tags`; a missing or
    // empty entry is the clean tag itself.
    std::vector<std::string> rawTags;
    std::string media = "photo";   // or "video"
    std::string latitude = "0";    // "0" when the photo has no place
    std::string longitude = "0";
    int accuracy = 0;
    int width = 0; // the original's pixel size
    int height = 0;
    std::string originalFormat = "jpg";
    bool canDownload = true;
    int safetyLevel = 1;  // 1 safe, 2 moderate, 3 restricted
    bool hidden = false;  // from public searches
    int contentType = 1;  // 1 photo, 2 screenshot, 3 other
};

struct LibrarySet {
    std::string id;
    std::string owner;
    std::string ownerName;
    std::string title;
    std::string description;         // plain text
    std::vector<std::string> photos; // photo identifiers; the first is the primary
};

struct LibraryGroup {
    std::string nsid;
    std::string name; // plain text
    int privacy = 3;
    std::string iconServer;
    std::string iconFarm;
    std::vector<std::string> members; // user identifiers; the first is an administrator
    std::vector<std::pair<std::string, long long>> pool; // photo identifier, date added (newest first)
};

struct LibraryGallery {
    std::string id;
    std::string owner;
    std::string title;
    std::string description; // plain text; empty: a self-closing description element
    std::vector<std::pair<std::string, std::string>> photos; // photo identifier, comment ("" for none)
};

struct LibraryCollection {
    std::string id;
    std::string owner;
    std::string title;       // plain text
    std::string description; // plain text
    std::vector<std::string> sets; // set identifiers, in the collection's order
};

// A comment on a photo. Its text is kept as the author wrote it, markup and
// character references included, and escaped when written into a reply.
struct LibraryComment {
    std::string id;
    std::string photoID;
    std::string author;     // the author's user identifier
    std::string authorName;
    long long dateCreate = 0; // seconds since 1970
    std::string text;
};

// A note on a photo: a box on its picture with a text.
struct LibraryNote {
    std::string id;
    std::string photoID;
    std::string author;
    std::string x, y, w, h;
    std::string text;
};

struct LibraryUser {
    std::string nsid;
    std::string username;
    std::string realName; // plain text; may be empty
};

class PhotoLibrary {
public:
    struct Options {
        std::string userNsid = "12037949754@N01"; // the signed-in user of the tests and the demo
        std::string username = "glimmora tester";
        std::string realName = "Glimmora Tester";
        int photoCount = 600;   // spread over the user and the contacts
        int contactCount = 4;
        int setCount = 3;
        int groupCount = 5;
        int galleryCount = 2;
        unsigned seed = 1;
    };

    static std::shared_ptr<PhotoLibrary> generate(const Options &options);
    static std::shared_ptr<PhotoLibrary> generate() { return generate(Options()); }
    // A library holding nothing yet, for one read back from a folder.
    static std::shared_ptr<PhotoLibrary> empty(const Options &options);

    const Options &options() const { return m_options; }
    const std::vector<LibraryUser> &users() const { return m_users; } // the user first
    const std::vector<LibraryPhoto> &photos() const { return m_photos; } // newest upload first
    const std::vector<LibrarySet> &sets() const { return m_sets; }
    const std::vector<LibraryGroup> &groups() const { return m_groups; }
    const std::vector<LibraryGallery> &galleries() const { return m_galleries; }
    const std::vector<LibraryCollection> &collections() const { return m_collections; }
    const std::vector<LibraryComment> &comments() const { return m_comments; } // oldest first
    std::vector<const LibraryComment *> commentsOf(const std::string &photoID) const;
    const std::vector<LibraryNote> &notes() const { return m_notes; }
    // A user's favourites: photo identifier and date faved, newest first.
    std::vector<std::pair<std::string, long long>> favorites(const std::string &userNsid) const;
    // Every user's favourites, by user identifier.
    using Favorites = std::vector<std::pair<std::string, std::vector<std::pair<std::string, long long>>>>;
    const Favorites &allFavorites() const { return m_favorites; }
    // The next numbers of the identifiers the library makes, by series.
    const std::map<std::string, long long> &numbers() const { return m_numbers; }

    const LibraryPhoto *photo(const std::string &id) const;
    const LibrarySet *set(const std::string &id) const;
    const LibraryGroup *group(const std::string &nsid) const;
    const LibraryGallery *gallery(const std::string &id) const;
    const LibraryUser *user(const std::string &nsid) const;

    // The accessors above hand out references into the library: while edits
    // may run, hold readLock() as long as they are used (and call no reply
    // builder meanwhile, which takes the lock itself).
    std::shared_lock<std::shared_mutex> readLock() const { return std::shared_lock(m_mutex); }
    // A copy of one photo, taken under the lock; nothing when there is none.
    std::optional<LibraryPhoto> photoCopy(const std::string &id) const;

    // Changes the library under its write lock: `change` gets the library
    // itself, whose non-const accessors below it may use (and no reply
    // builder). Replies built afterwards show the change.
    void edit(const std::function<void(PhotoLibrary &)> &change);
    // Counts the edits so far (each one, whatever it changed).
    long long generation() const { return m_generation.load(); }
    // Called after every edit, on the thread that made it, outside the lock
    // (empty: none). Set it before the library is shared.
    void setChangeListener(std::function<void()> listener) { m_changed = std::move(listener); }
    std::vector<LibraryUser> &users() { return m_users; }
    std::vector<LibraryPhoto> &photos() { return m_photos; }
    std::vector<LibrarySet> &sets() { return m_sets; }
    std::vector<LibraryGallery> &galleries() { return m_galleries; }
    std::vector<LibraryGroup> &groups() { return m_groups; }
    std::vector<LibraryCollection> &collections() { return m_collections; }
    std::vector<LibraryComment> &comments() { return m_comments; }
    std::vector<LibraryNote> &notes() { return m_notes; }
    Favorites &allFavorites() { return m_favorites; }
    std::map<std::string, long long> &numbers() { return m_numbers; }
    // The series' next number, `first` when it has given none yet.
    long long takeNumber(const std::string &series, long long first);
    LibraryPhoto *photo(const std::string &id);
    LibrarySet *set(const std::string &id);
    LibraryGallery *gallery(const std::string &id);
    // A user's favourites to change (newest first), made empty when the user has none.
    std::vector<std::pair<std::string, long long>> &favoritesOf(const std::string &userNsid);
    // Takes a photo out of the library: its sets, pools, galleries,
    // favourites, comments and notes lose it too (PhotoEditMethods.cpp).
    void removePhoto(const std::string &id);
    LibraryGroup *group(const std::string &nsid);

    // A photo's picture address on the static host of its farm, under `base`
    // ("<base>/farm<N>/<server>/<id>_<secret><suffix>.<ext>", or with the
    // base kServiceStaticHosts "https://farm<N>.staticflickr.com/<server>/...");
    // the suffix is "_s", "_t", "_m", "", "_b" or "_o" for the square,
    // thumbnail, small, medium, large and original pictures.
    static std::string pictureURL(const LibraryPhoto &photo, const std::string &base, const std::string &suffix);
    // The pixel size of that picture, as the replies' width_* and height_*
    // give it and the picture host serves it; {0, 0} for any other suffix.
    static std::pair<int, int> pictureSize(const LibraryPhoto &photo, const std::string &suffix);

    // One photo element as the list replies write it (one line, no
    // indentation, no line end), and one page of the given photos under the
    // list header ("<photos page=...>"), one tab-indented element per line.
    static std::string photoLine(const LibraryPhoto &photo, const std::string &base);
    static std::string photoPage(const std::vector<const LibraryPhoto *> &photos, int page, int perPage,
                                 const std::string &base);

    // The list replies' inner text (to be wrapped by rspOk), one page of
    // `perPage` photos (1 to 500) as the caller `caller` (a user identifier,
    // "" for none) may see them; pictures addressed under `base`. Null when
    // the set, group or gallery does not exist.
    std::string recentPhotos(int page, int perPage, const std::string &base) const;
    std::string peoplePhotos(const std::string &userNsid, const std::string &caller, int page, int perPage,
                             const std::string &base) const;
    std::optional<std::string> setPhotos(const std::string &setID, const std::string &caller, int page, int perPage,
                                         const std::string &base) const;
    std::string favoritesList(const std::string &userNsid, const std::string &caller, int page, int perPage,
                              const std::string &base) const;
    std::optional<std::string> poolPhotos(const std::string &groupID, const std::string &caller, int page,
                                          int perPage, const std::string &base) const;
    std::string interestingPhotos(const std::string &date, int page, int perPage, const std::string &base) const;
    std::optional<std::string> galleryPhotos(const std::string &galleryID, const std::string &caller, int page,
                                             int perPage, const std::string &base) const;
    // Group lists: the groups the user can add photos to (paged), the groups
    // of a user, and a user's public groups.
    std::string poolGroups(const std::string &userNsid, int page, int perPage) const;
    std::string peopleGroups(const std::string &userNsid) const;
    std::string publicGroups(const std::string &userNsid) const;

    // Set, gallery and collection lists of a user (LibraryLists.cpp): the
    // user's sets with their primary photos and their photo and video counts;
    // one page of the user's galleries (at most 500 to a page), with their
    // addresses on the web host `base`; the user's collections with their sets.
    std::string photoSetList(const std::string &userNsid) const;
    std::string galleryList(const std::string &userNsid, int page, int perPage, const std::string &base) const;
    std::string collectionList(const std::string &userNsid, const std::string &base) const;
    // Tag lists: the `count` most used tags of all public photos, scored by
    // use; a user's tags with every raw form (by clean tag); a user's tags
    // with their use counts, most used first, at most `count`.
    std::string hotTags(const std::string &period, int count) const;
    std::string userRawTags(const std::string &userNsid) const;
    std::string userPopularTags(const std::string &userNsid, int count) const;

private:
    PhotoLibrary() = default;
    void addCollections(); // LibraryLists.cpp
    void addComments(); // ActivityMethods.cpp

    Options m_options;
    std::vector<LibraryUser> m_users;
    std::vector<LibraryPhoto> m_photos;
    std::vector<LibrarySet> m_sets;
    std::vector<LibraryGroup> m_groups;
    std::vector<LibraryGallery> m_galleries;
    std::vector<LibraryCollection> m_collections;
    std::vector<LibraryComment> m_comments;
    std::vector<LibraryNote> m_notes;
    Favorites m_favorites;
    std::map<std::string, long long> m_numbers;
    mutable std::shared_mutex m_mutex; // readers build replies, edit() writes
    std::atomic<long long> m_generation{0};
    std::function<void()> m_changed;
};

// Registers the set, gallery, collection and tag list methods (LibraryLists.cpp).
void installLibraryLists(Server &server, std::shared_ptr<const PhotoLibrary> library);

// Registers photo deletion, the favourites' addition and removal, and the
// setters of a photo's place and dates, which change the library
// (PhotoEditMethods.cpp). installPhotoLibrary registers them too.
void installPhotoEditMethods(Server &server, const std::shared_ptr<PhotoLibrary> &library);

// Registers the library's list methods with the server (see above).
void installPhotoLibrary(Server &server, std::shared_ptr<const PhotoLibrary> library);

} // namespace fakeflickr
