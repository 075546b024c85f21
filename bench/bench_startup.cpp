// Start-up: the real program's start, from launch to the restore's own signal
// "glimmoraDidReviveOldSelection" on the session bus, for a small and a large
// signed-in account, next to programs that use Qt Widgets only.
//
// Each round starts four children and takes the wall time from the start of
// each to the line it prints when done, in an order that turns from round to
// round:
//  - bench_startup_plain, the reference the small start is judged against,
//    shows a window of the program's kind made of plain Qt widgets (menus, a
//    toolbar with a search field, a list of the small account's rows) and
//    prints once it is exposed and painted: what Qt itself takes to show what
//    the program shows;
//  - bench_startup_reference (linked to Qt Widgets alone) does the same with
//    an empty window, with its longest main-thread block (its first paint,
//    shown beside the children's); the small start's ratio to it is printed
//    beside, not judged: the empty window builds nothing the program builds;
//  - bench_startup_child, linked as the program is (without this benchmark's
//    fake service), does what the program does: the map windows installed,
//    the registered defaults, the
//    main controller with its window shown, applicationDidFinishLaunching on
//    the loop's first pass (the client, the reply caches' restore, the source
//    list), and prints when it hears the restore's signal. It starts signed in
//    from a defaults file whose reply caches hold the account's sets, groups
//    and contacts in the shape the restore reads: the small account (20 sets,
//    10 groups, 50 contacts) or the large one (5,000 sets, 2,000 groups,
//    5,000 contacts).
// The children talk to a fake photo service run by this process; after the
// rounds the service must not have been asked for those three lists (the
// caches were used), no child may have logged that it left a cache out, and
// every child's source list must show all of the account's rows.
//
// The app's children time the main thread's blocks: the application's
// notify() around each outermost event (by the wall clock and by the thread's
// processor time, which other processes on a busy machine disturb far less).
//
// Targets: the small start at most 2.0 times the plain window of the
// program's kind, from a build tree or a signed program tree alike (its ratio
// to the empty window is printed beside it, not judged); the large start at
// most 2.5 times the small one; no main-thread block over 16 ms by the wall
// clock in the large start
// (the median over the rounds of each round's longest: processor time alone
// would hide the main thread asleep on a lock or waiting on a worker, so it is
// only shown beside). Run it on a session bus of its own:
//   dbus-run-session -- build/release/bench/bench_startup [rounds]
// With BENCH_STARTUP_TELL_BLOCKS set, the children name each event that held
// the main thread over 16 ms (receiver class and event type), and the
// benchmark prints what they wrote.
#include "bench/BenchVerdict.h"
#include "client/GRVReplyCaches.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PeopleMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QString kMe = QStringLiteral("12037949754@N01");
const QString kToken = QStringLiteral("stored-token");
const QString kSecret = QStringLiteral("stored-secret");

// ---- the accounts' defaults files -------------------------------------------------------

struct Account {
    const char *name;
    int sets, groups, contacts;
    QString defaultsFile; // the file as written, copied in place before each start
    QString home;         // the child's XDG folders
};

QString contactsReply(int count)
{
    QString reply = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<contacts page=\"1\" "
                                   "pages=\"1\" perpage=\"%1\" per_page=\"%1\" total=\"%1\">\n")
                        .arg(count);
    for (int i = 0; i < count; ++i)
        reply += QStringLiteral("<contact nsid=\"%1@N0%2\" username=\"contact %1\" iconserver=\"%1\" iconfarm=\"1\" "
                                "ignored=\"0\" realname=\"Person %1\" friend=\"%3\" family=\"%4\" path_alias=\"\" "
                                "location=\"\" />\n")
                     .arg(36140000 + i)
                     .arg(i % 8)
                     .arg(i % 2)
                     .arg(i % 3 == 0 ? 1 : 0);
    return reply + QStringLiteral("</contacts>\n</rsp>\n");
}

QString groupsReply(int count)
{
    QString reply = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<groups>\n");
    for (int i = 0; i < count; ++i)
        reply += QStringLiteral("<group nsid=\"%1@N00\" name=\"Group %1\" admin=\"0\" privacy=\"3\" photos=\"120\" "
                                "iconserver=\"1\" iconfarm=\"1\" />\n")
                     .arg(34427400 + i);
    return reply + QStringLiteral("</groups>\n</rsp>\n");
}

QString setsReply(int count)
{
    QString reply = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photosets>\n");
    for (int i = 0; i < count; ++i)
        reply += QStringLiteral("<photoset id=\"72157%1\" primary=\"%1\" secret=\"abc\" server=\"1\" farm=\"1\" "
                                "photos=\"12\" videos=\"0\">\n<title>Set %1</title>\n<description>About set "
                                "%1</description>\n</photoset>\n")
                     .arg(100000000 + i);
    return reply + QStringLiteral("</photosets>\n</rsp>\n");
}

bool writeDefaults(const Account &account)
{
    // The caches as the client saves them: each list with its time.
    GRVReplyCaches caches;
    const double now = platform::clock::secondsSinceReferenceDate();
    caches.setText(GRVCache::contactsResponse, contactsReply(account.contacts));
    caches.setDict(GRVCache::groupsDict, {{kMe, groupsReply(account.groups)}});
    caches.setDict(GRVCache::retrievedSetsDictionary, {{kMe, setsReply(account.sets)}});
    for (const auto &spec : grvCacheSpecs())
        caches.setStamp(spec.id, now);
    QVariantMap settings = caches.toSettings();
    settings.insert(QStringLiteral("authKey"), kToken);
    settings.insert(QStringLiteral("authSecret"), kSecret);
    settings.insert(QStringLiteral("ournsid"), kMe);
    // Everything expanded; the restore selects no row (a launch selection
    // outside the preferences' choices), so the start asks for no list.
    const QVariantMap status{{QStringLiteral("lastSelectionIndex"), 0},  {QStringLiteral("isMyFlickrExpanded"), true},
                             {QStringLiteral("isSearchesExpanded"), true}, {QStringLiteral("isSetsExpanded"), true},
                             {QStringLiteral("isGroupsExpanded"), true},   {QStringLiteral("isContactsExpanded"), true},
                             {QStringLiteral("isFamilyExpanded"), true},   {QStringLiteral("isFriendsExpanded"), true},
                             {QStringLiteral("isOtherExpanded"), true},    {QStringLiteral("isGalleriesExpanded"), true}};
    QVariantList searches;
    for (int i = 0; i < 5; ++i)
        searches.append(QVariantMap{{QStringLiteral("text"), QStringLiteral("search %1").arg(i)},
                                    {QStringLiteral("date"), QDateTime::currentDateTime()}});
    const QVariantMap defaults{{QStringLiteral("flickrSettings"), settings},
                               {QStringLiteral("tableStatus"), status},
                               {QStringLiteral("launchSelection"), 9},
                               {QStringLiteral("searches"), searches},
                               {QStringLiteral("haveClearedCachesFor1.9.3"), true},
                               {QStringLiteral("hasMigratedSavedSearches"), true},
                               {QStringLiteral("isFirstLaunch"), false}};
    return platform::plist::writeFile(account.defaultsFile, defaults, 0600);
}

// ---- the rounds --------------------------------------------------------------------------

struct Outcome {
    bool ok = false;
    double ms = 0;
    qint64 rows = 0;
    int leftOut = 0;
    double blockWallMs = 0, blockCpuMs = 0;
};

// Starts a child and times it to its "done" line.
Outcome runChild(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    Outcome outcome;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    QByteArray out;
    while (!out.contains('\n') && child.waitForReadyRead(120000))
        out += child.readAllStandardOutput();
    outcome.ms = double(timer.nsecsElapsed()) / 1e6;
    child.waitForFinished(60000);
    out += child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    const QList<QByteArray> fields = out.trimmed().split(' ');
    if (fields.value(0) != "done" || child.exitCode() != 0) {
        std::printf("  a child failed (%s %s, exit %d): %s\n%s\n", qPrintable(program), qPrintable(arguments.join(u' ')),
                    child.exitCode(), out.constData(), errors.right(2000).constData());
        return outcome;
    }
    outcome.ok = true;
    if (fields.size() == 2) // the windows of Qt alone: their longest block
        outcome.blockCpuMs = fields[1].toDouble();
    if (fields.size() >= 5) {
        outcome.rows = fields[1].toLongLong();
        outcome.leftOut = fields[2].toInt();
        outcome.blockWallMs = fields[3].toDouble();
        outcome.blockCpuMs = fields[4].toDouble();
    }
    if (outcome.leftOut > 0)
        std::printf("  the child left a cache out:\n%s\n", errors.right(2000).constData());
    if (qEnvironmentVariableIsSet("BENCH_STARTUP_TELL_BLOCKS"))
        std::printf("%s", errors.constData());
    return outcome;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::max(5, atoi(argv[1])) : 7;
    QCoreApplication core(argc, argv);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::printf("FAILED: no session bus: run the benchmark under dbus-run-session\n");
        return 1;
    }
    const QString emptyWindow = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_reference");
    const QString plainWindow = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_plain");
    // BENCH_STARTUP_TREE names a program tree the release tool signed, its
    // "bin/glimmora" a copy of this benchmark (bench/startup_signed_tree.sh):
    // the program's children start from there, updater and tree check
    // included.
    const QString signedTree = qEnvironmentVariable("BENCH_STARTUP_TREE");
    const QString program = signedTree.isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_child")
        : signedTree + QStringLiteral("/bin/glimmora");
    QTemporaryDir scratch;
    QTemporaryDir library;

    // The service: the account's token, and the lists the start may still ask
    // for (the galleries).
    fakeflickr::Server::Options options;
    options.libraryDir = library.path().toStdString();
    fakeflickr::Server server(options);
    if (!server.start()) {
        std::printf("FAILED: the fake service did not start\n");
        return 1;
    }
    server.addAccessToken(kToken.toStdString(), kSecret.toStdString(), kMe.toStdString());
    fakeflickr::PhotoLibrary::Options libraryOptions;
    libraryOptions.photoCount = 20;
    fakeflickr::installLibraryLists(server, fakeflickr::PhotoLibrary::generate(libraryOptions));
    // The signed-in account's own details, which the start asks for.
    fakeflickr::installPeople(server,
                              std::make_shared<const fakeflickr::PeopleDirectory>(fakeflickr::PeopleDirectory::demo()));

    Account accounts[] = {{"small", 20, 10, 50, {}, {}}, {"large", 5000, 2000, 5000, {}, {}}};
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    base.insert(QStringLiteral("GLIMMORA_SERVICE_URL"), QString::fromStdString(server.baseUrl()));
    base.insert(QStringLiteral("GLIMMORA_API_KEY"), QString::fromStdString(options.consumerKey));
    base.insert(QStringLiteral("GLIMMORA_API_SECRET"), QString::fromStdString(options.consumerSecret));
    QProcessEnvironment environments[2];
    for (int a = 0; a < 2; ++a) {
        Account &account = accounts[a];
        account.home = scratch.path() + QLatin1Char('/') + QLatin1String(account.name);
        account.defaultsFile = account.home + QStringLiteral("/glimmora.plist");
        QProcessEnvironment &environment = environments[a];
        environment = base;
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const QString path = account.home + QLatin1Char('/') + QString::fromLatin1(name).toLower();
            QDir().mkpath(path);
            environment.insert(QString::fromLatin1(name), path);
        }
        environment.insert(QStringLiteral("XDG_PICTURES_DIR"), account.home + QStringLiteral("/pictures"));
        if (!writeDefaults(account)) {
            std::printf("FAILED: cannot write the %s account's defaults\n", account.name);
            return 1;
        }
    }
    // Where each child reads its defaults: its own configuration folder.
    const auto placeDefaults = [&](int a) {
        const QString target = environments[a].value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/glimmora");
        QDir().mkpath(target);
        QFile::remove(target + QStringLiteral("/glimmora.plist"));
        return QFile::copy(accounts[a].defaultsFile, target + QStringLiteral("/glimmora.plist"));
    };

    std::vector<double> smallOverEmpty, largeOverSmall, emptyMs, smallMs, largeMs;
    std::vector<double> plainMs, plainOverEmpty, smallOverPlain;
    std::vector<double> largeBlockCpu, largeBlockWall, smallBlockCpu, emptyBlockCpu;
    bool allRan = true, noneLeftOut = true, allRowsShown = true;
    std::printf("start-up: %d rounds, each the empty window, the small and the large account and the plain window in "
                "turn\n",
                rounds);
    for (int round = 0; round < rounds && allRan; ++round) {
        Outcome outcomes[4];
        for (int k = 0; k < 4; ++k) {
            const int which = (round + k) % 4; // 0 the empty window, 1 small, 2 large, 3 the plain window
            if (which == 0) {
                outcomes[0] = runChild(emptyWindow, {}, base);
            } else if (which == 3) {
                outcomes[3] = runChild(plainWindow, {}, base);
            } else {
                if (!placeDefaults(which - 1)) {
                    std::printf("FAILED: cannot place the defaults file\n");
                    return 1;
                }
                outcomes[which] = runChild(program, {},
                                           environments[which - 1]);
            }
        }
        for (const Outcome &o : outcomes)
            allRan = allRan && o.ok;
        if (!allRan)
            break;
        for (int a = 0; a < 2; ++a) {
            const Outcome &o = outcomes[a + 1];
            noneLeftOut = noneLeftOut && o.leftOut == 0;
            const Account &account = accounts[a];
            if (o.rows < account.sets + account.groups + account.contacts) {
                std::printf("  the %s account's source list shows %lld rows\n", account.name,
                            static_cast<long long>(o.rows));
                allRowsShown = false;
            }
        }
        emptyMs.push_back(outcomes[0].ms);
        plainMs.push_back(outcomes[3].ms);
        plainOverEmpty.push_back(outcomes[3].ms / outcomes[0].ms);
        smallOverPlain.push_back(outcomes[1].ms / outcomes[3].ms);
        smallMs.push_back(outcomes[1].ms);
        largeMs.push_back(outcomes[2].ms);
        smallOverEmpty.push_back(outcomes[1].ms / outcomes[0].ms);
        largeOverSmall.push_back(outcomes[2].ms / outcomes[1].ms);
        emptyBlockCpu.push_back(outcomes[0].blockCpuMs);
        smallBlockCpu.push_back(outcomes[1].blockCpuMs);
        largeBlockCpu.push_back(outcomes[2].blockCpuMs);
        largeBlockWall.push_back(outcomes[2].blockWallMs);
    }
    size_t listCalls = 0;
    for (const char *method : {"flickr.contacts.getList", "flickr.groups.pools.getGroups",
                               "flickr.photosets.getList"})
        listCalls += server.requestsFor(method).size();
    server.stop();

    bench::Verdict verdict;
    verdict.didWork("every child reached its signal", allRan && !largeMs.empty());
    verdict.didWork("the caches were restored whole (no \"left out\" line)", noneLeftOut);
    verdict.didWork("the sets, groups and contacts came from the caches (no list asked of the service)",
                    listCalls == 0);
    verdict.didWork("every source list showed all of its account's rows", allRowsShown);
    verdict.show("empty Qt window shown, ms", emptyMs);
    verdict.show("plain Qt window of the program's kind, ms", plainMs);
    verdict.show("small account (20 sets, 10 groups, 50 contacts), ms", smallMs);
    verdict.show("large account (5,000 sets, 2,000 groups, 5,000 contacts), ms", largeMs);
    verdict.atMost(signedTree.isEmpty() ? "small start / plain Qt window of the program's kind"
                                        : "small start from a signed tree / plain Qt window of the program's kind",
                   smallOverPlain, 2.0);
    verdict.atMost("large start / small start", largeOverSmall, 2.5);
    verdict.show("small start / empty Qt window (not judged)", smallOverEmpty);
    verdict.show("plain Qt window / empty Qt window", plainOverEmpty);
    verdict.show("empty Qt window: longest main-thread block (its first paint), cpu ms", emptyBlockCpu);
    verdict.show("small: longest main-thread block, cpu ms", smallBlockCpu);
    verdict.show("large: longest main-thread block, cpu ms", largeBlockCpu);
    verdict.atMost("large: longest main-thread block, wall ms", largeBlockWall, 16.0);
    return verdict.finish();
}
