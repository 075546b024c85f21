#pragma once
// The fake service's upload endpoint and its tickets.
//
//   POST /services/upload/   a multipart/form-data body, read as a stream: the
//        text fields are kept, of the "photo" part its file name, content
//        type, length and SHA-1 digest; its bytes only in a folder given by
//        keepPicturesIn (the sample service's). Signed with OAuth
//        (HMAC-SHA1 or PLAINTEXT) over the OAuth fields and the text fields, as
//        the service signs uploads; the "photo" part is not signed. A token
//        with "write" permission is needed. Answers
//        "<ticketid>TICKET</ticketid>" and the photo then exists. The photo's
//        first megabyte is read for what the service tells of an original:
//        its pixel size, its format and the date taken of its EXIF.
//   flickr.photos.upload.checkTickets   "tickets" (comma-separated) to
//        <ticket id=".." complete="1" photoid=".." imported=".." />, or
//        invalid="1" for a ticket it never gave (or was told to forget),
//        complete="2" for one it was told to fail.
//
// Errors as the service gives them: 2 "No photo specified", 3 "General upload
// failure" (a body that is no well-formed form), 4 "Filesize was zero", and the
// OAuth refusals of the REST endpoint.
#include "tools/fakeflickr/OAuthCheck.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakeflickr {

class Server;
class PhotoLibrary;

struct UploadedFile {
    std::string ticket;
    std::string photoID;     // the photo it became
    std::string owner;       // the uploader's user identifier
    ParamList fields;        // the text fields, in body order
    std::string fileName;    // of the "photo" part, as its header gives it
    std::string contentType; // of the "photo" part
    unsigned long long length = 0; // bytes of the "photo" part
    std::string sha1;        // their digest, lower-case hexadecimal
    long long uploaded = 0;  // seconds since 1970
    // What the picture itself says (nothing for a movie or an unreadable file).
    int width = 0, height = 0;    // its pixel size, its orientation not applied
    std::string format;           // "jpg", "png", "gif", "tiff", ...; "" when not a picture
    std::string taken;            // its EXIF date taken "yyyy-MM-dd HH:mm:ss", "" without one
    std::string storedAs;         // the name of its bytes' file in the pictures folder ("" when not kept)

    std::string field(const std::string &name) const; // "" when absent
    bool hasField(const std::string &name) const;
    // The path of its kept bytes in the pictures folder `folder`; "" when
    // none were kept, or when storedAs is no plain name of a file in it.
    std::string keptIn(const std::string &folder) const;
};

class Uploads {
public:
    // Every accepted upload, in arrival order.
    std::vector<UploadedFile> files() const;
    std::optional<UploadedFile> byTicket(const std::string &ticket) const;
    // The next `count` checks of each ticket answer complete="0" (still being
    // worked on) before the photo is reported.
    void setChecksBeforeComplete(int count);
    // From now on the ticket's checks answer complete="2" (the service could
    // not take the file), or invalid="1" (it forgot the ticket).
    void failTicket(const std::string &ticket);
    void forgetTicket(const std::string &ticket);
    // The ticket's next check reports the photo, however many checks it
    // still had to wait.
    void finishTicket(const std::string &ticket);
    // As the service, which answers an upload before it has made the photo:
    // a completed upload joins the library (and its searches) only this
    // long after it came; a negative delay holds it until indexNow.
    void setIndexDelay(int milliseconds);
    // Every completed upload still held back joins the library now.
    void indexNow();

    // What the store holds that a restart must find: every accepted upload
    // and where its ticket stands.
    struct Record {
        std::vector<UploadedFile> files; // in arrival order
        std::vector<std::pair<std::string, int>> checksLeft; // tickets still answered "not yet", and how often
        std::vector<std::string> joined; // tickets whose photos joined the library (or wait to)
        std::vector<std::string> held;   // of those, the ones that have not joined it yet
        long long counter = 0;           // uploads taken so far, which number tickets and photos
    };
    virtual Record record() const = 0;
    // Takes a record of an earlier run in place of what the store holds; the
    // photos it held back join the library now. Before the server starts.
    virtual void restore(const Record &record) = 0;
    // Counts the changes of the record so far.
    virtual long long generation() const = 0;
    // Called after every change of the record, on the thread that made it,
    // outside the store's lock (empty: none). Set before the server starts.
    virtual void setChangeListener(std::function<void()> listener) = 0;
    // From now on the bytes of each accepted upload are kept in `folder` as a
    // file of their own (UploadedFile::storedAs): written as they arrive to a
    // temporary file ".upload.XXXXXX", renamed to the photo's identifier (and
    // the file name's extension) once the upload is taken. Before the server starts.
    virtual void keepPicturesIn(const std::string &folder) = 0;
    // The file that keeps the bytes of the upload that became the photo
    // `photoID`, and the content type they were sent with; nullopt when its
    // bytes were not kept (no folder was given, or the photo is no upload).
    struct KeptFile {
        std::string path;
        std::string contentType;
    };
    virtual std::optional<KeptFile> keptFile(const std::string &photoID) const = 0;

    virtual ~Uploads() = default;

protected:
    enum class TicketFate { Failed, Forgotten, Done };
    Uploads() = default;
    virtual std::vector<UploadedFile> filesLocked() const = 0;
    virtual void setChecks(int count) = 0;
    virtual void setFate(const std::string &ticket, TicketFate fate) = 0;
    virtual void setDelay(int milliseconds) = 0;
    virtual void flushIndex() = 0;
};

// Told of each accepted upload (on the connection's thread), for example to
// add the photo to a library.
using UploadListener = std::function<void(const UploadedFile &)>;

// Registers the endpoint and the ticket check with the server; the returned
// object stays valid while the caller keeps it (the server keeps its own too).
std::shared_ptr<Uploads> installUploads(Server &server, UploadListener listener = {});
// The same, and each uploaded photo joins its owner's photostream in `library`
// (newest first, with the title, description, tags and visibility of its
// fields) once its ticket is complete.
std::shared_ptr<Uploads> installUploads(Server &server, std::shared_ptr<PhotoLibrary> library,
                                        UploadListener listener = {});

// The multipart/form-data reader of the endpoint, fed in pieces. Public so
// that tests can check it on bodies cut anywhere.
class MultipartReader {
public:
    explicit MultipartReader(std::string boundary);
    // False once the body is malformed or a text field or part header is
    // unreasonably long; nothing more is read then.
    bool feed(const char *data, size_t size);
    // True when the closing delimiter was read.
    bool finished() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }

    ParamList fields;
    // Given the photo part's bytes as they come (empty: none); false stops
    // the reading as a malformed body does.
    std::function<bool(const char *, size_t)> fileSink;
    bool hasFile = false;
    std::string fileName, fileContentType;
    unsigned long long fileLength = 0;
    std::string fileSha1() const; // hex
    std::string fileHead; // the part's first bytes (kHeadBytes at most)
    static constexpr size_t kHeadBytes = 1024 * 1024;

private:
    enum class State { Preamble, AfterDelimiter, Headers, Body, Done, Failed };
    void process();
    void emit(const char *data, size_t size);
    void endPart();

    std::string m_delimiter; // "\r\n--" + boundary
    std::string m_buffer;
    State m_state = State::Preamble;
    bool m_inFile = false;
    std::string m_name;
    std::string m_value;
    std::shared_ptr<void> m_hash;
};

} // namespace fakeflickr
