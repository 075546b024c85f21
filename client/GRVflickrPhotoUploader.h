#pragma once
// One signed multipart upload of one local file (a photo or a movie) to the
// service's upload endpoint.
//
// The uploader is made, started, cancelled and destroyed on the main thread,
// and reports there, to its delegate, through flickrMethodReturnedResults and
// flickrEncounteredErrorWithMethod under "flickrUploadPhoto":
//   each start of a try       (uploader, "Upload started")
//   the sent bytes grow       "flickrUploadPhotoUpdated": (bytes sent, body bytes), quint64 each
//   a ticket arrived          (photo record; its identifier is the ticket until the
//                             service names the photo, then the photo's)
//   cancelled                 ("Upload cancelled")
//   failed                    an error: the service's message, "noresponse" after the
//                             last try, for a reply without a ticket or when the whole
//                             body left and no usable reply came, or, when what went
//                             wrong was this machine's (the file, the spool file, a
//                             full disk), a GRVUploadLocalFailure
// Each try writes the whole request body into a spool file of its own
// ("ul-<random>.upload" in the private downloads folder, mode 0600) and sends
// it, on a worker, so a large file never stalls the window; the try removes
// its file when it ends, and touches no other. A try whose body did not wholly
// leave is repeated after a growing pause, a bounded number of times; once the
// whole body has left, the service may have taken the photo, so a lost or
// unusable reply is never answered by sending it again. Every ticket is
// resolved for the account the upload belongs to (GRVflickr::resolveUploadTicket).
// The uploader keeps itself alive until it has finished or was cancelled; a
// holder that needs it longer keeps its own reference.
#include "client/GRVflickr.h"
#include "oauthcore/OAConsumer.h"
#include "oauthcore/OAToken.h"
#include "platform/foundation/Trackable.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class QTimer;

// A failed upload's error when what failed is on this machine (its file could
// not be read, its spool file not written, the disk holding it full), never
// the service's answer: `message` says so in words the user can act on.
struct GRVUploadLocalFailure {
    QString message;
};
Q_DECLARE_METATYPE(GRVUploadLocalFailure)

namespace platform {
class WorkerGroup;
}

class GRVflickrPhotoUploader : public std::enable_shared_from_this<GRVflickrPhotoUploader>,
                               private platform::Trackable {
public:
    // The form's boundary, the same for every upload.
    static const QString &boundary();

    // Every text is given as a string; null texts are taken as empty. The
    // delegate is not owned. `account` is the session the upload belongs to
    // (its record's owner, its ticket check and re-tag); null: the shared
    // client's session now. `source`: the file is read from that open
    // descriptor, kept while the uploader lives, and `filePath` only names
    // it; without one the file is opened by `filePath` for each try (without
    // blocking: it must be a regular file).
    static std::shared_ptr<GRVflickrPhotoUploader>
    uploaderWithConsumer(const OAConsumer &consumer, const QString &filePath, const QString &title,
                         const QString &description, const QString &tags, const QString &type, const QString &hidden,
                         const QString &isPublic, const QString &isFamily, const QString &isFriend,
                         const QString &level, const OAToken &authtoken, GRVflickrDelegate *delegate,
                         std::shared_ptr<const GRVflickr::Session> account = nullptr,
                         std::shared_ptr<const platform::files::UniqueFd> source = nullptr);
    ~GRVflickrPhotoUploader();
    GRVflickrPhotoUploader(const GRVflickrPhotoUploader &) = delete;
    GRVflickrPhotoUploader &operator=(const GRVflickrPhotoUploader &) = delete;

    // Starts a try: spools the body and sends it on a worker. A call while a
    // try runs, or after the uploader ended, does nothing.
    void upload();
    // Stops the transfer or withdraws a waiting retry and reports "Upload
    // cancelled", once (the running try removes its spool file). Nothing is
    // sent afterwards.
    void cancel();

    // True while a try runs or a retry waits.
    bool isActive() const;
    // True while a retry waits for its pause to end.
    bool isWaitingToRetry() const;

    QString filepath() const { return m_filepath; }
    QString title() const { return m_title; }
    QString tags() const { return m_tags; }
    quint64 completeLength() const { return m_completeLength; }
    quint64 bytesSent() const { return m_bytesSent; }
    // The service's ticket once the upload ended with one (the photo record
    // reported then carries it as its identifier only until the ticket is
    // resolved, which may come first).
    QString ticket() const { return m_ticket; }

    // Whether the file is a movie, by its MIME type (video/*); false for an
    // empty path.
    static bool pathIsMovie(const QString &path);
    // The content type of the file part, by the lower-cased extension.
    static QString contentTypeForPath(const QString &path);
    // The ticket of an upload reply, between "<ticketid>" and "</ticketid>"
    // (either case); nothing when a marker is missing.
    static std::optional<QString> ticketFromReply(const QString &reply);
    // A file name as a form submission writes it into its part header: '"',
    // CR and LF as %22, %0D and %0A.
    static QString escapedFileName(const QString &name);
    // Whether a file's IPTC metadata holds keywords (read with exiv2).
    static bool fileHasIptcKeywords(const QString &path);
    // Counts a movie upload in the user default "moviesUploaded" (only when
    // it already has entries): "number" up by one, "lastUploadMonth" the
    // current month.
    static void countMovieUpload();

    // Tries at most maxTries times; the pause before try n+1 is firstPauseMs
    // doubled n-1 times. Tests shorten it; the default is 5 tries from 0.5 s.
    static void setRetryPolicy(int maxTries, int firstPauseMs);
    // The idle bound of a try: it ends when no byte moved for this long
    // (30 s unless changed; tests shorten it).
    static void setIdleTimeoutMs(int ms);

private:
    struct Attempt;
    GRVflickrPhotoUploader() = default;

    void attemptStarted(quint64 generation, quint64 completeLength);
    void attemptProgress(quint64 generation);
    void attemptFinished(quint64 generation, const std::shared_ptr<Attempt> &attempt);
    void finishWithReply(const QByteArray &reply, bool hasKeywords);
    void retryOrGiveUp();
    void reportResult(const QString &method, const QVariantList &result);
    void reportError(const QVariant &error);
    void end();

    std::shared_ptr<const platform::files::UniqueFd> m_source;
    QString m_filepath, m_title, m_desc, m_tags, m_type, m_hidden, m_pub, m_fam, m_frnd, m_lvl;
    OAToken m_authToken;
    OAConsumer m_oaconsumer;
    std::shared_ptr<const GRVflickr::Session> m_account;
    QString m_ticket;
    quint64 m_completeLength = 0;
    quint64 m_bytesSent = 0;
    quint64 m_incrementalLength = 0;
    platform::WeakRef<GRVflickrDelegate> m_delegate;

    enum class State { Created, Sending, Waiting, Ended };
    State m_state = State::Created;
    int m_tries = 0;
    quint64 m_generation = 0;
    std::shared_ptr<Attempt> m_attempt;
    std::unique_ptr<QTimer> m_retryTimer;
    std::shared_ptr<GRVflickrPhotoUploader> m_self; // held while running
    std::unique_ptr<platform::WorkerGroup> m_workers; // last: joined first
};

Q_DECLARE_METATYPE(std::shared_ptr<GRVflickrPhotoUploader>)
