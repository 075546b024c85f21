#pragma once
// The one downloads window of the application and the queue behind it. The
// application hands it photos to save into the download folder, into a given
// folder, or as the desktop picture; each photo becomes a DownloadItem. At
// most "maximumTransfers" items transfer at once; waiting items start in list
// order as others end. It keeps the status line and guards quitting while
// transfers run.
//
// Threads: everything runs on the main thread (the list is never read
// elsewhere). Transfers and post-processing run on workers of the
// controller's WorkerGroup; destroying the controller cancels them and waits.
//
// Slots: an item that is created running, or started from the waiting list,
// holds a transfer slot; it gives it back exactly once, when its transfer
// finishes or fails, when it is refused or cannot start, or when it is
// cancelled. Each slot given back starts the next waiting item.
#include "share/DownloadItem.h"

#include "platform/foundation/Workers.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "share/DownloadRecords.h"
#include "share/DownloadsView.h"
#include "share/JobRunners.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QPushButton>

namespace platform::ui {
class Interface;
} // namespace platform::ui

namespace share {

class DownloadsWindowController : public QObject, public platform::ui::InterfaceObject, public DownloadItemDelegate {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(platform::ui::TextField *statusField MEMBER m_statusField)
    Q_PROPERTY(QPushButton *clearAllButton MEMBER m_clearAllButton)
    Q_PROPERTY(share::DownloadsListView *collView MEMBER m_collView)
public:
    using Photo = DownloadItem::Photo;

    // The one manager of the application, made on first use (main thread);
    // it goes when the application object does.
    static DownloadsWindowController *sharedController();
    // The shared manager if one was made; null otherwise.
    static DownloadsWindowController *existingController();

    DownloadsWindowController();
    ~DownloadsWindowController() override; // cancels the transfers and waits for the workers

    platform::ui::Window *window() const { return m_window; }
    DownloadsListView *listView() const { return m_collView; }
    QString statusText() const;
    QPushButton *clearButton() const { return m_clearAllButton; }

    // Plain downloads into the download folder, or into `savePath` (empty:
    // the download folder). The window comes up (in front, without taking
    // the keyboard) so that the user sees the downloads start.
    void addPhotosToDownloadQueue(const QList<Photo> &photos);
    void addPhotosToDownloadQueue(const QList<Photo> &photos, const QString &savePath);
    // One download that becomes the desktop picture.
    void addPhotoToDesktopPictureQueue(const Photo &photo);

    // At start: the downloads an earlier run did not finish (killed, or quit
    // while they ran), from their records, listed as cut off, each with a
    // button that starts it again; the window comes up and its status line
    // says how many. A records file that cannot be read is set aside and
    // said. Nothing (no window made) when no records are kept. Returns the
    // manager when there are records to read: they are read on a worker and
    // listed in parts as a batch of photos is, in their order, before any
    // batch queued after this call.
    static DownloadsWindowController *listDownloadsCutOff();
    // Whether the records of an earlier run are still being read or listed.
    bool isListingCutOff() const { return m_listingCutOff; }

    // Whether some listed item is unfinished and quitting was not confirmed.
    bool isDownloading() const;
    // The quit sheet on the downloads window. Its quit answer cancels the
    // transfers, waits until their files are gone and asks the application
    // to terminate again; the other answer keeps everything running.
    void showIsDownloadingWarning();
    // Cancels every running transfer and waits for the workers.
    void cancelAllAndWait();

    // Removes the finished items (the clear button).
    Q_INVOKABLE void clearFinishedDownloads(QObject *sender = nullptr);

    QList<DownloadItem *> items() const;
    int runningDownloads() const;

    // DownloadItemDelegate.
    void downloadDidFinishOrFail(DownloadItem *item) override;
    void finishedDownloadingItem(DownloadItem *item) override;
    void finishedDownloadingItemNowSetAsDesktopPic(DownloadItem *item) override;
    void downloadItemCanceledDownload(DownloadItem *item) override;
    void downloadItemWantsToBeRemoved(DownloadItem *item) override;
    void downloadItemWantsToStartAgain(DownloadItem *item) override;
    std::function<void()> downloadNamingHook(const DownloadItem *item) override;

private:
    // The records of the downloads not finished (running, waiting and cut
    // off), kept as changes: those queued are added, those that finish or
    // leave the list are finished. A transfer's worker finishes its record
    // itself just before the file takes its final name, so that no kill, even
    // while the window is busy, leaves a saved photo recorded.
    static bool wantsRecord(const DownloadItem *item);
    void recordAdded(const std::vector<DownloadItem *> &items, const QList<QVariantMap> &restored = {});
    void recordChanged(DownloadItem *item);
    void forgetRecords(const std::vector<DownloadItem *> &items);
    // Folds the journal into the file on a worker once it is as long as the
    // records are many (or clears both when none is left).
    void afterRecordChange(bool foldNow = false);
    // Photos are listed in parts of kListedAtOnce, a part at a turn of the
    // event loop, so that a batch of thousands never holds the window; the
    // first part of a batch is listed at once unless batches wait before it.
    void queue(const QList<Photo> &photos, const QString &savePath, bool showWindow);
    void listNextPart();
    // The cut-off downloads: their records read on a worker, then listed a
    // part at a turn of the event loop. Until the last part is listed no fold
    // runs and the file is never emptied, so a kill or a clear meanwhile
    // loses none of those not listed yet.
    void listCutOff();
    void cutOffRead(const DownloadRecords::Read &read);
    void listCutOffPart();
    bool isListed(const QString &photoID) const;
    void showWindow();
    bool takeSlot();
    void releaseSlot(DownloadItem *item);
    // The status line: how many items run and how many wait.
    void refreshStatus();
    // Items entering and leaving m_items: each is counted for the status
    // line, and looked up by its photo, as it enters, at each change of its
    // state and at each report, so no count walks the whole list.
    void itemListed(DownloadItem *item);
    void itemUnlisted(DownloadItem *item);
    void count(const DownloadItem *item);
    // A photo asked for again while its row still runs or waits: the window
    // comes up with that row selected, and the status line says so.
    void showAlreadyListed(DownloadItem *item);
    void showList();
    void enableClearButton();

    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<platform::ui::TextField> m_statusField;
    QPointer<QPushButton> m_clearAllButton;
    QPointer<DownloadsListView> m_collView;

    mutable std::mutex m_lock; // guards m_runningDownloads
    int m_runningDownloads = 0;
    bool m_privateShouldQuit = false;
    std::vector<std::unique_ptr<DownloadItem>> m_items;
    const std::shared_ptr<DownloadJournal> m_journal = std::make_shared<DownloadJournal>();
    std::map<quint64, QVariantMap> m_recorded; // in the order they were added
    QHash<const DownloadItem *, quint64> m_recordOf;
    quint64 m_nextRecord = 0;
    QString m_recordPrefix; // this run's, before each new record's number
    bool m_folding = false;
    bool m_listingCutOff = false;
    quint64 m_itemsRemoved = 0; // each removal from m_items counted
    // The items before this one in m_items wait no more: a walk that starts
    // waiting items begins here (back to 0 after a removal or a start again).
    size_t m_waitingFrom = 0;
    std::vector<const DownloadItem *> m_holdingSlots;
    static constexpr qsizetype kListedAtOnce = 100;
    struct Batch {
        QList<Photo> photos;
        qsizetype next = 0; // the first photo not listed yet
        QString savePath;
        bool show = false;
        QPointer<DownloadItem> foundListed; // the first of its photos listed before it
        QSet<const DownloadItem *> own; // its items listed so far
        // The start's cut-off downloads instead of photos: listed from their
        // records once a worker has read them.
        bool cutOff = false;
        bool read = false;
        DownloadRecords::Read records;
        QSet<QString> photosListed; // listed once, even if cleared since
    };
    std::deque<Batch> m_batches; // queued, not listed whole yet
    struct Counted {
        bool cutOff = false;
        bool finished = false; // privately finished
        bool waiting = false;
    };
    QHash<const DownloadItem *, Counted> m_counted;
    qsizetype m_running = 0, m_waiting = 0, m_cutOff = 0;
    // The listed items by their photo id's hash, the id compared on lookup:
    // keyed by texts, each growth of the table past thousands read every
    // text again and held the window for several milliseconds.
    QMultiHash<size_t, DownloadItem *> m_byPhoto;
    // Last: destroyed first, so no worker outlives the items.
    platform::WorkerGroup m_workers;
    // Decoding and encoding pictures is processor work (decoding a
    // 12-megapixel original is most of it): as many files at a time as there
    // are processors less one, which is left to the main thread and the
    // transfers.
    JobRunners m_postProcessing{m_workers, std::max(2, QThread::idealThreadCount() - 1)};
};

} // namespace share
