/*
 * Signs a user in at a microblog service and posts status texts, both as signed form POSTs on
 * worker threads. The caller's strings are percent-encoded and copied into a job, which signs the
 * body, sends it and waits while the main thread tells the delegate the outcome. A successful
 * sign-in saves the token pair in the user defaults and swaps it into the credentials that later
 * posts read under a mutex.
 */
#include "share/Twitter.h"

#include "client/MakerSite.h"
#include "client/ServiceAddresses.h"
#include "oauthcore/XAuthHeader.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"

#include <QUrl>

namespace share {
namespace {

// The program's consumer key and secret at the microblog service.
const char kConsumerKey[] = "Xq7LmB2vRt9PzK4wNc8HdJ";
const char kConsumerSecret[] = "T4hGw9ZpQ2mVx7RkL1nBs8JcYe3FaU6dHq0WtMzNvKo";

// The constructor reads the token pair back under these names, so changing one loses sign-ins
// already saved.
const QString kUsernameKey = QStringLiteral("twitterUsername");
const QString kTokenKey = QStringLiteral("twitterToken");
const QString kTokenSecretKey = QStringLiteral("twitterTokenSecret");

// No lock guards this pointer, so making and releasing the client belong on the main thread.
Twitter *gShared = nullptr;

QString fromEnvironmentOr(const char *name, const char *fallback)
{
    // A variable that is set but empty counts as unset, so it cannot blank out the fallback.
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

// The text after the first `field` up to the next "&" (or the end).
QString fieldValue(const QString &reply, const QString &field)
{
    // In "oauth_token=ab&oauth_token_secret=cd", "oauth_token=" is found at 0 and its value runs
    // from 12 to the "&" at 14, giving "ab". The "=" in the field keeps it from matching
    // "oauth_token_secret=", whose value has no "&" after it and so runs to the end through the
    // length -1.
    const qsizetype start = reply.indexOf(field);
    if (start < 0)
        return QString();
    const qsizetype from = start + field.size();
    const qsizetype end = reply.indexOf(QLatin1Char('&'), from);
    return reply.mid(from, end < 0 ? -1 : end - from);
}

// One signed POST of the form body, sent exactly as signed.
platform::net::HttpResponse sendSigned(const QString &url, const QByteArray &body, const QString &authorization,
                                       const platform::CancelFlag &cancel)
{
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {
        {"Authorization", authorization.toLatin1()},
        {"X-Twitter-Client", "glimmora"},
        {"X-Twitter-Client-Version", "1.9.3"},
        {"X-Twitter-Client-URL", app::makerSiteURL().toString().toLatin1()},
        {"Content-Type", "application/x-www-form-urlencoded"},
    };
    request.body = body;
    request.deadlineMs = 120000;
    request.maxBodyBytes = 1 << 20;
    return platform::net::send(request, cancel.get());
}

} // namespace

Twitter *Twitter::twitterWithDelegate(TwitterDelegate *delegate)
{
    if (!gShared)
        gShared = new Twitter;
    // Requests still running answer to the new delegate, since report() looks it up on delivery.
    gShared->setDelegate(delegate);
    return gShared;
}

void Twitter::releaseShared()
{
    delete gShared;
    gShared = nullptr;
}

Twitter::Twitter()
    : m_consumerKey(fromEnvironmentOr("GLIMMORA_TWITTER_KEY", kConsumerKey))
    , m_consumerSecret(fromEnvironmentOr("GLIMMORA_TWITTER_SECRET", kConsumerSecret))
    , m_workers(std::make_unique<platform::WorkerGroup>())
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    m_credentials = std::make_shared<const Credentials>(
        Credentials{defaults.stringForKey(kTokenKey), defaults.stringForKey(kTokenSecretKey)});
}

Twitter::~Twitter()
{
    if (gShared == this)
        gShared = nullptr;
    m_alive.reset();
    m_workers.reset(); // cancels and waits
}

void Twitter::setUsername(const QString &username)
{
    m_username = username;
    m_encodedUsername = ab_RFC3986EncodedString(username);
}

void Twitter::setPassword(const QString &password)
{
    m_encodedPassword = ab_RFC3986EncodedString(password);
}

Twitter::Credentials Twitter::credentials() const
{
    std::lock_guard lock(m_credentialsMutex);
    return *m_credentials;
}

void Twitter::setCredentials(Credentials credentials)
{
    auto fresh = std::make_shared<const Credentials>(std::move(credentials));
    std::lock_guard lock(m_credentialsMutex);
    m_credentials = std::move(fresh);
}

bool Twitter::waitForWorkers(int timeoutMs)
{
    return m_workers->waitIdle(timeoutMs);
}

void Twitter::authorize()
{
    if (m_encodedUsername.isEmpty() || m_encodedPassword.isEmpty())
        return;
    // The strings are captured by value, so a later setUsername() or setPassword() cannot alter a
    // running sign-in. The raw this stays valid because the destructor waits for the workers.
    m_workers->start([this, cancel = m_workers->cancelFlag(), username = m_username, name = m_encodedUsername,
                      password = m_encodedPassword] { signIn(username, name, password, cancel); });
}

void Twitter::postUpdate(const QString &text)
{
    // An empty but non-null text is still sent, as "status=" with nothing after it.
    if (text.isNull())
        return;
    m_workers->start([this, cancel = m_workers->cancelFlag(), encoded = ab_RFC3986EncodedString(text)] {
        post(encoded, cancel);
    });
}

void Twitter::signIn(const QString &username, const QString &encodedUsername, const QString &encodedPassword,
                     const platform::CancelFlag &cancel)
{
    const QString url = service::twitterURL(QStringLiteral("/oauth/access_token"));
    // One arg() call with three values fills the places in a single pass. With chained calls, the
    // "%21" that a "!" in the password is encoded to could be taken for a place marker.
    const QByteArray body = QStringLiteral("x_auth_mode=%1&x_auth_password=%2&x_auth_username=%3")
                                .arg(QStringLiteral("client_auth"), encodedPassword, encodedUsername)
                                .toLatin1();
    // The xAuth credentials are signed through the body alone.
    const QString authorization = OAuthorizationHeader(QUrl(url), QStringLiteral("POST"), body, m_consumerKey,
                                                       m_consumerSecret, QString(), QString(), QString(), QString());
    const platform::net::HttpResponse response = sendSigned(url, body, authorization, cancel);
    if (!response.ok()) {
        report(Outcome::DidNotAuthorize);
        return;
    }
    // An empty reply is a refusal too: the sheet waits for an answer.
    const QString reply = QString::fromUtf8(response.body);
    const QString tokenField = QStringLiteral("oauth_token=");
    const QString secretField = QStringLiteral("oauth_token_secret=");
    Credentials credentials{fieldValue(reply, tokenField), fieldValue(reply, secretField)};
    // A reply that passed ok() may still lack a field or hold it empty, as in
    // "oauth_token=&oauth_token_secret=cd"; nothing is saved then and the earlier credentials stay
    // in use.
    if (!reply.contains(tokenField) || !reply.contains(secretField) || credentials.token.isEmpty()
        || credentials.secret.isEmpty()) {
        report(Outcome::DidNotAuthorize);
        return;
    }
    // Saving and swapping come before the report, so a delegate that calls postUpdate() from
    // twitterDidAuthorize() posts with the new pair.
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setObject(username, kUsernameKey);
    defaults.setObject(credentials.token, kTokenKey);
    defaults.setObject(credentials.secret, kTokenSecretKey);
    defaults.synchronize();
    setCredentials(std::move(credentials));
    report(Outcome::DidAuthorize);
}

void Twitter::post(const QString &encodedText, const platform::CancelFlag &cancel)
{
    // One copy serves the whole request, so a sign-in finishing meanwhile does not affect it.
    // Without a token the job ends unreported and the delegate hears nothing.
    const Credentials signer = credentials();
    if (signer.token.isEmpty())
        return;
    const QString url = service::twitterURL(QStringLiteral("/1/statuses/update.xml"));
    const QByteArray body = (QStringLiteral("status=") + encodedText).toLatin1();
    const QString authorization = OAuthorizationHeader(QUrl(url), QStringLiteral("POST"), body, m_consumerKey,
                                                       m_consumerSecret, signer.token, signer.secret, QString(),
                                                       QString());
    const platform::net::HttpResponse response = sendSigned(url, body, authorization, cancel);
    // A good response without a "<created_at>" element in its body counts as not posted.
    const bool posted = response.ok()
        && QString::fromUtf8(response.body).contains(QLatin1String("<created_at>"), Qt::CaseInsensitive);
    report(posted ? Outcome::DidPost : Outcome::DidNotPost);
}

void Twitter::report(Outcome outcome)
{
    // Waited for: the worker ends once it has been told. A client going
    // away runs it while it waits for its workers, and tells no one then.
    platform::runOnMain(
        [this, outcome, alive = m_answersGo] {
            // Both checks happen when the call runs on the main thread, so a delegate gone since
            // the request began is skipped.
            TwitterDelegate *d = alive.expired() ? nullptr : m_delegate.get();
            if (!d)
                return;
            switch (outcome) {
            case Outcome::DidAuthorize:
                d->twitterDidAuthorize(this);
                break;
            case Outcome::DidNotAuthorize:
                d->twitterDidNotAuthorize(this);
                break;
            case Outcome::DidPost:
                d->twitterDidPost(this);
                break;
            case Outcome::DidNotPost:
                d->twitterDidNotPost(this);
                break;
            }
        },
        platform::Wait);
}

} // namespace share
