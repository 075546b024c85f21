/*
 * Signs and sends a request while the caller waits, then sorts the outcome into one of two
 * callbacks. The sorting lives in report(), which needs no fetcher object and so also serves
 * transfers completed elsewhere.
 */
#include "oauthcore/OADataFetcher.h"

#include <utility>

void OADataFetcher::fetchDataWithRequest(std::shared_ptr<OAMutableURLRequest> request,
                                         const OAFetchDidFinish &didFinish, const OAFetchDidFail &didFail)
{
    request->prepare();
    report(request, platform::net::send(*request), didFinish, didFail);
}

void OADataFetcher::report(const std::shared_ptr<OAMutableURLRequest> &request, platform::net::HttpResponse response,
                           const OAFetchDidFinish &didFinish, const OAFetchDidFail &didFail)
{
    // The ticket's response holds the status and headers; the body goes on its own.
    const QByteArray data = std::exchange(response.body, QByteArray());
    if (response.ok()) {
        // A status of 400 or more still counts as a finished transfer: 404 reaches didFinish with
        // a ticket marked unsuccessful, 302 with a successful one.
        const bool succeeded = response.status < 400;
        if (didFinish)
            didFinish(OAServiceTicket(request, std::move(response), succeeded), data);
        return;
    }
    // Copied out first, because the response may be moved into the ticket below.
    const OAFetchError error{response.error, response.errorText};
    std::optional<platform::net::HttpResponse> received;
    if (response.status != 0)
        received = std::move(response); // the headers came before the failure
    if (didFail)
        didFail(OAServiceTicket(request, std::move(received), false), error);
}
