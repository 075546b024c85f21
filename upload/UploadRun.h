#pragma once
// The upload run of the upload page: staging the queued files on a worker,
// sending them one at a time through the service client, checking the
// tickets, setting licence, location and dates, and the after-upload mode.
//
// Each ticket is paired with the record it was sent for as it arrives (the
// record is marked uploaded then); a run sends only records without a
// ticket, and checks the pairs not checked yet, so a run after a failure or a
// cancel neither sends a photo twice nor gives one photo another's metadata.
// What is set on a photo after its upload (its tags again, licence, place,
// dates) is set on a worker; a step the service did not take is named at the
// end of the run, and the photo stays sent.
#include "client/GRVflickr.h"
#include "upload/GRVUploadImage.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

class GRVflickrPhoto;
class GRVflickrPhotoUploader;

namespace platform {
class WorkerGroup;
}
namespace platform::files {
class UniqueFd;
}

namespace upload {

class UploadImagesViewController;
class UploadStatusController;

class UploadRun : public QObject, public GRVflickrDelegate {
    Q_OBJECT
public:
    using Record = std::shared_ptr<GRVUploadImage>;

    // A sent record and what the service gave for it.
    struct Sent {
        Record record;
        QString ticket;
        QString photoID; // once the ticket check named the photo
        bool checked = false;
        // The upload's own photo record, when this run sent it: the client
        // sets its tags again when the file brought keywords of its own.
        std::shared_ptr<GRVflickrPhoto> uploaded;
    };

    explicit UploadRun(UploadImagesViewController &page);
    ~UploadRun() override;

    void start();
    // Settles what an earlier run left open (a pending ticket, a photo that
    // may have arrived) without sending anything: at the start, once the
    // client is signed in. Nothing when nothing is open or a run is under way.
    void settle();
    void cancel();
    // The page, kept unshown until now, is shown: the sheet of the run under
    // way comes up; what an ended run kept to tell is told.
    void pageShown();
    // Settling (settle): stops waiting for the service; the run ends once
    // the steps under way have.
    void wrapUpSettling();
    UploadStatusController *statusController() const { return m_status.get(); }
    QList<Sent> sent() const { return m_sent; }
    // The last error alert while it is shown.
    QMessageBox *lastAlert() const { return m_lastAlert; }
    // The photos of the last run that the service named, in sending order.
    QStringList uploadedIDs() const;
    // Forgets the checked pairs (the after-upload mode is left); pending
    // ones stay for the next run.
    void forgetChecked();

    // The delay from the last result to the ticket check, the pause between
    // two checks while a ticket is pending and the longest wait (5 s, 2 s and
    // 5 minutes; tests shorten them).
    static void setTicketTiming(int delayMs, int pauseMs, int limitMs);
    // The pause between two searches for a photo whose attempt may have
    // arrived and is not listed yet, and how long after its attempt it is
    // looked for (3 s and 30 s; tests change them).
    static void setArrivalTiming(int pauseMs, int limitMs);

    void flickrMethodReturnedResults(const QString &method, const QVariant &results) override;
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override;

    // The staging folder "uploadTemp" in the caches folder.
    static QString stagingFolder();

Q_SIGNALS:
    // The queued files are staged and sending begins.
    void stagingFinished();

private:
    struct Staged {
        Record record;
        // Checked and ready to go (false: not staged, skipped).
        bool ready = false;
        // What is sent, as it was checked, while it is held open (the file
        // being sent and the next few); the name it is sent under, and the
        // file that is opened again at its turn, with the identity it must
        // still have then.
        std::shared_ptr<platform::files::UniqueFd> source;
        QString name;
        QString openPath;
        bool followLink = false; // the queued file, which may be a link
        platform::files::FileIdentity checked;
        bool linked = false; // the queued file itself, not a resized copy
        QueuedFileState state = QueuedFileState::Fine; // what the look at its file found
        QString failure; // why a file was not staged (a localized key)
        GRVUploadImage::SentOriginal original; // what the service will tell of it
        platform::files::FileIdentity queued; // of the queued file, as checked
    };
    // What the service shows of an attempt that may have arrived.
    enum class Doubt { Arrived, NotArrived, CannotTell };
    struct Resolved {
        Doubt doubt = Doubt::CannotTell;
        QString photoID; // Arrived
    };

    // Records queued under another account than the signed-in one.
    static bool isOfAnotherAccount(const Record &record);
    // Asks, for each other account in turn, what becomes of its records
    // (sent to this account, kept for theirs, removed), then starts.
    void askAboutOtherAccounts(QList<Record> others);
    void startWithTheAccountsSettled();
    void showSheet();
    // Pairs the records that hold a ticket from an earlier run (a relaunch)
    // with it, so that the run checks it instead of sending them again.
    void adoptRecordedTickets();
    // A record the run leaves alone: paired with a ticket, or confirmed.
    bool isSettled(const Record &record) const;
    // Asks the service, for every record whose last attempt may have
    // arrived, whether it did; adopts what it finds, asks the user where it
    // cannot tell.
    void resolveDoubtful(std::function<void()> then);
    void doubtsResolved(const QList<Record> &records, const QList<Resolved> &resolved, std::function<void()> then);
    void askAboutDoubtful(QList<Record> unknown, std::function<void()> then);
    void stage();
    void stagingDone(const QList<Staged> &staged);
    // Holds open the file to send next and the few after it, each opened
    // again when its turn comes near; one that is no longer the file that
    // was checked is not sent, and is marked.
    void holdFilesAhead();
    void sendNext();
    void scheduleTicketCheck(int delayMs);
    // Asks for the pending tickets until none is pending or the wait's limit
    // is reached; `once`: one question only. The sheet says how many the
    // service has not confirmed; `stoppable`: its button stops the wait,
    // which then ends as when its limit is reached.
    void checkTickets(std::function<void()> then, bool once, bool stoppable);
    // The named photos, the failed tickets and those still pending at the end of the wait.
    void ticketsChecked(const QMap<QString, QString> &photoIDs, const QSet<QString> &failed,
                        const QSet<QString> &unconfirmed);
    // Sets the photo's licence, place and dates where the user chose them,
    // and learns whether its tags were set again, on a worker.
    void applyMetadata(const Sent &sent);
    // A photo's steps after the upload have ended: the photo named by title
    // and file name, the failed steps as (the step's localized key, the
    // service's message).
    void afterStepsEnded(const QStringList &name, const QString &photoID,
                         const QList<std::pair<const char *, QString>> &failed);
    // Ends the run once the steps after the uploads have ended.
    void finish();
    // At the end of a run: the files the service did not take, those that
    // could not be prepared, and the photos a step after the upload failed
    // on, by name. Also when such a step ends after a run stopped early.
    void tellWhatWasNotSent();
    void closeSheet();
    // `local`: `error` is a failure of this machine's, told in its own words.
    void showError(const QString &error, bool local = false);
    // The list that says the photo may be on its way could not be saved:
    // the run stops before sending it, and says why.
    void stopForUnsavedList(const QString &why);
    void setBusy(bool busy);

    UploadImagesViewController &m_page;
    std::unique_ptr<UploadStatusController> m_status;
    QList<Sent> m_sent;
    QList<Staged> m_queue;
    // The records the progress sheet shows, in its order.
    QList<Record> m_sheetRecords;
    // When the file being sent began to go out.
    QDateTime m_attemptStarted;
    // Told at the end of the run: titles the service did not take, and
    // files not prepared with why.
    QStringList m_notTaken;
    QStringList m_notPrepared;
    // Photos whose tickets were still pending when the wait ended.
    QStringList m_notConfirmed;
    // Photos a step after the upload failed on, with the step and why.
    QStringList m_stepsFailed;
    // Photos whose steps after the upload have not ended yet; the run
    // finishes when they have.
    int m_stepsUnderWay = 0;
    bool m_finishAfterSteps = false;
    // The records whose files are being read for this run, in sending order.
    QList<Record> m_unread;
    qsizetype m_next = 0;
    qsizetype m_sheetIndex = 0;
    bool m_anySent = false;
    // The run only settles what is open (settle), and sends nothing.
    bool m_settleOnly = false;
    // A question was put off while the page was unshown: the records stay
    // in doubt, and are asked about once the page is shown.
    bool m_putOff = false;
    bool m_askingAboutAccounts = false;
    std::shared_ptr<GRVflickrPhotoUploader> m_ourUploader;
    QPointer<QMessageBox> m_lastAlert;
    // Raised when the run ends early; a worker's late answer is then dropped.
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_giveUp;
    // Set while the sheet's button stops the wait for the tickets.
    std::shared_ptr<std::atomic<bool>> m_stopWaiting;
    std::unique_ptr<platform::WorkerGroup> m_workers;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace upload
