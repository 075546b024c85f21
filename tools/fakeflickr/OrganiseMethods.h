#pragma once
// The organising methods of the fake service: the signed-in user's sets,
// galleries and group pools, changed in the photo library itself so that the
// list replies show every change. All are POST only and need write
// permission:
//   flickr.photosets.create           "title", "description", "primary_photo_id"
//   flickr.photosets.editMeta         "photoset_id", "title", "description"
//   flickr.photosets.setPrimaryPhoto  "photoset_id", "photo_id"
//   flickr.photosets.addPhoto         "photoset_id", "photo_id": at the end
//   flickr.photosets.removePhoto      "photoset_id", "photo_id"
//   flickr.photosets.reorderPhotos    "photoset_id", "photo_ids": these first,
//                                     the others after them
//   flickr.photosets.delete           "photoset_id"
//   flickr.galleries.create           "title", "description", "primary_photo_id"
//   flickr.galleries.addPhoto         "gallery_id", "photo_id", "comment"
//   flickr.galleries.editPhotos       "gallery_id", "primary_photo_id", "photo_ids":
//                                     the gallery's whole new photo list, at
//                                     most 18 photos, the primary one first
//   flickr.galleries.editMeta         "gallery_id", "title", "description"
//   flickr.groups.pools.add           "photo_id", "group_id": newest first
//   flickr.groups.pools.remove        "photo_id", "group_id"
//
// Refusals carry the service's texts: "Photoset not found" for a set it
// does not know (or not the caller's), "Photo already in set", "Photo
// already in pool", "Photo not found (not your photo)" for a removal of a
// photo the set does not hold.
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
