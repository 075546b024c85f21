// scripts/run, the README's first command, run again while Glimmora runs: the
// running window comes to the front, the command says so and ends well, and
// nothing is built or installed over the running program's tree.
#include "platform/system/InstanceHandoff.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeProgram(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(RunScript, WhileGlimmoraRunsItRaisesTheRunningWindowAndChangesNothingInstalled)
{
    // The running program: its name on a session bus of the test's own,
    // and its installed tree with the Info.plist an earlier run made.
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    const QString connection = QStringLiteral("running-program");
    const auto closeBus = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connection); });
    platform::InstanceHandoff running(QDBusConnection::connectToBus(bus.address(), connection));
    ASSERT_TRUE(running.becomePrimary());
    QStringList handedOver;
    QObject::connect(&running, &platform::InstanceHandoff::urlReceived,
                     [&handedOver](const QString &url) { handedOver.append(url); });

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString prefix = folder.filePath(QStringLiteral("prefix"));
    const QString tree = prefix + QStringLiteral("/lib/glimmora/Glimmora");
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
    const QByteArray plist = "<plist><dict><key>SUFeedURL</key><string>http://127.0.0.1:1/updates/feed.xml</string>"
                             "</dict></plist>\n";
    QFile info(tree + QStringLiteral("/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly) && info.write(plist) == plist.size());
    info.close();
    const QString steps = folder.filePath(QStringLiteral("steps"));
    ASSERT_TRUE(writeProgram(tree + QStringLiteral("/bin/glimmora"),
                             "#!/bin/sh\necho \"glimmora $*\" >> \"$RUN_TEST_STEPS\"\n"));
    ASSERT_TRUE(QFile::link(tree + QStringLiteral("/bin/glimmora"), prefix + QStringLiteral("/bin/glimmora")));
    // What building and installing would call notes that it was called, and fails.
    const QString tools = folder.filePath(QStringLiteral("tools"));
    ASSERT_TRUE(QDir().mkpath(tools));
    for (const char *tool : {"cmake", "apt-get", "sudo", "xdg-mime"})
        ASSERT_TRUE(writeProgram(tools + QLatin1Char('/') + QLatin1String(tool),
                                 QByteArray("#!/bin/sh\necho \"") + tool + " $*\" >> \"$RUN_TEST_STEPS\"\nexit 1\n"));
    const QString home = folder.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("GLIMMORA_PREFIX"), prefix);
    env.insert(QStringLiteral("RUN_TEST_STEPS"), steps);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    for (const char *name : {"GLIMMORA_API_KEY", "GLIMMORA_API_SECRET", "GLIMMORA_SERVICE_URL", "XDG_DATA_HOME"})
        env.remove(QLatin1String(name));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("bash"), {QStringLiteral(GLIMMORA_SOURCE_DIR "/scripts/run")});
    ASSERT_TRUE(run.waitForStarted(10000));
    // The loop runs meanwhile, so that the running program can answer.
    ASSERT_TRUE(testsupport::waitFor([&] { return run.state() == QProcess::NotRunning; }, 120000));
    const QString said = QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError());

    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("already running"))) << said.toStdString();
    EXPECT_EQ(handedOver, QStringList{QStringLiteral("glimmora:reopen")}) << said.toStdString();
    EXPECT_EQ(contents(tree + QStringLiteral("/Info.plist")), plist);
    EXPECT_FALSE(QFile::exists(steps)) << contents(steps).toStdString();
}

} // namespace
