#include "upload/UploadRun.h"

#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoUploader.h"
#include "client/GRVflickrUpload.h"
#include "client/GRVflickrUser.h"
#include "client/HTMLEntities.h"
#include "client/UploadFileKinds.h"
#include "client/metadata/Metadata.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/Sheets.h"
#include "upload/OwnFiles.h"
#include "upload/QueuedFileCheck.h"
#include "upload/UploadDelegate.h"
#include "upload/UploadImagesViewController.h"
#include "upload/UploadStatusController.h"
#include "upload/UploadStatusView.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QMimeDatabase>
#include <QTimer>
#include <QXmlStreamReader>
#include <algorithm>
#include <chrono>
#include <thread>

namespace upload {

namespace {

std::atomic<int> gTicketDelayMs{5000};
std::atomic<int> gTicketPauseMs{2000};
std::atomic<int> gTicketLimitMs{5 * 60 * 1000};
// The tickets asked about in one call.
constexpr qsizetype kTicketsPerCheck = 100;

// The files a run holds open at once: the one being sent and those next in
// turn. Every other checked file is closed until its turn comes near.
constexpr qsizetype kFilesHeld = 4;

// The largest file a run may open again: the checks bound what it sends.
qint64 largestQueuedFile()
{
    return std::max(uploadfiles::stillByteLimit(), uploadfiles::movieByteLimit());
}

// What a worker needs of one record to stage its file.
struct StageJob {
    qsizetype position = 0;
    QString path;
    // What a resized copy carries: the record's properties, or those of
    // the file it has still to read (read here, off the main thread).
    QVariantMap properties;
    bool unread = false;
    // The file as it was queued (or last edited on the page); not known for
    // a record of an older list.
    platform::files::FileIdentity queued;
};

struct StageResult {
    // What is sent: the queued file as it was checked, or the copy made from it.
    std::shared_ptr<platform::files::UniqueFd> source;
    QString name;        // what it is sent as (its type by its extension)
    bool linked = false; // the queued file itself, not a copy
    bool movie = false;
    QueuedFileState state = QueuedFileState::Fine;
    const char *failure = nullptr; // the localized key of why nothing was staged
    platform::files::FileIdentity queued; // of the queued file, as checked
};

// What the service will tell of the photo it makes of a staged file: the
// file's format and pixel size (its orientation not applied) and the date
// taken of its EXIF. Nothing for a movie or a file that does not read.
GRVUploadImage::SentOriginal originalOf(const QString &readable, bool movie)
{
    GRVUploadImage::SentOriginal original;
    if (movie)
        return original;
    QImageReader reader(readable);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    const QByteArray format = reader.format().toLower();
    if (!size.isValid() || format.isEmpty())
        return original;
    original.format = format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
    original.size = size;
    const QString taken = metadata::readImageProperties(readable)
                              .value(QStringLiteral("{Exif}"))
                              .toMap()
                              .value(QStringLiteral("DateTimeOriginal"))
                              .toString();
    const QDateTime when = QLocale::c().toDateTime(taken, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (when.isValid())
        original.taken = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return original;
}

constexpr const char *kUnreadable = "UploadNotPreparedUnreadable";
constexpr const char *kUnwritable = "UploadNotPreparedUnwritable";

// The metadata of the source file on its resized copy: the EXIF (dimensions
// updated, orientation kept), IPTC and XMP, and the position of the
// record's properties when it has one.
void copyPropertiesForUpload(const QString &source, const QString &target, QSize size, const QVariantMap &properties)
{
    QString error;
    if (!metadata::copyForResizedUpload(source, target, size, properties, &error))
        platform::log(QStringLiteral("upload: the properties of %1 were not written: %2").arg(source, error));
}

// The queued file, opened once and checked as the start checks it; then
// sent from that descriptor, or, when it is resized, from a copy decoded
// from it. Nothing of it is read again by its name.
StageResult stageForUpload(const QDir &folder, const StageJob &job, bool resize, int limit)
{
    CheckedFile checked = checkQueuedFile(job.path, job.queued);
    if (!checked.isFine())
        return {nullptr, {}, false, false, checked.state, notSentKey(checked.state), {}};
    auto source = std::make_shared<platform::files::UniqueFd>(std::move(checked.fd));
    const StageResult asItIs{source,  job.path, true, uploadfiles::isMovie(checked.kind), QueuedFileState::Fine,
                             nullptr, checked.identity};
    if (!resize || limit <= 0 || uploadfiles::isMovie(checked.kind))
        return asItIs;
    const QString readable = platform::files::nameOfOpenedFile(source->get());
    QImageReader reader(readable);
    reader.setAutoTransform(false);
    QSize size = reader.size();
    if (!size.isValid()) {
        const QImage whole(readable);
        if (whole.isNull())
            return {nullptr, {}, false, false, QueuedFileState::Damaged, kUnreadable, {}};
        size = whole.size();
    }
    if (size.width() <= limit && size.height() <= limit)
        return asItIs;
    QSize scaled;
    if (size.height() > size.width())
        scaled = QSize(int(qint64(limit) * size.width() / size.height()), limit);
    else if (size.width() > size.height())
        scaled = QSize(limit, int(qint64(limit) * size.height() / size.width()));
    else
        scaled = QSize(limit, limit);
    QImageReader decoder(readable);
    decoder.setAutoTransform(false);
    decoder.setScaledSize(scaled);
    QImage picture = decoder.read();
    if (picture.isNull())
        return {nullptr, {}, false, false, QueuedFileState::Damaged, kUnreadable, {}};
    if (picture.size() != scaled)
        picture = picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString extension = QFileInfo(job.path).suffix().toLower();
    const bool jpeg = extension.contains(QLatin1String("jpeg")) || extension.contains(QLatin1String("jpg"));
    const QString target =
        folder.filePath(QStringLiteral("%1.%2").arg(job.position).arg(jpeg ? QLatin1String("jpeg") : QLatin1String("tiff")));
    QImageWriter writer(target, jpeg ? "jpeg" : "tiff");
    if (jpeg)
        writer.setQuality(100);
    if (!writer.write(picture))
        return {nullptr, {}, false, false, QueuedFileState::Fine, kUnwritable, {}};
    copyPropertiesForUpload(readable, target, scaled,
                            job.unread ? metadata::readImageProperties(readable) : job.properties);
    // The copy is sent from the descriptor it is opened as now.
    platform::files::OpenedFile copy = platform::files::openRegularFile(target, uploadfiles::stillByteLimit());
    if (!copy)
        return {nullptr, {}, false, false, QueuedFileState::Fine, kUnwritable, {}};
    return {std::make_shared<platform::files::UniqueFd>(std::move(copy.fd)), target, false, false, QueuedFileState::Fine,
            nullptr, checked.identity};
}

// The value of an attribute inside one element's text; empty when absent.
QString ticketAttribute(const QString &element, const QString &name)
{
    const QString marker = QLatin1Char(' ') + name + QStringLiteral("=\"");
    const qsizetype at = element.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const qsizetype from = at + marker.size();
    const qsizetype to = element.indexOf(QLatin1Char('"'), from);
    return to < 0 ? QString() : element.mid(from, to - from);
}

enum class TicketState { Pending, Done, Failed };

// One ticket's state in a check's reply: its element from `<ticket id="T" `
// up to and including the next "/>".
TicketState readTicket(const QString &reply, const QString &ticket, QString *photoID)
{
    const QString open = QStringLiteral("<ticket id=\"%1\" ").arg(ticket);
    const qsizetype at = reply.indexOf(open, 0, Qt::CaseInsensitive);
    if (at < 0)
        return TicketState::Pending;
    const qsizetype end = reply.indexOf(QStringLiteral("/>"), at);
    const QString element = reply.mid(at, end < 0 ? -1 : end + 2 - at);
    if (element.contains(QStringLiteral("invalid="), Qt::CaseInsensitive))
        return TicketState::Failed;
    const QString complete = ticketAttribute(element, QStringLiteral("complete"));
    if (complete == QLatin1String("2"))
        return TicketState::Failed;
    const QString id = ticketAttribute(element, QStringLiteral("photoid"));
    if (complete == QLatin1String("1") && !id.isEmpty()) {
        *photoID = id;
        return TicketState::Done;
    }
    return TicketState::Pending;
}

// The service's error texts that have a text of ours, in the order they are tried.
const QStringList &knownUploadErrors()
{
    static const QStringList texts{
        QStringLiteral("error retrieving sets or collections"),
        QStringLiteral("Failed to add photo"),
        QStringLiteral("Invalid comment"),
        QStringLiteral("Invalid photo ID"),
        QStringLiteral("Invalid gallery ID"),
        QStringLiteral("Unknown user"),
        QStringLiteral("You don't have permission to view this pool"),
        QStringLiteral("Invalid auth token"),
        QStringLiteral("User cannot add notes"),
        QStringLiteral("Too many tags in ALL query"),
        QStringLiteral("Parameterless searches have been disabled"),
        QStringLiteral("User has not configured default viewing settings for location data"),
        QStringLiteral("Permission denied"),
        QStringLiteral("Sorry, the Flickr API service is not currently available."),
        QStringLiteral("Insufficient permission to remove photo"),
        QStringLiteral("Insufficient permissions to remove photo"),
        QStringLiteral("Photo not in pool"),
        QStringLiteral("Your Photo has already been added to the Pending Queue for this Pool"),
        QStringLiteral("Your Photo has been added to the Pending Queue for this Pool"),
        QStringLiteral("Photo limit reached"),
        QStringLiteral("Photo in maximum number of pools"),
        QStringLiteral("Photo already in pool"),
        QStringLiteral("Group not found"),
        QStringLiteral("Can't create any more sets"),
        QStringLiteral("No title specified"),
        QStringLiteral("Photo already in set"),
        QStringLiteral("Photoset not found"),
        QStringLiteral("User cannot see photo"),
        QStringLiteral("Photo is already in favorites"),
        QStringLiteral("Photo is owned by you"),
        QStringLiteral("Photo not in favorites"),
        QStringLiteral("User exceeded upload limit"),
        QStringLiteral("Filetype was not recognised"),
        QStringLiteral("Filesize was zero"),
        QStringLiteral("General upload failure"),
        QStringLiteral("User cannot edit note"),
        QStringLiteral("User cannot delete note"),
        QStringLiteral("Note not found"),
        QStringLiteral("not your photo"),
        QStringLiteral("Insufficient permissions"),
        QStringLiteral("Missing required arguments"),
        QStringLiteral("Maximum number of tags reached"),
        QStringLiteral("Comment not found"),
        QStringLiteral("User is posting comments too fast"),
        QStringLiteral("Blank comment"),
        QStringLiteral("User not logged in / Insufficient permissions"),
        QStringLiteral("Login failed"),
        QStringLiteral("Login failed / Invalid auth token"),
        QStringLiteral("Invalid signature"),
        QStringLiteral("Missing signature"),
        QStringLiteral("not found (not your photo)"),
        QStringLiteral("User not found"),
        QStringLiteral("Service currently unavailable"),
        QStringLiteral("Invalid API Key"),
        QStringLiteral("Sorry, the Flickr search API is not currently available"),
    };
    return texts;
}

// A service's message as the user reads it: its entities decoded, the texts
// we have words for in ours.
QString inOurWords(const QString &message)
{
    if (message == QLatin1String("noresponse"))
        return platform::localized("noresponse");
    QString text = gtm_stringByUnescapingFromHTML(message);
    for (const QString &known : knownUploadErrors())
        if (text.contains(known, Qt::CaseInsensitive))
            text.replace(known, platform::localized(known), Qt::CaseInsensitive);
    return text;
}

// A record's title and its file's name, as the end-of-run alert names it.
QStringList nameOf(const GRVUploadImage &record)
{
    return {record.title(), QFileInfo(record.filePath()).fileName()};
}

// One call on an uploaded photo: the step's localized key, and the call,
// which gives the service's message when it failed.
struct AfterStep {
    const char *step;
    std::function<std::optional<QString>()> call;
    // Made once the client's own re-tag of the photo has ended, which it would undo.
    bool afterRetag = false;
};

// A call that changes a photo, made on a worker: the service's message when it failed.
std::optional<QString> changePhoto(GRVflickr *client, const QString &method, const GRVParameters &parameters)
{
    const std::optional<QString> reply = client->executeMethod(method, parameters, GRVflickr::Form::Post);
    const GRVResponseCheck check = GRVflickr::responseContainsError(reply);
    if (!check.isError)
        return std::nullopt;
    return check.errorText(reply.value_or(QString()));
}

// The tags as the upload sends them: the page's tokens (joined by ","), each
// a tag of its own; one of several words goes in double quotes, which no tag
// can hold.
QString tagsToSend(const QString &tags)
{
    QStringList out;
    for (QString tag : tags.split(QLatin1Char(','))) {
        tag.remove(QLatin1Char('"'));
        tag = tag.simplified();
        if (tag.isEmpty())
            continue;
        out << (tag.contains(QLatin1Char(' ')) ? QLatin1Char('"') + tag + QLatin1Char('"') : tag);
    }
    return out.join(QLatin1Char(','));
}

bool movieWarningApplies(const QList<UploadRun::Record> &records)
{
    GRVflickr *client = GRVflickr::sharedFlickr();
    const auto user = client ? client->authorizedUser() : nullptr;
    if (user && user->isPro())
        return false;
    const QVariantMap movies = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("moviesUploaded"));
    const QVariant number = movies.value(QStringLiteral("number"));
    const QVariant month = movies.value(QStringLiteral("lastUploadMonth"));
    if (!number.isValid() || !month.isValid() || number.toInt() < 2 || month.toInt() != QDate::currentDate().month())
        return false;
    // Only then the files' types, by their names: no file is opened before
    // the run opens it and checks that it is the file queued.
    const QMimeDatabase mimes;
    return std::any_of(records.cbegin(), records.cend(), [&mimes](const UploadRun::Record &record) {
        return record->isFilePath()
            && uploadfiles::isMovie(uploadfiles::kindOfMimeType(
                mimes.mimeTypeForFile(record->filePath(), QMimeDatabase::MatchExtension)));
    });
}

} // namespace

UploadRun::UploadRun(UploadImagesViewController &page)
    : m_page(page)
    , m_workers(std::make_unique<platform::WorkerGroup>())
{
}

UploadRun::~UploadRun()
{
    // The workers' answers are dropped, queued or late: the wait below runs
    // the calls queued for the main thread, and none may reach a run, or the
    // list that owns it, that is going away.
    m_alive.reset();
    if (m_giveUp)
        m_giveUp->store(true);
    if (m_ourUploader)
        m_ourUploader->cancel();
    m_workers.reset(); // joined before the members they read go
}

void UploadRun::setTicketTiming(int delayMs, int pauseMs, int limitMs)
{
    gTicketDelayMs.store(std::max(0, delayMs));
    gTicketPauseMs.store(std::max(0, pauseMs));
    gTicketLimitMs.store(std::max(0, limitMs));
}

QString UploadRun::stagingFolder()
{
    return QDir(platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath")))
        .filePath(QStringLiteral("uploadTemp"));
}

QStringList UploadRun::uploadedIDs() const
{
    QStringList ids;
    for (const Sent &sent : m_sent)
        if (!sent.photoID.isEmpty())
            ids << sent.photoID;
    return ids;
}

void UploadRun::forgetChecked()
{
    m_sent.removeIf([](const Sent &sent) { return sent.checked; });
}

void UploadRun::setBusy(bool busy)
{
    m_page.setUploadRunActive(busy);
    if (auto *grid = m_page.browserView())
        grid->setAllowsReordering(!busy && m_page.canEdit());
}

bool UploadRun::isOfAnotherAccount(const Record &record)
{
    return UploadImagesViewController::isOfAnotherAccount(*record);
}

void UploadRun::start()
{
    if (m_status || m_askingAboutAccounts)
        return;
    QList<Record> others;
    for (const Record &record : m_page.allImages())
        if (isOfAnotherAccount(record))
            others << record;
    askAboutOtherAccounts(others);
}

void UploadRun::askAboutOtherAccounts(QList<Record> others)
{
    if (others.isEmpty()) {
        startWithTheAccountsSettled();
        return;
    }
    // One question for each other account, naming both.
    const QString account = others.first()->account();
    QList<Record> theirs;
    others.removeIf([&](const Record &record) {
        if (record->account() != account)
            return false;
        theirs << record;
        return true;
    });
    const auto [current, currentName] = UploadImagesViewController::currentAccount();
    // Names of the service's people: one isolated line each.
    const QString theirName = platform::ui::lineOfWords(theirs.first()->accountName().isEmpty() ? account
                                                                                                : theirs.first()->accountName());
    const QString ourName = platform::ui::lineOfWords(currentName.isEmpty() ? current : currentName);
    platform::ui::AlertTexts texts;
    texts.title = platform::localized("UploadOtherAccount", {theirName});
    texts.message = platform::localized("UploadOtherAccountMsg", {QString::number(theirs.size()), theirName, ourName});
    texts.defaultButton = platform::localized("UploadKeepForAccount", {theirName});
    texts.alternateButton = platform::localized("UploadSendToAccount", {ourName});
    texts.otherButton = platform::localized("UploadRemoveOfAccount");
    texts.escapeAnswer = 1; // Escape keeps them, as Return does
    m_askingAboutAccounts = true;
    QPointer<UploadRun> self(this);
    m_lastAlert = platform::ui::beginAlertSheet(
        texts, m_page.view(),
        [self, theirs, others, current = current, currentName = currentName](int code) {
            if (!self)
                return;
            if (code == 0) { // they go to the account signed in
                for (const Record &record : theirs) {
                    record->setAccount(current);
                    record->setAccountName(currentName);
                }
            } else if (code == -1) { // they leave the list, with the files the program made for them
                self->m_page.removeImages(theirs);
                for (const Record &record : theirs)
                    if (record->isFilePath() && isOwnFile(record->filePath()))
                        QFile::remove(record->filePath());
            } // else: kept for their account, not sent now
            self->m_page.noteProgressChanged();
            self->askAboutOtherAccounts(others);
        });
    if (!m_lastAlert)
        m_askingAboutAccounts = false;
}

void UploadRun::startWithTheAccountsSettled()
{
    m_askingAboutAccounts = false;
    if (m_status)
        return;
    QList<Record> records;
    for (const Record &record : m_page.allImages())
        if (!isOfAnotherAccount(record))
            records << record;
    if (records.isEmpty())
        return;
    if (movieWarningApplies(records)) {
        platform::ui::AlertTexts texts;
        texts.title = platform::localized("manymovieswarning");
        texts.message = platform::localized("manymovieswarningmsg");
        texts.defaultButton = platform::localized("ReviewUpload");
        texts.alternateButton = platform::localized("ContinueUpload");
        texts.escapeAnswer = 1; // Escape sends nothing: back to the list
        const std::weak_ptr<int> alive = m_alive;
        platform::ui::beginAlertSheet(texts, m_page.view(), [this, alive](int code) {
            if (!alive.expired() && code == 0)
                showSheet();
        });
        return;
    }
    showSheet();
}

void UploadRun::settle()
{
    if (m_status)
        return;
    GRVflickr *client = GRVflickr::sharedFlickr();
    if (!client || client->userID().isEmpty() || !m_page.view())
        return;
    QList<Record> open;
    for (const Record &record : m_page.allImages())
        if ((!record->uploadTicket().isEmpty() || record->mayHaveArrivedSince().isValid())
            && !isOfAnotherAccount(record))
            open << record;
    if (open.isEmpty())
        return;
    m_settleOnly = true;
    m_putOff = false;
    showSheet();
    if (!m_status)
        m_settleOnly = false;
}

void UploadRun::showSheet()
{
    if (m_status)
        return;
    adoptRecordedTickets();
    // The sheet counts what will be sent: it is told once the files are
    // prepared (stagingDone); until then it says they are being prepared,
    // and shows no file it has not looked at.
    m_sheetRecords.clear();
    ++m_generation;
    m_giveUp = std::make_shared<std::atomic<bool>>(false);
    m_status = std::make_unique<UploadStatusController>(QList<Record>());
    m_status->resize(UploadStatusController::kWidth, UploadStatusController::kHeight);
    m_status->setCancelHandler([this] { m_page.uploadDidCancelWhileUploading(); });
    // The sheet shows the files as the run sends them, from their open files.
    m_status->setOpenFiles([this](const Record &record) -> UploadStatusView::OpenFile {
        for (qsizetype at = m_next; at < m_queue.size(); ++at)
            if (m_queue.at(at).record == record)
                return m_queue.at(at).source;
        return {};
    });
    setBusy(true);
    if (!m_page.isUnshown())
        platform::ui::beginSheet(m_status.get(), m_page.view(), {});
    const quint64 generation = m_generation;
    // Staging begins once the sheet is up.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation || !m_status)
            return;
        // A ticket left pending by the last run is checked before anything new goes.
        // So is an attempt of the last run that may have arrived.
        const auto next = [this] {
            resolveDoubtful([this] {
                if (m_settleOnly)
                    finish();
                else
                    stage();
            });
        };
        const bool pending = std::any_of(m_sent.cbegin(), m_sent.cend(), [](const Sent &s) { return !s.checked; });
        if (pending)
            checkTickets(next, m_settleOnly, false);
        else
            next();
    });
}

void UploadRun::adoptRecordedTickets()
{
    for (const Record &record : m_page.allImages()) {
        // Another account's ticket is checked when that account is signed in.
        if (record->uploadTicket().isEmpty() || isOfAnotherAccount(record))
            continue;
        const bool paired = std::any_of(m_sent.cbegin(), m_sent.cend(),
                                        [&](const Sent &sent) { return sent.record == record; });
        if (!paired)
            m_sent.append({record, record->uploadTicket(), QString(), false, nullptr});
    }
}

bool UploadRun::isSettled(const Record &record) const
{
    return record->isConfirmedUploaded()
        || std::any_of(m_sent.cbegin(), m_sent.cend(), [&](const Sent &sent) { return sent.record == record; });
}

namespace {

// A photo of a search reply, with what the service tells of its original.
struct FoundPhoto {
    QString id;
    QString title;
    qint64 uploaded = -1; // seconds since 1970; -1 when not given
    QString taken;
    QString format;
    QSize size;
};

// The photos of a search reply in reply order, and its number of pages.
QList<FoundPhoto> photosOfSearch(const QString &reply, int *pages)
{
    QList<FoundPhoto> photos;
    QXmlStreamReader xml(reply);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        const auto text = [&](const char *name) { return attributes.value(QLatin1String(name)).toString(); };
        if (xml.name() == QLatin1String("photos")) {
            *pages = text("pages").toInt();
        } else if (xml.name() == QLatin1String("photo")) {
            FoundPhoto photo;
            photo.id = text("id");
            photo.title = text("title");
            bool ok = false;
            const qint64 uploaded = text("dateupload").toLongLong(&ok);
            photo.uploaded = ok ? uploaded : -1;
            photo.taken = text("datetaken");
            photo.format = text("originalformat").toLower();
            const int width = text("o_width").toInt(), height = text("o_height").toInt();
            if (width > 0 && height > 0)
                photo.size = QSize(width, height);
            photos.append(photo);
        }
    }
    return photos;
}

// The title a record is sent with.
QString titleToSend(const GRVUploadImage &r)
{
    return r.title() == platform::localized("yourtitlehere...") ? QString() : r.title();
}

// The fields a record's file goes with that can be set on the photo later.
QVariantMap fieldsAsSent(const GRVUploadImage &r)
{
    return {{QStringLiteral("title"), titleToSend(r)},
            {QStringLiteral("description"), r.ourDescription()},
            {QStringLiteral("tags"), tagsToSend(r.tags())},
            {QStringLiteral("isPublic"), r.isPublic()},
            {QStringLiteral("isFamily"), r.isFamily()},
            {QStringLiteral("isFriend"), r.isFriend()},
            {QStringLiteral("hidden"), r.hidesFromSearches() + 1},
            {QStringLiteral("safetyLevel"), r.safetyLevel()},
            {QStringLiteral("contentType"), r.contentType()}};
}

// Leeway for the service's clock and its rounding of upload dates.
constexpr qint64 kUploadDateLeewaySeconds = 120;

std::atomic<int> gArrivalPauseMs{3000};
std::atomic<int> gArrivalLimitMs{30000};

// What a record's attempt sent, as the service would tell of its photo.
struct Question {
    QString title;
    qint64 since = 0;
    qint64 until = 0; // the attempt's end; now when the program ended during it
    GRVUploadImage::SentOriginal original;
};

enum class Match { None, Whole, Doubtful };

// Whether a photo the service holds is the one an attempt sent: everything
// the service tells of it must match what was sent; what it leaves out, or
// an attempt that knows too little of its file, leaves a doubt.
Match matchOf(const FoundPhoto &photo, const Question &question)
{
    if (photo.title != question.title || photo.uploaded < 0
        || photo.uploaded < question.since - kUploadDateLeewaySeconds
        || photo.uploaded > question.until + kUploadDateLeewaySeconds)
        return Match::None;
    const GRVUploadImage::SentOriginal &sent = question.original;
    if (!sent.isKnown())
        return Match::Doubtful;
    bool missing = false;
    const auto compare = [&](bool given, bool equal) {
        if (!given)
            missing = true;
        return !given || equal;
    };
    if (!compare(!photo.format.isEmpty(), photo.format == sent.format)
        // The service may give the size upright, as the picture's orientation shows it.
        || !compare(photo.size.isValid(), photo.size == sent.size || photo.size == sent.size.transposed())
        || (!sent.taken.isEmpty() && !compare(!photo.taken.isEmpty(), photo.taken == sent.taken)))
        return Match::None;
    // An untitled picture without a date taken is told apart by nothing but
    // its format and size: the user decides.
    if (missing || (question.title.isEmpty() && sent.taken.isEmpty()))
        return Match::Doubtful;
    return Match::Whole;
}

} // namespace

void UploadRun::setArrivalTiming(int pauseMs, int limitMs)
{
    gArrivalPauseMs.store(std::max(0, pauseMs));
    gArrivalLimitMs.store(std::max(0, limitMs));
}

void UploadRun::resolveDoubtful(std::function<void()> then)
{
    QList<Record> doubtful;
    for (const Record &record : m_page.allImages())
        if (record->mayHaveArrivedSince().isValid() && !isSettled(record) && !isOfAnotherAccount(record))
            doubtful << record;
    GRVflickr *client = GRVflickr::sharedFlickr();
    if (doubtful.isEmpty() || !client) {
        if (!doubtful.isEmpty())
            askAboutDoubtful(doubtful, std::move(then));
        else
            then();
        return;
    }
    // Nothing goes out while the service is asked: the sheet says what the
    // run waits for, not the share of a file.
    if (m_status)
        m_status->showWaitingForConfirmation(doubtful.size(), doubtful.size(), false);
    // What each was sent as, and when; the service is asked on a worker.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<Question> questions;
    for (const Record &record : std::as_const(doubtful)) {
        const QDateTime until = record->mayHaveArrivedUntil();
        questions.append({record->mayHaveArrivedTitle(), record->mayHaveArrivedSince().toSecsSinceEpoch(),
                          until.isValid() ? until.toSecsSinceEpoch() : now, record->sentOriginal()});
    }
    // Never a photo this program uploaded or matched already.
    QSet<QString> known;
    for (const QString &id : m_page.knownPhotos().keys())
        known.insert(id);
    for (const Record &record : m_page.allImages())
        if (!record->uploadedID().isEmpty())
            known.insert(record->uploadedID());
    const int pause = gArrivalPauseMs.load();
    const int limit = gArrivalLimitMs.load();
    const quint64 generation = m_generation;
    const std::weak_ptr<int> alive = m_alive;
    const auto giveUp = m_giveUp;
    QPointer<UploadRun> self(this);
    m_workers->start([=, then = std::move(then)]() mutable {
        QList<Resolved> resolved(questions.size());
        qint64 from = std::numeric_limits<qint64>::max(), to = 0, latestEnd = 0;
        for (const Question &question : questions) {
            from = std::min(from, question.since - kUploadDateLeewaySeconds);
            to = std::max(to, question.until + kUploadDateLeewaySeconds);
            latestEnd = std::max(latestEnd, question.until);
        }
        // The service makes the photo after it answered: one not listed yet
        // shortly after its attempt is asked for again, for a bounded time.
        const auto deadline = std::chrono::steady_clock::now()
                            + std::chrono::milliseconds(std::max<qint64>(
                                0, limit - 1000 * (QDateTime::currentSecsSinceEpoch() - latestEnd)));
        QList<qsizetype> open;
        for (qsizetype i = 0; i < questions.size(); ++i)
            open << i;
        while (!open.isEmpty() && !giveUp->load()) {
            QList<FoundPhoto> photos;
            bool answered = true;
            for (int page = 1, pages = 1; page <= pages && page <= 20 && answered; ++page) {
                const std::optional<QString> reply = client->executeMethod(
                    QStringLiteral("flickr.photos.search"),
                    {{QStringLiteral("user_id"), QStringLiteral("me")},
                     {QStringLiteral("min_upload_date"), QString::number(std::max<qint64>(0, from))},
                     {QStringLiteral("max_upload_date"), QString::number(to)},
                     {QStringLiteral("extras"), QStringLiteral("date_upload,date_taken,original_format,o_dims")},
                     {QStringLiteral("sort"), QStringLiteral("date-posted-asc")},
                     {QStringLiteral("per_page"), QStringLiteral("500")},
                     {QStringLiteral("page"), QString::number(page)}});
                answered = reply && !GRVflickr::responseContainsError(reply).isError;
                if (answered)
                    photos += photosOfSearch(*reply, &pages);
            }
            QList<qsizetype> notFound;
            for (const qsizetype i : std::as_const(open)) {
                Resolved &answer = resolved[i];
                if (!answered) {
                    answer.doubt = Doubt::CannotTell;
                    continue;
                }
                QStringList whole;
                bool doubt = false;
                for (const FoundPhoto &photo : std::as_const(photos)) {
                    if (known.contains(photo.id))
                        continue;
                    switch (matchOf(photo, questions.at(i))) {
                    case Match::Whole: whole << photo.id; break;
                    case Match::Doubtful: doubt = true; break;
                    case Match::None: break;
                    }
                }
                if (whole.size() == 1 && !doubt) {
                    answer.doubt = Doubt::Arrived;
                    answer.photoID = whole.first();
                    known.insert(answer.photoID);
                } else if (whole.isEmpty() && !doubt) {
                    answer.doubt = Doubt::NotArrived;
                    notFound << i;
                } else {
                    answer.doubt = Doubt::CannotTell;
                }
            }
            open = notFound;
            if (open.isEmpty() || std::chrono::steady_clock::now() >= deadline)
                break;
            const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(pause));
            while (std::chrono::steady_clock::now() < until && !giveUp->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(pause, 1, 20)));
        }
        platform::runOnMain(alive, [self, generation, doubtful, resolved, then = std::move(then)]() mutable {
            if (self && generation == self->m_generation && self->m_status)
                self->doubtsResolved(doubtful, resolved, std::move(then));
        });
    });
}

void UploadRun::doubtsResolved(const QList<Record> &records, const QList<Resolved> &resolved,
                               std::function<void()> then)
{
    QList<Record> unknown;
    for (qsizetype i = 0; i < records.size() && i < resolved.size(); ++i) {
        const Record &record = records.at(i);
        switch (resolved.at(i).doubt) {
        case Doubt::Arrived: {
            // The photo is there: it is this record's, and its after-upload steps run on it.
            platform::log(QStringLiteral("upload: \"%1\" had arrived as photo %2 although no answer came")
                              .arg(record->title(), resolved.at(i).photoID));
            record->setMayHaveArrivedSince({});
            record->setUploadFailed(false);
            record->setWasUploaded(true);
            m_page.notePhotoKnown(resolved.at(i).photoID);
            Sent sent{record, QString(), resolved.at(i).photoID, true, nullptr};
            m_sent.append(sent);
            applyMetadata(sent);
            break;
        }
        case Doubt::NotArrived:
            platform::log(QStringLiteral("upload: \"%1\" had not arrived; it is sent again").arg(record->title()));
            record->setMayHaveArrivedSince({});
            break;
        case Doubt::CannotTell:
            unknown << record;
            break;
        }
    }
    m_page.noteProgressChanged();
    if (unknown.isEmpty())
        then();
    else
        askAboutDoubtful(unknown, std::move(then));
}

void UploadRun::askAboutDoubtful(QList<Record> unknown, std::function<void()> then)
{
    if (unknown.isEmpty()) {
        then();
        return;
    }
    if (m_page.isUnshown()) {
        // Not over another row, out of nowhere: they stay in doubt, and are
        // asked about once the page is shown.
        m_putOff = true;
        then();
        return;
    }
    const Record record = unknown.takeFirst();
    platform::ui::AlertTexts texts;
    texts.title = platform::localized("UploadMayHaveArrived");
    texts.message = platform::localized("UploadMayHaveArrivedMsg", {record->title()});
    texts.defaultButton = platform::localized("UploadSendAgain");
    texts.alternateButton = platform::localized("UploadMarkAsUploaded");
    texts.otherButton = platform::localized("UploadAskLater");
    texts.escapeAnswer = -1; // Escape puts the question off
    const quint64 generation = m_generation;
    QPointer<UploadRun> self(this);
    // Asked over the run's sheet.
    QWidget *over = m_status ? static_cast<QWidget *>(m_status.get()) : m_page.view();
    if (!over) {
        then();
        return;
    }
    m_lastAlert = platform::ui::beginAlertSheet(
        texts, over, [self, generation, record, unknown, then = std::move(then)](int code) mutable {
            if (!self || generation != self->m_generation || !self->m_status)
                return;
            if (code == 1) { // send again
                record->setMayHaveArrivedSince({});
            } else if (code == 0) { // it is there
                record->setMayHaveArrivedSince({});
                record->setUploadFailed(false);
                record->setWasUploaded(true);
                record->setSentFields({}); // no photo to set them on
            } // else: asked again at the next run, not sent meanwhile
            self->m_page.noteProgressChanged();
            self->askAboutDoubtful(unknown, std::move(then));
        });
}

void UploadRun::stage()
{
    auto &defaults = platform::UserDefaults::standard();
    const bool resize = defaults.boolForKey(QStringLiteral("resizeBeforeUpload"));
    const int limit = defaults.stringForKey(QStringLiteral("resizeSize")).toInt();
    // What the workers need, copied here: records stay on the main thread.
    QList<Staged> queue;
    QList<StageJob> jobs;
    m_unread.clear();
    QStringList unreadFiles;
    const QList<Record> records = m_page.allImages();
    for (qsizetype n = 0; n < records.size(); ++n) {
        const Record &record = records.at(n);
        // Sent already, or still in doubt (the user put the question off),
        // or kept for another account.
        if (isSettled(record) || record->mayHaveArrivedSince().isValid() || isOfAnotherAccount(record))
            continue;
        Staged entry;
        entry.record = record;
        queue.append(entry);
        StageJob job;
        job.position = n;
        if (record->isFilePath()) {
            job.path = record->filePath();
            job.queued = record->fileIdentity();
            const QString unreadFile = record->unreadFile();
            job.unread = !unreadFile.isEmpty();
            if (!job.unread) {
                job.properties = record->exifData();
            } else {
                m_unread.append(record);
                unreadFiles.append(unreadFile);
            }
        }
        jobs.append(job);
    }
    const QString folder = stagingFolder();
    const quint64 generation = m_generation;
    const std::weak_ptr<int> alive = m_alive;
    const auto giveUp = m_giveUp;
    QPointer<UploadRun> self(this);
    m_workers->start([=]() mutable {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QDir dir(folder);
        qsizetype held = 0;
        for (qsizetype i = 0; i < jobs.size() && !giveUp->load(); ++i) {
            if (jobs.at(i).path.isEmpty())
                continue; // a picture in memory is not sent
            const StageResult result = stageForUpload(dir, jobs.at(i), resize, limit);
            queue[i].ready = result.source != nullptr;
            queue[i].source = result.source;
            queue[i].name = result.name;
            queue[i].openPath = result.name;
            queue[i].followLink = result.linked;
            queue[i].linked = result.linked;
            queue[i].state = result.state;
            queue[i].queued = result.queued;
            if (result.source) {
                queue[i].checked = platform::files::identityOfOpenedFile(result.source->get());
                queue[i].original = originalOf(platform::files::nameOfOpenedFile(result.source->get()), result.movie);
                // Only the first few stay open; the others are opened again at their turn.
                if (++held > kFilesHeld)
                    queue[i].source.reset();
            }
            if (result.failure)
                queue[i].failure = QString::fromLatin1(result.failure);
        }
        platform::runOnMain(alive, [self, generation, queue] {
            if (self && generation == self->m_generation && self->m_status)
                self->stagingDone(queue);
        });
    });
    // The records' texts and dates are sent with each file: their files are
    // read meanwhile, in sending order, so that the main thread does not
    // read them between two uploads.
    if (!unreadFiles.isEmpty())
        m_workers->start([=] {
            for (qsizetype i = 0; i < unreadFiles.size() && !giveUp->load(); ++i) {
                GRVUploadImage::FileFacts facts = GRVUploadImage::readFileFacts(unreadFiles.at(i));
                platform::runOnMain(alive, [self, generation, i, facts = std::move(facts)] {
                    if (self && generation == self->m_generation && i < self->m_unread.size())
                        self->m_unread.at(i)->takeFileFacts(facts);
                });
            }
        });
}

void UploadRun::stagingDone(const QList<Staged> &staged)
{
    m_queue = staged;
    // What the check before staging found failed is being sent again now.
    m_notTaken.clear();
    m_notPrepared.clear();
    // The sheet counts what will be sent: the files that were staged.
    QList<Record> sent;
    for (const Staged &entry : std::as_const(m_queue)) {
        if (entry.linked)
            entry.record->setLocationWrittenToFile(false);
        if (entry.record->isFilePath()) {
            entry.record->setFileState(entry.state);
            if (entry.ready && !entry.record->fileIdentity().isKnown())
                entry.record->setFileIdentity(entry.queued);
        }
        if (entry.ready)
            sent << entry.record;
    }
    m_page.noteProgressChanged(); // the grid marks the files that were not
    if (sent != m_sheetRecords) {
        m_sheetRecords = sent;
        if (m_status)
            m_status->setRecords(sent);
    }
    m_next = 0;
    m_anySent = false;
    m_sheetIndex = 0;
    Q_EMIT stagingFinished();
    if (m_status) // a receiver may have ended the run
        sendNext();
}

void UploadRun::holdFilesAhead()
{
    bool marked = false;
    qsizetype held = 0;
    for (qsizetype at = m_next; at < m_queue.size() && held < kFilesHeld; ++at) {
        Staged &entry = m_queue[at];
        if (!entry.ready)
            continue;
        if (!entry.source) {
            // Without blocking, and only when it is still the file that was checked.
            CheckedFile reopened = reopenCheckedFile(entry.openPath, entry.checked, largestQueuedFile(),
                                                     entry.followLink ? platform::files::Links::Follow
                                                                      : platform::files::Links::Refuse);
            if (!reopened.isFine()) {
                entry.ready = false;
                entry.state = reopened.state;
                entry.failure = QString::fromLatin1(notSentKey(reopened.state));
                entry.record->setFileState(reopened.state);
                marked = true;
                continue;
            }
            entry.source = std::make_shared<platform::files::UniqueFd>(std::move(reopened.fd));
        }
        ++held;
    }
    if (marked)
        m_page.noteProgressChanged();
}

void UploadRun::sendNext()
{
    for (;;) {
        while (m_next < m_queue.size() && !m_queue.at(m_next).ready) {
            // A picture in memory is not sent; a file that was not staged is told.
            const Staged &skipped = m_queue.at(m_next);
            if (skipped.record->isFilePath()) {
                const QString why = skipped.failure.isEmpty() ? QStringLiteral("UploadNotPreparedGone") : skipped.failure;
                m_notPrepared << platform::localized(why, nameOf(*skipped.record));
                platform::log(QStringLiteral("upload: %1 was not sent: %2").arg(skipped.record->filePath(), why));
            }
            ++m_next;
        }
        if (m_next >= m_queue.size()) {
            if (m_anySent)
                scheduleTicketCheck(gTicketDelayMs.load());
            else
                finish();
            return;
        }
        holdFilesAhead();
        if (m_queue.at(m_next).ready)
            break;
    }
    const qsizetype shown = m_sheetRecords.indexOf(m_queue.at(m_next).record);
    while (m_sheetIndex < shown) {
        m_status->nextUploadImage();
        ++m_sheetIndex;
    }
    GRVflickr *client = GRVflickr::sharedFlickr();
    if (!client) {
        showError(QStringLiteral("Could not initiate connection"));
        return;
    }
    const Staged &entry = m_queue.at(m_next);
    const GRVUploadImage &r = *entry.record;
    const auto text = [](qint64 value) { return QString::number(value); };
    // Until the service answers, the photo may arrive: on disk before the
    // first byte goes, so that a kill from here on leads to a question to
    // the service, not to a second copy.
    m_attemptStarted = QDateTime::currentDateTimeUtc();
    entry.record->setMayHaveArrivedSince(m_attemptStarted, titleToSend(r));
    entry.record->setSentOriginal(entry.original);
    entry.record->setSentFields(fieldsAsSent(r));
    m_page.noteProgressChanged();
    m_page.whenListSaved([self = QPointer<UploadRun>(this), generation = m_generation, next = m_next,
                          name = entry.name, source = std::shared_ptr<const platform::files::UniqueFd>(entry.source),
                          title = titleToSend(r), description = r.ourDescription(), tags = tagsToSend(r.tags()),
                          content = text(r.contentType()), hidden = text(r.hidesFromSearches() + 1),
                          isPublic = text(r.isPublic()), family = text(r.isFamily()), isFriend = text(r.isFriend()),
                          safety = text(r.safetyLevel())](const QString &failure) {
        // The run may have been cancelled meanwhile.
        if (!self || generation != self->m_generation || !self->m_status || next != self->m_next
            || !GRVflickr::sharedFlickr())
            return;
        // Sent now, a kill before the list could say so would send it again.
        if (!failure.isEmpty()) {
            self->stopForUnsavedList(failure);
            return;
        }
        GRVflickr::sharedFlickr()->flickrUploadPhoto(name, title, description, tags, content, hidden, isPublic, family,
                                                     isFriend, safety, self.data(), source);
    });
}

void UploadRun::flickrMethodReturnedResults(const QString &method, const QVariant &results)
{
    const QVariantList list = results.toList();
    if (method == QLatin1String("flickrUploadPhotoUpdated")) {
        if (m_status && list.size() == 2)
            m_status->setUploadedBytes(list.at(0).toULongLong(), list.at(1).toULongLong());
        return;
    }
    if (method != QLatin1String("flickrUploadPhoto"))
        return;
    using Uploader = std::shared_ptr<GRVflickrPhotoUploader>;
    if (list.size() == 2 && list.at(0).metaType().id() == QMetaType::QString
        && list.at(0).toString() == QLatin1String("Upload started")
        && list.at(1).metaType() == QMetaType::fromType<Uploader>()) {
        // The hand-off's report; the uploader's own (uploader first) says the same.
        m_ourUploader = list.at(1).value<Uploader>();
        return;
    }
    if (list.size() == 1 && list.at(0).metaType().id() == QMetaType::QString
        && list.at(0).toString() == QLatin1String("Upload cancelled")) {
        m_ourUploader.reset();
        return;
    }
    using Photo = std::shared_ptr<GRVflickrPhoto>;
    if (list.size() == 1 && list.at(0).metaType() == QMetaType::fromType<Photo>()) {
        const Photo photo = list.at(0).value<Photo>();
        if (!photo || !m_status || m_next >= m_queue.size())
            return;
        // The ticket belongs to the record that was being sent. It is the
        // uploader's: the client resolves it on its own and may already have
        // given the photo record its photo's identifier.
        const Record record = m_queue.at(m_next).record;
        const QString ticket =
            m_ourUploader && !m_ourUploader->ticket().isEmpty() ? m_ourUploader->ticket() : photo->photoID();
        record->setWasUploaded(true);
        record->setUploadTicket(ticket);
        record->setUploadFailed(false);
        record->setMayHaveArrivedSince({});
        m_sent.append({record, ticket, QString(), false, photo});
        // On disk before the next file goes: a kill from here on does not send it again.
        m_page.noteProgressChanged();
        m_anySent = true;
        m_ourUploader.reset();
        m_queue[m_next].source.reset(); // sent: its descriptor closes
        ++m_next;
        sendNext();
    }
}

void UploadRun::scheduleTicketCheck(int delayMs)
{
    const quint64 generation = m_generation;
    QTimer::singleShot(delayMs, this, [this, generation] {
        if (generation == m_generation && m_status)
            checkTickets([this] { finish(); }, false, true);
    });
}

void UploadRun::checkTickets(std::function<void()> then, bool once, bool stoppable)
{
    QStringList tickets;
    for (const Sent &sent : std::as_const(m_sent))
        if (!sent.checked)
            tickets << sent.ticket;
    GRVflickr *client = GRVflickr::sharedFlickr();
    if (tickets.isEmpty() || !client) {
        then();
        return;
    }
    const int pause = gTicketPauseMs.load();
    const int limit = once ? 0 : gTicketLimitMs.load();
    const quint64 generation = m_generation;
    const std::weak_ptr<int> alive = m_alive;
    const auto giveUp = m_giveUp;
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    m_stopWaiting = stoppable ? stop : nullptr;
    const qsizetype asked = tickets.size();
    if (m_status)
        m_status->showWaitingForConfirmation(asked, asked, stoppable);
    QPointer<UploadRun> self(this);
    m_workers->start([=, then = std::move(then)]() mutable {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        QMap<QString, QString> named;
        QSet<QString> failed;
        QStringList pending = tickets;
        const auto waiting = [&] { return !giveUp->load() && !stop->load(); };
        while (!pending.isEmpty() && waiting()) {
            QStringList still;
            // A few at a time: the tickets of a run of thousands in one
            // address would pass any server's bound of an address's length.
            qsizetype from = 0;
            for (; from < pending.size() && waiting(); from += kTicketsPerCheck) {
                const QStringList part = pending.mid(from, kTicketsPerCheck);
                const std::optional<QString> reply =
                    client->executeMethod(QStringLiteral("flickr.photos.upload.checkTickets"),
                                          {{QStringLiteral("tickets"), part.join(QLatin1Char(','))}});
                for (const QString &ticket : part) {
                    QString photoID;
                    switch (reply ? readTicket(*reply, ticket, &photoID) : TicketState::Pending) {
                    case TicketState::Done: named.insert(ticket, photoID); break;
                    case TicketState::Failed: failed.insert(ticket); break;
                    case TicketState::Pending: still << ticket; break;
                    }
                }
            }
            still << pending.mid(from); // not asked about: the wait was stopped
            pending = still;
            platform::runOnMain(alive, [self, generation, stop, unconfirmed = pending.size(), asked] {
                // A wait stopped already is no longer offered to stop.
                if (self && generation == self->m_generation && self->m_status)
                    self->m_status->showWaitingForConfirmation(unconfirmed, asked,
                                                               self->m_stopWaiting == stop);
            });
            if (pending.isEmpty() || std::chrono::steady_clock::now() >= deadline)
                break;
            const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(pause));
            while (std::chrono::steady_clock::now() < until && waiting())
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(pause, 20)));
        }
        QSet<QString> unconfirmed;
        for (const QString &ticket : std::as_const(pending))
            unconfirmed.insert(ticket);
        platform::runOnMain(alive, [self, generation, stop, named, failed, unconfirmed, then = std::move(then)] {
            if (!self || generation != self->m_generation || !self->m_status)
                return;
            if (self->m_stopWaiting == stop)
                self->m_stopWaiting.reset();
            self->ticketsChecked(named, failed, unconfirmed);
            then();
        });
    });
}

void UploadRun::ticketsChecked(const QMap<QString, QString> &photoIDs, const QSet<QString> &failed,
                               const QSet<QString> &unconfirmed)
{
    m_notConfirmed.clear();
    // Noted all at once: each note looks at every record.
    QStringList known;
    for (Sent &sent : m_sent) {
        if (sent.checked)
            continue;
        if (unconfirmed.contains(sent.ticket)) {
            // The photo may still come: the record stays, waiting for it.
            m_notConfirmed << platform::localized("UploadNotConfirmedItem", nameOf(*sent.record));
            platform::log(QStringLiteral("upload: the service has not confirmed \"%1\" (ticket %2)")
                              .arg(sent.record->title(), sent.ticket));
            continue;
        }
        if (failed.contains(sent.ticket)) {
            // Nothing became of the file: the record stays to be sent again.
            sent.checked = true;
            sent.record->setWasUploaded(false);
            sent.record->setUploadTicket({});
            sent.record->setUploadFailed(true);
            m_notTaken << sent.record->title();
            platform::log(QStringLiteral("upload: the service did not take \"%1\" (ticket %2)")
                              .arg(sent.record->title(), sent.ticket));
        } else if (photoIDs.contains(sent.ticket)) {
            sent.checked = true;
            sent.photoID = photoIDs.value(sent.ticket);
            known << sent.photoID;
            sent.record->setUploadTicket({});
            sent.record->setUploadFailed(false);
            applyMetadata(sent);
        }
    }
    m_page.notePhotosKnown(known);
    m_page.noteProgressChanged();
    // Failed tickets leave their pairs: the records are free again.
    m_sent.removeIf([](const Sent &sent) { return sent.checked && sent.photoID.isEmpty(); });
}

void UploadRun::applyMetadata(const Sent &sent)
{
    GRVflickr *client = GRVflickr::sharedFlickr();
    GRVUploadImage &r = *sent.record;
    r.setUploadedID(sent.photoID);
    if (!client)
        return;
    const QString photoID = sent.photoID;
    QList<AfterStep> steps;
    bool ok = false;
    const int license = r.license().toInt(&ok);
    if (ok && license != 500 && license >= 1)
        steps.append({"UploadStepLicenceFailed", [=] { return client->setLicenseOfPhoto(photoID, license - 1); }});
    if (r.exifWasEdited() && r.isFilePath() && !r.locationWrittenToFile() && !r.latitude().isEmpty()
        && !r.longitude().isEmpty())
        steps.append({"UploadStepPlaceFailed", [=, latitude = r.latitude(), longitude = r.longitude()] {
                          return client->setLocationOfPhoto(photoID, latitude, longitude);
                      }});
    const QString taken = r.takenDate().isValid() && r.takenDate() != r.compareTakenDate()
                              ? r.takenDate().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                              : QString();
    const QString posted = r.postedDate() != r.comparePostedDate()
                               ? QString::number(r.postedDate().toSecsSinceEpoch())
                               : QString();
    if (!taken.isEmpty() || !posted.isEmpty())
        steps.append({"UploadStepDatesFailed", [=] { return client->setDatesOfPhoto(photoID, taken, posted); }});
    // What was edited after the file went, while the photo was not known yet.
    const QVariantMap sentFields = r.sentFields();
    r.setSentFields({});
    if (!sentFields.isEmpty()) {
        const QVariantMap now = fieldsAsSent(r);
        const auto changed = [&](std::initializer_list<const char *> keys) {
            return std::any_of(keys.begin(), keys.end(), [&](const char *key) {
                return sentFields.value(QLatin1String(key)).toString() != now.value(QLatin1String(key)).toString();
            });
        };
        const auto field = [&](const char *key) { return now.value(QLatin1String(key)).toString(); };
        const QString id = QStringLiteral("photo_id");
        if (changed({"title", "description"}))
            steps.append({"UploadStepTextsFailed", [=, title = field("title"), description = field("description")] {
                              return changePhoto(client, QStringLiteral("flickr.photos.setMeta"),
                                                 {{id, photoID},
                                                  {QStringLiteral("title"), title},
                                                  {QStringLiteral("description"), description}});
                          }});
        if (changed({"isPublic", "isFamily", "isFriend"}))
            steps.append({"UploadStepPrivacyFailed",
                          [=, isPublic = field("isPublic"), isFamily = field("isFamily"), isFriend = field("isFriend")] {
                              return changePhoto(client, QStringLiteral("flickr.photos.setPerms"),
                                                 {{id, photoID},
                                                  {QStringLiteral("is_public"), isPublic},
                                                  {QStringLiteral("is_friend"), isFriend},
                                                  {QStringLiteral("is_family"), isFamily},
                                                  {QStringLiteral("perm_comment"), QStringLiteral("3")},
                                                  {QStringLiteral("perm_addmeta"), QStringLiteral("0")}});
                          }});
        if (changed({"safetyLevel", "hidden"}))
            // Hidden from public searches here is 1, where the upload sends 2.
            steps.append({"UploadStepSafetyFailed",
                          [=, safety = field("safetyLevel"), hidden = QString::number(r.hidesFromSearches() ? 1 : 0)] {
                              return changePhoto(client, QStringLiteral("flickr.photos.setSafetyLevel"),
                                                 {{id, photoID},
                                                  {QStringLiteral("safety_level"), safety},
                                                  {QStringLiteral("hidden"), hidden}});
                          }});
        if (changed({"contentType"}))
            steps.append({"UploadStepContentFailed", [=, type = field("contentType")] {
                              return changePhoto(client, QStringLiteral("flickr.photos.setContentType"),
                                                 {{id, photoID}, {QStringLiteral("content_type"), type}});
                          }});
        if (changed({"tags"}))
            steps.append({"UploadStepTagsFailed",
                          [=, tags = QString(field("tags")).replace(QLatin1Char(','), QLatin1Char(' '))] {
                              // The service reads them as one blank-separated text.
                              return changePhoto(client, QStringLiteral("flickr.photos.setTags"),
                                                 {{id, photoID}, {QStringLiteral("tags"), tags}});
                          },
                          true});
    }
    // The client's re-tag, begun before the upload reported its photo, is
    // waited for on a worker; without it and without a step, nothing is.
    const std::shared_ptr<GRVflickrPhoto> uploaded = sent.uploaded;
    if (steps.isEmpty() && !uploadretag::isPending(uploaded))
        return;
    // Named as it was sent, whatever becomes of the record meanwhile.
    const QStringList name = nameOf(r);
    const int limit = gTicketLimitMs.load();
    const platform::CancelFlag cancelled = m_workers->cancelFlag();
    const std::weak_ptr<int> alive = m_alive;
    QPointer<UploadRun> self(this);
    // The steps go on whatever becomes of the run; only the run's end waits for them.
    const bool started = m_workers->start([=] {
        QList<std::pair<const char *, QString>> failed;
        const auto run = [&](bool afterRetag) {
            for (const AfterStep &step : steps) {
                if (cancelled->load())
                    break;
                if (step.afterRetag != afterRetag)
                    continue;
                if (const std::optional<QString> failure = step.call())
                    failed.append({step.step, *failure});
            }
        };
        run(false);
        // The client sets the tags again itself once it has the photo; it
        // has mostly done so by now.
        if (const std::optional<QString> failure = uploadretag::takeFailure(uploaded, limit, *cancelled))
            failed.append({"UploadStepTagsFailed", *failure});
        run(true);
        platform::runOnMain(alive, [self, name, photoID, failed] {
            if (self)
                self->afterStepsEnded(name, photoID, failed);
        });
    });
    if (started)
        ++m_stepsUnderWay;
}

void UploadRun::afterStepsEnded(const QStringList &name, const QString &photoID,
                                const QList<std::pair<const char *, QString>> &failed)
{
    for (const auto &[step, message] : failed) {
        platform::log(QStringLiteral("upload: after the upload of \"%1\" (photo %2), %3: %4")
                          .arg(name.value(0), photoID, QString::fromLatin1(step), message));
        m_stepsFailed << platform::localized(
            step, QStringList(name) << platform::shortenedForDisplay(inOurWords(message), platform::kMaxShownOutsideMessage));
    }
    if (--m_stepsUnderWay > 0)
        return;
    if (m_finishAfterSteps) {
        m_finishAfterSteps = false;
        finish();
    } else if (!m_status) {
        // The run stopped before these ended: what failed is told now.
        tellWhatWasNotSent();
    }
}

void UploadRun::closeSheet()
{
    ++m_generation;
    m_finishAfterSteps = false;
    m_settleOnly = false;
    m_stopWaiting.reset();
    m_unread.clear();
    m_queue.clear(); // the descriptors of what was not sent close
    if (m_giveUp)
        m_giveUp->store(true);
    if (m_status) {
        platform::ui::endSheet(m_status.get(), 0);
        m_status->hide();
        // It outlives the run until it goes: no file of the run is shown from now.
        m_status->setOpenFiles([](const Record &) { return UploadStatusView::OpenFile(); });
        m_status.release()->deleteLater();
    }
    setBusy(false);
}

void UploadRun::finish()
{
    if (m_stepsUnderWay > 0) {
        // The sheet stays up until the photos' steps have ended.
        m_finishAfterSteps = true;
        return;
    }
    m_next = 0;
    const bool settling = m_settleOnly;
    closeSheet();
    // Settling at the start enters the after-upload mode only for photos it confirmed.
    if (!settling || !uploadedIDs().isEmpty()) {
        if (UploadDelegate *owner = m_page.uploadDelegate())
            owner->uploadControllerDidFinishUpload();
        m_page.setUploadingDoneMode();
    }
    m_page.noteProgressChanged();
    if (settling)
        m_notConfirmed.clear(); // the grid says they wait; the next run tells them
    tellWhatWasNotSent();
    // Shown meanwhile: what was put off is asked now.
    if (settling && m_putOff && !m_page.isUnshown())
        QTimer::singleShot(0, this, [this] { settle(); });
}

void UploadRun::wrapUpSettling()
{
    // The ticket check and the search end at their next step, as at their
    // limit; nothing is asked of an unshown page.
    if (m_settleOnly && m_giveUp)
        m_giveUp->store(true);
}

void UploadRun::pageShown()
{
    if (m_status)
        platform::ui::beginSheet(m_status.get(), m_page.view(), {});
    else
        tellWhatWasNotSent();
}

void UploadRun::tellWhatWasNotSent()
{
    // An unshown page keeps it until it is shown.
    if ((m_notTaken.isEmpty() && m_notPrepared.isEmpty() && m_stepsFailed.isEmpty() && m_notConfirmed.isEmpty())
        || m_page.isUnshown())
        return;
    QStringList parts;
    if (!m_notTaken.isEmpty())
        parts << platform::localized("UploadNotTakenMsg", {m_notTaken.join(QLatin1Char('\n'))});
    if (!m_notConfirmed.isEmpty())
        parts << platform::localized("UploadNotConfirmedMsg", {m_notConfirmed.join(QLatin1Char('\n'))});
    if (!m_notPrepared.isEmpty())
        parts << platform::localized("UploadNotPreparedMsg", {m_notPrepared.join(QLatin1Char('\n'))});
    if (!m_stepsFailed.isEmpty())
        parts << platform::localized("UploadStepsFailedMsg", {m_stepsFailed.join(QLatin1Char('\n'))});
    platform::ui::AlertTexts texts;
    texts.title = platform::localized(!m_notTaken.isEmpty()       ? "UploadNotTaken"
                                      : !m_notConfirmed.isEmpty() ? "UploadNotConfirmed"
                                      : !m_notPrepared.isEmpty()  ? "UploadNotPrepared"
                                                                  : "UploadStepsFailed");
    texts.message = parts.join(QStringLiteral("\n\n"));
    texts.defaultButton = platform::localized("OK");
    m_notTaken.clear();
    m_notConfirmed.clear();
    m_notPrepared.clear();
    m_stepsFailed.clear();
    m_lastAlert = platform::ui::beginAlertSheet(texts, m_page.view(), {});
}

void UploadRun::cancel()
{
    // While the service is asked to confirm what was sent, the button stops
    // the wait: the run ends as when the wait runs out, the photos not
    // confirmed named and kept waiting. Pressed again, it cancels.
    if (m_stopWaiting) {
        std::exchange(m_stopWaiting, nullptr)->store(true);
        if (m_status)
            m_status->cancelButton()->setText(platform::localized("Cancel"));
        return;
    }
    if (m_ourUploader) {
        const auto uploader = std::move(m_ourUploader);
        uploader->cancel();
    }
    closeSheet();
    QDir(stagingFolder()).removeRecursively();
}

void UploadRun::flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method)
{
    if (method != QLatin1String("flickrUploadPhoto") || !m_status)
        return;
    // No usable answer came: the photo may be there, and the record keeps
    // saying so; the next run asks the service before it sends it again.
    // An answer that refused the file clears the doubt, as does a failure of
    // this machine's (nothing of the photo left it).
    const bool local = error.typeId() == qMetaTypeId<GRVUploadLocalFailure>();
    const QString text = local ? error.value<GRVUploadLocalFailure>().message : error.toString();
    const bool answered = local || (text != QLatin1String("noresponse") && text != QLatin1String("Uploading timed out")
                                    && text != QLatin1String("An error occured while uploading"));
    if (m_next < m_queue.size()) {
        const Record &record = m_queue.at(m_next).record;
        if (answered) {
            record->setMayHaveArrivedSince({});
            record->setSentFields({});
        } else {
            // The photo, if it came, was made by now (give or take the service's clock).
            record->setMayHaveArrivedUntil(QDateTime::currentDateTimeUtc());
        }
        m_page.noteProgressChanged();
    }
    showError(text, local);
}

void UploadRun::stopForUnsavedList(const QString &why)
{
    // Nothing of the photo went: the list no longer says it may have arrived.
    if (m_next < m_queue.size()) {
        const Record &record = m_queue.at(m_next).record;
        record->setMayHaveArrivedSince({});
        record->setSentFields({});
        m_page.noteProgressChanged();
    }
    platform::log(QStringLiteral("Upload: stopped before sending, the list is not saved: %1").arg(why));
    m_ourUploader.reset();
    closeSheet();
    platform::ui::AlertTexts texts;
    texts.defaultButton = platform::localized("OK");
    texts.title = platform::localized("UploadListNotSaved");
    texts.message = platform::localized("UploadListNotSavedMsg",
                                        {platform::shortenedForDisplay(why, platform::kMaxShownOutsideMessage)});
    m_lastAlert = platform::ui::beginAlertSheet(texts, m_page.view(), {});
    if (m_lastAlert)
        m_lastAlert->setObjectName(QStringLiteral("uploadListNotSavedAlert"));
}

void UploadRun::showError(const QString &error, bool local)
{
    m_ourUploader.reset();
    closeSheet();
    platform::ui::AlertTexts texts;
    texts.defaultButton = platform::localized("OK");
    if (local) {
        // This machine's words, not the service's.
        texts.title = platform::localized("UploadErrEnc");
        texts.message = error;
    } else if (error == QLatin1String("Could not initiate connection")) {
        texts.title = platform::localized("InitiateUploadFail");
        texts.message = platform::localized("InitiateUploadFailMsg");
    } else if (error == QLatin1String("An error occured while uploading") || error == QLatin1String("noresponse")) {
        texts.title = platform::localized("UploadErrOccured");
        texts.message = platform::localized("UploadErrOccuredMsg");
    } else if (error == QLatin1String("Uploading timed out")) {
        texts.title = platform::localized("UploadTimeout");
        texts.message = platform::localized("UploadTimeoutMsg");
    } else {
        // The service's text goes whole into the log and shortened into the
        // alert: an upload's reply may run to megabytes.
        platform::log(QStringLiteral("Upload: the service reported: %1").arg(error));
        const QString text = inOurWords(error);
        texts.title = platform::localized("UploadErrEnc");
        texts.message = platform::localized(
            "UploadErrEncMsg", {platform::shortenedForDisplay(text, platform::kMaxShownOutsideMessage)});
    }
    m_lastAlert = platform::ui::beginAlertSheet(texts, m_page.view(), {});
}

// ---- the page's run members

void UploadImagesViewController::startUpload()
{
    // Nothing goes before the whole list is back (and saved with it).
    if (m_restoringList) {
        m_uploadAfterRestore = true;
        return;
    }
    m_run->start();
}

void UploadImagesViewController::settleWaitingRecords()
{
    m_run->settle();
}

void UploadImagesViewController::wrapUpSettling()
{
    m_run->wrapUpSettling();
}

void UploadImagesViewController::setUnshown(bool unshown)
{
    if (!std::exchange(m_unshown, unshown) || unshown)
        return;
    imageBrowserSelectionDidChange(browserView());
    tellChangedFiles();
    m_run->pageShown();
}

void UploadImagesViewController::uploadDidCancelWhileUploading()
{
    m_run->cancel();
}

void UploadImagesViewController::notePhotoKnown(const QString &photoID)
{
    notePhotosKnown({photoID});
}

void UploadImagesViewController::notePhotosKnown(const QStringList &photoIDs)
{
    if (std::all_of(photoIDs.begin(), photoIDs.end(), [](const QString &id) { return id.isEmpty(); }))
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime oldest = now;
    for (const Record &record : std::as_const(m_records))
        if (record->mayHaveArrivedSince().isValid())
            oldest = std::min(oldest, record->mayHaveArrivedSince());
    // Learnt of more than a day before an attempt began, a photo was
    // uploaded before it: no attempt's window reaches it.
    const QDateTime forgotten = oldest.addDays(-1);
    m_knownPhotos.removeIf([&](const auto &entry) { return entry.value() < forgotten; });
    for (const QString &photoID : photoIDs)
        if (!photoID.isEmpty())
            m_knownPhotos.insert(photoID, now);
}

void UploadImagesViewController::writeKnownPhotos(QVariantMap &list) const
{
    if (m_knownPhotos.isEmpty())
        return;
    QVariantMap entry;
    for (auto it = m_knownPhotos.cbegin(); it != m_knownPhotos.cend(); ++it)
        entry.insert(it.key(), it.value());
    list.insert(QStringLiteral("knownPhotos"), entry);
}

void UploadImagesViewController::readKnownPhotos(const QVariantMap &list)
{
    m_knownPhotos.clear();
    const QVariantMap entry = list.value(QStringLiteral("knownPhotos")).toMap();
    for (auto it = entry.cbegin(); it != entry.cend(); ++it)
        m_knownPhotos.insert(it.key(), it.value().toDateTime());
}

UploadStatusController *UploadImagesViewController::uploadStatusController() const
{
    return m_run ? m_run->statusController() : nullptr;
}

} // namespace upload
