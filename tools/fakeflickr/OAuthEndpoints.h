#pragma once
// The service's three sign-in steps, as a browser and the client meet them:
//
//   POST /services/oauth/request_token  signed with the consumer alone; needs
//        oauth_callback; takes "perms" from the Authorization header. Answers
//        "oauth_callback_confirmed=true&oauth_token=...&oauth_token_secret=...".
//   GET  /services/oauth/authorize      the page the browser opens with
//        "oauth_token" (and "perms"); the user says yes at once: a 302 redirect
//        to "<oauth_callback>?oauth_token=<token>&oauth_verifier=<verifier>".
//   GET  /services/oauth/access_token   signed with the consumer and the request
//        token, with oauth_verifier in the header. Answers "fullname=...&
//        oauth_token=...&oauth_token_secret=...&user_nsid=...&username=..." and
//        from then on the REST endpoint accepts the new access token.
//
// Beside them, GET /services/auth/list.gne: the page of the apps the account
// has authorized, which a client opens when it signs out.
//
// More than one account can sign in (addAccount): the authorize page signs in
// the one its "as" parameter names (user name or identifier), and
// GET /services/oauth/sign_in_as?user=NAME makes that account the one the
// next sign-ins grant, for trying two accounts by hand in a browser.
//
// Refusals come back as HTTP 400/401 with an "oauth_problem=..." body, as the
// service does. A request token serves one exchange; the authorize page must
// have been passed first.
#include <memory>
#include <string>

namespace fakeflickr {

class Server;

// The account that signs in through the pages.
struct SignInAccount {
    std::string nsid = "12037949754@N01";
    std::string username = "glimmora tester";
    std::string fullname = "Glimmora Tester";
};

class OAuthEndpoints {
public:
    virtual ~OAuthEndpoints() = default;

    // Changes the account that the next exchanges sign in.
    virtual void setAccount(const SignInAccount &account) = 0;
    // Another account that may sign in, by name (see above).
    virtual void addAccount(const SignInAccount &account) = 0;
    // Request tokens issued and not yet exchanged.
    virtual int pendingRequestTokens() const = 0;
    // The permission recorded for a request token ("" when unknown).
    virtual std::string permsOfRequestToken(const std::string &token) const = 0;
    // Access tokens issued so far.
    virtual int accessTokensIssued() const = 0;
};

// Registers the three paths with the server; the returned object stays valid
// as long as the caller keeps it (the server keeps its own reference too).
std::shared_ptr<OAuthEndpoints> installOAuthEndpoints(Server &server, const SignInAccount &account = {});

} // namespace fakeflickr
