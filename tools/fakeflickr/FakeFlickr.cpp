/*
 * Runs an HTTP server that stands in for the photo service: it logs a request, checks its OAuth
 * signature, finds a handler and shapes the reply, spoiling it on demand. A request enters
 * Impl::handle, is recorded, collects its injected faults, goes to a streaming, path, REST,
 * library file or prefix handler, and leaves through one of several ways of sending the body. The
 * Server functions at the end change the tables that requests read, so both sides share one mutex,
 * and handlers run without it so that they may call back into the Server. A second mutex orders
 * start and stop. Methods, handlers, tokens and faults outlive a stop, so the same object can be
 * started again, on its earlier port when that is free.
 */
#include "tools/fakeflickr/FakeFlickr.h"

#include "tools/fakeflickr/ConnectionServer.h"
#include "tools/fakeflickr/MapTiles.h"
#include "tools/fakeflickr/OAuthCheck.h"

#include "platform/foundation/RegularFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace fakeflickr {
namespace {

using Clock = std::chrono::steady_clock;

// Compared as a whole, so a path with anything after it does not count as the REST endpoint.
const char *const kRestPath = "/services/rest";
const char *const kXmlContentType = "text/xml; charset=utf-8";

bool startsWith(const std::string &s, const std::string &prefix)
{
    // compare() shortens the range to what s has, so a text shorter than the prefix simply
    // differs.
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A fault's or a log query's key against a request path: the same path, or a
// prefix of it when the key ends in "*".
bool pathMatches(const std::string &key, const std::string &path)
{
    if (!key.empty() && key.back() == '*')
        return path.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0;
    return key == path;
}

} // namespace

// Works character by character on the input, so the ampersand of an entity just written is not
// escaped again. An apostrophe is left as it is, which suits attributes in double quotes, the kind
// attribute() writes.
std::string xmlEscape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Differs from xmlEscape() in one case: an apostrophe also becomes an entity. Escaping a text
// twice shows, since the ampersand of the first pass is escaped by the second.
std::string serviceEscape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#039;"; break;
        default: out += c;
        }
    }
    return out;
}

// A value from 1 to 1000000 is taken, and anything else gives the fallback: an absent or empty
// parameter, "0", "-3" or "12x".
int MethodCall::intParam(const char *name, int fallback) const
{
    const std::string v = param(name);
    if (v.empty())
        return fallback;
    char *end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // The whole text must have been read, or "12x" would pass as 12. A number too large for long
    // comes back as the limit of long, which the range check turns away.
    if (*end != '\0' || n < 1 || n > 1000000)
        return fallback;
    return int(n);
}

namespace {

// Puts the permissions in order, so that a higher one includes the lower ones: a "delete" token
// may call a "write" method. An empty or unknown word ranks 0, below "read".
int permRank(const std::string &perms)
{
    if (perms == "read")
        return 1;
    if (perms == "write")
        return 2;
    if (perms == "delete")
        return 3;
    return 0;
}

// The value of a "name=value" attribute of a header such as Content-Type or
// Content-Disposition ("" when absent); quotes removed.
std::string headerAttribute(const std::string &header, const std::string &name)
{
    // The search runs on a lower case copy but values are cut from the original, because a
    // multipart boundary must keep its case. This works since lower() keeps each byte's position.
    const std::string h = lower(header);
    size_t pos = 0;
    while ((pos = h.find(lower(name) + "=", pos)) != std::string::npos) {
        // Without this check a search for "name" would stop inside "filename=" and return the
        // file's name. The attribute must begin the header or follow a semicolon, a blank or a
        // tab.
        const bool boundaryOk = pos == 0 || h[pos - 1] == ';' || h[pos - 1] == ' ' || h[pos - 1] == '\t';
        if (!boundaryOk) {
            ++pos;
            continue;
        }
        size_t start = pos + name.size() + 1;
        if (start < header.size() && header[start] == '"') {
            const size_t end = header.find('"', start + 1);
            // An unclosed quote takes the rest of the header as the value.
            return header.substr(start + 1, (end == std::string::npos ? header.size() : end) - start - 1);
        }
        // An unquoted value runs to the next semicolon, and blanks at its end are dropped.
        const size_t end = header.find(';', start);
        std::string v = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
            v.pop_back();
        return v;
    }
    return {};
}

// The text fields (parts without a file name) of a multipart/form-data body.
ParamList multipartTextFields(const std::string &body, const std::string &boundary)
{
    // Walks from delimiter to delimiter; pos stands on a delimiter at the top of each round. A
    // malformed or cut off body ends the walk, and the fields found up to then are returned.
    ParamList out;
    if (boundary.empty())
        return out;
    const std::string delimiter = "--" + boundary;
    // Text before the first delimiter is skipped.
    size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0)
            break; // the closing delimiter
        if (body.compare(pos, 2, "\r\n") == 0)
            pos += 2;
        const size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos)
            break;
        const std::string headers = body.substr(pos, headersEnd - pos);
        const size_t contentStart = headersEnd + 4;
        // The line break before the delimiter belongs to the delimiter, so it is searched for
        // together with it and stays out of the field's value. A part with no delimiter after it
        // is left out.
        const size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos)
            break;
        std::string disposition;
        std::istringstream lines(headers);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The header's name with its colon is 20 characters long, so the rest is the value
            // with its attributes.
            if (startsWith(lower(line), "content-disposition:"))
                disposition = line.substr(20);
        }
        const std::string name = headerAttribute(disposition, "name");
        // A part with a file name is a file, and its bytes must not end up among the parameters
        // that are signed and looked up.
        if (!name.empty() && lower(disposition).find("filename=") == std::string::npos)
            out.emplace_back(name, body.substr(contentStart, next - contentStart));
        // Steps over the line break only, so that the next round starts on the delimiter itself.
        pos = next + 2;
    }
    return out;
}

// Goes by the path's ending in either case, never by the bytes; an unknown ending gives the
// general binary type.
std::string contentTypeFor(const std::string &path)
{
    const std::string p = lower(path);
    const auto ends = [&](const char *ext) {
        const std::string e(ext);
        return p.size() >= e.size() && p.compare(p.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".jpg") || ends(".jpeg"))
        return "image/jpeg";
    if (ends(".png"))
        return "image/png";
    if (ends(".gif"))
        return "image/gif";
    if (ends(".mp4"))
        return "video/mp4";
    if (ends(".mov"))
        return "video/quicktime";
    if (ends(".xml"))
        return kXmlContentType;
    if (ends(".html"))
        return "text/html; charset=utf-8";
    return "application/octet-stream";
}

// Whether a change the request being answered on this thread made could not
// be kept on disk (noteFailedSave).
thread_local bool tFailedSave = false;

// A refusal in the service's own form: the error is in the body, and the HTTP status stays at
// Reply's default.
Reply failReply(int code, const std::string &message)
{
    Reply r;
    r.body = rspFail(code, message);
    return r;
}

} // namespace

// Has to be called on the thread that answers the request, since the mark is kept per thread.
// handle() clears it before the handler runs and turns the reply into a failure when it is set
// afterwards.
void noteFailedSave()
{
    tFailedSave = true;
}

// --- LoggedRequest ----------------------------------------------------------

std::string LoggedRequest::param(const std::string &name) const
{
    // An absent parameter and an empty one both give an empty text; hasParam() tells them apart.
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

bool LoggedRequest::hasParam(const std::string &name) const
{
    return params.count(name) > 0;
}

// Header names are compared without regard to case, and the first one that matches gives the
// value.
std::string LoggedRequest::header(const std::string &name) const
{
    const std::string wanted = lower(name);
    for (const auto &[n, v] : headers)
        if (lower(n) == wanted)
            return v;
    return {};
}

// --- Fault ------------------------------------------------------------------

static Fault faultOf(Fault::Kind kind)
{
    // Sets the kind alone; the functions below fill in the fields that takeFaults() and handle()
    // read for that kind.
    Fault f;
    f.kind = kind;
    return f;
}

Fault Fault::serviceError(int code, std::string message)
{
    Fault f = faultOf(Kind::ServiceError);
    f.code = code;
    f.message = std::move(message);
    return f;
}

Fault Fault::delay(int ms)
{
    Fault f = faultOf(Kind::Delay);
    f.delayMs = ms;
    return f;
}

Fault Fault::httpStatus(int status)
{
    Fault f = faultOf(Kind::HttpStatus);
    f.status = status;
    return f;
}

// Replaces both status and body, as when something other than the service answers. The handler has
// still run by then, so its changes stand.
Fault Fault::foreignPage(int status, std::string body)
{
    Fault f = faultOf(Kind::ForeignPage);
    f.status = status;
    f.body = std::move(body);
    return f;
}

Fault Fault::drip(int pieces, int intervalMs)
{
    Fault f = faultOf(Kind::Drip);
    // At least one piece, because handle() divides by the number of pieces and takes 0 as "no
    // drip".
    f.pieces = std::max(1, pieces);
    f.delayMs = std::max(0, intervalMs);
    return f;
}

Fault Fault::hugeBody(long long bytes, bool withLength)
{
    Fault f = faultOf(Kind::HugeBody);
    // A negative size becomes 0 here, and handle() sends at least one byte even then.
    f.bytes = std::max(0LL, bytes);
    f.withLength = withLength;
    return f;
}

Fault Fault::drop() { return faultOf(Kind::Drop); }
Fault Fault::dropAfterBody() { return faultOf(Kind::DropAfterBody); }
Fault Fault::nonUtf8() { return faultOf(Kind::NonUtf8); }
Fault Fault::truncated() { return faultOf(Kind::Truncated); }
Fault Fault::noContentLength() { return faultOf(Kind::NoContentLength); }

// --- Reply shapes -----------------------------------------------------------

std::string rspOk(const std::string &inner)
{
    // The inner text goes in as it is, so callers escape their values before they get here.
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n" + inner + "</rsp>\n";
}

std::string rspFail(int code, const std::string &message)
{
    // The message is escaped here, so callers pass it plain; it may quote something the client
    // sent, such as the name of an unknown method.
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"" + std::to_string(code) +
           "\" msg=\"" + xmlEscape(message) + "\" />\n</rsp>\n";
}

Reply ok(const std::string &inner)
{
    Reply r;
    r.body = rspOk(inner);
    return r;
}

Reply fail(int code, const std::string &message)
{
    Reply r;
    r.body = rspFail(code, message);
    return r;
}

// For replies that are not wrapped in the rsp element: the body is sent as given.
Reply reply(const std::string &body)
{
    Reply r;
    r.body = body;
    return r;
}

// Changes byte for byte, so the length stays the same, which headerAttribute() depends on. The
// cast is needed because tolower() is undefined for the negative values a plain char can have.
std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Starts with a blank, so calls can be strung together behind an element's name. The value is not
// escaped here: a text with quotes or ampersands has to be escaped first.
std::string attribute(const char *name, const std::string &value)
{
    std::string out = " ";
    out += name;
    out += "=\"";
    out += value;
    out += '"';
    return out;
}

std::string attribute(const char *name, long long value)
{
    return attribute(name, std::to_string(value));
}

// Calendar time in seconds since 1970. It can jump when the system's clock is set, which is why
// waits and arrival times use the steady clock instead.
long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The 32-bit FNV-1a hash: each byte is mixed in before the multiplication, and the wraparound of
// unsigned arithmetic is part of it. The same text gives the same number in each run, and an empty
// text gives the starting value.
unsigned hashOf(const std::string &text)
{
    unsigned h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

// Gives nothing when the file cannot be read within kMaxServedFileBytes, and then puts the reason
// into why, which may be null. An empty file is a success with an empty text.
std::optional<std::string> servedFileBytes(const std::string &path, std::string *why)
{
    QString error;
    const std::optional<QByteArray> bytes =
        platform::files::readRegularFile(QString::fromStdString(path), kMaxServedFileBytes, nullptr, &error);
    if (!bytes) {
        if (why)
            *why = error.toStdString();
        return std::nullopt;
    }
    return bytes->toStdString();
}

// For methods that read: requiresPost keeps its default. Empty needsPerms lets a call through
// without a token, though its consumer key and signature are still checked.
MethodSpec spec(MethodHandler handler, std::string needsPerms, std::vector<std::string> required)
{
    MethodSpec s;
    s.handler = std::move(handler);
    s.needsPerms = std::move(needsPerms);
    s.required = std::move(required);
    return s;
}

// For methods that change something: restReply() refuses them without a token of at least "write"
// permission, and refuses any request that is not a POST.
MethodSpec setter(std::vector<std::string> required, MethodHandler handler)
{
    MethodSpec s;
    s.handler = std::move(handler);
    s.requiresPost = true;
    s.needsPerms = "write";
    s.required = std::move(required);
    return s;
}

// The user a call is about: "me" or no user_id means the caller. For a call without a token that
// caller is empty, so the result can be empty too.
std::string subject(const MethodCall &call)
{
    const std::string id = call.param("user_id");
    return id.empty() || id == "me" ? call.nsid : id;
}

// --- Server -----------------------------------------------------------------

struct Server::Impl {
    // What an access token stands for: the secret that signs its requests, the user it acts as and
    // the permission it carries.
    struct Token {
        std::string secret, nsid, perms;
    };
    // One injected fault. It stays in the list until its count runs out or clearFaults() is
    // called; a count of 0 never gets in, since injectFault() drops it.
    struct FaultEntry {
        std::string key;
        Fault fault;
        int remaining; // < 0: always
    };
    // The faults of one request merged. Delays add up, while for the other kinds a fault injected
    // later overwrites the values of an earlier one.
    struct Faults {
        bool drop = false;
        bool dropAfterBody = false;
        int delayMs = 0;
        std::optional<Fault> serviceError;
        bool nonUtf8 = false;
        std::optional<int> status;
        std::optional<std::string> foreignPage;
        bool truncated = false;
        bool noContentLength = false;
        int dripPieces = 0; // 0: no drip
        int dripIntervalMs = 0;
        std::optional<Fault> hugeBody;
    };

    Server &q;
    Options options;
    const Clock::time_point started = Clock::now();

    mutable std::mutex mutex; // guards everything below up to the lifecycle part
    std::map<std::string, MethodSpec> methods;
    std::map<std::string, Server::PathHandler> pathHandlers;
    std::map<std::string, Server::PathHandler> prefixHandlers;
    std::map<std::string, Server::StreamingPathHandler> streamingHandlers;
    // Long address to number. Entries are never removed, so the size plus one is always a fresh
    // number.
    std::map<std::string, size_t> shortCodes;
    std::shared_ptr<MapTiles> mapTiles = std::make_shared<MapTiles>();
    std::map<std::string, Token> tokens;
    // Copied under the mutex but called without it, so the listener may call Server functions that
    // lock.
    std::function<void()> tokensChanged;
    std::vector<FaultEntry> faults;
    // Grows by one entry per request until clearLog().
    std::vector<LoggedRequest> log;
    // Set by stop() before it waits for the connections, so that sleeping and long replies end
    // early; start() clears it.
    bool stopping = false;
    unsigned releases = 0; // releaseDelayedReplies calls so far
    std::condition_variable stopped; // wakes Delay faults

    // Taken before `mutex` where both are needed. stop() holds it while it waits for the
    // connections' threads, so a handler must not call a function that takes it: each would wait
    // for the other.
    std::mutex lifecycle; // serializes start() and stop()
    std::unique_ptr<detail::ConnectionServer> http;
    std::thread listener;
    std::atomic<bool> running{false};
    // Keeps its value after a stop: start() tries that port again, and port() and baseUrl() still
    // name it.
    std::atomic<int> boundPort{0};
    std::atomic<int> answering{0}; // requests between arrival and the end of their handler
    std::atomic<long long> bytesPerSecond{0}; // each reply's body at most this fast (0: no limit)
    std::atomic<int> keptIdleCloseMs{-1};     // see setKeptConnectionIdleCloseMs
    std::atomic<bool> keepsConnections{true}; // see setKeepsConnections
    std::atomic<long long> keptClosedBefore{0}; // closes counted by servers of earlier starts
    std::atomic<long long> restBytes{0}; // the bodies of the REST endpoint's replies so far

    // No lock is needed for the built-in handlers, as no request can arrive before start().
    Impl(Server &server, Options o) : q(server), options(std::move(o)) { installBuiltins(); }

    void installBuiltins()
    {
        MethodSpec echo;
        echo.handler = [](const MethodCall &call) {
            std::string inner;
            // Goes through paramList and not params, so the echo keeps the order of the request
            // and its repeated parameters.
            for (const auto &[name, value] : call.request.paramList)
                inner += "<" + xmlEscape(name) + ">" + xmlEscape(value) + "</" + xmlEscape(name) + ">\n";
            Reply r;
            r.body = rspOk(inner);
            return r;
        };
        methods["flickr.test.echo"] = std::move(echo);
        installWebHelpers();
    }

    // The URL shortener, the geocoder and the map tiles that the program
    // finds under the same base address: a short code per long address, a
    // small gazetteer, and a tile per type and place (MapTiles.h).
    void installWebHelpers()
    {
        // The handler holds its own share of the tiles and needs no lock of the server.
        prefixHandlers["/maptiles/"] = [tiles = mapTiles](const LoggedRequest &r, Server &) {
            Reply reply;
            if (auto tile = tiles->tileAt(r.path)) {
                reply.contentType = "image/png";
                reply.body = **tile;
            } else {
                reply.status = 404;
                reply.contentType = "text/plain";
                reply.body = "Not Found\n";
            }
            return reply;
        };
        pathHandlers["/api.php"] = [this](const LoggedRequest &r, Server &) {
            Reply reply;
            reply.contentType = "text/plain; charset=utf-8";
            const std::string longURL = r.param("longurl");
            if (longURL.empty()) {
                reply.status = 400;
                reply.body = "Error: Please enter a valid URL to shorten";
                return reply;
            }
            // Possible because handle() calls path handlers with the mutex released; it is not
            // recursive, so a handler called under it would hang here.
            std::lock_guard lock(mutex);
            // emplace() leaves an existing entry alone, so an address asked for twice keeps its
            // number: the first address ends in /s/1 both times, and the next new one in /s/2.
            auto [it, added] = shortCodes.emplace(longURL, shortCodes.size() + 1);
            reply.body = "http://127.0.0.1:" + std::to_string(boundPort.load()) + "/s/" + std::to_string(it->second);
            return reply;
        };
        pathHandlers["/maps/geo"] = [](const LoggedRequest &r, Server &) {
            static const std::vector<std::tuple<std::string, std::string, std::string, std::string>> places{
                {"Berlin", "52.5200", "13.4050", "Berlin, Germany"},
                {"Paris", "48.8566", "2.3522", "Paris, France"},
                {"New York", "40.7128", "-74.0060", "New York, NY, USA"},
            };
            Reply reply;
            reply.contentType = "text/plain; charset=utf-8";
            // Stands unless one of the places matches below.
            reply.body = "602,0,0,0";
            // Answers both ways: a name gives coordinates, and coordinates give an address. Either
            // must match the table to the letter: "Paris" is found, "paris" is not, and
            // "48.8566,2.3522" needs all its digits.
            const std::string q = r.param("q");
            for (const auto &[name, lat, lng, address] : places) {
                if (q == name)
                    reply.body = "200,4," + lat + "," + lng;
                else if (q == lat + "," + lng)
                    reply.body = "200,4,\"" + address + "\"";
            }
            return reply;
        };
    }

    // The request target as sent (path and query, not decoded).
    static std::string rawTarget(const httplib::Request &req)
    {
        // The signature covers the path as the client wrote it, so the raw request is preferred;
        // the library's own target is the fallback.
        const auto *raw = detail::ConnectionServer::rawRequest();
        return raw && !raw->target.empty() ? raw->target : req.target;
    }

    // Builds the log entry that the checks and handlers work from as well. The headers must be
    // copied before header() is used for Authorization and Content-Type.
    LoggedRequest record(const httplib::Request &req)
    {
        LoggedRequest lr;
        lr.httpMethod = req.method;
        lr.path = req.path;
        const std::string target = rawTarget(req);
        if (const size_t q = target.find('?'); q != std::string::npos)
            lr.query = target.substr(q + 1);
        if (const auto *raw = detail::ConnectionServer::rawRequest())
            lr.headers = raw->headers;
        else
            for (const auto &[name, value] : req.headers)
                lr.headers.emplace_back(name, value);
        // Empty for a request whose body is streamed, as the body has not been read yet. Its form
        // fields are then missing from the parameters, and the streaming handler has to gather
        // them itself.
        lr.body = req.body;
        lr.authorization = lr.header("Authorization");
        lr.oauth = parseOAuthHeader(lr.authorization);

        // Query parameters come first, then those of the body. Both belong to the signature.
        ParamList params = parseFormEncoded(lr.query);
        const std::string contentType = lower(lr.header("Content-Type"));
        if (startsWith(contentType, "application/x-www-form-urlencoded")) {
            const ParamList form = parseFormEncoded(lr.body);
            params.insert(params.end(), form.begin(), form.end());
        } else if (startsWith(contentType, "multipart/form-data")) {
            // Takes the boundary from the header as sent: the lower case copy used for the type
            // would no longer match the delimiters in the body.
            const ParamList form = multipartTextFields(lr.body, headerAttribute(lr.header("Content-Type"), "boundary"));
            params.insert(params.end(), form.begin(), form.end());
        }
        for (const auto &p : params)
            lr.params.insert(p);
        // paramList keeps order and repetitions, which the signature check needs; params serves
        // lookups by name.
        lr.paramList = std::move(params);

        // Seconds since the server object was made, not since its last start, so times before and
        // after a restart can be compared.
        lr.arrival = std::chrono::duration<double>(Clock::now() - started).count();
        lr.concurrent = http ? http->openConnections() : 0;
        // Counts this request too, because handle() raises the number before it records.
        lr.inFlight = answering.load();
        return lr;
    }

    static bool isRest(const LoggedRequest &lr) { return lr.path == kRestPath; }

    // Takes the faults that apply to this request, counting each down.
    Faults takeFaults(const LoggedRequest &lr)
    {
        // Each matching fault is used up here, even if the request is refused later on or ends in
        // a branch that does not look at that kind.
        Faults out;
        std::lock_guard lock(mutex);
        // Outside the REST endpoint a parameter called "method" means nothing, so it must not
        // trigger a method's fault.
        const std::string method = isRest(lr) ? lr.param("method") : std::string();
        for (auto it = faults.begin(); it != faults.end();) {
            // A trailing "*" works for paths only; a method's name has to be the same in full.
            const bool matches = pathMatches(it->key, lr.path) || (!method.empty() && it->key == method);
            if (!matches || it->remaining == 0) {
                ++it;
                continue;
            }
            const Fault &f = it->fault;
            switch (f.kind) {
            case Fault::Kind::ServiceError: out.serviceError = f; break;
            case Fault::Kind::Drop: out.drop = true; break;
            case Fault::Kind::DropAfterBody: out.dropAfterBody = true; break;
            // Two delays of 200 and 300 ms make the request wait 500 ms.
            case Fault::Kind::Delay: out.delayMs += std::max(0, f.delayMs); break;
            case Fault::Kind::NonUtf8: out.nonUtf8 = true; break;
            case Fault::Kind::HttpStatus: out.status = f.status; break;
            case Fault::Kind::ForeignPage:
                out.status = f.status;
                out.foreignPage = f.body;
                break;
            case Fault::Kind::Truncated: out.truncated = true; break;
            case Fault::Kind::NoContentLength: out.noContentLength = true; break;
            case Fault::Kind::Drip:
                out.dripPieces = f.pieces;
                out.dripIntervalMs = f.delayMs;
                break;
            case Fault::Kind::HugeBody: out.hugeBody = f; break;
            }
            // With a count of 2 the first request leaves 1 and the second removes the entry. A
            // negative count is never touched, so it applies until clearFaults(). The fault has
            // been copied above, before erase() ends its life.
            if (it->remaining > 0 && --it->remaining == 0)
                it = faults.erase(it);
            else
                ++it;
        }
        return out;
    }

    // Sleeps ms unless the server stops or releaseDelayedReplies is called
    // after `since` releases had been made (by default: from now on).
    void sleepUnlessStopped(int ms, std::optional<unsigned> since = std::nullopt)
    {
        std::unique_lock lock(mutex);
        // With a count taken at arrival, a release made before the wait starts still counts:
        // arrival at 4 and a release to 5 return at once.
        const unsigned release = since.value_or(releases);
        // The condition is tested before the first wait, so nothing sleeps once the server is
        // stopping. The mutex is free during the wait, and other requests go on.
        stopped.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping || releases != release; });
    }

    // The OAuth checks of a request whose signed parameters are `params`
    // (oauth_* ones included when they came as parameters): the consumer key,
    // the signature method, the token and the signature. A refusal, or
    // nothing with the token's user and permission filled in.
    std::optional<Reply> authenticate(const LoggedRequest &lr, const std::string &rawPath, const ParamList &params,
                                      Server::Caller &caller)
    {
        // 1. The consumer key: from the Authorization header, or from oauth_*
        //    parameters when there is no OAuth header.
        std::map<std::string, std::string> oauth = lr.oauth;
        // One source or the other, never a mixture: with OAuth fields in the header, oauth_*
        // parameters are not used as credentials.
        const bool fromHeader = !oauth.empty();
        if (!fromHeader)
            for (const auto &[name, value] : params)
                if (startsWith(name, "oauth_") && !oauth.count(name))
                    oauth[name] = value;
        const auto field = [&](const char *name) {
            const auto it = oauth.find(name);
            return it == oauth.end() ? std::string() : it->second;
        };
        // An absent field reads as an empty text and is compared like any other value.
        if (field("oauth_consumer_key") != options.consumerKey)
            return failReply(100, "Invalid API Key (Key has invalid format)");

        // 2. The signature method.
        const std::string signatureMethod = field("oauth_signature_method");
        if (signatureMethod != "PLAINTEXT" && signatureMethod != "HMAC-SHA1")
            return failReply(96, "Invalid signature");

        // 3. The token: its secret is needed to verify the signature, so an
        //    unknown token is refused before the signature is checked.
        const std::string tokenKey = field("oauth_token");
        // Stays empty for a request without a token, which is then signed with the consumer secret
        // alone and goes on as a caller without user or permissions.
        Token token;
        if (!tokenKey.empty()) {
            std::lock_guard lock(mutex);
            const auto it = tokens.find(tokenKey);
            if (it == tokens.end())
                return failReply(98, "Invalid auth token");
            // A copy, so the signature is checked without the mutex and the token may be removed
            // meanwhile.
            token = it->second;
        }

        // 4. The signature (RFC 5849).
        ParamList signed_;
        // The signature cannot be part of what it signs. When the credentials come as parameters
        // it is among them and has to be left out here.
        for (const auto &[name, value] : params)
            if (fromHeader || name != "oauth_signature")
                signed_.emplace_back(name, value);
        // Every field of the Authorization header but realm and the signature
        // itself is signed (RFC 5849, 3.4.1.3.1), extra fields such as perms too.
        if (fromHeader)
            for (const auto &[name, value] : lr.oauth)
                if (name != "realm" && name != "oauth_signature")
                    signed_.emplace_back(name, value);
        // The client signed the address it used, so the Host header counts and not the server's
        // own name for itself; that is only the fallback.
        std::string host = lr.header("Host");
        if (host.empty())
            host = options.host + ":" + std::to_string(boundPort.load());
        const std::string url = "http://" + host + rawPath; // the path as sent, without the query
        if (!verifySignature(signatureMethod, field("oauth_signature"), lr.httpMethod, url, signed_,
                             options.consumerSecret, token.secret))
            return failReply(96, "Invalid signature");

        // The caller is filled in only once every check has passed; after a refusal it is as it
        // was.
        caller.tokenKey = tokenKey;
        caller.nsid = tokenKey.empty() ? std::string() : token.nsid;
        caller.perms = tokenKey.empty() ? std::string() : token.perms;
        return std::nullopt;
    }

    // The checks of the REST endpoint and then the method's handler.
    Reply restReply(const LoggedRequest &lr, const std::string &rawPath, const std::optional<Fault> &serviceError)
    {
        // The order of the checks decides which error a request with several mistakes gets: a bad
        // signature is reported before an unknown method, and missing permissions before a missing
        // parameter.
        Server::Caller caller;
        if (auto refusal = authenticate(lr, rawPath, lr.paramList, caller))
            return *refusal;
        const std::string &tokenKey = caller.tokenKey;
        // The secret has done its work in authenticate(), so it is left empty here.
        Token token{std::string(), caller.nsid, caller.perms};

        // 5. The method.
        const std::string name = lr.param("method");
        MethodSpec spec;
        {
            std::lock_guard lock(mutex);
            const auto it = methods.find(name);
            if (it == methods.end())
                return failReply(112, "Method \"" + name + "\" not found");
            // A copy, so setMethod() can replace the method while this call runs, and the handler
            // runs without the mutex.
            spec = it->second;
        }

        // 6. Permissions.
        if (!spec.needsPerms.empty() && permRank(spec.needsPerms) > 0 &&
            (tokenKey.empty() || permRank(token.perms) < permRank(spec.needsPerms)))
            return failReply(99, "Insufficient permissions. Method requires " + spec.needsPerms + " privileges; " +
                                     (tokenKey.empty() || token.perms.empty() ? std::string("none") : token.perms) +
                                     " granted.");

        // 7. POST for changes.
        if (spec.requiresPost && lr.httpMethod != "POST")
            return failReply(3, "Method must be called with POST");

        // 8. Required parameters.
        for (const std::string &p : spec.required)
            if (!lr.hasParam(p))
                return failReply(1, "Required parameter missing");

        // An injected error comes after the checks, so a request that would be refused anyway gets
        // its true refusal. The handler does not run, and nothing is changed.
        if (serviceError)
            return failReply(serviceError->code, serviceError->message);
        if (!spec.handler)
            return failReply(0, "Method \"" + name + "\" has no handler");
        MethodCall call{lr, q, tokenKey.empty() ? std::string() : token.nsid,
                        tokenKey.empty() ? std::string() : token.perms};
        // A handler that throws a standard exception gives a plain text 500 with its message, so
        // the cause shows up at the client.
        try {
            return spec.handler(call);
        } catch (const std::exception &e) {
            Reply r;
            r.status = 500;
            r.contentType = "text/plain";
            r.body = std::string("handler failed: ") + e.what();
            return r;
        }
    }

    // A file of the library folder at the request's path (the path kept as it
    // is below the folder; a trailing "/" left out); none for anything else,
    // nor for a name beginning with "." (the service keeps its own state so).
    std::optional<Reply> libraryFile(const LoggedRequest &lr)
    {
        // The test for ".." applies anywhere in the path, so "/a..b.jpg" is refused as well. A
        // path of "/" alone is too short and names no file.
        if (options.libraryDir.empty() || lr.path.size() < 2 || lr.path[0] != '/' ||
            lr.path.find("..") != std::string::npos || lr.path.find("/.") != std::string::npos)
            return std::nullopt;
        std::string path = lr.path;
        // "/photos/1/" is read as the file "photos/1" below the folder. The content type is also
        // taken from the shortened path.
        if (path.back() == '/')
            path.pop_back();
        std::optional<std::string> data = servedFileBytes(options.libraryDir + path);
        if (!data)
            return std::nullopt;
        Reply r;
        r.contentType = contentTypeFor(path);
        r.body = std::move(*data);
        return r;
    }

    Server::PathHandler prefixHandlerFor(const std::string &path)
    {
        std::lock_guard lock(mutex);
        // Keys sort before their extensions, so the last match is the longest.
        Server::PathHandler found;
        // With "/a/" and "/a/b/" registered, "/a/b/c" matches both, and the second, sorted later,
        // is kept. An empty handler is passed over, so a shorter prefix can still answer.
        for (const auto &[prefix, handler] : prefixHandlers)
            if (handler && startsWith(path, prefix))
                found = handler;
        return found;
    }

    // A POST to a path that may read its body as a stream: without a
    // streaming handler the body is read whole and answered as usual.
    void handleWithReader(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
    {
        // Copied under the lock, so the handler stays valid for the whole upload even if it is
        // replaced meanwhile.
        Server::StreamingPathHandler streaming;
        {
            std::lock_guard lock(mutex);
            const auto it = streamingHandlers.find(req.path);
            if (it != streamingHandlers.end())
                streaming = it->second;
        }
        if (!streaming) {
            // The request is constant, so the body is gathered in a copy, which then looks like
            // any other request to handle().
            httplib::Request whole = req;
            reader([&whole](const char *data, size_t n) {
                whole.body.append(data, n);
                return true;
            });
            handle(whole, res);
            return;
        }
        // The body goes to the handler in pieces; what it leaves unread is
        // read and dropped afterwards, so the connection stays usable.
        bool finished = false;
        // The body can be read once. This wrapper remembers that it was, so the clean-up below
        // does not read a second time.
        const Server::BodyReader body = [&](const std::function<bool(const char *, size_t)> &sink) {
            if (finished)
                return true;
            bool stopped = false;
            const bool ok = reader([&](const char *data, size_t n) {
                if (stopped || sink(data, n))
                    return true;
                // Returning false would make the library give up the body and leave its rest in
                // the connection, where the next request is expected.
                stopped = true; // keeps reading, passes nothing on
                return true;
            });
            finished = true;
            // True only when the whole body arrived and the handler took all of it.
            return ok && !stopped;
        };
        handle(req, res, &body, &streaming, &reader);
        // For a handler that answered without reading, such as one that refuses early. After a
        // drop there is no connection to keep usable, and the rest of the body may never come.
        if (!finished && !detail::ConnectionServer::currentConnectionDropped())
            body([](const char *, size_t) { return true; });
    }

    // The last three arguments are given together for a streamed request and are all null
    // otherwise. For a streamed request the handler reads the body through `body`, while `raw`
    // serves the mid-body drop.
    void handle(const httplib::Request &req, httplib::Response &res, const Server::BodyReader *body = nullptr,
                const Server::StreamingPathHandler *streaming = nullptr, const httplib::ContentReader *raw = nullptr)
    {
        ++answering;
        // Lowers the count on every way out, the early returns and exceptions included.
        struct Answered {
            std::atomic<int> &count;
            ~Answered() { --count; }
        } answered{answering};
        LoggedRequest lr = record(req);
        // A release made once the request is in the log frees its delayed
        // reply, even if it comes before the reply begins to wait.
        unsigned releasesAtArrival = 0;
        {
            // Log entry and release count are taken in one step: whoever sees the request in the
            // log and then releases is sure to raise the count above the one remembered here.
            std::lock_guard lock(mutex);
            log.push_back(lr);
            releasesAtArrival = releases;
        }
        const Faults f = takeFaults(lr);
        // An ordinary request is held before its handler, so changes happen after the delay. A
        // streamed one waits further down, once its handler has returned.
        if (f.delayMs > 0 && !streaming)
            sleepUnlessStopped(f.delayMs, releasesAtArrival);
        // Before any handler, so the request has no effect; dropAfterBody below is the case in
        // which it has.
        if (f.drop) {
            if (streaming && raw) {
                // Mid-body: about half of what was announced is read, the
                // rest never (the sender cannot finish).
                const size_t half = size_t(std::strtoull(lr.header("Content-Length").c_str(), nullptr, 10) / 2);
                size_t got = 0;
                (*raw)([&](const char *, size_t n) {
                    got += n;
                    return got < half;
                });
            }
            detail::ConnectionServer::dropCurrentConnection();
            res.status = 500;
            return;
        }

        Reply reply;
        // The thread may have answered other requests before, and a mark left from one of them
        // would fail this one.
        tFailedSave = false;
        Server::PathHandler pathHandler;
        {
            std::lock_guard lock(mutex);
            const auto it = pathHandlers.find(lr.path);
            if (it != pathHandlers.end())
                pathHandler = it->second;
        }
        // The order decides who answers: an exact path handler comes before the REST endpoint and
        // can take its place, and a library file hides a prefix handler for the same path.
        if (streaming) {
            reply = (*streaming)(lr, *body, q);
            // A slow answer: after the whole body has arrived.
            if (f.delayMs > 0)
                sleepUnlessStopped(f.delayMs, releasesAtArrival);
            // The upload has been read and handled by now; only its answer is replaced. A REST
            // method is not run at all in this case.
            if (f.serviceError)
                reply = failReply(f.serviceError->code, f.serviceError->message);
        } else if (pathHandler) {
            // Injected service errors are not looked at here; the other faults still shape the
            // reply.
            reply = pathHandler(lr, q);
        } else if (isRest(lr)) {
            // Only the path is passed on, as the query's parameters are signed separately. Without
            // a "?" the whole target is the path.
            const std::string target = rawTarget(req);
            reply = restReply(lr, target.substr(0, target.find('?')), f.serviceError);
            // Counts the body as the handler made it, before faults replace, shorten or drop it.
            restBytes += (long long)reply.body.size();
        } else if (auto file = libraryFile(lr)) {
            reply = std::move(*file);
        } else if (const Server::PathHandler prefixHandler = prefixHandlerFor(lr.path)) {
            reply = prefixHandler(lr, q);
        } else {
            reply.status = 404;
            reply.contentType = "text/plain";
            reply.body = "Not Found\n";
        }
        // Stands after all the branches, so it holds for whichever handler noted the failure, and
        // before the faults, which may still change this reply.
        if (tFailedSave) {
            // The change is not kept: never answered as done.
            reply = failReply(105, "Service currently unavailable: the change could not be saved");
            tFailedSave = false;
        }
        if (f.dropAfterBody) {
            // Read and acted on: only the reply is lost.
            detail::ConnectionServer::dropCurrentConnection();
            res.status = 500;
            return;
        }

        if (f.nonUtf8) {
            reply.status = 200;
            reply.contentType = kXmlContentType;
            // The bytes ff and fe never occur in UTF-8, and c3 needs a continuation byte, which 28
            // is not.
            reply.body = "<rsp stat=\"ok\">\xff\xfe\xc3\x28</rsp>";
        }
        if (f.foreignPage) {
            reply.contentType = "text/html; charset=utf-8";
            reply.body = *f.foreignPage;
        }
        // Comes last, so an injected status also replaces the 200 set just above for a reply that
        // is not UTF-8.
        if (f.status)
            reply.status = *f.status;

        res.status = reply.status;
        for (const auto &[name, value] : reply.headers)
            res.set_header(name, value);
        // One way of sending is chosen per reply, the first that applies: cut short, in drips,
        // huge, without length, paced, plain. The server's speed limit therefore does not slow a
        // reply with one of those faults.
        if (f.truncated && f.noContentLength) {
            // No length: about half of the body, then the connection closes,
            // which ends the body as far as the client can tell.
            detail::ConnectionServer::closeAfterReply();
            res.set_header("Connection", "close");
            // The library calls the provider after handle() has returned, so the body must live on
            // in a shared object that the lambda owns.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            res.set_content_provider(reply.contentType, [body](size_t offset, httplib::DataSink &sink) {
                // offset is what has been sent so far: of 101 bytes 50 go out, then the next call
                // ends the body properly.
                const size_t half = body->size() / 2;
                if (offset < half)
                    sink.write(body->data() + offset, half - offset);
                else
                    sink.done();
                return true;
            });
        } else if (f.truncated) {
            // Content-Length promises the whole body; about half is sent,
            // then the connection closes.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            // At least 2, so even an empty or one-byte body promises more than it sends. With 100
            // bytes, 100 are promised and 50 sent; with 1 byte, 2 are promised and 1 sent.
            const size_t promised = std::max<size_t>(body->size(), 2);
            res.set_content_provider(promised, reply.contentType,
                                     [body](size_t offset, size_t, httplib::DataSink &sink) {
                                         const size_t half = std::min(body->size(), std::max<size_t>(body->size(), 2) / 2);
                                         if (offset < half)
                                             sink.write(body->data() + offset, half - offset);
                                         // Reports failure after the first write, which makes the
                                         // library give up the connection while the promised rest
                                         // is outstanding.
                                         return false;
                                     });
        } else if (f.dripPieces > 0 && f.noContentLength) {
            // No length: each part follows after a pause, and the connection's
            // end is the body's end.
            detail::ConnectionServer::closeAfterReply();
            res.set_header("Connection", "close");
            auto body = std::make_shared<std::string>(std::move(reply.body));
            // Rounded up, so the number of parts is never more than asked for: 10 bytes in 4
            // pieces go as 3, 3, 3 and 1. The minimum of 1 keeps an empty body from giving a piece
            // of 0.
            const size_t piece = std::max<size_t>(1, (body->size() + size_t(f.dripPieces) - 1) / size_t(f.dripPieces));
            res.set_content_provider(reply.contentType,
                                     [this, body, piece, interval = f.dripIntervalMs](size_t offset, httplib::DataSink &sink) {
                                         if (offset >= body->size()) {
                                             sink.done();
                                             return true;
                                         }
                                         // The pause comes before each part, the first included. A
                                         // stop or a release ends the pause at once.
                                         sleepUnlessStopped(interval);
                                         const size_t n = std::min(piece, body->size() - offset);
                                         return sink.write(body->data() + offset, n);
                                     });
        } else if (f.dripPieces > 0) {
            // The whole length is announced; each part follows after a pause.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            const size_t piece = std::max<size_t>(1, (body->size() + size_t(f.dripPieces) - 1) / size_t(f.dripPieces));
            // With a known length the library ends the body itself when the count is reached, so
            // no done() is needed.
            res.set_content_provider(body->size(), reply.contentType,
                                     [this, body, piece, interval = f.dripIntervalMs](size_t offset, size_t, httplib::DataSink &sink) {
                                         sleepUnlessStopped(interval);
                                         const size_t n = std::min(piece, body->size() - offset);
                                         return sink.write(body->data() + offset, n);
                                     });
        } else if (f.hugeBody) {
            // The reply's own bytes, then filler, until the whole size has
            // gone, the client stops taking it or the server stops.
            const auto body = std::make_shared<std::string>(std::move(reply.body));
            // At least one byte, so the announced length is never 0.
            const auto total = size_t(std::max<long long>(f.hugeBody->bytes, 1));
            // Sends each piece as it is needed, so a size of gigabytes takes no more memory than
            // the filler block. Both variants below use it.
            const auto provide = [this, body, total](size_t offset, httplib::DataSink &sink) {
                static const std::string filler(64 * 1024, '\x5a');
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                {
                    // Looked at before every piece, since stop() waits for this connection and
                    // would otherwise wait for the whole body.
                    std::lock_guard lock(mutex);
                    if (stopping)
                        return false;
                }
                const size_t n = std::min(total - offset, filler.size());
                // The smaller of the two limits: a reply of 300 bytes is followed by filler, while
                // one longer than the total is cut at the total.
                if (offset < body->size())
                    return sink.write(body->data() + offset, std::min(n, body->size() - offset));
                return sink.write(filler.data(), n);
            };
            if (f.hugeBody->withLength) {
                // A body of known length needs a provider with one more argument; this passes the
                // rest on.
                res.set_content_provider(total, reply.contentType,
                                         [provide](size_t offset, size_t, httplib::DataSink &sink) {
                                             return provide(offset, sink);
                                         });
            } else {
                detail::ConnectionServer::closeAfterReply();
                res.set_header("Connection", "close");
                res.set_content_provider(reply.contentType, provide);
            }
        } else if (f.noContentLength) {
            // No Content-Length: the body runs to the end of the connection.
            detail::ConnectionServer::closeAfterReply();
            res.set_header("Connection", "close");
            auto body = std::make_shared<std::string>(std::move(reply.body));
            res.set_content_provider(reply.contentType, [body](size_t offset, httplib::DataSink &sink) {
                // The first call sends the whole body, and the next, with nothing left, ends it.
                if (offset < body->size())
                    sink.write(body->data() + offset, body->size() - offset);
                else
                    sink.done();
                return true;
            });
        } else if (const long long rate = bytesPerSecond.load(); rate > 0) {
            // Paced: every connection answers one request at a time, so each
            // reply's pace is its connection's.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            // Shared, so copies of the provider measure from the same start. Each due time is
            // worked out from it, so a late or early piece is made up for by the next waits.
            const auto began = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
            res.set_content_provider(body->size(), reply.contentType,
                                     [this, body, began, rate](size_t offset, size_t, httplib::DataSink &sink) {
                                         // Ahead of the pace: wait until the bytes sent so far are due.
                                         const auto due = *began + std::chrono::microseconds(
                                                                       (long long)(double(offset) * 1e6 / double(rate)));
                                         const auto now = std::chrono::steady_clock::now();
                                         // At 100000 bytes a second, 50000 bytes sent are due half
                                         // a second after the start. The conversion to
                                         // milliseconds cuts off fractions, and the extra one
                                         // keeps the reply from running ahead.
                                         if (due > now)
                                             sleepUnlessStopped(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                        due - now).count()) + 1);
                                         {
                                             std::lock_guard lock(mutex);
                                             if (stopping)
                                                 return false;
                                         }
                                         // A fiftieth of a second's bytes, so the flow is even:
                                         // 2000 bytes every 20 ms at 100000 a second. Slow rates
                                         // use 1024 bytes, which at 10000 a second come about
                                         // every 102 ms.
                                         const size_t piece = size_t(std::max<long long>(rate / 50, 1024));
                                         const size_t n = std::min(piece, body->size() - offset);
                                         return sink.write(body->data() + offset, n);
                                     });
        } else {
            res.set_content(reply.body, reply.contentType);
        }
    }

    // Returns true with the server answering, or false with nothing left running. Calling it on a
    // running server changes nothing.
    bool start()
    {
        std::lock_guard guard(lifecycle);
        if (running.load())
            return true;
        auto server = std::make_unique<detail::ConnectionServer>();
        const auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); };
        // The library is given one pattern for every path; which handler answers is decided in
        // handle(), so handlers can be added while the server runs.
        server->Get(".*", handler);
        // The upload endpoint may read its body as a stream.
        server->Post("/services/upload/", [this](const httplib::Request &req, httplib::Response &res,
                                                 const httplib::ContentReader &reader) {
            handleWithReader(req, res, reader);
        });
        server->Post(".*", handler);
        server->Put(".*", handler);
        server->Patch(".*", handler);
        server->Delete(".*", handler);
        server->Options(".*", handler);

        int port = -1;
        // A fixed port that is taken makes the start fail, unless the options allow any other.
        if (options.port > 0) {
            if (server->bind_to_port(options.host, options.port))
                port = options.port;
            else if (options.anyPortWhenTaken)
                port = server->bind_to_any_port(options.host);
        } else {
            // After a stop, come back on the same port when it is still free.
            const int previous = boundPort.load();
            if (previous > 0 && server->bind_to_port(options.host, previous))
                port = previous;
            else
                port = server->bind_to_any_port(options.host);
        }
        if (port <= 0)
            return false;
        server->widenListenQueue();
        // Settings made while no server existed, or for an earlier one, are kept in the atomics
        // and handed to each new server here.
        server->setKeptConnectionIdleCloseMs(keptIdleCloseMs.load());
        server->setKeepsConnections(keepsConnections.load());
        {
            // Has to be done before the listener starts, or the first replies after a restart
            // would take the server for stopping.
            std::lock_guard lock(mutex);
            stopping = false;
        }
        // Set before any request can arrive, since the signature check and the short addresses use
        // it.
        boundPort.store(port);
        // Assigned before the listener starts and reset only after it has ended, because record()
        // reads this pointer without the lifecycle lock.
        http = std::move(server);
        listener = std::thread([srv = http.get()] { srv->listen_after_bind(); });
        // The caller may connect as soon as start() returns, so it waits, for five seconds at
        // most, until the listener is running.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!http->is_running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!http->is_running()) {
            http->shutdown();
            listener.join();
            http.reset();
            return false;
        }
        running.store(true);
        return true;
    }

    // Does nothing when the server is not started, so it may be called again, as the destructor
    // does. A handler must not call it: the join below waits for that handler's own thread.
    void stop()
    {
        std::lock_guard guard(lifecycle);
        if (!http)
            return;
        {
            // Changed under the mutex, so a reply that has just tested the condition and is about
            // to wait cannot miss the notification.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        stopped.notify_all();
        // Waiting replies have been woken before this, otherwise the join would last as long as
        // their delays.
        http->shutdown();
        if (listener.joinable())
            listener.join(); // returns once every connection's thread has ended
        running.store(false);
        // Added before the server goes away, so the total continues across restarts.
        keptClosedBefore.fetch_add(http->keptConnectionsClosed());
        http.reset();
    }
};

Server::Server() : Server(Options()) {}

Server::Server(Options options) : d(std::make_unique<Impl>(*this, std::move(options))) {}

// Ends every thread before the Impl they use is destroyed.
Server::~Server()
{
    stop();
}

bool Server::start()
{
    return d->start();
}

void Server::stop()
{
    d->stop();
}

bool Server::isRunning() const
{
    return d->running.load();
}

// 0 before the first start; after a stop still the last port.
int Server::port() const
{
    return d->boundPort.load();
}

std::string Server::baseUrl() const
{
    return "http://" + d->options.host + ":" + std::to_string(port());
}

std::string Server::pictureBase() const
{
    return d->options.serviceStaticHosts ? kServiceStaticHosts : baseUrl();
}

// The settings as given: a port of 0 stays 0 here, and port() tells the real one.
const Server::Options &Server::options() const
{
    return d->options;
}

// Replaces the whole method, with its permissions and required parameters. Calls already under way
// finish with the former handler.
void Server::setMethod(const std::string &name, MethodSpec spec)
{
    std::lock_guard lock(d->mutex);
    d->methods[name] = std::move(spec);
}

// Only the handler is exchanged: a known method keeps its permissions, POST rule and required
// parameters. A new name gets MethodSpec's defaults. The inner text is wrapped once and must
// already be escaped.
void Server::setMethodReply(const std::string &name, const std::string &inner)
{
    std::lock_guard lock(d->mutex);
    d->methods[name].handler = [body = rspOk(inner)](const MethodCall &) {
        Reply r;
        r.body = body;
        return r;
    };
}

// The path must match exactly. Setting an empty handler takes the former one out of use, and the
// path then goes to the later branches of handle().
void Server::setPathHandler(const std::string &path, PathHandler handler)
{
    std::lock_guard lock(d->mutex);
    d->pathHandlers[path] = std::move(handler);
}

// Looked up only for POST requests that start() routes through handleWithReader(), which is the
// upload path; a handler for another path is not called.
void Server::setStreamingPathHandler(const std::string &path, StreamingPathHandler handler)
{
    std::lock_guard lock(d->mutex);
    d->streamingHandlers[path] = std::move(handler);
}

// For handlers outside the REST endpoint, such as a streaming one that has read its form fields
// itself and passes them as signedParams. A returned reply is the refusal to send; nothing means
// that the caller is filled in.
std::optional<Reply> Server::authenticate(const LoggedRequest &request, const ParamList &signedParams, Caller &caller)
{
    return d->authenticate(request, request.path, signedParams, caller);
}

// Comes after exact handlers, REST and library files; of several matching prefixes the longest
// answers.
void Server::setPathPrefixHandler(const std::string &prefix, PathHandler handler)
{
    std::lock_guard lock(d->mutex);
    d->prefixHandlers[prefix] = std::move(handler);
}

void Server::placeFile(const std::string &path, std::string bytes, std::string contentType)
{
    auto reply = std::make_shared<Reply>();
    reply->contentType = contentType.empty() ? contentTypeFor(path) : std::move(contentType);
    reply->body = std::move(bytes);
    // The handler holds a shared pointer, because handle() copies handlers under the mutex and
    // would otherwise copy the file's bytes there. The reply itself is still a copy, so faults can
    // change it without touching the placed file.
    setPathHandler(path, [reply = std::shared_ptr<const Reply>(std::move(reply))](const LoggedRequest &, Server &) {
        return *reply;
    });
}

void Server::addAccessToken(const std::string &token, const std::string &secret, const std::string &nsid,
                            const std::string &perms)
{
    std::function<void()> changed;
    {
        std::lock_guard lock(d->mutex);
        // A token that exists already is replaced, with its secret, user and permissions.
        d->tokens[token] = Impl::Token{secret, nsid, perms};
        changed = d->tokensChanged;
    }
    // Outside the lock, so the listener can call accessTokens(), for instance to store the list.
    if (changed)
        changed();
}

void Server::removeAccessToken(const std::string &token)
{
    std::function<void()> changed;
    {
        std::lock_guard lock(d->mutex);
        // An unknown token changes nothing, so the listener is not called.
        if (d->tokens.erase(token) == 0)
            return;
        changed = d->tokensChanged;
    }
    if (changed)
        changed();
}

// A copy taken under the lock, sorted by token because the map is.
std::vector<Server::AccessToken> Server::accessTokens() const
{
    std::lock_guard lock(d->mutex);
    std::vector<AccessToken> out;
    for (const auto &[token, t] : d->tokens)
        out.push_back(AccessToken{token, t.secret, t.nsid, t.perms});
    return out;
}

void Server::setAccessTokensChanged(std::function<void()> listener)
{
    std::lock_guard lock(d->mutex);
    d->tokensChanged = std::move(listener);
}

// A positive count covers that many matching requests, a negative one covers them until
// clearFaults(), and 0 adds nothing. The key is a method's name, a path, or the beginning of a
// path followed by "*".
void Server::injectFault(const std::string &methodOrPath, Fault fault, int times)
{
    if (times == 0)
        return;
    std::lock_guard lock(d->mutex);
    d->faults.push_back(Impl::FaultEntry{methodOrPath, std::move(fault), times});
}

// Also ends the current pause of dripping and paced replies, since they wait on the same
// condition. Requests that arrive later are delayed as usual.
void Server::releaseDelayedReplies()
{
    {
        std::lock_guard lock(d->mutex);
        ++d->releases;
    }
    d->stopped.notify_all();
}

// Remembered for later starts and passed on to the running server, if there is one. The lifecycle
// lock keeps that server from being destroyed during the call.
void Server::setKeptConnectionIdleCloseMs(int ms)
{
    std::lock_guard guard(d->lifecycle);
    d->keptIdleCloseMs.store(ms);
    if (d->http)
        d->http->setKeptConnectionIdleCloseMs(ms);
}

long long Server::keptConnectionsClosed() const
{
    // Under this lock stop() cannot be between adding the count and dropping the server, which
    // would count the same closes twice.
    std::lock_guard guard(d->lifecycle);
    return d->keptClosedBefore.load() + (d->http ? d->http->keptConnectionsClosed() : 0);
}

void Server::setKeepsConnections(bool keeps)
{
    std::lock_guard guard(d->lifecycle);
    d->keepsConnections.store(keeps);
    if (d->http)
        d->http->setKeepsConnections(keeps);
}

void Server::setBytesPerSecondPerConnection(long long bytesPerSecond)
{
    // A negative value means no limit, just as 0 does.
    d->bytesPerSecond = std::max<long long>(bytesPerSecond, 0);
}

// Requests that have already collected their faults still carry them out.
void Server::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

std::vector<LoggedRequest> Server::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->log;
}

std::vector<LoggedRequest> Server::requestsFor(const std::string &methodOrPath) const
{
    std::lock_guard lock(d->mutex);
    std::vector<LoggedRequest> out;
    // Takes the same keys as injectFault(), so one text can inject a fault and then find the
    // requests it met.
    for (const LoggedRequest &r : d->log)
        if (pathMatches(methodOrPath, r.path) || (r.path == kRestPath && r.param("method") == methodOrPath))
            out.push_back(r);
    return out;
}

size_t Server::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return d->log.size();
}

// Goes on counting across clearLog() and restarts; compare two readings to measure a stretch of
// work.
long long Server::restReplyBytes() const
{
    return d->restBytes.load();
}

// Empties the log only; restReplyBytes() and the injected faults stay as they are.
void Server::clearLog()
{
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

} // namespace fakeflickr
