// The relaunch helper as its own process, in a throwaway home: its refusals,
// its wait for the program, what it installs or keeps, what it relaunches,
// and a swap that leaves a whole tree wherever the helper is killed.
#include "platform/foundation/Folders.h"
#include "update/SUInstaller.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUHost.h"
#include "update/SUUpdateLeftovers.h"

#include "tests/support/TestSupport.h"
#include "tests/update/ReleaseFixtures.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace updatetest;

namespace {

const QByteArray kMarkerProgram = "#!/bin/sh\ncp \"$(dirname \"$0\")/../Info.plist\" \"$GLIMMORA_TEST_MARKER\"\n";

class RelaunchHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        appSupport = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Glimmora");
        QDir(appSupport).removeRecursively();
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
        QFile::remove(platform::folders::updaterLog());
        tree = scratch.filePath(QStringLiteral("installed/Glimmora"));
        makeTree(tree, QStringLiteral("1.0"), &makerKeys());
        ASSERT_TRUE(writeFile(tree + QStringLiteral("/bin/glimmora"), kMarkerProgram, 0755));
        QString error;
        ASSERT_TRUE(releasetool::signTree(tree, makerKeys().treePrivatePem, &error));
        oldManifest = readFile(tree + QStringLiteral("/GlimmoraTree.manifest"));
        marker = scratch.filePath(QStringLiteral("started.plist"));
    }
    void TearDown() override
    {
        update::SUHost::setRunningProgramTreeForTesting(QString());
        QDir(appSupport).removeRecursively();
    }

    // A download folder holding the unpacked release of `version`.
    QString downloadOf(const QString &version, const QString &identifier = QStringLiteral("org.glimmora.Glimmora"),
                       const releasetool::Keys &keys = makerKeys())
    {
        const QString folder = appSupport + QStringLiteral("/Glimmora ") + version;
        const QString made = scratch.filePath(QStringLiteral("made-") + version + QStringLiteral("/Glimmora"));
        if (!QFileInfo::exists(made)) {
            QDir().mkpath(QFileInfo(made).absolutePath());
            update::SUInstaller::copyTree(tree, made, nullptr);
            QVariantMap info = platform::plist::readFile(made + QStringLiteral("/Info.plist"))->toMap();
            info.insert(QStringLiteral("CFBundleVersion"), version);
            info.insert(QStringLiteral("CFBundleIdentifier"), identifier);
            platform::plist::writeFile(made + QStringLiteral("/Info.plist"), info);
            releasetool::signTree(made, keys.treePrivatePem, nullptr);
        }
        QDir().mkpath(folder + QStringLiteral("/extracted"));
        writeFile(folder + u'/' + QLatin1String(update::kDownloadFolderMarker), QByteArray()); // as the updater marks it
        update::SUInstaller::copyTree(made, folder + QStringLiteral("/extracted/Glimmora"), nullptr);
        return folder;
    }

    // A process number that no longer runs.
    static QString endedProcess()
    {
        QProcess done;
        done.start(QStringLiteral("true"));
        done.waitForStarted();
        const qint64 pid = done.processId();
        done.waitForFinished();
        return QString::number(pid);
    }

    // The helper copied into the application-support folder, as the updater does.
    QString copiedHelper()
    {
        const QString copy = appSupport + QStringLiteral("/finish_installation");
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(QStringLiteral(GLIMMORA_FINISH_INSTALLATION), copy));
        return copy;
    }

    QProcess *startHelper(const QStringList &arguments, const QByteArray &killAt = QByteArray(),
                          const QString &program = QStringLiteral(GLIMMORA_FINISH_INSTALLATION))
    {
        auto *helper = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GLIMMORA_TEST_MARKER"), marker);
        if (!killAt.isEmpty())
            environment.insert(QStringLiteral("GLIMMORA_FINISH_KILL_AT"), QString::fromLatin1(killAt));
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
            environment.insert(it.key(), it.value());
        helper->setProcessEnvironment(environment);
        helper->start(program, arguments);
        EXPECT_TRUE(helper->waitForStarted());
        return helper;
    }

    int runHelper(const QStringList &arguments, const QByteArray &killAt = QByteArray(), bool *crashed = nullptr,
                  const QString &program = QStringLiteral(GLIMMORA_FINISH_INSTALLATION))
    {
        std::unique_ptr<QProcess> helper(startHelper(arguments, killAt, program));
        EXPECT_TRUE(helper->waitForFinished(30000));
        if (crashed)
            *crashed = helper->exitStatus() == QProcess::CrashExit;
        return helper->exitCode();
    }

    QString version(const QString &path) const
    {
        return platform::plist::readFile(path + QStringLiteral("/Info.plist")).value_or(QVariant()).toMap().value("CFBundleVersion").toString();
    }
    QString log() const { return QString::fromUtf8(readFile(platform::folders::updaterLog())); }

    QMap<QString, QString> extraEnvironment; // for the helper
    QTemporaryDir scratch;
    QString appSupport;
    QString tree;
    QByteArray oldManifest;
    QString marker;
};

TEST_F(RelaunchHelperTest, RefusesArgumentsItCannotTrustAndDeletesNothing)
{
    const QString folder = downloadOf(QStringLiteral("1.1"));
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString pid = endedProcess();
    const struct {
        const char *name;
        QStringList arguments;
    } rows[] = {
        {"four arguments", {tree, tree, pid, folder}},
        {"six arguments", {tree, tree, pid, folder, "1", "1"}},
        {"a relative tree", {"installed/Glimmora", tree, pid, folder, "1"}},
        {"a relative relaunch path", {tree, "Glimmora", pid, folder, "1"}},
        {"a folder outside the application-support folder", {tree, tree, pid, outside, "1"}},
        {"the application-support folder itself", {tree, tree, pid, appSupport, "1"}},
        {"a path that climbs back out", {tree, tree, pid, appSupport + "/../outside", "1"}},
        {"a folder below a download folder", {tree, tree, pid, folder + "/extracted", "1"}},
        {"no process number", {tree, tree, "x", folder, "1"}},
        {"another relaunch flag", {tree, tree, pid, folder, "yes"}},
    };
    for (const auto &row : rows) {
        EXPECT_NE(runHelper(row.arguments), 0) << row.name;
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/extracted/Glimmora/Info.plist"))) << row.name;
        EXPECT_TRUE(QFileInfo::exists(outside)) << row.name;
        EXPECT_EQ(readFile(tree + QStringLiteral("/GlimmoraTree.manifest")), oldManifest) << row.name;
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(RelaunchHelperTest, InstallsOnlyAfterTheProgramEndsAndWithZeroStartsNothing)
{
    const QString folder = downloadOf(QStringLiteral("1.1"));
    QProcess program;
    program.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(program.waitForStarted());
    std::unique_ptr<QProcess> helper(startHelper({tree, tree, QString::number(program.processId()), folder, "0"}));
    EXPECT_FALSE(helper->waitForFinished(700));
    EXPECT_EQ(version(tree), QStringLiteral("1.0"));
    program.kill();
    program.waitForFinished();
    ASSERT_TRUE(helper->waitForFinished(30000));
    EXPECT_EQ(helper->exitCode(), 0);
    EXPECT_EQ(version(tree), QStringLiteral("1.1"));
    QString error;
    EXPECT_TRUE(update::SUCodeSigningVerifier::codeSignatureIsValidAtPath(tree, tree, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(readFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/Glimmora (1.0)/GlimmoraTree.manifest")),
              oldManifest);
    testsupport::spin(500);
    EXPECT_FALSE(QFileInfo::exists(marker)); // "0": nothing started
}

TEST_F(RelaunchHelperTest, AnUpdateItCannotInstallKeepsTheOldTreeAndRelaunchesIt)
{
    const struct {
        const char *name;
        std::function<QString()> folder;
        const char *logged;
    } rows[] = {
        {"an older version", [&] { return downloadOf(QStringLiteral("0.9")); }, "Possible attack in progress! Attempting to \"upgrade\" from 1.0 to 0.9"},
        {"only a package", [&] {
             const QString folder = appSupport + QStringLiteral("/Glimmora pkg");
             writeFile(folder + QStringLiteral("/extracted/Glimmora.pkg"), "package");
             return folder;
         }, "Couldn't find Apple's installer tool!"},
        {"another program", [&] { return downloadOf(QStringLiteral("1.2"), QStringLiteral("org.example.Other")); },
         "Couldn't find an appropriate update in the downloaded package."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(marker);
        const QString folder = row.folder();
        EXPECT_NE(runHelper({tree, tree, endedProcess(), folder, "1"}), 0);
        EXPECT_EQ(readFile(tree + QStringLiteral("/GlimmoraTree.manifest")), oldManifest);
        EXPECT_TRUE(log().contains(QLatin1String(row.logged))) << log().toStdString();
        ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(marker); }, 10000));
        EXPECT_TRUE(readFile(marker).contains("<string>1.0</string>"));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

// Killed at each step of the swap, the helper leaves the target holding one
// whole tree, old or new, which starts.
TEST_F(RelaunchHelperTest, KilledAtAnyStepTheTargetHoldsAWholeTreeThatStarts)
{
    const QByteArray steps[] = {"staged", "swapped", "set-aside", "trashed"};
    QString error;
    for (const QByteArray &step : steps) {
        SCOPED_TRACE(step.constData());
        QFile::remove(marker);
        // The same old tree each time.
        QDir(tree).removeRecursively();
        makeTree(tree, QStringLiteral("1.0"), &makerKeys());
        writeFile(tree + QStringLiteral("/bin/glimmora"), kMarkerProgram, 0755);
        ASSERT_TRUE(releasetool::signTree(tree, makerKeys().treePrivatePem, &error));
        ASSERT_EQ(readFile(tree + QStringLiteral("/GlimmoraTree.manifest")), oldManifest);
        const QString folder = downloadOf(QStringLiteral("1.1"));
        const QByteArray newManifest = readFile(folder + QStringLiteral("/extracted/Glimmora/GlimmoraTree.manifest"));

        bool crashed = false;
        runHelper({tree, tree, endedProcess(), folder, "1"}, step, &crashed);
        EXPECT_TRUE(crashed);
        const auto manifest = update::buildTreeManifest(tree);
        ASSERT_TRUE(manifest);
        const QByteArray signedManifest = readFile(tree + QStringLiteral("/GlimmoraTree.manifest"));
        EXPECT_TRUE(signedManifest == oldManifest || signedManifest == newManifest);
        EXPECT_EQ(*manifest, signedManifest); // whole: exactly what its manifest lists
        EXPECT_EQ(signedManifest == newManifest, step != "staged");

        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GLIMMORA_TEST_MARKER"), marker);
        start.setProcessEnvironment(environment);
        start.start(tree + QStringLiteral("/bin/glimmora"), {});
        ASSERT_TRUE(start.waitForFinished(10000));
        EXPECT_TRUE(QFileInfo::exists(marker));
        QDir(folder).removeRecursively();
        // What a killed run left beside the target goes before the next.
        const QStringList beside = QDir(QFileInfo(tree).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : beside) {
            if (name != QLatin1String("Glimmora"))
                QDir(QFileInfo(tree).absolutePath() + u'/' + name).removeRecursively();
        }
    }
}

// Whatever step the helper was killed at, the next start of the program
// finishes or undoes what it left, by the names the helper gives: the copy
// beside the tree goes, a tree set aside goes to the Trash, the download
// folder and the copied helper go. A finished helper leaves nothing either.
// Folders the program did not make stay, whatever their names.
TEST_F(RelaunchHelperTest, WhatAKilledHelperLeftGoesAtTheNextStart)
{
    const QString besideTree = QFileInfo(tree).absolutePath();
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    ASSERT_TRUE(writeFile(besideTree + QStringLiteral("/Glimmora (backup)/Info.plist"), readFile(tree + QStringLiteral("/Info.plist"))));
    ASSERT_TRUE(writeFile(appSupport + QStringLiteral("/Glimmora 0.5/notes"), "the user's"));
    const QStringList usersOwn{QStringLiteral("Glimmora 0.5")};
    update::SUHost::setRunningProgramTreeForTesting(tree);
    const struct {
        QByteArray step; // empty: not killed
        bool newTree;
        bool trashed;
    } rows[] = {{"staged", false, false}, {"swapped", true, false}, {"set-aside", true, true}, {"trashed", true, true}, {"", true, true}};
    QString error;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.step.isEmpty() ? "finished" : row.step.constData());
        QDir(tree).removeRecursively();
        makeTree(tree, QStringLiteral("1.0"), &makerKeys());
        writeFile(tree + QStringLiteral("/bin/glimmora"), kMarkerProgram, 0755);
        ASSERT_TRUE(releasetool::signTree(tree, makerKeys().treePrivatePem, &error));
        QDir(trash).removeRecursively();
        const QString folder = downloadOf(QStringLiteral("1.1"));
        const QString helper = copiedHelper();

        bool crashed = false;
        const int status = runHelper({tree, tree, endedProcess(), folder, "0"}, row.step, &crashed, helper);
        EXPECT_EQ(crashed, !row.step.isEmpty());
        if (row.step.isEmpty()) {
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_GT(update::removeUpdateLeftoversOfRunningTree(), 0);
        }
        EXPECT_EQ(version(tree), row.newTree ? QStringLiteral("1.1") : QStringLiteral("1.0"));
        EXPECT_EQ(QDir(appSupport).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), usersOwn);
        EXPECT_EQ(QDir(besideTree).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("Glimmora"), QStringLiteral("Glimmora (backup)")}));
        EXPECT_EQ(readFile(trash + QStringLiteral("/files/Glimmora (1.0)/GlimmoraTree.manifest")),
                  row.trashed ? oldManifest : QByteArray());
        // A second sweep finds nothing more.
        EXPECT_EQ(update::removeUpdateLeftoversOfRunningTree(), 0);
    }
    EXPECT_EQ(readFile(appSupport + QStringLiteral("/Glimmora 0.5/notes")), "the user's");
    update::SUHost::setRunningProgramTreeForTesting(QString());
}

// A tree the user may not write (a system install; as root here, so marked
// so): the helper hands the swap to the tree's own helper through pkexec (a
// stand-in on the PATH that runs it, or refuses as pkexec does when the user
// dismisses the dialog). Authorised, the update goes in as usual; refused,
// or not proved by the tree's own key, nothing changes and the old tree
// starts again. Either way the download folder goes.
TEST_F(RelaunchHelperTest, ATreeTheUserMayNotWriteIsSwappedThroughPkexecOrNotAtAll)
{
    const QString bin = scratch.filePath(QStringLiteral("bin"));
    const QString calls = scratch.filePath(QStringLiteral("pkexec-calls"));
    const QByteArray record = "#!/bin/sh\necho \"$*\" >> \"$PKEXEC_CALLS\"\n";
    const QString trashed = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/Glimmora (1.0)");
    extraEnvironment.insert(QStringLiteral("PATH"), bin + u':' + qEnvironmentVariable("PATH"));
    extraEnvironment.insert(QStringLiteral("PKEXEC_CALLS"), calls);
    extraEnvironment.insert(QLatin1String(update::SUHost::kUnwritableTreeVariable), tree);
    const struct {
        const char *name;
        QByteArray pkexec;
        const releasetool::Keys *keys;
        bool installed;
        const char *logged;
    } rows[] = {
        {"authorised", record + "exec \"$@\"\n", &makerKeys(), true, "Installed the update over"},
        {"dismissed", record + "exit 126\n", &makerKeys(), false,
         "Glimmora was not updated: the administrator's password was not given. Choose \u201cCheck for Updates\u2026\u201d to try again."},
        {"not authorised", record + "exit 127\n", &makerKeys(), false,
         "Glimmora was not updated: the administrator's password was not given."},
        {"authorised, a tree another key signed", record + "exec \"$@\"\n", &otherKeys(), false,
         "The update is improperly signed."},
    };
    QString error;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(tree).removeRecursively();
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
        QFile::remove(calls);
        QFile::remove(marker);
        QFile::remove(platform::folders::updaterLog());
        makeTree(tree, QStringLiteral("1.0"), &makerKeys());
        ASSERT_TRUE(writeFile(tree + QStringLiteral("/bin/glimmora"), kMarkerProgram, 0755));
        ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMMORA_FINISH_INSTALLATION), tree + QStringLiteral("/libexec/finish_installation")));
        ASSERT_TRUE(releasetool::signTree(tree, makerKeys().treePrivatePem, &error));
        const QByteArray before = readFile(tree + QStringLiteral("/GlimmoraTree.manifest"));
        ASSERT_TRUE(writeFile(bin + QStringLiteral("/pkexec"), row.pkexec, 0755));
        const QString folder = row.keys == &makerKeys() ? downloadOf(QStringLiteral("1.1"))
                                                        : downloadOf(QStringLiteral("1.2"), QStringLiteral("org.glimmora.Glimmora"), *row.keys);

        const int status = runHelper({tree, tree, endedProcess(), folder, "1"});
        EXPECT_EQ(status == 0, row.installed);
        EXPECT_EQ(QString::fromUtf8(readFile(calls)).trimmed(),
                  tree + QStringLiteral("/libexec/finish_installation --install-as-owner ") + folder
                      + QStringLiteral("/extracted ") + tree);
        EXPECT_TRUE(log().contains(QLatin1String(row.logged))) << log().toStdString();
        EXPECT_EQ(version(tree), row.installed ? QStringLiteral("1.1") : QStringLiteral("1.0"));
        const auto manifest = update::buildTreeManifest(tree);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(*manifest, readFile(tree + QStringLiteral("/GlimmoraTree.manifest"))); // whole
        if (!row.installed) {
            EXPECT_EQ(*manifest, before);
        }
        EXPECT_EQ(QFileInfo::exists(trashed), row.installed);
        EXPECT_EQ(QDir(QFileInfo(tree).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Glimmora")});
        EXPECT_FALSE(QFileInfo::exists(folder));
        ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(marker); }, 10000));
        EXPECT_TRUE(readFile(marker).contains(row.installed ? "<string>1.1</string>" : "<string>1.0</string>"));
    }
}

} // namespace
