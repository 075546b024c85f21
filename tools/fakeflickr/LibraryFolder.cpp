/*
 * Keeps a photo library and the record of its uploads as one JSON text in a hidden file of a
 * folder, so that a restart finds them again. Each record type lists its members once, in a
 * fields() template: a Writer passed through it puts them out as text, a Reader fills them from a
 * parsed object. open() restores the library or generates the demo one; keep() then ties in the
 * uploads and has changes call save(). save() gathers the text, the photo ids and the uploads'
 * record under one lock, writes the file and only then removes the pictures of deleted photos.
 */
#include "tools/fakeflickr/LibraryFolder.h"

#include "tools/fakeflickr/FakeFlickr.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/RegularFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace fakeflickr {
namespace {

// The leading dots matter: the server does not serve names that begin with ".", so neither the
// state nor the kept pictures can be fetched when this folder is also its library folder.
const char *const kStateFile = ".fakeflickr-library";
const char *const kPicturesFolder = ".fakeflickr-pictures";
// The state's shape; a file of another is not read.
constexpr int kFormat = 1;
// A state file larger than this is not read (the demo library takes about 1 MB).
constexpr qint64 kMaxStateBytes = qint64(512) << 20;

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// ---- values to and from JSON ----

// The state is written as text directly (it is written at every change;
// built through QJsonObject the demo library's took most of a second) and
// read back by QJsonDocument. Pairs and lists hold each other (a user's
// favourites: a name and a list of pairs).
template <typename First, typename Second>
void put(std::string &out, const std::pair<First, Second> &value);
// Declared ahead because the templates below call each other with nothing but standard types. For
// those, argument-dependent lookup searches only std, so an overload declared after the calling
// template would not be found.
template <typename Item>
void put(std::string &out, const std::vector<Item> &list);
template <typename First, typename Second>
bool read(const QJsonValue &value, std::pair<First, Second> &out);
template <typename Item>
bool read(const QJsonValue &value, std::vector<Item> &out);
// Ahead of Writer for the same reason: its call with a std::map would not find an overload
// declared later.
void put(std::string &out, const std::map<std::string, long long> &numbers);

// Words are kept as the users' bytes, which the service passes through
// whether or not they are UTF-8. Words in UTF-8 are a JSON string: quotes,
// backslashes and control characters escaped. Other bytes, which no JSON
// string holds, are an object of their Base64 form, {"bytes":"..."}, read
// back to the same bytes.
const QLatin1String kBytesKey("bytes");

void put(std::string &out, const std::string &text)
{
    // Quote, backslash and the 32 control characters, 34 in all. NUL is among them, so the set has
    // to be a std::string with its own length; a C string would end at it.
    static const std::string kEscaped = [] {
        std::string escaped = "\"\\";
        for (char c = 0; c < 0x20; ++c)
            escaped += c;
        return escaped;
    }();
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
    if (!bytes.isValidUtf8()) {
        out += "{\"";
        out += kBytesKey.data();
        out += "\":\"";
        // fromRawData() does not copy, which is fine here because the bytes belong to `text` and
        // are encoded before the statement ends.
        out += QByteArray::fromRawData(bytes.data(), bytes.size()).toBase64().toStdString();
        out += "\"}";
        return;
    }
    out += '"';
    size_t from = 0;
    for (size_t at; (at = text.find_first_of(kEscaped, from)) != std::string::npos; from = at + 1) {
        out.append(text, from, at - from);
        char escaped[8];
        // The characters found are all below 0x80, so the cast cannot turn a negative char into a
        // huge number. The escape is six characters, and with the closing NUL it takes 7 of the 8
        // bytes.
        std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(text[at]));
        out += escaped;
    }
    // When the last character was escaped, `from` equals the size, which append() accepts and adds
    // nothing for.
    out.append(text, from);
    out += '"';
}
// Chosen over the integer template below, which also fits bool, because a plain function wins over
// a template on an equal match. Through the template a flag would come out as 1, which read()
// refuses for a bool.
void put(std::string &out, bool value)
{
    out += value ? "true" : "false";
}
template <typename Number>
    requires std::is_integral_v<Number>
void put(std::string &out, Number value)
{
    out += std::to_string(value);
}
template <typename First, typename Second>
void put(std::string &out, const std::pair<First, Second> &value)
{
    out += '[';
    put(out, value.first);
    out += ',';
    put(out, value.second);
    out += ']';
}
template <typename Item>
void put(std::string &out, const std::vector<Item> &list)
{
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        put(out, list[i]);
    }
    out += ']';
}

bool read(const QJsonValue &value, std::string &out)
{
    if (value.isString()) {
        out = value.toString().toStdString();
        return true;
    }
    const QJsonObject object = value.toObject();
    // An object counts as text only in the exact form put() writes: "bytes" as its one member,
    // holding a string.
    if (!value.isObject() || object.size() != 1 || !object.value(kBytesKey).isString())
        return false;
    // Strict decoding: a stray character makes the value unreadable instead of being skipped,
    // which would yield other bytes than were saved.
    const auto decoded = QByteArray::fromBase64Encoding(object.value(kBytesKey).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    out = decoded.decoded.toStdString();
    return true;
}
bool read(const QJsonValue &value, bool &out)
{
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}
// A whole number within the type's range (and a double's exact integers).
template <typename Number>
    requires std::is_integral_v<Number>
bool read(const QJsonValue &value, Number &out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    constexpr double kExact = 9007199254740992.0; // 2^53
    // The largest 64-bit value becomes 2^63 as a double, one more than the type holds, so without
    // the cap at 2^53 the cast below could overflow. For a 32-bit int the type's own limits are
    // the narrower ones: 3000000000 is refused there and read into a long long.
    const double low = std::max(double(std::numeric_limits<Number>::min()), -kExact);
    const double high = std::min(double(std::numeric_limits<Number>::max()), kExact);
    // The floor comparison refuses fractions such as 1.5 instead of cutting them off.
    if (number != std::floor(number) || number < low || number > high)
        return false;
    out = Number(number);
    return true;
}
template <typename First, typename Second>
bool read(const QJsonValue &value, std::pair<First, Second> &out)
{
    // toArray() gives an empty array for any other value. The size is checked before the two
    // elements are used, so a longer or shorter list is refused too.
    const QJsonArray array = value.toArray();
    return value.isArray() && array.size() == 2 && read(array[0], out.first) && read(array[1], out.second);
}
template <typename Item>
bool read(const QJsonValue &value, std::vector<Item> &out)
{
    if (!value.isArray())
        return false;
    out.clear();
    for (const QJsonValue &element : value.toArray()) {
        Item item{};
        // One bad element fails the whole list. `out` then holds the elements before it, so a
        // caller must drop it on false.
        if (!read(element, item))
            return false;
        out.push_back(std::move(item));
    }
    return true;
}

// ---- the records' fields, by name ----

template <typename Visit>
void fields(LibraryUser &u, Visit &v)
{
    // These names are the keys in the state file, for writing and reading alike. A new member
    // needs just its line here, and older files then leave it at its default. Renaming a key makes
    // the value in older files be passed over without a fault.
    v("nsid", u.nsid);
    v("username", u.username);
    v("realName", u.realName);
}

template <typename Visit>
void fields(LibraryPhoto &p, Visit &v)
{
    v("id", p.id);
    v("owner", p.owner);
    v("ownerName", p.ownerName);
    v("secret", p.secret);
    v("originalSecret", p.originalSecret);
    v("server", p.server);
    v("farm", p.farm);
    v("title", p.title);
    v("description", p.description);
    v("isPublic", p.isPublic);
    v("isFriend", p.isFriend);
    v("isFamily", p.isFamily);
    v("license", p.license);
    v("dateUpload", p.dateUpload);
    v("dateTaken", p.dateTaken);
    v("views", p.views);
    v("tags", p.tags);
    v("rawTags", p.rawTags);
    v("media", p.media);
    v("latitude", p.latitude);
    v("longitude", p.longitude);
    v("accuracy", p.accuracy);
    v("width", p.width);
    v("height", p.height);
    v("originalFormat", p.originalFormat);
    v("canDownload", p.canDownload);
    v("safetyLevel", p.safetyLevel);
    v("hidden", p.hidden);
    v("contentType", p.contentType);
}

template <typename Visit>
void fields(LibrarySet &s, Visit &v)
{
    v("id", s.id);
    v("owner", s.owner);
    v("ownerName", s.ownerName);
    v("title", s.title);
    v("description", s.description);
    v("photos", s.photos);
}

template <typename Visit>
void fields(LibraryGroup &g, Visit &v)
{
    v("nsid", g.nsid);
    v("name", g.name);
    v("privacy", g.privacy);
    v("iconServer", g.iconServer);
    v("iconFarm", g.iconFarm);
    v("members", g.members);
    v("pool", g.pool);
}

template <typename Visit>
void fields(LibraryGallery &g, Visit &v)
{
    v("id", g.id);
    v("owner", g.owner);
    v("title", g.title);
    v("description", g.description);
    v("photos", g.photos);
}

template <typename Visit>
void fields(LibraryCollection &c, Visit &v)
{
    v("id", c.id);
    v("owner", c.owner);
    v("title", c.title);
    v("description", c.description);
    v("sets", c.sets);
}

template <typename Visit>
void fields(LibraryComment &c, Visit &v)
{
    v("id", c.id);
    v("photoID", c.photoID);
    v("author", c.author);
    v("authorName", c.authorName);
    v("dateCreate", c.dateCreate);
    v("text", c.text);
}

template <typename Visit>
void fields(LibraryNote &n, Visit &v)
{
    v("id", n.id);
    v("photoID", n.photoID);
    v("author", n.author);
    v("x", n.x);
    v("y", n.y);
    v("w", n.w);
    v("h", n.h);
    v("text", n.text);
}

template <typename Visit>
void fields(UploadedFile &f, Visit &v)
{
    v("ticket", f.ticket);
    v("photoID", f.photoID);
    v("owner", f.owner);
    v("fields", f.fields);
    v("fileName", f.fileName);
    v("contentType", f.contentType);
    v("length", f.length);
    v("sha1", f.sha1);
    v("uploaded", f.uploaded);
    v("width", f.width);
    v("height", f.height);
    v("format", f.format);
    v("taken", f.taken);
    v("storedAs", f.storedAs);
}

// The record's `files` are not listed here, because put() and read() have no form for a list of
// records as a plain member. stateText() adds them through `more`, and libraryOf() reads them with
// readList().
template <typename Visit>
void fields(Uploads::Record &r, Visit &v)
{
    v("checksLeft", r.checksLeft);
    v("joined", r.joined);
    v("held", r.held);
    v("counter", r.counter);
}

// Writes a record's fields as the members of an object.
struct Writer {
    std::string &out;
    // The plain comma keeps a record on one line; stateText() passes a comma and a line break for
    // the outermost object.
    const char *separator = ",";
    bool first = true;
    template <typename Value>
    void operator()(const char *name, const Value &value)
    {
        if (!first)
            out += separator;
        first = false;
        // The name has to be made a std::string: a bare const char pointer converts to bool more
        // readily than to std::string, and every key would be written as true.
        put(out, std::string(name));
        out += ':';
        put(out, value);
    }
};

// Reads a record's fields from an object: an absent one keeps its default,
// one of another type is a fault (the first is named).
struct Reader {
    // A reference, so the object has to outlive the Reader.
    const QJsonObject &object;
    std::string fault;
    template <typename Value>
    void operator()(const char *name, Value &value)
    {
        const QJsonValue found = object.value(QLatin1String(name));
        // Reading goes on after a fault, but only the first name is kept for the message.
        if (!found.isUndefined() && !read(found, value) && fault.empty())
            fault = name;
    }
};

// A record as an object; `more` writes further members.
template <typename Record>
void putRecord(std::string &out, const Record &record, const std::function<void(Writer &)> &more = {})
{
    out += '{';
    Writer writer{out};
    // The same fields() serves Reader, which assigns, so it takes a non-const record. Writer takes
    // its values as const, so casting the const away changes nothing in the record.
    fields(const_cast<Record &>(record), writer);
    if (more)
        more(writer);
    out += '}';
}

template <typename Record>
void putList(std::string &out, const std::vector<Record> &list)
{
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ",\n";
        putRecord(out, list[i]);
    }
    out += ']';
}

// A list of records as a member of an object.
struct ListOf {
    // Hides the record type behind a function, so that lists of different records can stand in one
    // table in stateText(). The constructor is implicit for that table's sake. Only a reference to
    // the list is captured: it must still exist when write() is called.
    template <typename Record>
    ListOf(const std::vector<Record> &list)
        : write([&list](std::string &out) { putList(out, list); })
    {
    }
    std::function<void(std::string &)> write;
};
void put(std::string &out, const ListOf &list)
{
    list.write(out);
}

// The numbers of the library's series, by name.
void put(std::string &out, const std::map<std::string, long long> &numbers)
{
    out += '{';
    Writer writer{out};
    for (const auto &[series, next] : numbers)
        writer(series.c_str(), next);
    out += '}';
}

// A record as a member of an object, with further members of its own.
struct RecordOf {
    // Captures the record by reference as well, but `more` by copy.
    template <typename Record>
    RecordOf(const Record &record, std::function<void(Writer &)> more = {})
        : write([&record, more](std::string &out) { putRecord(out, record, more); })
    {
    }
    std::function<void(std::string &)> write;
};
void put(std::string &out, const RecordOf &record)
{
    record.write(out);
}

// Reads a record; a sentence on the fault when it does not read.
template <typename Record>
bool readRecord(const QJsonValue &value, Record &record, const std::string &where, std::string &error)
{
    if (!value.isObject()) {
        error = where + " is not an object";
        return false;
    }
    const QJsonObject object = value.toObject();
    Reader reader{object, {}};
    fields(record, reader);
    // With the place readList() passes, the message reads like: photos 3: "views" does not read.
    if (!reader.fault.empty())
        error = where + ": \"" + reader.fault + "\" does not read";
    return reader.fault.empty();
}

template <typename Record>
bool readList(const QJsonObject &state, const char *name, std::vector<Record> &list, std::string &error)
{
    const QJsonValue value = state.value(QLatin1String(name));
    // An absent list is no fault and leaves `list` as it was.
    if (value.isUndefined())
        return true;
    if (!value.isArray()) {
        error = std::string("\"") + name + "\" is not a list";
        return false;
    }
    list.clear();
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        Record record{};
        // Counted from 1 in messages, so the element at index 2 is "photos 3".
        if (!readRecord(array[i], record, std::string(name) + " " + std::to_string(i + 1), error))
            return false;
        list.push_back(std::move(record));
    }
    return true;
}

// Any other value that does not read.
bool readValue(const QJsonObject &state, const char *name, auto &out, std::string &error)
{
    const QJsonValue value = state.value(QLatin1String(name));
    if (value.isUndefined() || read(value, out))
        return true;
    error = std::string("\"") + name + "\" does not read";
    return false;
}

// The state file's text of the library and the uploads' record: one object,
// each record on a line of its own.
std::string stateText(const PhotoLibrary &library, const Uploads::Record *uploads)
{
    std::string out;
    out.reserve(1 << 20);
    out += '{';
    Writer state{out, ",\n"};
    state("format", kFormat);
    const PhotoLibrary::Options &options = library.options();
    // The user's three options are stored as a LibraryUser to reuse its fields; libraryOf() turns
    // them back into options. The temporary lives until the end of this statement, and the text is
    // written within it, so the reference in RecordOf holds.
    state("user", RecordOf(LibraryUser{options.userNsid, options.username, options.realName}));
    for (const auto &[name, list] : {std::pair<const char *, ListOf>{"users", library.users()},
                                     {"photos", library.photos()},
                                     {"sets", library.sets()},
                                     {"groups", library.groups()},
                                     {"galleries", library.galleries()},
                                     {"collections", library.collections()},
                                     {"comments", library.comments()},
                                     {"notes", library.notes()}})
        state(name, list);
    state("favorites", library.allFavorites());
    state("numbers", library.numbers());
    // Without uploads the member is left out, which libraryOf() accepts and answers with an
    // untouched record.
    if (uploads)
        state("uploads", RecordOf(*uploads, [&](Writer &record) { record("files", ListOf(uploads->files)); }));
    out += "}\n";
    return out;
}

// The library and uploads' record of a state file's text; nothing, with the
// fault in `error`, when it does not read whole.
std::shared_ptr<PhotoLibrary> libraryOf(const QByteArray &text, Uploads::Record &uploads, std::string &error)
{
    QJsonParseError parsing{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parsing);
    if (document.isNull()) {
        error = "not JSON: " + parsing.errorString().toStdString() + " at byte " + std::to_string(parsing.offset);
        return nullptr;
    }
    const QJsonObject state = document.object();
    // Starts at 0 so that a file without "format" is refused: readValue() lets an absent value
    // pass, and 0 differs from kFormat.
    int format = 0;
    if (!document.isObject() || !readValue(state, "format", format, error) || format != kFormat) {
        // readValue() has already given the reason when "format" is of the wrong type. An absent
        // or different number, or a document that is no object, gets the general sentence.
        if (error.empty())
            error = "not a library state of format " + std::to_string(kFormat);
        return nullptr;
    }
    LibraryUser user;
    // Unlike the lists, the user is required: an absent one is not an object, so the file does not
    // read.
    if (!readRecord(state.value(QLatin1String("user")), user, "user", error))
        return nullptr;
    PhotoLibrary::Options options;
    options.userNsid = user.nsid;
    options.username = user.username;
    options.realName = user.realName;
    auto library = PhotoLibrary::empty(options);
    // Carries the outcome out of the edit. Once it is false, the && chain below reads nothing
    // more, so the first error stands.
    bool whole = true;
    library->edit([&](PhotoLibrary &l) {
        const QJsonObject numbers = state.value(QLatin1String("numbers")).toObject();
        for (auto it = numbers.begin(); it != numbers.end() && whole; ++it)
            whole = read(it.value(), l.numbers()[it.key().toStdString()]);
        if (!whole)
            error = "\"numbers\" does not read";
        whole = whole && readList(state, "users", l.users(), error) && readList(state, "photos", l.photos(), error)
               && readList(state, "sets", l.sets(), error) && readList(state, "groups", l.groups(), error)
               && readList(state, "galleries", l.galleries(), error)
               && readList(state, "collections", l.collections(), error)
               && readList(state, "comments", l.comments(), error) && readList(state, "notes", l.notes(), error)
               && readValue(state, "favorites", l.allFavorites(), error);
    });
    // The partly filled library goes with its shared_ptr here; no caller sees it.
    if (!whole)
        return nullptr;
    const QJsonValue record = state.value(QLatin1String("uploads"));
    if (!record.isUndefined()
        && (!readRecord(record, uploads, "uploads", error)
            || !readList(record.toObject(), "files", uploads.files, error)))
        return nullptr;
    return library;
}

} // namespace

std::string LibraryFolder::statePath(const std::string &folder)
{
    return folder + "/" + kStateFile;
}

std::string LibraryFolder::picturesPath(const std::string &folder)
{
    return folder + "/" + kPicturesFolder;
}

// The state file's path comes from m_folder, because the parameter has been moved from by then.
// The class must therefore declare m_folder before m_stateFile, since members are initialised in
// the order of their declaration.
LibraryFolder::LibraryFolder(std::string folder)
    : m_folder(std::move(folder))
    , m_stateFile(qs(statePath(m_folder)), kMaxStateBytes)
{
}

// Gives back a folder with a library in every case: the saved one, its earlier copy, or a new demo
// library. Damage to the saved state is not an error to the caller but a sentence in m_notice.
std::shared_ptr<LibraryFolder> LibraryFolder::open(const std::string &folder, const PhotoLibrary::Options &options)
{
    std::shared_ptr<LibraryFolder> kept(new LibraryFolder(folder));
    // Creates the folder itself too when it is missing, as a parent of the pictures folder.
    QDir().mkpath(qs(picturesPath(folder)));
    // What a write or an upload killed on its way left.
    platform::files::removeStaleTemporaries(qs(folder));
    // Limited to names beginning with ".upload.", so the sweep leaves the kept pictures alone.
    platform::files::removeStaleTemporaries(qs(picturesPath(folder)), [](QStringView name) {
        return name.startsWith(QLatin1String(".upload."));
    });
    const QString path = qs(statePath(folder));
    // Hands its results to `kept` only after the whole text has read. A damaged text thus leaves
    // no half library or stray uploads behind, and another copy can be tried after it.
    const auto parse = [&kept](const QByteArray &text, QString *why) {
        Uploads::Record uploads;
        std::string error;
        std::shared_ptr<PhotoLibrary> library = libraryOf(text, uploads, error);
        if (!library) {
            *why = QString::fromStdString(error);
            return false;
        }
        kept->m_library = std::move(library);
        kept->m_savedUploads = std::move(uploads);
        return true;
    };
    const bool read = kept->m_stateFile.read(parse) != platform::files::StateFile::Source::None;
    // Asked even when a library was read, since reading may have succeeded only from the earlier
    // copy.
    if (const auto damage = kept->m_stateFile.takeDamage()) {
        const std::string what = damage->missing
                                     ? "the library in " + path.toStdString() + " is missing"
                                     : "the library in " + path.toStdString() + " does not read ("
                                           + damage->reason.toStdString() + ")";
        // Setting aside is mentioned only for a file that was there and could be read but made no
        // sense; a missing or unreadable one adds nothing to the sentence.
        const std::string where = damage->missing || damage->unreadable ? std::string()
                                  : damage->setAsideAs.isEmpty()
                                      ? std::string("; it could not be set aside")
                                      : "; it was set aside as " + damage->setAsideAs.toStdString();
        kept->m_notice = what + where
                         + (damage->fellBack ? ", and its last good copy " + path.toStdString() + ".previous is read"
                                             : std::string(", and the demo library starts"));
    }
    // `options` plays no part from here on: a restored library has the user named in its file,
    // whatever the caller asked for.
    if (read) {
        kept->m_restored = true;
        return kept;
    }
    kept->m_savedUploads = Uploads::Record();
    kept->m_library = PhotoLibrary::generate(options);
    return kept;
}

// Call it on what open() returned, while a shared_ptr owns it; `uploads` may be null. The
// listeners are set last, after the uploads have been restored, so nothing done here starts a
// save.
void LibraryFolder::keep(const std::shared_ptr<Uploads> &uploads)
{
    m_uploads = uploads;
    if (m_uploads) {
        m_uploads->restore(m_savedUploads);
        m_uploads->keepPicturesIn(picturesPath(m_folder));
    }
    // The listener is held by the library, and this object holds the library. A shared pointer in
    // it would close a circle and neither would ever be freed. Once the folder is gone, the
    // listener does nothing.
    const std::weak_ptr<LibraryFolder> self = weak_from_this();
    const auto changed = [self] {
        // noteFailedSave() marks the request being answered on the calling thread, so the listener
        // has to run on the thread that made the change. The client then gets an error rather than
        // a success that a restart would undo.
        if (const auto folder = self.lock(); folder && !folder->save())
            noteFailedSave();
    };
    m_library->setChangeListener(changed);
    if (m_uploads)
        m_uploads->setChangeListener(changed);
}

// Writes the whole state, not just the change. On failure it returns false and leaves m_written
// and m_writtenText alone, so a later call sees differing generations and tries again.
bool LibraryFolder::save()
{
    // Held to the end: it guards m_written, m_writtenText and m_removedPictures, and keeps an
    // older text from overwriting a newer one. It is taken before the library's lock.
    std::lock_guard writing(m_writing);
    // Read before the text is built. A change arriving in between is then in the text but not in
    // these numbers, which costs at most one more comparison later. The other way round, a change
    // missing from the text would count as written.
    const std::pair<long long, long long> generations{m_library->generation(),
                                                      m_uploads ? m_uploads->generation() : 0};
    // Spares the second of two close changes a write. If the library reaches 7 and then 8 before
    // the first save looks, that save writes both, and the second finds 8 already written.
    if (generations == m_written)
        return true;
    std::string state;
    std::set<std::string> photoIDs;
    std::optional<Uploads::Record> uploads;
    {
        // The uploads' record is taken under the library's lock: a photo an
        // upload adds is either in both or in the record alone, as waiting.
        const PhotoLibrary &library = *m_library;
        // Held only while the text, the ids and the record are gathered, not during the disk
        // write. All that the rest of the function uses is a copy.
        const auto lock = library.readLock();
        if (m_uploads)
            uploads = m_uploads->record();
        state = stateText(library, uploads ? &*uploads : nullptr);
        for (const LibraryPhoto &p : library.photos())
            photoIDs.insert(p.id);
    }
    if (state == m_writtenText) // an edit that changed nothing (a refusal)
        return true;
    QString error;
    if (!m_stateFile.write(QByteArray::fromStdString(state), 0600, &error)) {
        std::fprintf(stderr, "fakeflickr: cannot write %s: %s\n", statePath(m_folder).c_str(),
                     error.toUtf8().constData());
        return false;
    }
    // The rename is kept once the folder is on disk too.
    if (!platform::files::syncFolder(qs(m_folder))) {
        std::fprintf(stderr, "fakeflickr: cannot sync %s: %s\n", m_folder.c_str(), std::strerror(errno));
        return false;
    }
    // Set only after both the write and the sync of the folder have succeeded.
    m_written = generations;
    m_writtenText = std::move(state);
    // The pictures of deleted photos go once the state no longer names them.
    if (uploads) {
        const std::set<std::string> joined(uploads->joined.begin(), uploads->joined.end());
        // A picture goes only if its upload has joined the library and its photo is no longer
        // there. An upload that has not joined has no photo in the library either, but is still
        // waiting and needs its file. The insert comes last, so a name is noted only when its file
        // is about to be removed, and later saves do not try it again.
        for (const UploadedFile &f : uploads->files)
            if (const std::string kept = f.keptIn(picturesPath(m_folder));
                !kept.empty() && joined.count(f.ticket) && !photoIDs.count(f.photoID)
                && m_removedPictures.insert(f.storedAs).second)
                ::unlink(kept.c_str());
    }
    return true;
}

} // namespace fakeflickr
