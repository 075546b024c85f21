/*
 * Checks how a second running program passes its addresses to the first over D-Bus, and how links
 * are handed to the desktop. The hand-off tests run both ends in one process, over two connections
 * to a private bus: one end takes the service name, the other fails to take it and sends its
 * addresses instead, which come out of the first as urlReceived signals. The link tests swap the
 * process-wide opener for a recording one, or put a script of their own first on PATH. Opener and
 * PATH are shared by the whole process, so each test that changes them puts the old value back.
 */
#include "platform/system/InstanceHandoff.h"
#include "platform/system/Workspace.h"
#include "tests/support/TestSupport.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using platform::InstanceHandoff;

// Two connections to a private bus stand for two processes on the same bus.
class InstanceHandoffOnABus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here ends only SetUp, but googletest then skips the test body, so no
        // test runs on a dead connection.
        ASSERT_TRUE(bus.isRunning());
        first = QDBusConnection::connectToBus(bus.address(), QStringLiteral("first"));
        second = QDBusConnection::connectToBus(bus.address(), QStringLiteral("second"));
        ASSERT_TRUE(first.isConnected());
        ASSERT_TRUE(second.isConnected());
    }
    void TearDown() override
    {
        // Qt keeps named connections in a process-wide table, so the names must be freed for the
        // next test's SetUp to connect to its own new bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("first"));
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
    }

    testsupport::PrivateBus bus;
    // Placeholders that are not connected, since QDBusConnection has no default constructor; SetUp
    // assigns the real ones once the bus has an address.
    QDBusConnection first{QString()};
    QDBusConnection second{QString()};
};

TEST_F(InstanceHandoffOnABus, ASecondInstanceHandsItsAddressToTheFirst)
{
    {
        // The inner scope ends the life of running, which is what gives the name back for the
        // checks on orphan below.
        InstanceHandoff running(first);
        ASSERT_TRUE(running.becomePrimary());
        QStringList received;
        QObject::connect(&running, &InstanceHandoff::urlReceived, [&](const QString &url) { received.append(url); });

        InstanceHandoff later(second);
        EXPECT_FALSE(later.becomePrimary());
        const bool delivered = later.sendToRunningInstance({QStringLiteral("grvflickrauth://?oauth_token=t&oauth_verifier=v")});
        EXPECT_TRUE(delivered);
        // Read without a wait: the signal must have been emitted by the time sendToRunningInstance
        // returns, although both ends live on this thread.
        EXPECT_EQ(received, QStringList{QStringLiteral("grvflickrauth://?oauth_token=t&oauth_verifier=v")});
    }
    // The first one has gone: nobody takes the hand-off, and the name is free again.
    InstanceHandoff orphan(second);
    EXPECT_FALSE(orphan.sendToRunningInstance({QStringLiteral("x")}, 1000));
    EXPECT_TRUE(orphan.becomePrimary());
}

// The later instance has its answer before the running one acts on what it
// was handed, however long that takes.
TEST_F(InstanceHandoffOnABus, TheHandOffIsAnsweredBeforeItsAddressesAreActedOn)
{
    {
        InstanceHandoff running(first);
        ASSERT_TRUE(running.becomePrimary());
        // Atomic because the later thread sets it while the main thread polls it inside the slot.
        std::atomic<bool> answered{false};
        QStringList received;
        QList<bool> answeredBeforeActing;
        // Acting on an address holds the main thread (a big file judged, say)
        // until the later instance has its answer, or for 5 s.
        QObject::connect(&running, &InstanceHandoff::urlReceived, [&](const QString &url) {
            received.append(url);
            QElapsedTimer clock;
            clock.start();
            // If the answer waited for the slots, each of the two addresses would use up its 5 s
            // and record false. Those 10 s stay below the call's 20 s limit, so a late answer
            // shows up as false entries, not as a call error.
            while (!answered.load() && clock.elapsed() < 5000)
                QThread::msleep(5);
            answeredBeforeActing.append(answered.load());
        });
        // The later instance is another thread, as it would be another process.
        QString error = QStringLiteral("no answer");
        // The call blocks its thread until the reply comes. Made on the main thread, it would keep
        // running, which lives there, from answering.
        std::thread later([&] {
            QDBusMessage call = QDBusMessage::createMethodCall(InstanceHandoff::serviceName(), InstanceHandoff::objectPath(),
                                                               InstanceHandoff::interfaceName(), QStringLiteral("OpenURLs"));
            call << QStringList{QStringLiteral("file:///films/b-big.mp4"), QStringLiteral("file:///a1.jpg")};
            const QDBusMessage reply = second.call(call, QDBus::Block, 20000);
            error = reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
            answered.store(true);
        });
        // Kept in a variable, not asserted at once: an early return before join would destroy a
        // joinable std::thread and terminate the program. The join also makes it safe to read
        // error, a plain string written by the other thread.
        const bool bothActedOn = testsupport::waitFor([&] { return received.size() == 2; }, 30000);
        later.join();
        EXPECT_TRUE(bothActedOn);
        EXPECT_EQ(error, QString());
        EXPECT_EQ(received, (QStringList{QStringLiteral("file:///films/b-big.mp4"), QStringLiteral("file:///a1.jpg")}));
        EXPECT_EQ(answeredBeforeActing, (QList<bool>{true, true}));
    }
}

TEST(InstanceHandoff, WithoutABusItRunsAlone)
{
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    InstanceHandoff handoff(none);
    // False does not by itself mean that another instance holds the name; only together with the
    // failed send below does it tell the caller that it is alone.
    EXPECT_FALSE(handoff.becomePrimary());
    EXPECT_FALSE(handoff.sendToRunningInstance({QStringLiteral("x")}, 500));
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

TEST(Workspace, TestsCaptureWhatWouldBeOpened)
{
    QList<QUrl> opened;
    auto previous = platform::workspace::setOpenerForTesting([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    EXPECT_TRUE(platform::workspace::openURL(QUrl(QStringLiteral("https://example.org/services/oauth/authorize?oauth_token=x"))));
    // Put back before the first ASSERT, whose early return would otherwise leave an opener holding
    // a reference to the destroyed list.
    platform::workspace::setOpenerForTesting(previous);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), QStringLiteral("example.org"));
}

// A link from outside opens only as a web page (or a mail where that is
// asked for); any other scheme is refused with a line in the log.
TEST(Workspace, LinksFromOutsideOpenOnlyAsWebPagesOrMail)
{
    using platform::workspace::WebLinks;
    QList<QUrl> opened;
    auto previous = platform::workspace::setOpenerForTesting([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    const struct {
        const char *address;
        bool asWebOrMail, asWebOnly;
    } cases[] = {
        {"https://example.org/info", true, true},
        {"HTTP://example.org/info", true, true},
        {"mailto:someone@example.org", true, false},
        {"file:///etc/passwd", false, false},
        {"/etc/passwd", false, false},
        {"smb://host/share", false, false},
        {"javascript:alert(1)", false, false},
        {"grvflickrauth://?oauth_token=a&oauth_verifier=b", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        for (const WebLinks links : {WebLinks::WebAndMail, WebLinks::WebOnly}) {
            // The mailto row, for example, expects true with WebAndMail and false with WebOnly;
            // only the first of these may reach the opener, and only the second may log a line.
            const bool expected = links == WebLinks::WebOnly ? c.asWebOnly : c.asWebOrMail;
            SCOPED_TRACE(std::string(c.address) + (links == WebLinks::WebOnly ? " (web only)" : ""));
            opened.clear();
            testsupport::LogCapture log;
            EXPECT_EQ(platform::workspace::openWebURL(QUrl(QString::fromLatin1(c.address)), links), expected);
            EXPECT_EQ(opened.size(), expected ? 1 : 0);
            EXPECT_EQ(log.contains(QStringLiteral("link not opened")), !expected) << log.lines().join(u'\n').toStdString();
        }
    }
    platform::workspace::setOpenerForTesting(previous);
}

// The desktop's opener, a stand-in "xdg-open" first on PATH, is watched: one
// that ends with a failure (as on a desktop without a browser) is posted
// with the address, on the main thread; one that opens the address is not.
TEST(Workspace, TheDesktopOpenersFailureIsPosted)
{
    // An empty opener removes the test hook, so that openURL starts the desktop's own program.
    const auto previous = platform::workspace::setOpenerForTesting({});
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QByteArray pidFile = QFile::encodeName(bin.filePath(QStringLiteral("pid")));
    // The old PATH stays behind the test's folder because the script itself needs mv.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    QList<QUrl> failed;
    const auto connection = QObject::connect(
        &platform::NotificationCenter::defaultCenter(), &platform::NotificationCenter::notificationPosted,
        [&](const QString &name, QObject *, const QVariantMap &details) {
            EXPECT_TRUE(platform::isMainThread());
            if (name == QLatin1String(platform::workspace::kOpenFailedNotification))
                failed.append(details.value(QStringLiteral("url")).toUrl());
        });
    const struct {
        int status;
        bool told;
    } cases[] = {{3, true}, {0, false}, {1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        failed.clear();
        // A pid file left by the previous case would end the wait below at once, with the wrong
        // process.
        QFile::remove(QFile::decodeName(pidFile));
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The pid is written under another name and then renamed, so the file never appears half
        // written to the waiting test.
        script.write("#!/bin/sh\necho $$ > \"" + pidFile + ".part\"\nmv \"" + pidFile + ".part\" \"" + pidFile
                     + "\"\nexit " + QByteArray::number(c.status) + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QUrl page(QStringLiteral("http://127.0.0.1:9/services/oauth/authorize?oauth_token=t%1").arg(c.status));
        // True is expected even for exit statuses 3 and 1: the result does not tell how the opener
        // ended, only the notification does.
        EXPECT_TRUE(platform::workspace::openURL(page));
        ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(QFile::decodeName(pidFile)); }, 30000));
        QFile written(QFile::decodeName(pidFile));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(written.readAll().trimmed().toLongLong());
        // Unreadable text converts to 0, and kill with pid 0 addresses the test's own process
        // group, so the wait for ESRCH would never succeed.
        ASSERT_GT(pid, 0);
        if (c.told) {
            ASSERT_TRUE(testsupport::waitFor([&] { return !failed.isEmpty(); }, 30000));
            EXPECT_EQ(failed, QList<QUrl>{page});
        } else {
            // Reaped (no longer even a zombie), its outcome is told by now.
            ASSERT_TRUE(testsupport::waitFor([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 30000));
            // Leaves time for a wrongly posted notification to arrive before the list is checked.
            testsupport::spin(50);
            EXPECT_TRUE(failed.isEmpty());
        }
    }
    // The connection has no receiver object to end it, and its lambda refers to the local list, so
    // it must be cut by hand.
    QObject::disconnect(connection);
    qputenv("PATH", path);
    platform::workspace::setOpenerForTesting(previous);
}
