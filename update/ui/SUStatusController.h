#pragma once
// The status window of a check under way: a title, a progress bar (moving
// while the total is unknown), a status text and one button whose action the
// driver sets. Centred; its frame is kept under "SUStatusFrame".
#include "update/ui/SUWindowController.h"

#include <QPushButton>
#include <functional>

namespace update::ui {

class SUStatusController : public SUWindowController {
    Q_OBJECT
public:
    static constexpr double kButtonMargin = 15;

    explicit SUStatusController(update::SUHost *host);

    QString windowTitle() const;
    void beginActionWithTitle(const QString &title, double maxProgressValue, const QString &statusText);
    // The button sized to its title plus 15 points, its right edge 15 points
    // from the window's; enabled exactly when it has an action.
    void setButtonTitle(const QString &title, std::function<void()> action, bool isDefault);
    void setButtonEnabled(bool enabled);
    void setProgressValue(double value);
    // Negative totals count as 0; 0 makes the bar move without a known end.
    void setMaxProgressValue(double value);
    void setStatusText(const QString &text);

    QString title() const { return m_title; }
    QString statusText() const { return m_statusText; }
    QString buttonTitle() const { return m_buttonTitle; }
    double progressValue() const { return m_progress; }
    double maxProgressValue() const { return m_max; }
    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *actionButton() const { return m_button; }

private:
    void showProgress();

    QString m_title;
    QString m_statusText;
    QString m_buttonTitle;
    double m_progress = 0;
    double m_max = 0;
    std::function<void()> m_action;
    QPointer<QProgressBar> m_bar;
    QPointer<QPushButton> m_button;
};

} // namespace update::ui
