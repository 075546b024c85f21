/*
 * Moves a blocking transfer off the main thread and brings its result back there. start() signs
 * the request, hands a copy to a worker and records a Connection; the worker queues finish() on
 * the main thread, which passes the response to OADataFetcher::report. The Connection links the
 * two sides: its flag tells the worker to stop, and its token decides whether a queued finish()
 * may still run. Fetcher state is touched on the main thread only.
 */
#include "oauthcore/OAAsynchronousDataFetcher.h"

#include "oauthcore/OADataFetcher.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Trackable.h"

#include <QUrl>
#include <atomic>

// One transfer. The worker holds the cancel flag; the fetcher alone holds the
// liveness token, so dropping the connection drops its queued report.
struct OAAsynchronousDataFetcher::Connection {
    // Shared because the worker may still read the flag after the fetcher has dropped the
    // connection.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // Only the ownership matters, not the character: once the last owner is gone, the worker's
    // weak pointer expires.
    std::shared_ptr<const char> alive = std::make_shared<const char>('\0');
};

// A null delegate and a destroyed one both leave an expired weak pointer. m_hasDelegate tells them
// apart, so that callbacks without a delegate still run.
OAAsynchronousDataFetcher::OAAsynchronousDataFetcher(std::shared_ptr<OAMutableURLRequest> request,
                                                     const platform::Trackable *delegate, OAFetchDidFinish didFinish,
                                                     OAFetchDidFail didFail)
    : m_request(std::move(request))
    , m_delegate(delegate ? delegate->liveness() : std::weak_ptr<const void>())
    , m_hasDelegate(delegate != nullptr)
    , m_didFinish(std::move(didFinish))
    , m_didFail(std::move(didFail))
{
}

std::unique_ptr<OAAsynchronousDataFetcher>
OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(std::shared_ptr<OAMutableURLRequest> request,
                                                          const platform::Trackable *delegate,
                                                          OAFetchDidFinish didFinish, OAFetchDidFail didFail)
{
    return std::make_unique<OAAsynchronousDataFetcher>(std::move(request), delegate, std::move(didFinish),
                                                       std::move(didFail));
}

OAAsynchronousDataFetcher::~OAAsynchronousDataFetcher()
{
    // Raises the flag before the members are destroyed, so the wait in the worker group's
    // destructor is for a transfer already told to stop.
    cancel();
}

void OAAsynchronousDataFetcher::start()
{
    Q_ASSERT(platform::isMainThread());
    m_request->prepare();
    cancel();

    const QUrl url(m_request->url);
    // A URL without a scheme has no host either and is refused here, before a worker is used.
    const bool reachable = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (reachable) {
        const auto connection = std::make_shared<Connection>();
        m_connection = connection;
        // The worker gets its own copy of the signed request, so later changes to m_request cannot
        // race with it. It only carries the fetcher's pointer along; the pointer is used inside
        // the guarded main-thread call.
        const bool started =
            m_workers.start([this, request = platform::net::HttpRequest(*m_request), cancelled = connection->cancelled,
                             alive = std::weak_ptr<const void>(connection->alive)] {
                platform::net::HttpResponse response = platform::net::send(request, cancelled.get());
                platform::runOnMain(alive,
                                    [this, response = std::move(response)]() mutable { finish(std::move(response)); });
            });
        if (started)
            return;
        m_connection.reset();
    }
    if (m_didFail && (!m_hasDelegate || !m_delegate.expired())) {
        const OAFetchDidFail didFail = m_didFail; // it may destroy the fetcher
        didFail(OAServiceTicket(m_request, std::nullopt, false), std::nullopt);
    }
}

void OAAsynchronousDataFetcher::cancel()
{
    if (!m_connection)
        return;
    m_connection->cancelled->store(true);
    m_connection.reset(); // its queued report, if any, is dropped
}

void OAAsynchronousDataFetcher::finish(platform::net::HttpResponse response)
{
    // Cleared before reporting, so isRunning() is already false in the callback and the callback
    // may call start() again.
    m_connection.reset();
    if (m_hasDelegate && m_delegate.expired())
        return;
    // A callback may destroy the fetcher: nothing of it is used afterwards.
    const std::shared_ptr<OAMutableURLRequest> request = m_request;
    const OAFetchDidFinish didFinish = m_didFinish;
    const OAFetchDidFail didFail = m_didFail;
    OADataFetcher::report(request, std::move(response), didFinish, didFail);
}
