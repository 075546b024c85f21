// The tweet poster sheet, offscreen, against the microblog stand-in.
#include "share/TwitterPosterWindowController.h"

#include "platform/foundation/Localized.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Sheets.h"
#include "tests/share/TwitterFixture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

using share::TwitterPosterWindowController;
using sharetest::kStatusPath;
using testsupport::waitFor;

namespace {

// Records what the poster reports, so a test can check both how often it was told and whether the
// sheet was still up at that moment. The window is held weakly because it can be destroyed while
// this struct lives on.
struct PosterDelegate : share::TwitterPosterDelegate {
    int posted = 0;
    bool windowShownWhenPosted = false;
    QPointer<platform::ui::Window> window;
    void twitterPosterDidPost(TwitterPosterWindowController *) override
    {
        ++posted;
        // A window already destroyed reads as null here and gives false, the same as a hidden one.
        windowShownWhenPosted = window && window->isVisible();
    }
};

// Each test gets a shown parent window, a controller made by open() and a delegate that outlives
// it. The controller is held in a QPointer because it deletes itself when its sheet closes; a null
// pointer is how closed() sees that it went.
class Poster : public sharetest::TwitterFixture {
protected:
    void SetUp() override
    {
        TwitterFixture::SetUp();
        parent.resize(800, 600);
        parent.show();
    }
    void TearDown() override
    {
        // After a normal close the pointer is null and this does nothing. A test that ends with
        // the sheet still open leaves the controller to be deleted here, before the delegate and
        // parent it refers to are destroyed.
        delete poster.data();
        QApplication::processEvents();
        TwitterFixture::TearDown();
    }

    // Save a token before calling this to start on the posting face; without one the sheet starts
    // on the sign-in face. A failed ASSERT here leaves only this helper, not the calling test.
    void open()
    {
        poster = new TwitterPosterWindowController(&delegate);
        ASSERT_TRUE(poster->isLoaded());
        // Kept now because the controller can no longer be asked for its window once it has
        // closed.
        delegate.window = poster->window();
        ASSERT_TRUE(poster->beginSheetOn(&parent));
    }
    void type(const QString &text) { QTest::keyClicks(poster->messageField(), text); }
    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The sheet ended and the controller went (deleted later, as from the event loop).
    bool closed()
    {
        // Deferred deletes are sent by name because Qt holds them back when events are processed
        // outside a running event loop; without this the controller would stay alive and the wait
        // would time out.
        return waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !poster && !parent.isHidden() && !platform::ui::isSheet(delegate.window);
        }, 10000);
    }
    // The slide of the faces has ended.
    // Until the face has slid in and what its end turns on has run.
    void settleSlide()
    {
        // A controller that has gone counts as settled, which also keeps the lambda from
        // dereferencing null.
        ASSERT_TRUE(waitFor([&] { return !poster || !poster->isSliding(); }, 20000));
        testsupport::spin(0);
    }
    void signInOnTheSheet(const QString &name, const QString &password)
    {
        poster->usernameField()->setStringValue(name);
        poster->passwordField()->setStringValue(password);
        click(poster->authorizeButton());
        // Either outcome ends the wait: success leaves the sign-in face, refusal enables the
        // button again. This relies on the click having disabled the button while the answer is
        // pending; otherwise the wait would end at once.
        ASSERT_TRUE(waitFor([&] { return !poster->isShowingSignIn() || poster->authorizeButton()->isEnabled(); }, 20000));
        settleSlide();
    }

    platform::ui::Window parent;
    QPointer<TwitterPosterWindowController> poster;
    PosterDelegate delegate;
};

TEST_F(Poster, WithoutASavedTokenItOpensOnTheSignInFaceAndCancellingCloses)
{
    open();
    EXPECT_TRUE(poster->isShowingSignIn());
    EXPECT_TRUE(poster->postingView()->isHidden());
    EXPECT_TRUE(poster->cancelLoginButton()->isEnabled());
    click(poster->cancelLoginButton());
    ASSERT_TRUE(closed());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Poster, WithASavedTokenItOpensOnThePostingFacePostDisabledUntilThereIsText)
{
    saveStandInsToken();
    open();
    EXPECT_FALSE(poster->isShowingSignIn());
    EXPECT_FALSE(poster->cancelLoginButton()->isEnabled());
    EXPECT_FALSE(poster->postButton()->isEnabled());
    EXPECT_EQ(poster->counterField()->stringValue(), QStringLiteral("140"));
    type(QStringLiteral("a"));
    EXPECT_TRUE(poster->postButton()->isEnabled());
    EXPECT_EQ(poster->counterField()->stringValue(), QStringLiteral("139"));
    QTest::keyClick(poster->messageField(), Qt::Key_Backspace);
    EXPECT_FALSE(poster->postButton()->isEnabled());
}

// On the posting face, typed in the message: Escape cancels, posting nothing;
// Return starts a new line of the message and presses nothing.
TEST_F(Poster, EscapeInTheMessageCancelsAndReturnStartsANewLine)
{
    // Each key gets a sheet of its own, opened and closed within the pass, so the second pass
    // starts with no controller left.
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
        saveStandInsToken();
        open();
        type(QStringLiteral("Look"));
        QStringList pressed;
        // Listening to clicked catches a press by key as well as by mouse. With the poster as
        // context, the connections end with the controller.
        for (QPushButton *button : {poster->postButton(), poster->cancelButton()})
            QObject::connect(button, &QPushButton::clicked, poster,
                             [&pressed, button] { pressed.append(button->objectName()); });
        QTest::keyClick(poster->messageField(), Qt::Key(key));
        if (key == Qt::Key_Escape) {
            // Escape must go through the Cancel button itself, and just once.
            EXPECT_EQ(pressed, QStringList{"cancelButton"});
            ASSERT_TRUE(closed());
        } else {
            // Checked before the click on Cancel below, which would add its own name to the list.
            EXPECT_EQ(pressed, QStringList());
            EXPECT_EQ(poster->message(), QStringLiteral("Look\n"));
            EXPECT_TRUE(poster->window()->isVisible());
            click(poster->cancelButton());
            ASSERT_TRUE(closed());
        }
    }
    EXPECT_EQ(server.requestsFor(kStatusPath).size(), 0u);
}

TEST_F(Poster, TheCounterCountsUtf16UnitsAndCutsAtTheLimit)
{
    saveStandInsToken();
    open();
    // One character on screen but a surrogate pair in a QString, so it uses two of the 140 units.
    const QString emoji = QStringLiteral("\U0001F600");
    // The counter is 140 less the units kept, and a paste that is cut beeps once however much it
    // loses. For the emoji astride the limit, 139 + 2 = 141 units; cutting at 140 would split the
    // pair, so the whole emoji goes, leaving 139 and a counter of 1. With 138 before it, the emoji
    // ends exactly at 140 and only "yz" is lost.
    struct Case {
        const char *name;
        QString pasted;
        QString kept;
        const char *counter;
        int beeps;
    };
    const std::vector<Case> cases{
        {"139", QString(139, 'x'), QString(139, 'x'), "1", 0},
        {"140", QString(140, 'x'), QString(140, 'x'), "0", 0},
        {"141 pasted", QString(141, 'x'), QString(140, 'x'), "0", 1},
        {"an emoji astride the limit", QString(139, 'x') + emoji, QString(139, 'x'), "1", 1},
        {"an emoji before the limit", QString(138, 'x') + emoji + QStringLiteral("yz"), QString(138, 'x') + emoji, "0", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied first so each paste meets the full allowance, and before the beeps are read so
        // that only the paste is counted.
        poster->setMessage(QString());
        const int before = platform::ui::beepCount();
        QApplication::clipboard()->setText(c.pasted);
        poster->messageField()->paste();
        EXPECT_EQ(poster->message(), c.kept);
        EXPECT_EQ(poster->counterField()->stringValue(), QString::fromLatin1(c.counter));
        EXPECT_EQ(platform::ui::beepCount() - before, c.beeps);
    }
}

TEST_F(Poster, ACutMessagePostsNoBrokenCharacter)
{
    saveStandInsToken();
    open();
    // Text set by the program is cut like pasted text: the emoji would fill units 140 and 141, so
    // it is dropped along with everything after it.
    poster->setMessage(QString(139, 'x') + QStringLiteral("\U0001F600 and more"));
    click(poster->postButton());
    ASSERT_TRUE(waitFor([&] { return standIn->statuses().size() == 1; }, 20000));
    EXPECT_EQ(QString::fromStdString(standIn->statuses().front()), QString(139, 'x'));
    const auto requests = server.requestsFor(kStatusPath);
    ASSERT_EQ(requests.size(), 1u);
    // The exact body shows that no half of the surrogate pair was sent in any encoded form.
    EXPECT_EQ(requests.front().body, "status=" + std::string(139, 'x'));
}

TEST_F(Poster, ASuccessfulPostTellsTheDelegateThenCloses)
{
    saveStandInsToken();
    open();
    type(QStringLiteral("Look at these"));
    // The reply waits until the sheet's state while posting is seen.
    server.injectFault(kStatusPath, fakeflickr::Fault::delay(60000), 1);
    click(poster->postButton());
    EXPECT_EQ(poster->postButton()->text(), platform::localized("PostingToTwitter"));
    EXPECT_FALSE(poster->postButton()->isEnabled());
    EXPECT_FALSE(poster->changeAccButton()->isEnabled());
    EXPECT_FALSE(poster->messageField()->isEnabled());
    click(poster->cancelButton()); // does nothing while posting
    // Gives a close wrongly started by that click time to happen before the checks.
    testsupport::spin(50);
    ASSERT_TRUE(poster);
    EXPECT_TRUE(poster->window()->isVisible());
    // The request must have arrived before replies are released. One that came later could be held
    // for its full 60 seconds, longer than the next wait allows.
    ASSERT_TRUE(waitFor([&] { return server.requestsFor(kStatusPath).size() == 1; }, 20000));
    server.releaseDelayedReplies();

    // The sheet stays up for a while after success, showing this label; the delegate is told only
    // at the end of that time, hence the count of 0 below.
    ASSERT_TRUE(waitFor([&] { return poster->postButton()->text() == platform::localized("DonePostingToTwitter"); }, 20000));
    EXPECT_TRUE(poster->messageField()->isEnabled());
    click(poster->cancelButton()); // nor after the post
    EXPECT_TRUE(poster);
    EXPECT_EQ(delegate.posted, 0);
    ASSERT_TRUE(closed());
    EXPECT_EQ(delegate.posted, 1);
    EXPECT_TRUE(delegate.windowShownWhenPosted); // told before the sheet went
    EXPECT_EQ(standIn->statuses(), std::vector<std::string>{"Look at these"});
}

TEST_F(Poster, AFailedPostKeepsTheTextAndASecondPostSucceeds)
{
    saveStandInsToken();
    open();
    type(QStringLiteral("Second time lucky"));
    // The fault covers one request, so the first post loses its connection and the second goes
    // through.
    server.injectFault(kStatusPath, fakeflickr::Fault::drop(), 1);
    click(poster->postButton());
    ASSERT_TRUE(waitFor([&] { return !poster->errorField()->stringValue().isEmpty(); }, 20000));
    EXPECT_EQ(poster->errorField()->stringValue(), platform::localized("ErrorPostingToTwitter"));
    EXPECT_EQ(poster->message(), QStringLiteral("Second time lucky"));
    EXPECT_EQ(poster->postButton()->text(), platform::localized("PostToTwitter"));
    // The casts give the list a single element type, which the loop needs to deduce it.
    for (QWidget *w : {static_cast<QWidget *>(poster->postButton()), static_cast<QWidget *>(poster->cancelButton()),
                       static_cast<QWidget *>(poster->changeAccButton()),
                       static_cast<QWidget *>(poster->messageField())})
        EXPECT_TRUE(w->isEnabled());

    click(poster->postButton());
    // The old error goes with the click itself, before any reply.
    EXPECT_TRUE(poster->errorField()->stringValue().isEmpty());
    ASSERT_TRUE(closed());
    EXPECT_EQ(delegate.posted, 1);
    EXPECT_EQ(standIn->statuses(), std::vector<std::string>{"Second time lucky"});
}

TEST_F(Poster, SigningInOnTheSheetAndAgainAfterAChangeOfAccount)
{
    open();
    ASSERT_TRUE(poster->isShowingSignIn());
    // The ampersand, space and accented letter would not survive in a form-encoded value unless
    // escaped.
    signInOnTheSheet(QStringLiteral("alice@example.org"), QStringLiteral("p&ss wörd"));
    EXPECT_FALSE(poster->isShowingSignIn());
    EXPECT_FALSE(poster->postingView()->isHidden());
    EXPECT_TRUE(poster->loginView()->isHidden());
    EXPECT_EQ(poster->postingView()->frame().topLeft(), QPointF(0, 0));
    EXPECT_TRUE(poster->passwordField()->stringValue().isEmpty());
    EXPECT_EQ(standIn->signIns(), 1);

    click(poster->changeAccButton());
    settleSlide();
    EXPECT_TRUE(poster->isShowingSignIn());
    EXPECT_TRUE(poster->isChangeOfAccount());
    // The name is carried over to the sign-in face while the password was wiped, so only the
    // password is entered again.
    EXPECT_EQ(poster->usernameField()->stringValue(), QStringLiteral("alice@example.org"));
    EXPECT_TRUE(poster->cancelLoginButton()->isEnabled());
    // The name as shown signs in again.
    poster->passwordField()->setStringValue(QStringLiteral("p&ss wörd"));
    click(poster->authorizeButton());
    // The count rises at the server before the sheet has its answer, so this alone does not show
    // that the face has changed.
    ASSERT_TRUE(waitFor([&] { return standIn->signIns() == 2; }, 20000));
    // The answer comes back, then the posting face slides in.
    EXPECT_TRUE(waitFor([&] { return !poster->isShowingSignIn(); }, 20000));
    settleSlide();
}

TEST_F(Poster, ARefusedSignInBeepsAndLeavesAWayOut)
{
    open();
    const int before = platform::ui::beepCount();
    // Empty fields are refused on the sheet with a beep, and nothing is sent.
    click(poster->authorizeButton()); // nothing typed
    EXPECT_EQ(platform::ui::beepCount() - before, 1);
    EXPECT_EQ(server.requestCount(), 0u);
    signInOnTheSheet(QStringLiteral("alice@example.org"), QStringLiteral("wrong"));
    // Counted from the same start: one beep for the empty fields, one for the wrong password.
    EXPECT_EQ(platform::ui::beepCount() - before, 2);
    EXPECT_TRUE(poster->isShowingSignIn());
    EXPECT_TRUE(poster->authorizeButton()->isEnabled());
    EXPECT_TRUE(poster->cancelLoginButton()->isEnabled());
    click(poster->cancelLoginButton());
    ASSERT_TRUE(closed());
}

TEST_F(Poster, CancellingAChangeOfAccountBringsThePostingFaceBack)
{
    saveStandInsToken();
    open();
    // Text is needed for Post to be enabled at the end; with an empty message it would stay
    // disabled.
    type(QStringLiteral("hello"));
    click(poster->changeAccButton());
    // The way back opens once the slide is over.
    EXPECT_FALSE(poster->cancelLoginButton()->isEnabled());
    // Disabled by the slide, since the message holds text.
    EXPECT_FALSE(poster->postButton()->isEnabled());
    settleSlide();
    // A click on a disabled button does nothing, so going on without this would test no way back
    // at all.
    ASSERT_TRUE(poster->cancelLoginButton()->isEnabled());
    click(poster->cancelLoginButton());
    settleSlide();
    // Here Cancel returns to the posting face, whereas on a sheet opened without a token it closes
    // the sheet.
    ASSERT_TRUE(poster);
    EXPECT_FALSE(poster->isShowingSignIn());
    EXPECT_FALSE(poster->isChangeOfAccount());
    EXPECT_EQ(poster->postingView()->frame().topLeft(), QPointF(0, 0));
    EXPECT_TRUE(poster->loginView()->isHidden());
    for (QPushButton *b : {poster->postButton(), poster->cancelButton(), poster->changeAccButton()})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Poster, TheIndicatorShowsUntilTheMessageComes)
{
    saveStandInsToken();
    open();
    poster->showIndicator();
    EXPECT_TRUE(poster->isShowingIndicator());
    // An empty message also counts as having come, so the indicator ends even when there is no
    // text to show.
    poster->setMessage(QString());
    EXPECT_FALSE(poster->isShowingIndicator());
    EXPECT_TRUE(poster->message().isEmpty());
    poster->showIndicator();
    poster->setMessage(QStringLiteral("Photos: http://s/1"));
    EXPECT_FALSE(poster->isShowingIndicator());
    EXPECT_EQ(poster->message(), QStringLiteral("Photos: http://s/1"));
    EXPECT_EQ(poster->counterField()->stringValue(), QString::number(140 - 18));
}

} // namespace
