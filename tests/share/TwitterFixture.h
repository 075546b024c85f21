#pragma once
// The microblog stand-in on a loopback port, the program's addresses pointed
// at it, and the saved sign-in emptied; the shared client goes at the end.
#include "share/Twitter.h"

#include "client/ServiceAddresses.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/TwitterEndpoints.h"

#include <gtest/gtest.h>

namespace sharetest {

inline const std::string kSignInPath = "/twitter/oauth/access_token";
inline const std::string kStatusPath = "/twitter/1/statuses/update.xml";

class TwitterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        standIn = fakeflickr::installTwitterEndpoints(server, account);
        service::setBaseURL(QString::fromStdString(server.baseUrl()));
        saveToken(QString(), QString());
        defaults().setObject(QString(), QStringLiteral("twitterUsername"));
    }
    void TearDown() override
    {
        share::Twitter::releaseShared();
        service::setBaseURL(QString());
    }

    static platform::UserDefaults &defaults() { return platform::UserDefaults::standard(); }
    static void saveToken(const QString &token, const QString &secret)
    {
        defaults().setObject(token, QStringLiteral("twitterToken"));
        defaults().setObject(secret, QStringLiteral("twitterTokenSecret"));
        defaults().synchronize();
    }
    // The stand-in's own token, as a sign-in would have saved it.
    void saveStandInsToken()
    {
        saveToken(QString::fromStdString(account.token), QString::fromStdString(account.tokenSecret));
    }

    fakeflickr::TwitterAccount account;
    fakeflickr::Server server;
    std::shared_ptr<fakeflickr::TwitterEndpoints> standIn;
};

} // namespace sharetest
