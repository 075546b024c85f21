/*
 * Shows the progress of an update in one reusable window. A driver starts each stage with
 * beginActionWithTitle(), feeds it values and status texts, and gives the button an action, which
 * is kept here and called on a click. The bar is drawn from the stored progress and total alone,
 * so every change of either goes through showProgress().
 */
#include "update/ui/SUStatusController.h"

#include "update/SUErrors.h"
#include "update/SUHost.h"

#include "platform/ui/Controls.h"

#include <QLabel>

namespace update::ui {
namespace {
// The bar's steps: a total of any size in whole thousandths.
constexpr int kBarSteps = 1000;
} // namespace

SUStatusController::SUStatusController(update::SUHost *host)
    : SUWindowController(host, QStringLiteral("SUStatus"))
{
    m_bar = outlet<QProgressBar>(QStringLiteral("progressBar"));
    m_button = outlet<QPushButton>(QStringLiteral("actionButton"));
    if (!window())
        return;
    window()->setTitle(windowTitle());
    if (auto *icon = outlet<platform::ui::ImageView>(QStringLiteral("icon")))
        icon->setImage(host->icon().pixmap(64).toImage());
    if (auto *title = outlet<QLabel>(QStringLiteral("title"))) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    // The click looks up m_action when it happens, so one connection serves every later action. An
    // action must not call setButtonTitle() itself, as that would replace the function while it
    // runs.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    m_button->setEnabled(false);
    centerWindow();
    window()->setFrameAutosaveName(QStringLiteral("SUStatusFrame"));
    setMaxProgressValue(0);
}

QString SUStatusController::windowTitle() const
{
    return updaterText("Updating %@", {host()->name()});
}

void SUStatusController::beginActionWithTitle(const QString &title, double maxProgressValue, const QString &statusText)
{
    m_title = title;
    if (auto *label = outlet<QLabel>(QStringLiteral("title")))
        label->setText(title);
    // Also sets the progress back to 0, so a value for the new stage has to be set after this
    // call.
    setMaxProgressValue(maxProgressValue);
    setStatusText(statusText);
}

void SUStatusController::setButtonTitle(const QString &title, std::function<void()> action, bool isDefault)
{
    m_buttonTitle = title;
    m_action = std::move(action);
    // Title and action are stored even when there is no button to show them.
    if (!m_button || !window())
        return;
    m_button->setText(title);
    QRectF frame = platform::ui::frameOf(m_button);
    // A title needing 90 points gives a width of 105; in a window 400 wide the button then spans
    // 280 to 385.
    frame.setWidth(m_button->sizeHint().width() + kButtonMargin);
    frame.moveRight(window()->contentView()->frame().width() - kButtonMargin);
    platform::ui::setFrameOf(m_button, frame);
    platform::ui::setKeyEquivalent(m_button, isDefault ? QStringLiteral("\r") : QString());
    m_button->setEnabled(bool(m_action));
}

void SUStatusController::setButtonEnabled(bool enabled)
{
    if (m_button)
        m_button->setEnabled(enabled);
}

void SUStatusController::setProgressValue(double value)
{
    m_progress = value;
    showProgress();
}

void SUStatusController::setMaxProgressValue(double value)
{
    m_max = std::max(value, 0.0);
    m_progress = 0;
    showProgress();
}

void SUStatusController::setStatusText(const QString &text)
{
    m_statusText = text;
    if (auto *label = outlet<QLabel>(QStringLiteral("statusText")))
        label->setText(text);
}

void SUStatusController::showProgress()
{
    if (!m_bar)
        return;
    if (m_max == 0) {
        m_bar->setRange(0, 0); // moves on its own until a total is known
        return;
    }
    m_bar->setRange(0, kBarSteps);
    // The share is clamped, so a value beyond the total shows a full bar. For 3 of 12 it is 0.25,
    // or step 250; 2 of 3 is cut down to step 666.
    m_bar->setValue(int(std::clamp(m_progress / m_max, 0.0, 1.0) * kBarSteps));
}

} // namespace update::ui
