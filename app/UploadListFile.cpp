// The upload list's state file: its items, so that files queued for upload
// survive leaving the list and quitting; and the staging folder and the
// export command's copies pruned of what the list no longer refers to.
#include "app/MainController.h"
#include "app/ListStateChanges.h"
#include "app/SourceListRows.h"

#include "upload/OwnFiles.h"
#include "upload/UploadImagesViewController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LeftTemporaries.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSet>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

using namespace sourcelist;

namespace {

// A list of up to this many records is restored at once; a longer one in
// parts of kRestoredPart, each appended within a frame, and a file longer
// than kUploadListReadAtOnce bytes (about 60 records) is read on a worker.
constexpr qsizetype kRestoredAtOnce = 60;
constexpr qsizetype kRestoredPart = 50;
constexpr qint64 kUploadListReadAtOnce = 64 * 1024;

// A record's entry in the list's file. A picture held in memory is named by
// its own file, written once by a step of the list's write (steps).
QVariantMap itemDictionary(GRVUploadImage &r, QStringList &keptPaths, std::vector<ListStateStore::Step> &steps)
{
    QVariantMap item;
    // A file that has gone is kept as it was queued: it may come back, and
    // the record is the user's until the user removes it.
    const bool fileForm = r.isFilePath() && !r.filePath().isEmpty();
    // A pasted picture whose own file did not read at the start is kept as
    // it was: its file may come back, and its edits are the user's.
    const bool pictureForm = !r.isFilePath() && (!r.image().isNull() || !r.pictureFile().isEmpty());
    if (!fileForm && !pictureForm)
        return item; // a picture without data
    if (fileForm) {
        item.insert(QStringLiteral("filePath"), r.filePath());
        item.insert(QStringLiteral("originalPath"), r.originalPath());
        keptPaths.append(r.filePath());
    } else {
        if (r.pictureFile().isEmpty())
            r.setPictureFile(upload::newPictureFilePath());
        const QString picture = r.pictureFile();
        if (picture.isEmpty()) {
            steps.push_back([](QString *why) {
                *why = QStringLiteral("the folder %1 cannot be made").arg(upload::rawConvertsFolder());
                return false;
            });
            return item;
        }
        if (!QFileInfo::exists(picture) && !r.image().isNull())
            steps.push_back([picture, image = r.image()](QString *why) {
                // Written already by the step of a list this one replaced.
                return QFileInfo::exists(picture) || upload::writePictureFile(picture, image, why);
            });
        item.insert(QStringLiteral("pictureFile"), picture);
    }
    item.insert(QStringLiteral("isFilePath"), fileForm);
    item.insert(QStringLiteral("title"), r.title().isNull() ? QString(QLatin1String("")) : r.title());
    item.insert(QStringLiteral("ourDescription"), r.ourDescription().isNull() ? QString(QLatin1String("")) : r.ourDescription());
    item.insert(QStringLiteral("tags"), r.tags().isNull() ? QString(QLatin1String("")) : r.tags());
    item.insert(QStringLiteral("hidesFromSearches"), r.hidesFromSearches());
    if (!r.dateTaken().isEmpty())
        item.insert(QStringLiteral("dateTaken"), r.dateTaken());
    const std::pair<const char *, QDateTime> dates[] = {
        {"takenDate", r.takenDate()},
        {"postedDate", r.postedDate()},
        {"comparePostedDate", r.comparePostedDate()},
        {"compareTakenDate", r.compareTakenDate()},
    };
    for (const auto &[key, date] : dates)
        if (date.isValid())
            item.insert(QString::fromLatin1(key), date);
    item.insert(QStringLiteral("isPublic"), r.isPublic());
    item.insert(QStringLiteral("isFamily"), r.isFamily());
    item.insert(QStringLiteral("isFriend"), r.isFriend());
    item.insert(QStringLiteral("contentType"), r.contentType());
    item.insert(QStringLiteral("safetyLevel"), r.safetyLevel());
    item.insert(QStringLiteral("imageVersion"), r.imageVersion());
    item.insert(QStringLiteral("license"), r.license());
    item.insert(QStringLiteral("wasUploaded"), r.wasUploaded());
    if (!r.exifData().isEmpty())
        item.insert(QStringLiteral("exifData"), r.exifData());
    item.insert(QStringLiteral("exifWasEdited"), r.exifWasEdited());
    // How far its upload got.
    if (!r.uploadedID().isEmpty())
        item.insert(QStringLiteral("uploadedID"), r.uploadedID());
    if (!r.uploadTicket().isEmpty())
        item.insert(QStringLiteral("uploadTicket"), r.uploadTicket());
    if (r.uploadFailed())
        item.insert(QStringLiteral("uploadFailed"), true);
    if (r.mayHaveArrivedSince().isValid()) {
        item.insert(QStringLiteral("mayHaveArrivedSince"), r.mayHaveArrivedSince());
        item.insert(QStringLiteral("mayHaveArrivedTitle"), r.mayHaveArrivedTitle());
    }
    r.writeAttemptFields(item);
    return item;
}

// The record of an entry of the list's file, made on any thread; null for
// an entry that holds none.
std::shared_ptr<GRVUploadImage> recordOfItem(const QVariantMap &item)
{
    if (item.isEmpty())
        return nullptr;
    std::shared_ptr<GRVUploadImage> record;
    const QString title = item.value(QStringLiteral("title")).toString();
    if (item.value(QStringLiteral("isFilePath")).toBool()) {
        // Whatever became of its file: the intake marks a file gone or changed.
        const QString filePath = item.value(QStringLiteral("filePath")).toString();
        if (filePath.isEmpty())
            return nullptr;
        record = GRVUploadImage::initWithImage(filePath, title);
    } else if (item.contains(QStringLiteral("pictureFile"))) {
        const QString picture = item.value(QStringLiteral("pictureFile")).toString();
        // The program's own copy, read only as a regular file of a
        // picture's size (opened without waiting).
        platform::files::Refusal refusal = platform::files::Refusal::None;
        const std::optional<QByteArray> bytes =
            platform::files::readRegularFile(picture, platform::files::kMaxPictureFileBytes, &refusal);
        QImage image;
        const bool reads = bytes && image.loadFromData(*bytes);
        record = GRVUploadImage::initWithImage(reads ? image : QImage(), title);
        record->setPictureFile(picture);
        // One that does not read stays, with its edits, marked and named.
        if (!reads)
            record->setFileState(!bytes ? upload::stateOfRefusal(refusal) : upload::QueuedFileState::Damaged);
    } else {
        // A list of earlier versions holds the picture itself.
        QImage image;
        if (!image.loadFromData(item.value(QStringLiteral("image")).toByteArray()))
            return nullptr;
        record = GRVUploadImage::initWithImage(image, title);
    }
    GRVUploadImage &r = *record;
    if (item.contains(QStringLiteral("originalPath")))
        r.setOriginalPath(item.value(QStringLiteral("originalPath")).toString());
    r.setLicense(item.value(QStringLiteral("license")).toString());
    if (item.contains(QStringLiteral("exifData")))
        r.setExifData(item.value(QStringLiteral("exifData")).toMap());
    r.setExifWasEdited(item.value(QStringLiteral("exifWasEdited")).toBool());
    r.setTags(item.value(QStringLiteral("tags")).toString());
    r.setOurDescription(item.value(QStringLiteral("ourDescription")).toString());
    r.setHidesFromSearches(item.value(QStringLiteral("hidesFromSearches")).toLongLong());
    r.setIsPublic(item.value(QStringLiteral("isPublic")).toLongLong());
    r.setFamily(item.value(QStringLiteral("isFamily")).toLongLong());
    r.setIsFriend(item.value(QStringLiteral("isFriend")).toLongLong());
    r.setContentType(item.value(QStringLiteral("contentType")).toLongLong());
    r.setSafetyLevel(item.value(QStringLiteral("safetyLevel")).toLongLong());
    r.setImageVersion(item.value(QStringLiteral("imageVersion")).toLongLong());
    r.setWasUploaded(item.value(QStringLiteral("wasUploaded")).toBool());
    r.setUploadedID(item.value(QStringLiteral("uploadedID")).toString());
    r.setUploadTicket(item.value(QStringLiteral("uploadTicket")).toString());
    r.setUploadFailed(item.value(QStringLiteral("uploadFailed")).toBool());
    r.setMayHaveArrivedSince(item.value(QStringLiteral("mayHaveArrivedSince")).toDateTime(),
                             item.value(QStringLiteral("mayHaveArrivedTitle")).toString());
    r.readAttemptFields(item);
    // The file's own properties were read above: what the user set
    // takes their place.
    r.setTitle(title);
    if (item.contains(QStringLiteral("takenDate")))
        r.setTakenDate(item.value(QStringLiteral("takenDate")).toDateTime());
    if (item.contains(QStringLiteral("dateTaken")))
        r.setDateTaken(item.value(QStringLiteral("dateTaken")).toString());
    if (item.contains(QStringLiteral("postedDate")))
        r.setPostedDate(item.value(QStringLiteral("postedDate")).toDateTime());
    if (item.contains(QStringLiteral("compareTakenDate")))
        r.setCompareTakenDate(item.value(QStringLiteral("compareTakenDate")).toDateTime());
    if (item.contains(QStringLiteral("comparePostedDate")))
        r.setComparePostedDate(item.value(QStringLiteral("comparePostedDate")).toDateTime());
    return record;
}

// Whether the list holds a record of the account that waits for the
// service (a ticket, a photo that may have arrived); on any thread.
bool waitsForService(const QVariantMap &list, const QString &account)
{
    const QVariantList photos = list.value(QStringLiteral("photos")).toList();
    return std::any_of(photos.cbegin(), photos.cend(), [&](const QVariant &entry) {
        const QVariantMap item = entry.toMap();
        const QString of = item.value(QStringLiteral("account")).toString();
        return (item.contains(QStringLiteral("uploadTicket")) || item.contains(QStringLiteral("mayHaveArrivedSince")))
            && (of.isEmpty() || of == account);
    });
}

} // namespace

// What this run last handed over of the upload list's file: each record's
// entry with the record's revision then, so that a save builds the entries
// of the records that changed only, and, while the list holds the same
// records in the same order, hands over only what changed
// (ListStateStore::writeChanges). A long list's restore gives it the entries
// it read.
struct MainController::UploadListSaved {
    struct Entry {
        std::shared_ptr<GRVUploadImage> record; // kept: its address names it
        quint64 revision = 0;
        QVariantMap item;
    };
    QString path; // the file handed over; empty when none is
    std::vector<const GRVUploadImage *> order;
    QVariantMap keys; // the list's own keys, as handed over
    QHash<const GRVUploadImage *, Entry> entries;
};

// The restore of a long list: the records the worker made, taken in parts
// by the main thread.
struct MainController::UploadListRestore {
    QPointer<upload::UploadImagesViewController> page;
    std::mutex mutex;
    QList<std::shared_ptr<GRVUploadImage>> made; // not appended yet
    QVariantList madeOf;                         // the entry each was made of
    bool allMade = false;
    bool afterUpload = false;
    bool restored = false; // all appended, and the list's end run (restoredUploadList)
    std::atomic<bool> stop = false;
    bool changed = false; // by the user meanwhile (main thread only)
    // The file it was read from, when it is the list's own; its keys and
    // how many entries it held, of which how many made no record.
    QString readFrom;
    QVariantMap keys;
    qsizetype entries = 0;
    qsizetype dropped = 0;
};

upload::UploadImagesViewController *MainController::uploadListPage() const
{
    if (m_unshownUploadPage)
        return qobject_cast<upload::UploadImagesViewController *>(m_unshownUploadPage.get());
    return qobject_cast<upload::UploadImagesViewController *>(m_currentBrowserViewController.get());
}

bool MainController::uploadListIsHeld() const
{
    return m_unshownUploadPage || isKey(selectedItem(), Upload);
}

void MainController::uploadListChanged(upload::ListChange change)
{
    // A change the user makes while a long list comes back is saved with
    // the whole list, once it is back.
    if (m_restoringUploadList && m_uploadListRestore)
        m_uploadListRestore->changed = true;
    if (m_restoringUploadList || !uploadListIsHeld())
        return;
    if (change == upload::ListChange::ByUser) {
        // On disk before the event that made it ends (with a run's change
        // of the event not saved yet): a kill right after it keeps it.
        m_uploadListSavePosted = true;
        savePostedUploadList(true);
        return;
    }
    if (m_uploadListSavePosted)
        return;
    // One save for all the changes of this event (a file answered and the
    // next one starting), made once it ends.
    m_uploadListSavePosted = true;
    QTimer::singleShot(0, this, [this] { savePostedUploadList(); });
}

void MainController::savePostedUploadList(bool now)
{
    if (!m_uploadListSavePosted)
        return;
    m_uploadListSavePosted = false;
    if (uploadListIsHeld())
        saveUploadList(shownUploadListName(), false, now);
    const QString path = stateFilePath(QStringLiteral("Upload"), shownUploadListName());
    for (auto &then : std::exchange(m_uploadListSaveWaiters, {}))
        m_stateFiles.whenSettled(path, std::move(then));
    // A quit that waits for the unshown list's settling goes on once it has ended.
    if (const upload::UploadImagesViewController *page = uploadListPage();
        m_quitWaitsForUploadList && !(page && page->isUploadRunActive())) {
        m_quitWaitsForUploadList = false;
        QTimer::singleShot(0, this, [this] { replyToApplicationShouldTerminate(true); });
    }
}

QString MainController::shownUploadListName() const
{
    return m_unshownUploadPage || m_toBeCached.isEmpty() ? platform::localized(Upload) : m_toBeCached;
}

void MainController::whenUploadListSaved(std::function<void(const QString &failure)> then)
{
    if (m_uploadListSavePosted)
        m_uploadListSaveWaiters.push_back(std::move(then));
    else
        m_stateFiles.whenSettled(stateFilePath(QStringLiteral("Upload"), shownUploadListName()), std::move(then));
}

void MainController::saveUploadList(const QString &name, bool tidyStaging, bool now)
{
    // A list still coming back is saved whole.
    finishRestoringUploadListNow();
    upload::UploadImagesViewController *page = uploadListPage();
    if (!page)
        return;
    const QString path = stateFilePath(QStringLiteral("Upload"), name);
    const auto records = page->allImages();
    std::vector<ListStateStore::Step> steps;
    if (!m_uploadListSaved)
        m_uploadListSaved = std::make_shared<UploadListSaved>();
    UploadListSaved &saved = *m_uploadListSaved;
    // Every record the service has not confirmed is kept, in either mode;
    // in the after-upload mode the confirmed ones too, for what the panel
    // still offers on them.
    // The photos the list's runs know of are kept with it, listed or not.
    if (!records.isEmpty() || !page->knownPhotos().isEmpty()) {
        // The list as handed over last, but for a run of records added,
        // removed or moved (the records before and after it the same): only
        // that run, the entries that changed, and the list's keys that did
        // are handed over.
        const qsizetype was = qsizetype(saved.order.size()), is = records.size();
        const bool sameFile = saved.path == path;
        qsizetype before = 0, after = 0;
        while (sameFile && before < std::min(was, is) && saved.order[before] == records.at(before).get())
            ++before;
        while (sameFile && after < std::min(was, is) - before
               && saved.order[was - 1 - after] == records.at(is - 1 - after).get())
            ++after;
        const bool sameRecords = sameFile && before == was && was == is;
        const bool spliced = sameFile && !sameRecords;
        QVariantList photos, inserted;
        photos.reserve(records.size());
        QVariantMap changedEntries;
        for (qsizetype i = 0; i < records.size(); ++i) {
            GRVUploadImage &record = *records.at(i);
            auto entry = saved.entries.find(&record);
            bool changed = false;
            // A pasted picture's entry is made again each time: it names
            // its own file, written by a step while that is not there.
            if (entry == saved.entries.end() || entry->revision != record.revision() || !record.isFilePath()) {
                QStringList unused;
                QVariantMap item = itemDictionary(record, unused, steps);
                // (Taken after the entry is made: making it may read the
                // file's properties, or name a picture's file.)
                const quint64 revision = record.revision();
                changed = entry == saved.entries.end() || item != entry->item;
                if (entry == saved.entries.end()) {
                    entry = saved.entries.insert(&record, {records.at(i), revision, std::move(item)});
                } else {
                    entry->revision = revision;
                    if (changed)
                        entry->item = std::move(item);
                }
            }
            if (spliced && i >= before && i < is - after)
                inserted.append(entry->item);
            else if (changed && sameFile)
                changedEntries.insert(QString::number(i), entry->item);
            photos.append(entry->item);
        }
        QVariantMap list;
        page->writeKnownPhotos(list);
        list.insert(QStringLiteral("uploadWasDone"), !page->canEdit());
        list.insert(QStringLiteral("photoCount"), qint64(photos.size()));
        // The window's paging is that of the row shown: the list's own only
        // while it is shown.
        const bool shown = !m_unshownUploadPage;
        list.insert(QStringLiteral("numberOfPhotos"),
                    shown && m_imagesShownTF ? m_imagesShownTF->stringValue() : QString());
        list.insert(QStringLiteral("currentPage"), shown ? m_currentPage : 1);
        list.insert(QStringLiteral("numberOfPages"), shown ? m_numberOfPages : 0);
        list.insert(QStringLiteral("numberOfItemsShown"), shown ? m_numberOfItemsShown : 0);
        list.insert(QStringLiteral("numberOfImages"), shown ? m_numberOfImages : 0);
        list.insert(QStringLiteral("numberOfImagesOnCurrentPage"), shown ? m_numberOfImagesOnCurrentPage : 0);
        // A list file that could not be read goes aside before a new list
        // takes its place (the store's write); when it cannot, the new list
        // stays unsaved.
        if (m_unreadUploadList == path)
            m_unreadUploadList.clear();
        // Written away from the window's thread: the list changes with
        // every step of a run. A change the user made is written here and
        // made durable there.
        m_stateFiles.setWriteFailedHandler([this](const QString &why) { tellUnsavedStateFiles(why); });
        QVariantMap change = liststate::changeOfKeys(saved.keys, list);
        saved.keys = list;
        list.insert(QStringLiteral("photos"), photos);
        if (!changedEntries.isEmpty())
            change.insert(QStringLiteral("photos"), changedEntries);
        if (spliced)
            change.insert(QStringLiteral("splice"), QVariantMap{{QStringLiteral("at"), qint64(before)},
                                                                {QStringLiteral("removed"), qint64(was - before - after)},
                                                                {QStringLiteral("inserted"), inserted}});
        // A change of most of the list (thousands of files added at once) is
        // the list written whole, not made into a change first.
        const bool small = 2 * (inserted.size() + changedEntries.size()) <= records.size();
        if (sameFile && small) {
            // Nothing changed: nothing to write (a failed write of the last
            // change is still told to those waiting for the list).
            if (!change.isEmpty() || !steps.empty())
                m_stateFiles.writeChanges(path, list, change, std::move(steps), now);
        } else if (now) {
            m_stateFiles.writeNow(path, list, std::move(steps));
        } else {
            m_stateFiles.writeInBackground(path, list, std::move(steps));
        }
        saved.path = path;
        saved.order.clear();
        saved.order.reserve(records.size());
        for (const auto &record : records)
            saved.order.push_back(record.get());
        // The entries of records that left the list go with them.
        if (!sameRecords && saved.entries.size() > records.size()) {
            const QSet<const GRVUploadImage *> listed(saved.order.cbegin(), saved.order.cend());
            saved.entries.removeIf([&](const auto &entry) { return !listed.contains(entry.key()); });
        }
        // Leaving the list, or quitting: on disk before anything else goes on.
        if (tidyStaging)
            m_stateFiles.finishWrites();
    } else if (m_unreadUploadList != path && !page->isUploadRunActive()) {
        // (While a run sends, its records are all still there to be saved.)
        m_stateFiles.remove(path);
        m_uploadListSaved.reset();
    }
    pruneExportCopies(*page, path);
    // While a run sends, its staged files are all still needed.
    if (!tidyStaging || page->isUploadRunActive())
        return;
    // What a list that could not be read refers to is still needed.
    if (m_keepStagedUploads)
        return;
    // The staging folder keeps only what the list refers to.
    QSet<QString> kept;
    for (const auto &record : records)
        if (record->isFilePath() && !record->filePath().isEmpty())
            kept.insert(QFileInfo(record->filePath()).fileName());
    const QDir staging(platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath"))
                       + QStringLiteral("/uploadingTemp"));
    for (const QFileInfo &entry : staging.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (kept.contains(entry.fileName()))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void MainController::tellDamagedUploadList(const QString &aside, qsizetype kept)
{
    showWarningSheet(QStringLiteral("damagedUploadListAlert"), platform::localized("UploadListDamaged"),
                     platform::localized("UploadListDamagedMsg", {QString::number(kept), QDir::cleanPath(aside)}));
}

void MainController::pruneExportCopies(const upload::UploadImagesViewController &page, const QString &shownList)
{
    // While a run sends, what it staged is read; a list that could not be
    // read may name any copy; and files being taken in, or open in the
    // image editor, are named by no record.
    if (page.isUploadRunActive() || m_keepStagedUploads || page.isUsingFilesBesideItsRecords()
        || page.isRestoringList())
        return;
    platform::folders::removeUnneededExportCopies([this, &page, &shownList]() -> std::optional<QStringList> {
        QStringList needed = m_handOffsWaiting;
        for (const auto &record : page.allImages())
            needed << record->filePath() << record->originalPath();
        // The files of the lists (a list kept under the entry's name in
        // another language too): what a list names is still to be sent.
        const QDir lists(platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath"))
                         + QStringLiteral("/Upload"));
        for (const QFileInfo &file : lists.entryInfoList({QStringLiteral("*.plist")}, QDir::Files | QDir::Hidden)) {
            if (!shownList.isEmpty() && file.fileName() == QFileInfo(shownList).fileName())
                continue; // its records are the page's
            const ListStateStore::Stored stored = m_stateFiles.read(file.filePath());
            if (stored.outcome == ListStateStore::Outcome::Corrupt
                || stored.outcome == ListStateStore::Outcome::Unreadable) {
                // Told and salvaged as the shown list's would be; what it
                // named is not known, so no copy goes.
                keepUnreadUploadList(file.filePath(), stored);
                return std::nullopt;
            }
            for (const QVariant &entry : stored.state.value(QStringLiteral("photos")).toList()) {
                const QVariantMap item = entry.toMap();
                needed << item.value(QStringLiteral("filePath")).toString()
                       << item.value(QStringLiteral("originalPath")).toString();
            }
        }
        return needed;
    });
}

void MainController::restoreUploadList(const QVariantMap &stored, const QString &readFrom)
{
    cancelUploadListRestore();
    upload::UploadImagesViewController *page = uploadListPage();
    if (!page)
        return;
    // Photos the service confirmed leave the list only when the user leaves
    // the after-upload mode: a list that still holds one was in that mode,
    // or on its way to it when the program ended (a quit or a kill during
    // the steps after the upload).
    const bool afterUpload = stored.value(QStringLiteral("uploadWasDone")).toBool();
    const QVariantList photos = stored.value(QStringLiteral("photos")).toList();
    m_restoringUploadList = true;
    m_uploadListSaved.reset(); // of the records the page held
    page->readKnownPhotos(stored);
    if (photos.size() <= kRestoredAtOnce) {
        QVariantList records;
        bool confirmed = false;
        for (const QVariant &entry : photos)
            if (const auto record = recordOfItem(entry.toMap())) {
                confirmed = confirmed || record->isConfirmedUploaded();
                records.append(QVariant::fromValue(record));
            }
        if (uploadListIsHeld() && (afterUpload || confirmed))
            page->setUploadingDoneMode();
        page->setImages(records);
        page->endRestoringList(true); // a long list's read may have begun it
        restoredUploadList(*page);
        return;
    }
    // A long list: its records (each reads its file's properties) are made
    // on a worker, in order, and appended in parts.
    page->beginRestoringList();
    auto restore = std::make_shared<UploadListRestore>();
    restore->page = page;
    restore->afterUpload = afterUpload;
    restore->readFrom = readFrom;
    restore->keys = stored;
    restore->keys.remove(QStringLiteral("photos"));
    restore->entries = photos.size();
    m_uploadListRestore = restore;
    if (!m_uploadListRestorer)
        m_uploadListRestorer = std::make_unique<platform::WorkerGroup>();
    const platform::CancelFlag cancelled = m_uploadListRestorer->cancelFlag();
    m_uploadListRestorer->start([this, alive = liveness(), restore, photos, cancelled] {
        QList<std::shared_ptr<GRVUploadImage>> part;
        QVariantList partOf;
        qsizetype dropped = 0;
        bool confirmed = false;
        // A file is queued once: a record that names a file again is
        // dropped here, as the page's intake drops it from a short list.
        QSet<QString> queued;
        for (qsizetype i = 0; i < photos.size(); ++i) {
            if (restore->stop || cancelled->load())
                return;
            auto record = recordOfItem(photos.at(i).toMap());
            if (record && record->isFilePath() && !record->filePath().isEmpty()) {
                const qsizetype before = queued.size();
                queued.insert(record->filePath());
                if (queued.size() == before)
                    record.reset();
            }
            if (record) {
                confirmed = confirmed || record->isConfirmedUploaded();
                part.append(std::move(record));
                partOf.append(photos.at(i));
            } else {
                ++dropped;
            }
            const bool last = i + 1 == photos.size();
            if (part.size() < kRestoredPart && !last)
                continue;
            {
                std::lock_guard lock(restore->mutex);
                restore->made.append(std::exchange(part, {}));
                restore->madeOf.append(std::exchange(partOf, {}));
                if (last) {
                    restore->allMade = true;
                    restore->dropped = dropped;
                    restore->afterUpload = restore->afterUpload || confirmed;
                }
            }
            platform::runOnMain(alive, [this, restore] { takeRestoredRecords(restore, false); });
        }
    });
}

void MainController::takeRestoredRecords(const std::shared_ptr<UploadListRestore> &restore, bool all)
{
    if (restore != m_uploadListRestore)
        return;
    upload::UploadImagesViewController *page = uploadListPage();
    if (!page || page != restore->page) {
        cancelUploadListRestore();
        return;
    }
    QList<std::shared_ptr<GRVUploadImage>> part;
    QVariantList partOf;
    bool whole = false, afterUpload = false;
    {
        std::lock_guard lock(restore->mutex);
        const qsizetype count = all ? restore->made.size() : std::min(restore->made.size(), kRestoredPart);
        part = restore->made.mid(0, count);
        restore->made.remove(0, count);
        partOf = restore->madeOf.mid(0, count);
        restore->madeOf.remove(0, count);
        whole = restore->allMade && restore->made.isEmpty();
        afterUpload = restore->afterUpload;
    }
    if (!part.isEmpty()) {
        // Each record's entry is the one it was made of, until it changes:
        // the first save does not make thousands again.
        if (!m_uploadListSaved)
            m_uploadListSaved = std::make_shared<UploadListSaved>();
        for (qsizetype i = 0; i < part.size(); ++i)
            m_uploadListSaved->entries.insert(part.at(i).get(),
                                              {part.at(i), part.at(i)->revision(), partOf.at(i).toMap()});
        // The part's own change is the list's file: not the user's.
        const bool changed = restore->changed;
        page->appendRestoredRecords(part);
        restore->changed = changed;
    }
    if (!whole)
        return;
    // The end goes through the whole list twice (the grid and what waits
    // for the service; the files' checks and the selection): each in a turn
    // of the event loop of its own, after the last part's, so that no turn
    // holds the window long. All at once when the list must be whole now.
    const auto goOnNext = [this, restore] {
        QTimer::singleShot(0, this, [this, restore] { takeRestoredRecords(restore, false); });
    };
    if (!all && !part.isEmpty())
        return goOnNext();
    if (!restore->restored) {
        restore->restored = true;
        if (uploadListIsHeld() && afterUpload)
            page->setUploadingDoneMode();
        // Every entry of the file made its record, at its place: the saves
        // that follow hand over the changes of what was read.
        const auto records = page->allImages();
        qsizetype dropped = 0;
        {
            std::lock_guard lock(restore->mutex);
            dropped = restore->dropped;
        }
        if (!restore->readFrom.isEmpty() && dropped == 0 && records.size() == restore->entries
            && m_uploadListSaved) {
            m_uploadListSaved->path = restore->readFrom;
            m_uploadListSaved->keys = restore->keys;
            m_uploadListSaved->order.clear();
            for (const auto &record : records)
                m_uploadListSaved->order.push_back(record.get());
        }
        restoredUploadList(*page);
        if (!all)
            return goOnNext();
    }
    m_uploadListRestore.reset();
    // A change the user made meanwhile is saved with the whole list; then
    // what waited (files added, the start button) goes on.
    if (restore->changed)
        uploadListChanged(upload::ListChange::ByUser);
    page->endRestoringList(!all);
}

void MainController::finishRestoringUploadListNow()
{
    while (const std::shared_ptr<UploadListRestore> restore = m_uploadListRestore) {
        // (The parts the worker posted meanwhile are taken as it is waited for.)
        if (m_uploadListRestorer)
            m_uploadListRestorer->waitIdle();
        if (m_uploadListRestore != restore)
            continue;
        const bool made = [&] {
            std::lock_guard lock(restore->mutex);
            return restore->allMade;
        }();
        if (!made || !restore->page) {
            // The worker ended before the last record: the page went.
            cancelUploadListRestore();
            break;
        }
        takeRestoredRecords(restore, true);
    }
}

void MainController::cancelUploadListRestore()
{
    if (!m_uploadListRestore && !m_uploadListRead)
        return;
    if (m_uploadListRestore) {
        m_uploadListRestore->stop = true;
        if (m_uploadListRestore->page)
            m_uploadListRestore->page->endRestoringList(false);
    }
    m_uploadListRestore.reset();
    m_uploadListRead.reset();
    m_restoringUploadList = false;
}

void MainController::restoredUploadList(upload::UploadImagesViewController &page)
{
    m_restoringUploadList = false;
    if (page.browserView())
        page.browserView()->reloadData();
    // What an earlier run handed over and never listed, or listed and
    // was killed before pruning, goes now.
    pruneExportCopies(page);
    // What the last runs left open is settled now, not at the next Upload.
    page.settleWaitingRecords();
}

bool MainController::isLongUploadListFile(const QString &path) const
{
    // (The changes beside the file are read with it.)
    return !m_stateFiles.unsavedPaths().contains(path)
           && QFileInfo(path).size() + QFileInfo(liststate::changesPath(path)).size() > kUploadListReadAtOnce;
}

bool MainController::readUploadListAway(const QString &name, const QString &path)
{
    if (!isLongUploadListFile(path))
        return false;
    upload::UploadImagesViewController *page = uploadListPage();
    if (!page)
        return false;
    cancelUploadListRestore();
    // The page waits for the list as it does for the records' parts.
    page->beginRestoringList();
    m_restoringUploadList = true;
    auto restore = std::make_shared<UploadListRestore>();
    restore->page = page;
    restore->allMade = false;
    m_uploadListRestore = restore;
    if (!m_uploadListRestorer)
        m_uploadListRestorer = std::make_unique<platform::WorkerGroup>();
    m_uploadListRestorer->start([this, alive = liveness(), restore, name, path] {
        // A store of the worker's own: the file as it is on disk (there is
        // no unsaved copy of it).
        ListStateStore::Stored read = ListStateStore().read(path);
        platform::runOnMain(alive, [this, restore, name, path, read = std::move(read)]() mutable {
            if (restore != m_uploadListRestore || uploadListPage() != restore->page) {
                // The read set a damaged file aside: told, and what still
                // reads written back, all the same.
                if (read.outcome == ListStateStore::Outcome::Corrupt)
                    salvageUploadListAtStart(path, read);
                return;
            }
            m_uploadListRestore.reset();
            m_uploadListRead = std::move(read);
            loadItemsFromCache(name, 2);
            m_uploadListRead.reset();
            // A file that no longer reads, or holds no list: the page waits no more.
            if (!m_uploadListRestore && restore->page && restore->page->isRestoringList()) {
                m_restoringUploadList = false;
                restore->page->endRestoringList(true);
            }
        });
    });
    return true;
}

void MainController::readUploadListToSettle(const QString &account, std::function<void(const QVariantMap &list)> then)
{
    const QString path = stateFilePath(QStringLiteral("Upload"), platform::localized(Upload));
    if (!isLongUploadListFile(path)) {
        // (A short one that does not read was dealt with at the start's
        // beginning, or is when shown.)
        if (account.isEmpty())
            return;
        const ListStateStore::Stored stored = m_stateFiles.read(path);
        if (stored.outcome == ListStateStore::Outcome::Read && waitsForService(stored.state, account))
            then(stored.state);
        return;
    }
    if (!m_uploadListRestorer)
        m_uploadListRestorer = std::make_unique<platform::WorkerGroup>();
    m_uploadListRestorer->start([this, alive = liveness(), path, account, then = std::move(then)] {
        // A store of the worker's own: the file as it is on disk (there is
        // no unsaved copy of it).
        ListStateStore::Stored read = ListStateStore().read(path);
        const bool damaged = read.outcome == ListStateStore::Outcome::Corrupt;
        const bool waits = !account.isEmpty()
                           && ((read.outcome == ListStateStore::Outcome::Read && waitsForService(read.state, account))
                               || (damaged && waitsForService({{QStringLiteral("photos"), read.salvaged}}, account)));
        if (!damaged && !waits)
            return;
        // (What is not taken is let go of away from the window's thread.)
        platform::runOnMain(alive, [this, path, damaged, waits, then, read = std::move(read)] {
            // A long list's damage is found here, not at the start's beginning.
            const QVariantMap list = damaged ? salvageUploadListAtStart(path, read) : read.state;
            if (waits)
                then(list);
        }, platform::ReleaseElsewhere);
    });
}

ListStateStore::Stored MainController::takeUploadListRead(const QString &path)
{
    ListStateStore::Stored stored =
        m_uploadListRead ? *std::exchange(m_uploadListRead, std::nullopt) : m_stateFiles.read(path);
    // The saves that follow go on after the changes read.
    m_stateFiles.continueJournal(path, stored);
    return stored;
}
