#pragma once
// Helpers for tests of the keyring. They never touch the user's own keyring:
// either they use the throw-away keyring that scripts/with-keyring starts for
// the whole test run (available()), or they run again in a child process on a
// private session bus of their own (runCurrentTestOnPrivateBus), with or
// without a throw-away keyring on it.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include "tests/support/TestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace testsupport::keyring {

// The password of the throw-away keyring of this test run; empty without one.
inline QString password()
{
    return qEnvironmentVariable("GLIMMORA_TEST_KEYRING_PASSWORD");
}

inline bool available()
{
    return !password().isEmpty();
}

// True in the child process of runCurrentTestOnPrivateBus.
inline bool isChild()
{
    return qEnvironmentVariableIsSet("GLIMMORA_TEST_PRIVATE_BUS_CHILD");
}

// A name no other test process uses at the same time (tests share the keyring).
inline QString uniqueName(const QString &base)
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("%1-%2-%3")
        .arg(base, QLatin1String(info ? info->name() : "none"))
        .arg(QCoreApplication::applicationPid());
}

struct ChildRun {
    int exitCode = -1;
    QString output;
    // The child ran the one test and it passed.
    bool passed() const { return exitCode == 0 && output.contains(QLatin1String("[  PASSED  ] 1 test")); }
};

// Runs the current test again in a child process, on a private session bus
// that starts no service on demand; with a keyring, scripts/with-keyring starts
// a throw-away one on that bus first. The child sees isChild().
inline ChildRun runCurrentTestOnPrivateBus(bool withKeyring)
{
    ChildRun run;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir dir;
    if (!info || !dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("home")))
        return run;
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return run;
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n"
                 "  <type>session</type>\n"
                 "  <listen>unix:tmpdir=/tmp</listen>\n"
                 "  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n"
                 "  </policy>\n"
                 "</busconfig>\n");
    config.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "GLIMMORA_TEST_KEYRING_PASSWORD",
                             "GNOME_KEYRING_CONTROL", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("GLIMMORA_TEST_PRIVATE_BUS_CHILD"), QStringLiteral("1"));

    QStringList arguments{QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--")};
    if (withKeyring)
        arguments << testsupport::sourceFolder() + QStringLiteral("/scripts/with-keyring");
    arguments << QCoreApplication::applicationFilePath()
              << QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("dbus-run-session"), arguments);
    QByteArray output;
    const auto finished = [&] {
        output += child.readAll();
        return child.state() == QProcess::NotRunning;
    };
    // A freshly started keyring daemon can be slow to answer on a loaded
    // machine: the test's own time starts once with-keyring says it answers.
    if (withKeyring)
        testsupport::waitFor([&] { return finished() || output.contains("with-keyring: the keyring answers"); }, 70000);
    if (!testsupport::waitFor(finished, 90000)) {
        child.kill();
        child.waitForFinished();
    }
    output += child.readAll();
    run.output = QString::fromLocal8Bit(output);
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

// Runs the current test again on a private bus, as runCurrentTestOnPrivateBus
// does, and expects the child to pass it.
inline void expectCurrentTestPassesOnPrivateBus(bool withKeyring)
{
    const ChildRun run = runCurrentTestOnPrivateBus(withKeyring);
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

// Unlocks the default collection with the throw-away password, as the keyring
// daemon's own login does, without any prompt. On a keyring of with-keyring.
inline bool unlockWithPassword()
{
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_error_free(error);
        return false;
    }
    const auto call = [&](const char *interface, const char *method, GVariant *parameters, const char *replyType) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                           method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 10000,
                                           nullptr, nullptr);
    };
    bool unlocked = false;
    GVariant *session = call("org.freedesktop.Secret.Service", "OpenSession",
                             g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    GVariant *alias = call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (session && alias) {
        const gchar *sessionPath = nullptr;
        const gchar *collectionPath = nullptr;
        g_variant_get_child(session, 1, "&o", &sessionPath);
        g_variant_get_child(alias, 0, "&o", &collectionPath);
        const QByteArray secret = password().toUtf8();
        GVariant *value = g_variant_new(
            "(o@ay@ays)", sessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.constData(), gsize(secret.size()), 1), "text/plain");
        GVariant *reply = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                               g_variant_new("(o@(oayays))", collectionPath, value), "()");
        unlocked = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
    }
    if (session)
        g_variant_unref(session);
    if (alias)
        g_variant_unref(alias);
    g_object_unref(bus);
    return unlocked;
}

} // namespace testsupport::keyring

// Skips a test that needs the throw-away keyring of scripts/with-keyring when
// there is none, so that it never reaches the user's own keyring.
#define GLIMMORA_REQUIRE_TEST_KEYRING()                                                                                \
    do {                                                                                                               \
        if (!testsupport::keyring::available())                                                                        \
            GTEST_SKIP() << "needs the throw-away keyring of scripts/with-keyring (scripts/test starts it)";           \
    } while (false)
