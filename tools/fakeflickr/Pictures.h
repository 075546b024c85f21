#pragma once
// The fake service's pictures, movies and buddy icons, as its hosts serve
// them to anyone (no OAuth, as on the real service):
//   "/farm<N>/<server>/<id>_<secret><suffix>.jpg"  a library photo's picture,
//       suffix "_s", "_t", "_m", "", "_b" (and "_o" with the original secret
//       and format), as a real JPEG of exactly the pixel size the replies
//       claim for it (PhotoLibrary::pictureSize);
//   "/farm<N>/<server>/buddyicons/<nsid>.jpg"  the icon of a library group,
//       or of a person or group of the people directory when one is given;
//   "/photos/<owner>/<id>/play/site/<secret>/"  a library video's movie, a
//       small movie that plays (playableMovie, of the video's medium size);
//       the same at "/photos/<owner>/<id>/play/orig/<original secret>/";
//   "/buddyicons/<id>.jpg"  any user's buddy icon on the web host;
//   "/images/buddyicon.gif"  the default buddy icon (a grey GIF).
// Every other address below these prefixes is answered 404.
//
// A photo uploaded to a service that keeps the uploads' bytes (see
// PictureHost::showKeptUploads) shows them: its original is those bytes, of
// the upload's own format, and each other size is made from them (a JPEG of
// the size the replies claim, covered by the picture and cut from its middle,
// so that a square is not squeezed); an uploaded video's movie is its bytes
// too. A kept file that is missing, too large or does not decode as the
// photo's picture is told once on the error output, and painted pictures (or
// the made-up movie) stand in.
//
// Each picture is made once, on its first request, and then served from
// memory with Content-Length, so a benchmark measures the client and not the
// encoder. A file of the library folder or a file placed with
// Server::placeFile at the same address takes the place of a made one, and
// the server's faults and request log apply to these paths as to any other.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace fakeflickr {

class Server;
class PhotoLibrary;
class Uploads;
struct PeopleDirectory;

// A real JPEG of exactly width × height pixels: a two-colour gradient and a
// disc, both chosen by `seed`. Empty when either side is below 1.
std::string jpegPicture(int width, int height, unsigned seed = 0);
// A GIF of width × height pixels of one grey. Empty when either side is
// below 1 or past 65535.
std::string greyGifPicture(int width, int height);
// A small ISO media file ("ftyp", "moov" with "mvhd", "mdat") of about
// `bytes` bytes, its payload chosen by `seed`: it holds no track, so a
// player shows nothing of it.
std::string movieFile(unsigned seed = 0, size_t bytes = 64 * 1024);
// A movie that plays: two seconds of width × height JPEG frames (an ISO
// media file, "ftyp", "moov", "mdat", of one "jpeg" picture track), the
// picture `seed` chooses (as jpegPicture's) with a red bar along its foot
// that grows with the time. Empty when either side is below 1 or past 65535.
std::string playableMovie(int width, int height, unsigned seed = 0);

class PictureHost {
public:
    explicit PictureHost(std::shared_ptr<const PhotoLibrary> library,
                         std::shared_ptr<const PeopleDirectory> people = nullptr);

    struct Picture {
        std::shared_ptr<const std::string> bytes;
        std::string contentType;
    };
    // What the host serves at a request path (decoded, without the query),
    // made on first use; nullopt for an address it does not serve.
    std::optional<Picture> pictureAt(const std::string &path);

    // Pictures, icons and movies made so far; a second request of an address
    // still in memory makes nothing.
    size_t madeCount() const { return m_made.load(); }

    // From now on the pictures and movies of photos whose uploads' bytes
    // `uploads` keeps (Uploads::keptFile) are made from those bytes. Before
    // the server starts.
    void showKeptUploads(std::shared_ptr<const Uploads> uploads) { m_uploads = std::move(uploads); }

private:
    struct Entry;
    struct Recipe;
    std::optional<Recipe> recipeFor(const std::string &path) const;
    // The bytes of what the recipe makes from an upload's kept file; nullopt
    // (told once for each photo) when that file does not serve.
    std::optional<std::string> madeFromUpload(const Recipe &recipe);

    bool isFarmIcon(const std::string &farm, const std::string &server, const std::string &nsid) const;

    std::shared_ptr<const PhotoLibrary> m_library;
    std::shared_ptr<const PeopleDirectory> m_people;
    std::shared_ptr<const Uploads> m_uploads;
    std::atomic<size_t> m_made{0};
    mutable std::mutex m_mutex; // guards the cache below
    std::map<std::string, std::shared_ptr<Entry>> m_cache;
    struct Made {
        std::string path;
        const Entry *entry;
        size_t size;
    };
    std::deque<Made> m_order; // made entries, oldest first
    size_t m_cachedBytes = 0;
    std::set<std::string> m_toldOf; // photos whose kept file was told not to serve
};

// Serves the library's pictures, movies and icons on the server (see above).
// The returned host stays alive with the server's handlers.
std::shared_ptr<PictureHost> installPictures(Server &server, std::shared_ptr<const PhotoLibrary> library,
                                             std::shared_ptr<const PeopleDirectory> people = nullptr);

} // namespace fakeflickr
