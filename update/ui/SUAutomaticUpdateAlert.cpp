/*
 * Builds the window that offers a downloaded update and passes the user's answer to a delegate.
 * The constructor fills in the texts, lays out the three buttons and connects each to finish()
 * with its own choice. finish() is the one way out, whether it is reached by a click or by a
 * direct call such as installNow().
 */
#include "update/ui/SUAutomaticUpdateAlert.h"

#include "platform/ui/Controls.h"
#include "update/SUErrors.h"
#include "update/SUHost.h"

#include <QLabel>

namespace update::ui {

SUAutomaticUpdateAlert::SUAutomaticUpdateAlert(const update::SUAppcastItem &item, update::SUHost *host,
                                               SUAutomaticUpdateAlertDelegate *delegate)
    : SUWindowController(host, QStringLiteral("SUAutomaticUpdateAlert"))
    , m_item(item)
    , m_delegate(delegate)
{
    // Without a window there are no controls to fill; finish() allows for this and still reports
    // the choice.
    if (!window())
        return;
    if (auto *icon = outlet<platform::ui::ImageView>(QStringLiteral("icon")))
        icon->setImage(host->icon().pixmap(64).toImage());
    auto *title = outlet<QLabel>(QStringLiteral("title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setText(titleText());
    outlet<QLabel>(QStringLiteral("description"))->setText(descriptionText());
    const struct {
        const char *name;
        const char *title;
        Choice choice;
    } buttons[] = {{"installNow", "Install and Relaunch", InstallNow},
                   {"installLater", "Install When Quitting", InstallLater},
                   {"doNotInstall", "Don't Install", DoNotInstall}};
    // Sized to their titles; install now and later from the right edge.
    double right = window()->contentView()->frame().width() - 14;
    for (const auto &b : buttons) {
        auto *button = outlet<QPushButton>(QString::fromLatin1(b.name));
        sizeButtonToTitle(button, updaterText(b.title));
        // With a content width of 500, the first button ends at 486; if it is 140 wide, the next
        // one ends at 346. The button for not installing keeps its own position.
        if (b.choice != DoNotInstall) {
            QRectF frame = platform::ui::frameOf(button);
            frame.moveRight(right);
            platform::ui::setFrameOf(button, frame);
            right = frame.left();
        }
        const Choice choice = b.choice;
        connect(button, &QPushButton::clicked, this, [this, choice] { finish(choice); });
    }
    centerWindow();
}

QString SUAutomaticUpdateAlert::titleText() const
{
    return updaterText("A new version of %@ is ready to install!", {host()->name()});
}

QString SUAutomaticUpdateAlert::descriptionText() const
{
    // The host name fills both %1$@ places, the item's display version %2$@.
    return updaterText("%1$@ %2$@ has been downloaded and is ready to use! Would you like to install it and relaunch "
                       "%1$@ now?",
                       {host()->name(), m_item.displayVersionString});
}

void SUAutomaticUpdateAlert::finish(int choice)
{
    if (window())
        window()->close();
    // The delegate is held weakly: if it is gone, the choice is dropped.
    if (SUAutomaticUpdateAlertDelegate *d = m_delegate.get())
        d->automaticUpdateAlertFinishedWithChoice(this, choice);
}

} // namespace update::ui
