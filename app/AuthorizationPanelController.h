#pragma once
// The sign-in panel: a sheet on the main window that invites the user to
// authorize the program at the service, waits while the user answers in the
// browser, and shows the outcome. At most one panel exists at a time; it
// lives from its creation until closeDown().
//
// States (the view shown in insertBox): invitation, waiting, done, failed,
// closed. The delegate hears the user's choices; the application tells the
// panel the outcome with authorizationDidSucceed / authorizationFailed.
#include "app/MainProgressIndicatorWindowController.h"
#include "platform/foundation/Trackable.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <memory>

#include <QPushButton>

class AuthorizationPanelController;
namespace platform::ui {
class Interface;
} // namespace platform::ui

class AuthorizationPanelControllerDelegate : public virtual platform::Trackable {
public:
    virtual void authorizationPanelControllerWantsAuthorization(AuthorizationPanelController *) {}
    virtual void authorizationPanelControllerDidAcceptAuthorization(AuthorizationPanelController *) {}
    virtual void authorizationPanelControllerDidCancelAuthorization(AuthorizationPanelController *) {}
    virtual void authorizationPanelControllerDidCancelWhileWaitingForAuthorization(AuthorizationPanelController *) {}
};

class AuthorizationPanelController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(platform::ui::View *insertBox MEMBER m_insertBox)
    Q_PROPERTY(platform::ui::View *authorizationView MEMBER m_authorizationView)
    Q_PROPERTY(platform::ui::View *acceptAuthorizationView MEMBER m_acceptAuthorizationView)
    Q_PROPERTY(platform::ui::View *waitingForAcceptionOfAuthorizationView MEMBER m_waitingView)
    Q_PROPERTY(platform::ui::View *doneAuthorizationView MEMBER m_doneView)
    Q_PROPERTY(platform::ui::View *authorizationFailedView MEMBER m_failedView)
    Q_PROPERTY(platform::ui::ImageView *doneImageView MEMBER m_doneImageView)
    Q_PROPERTY(platform::ui::ImageView *failedImageView MEMBER m_failedImageView)
    Q_PROPERTY(QPushButton *acceptButton MEMBER m_acceptButton)
    Q_PROPERTY(QPushButton *getAccountButton MEMBER m_getAccountButton)
    Q_PROPERTY(QPushButton *cancelButton MEMBER m_cancelButton)
    Q_PROPERTY(AMSpinnerControl *progInd MEMBER m_progInd)
    Q_PROPERTY(platform::ui::TextField *callbackField MEMBER m_callbackField)
    Q_PROPERTY(QPushButton *retryButton MEMBER m_retryButton)
    Q_PROPERTY(platform::ui::TextField *waitingTitleField MEMBER m_waitingTitleField)
    Q_PROPERTY(platform::ui::TextField *waitingDetailField MEMBER m_waitingDetailField)
    Q_PROPERTY(platform::ui::TextField *pageAddressField MEMBER m_pageAddressField)
    Q_PROPERTY(platform::ui::TextField *pasteLabel MEMBER m_pasteLabel)

public:
    enum class State { Invitation, Accept, Waiting, Done, Failed, Closed };

    // The panel, made with this delegate when none exists (the delegate is
    // used only then).
    static AuthorizationPanelController *sharedControllerWithDelegate(AuthorizationPanelControllerDelegate *delegate);
    // YES while a panel exists.
    static bool needsUpdating();
    // The existing panel, or null.
    static AuthorizationPanelController *existing();

    ~AuthorizationPanelController() override;

    AuthorizationPanelControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AuthorizationPanelControllerDelegate *delegate) { m_delegate = delegate; }
    platform::ui::Window *window() const { return m_window; }
    State state() const { return m_state; }
    QString frob() const { return m_frob; }
    void setFrob(const QString &frob) { m_frob = frob; }
    QPushButton *acceptButton() const { return m_acceptButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *getAccountButton() const { return m_getAccountButton; }
    AMSpinnerControl *progressIndicator() const { return m_progInd; }
    // While the panel waits: the field where the user may paste the address
    // the browser was sent back to (when the desktop did not hand it over),
    // and the button that opens the service's page anew.
    platform::ui::TextField *callbackField() const { return m_callbackField; }
    QPushButton *retryButton() const { return m_retryButton; }
    // While waiting: the state's heading, and the service's page's address,
    // shown (selectable) in place of the line under it when the desktop
    // could not open the page, so that the user can open it by hand.
    platform::ui::TextField *waitingTitleField() const { return m_waitingTitleField; }
    platform::ui::TextField *pageAddressField() const { return m_pageAddressField; }
    // Whether the panel tells the user that this address could not be
    // opened: the service's sign-in page, while the panel waits for it.
    bool showsOpeningFailure(const QUrl &url) const;
    // The pasted address, trimmed; empty unless it is a sign-in address.
    QString pastedCallback() const;
    QImage greenCheckIcon() const { return m_greenCheckIcon; }
    QImage redFailIcon() const { return m_redFailIcon; }

    // Shows the panel as a sheet on the window; false when it is shown already.
    bool beginSheetOn(QWidget *window);

    // Told by the application.
    void authorizationDidSucceed();
    void authorizationFailed();
    void closeDown();

    void awakeFromNib() override;

public Q_SLOTS:
    // The main button: its work follows the state.
    void acceptButtonClicked(QObject *sender);
    void authorize(QObject *sender = nullptr);
    void acceptAuthorization(QObject *sender = nullptr);
    void authorizeAgain(QObject *sender = nullptr);
    void doneAuthorization(QObject *sender = nullptr);
    void cancel(QObject *sender = nullptr);
    void getFlickrAccount(QObject *sender = nullptr);
    // While waiting: asks for a new sign-in, which opens the page again.
    void openPageAgain(QObject *sender = nullptr);

private:
    explicit AuthorizationPanelController(AuthorizationPanelControllerDelegate *delegate);
    void showStateView(platform::ui::View *view, State state);
    // The waiting state's buttons (the main one takes a pasted address) and
    // texts, its progress indicator spinning.
    void showWaitingButtons();
    void callbackEdited();
    // The desktop could not open an address: the service's sign-in page is
    // shown to be opened by hand while the panel waits.
    void openingFailed(const QUrl &url);
    // The texts of a page on its way to the browser, the indicator spinning.
    void showPageOpening();

    enum class AcceptAction { Authorize, AuthorizeAgain, AcceptAuthorization, Done };

    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<platform::ui::View> m_insertBox;
    QPointer<platform::ui::View> m_authorizationView;
    QPointer<platform::ui::View> m_acceptAuthorizationView;
    QPointer<platform::ui::View> m_waitingView;
    QPointer<platform::ui::View> m_doneView;
    QPointer<platform::ui::View> m_failedView;
    QPointer<platform::ui::ImageView> m_doneImageView;
    QPointer<platform::ui::ImageView> m_failedImageView;
    QPointer<QPushButton> m_acceptButton;
    QPointer<QPushButton> m_getAccountButton;
    QPointer<QPushButton> m_cancelButton;
    QPointer<AMSpinnerControl> m_progInd;
    QPointer<platform::ui::TextField> m_callbackField;
    QPointer<QPushButton> m_retryButton;
    QPointer<platform::ui::TextField> m_waitingTitleField;
    QPointer<platform::ui::TextField> m_waitingDetailField;
    QPointer<platform::ui::TextField> m_pageAddressField;
    QPointer<platform::ui::TextField> m_pasteLabel;
    QString m_waitingTitle, m_pasteText; // as the interface file has them
    QList<QPointer<platform::ui::View>> m_stateViews; // owned while not shown

    QImage m_greenCheckIcon;
    QImage m_redFailIcon;
    QString m_frob;
    bool m_isClosingDown = false;
    bool m_clickedOnAuthorize = false;
    bool m_acceptedAuthorization = false;
    AcceptAction m_acceptAction = AcceptAction::Authorize;
    State m_state = State::Invitation;
    platform::WeakRef<AuthorizationPanelControllerDelegate> m_delegate;
};
