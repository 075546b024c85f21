#pragma once
// Recent activity and the contacts' recent photos of the fake service,
// answered from a photo library and its comments:
//   flickr.activity.userPhotos    (read permission) the caller's photos with
//                                 comments in "timeframe" ("<N>d" or "<N>h",
//                                 counted back from the library's newest
//                                 comment), newest activity first, paged by
//                                 "page" and "per_page" (at most 50); items
//                                 carry no owner name, as the service's do
//   flickr.activity.userComments  (read permission) other people's photos the
//                                 caller commented on, with owner names
//   flickr.photos.getContactsPhotos (read permission) the newest public photos
//                                 of the caller's contacts: "count" (at most
//                                 50), "just_friends", "single_photo" (the
//                                 newest of each contact), "include_self"
// Every activity item spans several lines and ends with "</item>" and a line
// end; each comment is an event holding its text escaped once.
#include <memory>
#include <string>

namespace fakeflickr {

class Server;
class PhotoLibrary;

void installActivityMethods(Server &server, std::shared_ptr<const PhotoLibrary> library);

// The inner text of a flickr.photos.getContactsPhotos reply. The caller's
// contacts are the library's other users; those at odd places of the user
// list (the first, the third, ...) are friends.
std::string contactsPhotos(const PhotoLibrary &library, const std::string &caller, int count, bool justFriends,
                           bool singlePhoto, bool includeSelf, const std::string &base);

} // namespace fakeflickr
