/*
 * Builds the update windows over a host described by an info file, drives them with clicks and key
 * presses, and checks texts, sizes, saved defaults and the numbers they answer with. The usual
 * path is host() first, then item(), then a window given both and a recorder as its delegate. Some
 * tests instead call installUpdaterWindows() and let the updater bring up its own windows, which
 * are then looked for among the application's top-level widgets. Addresses the windows send to the
 * desktop are caught in the fixture's list, so nothing is really opened.
 */
#include "UpdateFixtures.h"

#include "platform/system/Workspace.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "update/ui/SUAutomaticUpdateAlert.h"
#include "update/ui/SUStatusController.h"
#include "update/ui/SUUpdateAlert.h"
#include "update/ui/SUUpdatePermissionPrompt.h"
#include "update/ui/UpdaterWindows.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <QTextBlock>

using namespace updatetest;
using update::SUAppcastItem;
using namespace update::ui;

namespace {

// Shared ground for the tests: it catches opened addresses and makes hosts and feed items. The
// tree and the defaults come from TreeFixture, so whatever one window saves is there for the next
// window in the same test.
class UpdateWindowsTest : public TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        // The replacement opener holds a pointer to this fixture, so it may not stay installed
        // longer than the fixture lives; the opener it displaces is kept for TearDown().
        previousOpener = platform::workspace::setOpenerForTesting([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        // Put back before the base class tears down, while the fixture the lambda points to still
        // exists.
        platform::workspace::setOpenerForTesting(previousOpener);
        TreeFixture::TearDown();
    }

    // Makes a host from baseInfo() with the entries of extra laid over it; a key in both takes the
    // value from extra. The info file is rewritten on each call, so a second host in one test
    // replaces the file the first was made from.
    std::unique_ptr<update::SUHost> host(const QVariantMap &extra = {})
    {
        QVariantMap info = baseInfo();
        info.insert(extra);
        writeInfo(info);
        return std::make_unique<update::SUHost>(tree, defaults.get());
    }

    // A feed item with a file to download and no notes; a test that needs notes or an information
    // page adds them. The display version is what the user reads, the other is the build number:
    // item("1.1", "110") is offered as 1.1.
    static SUAppcastItem item(const QString &display, const QString &version)
    {
        SUAppcastItem i;
        i.versionString = version;
        i.displayVersionString = display;
        i.fileURL = QUrl("https://example.org/Glimmora_" + display + ".tar.gz");
        return i;
    }

    // Where GLIMMORA_GRABS names a folder, the window's picture goes there to be looked at.
    static void grab(QWidget *window, const char *name)
    {
        const QString folder = qEnvironmentVariable("GLIMMORA_GRABS");
        if (!folder.isEmpty())
            window->grab().save(folder + "/update-" + name + ".png");
    }

    platform::workspace::Opener previousOpener;
    // Addresses handed to the opener in the order they came, whatever their scheme.
    QList<QUrl> opened;
};

// Takes the answers of both kinds of alert into one list. Comparing the whole list with a single
// expected number also catches an alert that answers twice or not at all.
class ChoiceRecorder : public SUUpdateAlertDelegate, public SUAutomaticUpdateAlertDelegate {
public:
    void updateAlertFinishedWithChoice(SUUpdateAlert *, int choice) override { choices.append(choice); }
    void automaticUpdateAlertFinishedWithChoice(SUAutomaticUpdateAlert *, int choice) override { choices.append(choice); }
    QList<int> choices;
};

// Keeps the permission prompt's answers: 0 when checks are accepted, 1 when they are declined.
class PromptAnswer : public update::SUPermissionPromptDelegate {
public:
    void updatePermissionPromptFinishedWithResult(int result) override { results.append(result); }
    QList<int> results;
};

} // namespace

TEST_F(UpdateWindowsTest, AlertTextsNameTheVersions)
{
    struct Case {
        const char *itemDisplay;
        const char *itemVersion;
        const char *expected;
    };
    // The build number appears only when the display versions can't tell the two apart. The host
    // is 1.0 with build 100: item 1.1 is named plainly, while item 1.0 with build 101 gives "1.0
    // (101)" against "1.0 (100)".
    const Case cases[] = {
        {"1.1", "110", "Glimmora 1.1 is now available--you have 1.0. Would you like to download it now?"},
        {"1.0", "101", "Glimmora 1.0 (101) is now available--you have 1.0 (100). Would you like to download it now?"},
    };
    auto h = host();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.itemDisplay);
        ChoiceRecorder recorder;
        SUUpdateAlert alert(item(c.itemDisplay, c.itemVersion), h.get(), &recorder);
        ASSERT_TRUE(alert.isLoaded());
        EXPECT_EQ(alert.titleText(), "A new version of Glimmora is available!");
        EXPECT_EQ(alert.descriptionText(), c.expected);
    }
    // Rewrites both version strings in place. With a displayer given, its result is used as it is:
    // both sides read v1.0 and no build number is added, although the display versions are equal.
    struct Displayer : SUVersionDisplay {
        void formatVersion(QString &a, QString &b) const override
        {
            a = "v" + a;
            b = "v" + b;
        }
    } displayer;
    ChoiceRecorder recorder;
    SUUpdateAlert shown(item("1.0", "101"), h.get(), &recorder, &displayer);
    EXPECT_EQ(shown.descriptionText(), "Glimmora v1.0 is now available--you have v1.0. Would you like to download it now?");
}

TEST_F(UpdateWindowsTest, AlertWithoutNotesIsShortAndFixed)
{
    struct Case {
        const char *name;
        QVariantMap info;
        double lose; // the notes area plus this
        bool checkboxShown;
    };
    // Without notes the window loses the notes area and 30 more where the check box stays, or 40
    // more where automatic updates are not allowed and the box goes too.
    const Case cases[] = {
        {"automatic updates allowed", {}, 30, true},
        {"automatic updates not allowed", {{"SUAllowsAutomaticUpdates", false}}, 40, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto h = host(c.info);
        ChoiceRecorder recorder;
        SUAppcastItem full = item("1.1", "110");
        full.itemDescription = "<p>Notes</p>";
        // The tall window serves as the measure for the short one. Both are built from the same
        // host, so the notes are the one difference between them.
        SUUpdateAlert withNotes(full, h.get(), &recorder);
        SUAppcastItem blank = item("1.1", "110");
        // A description of nothing but white space counts as no notes.
        blank.itemDescription = " \n\t ";
        SUUpdateAlert alert(blank, h.get(), &recorder);
        ASSERT_TRUE(alert.isLoaded());
        EXPECT_FALSE(alert.showsReleaseNotes());
        const QWidget *area = withNotes.window()->findChild<QWidget *>("releaseNotesArea");
        ASSERT_TRUE(area);
        double areaHeight = platform::ui::frameOf(area).height();
        if (!c.checkboxShown)
            areaHeight -= 20; // it grew into the check box's place
        // With a notes area of 200 and the check box shown, the short window is 230 lower. Without
        // the check box the area measures 220, of which 20 is the box's former place, so the
        // difference is 220 - 20 + 40 = 240.
        EXPECT_DOUBLE_EQ(withNotes.window()->contentRect().height() - alert.window()->contentRect().height(),
                         areaHeight + c.lose);
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        EXPECT_EQ(alert.window()->minimumSize(), alert.window()->maximumSize());
        // The window has not been shown yet, so isVisible() would be false for everything in it.
        // isVisibleTo() tells whether the widget would appear once the window does.
        EXPECT_FALSE(alert.window()->findChild<QWidget *>("releaseNotesArea")->isVisibleTo(alert.window()));
        EXPECT_EQ(alert.window()->findChild<QWidget *>("automaticUpdates")->isVisibleTo(alert.window()), c.checkboxShown);
        alert.window()->show();
        grab(alert.window(), c.checkboxShown ? "alert-short-automatic" : "alert-short");
    }
}

TEST_F(UpdateWindowsTest, NotesFromTheServiceWithLinksOpenedOutside)
{
    fakeflickr::Server server;
    ASSERT_TRUE(server.start());
    // The page carries a link, a picture and a script, so one load shows that the text arrives,
    // the picture is not asked for and the script does not run.
    server.placeFile("/notes/1.1.html",
                     "<html><body><h2>What is new</h2><p>Faster uploads. <a href=\"https://example.org/more\">Read "
                     "more</a></p><img src=\"/secret.png\"><script>document.write('ran')</script></body></html>",
                     "text/html");
    auto h = host();
    ChoiceRecorder recorder;
    SUAppcastItem notes = item("1.1", "110");
    notes.releaseNotesURL = QUrl(QString::fromStdString(server.baseUrl()) + "/notes/1.1.html");
    SUUpdateAlert alert(notes, h.get(), &recorder);
    ASSERT_TRUE(alert.isLoaded());
    alert.window()->show();
    // The notes come over the network, so the event loop has to run until they are in; the limit
    // is 30 seconds.
    ASSERT_TRUE(testsupport::waitFor([&] { return alert.releaseNotesLoaded(); }, 30000));
    SUReleaseNotesView *view = alert.releaseNotesView();
    EXPECT_TRUE(view->toPlainText().contains("Faster uploads."));
    // The word stands inside the script as well as in what it would write, so this fails if the
    // script runs and also if its source is shown as text.
    EXPECT_FALSE(view->toPlainText().contains("ran"));
    EXPECT_EQ(server.requestsFor("/secret.png").size(), 0u);
    grab(alert.window(), "alert-notes");

    // A click on the link opens it outside; the alert stays as it was.
    const QString before = view->toHtml();
    // find() selects the link's text. Moving to two characters past its start drops the selection
    // and puts the click inside the link rather than on its edge.
    QTextCursor cursor = view->document()->find("Read more");
    ASSERT_FALSE(cursor.isNull());
    cursor.setPosition(cursor.selectionStart() + 2);
    const QPoint at = view->cursorRect(cursor).center();
    // cursorRect() answers in the viewport's coordinates, so the click is sent to the viewport and
    // not to the view itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/more")});
    // A view that followed the link itself would have replaced its document; equal HTML shows that
    // the notes stayed.
    EXPECT_EQ(view->toHtml(), before);
    EXPECT_TRUE(recorder.choices.isEmpty());
    EXPECT_TRUE(alert.window()->isVisible());
}

// The feed is unsigned: whoever serves it writes the notes. Only the links a
// browser shows leave them; the rest are not handed to the desktop's opener.
TEST_F(UpdateWindowsTest, OnlyWebAndMailLinksOfTheNotesReachTheOpener)
{
    // One row for each kind of address. The upper-case scheme must pass, since schemes are
    // compared without regard to case; the bare file name has no scheme at all and must be
    // refused.
    const struct {
        const char *href;
        bool opened;
    } links[] = {
        {"https://example.org/more", true},
        {"http://example.org/plain", true},
        {"mailto:support@example.org", true},
        {"HTTPS://example.org/upper", true},
        {"file:///tmp/evil.desktop", false},
        {"smb://example.org/share/run.desktop", false},
        {"evil.desktop", false},
        {"grvflickrauth:token?x=1", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/file", false},
    };
    // Each link gets its own paragraph and number, by which the loop below finds it. The address
    // is filled in before the number, so it may not hold a percent sign followed by a digit: the
    // second arg() would take that for a place marker.
    QString html = "<html><body>";
    for (int i = 0; i < int(std::size(links)); ++i)
        html += QString("<p><a href=\"%1\">link number %2</a></p>").arg(QString::fromLatin1(links[i].href)).arg(i);
    html += "</body></html>";
    auto h = host();
    ChoiceRecorder recorder;
    SUAppcastItem notes = item("1.1", "110");
    notes.itemDescription = html;
    SUUpdateAlert alert(notes, h.get(), &recorder);
    ASSERT_TRUE(alert.isLoaded());
    alert.window()->show();
    ASSERT_TRUE(testsupport::waitFor([&] { return alert.releaseNotesLoaded(); }, 30000));
    SUReleaseNotesView *view = alert.releaseNotesView();
    for (int i = 0; i < int(std::size(links)); ++i) {
        SCOPED_TRACE(links[i].href);
        // Emptied for each link, so that an address opened by an earlier row can't count for this
        // one.
        opened.clear();
        QTextCursor cursor = view->document()->find(QString("link number %1").arg(i));
        ASSERT_FALSE(cursor.isNull());
        // Brings the paragraph into view first. For a link scrolled out of sight the click point
        // would lie outside the viewport.
        view->setTextCursor(cursor);
        view->ensureCursorVisible();
        cursor.setPosition(cursor.selectionStart() + 2);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(cursor).center());
        if (links[i].opened) {
            // Checked with ASSERT because first() on an empty list is not allowed.
            ASSERT_EQ(opened.size(), 1);
            // QUrl turns the scheme to lower case when it parses, so the row with the upper-case
            // scheme compares equal as well.
            EXPECT_EQ(opened.first(), QUrl(QString::fromLatin1(links[i].href)));
        } else {
            EXPECT_TRUE(opened.isEmpty()) << opened.value(0).toString().toStdString();
        }
        EXPECT_TRUE(alert.window()->isVisible());
    }
    EXPECT_TRUE(recorder.choices.isEmpty());
}

// Notes fetched from an address come over https, as the feed does; plain
// http only from loopback (the fake service above). Nothing is fetched from
// a plain address elsewhere: the notes stay empty.
TEST_F(UpdateWindowsTest, NotesFromAPlainAddressOffLoopbackAreNotFetched)
{
    auto h = host();
    ChoiceRecorder recorder;
    SUAppcastItem notes = item("1.1", "110");
    // The host is from a range reserved for documentation, so even a request that did go out would
    // reach no real server.
    notes.releaseNotesURL = QUrl("http://192.0.2.1:1/notes/1.1.html");
    SUUpdateAlert alert(notes, h.get(), &recorder);
    ASSERT_TRUE(alert.isLoaded());
    // A refused address still ends the loading: the flag turns true with the view left empty, so
    // nobody waits on notes that will not come.
    ASSERT_TRUE(testsupport::waitFor([&] { return alert.releaseNotesLoaded(); }, 30000));
    EXPECT_TRUE(alert.releaseNotesView()->toPlainText().isEmpty());
    // The view shows no reason for the missing notes, so the log has to carry it.
    EXPECT_TRUE(logText().contains("is not https")) << logText().toStdString();
}

TEST_F(UpdateWindowsTest, FileNotesAreRefused)
{
    const QString secret = folder.filePath("notes.html");
    {
        // The inner block closes the file, so its contents are on disk before the alert is built
        // and could be read if the refusal failed.
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<p>private file</p>");
    }
    auto h = host();
    ChoiceRecorder recorder;
    SUAppcastItem local = item("1.1", "110");
    local.releaseNotesURL = QUrl::fromLocalFile(secret);
    SUUpdateAlert alert(local, h.get(), &recorder);
    // There is no waiting here: a file address is turned down while the alert is being built, so
    // the notes already count as loaded.
    ASSERT_TRUE(alert.releaseNotesLoaded());
    EXPECT_EQ(alert.releaseNotesView()->toPlainText(),
              QString("Release notes with file:// URLs are not supported for security reasons\u2014Javascript would be "
                      "able to read files on your file system."));
}

// Whoever serves the feed writes the notes: nothing they name is read, local
// or not, picture, style sheet or background. A named pipe would hold the
// alert (and the window behind it) for ever, /dev/zero would be read until
// memory ran out; the notes' text shows all the same.
TEST_F(UpdateWindowsTest, NotesReadNothingTheyName)
{
    // The traps stand in for files that must not be touched and count how often each is opened.
    // They are made once and shared by the cases, so both counts must still be 0 at the end of
    // every round.
    testsupport::FifoTrap fifo;
    testsupport::DevZeroTrap zero;
    ASSERT_TRUE(fifo.isValid());
    ASSERT_TRUE(zero.isValid());
    // The pipe is named both as a bare path and as a file address, since the two forms can take
    // different ways through the loading of a document's resources.
    const QString pipe = fifo.path();
    const QString pipeAddress = QUrl::fromLocalFile(pipe).toString();
    const struct {
        const char *name;
        QString html;
    } cases[] = {
        {"a picture by its path", "<p>What is new</p><img src=\"" + pipe + "\">"},
        {"a picture by a file address", "<p>What is new</p><img src=\"" + pipeAddress + "\">"},
        {"/dev/zero as a picture", "<p>What is new</p><img src=\"file:///dev/zero\">"},
        {"/dev/zero sized", "<p>What is new</p><img width=\"20\" height=\"20\" src=\"/dev/zero\">"},
        {"a style sheet", "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + pipe
                              + "\"></head><body><p>What is new</p></body></html>"},
        {"backgrounds", "<body background=\"" + pipeAddress + "\"><table background=\"file:///dev/zero\"><tr><td "
                        "background=\"" + pipe + "\">What is new</td></tr></table></body>"},
        {"a style's picture", "<p style=\"background-image: url(" + pipe + ")\">What is new</p>"},
    };
    auto h = host();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChoiceRecorder recorder;
        SUAppcastItem notes = item("1.1", "110");
        notes.itemDescription = c.html;
        SUUpdateAlert alert(notes, h.get(), &recorder);
        ASSERT_TRUE(alert.isLoaded());
        alert.window()->show();
        ASSERT_TRUE(testsupport::waitFor([&] { return alert.releaseNotesLoaded(); }, 30000));
        SUReleaseNotesView *view = alert.releaseNotesView();
        // Laid out and drawn, as the user sees it.
        view->document()->size();
        // Drawing is a step of its own: a picture or background can be asked for as late as
        // painting, after the text has been loaded and laid out.
        alert.window()->grab();
        EXPECT_TRUE(view->toPlainText().contains("What is new")) << view->toPlainText().toStdString();
        EXPECT_EQ(fifo.openings(), 0);
        EXPECT_EQ(zero.openings(), 0);
        if (fifo.openings() || zero.openings())
            return; // the cases after would only repeat it
    }
}

TEST_F(UpdateWindowsTest, AlertButtonsAndChoices)
{
    auto h = host();
    // One way of answering the alert and the number it must report. hasFile decides whether the
    // item can be downloaded or only points to an information page.
    struct Case {
        const char *name;
        bool hasFile;
        std::function<void(SUUpdateAlert &)> act;
        int expected;
    };
    // The numbers reported are 0 for install, 1 for later, 2 for skip and 3 for opening the
    // information page. Closing the window and Escape count as later.
    const Case cases[] = {
        {"install", true, [](SUUpdateAlert &a) { QTest::mouseClick(a.installButton(), Qt::LeftButton); }, 0},
        {"learn more without a file", false, [](SUUpdateAlert &a) { QTest::mouseClick(a.installButton(), Qt::LeftButton); }, 3},
        {"later", true,
         [](SUUpdateAlert &a) { QTest::mouseClick(a.window()->findChild<QPushButton *>("later"), Qt::LeftButton); }, 1},
        {"skip", true,
         [](SUUpdateAlert &a) { QTest::mouseClick(a.window()->findChild<QPushButton *>("skip"), Qt::LeftButton); }, 2},
        {"closing the window", true, [](SUUpdateAlert &a) { a.window()->close(); }, 1},
        // The keyboard: Return installs, Escape puts it off.
        {"Return", true, [](SUUpdateAlert &a) { QTest::keyClick(a.window(), Qt::Key_Return); }, 0},
        {"Escape", true, [](SUUpdateAlert &a) { QTest::keyClick(a.window(), Qt::Key_Escape); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChoiceRecorder recorder;
        SUAppcastItem i = item("1.1", "110");
        // With no file to fetch, the same button changes its text to "Learn More..." and its
        // answer from 0 to 3.
        if (!c.hasFile) {
            i.fileURL = QUrl();
            i.infoURL = QUrl("https://example.org/info");
        }
        SUUpdateAlert alert(i, h.get(), &recorder);
        alert.window()->show();
        EXPECT_EQ(alert.installButton()->text(), c.hasFile ? "Install Update" : "Learn More...");
        // Buttons are sized from their text, 48 wider than it: a text 80 wide gives a button of
        // 128. A translated or changed title therefore needs no new layout.
        for (QPushButton *button : alert.window()->findChildren<QPushButton *>())
            EXPECT_DOUBLE_EQ(platform::ui::frameOf(button).width(), button->fontMetrics().horizontalAdvance(button->text()) + 48)
                << button->text().toStdString();
        c.act(alert);
        // One entry exactly. Answering also closes the window, and closing alone means 1, so a
        // button press must not report that second answer too.
        EXPECT_EQ(recorder.choices, QList<int>{c.expected});
        EXPECT_FALSE(alert.window()->isVisible());
        // The frame is kept in the C locale's form.
        const QRectF frame = alert.window()->contentRect();
        // A content area at 10, 20 of size 500 by 300 is saved as {{10, 20}, {500, 300}}. arg()
        // with these place markers writes numbers without the user's locale, which matches the
        // saved form.
        EXPECT_EQ(defaults->stringForKey("SUUpdateAlertFrame"),
                  QString("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
    }
}

TEST_F(UpdateWindowsTest, AutomaticAlertTextsAndChoices)
{
    auto h = host();
    // A button's name, or the key pressed: Return installs now, Escape later.
    for (const auto &[button, choice] : {std::pair{"installNow", 0}, std::pair{"installLater", 1}, std::pair{"doNotInstall", 2},
                                         std::pair{"Return", 0}, std::pair{"Escape", 1}}) {
        SCOPED_TRACE(button);
        ChoiceRecorder recorder;
        // A new alert and recorder for every row, since an alert is used up by its first answer.
        SUAutomaticUpdateAlert alert(item("1.1", "110"), h.get(), &recorder);
        ASSERT_TRUE(alert.isLoaded());
        EXPECT_EQ(alert.titleText(), "A new version of Glimmora is ready to install!");
        EXPECT_EQ(alert.descriptionText(),
                  "Glimmora 1.1 has been downloaded and is ready to use! Would you like to install it and relaunch Glimmora now?");
        alert.window()->show();
        // The first column mixes object names and key names, so the two keys are sorted out before
        // findChild() is tried. The names are wrapped because comparing plain character pointers
        // would compare addresses, not text.
        if (QLatin1String(button) == QLatin1String("Return") || QLatin1String(button) == QLatin1String("Escape"))
            QTest::keyClick(alert.window(), QLatin1String(button) == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
        else
            QTest::mouseClick(alert.window()->findChild<QPushButton *>(button), Qt::LeftButton);
        EXPECT_EQ(recorder.choices, QList<int>{choice});
        EXPECT_FALSE(alert.window()->isVisible());
    }
}

TEST_F(UpdateWindowsTest, StatusWindowProgressAndButton)
{
    auto h = host();
    SUStatusController status(h.get());
    ASSERT_TRUE(status.isLoaded());
    status.window()->show();
    EXPECT_EQ(status.window()->title(), "Updating Glimmora");

    // A maximum of 0 means the length is unknown. Minimum and maximum both 0 is how a QProgressBar
    // is told to show a busy bar in place of a filling one.
    status.beginActionWithTitle("Downloading update...", 0, "");
    EXPECT_EQ(status.progressBar()->minimum(), 0);
    EXPECT_EQ(status.progressBar()->maximum(), 0); // moves without an end
    // A negative maximum is held at 0 and so leaves the bar busy.
    status.setMaxProgressValue(-5);
    EXPECT_EQ(status.maxProgressValue(), 0);
    EXPECT_EQ(status.progressBar()->maximum(), 0);

    status.beginActionWithTitle("Ready to Install", 1, "");
    status.setProgressValue(1);
    // Needed before the next check: on a busy bar, value and maximum could both be 0 and would
    // look full. The two are compared with each other because the bar's own scale need not be the
    // controller's.
    EXPECT_GT(status.progressBar()->maximum(), 0);
    EXPECT_EQ(status.progressBar()->value(), status.progressBar()->maximum()); // full

    int pressed = 0;
    QPushButton *button = status.actionButton();
    // Two titles of different length show that the button is measured afresh and stays at the
    // right-hand edge each time.
    for (const char *title : {"Cancel", "Install and Relaunch"}) {
        SCOPED_TRACE(title);
        status.setButtonTitle(title, [&] { ++pressed; }, true);
        const QRectF frame = platform::ui::frameOf(button);
        // With a size hint of 100 the button is 115 wide; in a content area 400 wide it must then
        // run from 270 to 385, leaving 15 free on the right.
        EXPECT_DOUBLE_EQ(frame.width(), button->sizeHint().width() + 15);
        EXPECT_DOUBLE_EQ(status.window()->contentView()->frame().width() - frame.right(), 15);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(platform::ui::keyEquivalentOf(button), "\r");
    }
    grab(status.window(), "status");
    // Return presses the button through its key equivalent. The count is 1 because setting a new
    // title replaces the earlier action and runs neither.
    QTest::keyClick(status.window(), Qt::Key_Return);
    EXPECT_EQ(pressed, 1);
    // An empty action goes with a disabled button here.
    status.setButtonTitle("Cancel", {}, false);
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(UpdateWindowsTest, PermissionPromptGrowsByItsMoreInfoAndAnswers)
{
    auto h = host({{"SUEnableSystemProfiling", true}});
    PromptAnswer answer;
    const QVariantList profile = h->systemProfile();
    // The prompt made this way belongs to itself: the test does not delete it, and it goes away
    // some time after it has been answered. The delegate is taken by reference and must live until
    // then.
    SUUpdatePermissionPrompt *prompt = SUUpdatePermissionPrompt::promptWithHost(h.get(), profile, answer);
    ASSERT_TRUE(prompt);
    // Turns null when the prompt is deleted, which is the one way to see that from here without
    // touching a dead pointer.
    QPointer<SUUpdatePermissionPrompt> alive = prompt;
    EXPECT_EQ(prompt->window()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(prompt->promptDescription(), "Should Glimmora automatically check for updates? You can always check for "
                                           "updates manually from the Glimmora menu.");
    EXPECT_TRUE(prompt->shouldSendProfile());
    // The sizes are taken while the details are still folded, as the checks below compare against
    // them.
    const double closed = prompt->window()->frame().height();
    // Window frames count y upwards, so bottom(), which is y plus height, is the upper edge on the
    // screen. A frame at y 300 and 200 high that grows by 150 must move to y 150 for the sum to
    // stay 500.
    const double top = prompt->window()->frame().bottom();
    const double viewHeight = platform::ui::frameOf(prompt->moreInfoView()).height();

    QTest::mouseClick(prompt->moreInfoButton(), Qt::LeftButton);
    EXPECT_TRUE(prompt->isShowingMoreInfo());
    // The new height need not be reached when the click returns, so the event loop runs until it
    // is.
    EXPECT_TRUE(testsupport::waitFor([&] { return prompt->window()->frame().height() == closed + viewHeight; }));
    EXPECT_DOUBLE_EQ(prompt->window()->frame().bottom(), top); // grew downwards
    EXPECT_TRUE(prompt->moreInfoView()->isVisible());
    auto *table = prompt->window()->findChild<platform::ui::TableView *>("profileTable");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->model()->rowCount(), profile.size());
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "OS Version");
    // The table is for reading only: a click in a cell selects nothing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 1)).center());
    EXPECT_TRUE(table->selectionModel()->selectedIndexes().isEmpty());
    grab(prompt->window(), "prompt-more-info");

    QTest::mouseClick(prompt->moreInfoButton(), Qt::LeftButton);
    // The second click folds the details again, back to the very height measured at the start.
    EXPECT_TRUE(testsupport::waitFor([&] { return prompt->window()->frame().height() == closed; }));

    // Unticking the profile and pressing the button tagged 1.
    auto *send = prompt->window()->findChild<platform::ui::Checkbox *>("sendProfile");
    ASSERT_TRUE(send);
    QTest::mouseClick(prompt->moreInfoButton(), Qt::LeftButton);
    // Aimed 8 pixels from the left edge, at the tick itself; the middle of a wide check box can
    // lie past the end of its label, where a click may do nothing.
    QTest::mouseClick(send, Qt::LeftButton, {}, QPoint(8, send->height() / 2));
    EXPECT_FALSE(prompt->shouldSendProfile());
    QTest::mouseClick(prompt->checkButton(), Qt::LeftButton);
    EXPECT_EQ(answer.results, QList<int>{0});
    // The choice about the profile is saved on its own, apart from the answer: checks are accepted
    // while the profile is declined.
    EXPECT_EQ(defaults->objectForKey("SUSendProfileInfo"), QVariant(false));
    // The deletion comes after the click has been handled, so it is waited for.
    EXPECT_TRUE(testsupport::waitFor([&] { return alive.isNull(); }));
}

TEST_F(UpdateWindowsTest, PermissionPromptWithoutProfilingHasNoMoreInfo)
{
    auto withProfiling = host({{"SUEnableSystemProfiling", true}});
    PromptAnswer answer;
    // Built before the second host() call, which writes the info file again without the profiling
    // entry.
    SUUpdatePermissionPrompt asking(withProfiling.get(), {}, answer);
    auto h = host();
    SUUpdatePermissionPrompt plain(h.get(), {}, answer);
    ASSERT_TRUE(plain.isLoaded());
    EXPECT_FALSE(plain.moreInfoButton()->isVisibleTo(plain.window()));
    // With no profile to show, the window is lower by exactly the height of the button it leaves
    // out.
    EXPECT_DOUBLE_EQ(asking.window()->contentRect().height() - plain.window()->contentRect().height(),
                     platform::ui::frameOf(plain.moreInfoButton()).height());
    EXPECT_FALSE(plain.shouldSendProfile());
    plain.window()->show();
    grab(plain.window(), "prompt");
    QTest::mouseClick(plain.dontCheckButton(), Qt::LeftButton);
    EXPECT_EQ(answer.results, QList<int>{1});
    // Declining saves the profile choice too, as false, since no profile was on offer.
    EXPECT_EQ(defaults->objectForKey("SUSendProfileInfo"), QVariant(false));

    // The keyboard: Escape answers no, Return yes.
    for (const auto &[key, result] : {std::pair{Qt::Key_Escape, 1}, std::pair{Qt::Key_Return, 0}}) {
        PromptAnswer keyed;
        SUUpdatePermissionPrompt prompt(h.get(), {}, keyed);
        prompt.window()->show();
        QTest::keyClick(prompt.window(), key);
        EXPECT_EQ(keyed.results, QList<int>{result}) << key;
    }
}

TEST_F(UpdateWindowsTest, FirstLaunchPromptTurnsChecksOnAndKeepsTheProfileChoice)
{
    // Comes before the updater is made, so that the windows are in place when it asks for its
    // prompt.
    update::ui::installUpdaterWindows();
    // The info file is written directly, without host(), because makeUpdater() brings its own
    // host.
    QVariantMap info = baseInfo();
    info.insert("SUPromptUserOnFirstLaunch", true);
    info.insert("SUEnableSystemProfiling", true);
    writeInfo(info);
    update::SUUpdater *updater = makeUpdater();
    ASSERT_TRUE(updater);
    // The updater opens the prompt itself and later, so the test has no pointer to it. It is known
    // by being visible and holding a button named "check".
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->findChild<QPushButton *>("check"))
                return true;
        return false;
    }));
    QPushButton *check = nullptr;
    // Searched for again because the wait tells only that such a window exists, not which one.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QPushButton *>("check"))
            check = w->findChild<QPushButton *>("check");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->window()->windowModality(), Qt::ApplicationModal);
    grab(check->window(), "first-launch-prompt");
    // Showing the prompt must not turn checks on by itself; the click below is what does it.
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_EQ(defaults->objectForKey("SUEnableAutomaticChecks"), QVariant(true));
    // The profile box was left as it stood, so its ticked state is what gets saved.
    EXPECT_EQ(defaults->objectForKey("SUSendProfileInfo"), QVariant(true));
    EXPECT_GE(updater->scheduledCheckDelay(), 0);
}

// Each update window is titled with the program's display name (the status
// window with "Updating" before it), never left to the window system, which
// shows the process's lower-case name.
TEST_F(UpdateWindowsTest, EveryWindowCarriesTheProgramsName)
{
    // A display name unlike the usual one, so a title taken from any other name would show up.
    auto h = host({{"CFBundleDisplayName", "Glimmora Studio"}});
    ChoiceRecorder recorder;
    SUUpdateAlert alert(item("1.1", "110"), h.get(), &recorder);
    SUAutomaticUpdateAlert automatic(item("1.1", "110"), h.get(), &recorder);
    SUStatusController status(h.get());
    // The three tuples need the same type for the list to be deduced, so a new row must hold a
    // pointer of the same window type and a plain string.
    for (const auto &[name, window, title] :
         {std::tuple{"update alert", alert.window(), "Glimmora Studio"},
          std::tuple{"automatic-update alert", automatic.window(), "Glimmora Studio"},
          std::tuple{"status window", status.window(), "Updating Glimmora Studio"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), QLatin1String(title));
    }
    PromptAnswer answer;
    // Kept out of the table because it looks after its own lifetime. It has to be answered and
    // waited for, or it would still be open when the host and the delegate go.
    SUUpdatePermissionPrompt *prompt = SUUpdatePermissionPrompt::promptWithHost(h.get(), h->systemProfile(), answer);
    ASSERT_TRUE(prompt);
    QPointer<SUUpdatePermissionPrompt> alive = prompt;
    EXPECT_EQ(prompt->window()->windowTitle(), QStringLiteral("Glimmora Studio"));
    QTest::mouseClick(prompt->checkButton(), Qt::LeftButton);
    EXPECT_TRUE(testsupport::waitFor([&] { return alive.isNull(); }));
}

// The automatic-update alert the program installs, too, waits for a modal
// window to go, and answers once.
TEST_F(UpdateWindowsTest, AutomaticAlertWaitsForAModalWindowToGo)
{
    auto h = host();
    installUpdaterWindows();
    // Finds the alert by its button whether it is visible or not, as the test first needs it while
    // it is hidden.
    const auto alertWindow = []() -> QWidget * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->findChild<QPushButton *>(QStringLiteral("installNow")))
                return w;
        return nullptr;
    };
    QDialog question;
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    QList<int> choices;
    // Returns without waiting for an answer; the choice arrives later through the callback. The
    // window is built already but held back while the question stands.
    update::SUUpdater::windows().automaticUpdateAlert(item("1.1", "110"), h.get(), [&](int choice) { choices.append(choice); });
    // A guarded pointer, since the alert may be deleted once it has been answered.
    QPointer<QWidget> window = alertWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Glimmora"));
    question.close();
    ASSERT_TRUE(testsupport::waitFor([&] { return window && window->isVisible(); }));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("installLater")), Qt::LeftButton);
    EXPECT_EQ(choices, QList<int>{1});
    // Either outcome will do: the window is gone, or it is still there and hidden.
    EXPECT_FALSE(window && window->isVisible());
    // The factory is static and would outlast this test, so it is emptied for those that follow.
    update::SUUpdater::setDefaultDriverFactory({});
}

// The updater's windows wait for the program's sheets: an alert already shown
// steps aside for a sheet opened after it and comes back once it has gone,
// and an error box asked for while a sheet stands opens only after it.
TEST_F(UpdateWindowsTest, UpdaterWindowsWaitForASheet)
{
    auto h = host();
    installUpdaterWindows();
    platform::ui::Window main;
    main.show();
    // Opens a sheet that deletes itself when closed. The guarded pointer then turns null, which
    // the end of the test uses as proof that the sheet is gone.
    const auto sheetOnMain = [&main] {
        auto *sheet = new QDialog(&main);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        return QPointer<QDialog>(sheet);
    };

    ChoiceRecorder recorder;
    SUUpdateAlert alert(item("1.1", "110"), h.get(), &recorder);
    // Nothing stands in the way yet, so the alert shows at once.
    alert.showWhenFree();
    ASSERT_TRUE(alert.window()->isVisible());
    QPointer<QDialog> sheet = sheetOnMain();
    EXPECT_TRUE(testsupport::waitFor([&] { return !alert.window()->isVisible(); }));
    // Runs the event loop a little longer, so that an alert coming back while the sheet still
    // stands would be caught.
    testsupport::spin(100);
    EXPECT_FALSE(alert.window()->isVisible());
    sheet->close();
    EXPECT_TRUE(testsupport::waitFor([&] { return alert.window()->isVisible(); }));
    // Out of the way for the second half, in which only the error box should answer to the sheet.
    alert.window()->hide();

    // The error box of a check made by the timer, while a sheet stands.
    sheet = sheetOnMain();
    bool boxSeenOverSheet = false, answered = false;
    const auto visibleBox = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                return box;
        return static_cast<QMessageBox *>(nullptr);
    };
    // modalAlert() returns only when the box has been dismissed. It is started from a timer so
    // that the wait below is already running, and answered turns true only after the whole
    // exchange.
    QTimer::singleShot(0, [&] {
        update::SUUpdater::windows().modalAlert(h.get(), QStringLiteral("Update Error!"), QStringLiteral("No feed."),
                                                QStringLiteral("OK"));
        answered = true;
    });
    // The box runs its own loop: what happens meanwhile is driven from it.
    bool boxShownAfter = false;
    // Looks for the box every 50 ms and presses its first button. It is left stopped until the
    // sheet has been closed.
    QTimer press;
    press.setInterval(50);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (QMessageBox *box = visibleBox()) {
            // Stopped before the click, so that the timer does not go off again for a box that is
            // being dismissed.
            press.stop();
            boxShownAfter = true;
            QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
        }
    });
    // The box is asked for at about 0 ms; at 300 ms it must still be held back. The sheet is
    // closed only after that look, and the pressing timer starts last, so a box that came too
    // early is recorded and not simply clicked away.
    QTimer::singleShot(300, [&] {
        boxSeenOverSheet = visibleBox() != nullptr;
        if (sheet)
            sheet->close();
        press.start();
    });
    // The callbacks hold the local variables by reference, so the test must not go on until the
    // box is answered; the limit of 20 seconds keeps a box that never shows from hanging the run.
    ASSERT_TRUE(testsupport::waitFor([&] { return answered; }, 20000));
    EXPECT_FALSE(boxSeenOverSheet);
    EXPECT_TRUE(boxShownAfter);
    EXPECT_FALSE(sheet);
    update::SUUpdater::setDefaultDriverFactory({});
}
