/*
 * Runs the blocking and the asynchronous fetcher against a local fake server and checks what
 * reaches their callbacks. The fixture starts a server and builds requests for its echo method; an
 * Outcome stores the last report together with a count of reports. Faults put into the server make
 * it answer with an error status, drop the connection or reply late. Asynchronous replies are
 * awaited with waitFor or spin, and each Outcome is declared ahead of its fetcher so that it is
 * destroyed later.
 */
#include "oauthcore/OAAsynchronousDataFetcher.h"
#include "oauthcore/OADataFetcher.h"
#include "oauthcore/OAURLAdditions.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Trackable.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"

#include <gtest/gtest.h>

using platform::net::HttpResponse;

namespace {

// What the callbacks of one fetch received.
struct Outcome {
    enum Kind { None, Finished, Failed } kind = None;
    // Tells a repeated report from a single one, which kind alone could not.
    int calls = 0;
    bool onMainThread = false;
    bool didSucceed = false;
    std::optional<HttpResponse> response;
    std::shared_ptr<OAMutableURLRequest> request;
    QByteArray data;
    std::optional<OAFetchError> error;

    // The callback holds a pointer to this Outcome, so the Outcome must stay at its address and
    // outlive the fetch; a copy would not receive the report.
    OAFetchDidFinish finish()
    {
        return [this](const OAServiceTicket &ticket, const QByteArray &body) {
            record(Finished, ticket);
            data = body;
        };
    }
    OAFetchDidFail fail()
    {
        return [this](const OAServiceTicket &ticket, const std::optional<OAFetchError> &why) {
            record(Failed, ticket);
            error = why;
        };
    }

private:
    void record(Kind k, const OAServiceTicket &ticket)
    {
        kind = k;
        ++calls;
        onMainThread = platform::isMainThread();
        didSucceed = ticket.didSucceed();
        response = ticket.response();
        request = ticket.request();
    }
};

class DataFetchers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // A signed call of the echo method.
    std::shared_ptr<OAMutableURLRequest> echoRequest(const QString &url = QString())
    {
        // Key and secret come from the server's own options, so that the server can check the
        // signature which the fetcher adds later.
        const OAConsumer consumer(QString::fromStdString(server.options().consumerKey),
                                  QString::fromStdString(server.options().consumerSecret));
        // A null url selects the server's own address; an empty but non-null one would be used as
        // given.
        auto request = std::make_shared<OAMutableURLRequest>(
            url.isNull() ? QString::fromStdString(server.baseUrl()) + QStringLiteral("/services/rest") : url, consumer);
        setParameters(*request,
                      {{QStringLiteral("method"), QStringLiteral("flickr.test.echo")},
                       {QStringLiteral("greeting"), QStringLiteral("hello")}});
        return request;
    }

    // A member, so each test has a fresh server with its own request count, and the server
    // outlives the fetchers local to a test body.
    fakeflickr::Server server;
};

} // namespace

TEST_F(DataFetchers, SynchronousFetchReportsRepliesAndFailures)
{
    // Each request on a new connection: a dropped one fails as it is (one
    // dropped on a kept connection would be sent again).
    server.setKeepsConnections(false);
    struct Case {
        const char *name;
        std::optional<fakeflickr::Fault> fault;
        Outcome::Kind kind;
        bool succeeded;
        long status;
    };
    // The 404 case separates two kinds of failure: a reply with an error status still goes to the
    // finish callback, with didSucceed false, while a transfer that ends without a reply goes to
    // the fail callback.
    const Case cases[] = {
        {"ok", std::nullopt, Outcome::Finished, true, 200},
        {"404", fakeflickr::Fault::httpStatus(404), Outcome::Finished, false, 404},
        {"dropped", fakeflickr::Fault::drop(), Outcome::Failed, false, 0},
    };
    for (const Case &c : cases) {
        // The server lives through the whole loop, so the previous case's fault must go first.
        server.clearFaults();
        if (c.fault)
            server.injectFault("flickr.test.echo", *c.fault);
        const auto request = echoRequest();
        Outcome outcome;
        // The fetcher is a temporary that is gone after this statement, which works because the
        // call blocks until a callback has run.
        OADataFetcher().fetchDataWithRequest(request, outcome.finish(), outcome.fail());
        EXPECT_EQ(outcome.calls, 1) << c.name; // before it returned
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.didSucceed, c.succeeded) << c.name;
        EXPECT_EQ(outcome.request, request) << c.name;
        EXPECT_FALSE(request->signature().isEmpty()) << c.name; // it signed the request
        if (c.kind == Outcome::Finished) {
            ASSERT_TRUE(outcome.response) << c.name;
            EXPECT_EQ(outcome.response->status, c.status) << c.name;
            EXPECT_TRUE(outcome.data.contains("<greeting>hello</greeting>")) << c.name << outcome.data.constData();
        } else {
            EXPECT_FALSE(outcome.response) << c.name;
            ASSERT_TRUE(outcome.error) << c.name;
            EXPECT_NE(outcome.error->kind, HttpResponse::Error::None) << c.name;
        }
    }
    // One request per case, the dropped one included: sending that one again would make this 4.
    EXPECT_EQ(server.requestsFor("flickr.test.echo").size(), 3u);
}

TEST_F(DataFetchers, AsynchronousFetchReportsOnTheMainThreadOncePerStart)
{
    Outcome outcome;
    const auto fetcher = OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(echoRequest(), nullptr,
                                                                                   outcome.finish(), outcome.fail());
    fetcher->start();
    EXPECT_TRUE(fetcher->isRunning());
    EXPECT_EQ(outcome.calls, 0); // never before start returns
    ASSERT_TRUE(testsupport::waitFor([&] { return outcome.calls > 0; }));
    EXPECT_EQ(outcome.kind, Outcome::Finished);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_TRUE(outcome.didSucceed);
    EXPECT_TRUE(outcome.data.contains("<greeting>hello</greeting>"));
    EXPECT_FALSE(fetcher->isRunning());

    // A second start drops the first (slow) transfer: one report.
    server.injectFault("flickr.test.echo", fakeflickr::Fault::delay(300), 1);
    // Assigning resets the fields in place; the fetcher's callbacks still point to this same
    // object.
    outcome = Outcome();
    fetcher->start();
    // The server counts from the start of the test, so 2 means that the slow transfer has arrived.
    // Restarting earlier could drop it before the server saw it, and the count below would then
    // stay short of 3.
    ASSERT_TRUE(testsupport::waitFor([&] { return server.requestsFor("flickr.test.echo").size() == 2; }));
    fetcher->start();
    ASSERT_TRUE(testsupport::waitFor([&] { return outcome.calls > 0; }));
    testsupport::spin(600); // the first reply has come by now
    EXPECT_EQ(server.requestsFor("flickr.test.echo").size(), 3u);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.kind, Outcome::Finished);
    EXPECT_TRUE(outcome.didSucceed);
}

TEST_F(DataFetchers, AsynchronousFetchReportsFailures)
{
    server.injectFault("flickr.test.echo", fakeflickr::Fault::drop());
    Outcome outcome;
    OAAsynchronousDataFetcher fetcher(echoRequest(), nullptr, outcome.finish(), outcome.fail());
    fetcher.start();
    ASSERT_TRUE(testsupport::waitFor([&] { return outcome.calls > 0; }));
    EXPECT_EQ(outcome.kind, Outcome::Failed);
    EXPECT_TRUE(outcome.onMainThread);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->kind, HttpResponse::Error::None);

    // No connection can be made to what is not an address: failed at once, with no error.
    Outcome refused;
    OAAsynchronousDataFetcher nowhere(echoRequest(QStringLiteral("not an address")), nullptr, refused.finish(),
                                      refused.fail());
    nowhere.start();
    // No wait comes before this check, so the report has to be made during start itself.
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(refused.kind, Outcome::Failed);
    EXPECT_FALSE(refused.error);
    EXPECT_FALSE(refused.response);
    EXPECT_FALSE(nowhere.isRunning());
}

TEST_F(DataFetchers, NothingIsReportedAfterCancelOrOnceTheReceiverIsGone)
{
    server.injectFault("flickr.test.echo", fakeflickr::Fault::delay(300));
    // Counts are for the whole test, so the three fetches wait for 1, 2 and 3 requests in turn.
    // Each is stopped only once its request is at the server and its reply is outstanding.
    const auto arrived = [&](size_t n) {
        return testsupport::waitFor([&] { return server.requestsFor("flickr.test.echo").size() == n; });
    };

    Outcome cancelled;
    OAAsynchronousDataFetcher fetcher(echoRequest(), nullptr, cancelled.finish(), cancelled.fail());
    fetcher.start();
    ASSERT_TRUE(arrived(1));
    fetcher.cancel();
    EXPECT_FALSE(fetcher.isRunning());

    Outcome dropped;
    auto destroyed =
        std::make_unique<OAAsynchronousDataFetcher>(echoRequest(), nullptr, dropped.finish(), dropped.fail());
    destroyed->start();
    ASSERT_TRUE(arrived(2));
    destroyed.reset();

    Outcome unheard;
    // The test keeps ownership and hands the fetcher a plain pointer; destroying the delegate
    // during the transfer must silence a fetcher that itself lives on.
    auto delegate = std::make_unique<platform::Trackable>();
    OAAsynchronousDataFetcher orphaned(echoRequest(), delegate.get(), unheard.finish(), unheard.fail());
    orphaned.start();
    ASSERT_TRUE(arrived(3));
    delegate.reset();

    // Longer than the delay of 300, so a reply that was still going to be reported would show up
    // before the counts are read.
    testsupport::spin(800);
    EXPECT_EQ(cancelled.calls, 0);
    EXPECT_EQ(dropped.calls, 0);
    EXPECT_EQ(unheard.calls, 0);
}
