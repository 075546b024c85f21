/*
 * Exercises send() over real sockets: replies, kinds of failure, cancellation, kept connections,
 * time bounds, downloads into files, redirects and bodies streamed from a file. LoopbackServer has
 * one route for each behaviour a test wants to provoke, while fakeflickr::Server serves the tests
 * that need dropped requests, paced replies or a log of what arrived. Most tests put named cases
 * in a table, build a new HttpRequest for each and then check the error, the body and any file
 * left behind. Connections kept by send() outlive the call, so the order of requests matters
 * wherever reuse is being checked.
 */
#include "platform/net/Http.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

using platform::net::HttpRequest;
using platform::net::HttpResponse;
using platform::net::send;

namespace {

// A tiny loopback server of the test's own, independent of the fake service.
class LoopbackServer {
public:
    // The routes are registered before the listening thread starts, and the constructor returns
    // once the server runs, so a test can use url() at once. The system picks the port, which lets
    // several servers exist side by side.
    LoopbackServer()
    {
        m_server.Get("/hello", [](const httplib::Request &req, httplib::Response &res) {
            // The value of X-Test comes back under another name, so one request shows both what
            // was sent and that reply headers are read.
            res.set_header("X-Seen-Agent", req.get_header_value("X-Test"));
            res.set_content("hello " + req.get_param_value("name"), "text/plain");
        });
        m_server.Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
            // Type and body are joined by a bar, so a single comparison covers both.
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        m_server.Get("/slow", [this](const httplib::Request &, httplib::Response &res) {
            // Up to 300 waits of 10 ms make 3 s, far beyond the 200 ms bound of the time-out case.
            // Checking m_stopping in each round spares the destructor the rest of the wait.
            for (int i = 0; i < 300 && !m_stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
        m_server.Get("/short", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink &sink) {
                // 13 bytes are written where 1000 were announced, so the client can tell that the
                // body is incomplete.
                sink.write("only a little", 13);
                return false; // the connection ends before the promised length
            });
        });
        m_server.Get("/big", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(bigBody(), "application/octet-stream");
        });
        m_server.Get("/endless", [this](const httplib::Request &, httplib::Response &res) {
            // No length: the body would run until the connection ends.
            res.set_content_provider("application/octet-stream", [this](size_t, httplib::DataSink &sink) {
                // The body goes out in pieces of 16 KiB. It ends when the client hangs up, which
                // makes write() fail, or when the server is being destroyed.
                const std::string chunk(16384, 'x');
                return !m_stopping && sink.write(chunk.data(), chunk.size());
            });
        });
        m_server.Get(R"(/hop/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            // The number in the path is the count of redirects still to come: /hop/3 leads to
            // /hop/2, /hop/1 and /hop/0, so it takes three redirects to reach "arrived".
            const int left = std::stoi(req.matches[1]);
            if (left == 0) {
                res.set_content("arrived", "text/plain");
                return;
            }
            res.status = 302;
            res.set_header("Location", "/hop/" + std::to_string(left - 1));
            res.set_content("moved along", "text/plain"); // never part of the final body
        });
        m_server.Get("/away", [](const httplib::Request &req, httplib::Response &res) {
            res.status = 302;
            // httplib has already decoded the parameter, so a test must percent-encode the target
            // for it to arrive here whole, with its own query.
            res.set_header("Location", req.get_param_value("to"));
            res.set_content("moved away", "text/plain");
        });
        m_server.Post("/count", [this](const httplib::Request &req, httplib::Response &res) {
            // httplib reads the whole body before it calls this kind of handler, so a request
            // whose body breaks off is not counted. The upload tests rely on that.
            ++m_posts;
            // Echoing the announced length beside the body lets a test compare what was promised
            // with what came.
            res.set_content(req.get_header_value("Content-Length") + "|" + req.body, "application/octet-stream");
        });
        m_server.Get("/port", [](const httplib::Request &req, httplib::Response &res) {
            // The client's port stays the same for the life of a connection, so equal answers mean
            // that a connection was reused.
            res.set_content(std::to_string(req.remote_port), "text/plain"); // names the connection
        });
        m_server.Get("/named", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Content-Disposition", "attachment; filename=\"photo.jpg\"");
            res.set_content(bigBody(), "image/jpeg");
        });
        m_server.Get("/empty", [](const httplib::Request &, httplib::Response &res) {
            // A reply without a single body byte: whatever the client does on the first byte must
            // here happen without one.
            res.set_content("", "text/plain");
        });
        m_server.Get("/status", [](const httplib::Request &, httplib::Response &res) {
            res.status = 503;
            res.set_content("busy", "text/plain");
        });
        // The client keeps connections open, and stopping waits for an idle
        // one until its keep-alive time ends.
        m_server.set_keep_alive_timeout(1);
        // Binding comes before the thread starts, so m_port is set by the time any other thread or
        // caller can look at it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The loop starts in the other thread. Returning earlier would let a very short test call
        // stop() before there is a running loop to stop.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        // The flag is set first so that handlers still busy in /slow or /endless come to an end.
        // Then stop() makes the listening call return, and join() waits for it before the members
        // the handlers use are destroyed.
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }
    // The path is put in last and as it stands, so the "%20" in "/hello?name=x%20y" is not taken
    // for a place marker. Callers do their own encoding.
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }
    int posts() const { return m_posts; }

    // 300 KB that no shifted copy matches.
    static std::string bigBody()
    {
        // The text runs "0,1,2,3," and so on, so a lost, repeated or swapped block changes the
        // bytes. The loop may overshoot by part of a number, and the final resize cuts it to
        // exactly 300000 bytes, on which the ceilings of 300000 and 299999 in the tests depend.
        std::string body;
        body.reserve(300000);
        for (int i = 0; body.size() < 300000; ++i)
            body += std::to_string(i) + ',';
        body.resize(300000);
        return body;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    // Written by the test's thread and read by handlers in the server's threads, hence atomic.
    std::atomic<bool> m_stopping{false};
    // Requests to /count that arrived complete, read by a test through posts() while the server is
    // still up.
    std::atomic<int> m_posts{0};
    int m_port = 0;
};

} // namespace

// A header set twice is sent with its last value, a query reaches the server decoded, and a POST
// body goes out byte for byte with the type it was given.
TEST(Http, GetAndPostCarryHeadersQueryAndBody)
{
    LoopbackServer server;
    HttpRequest get;
    // The server decodes %20 to a space, which gives "hello x y" below.
    get.url = server.url("/hello?name=x%20y");
    get.setHeader("X-Test", "first");
    get.setHeader("x-test", "second"); // replaces, whatever the case
    const HttpResponse got = send(get);
    ASSERT_TRUE(got.ok()) << got.errorText.toStdString();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, QByteArray("hello x y"));
    // The server wrote this name as "X-Seen-Agent": looking up a reply header ignores case too.
    EXPECT_EQ(got.header("x-seen-agent"), QByteArray("second"));

    HttpRequest post;
    post.method = "POST";
    post.url = server.url("/echo");
    post.setHeader("Content-Type", "application/x-www-form-urlencoded");
    // The %20 must come back unchanged, as send() neither encodes nor decodes a body.
    post.body = "a=1&b=x%20y";
    const HttpResponse posted = send(post);
    ASSERT_TRUE(posted.ok());
    EXPECT_EQ(posted.body, QByteArray("application/x-www-form-urlencoded|a=1&b=x%20y"));
}

// A program that has sent nothing has not loaded libcurl and its libraries,
// nor libcrypto (a start pays for them otherwise); its first request loads
// libcurl and works.
// Started with posix_spawn, not QProcess: no fork of this threaded process.
TEST(Http, LibcurlIsLoadedWithTheFirstRequest)
{
    LoopbackServer server;
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, apart from the copy made on descriptor
    // 1 below. A stray copy of the writing end would keep the read loop from seeing the end of the
    // output.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 does not pass on the close-on-exec flag, so the child's standard output stays open
    // across the exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // argv takes writable pointers into these two arrays, so they have to stay alive and unchanged
    // until the spawn is done.
    QByteArray program(GLIMMORA_NET_ON_DEMAND_PROGRAM), address = server.url("/hello?name=z").toUtf8();
    char *argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, ::environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray text;
    char buffer[512];
    // Reads until the child has closed its output, when read() returns 0. A read interrupted by a
    // signal is repeated and other errors end the loop. If the spawn failed there is nothing to
    // read, and the loop is not entered.
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            text.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    // Checked only now, after both pipe ends are closed, so that a failed spawn leaves no
    // descriptor open when ASSERT returns.
    ASSERT_EQ(spawned, 0);
    int status = -1;
    // Repeats the wait when a signal interrupts it, and collects the child so that no zombie is
    // left. The status starts at -1 in case the wait itself fails.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The whole output is compared, so the order of the lines counts too: the state at the start,
    // the reply to name=z, and the state after it.
    EXPECT_EQ(text, QByteArray("at start 0 0\nreply 200 hello z\nafter 1\n"));
}

// ok() speaks of the transfer, not of the status: a 503 with its body counts as a reply, and a
// caller who cares has to look at status.
TEST(Http, AnErrorStatusIsStillAReply)
{
    LoopbackServer server;
    HttpRequest req;
    req.url = server.url("/status");
    const HttpResponse res = send(req);
    EXPECT_TRUE(res.ok());
    EXPECT_EQ(res.status, 503);
    EXPECT_EQ(res.body, QByteArray("busy"));
}

TEST(Http, FailuresAreReportedByKindAndCarryNoBody)
{
    LoopbackServer server;
    struct Case {
        const char *name;
        QString url;
        int timeoutMs;
        HttpResponse::Error expected;
    };
    // A port that was just free: nothing listens there.
    int closedPort = 0;
    {
        // Binding to port 0 lets the system choose a free port, getsockname() tells which one, and
        // closing the socket frees it again. A connection to it is then refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        closedPort = ntohs(addr.sin_port);
        ::close(fd);
    }
    // The failures other than the time-out come as soon as the peer answers:
    // a generous bound, as a loaded machine may take seconds to answer.
    const int answered = 30000;
    // /slow takes 3 s against a bound of 200 ms. /short sends 13 of 1000 bytes. The last case
    // starts a TLS handshake with a server that speaks plain HTTP, so the handshake fails although
    // the connection was made.
    const Case cases[] = {
        {"timeout", server.url("/slow"), 200, HttpResponse::Error::Timeout},
        {"cut short", server.url("/short"), answered, HttpResponse::Error::Transfer},
        {"refused", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), answered, HttpResponse::Error::Connection},
        {"tls to a plain port", server.url("/hello").replace(QStringLiteral("http:"), QStringLiteral("https:")), answered,
         HttpResponse::Error::Tls},
    };
    for (const Case &c : cases) {
        HttpRequest req;
        req.url = c.url;
        req.timeoutMs = c.timeoutMs;
        const HttpResponse res = send(req);
        EXPECT_EQ(res.error, c.expected) << c.name << ": " << res.errorText.toStdString();
        EXPECT_FALSE(res.errorText.isEmpty()) << c.name;
        // In the "cut short" case 13 bytes did arrive. They must not be handed on as if they were
        // the body.
        EXPECT_TRUE(res.body.isEmpty()) << c.name;
    }
}

// Shows three ways to cancel: the flag raised during a transfer, the flag raised before the call,
// and a progress callback that returns false.
TEST(Http, CancellationStopsATransferInFlight)
{
    LoopbackServer server;
    std::atomic<bool> cancel{false};
    HttpResponse result;
    std::thread worker([&] {
        HttpRequest req;
        req.url = server.url("/slow");
        result = send(req, &cancel);
    });
    // Gives the worker time to get into the transfer, so the flag is raised while it waits for
    // /slow.
    QThread::msleep(100);
    const auto started = std::chrono::steady_clock::now();
    cancel = true;
    // The worker is the one that writes result, so it may be read only after the join.
    worker.join();
    EXPECT_EQ(result.error, HttpResponse::Error::Cancelled);
    // About 2.9 s of /slow are left when the flag goes up, so ending within 2 s means the
    // cancellation did it and not the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    HttpRequest req;
    req.url = server.url("/hello");
    EXPECT_EQ(send(req, &cancel).error, HttpResponse::Error::Cancelled); // already cancelled: never sent

    std::atomic<bool> notCancelled{false};
    // The flag passed here stays false, so the callback's answer alone must bring about the
    // Cancelled result.
    const HttpResponse stopped = send(req, &notCancelled, [](qint64, qint64, qint64, qint64) { return false; });
    EXPECT_EQ(stopped.error, HttpResponse::Error::Cancelled);
}

// --- kept connections --------------------------------------------------------

TEST(Http, ConnectionsAreKeptForLaterRequestsButNotAfterAStop)
{
    LoopbackServer server;
    HttpRequest port;
    port.url = server.url("/port");
    const HttpResponse first = send(port);
    ASSERT_TRUE(first.ok()) << first.errorText.toStdString();
    const HttpResponse second = send(port);
    ASSERT_TRUE(second.ok()) << second.errorText.toStdString();
    // /port answers with the client's port, so equal bodies mean one connection served both
    // requests.
    EXPECT_EQ(second.body, first.body) << "the second request should go over the first one's connection";

    // Each stop midway, then a normal request to the same host: it must not
    // be sent over the connection the stop left behind.
    QTemporaryDir dir;
    // Field cancel makes the progress callback stop the transfer; maxBodyBytes of 0 sets no
    // ceiling.
    struct Case {
        const char *name;
        const char *path;
        qint64 maxBodyBytes;
        bool cancel;
        HttpResponse::Error expected;
    };
    // Each row is ended by someone else: the caller's callback, the ceiling in send(), and the
    // server hanging up.
    const Case cases[] = {
        {"cancelled download", "/endless", 0, true, HttpResponse::Error::Cancelled},
        {"past the ceiling", "/endless", 100000, false, HttpResponse::Error::TooLarge},
        {"cut short", "/short", 0, false, HttpResponse::Error::Transfer},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(send(port).ok()) << c.name; // a kept connection to begin with
        HttpRequest req;
        req.url = server.url(c.path);
        req.downloadTo = dir.filePath(QString::fromLatin1(c.name));
        req.maxBodyBytes = c.maxBodyBytes;
        // Waits for more than 100000 bytes before it cancels, so the server is in the middle of
        // sending and unread data is still on its way.
        const HttpResponse stopped = send(req, nullptr, [&](qint64 done, qint64, qint64, qint64) {
            return !(c.cancel && done > 100000);
        });
        EXPECT_EQ(stopped.error, c.expected) << c.name << ": " << stopped.errorText.toStdString();

        HttpRequest hello;
        hello.url = server.url("/hello?name=again");
        const HttpResponse next = send(hello);
        EXPECT_TRUE(next.ok()) << c.name << ": " << next.errorText.toStdString();
        // If the stopped connection were used again, leftover bytes of the earlier body would turn
        // up here in place of this greeting.
        EXPECT_EQ(next.body, QByteArray("hello again")) << c.name;
    }
}

TEST(Http, ADroppedConnectionFailsOnlyItsOwnRequest)
{
    // The fake service is used here because it can drop a request after reading it and still count
    // it in its log.
    fakeflickr::Server fake;
    ASSERT_TRUE(fake.start());
    fake.setPathHandler("/item", [](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
        fakeflickr::Reply r;
        r.contentType = "text/plain";
        r.body = "item";
        return r;
    });
    const QString url = QString::fromStdString(fake.baseUrl() + "/item");
    // Builds a new request for each call; the method is all that differs between them.
    const auto request = [&](const QByteArray &method) {
        HttpRequest req;
        req.method = method;
        req.url = url;
        req.body = "x=1";
        return req;
    };
    struct Case {
        const char *name;
        QByteArray method;
        bool warm;  // a connection is kept from a request before the dropped one
        int drops;  // requests the server drops without a reply
        bool ok;    // the call succeeds
        size_t sent; // requests the server saw
    };
    // A GET on a kept connection may have met the server's own close: it goes
    // out once more, on a new connection, and only once. Anything else
    // dropped fails, sent once (a POST may have been acted on).
    const Case cases[] = {
        {"GET on a new connection", "GET", false, 1, false, 1},
        {"GET on a kept connection", "GET", true, 1, true, 2},
        {"GET on a kept connection, dropped again", "GET", true, 2, false, 2},
        {"HEAD on a kept connection", "HEAD", true, 1, true, 2},
        {"POST on a kept connection", "POST", true, 1, false, 1},
    };
    // The order of the table matters. The first case runs before anything was sent to this server,
    // so it has no kept connection to go over. Every later case follows a successful GET.
    for (const Case &c : cases) {
        // Drops left over from the case before would otherwise hit the warming request.
        fake.clearFaults();
        if (c.warm) {
            ASSERT_TRUE(send(request("GET")).ok()) << c.name;
        }
        // Cleared after the warming request, so the count below covers the tested call alone.
        fake.clearLog();
        // With one drop, a GET sent a second time meets a working server and succeeds. With two,
        // the second attempt is dropped as well and the call fails, with 2 requests in the log and
        // not 3.
        fake.injectFault("/item", fakeflickr::Fault::drop(), c.drops);
        const HttpResponse dropped = send(request(c.method));
        if (c.ok) {
            EXPECT_TRUE(dropped.ok()) << c.name << ": " << dropped.errorText.toStdString();
            EXPECT_EQ(dropped.status, 200) << c.name;
        } else {
            EXPECT_EQ(dropped.error, HttpResponse::Error::Connection) << c.name << ": " << dropped.errorText.toStdString();
        }
        EXPECT_EQ(fake.requestsFor("/item").size(), c.sent) << c.name;

        fake.clearFaults();
        // Whatever happened to the call before, the host must still be reachable with a plain GET,
        // and with the right body.
        const HttpResponse next = send(request("GET"));
        EXPECT_TRUE(next.ok()) << c.name << ": " << next.errorText.toStdString();
        EXPECT_EQ(next.body, QByteArray("item")) << c.name;
    }
}

// The server closes a kept connection as its keep-alive runs out, just when
// the next request goes over it: a GET or HEAD (into memory or a file) goes
// out again on a new connection and succeeds; a POST fails and is not sent again.
TEST(Http, ARequestThatMeetsTheServersKeepAliveCloseIsSentAgainOnceWhenIdempotent)
{
    fakeflickr::Server fake;
    ASSERT_TRUE(fake.start());
    fake.setPathHandler("/item", [](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
        fakeflickr::Reply r;
        r.contentType = "application/octet-stream";
        // The size is what the cases compare, in memory and on disk, so a body kept in part or
        // twice would show.
        r.body = std::string(5000, 'i');
        return r;
    });
    const QString url = QString::fromStdString(fake.baseUrl() + "/item");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HttpRequest warm;
    warm.url = url;
    ASSERT_TRUE(send(warm).ok()); // a connection kept from here on
    // Switched on only after the warming request, so that a kept connection exists for the first
    // case to run into.
    fake.setKeptConnectionIdleCloseMs(0);

    struct Case {
        const char *name;
        QByteArray method;
        bool toFile;
        bool ok;
    };
    const Case cases[] = {
        {"GET", "GET", false, true},
        {"GET into a file", "GET", true, true},
        {"HEAD", "HEAD", false, true},
        {"POST", "POST", false, false},
    };
    for (const Case &c : cases) {
        // Each success leaves its new connection kept: the next case meets the close again.
        const long long closedBefore = fake.keptConnectionsClosed();
        fake.clearLog();
        HttpRequest req;
        req.method = c.method;
        req.url = url;
        req.body = c.method == "POST" ? QByteArray("x=1") : QByteArray();
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        if (c.toFile)
            req.downloadTo = file;
        const HttpResponse res = send(req);
        // Exactly one close has to fall within the call. Without it the request would simply have
        // succeeded, and the case would say nothing about sending again.
        EXPECT_EQ(fake.keptConnectionsClosed(), closedBefore + 1) << c.name << ": the request met no close";
        if (c.ok) {
            EXPECT_TRUE(res.ok()) << c.name << ": " << res.errorText.toStdString();
            EXPECT_EQ(res.status, 200) << c.name;
            // One request in the log, where a dropped GET leaves two: here the connection was
            // closed before the server took the first attempt as a request.
            EXPECT_EQ(fake.requestsFor("/item").size(), size_t(1)) << c.name;
            if (c.toFile) {
                EXPECT_EQ(QFileInfo(file).size(), 5000) << c.name;
            } else if (c.method == "GET") {
                EXPECT_EQ(res.body.size(), 5000) << c.name;
            }
        } else {
            EXPECT_EQ(res.error, HttpResponse::Error::Connection) << c.name;
            EXPECT_TRUE(fake.requestsFor("/item").empty()) << c.name << ": sent again";
            EXPECT_FALSE(QFileInfo::exists(file)) << c.name;
        }
        // The POST's failure closed nothing more: a new connection serves the next.
        if (!c.ok) {
            // -1 turns the closing off, so the warming request is served and leaves a new kept
            // connection. Then 0 turns it on again for the next case.
            fake.setKeptConnectionIdleCloseMs(-1);
            EXPECT_TRUE(send(warm).ok()) << c.name;
            fake.setKeptConnectionIdleCloseMs(0);
        }
    }
}

// Eight threads send 20 requests each at the same time. Every one must succeed, and together they
// must open far fewer connections than they send requests.
TEST(Http, ThreadsShareKeptConnectionsSafely)
{
    LoopbackServer server;
    constexpr int kThreads = 8;
    constexpr int kEach = 20;
    std::mutex mutex;
    std::vector<QByteArray> ports;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                HttpRequest req;
                req.url = server.url("/port");
                const HttpResponse res = send(req);
                if (!res.ok() || res.body.isEmpty()) {
                    // The workers count failures, and the check is made once in the test's own
                    // thread after the joins.
                    ++failed;
                    continue;
                }
                // The vector is shared by all the workers, so each append is made under the lock;
                // the request itself runs outside it, or the threads would send one at a time.
                std::lock_guard lock(mutex);
                ports.push_back(res.body);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    std::sort(ports.begin(), ports.end());
    // std::unique only drops equal neighbours, hence the sort before it. What remains is one port
    // per connection, and the limit below is 8 * 20 / 2 = 80.
    const auto connections = std::unique(ports.begin(), ports.end()) - ports.begin();
    // The server closes a connection after 5 requests: 32 connections at
    // least, one per request (160) without reuse.
    EXPECT_LT(connections, kThreads * kEach / 2);
}

// --- the idle bound ------------------------------------------------------------

TEST(Http, TheTimeOutBoundsIdlenessAndTheDeadlineTheWholeTransfer)
{
    fakeflickr::Server fake;
    ASSERT_TRUE(fake.start());
    // Its size is compared for the successful drips, so a body that ended early but was reported
    // as complete would fail.
    const std::string body(60000, 'd');
    fake.setPathHandler("/drip", [body](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
        fakeflickr::Reply r;
        r.contentType = "application/octet-stream";
        r.body = body;
        return r;
    });
    using fakeflickr::Fault;
    // The faults in a row act together on one reply: the drip sets the pace, and noContentLength()
    // takes away the announced length.
    struct Case {
        const char *name;
        std::vector<Fault> faults;
        int deadlineMs; // 0: none, as for downloads and uploads
        HttpResponse::Error expected;
    };
    // Each with an idle bound of 1 s.
    const Case cases[] = {
        // 6 parts 400 ms apart: 2.4 s in all, never 1 s without a byte.
        {"steady drip", {Fault::drip(6, 400)}, 0, HttpResponse::Error::None},
        {"steady drip without a length", {Fault::drip(6, 400), Fault::noContentLength()}, 0, HttpResponse::Error::None},
        // A pause of 4 s in the middle of the body.
        {"stalled drip", {Fault::drip(2, 4000)}, 0, HttpResponse::Error::Timeout},
        // Nothing at all for 4 s after the request.
        {"silent server", {Fault::delay(4000)}, 0, HttpResponse::Error::Timeout},
        // The same steady drips, past a deadline of 1.5 s.
        {"steady drip past the deadline", {Fault::drip(6, 400)}, 1500, HttpResponse::Error::Timeout},
        {"drip without a length past the deadline", {Fault::drip(6, 400), Fault::noContentLength()}, 1500,
         HttpResponse::Error::Timeout},
    };
    for (const Case &c : cases) {
        // Each row sets up its own faults, so those of the row before have to go first.
        fake.clearFaults();
        for (const Fault &f : c.faults)
            fake.injectFault("/drip", f);
        HttpRequest req;
        req.url = QString::fromStdString(fake.baseUrl() + "/drip");
        // The idle bound lies between the 400 ms gaps it must allow and the 4 s silences it must
        // end.
        req.timeoutMs = 1000;
        req.deadlineMs = c.deadlineMs;
        const auto started = std::chrono::steady_clock::now();
        const HttpResponse res = send(req);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(res.error, c.expected) << c.name << ": " << res.errorText.toStdString();
        if (c.expected == HttpResponse::Error::None) {
            EXPECT_EQ(res.body.size(), qsizetype(body.size())) << c.name;
            // A success in less than 2 s would mean the drip did not last longer than the 1 s
            // bound, and then the case would not show that the bound is about idleness.
            EXPECT_GT(took, std::chrono::milliseconds(2000)) << c.name << ": the drip should outlast the bound";
        } else {
            EXPECT_TRUE(res.body.isEmpty()) << c.name;
            // The 4 s silences end after this limit, so a call that merely waited them out is
            // caught here. The bounds themselves should act at about 1 s, or 1.5 s for the
            // deadline.
            EXPECT_LT(took, std::chrono::milliseconds(3500)) << c.name << ": the bound should end it early";
        }
    }
}

TEST(Http, ConnectingHasABoundOfItsOwn)
{
    // A listening socket whose backlog is full: further connections never complete.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A backlog of 0 keeps the queue of waiting connections as short as the system allows, so a
    // few fillers are enough to fill it.
    ASSERT_EQ(::listen(fd, 0), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // These sockets take up the queue and stay open until the end of the test. They do not
        // block, as the connects that find no room would otherwise hang the test itself.
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers.push_back(c);
    }
    HttpRequest req;
    req.url = QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(addr.sin_port));
    // The general bound of 60 s is far above the 5 s checked below, so only the connect bound of
    // 300 ms can end the call in time.
    req.timeoutMs = 60000;
    req.connectTimeoutMs = 300;
    const auto started = std::chrono::steady_clock::now();
    const HttpResponse res = send(req);
    EXPECT_EQ(res.error, HttpResponse::Error::Timeout) << res.errorText.toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    for (const int c : fillers)
        ::close(c);
    ::close(fd);
}

// --- downloads into a file -----------------------------------------------------

TEST(Http, ADownloadGoesIntoAPrivateFileWithProgress)
{
    // The target file is prepared with other contents and wider permissions, so the download has
    // to replace both.
    LoopbackServer server;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.part"));
    {
        // An earlier file there, readable by others, is emptied and made private.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Longer than the 300000 bytes to come, so an old tail would show if the file were
        // overwritten without being emptied.
        old.write(QByteArray(500000, 'o'));
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    HttpRequest req;
    req.url = server.url("/big");
    req.downloadTo = path;
    req.maxBodyBytes = 300000; // exactly the body: still fits
    qint64 lastDone = -1, lastTotal = 0;
    bool monotonic = true;
    const HttpResponse res = send(req, nullptr, [&](qint64 done, qint64 total, qint64, qint64) {
        // Reports may repeat a value but must not go back.
        monotonic = monotonic && done >= lastDone;
        lastDone = done;
        lastTotal = total;
        return true;
    });
    ASSERT_TRUE(res.ok()) << res.errorText.toStdString();
    EXPECT_EQ(res.status, 200);
    // The bytes went to the file and are not held in memory as well.
    EXPECT_TRUE(res.body.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray::fromStdString(LoopbackServer::bigBody()));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Owner may read and write, nobody else: the read permission given to others above is gone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(monotonic);
    // The last report must be the full size. A caller that shows progress would otherwise stop
    // short of the end.
    EXPECT_EQ(lastDone, 300000);
    EXPECT_EQ(lastTotal, 300000);
}

// A download into a file that is there but still empty (reserved by its
// caller) is written as a new file is: ext4 pushes the data of a file it sees
// emptied to the disk when it is closed, one saved photo after another.
TEST(Http, ADownloadIntoAnEmptyFileIsLeftForTheSystemToWriteOut)
{
    LoopbackServer server;
    QTemporaryDir dir;
    // If written data cannot be seen waiting in this folder, the check below would tell nothing,
    // so the test is skipped.
    if (!testsupport::DelayedWritingWitness(dir.path()).usable())
        GTEST_SKIP() << "the file system does not show delayed writing";
    struct Case {
        const char *name;
        bool chosenByTheReply;
    };
    const Case cases[] = {{"reserved for the reply", true}, {"given as downloadTo", false}};
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // Fetched again while the system wrote files out meanwhile.
        bool concluded = false;
        for (int attempt = 0; attempt < 5 && !concluded; ++attempt) {
            // The witness stands for the file system's general state: if its own data is still
            // waiting after the download, no general write-out came in between, and the download's
            // state can be judged. Otherwise the attempt is repeated, up to five times.
            const testsupport::DelayedWritingWitness witness(dir.path());
            QFile::remove(path);
            // Created anew after the removal: O_EXCL makes sure that it is a new file of no length
            // and not the full one from an earlier attempt, which would have to be emptied.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0) << c.name;
            ::close(fd);
            HttpRequest req;
            req.url = server.url("/big");
            if (c.chosenByTheReply)
                req.chooseDownloadFile = [&](const HttpRequest::ReplyStart &) { return path; };
            else
                req.downloadTo = path;
            const HttpResponse res = send(req);
            ASSERT_TRUE(res.ok()) << c.name << ": " << res.errorText.toStdString();
            // Looked up before the witness is asked. The other way round, a write-out between the
            // two could clear the download's data unnoticed.
            const std::optional<bool> awaits = testsupport::dataAwaitsWriteback(path);
            if (!witness.stillWaiting())
                continue;
            EXPECT_EQ(QFileInfo(path).size(), qint64(LoopbackServer::bigBody().size())) << c.name;
            // Comparing with an optional makes an empty answer fail as well as false.
            EXPECT_EQ(awaits, std::optional<bool>(true)) << c.name;
            concluded = true;
        }
        if (!concluded)
            GTEST_SKIP() << "the system kept writing files out";
    }
}

TEST(Http, AFailedDownloadLeavesNoFile)
{
    LoopbackServer server;
    QTemporaryDir dir;
    struct Case {
        const char *name;
        const char *path;
        qint64 maxBodyBytes;
        bool cancelHalfway;
        HttpResponse::Error expected;
    };
    // The ceiling of 299999 is one byte below the size /big announces. /endless announces no size,
    // so there the bytes have to be counted as they come.
    const Case cases[] = {
        {"cut short", "/short", 0, false, HttpResponse::Error::Transfer},
        {"announced too large", "/big", 299999, false, HttpResponse::Error::TooLarge},
        {"endless without a length", "/endless", 1000000, false, HttpResponse::Error::TooLarge},
        {"cancelled halfway", "/endless", 0, true, HttpResponse::Error::Cancelled},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        HttpRequest req;
        req.url = server.url(c.path);
        req.downloadTo = path;
        req.maxBodyBytes = c.maxBodyBytes;
        // In the cancelled case, more than 200000 bytes have arrived before the stop, so there is
        // a partly written download to clean up.
        const HttpResponse res = send(req, nullptr, [&](qint64 done, qint64, qint64, qint64) {
            return !(c.cancelHalfway && done > 200000);
        });
        EXPECT_EQ(res.error, c.expected) << c.name << ": " << res.errorText.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
    }

    // A download into a folder that does not exist fails without sending anything.
    HttpRequest req;
    req.url = server.url("/big");
    req.downloadTo = dir.filePath(QStringLiteral("missing/file"));
    EXPECT_EQ(send(req).error, HttpResponse::Error::File);
}

// The reply names the file: the hook hears the final reply (after the
// redirects) before any byte is kept, once, and may refuse it.
TEST(Http, TheFinalReplyChoosesTheDownloadFileOrRefusesIt)
{
    LoopbackServer server;
    QTemporaryDir dir;
    // The mask is fixed so that the modes below hold in any environment: 0666 without 022 gives
    // 0644, while 0600 loses nothing.
    const mode_t oldMask = ::umask(022);
    // The field mode is what the request asks for and fileMode what the file must have; 0 in
    // fileMode goes with cases that leave no file.
    struct Case {
        const char *name;
        QString url;
        bool refuse;
        int mode;
        long heardStatus;
        QString heardUrl;
        QByteArray heardDisposition;
        HttpResponse::Error expected;
        QByteArray body;
        unsigned fileMode;
    };
    // Encoded as a whole, so that the inner address arrives as one value of "to".
    const QString away = server.url("/away?to=") + QUrl::toPercentEncoding(server.url("/named"));
    const Case cases[] = {
        {"redirected", away, false, 0666, 200, server.url("/named"), "attachment; filename=\"photo.jpg\"",
         HttpResponse::Error::None, QByteArray::fromStdString(LoopbackServer::bigBody()), 0644},
        {"private", server.url("/hello?name=q"), false, 0600, 200, server.url("/hello?name=q"), "",
         HttpResponse::Error::None, "hello q", 0600},
        {"error page", server.url("/status"), true, 0666, 503, server.url("/status"), "", HttpResponse::Error::Refused,
         "", 0},
        {"no body", server.url("/empty"), false, 0666, 200, server.url("/empty"), "", HttpResponse::Error::None, "",
         0644},
        {"no body refused", server.url("/empty"), true, 0666, 200, server.url("/empty"), "",
         HttpResponse::Error::Refused, "", 0},
        {"cut short", server.url("/short"), false, 0666, 200, server.url("/short"), "", HttpResponse::Error::Transfer,
         "", 0},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        HttpRequest req;
        req.url = c.url;
        req.followRedirects = true;
        req.downloadFileMode = c.mode;
        // Collects every call of the hook, so the size shows that it was asked once, and in the
        // redirected case that the 302 on the way was not passed to it.
        QList<HttpRequest::ReplyStart> heard;
        req.chooseDownloadFile = [&](const HttpRequest::ReplyStart &start) {
            heard.append(start);
            // Returning no path is how the hook refuses the reply.
            return c.refuse ? QString() : path;
        };
        const HttpResponse res = send(req);
        EXPECT_EQ(res.error, c.expected) << c.name << ": " << res.errorText.toStdString();
        // Has to stop the test on failure, as the lines below read heard[0].
        ASSERT_EQ(heard.size(), 1) << c.name;
        EXPECT_EQ(heard[0].status, c.heardStatus) << c.name;
        EXPECT_EQ(heard[0].url, c.heardUrl) << c.name;
        EXPECT_EQ(heard[0].header("content-disposition"), c.heardDisposition) << c.name;
        if (c.expected == HttpResponse::Error::Refused) {
            EXPECT_EQ(platform::net::failureKind(res), QStringLiteral("refused")) << c.name;
        }
        if (c.expected != HttpResponse::Error::None) {
            // Covers the "cut short" case too: a file had been chosen there, and a failed transfer
            // must not leave it behind.
            EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        // For "no body" this means an empty file that does exist: a chosen file is made even when
        // no byte arrives.
        EXPECT_EQ(file.readAll(), c.body) << c.name;
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.fileMode) << c.name;
    }
    ::umask(oldMask);
}

TEST(Http, AReplyPastTheCeilingIsRefusedAndKeepsNothing)
{
    LoopbackServer server;
    struct Case {
        const char *path;
        qint64 maxBodyBytes;
        HttpResponse::Error expected;
    };
    // A ceiling is the largest size allowed. "hello z" has 7 bytes, so 7 lets it through and 6
    // does not; /big at 300000 and 299999 shows the same.
    const Case cases[] = {
        {"/big", 300000, HttpResponse::Error::None},
        {"/big", 299999, HttpResponse::Error::TooLarge},     // refused by its Content-Length
        {"/endless", 2000000, HttpResponse::Error::TooLarge}, // cut off as it grows past
        {"/hello?name=z", 7, HttpResponse::Error::None},
        {"/hello?name=z", 6, HttpResponse::Error::TooLarge},
    };
    for (const Case &c : cases) {
        HttpRequest req;
        req.url = server.url(c.path);
        req.maxBodyBytes = c.maxBodyBytes;
        // Holds the highest count reported, to show how far a refused reply was let in.
        qint64 seen = 0;
        const HttpResponse res = send(req, nullptr, [&](qint64 done, qint64, qint64, qint64) {
            seen = std::max(seen, done);
            return true;
        });
        EXPECT_EQ(res.error, c.expected) << c.path << " " << c.maxBodyBytes << ": " << res.errorText.toStdString();
        if (!res.ok()) {
            EXPECT_TRUE(res.body.isEmpty());
            // Allows one further block of 64 KiB beyond the ceiling, as data is handed over in
            // blocks and not byte by byte.
            EXPECT_LE(seen, c.maxBodyBytes + 65536) << "the reply should be cut off at once";
        } else {
            EXPECT_LE(res.body.size(), c.maxBodyBytes);
        }
    }
}

// /hop/3 takes three redirects, so a limit of 3 arrives and a limit of 2 fails. Without following,
// the first 302 is itself the reply, with its own body.
TEST(Http, RedirectsAreFollowedOnlyWhenAskedAndOnlySoFar)
{
    LoopbackServer server;
    QTemporaryDir dir;
    struct Case {
        bool follow;
        int maxRedirects;
        bool toFile;
        long status;
        QByteArray body;
        bool ok;
    };
    // Status and body in the two failing rows are not compared, as the loop goes on to the next
    // case before it reaches those checks.
    const Case cases[] = {
        {false, 5, false, 302, "moved along", true},
        {true, 3, false, 200, "arrived", true},
        {true, 3, true, 200, "arrived", true},
        {true, 2, false, 0, "", false},
        {true, 2, true, 0, "", false},
    };
    for (const Case &c : cases) {
        HttpRequest req;
        req.url = server.url("/hop/3");
        req.followRedirects = c.follow;
        req.maxRedirects = c.maxRedirects;
        const QString path = dir.filePath(QStringLiteral("hop"));
        if (c.toFile)
            req.downloadTo = path;
        const HttpResponse res = send(req);
        // Names the case by its settings, as in "1/3/0" for following, at most 3 redirects, into
        // memory.
        const std::string name = std::to_string(c.follow) + "/" + std::to_string(c.maxRedirects) + "/" + std::to_string(c.toFile);
        EXPECT_EQ(res.ok(), c.ok) << name << ": " << res.errorText.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(QFileInfo::exists(path)) << name;
            continue;
        }
        EXPECT_EQ(res.status, c.status) << name;
        if (c.toFile) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The bodies of the redirects on the way, "moved along", must not end up in the file
            // before the final one.
            EXPECT_EQ(file.readAll(), c.body) << name;
            // All cases share this path, and the failing ones check that nothing is there.
            file.remove();
        } else {
            EXPECT_EQ(res.body, c.body) << name;
        }
    }
}

namespace {
// A loopback port that listens but never answers: it counts the connections
// made to it, whatever their scheme.
class SilentListener {
public:
    SilentListener()
    {
        // Non-blocking, so that connections() can empty the queue and return instead of waiting
        // for the next client.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // A step that fails leaves m_port at 0, which the test checks before it uses the listener.
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
            && ::listen(m_fd, 8) == 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~SilentListener()
    {
        for (int fd : m_accepted)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    // Connections made so far.
    int connections()
    {
        // The system completes connections by itself while they wait in the queue, so one made
        // during send() can still be counted afterwards. accept() fails once the queue is empty,
        // and that ends the loop.
        for (int fd; (fd = ::accept(m_fd, nullptr, nullptr)) >= 0;)
            m_accepted.push_back(fd);
        return int(m_accepted.size());
    }

private:
    int m_fd = -1;
    int m_port = 0;
    // Accepted sockets stay open until the destructor, which keeps the peer waiting in silence.
    // Its size is the total so far, so it does not go down.
    std::vector<int> m_accepted;
};
} // namespace

// A redirect may keep the request's scheme only, unless any http or https
// address is allowed: a hop that changes it is never made, into memory or
// into a file.
TEST(Http, RedirectsKeepTheSchemeTheRequestStartedWith)
{
    LoopbackServer server;
    SilentListener elsewhere;
    ASSERT_NE(elsewhere.port(), 0);
    QTemporaryDir dir;
    const QByteArray toHttps =
        QUrl::toPercentEncoding(QStringLiteral("https://127.0.0.1:%1/picture.jpg").arg(elsewhere.port()));
    // From /away this leads to /hop/1 and then /hop/0, so more than one redirect within the same
    // scheme is followed.
    const QByteArray toHttp = QUrl::toPercentEncoding(server.url("/hop/1"));
    using Schemes = HttpRequest::RedirectSchemes;
    // Field reachesElsewhere tells whether the https port may see a connection. It is separate
    // from ok, because the last row gets there and fails all the same.
    const struct {
        const char *name;
        QByteArray to;
        Schemes schemes;
        bool toFile;
        bool ok;
        bool reachesElsewhere;
    } cases[] = {
        {"http to https", toHttps, Schemes::SameAsRequest, false, false, false},
        {"http to https, into a file", toHttps, Schemes::SameAsRequest, true, false, false},
        {"http to http", toHttp, Schemes::SameAsRequest, true, true, false},
        {"http to https, any scheme allowed", toHttps, Schemes::HttpOrHttps, false, false, true},
    };
    for (const auto &c : cases) {
        HttpRequest req;
        req.url = server.url("/away?to=") + QString::fromLatin1(c.to);
        req.followRedirects = true;
        req.redirectSchemes = c.schemes;
        // With any scheme allowed, the TLS handshake waits for a listener that does not answer.
        // This bound ends it after 1 s.
        req.timeoutMs = 1000;
        const QString path = dir.filePath(QStringLiteral("away"));
        if (c.toFile)
            req.downloadTo = path;
        // The count runs on over all cases, so each compares with its own starting value.
        const int before = elsewhere.connections();
        const HttpResponse res = send(req);
        EXPECT_EQ(res.ok(), c.ok) << c.name << ": " << res.errorText.toStdString();
        EXPECT_EQ(elsewhere.connections() > before, c.reachesElsewhere) << c.name;
        if (c.ok) {
            EXPECT_EQ(res.status, 200) << c.name;
            // The one case that succeeds downloads into a file, so its body is looked for there.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(file.readAll(), QByteArray("arrived")) << c.name;
            file.remove();
        } else {
            EXPECT_TRUE(res.body.isEmpty()) << c.name;
            EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
        }
        // Separates a hop that was refused from one that was made and then failed: the first must
        // be reported as a redirect problem and not as a failed connection.
        if (!c.reachesElsewhere && !c.ok) {
            EXPECT_EQ(res.error, HttpResponse::Error::Other) << c.name;
            EXPECT_EQ(res.errorText, QStringLiteral("a redirect left http")) << c.name;
        }
    }
}

// --- bodies streamed from a file -----------------------------------------------

namespace {
// The cycle is repeated once more than size / 251 and then cut. For 1500000 bytes that is 5977
// copies, or 1500227 bytes, of which the last 227 go.
QByteArray pattern(int size)
{
    // Bytes in a cycle of 251, so no block lines up with the buffers' sizes.
    QByteArray cycle(251, Qt::Uninitialized);
    for (int i = 0; i < 251; ++i)
        cycle[i] = char(i);
    return cycle.repeated(size / 251 + 1).left(size);
}
// True when the file could be opened and took every byte. QFile closes it on return, so the data
// is in place before send() opens it.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
} // namespace

TEST(Http, ABodyStreamsFromAFileBetweenPrefixAndSuffix)
{
    LoopbackServer server;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload"));
    const QByteArray content = pattern(1500000);
    ASSERT_TRUE(writeFile(path, content));

    HttpRequest req;
    req.method = "POST";
    req.url = server.url("/count");
    req.setHeader("Content-Type", "application/octet-stream");
    // If it were sent after all, the server's echo would contain it and its length would not
    // match.
    req.body = "ignored when a file is given";
    req.bodyFile = path;
    req.bodyPrefix = "--head\r\n";
    req.bodySuffix = "\r\n--tail--\r\n";
    // 8 bytes of prefix, 1500000 of content and 12 of suffix make 1500020, the length the request
    // has to announce.
    const qint64 total = req.bodyPrefix.size() + content.size() + req.bodySuffix.size();
    qint64 lastUp = 0, upTotal = 0;
    const HttpResponse res = send(req, nullptr, [&](qint64, qint64, qint64 up, qint64 upAll) {
        // Keeps the highest count of bytes sent; it has to reach the total with prefix and suffix
        // included.
        lastUp = std::max(lastUp, up);
        upTotal = upAll;
        return true;
    });
    ASSERT_TRUE(res.ok()) << res.errorText.toStdString();
    EXPECT_EQ(res.status, 200);
    // The reply starts with the Content-Length the server received, so this checks the announced
    // length, the order of the three parts and each byte of them.
    EXPECT_EQ(res.body, QByteArray::number(total) + '|' + req.bodyPrefix + content + req.bodySuffix);
    EXPECT_EQ(lastUp, total);
    EXPECT_EQ(upTotal, total);
}

// The length is announced before the file has been read, so a file that changes in the meantime no
// longer fits it. That has to end as a File error and not as a request the server takes for
// complete.
TEST(Http, AFileThatCannotBeSentWholeFailsTheRequest)
{
    LoopbackServer server;
    QTemporaryDir dir;
    enum class Change { Missing, Shrinks, Grows };
    struct Case {
        const char *name;
        Change change;
    };
    const Case cases[] = {
        {"missing", Change::Missing},
        {"shrinks while sent", Change::Shrinks},
        {"grows while sent", Change::Grows},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.change != Change::Missing) {
            // 16 MB are too much to be under way by the first progress report, so the change below
            // happens while the file is still being read.
            ASSERT_TRUE(writeFile(path, pattern(16000000)));
        }
        HttpRequest req;
        req.method = "POST";
        req.url = server.url("/count");
        req.setHeader("Content-Type", "application/octet-stream");
        req.bodyFile = path;
        req.bodySuffix = "tail";
        bool changed = false;
        const HttpResponse res = send(req, nullptr, [&](qint64, qint64, qint64 up, qint64) {
            // Waits until part of the body has gone out, then changes the file once. Cut to 100000
            // bytes, it cannot supply what was promised; with "more" appended, it is 4 bytes
            // longer than announced.
            if (up > 0 && !changed) {
                changed = true;
                QFile file(path);
                if (c.change == Change::Shrinks)
                    file.resize(100000);
                else if (file.open(QIODevice::Append))
                    file.write("more");
            }
            return true;
        });
        EXPECT_EQ(res.error, HttpResponse::Error::File) << c.name << ": " << res.errorText.toStdString();
        EXPECT_FALSE(res.errorText.isEmpty()) << c.name;
    }
    // /count adds one when it has a whole body, so 0 means that none of the three requests looked
    // finished to the server.
    EXPECT_EQ(server.posts(), 0); // no body ever arrived as complete
}
