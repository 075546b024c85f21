#pragma once
// May the program check for updates by itself? Application-modal. With
// "SUEnableSystemProfiling" in the tree it offers to send the system profile
// and shows it in a table below "More Info" (no row selectable); without it
// the window has no room for that button. The button tagged 1 answers 0
// (check automatically), the other 1; "SUSendProfileInfo" keeps the choice to
// send the profile.
#include "update/SUUpdater.h"
#include "update/ui/SUWindowController.h"

#include <QPushButton>

namespace update::ui {

class SUUpdatePermissionPrompt : public SUWindowController {
    Q_OBJECT
public:
    // Shows the prompt; it deletes itself once answered.
    static SUUpdatePermissionPrompt *promptWithHost(update::SUHost *host, const QVariantList &systemProfile,
                                                    update::SUPermissionPromptDelegate &delegate);

    SUUpdatePermissionPrompt(update::SUHost *host, const QVariantList &systemProfile,
                             update::SUPermissionPromptDelegate &delegate);

    QString promptDescription() const;
    bool shouldAskAboutProfile() const;
    bool isShowingMoreInfo() const { return m_showingMoreInfo; }
    bool shouldSendProfile() const { return m_sendProfile; }
    void setShouldSendProfile(bool send) { m_sendProfile = send; }
    const QVariantList &systemProfileInformationArray() const { return m_profile; }

    void toggleMoreInfo();
    // The answer of the button with this tag.
    Q_INVOKABLE void finishPrompt(int tag);

    QPushButton *checkButton() const { return outlet<QPushButton>(QStringLiteral("check")); }
    QPushButton *dontCheckButton() const { return outlet<QPushButton>(QStringLiteral("dontCheck")); }
    QPushButton *moreInfoButton() const { return outlet<QPushButton>(QStringLiteral("moreInfo")); }
    QWidget *moreInfoView() const { return outlet<QWidget>(QStringLiteral("moreInfoView")); }

Q_SIGNALS:
    void isShowingMoreInfoChanged(bool showing);
    void finished(int result);

private:
    QVariantList m_profile;
    update::SUPermissionPromptDelegate &m_delegate;
    bool m_showingMoreInfo = false;
    bool m_sendProfile = false;
    bool m_answered = false;
};

} // namespace update::ui
