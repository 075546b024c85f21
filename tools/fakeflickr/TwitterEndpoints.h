#pragma once
// A stand-in for the microblog service, under "/twitter" on the same port:
//
//   POST /twitter/oauth/access_token    xAuth: signed (HMAC-SHA1) with the
//        consumer secret over the header's fields and the form body's
//        x_auth_mode ("client_auth"), x_auth_username and x_auth_password.
//        For the known user and password it answers
//        "oauth_token=...&oauth_token_secret=...&user_id=...&screen_name=...",
//        else 401.
//   POST /twitter/1/statuses/update.xml signed with a token it issued and that
//        token's secret; answers a <status> holding <created_at>, else 401.
#include <memory>
#include <string>
#include <vector>

namespace fakeflickr {

class Server;

struct TwitterAccount {
    std::string consumerKey = "Xq7LmB2vRt9PzK4wNc8HdJ";
    std::string consumerSecret = "T4hGw9ZpQ2mVx7RkL1nBs8JcYe3FaU6dHq0WtMzNvKo";
    std::string username = "alice@example.org";
    std::string password = "p&ss w\xc3\xb6rd";
    std::string userID = "1";
    std::string screenName = "alice";
    // What a sign-in is given.
    std::string token = "1-t0k3n";
    std::string tokenSecret = "s3cr3t";
};

class TwitterEndpoints {
public:
    virtual ~TwitterEndpoints() = default;
    virtual void setAccount(const TwitterAccount &account) = 0;
    // The statuses posted with a valid signature, decoded, in order.
    virtual std::vector<std::string> statuses() const = 0;
    // Sign-ins that passed the signature and credential checks.
    virtual int signIns() const = 0;
};

std::shared_ptr<TwitterEndpoints> installTwitterEndpoints(Server &server, const TwitterAccount &account = {});

} // namespace fakeflickr
