#pragma once
// The organising methods of the fake service: the signed-in user's sets,
// galleries and group pools, changed in the photo library itself so that the
// list replies show every change. All are POST only and need write
// permission:
//   flickr.photosets.create           "title", "description", "primary_photo_id"
//   flickr.galleries.create           "title", "description", "primary_photo_id"
//   flickr.galleries.editPhotos       "gallery_id", "primary_photo_id", "photo_ids":
//                                     the gallery's whole new photo list, at
//                                     most 18 photos, the primary one first
//
// A set's and a gallery's first photo is its primary photo. Tests change a
// gallery behind the client's back through PhotoLibrary::edit.
#include <memory>

namespace fakeflickr {

class PhotoLibrary;
class Server;

// What a gallery holds at most.
inline constexpr size_t kMaxGalleryPhotos = 18;

void installOrganiseMethods(Server &server, std::shared_ptr<PhotoLibrary> library);
// The same for a library handed around read-only (every library is made by
// PhotoLibrary::generate() as a changeable object).
void installOrganiseMethods(Server &server, std::shared_ptr<const PhotoLibrary> library);

} // namespace fakeflickr
