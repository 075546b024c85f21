#include "client/GRVflickrPhotoUploader.h"

#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "client/ServiceAddresses.h"
#include "client/metadata/Metadata.h"
#include "oauthcore/OAMutableURLRequest.h"
#include "oauthcore/OAURLAdditions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUploadPhoto = QStringLiteral("flickrUploadPhoto");
const QString kUploadPhotoUpdated = QStringLiteral("flickrUploadPhotoUpdated");
const QString kUploadStarted = QStringLiteral("Upload started");
const QString kUploadCancelled = QStringLiteral("Upload cancelled");
constexpr qint64 kChunk = 65536;

std::atomic<int> gMaxTries{5};
std::atomic<int> gFirstPauseMs{500};
std::atomic<int> gIdleTimeoutMs{30000};

QString nonNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

QString systemError(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

// What one try shares between the main thread and its worker.
struct GRVflickrPhotoUploader::Attempt {
    // Set up on the main thread before the worker starts, read-only afterwards.
    QString source; // the name the file is read by
    QString name;   // the name it is sent as
    std::shared_ptr<const platform::files::UniqueFd> sourceFd; // open while the try runs, when given
    QByteArray head;
    QByteArray closing;
    OAMutableURLRequest request;
    quint64 generation = 0;

    std::atomic<bool> cancelled{false};
    std::atomic<qint64> sent{0};
    std::atomic<bool> progressQueued{false};

    // Written by the worker before its last report, read on the main thread
    // after it (the report is the hand-over).
    enum class Outcome {
        None,
        FileError,
        TransportError, // the body did not wholly leave: nothing can have arrived
        Unanswered,     // the whole body left, and no usable reply came
        Replied,
        Cancelled,
    };
    Outcome outcome = Outcome::None;
    QString errorText;
    bool diskFull = false; // a FileError: the spool's disk was full
    QByteArray reply;
    bool hasKeywords = false;

    Attempt(const QString &url, const OAConsumer &consumer, const OAToken &token)
        : request(url, consumer, token)
    {
    }
};

const QString &GRVflickrPhotoUploader::boundary()
{
    static const QString b = QStringLiteral("---------------------------8f999edae883c6039b244c0d341f45f8");
    return b;
}

std::shared_ptr<GRVflickrPhotoUploader>
GRVflickrPhotoUploader::uploaderWithConsumer(const OAConsumer &consumer, const QString &filePath, const QString &title,
                                             const QString &description, const QString &tags, const QString &type,
                                             const QString &hidden, const QString &isPublic, const QString &isFamily,
                                             const QString &isFriend, const QString &level, const OAToken &authtoken,
                                             GRVflickrDelegate *delegate, std::shared_ptr<const GRVflickr::Session> account,
                                             std::shared_ptr<const platform::files::UniqueFd> source)
{
    static const int registered = [] {
        qRegisterMetaType<std::shared_ptr<GRVflickrPhotoUploader>>();
        return 0;
    }();
    (void)registered;
    std::shared_ptr<GRVflickrPhotoUploader> u(new GRVflickrPhotoUploader());
    u->m_source = std::move(source);
    u->m_filepath = nonNull(filePath);
    u->m_title = nonNull(title);
    u->m_desc = nonNull(description);
    u->m_tags = nonNull(tags);
    u->m_type = nonNull(type);
    u->m_hidden = nonNull(hidden);
    u->m_pub = nonNull(isPublic);
    u->m_fam = nonNull(isFamily);
    u->m_frnd = nonNull(isFriend);
    u->m_lvl = nonNull(level);
    u->m_authToken = authtoken;
    u->m_oaconsumer = consumer;
    if (!account) {
        if (GRVflickr *client = GRVflickr::sharedFlickr())
            account = client->session();
    }
    u->m_account = std::move(account);
    u->m_delegate = delegate;
    u->m_workers = std::make_unique<platform::WorkerGroup>();
    return u;
}

GRVflickrPhotoUploader::~GRVflickrPhotoUploader()
{
    // Main-thread calls run while the worker is waited for: a report of the
    // worker's that arrives meanwhile finds the uploader ended and does nothing.
    m_state = State::Ended;
    if (m_attempt)
        m_attempt->cancelled.store(true);
    m_workers.reset(); // waits for a worker still running
}

void GRVflickrPhotoUploader::setRetryPolicy(int maxTries, int firstPauseMs)
{
    gMaxTries.store(std::max(1, maxTries));
    gFirstPauseMs.store(std::max(0, firstPauseMs));
}

void GRVflickrPhotoUploader::setIdleTimeoutMs(int ms)
{
    gIdleTimeoutMs.store(std::max(1, ms));
}

bool GRVflickrPhotoUploader::isWaitingToRetry() const
{
    return m_state == State::Waiting;
}

bool GRVflickrPhotoUploader::isActive() const
{
    return m_state == State::Sending || m_state == State::Waiting;
}

bool GRVflickrPhotoUploader::pathIsMovie(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QMimeDatabase().mimeTypeForFile(path).name().startsWith(QLatin1String("video/"));
}

QString GRVflickrPhotoUploader::contentTypeForPath(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (ext.contains(QLatin1String("tif")))
        return QStringLiteral("image/tiff");
    if (ext == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    if (ext == QLatin1String("mpg"))
        return QStringLiteral("video/mpeg");
    if (ext == QLatin1String("3gp"))
        return QStringLiteral("video/3gpp");
    if (ext == QLatin1String("mp4"))
        return QStringLiteral("video/mp4");
    if (ext == QLatin1String("avi"))
        return QStringLiteral("video/avi");
    if (ext == QLatin1String("wmv"))
        return QStringLiteral("video/x-ms-wmv");
    if (ext == QLatin1String("mpeg2"))
        return QStringLiteral("video/mpeg2");
    return QStringLiteral("image/jpeg");
}

std::optional<QString> GRVflickrPhotoUploader::ticketFromReply(const QString &reply)
{
    static const QString open = QStringLiteral("<ticketid>");
    static const QString close = QStringLiteral("</ticketid>");
    const qsizetype at = reply.indexOf(open, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + open.size();
    const qsizetype end = reply.indexOf(close, start, Qt::CaseInsensitive);
    if (end < 0)
        return std::nullopt;
    return reply.mid(start, end - start);
}

QString GRVflickrPhotoUploader::escapedFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('"'))
            out += QStringLiteral("%22");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("%0D");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("%0A");
        else
            out += c;
    }
    return out;
}

bool GRVflickrPhotoUploader::fileHasIptcKeywords(const QString &path)
{
    return metadata::hasIptcKeywords(path);
}

void GRVflickrPhotoUploader::countMovieUpload()
{
    auto &defaults = platform::UserDefaults::standard();
    QVariantMap movies = defaults.dictionaryForKey(QStringLiteral("moviesUploaded"));
    if (movies.isEmpty())
        return;
    movies.insert(QStringLiteral("number"), movies.value(QStringLiteral("number")).toInt() + 1);
    movies.insert(QStringLiteral("lastUploadMonth"), platform::clock::now().toLocalTime().date().month());
    defaults.setObject(movies, QStringLiteral("moviesUploaded"));
    defaults.synchronize();
}

// ---- a try ------------------------------------------------------------------

namespace {

// Spools head, file and closing into `spool`, a new empty file of this try's.
// Returns the body's length, or an error text (and `diskFull` set when the
// spool's disk was full).
std::optional<qint64> writeSpool(const QString &source, const QString &spool, const QByteArray &head,
                                 const QByteArray &closing, const std::atomic<bool> &cancelled, QString &error,
                                 bool &diskFull)
{
    const auto spoolError = [&] {
        diskFull = errno == ENOSPC || errno == EDQUOT;
        return systemError(QStringLiteral("cannot write"), spool);
    };
    // Without blocking, whatever the name names now (a FIFO would hold the
    // try before it ever looks at the cancel flag).
    platform::files::OpenedFile opened = platform::files::openRegularFile(
        source, std::numeric_limits<qint64>::max(), platform::files::Links::Follow);
    if (!opened) {
        error = opened.refusal == platform::files::Refusal::NotRegular ? QStringLiteral("%1 is no file").arg(source)
                                                                       : QStringLiteral("cannot read %1").arg(opened.error);
        return std::nullopt;
    }
    const int in = opened.fd.get();
    // The spool is new and empty: it is not truncated, since the file system
    // would then write a truncated file out to disk as soon as it is closed
    // (all of a movie's bytes, for a file removed a moment later). Opened
    // without blocking, so that whatever is under its name is looked at.
    const int out = ::open(QFile::encodeName(spool).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (out < 0) {
        error = spoolError();
        return std::nullopt;
    }
    struct stat spoolInfo {};
    if (::fstat(out, &spoolInfo) != 0 || !S_ISREG(spoolInfo.st_mode) || spoolInfo.st_size != 0) {
        error = QStringLiteral("cannot write %1: it is not the new empty file made for it").arg(spool);
        ::close(out);
        return std::nullopt;
    }
    qint64 total = 0;
    bool ok = platform::files::writeAll(out, head.constData(), head.size());
    if (!ok)
        error = spoolError();
    total += head.size();
    QByteArray buffer(kChunk, Qt::Uninitialized);
    while (ok) {
        if (cancelled.load()) {
            ok = false;
            error = QStringLiteral("cancelled");
            break;
        }
        const ssize_t n = ::read(in, buffer.data(), size_t(kChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A source that cannot be read to its end is never sent as a whole photo.
            error = systemError(QStringLiteral("cannot read"), source);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!platform::files::writeAll(out, buffer.constData(), n)) {
            error = spoolError();
            ok = false;
            break;
        }
        total += n;
    }
    if (ok && total - head.size() != opened.size) {
        error = QStringLiteral("%1 changed while it was read").arg(source);
        ok = false;
    }
    if (ok) {
        ok = platform::files::writeAll(out, closing.constData(), closing.size());
        total += closing.size();
        if (!ok)
            error = spoolError();
    }
    if (::close(out) != 0 && ok) {
        error = spoolError();
        ok = false;
    }
    if (!ok)
        return std::nullopt;
    return total;
}

} // namespace

void GRVflickrPhotoUploader::upload()
{
    if (m_state == State::Sending || m_state == State::Ended)
        return;
    m_self = shared_from_this();
    m_state = State::Sending;
    ++m_tries;
    m_completeLength = 0;
    m_bytesSent = 0;
    m_incrementalLength = 0;

    QString tagsValue = m_tags;
    tagsValue.replace(QLatin1Char(','), QLatin1Char(' '));
    tagsValue += QLatin1Char(' ');

    const QList<std::pair<QString, QString>> fields{
        {QStringLiteral("title"), m_title},          {QStringLiteral("description"), m_desc},
        {QStringLiteral("tags"), tagsValue},         {QStringLiteral("is_public"), m_pub},
        {QStringLiteral("is_family"), m_fam},        {QStringLiteral("is_friend"), m_frnd},
        {QStringLiteral("safety_level"), m_lvl},     {QStringLiteral("content_type"), m_type},
        {QStringLiteral("hidden"), m_hidden},        {QStringLiteral("async"), QStringLiteral("1")},
    };

    // A text holding the boundary would end its part early and split the body.
    const QString fileName = escapedFileName(QFileInfo(m_filepath).fileName());
    for (const auto &[name, value] : fields) {
        if (value.contains(boundary())) {
            platform::log(QStringLiteral("upload refused: the field %1 holds the form's boundary").arg(name));
            reportError(QStringLiteral("The upload's %1 holds the form's boundary").arg(name));
            end();
            return;
        }
    }
    if (fileName.contains(boundary())) {
        reportError(QStringLiteral("The upload's file name holds the form's boundary"));
        end();
        return;
    }

    QString head;
    for (const auto &[name, value] : fields)
        head += QStringLiteral("--%1\r\nContent-Disposition: form-data; name=\"%2\"\r\n\r\n%3\r\n")
                    .arg(boundary(), name, value);
    head += QStringLiteral("--%1\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"%2\"\r\nContent-Type:%3\r\n\r\n")
                .arg(boundary(), fileName, contentTypeForPath(m_filepath));

    auto attempt = std::make_shared<Attempt>(service::uploadURL(), m_oaconsumer, m_authToken);
    attempt->sourceFd = m_source;
    // A file given open is read through its descriptor: what was checked is what goes.
    attempt->source = m_source ? platform::files::nameOfOpenedFile(m_source->get()) : m_filepath;
    attempt->name = m_filepath;
    attempt->head = head.toUtf8();
    attempt->closing = QStringLiteral("\r\n--%1--").arg(boundary()).toUtf8();
    attempt->generation = ++m_generation;

    OAMutableURLRequest &request = attempt->request;
    request.method = "POST";
    request.timeoutMs = gIdleTimeoutMs.load();
    // A reply is small: a ticket, or the service's error.
    request.maxBodyBytes = GRVflickr::kMaxReplyBytes;
    QList<OARequestParameter> parameters;
    for (const auto &[name, value] : fields)
        parameters.append(OARequestParameter(name, value));
    setParameters(request, parameters);
    request.prepare();
    request.body.clear();
    request.setHeader("Content-Type", QStringLiteral("multipart/form-data; boundary=%1").arg(boundary()).toUtf8());
    m_attempt = attempt;

    const std::weak_ptr<const void> alive = liveness();
    GRVflickrPhotoUploader *self = this;
    m_workers->start([attempt, alive, self] {
        const quint64 generation = attempt->generation;
        // This try's own spool file: made here, removed by this try alone,
        // whatever the outcome, before the outcome is reported.
        const QString spool = platform::folders::createUploadSpoolFile();
        const auto finish = [&](Attempt::Outcome outcome) {
            if (!spool.isEmpty()) {
                ::unlink(QFile::encodeName(spool).constData());
                platform::folders::letGoOfPrivateFile(spool);
            }
            attempt->outcome = outcome;
            platform::runOnMain(alive, [self, attempt, generation] { self->attemptFinished(generation, attempt); });
        };
        if (spool.isEmpty()) {
            attempt->errorText = QStringLiteral("cannot write the upload's spool file in %1").arg(platform::folders::downloads());
            finish(Attempt::Outcome::FileError);
            return;
        }

        QString error;
        bool diskFull = false;
        const auto length =
            writeSpool(attempt->source, spool, attempt->head, attempt->closing, attempt->cancelled, error, diskFull);
        if (!length) {
            attempt->errorText = error;
            attempt->diskFull = diskFull;
            finish(attempt->cancelled.load() ? Attempt::Outcome::Cancelled : Attempt::Outcome::FileError);
            return;
        }

        platform::net::HttpRequest request = attempt->request;
        request.bodyFile = spool;
        request.setHeader("Content-Length", QByteArray::number(*length));
        platform::runOnMain(alive, [self, generation, total = quint64(*length)] { self->attemptStarted(generation, total); });

        const auto progress = [&](qint64, qint64, qint64 upDone, qint64) {
            if (upDone > attempt->sent.load()) {
                attempt->sent.store(upDone);
                // One report on its way at a time: the main thread reads the latest count.
                if (!attempt->progressQueued.exchange(true))
                    platform::runOnMain(alive, [self, generation] { self->attemptProgress(generation); });
            }
            return true;
        };
        const platform::net::HttpResponse response = platform::net::send(request, &attempt->cancelled, progress);
        if (attempt->cancelled.load()) {
            finish(Attempt::Outcome::Cancelled);
            return;
        }
        if (response.error == platform::net::HttpResponse::Error::File) {
            attempt->errorText = response.errorText;
            finish(Attempt::Outcome::FileError);
            return;
        }
        if (!response.ok()) {
            attempt->errorText = response.errorText;
            // Once the whole body has left, the service may hold the photo
            // whatever became of its reply (a reply past the ceiling is one).
            const bool bodyLeft = attempt->sent.load() >= *length
                                  || response.error == platform::net::HttpResponse::Error::TooLarge;
            finish(bodyLeft ? Attempt::Outcome::Unanswered : Attempt::Outcome::TransportError);
            return;
        }
        attempt->reply = response.body;
        attempt->hasKeywords = fileHasIptcKeywords(attempt->source);
        // The picture the upload list shows for the new photo until the
        // service's own is there, under the identifier its record gets.
        if (const auto text = platform::decodeUtf8Strict(response.body);
            text && !GRVflickr::responseContainsError(text).isError) {
            if (const auto ticket = ticketFromReply(*text); ticket && !ticket->isEmpty())
                GRVflickrPhoto::stageJustUploadedMedium(*ticket, attempt->source, attempt->name);
        }
        finish(Attempt::Outcome::Replied);
    });
}

void GRVflickrPhotoUploader::attemptStarted(quint64 generation, quint64 completeLength)
{
    if (m_state != State::Sending || generation != m_generation)
        return;
    m_completeLength = completeLength;
    reportResult(kUploadPhoto, {QVariant::fromValue(shared_from_this()), kUploadStarted});
}

void GRVflickrPhotoUploader::attemptProgress(quint64 generation)
{
    if (m_state != State::Sending || generation != m_generation || !m_attempt)
        return;
    m_attempt->progressQueued.store(false);
    const quint64 sent = quint64(m_attempt->sent.load());
    if (sent <= m_incrementalLength)
        return;
    m_incrementalLength = sent;
    if (m_incrementalLength > m_bytesSent) {
        m_bytesSent = m_incrementalLength;
        reportResult(kUploadPhotoUpdated, {QVariant::fromValue(m_bytesSent), QVariant::fromValue(m_completeLength)});
    }
}

void GRVflickrPhotoUploader::attemptFinished(quint64 generation, const std::shared_ptr<Attempt> &attempt)
{
    if (m_state != State::Sending || generation != m_generation)
        return;
    m_attempt.reset();
    switch (attempt->outcome) {
    case Attempt::Outcome::Replied:
        finishWithReply(attempt->reply, attempt->hasKeywords);
        return;
    case Attempt::Outcome::TransportError:
        platform::log(QStringLiteral("upload of %1 failed after %2 of %3 bytes: %4")
                          .arg(QFileInfo(m_filepath).fileName())
                          .arg(attempt->sent.load())
                          .arg(m_completeLength)
                          .arg(attempt->errorText));
        retryOrGiveUp();
        return;
    case Attempt::Outcome::Unanswered:
        // Sending it again could store a second copy: the user decides.
        platform::log(QStringLiteral("upload of %1: the whole photo was sent but no usable reply came (%2); the photo "
                                     "may have arrived, so it is not sent again")
                          .arg(QFileInfo(m_filepath).fileName(), attempt->errorText));
        reportError(QStringLiteral("noresponse"));
        end();
        return;
    case Attempt::Outcome::FileError:
        // What failed is this machine's, not the service's: told in its words.
        platform::log(QStringLiteral("upload of %1 not sent: %2").arg(QFileInfo(m_filepath).fileName(), attempt->errorText));
        reportError(QVariant::fromValue(GRVUploadLocalFailure{
            attempt->diskFull ? platform::localized("UploadErrDiskFull", {QDir::toNativeSeparators(platform::folders::downloads())})
                              : platform::localized("UploadErrLocalMsg", {attempt->errorText})}));
        end();
        return;
    case Attempt::Outcome::Cancelled:
    case Attempt::Outcome::None:
        end();
        return;
    }
}

void GRVflickrPhotoUploader::retryOrGiveUp()
{
    if (m_tries >= gMaxTries.load()) {
        reportError(QStringLiteral("noresponse"));
        end();
        return;
    }
    m_state = State::Waiting;
    const int pause = gFirstPauseMs.load() << std::min(m_tries - 1, 16);
    if (!m_retryTimer) {
        m_retryTimer = std::make_unique<QTimer>();
        m_retryTimer->setSingleShot(true);
        QObject::connect(m_retryTimer.get(), &QTimer::timeout, [this] {
            if (m_state == State::Waiting)
                upload();
        });
    }
    m_retryTimer->start(pause);
}

void GRVflickrPhotoUploader::finishWithReply(const QByteArray &bytes, bool hasKeywords)
{
    const std::optional<QString> reply = platform::decodeUtf8Strict(bytes);
    const GRVResponseCheck check = GRVflickr::responseContainsError(reply);
    if (check.isError) {
        reportError(check.errorText(reply.value_or(QString())));
        end();
        return;
    }
    GRVflickr *client = GRVflickr::sharedFlickr();
    // The account that started the upload, even after a sign-out or a switch.
    const auto &session = m_account;
    // An account not known to be pro counts its movies.
    if (!(session && session->me && session->me->isPro()) && pathIsMovie(m_filepath))
        countMovieUpload();

    const std::optional<QString> ticket = ticketFromReply(*reply);
    if (!ticket || ticket->isEmpty()) {
        platform::log(QStringLiteral("upload of %1: the reply holds no ticket").arg(QFileInfo(m_filepath).fileName()));
        reportError(QStringLiteral("noresponse"));
        end();
        return;
    }
    m_ticket = *ticket;
    const auto photo = GRVflickrPhoto::photoWithID(*ticket, session ? session->username : QString(), QString(""),
                                                   QString(""), QString(""), m_title, QUrl(), m_pub.toInt() != 0,
                                                   m_frnd.toInt() != 0, m_fam.toInt() != 0);
    photo->setPicDescription(m_desc);
    photo->setOwnerID(session ? session->nsid : QString());
    // As the service stores them: a multi-word tag without its quotes.
    QStringList tags;
    for (QString tag : m_tags.split(QLatin1Char(','))) {
        tag.remove(QLatin1Char('"'));
        if (!tag.isEmpty())
            tags.append(tag);
    }
    photo->setTags(tags);
    if (client) {
        // The ticket becomes the photo's identifier. The service takes a
        // file's own keywords as tags: the user's take their place then.
        QString retag;
        if (hasKeywords) {
            retag = m_tags;
            retag.replace(QLatin1Char(','), QLatin1Char(' '));
        }
        client->resolveUploadTicket(*ticket, photo, session, retag);
    }
    reportResult(kUploadPhoto, {QVariant::fromValue(photo)});
    end();
}

void GRVflickrPhotoUploader::cancel()
{
    if (m_state == State::Ended)
        return;
    if (m_retryTimer)
        m_retryTimer->stop();
    if (m_attempt)
        m_attempt->cancelled.store(true);
    m_attempt.reset();
    reportResult(kUploadPhoto, {kUploadCancelled});
    end();
}

void GRVflickrPhotoUploader::reportResult(const QString &method, const QVariantList &result)
{
    if (GRVflickrDelegate *receiver = m_delegate.get())
        receiver->flickrMethodReturnedResults(method, result);
}

void GRVflickrPhotoUploader::reportError(const QVariant &error)
{
    if (GRVflickrDelegate *receiver = m_delegate.get())
        receiver->flickrEncounteredErrorWithMethod(error, kUploadPhoto);
}

void GRVflickrPhotoUploader::end()
{
    m_state = State::Ended;
    if (m_retryTimer)
        m_retryTimer->stop();
    // The own reference goes once the current call has returned (this may be
    // the last one, and the call may run inside the retry timer's signal).
    if (m_self)
        platform::runOnMain([self = std::move(m_self)] {});
}
