#include "share/DownloadsWindowController.h"

#include "client/GRVflickrPhoto.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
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
#include <QUuid>
#include <algorithm>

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

// Whether an item is still listed, for a walk over the list in which a start
// may report at once and change it: looked up, not searched (the list can
// hold tens of thousands), and gathered again only after a removal.
class ListedItems {
public:
    ListedItems(const std::vector<std::unique_ptr<DownloadItem>> &items, const quint64 &removals)
        : m_items(items), m_removals(removals)
    {
    }
    bool contains(const DownloadItem *item)
    {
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
    quint64 m_seen = 0;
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
    const QString running = DownloadItem::stateText(states::Downloading);
    const QString waiting = DownloadItem::stateText(states::WaitingForDownload);
    // A photo listed before this batch and not finished is not queued again:
    // its row is shown instead. A finished one (saved, failed or refused)
    // is downloaded again in a new row.
    QHash<QString, DownloadItem *> unfinished;
    for (const auto &item : m_items)
        if (!item->privateIsFinished())
            unfinished.insert(item->representedPhoto()->photoID(), item.get());
    std::vector<DownloadItem *> added;
    DownloadItem *alreadyListed = nullptr;
    for (const Photo &photo : photos) {
        if (!photo)
            continue;
        if (DownloadItem *listed = unfinished.value(photo->photoID())) {
            alreadyListed = alreadyListed ? alreadyListed : listed;
            continue;
        }
        const bool slot = takeSlot();
        auto item = std::make_unique<DownloadItem>(photo, slot ? running : waiting, this, savePath, m_workers,
                                                   m_postProcessing);
        item->setPrivateMode(running);
        if (slot)
            m_holdingSlots.push_back(item.get());
        added.push_back(item.get());
        m_items.push_back(std::move(item));
    }
    showList();
    refreshStatus();
    enableClearButton();
    if (!added.empty())
        recordAdded(added);
    if (show && !added.empty())
        showWindow();
    if (alreadyListed)
        showAlreadyListed(alreadyListed);
    // Started once listed, so whatever they report finds them in the list.
    ListedItems listed(m_items, m_itemsRemoved);
    for (DownloadItem *item : added)
        if (listed.contains(item))
            item->getSizesAndStartDownload();
}

DownloadsWindowController *DownloadsWindowController::listDownloadsCutOff()
{
    const DownloadRecords::Read read = DownloadRecords::read();
    if (read.records.isEmpty() && !read.damaged)
        return nullptr;
    DownloadsWindowController *manager = sharedController();
    const QString waiting = DownloadItem::stateText(states::WaitingForDownload);
    const QString running = DownloadItem::stateText(states::Downloading);
    QSet<QString> listed;
    for (const auto &item : manager->m_items)
        listed.insert(item->representedPhoto()->photoID());
    std::vector<DownloadItem *> restored;
    QList<QVariantMap> records;
    for (const QVariantMap &record : read.records) {
        RecordedDownload recorded = recordedDownload(record);
        if (!recorded.photo || listed.contains(recorded.photo->photoID()))
            continue;
        listed.insert(recorded.photo->photoID());
        auto item = std::make_unique<DownloadItem>(recorded.photo, waiting, manager, recorded.savePath,
                                                   manager->m_workers, manager->m_postProcessing);
        item->setPrivateMode(running);
        item->markCutOff();
        restored.push_back(item.get());
        records.append(record);
        manager->m_items.push_back(std::move(item));
    }
    manager->showList();
    manager->refreshStatus();
    manager->enableClearButton();
    // Kept under their ids; the file again as the list is now (the damaged
    // one is aside, a record not listed is gone).
    manager->recordAdded(restored, records);
    manager->afterRecordChange(true);
    if (read.damaged && manager->m_statusField)
        manager->m_statusField->setStringValue(platform::localized(
            "DownloadRecordsDamaged",
            {read.why, QDir::cleanPath(read.setAsideAs.isEmpty() ? DownloadRecords::path() : read.setAsideAs)}));
    manager->showWindow();
    return manager;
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
    if (!m_journal.added(added, &why))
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
    if (!m_journal.finished(ids, &why))
        platform::log(QStringLiteral("downloads: the records %1 are not saved: %2").arg(DownloadRecords::path(), why));
    if (!ids.isEmpty())
        afterRecordChange();
}

void DownloadsWindowController::afterRecordChange(bool foldNow)
{
    if (m_folding)
        return; // looked at again once that fold is done
    if (m_recorded.empty()) {
        m_journal.clear();
        return;
    }
    // A fold writes every record: after at least as many changes, so that the
    // writes grow with the changes, not with their square.
    constexpr qint64 kFewestChangesFolded = 1000;
    if (!foldNow && m_journal.lines() < std::max<qint64>(kFewestChangesFolded, qint64(m_recorded.size())))
        return;
    m_journal.begin();
    QList<QVariantMap> records;
    records.reserve(qsizetype(m_recorded.size()));
    for (const auto &[number, record] : m_recorded)
        records.append(record);
    m_folding = true;
    QPointer<DownloadsWindowController> self(this);
    const bool started = m_workers.start([records, self] {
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
    // Started as any waiting item is: at once when a slot is free.
    finishedDownloadingItem(nullptr);
    enableClearButton();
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
    ++m_itemsRemoved;
    std::erase_if(m_items, [](const auto &item) { return item->privateIsFinished(); });
    showList();
    refreshStatus();
    if (auto *button = qobject_cast<QPushButton *>(sender))
        button->setEnabled(!m_items.empty());
    enableClearButton();
}

void DownloadsWindowController::downloadDidFinishOrFail(DownloadItem *item)
{
    // The slot is free once the transfer ended: the next transfer need not
    // wait for this item's post-processing.
    releaseSlot(item);
    finishedDownloadingItem(item);
}

void DownloadsWindowController::finishedDownloadingItem(DownloadItem *finished)
{
    recordChanged(finished);
    const QString running = DownloadItem::stateText(states::Downloading);
    const QString waiting = DownloadItem::stateText(states::WaitingForDownload);
    // Walks a snapshot: a start may report at once and change the list.
    std::vector<DownloadItem *> snapshot;
    for (const auto &item : m_items)
        snapshot.push_back(item.get());
    ListedItems listed(m_items, m_itemsRemoved);
    for (DownloadItem *item : snapshot) {
        if (!listed.contains(item) || item->mode() != waiting)
            continue;
        if (!takeSlot())
            break;
        m_holdingSlots.push_back(item);
        item->setMode(running);
        item->retrieveSizesAndStartDownload();
    }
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
    std::unique_ptr<DownloadItem> removed = std::move(*it);
    m_items.erase(it);
    ++m_itemsRemoved;
    showList();
    enableClearButton();
    refreshStatus();
    finishedDownloadingItem(nullptr);
    // The item may be in the middle of its own call: it goes once that returned.
    removed.release()->deleteLater();
}

void DownloadsWindowController::refreshStatus()
{
    qsizetype running = 0;
    qsizetype waiting = 0;
    qsizetype cutOff = 0;
    for (const auto &item : m_items) {
        cutOff += item->isCutOff() ? 1 : 0;
        if (item->privateIsFinished())
            continue;
        if (item->isWaiting())
            ++waiting;
        else
            ++running;
    }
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
