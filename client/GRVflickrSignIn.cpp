// Sign-in with OAuth 1.0a: the check of a stored access token at launch, the
// request token and the authorization page in the browser, the callback
// address handed over by the desktop, the access-token exchange, the
// signed-in user's record and the pruning of other users' restored lists.
#include "client/GRVflickr.h"

#include "client/GRVflickrUser.h"
#include "client/ServiceAddresses.h"
#include "oauthcore/OAMutableURLRequest.h"
#include "oauthcore/OAURLAdditions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"
#include "platform/system/Workspace.h"

#include <QUrl>

namespace {

const QString kCheckAuthorization = QStringLiteral("checkAuthorization");
const QString kClickedCancel = QStringLiteral("clickedcancel");
const QString kCheckSignIn = QStringLiteral("flickrCheckSignIn");
const QString kDelete = QStringLiteral("delete");

// The token requests wait this long for the service's next byte; their
// whole reply is bounded like a REST call's (ceiling and deadline).
constexpr int kTokenTimeoutMs = 10000;

// The "name=value" pairs of a query or form text, the first value of each
// name, escapes replaced (a value whose escapes don't decode stays as written).
QMap<QString, QString> firstValues(QStringView text)
{
    QMap<QString, QString> values;
    for (const QStringView pair : text.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString name = pair.first(eq).toString();
        if (values.contains(name))
            continue;
        const QString raw = pair.sliced(eq + 1).toString();
        values.insert(name, URLDecodedString(raw).value_or(raw));
    }
    return values;
}

// The parameters of a callback address: the text after its first "?", up
// to a "#".
QMap<QString, QString> callbackParameters(const QString &url)
{
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0)
        return {};
    QStringView query = QStringView(url).sliced(question + 1);
    if (const qsizetype hash = query.indexOf(u'#'); hash >= 0)
        query = query.first(hash);
    return firstValues(query);
}

// A field of the access-token reply, percent escapes and entities resolved;
// null when absent or empty.
QString replyField(const QString &body, const QString &name)
{
    for (const QStringView pair : QStringView(body).split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0 && pair.first(eq) == name)
            return GRVflickr::_unescapedString(pair.sliced(eq + 1).toString());
    }
    return QString();
}

} // namespace

QString GRVflickr::callbackURL()
{
    return QStringLiteral("grvflickrauth://");
}

void GRVflickr::reportAuthorization(bool authorized, const QVariant &reason)
{
    performOnMainThread(&GRVflickr::sendDelegateFlickrDidAuthorizeErrorReason, {authorized, QVariant(), reason});
}

// ---- the stored token -------------------------------------------------------

void GRVflickr::authorizeWithRights(const QString &rights)
{
    detachNewThread([this, rights] { authorizeWithRightsThread(rights); });
}

void GRVflickr::authorizeWithRightsThread(const QString &)
{
    // The permission asked for is always "delete"; the token is not checked
    // with the service here (a revoked one shows as errors of later calls).
    bool hasToken = false;
    updateSession([&](Session &s) {
        m_didUnauthorize = false;
        hasToken = !s.authToken.isEmpty();
        s.gotAuthorization = hasToken;
        if (hasToken)
            s.privs = kDelete;
    });
    // The outcome goes first: the check's answer finds the application
    // signed in, so a refused token signs it out at once.
    reportAuthorization(hasToken, kCheckAuthorization);
    if (hasToken)
        detachNewThread([this] { retrieveUs(); });
}

// ---- request token and browser ----------------------------------------------

void GRVflickr::reauthorizeWithRights(const QString &rights)
{
    detachNewThread([this, rights] { reauthorizeWithRightsThread(rights); });
}

void GRVflickr::reauthorizeWithRightsThread(const QString &rights)
{
    updateSession([&](Session &s) {
        m_didUnauthorize = false;
        m_requestToken = OAToken(); // a new sign-in replaces one left unfinished
        s.privs = QString();
        s.gotAuthorization = false;
        s.authToken = OAToken();
    });

    OAMutableURLRequest request(service::oauthURL(QStringLiteral("request_token")), m_consumer, OAToken(), QString(),
                                m_sigProv);
    request.method = "POST";
    request.timeoutMs = kTokenTimeoutMs;
    request.deadlineMs = m_requestDeadlineMs;
    request.maxBodyBytes = kMaxReplyBytes;
    request.setHeader("Cache-Control", "no-cache");
    request.setOAuthParameterName(QStringLiteral("oauth_callback"), callbackURL());
    request.setOAuthParameterName(QStringLiteral("perms"), kDelete);
    setParameters(request, {});
    request.prepare();
    const platform::net::HttpResponse response = platform::net::send(request, m_workers->cancelFlag().get());

    std::optional<QString> body;
    if (response.ok() && response.status < 400)
        body = platform::decodeUtf8Strict(response.body);
    const OAToken token = body ? OAToken::fromHTTPResponseBody(*body) : OAToken();
    if (token.isEmpty()) {
        reportAuthorization(false, QStringLiteral("noresponse"));
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_requestToken = token;
    }
    // Only the token goes into the address: the browser keeps its history,
    // and the token's secret stays with us.
    const QUrl page(service::oauthURL(QStringLiteral("authorize")) + QStringLiteral("?oauth_token=")
                        + URLEncodedString(token.key()) + QStringLiteral("&perms=") + URLEncodedString(rights),
                    QUrl::StrictMode);
    platform::runOnMain(liveness(), [page] { platform::workspace::openURL(page); });
}

// ---- the callback and the exchange ------------------------------------------

void GRVflickr::handleGetFlickrOAuthURL(const QString &url)
{
    const QMap<QString, QString> parameters = callbackParameters(url);
    const QString token = parameters.value(QStringLiteral("oauth_token"));
    const QString verifier = parameters.value(QStringLiteral("oauth_verifier"));
    if (token.isEmpty() || verifier.isEmpty()) {
        // The user said no on the service's page, or the address is not a callback.
        reportAuthorization(false, QStringLiteral("noresponse"));
        return;
    }
    OAToken requestToken;
    {
        std::lock_guard lock(m_lock);
        if (!m_requestToken.isEmpty() && m_requestToken.key() == token) {
            // One exchange per request token: a repeated callback finds none.
            requestToken = m_requestToken;
            m_requestToken = OAToken();
        }
    }
    if (requestToken.isEmpty()) {
        platform::log(QStringLiteral("sign-in callback refused: it is not for the sign-in under way"));
        reportAuthorization(false, QStringLiteral("noresponse"));
        return;
    }
    detachNewThread([this, requestToken, verifier] { exchangeRequestToken(requestToken, verifier); });
}

bool GRVflickr::isCallbackOfPendingSignIn(const QString &url) const
{
    const QString token = callbackParameters(url).value(QStringLiteral("oauth_token"));
    std::lock_guard lock(m_lock);
    return !token.isEmpty() && !m_requestToken.isEmpty() && m_requestToken.key() == token;
}

void GRVflickr::exchangeRequestToken(const OAToken &requestToken, const QString &verifier)
{
    OAMutableURLRequest request(service::oauthURL(QStringLiteral("access_token")), m_consumer, requestToken, QString(),
                                m_sigProv);
    request.method = "GET";
    request.timeoutMs = kTokenTimeoutMs;
    request.deadlineMs = m_requestDeadlineMs;
    request.maxBodyBytes = kMaxReplyBytes;
    request.setOAuthParameterName(QStringLiteral("oauth_verifier"), verifier);
    request.prepare();
    const platform::net::HttpResponse response = platform::net::send(request, m_workers->cancelFlag().get());
    if (!response.ok() || response.status >= 400) {
        reportAuthorization(false, QStringLiteral("noresponse"));
        return;
    }
    const std::optional<QString> body = platform::decodeUtf8Strict(response.body);
    const OAToken accessToken = body ? OAToken::fromHTTPResponseBody(*body) : OAToken();
    if (accessToken.isEmpty()) {
        // A reply without a token is no sign-in.
        reportAuthorization(false, QStringLiteral("noresponse"));
        return;
    }
    const QString fullname = replyField(*body, QStringLiteral("fullname"));
    const QString username = replyField(*body, QStringLiteral("username"));
    const QString nsid = replyField(*body, QStringLiteral("user_nsid"));
    const auto me = GRVflickrUser::userWithUsername(username, fullname, QString(), nsid, false, false, false, false,
                                                    QString());
    updateSession([&](Session &s) {
        // A sign-out while the browser was open must not keep the new token
        // from being saved.
        m_didUnauthorize = false;
        // Another account's lists (its own favourites, contacts, sets) must
        // be neither shown to this one nor saved under its token.
        if (nsid != m_cachesUser) {
            m_caches.emptyAccountLists();
            m_cachesUser = nsid;
        }
        s.authToken = accessToken;
        s.username = username;
        s.fullname = fullname;
        s.nsid = nsid;
        s.me = me;
        s.gotAuthorization = true;
        s.privs = kDelete;
    });
    // The new token goes to disk now, not only at the quit: a program that
    // ends otherwise keeps the user signed in.
    saveSettingsOnMainThread();
    detachNewThread([this] { retrieveUs(); });
    reportAuthorization(true, QVariant());
}

void GRVflickr::cancelAuthorization()
{
    reportAuthorization(false, kClickedCancel);
}

// ---- the signed-in user's record --------------------------------------------

void GRVflickr::checkSignIn()
{
    detachNewThread([this] { retrieveUs(); });
}

void GRVflickr::retrieveUs()
{
    const QString nsid = userID();
    if (nsid.isEmpty()) {
        removeAuthorization();
        return;
    }
    // Asked of the service itself; its answer is kept as a look-up's is.
    const QString keptKey = QLatin1Char(' ') + nsid;
    const std::optional<QString> reply =
        executeMethod(QStringLiteral("flickr.people.getInfo"), {{QStringLiteral("user_id"), nsid}});
    if (userID() != nsid)
        return; // signed out or signed in anew meanwhile
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        // Offline, or the service refused: the stored sign-in stays as it is
        // (a refused token is the application's to forget), and the
        // application tells the user.
        reportError(check, reply, kCheckSignIn);
        return;
    }
    withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::userDictionary, keptKey, *reply); });
    const auto user = userWithUsername(QString(), nsid);
    if (!user || user->personID().isEmpty())
        return;
    reportResult(kCheckSignIn, QVariantList());
    bool current = false;
    updateSession([&](Session &s) {
        if (s.nsid != nsid)
            return; // signed out or signed in anew meanwhile
        s.me = user;
        s.fullname = user->realname();
        s.nsid = user->personID();
        s.username = user->username();
        current = true;
    });
    if (!current)
        return;

    // Restored lists of searches, groups and sets that are old and belong to
    // other users go; the user's own stay.
    const QString me = user->personID();
    const QVariantMap stored = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("flickrSettings"));
    const double now = platform::clock::secondsSinceReferenceDate();
    const struct {
        GRVCache cache;
        double limit;
    } pruned[] = {
        {GRVCache::searchesDictionary, 10800},
        {GRVCache::groupsDict, 25200},
        {GRVCache::retrievedSetsDictionary, 25200},
    };
    for (const auto &p : pruned) {
        const QString field = QString::fromLatin1(grvCacheSpec(p.cache).field);
        if (!stored.contains(field))
            continue;
        const double storedAt = stored.value(field).toMap().value(QStringLiteral("timeOfCache")).toDouble();
        if (now - storedAt <= p.limit)
            continue;
        withCaches([&](GRVReplyCaches &c) {
            c.setStamp(p.cache, 0);
            for (const QString &key : c.keys(p.cache))
                if (!key.contains(me))
                    c.remove(p.cache, key);
        });
    }
}
