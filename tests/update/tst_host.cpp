/*
 * Checks what SUHost answers about a program tree, how machine facts turn into a profile list, and
 * how the updater's log behaves when cleared, blocked or shared. The host tests store an info map
 * with writeInfo first and build an SUHost on the tree afterwards. The log tests either call the
 * log functions in this process or start GLIMMORA_UPDATER_LOG_WRITER as a child on the same path.
 * Environment variables, the read-only check, the clock and the log path are process-wide, so a
 * test that changes one affects whatever runs after the change.
 */
#include "UpdateFixtures.h"

#include "platform/foundation/Folders.h"
#include "update/SUSystemProfiler.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace updatetest;
using update::SUHost;

namespace {

// Neither suite adds state of its own; the two names let a test filter run the host and the log
// tests apart.
class HostTest : public TreeFixture {};
class UpdateLogTest : public TreeFixture {};

// Creates missing parent folders and replaces a file that is already there. It returns void
// because ASSERT_TRUE needs that; a failed open leaves this helper but not the calling test, which
// goes on without the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Takes one field out of each profile entry, in profile order. An entry lacking the field gives an
// empty string instead of being skipped, so positions in the result match positions in the
// profile.
QStringList column(const QVariantList &profile, const char *name)
{
    QStringList out;
    for (const QVariant &entry : profile)
        out.append(entry.toMap().value(QLatin1String(name)).toString());
    return out;
}

} // namespace

TEST_F(HostTest, AnswersFromTheTreesInfo)
{
    QVariantMap info = baseInfo();
    // The info gives the icon's name without folder or suffix; the picture that must be found for
    // it is share/glimmora.png.
    info.insert("CFBundleIconFile", "glimmora");
    writeInfo(info);
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(tree + "/share"));
    ASSERT_TRUE(picture.save(tree + "/share/glimmora.png"));

    SUHost host(tree, defaults.get());
    EXPECT_EQ(host.name(), "Glimmora");
    EXPECT_EQ(host.version(), "100");
    EXPECT_EQ(host.displayVersion(), "1.0");
    EXPECT_EQ(host.bundlePath(), tree);
    // Converted to ARGB32 so that the pixel has the same layout as QColor::rgba(); (8, 8) lies in
    // the middle of the 16 by 16 picture, away from its edges.
    EXPECT_EQ(host.icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32).pixel(8, 8), QColor(Qt::red).rgba());
    EXPECT_EQ(host.appSupportPath(), qEnvironmentVariable("XDG_DATA_HOME") + "/Glimmora");
    EXPECT_TRUE(host.usesStandardUserDefaults());
    EXPECT_FALSE(host.isBackgroundApplication());

    // The display name wins, then the name, then the folder's.
    info.insert("CFBundleDisplayName", "Glimmora Preview");
    info.remove("CFBundleShortVersionString");
    writeInfo(info);
    // A new host is built after each writeInfo, so the expectations do not depend on whether a
    // living host notices a changed info.
    EXPECT_EQ(SUHost(tree, defaults.get()).name(), "Glimmora Preview");
    // Without the short version string the display version falls back to "100", the value
    // version() gave above.
    EXPECT_EQ(SUHost(tree, defaults.get()).displayVersion(), "100");
    info.remove("CFBundleDisplayName");
    info.remove("CFBundleName");
    writeInfo(info);
    EXPECT_EQ(SUHost(tree, defaults.get()).name(), "Glimmora");
}

TEST_F(HostTest, ATreeWithoutIdentifierIsLogged)
{
    QVariantMap info = baseInfo();
    info.remove("CFBundleIdentifier");
    writeInfo(info);
    // Constructing the host is enough to log the error; no method is called before the log is
    // read.
    SUHost host(tree, defaults.get());
    EXPECT_TRUE(logText().contains(QStringLiteral("Updater Error: the bundle being updated at %1 has no CFBundleIdentifier! "
                                                  "This will cause preference read/write to not work properly.")
                                       .arg(tree)));
}

TEST_F(HostTest, PublicKeyFromThePlistOrAFileOfTheTree)
{
    writeFile(tree + "/share/dsa_pub.pem", "file key");
    // This file exists, so an empty key for its absolute name shows that the name was refused, not
    // that nothing was there to read.
    writeFile(folder.filePath("outside.pem"), "outside key");
    struct Case {
        const char *name;
        QVariant key;
        QVariant keyFile;
        QString expected;
    };
    // An invalid QVariant leaves that entry out of the info. In the third row share/.. leads back
    // to the tree and the second .. to its parent, so the name begins inside the tree but ends
    // outside it.
    const Case cases[] = {
        {"the key itself first", "plist key", "share/dsa_pub.pem", "plist key"},
        {"a file of the tree", QVariant(), "share/dsa_pub.pem", "file key"},
        {"no way up", QVariant(), "share/../../outside.pem", QString()},
        {"no absolute name", QVariant(), folder.filePath("outside.pem"), QString()},
        {"a missing file", QVariant(), "share/none.pem", QString()},
        {"neither", QVariant(), QVariant(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap info = baseInfo();
        // A key left over from baseInfo would win over the key file, as the first row expects, and
        // hide what the other rows test.
        info.remove("SUPublicDSAKey");
        if (c.key.isValid())
            info.insert("SUPublicDSAKey", c.key);
        if (c.keyFile.isValid())
            info.insert("SUPublicDSAKeyFile", c.keyFile);
        writeInfo(info);
        EXPECT_EQ(SUHost(tree, defaults.get()).publicDSAKey(), c.expected);
    }
}

TEST_F(HostTest, PreferencesOfTheProgramOrOfAnotherDomain)
{
    QVariantMap info = baseInfo();
    info.insert("SUScheduledCheckInterval", 7200.0);
    writeInfo(info);
    {
        SUHost own(tree, defaults.get());
        own.setBoolForUserDefaultsKey(true, "SUSendProfileInfo");
        EXPECT_EQ(defaults->objectForKey("SUSendProfileInfo"), QVariant(true));
        // Either source: the defaults first, then the tree's.
        EXPECT_EQ(own.objectForKey("SUScheduledCheckInterval").toDouble(), 7200.0);
        defaults->setObject(600.0, "SUScheduledCheckInterval");
        EXPECT_EQ(own.objectForKey("SUScheduledCheckInterval").toDouble(), 600.0);
        // A key found in neither source reads as false.
        EXPECT_FALSE(own.boolForUserDefaultsKey("SUNeverSet"));
    }
    // With a domain named in the info, preferences go to that domain's plist in the config folder
    // instead of the program's defaults.
    info.insert("SUDefaultsDomain", "org.example.Other");
    writeInfo(info);
    const QString domainFile = platform::folders::configFolder() + "/org.example.Other.plist";
    // A plist left by an earlier run could already hold the value expected below.
    QFile::remove(domainFile);
    {
        SUHost other(tree, defaults.get());
        EXPECT_FALSE(other.usesStandardUserDefaults());
        other.setBoolForUserDefaultsKey(true, "SUHasLaunchedBefore");
        EXPECT_FALSE(defaults->objectForKey("SUHasLaunchedBefore").isValid());
        // Read while the host still exists, so a write put off until its destructor would fail
        // here.
        const auto written = platform::plist::readFile(domainFile); // written at once
        ASSERT_TRUE(written);
        EXPECT_EQ(written->toMap().value("SUHasLaunchedBefore"), QVariant(true));
    }
    EXPECT_TRUE(SUHost(tree, defaults.get()).boolForUserDefaultsKey("SUHasLaunchedBefore")); // read back
    QFile::remove(domainFile);
}

TEST_F(HostTest, ReadOnlyTreesAndTheSystemVersion)
{
    writeInfo(baseInfo());
    SUHost host(tree, defaults.get());
    EXPECT_FALSE(host.isRunningOnReadOnlyVolume());
    QString asked;
    // The check is static and takes effect for a host that already exists: the same object answers
    // false before this call and true after it. The lambda also records the path it was asked
    // about, which must be the tree itself.
    SUHost::setReadOnlyCheckForTesting([&](const QString &path) {
        asked = path;
        return true;
    });
    EXPECT_TRUE(host.isRunningOnReadOnlyVolume());
    EXPECT_EQ(asked, tree);
    // Three groups of digits are required, so "2.36.0" matches while "2.36" does not.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(SUHost::systemVersionString()).hasMatch())
        << SUHost::systemVersionString().toStdString();
}

// A tree the user may not write is replaced with the rights pkexec gives;
// only without pkexec does it count as read-only (and a check ends with
// 1003). Marked unwritable, as root may write anything.
TEST_F(HostTest, ATreeTheUserMayNotWriteIsReadOnlyOnlyWithoutPkexec)
{
    writeInfo(baseInfo());
    SUHost host(tree, defaults.get());
    const QString withPkexec = folder.filePath("with-pkexec");
    const QString withoutPkexec = folder.filePath("without-pkexec");
    ASSERT_TRUE(QDir().mkpath(withoutPkexec));
    // PATH will hold one of these two folders alone, so a pkexec installed on the machine cannot
    // influence the rows without one.
    writeFile(withPkexec + "/pkexec", "#!/bin/sh\nexit 126\n");
    ASSERT_TRUE(QFile::setPermissions(withPkexec + "/pkexec", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Kept to be put back after the loop. The loop uses EXPECT and no ASSERT, so a failing row
    // still reaches the restoring lines.
    const QByteArray path = qgetenv("PATH");
    const struct {
        const char *name;
        bool unwritable;
        QString searchPath;
        bool readOnly;
    } rows[] = {
        {"writable, pkexec there", false, withPkexec, false},
        {"writable, no pkexec", false, withoutPkexec, false},
        {"unwritable, pkexec there", true, withPkexec, false},
        {"unwritable, no pkexec", true, withoutPkexec, true},
    };
    // One host serves all four rows, so both answers must follow the environment at the time of
    // the call. The need for authorization follows the marking alone, while read-only takes the
    // marking and a missing pkexec together: the third row gives true and false, the fourth true
    // and true.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.unwritable)
            qputenv(SUHost::kUnwritableTreeVariable, QFile::encodeName(tree));
        else
            qunsetenv(SUHost::kUnwritableTreeVariable);
        qputenv("PATH", QFile::encodeName(row.searchPath));
        EXPECT_EQ(host.installNeedsAuthorization(), row.unwritable);
        EXPECT_EQ(host.isRunningOnReadOnlyVolume(), row.readOnly);
    }
    qunsetenv(SUHost::kUnwritableTreeVariable);
    qputenv("PATH", path);
    // Another tree is not concerned.
    qputenv(SUHost::kUnwritableTreeVariable, QFile::encodeName(tree + "-other"));
    EXPECT_FALSE(host.installNeedsAuthorization());
    qunsetenv(SUHost::kUnwritableTreeVariable);
}

TEST_F(HostTest, ProfileOfAFakeRootInItsOrder)
{
    const QString root = folder.filePath("root");
    writeFile(root + "/proc/sys/kernel/arch", "x86_64\n");
    writeFile(root + "/sys/class/dmi/id/product_name", "ThinkPad X1 Carbon Gen 11\n");
    // Facts are read from paths below the given root, and the newline ending each file is not part
    // of the value.
    update::SystemFacts facts = update::SystemFacts::read(root);
    EXPECT_EQ(facts.machine, "x86_64");
    EXPECT_EQ(facts.model, "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(facts.cpuMHz, 0); // neither cpufreq nor cpuinfo
    // Fixed values replace whatever was read for these fields, so the lists below do not vary with
    // the machine running the test.
    facts.osVersion = "2.36.0";
    facts.language = "de-DE";
    facts.processors = 8;
    // 17179869184 bytes, too many for a 32-bit int, hence the LL. Divided by 1024 * 1024 this
    // gives the 16384 expected under ramMB.
    facts.ramBytes = 16LL * 1024 * 1024 * 1024;
    QVariantList profile = update::systemProfileArray("Glimmora", "100", facts);
    // The order counts as well as the content. A clock of 0 means unknown, and the profile then
    // has no cpuFreqMHz entry.
    EXPECT_EQ(column(profile, "key"), (QStringList{"osVersion", "cputype", "cpu64bit", "model", "ncpu", "lang", "appName",
                                                   "appVersion", "ramMB"}));
    EXPECT_EQ(column(profile, "displayKey"),
              (QStringList{"OS Version", "CPU Type", "CPU is 64-Bit?", "Mac Model", "Number of CPUs",
                           "Preferred Language", "Application Name", "Application Version", "Memory (MB)"}));
    EXPECT_EQ(column(profile, "value"),
              (QStringList{"2.36.0", "x86_64", "1", "ThinkPad X1 Carbon Gen 11", "8", "de-DE", "Glimmora", "100", "16384"}));
    EXPECT_EQ(column(profile, "displayValue"),
              (QStringList{"2.36.0", "Intel", "Yes", "ThinkPad X1 Carbon Gen 11", "8", "de-DE", "Glimmora", "100", "16384"}));

    // The clock from /proc/cpuinfo, then from cpufreq, which wins.
    writeFile(root + "/proc/cpuinfo", "processor\t: 0\nmodel name\t: Some CPU\ncpu MHz\t\t: 2096.009\n");
    EXPECT_DOUBLE_EQ(update::SystemFacts::read(root).cpuMHz, 2096.009);
    writeFile(root + "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3500000\n");
    // cpufreq states kHz, so 3500000 becomes 3500 MHz. Just the clock is copied over, which keeps
    // the fixed values set above.
    facts.cpuMHz = update::SystemFacts::read(root).cpuMHz;
    EXPECT_DOUBLE_EQ(facts.cpuMHz, 3500);
    profile = update::systemProfileArray("Glimmora", "100", facts);
    // A known clock goes in just before the last entry. Its value stays in MHz, while the display
    // value is in GHz: 3500 / 1000 = 3.5.
    const QVariantMap speed = profile.at(profile.size() - 2).toMap();
    EXPECT_EQ(speed.value("key"), "cpuFreqMHz");
    EXPECT_EQ(speed.value("value").toString(), "3500");
    EXPECT_EQ(speed.value("displayValue").toString(), "3.5");

    struct Machine {
        const char *machine;
        const char *type;
        const char *wide;
    };
    // Type and width are judged separately: aarch64 has an unknown type and still counts as
    // 64-bit.
    for (const Machine m : {Machine{"i686", "Intel", "No"}, Machine{"ppc64le", "PowerPC", "Yes"},
                            Machine{"ppc", "PowerPC", "No"}, Machine{"aarch64", "Unknown", "Yes"},
                            Machine{"armv7l", "Unknown", "No"}}) {
        SCOPED_TRACE(m.machine);
        facts.machine = m.machine;
        const QStringList shown = column(update::systemProfileArray("Glimmora", "100", facts), "displayValue");
        // Positions 1 and 2 are cputype and cpu64bit in the key order checked above.
        EXPECT_EQ(shown.at(1), m.type);
        EXPECT_EQ(shown.at(2), m.wide);
    }
}

TEST_F(UpdateLogTest, EntriesAreDatedLinesAndClearingEmptiesTheLog)
{
    // Freezing the clock makes the date exact: 1714564800 is noon UTC on 1 May 2024.
    platform::clock::freezeForTesting(1714564800);
    update::SULog("first");
    update::SULog("second, with ü");
    EXPECT_EQ(logText(), "2024-05-01 12:00:00 +0000: first\n2024-05-01 12:00:00 +0000: second, with ü\n");
    update::SUClearLog();
    EXPECT_EQ(logText(), "");
    EXPECT_TRUE(QFileInfo::exists(update::updaterLogPath()));

    // A log that cannot be written sends the entry to the program's log.
    const QString blocked = folder.filePath("blocker");
    writeFile(blocked, "a file where a folder should be");
    // A path that runs through a regular file cannot be opened even by root, whom plain
    // permissions would not stop.
    update::setUpdaterLogPathForTesting(blocked + "/UpdaterLog.log");
    testsupport::LogCapture capture;
    update::SULog("to the console");
    update::SUClearLog();
    EXPECT_TRUE(capture.contains("to the console"));
    EXPECT_TRUE(capture.contains("----- Updater Log -----"));
}

// What stands under the log's name and is no regular file is set aside and
// a new log begun, by an entry and by the clearing of a check alike, without
// waiting on it: a FIFO nobody reads (opening it for writing waited for a
// reader for ever, and held Check for Updates with it), a FIFO someone
// reads, a link (its target is left as it was). Each run is a child, so
// that a wait is seen as one.
TEST_F(UpdateLogTest, WhatIsNoRegularFileInTheLogsPlaceIsSetAsideWithoutWaiting)
{
    const QString path = update::updaterLogPath();
    const QString target = folder.filePath(QStringLiteral("elsewhere.txt"));
    const auto fifo = [&] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; };
    const struct {
        const char *name;
        std::function<bool()> make;
        bool read; // a reader holds the FIFO open
        // Passed to the writer as its number of entries.
        const char *count; // "0": the check's clearing
    } rows[] = {
        {"a FIFO nobody reads, an entry", fifo, false, "1"},
        {"a FIFO nobody reads, the clearing", fifo, false, "0"},
        {"a FIFO someone reads, an entry", fifo, true, "1"},
        {"a link to another file, an entry", [&] { return QFile::link(target, path); }, false, "1"},
        {"a link to another file, the clearing", [&] { return QFile::link(target, path); }, false, "0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Removes a link itself and not its target, so the next row can put its own object under
        // the name.
        QFile::remove(path);
        // QDir::System is needed for the listing to include FIFOs. An object set aside in an
        // earlier row would otherwise still hold the .corrupt name checked below.
        for (const QString &name : QDir(folder.path()).entryList({QStringLiteral("UpdaterLog.log.corrupt*")}, QDir::System | QDir::Files))
            QFile::remove(folder.filePath(name));
        writeFile(target, "someone's text\n");
        ASSERT_TRUE(row.make());
        // O_NONBLOCK lets the read end open at once though no writer exists yet. With it held
        // open, the child's own open for writing would succeed, so the FIFO has to be recognized
        // by its type and not by a failed open.
        const int reader = row.read ? ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        QProcess writer;
        writer.start(GLIMMORA_UPDATER_LOG_WRITER, {path, QLatin1String(row.count), QStringLiteral("writer")});
        const bool ended = writer.waitForFinished(30000);
        // A stuck child is killed and waited for, so it cannot touch the log during the checks or
        // the next row.
        if (!ended) {
            writer.kill();
            writer.waitForFinished();
        }
        // Closed before the ASSERTs below, which may leave the test early.
        if (reader >= 0)
            ::close(reader);
        EXPECT_TRUE(ended) << "the writer waited on the log";
        EXPECT_EQ(writer.exitCode(), 0);
        struct stat log {};
        // lstat looks at the name itself; stat would follow a link to its regular target and let
        // it pass as a new log.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &log), 0);
        // An ASSERT, because reading the log while a FIFO still stood there could make the test
        // itself wait.
        ASSERT_TRUE(S_ISREG(log.st_mode)) << "the log is still what stood there";
        // Entries are numbered from 0, so a count of "1" leaves "writer entry 0" and a count of
        // "0" must leave none.
        EXPECT_EQ(logText().contains(QLatin1String("writer entry 0")), QByteArray(row.count) != "0") << logText().toStdString();
        struct stat aside {};
        ASSERT_EQ(::lstat(QFile::encodeName(path + QStringLiteral(".corrupt")).constData(), &aside), 0);
        // The object must be moved aside as it is, keeping its type. The expected type is taken
        // from the word FIFO in the row's name, so a new or renamed FIFO row needs that word.
        EXPECT_EQ(aside.st_mode & S_IFMT, row.read || QByteArray(row.name).contains("FIFO") ? S_IFIFO : S_IFLNK);
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "someone's text\n");
    }
}

TEST_F(UpdateLogTest, TwoWritersAtOnceLeaveWholeLines)
{
    const QString path = update::updaterLogPath();
    QProcess a, b;
    // Both children are started before either is waited for, so that their writing can overlap.
    a.start(GLIMMORA_UPDATER_LOG_WRITER, {path, "1000", "writer-a"});
    b.start(GLIMMORA_UPDATER_LOG_WRITER, {path, "1000", "writer-b"});
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    // The text after the final newline is empty and would otherwise count as one line more.
    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 2000);
    // Anchored at both ends: two entries run into each other could still leave 2000 lines, but not
    // 2000 that match from start to end.
    const QRegularExpression whole(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000: writer-[ab] entry \\d+ with some text to make the line longer than a word$");
    // Bad lines are counted and checked once, so a broken log gives one failure instead of up to
    // thousands.
    int bad = 0;
    for (const QString &line : lines)
        bad += whole.match(line).hasMatch() ? 0 : 1;
    EXPECT_EQ(bad, 0);
}
