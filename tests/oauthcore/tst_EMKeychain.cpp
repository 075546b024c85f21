/*
 * Runs the keychain proxy, its items and the token storage functions against a real keyring, a
 * locked one and a bus with no keyring. The proxy adds or finds items, and an item's setters write
 * to the keyring, so most checks change an item and then look it up again by its new values.
 * Failures come back as empty results, false or a status number, with the reason in the captured
 * log. Failed adds log regardless of the proxy's log flag, while failed finds need it switched on.
 * As that flag belongs to the shared proxy, a test that sets it has to clear it again.
 */
#include "oauthcore/EMKeychainItem.h"
#include "oauthcore/EMKeychainProxy.h"
#include "oauthcore/OATokenPersistence.h"
#include "platform/system/SecretStore.h"
#include "tests/support/KeyringTest.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>
#include <type_traits>

namespace secret = platform::secret;

static_assert(!std::is_copy_constructible_v<EMKeychainProxy> && !std::is_default_constructible_v<EMKeychainProxy>,
              "one proxy per process");

namespace {

// The change signals an item sent, as "will:key" and "did:key" with the value
// the item reported at that moment.
class ChangeLog {
public:
    // The lambdas hold this object's address and a copy of the callback, and the connections last
    // as long as the item. The log must therefore stay in place and the item must send nothing
    // after the log is gone; declaring the log after the item ensures they are destroyed in that
    // order.
    ChangeLog(EMKeychainItem &item, std::function<QString()> value)
    {
        QObject::connect(&item, &EMKeychainItem::willChangeValueForKey, [this, value](const QString &key) {
            entries << QStringLiteral("will:%1=%2").arg(key, value());
        });
        QObject::connect(&item, &EMKeychainItem::didChangeValueForKey, [this, value](const QString &key) {
            entries << QStringLiteral("did:%1=%2").arg(key, value());
        });
    }
    QStringList entries;
};

EMKeychainProxy &proxy()
{
    return EMKeychainProxy::sharedProxy();
}

// Restores the proxy's log flag when a test ends.
struct LogsErrors {
    // A scope guard clears the flag even when an ASSERT returns early; left on, it would add lines
    // to logs that later tests expect to be empty.
    explicit LogsErrors(bool on) { proxy().setLogsErrors(on); }
    ~LogsErrors() { proxy().setLogsErrors(false); }
};

} // namespace

TEST(EMKeychain, GenericPasswordsAreAddedFoundAndChangedThrough)
{
    GLIMMORA_REQUIRE_TEST_KEYRING();
    EXPECT_EQ(&EMKeychainProxy::sharedProxy(), &proxy());
    testsupport::LogCapture log;
    // Adding a service and user name that already exist is refused, so a name left by another test
    // in the shared keyring would make the add fail.
    const QString service = testsupport::keyring::uniqueName(QStringLiteral("generic"));

    const auto added =
        proxy().addGenericKeychainItemForService(service, QStringLiteral("alice"), QStringLiteral("pw-1"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->serviceName(), service);
    EXPECT_EQ(added->username(), QStringLiteral("alice"));
    EXPECT_EQ(added->password(), QStringLiteral("pw-1"));
    EXPECT_EQ(added->label(), QString());

    const auto item = proxy().genericKeychainItemForService(service, QStringLiteral("alice"));
    ASSERT_TRUE(item);
    // Equal handles show that the find returned the stored entry itself, not another one with the
    // same values.
    EXPECT_EQ(item->coreKeychainItem(), added->coreKeychainItem());
    EXPECT_EQ(item->password(), QStringLiteral("pw-1"));

    // Each setter writes through, then keeps the value between the two signals.
    ChangeLog changes(*item, [&] { return item->password() + QLatin1Char('/') + item->username(); });
    EXPECT_TRUE(item->setPassword(QStringLiteral("pw-2")));
    EXPECT_EQ(changes.entries,
              (QStringList{QStringLiteral("will:password=pw-1/alice"), QStringLiteral("did:password=pw-2/alice")}));
    EXPECT_FALSE(item->setPassword(QString())); // a null password changes nothing
    EXPECT_TRUE(item->setUsername(QStringLiteral("bob")));
    EXPECT_TRUE(item->setLabel(QStringLiteral("Mail")));
    EXPECT_EQ(item->label(), QStringLiteral("Mail"));
    const QString renamed = service + QStringLiteral("-renamed");
    EXPECT_TRUE(item->setServiceName(renamed));
    // Four successful setters send two signals each; the refused null password sent none.
    EXPECT_EQ(changes.entries.size(), 8);

    EXPECT_FALSE(proxy().genericKeychainItemForService(service, QStringLiteral("alice")));
    const auto changed = proxy().genericKeychainItemForService(renamed, QStringLiteral("bob"));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->password(), QStringLiteral("pw-2"));
    secret::Item stored;
    // Reading through the store's own interface shows that the label reached the keyring, not just
    // the item object.
    ASSERT_EQ(secret::readItem(changed->coreKeychainItem(), &stored), secret::Status::Ok);
    EXPECT_EQ(stored.label, QStringLiteral("Mail"));
    EXPECT_EQ(log.lines(), QStringList()); // finds log nothing unless asked to

    // A second item with the same service and user name is refused, and logged.
    EXPECT_FALSE(proxy().addGenericKeychainItemForService(renamed, QStringLiteral("bob"), QStringLiteral("pw-3")));
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("Error (addGenericKeychainItemForService) - ")
                          + secret::statusText(secret::Status::Duplicate)});
    {
        // The flag is on for this one find. Its line comes second, after the refused add, and
        // value(1) gives an empty string instead of asserting if the line is absent.
        LogsErrors on(true);
        EXPECT_FALSE(proxy().genericKeychainItemForService(service, QStringLiteral("nobody")));
    }
    EXPECT_EQ(log.lines().value(1),
              QStringLiteral("Error (genericKeychainItemForService) - ")
                  + secret::statusText(secret::Status::NotFound));
}

TEST(EMKeychain, InternetPasswordsAreFoundByServerPathPortAndProtocol)
{
    GLIMMORA_REQUIRE_TEST_KEYRING();
    testsupport::LogCapture log;
    const QString server = testsupport::keyring::uniqueName(QStringLiteral("ftp.example.org"));
    const EMKeychainProtocol https = EMFourCharCode("htps");

    const auto added = proxy().addInternetKeychainItemForServer(server, QStringLiteral("carol"), QStringLiteral("pw"),
                                                                QStringLiteral("/upload"), 8443, https);
    ASSERT_TRUE(added);
    const auto item =
        proxy().internetKeychainItemForServer(server, QStringLiteral("carol"), QStringLiteral("/upload"), 8443, https);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->coreKeychainItem(), added->coreKeychainItem());
    EXPECT_EQ(item->password(), QStringLiteral("pw"));
    EXPECT_EQ(item->server(), server);
    EXPECT_EQ(item->path(), QStringLiteral("/upload"));
    EXPECT_EQ(item->port(), 8443);
    EXPECT_EQ(item->protocol(), https);
    // Each of the four takes part in the search.
    EXPECT_FALSE(
        proxy().internetKeychainItemForServer(server, QStringLiteral("carol"), QStringLiteral("/"), 8443, https));
    EXPECT_FALSE(
        proxy().internetKeychainItemForServer(server, QStringLiteral("carol"), QStringLiteral("/upload"), 443, https));
    EXPECT_FALSE(proxy().internetKeychainItemForServer(server, QStringLiteral("carol"), QStringLiteral("/upload"), 8443,
                                                       EMFourCharCode("http")));
    EXPECT_FALSE(proxy().internetKeychainItemForServer(server + QLatin1Char('x'), QStringLiteral("carol"),
                                                       QStringLiteral("/upload"), 8443, https));

    // Changes write through: the item is found by its new values.
    EXPECT_TRUE(item->setServer(server + QStringLiteral(".new")));
    EXPECT_TRUE(item->setPath(QStringLiteral("/photos")));
    EXPECT_TRUE(item->setPort(2121));
    EXPECT_TRUE(item->setProtocol(EMKeychainProtocolFTP));
    EXPECT_TRUE(item->setPassword(QStringLiteral("pw-new")));
    // The user name was not changed, so the search combines the old "carol" with the four new
    // values.
    const auto moved = proxy().internetKeychainItemForServer(server + QStringLiteral(".new"), QStringLiteral("carol"),
                                                             QStringLiteral("/photos"), 2121, EMKeychainProtocolFTP);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->password(), QStringLiteral("pw-new"));

    // A port outside 0 to 65535 is refused, never cut to 16 bits.
    ChangeLog changes(*item, [&] { return QString::number(item->port()); });
    // 65536 + 2121 cut to 16 bits would be 2121, the port the item already has. A truncating
    // setter would then report success and a truncating search would find the item, so this value
    // exposes both.
    for (const qint64 port : {qint64(65536 + 2121), qint64(-1)}) {
        EXPECT_FALSE(item->setPort(port)) << port;
        EXPECT_FALSE(proxy().internetKeychainItemForServer(server + QStringLiteral(".new"), QStringLiteral("carol"),
                                                           QStringLiteral("/photos"), port, EMKeychainProtocolFTP))
            << port;
    }
    EXPECT_EQ(item->port(), 2121);
    // The range check comes before the signals, so a refused port is not announced.
    EXPECT_EQ(changes.entries, QStringList());
    EXPECT_EQ(log.lines(), QStringList());
    // 65536 is the first port out of range. Unlike the refused finds above, the add logs its
    // reason with the flag off.
    EXPECT_FALSE(proxy().addInternetKeychainItemForServer(server, QStringLiteral("dave"), QStringLiteral("pw"),
                                                          QString(), 65536, https));
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("Error (addInternetKeychainItemForServer) - ")
                          + secret::statusText(secret::Status::InvalidArgument)});
}

TEST(EMKeychain, FtpFindsAnItemStoredUnderFtpAccountAndAnAbsentPathIsEmpty)
{
    GLIMMORA_REQUIRE_TEST_KEYRING();
    const QString server = testsupport::keyring::uniqueName(QStringLiteral("files.example.org"));
    ASSERT_TRUE(proxy().addInternetKeychainItemForServer(server, QStringLiteral("erin"), QStringLiteral("pw"),
                                                         QString(), 21, EMKeychainProtocolFTPAccount));
    // The item was stored with a null path under the FTP account protocol. Searching with an empty
    // path and plain FTP still finds it, and the item reports the protocol it was stored with, not
    // the one searched for.
    const auto item = proxy().internetKeychainItemForServer(server, QStringLiteral("erin"), QStringLiteral(""), 21,
                                                            EMKeychainProtocolFTP);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->protocol(), EMKeychainProtocolFTPAccount);
    EXPECT_EQ(item->path(), QStringLiteral(""));
    // Qt treats a null and an empty string as equal, so the comparison above cannot tell them
    // apart.
    EXPECT_FALSE(item->path().isNull());
    // The fallback is for "ftp " only.
    EXPECT_FALSE(
        proxy().internetKeychainItemForServer(server, QStringLiteral("erin"), QString(), 21, EMFourCharCode("sftp")));
    EXPECT_EQ(EMProtocolText(EMKeychainProtocolFTP), QStringLiteral("ftp "));
    EXPECT_EQ(EMProtocolText(0), QStringLiteral("0x00000000"));
}

TEST(EMKeychain, MissingArgumentsGiveNoneWithoutTouchingTheKeyring)
{
    // Runs anywhere: none of these reaches the keyring, so none can log.
    testsupport::LogCapture log;
    // With the flag on, a find that got as far as the keyring and failed would leave a line, which
    // makes the empty log at the end meaningful.
    LogsErrors on(true);
    const QString none;
    const QString some = QStringLiteral("x");
    EXPECT_FALSE(proxy().genericKeychainItemForService(some, none));
    EXPECT_FALSE(proxy().genericKeychainItemForService(some, QStringLiteral("")));
    EXPECT_FALSE(proxy().genericKeychainItemForService(none, some));
    EXPECT_FALSE(proxy().internetKeychainItemForServer(some, none, some, 21, EMKeychainProtocolFTP));
    EXPECT_FALSE(proxy().internetKeychainItemForServer(none, some, some, 21, EMKeychainProtocolFTP));
    // Adds log their keyring failures even with the flag off, but a missing user name, service or
    // password returns before that point. An empty string counts as missing too, as the internet
    // password below shows.
    EXPECT_FALSE(proxy().addGenericKeychainItemForService(some, none, some));
    EXPECT_FALSE(proxy().addGenericKeychainItemForService(none, some, some));
    EXPECT_FALSE(proxy().addGenericKeychainItemForService(some, some, none));
    EXPECT_FALSE(proxy().addInternetKeychainItemForServer(some, none, some, some, 21, EMKeychainProtocolFTP));
    EXPECT_FALSE(proxy().addInternetKeychainItemForServer(none, some, some, some, 21, EMKeychainProtocolFTP));
    EXPECT_FALSE(
        proxy().addInternetKeychainItemForServer(some, some, QStringLiteral(""), some, 21, EMKeychainProtocolFTP));
    EXPECT_EQ(log.lines(), QStringList());
}

// The first run only starts the same test again on a private bus and returns its outcome; in that
// second run isChild() is true and the body executes. The argument true asks for a keyring on that
// bus.
TEST(EMKeychain, RefusedChangeLeavesTheValueTheKeyringHolds)
{
    // Locking would disturb the tests that share the keyring: a keyring of its own.
    if (!testsupport::keyring::isChild())
        return testsupport::keyring::expectCurrentTestPassesOnPrivateBus(true);

    testsupport::LogCapture log;
    const auto item = proxy().addGenericKeychainItemForService(QStringLiteral("mail"), QStringLiteral("frank"),
                                                               QStringLiteral("kept"));
    ASSERT_TRUE(item);
    // The token has to be stored before locking, so that the later read fails because of the lock
    // and not because nothing is there.
    ASSERT_EQ(storeInDefaultKeychainWithAppName(OAToken(QStringLiteral("k"), QStringLiteral("s")),
                                                QStringLiteral("Glimmora"), QStringLiteral("flickr")),
              0);
    ASSERT_TRUE(proxy().lockKeychain());

    ChangeLog changes(*item, [&] { return item->password(); });
    // The setters try the keyring before they send any signal or touch the kept value. A refused
    // write therefore leaves no "will" entry without its "did", and the item still matches what is
    // stored.
    EXPECT_FALSE(item->setPassword(QStringLiteral("lost")));
    EXPECT_FALSE(item->setUsername(QStringLiteral("gina")));
    EXPECT_FALSE(item->setLabel(QStringLiteral("Lost")));
    EXPECT_EQ(item->password(), QStringLiteral("kept"));
    EXPECT_EQ(item->username(), QStringLiteral("frank"));
    EXPECT_EQ(item->label(), QString());
    EXPECT_EQ(changes.entries, QStringList());

    // Reads fail while locked, and the unlock prompt cannot be shown here.
    EXPECT_FALSE(tokenWithKeychainUsingAppName(QStringLiteral("Glimmora"), QStringLiteral("flickr")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Error from SecKeychainItemCopyContent: %1").arg(static_cast<int>(secret::Status::Locked))));
    {
        LogsErrors on(true);
        // The item exists, so the logged reason must be the lock, not a failed match.
        EXPECT_FALSE(proxy().genericKeychainItemForService(QStringLiteral("mail"), QStringLiteral("frank")));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Error (genericKeychainItemForService) - ")
                             + secret::statusText(secret::Status::Locked)));
    QElapsedTimer timer;
    timer.start();
    // Unlocking needs a prompt that cannot appear here; the call has to give up within 15 seconds
    // instead of waiting for an answer.
    EXPECT_FALSE(proxy().unlockKeychain());
    EXPECT_LT(timer.elapsed(), 15000);

    // Supplying the password directly avoids the prompt, so the stored values can be compared with
    // those the item kept.
    ASSERT_TRUE(testsupport::keyring::unlockWithPassword());
    const auto found = proxy().genericKeychainItemForService(QStringLiteral("mail"), QStringLiteral("frank"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->password(), item->password());
    EXPECT_TRUE(proxy().unlockKeychain()); // unlocked already
}

// This also runs its body only in the second, private run, but false leaves the bus without a
// keyring.
TEST(EMKeychain, WithoutServiceEveryCallFailsClearly)
{
    // A bus of its own, on which no keyring runs.
    if (!testsupport::keyring::isChild())
        return testsupport::keyring::expectCurrentTestPassesOnPrivateBus(false);

    testsupport::LogCapture log;
    const QString some = QStringLiteral("x");
    QElapsedTimer timer;
    // The timer spans all eight calls, so 15 seconds is the limit for their sum and one long wait
    // for the absent service would exceed it.
    timer.start();
    EXPECT_FALSE(proxy().genericKeychainItemForService(some, some));
    EXPECT_FALSE(proxy().internetKeychainItemForServer(some, some, some, 21, EMKeychainProtocolFTP));
    EXPECT_FALSE(proxy().addGenericKeychainItemForService(some, some, some));
    EXPECT_FALSE(proxy().addInternetKeychainItemForServer(some, some, some, some, 21, EMKeychainProtocolFTP));
    EXPECT_FALSE(proxy().lockKeychain());
    EXPECT_FALSE(proxy().unlockKeychain());
    EXPECT_EQ(storeInDefaultKeychainWithAppName(OAToken(some, some), some, some),
              static_cast<int>(secret::Status::NoService));
    EXPECT_FALSE(tokenWithKeychainUsingAppName(some, some));
    EXPECT_LT(timer.elapsed(), 15000);

    // The missing service once; the adds, which always log, once each.
    const QString reason = secret::statusText(secret::Status::NoService);
    const QStringList lines = log.lines();
    // Eight failed calls leave three lines. The first find meets the missing service and reports
    // it once; the finds add nothing more with the flag off, the two adds log one line each, and
    // locking, unlocking and the token calls stay silent. The assertion also guards the indexing
    // below.
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Secret Service: ")) && lines[0].contains(reason));
    EXPECT_EQ(lines[1], QStringLiteral("Error (addGenericKeychainItemForService) - ") + reason);
    EXPECT_EQ(lines[2], QStringLiteral("Error (addInternetKeychainItemForServer) - ") + reason);
}
