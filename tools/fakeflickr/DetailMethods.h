#pragma once
// A photo's details and their edits on the fake service, answered from a
// photo library:
//   flickr.photos.getExif             the photo's EXIF data; "Permission
//                                     denied" (code 2) for a photo whose owner
//                                     hides it
//   flickr.photos.comments.getList    the photo's comments, texts escaped once
//   flickr.photos.getSizes            the photo's sizes and picture addresses
// and, POST only, with write permission:
//   flickr.photos.comments.addComment / editComment / deleteComment
//   flickr.photos.notes.add / edit / delete
//   flickr.photos.addTags, flickr.photos.setTags, flickr.photos.setMeta,
//   flickr.photos.licenses.setLicense, flickr.photos.setSafetyLevel
//   ("safety_level", "hidden" 0 or 1), flickr.photos.setContentType,
//   flickr.photos.setPerms            answers with new secrets when the
//                                     photo's visibility changes
//
// Edits are kept in the photo library, under its lock: a read after an edit
// shows it.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/fakeflickr/PhotoLibrary.h"

namespace fakeflickr {

class Server;

class PhotoDetails {
public:
    // Edits change `library` itself: a photo's own values (title,
    // description, tags, licence, permissions, secrets), so that its list
    // replies and the picture host show them, and its comments and notes.
    explicit PhotoDetails(std::shared_ptr<PhotoLibrary> library);

    // Owners whose photos answer "Permission denied" to EXIF requests. By
    // default the library's last user.
    void setHidesExif(const std::string &ownerNsid, bool hides);
    bool hidesExif(const std::string &ownerNsid) const;

    // A copy of the library's photo; nothing when the library has none.
    std::optional<LibraryPhoto> photo(const std::string &id) const;
    std::vector<LibraryComment> commentsOf(const std::string &photoID) const;
    std::vector<LibraryNote> notesOf(const std::string &photoID) const;

    // Reply texts (inner, for rspOk); nothing when the photo does not exist.
    std::optional<std::string> exifReply(const std::string &photoID) const;
    std::optional<std::string> commentsReply(const std::string &photoID, const std::string &base) const;
    // The sizes: pictures under `pictureBase` (PhotoLibrary::pictureURL), pages on the web host `base`.
    std::optional<std::string> sizesReply(const std::string &photoID, const std::string &base,
                                          const std::string &pictureBase) const;

private:
    friend void installPhotoDetails(Server &, const std::shared_ptr<PhotoDetails> &);
    const std::shared_ptr<PhotoLibrary> m_library;
    mutable std::mutex m_mutex; // guards m_hidesExif
    std::set<std::string> m_hidesExif;
};

// A tag as the service keeps it (lower case letters and digits only), and the
// tags of a tags parameter as the service reads it: words separated by
// blanks, a tag with blanks in double quotes (a comma is part of a tag). Each
// tag comes once, by its clean form; `RawTag` keeps it as written too, without
// the quotes.
std::string cleanTag(const std::string &tag);
struct RawTag {
    std::string clean;
    std::string raw;
};
std::vector<RawTag> parseRawTags(const std::string &text);
std::vector<std::string> parseTags(const std::string &text);

// Makes the state and registers its methods with the server.
std::shared_ptr<PhotoDetails> installPhotoDetails(Server &server, std::shared_ptr<PhotoLibrary> library);
// The same for a library handed around read-only: every library is made by
// PhotoLibrary::generate() as a changeable object, and the setters change it.
std::shared_ptr<PhotoDetails> installPhotoDetails(Server &server, std::shared_ptr<const PhotoLibrary> library);
void installPhotoDetails(Server &server, const std::shared_ptr<PhotoDetails> &details);

} // namespace fakeflickr
