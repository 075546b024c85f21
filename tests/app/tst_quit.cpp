// Quitting: the end of a run with pictures and lists still on their way, a
// quit that waits for a set's new order, and the quit a signal asks for (the
// real program run as a child).
#include "tests/app/AppFixture.h"
#include "app/GRVOutlineView.h"

#include "browser/ImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Termination.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/SearchMethods.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

using namespace apptest;

namespace {

QStringList idsOf(const browser::Photos &photos)
{
    QStringList ids;
    for (const auto &photo : photos)
        ids.append(photo->photoID());
    return ids;
}

// When a window left the screen (hidden or deleted), on a running clock;
// -1 while it is shown.
class HideClock : public QObject {
public:
    HideClock(QWidget *window, const QElapsedTimer &clock)
        : m_clock(clock)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { stamp(); });
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            stamp();
        return QObject::eventFilter(watched, event);
    }
    qint64 at = -1;

private:
    void stamp()
    {
        if (at < 0 && m_clock.isValid())
            at = m_clock.elapsed();
    }
    const QElapsedTimer &m_clock;
};

} // namespace

class Quit : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Every picture is fetched afresh.
        QDir(platform::folders::pictureCache()).removeRecursively();
        fakeflickr::installPhotoLibrary(server, library);
        fakeflickr::installPhotoSearch(server, library);
        fakeflickr::installOrganiseMethods(server, library);
        pictures = fakeflickr::installPictures(server, library);
        platform::ui::Termination::shared().reset();
    }

    void selectKey(const QString &key)
    {
        controller->tableView()->selectRowIndexes({controller->rowOfKey(key)}, false);
    }
    browser::ImagesViewController *browser() const { return controller->currentBrowserViewController(); }
    QStringList shownIDs() const { return browser() ? idsOf(browser()->allImages()) : QStringList(); }

    std::shared_ptr<fakeflickr::PictureHost> pictures;
};

// The run ends while ten pictures are held back at the picture host and a
// list is on its way: the saves are made, nothing waits for the pictures, the
// late list makes no loads after the window is gone (the sanitizers see every
// access), and the window goes soon after the last save. A load handed to the
// main thread just before the downloads stop runs while the stop waits: it
// starts no download that the end would then wait for.
TEST_F(Quit, SlowPicturesAndALateListDoNotHoldTheEndBack)
{
    signedInLaunch();
    server.injectFault("/farm*", fakeflickr::Fault::delay(8000));
    selectKey(MainController::Photos);
    ASSERT_TRUE(waitFor([this] { return shownIDs().size() > 10; }, 30000));
    ASSERT_TRUE(waitFor([this] { return controller->loadingQueue()->runningCount() == 10; }, 30000));
    // Another row's list is answered only during the end.
    server.injectFault("flickr.favorites.getList", fakeflickr::Fault::delay(700));
    selectKey(MainController::Favorites);
    ASSERT_TRUE(waitFor([this] { return countOf("flickr.favorites.getList") == 1; }, 30000));
    // The favourites' pictures are asked for only once their list is in.
    QSet<QString> favourites;
    {
        const auto lock = library->readLock();
        for (const auto &[id, date] : library->favorites(peopletest::kMe.toStdString()))
            favourites.insert(QString::fromStdString(id));
    }
    for (const QString &id : shownIDs())
        favourites.remove(id);
    ASSERT_FALSE(favourites.isEmpty());

    QPointer<platform::ui::Window> window = controller->mainWindow();
    QElapsedTimer sinceSaved;
    HideClock hidden(window, sinceSaved);
    window->close();
    ASSERT_TRUE(platform::ui::Termination::shared().hasTerminated());
    EXPECT_EQ(platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("tableStatus"))
                  .value(QStringLiteral("lastSelectionIndex"))
                  .toLongLong(),
              controller->rowOfKey(MainController::Favorites));
    // What the program does once its loop has ended.
    sinceSaved.start();
    controller.reset();
    EXPECT_FALSE(window);
    // Bounds far below the picture host's delay: the window leaves the
    // screen before anything waits, and nothing waits for the pictures.
    ASSERT_GE(hidden.at, 0);
    EXPECT_LT(hidden.at, 1000);
    EXPECT_LT(sinceSaved.elapsed(), 5000);
    // The late list loaded nothing after the end.
    testsupport::spin(1000);
    for (const auto &request : server.requestsFor("/farm*")) {
        // The grid's pictures: the source list's icons and set thumbnails aside.
        if (request.path.find("buddyicons") != std::string::npos || request.path.find("_s.jpg") != std::string::npos)
            continue;
        const QString id = QString::fromStdString(request.path).section(u'/', -1).section(u'_', 0, 0);
        EXPECT_FALSE(favourites.contains(id)) << request.path;
    }
}

// A quit waiting for a set's new order goes on only with that order's own
// answer: another call failing meanwhile, with a message or silently, leaves
// it waiting, and the service gets the order.
TEST_F(Quit, AnotherCallFailingDoesNotEndAQuitWaitingForASetsOrder)
{
    const struct {
        const char *name;
        fakeflickr::Fault fault;
        bool shown; // the failure is told in an alert
    } cases[] = {
        {"a service message", fakeflickr::Fault::serviceError(105, "Service currently unavailable"), true},
        {"no response", fakeflickr::Fault::drop(), false},
    };
    // Every request on a new connection: a GET dropped on a kept one would be
    // sent again, and answered.
    server.setKeepsConnections(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        resetDefaults();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        platform::ui::Termination::shared().reset();
        server.clearFaults();
        server.clearLog();
        signedInLaunch();

        GRVOutlineView *list = controller->tableView();
        list->expandItem(MainController::Sets);
        ASSERT_FALSE(controller->currentSets().isEmpty());
        const auto set = controller->currentSets().first();
        list->selectRowIndexes({list->rowForItem(QVariant::fromValue(set))}, false);
        ASSERT_TRUE(waitFor([this] { return shownIDs().size() >= 3; }, 30000));
        auto *shown = qobject_cast<browser::RecentImagesViewController *>(browser());
        ASSERT_TRUE(shown);
        // Long enough for the other call to fail first on a loaded machine;
        // the move sends the order at once.
        server.injectFault("flickr.photosets.reorderPhotos", fakeflickr::Fault::delay(10000));
        server.injectFault("flickr.photos.getRecent", c.fault);
        ASSERT_TRUE(shown->imageBrowserMoveItemsAtIndexesToIndex(shown->browserView(), {0}, 3));
        const QStringList reordered = shownIDs();

        auto &termination = platform::ui::Termination::shared();
        controller->mainWindow()->close();
        ASSERT_TRUE(termination.isWaitingForReply());
        ASSERT_TRUE(waitFor([this] { return countOf("flickr.photosets.reorderPhotos") == 1; }, 30000));

        // An unrelated list fails while the order is on its way.
        controller->flickr()->flickrRecentPhotos(QStringLiteral("100"), QStringLiteral("1"), false);
        ASSERT_TRUE(waitFor([this] { return countOf("flickr.photos.getRecent") == 1; }, 30000));
        if (c.shown) {
            ASSERT_TRUE(waitFor([this] {
                const auto alerts = controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("criticalAlert"));
                return std::any_of(alerts.begin(), alerts.end(), [](QMessageBox *box) { return box->isVisible(); });
            }, 30000));
        }
        testsupport::spin(500);
        EXPECT_TRUE(termination.isWaitingForReply());
        EXPECT_FALSE(termination.hasTerminated()) << "ended before the order was answered";

        ASSERT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 30000));
        QStringList stored;
        {
            const auto lock = library->readLock();
            for (const std::string &id : library->set(set->setID().toStdString())->photos)
                stored.append(QString::fromStdString(id));
        }
        EXPECT_EQ(stored.mid(0, reordered.size()), reordered);
    }
}

// A quit asked for with a bound ends by it at the latest, with the saves,
// whatever the answer; a second request ends it at once.
TEST(QuitRequests, ABoundedQuitEndsWithItsSavesWhateverTheAnswer)
{
    const struct {
        const char *name;
        platform::ui::TerminateReply reply;
        bool askTwice;
        bool endsAtOnce;
    } cases[] = {
        {"now", platform::ui::TerminateReply::Now, false, true},
        {"later, never answered", platform::ui::TerminateReply::Later, false, false},
        {"refused", platform::ui::TerminateReply::Cancel, false, false},
        {"later, asked again", platform::ui::TerminateReply::Later, true, true},
    };
    auto &termination = platform::ui::Termination::shared();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        termination.reset();
        int saves = 0;
        termination.setShouldTerminate([&] { return c.reply; });
        termination.setWillTerminate([&] { ++saves; });
        termination.terminateWithin(300);
        if (c.askTwice)
            termination.terminateWithin(300);
        EXPECT_EQ(termination.hasTerminated(), c.endsAtOnce);
        EXPECT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 60000));
        EXPECT_FALSE(termination.isWaitingForReply());
        testsupport::spin(400);
        EXPECT_EQ(saves, 1);
    }
    termination.setShouldTerminate({});
    termination.setWillTerminate({});
    termination.reset();
}

namespace {

// Hears the restore's signal on the child's own bus: the child is then
// signed in with its launch lists in.
class ChildRestore : public QObject {
    Q_OBJECT
public:
    explicit ChildRestore(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("quit-child")))
    {
        m_bus.connect(QString(), QStringLiteral("/Glimmora"), QStringLiteral("org.glimmora.Glimmora"),
                      QStringLiteral("glimmoraDidReviveOldSelection"), this, SLOT(heard()));
    }
    ~ChildRestore() override { QDBusConnection::disconnectFromBus(QStringLiteral("quit-child")); }
    bool isConnected() const { return m_bus.isConnected(); }
    bool restored = false;

public Q_SLOTS:
    void heard() { restored = true; }

private:
    QDBusConnection m_bus;
};

} // namespace

// SIGTERM (a logout) and SIGHUP (a closed terminal) end the real program as
// its quit command does: it exits normally (no sanitizer report either)
// with the window's state saved for the next launch.
TEST_F(Quit, TheProgramSignalledToEndSavesAsAQuitDoes)
{
    const struct {
        const char *name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The child's own folders and bus; the service is this test's.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        testsupport::PrivateBus bus;
        ASSERT_TRUE(bus.isRunning());
        const QString defaultsPath = home.path() + QStringLiteral("/config/glimmora/glimmora.plist");
        ChildRestore restore(bus.address());
        ASSERT_TRUE(restore.isConnected());

        const pid_t pid = spawnProgram(QByteArrayLiteral(GLIMMORA_PROGRAM), home.path(), bus.address());
        ASSERT_NE(pid, 0);
        int status = -1;
        const bool restored = waitFor([&] { return restore.restored || waitpid(pid, &status, WNOHANG) == pid; }, 90000);
        if (!restore.restored) {
            if (!restored)
                ::kill(pid, SIGKILL), waitpid(pid, &status, 0);
            FAIL() << "the child did not come up signed in";
        }
        ASSERT_EQ(::kill(pid, c.signal), 0);
        const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
        if (!ended) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the child did not end";
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);

        // What the next launch reads.
        platform::UserDefaults saved(defaultsPath);
        const QVariantMap table = saved.dictionaryForKey(QStringLiteral("tableStatus"));
        EXPECT_TRUE(table.contains(QStringLiteral("lastSelectionIndex")));
        EXPECT_TRUE(table.value(QStringLiteral("isMyFlickrExpanded")).toBool());
        EXPECT_TRUE(saved.objectForKey(QStringLiteral("isFirstLaunch")).isValid());
        EXPECT_FALSE(saved.boolForKey(QStringLiteral("isFirstLaunch")));
        EXPECT_EQ(saved.integerForKey(QStringLiteral("initialInfoSelection")), 1);
        EXPECT_FALSE(saved.stringForKey(QStringLiteral("browserCellSize")).isEmpty());
        EXPECT_EQ(saved.dictionaryForKey(QStringLiteral("flickrSettings")).value("ournsid").toString(),
                  peopletest::kMe);
    }
}

#include "tst_quit.moc"
