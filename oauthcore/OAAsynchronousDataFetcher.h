#pragma once
// Sends a signed request on a worker thread and reports the outcome on the main
// thread, once per start. start() and cancel() are main-thread calls; after
// cancel(), or once the fetcher or its delegate is gone, nothing is reported.
// The caller keeps the fetcher until a callback arrives; destroying it cancels.
#include "oauthcore/OAServiceTicket.h"
#include "platform/foundation/Workers.h"

#include <memory>

namespace platform {
class Trackable;
}

class OAAsynchronousDataFetcher {
public:
    // The delegate is not owned: when it is given and gone by the time the
    // outcome arrives, the callbacks are not called.
    OAAsynchronousDataFetcher(std::shared_ptr<OAMutableURLRequest> request, const platform::Trackable *delegate,
                              OAFetchDidFinish didFinish, OAFetchDidFail didFail);
    static std::unique_ptr<OAAsynchronousDataFetcher>
    asynchronousFetcherWithRequest(std::shared_ptr<OAMutableURLRequest> request, const platform::Trackable *delegate,
                                   OAFetchDidFinish didFinish, OAFetchDidFail didFail);
    ~OAAsynchronousDataFetcher();
    OAAsynchronousDataFetcher(const OAAsynchronousDataFetcher &) = delete;
    OAAsynchronousDataFetcher &operator=(const OAAsynchronousDataFetcher &) = delete;

    // Prepares (signs) the request and sends it, dropping a transfer still
    // running. When no connection can be made (the URL is not an http or https
    // address) didFail is called at once, with no error.
    void start();
    // Stops the running transfer, if any; no callback follows.
    void cancel();
    bool isRunning() const { return m_connection != nullptr; }

private:
    struct Connection;
    void finish(platform::net::HttpResponse response);

    std::shared_ptr<OAMutableURLRequest> m_request;
    std::weak_ptr<const void> m_delegate;
    bool m_hasDelegate;
    OAFetchDidFinish m_didFinish;
    OAFetchDidFail m_didFail;
    std::shared_ptr<Connection> m_connection;
    platform::WorkerGroup m_workers; // last: its destructor waits for the workers
};
