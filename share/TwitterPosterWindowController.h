#pragma once
// The sheet in which the user writes a tweet about photos and posts it
// through the microblog client. One window, two faces: the posting face
// (message, counter, post and change-account buttons) and the sign-in face
// (user name, password), each sliding in and out by its width. The opener
// shows the busy indicators while it shortens the photos' links, then hands
// in the prepared text. The controller goes when its sheet ends.
#include "share/Twitter.h"

#include "organise/OrganiseClasses.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <memory>

namespace platform::ui {
class Interface;
} // namespace platform::ui

namespace share {

class TwitterPosterWindowController;

class TwitterPosterDelegate : public virtual platform::Trackable {
public:
    virtual void twitterPosterDidPost(TwitterPosterWindowController *) {}
};

class TwitterPosterWindowController : public QObject, public platform::ui::InterfaceObject, public TwitterDelegate {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(platform::ui::TextView *messageField MEMBER m_messageField)
    Q_PROPERTY(platform::ui::TextField *counterField MEMBER m_counterField)
    Q_PROPERTY(platform::ui::TextField *errorField MEMBER m_errorField)
    Q_PROPERTY(QPushButton *postButton MEMBER m_postButton)
    Q_PROPERTY(QPushButton *cancelButton MEMBER m_cancelButton)
    Q_PROPERTY(QPushButton *changeAccButton MEMBER m_changeAccButton)
    Q_PROPERTY(QPushButton *authorizeButton MEMBER m_authorizeButton)
    Q_PROPERTY(QPushButton *cancelLoginButton MEMBER m_cancelLoginButton)
    Q_PROPERTY(platform::ui::View *loginView MEMBER m_loginView)
    Q_PROPERTY(platform::ui::View *postingView MEMBER m_postingView)
    Q_PROPERTY(platform::ui::TextField *usernameField MEMBER m_usernameField)
    Q_PROPERTY(platform::ui::TextField *passwordField MEMBER m_passwordField)
    Q_PROPERTY(organise::OrganiseSpinner *shorteningIndicator MEMBER m_shorteningIndicator)
    Q_PROPERTY(organise::OrganiseSpinner *shorteningIndicator2 MEMBER m_shorteningIndicator2)
    Q_PROPERTY(platform::ui::TextField *shorteningField MEMBER m_shorteningField)
    Q_PROPERTY(platform::ui::TextField *shorteningField2 MEMBER m_shorteningField2)
public:
    static constexpr int kMessageLimit = 140; // UTF-16 units

    explicit TwitterPosterWindowController(TwitterPosterDelegate *delegate, QObject *parent = nullptr);
    ~TwitterPosterWindowController() override;

    bool isLoaded() const { return m_window; }
    platform::ui::Window *window() const { return m_window; }
    // Shows the sheet on the window; false when it could not.
    bool beginSheetOn(QWidget *parentWindow);

    // The opener's side: busy while the links are shortened, then the text
    // (a null text leaves the field empty).
    void showIndicator();
    void setMessage(const QString &message);

    QString message() const;
    QString username() const;
    QString password() const;
    bool isChangeOfAccount() const { return m_isChangeOfAccount; }
    void setIsChangeOfAccount(bool change) { m_isChangeOfAccount = change; }
    // Which face shows: the posting face, or the sign-in face.
    bool isShowingSignIn() const;
    // Whether a face is still sliding in (its end not reached yet).
    bool isSliding() const;

    // The parts, for the opener and for tests.
    platform::ui::TextView *messageField() const { return m_messageField; }
    platform::ui::TextField *counterField() const { return m_counterField; }
    platform::ui::TextField *errorField() const { return m_errorField; }
    QPushButton *postButton() const { return m_postButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *changeAccButton() const { return m_changeAccButton; }
    QPushButton *authorizeButton() const { return m_authorizeButton; }
    QPushButton *cancelLoginButton() const { return m_cancelLoginButton; }
    platform::ui::TextField *usernameField() const { return m_usernameField; }
    platform::ui::TextField *passwordField() const { return m_passwordField; }
    platform::ui::View *loginView() const { return m_loginView; }
    platform::ui::View *postingView() const { return m_postingView; }
    bool isShowingIndicator() const;

public Q_SLOTS:
    void post();
    void cancel();
    void cancelClicked(); // the cancel button: nothing while a post is under way
    void changeAccount();
    void cancelLogin();
    void done(); // the sign-in button
    void enableCancelLoginButton();

private:
    void awakeFromNib() override;
    void textDidChange();
    void updateCounter();
    void close();
    // Slides `out` away by its width (to the left, or to the right) and
    // `in` from the other side to the origin; `out` is hidden at the end.
    void slide(platform::ui::View *out, platform::ui::View *in, bool outToTheLeft);
    void setFaceButtonsEnabled(bool enabled);

    // The client's answers.
    void twitterDidAuthorize(Twitter *) override;
    void twitterDidNotAuthorize(Twitter *) override;
    void twitterDidPost(Twitter *) override;
    void twitterDidNotPost(Twitter *) override;

    platform::WeakRef<TwitterPosterDelegate> m_delegate;
    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<platform::ui::TextView> m_messageField;
    QPointer<platform::ui::TextField> m_counterField;
    QPointer<platform::ui::TextField> m_errorField;
    QPointer<QPushButton> m_postButton;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_changeAccButton;
    QPointer<QPushButton> m_authorizeButton;
    QPointer<QPushButton> m_cancelLoginButton;
    QPointer<platform::ui::View> m_loginView;
    QPointer<platform::ui::View> m_postingView;
    QPointer<platform::ui::TextField> m_usernameField;
    QPointer<platform::ui::TextField> m_passwordField;
    QPointer<organise::OrganiseSpinner> m_shorteningIndicator;
    QPointer<organise::OrganiseSpinner> m_shorteningIndicator2;
    QPointer<platform::ui::TextField> m_shorteningField;
    QPointer<platform::ui::TextField> m_shorteningField2;
    bool m_isChangeOfAccount = false;
    bool m_cancelHasAction = true;
    bool m_cutting = false;
    bool m_closed = false;
    int m_slides = 0;      // slides begun
    int m_slidesEnded = 0; // the newest slide that has ended
};

} // namespace share
