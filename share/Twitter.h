#pragma once
// The program's small client of the microblog service: it signs the user in
// with xAuth (user name and password exchanged for an access token) and posts
// a status text, each as one signed POST on a worker of its own. The token
// lives in the user defaults, so the user signs in once. The poster sheet is
// its only user.
#include "platform/foundation/Trackable.h"
#include "platform/foundation/Workers.h"

#include <QString>
#include <memory>
#include <mutex>

namespace share {

class Twitter;

// Hears the client's outcomes, on the main thread; every message is optional.
class TwitterDelegate : public virtual platform::Trackable {
public:
    virtual void twitterDidAuthorize(Twitter *) {}
    virtual void twitterDidNotAuthorize(Twitter *) {}
    virtual void twitterDidPost(Twitter *) {}
    virtual void twitterDidNotPost(Twitter *) {}
};

class Twitter {
public:
    // The one client, made on first use (main thread); every call gives it
    // the delegate.
    static Twitter *twitterWithDelegate(TwitterDelegate *delegate);
    // Lets the one client go, waiting for its workers (tests, and a fresh
    // start from the saved token).
    static void releaseShared();

    ~Twitter();
    Twitter(const Twitter &) = delete;
    Twitter &operator=(const Twitter &) = delete;

    // The user name and password as typed; the request carries them
    // RFC 3986-encoded, once.
    void setUsername(const QString &username);
    void setPassword(const QString &password);
    QString username() const { return m_username; }

    void setDelegate(TwitterDelegate *delegate) { m_delegate = delegate; }
    TwitterDelegate *delegate() const { return m_delegate.get(); }

    // Signs in with the name and password set; without both nothing happens.
    void authorize();
    // Posts the text with the saved token; a null text or no token does nothing.
    void postUpdate(const QString &text);

    // The access token in use and its secret (always read together).
    struct Credentials {
        QString token;
        QString secret;
    };
    Credentials credentials() const;

    // Waits until no request of this client runs (-1: without limit).
    bool waitForWorkers(int timeoutMs = -1);

private:
    Twitter();
    void setCredentials(Credentials credentials);
    // On a worker; they read nothing of the client but what never changes
    // and the credentials (under their mutex).
    void signIn(const QString &username, const QString &encodedUsername, const QString &encodedPassword,
                const platform::CancelFlag &cancel);
    void post(const QString &encodedText, const platform::CancelFlag &cancel);
    enum class Outcome { DidAuthorize, DidNotAuthorize, DidPost, DidNotPost };
    void report(Outcome outcome);

    QString m_consumerKey;
    QString m_consumerSecret;
    QString m_username;        // as typed: the defaults keep it so
    QString m_encodedUsername; // RFC 3986
    QString m_encodedPassword; // RFC 3986
    platform::WeakRef<TwitterDelegate> m_delegate;

    // Swapped whole: a post never signs with one sign-in's token and
    // another's secret.
    mutable std::mutex m_credentialsMutex;
    std::shared_ptr<const Credentials> m_credentials;

    // Expired first when the client goes: a worker's answer is then told to
    // no one while the workers are waited for. The workers read only the
    // weak side, which never changes.
    std::shared_ptr<const char> m_alive = std::make_shared<const char>('\0');
    const std::weak_ptr<const void> m_answersGo = m_alive;
    std::unique_ptr<platform::WorkerGroup> m_workers; // last: joined first
};

} // namespace share
