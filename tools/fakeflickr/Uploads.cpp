/*
 * Turns a streamed multipart body into an accepted upload with a ticket, and later into a photo at
 * the front of the library. An upload passes through the reader, the signature check and the
 * optional renaming of its file; then it is listed under the store's lock. Its ticket completes at
 * once or after a number of checks, and completion hands the photo to the library directly or
 * through a thread that waits out the index delay. One mutex guards the lists, counters and ticket
 * states; it is not recursive, so library edits and callbacks run after it is released. Each
 * change is counted under that lock before the change listener is called.
 */
#include "tools/fakeflickr/Uploads.h"

#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include "platform/foundation/Files.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace fakeflickr {
namespace {

constexpr size_t kMaxHeaders = 16 * 1024;  // one part's header lines
constexpr size_t kMaxField = 1024 * 1024;  // one text field
constexpr size_t kMaxFields = 100;

// The value of `name=` in a header such as Content-Disposition or
// Content-Type, quotes removed; "" when absent.
std::string attributeOf(const std::string &header, const std::string &name)
{
    // Only the search uses the lower-case copy; the value is cut from the original header, because
    // a boundary or a file name must keep its case.
    const std::string h = lower(header);
    const std::string key = lower(name) + "=";
    for (size_t pos = h.find(key); pos != std::string::npos; pos = h.find(key, pos + 1)) {
        // A match counts only at the start of the header or after a separator. Looking for "name="
        // in `form-data; filename="a.jpg"; name="photo"`, the first hit lies inside "filename=",
        // after an "e", and is skipped; the second follows a space and gives "photo".
        if (pos > 0 && h[pos - 1] != ';' && h[pos - 1] != ' ' && h[pos - 1] != '\t')
            continue;
        const size_t start = pos + key.size();
        if (start < header.size() && header[start] == '"') {
            // Quoted values may contain ";". When the closing quote is absent, the rest of the
            // header is the value.
            const size_t end = header.find('"', start + 1);
            return header.substr(start + 1, (end == std::string::npos ? header.size() : end) - start - 1);
        }
        const size_t end = header.find(';', start);
        std::string v = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
            v.pop_back();
        return v;
    }
    return {};
}

// Strips spaces and tabs only, at both ends; text of nothing else becomes "".
std::string trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// What the service tells of an original from its first bytes: its pixel size
// and format as its header gives them, and the date taken of its EXIF.
void readPictureFacts(const std::string &head, UploadedFile &file)
{
    // The array refers to the bytes of `head` without copying them, so `head` must outlive the
    // reader and stay unchanged here.
    QByteArray bytes = QByteArray::fromRawData(head.data(), qsizetype(head.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // Without a readable size the format, the dimensions and the date taken all keep their
    // defaults, and the EXIF is not tried.
    if (!size.isValid())
        return;
    file.width = size.width();
    file.height = size.height();
    const QByteArray format = reader.format().toLower();
    file.format = format == "jpeg" ? std::string("jpg") : format.toStdString();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(head.data()), head.size());
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();
        const auto original = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (original == exif.end())
            return;
        std::string taken = original->toString(); // "yyyy:MM:dd HH:mm:ss"
        // Only the colons of the date part change: "2024:05:01 12:30:00" becomes "2024-05-01
        // 12:30:00". Text of another length or shape is ignored and `taken` stays "".
        if (taken.size() == 19 && taken[4] == ':' && taken[7] == ':') {
            taken[4] = taken[7] = '-';
            file.taken = taken;
        }
    } catch (const std::exception &) {
        // No EXIF that reads: the service takes the upload's date.
    }
}

// The name an upload's bytes are kept under: the photo's identifier and the
// extension of the sender's file name, when it has a plain one.
std::string pictureFileName(const std::string &photoID, const std::string &fileName)
{
    // Only what follows the last dot counts: for photo 52000000001, "IMG.JPG" gives
    // "52000000001.jpg" and "a.tar.gz" gives "52000000001.gz". An extension that is empty, longer
    // than five characters or not purely alphanumeric is dropped, so no "/" from the sender can
    // get into the stored name.
    const size_t dot = fileName.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : lower(fileName.substr(dot + 1));
    const bool plain = !extension.empty() && extension.size() <= 5
                       && std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c); });
    return plain ? photoID + "." + extension : photoID;
}

// The bytes of one upload on their way into the pictures folder: a temporary
// file, locked while it is written (so that a sweep at the next start takes
// only what a killed run left), renamed once the upload is taken.
class PictureFile {
public:
    explicit PictureFile(const std::string &folder)
        : m_folder(folder)
    {
        std::string name = folder + "/.upload.XXXXXX";
        // mkostemp writes the name it chose over the X's in `name`, so the string must be copied
        // to m_temporary only after the call.
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0)
            m_temporary = name;
    }
    ~PictureFile()
    {
        // Whatever was not renamed is removed, which is how an upload refused half-way leaves no
        // file behind. The unlink comes before the close because closing gives up the lock.
        if (!m_temporary.empty())
            ::unlink(m_temporary.c_str());
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;

    bool isOpen() const { return !m_temporary.empty(); }
    // Fails when no temporary file could be made; as the reader's sink, that failure ends the
    // reading, and the upload is answered with error 3.
    bool write(const char *data, size_t size) { return isOpen() && platform::files::writeAll(m_fd, data, qint64(size)); }
    // Keeps the bytes written as `name` in the folder; false when they could not be.
    bool keepAs(const std::string &name)
    {
        // The order matters: the bytes reach the disk before the file gets its final name, and the
        // folder is synced afterwards so that the new name itself survives a crash. A rename
        // replaces a file that already has that name.
        if (!isOpen() || ::fsync(m_fd) != 0 || std::rename(m_temporary.c_str(), (m_folder + "/" + name).c_str()) != 0
            || !platform::files::syncFolder(QString::fromStdString(m_folder)))
            return false;
        // The temporary name no longer exists, and clearing it keeps the destructor from unlinking
        // anything. From here isOpen is false and further writes fail.
        m_temporary.clear();
        return true;
    }

private:
    std::string m_folder;
    // Empty when there is no temporary file to write to or remove: it was not made, or it has been
    // renamed.
    std::string m_temporary;
    int m_fd = -1;
};

// Holds the accepted uploads and moves each ticket through its stages: counting down checks,
// completed (in `joined`), then taken by the library (in `inLibrary`). The two sets differ exactly
// while a photo is held back or is just being added. Request threads and the indexer thread share
// this state through `mutex`.
class UploadStore : public Uploads {
public:
    UploadStore(std::shared_ptr<PhotoLibrary> lib, UploadListener l)
        : library(std::move(lib))
        , listener(std::move(l))
    {
    }
    ~UploadStore() override
    {
        {
            // Set under the lock so that the indexer cannot test `stopping`, miss the notification
            // and then sleep for good. Uploads still held at this point are not added to the
            // library.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (indexer.joinable())
            indexer.join();
    }

    // Takes the lock itself, despite its name: calling it with `mutex` held would deadlock. The
    // caller gets a copy that later uploads do not alter.
    std::vector<UploadedFile> filesLocked() const override
    {
        std::lock_guard lock(mutex);
        return files;
    }
    void setChecks(int count) override
    {
        std::lock_guard lock(mutex);
        // Copied to a ticket when its upload is accepted, so tickets given earlier keep the count
        // they have. A negative count is taken as 0.
        checksBeforeComplete = std::max(0, count);
    }
    void setFate(const std::string &ticket, TicketFate fate) override
    {
        std::lock_guard lock(mutex);
        // Done is not stored as a fate: it sets the countdown to zero, and the photo joins through
        // the usual completion in checkTickets, not here.
        if (fate == TicketFate::Done)
            checksLeft[ticket] = 0;
        else
            fates[ticket] = fate;
    }

    void setDelay(int milliseconds) override
    {
        std::lock_guard lock(mutex);
        // Read at the moment an upload completes; uploads already held keep the due time they were
        // given.
        indexDelayMs = milliseconds;
    }
    void flushIndex() override
    {
        std::vector<Held> due;
        {
            std::lock_guard lock(mutex);
            // Swapping the list out under the lock means each held upload is taken by either this
            // call or the indexer thread, not by both. Adding must wait until the lock is
            // released, since addToLibrary takes it again.
            due.swap(held);
            if (!due.empty())
                ++generations;
        }
        for (const Held &h : due)
            addToLibrary(h.file);
        if (!due.empty())
            noteChange();
    }

    Record record() const override
    {
        std::lock_guard lock(mutex);
        Record r;
        r.files = files;
        // Tickets with nothing left to wait for are omitted; restore gives every listed file a
        // zero before it applies these counts.
        for (const auto &[ticket, left] : checksLeft)
            if (left > 0)
                r.checksLeft.emplace_back(ticket, left);
        r.joined.assign(inLibrary.begin(), inLibrary.end());
        // Walking `files` rather than the sets puts the held tickets in the order of the upload
        // list.
        for (const UploadedFile &f : files)
            if (joined.count(f.ticket) && !inLibrary.count(f.ticket))
                r.held.push_back(f.ticket);
        r.counter = counter;
        return r;
    }
    void restore(const Record &r) override
    {
        std::vector<UploadedFile> waiting;
        {
            std::lock_guard lock(mutex);
            files = r.files;
            checksLeft.clear();
            for (const UploadedFile &f : files)
                checksLeft[f.ticket] = 0;
            for (const auto &[ticket, left] : r.checksLeft)
                checksLeft[ticket] = left;
            inLibrary = std::set<std::string>(r.joined.begin(), r.joined.end());
            // Held tickets count as joined too, so a later check reports their photo without
            // adding it a second time.
            joined = inLibrary;
            joined.insert(r.held.begin(), r.held.end());
            // Numbering goes on from the earlier run, which keeps new tickets and photo
            // identifiers distinct from the restored ones.
            counter = r.counter;
            held.clear();
            for (const UploadedFile &f : files)
                if (joined.count(f.ticket) && !inLibrary.count(f.ticket))
                    waiting.push_back(f);
        }
        // A photo may have joined the library just after the record was taken.
        for (const UploadedFile &f : waiting) {
            // A photo the library already has is only marked, as adding it again would show it
            // twice. This runs outside the lock because both branches take it.
            if (!library || library->photoCopy(f.photoID))
                markInLibrary(f.ticket);
            else
                addToLibrary(f);
        }
    }
    // Atomic, so it can be read without the lock, also from inside the change listener.
    long long generation() const override { return generations.load(); }
    void setChangeListener(std::function<void()> listener) override { changed = std::move(listener); }
    // Stored without the lock while request threads read it, hence the rule that it is set before
    // the server starts; the same holds for the change listener.
    void keepPicturesIn(const std::string &folder) override { picturesFolder = folder; }
    std::optional<KeptFile> keptFile(const std::string &photoID) const override
    {
        if (picturesFolder.empty())
            return std::nullopt;
        std::lock_guard lock(mutex);
        for (const UploadedFile &f : files)
            if (f.photoID == photoID) {
                const std::string path = f.keptIn(picturesFolder);
                return path.empty() ? std::nullopt : std::optional<KeptFile>(KeptFile{path, f.contentType});
            }
        return std::nullopt;
    }

    // Reads the whole form first and decides afterwards, because the signature covers text fields
    // that may come anywhere in the body. Photo bytes may therefore already be in the temporary
    // file when the caller is refused; leaving the method destroys `picture`, which deletes that
    // file.
    Reply upload(const LoggedRequest &request, const Server::BodyReader &body, Server &server)
    {
        const std::string boundary = attributeOf(request.header("Content-Type"), "boundary");
        if (lower(request.header("Content-Type")).rfind("multipart/form-data", 0) != 0 || boundary.empty()) {
            // The body is read and dropped before the refusal is sent.
            body([](const char *, size_t) { return true; });
            return fail(3, "General upload failure");
        }
        MultipartReader reader(boundary);
        std::optional<PictureFile> picture;
        if (!picturesFolder.empty()) {
            picture.emplace(picturesFolder);
            reader.fileSink = [&picture](const char *data, size_t n) { return picture->write(data, n); };
        }
        const bool whole = body([&](const char *data, size_t n) { return reader.feed(data, n); });
        // A body that ends before its closing delimiter is refused like a malformed one, so a
        // connection cut half-way makes no photo.
        if (!whole || !reader.finished())
            return fail(3, "General upload failure");

        // Signed: the query's parameters and the text fields, not the photo.
        ParamList signedParams = parseFormEncoded(request.query);
        signedParams.insert(signedParams.end(), reader.fields.begin(), reader.fields.end());
        Server::Caller caller;
        if (auto refusal = server.authenticate(request, signedParams, caller))
            return *refusal;
        // "delete" permission includes "write", so either one is enough; a request without a token
        // is refused even if it is otherwise signed.
        if (caller.tokenKey.empty() || (caller.perms != "write" && caller.perms != "delete"))
            return fail(99, "Insufficient permissions. Method requires write privileges; " +
                                (caller.perms.empty() ? std::string("none") : caller.perms) + " granted.");
        if (!reader.hasFile)
            return fail(2, "No photo specified");
        if (reader.fileLength == 0)
            return fail(4, "Filesize was zero");

        UploadedFile file;
        file.owner = caller.nsid;
        file.fields = reader.fields;
        file.fileName = reader.fileName;
        file.contentType = reader.fileContentType;
        file.length = reader.fileLength;
        file.sha1 = reader.fileSha1();
        file.uploaded = static_cast<long long>(std::time(nullptr));
        // A movie keeps zero width and height and an empty format, for which addToLibrary puts in
        // its defaults.
        if (file.contentType.rfind("video/", 0) != 0)
            readPictureFacts(reader.fileHead, file);
        long long number = 0;
        {
            std::lock_guard lock(mutex);
            // Drawn under the lock so that two uploads at once cannot share a number. If keeping
            // the file fails below, the number is simply left unused.
            number = ++counter;
        }
        // Both identifiers come from the one number: the first upload gets ticket "72157001-10"
        // (72157000 + 1, and 1 * 7 + 3) and photo "52000000001".
        file.ticket = std::to_string(72157000 + number) + "-" + std::to_string(number * 7 + 3);
        file.photoID = std::to_string(52000000000LL + number);
        if (picture) {
            // Kept before the upload is: a restart finds no photo without its bytes.
            file.storedAs = pictureFileName(file.photoID, file.fileName);
            if (!picture->keepAs(file.storedAs))
                return fail(3, "General upload failure");
        }
        bool complete = false;
        {
            std::lock_guard lock(mutex);
            files.push_back(file);
            checksLeft[file.ticket] = checksBeforeComplete;
            // With no checks to wait for, the ticket completes right here. Entering it in `joined`
            // under the same lock that lists the file prevents a check arriving at once from
            // adding the photo again.
            complete = checksBeforeComplete == 0 && joined.insert(file.ticket).second;
            ++generations;
        }
        if (complete)
            join(file);
        noteChange();
        if (listener)
            listener(file);
        Reply reply;
        reply.body = rspOk("<ticketid>" + file.ticket + "</ticketid>\n");
        return reply;
    }

    // Answers each listed ticket in order and collects the photos that complete on this call. They
    // join the library after the lock is released but before the reply is returned.
    Reply checkTickets(const MethodCall &call)
    {
        std::string inner = "<uploader>\n";
        std::string list = call.param("tickets");
        size_t start = 0;
        std::vector<UploadedFile> completed;
        bool changedHere = false;
        std::unique_lock lock(mutex);
        // The bound is inclusive and a missing comma counts as the end of the list. For "a,b" the
        // starts are 0 and 2, then 4, which is past the size of 3. An empty list makes one pass
        // that skips its empty item.
        while (start <= list.size()) {
            const size_t comma = std::min(list.find(',', start), list.size());
            const std::string ticket = trimmed(list.substr(start, comma - start));
            start = comma + 1;
            if (ticket.empty())
                continue;
            const auto it = std::find_if(files.begin(), files.end(),
                                         [&](const UploadedFile &f) { return f.ticket == ticket; });
            const auto fate = fates.find(ticket);
            // Another user's ticket gets the same answer as an unknown one, so the reply does not
            // tell that it exists.
            if (it == files.end() || it->owner != call.nsid
                || (fate != fates.end() && fate->second == TicketFate::Forgotten)) {
                inner += "<ticket id=\"" + xmlEscape(ticket) + "\" invalid=\"1\" />\n";
                continue;
            }
            if (fate != fates.end() && fate->second == TicketFate::Failed) {
                inner += "<ticket id=\"" + xmlEscape(ticket) + "\" complete=\"2\" />\n";
                continue;
            }
            // With a count of 2 the first two checks answer "0" and the third reports the photo. A
            // ticket named twice in one list is counted down twice.
            int &left = checksLeft[ticket];
            if (left > 0) {
                --left;
                changedHere = true;
                inner += "<ticket id=\"" + xmlEscape(ticket) + "\" complete=\"0\" />\n";
                continue;
            }
            // The insertion succeeds only the first time, so repeated checks keep reporting the
            // photo while it joins the library once.
            if (joined.insert(ticket).second) {
                completed.push_back(*it);
                changedHere = true;
            }
            inner += "<ticket id=\"" + xmlEscape(ticket) + "\" complete=\"1\" photoid=\"" + it->photoID +
                     "\" imported=\"" + std::to_string(it->uploaded) + "\" />\n";
        }
        if (changedHere)
            ++generations;
        // join and the change listener must run without the lock; join takes it itself.
        lock.unlock();
        for (const UploadedFile &file : completed)
            join(file);
        if (changedHere)
            noteChange();
        inner += "</uploader>\n";
        Reply r;
        r.body = rspOk(inner);
        return r;
    }

private:
    struct Held {
        // When the indexer may add the photo; not looked at when `untilAsked` is set.
        std::chrono::steady_clock::time_point due;
        bool untilAsked = false; // held until indexNow
        UploadedFile file;
    };

    // The completed upload's photo joins the library, now or once its delay has passed.
    void join(const UploadedFile &file)
    {
        {
            std::lock_guard lock(mutex);
            // Zero means no holding at all. A positive delay sets the due time, and a negative one
            // marks the upload as waiting for flushIndex.
            if (indexDelayMs != 0) {
                held.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, indexDelayMs)),
                                indexDelayMs < 0, file});
                ++generations;
                // The thread starts with the first held upload, and the test under the lock keeps
                // it to a single one. It runs until the destructor stops it.
                if (!indexer.joinable())
                    indexer = std::thread([this] { indexWhenDue(); });
                // The indexer may be sleeping towards a later due time, or with none at all, and
                // has to choose its next one again.
                wake.notify_all();
                return;
            }
        }
        addToLibrary(file);
    }

    // Sleeps until the earliest due time, takes out what is due and adds it with the lock
    // released. It holds the lock at all other times except while waiting.
    void indexWhenDue()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            std::optional<std::chrono::steady_clock::time_point> next;
            for (const Held &h : held)
                if (!h.untilAsked && (!next || h.due < *next))
                    next = h.due;
            if (!next) {
                wake.wait(lock);
                continue;
            }
            // Any wake-up before the deadline goes back to the top, where `stopping` is tested and
            // the earliest due time is worked out anew, since a nearer one may have been added.
            if (wake.wait_until(lock, *next) != std::cv_status::timeout)
                continue;
            std::vector<Held> due;
            const auto now = std::chrono::steady_clock::now();
            for (auto it = held.begin(); it != held.end();) {
                if (!it->untilAsked && it->due <= now) {
                    due.push_back(*it);
                    it = held.erase(it);
                } else {
                    ++it;
                }
            }
            // flushIndex may have emptied the list while this thread was getting the lock back.
            if (due.empty())
                continue;
            ++generations;
            lock.unlock();
            for (const Held &h : due)
                addToLibrary(h.file);
            noteChange();
            lock.lock();
        }
    }

    // Adds the uploaded photo to the front of the library (newest first).
    void addToLibrary(const UploadedFile &file)
    {
        if (!library) {
            markInLibrary(file.ticket);
            return;
        }
        LibraryPhoto p;
        p.id = file.photoID;
        p.owner = file.owner;
        p.ownerName = file.owner;
        // Both secrets derive from the digest with a different letter appended, so they differ
        // from each other as a rule and equal bytes give equal secrets within a run.
        p.secret = hexText(std::hash<std::string>()(file.sha1 + "s"));
        p.originalSecret = hexText(std::hash<std::string>()(file.sha1 + "o"));
        // Derived from the length, within 1000 to 9999 for the server and 1 to 9 for the farm:
        // 10000 bytes give server 2000 and farm 2.
        p.server = std::to_string(1000 + file.length % 9000);
        p.farm = 1 + int(file.length % 9);
        p.title = file.field("title");
        p.description = file.field("description");
        p.tags = parseTags(file.field("tags"));
        // Without the field the photo keeps LibraryPhoto's own default; an absent friend or family
        // field means false.
        if (file.hasField("is_public"))
            p.isPublic = file.field("is_public") == "1";
        p.isFriend = file.field("is_friend") == "1";
        p.isFamily = file.field("is_family") == "1";
        p.dateUpload = file.uploaded;
        char taken[32];
        const std::time_t when = std::time_t(file.uploaded);
        std::tm parts{};
        // The upload time is written out in UTC, and used as the date taken only when the EXIF
        // gave none.
        gmtime_r(&when, &parts);
        std::strftime(taken, sizeof taken, "%Y-%m-%d %H:%M:%S", &parts);
        p.dateTaken = file.taken.empty() ? std::string(taken) : file.taken;
        p.media = file.contentType.rfind("video/", 0) == 0 ? "video" : "photo";
        p.width = file.width > 0 ? file.width : 1024;
        p.height = file.height > 0 ? file.height : 768;
        if (!file.format.empty())
            p.originalFormat = file.format;
        library->edit([&](PhotoLibrary &lib) {
            // The owner's identifier stays as the name when no user of the library has it.
            for (const LibraryUser &u : lib.users())
                if (u.nsid == p.owner)
                    p.ownerName = u.username;
            lib.photos().insert(lib.photos().begin(), p);
        });
        markInLibrary(file.ticket);
    }

    void markInLibrary(const std::string &ticket)
    {
        std::lock_guard lock(mutex);
        inLibrary.insert(ticket);
    }

    // Tells the listener of a change of the record (counted before, under the lock).
    void noteChange()
    {
        if (changed)
            changed();
    }

    static std::string hexText(size_t value)
    {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "%016zx", value);
        // Keeps the first ten of the sixteen zero-padded digits, that is, the high ones.
        return std::string(buffer).substr(0, 10);
    }

    std::shared_ptr<PhotoLibrary> library;
    UploadListener listener;
    std::set<std::string> joined;    // tickets whose photos are in the library, or wait to be
    std::set<std::string> inLibrary; // of those, the ones the library has taken
    mutable std::mutex mutex;
    std::vector<UploadedFile> files;
    // Checks still to be answered "not yet", by ticket; a zero or missing entry means the next
    // check may complete it.
    std::map<std::string, int> checksLeft;
    // Only Failed and Forgotten are kept here; checkTickets consults them before the countdown.
    std::map<std::string, TicketFate> fates;
    int checksBeforeComplete = 0;
    long long counter = 0;
    int indexDelayMs = 0;
    std::vector<Held> held; // completed, not in the library yet
    bool stopping = false;
    std::condition_variable wake;
    std::thread indexer;
    std::string picturesFolder;        // "" when the bytes are not kept
    std::function<void()> changed;
    std::atomic<long long> generations{0};
};

} // namespace

// The first field of that name wins when the form repeats it. An empty value and an absent field
// look alike here; hasField tells them apart.
std::string UploadedFile::field(const std::string &name) const
{
    for (const auto &[n, v] : fields)
        if (n == name)
            return v;
    return {};
}

bool UploadedFile::hasField(const std::string &name) const
{
    return std::any_of(fields.begin(), fields.end(), [&](const auto &p) { return p.first == name; });
}

// Refusing a leading dot covers ".." as well as the names of temporary files. The path is only put
// together; whether the file exists is not checked.
std::string UploadedFile::keptIn(const std::string &folder) const
{
    // Its name is the service's own (pictureFileName), but it is read back
    // from the library's state file: nothing that leaves the folder.
    if (folder.empty() || storedAs.empty() || storedAs[0] == '.' || storedAs.find('/') != std::string::npos)
        return {};
    return folder + "/" + storedAs;
}

std::vector<UploadedFile> Uploads::files() const
{
    return filesLocked();
}

std::optional<UploadedFile> Uploads::byTicket(const std::string &ticket) const
{
    for (UploadedFile &f : filesLocked())
        if (f.ticket == ticket)
            return f;
    return std::nullopt;
}

void Uploads::setChecksBeforeComplete(int count)
{
    setChecks(count);
}

void Uploads::failTicket(const std::string &ticket)
{
    setFate(ticket, TicketFate::Failed);
}

void Uploads::forgetTicket(const std::string &ticket)
{
    setFate(ticket, TicketFate::Forgotten);
}

void Uploads::finishTicket(const std::string &ticket)
{
    setFate(ticket, TicketFate::Done);
}

void Uploads::setIndexDelay(int milliseconds)
{
    setDelay(milliseconds);
}

void Uploads::indexNow()
{
    flushIndex();
}

// Without a library the tickets run through the same stages, but completion only marks them and
// adds no photo.
std::shared_ptr<Uploads> installUploads(Server &server, UploadListener listener)
{
    return installUploads(server, nullptr, std::move(listener));
}

std::shared_ptr<Uploads> installUploads(Server &server, std::shared_ptr<PhotoLibrary> library, UploadListener listener)
{
    auto store = std::make_shared<UploadStore>(std::move(library), std::move(listener));
    // Both handlers hold the store by shared pointer, so it lives as long as the server keeps
    // them, even if the caller drops the returned one.
    server.setStreamingPathHandler("/services/upload/",
                                   [store](const LoggedRequest &r, const Server::BodyReader &body, Server &s) {
                                       return store->upload(r, body, s);
                                   });
    MethodSpec check;
    check.handler = [store](const MethodCall &call) { return store->checkTickets(call); };
    check.needsPerms = "read";
    check.required = {"tickets"};
    server.setMethod("flickr.photos.upload.checkTickets", std::move(check));
    return store;
}

// ---- the multipart reader -----------------------------------------------------

MultipartReader::MultipartReader(std::string boundary)
    : m_delimiter("\r\n--" + boundary)
    , m_buffer("\r\n") // so that the first delimiter reads like every other one
    , m_hash(std::make_shared<QCryptographicHash>(QCryptographicHash::Sha1))
{
}

std::string MultipartReader::fileSha1() const
{
    // m_hash is declared as a pointer to void, so it has to be cast back to the type the
    // constructor made.
    return static_cast<QCryptographicHash *>(m_hash.get())->result().toHex().toStdString();
}

// Pieces may be cut anywhere: each is appended to what the last call left over, and process uses
// up as much as it can decide on.
bool MultipartReader::feed(const char *data, size_t size)
{
    if (m_state == State::Failed)
        return false;
    if (m_state == State::Done)
        return true; // the epilogue is ignored
    m_buffer.append(data, size);
    process();
    return m_state != State::Failed;
}

void MultipartReader::emit(const char *data, size_t size)
{
    if (m_inFile) {
        // The sink comes first, so a piece it refuses is not counted, hashed or added to the head.
        if (fileSink && !fileSink(data, size)) {
            m_state = State::Failed;
            return;
        }
        // Takes just what still fits: with 1048570 bytes in the head and a piece of 100, six are
        // added. Length and digest go on over the whole part.
        if (fileHead.size() < kHeadBytes)
            fileHead.append(data, std::min(size, kHeadBytes - fileHead.size()));
        fileLength += size;
        static_cast<QCryptographicHash *>(m_hash.get())->addData(QByteArrayView(data, qsizetype(size)));
        return;
    }
    // The limit applies to the value gathered over all pieces, so sending a field in small cuts
    // does not get past it.
    if (m_value.size() + size > kMaxField) {
        m_state = State::Failed;
        return;
    }
    m_value.append(data, size);
}

void MultipartReader::endPart()
{
    // A photo part leaves no entry in `fields`, which keeps it out of the signed parameters. The
    // 101st text field fails the body.
    if (!m_inFile) {
        if (fields.size() >= kMaxFields) {
            m_state = State::Failed;
            return;
        }
        fields.emplace_back(m_name, m_value);
    }
    m_inFile = false;
    m_name.clear();
    m_value.clear();
}

// Runs the state machine over the buffer. Each state either consumes input and passes on to the
// next, or returns to wait for more bytes, leaving the buffer so that the next call can resume.
void MultipartReader::process()
{
    for (;;) {
        switch (m_state) {
        case State::Preamble: {
            const size_t at = m_buffer.find(m_delimiter);
            if (at == std::string::npos) {
                // Keep only what may begin the delimiter.
                if (m_buffer.size() >= m_delimiter.size())
                    m_buffer.erase(0, m_buffer.size() - (m_delimiter.size() - 1));
                return;
            }
            m_buffer.erase(0, at + m_delimiter.size());
            m_state = State::AfterDelimiter;
            break;
        }
        case State::AfterDelimiter:
            // Two bytes decide: "--" closes the form, a line break opens the next part, and
            // anything else is malformed. With fewer than two, nothing can be said yet.
            if (m_buffer.size() < 2)
                return;
            if (m_buffer.compare(0, 2, "--") == 0) {
                m_state = State::Done;
                m_buffer.clear();
                return;
            }
            if (m_buffer.compare(0, 2, "\r\n") != 0) {
                m_state = State::Failed;
                return;
            }
            m_buffer.erase(0, 2);
            m_state = State::Headers;
            break;
        case State::Headers: {
            const size_t end = m_buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                // Bounds the buffer while the blank line has not come; without it, endless header
                // lines would pile up in memory.
                if (m_buffer.size() > kMaxHeaders)
                    m_state = State::Failed;
                return;
            }
            std::string disposition, type;
            size_t pos = 0;
            while (pos < end) {
                size_t eol = m_buffer.find("\r\n", pos);
                if (eol == std::string::npos || eol > end)
                    eol = end;
                const std::string line = m_buffer.substr(pos, eol - pos);
                pos = eol + 2;
                const size_t colon = line.find(':');
                if (colon == std::string::npos)
                    continue;
                const std::string name = lower(trimmed(line.substr(0, colon)));
                if (name == "content-disposition")
                    disposition = trimmed(line.substr(colon + 1));
                else if (name == "content-type")
                    type = trimmed(line.substr(colon + 1));
            }
            // Drops the headers and the blank line, so the content starts at the front of the
            // buffer. In an empty part the delimiter then stands at position 0.
            m_buffer.erase(0, end + 4);
            m_name = attributeOf(disposition, "name");
            // A part with a file name counts as the photo whatever its field name, and one named
            // "photo" does so even without a file name.
            m_inFile = m_name == "photo" || lower(disposition).find("filename=") != std::string::npos;
            if (m_inFile) {
                if (hasFile) { // one photo only
                    m_state = State::Failed;
                    return;
                }
                hasFile = true;
                fileName = attributeOf(disposition, "filename");
                fileContentType = type;
            }
            m_state = State::Body;
            break;
        }
        case State::Body: {
            const size_t at = m_buffer.find(m_delimiter);
            if (at == std::string::npos) {
                // Everything but a possible start of the delimiter is content.
                if (m_buffer.size() >= m_delimiter.size()) {
                    // Holds back one byte less than the delimiter's length. With the delimiter
                    // "\r\n--X" (5 bytes) and "abc\r\n--" in the buffer (7 bytes), "abc" is passed
                    // on and the last 4 bytes stay, in case the next piece begins with "X".
                    const size_t n = m_buffer.size() - (m_delimiter.size() - 1);
                    emit(m_buffer.data(), n);
                    m_buffer.erase(0, n);
                }
                return;
            }
            emit(m_buffer.data(), at);
            // emit and endPart report a failure only through m_state; without these tests the
            // assignment below would overwrite it and the reading would go on.
            if (m_state == State::Failed)
                return;
            m_buffer.erase(0, at + m_delimiter.size());
            endPart();
            if (m_state == State::Failed)
                return;
            m_state = State::AfterDelimiter;
            break;
        }
        case State::Done:
        case State::Failed:
            return;
        }
    }
}

} // namespace fakeflickr
