#pragma once
// Photo search and the safe-search preference of the fake service, answered
// from a photo library:
//   flickr.photos.search        by "text" (title, description or tags),
//                               "tags" with "tag_mode" ("all" or any),
//                               "user_id", "license" (a list), "media"
//                               ("all", "photos", "videos"), upload and taken
//                               date bounds, a place ("lat", "lon", "radius"
//                               in kilometres) and "sort"; paged by "page"
//                               and "per_page". A search without text, tags,
//                               user or place is refused, as the service does.
//   flickr.prefs.getSafetyLevel (read permission) the caller's level
#include <memory>
#include <string>

namespace fakeflickr {

class Server;
class PhotoLibrary;

void installPhotoSearch(Server &server, std::shared_ptr<const PhotoLibrary> library);

} // namespace fakeflickr
