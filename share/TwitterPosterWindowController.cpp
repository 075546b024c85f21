/*
 * Runs the tweet sheet from loading its interface to its own deletion. Text enters the message
 * field by typing or through setMessage, passes the length cut and the counter, and leaves for the
 * Twitter client in post(); a sign-in leaves in done(), and the client answers both through the
 * twitterDid... callbacks. The enabled states of the two cancel buttons double as state: cancel()
 * and cancelLogin() read them to choose between closing, sliding back and doing nothing, so a
 * change to either button's state also changes what cancelling does.
 */
#include "share/TwitterPosterWindowController.h"

#include "organise/OrganiseClasses.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/TextViews.h"

#include <QPushButton>
#include <QTextCursor>

namespace share {
namespace {

// One duration in two units: the animation takes seconds, the timers milliseconds. Change both
// together, since the timers mark the slide's end.
constexpr double kFaceSlideSeconds = 0.3;
constexpr int kFaceSlideMs = 300;

// The message's first `limit` units, cut before a character that would be
// split (the first half of a surrogate pair).
QString cutToLimit(const QString &text, qsizetype limit)
{
    // With a limit of 140 and a surrogate pair at indexes 139 and 140, the cut moves back to 139,
    // so the whole pair is dropped.
    qsizetype end = limit;
    if (end > 0 && end < text.size() && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// Accepts null because only the parts checked in the constructor are required; the buttons may be
// absent from the interface.
void setEnabled(QWidget *widget, bool enabled)
{
    if (widget)
        widget->setEnabled(enabled);
}

} // namespace

TwitterPosterWindowController::TwitterPosterWindowController(TwitterPosterDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    organise::registerOrganiseClasses();
    QString error;
    m_interface = platform::ui::loadNamedInterface(QStringLiteral("twitterPoster"), this, &error);
    // awakeFromNib uses these parts without testing them, so it is reached only when they are all
    // there.
    if (!m_interface || !m_window || !m_messageField || !m_loginView || !m_postingView) {
        platform::log(QStringLiteral("twitterPoster: %1").arg(error.isEmpty() ? QStringLiteral("parts missing") : error));
        return;
    }
    awakeFromNib();
}

TwitterPosterWindowController::~TwitterPosterWindowController()
{
    // The window is held by a QPointer, so if it was destroyed earlier this deletes null, which
    // does nothing.
    delete m_window.data();
}

void TwitterPosterWindowController::awakeFromNib()
{
    if (m_passwordField)
        m_passwordField->setEchoMode(QLineEdit::Password);
    m_messageField->setTabChangesFocus(true);
    connect(m_messageField, &QTextEdit::textChanged, this, &TwitterPosterWindowController::textDidChange);
    for (QWidget *label : {static_cast<QWidget *>(m_shorteningField), static_cast<QWidget *>(m_shorteningField2)})
        if (label)
            label->hide();

    // Both faces fill the same rectangle; slide() takes the incoming face's size from the outgoing
    // one.
    const QRectF content(QPointF(0, 0), m_window->contentView()->frame().size());
    platform::ui::setFrameOf(m_postingView, content);
    platform::ui::setFrameOf(m_loginView, content);
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // A stored token counts as signed in and opens the posting face. No request is made here to
    // test it.
    if (!defaults.stringForKey(QStringLiteral("twitterToken")).isEmpty()) {
        m_loginView->hide();
        m_postingView->show();
        if (m_usernameField)
            m_usernameField->setStringValue(defaults.stringForKey(QStringLiteral("twitterUsername")));
        setEnabled(m_cancelLoginButton, false);
    } else {
        m_postingView->hide();
        m_loginView->show();
        setEnabled(m_cancelLoginButton, true);
    }
    setEnabled(m_postButton, false);
    updateCounter();
}

bool TwitterPosterWindowController::beginSheetOn(QWidget *parentWindow)
{
    if (!m_window || !parentWindow)
        return false;
    if (!platform::ui::beginSheet(m_window, parentWindow, nullptr))
        return false;
    if (isShowingSignIn() && m_usernameField)
        m_usernameField->setFocus();
    else
        m_messageField->setFocus();
    return true;
}

bool TwitterPosterWindowController::isSliding() const
{
    // Only the newest slide's timer records an end. With two slides begun in quick succession,
    // m_slides is 2 and m_slidesEnded stays 0 until the second one ends and sets it to 2.
    return m_slidesEnded != m_slides;
}

bool TwitterPosterWindowController::isShowingSignIn() const
{
    // isHidden tells whether the face itself was hidden, so the answer holds even before the
    // window is on screen. While the sign-in face slides out this is still true, as it is hidden
    // only at the end.
    return m_loginView && !m_loginView->isHidden();
}

bool TwitterPosterWindowController::isShowingIndicator() const
{
    return m_shorteningIndicator && m_shorteningIndicator->isAnimating();
}

QString TwitterPosterWindowController::message() const
{
    return m_messageField ? m_messageField->toPlainText() : QString();
}

QString TwitterPosterWindowController::username() const
{
    return m_usernameField ? m_usernameField->stringValue() : QString();
}

QString TwitterPosterWindowController::password() const
{
    return m_passwordField ? m_passwordField->stringValue() : QString();
}

void TwitterPosterWindowController::showIndicator()
{
    for (platform::ui::TextField *label : {m_shorteningField.data(), m_shorteningField2.data()})
        if (label)
            label->show();
    for (organise::OrganiseSpinner *spinner : {m_shorteningIndicator.data(), m_shorteningIndicator2.data()})
        if (spinner)
            spinner->startAnimation();
}

void TwitterPosterWindowController::setMessage(const QString &message)
{
    for (platform::ui::TextField *label : {m_shorteningField.data(), m_shorteningField2.data()})
        if (label)
            label->hide();
    for (organise::OrganiseSpinner *spinner : {m_shorteningIndicator.data(), m_shorteningIndicator2.data()})
        if (spinner)
            spinner->stopAnimation();
    if (!m_messageField)
        return;
    m_messageField->setPlainText(message); // a null text leaves the field empty
    m_messageField->moveCursor(QTextCursor::End);
    // Repeating this after the field's own change signal does no harm: the text is within the
    // limit by then, so only the counter and the post button are refreshed.
    textDidChange();
}

void TwitterPosterWindowController::textDidChange()
{
    // Replacing the text below emits textChanged again while this method is still running; the
    // flag makes that nested call return, and the counter is updated once, after the cut.
    if (m_cutting || !m_messageField)
        return;
    const QString text = m_messageField->toPlainText();
    if (text.size() > kMessageLimit) {
        platform::ui::beep();
        m_cutting = true;
        // The tail is what goes, even when the new text was inserted in the middle. Replacing the
        // text also resets the cursor, hence the move to the end.
        m_messageField->setPlainText(cutToLimit(text, kMessageLimit));
        m_messageField->moveCursor(QTextCursor::End);
        m_cutting = false;
    }
    updateCounter();
}

void TwitterPosterWindowController::updateCounter()
{
    const QString text = message();
    setEnabled(m_postButton, !text.isEmpty());
    if (m_counterField)
        m_counterField->setStringValue(QString::number(kMessageLimit - text.size()));
}

// ---- posting ----------------------------------------------------------------

void TwitterPosterWindowController::post()
{
    const QString text = message();
    // Needed besides the disabled button, because setFaceButtonsEnabled(true) enables posting
    // without looking at the text.
    if (text.isEmpty())
        return;
    setEnabled(m_messageField, false);
    if (m_errorField)
        m_errorField->setStringValue(QString());
    if (m_postButton) {
        m_postButton->setEnabled(false);
        m_postButton->setText(platform::localized("PostingToTwitter"));
    }
    // The cancel button stays enabled during the post, but cancelClicked now ignores it. Only
    // twitterDidNotPost or setFaceButtonsEnabled(true) sets the flag again.
    m_cancelHasAction = false;
    setEnabled(m_changeAccButton, false);
    Twitter::twitterWithDelegate(this)->postUpdate(text);
}

void TwitterPosterWindowController::twitterDidPost(Twitter *)
{
    setEnabled(m_messageField, true);
    if (m_postButton)
        m_postButton->setText(platform::localized("DonePostingToTwitter"));
    // The done text stays up for a second, then the delegate is told, and 100 ms later the sheet
    // closes, so the delegate hears while the controller still exists. The delegate is held weakly
    // and may be gone by then.
    platform::ui::performAfterDelay(this, 1000, [this] {
        if (TwitterPosterDelegate *d = m_delegate.get())
            d->twitterPosterDidPost(this);
    });
    // Calls cancel() and not cancelClicked(), which would do nothing because m_cancelHasAction is
    // still false after a successful post.
    platform::ui::performAfterDelay(this, 1100, [this] { cancel(); });
}

// Unlocks what post() locked and leaves the message in place, so the user can try again.
void TwitterPosterWindowController::twitterDidNotPost(Twitter *)
{
    setEnabled(m_messageField, true);
    setEnabled(m_postButton, true);
    setEnabled(m_cancelButton, true);
    setEnabled(m_changeAccButton, true);
    m_cancelHasAction = true;
    if (m_postButton)
        m_postButton->setText(platform::localized("PostToTwitter"));
    if (m_errorField)
        m_errorField->setStringValue(platform::localized("ErrorPostingToTwitter"));
}

// ---- signing in ---------------------------------------------------------------

void TwitterPosterWindowController::done()
{
    const QString name = username();
    const QString secret = password();
    if (name.isEmpty() || secret.isEmpty()) {
        platform::ui::beep();
        if (m_usernameField)
            m_usernameField->setFocus();
        return;
    }
    // No cancelling while the client is authorizing; a refusal enables the button again, and after
    // a success it stays off until the next change of account.
    setEnabled(m_cancelLoginButton, false);
    Twitter *client = Twitter::twitterWithDelegate(this);
    client->setUsername(name);
    client->setPassword(secret);
    client->authorize();
    setEnabled(m_authorizeButton, false);
}

void TwitterPosterWindowController::twitterDidAuthorize(Twitter *)
{
    m_isChangeOfAccount = false;
    slide(m_loginView, m_postingView, true);
    // The password is not kept in the field once it has served.
    if (m_passwordField)
        m_passwordField->setStringValue(QString());
    setEnabled(m_authorizeButton, true);
    setFaceButtonsEnabled(true);
    m_messageField->setFocus();
}

void TwitterPosterWindowController::twitterDidNotAuthorize(Twitter *)
{
    platform::ui::beep();
    if (m_usernameField)
        m_usernameField->setFocus();
    setEnabled(m_authorizeButton, true);
    // The way out of the sheet stays open after a refusal.
    setEnabled(m_cancelLoginButton, true);
}

void TwitterPosterWindowController::changeAccount()
{
    // The way back opens only after the slide's duration, so that cancelLogin does not start the
    // opposite slide halfway through this one.
    platform::ui::performAfterDelay(this, kFaceSlideMs, [this] { enableCancelLoginButton(); });
    // This also disables the posting face's cancel button, which makes cancel() fall through to
    // cancelLogin().
    setFaceButtonsEnabled(false);
    m_isChangeOfAccount = true;
    if (m_usernameField)
        m_usernameField->setStringValue(platform::UserDefaults::standard().stringForKey(QStringLiteral("twitterUsername")));
    slide(m_postingView, m_loginView, false);
    if (m_usernameField)
        m_usernameField->setFocus();
}

void TwitterPosterWindowController::enableCancelLoginButton()
{
    setEnabled(m_cancelLoginButton, true);
}

void TwitterPosterWindowController::cancelLogin()
{
    if (m_cancelLoginButton && m_cancelLoginButton->isEnabled()) {
        m_cancelLoginButton->setEnabled(false);
        // A first sign-in has no posting face to return to, so cancelling closes the sheet; during
        // a change of account it slides back and the stored account stays as it was.
        if (!m_isChangeOfAccount) {
            close();
            return;
        }
        m_isChangeOfAccount = false;
        slide(m_loginView, m_postingView, true);
        setEnabled(m_authorizeButton, true);
        setFaceButtonsEnabled(true);
    } else if (m_cancelButton && m_cancelButton->isEnabled()) {
        cancelClicked();
    }
}

// ---- closing ------------------------------------------------------------------

void TwitterPosterWindowController::cancelClicked()
{
    if (m_cancelHasAction)
        cancel();
}

void TwitterPosterWindowController::cancel()
{
    if (m_cancelButton && m_cancelButton->isEnabled()) {
        m_cancelButton->setEnabled(false);
        close();
    } else if (m_cancelLoginButton && m_cancelLoginButton->isEnabled()) {
        cancelLogin();
    }
}

void TwitterPosterWindowController::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_window) {
        platform::ui::endSheet(m_window, 0);
        m_window->hide();
    }
    // Deferred because close() runs inside the controller's own slots and timer callbacks, which
    // must return before the object goes. The destructor then deletes the window.
    deleteLater();
}

// ---- the two faces ------------------------------------------------------------

void TwitterPosterWindowController::setFaceButtonsEnabled(bool enabled)
{
    setEnabled(m_postButton, enabled);
    setEnabled(m_cancelButton, enabled);
    setEnabled(m_changeAccButton, enabled);
    // Disabling leaves the flag alone; enabling restores it, so the cancel button works whenever
    // the posting face is back in use.
    if (enabled)
        m_cancelHasAction = true;
}

void TwitterPosterWindowController::slide(platform::ui::View *out, platform::ui::View *in, bool outToTheLeft)
{
    if (!out || !in)
        return;
    const QRectF frame = out->frame();
    const double width = frame.width();
    // For a width of 400 and a slide to the left, the incoming face starts at x = 400 and ends at
    // 0 while the outgoing one goes from 0 to -400. To the right, the signs are reversed.
    platform::ui::setFrameOf(in, QRectF(QPointF(outToTheLeft ? width : -width, 0), frame.size()));
    in->show();
    in->raise();
    QPointer<QAbstractAnimation> animation;
    {
        platform::ui::AnimationGroup group(kFaceSlideSeconds);
        platform::ui::animator(out).setFrameOrigin(QPointF(outToTheLeft ? -width : width, 0));
        platform::ui::animator(in).setFrameOrigin(QPointF(0, 0));
        animation = group.animation();
    }
    const int generation = ++m_slides;
    QPointer<platform::ui::View> leaving(out);
    // The animation and this timer run side by side, so the animation is finished explicitly
    // before the old face is hidden. An outdated timer must not hide anything: its leaving face
    // may be the one the newer slide is bringing in.
    platform::ui::performAfterDelay(this, kFaceSlideMs, [this, generation, leaving, animation] {
        // Out of the window, unless another slide began meanwhile.
        if (generation != m_slides)
            return;
        platform::ui::finishAnimation(animation);
        if (leaving)
            leaving->hide();
        m_slidesEnded = generation;
    });
}

} // namespace share
