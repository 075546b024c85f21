#include "platform/net/Http.h"

#include "platform/foundation/RegularFile.h"
#include "platform/net/CurlLibrary.h"

#include <QFile>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::net {
namespace {

// A body sent from a file is read a block at a time as it goes (an upload's
// spool, a picture of up to the service's own limit), so it sets no bound of
// its own.
constexpr qint64 kMaxBodyFileBytes = std::numeric_limits<qint64>::max();

// Idle transfer handles, kept so that the next request, on any thread, finds
// the connections (and the name and TLS session caches) an earlier one left
// open. A handle serves one request at a time and passes between threads only
// through this pool; it is reset to no options before it is kept. curl closes
// a connection whose transfer was stopped or failed midway, checks a kept one
// before using it again; a GET or HEAD whose kept connection closes before
// any byte of the reply goes out once more on a new connection, any other
// request fails (see onConnected).
//
// A pool of whole handles rather than one connection cache shared between
// handles: libcurl does not support sharing connections between handles that
// run at the same time on different threads. Each transfer handle comes with
// the multi handle that runs it, which keeps its connections between requests.
struct Handle {
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
};

class HandlePool {
public:
    Handle take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                const Handle handle = m_idle.back(); // the most recent, whose connections are the freshest
                m_idle.pop_back();
                return handle;
            }
        }
        Handle handle{curlLibrary().easy_init(), curlLibrary().multi_init()};
        if (!handle.easy || !handle.multi) {
            cleanup(handle);
            return {};
        }
        return handle;
    }

    // Closes the connections of every idle handle (busy ones keep theirs).
    void closeIdle()
    {
        std::vector<Handle> idle;
        {
            std::lock_guard lock(m_mutex);
            idle.swap(m_idle);
        }
        for (const Handle &handle : idle)
            cleanup(handle);
    }

    void give(Handle handle)
    {
        curlLibrary().easy_reset(handle.easy); // keeps the open connections and the caches, nothing else
        curlLibrary().easy_setopt(handle.easy, CURLOPT_NOSIGNAL, 1L); // also for closing its connections later
        {
            std::lock_guard lock(m_mutex);
            if (m_idle.size() < kMaxIdle) {
                m_idle.push_back(handle);
                return;
            }
        }
        cleanup(handle);
    }

private:
    static void cleanup(Handle handle)
    {
        if (handle.multi)
            curlLibrary().multi_cleanup(handle.multi);
        if (handle.easy)
            curlLibrary().easy_cleanup(handle.easy);
    }
    // More than the busiest user runs at once (the picture downloads, 10).
    static constexpr size_t kMaxIdle = 16;
    std::mutex m_mutex;
    std::vector<Handle> m_idle;
};

// Never destroyed: a worker may still finish a request while the process exits.
HandlePool &handlePool()
{
    static HandlePool *pool = new HandlePool;
    return *pool;
}

using Clock = std::chrono::steady_clock;

struct Transfer {
    const HttpRequest *request = nullptr;
    const std::atomic<bool> *cancel = nullptr;
    const Progress *progress = nullptr;
    HttpResponse *response = nullptr;
    bool stoppedByCaller = false;
    bool idle = false;
    bool tooLarge = false;
    bool fileError = false;
    QString fileErrorText;
    int fileErrno = 0;

    // Requests sent so far in this transfer, and whether the last one had a reply.
    int requestsSent = 0;
    CURL *curl = nullptr;
    bool insecure = false; // an http address off loopback was refused
    bool replied = false;
    bool resent = false; // curl was about to send the request again, and that was refused
    // Sockets opened so far, and how many were open when the last request
    // went out: a request sent with none opened since went over a kept connection.
    int socketsOpened = 0;
    int socketsAtLastRequest = 0;
    bool lastOnKeptConnection = false;
    bool retriedOnce = false; // a request that died on a kept connection went out again

    // The idle bound: the last time a byte moved, counted once connected.
    bool connected = false;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    curl_off_t downTotal = 0; // as curl last told them: 0 while unknown
    curl_off_t upTotal = 0;

    qint64 received = 0; // body bytes of the current reply
    int outFd = -1;      // the download file, when there is one
    QString outPath;     // its path
    bool fileChosen = false; // chooseDownloadFile was asked
    bool refused = false;    // and refused the reply

    // The body streamed from a file: prefix, file, suffix.
    int inFd = -1;
    qint64 fileSize = 0;
    qint64 prefixSent = 0;
    qint64 fileSent = 0;
    qint64 suffixSent = 0;
    bool fileEndChecked = false;

    void moved() { lastActivity = Clock::now(); }
    // Called right after the failed call, while errno still holds its error
    // (0 for a failure of no call: a file that changed).
    void failFile(const QString &text, int error = 0)
    {
        fileError = true;
        if (fileErrorText.isEmpty()) {
            fileErrorText = text;
            fileErrno = error;
        }
    }
};

QString systemError(const QString &what, const QString &path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}
QString systemError(const QString &what, const QString &path)
{
    return systemError(what, path, errno);
}

// A failed system call on the transfer's file, told while errno still holds its error.
void failCall(Transfer *t, const QString &what, const QString &path)
{
    const int error = errno;
    t->failFile(systemError(what, path, error), error);
}

// Opens (creating or emptying) a download file with the request's mode. A
// file that is already empty (reserved by the caller) is not truncated: ext4
// takes a truncation to nothing for a file about to be replaced and writes
// its data out as soon as it is closed, which would put every saved photo on
// the disk at once instead of when the system gets to it.
int openDownloadFile(const QString &path, int mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          mode_t(mode));
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (info.st_size > 0 && ::ftruncate(fd, 0) != 0)
        || (mode == 0600 && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the request which file the final reply goes into, once.
bool chooseFile(Transfer *t)
{
    t->fileChosen = true;
    HttpRequest::ReplyStart start;
    start.headers = t->response->headers;
    curlLibrary().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &start.status);
    char *address = nullptr;
    if (curlLibrary().easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address)
        start.url = QString::fromUtf8(address);
    const QString path = t->request->chooseDownloadFile(start);
    if (path.isEmpty()) {
        t->refused = true;
        return false;
    }
    t->outPath = path;
    t->outFd = openDownloadFile(path, t->request->downloadFileMode);
    if (t->outFd < 0) {
        failCall(t, QStringLiteral("cannot write"), path);
        ::unlink(QFile::encodeName(path).constData());
        t->outPath.clear();
        return false;
    }
    return true;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

QByteArray findHeader(const QList<Header> &headers, const QByteArray &name);

// A body whose length was announced past the ceiling is refused at its first
// bytes. An encoded body's length says nothing about its decoded size.
bool announcedTooLarge(const QList<Header> &headers, qint64 limit)
{
    const QByteArray encoding = findHeader(headers, "Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    bool ok = false;
    const qint64 length = findHeader(headers, "Content-Length").trimmed().toLongLong(&ok);
    return ok && length > limit;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    t->moved();
    if (t->request->chooseDownloadFile && t->request->downloadTo.isEmpty() && !t->fileChosen && !chooseFile(t))
        return 0;
    const qint64 limit = t->request->maxBodyBytes;
    if (limit > 0 && t->received == 0 && announcedTooLarge(t->response->headers, limit)) {
        t->tooLarge = true;
        return 0;
    }
    if (limit > 0 && t->received + qint64(bytes) > limit) {
        t->tooLarge = true;
        return 0; // ends the transfer at once
    }
    t->received += qint64(bytes);
    if (t->outFd >= 0) {
        if (!writeAll(t->outFd, data, bytes)) {
            failCall(t, QStringLiteral("cannot write"), t->outPath);
            return 0;
        }
    } else {
        t->response->body.append(data, qsizetype(bytes));
    }
    return bytes;
}

// Empties what was kept of the body so far, for a new reply on the same
// transfer (after a redirect).
bool restartBody(Transfer *t)
{
    // A file still empty is left alone (see openDownloadFile).
    const bool written = t->received > 0;
    t->received = 0;
    t->response->body.clear();
    if (t->outFd >= 0 && written && (::ftruncate(t->outFd, 0) != 0 || ::lseek(t->outFd, 0, SEEK_SET) != 0)) {
        failCall(t, QStringLiteral("cannot write"), t->outPath);
        return false;
    }
    return true;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    t->moved();
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->replied = true;
        t->response->headers.clear(); // a new reply (after a redirect or 100-continue)
        if (!restartBody(t))
            return 0;
    } else if (const int colon = line.indexOf(':'); colon > 0) {
        t->response->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

size_t copyPart(const QByteArray &part, qint64 &sent, char *out, size_t room)
{
    const size_t n = std::min(room, size_t(part.size() - sent));
    std::memcpy(out, part.constData() + sent, n);
    sent += qint64(n);
    return n;
}

size_t onRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const HttpRequest &r = *t->request;
    const size_t room = size * count;
    size_t out = 0;
    while (out < room) {
        if (t->prefixSent < r.bodyPrefix.size()) {
            out += copyPart(r.bodyPrefix, t->prefixSent, buffer + out, room - out);
        } else if (t->fileSent < t->fileSize) {
            const size_t want = size_t(std::min<qint64>(qint64(room - out), t->fileSize - t->fileSent));
            const ssize_t n = ::read(t->inFd, buffer + out, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failCall(t, QStringLiteral("cannot read"), r.bodyFile);
                return CURL_READFUNC_ABORT;
            }
            if (n == 0) {
                t->failFile(QStringLiteral("%1 ended before its length").arg(r.bodyFile));
                return CURL_READFUNC_ABORT;
            }
            t->fileSent += n;
            out += size_t(n);
        } else if (!t->fileEndChecked) {
            // The length was fixed when the request began; a file that grew
            // since would be sent cut short.
            char extra;
            ssize_t n;
            do {
                n = ::read(t->inFd, &extra, 1);
            } while (n < 0 && errno == EINTR);
            if (n != 0) {
                t->failFile(n < 0 ? systemError(QStringLiteral("cannot read"), r.bodyFile)
                                  : QStringLiteral("%1 changed while it was sent").arg(r.bodyFile));
                return CURL_READFUNC_ABORT;
            }
            t->fileEndChecked = true;
        } else if (t->suffixSent < r.bodySuffix.size()) {
            out += copyPart(r.bodySuffix, t->suffixSent, buffer + out, room - out);
        } else {
            break;
        }
    }
    if (out > 0)
        t->moved();
    return out;
}

// Only a rewind to the start is needed (a redirect or a retried request).
int onSeek(void *user, curl_off_t offset, int origin)
{
    auto *t = static_cast<Transfer *>(user);
    if (offset != 0 || origin != SEEK_SET || ::lseek(t->inFd, 0, SEEK_SET) != 0)
        return CURL_SEEKFUNC_CANTSEEK;
    t->prefixSent = t->fileSent = t->suffixSent = 0;
    t->fileEndChecked = false;
    return CURL_SEEKFUNC_OK;
}

QByteArray currentUrl(const Transfer *t)
{
    char *url = nullptr;
    curlLibrary().easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &url);
    return url ? QByteArray(url) : QByteArray();
}

bool isPlainHttp(const QByteArray &url)
{
    return url.left(5).toLower() == "http:";
}

bool isLoopbackIp(const QByteArray &ip)
{
    in_addr v4 {};
    if (::inet_pton(AF_INET, ip.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, ip.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

// An address fit for a request that must be https: https, or http to a
// loopback host named as such (the connection's address is checked again).
bool isAllowedStart(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || isLoopbackIp(host.toLatin1());
}

// Before a socket is made: under httpsOnly, an http address (the request's
// or a redirect's) is connected to only on loopback.
curl_socket_t onOpenSocket(void *user, curlsocktype, curl_sockaddr *address)
{
    auto *t = static_cast<Transfer *>(user);
    ++t->socketsOpened;
    if (t->request->httpsOnly && isPlainHttp(currentUrl(t))) {
        char text[INET6_ADDRSTRLEN] = {0};
        const void *where = nullptr;
        if (address->family == AF_INET)
            where = &reinterpret_cast<const sockaddr_in *>(&address->addr)->sin_addr;
        else if (address->family == AF_INET6)
            where = &reinterpret_cast<const sockaddr_in6 *>(&address->addr)->sin6_addr;
        if (!where || !::inet_ntop(address->family, where, text, sizeof text) || !isLoopbackIp(QByteArray(text))) {
            t->insecure = true;
            return CURL_SOCKET_BAD;
        }
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Whether a request may go out twice with the same effect as once.
bool isIdempotent(const QByteArray &method)
{
    const QByteArray m = method.toUpper();
    return m == "GET" || m == "HEAD";
}

// Called once the connection is made, before each request is sent: the idle
// bound counts from here, the connect time-out before.
//
// When a kept connection closes before any byte of the reply came, curl sends
// the request again on a new one: the server may have closed the connection
// as its keep-alive ran out, just as the request was on its way. That second
// try is let through once, for a request that may go out twice (GET, HEAD).
// Any other request may have been acted on already, and a connection dropped
// under a request on a new connection is no such race: both fail.
int onConnected(void *user, char *primaryIp, char *, int, int)
{
    auto *t = static_cast<Transfer *>(user);
    // A kept connection is not opened again: the address is checked here too.
    if (t->request->httpsOnly && isPlainHttp(currentUrl(t)) && !isLoopbackIp(QByteArray(primaryIp))) {
        t->insecure = true;
        return CURL_PREREQFUNC_ABORT;
    }
    const bool onKeptConnection = t->socketsOpened == t->socketsAtLastRequest;
    if (t->requestsSent > 0 && !t->replied) {
        const bool retry = t->lastOnKeptConnection && !onKeptConnection && !t->retriedOnce
                           && isIdempotent(t->request->method);
        if (!retry) {
            t->resent = true;
            return CURL_PREREQFUNC_ABORT;
        }
        t->retriedOnce = true;
    }
    t->socketsAtLastRequest = t->socketsOpened;
    t->lastOnKeptConnection = onKeptConnection;
    ++t->requestsSent;
    t->replied = false;
    t->connected = true;
    t->moved();
    return CURL_PREREQFUNC_OK;
}

// Whether the caller stops the transfer: its cancel flag, or its progress
// callback told the counts so far.
bool callerStops(Transfer *t)
{
    if (t->cancel && t->cancel->load()) {
        t->stoppedByCaller = true;
        return true;
    }
    if (t->progress && *t->progress
        && !(*t->progress)(std::max<curl_off_t>(t->lastDown, 0), t->downTotal, std::max<curl_off_t>(t->lastUp, 0),
                           t->upTotal)) {
        t->stoppedByCaller = true;
        return true;
    }
    return false;
}

int onProgress(void *user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto *t = static_cast<Transfer *>(user);
    if (dlNow != t->lastDown || ulNow != t->lastUp) {
        t->lastDown = dlNow;
        t->lastUp = ulNow;
        t->moved();
    }
    t->downTotal = dlTotal;
    t->upTotal = ulTotal;
    const int idleMs = t->request->timeoutMs;
    if (!(t->cancel && t->cancel->load()) && t->connected && idleMs > 0
        && Clock::now() - t->lastActivity > std::chrono::milliseconds(idleMs)) {
        t->idle = true;
        return 1;
    }
    return callerStops(t) ? 1 : 0;
}

HttpResponse::Error classify(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return HttpResponse::Error::None;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpResponse::Error::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
        return HttpResponse::Error::Connection;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return HttpResponse::Error::Transfer;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return HttpResponse::Error::Tls;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpResponse::Error::Cancelled;
    default:
        return HttpResponse::Error::Other;
    }
}

QByteArray findHeader(const QList<Header> &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

} // namespace

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QByteArray HttpRequest::ReplyStart::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

namespace {

// The schemes a redirect of the request may lead to, as curl names them.
QByteArray allowedRedirectSchemes(const HttpRequest &request)
{
    if (request.httpsOnly) // http hops are checked by their addresses
        return QUrl(request.url).scheme().toLower() == QLatin1String("https") ? "https" : "http,https";
    if (request.redirectSchemes == HttpRequest::RedirectSchemes::HttpOrHttps)
        return "http,https";
    const QByteArray scheme = QUrl(request.url).scheme().toLower().toLatin1();
    return scheme == "http" || scheme == "https" ? scheme : QByteArray("https");
}

HttpResponse failure(HttpResponse::Error error, const QString &text)
{
    HttpResponse response;
    response.error = error;
    response.errorText = text;
    return response;
}

// Closes the files of a transfer; a download that did not succeed is removed.
void closeFiles(Transfer &t, bool succeeded)
{
    if (t.inFd >= 0)
        ::close(t.inFd);
    t.inFd = -1;
    if (t.outFd < 0)
        return;
    if (::close(t.outFd) != 0 && succeeded) {
        succeeded = false;
        failCall(&t, QStringLiteral("cannot write"), t.outPath);
    }
    t.outFd = -1;
    if (!succeeded)
        ::unlink(QFile::encodeName(t.outPath).constData());
}

// The longest wait for the network before the caller is asked again whether
// the transfer goes on (its cancel flag and progress callback): curl calls the
// progress callback about once a second while nothing moves, so a transfer
// cancelled while its server is silent would run on for up to a second.
constexpr int kCancelCheckMs = 20;

// Runs the transfer to its end, or until the caller cancels it.
CURLcode perform(const Handle &handle, Transfer &transfer)
{
    if (curlLibrary().multi_add_handle(handle.multi, handle.easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curlLibrary().multi_perform(handle.multi, &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        while (CURLMsg *message = curlLibrary().multi_info_read(handle.multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle.easy) {
                code = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (callerStops(&transfer)) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curlLibrary().multi_poll(handle.multi, nullptr, 0, kCancelCheckMs, nullptr) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // Removing an unfinished transfer ends it and closes its connection.
    curlLibrary().multi_remove_handle(handle.multi, handle.easy);
    return code;
}

} // namespace

void closeIdleConnections()
{
    handlePool().closeIdle();
}

HttpResponse send(const HttpRequest &request, const std::atomic<bool> *cancel, const Progress &progress)
{
    if (!curlLibrary().usable())
        return failure(HttpResponse::Error::Other, curlLibrary().failure);
    if (cancel && cancel->load())
        return failure(HttpResponse::Error::Cancelled, QStringLiteral("cancelled"));

    HttpResponse response;
    Transfer transfer;
    transfer.request = &request;
    transfer.cancel = cancel;
    transfer.progress = &progress;
    transfer.response = &response;

    if (request.httpsOnly && !isAllowedStart(QUrl(request.url)))
        return failure(HttpResponse::Error::Other, QStringLiteral("%1 is not https").arg(request.url));

    const bool bodyFromFile = !request.bodyFile.isEmpty();
    if (bodyFromFile) {
        // Without blocking: a FIFO under the name is refused, not waited on.
        platform::files::OpenedFile body
            = platform::files::openRegularFile(request.bodyFile, kMaxBodyFileBytes, platform::files::Links::Follow);
        if (!body) {
            const QString text = body.refusal == platform::files::Refusal::NotRegular
                                     ? QStringLiteral("%1 is no file").arg(request.bodyFile)
                                     : systemError(QStringLiteral("cannot read"), request.bodyFile, body.errorNumber);
            closeFiles(transfer, false);
            return failure(HttpResponse::Error::File, text);
        }
        transfer.inFd = body.fd.release();
        transfer.fileSize = body.size;
    }
    if (!request.downloadTo.isEmpty()) {
        transfer.outPath = request.downloadTo;
        transfer.outFd = openDownloadFile(request.downloadTo, request.downloadFileMode);
        if (transfer.outFd < 0) {
            const int error = errno;
            const QString text = systemError(QStringLiteral("cannot write"), request.downloadTo);
            closeFiles(transfer, false);
            HttpResponse refused = failure(HttpResponse::Error::File, text);
            refused.systemError = error;
            return refused;
        }
    }

    const Handle handle = handlePool().take();
    CURL *curl = handle.easy;
    if (!curl) {
        closeFiles(transfer, false);
        return failure(HttpResponse::Error::Other, QStringLiteral("cannot start a transfer"));
    }
    transfer.curl = curl;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    const QByteArray url = request.url.toUtf8();
    const int connectMs = request.connectTimeoutMs > 0 ? request.connectTimeoutMs : request.timeoutMs;

    curlLibrary().easy_setopt(curl, CURLOPT_URL, url.constData());
    curlLibrary().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curlLibrary().easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curlLibrary().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curlLibrary().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curlLibrary().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curlLibrary().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs > 0 ? connectMs : 0));
    const QByteArray redirectSchemes = allowedRedirectSchemes(request);
    curlLibrary().easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.deadlineMs > 0 ? request.deadlineMs : 0));
    const Clock::time_point began = Clock::now();
    if (request.followRedirects) {
        curlLibrary().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curlLibrary().easy_setopt(curl, CURLOPT_MAXREDIRS, long(std::max(request.maxRedirects, 0)));
        curlLibrary().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirectSchemes.constData());
    }
    if (request.decodeContent) {
        curlLibrary().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // whatever curl can decode
    } else {
        // The bytes as the server holds them: none asked for, none decoded.
        curlLibrary().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
        curlLibrary().easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    curlLibrary().easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curlLibrary().easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curlLibrary().easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curlLibrary().easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curlLibrary().easy_setopt(curl, CURLOPT_PREREQFUNCTION, onConnected);
    curlLibrary().easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curlLibrary().easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    curlLibrary().easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
    if (request.minBytesPerSecond > 0) {
        curlLibrary().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.minBytesPerSecond);
        curlLibrary().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(request.rateWindowSeconds, 1L));
    }
    curlLibrary().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curlLibrary().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curlLibrary().easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const QByteArray method = request.method.toUpper();
    if (method == "GET") {
        curlLibrary().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curlLibrary().easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (bodyFromFile) {
            const qint64 total = request.bodyPrefix.size() + transfer.fileSize + request.bodySuffix.size();
            curlLibrary().easy_setopt(curl, CURLOPT_POST, 1L);
            curlLibrary().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(total));
            curlLibrary().easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
            curlLibrary().easy_setopt(curl, CURLOPT_READDATA, &transfer);
            curlLibrary().easy_setopt(curl, CURLOPT_SEEKFUNCTION, onSeek);
            curlLibrary().easy_setopt(curl, CURLOPT_SEEKDATA, &transfer);
        } else {
            curlLibrary().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curlLibrary().easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        }
        if (method != "POST")
            curlLibrary().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    curl_slist *headers = nullptr;
    bool hasExpect = false;
    for (const auto &h : request.headers) {
        hasExpect = hasExpect || h.first.compare("Expect", Qt::CaseInsensitive) == 0;
        headers = curlLibrary().slist_append(headers, (h.first + ": " + h.second).constData());
    }
    if (!hasExpect)
        headers = curlLibrary().slist_append(headers, "Expect:"); // no 100-continue round trip
    curlLibrary().easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = perform(handle, transfer);
    curlLibrary().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // A reply without a body is judged when it ends.
    if (code == CURLE_OK && request.chooseDownloadFile && request.downloadTo.isEmpty() && !transfer.fileChosen)
        chooseFile(&transfer);
    handlePool().give(handle); // before the header list goes: the handle still points to it
    curlLibrary().slist_free_all(headers);

    // Our own stops first: each ends the transfer through an error code of
    // curl's that would otherwise hide the reason.
    QString ownText;
    if (transfer.insecure) {
        response.error = HttpResponse::Error::Other;
        ownText = QStringLiteral("an address that is not https was refused");
    } else if (transfer.stoppedByCaller) {
        response.error = HttpResponse::Error::Cancelled;
    } else if (transfer.idle) {
        response.error = HttpResponse::Error::Timeout;
        ownText = QStringLiteral("no data moved for %1 ms").arg(request.timeoutMs);
    } else if (transfer.resent) {
        response.error = HttpResponse::Error::Connection;
        ownText = QStringLiteral("the connection closed without a reply");
    } else if (transfer.refused) {
        response.error = HttpResponse::Error::Refused;
        ownText = QStringLiteral("the reply (status %1) was refused").arg(response.status);
    } else if (transfer.tooLarge) {
        response.error = HttpResponse::Error::TooLarge;
        ownText = QStringLiteral("the reply is larger than %1 bytes").arg(request.maxBodyBytes);
    } else if (transfer.fileError) {
        response.error = HttpResponse::Error::File;
        ownText = transfer.fileErrorText;
        response.systemError = transfer.fileErrno;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && request.followRedirects && transfer.requestsSent > 0) {
        // The first request went out: it was a redirect that led elsewhere.
        response.error = HttpResponse::Error::Other;
        ownText = QStringLiteral("a redirect left %1").arg(QString::fromLatin1(redirectSchemes));
    } else if (code == CURLE_OPERATION_TIMEDOUT && request.deadlineMs > 0
               && Clock::now() - began >= std::chrono::milliseconds(request.deadlineMs)) {
        response.error = HttpResponse::Error::Timeout;
        ownText = QStringLiteral("no whole reply within %1 ms").arg(request.deadlineMs);
    } else {
        response.error = classify(code);
    }
    closeFiles(transfer, response.ok());
    if (response.ok() && transfer.fileError) { // the download file failed to close
        response.error = HttpResponse::Error::File;
        ownText = transfer.fileErrorText;
        response.systemError = transfer.fileErrno;
    }
    if (!response.ok()) {
        response.errorText = !ownText.isEmpty() ? ownText
                                                : QString::fromUtf8(errorBuffer[0] ? errorBuffer : curlLibrary().easy_strerror(code));
        response.body.clear();
    }
    return response;
}

QString failureKind(HttpResponse::Error error)
{
    switch (error) {
    case HttpResponse::Error::None:
        return {};
    case HttpResponse::Error::Cancelled:
        return QStringLiteral("cancelled");
    case HttpResponse::Error::Timeout:
        return QStringLiteral("timeout");
    case HttpResponse::Error::Connection:
        return QStringLiteral("connection");
    case HttpResponse::Error::Transfer:
        return QStringLiteral("transfer");
    case HttpResponse::Error::Tls:
        return QStringLiteral("tls");
    case HttpResponse::Error::TooLarge:
        return QStringLiteral("tooLarge");
    case HttpResponse::Error::File:
        return QStringLiteral("file");
    case HttpResponse::Error::Refused:
        return QStringLiteral("refused");
    case HttpResponse::Error::Other:
        break;
    }
    return QStringLiteral("other");
}

QString failureKind(const HttpResponse &response)
{
    if (!response.ok())
        return failureKind(response.error);
    if (response.status < 200 || response.status > 299)
        return QStringLiteral("status");
    return {};
}

} // namespace platform::net
