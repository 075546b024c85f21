#pragma once
// The alert that a downloaded update is ready: install now (0), install
// later (1, when the program quits) or do not install (2). Each closes the
// window before the delegate hears the choice.
#include "update/SUAppcastItem.h"
#include "update/ui/SUWindowController.h"

#include "platform/foundation/Trackable.h"

#include <QPushButton>

namespace update::ui {

class SUAutomaticUpdateAlert;

class SUAutomaticUpdateAlertDelegate : public virtual platform::Trackable {
public:
    virtual void automaticUpdateAlertFinishedWithChoice(SUAutomaticUpdateAlert *alert, int choice) = 0;
};

class SUAutomaticUpdateAlert : public SUWindowController {
    Q_OBJECT
public:
    enum Choice { InstallNow = 0, InstallLater = 1, DoNotInstall = 2 };

    SUAutomaticUpdateAlert(const update::SUAppcastItem &item, update::SUHost *host, SUAutomaticUpdateAlertDelegate *delegate);

    QString titleText() const;
    QString descriptionText() const;
    void installNow() { finish(InstallNow); }
    void installLater() { finish(InstallLater); }
    void doNotInstall() { finish(DoNotInstall); }

private:
    void finish(int choice);

    update::SUAppcastItem m_item;
    platform::WeakRef<SUAutomaticUpdateAlertDelegate> m_delegate;
};

} // namespace update::ui
