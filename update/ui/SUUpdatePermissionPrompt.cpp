/*
 * Asks once whether updates may be checked for automatically. The constructor fills the window
 * that the base class loaded and connects its buttons; promptWithHost shows it and returns without
 * waiting for a reply. An answer button leads to finishPrompt, which stores the profile choice,
 * tells the delegate, closes the window and emits finished, the signal that gets the prompt
 * deleted. The delegate is held by reference, so it has to outlive the prompt.
 */
#include "update/ui/SUUpdatePermissionPrompt.h"

#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "update/SUErrors.h"
#include "update/SUHost.h"

#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>

namespace update::ui {
namespace {
// Between the more-info button and the view it opens.
constexpr double kMoreInfoGap = 6;
} // namespace

SUUpdatePermissionPrompt *SUUpdatePermissionPrompt::promptWithHost(update::SUHost *host, const QVariantList &systemProfile,
                                                                   update::SUPermissionPromptDelegate &delegate)
{
    auto *prompt = new SUUpdatePermissionPrompt(host, systemProfile, delegate);
    // Without a window nobody could answer: the caller gets null and the delegate is not told.
    if (!prompt->window()) {
        delete prompt;
        return nullptr;
    }
    // Gone on the next turn, after its answer has been told.
    connect(prompt, &SUUpdatePermissionPrompt::finished, prompt, [prompt] {
        // finished is emitted inside finishPrompt, which runs in a button's click; deleting the
        // prompt right there would destroy the window and that button under their own handlers.
        QMetaObject::invokeMethod(prompt, [prompt] { delete prompt; }, Qt::QueuedConnection);
    });
    // Set before show, because Qt applies no change of modality to a visible window.
    prompt->window()->setWindowModality(Qt::ApplicationModal);
    prompt->window()->show();
    prompt->window()->raise();
    prompt->window()->activateWindow();
    return prompt;
}

SUUpdatePermissionPrompt::SUUpdatePermissionPrompt(update::SUHost *host, const QVariantList &systemProfile,
                                                   update::SUPermissionPromptDelegate &delegate)
    : SUWindowController(host, QStringLiteral("SUUpdatePermissionPrompt"))
    , m_profile(systemProfile)
    , m_delegate(delegate)
{
    if (!window())
        return;
    // The box starts ticked where the question is asked; elsewhere this stays false unless the
    // setter changes it.
    m_sendProfile = shouldAskAboutProfile();
    if (auto *icon = outlet<platform::ui::ImageView>(QStringLiteral("icon")))
        icon->setImage(host->icon().pixmap(64).toImage());
    auto *title = outlet<QLabel>(QStringLiteral("title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setText(updaterText("Check for updates automatically?"));
    outlet<QLabel>(QStringLiteral("description"))->setText(promptDescription());

    sizeButtonToTitle(checkButton(), updaterText("Check Automatically"));
    checkButton()->setProperty("tag", 1);
    sizeButtonToTitle(dontCheckButton(), updaterText("Don't Check"));
    dontCheckButton()->setProperty("tag", 0);
    // Placed from the right once the widths are final: in a content view 400 wide, a button 170
    // wide spans 218 to 388, and the other button ends at 218.
    QRectF checkFrame = platform::ui::frameOf(checkButton());
    checkFrame.moveRight(window()->contentView()->frame().width() - 12);
    platform::ui::setFrameOf(checkButton(), checkFrame);
    QRectF dontFrame = platform::ui::frameOf(dontCheckButton());
    dontFrame.moveRight(checkFrame.left());
    platform::ui::setFrameOf(dontCheckButton(), dontFrame);
    for (QPushButton *button : {checkButton(), dontCheckButton()})
        connect(button, &QPushButton::clicked, this, [this, button] { finishPrompt(button->property("tag").toInt()); });

    QPushButton *more = moreInfoButton();
    more->setText(updaterText("More Info"));
    if (!shouldAskAboutProfile()) {
        // No profile question: the window has no room for the button.
        const double lose = platform::ui::frameOf(more).height();
        more->hide();
        // y runs upward, and QRectF's setY moves one edge while the opposite one stays. From y
        // 300, height 200 and a button 32 high come y 332 and height 168, so the top edge stays at
        // 500.
        QRectF frame = window()->contentRect();
        frame.setY(frame.y() + lose);
        window()->setContentRect(frame);
    } else {
        connect(more, &QPushButton::clicked, this, [this] { toggleMoreInfo(); });
        auto *send = outlet<platform::ui::Checkbox>(QStringLiteral("sendProfile"));
        send->setTitle(updaterText("Include anonymous system profile"));
        send->setState(m_sendProfile ? 1 : 0);
        connect(send, &platform::ui::Checkbox::action, this, [this, send] { m_sendProfile = send->state() > 0; });
        auto *table = outlet<platform::ui::TableView>(QStringLiteral("profileTable"));
        // Setting a model passes no ownership, so it is made a child of the table. An entry
        // lacking a key gives an empty cell.
        auto *model = new QStandardItemModel(int(m_profile.size()), 2, table);
        for (int row = 0; row < m_profile.size(); ++row) {
            const QVariantMap entry = m_profile.at(row).toMap();
            for (int column = 0; column < 2; ++column) {
                auto *item = new QStandardItem(entry.value(column == 0 ? QStringLiteral("displayKey") : QStringLiteral("displayValue")).toString());
                item->setEditable(false);
                item->setSelectable(false);
                model->setItem(row, column, item);
            }
        }
        table->setModel(model);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setFocusPolicy(Qt::NoFocus);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->resizeColumnToContents(0);
    }
    centerWindow();
}

QString SUUpdatePermissionPrompt::promptDescription() const
{
    return updaterText("Should %1$@ automatically check for updates? You can always check for updates manually from the "
                       "%1$@ menu.",
                       {host()->name()});
}

bool SUUpdatePermissionPrompt::shouldAskAboutProfile() const
{
    return host()->boolForInfoDictionaryKey(QStringLiteral("SUEnableSystemProfiling"));
}

void SUUpdatePermissionPrompt::toggleMoreInfo()
{
    QWidget *view = moreInfoView();
    if (!view || !window())
        return;
    m_showingMoreInfo = !m_showingMoreInfo;
    const double height = platform::ui::frameOf(view).height();
    QRectF frame = window()->frame();
    if (m_showingMoreInfo) {
        // Below the button, kept there (from the top) while the window grows.
        const QRectF button = platform::ui::frameOf(moreInfoButton());
        // The view is placed before the window grows. With the button at y 20 and a view 120 high
        // it lands at -106, below the bottom edge; the window then gains 120 at the bottom and the
        // view ends up at 14.
        window()->contentView()->addSubview(view);
        platform::ui::setFrameOf(view, QRectF(button.x() + 4, button.y() - kMoreInfoGap - height, 352, height));
        platform::ui::setAutoresizingMaskOf(view, 8);
        view->show();
        frame.setY(frame.y() - height);
    } else {
        view->hide();
        frame.setY(frame.y() + height);
    }
    window()->setFrame(frame, true, true);
    Q_EMIT isShowingMoreInfoChanged(m_showingMoreInfo);
}

void SUUpdatePermissionPrompt::finishPrompt(int tag)
{
    // The window and its buttons outlive the answer by a turn, and the delegate could call back in
    // here; only the first answer counts.
    if (m_answered)
        return;
    m_answered = true;
    // Stored whichever button was pressed, and before the delegate is told, so that it already
    // finds the new value.
    host()->setBoolForUserDefaultsKey(m_sendProfile, QStringLiteral("SUSendProfileInfo"));
    const int result = tag == 1 ? 0 : 1;
    m_delegate.updatePermissionPromptFinishedWithResult(result);
    if (window())
        window()->close();
    Q_EMIT finished(result);
}

} // namespace update::ui
