#include "platform/system/InstanceHandoff.h"
#include "platform/system/Workspace.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using platform::InstanceHandoff;

TEST(InstanceHandoff, ASecondInstanceHandsItsAddressToTheFirst)
{
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    // Two connections stand for two processes on the same bus.
    QDBusConnection first = QDBusConnection::connectToBus(bus.address(), QStringLiteral("first"));
    QDBusConnection second = QDBusConnection::connectToBus(bus.address(), QStringLiteral("second"));
    ASSERT_TRUE(first.isConnected());
    ASSERT_TRUE(second.isConnected());
    {
        InstanceHandoff running(first);
        ASSERT_TRUE(running.becomePrimary());
        QStringList received;
        QObject::connect(&running, &InstanceHandoff::urlReceived, [&](const QString &url) { received.append(url); });

        InstanceHandoff later(second);
        EXPECT_FALSE(later.becomePrimary());
        const bool delivered = later.sendToRunningInstance({QStringLiteral("grvflickrauth://?oauth_token=t&oauth_verifier=v")});
        EXPECT_TRUE(delivered);
        EXPECT_EQ(received, QStringList{QStringLiteral("grvflickrauth://?oauth_token=t&oauth_verifier=v")});
    }
    // The first one has gone: nobody takes the hand-off, and the name is free again.
    InstanceHandoff orphan(second);
    EXPECT_FALSE(orphan.sendToRunningInstance({QStringLiteral("x")}, 1000));
    EXPECT_TRUE(orphan.becomePrimary());
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

// The later instance has its answer before the running one acts on what it
// was handed, however long that takes.
TEST(InstanceHandoff, TheHandOffIsAnsweredBeforeItsAddressesAreActedOn)
{
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection first = QDBusConnection::connectToBus(bus.address(), QStringLiteral("first"));
    QDBusConnection second = QDBusConnection::connectToBus(bus.address(), QStringLiteral("second"));
    ASSERT_TRUE(first.isConnected());
    ASSERT_TRUE(second.isConnected());
    {
        InstanceHandoff running(first);
        ASSERT_TRUE(running.becomePrimary());
        std::atomic<bool> answered{false};
        QStringList received;
        QList<bool> answeredBeforeActing;
        // Acting on an address holds the main thread (a big file judged, say)
        // until the later instance has its answer, or for 5 s.
        QObject::connect(&running, &InstanceHandoff::urlReceived, [&](const QString &url) {
            received.append(url);
            QElapsedTimer clock;
            clock.start();
            while (!answered.load() && clock.elapsed() < 5000)
                QThread::msleep(5);
            answeredBeforeActing.append(answered.load());
        });
        // The later instance is another thread, as it would be another process.
        QString error = QStringLiteral("no answer");
        std::thread later([&] {
            QDBusMessage call = QDBusMessage::createMethodCall(InstanceHandoff::serviceName(), InstanceHandoff::objectPath(),
                                                               InstanceHandoff::interfaceName(), QStringLiteral("OpenURLs"));
            call << QStringList{QStringLiteral("file:///films/b-big.mp4"), QStringLiteral("file:///a1.jpg")};
            const QDBusMessage reply = second.call(call, QDBus::Block, 20000);
            error = reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
            answered.store(true);
        });
        const bool bothActedOn = testsupport::waitFor([&] { return received.size() == 2; }, 30000);
        later.join();
        EXPECT_TRUE(bothActedOn);
        EXPECT_EQ(error, QString());
        EXPECT_EQ(received, (QStringList{QStringLiteral("file:///films/b-big.mp4"), QStringLiteral("file:///a1.jpg")}));
        EXPECT_EQ(answeredBeforeActing, (QList<bool>{true, true}));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

TEST(InstanceHandoff, WithoutABusItRunsAlone)
{
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    InstanceHandoff handoff(none);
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
    platform::workspace::setOpenerForTesting(previous);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), QStringLiteral("example.org"));
}
