#include "tools/fakeflickr/ConnectionServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fakeflickr::detail {
namespace {

constexpr int kSliceMs = 20; // how often a waiting connection looks at the stop flag

// A thread for each connection while it lasts, never a wait for a busy one:
// a connection goes to a thread that waits for one, or to a new thread when
// none waits. A thread whose connection ended waits for the next, so a run of
// short connections does not make and end a thread each (the process's
// memory map changes with every thread made and ended, which every other
// thread of the process pays for). All are joined at shutdown (the listening
// thread calls shutdown() when it stops).
class ThreadPerConnection : public httplib::TaskQueue {
public:
    ~ThreadPerConnection() override { shutdown(); }

    void enqueue(std::function<void()> fn) override
    {
        std::unique_lock lock(m_mutex);
        m_tasks.push_back(std::move(fn));
        if (m_waiting >= m_tasks.size()) { // a waiting thread for each connection not yet taken
            lock.unlock();
            m_wake.notify_one();
            return;
        }
        m_threads.emplace_back([this] { serve(); });
    }

    void shutdown() override
    {
        std::list<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            threads.swap(m_threads);
        }
        m_wake.notify_all();
        for (auto &t : threads)
            if (t.joinable())
                t.join();
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_tasks.empty()) {
                std::function<void()> task = std::move(m_tasks.front());
                m_tasks.pop_front();
                lock.unlock();
                task();
                task = nullptr;
                lock.lock();
                continue;
            }
            if (m_stopping)
                return;
            ++m_waiting;
            m_wake.wait(lock, [this] { return !m_tasks.empty() || m_stopping; });
            --m_waiting;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::list<std::thread> m_threads;
    size_t m_waiting = 0; // threads waiting for a connection
    bool m_stopping = false;
};

void ipAndPort(const sockaddr_storage &addr, std::string &ip, int &port)
{
    char buf[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        port = ntohs(a->sin6_port);
    }
    ip = buf;
}

// The socket stream of one connection.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, const std::atomic<bool> &stopping, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock), m_stopping(stopping), m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs)
    {
    }

    bool is_readable() const override
    {
        return !m_dropped && (m_bufPos < m_bufLen || wait(POLLIN, m_readTimeoutMs));
    }
    bool is_writable() const override { return !m_dropped && wait(POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        const ssize_t n = readSome(ptr, size);
        if (n > 0 && m_capturing) {
            const size_t from = m_capture.size() < 3 ? 0 : m_capture.size() - 3;
            m_capture.append(ptr, size_t(n));
            if (m_capture.find("\r\n\r\n", from) != std::string::npos || m_capture.size() > 65536)
                m_capturing = false;
        }
        return n;
    }

    ssize_t readSome(char *ptr, size_t size)
    {
        if (m_dropped)
            return -1;
        if (m_bufPos < m_bufLen) {
            const size_t n = std::min(size, m_bufLen - m_bufPos);
            std::memcpy(ptr, m_buf + m_bufPos, n);
            m_bufPos += n;
            return ssize_t(n);
        }
        if (!wait(POLLIN, m_readTimeoutMs))
            return -1;
        if (size >= sizeof m_buf)
            return recvSome(ptr, size);
        const ssize_t got = recvSome(m_buf, sizeof m_buf);
        if (got <= 0)
            return got;
        m_bufLen = size_t(got);
        m_bufPos = 0;
        return readSome(ptr, size);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_dropped)
            return -1;
        if (!wait(POLLOUT, m_writeTimeoutMs))
            return -1;
        ssize_t n;
        do {
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            ipAndPort(addr, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            ipAndPort(addr, ip, port);
    }

    socket_t socket() const override { return m_sock; }

    void drop()
    {
        m_dropped = true;
        ::shutdown(m_sock, SHUT_RDWR);
    }
    bool dropped() const { return m_dropped; }

    // Keeps the bytes of the next request line and headers.
    void startCapture()
    {
        m_capture.clear();
        m_capturing = true;
    }
    const std::string &captured() const { return m_capture; }

    bool closeAfterReply = false;

private:
    ssize_t recvSome(char *ptr, size_t size)
    {
        ssize_t n;
        do {
            n = ::recv(m_sock, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    // Waits for the events in slices, giving up when the time runs out or,
    // between slices, when the server stops.
    bool wait(short events, int timeoutMs) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollfd p{m_sock, events, 0};
            const int r = ::poll(&p, 1, kSliceMs);
            if (r > 0)
                return true; // ready, or hung up / failed: the next call reports it
            if (r < 0 && errno != EINTR)
                return false;
            if (m_stopping.load() || std::chrono::steady_clock::now() >= deadline)
                return false;
        }
    }

    socket_t m_sock;
    const std::atomic<bool> &m_stopping;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    bool m_dropped = false;
    bool m_capturing = false;
    std::string m_capture;
    char m_buf[4096];
    size_t m_bufPos = 0;
    size_t m_bufLen = 0;
};

thread_local ConnectionStream *tlsStream = nullptr;
thread_local ConnectionServer::RawRequest tlsRaw;

std::string trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// The request line and headers from the captured bytes.
ConnectionServer::RawRequest parseRaw(const std::string &bytes)
{
    ConnectionServer::RawRequest raw;
    const std::string head = bytes.substr(0, bytes.find("\r\n\r\n"));
    size_t pos = 0;
    bool first = true;
    while (pos <= head.size()) {
        size_t end = head.find('\n', pos);
        if (end == std::string::npos)
            end = head.size();
        const std::string line = trimmed(head.substr(pos, end - pos));
        pos = end + 1;
        if (first) {
            first = false;
            const size_t a = line.find(' ');
            const size_t b = line.rfind(' ');
            raw.method = line.substr(0, a);
            if (a != std::string::npos && b > a)
                raw.target = line.substr(a + 1, b - a - 1);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        raw.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return raw;
}

int toMs(time_t sec, time_t usec)
{
    return int(sec * 1000 + usec / 1000);
}

} // namespace

ConnectionServer::ConnectionServer()
{
    new_task_queue = [] { return new ThreadPerConnection; };
    // SO_REUSEADDR only: httplib's default adds SO_REUSEPORT, which would let
    // two servers listen on one port.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

ConnectionServer::~ConnectionServer() = default;

void ConnectionServer::shutdown()
{
    m_stopping.store(true);
    stop();
}

void ConnectionServer::widenListenQueue()
{
    // Listening again on a listening socket only changes its queue's length.
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, SOMAXCONN);
}

bool ConnectionServer::hasCurrentConnection()
{
    return tlsStream != nullptr;
}

void ConnectionServer::dropCurrentConnection()
{
    if (tlsStream)
        tlsStream->drop();
}

bool ConnectionServer::currentConnectionDropped()
{
    return tlsStream && tlsStream->dropped();
}

void ConnectionServer::closeAfterReply()
{
    if (tlsStream)
        tlsStream->closeAfterReply = true;
}

const ConnectionServer::RawRequest *ConnectionServer::rawRequest()
{
    return tlsStream ? &tlsRaw : nullptr;
}

bool ConnectionServer::waitForNextRequest(socket_t sock) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    for (;;) {
        if (m_stopping.load() || svr_sock_ == INVALID_SOCKET)
            return false;
        pollfd p{sock, POLLIN, 0};
        const int r = ::poll(&p, 1, kSliceMs);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

bool ConnectionServer::process_and_close_socket(socket_t sock)
{
    m_open.fetch_add(1);
    // Replies go out at once: with Nagle's algorithm on (httplib leaves it on),
    // each reply on a kept connection would wait for the client's delayed
    // acknowledgement of the previous one, some 40 ms.
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ConnectionStream strm(sock, m_stopping, toMs(read_timeout_sec_, read_timeout_usec_),
                          toMs(write_timeout_sec_, write_timeout_usec_));
    tlsStream = &strm;
    bool ret = false;
    bool replyCut = false;
    size_t count = keep_alive_max_count_;
    bool kept = false; // a reply went out on this connection
    auto lastReply = std::chrono::steady_clock::now();
    while (count > 0 && waitForNextRequest(sock)) {
        if (const int idleCloseMs = m_keptIdleCloseMs.load();
            kept && idleCloseMs >= 0
            && std::chrono::steady_clock::now() - lastReply >= std::chrono::milliseconds(idleCloseMs)) {
            // The keep-alive ran out as the request came: read what came, close.
            char sink[4096];
            while (::recv(sock, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
            m_keptClosed.fetch_add(1);
            break;
        }
        const bool closeConnection = count == 1 || !m_keepsConnections.load();
        bool connectionClosed = false;
        strm.startCapture();
        ret = process_request(strm, closeConnection, connectionClosed, [&strm](httplib::Request &req) {
            tlsRaw = parseRaw(strm.captured());
            req.headers.erase("Accept-Encoding");
            if (req.has_header("Content-Type")) {
                req.headers.erase("Content-Type");
                req.headers.emplace("Content-Type", "application/x-fakeflickr-raw");
            }
        });
        tlsRaw = RawRequest();
        replyCut = !ret;
        if (!ret || connectionClosed || strm.dropped() || strm.closeAfterReply)
            break;
        kept = true;
        lastReply = std::chrono::steady_clock::now();
        --count;
    }
    tlsStream = nullptr;
    if (replyCut && !strm.dropped()) {
        // The reply could not be sent whole (the client stopped taking it, the
        // write timed out, the server is stopping): reset the connection. An
        // orderly close would end a reply without a length there, and the
        // client would take the cut body for the whole one.
        const linger abort{1, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        ::shutdown(sock, SHUT_RDWR);
    }
    ::close(sock);
    m_open.fetch_sub(1);
    return ret;
}

} // namespace fakeflickr::detail
