// The ways files reach the upload page: the open panel and "Add Folder…",
// drags onto the grid, and the screenshot through the desktop portal.
#include "tests/support/PaintCounter.h"
#include "tests/upload/IntakeFixture.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace {

using uploadtest::IntakeFixture;

class WaysIn : public IntakeFixture {};

// Delivers a drag to the grid's viewport at a point, the way the platform would;
// the action the page answered while the drag moved, and whether the drop was taken.
struct DragOutcome {
    // Keeps this value when the move is refused, so a refused drag reads as IgnoreAction with
    // dropped false.
    Qt::DropAction answered = Qt::IgnoreAction;
    bool dropped = false;
};

// Sends enter, move and then either leave or drop, all synchronously, so the outcome is complete
// on return. The enter has to come first: QApplication passes the later drag events to the widget
// that accepted it. Copy and move are both offered, which leaves the choice to the page.
DragOutcome dragTo(QWidget *target, const QMimeData *data, QPoint at)
{
    DragOutcome out;
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // Drag events start out ignored, so a move that nobody handles counts as refused. No drop
    // follows then, only the leave that ends the drag.
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return out;
    }
    out.answered = move.dropAction();
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    // A new drop event starts with a default action of its own; the handler has to see the one
    // agreed on during the move.
    drop.setDropAction(move.dropAction());
    QApplication::sendEvent(target, &drop);
    out.dropped = drop.isAccepted();
    return out;
}

TEST_F(WaysIn, OpenPanelFilesArriveAfterOKWithADelay)
{
    const QString a = picture("pick/a.png");
    const QString b = picture("pick/b.jpg");
    page->open();
    QFileDialog *panel = page->openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    // value(0) gives an empty string when there are no filters, so a missing filter fails the
    // check instead of reading past the list. Pictures and movies must share this first filter.
    EXPECT_TRUE(panel->nameFilters().value(0).contains(QLatin1String("*.png")));
    EXPECT_TRUE(panel->nameFilters().value(0).contains(QLatin1String("*.mp4")));
    panel->setDirectory(path("pick"));
    // Several names go in as one string, each in quotes; the panel splits it into two files
    // because it is in ExistingFiles mode.
    panel->selectFile(QStringLiteral("\"a.png\" \"b.jpg\""));
    // Started before OK, so the time measured below covers the whole delay.
    QElapsedTimer clock;
    clock.start();
    // QFileDialog's accept is protected, so it is called by name; the direct connection makes it
    // finish before the next line.
    QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection); // OK
    // Nothing may be queued from within accept itself.
    EXPECT_TRUE(titles().isEmpty());
    ASSERT_TRUE(testsupport::waitFor([&] { return titles().size() == 2; }, 5000));
    // The lower bound proves the delay; the 5000 ms of the wait only limit how long a failure
    // takes.
    EXPECT_GE(clock.elapsed(), 550);
    EXPECT_EQ(queuedPaths(), (QStringList{a, b}));
}

TEST_F(WaysIn, AddFolderAddsTheFolderContents)
{
    picture("chosen/one.png");
    picture("chosen/inner/two.png");
    page->addFolder();
    QFileDialog *panel = page->openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    // The panel stands in the parent folder and "chosen" is selected as an entry of it, so the
    // folder itself is the answer.
    panel->setDirectory(dir.path());
    panel->selectFile(path("chosen"));
    QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection); // OK
    ASSERT_TRUE(testsupport::waitFor([&] { return titles().size() == 2; }, 5000));
    // The picture of the inner folder comes before the one lying directly in "chosen".
    EXPECT_EQ(titles(), (QStringList{"two", "one"}));
}

// The open panel and "Add Folder…" start in the home folder, never the
// process's working folder, and then where the last one was left.
TEST_F(WaysIn, PanelsStartAtHomeThenInTheFolderLastUsed)
{
    // If both folders were the same, a panel wrongly opened in the working folder would still
    // pass.
    ASSERT_NE(QDir::currentPath(), QDir::homePath());
    picture("chosen/one.png");
    const QString pick = picture("pick/a.png");
    // The steps share one page and build on each other: each expected folder after the first is
    // the chooseIn of the step before. Step one chooses "chosen" from within dir.path(), so step
    // two expects dir.path() and not "chosen"; step two goes to "pick", where step three must
    // start.
    struct Step {
        const char *name;
        void (upload::UploadImagesViewController::*open)();
        QString expected;       // where the panel starts
        QString chooseIn;       // the folder the user goes to
        QString choice;         // what is chosen there
    };
    const Step steps[] = {
        {"Add Folder first", &upload::UploadImagesViewController::addFolder, QDir::homePath(), dir.path(), path("chosen")},
        {"then the open panel", &upload::UploadImagesViewController::open, dir.path(), path("pick"), pick},
        {"then Add Folder again", &upload::UploadImagesViewController::addFolder, path("pick"), {}, {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        (page.get()->*s.open)();
        QFileDialog *panel = page->openPanel();
        ASSERT_NE(panel, nullptr);
        // Canonical paths are compared because a symbolic link in the temporary or home path would
        // make equal folders differ as text.
        EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(s.expected).canonicalPath());
        // The last step chooses nothing and only has to show where its panel starts, so it is
        // cancelled.
        if (s.choice.isEmpty()) {
            panel->reject();
        } else {
            panel->setDirectory(s.chooseIn);
            panel->selectFile(s.choice);
            QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection); // OK
        }
        // The page must have let go of this panel, or openPanel in the next round could return the
        // old one.
        ASSERT_TRUE(testsupport::waitFor([&] { return !page->openPanel(); }, 5000));
    }
}

TEST_F(WaysIn, DragsOfPicturesCopyOthersAreRefusedTheGridsOwnMove)
{
    page->addImages({picture("zero.png"), picture("one.png"), picture("two.png")});
    ASSERT_EQ(titles().size(), 3);
    auto *grid = page->browserView();
    // Turns a position in the grid's content into one in its viewport: a centre at y 340 with 300
    // scrolled away becomes 40.
    const QPoint inside = grid->itemFrameAtIndex(0).center() - grid->visibleRect().topLeft();
    QMimeData jpeg, textFile, own;
    jpeg.setUrls({QUrl::fromLocalFile(picture("dragged.jpg"))});
    textFile.setUrls({QUrl::fromLocalFile(text("notes.txt"))});
    // Asserted because the last case below depends on this data being written for both items.
    ASSERT_EQ(page->imageBrowserWriteItemsAtIndexesToPasteboard(grid, {0, 1}, &own), 2);
    EXPECT_TRUE(own.urls().isEmpty()) << "drags out carry no files";

    struct Case {
        const char *name;
        const QMimeData *data;
        Qt::DropAction answer;
    };
    // All cases offer the same actions at the same point, so the answer can depend only on the
    // data carried.
    for (const Case &c : {Case{"a JPEG", &jpeg, Qt::CopyAction}, Case{"a text file", &textFile, Qt::IgnoreAction},
                          Case{"the grid's own items", &own, Qt::MoveAction}}) {
        SCOPED_TRACE(c.name);
        QDragEnterEvent enter(inside, Qt::CopyAction | Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &enter);
        QDragMoveEvent move(inside, Qt::CopyAction | Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &move);
        // A refused move can still hold a default drop action, so refusal is mapped to
        // IgnoreAction before comparing.
        EXPECT_EQ(move.isAccepted() ? move.dropAction() : Qt::IgnoreAction, c.answer);
        // Ends the drag without a drop, so the next case starts with a fresh enter and the grid
        // keeps its three items.
        QDragLeaveEvent leave;
        QApplication::sendEvent(grid->viewport(), &leave);
    }
}

TEST_F(WaysIn, FileDroppedBetweenItemsLandsThereAndADropDuringARunFails)
{
    page->addImages({picture("zero.png"), picture("one.png"), picture("two.png")});
    auto *grid = page->browserView();
    const QRect second = grid->itemFrameAtIndex(2).translated(-grid->visibleRect().topLeft());
    // Four pixels inside the left edge of the item at index 2, which is "two", so the insertion
    // point is in front of it.
    const QPoint betweenOneAndTwo(second.left() + 4, second.center().y());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(picture("dropped.jpg"))});

    // The refused drop comes first and must leave the list as it was; the second drop then starts
    // from the same three items.
    page->setUploadRunActive(true);
    EXPECT_FALSE(dragTo(grid->viewport(), &files, betweenOneAndTwo).dropped);
    EXPECT_EQ(titles(), (QStringList{"zero", "one", "two"}));

    page->setUploadRunActive(false);
    const DragOutcome outcome = dragTo(grid->viewport(), &files, betweenOneAndTwo);
    EXPECT_EQ(outcome.answered, Qt::CopyAction);
    EXPECT_TRUE(outcome.dropped);
    EXPECT_EQ(titles(), (QStringList{"zero", "one", "dropped", "two"}));
    // The dropped picture took index 2 and is the only one selected; "two" moved on to index 3.
    EXPECT_EQ(selection(), QList<qsizetype>{2});
    EXPECT_FALSE(page->wasDropped());
}

// ---- The screenshot

// The desktop portal's stand-in: answers Screenshot with the request's path
// and sends the request's Response when the test says.
class PortalStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    explicit PortalStandIn(const QDBusConnection &bus)
        : m_bus(bus)
    {
    }
    // Empty until the page has called Screenshot, which is what the tests wait for.
    QString requestPath;
    QVariantMap options;

    // Needs an earlier Screenshot call, since the signal is sent from requestPath. The tests use
    // code 0 with a file for success and 1 without one for cancel. The code has to stay a uint,
    // because the argument types form the D-Bus signature that the receiver matches.
    void respond(uint code, const QString &file)
    {
        QDBusMessage signal = QDBusMessage::createSignal(requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        QVariantMap results;
        if (!file.isEmpty())
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        signal << code << results;
        m_bus.send(signal);
    }

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString &, const QVariantMap &opts)
    {
        options = opts;
        // Builds the path from the caller's unique bus name and its token, so the caller can work
        // it out as well: sender ":1.42" with token "t7" ends in "request/1_42/t7". message() is
        // valid only while a call from the bus is being handled.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                          .arg(sender, opts.value(QStringLiteral("handle_token")).toString());
        return QDBusObjectPath(requestPath);
    }

private:
    QDBusConnection m_bus;
};

class Screenshot : public IntakeFixture {
public:
    void SetUp() override
    {
        // Has to run first, because the page it provides is given its bus connection at the end.
        IntakeFixture::SetUp();
        ASSERT_TRUE(bus.isRunning());
        portalSide = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "portal-side"));
        pageSide = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "page-side"));
        ASSERT_TRUE(portalSide->isConnected());
        ASSERT_TRUE(pageSide->isConnected());
        page->setPortalBus(*pageSide);
    }
    void TearDown() override
    {
        standIn.reset();
        portalSide.reset();
        pageSide.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-side"));
        QDBusConnection::disconnectFromBus(QStringLiteral("page-side"));
        IntakeFixture::TearDown();
    }
    // Kept out of SetUp so that a test can run without a portal. The object is registered before
    // the service name, so whoever sees the name also finds the object.
    void startPortal()
    {
        standIn = std::make_unique<PortalStandIn>(*portalSide);
        ASSERT_TRUE(portalSide->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), standIn.get(),
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalSide->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // Declared before the connections and therefore destroyed after them.
    testsupport::PrivateBus bus;
    std::unique_ptr<QDBusConnection> portalSide;
    std::unique_ptr<QDBusConnection> pageSide;
    std::unique_ptr<PortalStandIn> standIn;
};

using testsupport::PaintCounter;

TEST_F(Screenshot, PictureIsQueuedAsAScreenshotWhileTheWindowKeepsDrawing)
{
    startPortal();
    ASSERT_TRUE(page->canTakeScreenshot());
    const QString portalFile = picture("portal/Screenshot.png", QSize(30, 20), Qt::magenta);
    page->takeScreenshot();
    // Both ends live in this thread, so the call arrives only while the wait runs the event loop.
    ASSERT_TRUE(testsupport::waitFor([&] { return !standIn->requestPath.isEmpty(); }));
    EXPECT_EQ(standIn->options.value(QStringLiteral("interactive")), QVariant(true));

    // A paint that arrives while the request is still unanswered shows that the page doesn't block
    // on the portal.
    PaintCounter counter;
    window->installEventFilter(&counter);
    window->update();
    EXPECT_TRUE(testsupport::waitFor([&] { return counter.paints > 0; })) << "the window drew while waiting";
    EXPECT_TRUE(titles().isEmpty());

    standIn->respond(0, portalFile);
    ASSERT_TRUE(testsupport::waitFor([&] { return titles().size() == 1; }));
    const auto record = page->allImages().value(0);
    EXPECT_EQ(record->title(), QStringLiteral("Screenshot"));
    EXPECT_EQ(record->contentType(), 2);
    // The record must point to a file of the page's own in this folder, not to the one the portal
    // named.
    EXPECT_EQ(QFileInfo(record->filePath()).absolutePath(), rawConverts());
    EXPECT_TRUE(record->filePath().endsWith(QLatin1String(".png")));
    EXPECT_EQ(QImageReader(record->filePath()).size(), QSize(30, 20));
    EXPECT_TRUE(QFileInfo::exists(portalFile)) << "the portal's own file is left alone";
}

TEST_F(Screenshot, CancelAddsNothing)
{
    startPortal();
    page->takeScreenshot();
    ASSERT_TRUE(testsupport::waitFor([&] { return !standIn->requestPath.isEmpty(); }));
    standIn->respond(1, QString());
    // There is no event to wait for when nothing should happen, so a wrong result gets 200 ms to
    // show up.
    testsupport::spin(200);
    EXPECT_TRUE(titles().isEmpty());
    // The folder may be absent or empty; only one with something in it fails.
    EXPECT_FALSE(QDir(rawConverts()).exists() && !QDir(rawConverts()).isEmpty());
}

TEST_F(Screenshot, WithoutAPortalItCannotBeTaken)
{
    // The bus runs and the page is connected to it, but nobody owns the portal's service name.
    EXPECT_FALSE(page->canTakeScreenshot());
}

} // namespace

#include "tst_waysin.moc"
