/*
 * Runs the progress sheet as a thin layer between the upload run and the status view. Reports for
 * the view pass through one queue of steps: a step runs at once when the view is visible with a
 * size and nothing waits, otherwise it joins the queue. A single-shot timer, started by a new step
 * or by the view's show and resize events, empties the queue in order. Button presses go the other
 * way, to the handler the run has set.
 */
#include "upload/UploadStatusController.h"

#include "platform/foundation/Localized.h"
#include "platform/media/MovieFrames.h"
#include "upload/UploadStatusView.h"

#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace upload {

namespace {
constexpr int kRetryMs = 50;
} // namespace

UploadStatusController::UploadStatusController(const QList<std::shared_ptr<GRVUploadImage>> &records,
                                               QWidget *parent)
    : QDialog(parent)
    , m_view(new UploadStatusView(this))
    , m_bar(new QProgressBar(this))
    , m_cancelButton(new QPushButton(platform::localized("Cancel"), this))
    , m_records(records)
{
    setObjectName(QStringLiteral("uploadStatusWindow"));
    resize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_view, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(m_bar, 1);
    row->addWidget(m_cancelButton);
    layout->addLayout(row);
    m_bar->setRange(0, 0); // indeterminate
    auto *frames = new platform::media::MovieFrameReader(this);
    m_view->setMovieFrames([frames](const QString &path, double seconds, UploadStatusView::FrameAnswer answer) {
        frames->frameAt(path, seconds, std::move(answer));
    });
    m_bar->setTextVisible(false);
    // The only button stops the upload: never the default.
    m_cancelButton->setAutoDefault(false);
    // The handler is looked up at each click, so it may be set or replaced after construction.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_cancel)
            m_cancel();
    });
    m_view->installEventFilter(this);
    // Reads the list when the step runs, so one set before the sheet is shown is already used
    // here.
    whenLoaded([this] { m_view->setImages(m_records); });
}

bool UploadStatusController::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the event before the view does; a delay of 0 runs the steps from the event
    // loop, after the view has handled it.
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        scheduleFlush(0);
    return QDialog::eventFilter(watched, event);
}

UploadStatusController::~UploadStatusController() = default;

void UploadStatusController::reject()
{
    // The base class is not called, so the sheet stays open; with the button disabled, Escape does
    // nothing.
    if (m_cancelButton->isEnabled())
        m_cancelButton->click();
}

bool UploadStatusController::viewIsLoaded() const
{
    return m_view->isVisible() && !m_view->size().isEmpty();
}

void UploadStatusController::whenLoaded(std::function<void()> step)
{
    // A report must not overtake waiting ones: a byte count run before a waiting setImages would
    // be reset to 0 by it.
    if (viewIsLoaded() && m_pending.empty()) {
        step();
        return;
    }
    // Kept in order and run once the view has its size.
    m_pending.push_back(std::move(step));
    scheduleFlush(kRetryMs);
}

void UploadStatusController::scheduleFlush(int delayMs)
{
    if (m_pending.empty() || m_flushScheduled || !m_view->isVisible())
        return;
    m_flushScheduled = true;
    QTimer::singleShot(delayMs, this, [this] {
        // Cleared first, or flushPending could not schedule another look.
        m_flushScheduled = false;
        flushPending();
    });
}

void UploadStatusController::flushPending()
{
    if (!viewIsLoaded()) {
        scheduleFlush(kRetryMs);
        return;
    }
    std::vector<std::function<void()>> steps;
    // Emptied before the loop, so a step that queues another does not change the list being
    // walked.
    steps.swap(m_pending);
    for (const auto &step : steps)
        step();
}

void UploadStatusController::setRecords(const QList<std::shared_ptr<GRVUploadImage>> &records)
{
    m_records = records;
    whenLoaded([this, records] { m_view->setImages(records); });
}

void UploadStatusController::setOpenFiles(UploadStatusView::OpenFileOf openFileOf)
{
    // Not queued: the view needs it by the time a waiting setImages looks for the first file.
    m_view->setOpenFiles(std::move(openFileOf));
}

void UploadStatusController::nextUploadImage()
{
    whenLoaded([this] {
        m_view->nextImage();
    });
}

void UploadStatusController::setUploadedBytes(quint64 sent, quint64 total)
{
    // Queued behind nextImage, which zeroes the count: 50 of 200 then shows as 25 percent of the
    // new file.
    whenLoaded([this, sent, total] { m_view->setUploadedBytes(sent, total); });
}

void UploadStatusController::showWaitingForConfirmation(qsizetype unconfirmed, qsizetype asked, bool stoppable)
{
    // The label changes at once, even while the view's line waits; a later call with stoppable
    // false puts "Cancel" back.
    m_cancelButton->setText(platform::localized(stoppable ? "UploadStopWaiting" : "Cancel"));
    whenLoaded([this, unconfirmed, asked] { m_view->setWaitingForConfirmation(unconfirmed, asked); });
}

} // namespace upload
