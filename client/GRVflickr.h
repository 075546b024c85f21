#pragma once
// The one process-wide client of the photo service: the sign-in state, the one
// road by which every REST call leaves the program (executeMethod), the check
// of a reply for a service error, sign-out, and the relays that hand results,
// errors and sign-in outcomes to the delegate on the main thread.
//
// Threads: the client is made, used for deliveries and destroyed on the main
// thread. Operations run their bodies on workers started with detachNewThread;
// the destructor cancels them and waits until each has returned, so no worker
// outlives the client.
#include "oauthcore/OAConsumer.h"
#include "oauthcore/OAToken.h"
#include "client/GRVReplyCaches.h"
#include "platform/foundation/Trackable.h"

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class GRVflickrPhoto;
class GRVflickrUser;
class OASignatureProviding;
class QTimer;
class QUrl;

namespace platform {
class WorkerGroup;
}

// Receiver of the client's results. Every callback is optional (empty by
// default) and arrives on the main thread, unless an operation says otherwise.
class GRVflickrDelegate : public virtual platform::Trackable {
public:
    // An operation finished; method is its result name, e.g. "flickrRecentPhotos".
    virtual void flickrMethodReturnedResults(const QString &method, const QVariant &results);
    // An operation failed: error is the service's message, "noresponse" or
    // another text the operation names.
    virtual void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method);
    // Every sign-in outcome; reason is "checkAuthorization", "noresponse",
    // "clickedcancel" or null.
    virtual void flickrDidAuthorize(bool authorized, const QVariant &error, const QVariant &reason);
    virtual void flickrDidRetrieveUserIDForUsername(const QString &userID, const QString &username);
    virtual void doneEditingPhotosetMetaData(const QVariantList &result);
    virtual void flickrEditedPhoto(const QVariant &result);
};

// How a receiver travels inside a relay's array (element 2).
using GRVflickrDelegateRef = platform::WeakRef<GRVflickrDelegate>;
Q_DECLARE_METATYPE(GRVflickrDelegateRef)

// A REST call's own parameters, name to value.
using GRVParameters = QMap<QString, QString>;

// One cached list that a removal touches.
struct GRVListDescriptor {
    QString setID;            // the list's identifier, first field of its cache keys; never empty
    QString perpage;          // items per page, as text
    QString finalTotal;       // the list's total after the removal, as text
    bool isSet = false;       // a set rather than a photo list
    QString standardStatLine; // the header template (a set's already filled in)
};

// What responseContainsError finds in a reply.
struct GRVResponseCheck {
    bool isError = false;
    bool noResponse = false; // no reply at all: the error is "noresponse"
    qsizetype location = 0;  // the service's message inside the reply
    qsizetype length = 0;

    // The error to hand on: "noresponse", or the message cut out of the reply.
    QString errorText(const QString &reply) const;
};

class GRVflickr : private platform::Trackable {
public:
    // The sign-in state, replaced whole under the client lock: a worker that
    // took a snapshot keeps a consistent token, user identifier and user even
    // while sign-out runs.
    struct Session {
        OAToken authToken; // empty while signed out
        QString username;
        QString fullname;
        QString nsid;
        QString privs;
        std::shared_ptr<GRVflickrUser> me;
        bool gotAuthorization = false;
        QString authTokenCache; // carried-over record, never filled by the client
    };

    // The shared client: the most recently constructed one still alive.
    static GRVflickr *sharedFlickr();

    // The "extras" value that the photo-list operations send.
    static const QString &extrasString();
    // The REST endpoint.
    static QString FLICKR_BASE_API_URL();

    // Null when the key or the secret is empty. Must be called on the main
    // thread. The delegate is not owned.
    static std::unique_ptr<GRVflickr> initWithAPIKey(const QString &apiKey, const QString &sharedSecret,
                                                     GRVflickrDelegate *delegate, bool loadCache);
    ~GRVflickr();
    GRVflickr(const GRVflickr &) = delete;
    GRVflickr &operator=(const GRVflickr &) = delete;

    // Accessors of the sign-in state.
    GRVflickrDelegate *delegate() const; // null when none was set or it is gone
    QString username() const;
    QString userID() const;
    QString fullname() const;
    std::shared_ptr<GRVflickrUser> authorizedUser() const;
    bool isAuthorized() const;
    QString permissions() const;
    std::shared_ptr<const Session> session() const;
    QString apiKey() const { return m_consumer.key(); }

    // Sign-out.
    void deAuthorize();
    void removeAuthorization();

    // The signed REST call: a synchronous GET on the calling thread (never the
    // main thread). Null for no reply, a transport failure, a time-out, a
    // cancelled call or a body that is not UTF-8.
    std::optional<QString> executeMethod(const QString &method, const GRVParameters &parameters = {});
    static GRVResponseCheck responseContainsError(const std::optional<QString> &reply);

    // 60 seconds unless changed (tests shorten it).
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }

    // The older unsigned call by address, one at a time.
    std::optional<QString> executeMethod(const QUrl &url);
    // The service's older MD5 request signature (32 lower-case hex digits).
    QString signatureWithParameters(const GRVParameters &parameters) const;

    static QString escapedStringForString(const QString &string);
    // Percent escapes, then entities twice; null for a null or empty string.
    static QString _unescapedString(const QString &string);

    // Saves "flickrSettings" into the user defaults (without synchronizing).
    // The record is built from a copy taken under the client lock.
    void writeFlickrSettingsToUserDefaults();

    // The reply caches, under the client lock for as long as fn runs. fn must
    // not call back into the client's locking operations.
    template <typename F>
    auto withCaches(F &&fn)
    {
        std::lock_guard lock(m_lock);
        return fn(m_caches);
    }
    template <typename F>
    auto withCaches(F &&fn) const
    {
        std::lock_guard lock(m_lock);
        return fn(static_cast<const GRVReplyCaches &>(m_caches));
    }

    // Reply parsers. A photo list becomes its records (QVariant of
    // std::shared_ptr<GRVflickrPhoto>) followed by the page, pages, per-page and
    // total strings, or by the one string "NO GOOD" when any is missing. Only
    // the text matters; the other arguments are there for the callers.
    QVariantList parsePhotoQuery(const QString &text, bool liveUpdate = false, const QString &methCaller = QString(),
                                 const std::shared_ptr<GRVflickrUser> &user = nullptr, bool loadInfo = false) const;
    // A group list becomes its records (QVariant of std::shared_ptr<GRVflickrGroup>).
    QVariantList parsedGroupsFromResponse(const QString &text) const;

    // Page cutting and cache patching.
    QMap<QString, QString> splitUpPagesOfResponse(const QString &reply, const QString &itemsPerPage, bool isSet) const;
    std::optional<QMap<QString, QString>> updatedCacheByRemovingItem(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                                     const QMap<QString, QString> &cache,
                                                                     const QList<GRVListDescriptor> &ids) const;
    void removePhotoFromSetsAndGroupsCache(const std::shared_ptr<GRVflickrPhoto> &photo);
    QMap<QString, QString> updatedCacheByAddingPhoto(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                     const QMap<QString, QString> &cache, const QString &keyID) const;
    void updateCachesWithOriginalStringRepresentation(const QString &original, const QString &newRepresentation);

    // ---- Photo-list reads and the operation pattern (GRVflickrPhotoLists.cpp) ----

    // ---- Contacts, users and groups (GRVflickrPeople.cpp) ----

    // ---- Sign-in (GRVflickrSignIn.cpp) ----

    // Emptying operations (the argument of the original timer-driven forms is
    // not needed here).
    void emptyMostRecentCache();
    void emptyExploreCache();
    void emptyContactsRecentCache();
    void emptyOwnRecentCache();
    void emptyCommentsCache();
    void emptyRetrievedSetsCache();
    void emptyGroupContentCache();
    void emptyRetrievedContactsCache();
    void clearContactsListCache(QTimer *timer = nullptr); // stops the timer when given
    void emptySearchesCache();   // keeps only the user's own photos
    void emptyOwnPhotosCache();  // drops only the user's own photos
    void emptyFavoritesCache();  // drops the user's own favourites pages
    void emptySetContentsCache(const QString &setID);
    void emptyRetrievedGroupsCacheForUserID(const QString &userID);
    void emptyGroupContentCacheWithGroupID(const QString &groupID);

    // Builds the clean-tag to raw-tag dictionary from the user's tag list, once.
    void createRawTagsDict();
    // The raw form of a clean tag, when the dictionary knows one.
    std::optional<QString> rawTagForCleanTag(const QString &cleanTag) const;
    bool hasRawTagsDictionary() const;

    // Main-thread relays. Each takes its array as queued by a worker.
    void sendDelegateFlickrMethodReturnedResult(const QVariantList &args);
    void sendCustomDelegateFlickrMethodReturnedResult(const QVariantList &args);
    void sendDelegateFlickrEncounteredErrorWithMethod(const QVariantList &args);
    void informDelegateAboutFoundUserID(const QVariantList &args);
    void sendDelegateFlickrDidAuthorizeErrorReason(const QVariantList &args);

    // What every operation does with its outcome: queue it for the main thread
    // without waiting (the relays above deliver it).
    void reportResult(const QString &resultName, const QVariant &result);
    void reportError(const QVariant &error, const QString &resultName);
    // The error of a checked reply: the service's message, or "noresponse".
    void reportError(const GRVResponseCheck &check, const std::optional<QString> &reply, const QString &resultName);

    using Relay = void (GRVflickr::*)(const QVariantList &);
    // Queues a relay for the main thread without waiting; dropped when the
    // client is gone by then.
    void performOnMainThread(Relay relay, QVariantList args);

    // Starts an operation's body on a worker of this client; false once the
    // client is going away.
    bool detachNewThread(std::function<void()> body);
    // Waits until none of this client's workers runs (tests, shutdown).
    bool waitForWorkers(int timeoutMs);

private:
    GRVflickr(const QString &apiKey, const QString &sharedSecret, GRVflickrDelegate *delegate);
    void restoreSettings(bool loadCache);
    void rollOverMovieCounter();
    void updateSession(const std::function<void(Session &)> &change);

    const QString m_apiKey;
    const QString m_sharedSecret;
    const OAConsumer m_consumer;
    const std::shared_ptr<const OASignatureProviding> m_sigProv;
    const GRVflickrDelegateRef m_delegate;

    // The client lock: the sign-in state and the reply caches.
    mutable std::mutex m_lock;
    std::shared_ptr<const Session> m_session;
    bool m_didUnauthorize = false;
    GRVReplyCaches m_caches;
    std::atomic<int> m_requestTimeoutMs{60000};
    bool m_closing = false; // main thread: set when destruction starts, relays are dropped from then on

    std::mutex m_lock2; // serializes the older executeMethod(QUrl)

    // Declared last: destroyed first, so the workers are joined before
    // anything else of the client goes. Relays still queued when the client
    // goes are dropped (the client is Trackable).
    std::unique_ptr<platform::WorkerGroup> m_workers;
};
