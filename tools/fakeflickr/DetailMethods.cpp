/*
 * Answers the per-photo calls of the fake service (exif, info, sizes, comments, notes, tags and
 * the owner's settings) out of one shared PhotoLibrary. The handlers registered at the end share
 * one PhotoDetails object, which adds to the library a list of owners who hide their exif. Reads
 * take copies or hold the read lock briefly and then build the reply text from them. Changes go
 * the other way: a handler passes a callback to the library's edit(), and the callback finds its
 * target, checks it, alters it and returns the reply. Code inside such a callback must work on the
 * library it is handed and not call the reading methods, which lock for themselves.
 */
#include "tools/fakeflickr/DetailMethods.h"

#include "tools/fakeflickr/FakeFlickr.h"

#include <algorithm>
#include <utility>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>

namespace fakeflickr {
namespace {

// The comments', notes' and new secrets' numbers: one series of the library's.
const char *const kDetailSeries = "details";
// Goes with kDetailSeries into every takeNumber call below, so comments, notes and secrets draw
// from one series. The value does not fit in 32 bits, hence the long long.
constexpr long long kFirstDetail = 72157700000000LL;

// Shared by reads and edits, so an unknown photo gives code 1 whichever method was asked.
Reply photoNotFound()
{
    return fail(1, "Photo not found");
}

// Turns a number into ten hex digits, the same ones for the same number. The unsigned product
// wraps at 64 bits, and dropping the low 24 leaves 40 bits, which is at most ten digits; smaller
// values are padded with zeros. Seed 1 gives 9e3779b97f.
std::string hexSecret(unsigned long long seed)
{
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%010llx", (seed * 0x9E3779B97F4A7C15ULL) >> 24);
    return std::string(buffer).substr(0, 10);
}

// Builds the spec for a read method: photo_id is required, and the other fields of MethodSpec keep
// their defaults.
MethodSpec reader(MethodHandler handler)
{
    MethodSpec spec;
    spec.handler = std::move(handler);
    spec.required = {"photo_id"};
    return spec;
}

} // namespace

// A tag as the service keeps it: lower case letters and digits only.
std::string cleanTag(const std::string &tag)
{
    // Bytes from 0x80 up are kept, so the UTF-8 sequences of accented or non-Latin letters
    // survive, while ASCII spaces and punctuation go: "New York!" becomes "newyork". The loop
    // variable is unsigned because isalnum and tolower are undefined for negative values. A tag
    // made of punctuation alone comes out empty.
    std::string out;
    for (unsigned char c : tag)
        if (std::isalnum(c) || c >= 0x80)
            out += char(std::tolower(c));
    return out;
}

// Splits a tag list at spaces outside double quotes and pairs each tag's clean form with its
// spelling as typed. The text "New York" newyork sea, with the first two words quoted, gives
// newyork/New York and sea/sea; the second newyork is a duplicate. An unclosed quote makes the
// rest of the text one tag.
std::vector<RawTag> parseRawTags(const std::string &text)
{
    std::vector<RawTag> out;
    std::string current;
    bool quoted = false;
    // Ends the tag being gathered. Duplicates are judged by clean form, so the first spelling
    // wins, and an empty clean form is dropped, which also takes care of runs of spaces. The
    // buffer is cleared even when the tag is rejected, or its text would run into the next one.
    const auto flush = [&] {
        const std::string clean = cleanTag(current);
        if (!clean.empty() && std::none_of(out.begin(), out.end(), [&](const RawTag &t) { return t.clean == clean; }))
            out.push_back({clean, current});
        current.clear();
    };
    for (char c : text) {
        // A quote only switches the mode and is not stored, so the raw spelling holds the spaces
        // but no quotes.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ' ')
            flush();
        else
            current += c;
    }
    // The last tag has no space after it to end it.
    flush();
    return out;
}

// The clean forms alone, in the order of parseRawTags and without duplicates. They can be moved
// out because the parsed list is a temporary of this loop.
std::vector<std::string> parseTags(const std::string &text)
{
    std::vector<std::string> out;
    for (RawTag &tag : parseRawTags(text))
        out.push_back(std::move(tag.clean));
    return out;
}

// The last user in the library starts out hiding exif, so the permission error can be met without
// any setup; an empty library has no such owner. The read lock covers both looks at the user list.
PhotoDetails::PhotoDetails(std::shared_ptr<PhotoLibrary> library)
    : m_library(std::move(library))
{
    const auto lock = std::as_const(*m_library).readLock();
    if (!std::as_const(*m_library).users().empty())
        m_hidesExif.insert(std::as_const(*m_library).users().back().nsid);
}

// Takes effect from the next getExif call. The set has a mutex of its own because it belongs to
// this object and not to the library, whose lock does not cover it.
void PhotoDetails::setHidesExif(const std::string &ownerNsid, bool hides)
{
    std::lock_guard lock(m_mutex);
    if (hides)
        m_hidesExif.insert(ownerNsid);
    else
        m_hidesExif.erase(ownerNsid);
}

bool PhotoDetails::hidesExif(const std::string &ownerNsid) const
{
    std::lock_guard lock(m_mutex);
    return m_hidesExif.count(ownerNsid) > 0;
}

// The result is a value and not a pointer into the library, so callers may go on reading it after
// a concurrent edit has changed the photo.
std::optional<LibraryPhoto> PhotoDetails::photo(const std::string &id) const
{
    return m_library->photoCopy(id);
}

// Copies the matching comments in library order while the read lock is held, so the caller can
// format them without it. An unknown photo gives an empty list, just as one without comments does;
// commentsReply therefore looks the photo up first.
std::vector<LibraryComment> PhotoDetails::commentsOf(const std::string &photoID) const
{
    const PhotoLibrary &library = *m_library;
    const auto lock = library.readLock();
    std::vector<LibraryComment> out;
    for (const LibraryComment &c : library.comments())
        if (c.photoID == photoID)
            out.push_back(c);
    return out;
}

// Works as commentsOf does, over the library's notes.
std::vector<LibraryNote> PhotoDetails::notesOf(const std::string &photoID) const
{
    const PhotoLibrary &library = *m_library;
    const auto lock = library.readLock();
    std::vector<LibraryNote> out;
    for (const LibraryNote &n : library.notes())
        if (n.photoID == photoID)
            out.push_back(n);
    return out;
}

// Returns nothing for an unknown photo. Whether the caller may see the exif is not decided here
// but in the getExif handler. Title and date taken come from the photo; the other values are the
// same for every photo.
std::optional<std::string> PhotoDetails::exifReply(const std::string &photoID) const
{
    const auto p = photo(photoID);
    if (!p)
        return std::nullopt;
    // Formats one exif entry. Only raw and clean are escaped, so space, tag and label must be
    // literals that need no escaping. An empty clean value leaves the element out: Make has only a
    // raw value, while Aperture has raw 8 and clean f/8.0.
    const auto entry = [](const char *space, const char *tag, const char *label, const std::string &raw,
                          const std::string &clean) {
        std::string out = std::string("\t<exif tagspace=\"") + space + "\" tagspaceid=\"0\" tag=\"" + tag +
                          "\" label=\"" + label + "\">\n\t\t<raw>" + serviceEscape(raw) + "</raw>\n";
        if (!clean.empty())
            out += "\t\t<clean>" + serviceEscape(clean) + "</clean>\n";
        return out + "\t</exif>\n";
    };
    std::string out = "<photo id=\"" + p->id + "\" secret=\"" + p->secret + "\" server=\"" + p->server +
                      "\" farm=\"" + std::to_string(p->farm) + "\" camera=\"Glimmora Test Camera\">\n";
    out += entry("IFD0", "271", "Make", "Glimmora", "");
    out += entry("IFD0", "272", "Model", "Test Camera", "");
    out += entry("IFD0", "270", "Image Description", p->title, "");
    out += entry("ExifIFD", "33434", "Exposure", "1/60", "0.017 sec (1/60)");
    out += entry("ExifIFD", "33437", "Aperture", "8", "f/8.0");
    out += entry("ExifIFD", "36867", "Date and Time (Original)", p->dateTaken, "");
    return out + "</photo>\n";
}

// Has three outcomes: nothing for an unknown photo, a self-closing element for a photo without
// comments, and otherwise the full list.
std::optional<std::string> PhotoDetails::commentsReply(const std::string &photoID, const std::string &base) const
{
    const auto p = photo(photoID);
    if (!p)
        return std::nullopt;
    const std::vector<LibraryComment> comments = commentsOf(photoID);
    if (comments.empty())
        return "<comments photo_id=\"" + photoID + "\" />\n";
    std::string out = "<comments photo_id=\"" + photoID + "\">\n";
    // The attributes in the service's order; the permalink is the photo's page
    // with the comment's own number (the last part of its identifier).
    for (const LibraryComment &c : comments) {
        // Takes what follows the last dash: 5001-72157700000003 gives 72157700000003. For an
        // identifier without a dash, rfind returns npos, adding one wraps to 0, and the whole
        // identifier is used.
        const std::string number = c.id.substr(c.id.rfind('-') + 1);
        std::string realName;
        {
            // The lock taken in commentsOf has been released by now, so the user lookup needs its
            // own. The name is copied inside this block because the pointer may not be used once
            // the lock is gone. An author the library does not know keeps an empty real name.
            const auto lock = std::as_const(*m_library).readLock();
            if (const LibraryUser *u = std::as_const(*m_library).user(c.author))
                realName = u->realName;
        }
        out += "\t<comment id=\"" + c.id + "\"" + attribute("author", c.author) + attribute("author_is_deleted", "0") +
               attribute("authorname", serviceEscape(c.authorName)) + attribute("iconserver", "0") +
               attribute("iconfarm", "0") + attribute("datecreate", c.dateCreate) +
               attribute("permalink", base + "/photos/" + p->owner + "/" + p->id + "/#comment" + number) +
               attribute("path_alias", "") + attribute("realname", serviceEscape(realName)) + ">" +
               serviceEscape(c.text) + "</comment>\n";
    }
    return out + "</comments>\n";
}

// Lists the six sizes of a photo, or returns nothing if it is unknown. The two bases differ in
// use: pictureBase leads to the image itself, base to the page about that size.
std::optional<std::string> PhotoDetails::sizesReply(const std::string &photoID, const std::string &base,
                                                    const std::string &pictureBase) const
{
    const auto p = photo(photoID);
    if (!p)
        return std::nullopt;
    std::string out = "<sizes canblog=\"1\" canprint=\"1\" candownload=\"" + std::string(p->canDownload ? "1" : "0") +
                      "\">\n";
    // The first pair is spelled out because the element type of the list is deduced from it; the
    // bare braces after it could not supply one.
    for (const auto &[label, suffix] : {std::pair{"Square", "_s"}, {"Thumbnail", "_t"}, {"Small", "_m"},
                                        {"Medium", ""}, {"Large", "_b"}, {"Original", "_o"}}) {
        // The same suffix goes to pictureSize and pictureURL, so the width and height belong to
        // the picture that the source address names.
        const auto [w, h] = PhotoLibrary::pictureSize(*p, suffix);
        out += std::string("\t<size label=\"") + label + "\" width=\"" + std::to_string(w) + "\" height=\"" +
               std::to_string(h) + "\" source=\"" + PhotoLibrary::pictureURL(*p, pictureBase, suffix) + "\" url=\"" + base +
               "/photos/" + p->owner + "/" + p->id + "/sizes/" + suffix + "/\" media=\"" + p->media + "\" />\n";
    }
    return out + "</sizes>\n";
}

// The returned object is the one the handlers use, so a later setHidesExif on it changes their
// answers.
std::shared_ptr<PhotoDetails> installPhotoDetails(Server &server, std::shared_ptr<PhotoLibrary> library)
{
    auto details = std::make_shared<PhotoDetails>(std::move(library));
    installPhotoDetails(server, details);
    return details;
}

// Accepts a read-only pointer but still installs the editing methods, which write to the library,
// so the object behind it must not itself have been created const. The cast shares ownership with
// the original pointer, and its non-const result selects the overload above rather than this one
// again.
std::shared_ptr<PhotoDetails> installPhotoDetails(Server &server, std::shared_ptr<const PhotoLibrary> library)
{
    return installPhotoDetails(server, std::const_pointer_cast<PhotoLibrary>(std::move(library)));
}

void installPhotoDetails(Server &server, const std::shared_ptr<PhotoDetails> &details)
{
    // Each handler captures this pointer by value, directly or through the helper lambdas, so the
    // details and their library live as long as any handler does.
    const auto d = details;

    // ---- reads ----
    server.setMethod("flickr.photos.getExif", reader([d](const MethodCall &c) {
        const auto p = d->photo(c.param("photo_id"));
        if (!p)
            return photoNotFound();
        // Hiding applies to other callers only; owners can read their own exif. The photo is
        // looked up first, so an unknown one gives code 1 and not 2.
        if (p->owner != c.nsid && d->hidesExif(p->owner))
            return fail(2, "Permission denied");
        return ok(*d->exifReply(p->id));
    }));
    // What the owner sees of a photo's own values (the rest of the service's
    // reply is left out).
    server.setMethod("flickr.photos.getInfo", reader([d](const MethodCall &c) {
        const auto p = d->photo(c.param("photo_id"));
        if (!p)
            return photoNotFound();
        // Someone else's private photo gets the same answer as a missing one, so the reply does
        // not reveal that it exists. The friend and family flags are reported below but do not
        // open the photo to anyone.
        if (p->owner != c.nsid && !p->isPublic)
            return photoNotFound();
        const auto flag = [](bool on) { return on ? "1" : "0"; };
        return ok("<photo id=\"" + p->id + "\" secret=\"" + p->secret + "\" license=\"" + std::to_string(p->license) +
                  "\">\n<title>" + xmlEscape(p->title) + "</title>\n<description>" + xmlEscape(p->description) +
                  "</description>\n<visibility ispublic=\"" + flag(p->isPublic) + "\" isfriend=\"" + flag(p->isFriend) +
                  "\" isfamily=\"" + flag(p->isFamily) + "\" />\n</photo>\n");
    }));
    server.setMethod("flickr.photos.comments.getList", reader([d](const MethodCall &c) {
        // The base address is needed for the permalinks. An empty result can only mean that the
        // photo is unknown, since a photo without comments still yields text.
        const auto text = d->commentsReply(c.param("photo_id"), c.server.baseUrl());
        return text ? ok(*text) : photoNotFound();
    }));
    server.setMethod("flickr.photos.getSizes", reader([d](const MethodCall &c) {
        const auto text = d->sizesReply(c.param("photo_id"), c.server.baseUrl(), c.server.pictureBase());
        return text ? ok(*text) : photoNotFound();
    }));

    // ---- comments and notes, kept in the library ----
    // Runs `change` under the library's write lock and answers what it answers.
    const auto edit = [d](const std::function<Reply(PhotoLibrary &)> &change) {
        // Carries the reply out of the callback. It is optional because there is no reply until
        // the callback has run; reading it below relies on edit() running the callback before it
        // returns.
        std::optional<Reply> reply;
        d->m_library->edit([&](PhotoLibrary &library) { reply = change(library); });
        return *reply;
    };
    server.setMethod("flickr.photos.comments.addComment",
                     setter({"photo_id", "comment_text"}, [edit](const MethodCall &c) {
                         return edit([&](PhotoLibrary &library) {
                             // The photo is checked before a number is taken, so a failed call
                             // uses none up.
                             const LibraryPhoto *p = library.photo(c.param("photo_id"));
                             if (!p)
                                 return photoNotFound();
                             LibraryComment comment;
                             const LibraryUser *author = library.user(c.nsid);
                             // A caller who is not among the library's users is shown under the
                             // nsid.
                             comment.authorName = author ? author->username : c.nsid;
                             // The number must stay last, after a dash, because commentsReply cuts
                             // it off there to build the permalink.
                             comment.id = p->id + "-" + std::to_string(library.takeNumber(kDetailSeries, kFirstDetail));
                             comment.photoID = p->id;
                             comment.author = c.nsid;
                             comment.dateCreate = nowSeconds();
                             comment.text = c.param("comment_text");
                             // A copy goes into the library, so the reply below can still read the
                             // identifier from the local one.
                             library.comments().push_back(comment);
                             return ok("<comment id=\"" + comment.id + "\" />\n");
                         });
                     }));
    // Returns the comment's position, or end() if there is none. The iterator is good only inside
    // the edit callback that asked for it, and only until comments are added or removed.
    const auto findComment = [](PhotoLibrary &library, const std::string &id) {
        return std::find_if(library.comments().begin(), library.comments().end(),
                            [&](const LibraryComment &x) { return x.id == id; });
    };
    server.setMethod("flickr.photos.comments.editComment",
                     setter({"comment_id", "comment_text"}, [edit, findComment](const MethodCall &c) {
                         return edit([&](PhotoLibrary &library) {
                             const auto it = findComment(library, c.param("comment_id"));
                             if (it == library.comments().end())
                                 return fail(2, "Comment not found");
                             // Only its author may edit a comment, and not even the photo's owner
                             // may do so for them. The edit replaces the text and leaves
                             // identifier, author and creation date alone.
                             if (it->author != c.nsid)
                                 return fail(3, "User cannot edit comment");
                             it->text = c.param("comment_text");
                             return ok("");
                         });
                     }));
    server.setMethod("flickr.photos.comments.deleteComment",
                     setter({"comment_id"}, [edit, findComment](const MethodCall &c) {
                         return edit([&](PhotoLibrary &library) {
                             const auto it = findComment(library, c.param("comment_id"));
                             if (it == library.comments().end())
                                 return fail(2, "Comment not found");
                             library.comments().erase(it);
                             return ok("");
                         });
                     }));

    server.setMethod("flickr.photos.notes.add",
                     setter({"photo_id", "note_x", "note_y", "note_w", "note_h", "note_text"},
                            [edit](const MethodCall &c) {
                                return edit([&](PhotoLibrary &library) {
                                    if (!library.photo(c.param("photo_id")))
                                        return photoNotFound();
                                    // The fields are filled by position, so this list must follow
                                    // the order of LibraryNote's members. Position and size are
                                    // stored as the caller sent them, without being parsed.
                                    LibraryNote note{std::to_string(library.takeNumber(kDetailSeries, kFirstDetail)),
                                                     c.param("photo_id"), c.nsid, c.param("note_x"), c.param("note_y"),
                                                     c.param("note_w"), c.param("note_h"), c.param("note_text")};
                                    library.notes().push_back(note);
                                    return ok("<note id=\"" + note.id + "\" />\n");
                                });
                            }));
    // The counterpart of findComment, with the same limits on the iterator it returns.
    const auto findNote = [](PhotoLibrary &library, const std::string &id) {
        return std::find_if(library.notes().begin(), library.notes().end(),
                            [&](const LibraryNote &x) { return x.id == id; });
    };
    server.setMethod("flickr.photos.notes.edit",
                     setter({"note_id", "note_x", "note_y", "note_w", "note_h", "note_text"},
                            [edit, findNote](const MethodCall &c) {
                                return edit([&](PhotoLibrary &library) {
                                    // The note found here is replaced as a whole: the new value
                                    // takes identifier, photo and author from the old one and
                                    // everything else from the call. It is complete before the
                                    // assignment, so reading the old fields while building it is
                                    // sound.
                                    const auto it = findNote(library, c.param("note_id"));
                                    if (it == library.notes().end())
                                        return fail(1, "Note not found");
                                    *it = LibraryNote{it->id,          it->photoID,       it->author,
                                                      c.param("note_x"), c.param("note_y"), c.param("note_w"),
                                                      c.param("note_h"), c.param("note_text")};
                                    return ok("");
                                });
                            }));
    server.setMethod("flickr.photos.notes.delete", setter({"note_id"}, [edit, findNote](const MethodCall &c) {
                         return edit([&](PhotoLibrary &library) {
                             const auto it = findNote(library, c.param("note_id"));
                             // A repeated delete ends here, since the first one removed the note.
                             if (it == library.notes().end())
                                 return fail(1, "Note not found");
                             library.notes().erase(it);
                             return ok("");
                         });
                     }));

    // ---- the photo's own values: only its owner may change them ----
    // The change runs under the library's write lock, so it may not call a
    // reply builder; new secrets take their numbers from the library.
    const auto editPhoto = [edit](const MethodCall &c,
                                  const std::function<std::string(PhotoLibrary &, LibraryPhoto &)> &change) {
        // The frame for the owner's edits: find the photo, check the caller, then apply the
        // change. An unknown photo gives code 1 and a foreign one code 2, both before anything is
        // altered. The string that the change returns becomes the inner text of the reply, and an
        // empty one is a plain success.
        return edit([&](PhotoLibrary &library) {
            LibraryPhoto *p = library.photo(c.param("photo_id"));
            if (!p)
                return photoNotFound();
            if (p->owner != c.nsid)
                return fail(2, "Not the owner of this photo");
            return ok(change(library, *p));
        });
    };
    server.setMethod("flickr.photos.addTags", setter({"photo_id", "tags"}, [editPhoto](const MethodCall &c) {
                         return editPhoto(c, [&](PhotoLibrary &, LibraryPhoto &p) {
                             // Tags and rawTags are matched by index, so they must be equally long
                             // before anything is appended. With tags sea and sky and no raw
                             // spellings, this adds two empty ones, and a new tag then lands at
                             // index 2 in both lists; without it, its spelling would sit at index
                             // 0 beside sea.
                             p.rawTags.resize(p.tags.size());
                             for (const RawTag &tag : parseRawTags(c.param("tags")))
                                 if (std::find(p.tags.begin(), p.tags.end(), tag.clean) == p.tags.end()) {
                                     // Only a tag the photo lacks gets here; one it already has
                                     // keeps its earlier spelling.
                                     p.tags.push_back(tag.clean);
                                     p.rawTags.push_back(tag.raw);
                                 }
                             return std::string();
                         });
                     }));
    server.setMethod("flickr.photos.setTags", setter({"photo_id", "tags"}, [editPhoto](const MethodCall &c) {
                         return editPhoto(c, [&](PhotoLibrary &, LibraryPhoto &p) {
                             p.tags.clear();
                             p.rawTags.clear();
                             // No search for duplicates is needed, unlike in addTags: the lists
                             // start empty and parseRawTags returns each clean form once.
                             for (const RawTag &tag : parseRawTags(c.param("tags"))) {
                                 p.tags.push_back(tag.clean);
                                 p.rawTags.push_back(tag.raw);
                             }
                             return std::string();
                         });
                     }));
    server.setMethod("flickr.photos.setMeta", setter({"photo_id", "title", "description"},
                                                     [editPhoto](const MethodCall &c) {
                                                         return editPhoto(c, [&](PhotoLibrary &, LibraryPhoto &p) {
                                                             // Both texts are replaced together; there is no way
                                                             // here to change one and keep the other.
                                                             p.title = c.param("title");
                                                             p.description = c.param("description");
                                                             return std::string();
                                                         });
                                                     }));
    server.setMethod("flickr.photos.setSafetyLevel", setter({"photo_id"}, [editPhoto](const MethodCall &c) {
                         return editPhoto(c, [&](PhotoLibrary &, LibraryPhoto &p) {
                             // Only photo_id is required, so each setting is touched only if the
                             // call gives it a value. For hidden, 1 hides the photo and any other
                             // non-empty value shows it.
                             if (!c.param("safety_level").empty())
                                 p.safetyLevel = c.intParam("safety_level", p.safetyLevel);
                             if (!c.param("hidden").empty())
                                 p.hidden = c.param("hidden") == "1";
                             return std::string();
                         });
                     }));
    server.setMethod("flickr.photos.setContentType",
                     setter({"photo_id", "content_type"}, [editPhoto](const MethodCall &c) {
                         return editPhoto(c, [&](PhotoLibrary &, LibraryPhoto &p) {
                             p.contentType = c.intParam("content_type", p.contentType);
                             return std::string();
                         });
                     }));
    server.setMethod("flickr.photos.licenses.setLicense",
                     setter({"photo_id", "license_id"}, [editPhoto](const MethodCall &c) {
                         return editPhoto(c, [&](PhotoLibrary &, LibraryPhoto &p) {
                             p.license = c.intParam("license_id", 0);
                             return std::string();
                         });
                     }));
    server.setMethod("flickr.photos.setPerms",
                     setter({"photo_id", "is_public", "is_friend", "is_family"}, [editPhoto](const MethodCall &c) {
                         return editPhoto(c, [&](PhotoLibrary &library, LibraryPhoto &p) {
                             const bool isPublic = c.param("is_public") == "1";
                             // Must be worked out before isPublic is overwritten, or the two would
                             // always be equal. A change of the friend or family flag alone does
                             // not count: it keeps the secrets and gets the short reply.
                             const bool visibilityChanged = isPublic != p.isPublic;
                             p.isPublic = isPublic;
                             p.isFriend = c.param("is_friend") == "1";
                             p.isFamily = c.param("is_family") == "1";
                             if (!visibilityChanged)
                                 return "<photoid>" + p.id + "</photoid>\n";
                             // A photo that changes between public and private gets new secrets.
                             p.secret = hexSecret(library.takeNumber(kDetailSeries, kFirstDetail));
                             // Takes a second number from the series, because hexSecret would turn
                             // one number into the same secret twice.
                             p.originalSecret = hexSecret(library.takeNumber(kDetailSeries, kFirstDetail));
                             return "<photoid secret=\"" + p.secret + "\" originalsecret=\"" + p.originalSecret +
                                    "\">" + p.id + "</photoid>\n";
                         });
                     }));
}

} // namespace fakeflickr
