#pragma once
// Synchronous HTTP through libcurl, callable from any thread. TLS peers are
// always verified. A call blocks until the reply, the time-out, a failure or
// cancellation.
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
    int timeoutMs = 60000;

    void setHeader(const QByteArray &name, const QByteArray &value); // replaces, case-insensitive
    QByteArray header(const QByteArray &name) const;                 // empty when absent
};

struct HttpResponse {
    enum class Error {
        None,
        Cancelled,
        Timeout,
        Connection, // could not connect, or the peer closed without a reply
        Transfer,   // the reply was cut short or malformed
        Tls,
        Other,
    };
    Error error = Error::None;
    QString errorText;
    long status = 0;
    QList<Header> headers;
    QByteArray body;

    bool ok() const { return error == Error::None; }
    QByteArray header(const QByteArray &name) const;
};

// Called as bytes arrive (down) or leave (up); totals are 0 when unknown.
// Return false to stop the transfer (reported as Cancelled).
using Progress = std::function<bool(qint64 downDone, qint64 downTotal, qint64 upDone, qint64 upTotal)>;

HttpResponse send(const HttpRequest &request, const std::atomic<bool> *cancel = nullptr, const Progress &progress = {});

} // namespace platform::net
