#pragma once
// The progress sheet of an upload run ("uploadStatusWindow"): the status view,
// an indeterminate progress bar and a cancel button, shown as a sheet on the
// upload page's window. Reports that come before the view has its size are
// kept and given to it 0.05 s later, until it has.
#include "upload/GRVUploadImage.h"
#include "upload/UploadStatusView.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class QProgressBar;
class QPushButton;

namespace upload {

class UploadStatusView;

class UploadStatusController : public QDialog {
    Q_OBJECT
public:
    explicit UploadStatusController(const QList<std::shared_ptr<GRVUploadImage>> &records, QWidget *parent = nullptr);
    ~UploadStatusController() override;

    // The files the run will send, once it knows them: the count starts again
    // at the first of them.
    void setRecords(const QList<std::shared_ptr<GRVUploadImage>> &records);
    void nextUploadImage();
    // Where the sheet reads each record's file: the run's open file.
    void setOpenFiles(UploadStatusView::OpenFileOf openFileOf);
    void setUploadedBytes(quint64 sent, quint64 total);
    // The run waits for the service to confirm the photos sent: the line
    // says how many it has not confirmed yet; `stoppable`: the button stops
    // the wait (the run then ends as when the wait runs out) and says so.
    void showWaitingForConfirmation(qsizetype unconfirmed, qsizetype asked, bool stoppable);
    // Told when the user presses cancel.
    void setCancelHandler(std::function<void()> handler) { m_cancel = std::move(handler); }

    UploadStatusView *statusView() const { return m_view; }
    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    static constexpr int kWidth = 450;
    static constexpr int kHeight = 400;

    // Escape (and closing the sheet) presses the cancel button: the run ends
    // the sheet when it has stopped. Return presses nothing.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool viewIsLoaded() const;
    void whenLoaded(std::function<void()> step);
    // Runs the steps kept for the view once it is loaded; while the view is
    // shown but has no size yet it looks again shortly, while it is not
    // shown (a sheet not begun yet, or never: the list settled unshown) it
    // waits for the view's show event.
    void flushPending();
    void scheduleFlush(int delayMs);

    UploadStatusView *m_view;
    QProgressBar *m_bar;
    QPushButton *m_cancelButton;
    std::function<void()> m_cancel;
    std::vector<std::function<void()>> m_pending;
    bool m_flushScheduled = false;
    QList<std::shared_ptr<GRVUploadImage>> m_records;
};

} // namespace upload
