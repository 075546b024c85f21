/*
 * Plays the service's side of an OAuth 1.0a sign-in in three steps. The request step stores a
 * token with its callback, the authorize page gives that token a verifier, and the exchange checks
 * both, erases the token and hands an access token to the server. The steps share one map of
 * pending tokens under one mutex, so they must come in that order and a token is exchanged once.
 * Two further pages show the current account's grants and switch that account.
 */
#include "tools/fakeflickr/OAuthEndpoints.h"

#include <optional>
#include <vector>

#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthCheck.h"

#include <map>
#include <mutex>
#include <random>

namespace fakeflickr {
namespace {

const char *const kRequestTokenPath = "/services/oauth/request_token";
const char *const kAuthorizePath = "/services/oauth/authorize";
const char *const kAccessTokenPath = "/services/oauth/access_token";
const char *const kAuthorizedAppsPath = "/services/auth/list.gne";
const char *const kSignInAsPath = "/services/oauth/sign_in_as";

Reply problem(int status, const std::string &body)
{
    Reply r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = body;
    return r;
}

// Leaves the status at Reply's own default. The caller must have percent-encoded the values in the
// body already, as nothing is escaped here.
Reply formReply(const std::string &body)
{
    Reply r;
    r.contentType = "text/plain; charset=utf-8";
    r.body = body;
    return r;
}

// What is remembered about a token between the request step and its exchange. It lives in
// m_pending under its token string.
struct RequestToken {
    std::string secret;
    std::string callback;
    // Empty means the client asked for none at the request step. The authorize page may then fill
    // it, and an exchange that still finds it empty grants "read".
    std::string perms;
    std::string verifier; // set once the authorize page has been passed
    // Without a value the exchange falls back to m_account as it stands at that moment, not as it
    // stood on the authorize page.
    std::optional<SignInAccount> account; // named on the authorize page ("as")
};

// The OAuth fields of a request: the Authorization header's, or the oauth_*
// parameters when there is no such header.
struct OAuthFields {
    std::map<std::string, std::string> fields;
    bool fromHeader = false;

    // The two sources are never mixed: one field in the header is enough for oauth_* parameters in
    // the query or body to be ignored.
    explicit OAuthFields(const LoggedRequest &r)
        : fields(r.oauth)
        , fromHeader(!r.oauth.empty())
    {
        // Of several parameters with the same name the first is kept. Names without the oauth_
        // prefix, such as "perms", don't get in this way.
        if (!fromHeader)
            for (const auto &[name, value] : r.paramList)
                if (name.compare(0, 6, "oauth_") == 0 && !fields.count(name))
                    fields[name] = value;
    }
    // An absent field and an empty one look the same to callers. The lookup uses find, so reading
    // a field never adds it to the map.
    std::string operator[](const std::string &name) const
    {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }
};

// Must be owned by a shared_ptr before install runs, because the handlers take their share of
// ownership from shared_from_this.
class Endpoints final : public OAuthEndpoints, public std::enable_shared_from_this<Endpoints> {
public:
    explicit Endpoints(const SignInAccount &account)
        : m_account(account)
        , m_random(std::random_device{}())
    {
    }

    // Also affects request tokens already pending, unless the authorize page has named an account
    // for them.
    void setAccount(const SignInAccount &account) override
    {
        std::lock_guard lock(m_mutex);
        m_account = account;
    }
    // Duplicates are not rejected; accountNamedLocked returns the first match, so the earlier one
    // wins.
    void addAccount(const SignInAccount &account) override
    {
        std::lock_guard lock(m_mutex);
        m_accounts.push_back(account);
    }
    int pendingRequestTokens() const override
    {
        std::lock_guard lock(m_mutex);
        return int(m_pending.size());
    }
    std::string permsOfRequestToken(const std::string &token) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_pending.find(token);
        return it == m_pending.end() ? std::string() : it->second.perms;
    }
    int accessTokensIssued() const override
    {
        std::lock_guard lock(m_mutex);
        return m_accessTokens;
    }

    // Each handler holds a shared_ptr to this object, so it outlives the caller's reference for as
    // long as the server keeps the handlers.
    void install(Server &server)
    {
        const std::shared_ptr<Endpoints> self = shared_from_this();
        // Turns a member function into a handler: route(&Endpoints::authorize) gives a callable
        // that runs authorize on self.
        const auto route = [self](Reply (Endpoints::*step)(const LoggedRequest &, Server &)) {
            return [self, step](const LoggedRequest &r, Server &s) { return ((*self).*step)(r, s); };
        };
        server.setPathHandler(kRequestTokenPath, route(&Endpoints::requestToken));
        server.setPathHandler(kAuthorizePath, route(&Endpoints::authorize));
        server.setPathHandler(kAccessTokenPath, route(&Endpoints::accessToken));
        server.setPathHandler(kAuthorizedAppsPath, route(&Endpoints::authorizedApps));
        server.setPathHandler(kSignInAsPath, route(&Endpoints::signInAs));
    }

private:
    // The caller holds m_mutex, since drawing a number changes the shared generator. Each digit
    // uses the low four bits of one draw, so 16 digits carry 64 bits.
    std::string randomHex(int digits)
    {
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < digits; ++i)
            out += kHex[m_random() & 15];
        return out;
    }
    std::string randomDigits(int digits)
    {
        std::string out;
        for (int i = 0; i < digits; ++i)
            out += char('0' + m_random() % 10);
        return out;
    }

    // The consumer key and the signature with the given token secret; an
    // empty string when they hold, else the refusal's body.
    std::string checkSignature(const LoggedRequest &r, const OAuthFields &oauth, const std::string &tokenSecret,
                               Server &server) const
    {
        // The checks run from cheap to costly and the first failure names the refusal. No member
        // state is read, so callers need not hold m_mutex.
        if (oauth["oauth_consumer_key"] != server.options().consumerKey)
            return "oauth_problem=consumer_key_unknown";
        const std::string method = oauth["oauth_signature_method"];
        if (method != "PLAINTEXT" && method != "HMAC-SHA1")
            return "oauth_problem=signature_method_rejected";
        // Collects what the client signed. The signature can't cover itself, so it is left out of
        // whichever source supplied the OAuth fields; realm is left out because RFC 5849 excludes
        // it.
        ParamList signedParams;
        for (const auto &[name, value] : r.paramList)
            if (oauth.fromHeader || name != "oauth_signature")
                signedParams.emplace_back(name, value);
        if (oauth.fromHeader)
            for (const auto &[name, value] : r.oauth)
                if (name != "realm" && name != "oauth_signature")
                    signedParams.emplace_back(name, value);
        std::string host = r.header("Host");
        if (host.empty())
            host = server.options().host + ":" + std::to_string(server.port());
        const std::string url = "http://" + host + r.path;
        if (!verifySignature(method, oauth["oauth_signature"], r.httpMethod, url, signedParams,
                             server.options().consumerSecret, tokenSecret))
            return "oauth_problem=signature_invalid";
        return {};
    }

    // No token exists yet, so a request that carries one is refused and the signature is checked
    // with an empty token secret. The key then ends in a bare "&".
    Reply requestToken(const LoggedRequest &r, Server &server)
    {
        if (r.httpMethod != "POST")
            return problem(405, "oauth_problem=method_not_allowed");
        const OAuthFields oauth(r);
        if (!oauth["oauth_token"].empty())
            return problem(401, "oauth_problem=token_rejected");
        if (const std::string refusal = checkSignature(r, oauth, std::string(), server); !refusal.empty())
            return problem(401, refusal);
        const std::string callback = oauth["oauth_callback"];
        if (callback.empty())
            return problem(400, "oauth_problem=parameter_absent&oauth_parameters_absent=oauth_callback");
        // "perms" is found among the OAuth fields only when they came from the header; otherwise
        // it is read as an ordinary parameter.
        std::string perms = oauth["perms"];
        if (perms.empty())
            perms = r.param("perms");
        if (!perms.empty() && perms != "read" && perms != "write" && perms != "delete")
            return problem(400, "oauth_problem=parameter_rejected&oauth_parameters_rejected=perms");

        std::lock_guard lock(m_mutex);
        // The result has 34 characters: the prefix of 5, 12 digits, a dash and 16 hexadecimal
        // digits.
        const std::string token = "72157" + randomDigits(12) + "-" + randomHex(16);
        const std::string secret = randomHex(16);
        m_pending[token] = RequestToken{secret, callback, perms, std::string(), std::nullopt};
        return formReply("oauth_callback_confirmed=true&oauth_token=" + percentEncode(token) +
                         "&oauth_token_secret=" + percentEncode(secret));
    }

    Reply authorize(const LoggedRequest &r, Server &)
    {
        if (r.httpMethod != "GET")
            return problem(405, "oauth_problem=method_not_allowed");
        const std::string token = r.param("oauth_token");
        const std::string perms = r.param("perms");
        std::lock_guard lock(m_mutex);
        const auto it = m_pending.find(token);
        if (token.empty() || it == m_pending.end())
            return problem(400, "oauth_problem=token_rejected");
        // A permission given at the request step wins over the page's parameter.
        if (it->second.perms.empty())
            it->second.perms = perms;
        // An unknown name is refused before a verifier is made, so a token on its first visit
        // stays unauthorized and the page can be opened again.
        if (const std::string as = r.param("as"); !as.empty()) {
            const std::optional<SignInAccount> named = accountNamedLocked(as);
            if (!named)
                return problem(400, "oauth_problem=user_unknown");
            it->second.account = named;
        }
        // Opening the page again keeps the first verifier, so a redirect the client has already
        // received still works.
        if (it->second.verifier.empty())
            it->second.verifier = randomHex(16);
        // Refers into the map entry, which is valid because the lock is held until the function
        // returns.
        const std::string &callback = it->second.callback;
        // A callback "/done" continues with "?oauth_token=", while "/done?x=1" already has a query
        // and continues with "&oauth_token=".
        const char separator = callback.find('?') == std::string::npos ? '?' : '&';
        const std::string location = callback + separator + "oauth_token=" + percentEncode(token) +
                                     "&oauth_verifier=" + percentEncode(it->second.verifier);
        Reply reply;
        reply.status = 302;
        reply.contentType = "text/html; charset=utf-8";
        reply.headers.emplace_back("Location", location);
        reply.body = "<html><body>You have been signed in. <a href=\"" + location + "\">Continue</a></body></html>\n";
        return reply;
    }

    Reply accessToken(const LoggedRequest &r, Server &server)
    {
        if (r.httpMethod != "GET")
            return problem(405, "oauth_problem=method_not_allowed");
        const OAuthFields oauth(r);
        const std::string token = oauth["oauth_token"];
        // The entry is copied so that the signature check can run without the lock. The lookup has
        // to come first, because the token's secret is part of the signing key.
        RequestToken pending;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_pending.find(token);
            if (token.empty() || it == m_pending.end())
                return problem(401, "oauth_problem=token_rejected");
            pending = it->second;
        }
        if (const std::string refusal = checkSignature(r, oauth, pending.secret, server); !refusal.empty())
            return problem(401, refusal);
        // The test for an empty verifier matters: before the authorize page has been passed, a
        // request without oauth_verifier would otherwise compare equal. A refusal here leaves the
        // token pending, so the client may try again.
        if (pending.verifier.empty() || oauth["oauth_verifier"] != pending.verifier)
            return problem(401, "oauth_problem=verifier_invalid");

        SignInAccount account;
        std::string accessToken, accessSecret;
        {
            std::lock_guard lock(m_mutex);
            // Two requests may both pass the checks above, but only one can erase the entry, and
            // that one gets the access token.
            if (m_pending.erase(token) == 0) // exchanged meanwhile by another request
                return problem(401, "oauth_problem=token_used");
            account = pending.account.value_or(m_account);
            accessToken = "72157" + randomDigits(12) + "-" + randomHex(16);
            accessSecret = randomHex(16);
            ++m_accessTokens;
        }
        // Registered before the reply is built, so the client can use the token as soon as it
        // reads the answer.
        server.addAccessToken(accessToken, accessSecret, account.nsid, pending.perms.empty() ? "read" : pending.perms);
        return formReply("fullname=" + percentEncode(account.fullname) + "&oauth_token=" + percentEncode(accessToken) +
                         "&oauth_token_secret=" + percentEncode(accessSecret) + "&user_nsid=" +
                         percentEncode(account.nsid) + "&username=" + percentEncode(account.username));
    }

    // The page of the apps the account has let in, which a program opens when
    // it signs out (where the user would take its permission back).
    Reply authorizedApps(const LoggedRequest &, Server &server)
    {
        // Copied under the lock, which is then released before the server is asked for its tokens.
        // The count covers this account alone, not others that signed in through "as".
        SignInAccount account;
        {
            std::lock_guard lock(m_mutex);
            account = m_account;
        }
        int granted = 0;
        for (const Server::AccessToken &t : server.accessTokens())
            granted += t.nsid == account.nsid ? 1 : 0;
        Reply r;
        r.contentType = "text/html; charset=utf-8";
        r.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Apps you have authorized</title></head>\n"
                 "<body><h1>Apps you have authorized</h1>\n<p>Signed in as " + xmlEscape(account.fullname) + " (" +
                 xmlEscape(account.username) + ").</p>\n<p>Sign-ins granted to apps: " + std::to_string(granted) +
                 ".</p>\n<p>This is the sample photo service: an app that signs out forgets its sign-in itself.</p>\n"
                 "</body></html>\n";
        return r;
    }

    // The account the next sign-ins grant becomes the one named.
    Reply signInAs(const LoggedRequest &r, Server &)
    {
        std::lock_guard lock(m_mutex);
        const std::optional<SignInAccount> named = accountNamedLocked(r.param("user"));
        if (!named)
            return problem(400, "oauth_problem=user_unknown");
        // The previous account is overwritten, not moved to m_accounts. To be able to switch back
        // to it by name, add it with addAccount as well.
        m_account = *named;
        Reply reply;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Signing in</title></head>\n<body>"
                     "<p>The next sign-in is " + xmlEscape(named->fullname) + " (" + xmlEscape(named->username) +
                     ").</p></body></html>\n";
        return reply;
    }

    // The caller must hold m_mutex, which is not recursive. The match is exact, on user name or
    // identifier, and the current account is tried before the added ones.
    std::optional<SignInAccount> accountNamedLocked(const std::string &name) const
    {
        if (name == m_account.username || name == m_account.nsid)
            return m_account;
        for (const SignInAccount &account : m_accounts)
            if (name == account.username || name == account.nsid)
                return account;
        return std::nullopt;
    }

    // Guards all the members below, the generator included; mutable so that the const getters can
    // lock it.
    mutable std::mutex m_mutex;
    SignInAccount m_account;
    std::vector<SignInAccount> m_accounts;
    std::mt19937 m_random;
    // Keyed by token. An entry leaves only through a successful exchange, so abandoned sign-ins
    // stay counted as pending.
    std::map<std::string, RequestToken> m_pending;
    int m_accessTokens = 0;
};

} // namespace

std::shared_ptr<OAuthEndpoints> installOAuthEndpoints(Server &server, const SignInAccount &account)
{
    // The shared_ptr must exist before install is called, or shared_from_this would have no owner
    // to share.
    auto endpoints = std::make_shared<Endpoints>(account);
    endpoints->install(server);
    return endpoints;
}

} // namespace fakeflickr
