/*
 * Runs the sign-in panel as a small state machine: showStateView swaps one view at a time into the
 * box, and m_acceptAction decides what the main button does next. A sign-in goes from authorize to
 * the waiting state, where a pasted address enables the button for acceptAuthorization; the
 * application then reports success or failure, and a failure leads back through authorizeAgain.
 * The delegate is called last in the steps that start or accept a sign-in, so the panel is already
 * in its new state if the answer comes at once. Ending by Done or Cancel goes through closeDown,
 * which schedules the panel's deletion.
 */
#include "app/AuthorizationPanelController.h"

#include "app/MainProgressIndicatorWindowController.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Controls.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"

#include <QPushButton>
#include <QUrl>

namespace {
// Does not own the panel; as a QPointer it turns null by itself if the panel is deleted without
// closeDown.
QPointer<AuthorizationPanelController> gShared;
}

AuthorizationPanelController *AuthorizationPanelController::sharedControllerWithDelegate(
    AuthorizationPanelControllerDelegate *delegate)
{
    if (!gShared)
        gShared = new AuthorizationPanelController(delegate);
    return gShared;
}

bool AuthorizationPanelController::needsUpdating()
{
    // False as soon as closeDown has run, although the closed object lives on until the event loop
    // deletes it.
    return !gShared.isNull();
}

AuthorizationPanelController *AuthorizationPanelController::existing()
{
    return gShared;
}

AuthorizationPanelController::AuthorizationPanelController(AuthorizationPanelControllerDelegate *delegate)
    : m_delegate(delegate)
{
    registerApplicationClasses();
    m_greenCheckIcon = platform::ui::namedImage(QStringLiteral("Success"));
    m_redFailIcon = platform::ui::namedImage(QStringLiteral("AlertStopIcon"));
    QString error;
    m_interface = platform::ui::loadNamedInterface(QStringLiteral("authorizationPanel"), this, &error);
    // The panel still exists after a failed load, with its outlets null. That is why the methods
    // test each outlet, and beginSheetOn then returns false.
    if (!m_interface) {
        platform::log(QStringLiteral("authorizationPanel: %1").arg(error));
        return;
    }
    m_interface->releaseTopLevelObjects();
    if (m_callbackField)
        connect(m_callbackField, &QLineEdit::textChanged, this, &AuthorizationPanelController::callbackEdited);
    if (m_waitingTitleField)
        m_waitingTitle = m_waitingTitleField->text();
    if (m_pasteLabel)
        m_pasteText = m_pasteLabel->text();
    if (m_pageAddressField) // read only, but the address can be selected and copied
        m_pageAddressField->setFocusPolicy(Qt::StrongFocus);
    connect(&platform::NotificationCenter::defaultCenter(), &platform::NotificationCenter::notificationPosted, this,
            [this](const QString &name, QObject *, const QVariantMap &details) {
                if (name == QLatin1String(platform::workspace::kOpenFailedNotification))
                    openingFailed(details.value(QStringLiteral("url")).toUrl());
            });
    // Views taken out of the box have no parent to delete them, so they are all listed here for
    // the destructor.
    for (auto *view : {m_authorizationView.data(), m_acceptAuthorizationView.data(), m_waitingView.data(),
                       m_doneView.data(), m_failedView.data()}) {
        if (view)
            m_stateViews.append(view);
    }
}

AuthorizationPanelController::~AuthorizationPanelController()
{
    for (const auto &view : m_stateViews) {
        // A view inside the window is deleted along with it; one outside, or any view when there
        // is no window, has to be deleted here.
        if (view && (!m_window || !m_window->isAncestorOf(view)))
            delete view.data();
    }
    delete m_window.data();
}

void AuthorizationPanelController::awakeFromNib()
{
    if (m_progInd)
        m_progInd->startAnimation();
    if (m_doneImageView)
        m_doneImageView->setImage(m_greenCheckIcon);
    if (m_failedImageView)
        m_failedImageView->setImage(m_redFailIcon);
    showStateView(m_authorizationView, State::Invitation);
}

bool AuthorizationPanelController::beginSheetOn(QWidget *window)
{
    if (!m_window || !window || platform::ui::isSheet(m_window))
        return false;
    return platform::ui::beginSheet(m_window, window, nullptr);
}

void AuthorizationPanelController::showStateView(platform::ui::View *view, State state)
{
    // Set before the box is tested, so the state stays right even without a box to show it in.
    m_state = state;
    if (!m_insertBox)
        return;
    // Empties the box first, so it holds at most one state view. The view to show may be the one
    // already there, as in acceptAuthorization: it is taken out and put back. Changing a widget's
    // parent hides it, hence the show() at the end.
    for (QWidget *shown : m_insertBox->subviews()) {
        shown->hide();
        shown->setParent(nullptr);
    }
    if (!view)
        return;
    m_insertBox->addSubview(view);
    view->setFrameOrigin(QPointF(0, 0));
    view->show();
}

void AuthorizationPanelController::acceptButtonClicked(QObject *sender)
{
    switch (m_acceptAction) {
    case AcceptAction::Authorize:
        authorize(sender);
        break;
    case AcceptAction::AuthorizeAgain:
        authorizeAgain(sender);
        break;
    case AcceptAction::AcceptAuthorization:
        acceptAuthorization(sender);
        break;
    case AcceptAction::Done:
        doneAuthorization(sender);
        break;
    }
}

void AuthorizationPanelController::authorize(QObject *)
{
    // Stops a second click from asking for another sign-in; only authorizationFailed clears the
    // flag again.
    if (m_clickedOnAuthorize)
        return;
    m_frob.clear();
    m_clickedOnAuthorize = true;
    showStateView(m_waitingView, State::Waiting);
    if (m_cancelButton)
        m_cancelButton->setText(platform::localized("Cancel"));
    showWaitingButtons();
    if (m_getAccountButton)
        m_getAccountButton->hide();
    if (auto *delegate = m_delegate.get())
        delegate->authorizationPanelControllerWantsAuthorization(this);
}

void AuthorizationPanelController::authorizeAgain(QObject *)
{
    if (m_clickedOnAuthorize)
        return;
    m_clickedOnAuthorize = true;
    m_acceptedAuthorization = false;
    showStateView(m_waitingView, State::Waiting);
    if (m_cancelButton)
        m_cancelButton->setText(platform::localized("Cancel"));
    showWaitingButtons();
    if (auto *delegate = m_delegate.get())
        delegate->authorizationPanelControllerWantsAuthorization(this);
}

void AuthorizationPanelController::showWaitingButtons()
{
    showPageOpening();
    // Clearing a filled field emits textChanged and so runs callbackEdited, but the main button is
    // disabled further down in any case. The field and the retry button are enabled here because
    // acceptAuthorization disabled them and authorizationFailed leaves them so.
    if (m_callbackField) {
        m_callbackField->clear();
        m_callbackField->setEnabled(true);
    }
    if (m_retryButton)
        m_retryButton->setEnabled(true);
    m_acceptAction = AcceptAction::AcceptAuthorization;
    m_acceptedAuthorization = false;
    if (m_acceptButton) {
        m_acceptButton->setText(platform::localized("ContinueSignIn"));
        m_acceptButton->setEnabled(false);
        m_acceptButton->show();
    }
}

QString AuthorizationPanelController::pastedCallback() const
{
    const QString text = m_callbackField ? m_callbackField->text().trimmed() : QString();
    // Only the start of the text is tested, in either case: " GRVFLICKRAUTH:x " gives
    // "GRVFLICKRAUTH:x", while an address starting with "https:" gives an empty string.
    return text.startsWith(QLatin1String("grvflickrauth:"), Qt::CaseInsensitive) ? text : QString();
}

void AuthorizationPanelController::callbackEdited()
{
    // In the other states the same button means Done or a new try, so editing the field must not
    // disable it.
    if (m_state == State::Waiting && !m_acceptedAuthorization && m_acceptButton)
        m_acceptButton->setEnabled(!pastedCallback().isEmpty());
}

// Undoes what openingFailed changed, so a new attempt starts with the interface file's texts and
// no old address.
void AuthorizationPanelController::showPageOpening()
{
    if (m_waitingTitleField)
        m_waitingTitleField->setText(m_waitingTitle);
    if (m_waitingDetailField)
        m_waitingDetailField->show();
    if (m_pasteLabel)
        m_pasteLabel->setText(m_pasteText);
    if (m_pageAddressField) {
        m_pageAddressField->hide();
        m_pageAddressField->clear();
    }
    if (m_progInd) {
        m_progInd->show();
        m_progInd->startAnimation();
    }
}

bool AuthorizationPanelController::showsOpeningFailure(const QUrl &url) const
{
    // Only the service's sign-in page is this panel's to tell.
    return m_state == State::Waiting && !m_acceptedAuthorization && !m_isClosingDown
           && url.toString().startsWith(service::oauthURL(QStringLiteral("authorize")));
}

void AuthorizationPanelController::openingFailed(const QUrl &url)
{
    // The state stays Waiting after a failure, so the user can open the page by hand and still
    // paste the address.
    if (!showsOpeningFailure(url))
        return;
    if (m_progInd) {
        m_progInd->stopAnimation();
        m_progInd->hide();
    }
    if (m_waitingTitleField)
        m_waitingTitleField->setText(platform::localized("SignInPageNotOpened"));
    if (m_waitingDetailField)
        m_waitingDetailField->hide();
    if (m_pasteLabel)
        m_pasteLabel->setText(platform::localized("SignInPasteAfterOpeningByHand"));
    if (m_pageAddressField) {
        // The encoded form can be copied into a browser as it stands. setText leaves the cursor at
        // the end, so it is moved to 0 to show the beginning of a long address.
        m_pageAddressField->setText(url.toString(QUrl::FullyEncoded));
        m_pageAddressField->setCursorPosition(0);
        m_pageAddressField->show();
    }
}

void AuthorizationPanelController::openPageAgain(QObject *)
{
    // m_clickedOnAuthorize is not tested, since it is set all through the waiting state and would
    // block every retry.
    if (m_state != State::Waiting || m_acceptedAuthorization || m_isClosingDown)
        return;
    showPageOpening();
    if (auto *delegate = m_delegate.get())
        delegate->authorizationPanelControllerWantsAuthorization(this);
}

void AuthorizationPanelController::acceptAuthorization(QObject *)
{
    if (m_acceptedAuthorization)
        return;
    if (pastedCallback().isEmpty())
        return;
    // Set only after the address passed the test, so a wrong paste can be corrected. From here on
    // callbackEdited, openPageAgain and openingFailed do nothing. The field is disabled but not
    // cleared, so pastedCallback() still gives the address when the delegate is called.
    m_acceptedAuthorization = true;
    showStateView(m_waitingView, State::Waiting);
    for (QPushButton *button : {m_acceptButton.data(), m_cancelButton.data(), m_getAccountButton.data(),
                                m_retryButton.data()}) {
        if (button)
            button->setEnabled(false);
    }
    if (m_callbackField)
        m_callbackField->setEnabled(false);
    if (auto *delegate = m_delegate.get())
        delegate->authorizationPanelControllerDidAcceptAuthorization(this);
}

void AuthorizationPanelController::authorizationFailed()
{
    m_frob.clear();
    showStateView(m_failedView, State::Failed);
    for (QPushButton *button : {m_acceptButton.data(), m_cancelButton.data(), m_getAccountButton.data()}) {
        if (button) {
            button->setEnabled(true);
            button->show();
        }
    }
    if (m_acceptButton)
        m_acceptButton->setText(platform::localized("AuthorizeGlimmora"));
    m_acceptAction = AcceptAction::AuthorizeAgain;
    // Without this, authorizeAgain would return at once and the new try would do nothing.
    m_clickedOnAuthorize = false;
}

void AuthorizationPanelController::authorizationDidSucceed()
{
    showStateView(m_doneView, State::Done);
    if (m_acceptButton) {
        m_acceptButton->setEnabled(true);
        m_acceptButton->show();
        m_acceptButton->setText(platform::localized("Done"));
    }
    m_acceptAction = AcceptAction::Done;
    if (m_getAccountButton)
        m_getAccountButton->hide();
    if (m_cancelButton)
        m_cancelButton->hide();
}

void AuthorizationPanelController::doneAuthorization(QObject *sender)
{
    if (m_isClosingDown)
        return;
    if (auto *button = qobject_cast<QWidget *>(sender))
        button->setEnabled(false);
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    closeDown();
}

void AuthorizationPanelController::cancel(QObject *sender)
{
    if (m_isClosingDown)
        return;
    if (auto *button = qobject_cast<QWidget *>(sender))
        button->setEnabled(false);
    if (m_acceptButton)
        m_acceptButton->setEnabled(false);
    // Read before the delegate is called, because the delegate may change what the box shows.
    const bool acceptShown = m_insertBox && !m_insertBox->subviews().isEmpty()
                             && m_insertBox->subviews().first() == m_acceptAuthorizationView;
    // The delegate may show the next thing at once; the panel closes after.
    const QPointer<AuthorizationPanelController> self(this);
    if (auto *delegate = m_delegate.get()) {
        if (acceptShown)
            delegate->authorizationPanelControllerDidCancelWhileWaitingForAuthorization(this);
        else
            delegate->authorizationPanelControllerDidCancelAuthorization(this);
    }
    // Null if the delegate's work deleted the panel. If the delegate only closed it, closeDown
    // returns at its first test.
    if (self)
        closeDown();
}

void AuthorizationPanelController::getFlickrAccount(QObject *)
{
    platform::workspace::openURL(QUrl(service::webURL(QStringLiteral("/signup/"))));
}

void AuthorizationPanelController::closeDown()
{
    if (m_isClosingDown && m_state == State::Closed)
        return;
    m_isClosingDown = true;
    m_state = State::Closed;
    if (m_progInd)
        m_progInd->stopAnimation();
    if (m_window) {
        if (platform::ui::isSheet(m_window))
            platform::ui::endSheet(m_window, 1);
        m_window->hide();
    }
    // Cleared now, not at the deletion, so a new panel can be made at once. The comparison keeps a
    // closing panel from clearing a newer one.
    if (gShared == this)
        gShared = nullptr;
    // Deletion waits for the event loop because the call may come from one of the panel's own
    // buttons, which is still handling its click.
    deleteLater();
}
