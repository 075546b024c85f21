#pragma once
// Sends a signed request synchronously on the calling thread and reports the
// outcome to one of two callbacks before it returns.
#include "oauthcore/OAServiceTicket.h"

#include <memory>

class OADataFetcher {
public:
    // Prepares (signs) the request, sends it and waits for the reply. A reply,
    // whatever its status, goes to didFinish with the body; a failed transfer
    // goes to didFail with the error.
    void fetchDataWithRequest(std::shared_ptr<OAMutableURLRequest> request, const OAFetchDidFinish &didFinish,
                              const OAFetchDidFail &didFail);

    // Reports a finished transfer to the callback it belongs to.
    static void report(const std::shared_ptr<OAMutableURLRequest> &request, platform::net::HttpResponse response,
                       const OAFetchDidFinish &didFinish, const OAFetchDidFail &didFail);
};
