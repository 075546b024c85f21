// finish_installation HOST RELAUNCH PID DOWNLOAD-FOLDER RELAUNCH-FLAG
// finish_installation --install-as-owner UPDATE-FOLDER HOST (through pkexec)
//
// The relaunch helper: started by the updater from a copy outside the program
// tree, it waits (without limit) until the process PID has ended, installs
// the update unpacked in DOWNLOAD-FOLDER over the tree HOST, deletes the
// download folder, and when RELAUNCH-FLAG is "1" starts RELAUNCH's program
// (the new tree, or the old one when the installation failed). HOST, RELAUNCH
// and DOWNLOAD-FOLDER are absolute; the download folder lies inside HOST's
// application-support folder. Exit status 0 only when installed. A tree the
// user may not write is swapped by the tree's own helper run through pkexec
// with the option above; the rest (the wait, the relaunch, the clean-up)
// stays with the user's rights.
#include "update/SUDetachedProcess.h"
#include "update/SUHost.h"
#include "update/SUInstaller.h"
#include "update/SULog.h"
#include "update/SUUpdateLeftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int refuse(const char *reason)
{
    std::fprintf(stderr, "finish_installation: %s\n", reason);
    update::SULog(QStringLiteral("finish_installation: %1").arg(QString::fromUtf8(reason)));
    return 2;
}

// The start time of a process (the 22nd field of its stat line); empty when
// it does not exist.
QByteArray startTime(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll();
    const qsizetype close = line.lastIndexOf(')'); // the name may hold spaces
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// Waits until the process ends: through a process descriptor, which names
// that very process; else by its start time in /proc, so that a number taken
// again by a new process does not keep the wait going.
void waitForExit(pid_t pid)
{
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        pollfd entry{int(fd), POLLIN, 0};
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(int(fd));
        return;
    }
    const QByteArray started = startTime(pid);
    while (!started.isEmpty() && startTime(pid) == started)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

#ifdef GLIMMORA_HELPER_TEST_HOOKS
// The test hooks, only in the helper the tests build (the installed one has
// none), read before anything else at the steps of the install that they
// name:
// GLIMMORA_FINISH_KILL_AT=<step> sends SIGKILL;
// GLIMMORA_FINISH_REDIRECT_AT=<step>:<folder> moves the staging folder beside
// `tree` away and puts a link to <folder> under its name, as a racer would;
// GLIMMORA_FINISH_HOME=<folder> is the home of the user --install-as-owner
// runs as, in place of the one of its password entry.
struct TestHooks {
    QByteArray killAt = qgetenv("GLIMMORA_FINISH_KILL_AT");
    QByteArray redirect = qgetenv("GLIMMORA_FINISH_REDIRECT_AT");
    QByteArray home = qgetenv("GLIMMORA_FINISH_HOME");
};

const TestHooks &testHooks()
{
    static const TestHooks hooks;
    return hooks;
}

void installTestHooks(const QString &tree)
{
    const QByteArray &killAt = testHooks().killAt;
    const QByteArray &redirect = testHooks().redirect;
    if (killAt.isEmpty() && redirect.isEmpty())
        return;
    const qsizetype colon = redirect.indexOf(':');
    const QByteArray redirectAt = colon < 0 ? QByteArray() : redirect.left(colon);
    const QByteArray redirectTo = redirect.mid(colon + 1);
    const QByteArray staging = QFile::encodeName(update::stagingPathFor(tree));
    update::SUInstaller::setStepHookForTesting([=](const char *reached) {
        if (redirectAt == reached) {
            ::rename(staging.constData(), (staging + ".moved").constData());
            if (::symlink(redirectTo.constData(), staging.constData()) != 0)
                std::fprintf(stderr, "finish_installation: the test hook couldn't make its link\n");
        }
        if (killAt == reached)
            ::kill(::getpid(), SIGKILL);
    });
}
#else
void installTestHooks(const QString &) {}
#endif

// The privileged side takes nothing from whoever started it: the whole
// environment goes (pkexec clears it; sudo -E, an env_keep rule or a wrapper
// would not), and the one variable set again is HOME, from the password
// entry of the user it runs as: its log and its Trash lie there.
bool keepNoEnvironment()
{
    QByteArray home;
#ifdef GLIMMORA_HELPER_TEST_HOOKS
    home = testHooks().home;
#endif
    if (home.isEmpty()) {
        const passwd *entry = ::getpwuid(::geteuid());
        if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/')
            return false;
        home = entry->pw_dir;
    }
    return ::clearenv() == 0 && ::setenv("HOME", home.constData(), 1) == 0;
}

// The program tree this program lies in, "<tree>/libexec/finish_installation"
// by its real path; empty when it lies elsewhere.
QString ownTree()
{
    const QFileInfo self(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    const QFileInfo libexec(self.absolutePath());
    if (self.fileName() != QLatin1String(update::kCopiedHelperName) || libexec.fileName() != QLatin1String("libexec"))
        return {};
    return libexec.absolutePath();
}

// Removes this program's file when it is the copy the updater made in the
// application-support folder (it runs on from the open file).
void removeOwnCopy(const QString &appSupport)
{
    const QString copy = appSupport + u'/' + QLatin1String(update::kCopiedHelperName);
    if (QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget() == copy && !QFile::remove(copy))
        update::SULog(QStringLiteral("Couldn't remove %1").arg(copy));
}

} // namespace

// finish_installation --install-as-owner UPDATE-FOLDER TREE, run through
// pkexec by the helper of a user who may not write TREE: the swap alone,
// with the owner's rights; nothing is waited for, relaunched or deleted.
// The caller is trusted for nothing but where the update lies: the tree is
// the one this program lies in (the one the polkit action names), and a TREE
// that differs ends it before anything is touched.
int installAsOwner(const QStringList &args)
{
    if (args.size() != 3)
        return refuse("--install-as-owner takes the update folder and the tree");
    const QString updateFolder = args.at(1);
    const QString hostPath = args.at(2);
    for (const QString &path : {updateFolder, hostPath}) {
        if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
            return refuse("paths must be absolute and plain");
    }
    // Nothing relative lands in a folder the caller chose.
    if (::chdir("/") != 0)
        return refuse("cannot leave the working folder");
    const QString tree = ownTree();
    if (tree.isEmpty())
        return refuse("this program does not lie in a program tree's libexec folder");
    if (hostPath != tree)
        return refuse("the tree to install over is not the one this program lies in");
    const QFileInfo folderInfo(updateFolder);
    if (!folderInfo.isDir() || folderInfo.isSymLink())
        return refuse("the update folder is missing");
    installTestHooks(tree);
    if (const auto error = update::SUInstaller::installAsOwner(updateFolder, tree)) {
        std::fprintf(stderr, "%s (%d) %s\n", error->description.toUtf8().constData(), error->code,
                     error->failureReason.toUtf8().constData());
        return 1;
    }
    return 0;
}

// The two ways the helper is run, told from the arguments as they were
// given: Qt takes options of its own out of them (-qmljsdebugger=... for
// one) before the program reads them, so that a list Qt shortened could
// pass for another. Anything but the two forms is refused before Qt sees it.
enum class Road { Refused, Install, InstallAsOwner };

Road roadOf(int argc, char **argv)
{
    const auto plain = [&](int from) {
        for (int i = from; i < argc; ++i) {
            if (argv[i][0] == '-' || argv[i][0] == '\0')
                return false;
        }
        return true;
    };
    if (argc == 4 && std::strcmp(argv[1], update::kInstallAsOwnerOption) == 0 && plain(2))
        return Road::InstallAsOwner;
    if (argc == 6 && plain(1))
        return Road::Install;
    return Road::Refused;
}

int main(int argc, char **argv)
{
#ifdef GLIMMORA_HELPER_TEST_HOOKS
    testHooks(); // before the environment may go
#endif
    // Before Qt starts: it reads the arguments and the environment too. With
    // root's rights the environment goes on the privileged road and on a
    // refusal alike, and a refusal writes nothing but its reason.
    const Road road = roadOf(argc, argv);
    const bool privileged = road == Road::InstallAsOwner || (road == Road::Refused && ::geteuid() == 0);
    if (privileged && !keepNoEnvironment()) {
        std::fprintf(stderr, "finish_installation: the user this program runs as has no home folder\n");
        return 2;
    }
    if (road == Road::Refused) {
        std::fprintf(stderr, "finish_installation: the arguments are \"%s\" UPDATE-FOLDER TREE, or host, relaunch path, "
                             "process number, download folder and relaunch flag\n",
                     update::kInstallAsOwnerOption);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (road == Road::InstallAsOwner)
        return installAsOwner(args);
    if (args.size() != 5)
        return refuse("five arguments are needed: host, relaunch path, process number, download folder, relaunch flag");
    const QString hostPath = args.at(0);
    const QString relaunchPath = args.at(1);
    const QString downloadFolder = args.at(3);
    for (const QString &path : {hostPath, relaunchPath, downloadFolder}) {
        if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
            return refuse("paths must be absolute and plain");
    }
    bool numberOk = false;
    const qlonglong pid = args.at(2).toLongLong(&numberOk);
    if (!numberOk || pid <= 0 || pid > INT32_MAX)
        return refuse("the process number is not one");
    if (args.at(4) != QLatin1String("0") && args.at(4) != QLatin1String("1"))
        return refuse("the relaunch flag is 0 or 1");
    const bool relaunch = args.at(4) == QLatin1String("1");

    update::SUHost host(hostPath);
    const QString appSupport = QDir::cleanPath(host.appSupportPath());
    if (appSupport.isEmpty() || !downloadFolder.startsWith(appSupport + u'/')
        || downloadFolder.mid(appSupport.size() + 1).contains(u'/'))
        return refuse("the download folder is not one of the application-support folder");
    const QFileInfo folderInfo(downloadFolder);
    if (!folderInfo.isDir() || folderInfo.isSymLink())
        return refuse("the download folder is missing");

    // Held to the end: no sweep of what updates leave runs meanwhile.
    const update::UpdateLock lock(appSupport, true);
    installTestHooks(hostPath);
    waitForExit(pid_t(pid));

    const QString extracted = downloadFolder + QStringLiteral("/extracted");
    const QString updateFolder = QFileInfo(extracted).isDir() ? extracted : downloadFolder;
    // A tree the user may not write goes in with its owner's rights.
    const auto error = host.installNeedsAuthorization()
                         ? update::SUInstaller::installWithAuthorization(updateFolder, host)
                         : update::SUInstaller::installFromUpdateFolder(updateFolder, host);
    if (error) {
        update::SULog(QStringLiteral("Updater Error: %1 (%2)").arg(error->description).arg(error->code));
        if (!error->failureReason.isEmpty())
            update::SULog(QStringLiteral("Updater Error (continued): %1").arg(error->failureReason));
        // The program has quit: what went wrong waits for its next start.
        update::noteInstallFailure(appSupport, error->failureReason.isEmpty()
                                                   ? error->description
                                                   : error->description + u' ' + error->failureReason);
    } else {
        update::SULog(QStringLiteral("Installed the update over %1").arg(hostPath));
    }
    if (relaunch) {
        const QString program = relaunchPath + QStringLiteral("/bin/glimmora");
        if (!update::launchDetached(program, {}))
            update::SULog(QStringLiteral("Couldn't relaunch %1").arg(program));
    }
    if (!update::removeFolderOfOurOwn(downloadFolder))
        update::SULog(QStringLiteral("Couldn't remove the download folder %1").arg(downloadFolder));
    removeOwnCopy(appSupport);
    return error ? 1 : 0;
}
