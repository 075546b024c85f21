#pragma once
// The outcome of one signed request sent by OADataFetcher or
// OAAsynchronousDataFetcher: the request, the response (its status and headers;
// absent when none arrived) and whether it succeeded.
#include "oauthcore/OAMutableURLRequest.h"
#include "platform/net/Http.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

class OAServiceTicket {
public:
    OAServiceTicket(std::shared_ptr<OAMutableURLRequest> request, std::optional<platform::net::HttpResponse> response,
                    bool didSucceed)
        : m_request(std::move(request))
        , m_response(std::move(response))
        , m_didSucceed(didSucceed)
    {
    }

    const std::shared_ptr<OAMutableURLRequest> &request() const { return m_request; }
    const std::optional<platform::net::HttpResponse> &response() const { return m_response; }
    bool didSucceed() const { return m_didSucceed; }

    void setRequest(std::shared_ptr<OAMutableURLRequest> request) { m_request = std::move(request); }
    void setResponse(std::optional<platform::net::HttpResponse> response) { m_response = std::move(response); }
    void setDidSucceed(bool didSucceed) { m_didSucceed = didSucceed; }

private:
    std::shared_ptr<OAMutableURLRequest> m_request;
    std::optional<platform::net::HttpResponse> m_response;
    bool m_didSucceed;
};

// Why a transfer failed.
struct OAFetchError {
    platform::net::HttpResponse::Error kind;
    QString text;
};

// A reply arrived, whatever its HTTP status (the ticket succeeded below 400).
using OAFetchDidFinish = std::function<void(const OAServiceTicket &ticket, const QByteArray &data)>;
// The transfer failed; the error is absent when no connection could be made.
using OAFetchDidFail = std::function<void(const OAServiceTicket &ticket, const std::optional<OAFetchError> &error)>;
