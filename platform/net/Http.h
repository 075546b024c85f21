#pragma once
// Synchronous HTTP through libcurl, callable from any thread. TLS peers are
// always verified. A call blocks until the reply, the time-out, a failure or
// cancellation.
//
// Connections are kept for later requests. A GET or HEAD sent over a kept
// connection that the server closed before any byte of the reply came (its
// keep-alive ran out as the request went) is sent once more on a new
// connection; any other request fails then, since the server may have acted
// on it (Error::Connection).
//
// A reply body is kept in memory, or streamed into a file (downloadTo). A
// request body is given in memory, or streamed from a file with a prefix and a
// suffix around it (bodyFile), so a multipart upload never reads the file whole.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <utility>

namespace platform::net {

using Header = std::pair<QByteArray, QByteArray>;

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    QList<Header> headers;
    QByteArray body;

    // A body streamed from a file: bodyPrefix, the whole file, then bodySuffix,
    // sent with their total as Content-Length. When bodyFile is set, `body` is
    // not used. A file that cannot be opened, or read to the length it had
    // when the request began, fails the request (Error::File): a shortened
    // body is never sent as complete.
    QString bodyFile;
    QByteArray bodyPrefix;
    QByteArray bodySuffix;

    // The reply body goes into this file instead of memory (HttpResponse::body
    // stays empty). The file is created, or emptied, with mode 0600; on any
    // failure, cancellation included, it is removed.
    QString downloadTo;
    // A download whose file is chosen by the reply: called once, on the
    // calling thread, with the final reply's status, headers and address
    // (after any redirects), before its first body byte is kept (for a reply
    // without a body, when it ends). It returns the file to stream the body
    // into, or an empty text to refuse the reply, which ends the request as
    // Error::Refused with nothing kept. Used when downloadTo is empty; the
    // file is then handled as downloadTo's (opened and emptied, removed on
    // any failure), except that it may already exist (reserved by the hook).
    struct ReplyStart {
        long status = 0;
        QList<Header> headers;
        QString url;
        QByteArray header(const QByteArray &name) const;
    };
    std::function<QString(const ReplyStart &)> chooseDownloadFile;
    // The permissions a download file is given: 0600 (private, and set on a
    // file that existed too), or any other mode, taken less the umask when
    // the file is made (a file saved for the user: 0666).
    int downloadFileMode = 0600;

    // An idle bound: when no byte moves in either direction for this long,
    // the transfer ends as Error::Timeout. A slow but steady transfer may take
    // longer in total. 0 or less: no bound.
    int timeoutMs = 60000;
    // Bound on making the connection (and the TLS handshake); 0 or less takes timeoutMs.
    int connectTimeoutMs = 0;
    // An overall bound, besides the idle one: the whole call, connecting
    // included, ends as Error::Timeout when it has not ended this long after
    // it began, however steadily bytes still trickle in. For small replies;
    // 0 or less: none (downloads and uploads, which may rightly take long).
    int deadlineMs = 0;

    // Redirects are followed only when asked, at most maxRedirects hops (more
    // fail the request). Where a hop may lead: by default only to an address
    // of the scheme the request started with, so an https request is never
    // led to http (where anyone on the way reads the address, with any secret
    // it holds, and the reply); or to any http or https address. A hop that
    // leaves the allowed schemes is not made and fails the request
    // (Error::Other).
    enum class RedirectSchemes { SameAsRequest, HttpOrHttps };
    bool followRedirects = false;
    int maxRedirects = 5;
    RedirectSchemes redirectSchemes = RedirectSchemes::SameAsRequest;

    // Only https: the address, and every hop of a redirect, must be https;
    // plain http is let through only to a loopback address (tests, the
    // demo), judged by the address connected to. A refused address is never
    // sent a request and fails the request (Error::Other). An https request's
    // redirects may lead to https only.
    bool httpsOnly = false;

    // A rate floor: when fewer than minBytesPerSecond move on average over
    // rateWindowSeconds, the transfer ends as Error::Timeout, however steadily
    // the bytes trickle. 0: no floor.
    long minBytesPerSecond = 0;
    long rateWindowSeconds = 30;

    // A reply body larger than this (in memory or in the file) is cut off as
    // soon as it is known to be too large and reported as Error::TooLarge;
    // nothing of it is kept. 0: no ceiling.
    qint64 maxBodyBytes = 0;
    // Content encodings (gzip and kin) are asked for and undone on the fly;
    // off, none is asked for and a reply's bytes are kept as sent (a
    // download whose signature covers its bytes as the server holds them).
    bool decodeContent = true;

    void setHeader(const QByteArray &name, const QByteArray &value); // replaces, case-insensitive
    QByteArray header(const QByteArray &name) const;                 // empty when absent
};

struct HttpResponse {
    enum class Error {
        None,
        Cancelled,
        Timeout,    // no byte moved for the idle bound, the connection took too long, or past the deadline
        Connection, // could not connect, or the peer closed without a reply
        Transfer,   // the reply was cut short or malformed
        Tls,
        TooLarge,   // the reply body went past maxBodyBytes
        File,       // the body file could not be read, or the download file written
        Refused,    // chooseDownloadFile refused the reply
        Other,
    };
    Error error = Error::None;
    QString errorText;
    // Error::File: the system's error number (errno) of the failed read or
    // write ("no space left on device"), 0 when there is none.
    int systemError = 0;
    long status = 0;
    QList<Header> headers; // of the last reply, after any redirects
    QByteArray body;       // empty for a download into a file

    bool ok() const { return error == Error::None; }
    QByteArray header(const QByteArray &name) const;
};

// Called as bytes arrive (down) or leave (up); totals are 0 when unknown.
// Return false to stop the transfer (reported as Cancelled).
using Progress = std::function<bool(qint64 downDone, qint64 downTotal, qint64 upDone, qint64 upTotal)>;

HttpResponse send(const HttpRequest &request, const std::atomic<bool> *cancel = nullptr, const Progress &progress = {});
// Closes the connections that finished requests left open for the next ones
// (a measurement that must start as a new process would).
void closeIdleConnections();

// Failure kinds as text, for reports that carry them beyond this layer (a
// picture that could not be loaded): "cancelled", "timeout", "connection",
// "transfer", "tls", "tooLarge", "file", "refused" and "other"; empty for None.
QString failureKind(HttpResponse::Error error);
// The kind of a finished request: its error's kind, else "status" when the
// reply's status is outside 200 to 299; empty for a success.
QString failureKind(const HttpResponse &response);

} // namespace platform::net
