// The upload hand-off, and what follows an upload: its ticket resolved to the
// photo (for the account that uploaded it) and, when the file carried its own
// keywords, the user's tags set again, its outcome kept for the sender.
#include "client/GRVflickrUpload.h"
#include "client/GRVflickr.h"

#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoUploader.h"
#include "client/StringAdditions.h"
#include "client/UploadTickets.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"

#include <QFile>
#include <QMap>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// How often photoIDForTicket asks about a ticket, and its pause between two tries. As set here,
// 150 tries have 149 pauses of 2000 ms between them, so a ticket that stays open is given up after
// about 298 seconds plus the time the requests take. Atomic, because setTicketCheckPolicy can
// change them while a worker reads them.
std::atomic<int> gTicketTries{150};
std::atomic<int> gTicketPauseMs{2000};

// A tag's clean form: blanks removed, lower-cased, punctuation removed.
QString cleanUploadTag(const QString &tag)
{
    QString clean = tag;
    // Blanks go first, so "New York" and "newyork" share the clean form "newyork", which is the
    // key of the raw tags cache.
    clean.remove(QLatin1Char(' '));
    return stringByReplacingOccurrencesOfCharactersFromSet(clean.toLower(), punctuationCharacterSet(), QString());
}

// The value of `name="` inside one element; null when absent.
QString attribute(const QString &element, const QString &name)
{
    // A search in the text, not an XML parse: the value comes back as the reply wrote it, with its
    // entities still encoded. A value without its closing quote counts as absent.
    const QString open = name + QStringLiteral("=\"");
    const qsizetype at = element.indexOf(open);
    if (at < 0)
        return QString();
    const qsizetype start = at + open.size();
    const qsizetype end = element.indexOf(QLatin1Char('"'), start);
    if (end < 0)
        return QString();
    return element.mid(start, end - start);
}

// The re-tags under way or ended and not asked for yet, by photo record. A
// record's entry goes when its sender asks, or with the record.
struct Retags {
    // While ended is false, failure has no meaning. Once ended is true, an empty failure means
    // that the tags were set.
    struct Entry {
        bool ended = false;
        std::optional<QString> failure;
    };
    std::mutex lock;
    std::condition_variable changed;
    // Ordered by ownership, not by address: a key keeps its place after its record is gone, and a
    // new record at the same address is not taken for the old one. The transparent comparison lets
    // find() take a shared_ptr directly.
    std::map<std::weak_ptr<GRVflickrPhoto>, Entry, std::owner_less<>> entries;
};

Retags &retags()
{
    static Retags shared;
    return shared;
}

} // namespace

void uploadretag::begin(const std::shared_ptr<GRVflickrPhoto> &record)
{
    if (!record)
        return;
    Retags &all = retags();
    std::lock_guard lock(all.lock);
    // Records whose sender did not ask before they went away are dropped here, so the map does not
    // grow with them. Such an entry stays until the next begin.
    std::erase_if(all.entries, [](const auto &entry) { return entry.first.expired(); });
    // Assigning, not inserting, so that a second re-tag of the same record starts afresh instead
    // of showing the earlier outcome.
    all.entries[record] = {};
}

void uploadretag::end(const std::shared_ptr<GRVflickrPhoto> &record, const std::optional<QString> &failure)
{
    if (!record)
        return;
    Retags &all = retags();
    {
        std::lock_guard lock(all.lock);
        const auto it = all.entries.find(record);
        // The sender may have stopped waiting and removed the entry. A late outcome is then
        // dropped; adding it again would make isPending true for a re-tag that was already taken.
        if (it == all.entries.end())
            return;
        it->second = {true, failure};
    }
    // Waiters for different records share this one condition, so all are woken and each looks at
    // its own entry. Notified after the lock is released, so that a woken waiter can take it at
    // once.
    all.changed.notify_all();
}

bool uploadretag::isPending(const std::shared_ptr<GRVflickrPhoto> &record)
{
    if (!record)
        return false;
    Retags &all = retags();
    std::lock_guard lock(all.lock);
    // Also true for a re-tag that has ended: its outcome is there to be collected until
    // takeFailure removes it.
    return all.entries.find(record) != all.entries.end();
}

std::optional<QString> uploadretag::takeFailure(const std::shared_ptr<GRVflickrPhoto> &record, int limitMs,
                                                const std::atomic<bool> &cancel)
{
    if (!record)
        return std::nullopt;
    Retags &all = retags();
    // A limit of zero or less does not wait: an outcome already there is returned, and a re-tag
    // still under way gives "noresponse". The steady clock keeps a change of the system time from
    // stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, limitMs));
    std::unique_lock lock(all.lock);
    auto it = all.entries.find(record);
    if (it == all.entries.end())
        return std::nullopt;
    // Woken by each end; looked at now and then for the cancel.
    while (!it->second.ended && !cancel.load() && std::chrono::steady_clock::now() < deadline) {
        // The wait gives up the lock, which lets end() store the outcome. Slices of 20 ms bound
        // how long a set cancel goes unnoticed, as setting it does not notify this condition.
        all.changed.wait_for(lock, std::chrono::milliseconds(20));
        // Another caller may have taken the entry while the lock was released, which would leave
        // the old iterator dangling, so the record is looked up again.
        it = all.entries.find(record);
        if (it == all.entries.end())
            return std::nullopt;
    }
    // Copied before the erase, which destroys the entry the iterator points to.
    const Retags::Entry entry = it->second;
    all.entries.erase(it);
    // Not ended here means that the limit passed or cancel was set. The entry is gone all the
    // same, so the outcome that end() brings later is ignored.
    return entry.ended ? entry.failure : std::optional<QString>(QStringLiteral("noresponse"));
}

QString GRVflickr::uploadTagsText(const QString &tags)
{
    QString text = tags;
    // Quotes already in the text are taken out first, so that a tag quoted by the user is not
    // quoted twice: new york,"red",sea becomes "new york",red,sea.
    text.remove(QLatin1Char('"'));
    QStringList list = text.split(QLatin1Char(','));
    // The quoted forms are gathered by position and written back after the loop, because the loop
    // walks the same list by reference.
    QMap<qsizetype, QString> quoted;
    for (const QString &tag : list)
        if (tag.contains(QLatin1Char(' ')))
            quoted.insert(list.indexOf(tag), QStringLiteral("\"%1\"").arg(tag));
    for (auto it = quoted.cbegin(); it != quoted.cend(); ++it)
        list[it.key()] = it.value();
    return list.join(QLatin1Char(','));
}

void GRVflickr::flickrUploadPhoto(const QString &path, const QString &title, const QString &description,
                                  const QString &tags, const QString &contentType, const QString &hidden,
                                  const QString &isPublic, const QString &isFamily, const QString &isFriend,
                                  const QString &safetyLevel, GRVflickrDelegate *delegate,
                                  std::shared_ptr<const platform::files::UniqueFd> source)
{
    // Null texts become empty ones. threadUploadPhotoWithTitle reads the list by index: 0 title, 1
    // description, 2 tags, 3 content type, 4 hidden, 5 public, 6 family, 7 friend, 8 safety level,
    // 9 path. A change of order here must be made there too.
    const auto text = [](const QString &s) { return s.isNull() ? QStringLiteral("") : s; };
    const QStringList args{text(title),  text(description), text(tags),       text(contentType), text(hidden),
                           text(isPublic), text(isFamily),  text(isFriend),   text(safetyLevel), text(path)};
    // The client's own delegate stands in when the caller gives none. It is chosen now, so
    // replacing m_delegate before the queued call runs does not redirect this upload's news.
    const GRVflickrDelegateRef receiver = delegate ? GRVflickrDelegateRef(delegate) : m_delegate;
    // Queued behind the caller's current work, on the main thread.
    platform::runOnMain(liveness(), [this, args, receiver, source = std::move(source)] {
        if (!m_closing)
            threadUploadPhotoWithTitle(args, receiver, source);
    });
}

void GRVflickr::threadUploadPhotoWithTitle(const QStringList &args, const GRVflickrDelegateRef &delegate,
                                           const std::shared_ptr<const platform::files::UniqueFd> &source)
{
    // From here on the tags are in their quoted form: the remembered list, the raw tags cache and
    // the uploader all receive "new york" with its quotes. Quoting adds no comma, so the split
    // below gives the same tags.
    const QString tagsText = uploadTagsText(args[2]);
    const QStringList tagList = tagsText.split(QLatin1Char(','));

    auto &defaults = platform::UserDefaults::standard();
    QVariantList allTags = defaults.arrayForKey(QStringLiteral("allTagsEver"));
    for (const QString &tag : tagList)
        if (!allTags.contains(QVariant(tag)))
            allTags.append(tag);
    {
        std::lock_guard lock(m_lock);
        // The cache is added to when it exists and is not created here, as it would then hold just
        // this upload's tags. A raw form already known for a clean tag is kept.
        if (auto &raw = m_caches.rawTagsKeyedAfterCleanTags) {
            for (const QString &tag : tagList) {
                const QString clean = cleanUploadTag(tag);
                if (!raw->contains(clean))
                    raw->insert(clean, tag);
            }
        }
    }
    defaults.setObject(allTags, QStringLiteral("allTagsEver"));
    defaults.saveInBackground();

    // The cached own photos date from before this upload. They are emptied after m_lock has been
    // released.
    emptyOwnPhotosCache();

    // The upload belongs to the account signed in now, whatever happens to
    // the session before it ends.
    const std::shared_ptr<const Session> account = session();
    const auto uploader = GRVflickrPhotoUploader::uploaderWithConsumer(
        m_consumer, args[9], args[0], args[1], tagsText, args[3], args[4], args[5], args[6], args[7], args[8],
        account->authToken, delegate.get(), account, source);
    // Started before the delegate is told, so the uploader it receives is already at work.
    uploader->upload();
    if (GRVflickrDelegate *receiver = delegate.get())
        receiver->flickrMethodReturnedResults(QStringLiteral("flickrUploadPhoto"),
                                              QVariantList{QStringLiteral("Upload started"), QVariant::fromValue(uploader)});
}

void GRVflickr::setTicketCheckPolicy(int tries, int pauseMs)
{
    // At least one try, so that photoIDForTicket asks once whatever is passed in; a negative pause
    // counts as none.
    gTicketTries.store(std::max(1, tries));
    gTicketPauseMs.store(std::max(0, pauseMs));
}

// Asks about the ticket until it names a photo, is refused, or the tries run out. Blocks for all
// that time, so it belongs on a worker thread; resolveUploadTicket runs it on a thread of its own.
std::optional<QString> GRVflickr::photoIDForTicket(const QString &ticket, const std::shared_ptr<const Session> &account)
{
    const auto cancelled = m_workers->cancelFlag();
    // Signed by the account that uploaded the file, when given, even if another has signed in
    // since. The session is held for the whole wait.
    const std::shared_ptr<const Session> signer = account ? account : session();
    // Read once, so a policy changed during the wait applies to the next ticket.
    const int tries = gTicketTries.load();
    const int pause = gTicketPauseMs.load();
    for (int attempt = 1; attempt <= tries; ++attempt) {
        const std::optional<QString> reply = executeMethod(*signer, QStringLiteral("flickr.photos.upload.checkTickets"),
                                                           {{QStringLiteral("tickets"), ticket}});
        // No reply, or an error reply, uses up a try but does not end the wait.
        if (reply && !responseContainsError(reply).isError) {
            // The closing quote belongs to the pattern: without it, ticket 12 would also match the
            // element of ticket 123.
            const QString open = QStringLiteral("<ticket id=\"%1\"").arg(ticket);
            const qsizetype at = reply->indexOf(open);
            if (at >= 0) {
                const qsizetype end = reply->indexOf(QLatin1Char('>'), at);
                // Cut at the end of the tag, so that no attribute of a following element is read
                // as this ticket's. Without a ">" the rest of the reply is taken.
                const QString element = reply->mid(at, end < 0 ? -1 : end - at);
                if (attribute(element, QStringLiteral("invalid")) == QLatin1String("1"))
                    return std::nullopt;
                const QString complete = attribute(element, QStringLiteral("complete"));
                if (complete == QLatin1String("2"))
                    return std::nullopt; // the service failed to take the file
                const QString photoID = attribute(element, QStringLiteral("photoid"));
                // A ticket marked complete but without a photo identifier is treated as still open
                // and is asked about again.
                if (complete == QLatin1String("1") && !photoID.isEmpty())
                    return photoID;
            }
        }
        // No pause after the last try, as nothing would follow it: 3 tries have 2 pauses.
        if (attempt == tries)
            break;
        // A pause that ends early when the client goes away.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause);
        while (std::chrono::steady_clock::now() < until) {
            if (cancelled->load())
                return std::nullopt;
            // Sleeps in slices of at most 20 ms, so the cancel flag is looked at that often even
            // in a pause of seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(pause, 20)));
        }
    }
    return std::nullopt;
}

void GRVflickr::resolveUploadTicket(const QString &ticket, const std::shared_ptr<GRVflickrPhoto> &record,
                                    const std::shared_ptr<const Session> &account, const QString &retagTags)
{
    // Expected before the record is handed on, so that no call names the
    // ticket unheld; so is the re-tag, so that its sender can wait for it.
    m_uploadTickets->expect(ticket);
    // Null means that no re-tag is wanted. An empty but non-null text is still sent, as an empty
    // list of tags.
    const bool retag = !retagTags.isNull();
    if (retag)
        uploadretag::begin(record);
    // The thread shares ownership of the record and the account, so both last until it ends, and
    // the record's re-tag entry cannot expire under it.
    const bool started = detachNewThread([this, ticket, record, account, retagTags, retag] {
        const std::optional<QString> photoID = photoIDForTicket(ticket, account);
        if (!photoID) {
            // Both waits are ended on this path: the calls that name the ticket, and the sender
            // waiting in takeFailure, who would otherwise sit out the whole limit.
            m_uploadTickets->failed(ticket);
            platform::log(QStringLiteral("upload ticket %1 not resolved to a photo: calls naming it are not sent%2")
                              .arg(ticket, retag ? QStringLiteral(", its tags are left as the file gave them") : QString()));
            if (retag)
                uploadretag::end(record, QStringLiteral("noresponse"));
            return;
        }
        if (record) {
            // The identifier and the staged picture are put in place before resolved() is called,
            // so that whoever acts on the resolved ticket finds both under the photo's identifier.
            record->setPhotoID(*photoID);
            // The staged picture goes by the record's identifier.
            const QString from = GRVflickrPhoto::justUploadedMediumFileName(ticket);
            const QString to = GRVflickrPhoto::justUploadedMediumFileName(*photoID);
            const QString folder = platform::folders::pictureCache() + QLatin1Char('/');
            if (!from.isEmpty() && !to.isEmpty() && QFile::exists(folder + from)) {
                // QFile::rename does not replace an existing file, so a leftover under the new
                // name has to go first.
                QFile::remove(folder + to);
                QFile::rename(folder + from, folder + to);
            }
        }
        m_uploadTickets->resolved(ticket, *photoID);
        if (!retag)
            return;
        // Posted for the uploading account, whoever is signed in by now. When there is none, the
        // pointer returned by session() lives until the call has returned, which keeps the
        // reference valid.
        const std::optional<QString> reply =
            executeMethod(account ? *account : *session(), QStringLiteral("flickr.photos.setTags"),
                          {{QStringLiteral("photo_id"), *photoID}, {QStringLiteral("tags"), retagTags}}, Form::Post);
        const GRVResponseCheck check = responseContainsError(reply);
        // Stays empty when the tags were set, which takeFailure passes on as success.
        std::optional<QString> failure;
        if (check.isError) {
            failure = check.errorText(reply.value_or(QString()));
            platform::log(QStringLiteral("the tags of uploaded photo %1 were not set: %2").arg(*photoID, *failure));
        }
        uploadretag::end(record, failure);
    });
    // The thread did not start, so nothing in it will run: the ticket and the re-tag are ended
    // here instead, or their waiters would be left hanging.
    if (!started) {
        m_uploadTickets->failed(ticket);
        if (retag)
            uploadretag::end(record, QStringLiteral("noresponse"));
    }
}
