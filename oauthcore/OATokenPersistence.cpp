/*
 * Saves a token's key and secret in the user defaults or the keyring and reads them back as an
 * optional OAToken. For each store, saving and loading build their lookup names through the same
 * helpers, so a token is found again only with the names it was stored under. The save functions
 * return an int, 0 for success, and the load functions return none when a part is unusable.
 */
#include "oauthcore/OATokenPersistence.h"

#include "oauthcore/EMKeychainItem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SecretStore.h"

namespace secret = platform::secret;

namespace {

// The prefix comes first in the text although it is the second argument: provider "Photos", prefix
// "App" and field "KEY" give "OAUTH_App_Photos_KEY".
QString defaultsKey(const QString &providerName, const QString &prefix, const char *field)
{
    return QStringLiteral("OAUTH_%1_%2_%3").arg(prefix, providerName, QLatin1String(field));
}

// Searching by service name alone finds the item even after the token's key, which is kept as the
// account, has changed.
secret::Attributes serviceAttributes(const QString &serviceName)
{
    return {{QLatin1String(EMKeychainAttribute::service), serviceName}};
}

} // namespace

int storeInUserDefaultsWithServiceProviderName(const OAToken &token, const QString &providerName, const QString &prefix)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setObject(token.key(), defaultsKey(providerName, prefix, "KEY"));
    defaults.setObject(token.secret(), defaultsKey(providerName, prefix, "SECRET"));
    return defaults.synchronize() ? 0 : 1;
}

std::optional<OAToken> tokenWithUserDefaultsUsingServiceProviderName(const QString &providerName, const QString &prefix)
{
    const platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QVariant key = defaults.objectForKey(defaultsKey(providerName, prefix, "KEY"));
    const QVariant secret = defaults.objectForKey(defaultsKey(providerName, prefix, "SECRET"));
    // Both parts must be present as strings, so a key without its secret is never returned as a
    // token.
    if (key.typeId() != QMetaType::QString || secret.typeId() != QMetaType::QString)
        return std::nullopt;
    return OAToken(key.toString(), secret.toString());
}

QString keychainServiceName(const QString &appName, const QString &providerName)
{
    return QStringLiteral("%1::OAuth::%2").arg(appName, providerName);
}

int storeInKeychain(const OAToken &token, const QString &keychain, const QString &appName, const QString &providerName)
{
    const QString schema = QLatin1String(EMKeychainSchema::generic);
    const QString serviceName = keychainServiceName(appName, providerName);
    const QByteArray password = token.secret().toUtf8();

    secret::Item stored;
    secret::Status status = secret::findItem(schema, serviceAttributes(serviceName), &stored);
    // Statuses other than NotFound and Ok pass both branches and are returned with nothing
    // written. The keychain argument matters only when an item is created; an existing one is
    // updated through its own path.
    if (status == secret::Status::NotFound) {
        secret::Attributes attributes = serviceAttributes(serviceName);
        attributes.insert(QLatin1String(EMKeychainAttribute::account), token.key());
        status = secret::createItem(schema, attributes, serviceName, password, nullptr, keychain);
    } else if (status == secret::Status::Ok) {
        // Changing the attributes that were found, not a fresh set, keeps the others findItem
        // returned. The secret is written only after the attributes were accepted.
        stored.attributes.insert(QLatin1String(EMKeychainAttribute::account), token.key());
        status = secret::setAttributes(stored.path, schema, stored.attributes);
        if (status == secret::Status::Ok)
            status = secret::setSecret(stored.path, password);
    }
    return static_cast<int>(status);
}

int storeInDefaultKeychainWithAppName(const OAToken &token, const QString &appName, const QString &providerName)
{
    return storeInKeychain(token, QString(), appName, providerName);
}

std::optional<OAToken> tokenWithKeychainUsingAppName(const QString &appName, const QString &providerName)
{
    secret::Item item;
    const secret::Status status = secret::findItem(
        QLatin1String(EMKeychainSchema::generic), serviceAttributes(keychainServiceName(appName, providerName)), &item);
    // A missing item is the ordinary case of no stored token and returns without a log entry.
    if (status == secret::Status::Locked)
        platform::log(QStringLiteral("Error from SecKeychainItemCopyContent: %1").arg(static_cast<int>(status)));
    if (status != secret::Status::Ok)
        return std::nullopt;
    const std::optional<QString> password = platform::decodeUtf8Strict(item.secret);
    if (!password)
        return std::nullopt;
    return OAToken(item.attributes.value(QLatin1String(EMKeychainAttribute::account)), *password);
}
