#include "client/GRVflickr.h"

#include "client/HTMLEntities.h"
#include "client/ServiceAddresses.h"
#include "client/UploadTickets.h"
#include "oauthcore/OAMutableURLRequest.h"
#include "oauthcore/OASignatureProviding.h"
#include "oauthcore/OAURLAdditions.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"

#include <QDate>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

namespace {

std::atomic<GRVflickr *> gShared{nullptr};

// How long a change of the kept replies waits before they are saved: the
// other pages and lists of a burst of fetches join the same save.
constexpr int kKeptRepliesSaveDelayMs = 1000;

// The operation running on this thread: the client whose worker runs it and
// the account generation it was asked for under (no client on other threads).
struct RunningOperation {
    const GRVflickr *client = nullptr;
    quint64 generation = 0;
};
thread_local RunningOperation tRunningOperation;

// The four results that go to the receiver carried in the relay's array.
bool goesToCarriedReceiver(const QString &name)
{
    return name == QLatin1String("flickrRetrievePhotoSetsForUserWithUserID")
           || name == QLatin1String("flickrCreateGallery")
           || name == QLatin1String("flickrRetrieveGalleriesForUserID")
           || name == QLatin1String("flickrRetrieveCollectionsForUserWithUserID");
}

// Element 2 of a relay's array: the carried receiver, when there is one.
std::optional<GRVflickrDelegateRef> carriedReceiver(const QVariantList &args)
{
    if (args.size() < 3 || !args[2].canConvert<GRVflickrDelegateRef>())
        return std::nullopt;
    return args[2].value<GRVflickrDelegateRef>();
}

} // namespace

// ---- delegate defaults ------------------------------------------------------

void GRVflickrDelegate::flickrMethodReturnedResults(const QString &, const QVariant &) {}
void GRVflickrDelegate::flickrEncounteredErrorWithMethod(const QVariant &, const QString &) {}
void GRVflickrDelegate::flickrDidAuthorize(bool, const QVariant &, const QVariant &) {}
void GRVflickrDelegate::flickrDidRetrieveUserIDForUsername(const QString &, const QString &) {}
void GRVflickrDelegate::doneEditingPhotosetMetaData(const QVariantList &) {}
void GRVflickrDelegate::flickrEditedPhoto(const QVariant &) {}

QString GRVResponseCheck::errorText(const QString &reply) const
{
    if (noResponse)
        return QStringLiteral("noresponse");
    return reply.mid(location, length);
}

// ---- construction -----------------------------------------------------------

GRVflickr *GRVflickr::sharedFlickr()
{
    return gShared.load();
}

const QString &GRVflickr::extrasString()
{
    static const QString extras = QStringLiteral(
        "visibility,owner_name,tags,license,original_format,o_dims,candownload,can_download,canDownload,media,views,"
        "url_l,url_o,url_m,url_s,url_t,url_sq,date_upload,date_taken,geo,description,usage");
    return extras;
}

QString GRVflickr::FLICKR_BASE_API_URL()
{
    return service::restURL();
}

GRVflickr::GRVflickr(const QString &apiKey, const QString &sharedSecret, GRVflickrDelegate *delegate)
    : m_apiKey(apiKey)
    , m_sharedSecret(sharedSecret)
    , m_consumer(apiKey, sharedSecret)
    , m_sigProv(std::make_shared<OAPlaintextSignatureProvider>())
    , m_delegate(delegate)
    , m_session(std::make_shared<const Session>())
    , m_keptRepliesSaveTimer(std::make_unique<QTimer>())
    , m_uploadTickets(std::make_unique<UploadTickets>())
    , m_workers(std::make_unique<platform::WorkerGroup>())
{
    m_keptRepliesSaveTimer->setSingleShot(true);
    m_keptRepliesSaveTimer->setInterval(kKeptRepliesSaveDelayMs);
    QObject::connect(m_keptRepliesSaveTimer.get(), &QTimer::timeout, [this] { saveChangedKeptReplies(); });
}

std::unique_ptr<GRVflickr> GRVflickr::initWithAPIKey(const QString &apiKey, const QString &sharedSecret,
                                                     GRVflickrDelegate *delegate, bool loadCache)
{
    if (apiKey.isEmpty() || sharedSecret.isEmpty())
        return nullptr;
    std::unique_ptr<GRVflickr> client(new GRVflickr(apiKey, sharedSecret, delegate));
    client->rollOverMovieCounter();
    client->restoreSettings(loadCache);
    gShared.store(client.get());
    return client;
}

GRVflickr::~GRVflickr()
{
    GRVflickr *self = this;
    gShared.compare_exchange_strong(self, nullptr);
    m_closing = true;
    m_workers->cancel();
    m_workers->waitIdle(-1);
}

void GRVflickr::rollOverMovieCounter()
{
    auto &defaults = platform::UserDefaults::standard();
    const QVariantMap movies = defaults.dictionaryForKey(QStringLiteral("moviesUploaded"));
    if (movies.isEmpty())
        return;
    const int month = platform::clock::now().toLocalTime().date().month();
    if (movies.value(QStringLiteral("lastUploadMonth")).toInt() != month) {
        defaults.setObject(QVariantMap(), QStringLiteral("moviesUploaded"));
        defaults.synchronize();
    }
}

// ---- sign-in state ----------------------------------------------------------

std::shared_ptr<const GRVflickr::Session> GRVflickr::session() const
{
    std::lock_guard lock(m_lock);
    return m_session;
}

void GRVflickr::updateSession(const std::function<void(Session &)> &change)
{
    std::lock_guard lock(m_lock);
    const quint64 before = m_caches.accountGeneration();
    auto next = std::make_shared<Session>(*m_session);
    change(*next);
    replaceSessionLocked(std::move(next));
    // The worker that changed the account (a sign-in) works on in the
    // generation it began: its outcome is told and its follow-up kept.
    if (tRunningOperation.client == this && m_caches.accountGeneration() != before)
        tRunningOperation.generation = m_caches.accountGeneration();
}

void GRVflickr::replaceSessionLocked(std::shared_ptr<const Session> next)
{
    // A new token for the same user (a sign-in again without a sign-out) is
    // no change of account.
    const bool sameUser = next->nsid == m_session->nsid;
    m_session = std::move(next);
    if (!sameUser)
        m_caches.beginAccountGeneration();
}

bool GRVflickr::isOperationOfEarlierAccountLocked() const
{
    return tRunningOperation.client == this && tRunningOperation.generation != m_caches.accountGeneration();
}

quint64 GRVflickr::accountGeneration() const
{
    std::lock_guard lock(m_lock);
    return m_caches.accountGeneration();
}

quint64 GRVflickr::generationOfNewOperation() const
{
    return tRunningOperation.client == this ? tRunningOperation.generation : accountGeneration();
}

GRVflickrDelegate *GRVflickr::delegate() const
{
    return m_delegate.get();
}

QString GRVflickr::username() const
{
    return session()->username;
}

QString GRVflickr::userID() const
{
    return session()->nsid;
}

QString GRVflickr::fullname() const
{
    return session()->fullname;
}

std::shared_ptr<GRVflickrUser> GRVflickr::authorizedUser() const
{
    return session()->me;
}

bool GRVflickr::isAuthorized() const
{
    return session()->gotAuthorization;
}

QString GRVflickr::permissions() const
{
    return session()->privs;
}

void GRVflickr::deAuthorize()
{
    std::lock_guard lock(m_lock);
    m_didUnauthorize = true;
    // Everything of the signed-in user goes, the granted permission too.
    replaceSessionLocked(std::make_shared<const Session>());
}

void GRVflickr::removeAuthorization()
{
    deAuthorize();
}

// ---- the REST call ----------------------------------------------------------

std::optional<QString> GRVflickr::executeMethod(const QString &method, const GRVParameters &parameters, Form form)
{
    return executeMethodFor(nullptr, method, parameters, form);
}

std::optional<QString> GRVflickr::executeMethod(const Session &account, const QString &method,
                                                const GRVParameters &parameters, Form form)
{
    return executeMethodFor(&account, method, parameters, form);
}

std::optional<QString> GRVflickr::executeMethodFor(const Session *account, const QString &method,
                                                   const GRVParameters &given, Form form)
{
    if (method.isEmpty())
        return std::nullopt;
    platform::log(QStringLiteral("executeMethod: %1").arg(method));

    // A photo still known by its upload ticket is named by its identifier
    // once the service has one; until then the call waits.
    GRVParameters parameters = given;
    switch (m_uploadTickets->holdForPhotos(parameters, *m_workers->cancelFlag())) {
    case UploadTickets::Hold::Ready:
        break;
    case UploadTickets::Hold::Unresolved:
        platform::log(QStringLiteral("executeMethod: %1 not sent: it names an upload the service made no photo of")
                          .arg(method));
        return std::nullopt;
    case UploadTickets::Hold::Cancelled:
        return std::nullopt;
    }

    // Taken after any wait, so that a held call goes with the session of the
    // moment. A call for a given account (an upload's) goes with its token
    // whatever came since.
    OAToken token;
    if (account) {
        token = account->authToken;
    } else {
        std::lock_guard lock(m_lock);
        // An operation of an earlier account asks nothing more: the next
        // account's token would sign it, and the change would be made in
        // that account.
        if (isOperationOfEarlierAccountLocked())
            return std::nullopt;
        token = m_session->authToken;
    }
    OAMutableURLRequest request(FLICKR_BASE_API_URL(), m_consumer, token, QString(), m_sigProv);
    request.timeoutMs = m_requestTimeoutMs;
    request.deadlineMs = m_requestDeadlineMs;
    request.maxBodyBytes = kMaxReplyBytes;
    // The method goes first: setParameters puts the parameters in the query
    // or, for a POST, in the body, and the signature covers them either way.
    request.method = form == Form::Post ? "POST" : "GET";
    QList<OARequestParameter> list;
    list.reserve(parameters.size() + 2);
    list.append(OARequestParameter(QStringLiteral("method"), method));
    list.append(OARequestParameter(QStringLiteral("format"), QStringLiteral("rest")));
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        list.append(OARequestParameter(it.key(), it.value()));
    setParameters(request, list);
    request.prepare();

    const platform::net::HttpResponse response = platform::net::send(request, m_workers->cancelFlag().get());
    if (!response.ok())
        return std::nullopt;
    // A body that is no whole service reply is no reply: a proxy's error page
    // or a captive portal would pass for an empty list, and a reply cut short
    // where no length was given (the connection's end is then its end) for a
    // short one, and either would be cached.
    if (!response.body.contains("<rsp") || !response.body.trimmed().endsWith("</rsp>"))
        return std::nullopt;
    // The service passes its users' words through as they sent them: a title
    // that is no UTF-8 costs its own bad bytes, not the list it stands in.
    return platform::decodeUtf8Replacing(response.body);
}

GRVResponseCheck GRVflickr::responseContainsError(const std::optional<QString> &reply)
{
    GRVResponseCheck check;
    if (!reply) {
        check.isError = true;
        check.noResponse = true;
        return check;
    }
    if (!reply->contains(QLatin1String("<err code=\"")))
        return check;
    check.isError = true;
    const qsizetype msg = reply->indexOf(QLatin1String("msg=\""));
    if (msg < 0) {
        check.location = 0;
        check.length = 1;
        return check;
    }
    check.location = msg + 5;
    const qsizetype end = reply->indexOf(QLatin1Char('"'), check.location);
    // A message without its closing quote runs to the end of the reply.
    check.length = (end < 0 ? reply->size() : end) - check.location;
    return check;
}

std::optional<QString> GRVflickr::executeMethod(const QUrl &url)
{
    // The query carries the signature and the token: only the method is logged.
    const QString methodName = QUrlQuery(url).queryItemValue(QStringLiteral("method"), QUrl::FullyDecoded);
    platform::net::HttpResponse response;
    {
        std::lock_guard serial(m_lock2);
        platform::log(QStringLiteral("executeMethod: %1")
                          .arg(methodName.isEmpty() ? url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) : methodName));
        platform::net::HttpRequest request;
        request.url = url.toString(QUrl::FullyEncoded);
        request.timeoutMs = m_requestTimeoutMs;
        request.deadlineMs = m_requestDeadlineMs;
        request.maxBodyBytes = kMaxReplyBytes;
        request.setHeader("Cache-Control", "no-cache");
        response = platform::net::send(request, m_workers->cancelFlag().get());
    }
    if (response.ok()) {
        if (auto text = platform::decodeUtf8Strict(response.body))
            return text;
        return QString::fromLatin1(response.body);
    }
    performOnMainThread(&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod,
                        {response.errorText, methodName});
    return std::nullopt;
}

QString GRVflickr::signatureWithParameters(const GRVParameters &parameters) const
{
    QString text = m_sharedSecret;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) // QMap: keys in ascending order
        text += it.key() + it.value();
    return QString::fromLatin1(platform::crypto::md5(text.toUtf8()).toHex());
}

// ---- strings ----------------------------------------------------------------

QString GRVflickr::escapedStringForString(const QString &string)
{
    // Letters, digits and "~" stay; everything else, the usual URL punctuation
    // included, is escaped.
    return QString::fromLatin1(string.toUtf8().toPercentEncoding(QByteArray("~"), QByteArray("-._")));
}

QString GRVflickr::_unescapedString(const QString &string)
{
    if (string.isEmpty())
        return QString();
    QString text = string;
    if (text.contains(QLatin1Char('%'))) {
        if (auto decoded = platform::decodeUtf8Strict(QByteArray::fromPercentEncoding(text.toUtf8())))
            text = *decoded;
    }
    return gtm_stringByUnescapingFromHTML(gtm_stringByUnescapingFromHTML(text));
}

// ---- relays -----------------------------------------------------------------

void GRVflickr::performOnMainThread(Relay relay, QVariantList args)
{
    // What a worker reports belongs to the account its operation was asked
    // for under: after a sign-out or a switch it is told to no one.
    std::optional<quint64> askedUnder;
    if (tRunningOperation.client == this)
        askedUnder = tRunningOperation.generation;
    // The records and texts a worker made are let go off the main thread.
    platform::runOnMain(
        liveness(),
        [this, relay, askedUnder, args = std::move(args)] {
            if (m_closing)
                return;
            if (askedUnder && *askedUnder != accountGeneration())
                return;
            (this->*relay)(args);
        },
        platform::ReleaseElsewhere);
}

void GRVflickr::reportResult(const QString &resultName, const QVariant &result)
{
    performOnMainThread(&GRVflickr::sendDelegateFlickrMethodReturnedResult, {resultName, result});
}

void GRVflickr::reportError(const QVariant &error, const QString &resultName)
{
    performOnMainThread(&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod, {error, resultName});
}

void GRVflickr::reportError(const GRVResponseCheck &check, const std::optional<QString> &reply, const QString &resultName)
{
    reportError(check.errorText(reply.value_or(QString())), resultName);
}

void GRVflickr::reportErrorTo(const QVariant &error, const QString &resultName, const GRVflickrDelegateRef &receiver)
{
    performOnMainThread(&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod,
                        {error, resultName, QVariant::fromValue(receiver)});
}

void GRVflickr::reportShownAsKept(const GRVResponseCheck &check, const std::optional<QString> &reply,
                                  const QString &resultName)
{
    reportError(check, reply, resultName + QLatin1String("ShownAsKept"));
}

bool GRVflickr::detachNewThread(std::function<void()> body)
{
    const quint64 generation = generationOfNewOperation();
    return m_workers->start([this, generation, body = std::move(body)] {
        // Workers' threads run later tasks: the mark goes even when body throws.
        struct Running {
            Running(const GRVflickr *client, quint64 asked) { tRunningOperation = {client, asked}; }
            ~Running() { tRunningOperation = {}; }
            Running(const Running &) = delete;
            Running &operator=(const Running &) = delete;
        } running(this, generation);
        body();
    });
}

bool GRVflickr::waitForWorkers(int timeoutMs)
{
    return m_workers->waitIdle(timeoutMs);
}

void GRVflickr::sendDelegateFlickrMethodReturnedResult(const QVariantList &args)
{
    if (args.size() < 2)
        return;
    const QString name = args[0].toString();
    GRVflickrDelegate *receiver = m_delegate.get();
    if (goesToCarriedReceiver(name)) {
        if (auto carried = carriedReceiver(args))
            receiver = carried->get();
    }
    if (receiver)
        receiver->flickrMethodReturnedResults(name, args[1]);
}

void GRVflickr::sendCustomDelegateFlickrMethodReturnedResult(const QVariantList &args)
{
    auto carried = carriedReceiver(args);
    if (args.size() < 2 || !carried)
        return;
    if (GRVflickrDelegate *receiver = carried->get())
        receiver->flickrMethodReturnedResults(args[0].toString(), args[1]);
}

void GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod(const QVariantList &args)
{
    if (args.size() < 2)
        return;
    const QString name = args[1].toString();
    GRVflickrDelegate *receiver = m_delegate.get();
    if (name == QLatin1String("flickrRetrievePhotoSetsForUserWithUserID")) {
        if (auto carried = carriedReceiver(args))
            receiver = carried->get();
    }
    if (receiver)
        receiver->flickrEncounteredErrorWithMethod(args[0], name);
    // The receiver that asked, when another: it stops waiting.
    if (name != QLatin1String("flickrRetrievePhotoSetsForUserWithUserID"))
        if (auto carried = carriedReceiver(args))
            if (GRVflickrDelegate *asked = carried->get(); asked && asked != receiver)
                asked->flickrEncounteredErrorWithMethod(args[0], name);
}

void GRVflickr::informDelegateAboutFoundUserID(const QVariantList &args)
{
    if (args.size() < 2)
        return;
    if (GRVflickrDelegate *receiver = m_delegate.get())
        receiver->flickrDidRetrieveUserIDForUsername(args[1].toString(), args[0].toString());
}

void GRVflickr::sendDelegateFlickrDidAuthorizeErrorReason(const QVariantList &args)
{
    if (args.size() < 3)
        return;
    if (GRVflickrDelegate *receiver = m_delegate.get())
        receiver->flickrDidAuthorize(args[0].toBool(), args[1], args[2]);
}
