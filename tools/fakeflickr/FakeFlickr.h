#pragma once
// The fake photo service. Tests start it in-process on an ephemeral loopback
// port; the "fakeflickr" program serves it for the demo. It checks requests as
// the real service does (consumer key, OAuth signature, token, required
// parameters, POST for changes), answers in the line-by-line reply shapes the
// client reads, keeps a log of every request and injects faults on demand.
//
// It shares no code with the client on purpose: its OAuth checks are written
// independently from RFC 5849.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakeflickr {

struct LoggedRequest {
    std::string httpMethod;                         // "GET", "POST", ...
    std::string path;                               // "/services/rest"
    std::string query;                              // raw query string, without "?"
    std::multimap<std::string, std::string> params; // decoded query and form-body parameters
    std::vector<std::pair<std::string, std::string>> paramList; // the same, in request order
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string authorization;                  // raw Authorization header ("" when absent)
    std::map<std::string, std::string> oauth;   // its decoded fields, realm included
    double arrival = 0;                         // seconds since the server started
    int concurrent = 0;                         // connections open at arrival, this one included
    int inFlight = 0;                           // requests being answered at arrival, this one included

    std::string param(const std::string &name) const;  // first value, "" when absent
    bool hasParam(const std::string &name) const;
    std::string header(const std::string &name) const; // case-insensitive, "" when absent
};

struct Fault {
    enum class Kind {
        ServiceError,    // <rsp stat="fail"><err code=".." msg=".." /></rsp>
        Drop,            // the connection is closed without any reply
        DropAfterBody,   // the request is read whole and acted on, then the connection is closed without a reply
        Delay,           // the normal reply, after delayMs
        NonUtf8,         // a 200 reply whose body is not valid UTF-8
        HttpStatus,      // the normal body with another HTTP status
        Truncated,       // Content-Length promises more than is sent, then the connection closes
                         // (with NoContentLength too: about half the body without a length, then the close)
        NoContentLength, // the normal reply sent without Content-Length, closed at its end
        ForeignPage,     // another page in place of the reply (a proxy's or portal's), with status
        Drip,            // the normal reply with Content-Length, its body in `pieces` parts, delayMs before each
                         // (with NoContentLength too: the parts without a length, closed at the end)
        HugeBody,        // the normal reply's start, then filler up to `bytes` in all, as fast as it is taken
    };
    Kind kind = Kind::ServiceError;
    int code = 0;
    std::string message;
    int delayMs = 0;
    int status = 500;
    std::string body; // the foreign page
    int pieces = 1;   // Drip
    long long bytes = 0;     // HugeBody: the whole body's size
    bool withLength = true;  // HugeBody: announced with Content-Length (else the connection closes at its end)

    static Fault serviceError(int code, std::string message);
    static Fault drop();
    static Fault dropAfterBody();
    static Fault delay(int ms);
    static Fault nonUtf8();
    static Fault httpStatus(int status);
    static Fault truncated();
    static Fault noContentLength();
    static Fault foreignPage(int status, std::string body);
    static Fault drip(int pieces, int intervalMs);
    static Fault hugeBody(long long bytes, bool withLength);
};

struct Reply {
    int status = 200;
    std::string contentType = "text/xml; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The reply shapes of the REST endpoint.
// Text made safe for an element or a double-quoted attribute: & < > " escaped.
std::string xmlEscape(const std::string &text);
// A text the users gave (comments, descriptions, EXIF values) as the service
// writes it into its replies, escaped once: & < > " as named references and
// the apostrophe as "&#039;".
std::string serviceEscape(const std::string &text);
std::string rspOk(const std::string &inner); // "<?xml ...?>\n<rsp stat=\"ok\">\n" + inner + "</rsp>\n"
std::string rspFail(int code, const std::string &message);
// The same two shapes as whole replies, for method handlers.
Reply ok(const std::string &inner = std::string());
Reply fail(int code, const std::string &message);
// The change the request being answered on this thread made could not be
// kept on disk (its library's save failed): the request is answered with
// error 105 whatever its handler said.
void noteFailedSave();
// A reply with this body as it is.
Reply reply(const std::string &body);
// Small helpers the handlers share.
std::string lower(std::string s);                                  // ASCII letters in lower case
std::string attribute(const char *name, const std::string &value); // " name=\"value\"" (value as given)
std::string attribute(const char *name, long long value);
long long nowSeconds();                                            // seconds since 1970 by the wall clock
unsigned hashOf(const std::string &text);                          // FNV-1a, for stable generated values
// The bytes of a file the server serves from a folder (the library folder,
// the update folder, an upload's kept bytes): a regular file, not a link, of
// at most kMaxServedFileBytes, read from the descriptor that was checked;
// nullopt, with a sentence on why in `why`, when it is none of these.
std::optional<std::string> servedFileBytes(const std::string &path, std::string *why = nullptr);
inline constexpr long long kMaxServedFileBytes = 1LL << 30;

class Server;

// The picture base (PhotoLibrary::pictureURL) of replies that name the
// service's own static picture hosts, "https://farm<N>.staticflickr.com",
// whatever port the server has: a client run against the server maps them
// onto its farm paths ("<base>/farm<N>/"), which the picture host serves.
inline const std::string kServiceStaticHosts = "https://staticflickr.com";

struct MethodCall {
    const LoggedRequest &request;
    Server &server;
    std::string nsid;   // the user the access token belongs to; "" without a token
    std::string perms;  // the token's permission: "read", "write", "delete" or ""
    std::string param(const std::string &name) const { return request.param(name); }
    // A whole number from 1 to 1,000,000, or the fallback when the parameter is
    // absent or anything else.
    int intParam(const char *name, int fallback) const;
};

using MethodHandler = std::function<Reply(const MethodCall &)>;

struct MethodSpec {
    MethodHandler handler;
    bool requiresPost = false;  // changes data: refused unless POST
    std::string needsPerms;     // "", "read", "write" or "delete"
    std::vector<std::string> required; // parameters that must be present
};

// A method's description with these permission and parameters.
MethodSpec spec(MethodHandler handler, std::string needsPerms = std::string(), std::vector<std::string> required = {});
// A method that changes data: POST only, with "write" permission.
MethodSpec setter(std::vector<std::string> required, MethodHandler handler);
// The user a call is about: the given "user_id" ("me" and "" stand for the caller).
std::string subject(const MethodCall &call);

class Server {
public:
    struct Options {
        std::string consumerKey = "f4k3f1ickrc0nsum3rk3y0123456789a"; // 32 characters
        std::string consumerSecret = "f4k3s3cr3t012345";              // 16 characters
        std::string host = "127.0.0.1";
        int port = 0;           // 0: any free port
        // Files served at their own path below this folder ("" for none), in
        // place of generated pictures; a path ending in "/" names the file
        // without that "/". Files and folders whose names begin with "." are
        // never served.
        std::string libraryDir;
        // When `port` is taken: any free port instead of failing to start.
        bool anyPortWhenTaken = false;
        // Replies name pictures on the service's static hosts
        // (kServiceStaticHosts) instead of under the server's own address.
        bool serviceStaticHosts = false;
    };

    Server();
    explicit Server(Options options);
    ~Server(); // stops and waits for the connections to end
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool start(); // binds and serves on a thread of its own; false when it cannot bind
    void stop();
    bool isRunning() const;
    int port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>"
    // The picture base of the photo lists: kServiceStaticHosts or baseUrl().
    std::string pictureBase() const;
    const Options &options() const;

    // Fixtures of the REST endpoint, by method name ("flickr.test.echo" is built in).
    void setMethod(const std::string &name, MethodSpec spec);
    // A fixed rspOk(inner); an existing method keeps its checks (POST, perms, required).
    void setMethodReply(const std::string &name, const std::string &inner);

    // Handlers of other paths (the OAuth endpoints, the web pages, the
    // shortener and geocoder), by exact path. The request is logged and faults
    // apply as for every path; the handler gets the logged request.
    using PathHandler = std::function<Reply(const LoggedRequest &, Server &)>;
    void setPathHandler(const std::string &path, PathHandler handler);
    // A handler for every path that begins with `prefix` (the longest prefix
    // wins). It answers only what nothing else does: an exact path handler,
    // the REST endpoint and a file of the library folder come first.
    void setPathPrefixHandler(const std::string &prefix, PathHandler handler);
    // A handler for a POST to an exact path (only "/services/upload/") that
    // reads the body as a stream: the logged request keeps no body, and the
    // handler passes a sink to the reader, which hands it the body in pieces
    // (a sink returning false is given nothing more; the reader answers false
    // then or when the body could not be read whole). Faults apply: a drop
    // comes after about half of the body; a drop after the body, a delay and
    // a service error come after the whole body was read and taken.
    using BodyReader = std::function<bool(const std::function<bool(const char *, size_t)> &sink)>;
    using StreamingPathHandler = std::function<Reply(const LoggedRequest &, const BodyReader &, Server &)>;
    void setStreamingPathHandler(const std::string &path, StreamingPathHandler handler);

    // The OAuth checks of the REST endpoint for another path: consumer key,
    // signature method, token and signature, with `signedParams` as the
    // request's parameters (the OAuth header's fields are added). A refusal
    // reply, or nothing with the caller's user and permission filled in.
    struct Caller {
        std::string tokenKey, nsid, perms;
    };
    std::optional<Reply> authenticate(const LoggedRequest &request,
                                      const std::vector<std::pair<std::string, std::string>> &signedParams,
                                      Caller &caller);

    // Fixed bytes at an exact path, answered with Content-Length; the content
    // type follows the path's extension when none is given. Takes the place
    // of a library file or a generated picture at that path.
    void placeFile(const std::string &path, std::string bytes, std::string contentType = std::string());

    // Access tokens the service accepts.
    void addAccessToken(const std::string &token, const std::string &secret, const std::string &nsid,
                        const std::string &perms = "delete");
    void removeAccessToken(const std::string &token);
    struct AccessToken {
        std::string token, secret, nsid, perms;
    };
    std::vector<AccessToken> accessTokens() const; // ordered by token
    // Called after every change of the accepted tokens, on the thread that
    // made it, outside the server's locks (empty: none).
    void setAccessTokensChanged(std::function<void()> listener);

    // Faults, keyed by REST method name ("flickr.test.echo"), by path
    // ("/services/upload/") or by a path prefix ending in "*" ("/farm*" for
    // every picture). times < 0: every request from now on.
    void injectFault(const std::string &methodOrPath, Fault fault, int times = -1);
    void clearFaults();
    // Every reply body without a fault of its own is sent at most this many
    // bytes per second, on each connection alike (a connection answers one
    // request at a time); 0 lifts the limit.
    void setBytesPerSecondPerConnection(long long bytesPerSecond);
    // Ends the pause of every delayed reply (and drip) waiting now, and of the
    // delayed replies to requests already in the log that have not begun to
    // wait: each goes on at once. Replies to later requests wait as usual.
    void releaseDelayedReplies();
    // The server's keep-alive: a connection that sat idle at least this long
    // after its last reply is closed, without a reply, when the next request
    // arrives on it (the race of a keep-alive running out just as the client
    // reuses the connection; 0: every reuse meets it). The request is not
    // answered and not logged. Below 0 (the default): kept connections serve
    // as usual.
    void setKeptConnectionIdleCloseMs(int ms);
    // The requests that met such a close so far.
    long long keptConnectionsClosed() const;
    // Off: every reply ends its connection, so every request comes on a new
    // one (a request dropped there is not sent again by a client). On by default.
    void setKeepsConnections(bool keeps);

    // The request log.
    std::vector<LoggedRequest> requests() const;
    // The requests of a REST method, of a path, or under a path prefix ending in "*".
    std::vector<LoggedRequest> requestsFor(const std::string &methodOrPath) const;
    size_t requestCount() const;
    // The bytes of the REST endpoint's reply bodies sent so far (faults aside).
    long long restReplyBytes() const;
    void clearLog();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace fakeflickr
