#include "share/DownloadsWindowController.h"

#include "client/GRVflickrPhoto.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DesktopPicture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Termination.h"
#include "platform/ui/Window.h"
#include "share/DownloadNames.h"
#include "share/DownloadRecords.h"
#include "share/DownloadsView.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <iterator>
#include <optional>

namespace share {
namespace {

DownloadsWindowController *&sharedSlot()
{
    static DownloadsWindowController *shared = nullptr;
    return shared;
}

qint64 maximumTransfers()
{
    return platform::UserDefaults::standard().integerForKey(QStringLiteral("maximumTransfers"));
}

// Whether an item of a snapshot of the list is still listed, for a walk over
// it in which a start may report at once and change the list: each is, until
// something is removed; the list (tens of thousands) is then gathered into a
// lookup, and again only after a further removal.
class ListedItems {
public:
    ListedItems(const std::vector<std::unique_ptr<DownloadItem>> &items, const quint64 &removals)
        : m_items(items), m_removals(removals), m_seen(removals)
    {
    }
    bool contains(const DownloadItem *item)
    {
        if (m_seen == m_removals && !m_gathered)
            return true;
        if (m_seen != m_removals || !m_gathered) {
            m_listed.clear();
            for (const auto &x : m_items)
                m_listed.insert(x.get());
            m_seen = m_removals;
            m_gathered = true;
        }
        return m_listed.contains(item);
    }

private:
    const std::vector<std::unique_ptr<DownloadItem>> &m_items;
    const quint64 &m_removals;
    quint64 m_seen;
    bool m_gathered = false;
    QSet<const DownloadItem *> m_listed;
};

} // namespace

DownloadsWindowController *DownloadsWindowController::sharedController()
{
    DownloadsWindowController *&shared = sharedSlot();
    if (!shared) {
        shared = new DownloadsWindowController;
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
                delete sharedSlot();
                sharedSlot() = nullptr;
            });
    }
    return shared;
}

DownloadsWindowController *DownloadsWindowController::existingController()
{
    return sharedSlot();
}

DownloadsWindowController::DownloadsWindowController()
{
    registerDownloadsClasses();
    QString error;
    m_interface = platform::ui::loadNamedInterface(QStringLiteral("downloadsWindow"), this, &error);
    if (!m_interface)
        platform::log(QStringLiteral("downloadsWindow: %1").arg(error));
    refreshStatus();
}

DownloadsWindowController::~DownloadsWindowController()
{
    if (sharedSlot() == this)
        sharedSlot() = nullptr;
    cancelAllAndWait();
    if (m_collView)
        m_collView->showItems({});
    m_items.clear();
    delete m_window.data();
}

QList<DownloadItem *> DownloadsWindowController::items() const
{
    QList<DownloadItem *> out;
    for (const auto &item : m_items)
        out.append(item.get());
    return out;
}

int DownloadsWindowController::runningDownloads() const
{
    std::lock_guard lock(m_lock);
    return m_runningDownloads;
}

QString DownloadsWindowController::statusText() const
{
    return m_statusField ? m_statusField->stringValue() : QString();
}

void DownloadsWindowController::addPhotosToDownloadQueue(const QList<Photo> &photos)
{
    queue(photos, QString(), true);
}

void DownloadsWindowController::addPhotosToDownloadQueue(const QList<Photo> &photos, const QString &savePath)
{
    queue(photos, savePath, true);
}

void DownloadsWindowController::addPhotoToDesktopPictureQueue(const Photo &photo)
{
    queue({photo}, platform::folders::desktopPictureFolder(), false);
}

void DownloadsWindowController::showWindow()
{
    if (!m_window)
        return;
    if (!m_window->isVisible()) {
        m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        m_window->show();
        m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    m_window->raise();
}

bool DownloadsWindowController::takeSlot()
{
    std::lock_guard lock(m_lock);
    if (m_runningDownloads >= maximumTransfers())
        return false;
    ++m_runningDownloads;
    return true;
}

void DownloadsWindowController::releaseSlot(DownloadItem *item)
{
    const auto it = std::find(m_holdingSlots.begin(), m_holdingSlots.end(), item);
    if (it == m_holdingSlots.end())
        return; // given back already, or never held
    m_holdingSlots.erase(it);
    std::lock_guard lock(m_lock);
    --m_runningDownloads;
}

void DownloadsWindowController::queue(const QList<Photo> &photos, const QString &savePath, bool show)
{
    // Listed after the batches before it; the first part of a batch that
    // waits for none is listed at once.
    Batch batch;
    batch.photos = photos;
    batch.savePath = savePath;
    batch.show = show;
    m_batches.push_back(std::move(batch));
    if (m_batches.size() == 1)
        listNextPart();
}

void DownloadsWindowController::listNextPart()
{
    if (m_batches.empty())
        return;
    if (m_batches.front().cutOff)
        return listCutOffPart();
    Batch &batch = m_batches.front();
    const QString running = DownloadItem::stateText(states::Downloading);
    const QString waiting = DownloadItem::stateText(states::WaitingForDownload);
    // A photo listed before this batch and not finished is not queued again:
    // its row is shown instead. A finished one (saved, failed or refused)
    // is downloaded again in a new row; so is a photo twice in one batch.
    const auto unfinished = [this, &batch](const QString &photoID) -> DownloadItem * {
        const size_t key = qHash(photoID);
        for (auto it = m_byPhoto.constFind(key); it != m_byPhoto.cend() && it.key() == key; ++it)
            if ((*it)->representedPhoto()->photoID() == photoID && !(*it)->privateIsFinished()
                && !batch.own.contains(*it))
                return *it;
        return nullptr;
    };
    const qsizetype end = std::min(batch.photos.size(), batch.next + kListedAtOnce);
    std::vector<DownloadItem *> added;
    for (qsizetype i = batch.next; i < end; ++i) {
        const Photo &photo = batch.photos[i];
        if (!photo)
            continue;
        if (DownloadItem *listed = unfinished(photo->photoID())) {
            if (!batch.foundListed)
                batch.foundListed = listed;
            continue;
        }
        const bool slot = takeSlot();
        auto item = std::make_unique<DownloadItem>(photo, slot ? running : waiting, this, batch.savePath, m_workers,
                                                   m_postProcessing);
        item->setPrivateMode(running);
        if (slot)
            m_holdingSlots.push_back(item.get());
        added.push_back(item.get());
        m_items.push_back(std::move(item));
    }
    batch.next = end;
    for (DownloadItem *item : added)
        batch.own.insert(item);
    const bool show = batch.show;
    // Told once the whole batch is listed, after the status line.
    QPointer<DownloadItem> alreadyListed;
    if (batch.next >= batch.photos.size()) {
        alreadyListed = batch.foundListed;
        m_batches.pop_front(); // `batch` is gone
    }
    // The rest in later turns of the event loop, so the window answers
    // between the parts of a large batch.
    if (!m_batches.empty())
        QTimer::singleShot(0, this, [this] { listNextPart(); });

    for (DownloadItem *item : added)
        itemListed(item);
    showList();
    refreshStatus();
    enableClearButton();
    if (!added.empty())
        recordAdded(added);
    if (show && !added.empty())
        showWindow();
    if (alreadyListed)
        showAlreadyListed(alreadyListed);
    // Started once listed (and recorded), so whatever they report finds them
    // in the list.
    ListedItems listed(m_items, m_itemsRemoved);
    for (DownloadItem *item : added)
        if (listed.contains(item))
            item->getSizesAndStartDownload();
}

DownloadsWindowController *DownloadsWindowController::listDownloadsCutOff()
{
    if (!DownloadRecords::anyKept())
        return nullptr;
    DownloadsWindowController *manager = sharedController();
    manager->listCutOff();
    return manager;
}

void DownloadsWindowController::listCutOff()
{
    m_listingCutOff = true;
    Batch batch;
    batch.cutOff = true;
    m_batches.push_back(std::move(batch));
    // Thousands of records take longer than a frame to read.
    const std::weak_ptr<const void> alive = liveness();
    const bool started = m_workers.start([this, alive] {
        const DownloadRecords::Read read = DownloadRecords::read();
        platform::runOnMain(alive, [this, read] { cutOffRead(read); });
    });
    if (!started)
        cutOffRead(DownloadRecords::read());
}

void DownloadsWindowController::cutOffRead(const DownloadRecords::Read &read)
{
    for (Batch &batch : m_batches)
        if (batch.cutOff && !batch.read) {
            batch.read = true;
            batch.records = read;
            // Made to its size at once: the texts read again at each growth
            // past thousands held the window for several milliseconds.
            batch.photosListed.reserve(read.records.size());
            break;
        }
    // Listed now unless batches before it are still being listed.
    if (!m_batches.empty() && m_batches.front().cutOff)
        listNextPart();
}

bool DownloadsWindowController::isListed(const QString &photoID) const
{
    const size_t key = qHash(photoID);
    for (auto it = m_byPhoto.constFind(key); it != m_byPhoto.cend() && it.key() == key; ++it)
        if ((*it)->representedPhoto()->photoID() == photoID)
            return true;
    return false;
}

void DownloadsWindowController::listCutOffPart()
{
    Batch &batch = m_batches.front();
    if (!batch.read)
        return; // listed once read
    const QString waiting = DownloadItem::stateText(states::WaitingForDownload);
    const QString running = DownloadItem::stateText(states::Downloading);
    const QList<QVariantMap> &records = batch.records.records;
    const qsizetype end = std::min(records.size(), batch.next + kListedAtOnce);
    std::vector<DownloadItem *> restored;
    QList<QVariantMap> kept;
    for (qsizetype i = batch.next; i < end; ++i) {
        const QVariantMap &record = records[i];
        // A record this run made (a batch queued before the start read its
        // records) is no download cut off.
        if (!m_recordPrefix.isEmpty() && record.value(QStringLiteral("id")).toString().startsWith(m_recordPrefix))
            continue;
        RecordedDownload recorded = recordedDownload(record);
        if (!recorded.photo || batch.photosListed.contains(recorded.photo->photoID())
            || isListed(recorded.photo->photoID()))
            continue;
        batch.photosListed.insert(recorded.photo->photoID());
        auto item = std::make_unique<DownloadItem>(recorded.photo, waiting, this, recorded.savePath, m_workers,
                                                   m_postProcessing);
        item->setPrivateMode(running);
        item->markCutOff();
        restored.push_back(item.get());
        kept.append(record);
        m_items.push_back(std::move(item));
        itemListed(restored.back());
    }
    batch.next = end;
    std::optional<DownloadRecords::Read> done;
    if (batch.next >= records.size()) {
        done = std::move(batch.records);
        m_batches.pop_front(); // `batch` is gone
    }
    if (!m_batches.empty())
        QTimer::singleShot(0, this, [this] { listNextPart(); });

    showList();
    refreshStatus();
    enableClearButton();
    // Kept under their ids, not written again.
    recordAdded(restored, kept);
    if (done) {
        // The file again as the list is now (the damaged one is aside, a
        // record not listed is gone).
        m_listingCutOff = false;
        afterRecordChange(true);
        if (done->damaged && m_statusField)
            m_statusField->setStringValue(platform::localized(
                "DownloadRecordsDamaged",
                {done->why, QDir::cleanPath(done->setAsideAs.isEmpty() ? DownloadRecords::path() : done->setAsideAs)}));
    }
    if (!restored.empty() || (done && done->damaged))
        showWindow();
}

bool DownloadsWindowController::wantsRecord(const DownloadItem *item)
{
    // Once its file has its final name a download is never listed as cut
    // off, whatever follows: a start would download it again.
    return (!item->privateIsFinished() && !item->hasItsFile()) || item->isCutOff();
}

void DownloadsWindowController::recordAdded(const std::vector<DownloadItem *> &items, const QList<QVariantMap> &restored)
{
    if (m_recordPrefix.isEmpty())
        m_recordPrefix = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('-');
    QList<QVariantMap> added;
    for (size_t i = 0; i < items.size(); ++i) {
        DownloadItem *item = items[i];
        if (m_recordOf.contains(item))
            continue;
        const quint64 number = m_nextRecord++;
        QVariantMap record;
        if (i < size_t(restored.size())) {
            record = restored[qsizetype(i)];
        } else {
            record = downloadRecord(*item->representedPhoto(), item->savePath());
            record.insert(QStringLiteral("id"), m_recordPrefix + QString::number(number));
            added.append(record);
        }
        m_recordOf.insert(item, number);
        m_recorded.emplace(number, record);
    }
    QString why;
    if (!m_journal->added(added, &why))
        platform::log(QStringLiteral("downloads: the records %1 are not saved: %2").arg(DownloadRecords::path(), why));
    afterRecordChange();
}

void DownloadsWindowController::recordChanged(DownloadItem *item)
{
    if (item && m_recordOf.contains(item) && !wantsRecord(item))
        forgetRecords({item});
}

void DownloadsWindowController::forgetRecords(const std::vector<DownloadItem *> &items)
{
    QStringList ids;
    for (DownloadItem *item : items) {
        const auto it = m_recordOf.constFind(item);
        if (it == m_recordOf.constEnd())
            continue;
        ids.append(m_recorded[*it].value(QStringLiteral("id")).toString());
        m_recorded.erase(*it);
        m_recordOf.erase(it);
    }
    QString why;
    if (!m_journal->finished(ids, &why))
        platform::log(QStringLiteral("downloads: the records %1 are not saved: %2").arg(DownloadRecords::path(), why));
    if (!ids.isEmpty())
        afterRecordChange();
}

void DownloadsWindowController::afterRecordChange(bool foldNow)
{
    if (m_folding || m_listingCutOff)
        return; // looked at again once that fold is done, or all are listed
    if (m_recorded.empty()) {
        m_journal->clear();
        return;
    }
    // A fold writes every record: after at least as many changes, so that the
    // writes grow with the changes, not with their square.
    constexpr qint64 kFewestChangesFolded = 1000;
    if (!foldNow && m_journal->lines() < std::max<qint64>(kFewestChangesFolded, qint64(m_recorded.size())))
        return;
    // Less the downloads whose workers finished their records meanwhile (the
    // list has not heard of them yet), left out on the worker: looking each
    // record's id up would hold the window at tens of thousands.
    const QSet<QString> finishedElsewhere = m_journal->begin();
    QList<QVariantMap> all;
    all.reserve(qsizetype(m_recorded.size()));
    for (const auto &[number, record] : m_recorded)
        all.append(record);
    m_folding = true;
    QPointer<DownloadsWindowController> self(this);
    const bool started = m_workers.start([all = std::move(all), finishedElsewhere, self] {
        QList<QVariantMap> records;
        if (finishedElsewhere.isEmpty())
            records = all;
        else
            std::copy_if(all.cbegin(), all.cend(), std::back_inserter(records), [&](const QVariantMap &record) {
                return !finishedElsewhere.contains(record.value(QStringLiteral("id")).toString());
            });
        QString why;
        if (!DownloadJournal::complete(records, &why))
            platform::log(QStringLiteral("downloads: the records %1 are not saved: %2").arg(DownloadRecords::path(), why));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (!self)
                return;
            self->m_folding = false;
            self->afterRecordChange();
        }, Qt::QueuedConnection);
    });
    if (!started)
        m_folding = false;
}

void DownloadsWindowController::downloadItemWantsToStartAgain(DownloadItem *item)
{
    const auto listed = std::find_if(m_items.begin(), m_items.end(), [&](const auto &x) { return x.get() == item; });
    if (listed == m_items.end() || !item->isCutOff())
        return;
    item->makeWaitingAgain();
    m_waitingFrom = 0;
    // Started as any waiting item is: at once when a slot is free.
    finishedDownloadingItem(nullptr);
    enableClearButton();
}

std::function<void()> DownloadsWindowController::downloadNamingHook(const DownloadItem *item)
{
    const auto it = m_recordOf.constFind(item);
    if (it == m_recordOf.constEnd())
        return {};
    const QString id = m_recorded[*it].value(QStringLiteral("id")).toString();
    return [journal = m_journal, id] {
        QString why;
        if (!journal->finishedElsewhere(id, &why))
            platform::log(QStringLiteral("downloads: the records %1 are not saved: %2").arg(DownloadRecords::path(), why));
    };
}

void DownloadsWindowController::showAlreadyListed(DownloadItem *item)
{
    showWindow();
    if (m_collView) {
        const int row = m_collView->rowOf(item);
        m_collView->setCurrentRow(row);
        m_collView->scrollToRow(row);
    }
    if (m_statusField)
        m_statusField->setStringValue(platform::localized("alreadyDownloading", {displayableName(item->title())}));
}

bool DownloadsWindowController::isDownloading() const
{
    if (m_privateShouldQuit)
        return false;
    return std::any_of(m_items.begin(), m_items.end(), [](const auto &item) { return !item->privateIsFinished(); });
}

void DownloadsWindowController::showIsDownloadingWarning()
{
    platform::ui::AlertTexts texts;
    texts.title = platform::localized("isDownloading");
    texts.message = platform::localized("isDownloadingMsg");
    texts.defaultButton = platform::localized("quitThoughDownloading");
    texts.alternateButton = platform::localized("continueDownloading");
    texts.escapeAnswer = 0; // Escape keeps the downloads running
    if (m_window && !m_window->isVisible())
        m_window->show();
    QPointer<DownloadsWindowController> self(this);
    platform::ui::beginAlertSheet(texts, m_window, [self](int code) {
        if (!self)
            return;
        self->m_privateShouldQuit = code == 1;
        if (code != 1)
            return;
        self->cancelAllAndWait();
        platform::ui::Termination::shared().terminate();
    });
}

void DownloadsWindowController::cancelAllAndWait()
{
    m_batches.clear(); // nothing more is listed, nor started

    for (const auto &item : m_items)
        if (!item->privateIsFinished())
            item->cancelTransfer();
    m_workers.waitIdle(-1);
}

void DownloadsWindowController::clearFinishedDownloads(QObject *sender)
{
    std::vector<DownloadItem *> cleared;
    for (const auto &item : m_items)
        if (item->privateIsFinished())
            cleared.push_back(item.get());
    forgetRecords(cleared);
    for (DownloadItem *item : cleared)
        itemUnlisted(item);
    ++m_itemsRemoved;
    m_waitingFrom = 0;
    // Off the list before they go: the list shows the items it is given.
    std::vector<std::unique_ptr<DownloadItem>> going;
    for (auto &item : m_items)
        if (item->privateIsFinished())
            going.push_back(std::move(item));
    std::erase(m_items, nullptr);
    showList();
    going.clear();
    refreshStatus();
    if (auto *button = qobject_cast<QPushButton *>(sender))
        button->setEnabled(!m_items.empty());
    enableClearButton();
}

void DownloadsWindowController::downloadDidFinishOrFail(DownloadItem *item)
{
    count(item);
    // The slot is free once the transfer ended: the next transfer need not
    // wait for this item's post-processing.
    releaseSlot(item);
    finishedDownloadingItem(item);
}

void DownloadsWindowController::finishedDownloadingItem(DownloadItem *finished)
{
    if (finished)
        count(finished);
    recordChanged(finished);
    const QString running = DownloadItem::stateText(states::Downloading);
    const QString waiting = DownloadItem::stateText(states::WaitingForDownload);
    // Walks a snapshot: a start may report at once and change the list. The
    // walk begins past the items known to wait no more.
    const size_t from = std::min(m_waitingFrom, m_items.size());
    std::vector<DownloadItem *> snapshot;
    snapshot.reserve(m_items.size() - from);
    for (size_t i = from; i < m_items.size(); ++i)
        snapshot.push_back(m_items[i].get());
    const quint64 removals = m_itemsRemoved;
    ListedItems listed(m_items, m_itemsRemoved);
    size_t waitNoMore = 0; // of the snapshot's first items
    for (DownloadItem *item : snapshot) {
        if (!listed.contains(item) || item->mode() != waiting) {
            ++waitNoMore;
            continue;
        }
        if (!takeSlot())
            break;
        m_holdingSlots.push_back(item);
        item->setMode(running);
        item->retrieveSizesAndStartDownload();
        ++waitNoMore;
    }
    if (m_itemsRemoved == removals)
        m_waitingFrom = from + waitNoMore;
    refreshStatus();
}

void DownloadsWindowController::finishedDownloadingItemNowSetAsDesktopPic(DownloadItem *item)
{
    finishedDownloadingItem(item);
    // The row says so when the desktop could not take the picture (the item
    // is told after it reported itself finished).
    platform::desktop::setDesktopPicture(item->downloadLocation(), item, [item](const QString &used) {
        if (used.isEmpty())
            item->setMode(DownloadItem::stateText(states::DesktopPictureNotSet));
    });
}

void DownloadsWindowController::downloadItemCanceledDownload(DownloadItem *item)
{
    count(item);
    releaseSlot(item);
    finishedDownloadingItem(item);
}

void DownloadsWindowController::downloadItemWantsToBeRemoved(DownloadItem *item)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto &x) { return x.get() == item; });
    if (it == m_items.end())
        return;
    // A row removed before its transfer could start gives its slot back and
    // lets the next waiting item start.
    releaseSlot(item);
    forgetRecords({item});
    itemUnlisted(item);
    std::unique_ptr<DownloadItem> removed = std::move(*it);
    m_items.erase(it);
    ++m_itemsRemoved;
    m_waitingFrom = 0;
    showList();
    enableClearButton();
    refreshStatus();
    finishedDownloadingItem(nullptr);
    // The item may be in the middle of its own call: it goes once that returned.
    removed.release()->deleteLater();
}

void DownloadsWindowController::itemListed(DownloadItem *item)
{
    m_byPhoto.insert(qHash(item->representedPhoto()->photoID()), item);
    m_counted.insert(item, Counted{false, true, false}); // nothing yet: counted next
    connect(item, &DownloadItem::modeChanged, this, [this, item] { count(item); });
    count(item);
}

void DownloadsWindowController::itemUnlisted(DownloadItem *item)
{
    disconnect(item, nullptr, this, nullptr);
    m_byPhoto.remove(qHash(item->representedPhoto()->photoID()), item);
    if (const auto it = m_counted.constFind(item); it != m_counted.cend()) {
        m_cutOff -= it->cutOff ? 1 : 0;
        if (!it->finished)
            --(it->waiting ? m_waiting : m_running);
        m_counted.erase(it);
    }
}

void DownloadsWindowController::count(const DownloadItem *item)
{
    const auto it = m_counted.find(item);
    if (it == m_counted.end())
        return; // not listed (any more)
    const Counted now{item->isCutOff(), item->privateIsFinished(), item->isWaiting()};
    m_cutOff += (now.cutOff ? 1 : 0) - (it->cutOff ? 1 : 0);
    if (!it->finished)
        --(it->waiting ? m_waiting : m_running);
    if (!now.finished)
        ++(now.waiting ? m_waiting : m_running);
    *it = now;
}

void DownloadsWindowController::refreshStatus()
{
    const qsizetype running = m_running;
    const qsizetype waiting = m_waiting;
    const qsizetype cutOff = m_cutOff;
    QString text;
    if (waiting > 0)
        text = platform::localized("runningandwaitingdownloads", {QString::number(running), QString::number(waiting)});
    else if (running > 0)
        text = platform::localized("runningdownloads", {QString::number(running)});
    else if (cutOff > 0)
        text = platform::localized("cutoffdownloads", {QString::number(cutOff)});
    else
        text = platform::localized("nodownloadsrunning");
    if (m_statusField)
        m_statusField->setStringValue(text);
}

void DownloadsWindowController::showList()
{
    if (m_collView)
        m_collView->showItems(items());
}

void DownloadsWindowController::enableClearButton()
{
    if (m_clearAllButton)
        m_clearAllButton->setEnabled(!m_items.empty());
}

} // namespace share
