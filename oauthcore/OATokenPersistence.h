#pragma once
// Keeping an OAToken in the user defaults or in the keyring. The application
// keeps its own access token in its settings; these are offered for other users
// of the kit.
#include "oauthcore/OAToken.h"

#include <QString>
#include <optional>

// The user defaults: the key under "OAUTH_<prefix>_<provider>_KEY" and the
// secret under "OAUTH_<prefix>_<provider>_SECRET" of the standard defaults,
// which are written to disk at once. 0 when they were written, non-zero when
// the defaults could not be saved (the values stay in memory).
int storeInUserDefaultsWithServiceProviderName(const OAToken &token, const QString &providerName,
                                               const QString &prefix);
// None when either key is missing.
std::optional<OAToken> tokenWithUserDefaultsUsingServiceProviderName(const QString &providerName,
                                                                     const QString &prefix);

// The keyring: one generic password item under the service name
// "<app>::OAuth::<provider>", the token's key as its account and the token's
// secret as its password.
QString keychainServiceName(const QString &appName, const QString &providerName);

// Stores the token in the collection at `keychain` (its object path), or in the
// default collection when that is empty. An item stored earlier under the same
// service name is updated in place. Returns the keyring status: 0 on success.
int storeInKeychain(const OAToken &token, const QString &keychain, const QString &appName, const QString &providerName);
int storeInDefaultKeychainWithAppName(const OAToken &token, const QString &appName, const QString &providerName);

// The token stored under the service name, whatever its account; none when
// there is none or it cannot be read (a locked item is logged as
// "Error from SecKeychainItemCopyContent: <status>").
std::optional<OAToken> tokenWithKeychainUsingAppName(const QString &appName, const QString &providerName);
