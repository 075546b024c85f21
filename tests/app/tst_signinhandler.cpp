// The sign-in's handler as scripts/run registers it: whatever the install
// prefix, the desktop finds the installed program for a "grvflickrauth"
// address and hands it the address.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each round puts a small shell script where the installed program would be, runs the registration
// script on that prefix, checks the desktop entry it writes and then opens an address with
// xdg-open. The address the shell script saved is compared with the one opened, which covers the
// route from registration to launch. Both rounds share one data folder and one result file, so the
// order matters: clear the old result, put the program in place, register it, then open the
// address.
TEST(SignInHandler, TheDesktopFindsTheProgramWhateverThePrefix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    const struct {
        const char *name;
        QString prefix;
    } cases[] = {
        {"a prefix of its own", dir.filePath(QStringLiteral("opt/glimmora"))},
        {"the user's own tree", dir.filePath(QStringLiteral("local"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The installed program: a stand-in that keeps the address it is given.
        const QString received = dir.filePath(QStringLiteral("received"));
        // Both rounds use this path, so an address left by the first would end the second round's
        // wait before its program had run.
        QFile::remove(received);
        ASSERT_TRUE(QDir().mkpath(c.prefix + QStringLiteral("/bin")));
        QFile program(c.prefix + QStringLiteral("/bin/glimmora"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The address goes to a .part name first and is then moved, so the final name appears only
        // with its full content. The wait below tests for existence alone and could otherwise read
        // a half-written file.
        program.write("#!/bin/sh\nprintf '%s' \"$1\" > \"" + QFile::encodeName(received) + ".part\"\nmv \""
                      + QFile::encodeName(received) + ".part\" \"" + QFile::encodeName(received) + "\"\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // A plain desktop session whose folders hold only what the script puts there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("none")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("none")));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":77"));
        // xdg-open looks at these variables to recognise a desktop and use that desktop's own
        // opener, so the session running the tests must not pass them on.
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("DESKTOP_SESSION"));
        const auto run = [&env](const QString &program, const QStringList &arguments) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(program, arguments);
            EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
            EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                             << process.readAllStandardError().toStdString();
        };
        run(QStringLiteral("bash"),
            {testsupport::sourceFolder() + QStringLiteral("/scripts/register-sign-in-handler"), c.prefix});

        QFile entry(data + QStringLiteral("/applications/glimmora.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The newlines on both sides make this match a whole line, so a longer path or extra
        // arguments would fail.
        EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + c.prefix + QStringLiteral("/bin/glimmora %U\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("x-scheme-handler/grvflickrauth;"))) << text.toStdString();

        const QString address = QStringLiteral("grvflickrauth://?oauth_token=72157-t&oauth_verifier=5d1b");
        run(QStringLiteral("xdg-open"), {address});
        ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(received); }, 60000));
        QFile got(received);
        ASSERT_TRUE(got.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(got.readAll()), address);
    }
}

} // namespace
