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
#include "client/ReplyText.h"
#include "platform/foundation/Trackable.h"

#include <QDateTime>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class GRVflickrComment;
class GRVflickrGallery;
class GRVflickrGroup;
class GRVflickrPhoto;
class GRVflickrPhotoNote;
struct GRVSizeEntry;
class GRVflickrPhotoSet;
class GRVflickrUser;
class OASignatureProviding;
class QTimer;
class UploadTickets;
class QUrl;

namespace platform {
class WorkerGroup;
}
namespace platform::files {
class UniqueFd;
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
    GRVListDescriptor() = default;
    GRVListDescriptor(QString setID, QString perpage, QString finalTotal, bool isSet, QString standardStatLine)
        : setID(std::move(setID)), perpage(std::move(perpage)), finalTotal(std::move(finalTotal)), isSet(isSet),
          standardStatLine(std::move(standardStatLine))
    {
    }

    QString setID;            // the list's identifier, first field of its three-field keys (empty: own favourites)
    QString perpage;          // items per page, as text (the per-page field of the list's keys)
    QString finalTotal;       // the list's total after the removal, as text
    bool isSet = false;       // a set rather than a photo list
    QString standardStatLine; // the header template (a set's already filled in)
    // The list's keys when they are not "<setID>" "<perpage>" "<page>" (a
    // search's nineteen fields, say); their per-page field is perpage.
    std::optional<replytext::ListKey> keys;

    replytext::ListKey listKey() const;
};

// How the page keys of a cache are made: their number of fields and the
// field that holds the page. Set, pool and favourites pages have three
// fields, the page last; search pages nineteen, the page at field 9.
struct GRVKeyShape {
    qsizetype fieldCount = 3;
    qsizetype pageField = 2;
};
inline constexpr GRVKeyShape kSearchKeyShape{19, 9};
// A person's photos: user name, identifier, safety level, per page, page.
inline constexpr GRVKeyShape kUserPhotosKeyShape{5, 4};

// A list a photo was taken out of, and the (last) cached page it was on.
struct GRVRemovedFrom {
    replytext::ListKey list;
    qint64 page = 0;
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
    // The user's sign-out (main thread): deAuthorize, and the stored sign-in
    // goes from the settings file before this returns, its earlier copy too,
    // so that no later start signs the account back in. False when the file
    // could not be written (the sign-out in memory stands).
    bool signOut();

    // How a REST call travels: reads as a GET with the parameters in the
    // query; methods that change data as a POST with them in a form-encoded
    // body (the service refuses a change sent as GET).
    enum class Form { Get, Post };

    // The signed REST call: a synchronous request on the calling thread (never
    // the main thread). Null for no reply, a transport failure, a time-out, a
    // cancelled call, a body that is not UTF-8 or one that is no whole service
    // reply (no "<rsp" element ending in "</rsp>": a proxy's or portal's page,
    // a reply cut short), and without a request on a worker whose operation
    // was asked for under an earlier account (see detachNewThread).
    //
    // A call that names the photo of an upload whose ticket is not resolved
    // yet ("photo_id", "primary_photo_id", "photo_ids" holding the ticket) waits
    // for it and goes with the photo's identifier; null, without a call, when
    // the ticket never became a photo.
    std::optional<QString> executeMethod(const QString &method, const GRVParameters &parameters = {},
                                         Form form = Form::Get);
    // The same call signed for the account of a session snapshot taken
    // earlier (an upload's, after a sign-out or an account switch).
    std::optional<QString> executeMethod(const Session &account, const QString &method,
                                         const GRVParameters &parameters = {}, Form form = Form::Get);
    // The ceiling of a reply body (REST calls, upload replies and the sign-in's
    // token replies): the largest reply the client asks for, a page of 500
    // photos with every extra, is about 0.7 MB; a reply past it is cut off as
    // no reply.
    static constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;
    static GRVResponseCheck responseContainsError(const std::optional<QString> &reply);

    // The idle bound of a call: 60 seconds unless changed (tests shorten it).
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }
    // The whole call's bound, however steadily a reply trickles in (replies
    // are small), for REST calls and the sign-in's token requests:
    // kRequestDeadlineMs unless changed (tests shorten it).
    static constexpr int kRequestDeadlineMs = 60000;
    void setRequestDeadlineMs(int ms) { m_requestDeadlineMs = ms; }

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
    // not call back into the client's locking operations. On a worker whose
    // operation was asked for under an earlier account (see detachNewThread)
    // fn gets a copy that is thrown away: it reads what is kept, and nothing
    // it stores stays. What fn changes is saved soon after (see
    // keptRepliesChangedLocked).
    template <typename F>
    auto withCaches(F &&fn)
    {
        std::lock_guard lock(m_lock);
        if (isOperationOfEarlierAccountLocked()) {
            GRVReplyCaches discarded = m_caches;
            return fn(discarded);
        }
        struct Watch {
            GRVflickr *client;
            quint64 before;
            ~Watch()
            {
                if (client->m_caches.changes() != before)
                    client->keptRepliesChangedLocked();
            }
        } watch{this, m_caches.changes()};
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
    // Takes a deleted photo out of every kept list but the searches: the set,
    // pool, favourites and people's photo pages (each list patched whole,
    // totals and page counts lowered), the kept gallery contents, and the
    // photo counts of the set and gallery lists; drops the single-page lists
    // and days of interesting photos that show it, its comments, its EXIF
    // data and the recent activity on the user's photos.
    // `sets`: the user's sets that held it, as the service told them before
    // the deletion (empty when no set list is kept); without them the kept
    // set list is dropped, to be read again.
    void removeDeletedPhotoFromCaches(const std::shared_ptr<GRVflickrPhoto> &photo,
                                      const std::optional<QStringList> &sets);
    // The identifiers of the sets that hold a photo ("flickr.photos.getAllContexts");
    // nothing when the service does not tell them.
    std::optional<QStringList> setsHoldingPhoto(const QString &photoID);
    // Takes a deleted photo out of the kept gallery contents, with their
    // totals and the galleries' counts in the kept gallery lists.
    void removeDeletedPhotoFromGalleries(const std::shared_ptr<GRVflickrPhoto> &photo);
    // Takes the photo out of every list of one cache that holds it and that
    // `accepts` (every list when null): each list's cached pages are merged,
    // the photo's element removed and the pages cut again, with the lowered
    // total on every page; a list that cannot be patched whole is dropped.
    // The cache's read, patch and write-back are one section under the client
    // lock. Entries holding the photo under a key of another shape are
    // dropped. The marks of what this client added to those lists lose the
    // photo. Returns the lists that held the photo and the page it was on.
    QList<GRVRemovedFrom> removePhotoFromListsInCache(
        const std::shared_ptr<GRVflickrPhoto> &photo, GRVCache cache, GRVKeyShape shape = {},
        const std::function<bool(const replytext::ListKey &)> &accepts = nullptr);
    // The cache with the photo put first on the list `keyID` (three-field
    // page keys) at every per-page count its pages are kept at; a list that
    // cannot be patched whole is left out (the caller drops it).
    QMap<QString, QString> updatedCacheByAddingPhoto(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                     const QMap<QString, QString> &cache, const QString &keyID) const;
    // The appending form, for sets, whose photos end with the one added last:
    // the pages of `list` with the photo's element at the end (a new last page
    // when the last is full) and the raised total and page count on every
    // page; only the headers change when the kept pages do not reach the
    // list's end. Empty when nothing of the list is kept or it cannot be
    // patched whole (the caller drops it then).
    QMap<QString, QString> updatedCacheByAppendingPhoto(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                        const QMap<QString, QString> &cache,
                                                        const replytext::ListKey &list, bool isSet) const;
    void updateCachesWithOriginalStringRepresentation(const QString &original, const QString &newRepresentation);

    // ---- Photo-list reads and the operation pattern (GRVflickrPhotoLists.cpp) ----
    // Every operation below returns at once and runs on a worker of the
    // client; its result reaches the delegate on the main thread as
    // flickrMethodReturnedResults(<result name>, list) and its failure as
    // flickrEncounteredErrorWithMethod(<service message or "noresponse">,
    // <result name>). Photo lists are the photo records followed by the page,
    // pages, per-page and total strings (or by "NO GOOD"). Page and per-page
    // counts are texts; an empty page is page 1 unless an operation says
    // otherwise. A list read with liveUpdate fills the caches and reports
    // nothing. Paged lists are fetched five pages at a time and cut into
    // cached pages; the next page is reported in advance as
    // "<result name>Preload", and on the second page of a block the next block
    // is fetched ahead silently.

    // The most recent public photos, one page of perPage ("flickrRecentPhotos",
    // cached for an hour).
    void flickrRecentPhotos(const QString &perPage, const QString &page, bool liveUpdate);
    // A user's photos ("flickrImagesOfUser"; failures under
    // "flickrImagesOfUserWithUsername"). safeSearch empty means "1"; publicOnly
    // reads only the public photos. A null user reports "noresponse".
    void flickrImagesOfUser(const std::shared_ptr<GRVflickrUser> &user, const QString &safeSearch,
                            const QString &perpage, const QString &page, bool liveUpdate, bool publicOnly,
                            bool loadInfo);
    // The same by user name or identifier ("flickrImagesOfUserWithUsername"),
    // without preload or look-ahead; the page is used as given.
    void flickrImagesOfUserWithUsername(const QString &username, const QString &userID, const QString &safeSearch,
                                        const QString &perpage, const QString &page, bool liveUpdate,
                                        bool publicOnly, bool loadInfo);
    // A page of a photo set ("flickrRetrievePhotosOfPhotoSet"); the signed-in
    // user's sets and other people's are cached apart. A null set reports an
    // empty list.
    void flickrRetrievePhotosOfPhotoSet(const std::shared_ptr<GRVflickrPhotoSet> &set, const QString &perpage,
                                        const QString &page, bool liveUpdate);
    // Favourites: the signed-in user's ("flickrRetrieveOurFavoritesWithItemsPerPage"),
    // a user's ("flickrRetrieveFavoritesForUser") and by name or identifier
    // ("flickrRetrieveFavoritesOfUserWithUsername").
    void flickrRetrieveOurFavoritesWithItemsPerPage(const QString &perPage, const QString &page, bool liveUpdate);
    void flickrRetrieveFavoritesForUser(const std::shared_ptr<GRVflickrUser> &user, const QString &perPage,
                                        const QString &page, bool liveUpdate);
    void flickrRetrieveFavoritesOfUserWithUsername(const QString &username, const QString &userID,
                                                   const QString &perPage, const QString &page, bool liveUpdate);
    // A page of a group's pool ("flickrRetrievePhotosOfGroup"). A null group
    // reports "noresponse".
    void flickrRetrievePhotosOfGroup(const std::shared_ptr<GRVflickrGroup> &group, const QString &perpage,
                                     const QString &page);
    // The interesting photos of a day ("flickrInterestingImagesForDate"; date
    // "yyyy-MM-dd", empty for the latest day). The day is fetched whole (500
    // photos) and cut into pages of perpage; page "0" is page 1.
    void flickrInterestingImagesForDate(const QString &date, const QString &perpage, const QString &page,
                                        bool liveUpdate);
    // A gallery's photos, all at once ("flickrRetrievePhotosOfGallery"); an
    // empty identifier does nothing.
    void flickrRetrievePhotosOfGallery(const QString &galleryID);

private:
    // The packed arguments of the operations above and their worker bodies.
    struct RecentPhotosArgs;
    struct ImagesOfUserArgs;
    struct ImagesOfUserWithUsernameArgs;
    struct PhotoSetArgs;
    struct FavoritesArgs;
    struct FavoritesOfUserArgs;
    struct GroupPoolArgs;
    struct InterestingArgs;
    void threadRecentPhotos(const RecentPhotosArgs &args);
    void threadImagesOfUser(const ImagesOfUserArgs &args);
    void threadFlickrImagesOfUserWithUsername(const ImagesOfUserWithUsernameArgs &args);
    // One page of a user's photos, from the cache or its block; null when it
    // could not be read, its error reported under `methodCaller` unless quiet.
    std::optional<QVariantList> imagesOfUserWithUsername(const QString &username, const QString &userID, const QString &safeSearch,
                                          const QString &perpage, const QString &page, bool liveUpdate,
                                          const QString &methodCaller, const std::shared_ptr<GRVflickrUser> &user,
                                          bool publicOnly, bool loadInfo, bool quiet = false);
    void threadRetrievePhotosOfPhotoSet(const PhotoSetArgs &args);
    void threadRetrieveFavoritesOfUserWithUsername(const FavoritesOfUserArgs &args);
    void threadRetrieveFavorites(const FavoritesArgs &args);
    void retrievePhotosOfGroup(const GroupPoolArgs &args);
    void threadInterestingImagesForDate(const InterestingArgs &args);
    // One page of a day's interesting photos; an empty list when there is none.
    QVariantList interestingImagesForDate(const QString &date, const QString &perpage, const QString &page,
                                          bool liveUpdate, bool quiet = false);
    void threadRetrievePhotosOfGallery(const QString &galleryID);

public:

    // ---- Contacts, users and groups (GRVflickrPeople.cpp) ----
    // Contacts and groups arrive as lists of records (QVariant of
    // std::shared_ptr<GRVflickrUser> or <GRVflickrGroup>), in reply order.
    // Replies are cached and served again until the caches are emptied.

    // The signed-in user's contacts ("flickrRetrieveContacts"); no reply ends
    // without a report.
    void flickrRetrieveContacts();
    // Another user's public contacts ("flickrRetrieveContactsForUser").
    void flickrRetrieveContactsForUser(const QString &userID);
    // One profile ("flickrUserWithUsername"): a one-element list holding the
    // record, or a null QVariant when there is none. Either argument may be empty.
    void flickrUserWithUsernameOrUserID(const QString &username, const QString &userID);
    // The identifier of a user name ("flickrUserIDForUsername"): a one-element
    // list holding the identifier, or a null QVariant when neither look-up found one.
    void flickrUserIDForUsername(const QString &username);
    // Fills the record's real name, location, flags and photo count from its
    // profile; nothing is reported.
    void flickrAddInfoToUser(const std::shared_ptr<GRVflickrUser> &user);
    // The groups the signed-in user may add photos to, every page of them
    // ("flickrRetrieveOurGroups").
    void flickrRetrieveOurGroups();
    // Another user's public groups ("flickrRetrieveGroupsForUser").
    void flickrRetrieveGroupsForUser(const QString &userID);

    // Synchronous forms, for worker threads. The identifier of a user name
    // (by "flickr.people.findByUsername", then by the photostream address);
    // the delegate hears flickrDidRetrieveUserIDForUsername when one is found.
    std::optional<QString> userIDForUsername(const QString &username);
    // One profile by identifier, or by name when the identifier is empty; null
    // when there is none.
    std::shared_ptr<GRVflickrUser> userWithUsername(const QString &username, const QString &userID);

    // A contact list's records: one per line holding "<contact nsid=\"".
    QVariantList parsedContactsFromResponse(const QString &reply) const;
    // Where a person's buddy icon is: the static picture host of the icon's
    // farm, or the service's default icon when server or farm is missing or "0".
    static QString buddyIconURL(QStringView iconServer, QStringView iconFarm, QStringView userID);

private:
    void threadRetrieveContacts();
    void retrieveContactsForUser(const QString &userID);
    void threadUserWithUsernameOrUserID(const QString &username, const QString &userID);
    void threadUserIDForUsername(const QString &username);
    void threadAddInfoToUser(const std::shared_ptr<GRVflickrUser> &user);
    void retrieveOurGroups();
    void retrieveGroupsForUser(const QString &userID);

public:

    // ---- Set, collection and gallery lists (GRVflickrSetsAndGalleries.cpp) ----
    // Each takes a receiver of the caller's choosing (null: the client's
    // delegate), which hears the result on the main thread; the relays carry
    // it as element 2.

    // A user's sets ("flickrRetrievePhotoSetsForUserWithUserID"): GRVflickrPhotoSet
    // records in reply order, their photo counts holding photos and videos.
    // Kept until emptied; a kept list still showing a just-uploaded photo's
    // placeholder secret is fetched again. Failures ("noresponse" or the
    // service's message) go to the receiver under the same name.
    void flickrRetrievePhotoSetsForUserWithUserID(const QString &userID, GRVflickrDelegate *delegate = nullptr);
    // A user's galleries, every page of 500 ("flickrRetrieveGalleriesForUserID"):
    // GRVflickrGallery records in reply order; an empty user identifier means
    // the signed-in user. Kept for a day (the signed-in user's own list
    // longer). A failure is told to the client's delegate ("noresponse" or
    // the service's message), then the receiver gets an empty list; a list
    // with a failed later page is shown but not kept.
    void flickrRetrieveGalleriesForUserID(const QString &userID, GRVflickrDelegate *delegate = nullptr);
    // A user's collections ("flickrRetrieveCollectionsForUserWithUserID"); an
    // empty user identifier means the signed-in user. Collections exist for
    // pro accounts only: for anyone else (or when the collections cannot be
    // read) the result is the user's sets as GRVflickrPhotoSet records, their
    // counts holding photos alone. For a pro account with collections it is
    // GRVflickrCollection records in reply order, each holding the sets it
    // names directly (a nested collection comes as a record of its own). No
    // set list: "error retrieving sets or collections" under
    // "flickrRetrievePhotoSetsForUserWithUserID", to the receiver.
    void flickrRetrieveCollectionsForUserWithID(const QString &userID, GRVflickrDelegate *delegate = nullptr);

    // A set list reply's records, each owned by ownerID. withVideos: the
    // photo count adds the videos to the photos.
    QVariantList parsedPhotoSetsFromResponse(const QString &reply, const QString &ownerID, bool withVideos) const;
    // The gallery records of gallery elements (the kept form of a gallery list).
    QVariantList parsedGalleriesFromText(const QString &text) const;

private:
    void threadRetrievePhotoSetsForUserWithUserID(const QString &userID, const GRVflickrDelegateRef &receiver);
    void threadRetrieveGalleriesForUserID(const QString &userID, const GRVflickrDelegateRef &receiver);
    void threadRetrieveCollectionsForUserWithID(const QString &userID, const GRVflickrDelegateRef &receiver);
    // The caller's receiver, or the client's delegate for none.
    GRVflickrDelegateRef receiverOrDelegate(GRVflickrDelegate *delegate) const;
    void reportToReceiver(const QString &resultName, const QVariant &result, const GRVflickrDelegateRef &receiver);

public:

    // ---- Tag lists (GRVflickrTags.cpp) ----

    // The service's hot tags of the week ("flickrRetrieveWeeklyHotTagsWithDelegate"):
    // the tags as strings, kept for a week. The receiver (null: the client's
    // delegate) hears them on the main thread. Failures are not reported.
    void flickrRetrieveWeeklyHotTagsWithDelegate(GRVflickrDelegate *delegate = nullptr);
    // The signed-in user's own tags in their raw forms, most used first
    // ("flickrRetrieveAllOurTags"), kept for a day; builds the raw-tag
    // dictionary when there is none. Machine tags of places ("geo:lat=",
    // "geo:lon=") are left out. Failures are not reported.
    void flickrRetrieveAllOurTags();

private:
    void threadRetrieveWeeklyHotTags(const GRVflickrDelegateRef &receiver, bool isClientDelegate);
    void threadRetrieveAllOurTags();

public:

    // ---- Photo search and the safety preference (GRVflickrSearch.cpp) ----

    // A photo search ("flickrSearchForImagesWithText", the next page in
    // advance as "flickrSearchForImagesWithTextPreload"). Texts that are empty
    // or a single blank are left out; safeSearch empty means "1", media empty
    // "all", license "9" none. A user name is resolved to its identifier
    // unless orUserId is given. kindDate 0 asks for photos uploaded since
    // 2000, 1 for photos taken between the two dates, any other value for
    // photos uploaded between them (dates as local calendar days). A place
    // (latitude and longitude both given) is searched within radius
    // kilometres, two pages to a request; geoSearchSortMode 1 sorts it by
    // "date-posted-desc". Pages are cached for three hours under every
    // criterion, the page size and the page.
    void flickrSearchForImagesWithText(const QString &text, const QString &tags, const QString &tagMode,
                                       const QString &user, const QString &orUserId, const QString &safeSearch,
                                       const QString &contentType, const QString &perpage, const QString &page,
                                       const QString &license, const QString &media, const QDateTime &fromDate,
                                       const QDateTime &toDate, int kindDate, const QString &latitude,
                                       const QString &longitude, const QString &radius, const QString &accuracy,
                                       int geoSearchSortMode, bool liveUpdate, bool loadInfo);
    // The signed-in user's safe-search level ("flickrRetrieveSafetyPreference"):
    // a one-element list holding the level, "1" when the reply names none.
    // Nothing is reported when no reply comes.
    void flickrRetrieveSafetyPreference();

    // ---- Merged lists (GRVflickrMergedLists.cpp) ----

    // Recent activity on the signed-in user's photos
    // ("flickrRecentlyUpdatedUserPhotosWithTimeframe"): the photos of both
    // activity replies, each with its new comments, followed by page, pages,
    // per-page and total. Cached for an hour; when neither reply came, only
    // the first reply's service message is reported.
    void flickrRecentlyUpdatedUserPhotosWithTimeframe(const QString &timeframe, const QString &perpage,
                                                      const QString &page);
    // The contacts' recent photos ("flickrRecentPhotosOfContacts", the next
    // page in advance as "flickrRecentPhotosOfContactsPreload"): four replies
    // (friends or all contacts, one or several photos each) merged without
    // repeats and cut into pages of the user default "itemsPerPage". Cached
    // for two hours; a page beyond the merged list merges anew. The arguments
    // other than page are carried but not used: the four requests are fixed.
    // "noresponse" when no reply came or the page does not exist; a merge of
    // only some replies is shown but not cached.
    void flickrRecentPhotosOfContacts(const QString &count, const QString &justFriends, const QString &singlePhoto,
                                      const QString &includeSelf, const QString &page);

    // The activity reply's photos, each with its comment events as
    // comments, followed by page, pages, per-page and total.
    QVariantList parsedRecentActivity(const QString &text) const;

private:
    struct SearchArgs;
    void threadSearchForImagesWithTextTagsUserOrUserId(const SearchArgs &args);
    // One page of a search, from the cache or its block; nothing when there
    // is none. Errors are reported under methodCaller unless quiet. A fetch
    // that failed where a page was kept gives that page, its failure left to
    // the caller in shownAsKept (when given) to tell after the page.
    std::optional<QVariantList> searchForImages(const SearchArgs &args, const QString &page, bool liveUpdate,
                                                const QString &methodCaller, bool quiet,
                                                std::optional<GRVResponseCheck> *shownAsKept = nullptr,
                                                std::optional<QString> *failedReply = nullptr);
    void threadRetrieveSafetyPreference();
    void threadRecentlyUpdatedUserPhotos(const QString &timeframe, const QString &perpage, const QString &page);
    void threadRecentPhotosOfContacts(const QString &page);

public:

    // ---- Photo details (GRVflickrDetails.cpp) ----
    // What the information panel and the downloads show of one photo. A
    // receiver of the caller's choosing (null: the client's delegate) hears
    // its result on the main thread; the relay carries it as element 2.

    // The photo's tags in their raw forms ("flickrInfoForPhoto", [photo]); no
    // service call. A tag the raw-tag dictionary does not know stays as it is.
    void flickrInfoForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, GRVflickrDelegate *delegate = nullptr);
    // The photo's EXIF data ("flickrRetrieveEXIFInformationForPhoto",
    // [tag space to {label: value}, photo]); kept for two weeks. A photo
    // whose owner hides it gives {"sonOfAMother": "sonOfAMother"}.
    void flickrRetrieveEXIFInformationForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo);
    // The photo's comments, stored in the record ("flickrCommentsForPhoto",
    // [photo]), or by identifier ("flickrCommentsForPhotoWithID", the
    // GRVflickrComment records). Kept for three hours; a service error is
    // reported under "flickrCommentsForPhotoWithID" and gives no comments.
    void flickrCommentsForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo);
    void flickrCommentsForPhotoWithID(const QString &photoID);
    // The photo's picture sizes, given to the record ("flickrImageURLsForPhoto",
    // [photo]). When they cannot be read the record keeps the sizes it had and
    // is still reported. The form with a receiver asks only when the record
    // knows no "Original" size.
    void flickrImageURLsForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo);
    void flickrImageURLsForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, GRVflickrDelegate *delegate);
    // Comment records load their author's icon themselves: this does nothing.
    void loadBuddyIconForComment(const std::shared_ptr<GRVflickrComment> &comment);

    // Synchronous forms, for worker threads: the comments of a photo (empty on
    // failure), and its sizes (nothing when none could be read). The sizes
    // cache keeps the reply's size lines as text; they are parsed on each use.
    QVariantList commentsForPhotoWithID(const QString &photoID);
    std::optional<QList<GRVSizeEntry>> imageURLSForPhotoID(const QString &photoID);

    // Parsers of the three replies.
    static QVariantMap parsedExifInformation(const QString &text);
    QVariantList parsedComments(const QString &text, const QString &photoID) const;
    static QList<GRVSizeEntry> parsedSizeLines(const QString &text);
    // The size lines of a sizes reply: every line holding "source=\"", joined
    // by line feeds.
    static QString sizeLinesOfReply(const QString &reply);

private:
    void threadInfoForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, const GRVflickrDelegateRef &receiver);
    void retrieveEXIFInformationForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo);
    void threadCommentsForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo);
    void threadCommentsForPhotoWithID(const QString &photoID);
    void threadImageURLSForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo);
    void threadImageURLsForPhotoWithDelegate(const std::shared_ptr<GRVflickrPhoto> &photo,
                                             const GRVflickrDelegateRef &receiver);
    GRVflickrDelegateRef chosenReceiver(GRVflickrDelegate *delegate) const;

public:

    // ---- Comment, note and tag edits (GRVflickrEdits.cpp) ----
    // Each makes one POST to the service and reports true (the comment
    // addition: [comment text, true]) under its result name, or the service's
    // message; no reply gives "Unknown Error". Texts go to the service as
    // typed. A comment added is also written into the photo's kept comments
    // reply, so the next comments read shows it without asking the service.

    void flickrAddComment(const QString &commentText, const std::shared_ptr<GRVflickrPhoto> &photo); // "flickrAddComment"
    void flickrEditComment(const std::shared_ptr<GRVflickrComment> &comment, const QString &newText); // "flickrEditComment"
    void flickrDeleteComment(const std::shared_ptr<GRVflickrComment> &comment); // "flickrDeleteComment"
    void flickrAddTags(const QString &tags, const std::shared_ptr<GRVflickrPhoto> &photo); // "flickrAddTags"
    void flickrSetTags(const QString &tags, const std::shared_ptr<GRVflickrPhoto> &photo); // "flickrSetTags"
    void flickrAddNoteForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, double x, double y, double width,
                               double height, const QString &text); // "flickrAddNote"
    void flickrEditNote(const std::shared_ptr<GRVflickrPhotoNote> &note, double x, double y, double width,
                        double height, const QString &text); // "flickrEditNote"
    void flickrDeleteNote(const std::shared_ptr<GRVflickrPhotoNote> &note); // "flickrDeleteNote"

    // The kept comments reply of a photo with a new comment element added
    // (the text escaped as the service escapes it); null when the reply's
    // closing "</comments>" line cannot be found.
    static QString commentsReplyAddingComment(const std::optional<QString> &reply, const QString &photoID,
                                              const QString &commentLine);

private:
    void threadSingleEdit(const QString &method, const GRVParameters &parameters, const QString &resultName);
    void threadAddCommentToPhoto(const QString &commentText, const QString &photoID, const QString &ownerID);

public:

    // ---- Photo metadata editing (GRVflickrMetadata.cpp) ----

    // Edits an own photo's title, description, tags (comma-separated), the
    // three visibility flags ("1" or "0") and the licence, sending only the
    // calls whose values changed. Only the changes the service accepted (or
    // that needed no call) reach the record and the kept replies; a change of
    // visibility takes over the new secrets the service gives. The receiver
    // (null: the client's delegate) hears flickrEditedPhoto when every call
    // succeeded; otherwise the client's delegate hears the last failing call's
    // message (or "noresponse") under "flickrEditPhoto".
    void flickrEditPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, const QString &title,
                         const QString &description, const QString &tags, const QString &isPublic,
                         const QString &isFamily, const QString &isFriend, qint64 license,
                         GRVflickrDelegate *delegate = nullptr);

private:
    struct EditPhotoArgs;
    void threadEditPhoto(const EditPhotoArgs &args);
    void sendEditedPhoto(const QVariantList &args);

public:

    // ---- Deletion, favourites, a photo's place, licence and dates
    // (GRVflickrDeletions.cpp, GRVflickrFavorites.cpp, GRVflickrLocation.cpp) ----
    // The batch edits make one POST per photo, in order, on one worker. A
    // photo whose call got no reply counts as failed ("noresponse") and
    // changes no cache. Failures are summed up in one text from the
    // operation's localized formats, reported under its result name.

    // Deletes the signed-in user's photos ("flickr.photos.delete"). A deleted
    // photo (or one the service does not find as the user's: "not found (not
    // your photo)", which still counts as failed) leaves every cached set,
    // pool, favourites and own-photo search page, each list patched whole.
    // Reports "flickrDeletePhotos" with ("", the page of the last own search
    // the photo was on, parsed as a photo list), then the summary
    // ("DeletePhotoErr..."), then saves the settings on the main thread.
    void flickrDeletePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    // Adds photos to the user's favourites ("flickr.favorites.add"). One's own
    // photo fails as "Photo is owned by you" without a call; one added
    // before, or on a cached page of the user's favourites, is passed over.
    // An accepted photo is put first on the cached favourites pages and
    // remembered ("cachedAddedFavs", the last 100). Reports the summary
    // ("AddToFavErr..."), then "flickrAddPhotosToFavorites" with an empty list.
    void flickrAddPhotosToFavorites(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    // Removes photos from the user's favourites ("flickr.favorites.remove"):
    // a removed photo (or one "not in favorites") leaves the cached pages of
    // the user's own favourites and is forgotten as added. Reports
    // "flickrRemovePhotosFromFavorites" with ("", the patched page it was on),
    // then the summary ("RemoveFavErr..."), then saves the settings.
    void flickrRemovePhotosFromFavorites(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);

    // The setters report nothing. The location ("flickr.photos.geo.setLocation")
    // is shown by the record at once; when the service accepts it the photo's
    // element is rewritten in every cached reply, otherwise (a refusal, no
    // reply) the record gets its old place back. An empty latitude or
    // longitude only changes the record. Null texts are taken as empty.
    void flickrSetLatitude(const QString &latitude, const QString &longitude,
                           const std::shared_ptr<GRVflickrPhoto> &photo);
    // "flickr.photos.licenses.setLicense" with "license_id" as decimal text.
    void flickrSetLicense(int license, const std::shared_ptr<GRVflickrPhoto> &photo);
    // "flickr.photos.setDates" with the non-empty of "date_taken" ("yyyy-MM-dd
    // HH:mm:ss") and "date_posted" (seconds since 1970); no call when both are
    // empty, nothing at all for a null photo.
    void flickrSetDateTaken(const QString &dateTaken, const QString &datePosted,
                            const std::shared_ptr<GRVflickrPhoto> &photo);
    // The calls behind the setters, made on the caller's thread (a worker's)
    // for one who tells the user what failed: the service's message (as
    // errorText gives it), nothing when the change was taken. The record and
    // the cached replies are left alone. No call, and nothing, for no date.
    std::optional<QString> setLicenseOfPhoto(const QString &photoID, int license);
    std::optional<QString> setLocationOfPhoto(const QString &photoID, const QString &latitude,
                                              const QString &longitude);
    std::optional<QString> setDatesOfPhoto(const QString &photoID, const QString &dateTaken,
                                           const QString &datePosted);

    // The element with the value of every `name="` attribute replaced, whatever
    // it held before (empty included).
    static QString elementWithAttributeValue(const QString &element, QStringView name, const QString &value);

private:
    void threadDeletePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    void threadAddPhotosToFavorites(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    void threadRemovePhotosFromFavorites(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    // The service call of a location the record already shows; `previous` is
    // what the record held before.
    void setLocationForPhoto(const std::pair<QString, QString> &wanted, const std::pair<QString, QString> &previous,
                             const std::shared_ptr<GRVflickrPhoto> &photo);
    // Asks the main thread, without waiting, to save the settings record
    // (after an edit's reports, and after a new sign-in).
    void saveSettingsOnMainThread();
    void writeSettingsRelay(const QVariantList &);
    // A reply fetched, or a kept one changed, under the client lock: the
    // settings are saved on the main thread a moment later, one save for a
    // burst of changes, so that a program killed then starts with them.
    void keptRepliesChangedLocked();
    void saveChangedKeptReplies();

public:

    // ---- Sign-in (GRVflickrSignIn.cpp) ----
    // Every outcome reaches the delegate as flickrDidAuthorize(authorized,
    // null, reason) on the main thread: reason "checkAuthorization" after the
    // check of a stored token, "noresponse" after a failed step, "clickedcancel"
    // after cancelAuthorization, null after a completed sign-in.

    // The address the service sends the browser back to.
    static QString callbackURL(); // "grvflickrauth://"

    // At launch: signed in when an access token was stored (no service call;
    // the user's record is then fetched in the background).
    void authorizeWithRights(const QString &rights);
    // Signs in anew: fetches a request token and opens the service's
    // authorization page in the browser; the sign-in goes on when the
    // callback address arrives through handleGetFlickrOAuthURL.
    void reauthorizeWithRights(const QString &rights);
    // The callback address ("grvflickrauth://?oauth_token=...&oauth_verifier=..."),
    // as the desktop hands it to the running instance; main thread. Exchanges
    // the pending request token for the access token in the background. A
    // callback for another token than the pending one is refused.
    void handleGetFlickrOAuthURL(const QString &url);
    // Whether the callback address names the request token of the sign-in
    // under way: false while none is, and for any other token.
    bool isCallbackOfPendingSignIn(const QString &url) const;
    // The user gave up waiting; a later callback still completes the sign-in.
    void cancelAuthorization();
    // Fetches the signed-in user's record from the service (never from the
    // kept replies: it is the check that the stored sign-in still holds) and
    // prunes the restored searches, group and set lists of other users when
    // they are old (worker thread). The outcome reaches the delegate as the
    // result "flickrCheckSignIn" (an empty list) or as its error: the
    // service's message ("Invalid auth token" for a refused token) or
    // "noresponse" when the service could not be reached.
    void retrieveUs();
    // The same check started again (from the main thread).
    void checkSignIn();

private:
    void authorizeWithRightsThread(const QString &rights);
    void reauthorizeWithRightsThread(const QString &rights);
    void exchangeRequestToken(const OAToken &requestToken, const QString &verifier);
    void reportAuthorization(bool authorized, const QVariant &reason);

public:

    // ---- Upload (GRVflickrUpload.cpp) ----
    // Sends one file: queued on the main thread, where it quotes multi-word
    // tags, adds the tags to "allTagsEver" and to the clean-to-raw tag
    // dictionary, empties the own-photos cache, starts a
    // GRVflickrPhotoUploader with the client's consumer and access token and
    // reports "flickrUploadPhoto" ("Upload started", uploader) to the
    // delegate (the client's own when null). The uploader then reports to the
    // same delegate. Null texts are taken as empty. With `source`, the file
    // is read from that open descriptor (a file checked before it is sent),
    // never by `path`, which then only names it (its name and type in the
    // request).
    void flickrUploadPhoto(const QString &path, const QString &title, const QString &description,
                           const QString &tags, const QString &contentType, const QString &hidden,
                           const QString &isPublic, const QString &isFamily, const QString &isFriend,
                           const QString &safetyLevel, GRVflickrDelegate *delegate,
                           std::shared_ptr<const platform::files::UniqueFd> source = nullptr);
    // The tag list handed to the uploader: double quotes removed, split at
    // commas, a tag holding a blank quoted at its first position, joined again.
    static QString uploadTagsText(const QString &tags);
    // Resolves an upload's ticket to its photo in the background, for the
    // account that uploaded it: until then calls naming the ticket are held
    // (see executeMethod). Once known, the record (when given) takes the
    // photo's identifier and its staged picture follows; with `retagTags`
    // not null the photo's tags are then set to them ("flickr.photos.setTags",
    // blank-separated), replacing what the file's own keywords gave. A ticket
    // that does not resolve is logged, and its held calls are not sent.
    void resolveUploadTicket(const QString &ticket, const std::shared_ptr<GRVflickrPhoto> &record,
                             const std::shared_ptr<const Session> &account, const QString &retagTags = QString());
    // The photo of an upload ticket through "flickr.photos.upload.checkTickets"
    // (signed for `account`, else for the current session), asked again while
    // the service still works on it, within the policy's bounds (worker
    // thread); nothing when it is unknown, failed or not done in time.
    std::optional<QString> photoIDForTicket(const QString &ticket, const std::shared_ptr<const Session> &account = nullptr);
    // How often photoIDForTicket asks and the pause between two checks; tests
    // shorten them. Default: every 2 s, 150 times (5 minutes).
    static void setTicketCheckPolicy(int tries, int pauseMs);

private:
    void threadUploadPhotoWithTitle(const QStringList &args, const GRVflickrDelegateRef &delegate,
                                    const std::shared_ptr<const platform::files::UniqueFd> &source);

public:

    // ---- Set, gallery and pool organising (GRVflickrSetEdits.cpp,
    // GRVflickrGalleryEdits.cpp, GRVflickrPoolEdits.cpp) ----
    // Every change goes to the service by POST. The kept set list, set pages,
    // gallery list, gallery contents and pool pages are patched to show what
    // changed, each list read, patched and written back under one hold of the
    // client lock; a kept list that cannot be patched is dropped and read
    // again later.

    // Creates a set holding one photo ("flickrCreatePhotoSetWithTitle"): the
    // receiver (null: the client's delegate) hears [the new GRVflickrPhotoSet]
    // on the main thread, or [a null QVariant] when the reply names no set and
    // the photo has no picture address. Failures (the service's message, or
    // "UnknownErrSetCreate" for a reply without a set) go to the client's
    // delegate; no reply ends without a report. A null photo does nothing.
    void flickrCreatePhotoSetWithTitle(const QString &title, const QString &description,
                                       const std::shared_ptr<GRVflickrPhoto> &primaryPhoto,
                                       GRVflickrDelegate *delegate = nullptr);
    // Creates a gallery from the photos, the first as its primary photo
    // ("flickrCreateGallery"): the service takes at most 18 photos, so the
    // first 18 are sent (the others after "flickr.galleries.create" by one
    // "flickr.galleries.editPhotos") and only those are kept as the gallery's
    // contents. The receiver (null: the client's delegate) hears the signed-in
    // user's galleries, the new one first, on the main thread; a failure
    // (message or "noresponse") goes to the client's delegate. An empty title
    // or photo list does nothing.
    void flickrCreateGalleryWithTitle(const QString &title, const QString &description,
                                      const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                      GRVflickrDelegate *delegate = nullptr);

    // Adds the signed-in user's photos to a set, one POST each
    // ("flickrAddPhotosToSet", an empty list, after one summary of the
    // failures built from the "AddToSetErr…" texts). Another person's photo
    // fails without a call; a photo this client put into the set, or that a
    // kept page of it shows, is passed over. A photo is marked as put into the
    // set only when the service took it; it joins the end of the set's kept
    // pages.
    void flickrAddPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                         const std::shared_ptr<GRVflickrPhotoSet> &set);
    // Removes photos from a set, one POST each ("flickrDeletePhotosFromSet",
    // [empty string, the kept page the last removed photo was on], after the
    // summary of the failures built from the "RemoveFromSetErr…" texts). The
    // set's kept pages close up; the settings are saved.
    void flickrDeletePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                            const std::shared_ptr<GRVflickrPhotoSet> &set);
    // Group pools, one POST per photo: additions ("flickrAddPhotosToGroup", an
    // empty list after the "AddToGroupErr…" summary; the photo comes first on
    // the pool's kept pages, and a photo this client put there or a kept page
    // shows is passed over) and removals ("flickrRemovePhotosFromGroup",
    // [empty string, the group's kept page the last removed photo was on],
    // then the "RemoveGroupErr…" summary; only that group's pages change; the
    // settings are saved).
    void flickrAddPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                         const std::shared_ptr<GRVflickrGroup> &group);
    void flickrRemovePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                            const std::shared_ptr<GRVflickrGroup> &group);
    // A set's title and description ("flickrEditMetaForPhotoSet", an empty
    // list). The kept set list shows them in that set's own element; the
    // client's delegate then hears doneEditingPhotosetMetaData([set, title,
    // description]) to update its record, which this does not change. No reply
    // ends without a report; a refusal is reported.
    void flickrEditMetaForPhotoSet(const std::shared_ptr<GRVflickrPhotoSet> &set, const QString &title,
                                   const QString &description);
    // Makes the photo the set's primary photo; the client's delegate then hears
    // the set list ("flickrRetrievePhotoSetsForUserWithUserID"), showing it.
    // Failures are silent; nothing is sent when it already is the primary photo.
    void flickrSetPrimaryPhoto(const std::shared_ptr<GRVflickrPhoto> &photo,
                               const std::shared_ptr<GRVflickrPhotoSet> &set);
    // Deletes a set ("flickrDeleteSet", [set], to the client's delegate only
    // when the receiver is that delegate); a set the service no longer knows
    // counts as deleted. Other refusals are reported, and no reply as
    // "noresponse" (whether the set went is unknown).
    void flickrDeleteSet(const std::shared_ptr<GRVflickrPhotoSet> &set, GRVflickrDelegate *delegate = nullptr);
    // Puts the set's photos in the given order ("flickrSetPhotoOrderForPhotoset",
    // the empty string). When the kept page holding the first photo already
    // shows this order nothing is sent.
    void flickrSetPhotoOrder(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                             const std::shared_ptr<GRVflickrPhotoSet> &set);

    // Adds other people's photos to a gallery ("flickrAddPhotosToGallery", an
    // empty list); the user's own photos are passed over. A gallery whose
    // contents are kept is read from the service first and given its whole new
    // list in one "flickr.galleries.editPhotos", up to 18 photos (comments are
    // not sent then; a full gallery gives "Failed to add photo"); otherwise
    // each photo goes with its comment (the comment at its index when there
    // are as many comments as photos).
    void flickrAddPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const QStringList &comments,
                         const QString &galleryID);
    // Removes photos from a gallery ("flickrRemovePhotosFromGallery",
    // [empty string, the remaining photo list]). The gallery's photos are read
    // from the service first, so photos added elsewhere stay; a removal that
    // would leave no photo sends nothing and gives "Failed to remove photo".
    void flickrRemovePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const QString &galleryID);
    // Makes the photo the gallery's primary one (its photos read from the
    // service first); the client's delegate then hears the gallery list
    // ("flickrRetrieveGalleriesForUserID"). Failures are silent.
    void flickrSetPrimaryPhoto(const std::shared_ptr<GRVflickrPhoto> &photo,
                               const std::shared_ptr<GRVflickrGallery> &gallery);
    // Puts a gallery's photos in the given order ("flickrSetPhotoOrderForGallery",
    // the empty string); nothing is sent when the kept contents show it already.
    void flickrSetPhotoOrder(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                             const std::shared_ptr<GRVflickrGallery> &gallery);
    // A gallery's title and description ("flickrEditMetaForGallery", the
    // signed-in user's galleries from the kept list, which shows them in that
    // gallery's element). Unchanged texts send nothing.
    void flickrEditMetaForGallery(const std::shared_ptr<GRVflickrGallery> &gallery, const QString &title,
                                  const QString &description);
    // Does nothing: galleries are not deleted from here.
    void flickrDeleteGallery(const std::shared_ptr<GRVflickrGallery> &gallery);
    // Empty the kept gallery lists and gallery contents (their time stamps stay).
    void emptyGalleriesListCache();
    void emptyGalleriesContentsCache();

private:
    void threadCreatePhotoSetWithTitle(const QString &title, const QString &description,
                                       const std::shared_ptr<GRVflickrPhoto> &photo,
                                       const GRVflickrDelegateRef &receiver);
    void threadCreateGallery(const QString &title, const QString &description,
                             const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                             const GRVflickrDelegateRef &receiver);
    void threadEditMetaForPhotoSet(const std::shared_ptr<GRVflickrPhotoSet> &set, const QString &title,
                                   const QString &description);
    void threadSetPrimaryPhotoForPhotoset(const std::shared_ptr<GRVflickrPhoto> &photo,
                                          const std::shared_ptr<GRVflickrPhotoSet> &set);
    void threadDeleteSet(const std::shared_ptr<GRVflickrPhotoSet> &set, const GRVflickrDelegateRef &receiver);
    void threadSetPhotoOrderForSet(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                   const std::shared_ptr<GRVflickrPhotoSet> &set);
    void threadAddPhotosToGallery(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const QStringList &comments,
                                  const QString &galleryID);
    void threadRemovePhotosFromGallery(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const QString &galleryID);
    void threadSetPrimaryPhotoForGallery(const std::shared_ptr<GRVflickrPhoto> &photo,
                                         const std::shared_ptr<GRVflickrGallery> &gallery);
    void threadSetPhotoOrderForGallery(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                       const std::shared_ptr<GRVflickrGallery> &gallery);
    void threadEditMetaForGallery(const std::shared_ptr<GRVflickrGallery> &gallery, const QString &title,
                                  const QString &description);
    // The gallery's photos as the service holds them now, kept as its
    // contents; null when they cannot be read (reported under resultName
    // unless it is empty).
    std::optional<QString> refreshedGalleryContents(const QString &galleryID, const QString &resultName);
    void threadAddPhotosToSet(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                              const std::shared_ptr<GRVflickrPhotoSet> &set);
    void threadDeletePhotosFromSet(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                   const std::shared_ptr<GRVflickrPhotoSet> &set);
    void addPhotosToGroup(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                          const std::shared_ptr<GRVflickrGroup> &group);
    void removePhotosFromGroup(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                               const std::shared_ptr<GRVflickrGroup> &group);
    // The kept page a batch removal reports, parsed: the page of `cache` the
    // last removed photo was on, or the nearest kept one before it.
    QVariantList pageAfterRemovals(GRVCache cache, const QList<GRVRemovedFrom> &removedFrom,
                                   const QString &resultName);
    void sendDoneEditingPhotosetMetaData(const QVariantList &args);

public:
    // Emptying operations (the argument of the original timer-driven forms is
    // not needed here).
    void emptyMostRecentCache();
    void emptyExploreCache();
    void emptyContactsRecentCache();
    void emptyOwnRecentCache();
    void emptyCommentsCache();
    // Every kept list of photos and the photos' comments is asked for again
    // at its next read, so each list shows what the service holds now (a
    // reload of the shown list); one whose fetch fails shows what it kept.
    void askAgainForPhotoLists();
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
    // An error the client's delegate hears (it tells the user) and so does
    // the receiver that asked, when it is another, so that it stops waiting.
    void reportErrorTo(const QVariant &error, const QString &resultName, const GRVflickrDelegateRef &receiver);
    // A list whose fetch failed and that was reported as it was kept: the
    // failure, told after that list under its result name followed by
    // "ShownAsKept".
    void reportShownAsKept(const GRVResponseCheck &check, const std::optional<QString> &reply,
                           const QString &resultName);

    using Relay = void (GRVflickr::*)(const QVariantList &);
    // Queues a relay for the main thread without waiting; dropped when the
    // client is gone by then, and, queued by a worker, when the account
    // changed after its operation was asked for.
    void performOnMainThread(Relay relay, QVariantList args);

    // Starts an operation's body on a worker of this client; false once the
    // client is going away. The operation belongs to the account generation
    // current when it is asked for (a worker's own when a worker asks): once
    // another begins (a sign-out, a sign-in after it, a switch, the caches
    // emptied for another account) what it stores and reports is dropped. A
    // worker that changes the account itself goes on in the generation it
    // began.
    bool detachNewThread(std::function<void()> body);
    // Waits until none of this client's workers runs (tests, shutdown).
    bool waitForWorkers(int timeoutMs);

private:
    GRVflickr(const QString &apiKey, const QString &sharedSecret, GRVflickrDelegate *delegate);
    void restoreSettings(bool loadCache);
    void rollOverMovieCounter();
    void updateSession(const std::function<void(Session &)> &change);
    // executeMethod signed for `account`, or for the current session when null.
    std::optional<QString> executeMethodFor(const Session *account, const QString &method,
                                            const GRVParameters &parameters, Form form);
    // Puts the session in place (client lock held); a new account generation
    // begins when its user differs from the last one's (a sign-out, a
    // sign-in after it, a switch).
    void replaceSessionLocked(std::shared_ptr<const Session> next);
    // The calling thread runs an operation of this client asked for under an
    // earlier account generation (client lock held).
    bool isOperationOfEarlierAccountLocked() const;
    quint64 accountGeneration() const;
    // The generation an operation asked for now belongs to.
    quint64 generationOfNewOperation() const;

    const QString m_apiKey;
    const QString m_sharedSecret;
    const OAConsumer m_consumer;
    const std::shared_ptr<const OASignatureProviding> m_sigProv;
    const GRVflickrDelegateRef m_delegate;

    // The client lock: the sign-in state and the reply caches.
    mutable std::mutex m_lock;
    std::shared_ptr<const Session> m_session;
    OAToken m_requestToken; // the sign-in under way: the request token awaiting its callback
    bool m_didUnauthorize = false;
    QString m_cachesUser; // whose lists the reply caches hold: the last signed-in user
    GRVReplyCaches m_caches;
    std::atomic<int> m_requestTimeoutMs{60000};
    std::atomic<int> m_requestDeadlineMs{kRequestDeadlineMs};
    bool m_closing = false; // main thread: set when destruction starts, relays are dropped from then on
    bool m_keptRepliesSaveDue = false; // under m_lock: a save of changed kept replies is on its way
    const std::unique_ptr<QTimer> m_keptRepliesSaveTimer; // main thread: the wait before that save
    quint64 m_savedCacheChanges = 0;   // under m_lock: the caches' change count the last save wrote

    std::mutex m_lock2; // serializes the older executeMethod(QUrl)
    const std::unique_ptr<UploadTickets> m_uploadTickets; // outlives the workers that wait on it

    // Declared last: destroyed first, so the workers are joined before
    // anything else of the client goes. Relays still queued when the client
    // goes are dropped (the client is Trackable).
    std::unique_ptr<platform::WorkerGroup> m_workers;
};
