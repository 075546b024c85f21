/*
 * Plays a microblog service with one known account: a signed sign-in hands out the account's
 * token, and a signed post with that token is recorded. Both handlers check the OAuth signature
 * with the same function, the first with an empty token secret and the second with the account's.
 * One mutex guards the account, the posts and the sign-in count, so a test can change or read them
 * while requests run. Failed checks end in a 401 reply with a small XML body.
 */
#include "tools/fakeflickr/TwitterEndpoints.h"

#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthCheck.h"

#include <ctime>
#include <mutex>

namespace fakeflickr {
namespace {

const char *const kTwitterAccessTokenPath = "/twitter/oauth/access_token";
const char *const kTwitterStatusPath = "/twitter/1/statuses/update.xml";

Reply twitterRefusal(const std::string &why)
{
    Reply r;
    r.status = 401;
    r.contentType = "text/xml; charset=utf-8";
    r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hash>\n  <error>" + xmlEscape(why) + "</error>\n</hash>\n";
    return r;
}

// Must be owned by a shared_ptr, because the handlers it registers hold it through
// shared_from_this.
class TwitterStandIn final : public TwitterEndpoints, public std::enable_shared_from_this<TwitterStandIn> {
public:
    explicit TwitterStandIn(TwitterAccount account)
        : m_account(std::move(account))
    {
    }

    // Later requests are judged by the new account; recorded statuses and the sign-in count stay.
    void setAccount(const TwitterAccount &account) override
    {
        std::lock_guard lock(m_mutex);
        m_account = account;
    }
    // Returns a copy made under the lock, so the caller can walk it while posts arrive.
    std::vector<std::string> statuses() const override
    {
        std::lock_guard lock(m_mutex);
        return m_statuses;
    }
    int signIns() const override
    {
        std::lock_guard lock(m_mutex);
        return m_signIns;
    }

    // Cannot be called from the constructor: shared_from_this needs the owning pointer to exist
    // already.
    void install(Server &server)
    {
        const std::shared_ptr<TwitterStandIn> self = shared_from_this();
        server.setPathHandler(kTwitterAccessTokenPath,
                              [self](const LoggedRequest &r, Server &s) { return self->accessToken(r, s); });
        server.setPathHandler(kTwitterStatusPath, [self](const LoggedRequest &r, Server &s) { return self->status(r, s); });
    }

private:
    // The HMAC-SHA1 signature over the header's fields and the form body.
    static bool signatureHolds(const LoggedRequest &r, Server &server, const TwitterAccount &account,
                               const std::string &tokenSecret)
    {
        if (r.httpMethod != "POST" || r.oauth.empty())
            return false;
        // A missing field reads as empty and so fails the comparisons below like a wrong one.
        const auto field = [&](const char *name) {
            const auto it = r.oauth.find(name);
            return it == r.oauth.end() ? std::string() : it->second;
        };
        if (field("oauth_consumer_key") != account.consumerKey || field("oauth_signature_method") != "HMAC-SHA1")
            return false;
        // OAuth signs the form body together with the header's fields, but not the realm, nor the
        // signature, which cannot cover itself.
        ParamList signedParams = parseFormEncoded(r.body);
        for (const auto &[name, value] : r.oauth)
            if (name != "realm" && name != "oauth_signature")
                signedParams.emplace_back(name, value);
        // The signature covers the address the client used, so its Host header comes first; the
        // server's own host and port fill in when there is none.
        std::string host = r.header("Host");
        if (host.empty())
            host = server.options().host + ":" + std::to_string(server.port());
        return verifySignature("HMAC-SHA1", field("oauth_signature"), r.httpMethod, "http://" + host + r.path,
                               signedParams, account.consumerSecret, tokenSecret);
    }

    // No token exists yet at this step, so the signature is checked with an empty token secret.
    // The lock is held throughout, which keeps setAccount from changing the account between the
    // signature and the password check.
    Reply accessToken(const LoggedRequest &r, Server &server)
    {
        std::lock_guard lock(m_mutex);
        if (!signatureHolds(r, server, m_account, std::string()))
            return twitterRefusal("Invalid signature");
        if (r.param("x_auth_mode") != "client_auth" || r.param("x_auth_username") != m_account.username
            || r.param("x_auth_password") != m_account.password)
            return twitterRefusal("Invalid user name or password");
        // Counted after both checks, so refused attempts leave the number alone.
        ++m_signIns;
        Reply reply;
        reply.contentType = "text/plain; charset=utf-8";
        // Each value is encoded because a bare "&" or "=" inside one would break the pairs apart.
        reply.body = "oauth_token=" + percentEncode(m_account.token) + "&oauth_token_secret="
            + percentEncode(m_account.tokenSecret) + "&user_id=" + percentEncode(m_account.userID)
            + "&screen_name=" + percentEncode(m_account.screenName);
        return reply;
    }

    // The token is compared with the account's current one, so after setAccount gives another
    // token the earlier one is refused. No sign-in has to come first.
    Reply status(const LoggedRequest &r, Server &server)
    {
        std::lock_guard lock(m_mutex);
        const auto token = r.oauth.find("oauth_token");
        if (token == r.oauth.end() || token->second != m_account.token)
            return twitterRefusal("Invalid token");
        if (!signatureHolds(r, server, m_account, m_account.tokenSecret))
            return twitterRefusal("Invalid signature");
        const std::string text = r.param("status");
        // Recorded before the reply is built, because the reply's id is the new count: the first
        // post gets 1.
        m_statuses.push_back(text);
        char created[64] = {};
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        // Gives text such as "Thu Jan 01 00:00:00 +0000 1970", 30 characters, well within the
        // buffer.
        std::strftime(created, sizeof created, "%a %b %d %H:%M:%S +0000 %Y", &utc);
        Reply reply;
        reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<status>\n  <created_at>" + std::string(created)
            + "</created_at>\n  <id>" + std::to_string(m_statuses.size()) + "</id>\n  <text>" + xmlEscape(text)
            + "</text>\n  <user>\n    <id>" + xmlEscape(m_account.userID) + "</id>\n    <screen_name>"
            + xmlEscape(m_account.screenName) + "</screen_name>\n  </user>\n</status>\n";
        return reply;
    }

    mutable std::mutex m_mutex;
    TwitterAccount m_account;
    std::vector<std::string> m_statuses;
    int m_signIns = 0;
};

} // namespace

// The handlers share ownership, so the object outlives a caller that drops the returned pointer.
std::shared_ptr<TwitterEndpoints> installTwitterEndpoints(Server &server, const TwitterAccount &account)
{
    auto endpoints = std::make_shared<TwitterStandIn>(account);
    endpoints->install(server);
    return endpoints;
}

} // namespace fakeflickr
