// The program's start and the time zone: it keeps the environment it was
// given, so the programs it starts get that one, and it follows the
// system's zone as it changes while it runs (a TZ of its own, the system's
// zone file named once, froze the zone for the whole run and reached every
// program it started).
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testsupport::waitFor;

// The child's "key=value" lines.
QMap<QByteArray, QByteArray> linesOf(const QString &path)
{
    QMap<QByteArray, QByteArray> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (at > 0)
            out.insert(line.left(at), line.mid(at + 1));
    }
    return out;
}

// The test's environment without a zone of its own, for the program: its
// own instance (no session bus), no service key.
QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    env.remove(QStringLiteral("GLIMMORA_API_KEY"));
    env.remove(QStringLiteral("GLIMMORA_API_SECRET"));
    env.remove(QStringLiteral("TZ"));
    return env;
}

TEST(Application, ProgramsItStartsGetTheZoneItWasGiven)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const struct {
        const char *name;
        QString zone; // empty: none given
        const char *seen;
    } rows[] = {{"no zone given", QString(), "unset"}, {"a zone given", QStringLiteral("Asia/Tokyo"), "Asia/Tokyo"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString out = scratch.filePath(QString::fromLatin1(row.name));
        QProcessEnvironment env = programEnvironment();
        if (!row.zone.isEmpty())
            env.insert(QStringLiteral("TZ"), row.zone);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(START_ENVIRONMENT_CHILD), {out});
        ASSERT_TRUE(program.waitForFinished(120000)) << "the program did not reach its loop";
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        const auto seen = linesOf(out);
        EXPECT_EQ(seen.value("programTZ"), row.seen);
        EXPECT_EQ(seen.value("childTZ"), row.seen);
        if (!row.zone.isEmpty()) {
            EXPECT_EQ(seen.value("offset"), "32400");
        }
    }
}

// In a mount namespace of its own, the program starts with the system's zone
// file Berlin's; while it runs the file becomes New York's, and its local
// times follow. Needs root (and the right to make a mount namespace).
TEST(Application, AChangeOfTheSystemsZoneIsFollowedWhileItRuns)
{
    const QString berlin = QStringLiteral("/usr/share/zoneinfo/Europe/Berlin");
    const QString newYork = QStringLiteral("/usr/share/zoneinfo/America/New_York");
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("nsenter")).isEmpty() || !QFileInfo::exists(berlin)
        || !QFileInfo::exists(newYork) || QProcess::execute(QStringLiteral("unshare"), {"--mount", "true"}) != 0)
        GTEST_SKIP() << "needs root, unshare, nsenter and the zone files";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString out = scratch.filePath(QStringLiteral("seen"));
    const QString go = scratch.filePath(QStringLiteral("go"));
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.start(QStringLiteral("unshare"),
                  {"--mount", "--propagation", "private", "sh", "-c", "mount --bind \"$1\" /etc/localtime && exec \"$2\" \"$3\" \"$4\"",
                   "sh", berlin, QStringLiteral(START_ENVIRONMENT_CHILD), out, go});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(out + QStringLiteral(".ready")) || program.state() == QProcess::NotRunning; },
                        120000));
    ASSERT_TRUE(QFileInfo::exists(out + QStringLiteral(".ready"))) << program.readAllStandardError().toStdString();
    EXPECT_EQ(linesOf(out + QStringLiteral(".ready")).value("offset"), "7200");
    EXPECT_EQ(QProcess::execute(QStringLiteral("nsenter"), {"--target", QString::number(program.processId()), "--mount", "mount",
                                                             "--bind", newYork, "/etc/localtime"}),
              0);
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(linesOf(out).value("offsetLater"), "-14400");
}

} // namespace
