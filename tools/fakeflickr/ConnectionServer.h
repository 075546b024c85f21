#pragma once
// Private to the fake service: an httplib::Server that runs every connection
// on a thread of its own, counts the open connections, keeps the connection of
// the calling handler reachable (so that a handler can drop it) and stops
// promptly. It reads and writes the socket through its own stream (polling in
// short slices so that stop() is noticed, writing with MSG_NOSIGNAL).
#include <httplib.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace fakeflickr::detail {

class ConnectionServer : public httplib::Server {
public:
    ConnectionServer();
    ~ConnectionServer() override;

    // Connections being processed now (idle keep-alive ones included).
    int openConnections() const { return m_open.load(); }

    // Makes the open connections give up waiting (reading, keep-alive) and
    // closes the listening socket; the listening thread then ends once every
    // connection's thread has ended.
    void shutdown();

    // After binding: lets the kernel queue as many waiting connections as it
    // allows. httplib listens with a queue of five, so a client opening ten
    // connections at once sees some dropped and retried a second later.
    void widenListenQueue();

    // A kept connection that sat idle at least this long after a reply is
    // closed without a reply when the next request arrives on it: the server's
    // keep-alive ran out just as the client reused the connection. The
    // request is read (so that the client's write does not fail) but not
    // answered or logged. Below 0 (the default): kept connections are used.
    void setKeptConnectionIdleCloseMs(int ms) { m_keptIdleCloseMs.store(ms); }
    // Off: every reply ends its connection ("Connection: close"), so each
    // request comes on a new connection. On by default.
    void setKeepsConnections(bool keeps) { m_keepsConnections.store(keeps); }
    // The requests met so (closed without a reply).
    long long keptConnectionsClosed() const { return m_keptClosed.load(); }

    // For the handler running on the calling thread: its connection.
    static bool hasCurrentConnection();
    // Closes the calling handler's connection at once, without a byte of reply.
    static void dropCurrentConnection();
    // Whether the calling handler's connection was dropped.
    static bool currentConnectionDropped();
    // Ends the calling handler's connection once its reply is written (for a
    // reply without Content-Length, whose end is the end of the connection).
    static void closeAfterReply();

    // The request as it arrived, read from the socket's bytes: httplib 0.11.4
    // percent-decodes header values (which would spoil OAuth headers), and the
    // server strips Accept-Encoding and hides the Content-Type from httplib so
    // that bodies come raw and replies go uncompressed. nullptr outside a handler.
    struct RawRequest {
        std::string method;
        std::string target; // path and query, as sent
        std::vector<std::pair<std::string, std::string>> headers; // in arrival order
    };
    static const RawRequest *rawRequest();

private:
    bool process_and_close_socket(socket_t sock) override;
    bool waitForNextRequest(socket_t sock) const;

    std::atomic<int> m_open{0};
    std::atomic<int> m_keptIdleCloseMs{-1};
    std::atomic<bool> m_keepsConnections{true};
    std::atomic<long long> m_keptClosed{0};
    std::atomic<bool> m_stopping{false};
};

} // namespace fakeflickr::detail
