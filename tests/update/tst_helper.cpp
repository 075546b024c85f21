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

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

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

    // The helper copied into the application-support folder, as the updater
    // does: the one as it is installed, or the tests' build with its hooks.
    QString copiedHelper(const QString &program = QStringLiteral(GLIMMORA_FINISH_INSTALLATION))
    {
        const QString copy = appSupport + QStringLiteral("/finish_installation");
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(program, copy));
        return copy;
    }

    // Starts `program` (empty: the helper as it is installed, or the one
    // with the tests' hooks when `killAt` names a step). Every helper that
    // takes a home from GLIMMORA_FINISH_HOME gets accountHome: the tests'
    // stand-in for the home in the password entry of the user pkexec runs
    // it as.
    QProcess *startHelper(const QStringList &arguments, const QByteArray &killAt = QByteArray(), const QString &program = QString())
    {
        auto *helper = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GLIMMORA_TEST_MARKER"), marker);
        environment.insert(QStringLiteral("GLIMMORA_FINISH_HOME"), accountHome);
        if (!killAt.isEmpty())
            environment.insert(QStringLiteral("GLIMMORA_FINISH_KILL_AT"), QString::fromLatin1(killAt));
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
            environment.insert(it.key(), it.value());
        helper->setProcessEnvironment(environment);
        if (!helperWorkingDirectory.isEmpty())
            helper->setWorkingDirectory(helperWorkingDirectory);
        if (helperLimit)
            helper->setChildProcessModifier(helperLimit);
        helper->start(!program.isEmpty() ? program
                      : killAt.isEmpty() ? QStringLiteral(GLIMMORA_FINISH_INSTALLATION)
                                         : QStringLiteral(GLIMMORA_FINISH_INSTALLATION_WITH_HOOKS),
                      arguments);
        EXPECT_TRUE(helper->waitForStarted());
        return helper;
    }

    // Runs the helper as startHelper starts it; its exit status, and what it
    // wrote to its standard error in *errors. (A wide tree copied under the
    // thread checks on a loaded machine takes most of a minute.)
    int runHelper(const QStringList &arguments, const QByteArray &killAt = QByteArray(), bool *crashed = nullptr,
                  const QString &program = QString(), QByteArray *errors = nullptr)
    {
        std::unique_ptr<QProcess> helper(startHelper(arguments, killAt, program));
        EXPECT_TRUE(helper->waitForFinished(120000)) << "the helper did not end";
        if (crashed)
            *crashed = helper->exitStatus() == QProcess::CrashExit;
        if (errors)
            *errors = helper->readAllStandardError();
        return helper->exitCode();
    }

    // The installed tree 1.0 with its own helper in "libexec", as an install
    // lays it out, signed by the maker: the tests' build of the helper, whose
    // home is accountHome, unless `program` names another.
    void makeInstalledTree(const QString &program = QStringLiteral(GLIMMORA_FINISH_INSTALLATION_WITH_HOOKS))
    {
        QDir(tree).removeRecursively();
        makeTree(tree, QStringLiteral("1.0"), &makerKeys());
        ASSERT_TRUE(writeFile(tree + QStringLiteral("/bin/glimmora"), kMarkerProgram, 0755));
        ASSERT_TRUE(QFile::copy(program, tree + QStringLiteral("/libexec/finish_installation")));
        QString error;
        ASSERT_TRUE(releasetool::signTree(tree, makerKeys().treePrivatePem, &error)) << error.toStdString();
        oldManifest = readFile(tree + QStringLiteral("/GlimmoraTree.manifest"));
    }

    // The tree's own helper run as pkexec runs it: "--install-as-owner" with
    // the unpacked update of `folder` and `treeArgument`.
    int runAsOwner(const QString &folder, const QString &treeArgument, const QString &program = QString(),
                   QByteArray *errors = nullptr, bool *crashed = nullptr)
    {
        return runHelper({QLatin1String(update::kInstallAsOwnerOption), folder + QStringLiteral("/extracted"), treeArgument},
                         QByteArray(), crashed,
                         program.isEmpty() ? tree + QStringLiteral("/libexec/finish_installation") : program, errors);
    }

    // The two roads of an install: with the user's rights, or, for a tree
    // marked as one the user may not write, through a pkexec stand-in on the
    // PATH that runs the tree's own helper with the owner's.
    struct Road {
        const char *name;
        bool throughPkexec;
    };
    static constexpr Road kRoads[] = {{"with the user's rights", false}, {"with the owner's rights through pkexec", true}};
    void take(const Road &road)
    {
        extraEnvironment.clear();
        if (!road.throughPkexec)
            return;
        const QString bin = scratch.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(writeFile(bin + QStringLiteral("/pkexec"), "#!/bin/sh\nexec \"$@\"\n", 0755));
        extraEnvironment.insert(QStringLiteral("PATH"), bin + u':' + qEnvironmentVariable("PATH"));
        extraEnvironment.insert(QLatin1String(update::SUHost::kUnwritableTreeVariable), tree);
    }

    // What stands beside the tree.
    QStringList besideTree() const
    {
        return QDir(QFileInfo(tree).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Removes what stands beside the tree but the tree, links themselves.
    void clearBesideTree()
    {
        const QString folder = QFileInfo(tree).absolutePath();
        for (const QString &name : besideTree()) {
            if (name != QLatin1String("Glimmora"))
                update::removeFolderOfOurOwn(folder + u'/' + name);
        }
    }

    // Whether the tree is a real folder holding exactly what its manifest lists.
    bool treeIsWhole() const
    {
        const auto manifest = update::buildTreeManifest(tree);
        return !QFileInfo(tree).isSymLink() && manifest && *manifest == readFile(tree + QStringLiteral("/GlimmoraTree.manifest"));
    }

    QString version(const QString &path) const
    {
        return platform::plist::readFile(path + QStringLiteral("/Info.plist")).value_or(QVariant()).toMap().value("CFBundleVersion").toString();
    }
    QString log() const { return QString::fromUtf8(readFile(platform::folders::updaterLog())); }
    // The "Info.plist" the relaunched program copied to the marker, once the
    // copy is whole (cp makes the file first and writes it after); empty
    // when none came.
    QByteArray startedTree() const
    {
        QByteArray copied;
        testsupport::waitFor([&] { return (copied = readFile(marker)).contains("</plist>"); }, 10000);
        return copied;
    }
    // The log and the Trash of the user the privileged helper runs as.
    QString accountLog() const { return QString::fromUtf8(readFile(accountHome + QStringLiteral("/.local/state/glimmora/UpdaterLog.log"))); }
    QString accountTrash() const { return accountHome + QStringLiteral("/.local/share/Trash"); }

    std::function<void()> helperLimit;       // run in the helper's process before it starts
    QMap<QString, QString> extraEnvironment; // for the helper
    QString helperWorkingDirectory;          // for the helper; empty: the test's
    QTemporaryDir scratch;
    QString accountHome = scratch.filePath(QStringLiteral("administrator"));
    QString appSupport;
    QString tree;
    QByteArray oldManifest;
    QString marker;
};

// Every entry below `folder`, and the folder itself, with its owner, group,
// mode and content: what "nothing was written, removed or given an owner"
// compares.
QStringList ownedListing(const QString &folder)
{
    QStringList out = listing(folder);
    QStringList paths{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &path : paths) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        out.append(QStringLiteral("%1 %2:%3 %4").arg(path).arg(st.st_uid).arg(st.st_gid).arg(st.st_mode, 0, 8));
    }
    return out;
}

bool giveTo(const QString &path, uid_t uid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

// What another user holds: files of the user "nobody" (65534).
constexpr uid_t kOtherUser = 65534;

#define SKIP_UNLESS_ROOT()                                                                                          \
    if (::geteuid() != 0)                                                                                           \
        GTEST_SKIP() << "needs root: it runs the helper as pkexec does and gives files to another user";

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
         }, "The update is an installer package (.pkg), which only macOS's installer opens"},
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
        EXPECT_TRUE(startedTree().contains("<string>1.0</string>"));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

// Killed at each step of the swap, the helper leaves the target holding one
// whole tree, old or new, which starts.
TEST_F(RelaunchHelperTest, KilledAtAnyStepTheTargetHoldsAWholeTreeThatStarts)
{
    const QByteArray steps[] = {"staging", "staged", "swapped", "set-aside", "trashed"};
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
        EXPECT_EQ(signedManifest == newManifest, step != "staging" && step != "staged");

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
    } rows[] = {{"staging", false, false}, {"staged", false, false}, {"swapped", true, false}, {"set-aside", true, true}, {"trashed", true, true}, {"", true, true}};
    QString error;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.step.isEmpty() ? "finished" : row.step.constData());
        QDir(tree).removeRecursively();
        makeTree(tree, QStringLiteral("1.0"), &makerKeys());
        writeFile(tree + QStringLiteral("/bin/glimmora"), kMarkerProgram, 0755);
        ASSERT_TRUE(releasetool::signTree(tree, makerKeys().treePrivatePem, &error));
        QDir(trash).removeRecursively();
        const QString folder = downloadOf(QStringLiteral("1.1"));
        const QString helper = copiedHelper(QStringLiteral(GLIMMORA_FINISH_INSTALLATION_WITH_HOOKS));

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
    const QString trashed = accountTrash() + QStringLiteral("/files/Glimmora (1.0)");
    extraEnvironment.insert(QStringLiteral("PATH"), bin + u':' + qEnvironmentVariable("PATH"));
    extraEnvironment.insert(QStringLiteral("PKEXEC_CALLS"), calls);
    extraEnvironment.insert(QLatin1String(update::SUHost::kUnwritableTreeVariable), tree);
    const struct {
        const char *name;
        QByteArray pkexec;
        const releasetool::Keys *keys;
        bool installed;
        const char *logged;
        const char *noted; // what the next start tells; none when installed
    } rows[] = {
        {"authorised", record + "exec \"$@\"\n", &makerKeys(), true, "Installed the update over", ""},
        {"dismissed", record + "exit 126\n", &makerKeys(), false,
         "Glimmora was not updated: the administrator's password was not given or not accepted. Choose",
         "Glimmora was not updated: the administrator's password was not given or not accepted. Choose"},
        {"not authorised", record + "exit 127\n", &makerKeys(), false,
         "Glimmora was not updated: the administrator's password was not given or not accepted.",
         "Glimmora was not updated: the administrator's password was not given or not accepted."},
        {"authorised, a tree another key signed", record + "exec \"$@\"\n", &otherKeys(), false,
         "The update is improperly signed.", "Authenticated file copy from "},
    };
    QString error;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(tree).removeRecursively();
        QDir(accountTrash()).removeRecursively();
        QFile::remove(calls);
        QFile::remove(marker);
        QFile::remove(platform::folders::updaterLog());
        makeInstalledTree();
        const QByteArray before = oldManifest;
        ASSERT_TRUE(writeFile(bin + QStringLiteral("/pkexec"), row.pkexec, 0755));
        const QString folder = row.keys == &makerKeys() ? downloadOf(QStringLiteral("1.1"))
                                                        : downloadOf(QStringLiteral("1.2"), QStringLiteral("org.glimmora.Glimmora"), *row.keys);

        const int status = runHelper({tree, tree, endedProcess(), folder, "1"});
        EXPECT_EQ(status == 0, row.installed);
        EXPECT_EQ(QString::fromUtf8(readFile(calls)).trimmed(),
                  tree + QStringLiteral("/libexec/finish_installation --install-as-owner ") + folder
                      + QStringLiteral("/extracted ") + tree);
        EXPECT_TRUE(log().contains(QLatin1String(row.logged))) << log().toStdString();
        // What went wrong waits for the relaunched program to tell it.
        const QString note = update::takeInstallFailure(appSupport);
        EXPECT_EQ(note.isEmpty(), row.installed) << note.toStdString();
        if (!row.installed) {
            EXPECT_TRUE(note.startsWith(QLatin1String(row.noted))) << note.toStdString();
        }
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
        EXPECT_TRUE(startedTree().contains(row.installed ? "<string>1.1</string>" : "<string>1.0</string>"));
    }
}

// The helper that pkexec runs as root acts on the tree it lies in and on no
// other, whatever tree its caller names: a tree of another user's with a key
// of their own, a link to the real tree, or the helper's copy outside any
// tree are refused before anything is read, removed or written, and a link
// beside the named tree is never followed.
TEST_F(RelaunchHelperTest, ThePrivilegedHelperActsOnlyOnTheTreeItLiesIn)
{
    SKIP_UNLESS_ROOT();
    makeInstalledTree();
    // What root owns and the caller wants gone: a folder named like a tree.
    const QString victim = scratch.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(writeFile(victim + QStringLiteral("/Glimmora/secret"), "root's own", 0640));
    ASSERT_TRUE(writeFile(victim + QStringLiteral("/notes"), "root's own", 0600));
    // The caller's tree, with a key of the caller's, an update signed with
    // it, and a link where the staging folder goes.
    const QString usersFolder = scratch.filePath(QStringLiteral("user"));
    const QString usersTree = usersFolder + QStringLiteral("/Glimmora");
    makeTree(usersTree, QStringLiteral("1.0"), &otherKeys());
    ASSERT_TRUE(releasetool::signTree(usersTree, otherKeys().treePrivatePem, nullptr));
    ASSERT_TRUE(QFile::link(victim, usersFolder + QStringLiteral("/.Glimmora.incoming")));
    QDirIterator it(usersFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    ASSERT_TRUE(giveTo(usersFolder, kOtherUser));
    while (it.hasNext())
        ASSERT_TRUE(giveTo(it.next(), kOtherUser));
    const QString linkedFolder = scratch.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(QFileInfo(tree).absolutePath(), linkedFolder));

    const QStringList victimBefore = ownedListing(victim);
    const QStringList usersBefore = ownedListing(usersFolder);
    const struct {
        const char *name;
        QString treeArgument;
        std::function<QString()> program; // empty: the tree's own helper
        const releasetool::Keys *keys;
    } rows[] = {
        {"another user's tree", usersTree, {}, &otherKeys()},
        {"a link to the tree", linkedFolder + QStringLiteral("/Glimmora"), {}, &makerKeys()},
        {"its copy outside any tree", tree, [&] { return copiedHelper(QStringLiteral(GLIMMORA_FINISH_INSTALLATION_WITH_HOOKS)); }, &makerKeys()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(accountHome + QStringLiteral("/.local/state/glimmora/UpdaterLog.log"));
        const QString folder = downloadOf(row.keys == &makerKeys() ? QStringLiteral("1.1") : QStringLiteral("1.2"),
                                          QStringLiteral("org.glimmora.Glimmora"), *row.keys);
        EXPECT_NE(runAsOwner(folder, row.treeArgument, row.program ? row.program() : QString()), 0);
        EXPECT_TRUE(accountLog().contains(QLatin1String("finish_installation: "))) << accountLog().toStdString();
        EXPECT_EQ(ownedListing(victim), victimBefore);
        EXPECT_EQ(ownedListing(usersFolder), usersBefore);
        EXPECT_EQ(readFile(tree + QStringLiteral("/GlimmoraTree.manifest")), oldManifest);
        EXPECT_EQ(besideTree(), QStringList{QStringLiteral("Glimmora")});
        QDir(folder).removeRecursively();
    }
}

// A link where the staging folder goes is refused and left alone; a staging
// folder swapped for a link at any step of the privileged install (as a
// racer in the tree's folder would) redirects no write, removal or change of
// owner or mode: the work goes on in the folder that was made, and the tree
// ends whole.
TEST_F(RelaunchHelperTest, ThePrivilegedInstallFollowsNoLinkBesideTheTree)
{
    SKIP_UNLESS_ROOT();
    const QString victim = scratch.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(writeFile(victim + QStringLiteral("/Glimmora/secret"), "another user's", 0640));
    ASSERT_TRUE(writeFile(victim + QStringLiteral("/notes"), "another user's", 0600));
    for (const QString &path : {victim + QStringLiteral("/Glimmora"), victim + QStringLiteral("/Glimmora/secret"),
                                victim + QStringLiteral("/notes")})
        ASSERT_TRUE(giveTo(path, kOtherUser));
    const QStringList victimBefore = ownedListing(victim);
    const QString staging = update::stagingPathFor(tree);
    const struct {
        const char *name;
        QByteArray redirectAt; // empty: the link stands before the helper starts
        bool installed;
    } rows[] = {
        {"a link standing in the staging folder's place", {}, false},
        {"swapped for a link once made", "staging", true},
        {"swapped for a link once the copy is proved", "staged", true},
        {"swapped for a link once the trees are swapped", "swapped", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        makeInstalledTree();
        clearBesideTree();
        const QString folder = downloadOf(QStringLiteral("1.1"));
        extraEnvironment.clear();
        if (row.redirectAt.isEmpty())
            ASSERT_TRUE(QFile::link(victim, staging));
        else
            extraEnvironment.insert(QStringLiteral("GLIMMORA_FINISH_REDIRECT_AT"), QString::fromLatin1(row.redirectAt) + u':' + victim);

        EXPECT_EQ(runAsOwner(folder, tree) == 0, row.installed);
        EXPECT_EQ(ownedListing(victim), victimBefore);
        EXPECT_TRUE(treeIsWhole());
        EXPECT_EQ(version(tree), row.installed ? QStringLiteral("1.1") : QStringLiteral("1.0"));
        EXPECT_EQ(QFileInfo(staging).symLinkTarget(), victim); // left as it was
        QDir(folder).removeRecursively();
    }
    extraEnvironment.clear();
    clearBesideTree();
}

// The privileged install refuses a tree that anyone but root and the tree's
// owner could change (the tree, its folder, a folder above it, its
// "Info.plist"): the user's helper says why before pkexec asks for a
// password, and the tree's helper, run as pkexec runs it, refuses the same
// and touches nothing. A folder above the tree's own open to all but sticky,
// as /tmp, is no way in.
TEST_F(RelaunchHelperTest, APrivilegedInstallRefusesATreeOthersCouldChange)
{
    SKIP_UNLESS_ROOT();
    const QString bin = scratch.filePath(QStringLiteral("bin"));
    const QString calls = scratch.filePath(QStringLiteral("pkexec-calls"));
    ASSERT_TRUE(writeFile(bin + QStringLiteral("/pkexec"), "#!/bin/sh\necho \"$*\" >> \"$PKEXEC_CALLS\"\nexec \"$@\"\n", 0755));
    const QString treesFolder = QFileInfo(tree).absolutePath();
    const auto mode = [](const QString &path, mode_t m) {
        return ::chmod(QFile::encodeName(path).constData(), m) == 0;
    };
    const struct {
        const char *name;
        std::function<bool()> change;
        std::function<bool()> undo;
        bool refused;
    } rows[] = {
        {"the tree's folder is another user's", [&] { return giveTo(treesFolder, kOtherUser); }, [&] { return giveTo(treesFolder, 0); }, true},
        {"the tree's folder is writable by all", [&] { return mode(treesFolder, 0777); }, [&] { return mode(treesFolder, 0755); }, true},
        {"the tree's folder is writable by its group", [&] { return mode(treesFolder, 0775); }, [&] { return mode(treesFolder, 0755); }, true},
        {"the tree's folder is writable by all, sticky", [&] { return mode(treesFolder, 01777); }, [&] { return mode(treesFolder, 0755); }, true},
        {"a folder above is another user's", [&] { return giveTo(scratch.path(), kOtherUser); }, [&] { return giveTo(scratch.path(), 0); }, true},
        {"a folder above is writable by all", [&] { return mode(scratch.path(), 0777); }, [&] { return mode(scratch.path(), 0700); }, true},
        {"the tree is writable by all", [&] { return mode(tree, 0777); }, [&] { return mode(tree, 0755); }, true},
        {"its Info.plist is writable by all", [&] { return mode(tree + QStringLiteral("/Info.plist"), 0666); },
         [&] { return mode(tree + QStringLiteral("/Info.plist"), 0644); }, true},
        {"a folder above is writable by all, sticky", [&] { return mode(scratch.path(), 01777); }, [&] { return mode(scratch.path(), 0700); }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        makeInstalledTree();
        const QString folder = downloadOf(QStringLiteral("1.1"));
        QFile::remove(calls);
        QFile::remove(platform::folders::updaterLog());
        extraEnvironment.insert(QStringLiteral("PATH"), bin + u':' + qEnvironmentVariable("PATH"));
        extraEnvironment.insert(QStringLiteral("PKEXEC_CALLS"), calls);
        extraEnvironment.insert(QLatin1String(update::SUHost::kUnwritableTreeVariable), tree);
        ASSERT_TRUE(row.change());

        const int byUser = runHelper({tree, tree, endedProcess(), folder, "0"});
        EXPECT_EQ(QFileInfo::exists(calls), !row.refused); // nobody is asked for a doomed install
        if (row.refused) {
            EXPECT_NE(byUser, 0);
            EXPECT_TRUE(log().contains(QLatin1String("may be changed by users other than root"))) << log().toStdString();
            EXPECT_NE(runAsOwner(downloadOf(QStringLiteral("1.1")), tree), 0);
            EXPECT_EQ(readFile(tree + QStringLiteral("/GlimmoraTree.manifest")), oldManifest);
        } else {
            EXPECT_EQ(byUser, 0);
            EXPECT_EQ(version(tree), QStringLiteral("1.1"));
        }
        ASSERT_TRUE(row.undo());
        EXPECT_EQ(besideTree(), QStringList{QStringLiteral("Glimmora")});
        EXPECT_TRUE(treeIsWhole());
        QDir(appSupport).removeRecursively();
    }
    extraEnvironment.clear();
}

// The install sets every mode itself: a correctly signed update whose
// folders and files its maker or the user's folder made writable by all goes
// in with folders 0755, files 0644 and programs 0755, with the user's rights
// or the owner's alike.
TEST_F(RelaunchHelperTest, AnInstalledTreeIsWritableByItsOwnerAlone)
{
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        makeInstalledTree();
        ASSERT_NO_FATAL_FAILURE(take(road));
        const QString folder = downloadOf(QStringLiteral("1.1"));
        const QString update = folder + QStringLiteral("/extracted/Glimmora");
        QDirIterator it(update, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            if (!entry.isSymLink())
                ::chmod(QFile::encodeName(entry.filePath()).constData(), entry.isDir() || entry.isExecutable() ? 0777 : 0666);
        }
        ::chmod(QFile::encodeName(update).constData(), 0777);
        QString error;
        ASSERT_TRUE(releasetool::signTree(update, makerKeys().treePrivatePem, &error)) << error.toStdString();

        EXPECT_EQ(runHelper({tree, tree, endedProcess(), folder, "0"}), 0) << log().toStdString();
        EXPECT_EQ(version(tree), QStringLiteral("1.1"));
        QStringList paths{tree};
        QDirIterator installed(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDirIterator::Subdirectories);
        while (installed.hasNext())
            paths.append(installed.next());
        for (const QString &path : paths) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            if (S_ISLNK(st.st_mode))
                continue;
            const mode_t expected = S_ISDIR(st.st_mode) || path.endsWith(QLatin1String("/bin/glimmora"))
                                            || path.endsWith(QLatin1String("/libexec/finish_installation"))
                                        ? 0755
                                        : 0644;
            EXPECT_EQ(st.st_mode & 07777, expected) << path.toStdString();
        }
    }
    extraEnvironment.clear();
}

// An update of many folders, and of deep ones, goes in under the usual
// limit of 1,024 open files, with the user's rights or the owner's alike:
// the copy holds descriptors of the folders it is working in, not of every
// folder it has made or read.
TEST_F(RelaunchHelperTest, AWideAndDeepTreeInstallsUnderTheUsualLimitOfOpenFiles)
{
    helperLimit = [] {
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    };
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        makeInstalledTree();
        clearBesideTree();
        QFile::remove(platform::folders::updaterLog());
        ASSERT_NO_FATAL_FAILURE(take(road));
        const QString folder = downloadOf(QStringLiteral("1.1"));
        const QString update = folder + QStringLiteral("/extracted/Glimmora");
        for (int i = 0; i < 600; ++i)
            ASSERT_TRUE(writeFile(update + QStringLiteral("/share/wide/%1/file").arg(i, 3, 10, QChar(u'0')), QByteArray::number(i)));
        QString deep = update + QStringLiteral("/share/deep");
        for (int i = 0; i < 120; ++i)
            deep += QStringLiteral("/d");
        ASSERT_TRUE(writeFile(deep + QStringLiteral("/file"), "deepest"));
        QString error;
        ASSERT_TRUE(releasetool::signTree(update, makerKeys().treePrivatePem, &error)) << error.toStdString();
        const QByteArray newManifest = readFile(update + QStringLiteral("/GlimmoraTree.manifest"));

        bool crashed = false;
        EXPECT_EQ(runHelper({tree, tree, endedProcess(), folder, "0"}, QByteArray(), &crashed), 0)
            << log().toStdString() << accountLog().toStdString();
        EXPECT_FALSE(crashed);
        EXPECT_EQ(version(tree), QStringLiteral("1.1"));
        EXPECT_EQ(readFile(tree + QStringLiteral("/GlimmoraTree.manifest")), newManifest);
        EXPECT_TRUE(treeIsWhole());
        EXPECT_EQ(readFile(tree + QStringLiteral("/share/wide/599/file")), "599");
        EXPECT_EQ(readFile(QString(deep).replace(update, tree) + QStringLiteral("/file")), "deepest");
    }
    helperLimit = nullptr;
    extraEnvironment.clear();
    clearBesideTree();
}

// The old tree goes to the Trash of the user the privileged helper runs as,
// in the home its password entry names (made when missing), with a note of
// where it stood; never into the folder the helper was started from, nor
// where the HOME or XDG folders its caller set point.
TEST_F(RelaunchHelperTest, ThePrivilegedInstallTrashesTheOldTreeInItsOwnUsersTrash)
{
    makeInstalledTree();
    const QString callersFolder = scratch.filePath(QStringLiteral("callers-folder"));
    ASSERT_TRUE(QDir().mkpath(callersFolder));
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        extraEnvironment.insert(QLatin1String(name), callersFolder + u'/' + QLatin1String(name));
    helperWorkingDirectory = callersFolder;
    const QString folder = downloadOf(QStringLiteral("1.1"));

    EXPECT_EQ(runAsOwner(folder, tree), 0) << accountLog().toStdString();
    EXPECT_EQ(version(tree), QStringLiteral("1.1"));
    EXPECT_EQ(readFile(accountTrash() + QStringLiteral("/files/Glimmora (1.0)/GlimmoraTree.manifest")), oldManifest);
    EXPECT_TRUE(readFile(accountTrash() + QStringLiteral("/info/Glimmora (1.0).trashinfo"))
                    .contains("\nPath=" + QUrl::toPercentEncoding(QFileInfo(tree).absolutePath() + QStringLiteral("/Glimmora (1.0)"), "/") + '\n'));
    EXPECT_EQ(QDir(callersFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(besideTree(), QStringList{QStringLiteral("Glimmora")});
    extraEnvironment.clear();
    helperWorkingDirectory.clear();
}

// What root reads of the user's update folder it opens without following a
// link and without blocking, as a regular file of bounded size: a FIFO, a
// link to /dev/zero or a link to a property list only root may read, in
// place of the update's "Info.plist", refuse the update at once, and nothing
// of the root-only file is printed or logged. Beside the tree, in a folder
// the search looks into, they are passed over and the update goes in. (The
// root-only file needs root, as CI runs; the other rows run as anyone.)
TEST_F(RelaunchHelperTest, ThePrivilegedHelperReadsTheUsersPropertyListsOnlyAsBoundedRegularFiles)
{
    const QString rootOnly = scratch.filePath(QStringLiteral("root-only/Secret.plist"));
    ASSERT_TRUE(writeFile(rootOnly, QByteArray(), 0600));
    ASSERT_TRUE(platform::plist::writeFile(rootOnly, QVariantMap{{"CFBundleIdentifier", "org.glimmora.Glimmora"},
                                                                  {"CFBundleVersion", "0.1-rootonly"}}, 0600));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(rootOnly).absolutePath()).constData(), 0700), 0);
    const auto fifo = [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; };
    const auto link = [](const QString &target) {
        return [target](const QString &path) { return QFile::link(target, path); };
    };
    const struct {
        const char *name;
        const char *where; // below the update's tree, or a folder of its own beside it
        std::function<bool(const QString &path)> make;
        bool rootOnly;
        bool installed;
    } rows[] = {
        {"a FIFO as the tree's Info.plist", "Glimmora", fifo, false, false},
        {"a link to /dev/zero as the tree's Info.plist", "Glimmora", link(QStringLiteral("/dev/zero")), false, false},
        {"a link to a root-only property list as the tree's Info.plist", "Glimmora", link(rootOnly), true, false},
        {"a FIFO as the Info.plist of a folder beside the tree", "Another", fifo, false, true},
        {"a link to a root-only property list beside the tree", "Another", link(rootOnly), true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.rootOnly && ::geteuid() != 0) {
            std::cout << "skipped without root: " << row.name << '\n';
            continue;
        }
        makeInstalledTree();
        QFile::remove(accountHome + QStringLiteral("/.local/state/glimmora/UpdaterLog.log"));
        const QString folder = downloadOf(QStringLiteral("1.1"));
        const QString plist = folder + QStringLiteral("/extracted/") + QLatin1String(row.where) + QStringLiteral("/Info.plist");
        QFile::remove(plist);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(plist).absolutePath()));
        ASSERT_TRUE(row.make(plist));
        if (::geteuid() == 0) {
            // The update folder is an unprivileged user's, as it would be.
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            ASSERT_TRUE(giveTo(folder, kOtherUser));
            while (it.hasNext())
                ASSERT_TRUE(giveTo(it.next(), kOtherUser));
        }

        QByteArray errors;
        bool crashed = false;
        const int status = runAsOwner(folder, tree, QString(), &errors, &crashed);
        EXPECT_FALSE(crashed);
        EXPECT_EQ(status == 0, row.installed) << errors.constData();
        EXPECT_EQ(version(tree), row.installed ? QStringLiteral("1.1") : QStringLiteral("1.0"));
        EXPECT_TRUE(treeIsWhole());
        if (!row.installed) {
            EXPECT_TRUE(errors.contains("The update is improperly signed.")) << errors.constData();
        }
        EXPECT_FALSE(errors.contains("rootonly")) << errors.constData();
        EXPECT_FALSE(accountLog().contains(QLatin1String("rootonly"))) << accountLog().toStdString();
        EXPECT_EQ(besideTree(), QStringList{QStringLiteral("Glimmora")});
        QDir(folder).removeRecursively();
    }
}

// The copy out of the user's folder takes only what the signed manifest
// lists, each file only as far as its listed content goes: a large sparse
// file beside a signed update's files, or a listed file grown large, is
// refused before a byte of it reaches the staging folder beside the tree.
// The helper runs with a limit on the size of any file it writes that a
// copy of either would pass (the kernel ends it there); a signed update
// goes in under the same limit.
TEST_F(RelaunchHelperTest, TheCopyOutOfTheUsersFolderTakesOnlyWhatTheSignedManifestLists)
{
    // Sparse files: they take no room in the user's folder.
    const struct {
        const char *name;
        const char *file; // in the update's tree; empty: none changed
        qint64 size;
        bool installed;
        const char *logged;
    } rows[] = {
        {"a signed update", "", 0, true, ""},
        {"a 2 GiB file the manifest does not list", "share/beside.bin", qint64(2) << 30, false, "which its signed manifest does not list"},
        {"a listed file grown to 64 MiB", "share/glimmora.png", qint64(64) << 20, false,
         "share/glimmora.png differs from the update's signed manifest"},
        {"a listed file grown to 2 GiB", "share/glimmora.png", qint64(2) << 30, false, "The update's files are larger than"},
    };
    helperLimit = [] {
        const rlimit limit{16 << 20, 16 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        makeInstalledTree();
        clearBesideTree();
        QFile::remove(accountHome + QStringLiteral("/.local/state/glimmora/UpdaterLog.log"));
        const QString folder = downloadOf(QStringLiteral("1.1"));
        if (*row.file) {
            const QString path = folder + QStringLiteral("/extracted/Glimmora/") + QLatin1String(row.file);
            ASSERT_TRUE(writeFile(path, QByteArray()));
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), row.size), 0);
        }

        QByteArray errors;
        bool crashed = false;
        const int status = runAsOwner(folder, tree, QString(), &errors, &crashed);
        EXPECT_FALSE(crashed) << "ended by the file size limit";
        EXPECT_EQ(status == 0, row.installed) << errors.constData();
        EXPECT_EQ(version(tree), row.installed ? QStringLiteral("1.1") : QStringLiteral("1.0"));
        EXPECT_TRUE(treeIsWhole());
        EXPECT_TRUE(accountLog().contains(QLatin1String(row.logged))) << accountLog().toStdString();
        EXPECT_EQ(besideTree(), QStringList{QStringLiteral("Glimmora")});
        QDir(folder).removeRecursively();
    }
    helperLimit = nullptr;
}

// The helper as it is installed takes nothing from the environment it is
// started with (sudo -E, an env_keep rule or a wrapper would pass it): the
// tests' hooks are not in it (no kill, no link raced into the staging
// folder's place), and its log and Trash are those of the home in its
// user's password entry, not where HOME or the XDG folders point. Needs
// root, as CI runs: it installs into root's own Trash (and takes its entry
// out again).
TEST_F(RelaunchHelperTest, TheInstalledHelperTakesNothingFromItsEnvironment)
{
    SKIP_UNLESS_ROOT();
    makeInstalledTree(QStringLiteral(GLIMMORA_FINISH_INSTALLATION));
    clearBesideTree();
    const QString victim = scratch.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(writeFile(victim + QStringLiteral("/notes"), "another user's", 0600));
    const QStringList victimBefore = ownedListing(victim);
    const QString callersHome = scratch.filePath(QStringLiteral("callers-home"));
    ASSERT_TRUE(QDir().mkpath(callersHome));
    extraEnvironment.insert(QStringLiteral("GLIMMORA_FINISH_KILL_AT"), QStringLiteral("staged"));
    extraEnvironment.insert(QStringLiteral("GLIMMORA_FINISH_REDIRECT_AT"), QStringLiteral("staging:") + victim);
    extraEnvironment.insert(QStringLiteral("GLIMMORA_FINISH_HOME"), callersHome);
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        extraEnvironment.insert(QLatin1String(name), callersHome + u'/' + QLatin1String(name));
    const QString folder = downloadOf(QStringLiteral("1.1"));
    const passwd *entry = ::getpwuid(::geteuid());
    ASSERT_TRUE(entry && entry->pw_dir);
    const QString rootTrash = QFile::decodeName(entry->pw_dir) + QStringLiteral("/.local/share/Trash");
    const QString oldCopy = QFileInfo(tree).absolutePath() + QStringLiteral("/Glimmora (1.0)");
    struct stat home {};
    struct stat here {};
    ASSERT_EQ(::stat(entry->pw_dir, &home), 0);
    ASSERT_EQ(::stat(QFile::encodeName(scratch.path()).constData(), &here), 0);

    bool crashed = false;
    QByteArray errors;
    EXPECT_EQ(runAsOwner(folder, tree, QString(), &errors, &crashed), 0) << errors.constData();
    EXPECT_FALSE(crashed);
    EXPECT_EQ(version(tree), QStringLiteral("1.1"));
    EXPECT_TRUE(treeIsWhole());
    EXPECT_EQ(ownedListing(victim), victimBefore);
    EXPECT_EQ(QDir(callersHome).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    // Root's own Trash on the tree's file system; else the old tree stays
    // beside the tree.
    const bool sameFileSystem = home.st_dev == here.st_dev;
    EXPECT_EQ(besideTree(), sameFileSystem ? QStringList{QStringLiteral("Glimmora")}
                                           : (QStringList{QStringLiteral("Glimmora"), QStringLiteral("Glimmora (1.0)")}));
    // Root's Trash entry of this old tree goes again.
    const QByteArray path = "\nPath=" + QUrl::toPercentEncoding(oldCopy, "/") + '\n';
    bool found = false;
    for (const QString &note : QDir(rootTrash + QStringLiteral("/info")).entryList({QStringLiteral("Glimmora (1.0)*.trashinfo")})) {
        if (!readFile(rootTrash + QStringLiteral("/info/") + note).contains(path))
            continue;
        found = true;
        const QString trashed = rootTrash + QStringLiteral("/files/") + note.chopped(int(strlen(".trashinfo")));
        EXPECT_EQ(readFile(trashed + QStringLiteral("/GlimmoraTree.manifest")), oldManifest);
        update::removeFolderOfOurOwn(trashed);
        QFile::remove(rootTrash + QStringLiteral("/info/") + note);
    }
    EXPECT_EQ(found, sameFileSystem);
    extraEnvironment.clear();
    clearBesideTree();
}

// The helper tells its road from its arguments as it was given them, before
// Qt takes its own options out of them: an option it does not know, before,
// among or after the others, refuses the run at once, on either road, and
// the caller's environment is neither used nor written to (a list Qt had
// shortened ran the privileged road with the caller's HOME and XDG folders:
// its log and the old tree's Trash went there). Needs root, as CI runs.
TEST_F(RelaunchHelperTest, ThePrivilegedHelperRefusesArgumentsItDoesNotKnowInAnyOrder)
{
    SKIP_UNLESS_ROOT();
    makeInstalledTree(QStringLiteral(GLIMMORA_FINISH_INSTALLATION));
    clearBesideTree();
    const QString program = tree + QStringLiteral("/libexec/finish_installation");
    const QString callersHome = scratch.filePath(QStringLiteral("callers-home"));
    ASSERT_TRUE(QDir().mkpath(callersHome));
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        extraEnvironment.insert(QLatin1String(name), callersHome + u'/' + QLatin1String(name));
    const QString folder = downloadOf(QStringLiteral("1.1"));
    const QString extracted = folder + QStringLiteral("/extracted");
    const QString option = QLatin1String(update::kInstallAsOwnerOption);
    const QString qtsOwn = QStringLiteral("-qmljsdebugger=port:4711");
    const QString pid = endedProcess();
    const struct {
        const char *name;
        QStringList arguments;
    } rows[] = {
        {"Qt's option before the privileged one", {qtsOwn, option, extracted, tree}},
        {"Qt's option after the privileged one", {option, qtsOwn, extracted, tree}},
        {"Qt's option at the end", {option, extracted, tree, qtsOwn}},
        {"an unknown option at the end", {option, extracted, tree, QStringLiteral("--verbose")}},
        {"Qt's option before the user's road", {qtsOwn, tree, tree, pid, folder, QStringLiteral("0")}},
        {"the privileged option on the user's road", {tree, tree, pid, folder, option}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        bool crashed = false;
        QByteArray errors;
        EXPECT_NE(runHelper(row.arguments, QByteArray(), &crashed, program, &errors), 0);
        EXPECT_FALSE(crashed);
        EXPECT_TRUE(errors.contains("finish_installation: the arguments are")) << errors.constData();
        EXPECT_EQ(readFile(tree + QStringLiteral("/GlimmoraTree.manifest")), oldManifest);
        EXPECT_TRUE(QFileInfo::exists(extracted + QStringLiteral("/Glimmora/Info.plist")));
        EXPECT_EQ(QDir(callersHome).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
        EXPECT_EQ(besideTree(), QStringList{QStringLiteral("Glimmora")});
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
    extraEnvironment.clear();
    clearBesideTree();
}

// Root never trashes through a folder that users of another file system
// could have made: on a file system whose top folder is open to all and
// sticky (/dev/shm), a ".Trash-0" or ".Trash/0" a user made (a link to a
// folder of the user's, or the user's own folder) gets nothing, and no
// folder is made in it. Root's own Trash lies elsewhere, so the old tree
// stays beside the new one. Needs root, as CI runs, and /dev/shm as a file
// system of its own.
TEST_F(RelaunchHelperTest, ThePrivilegedInstallUsesNoTrashAUserCouldHaveMade)
{
    SKIP_UNLESS_ROOT();
    const QString top = QStringLiteral("/dev/shm");
    struct stat topState {};
    struct stat rootState {};
    if (::stat("/dev/shm", &topState) != 0 || ::stat("/", &rootState) != 0 || topState.st_dev == rootState.st_dev
        || (topState.st_mode & 01777) != 01777)
        GTEST_SKIP() << "needs /dev/shm as a file system of its own, sticky and open to all";
    QTemporaryDir shm(top + QStringLiteral("/glimmora-test-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    tree = shm.filePath(QStringLiteral("installed/Glimmora"));
    const QString usersFolder = shm.filePath(QStringLiteral("users-choice"));
    const QString usersTrash = top + QStringLiteral("/.Trash");
    const QString usersUidTrash = top + QStringLiteral("/.Trash-0");
    const auto clearTops = [&] {
        QFile::remove(usersUidTrash);
        QDir(usersUidTrash).removeRecursively();
        QDir(usersTrash).removeRecursively();
    };
    const auto folderOfTheUser = [](const QString &path, mode_t mode) {
        return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0 && giveTo(path, kOtherUser);
    };
    const struct {
        const char *name;
        std::function<bool()> make;
    } rows[] = {
        {".Trash-0, a link to the user's folder", [&] { return QFile::link(usersFolder, usersUidTrash); }},
        {".Trash-0, the user's folder", [&] { return folderOfTheUser(usersUidTrash, 0777); }},
        {".Trash of the user's, sticky, with 0 a link to the user's folder",
         [&] { return folderOfTheUser(usersTrash, 01777) && QFile::link(usersFolder, usersTrash + QStringLiteral("/0")); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        clearTops();
        makeInstalledTree();
        clearBesideTree();
        QDir(usersFolder).removeRecursively();
        ASSERT_TRUE(folderOfTheUser(usersFolder, 0755));
        ASSERT_TRUE(row.make());
        QFile::remove(accountHome + QStringLiteral("/.local/state/glimmora/UpdaterLog.log"));
        const QString folder = downloadOf(QStringLiteral("1.1"));

        EXPECT_EQ(runAsOwner(folder, tree), 0) << accountLog().toStdString();
        EXPECT_EQ(version(tree), QStringLiteral("1.1"));
        EXPECT_EQ(QDir(usersFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
        for (const QString &made : {usersUidTrash, usersTrash + QStringLiteral("/0")}) {
            if (!QFileInfo(made).isSymLink()) {
                EXPECT_EQ(QDir(made).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList())
                    << made.toStdString();
            }
        }
        EXPECT_EQ(besideTree(), (QStringList{QStringLiteral("Glimmora"), QStringLiteral("Glimmora (1.0)")}));
        EXPECT_EQ(readFile(QFileInfo(tree).absolutePath() + QStringLiteral("/Glimmora (1.0)/GlimmoraTree.manifest")), oldManifest);
        EXPECT_TRUE(accountLog().contains(QLatin1String("it stays beside the tree"))) << accountLog().toStdString();
        QDir(folder).removeRecursively();
    }
    clearTops();
    clearBesideTree();
}

} // namespace
