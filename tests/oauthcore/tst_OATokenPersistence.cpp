/*
 * Checks the two places where a token can be kept, the user defaults and the keychain, by storing
 * through the library's functions and then looking at the stored entries directly. Reading back
 * through the library is checked too, including the cases where half a token or no token is found.
 * The tests change the storage of the process that runs them: the standard defaults, the
 * configuration folder and a keyring.
 */
#include "oauthcore/EMKeychainItem.h"
#include "oauthcore/EMKeychainProxy.h"
#include "oauthcore/OATokenPersistence.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SecretStore.h"
#include "tests/support/KeyringTest.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace secret = platform::secret;

// gtest calls this to show a token in a failure message. It gives only the length of the secret,
// which keeps the secret itself out of test logs.
inline void PrintTo(const OAToken &token, std::ostream *os)
{
    *os << "{" << token.key().toStdString() << ", " << token.secret().size() << " characters}";
}

TEST(OATokenPersistence, UserDefaultsKeepTheTokenUnderTwoKeys)
{
    const OAToken token(QStringLiteral("72157-key"), QStringLiteral("s\u00e9cret&1"));
    ASSERT_EQ(storeInUserDefaultsWithServiceProviderName(token, QStringLiteral("p"), QStringLiteral("x")), 0);

    // Prefix first, then the provider; saved to disk at once.
    platform::UserDefaults onDisk(platform::UserDefaults::standard().path());
    // onDisk is a second object on the same file, so it sees only what was really written. "p" is
    // the provider and "x" the prefix, which gives OAUTH_x_p_KEY.
    EXPECT_EQ(onDisk.objectForKey(QStringLiteral("OAUTH_x_p_KEY")), QVariant(token.key()));
    EXPECT_EQ(onDisk.objectForKey(QStringLiteral("OAUTH_x_p_SECRET")), QVariant(token.secret()));
    EXPECT_EQ(tokenWithUserDefaultsUsingServiceProviderName(QStringLiteral("p"), QStringLiteral("x")), token);

    // Either key alone is no token.
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    for (const char *missing : {"KEY", "SECRET"}) {
        // Stored afresh in each pass, because the pass before removed one of the two keys.
        ASSERT_EQ(storeInUserDefaultsWithServiceProviderName(token, QStringLiteral("q"), QStringLiteral("x")), 0);
        defaults.removeObjectForKey(QStringLiteral("OAUTH_x_q_") + QLatin1String(missing));
        EXPECT_FALSE(tokenWithUserDefaultsUsingServiceProviderName(QStringLiteral("q"), QStringLiteral("x")))
            << missing;
    }
    EXPECT_FALSE(tokenWithUserDefaultsUsingServiceProviderName(QStringLiteral("p"), QStringLiteral("other")));
}

TEST(OATokenPersistence, UserDefaultsReportAFailedSave)
{
    // A file where the defaults' folder should be: the save cannot happen.
    const QString folder = platform::folders::configFolder();
    QDir(folder).removeRecursively();
    // Opening for writing creates an empty file, and no folder of the same name can be made beside
    // it.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NE(storeInUserDefaultsWithServiceProviderName(OAToken(QStringLiteral("k"), QStringLiteral("s")),
                                                         QStringLiteral("p"), QStringLiteral("blocked")),
              0);
    // Left in place, the file would make later saves fail too.
    QFile::remove(folder);
}

TEST(OATokenPersistence, KeychainKeepsTheTokenUnderItsServiceName)
{
    GLIMMORA_REQUIRE_TEST_KEYRING();
    // A unique name keeps items from other runs out of the searches by service below.
    const QString app = testsupport::keyring::uniqueName(QStringLiteral("Glimmora"));
    const QString serviceName = app + QStringLiteral("::OAuth::flickr");
    EXPECT_EQ(keychainServiceName(app, QStringLiteral("flickr")), serviceName);

    // 500 euro signs: 1,500 bytes of UTF-8, all of which come back.
    const OAToken token(QStringLiteral("72157-first"), QString(500, QChar(0x20AC)));
    ASSERT_EQ(storeInDefaultKeychainWithAppName(token, app, QStringLiteral("flickr")), 0);
    secret::Item item;
    ASSERT_EQ(secret::findItem(QLatin1String(EMKeychainSchema::generic),
                               {{QLatin1String(EMKeychainAttribute::service), serviceName}}, &item),
              secret::Status::Ok);
    // The token's key is the item's account and the token's secret the item's password; the search
    // above needs the service alone.
    EXPECT_EQ(item.attributes.value(QLatin1String(EMKeychainAttribute::account)), token.key());
    EXPECT_EQ(item.secret.size(), 1500);
    EXPECT_EQ(tokenWithKeychainUsingAppName(app, QStringLiteral("flickr")), token);

    // Storing again updates the same item.
    const OAToken newer(QStringLiteral("72157-second"), QStringLiteral("s2"));
    // The account changes with the token's key, so an update has to find the item by its service.
    // The unchanged path below shows that the item was reused.
    ASSERT_EQ(storeInKeychain(newer, QString(), app, QStringLiteral("flickr")), 0);
    EXPECT_EQ(tokenWithKeychainUsingAppName(app, QStringLiteral("flickr")), newer);
    secret::Item updated;
    ASSERT_EQ(secret::findItem(QLatin1String(EMKeychainSchema::generic),
                               {{QLatin1String(EMKeychainAttribute::service), serviceName}}, &updated),
              secret::Status::Ok);
    EXPECT_EQ(updated.path, item.path);
    // It is an ordinary generic password of the keyring.
    const auto generic = EMKeychainProxy::sharedProxy().genericKeychainItemForService(serviceName, newer.key());
    // Found under the new account, so the update changed that attribute as well as the password.
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->password(), newer.secret());

    EXPECT_FALSE(tokenWithKeychainUsingAppName(app, QStringLiteral("another provider")));
}
