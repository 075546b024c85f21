#pragma once
// The user-photo list methods of the fake service, answered from a photo
// library: "flickr.photos.search" (with every criterion, SearchMethods.h) and
// "flickr.people.getPublicPhotos". Both honour "per_page" and "page".
#include <memory>

namespace fakeflickr {

class Server;
class PhotoLibrary;

void installUserPhotoMethods(Server &server, std::shared_ptr<const PhotoLibrary> library);

} // namespace fakeflickr
