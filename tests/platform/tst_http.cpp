#include "platform/net/Http.h"

#include <QThread>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <thread>

using platform::net::HttpRequest;
using platform::net::HttpResponse;
using platform::net::send;

namespace {

// A tiny loopback server of the test's own, independent of the fake service.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_server.Get("/hello", [](const httplib::Request &req, httplib::Response &res) {
            res.set_header("X-Seen-Agent", req.get_header_value("X-Test"));
            res.set_content("hello " + req.get_param_value("name"), "text/plain");
        });
        m_server.Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        m_server.Get("/slow", [this](const httplib::Request &, httplib::Response &res) {
            for (int i = 0; i < 300 && !m_stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
        m_server.Get("/short", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink &sink) {
                sink.write("only a little", 13);
                return false; // the connection ends before the promised length
            });
        });
        m_server.Get("/status", [](const httplib::Request &, httplib::Response &res) {
            res.status = 503;
            res.set_content("busy", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
};

} // namespace

TEST(Http, GetAndPostCarryHeadersQueryAndBody)
{
    LoopbackServer server;
    HttpRequest get;
    get.url = server.url("/hello?name=x%20y");
    get.setHeader("X-Test", "first");
    get.setHeader("x-test", "second"); // replaces, whatever the case
    const HttpResponse got = send(get);
    ASSERT_TRUE(got.ok()) << got.errorText.toStdString();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, QByteArray("hello x y"));
    EXPECT_EQ(got.header("x-seen-agent"), QByteArray("second"));

    HttpRequest post;
    post.method = "POST";
    post.url = server.url("/echo");
    post.setHeader("Content-Type", "application/x-www-form-urlencoded");
    post.body = "a=1&b=x%20y";
    const HttpResponse posted = send(post);
    ASSERT_TRUE(posted.ok());
    EXPECT_EQ(posted.body, QByteArray("application/x-www-form-urlencoded|a=1&b=x%20y"));
}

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
    const Case cases[] = {
        {"timeout", server.url("/slow"), 200, HttpResponse::Error::Timeout},
        {"cut short", server.url("/short"), 5000, HttpResponse::Error::Transfer},
        {"refused", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), 5000, HttpResponse::Error::Connection},
        {"tls to a plain port", server.url("/hello").replace(QStringLiteral("http:"), QStringLiteral("https:")), 5000,
         HttpResponse::Error::Tls},
    };
    for (const Case &c : cases) {
        HttpRequest req;
        req.url = c.url;
        req.timeoutMs = c.timeoutMs;
        const HttpResponse res = send(req);
        EXPECT_EQ(res.error, c.expected) << c.name << ": " << res.errorText.toStdString();
        EXPECT_FALSE(res.errorText.isEmpty()) << c.name;
        EXPECT_TRUE(res.body.isEmpty()) << c.name;
    }
}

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
    QThread::msleep(100);
    const auto started = std::chrono::steady_clock::now();
    cancel = true;
    worker.join();
    EXPECT_EQ(result.error, HttpResponse::Error::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    HttpRequest req;
    req.url = server.url("/hello");
    EXPECT_EQ(send(req, &cancel).error, HttpResponse::Error::Cancelled); // already cancelled: never sent

    std::atomic<bool> notCancelled{false};
    const HttpResponse stopped = send(req, &notCancelled, [](qint64, qint64, qint64, qint64) { return false; });
    EXPECT_EQ(stopped.error, HttpResponse::Error::Cancelled);
}
