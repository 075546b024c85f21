#pragma once
// The one door to the user's keyring for password items: finds and adds
// generic and internet passwords, and locks and unlocks the default collection.
// Runs on the caller's thread; no call waits on a prompt except unlockKeychain,
// which lets the keyring ask the user for its password.
//
// Missing or empty required arguments give none without touching the keyring
// and without a log line. Keyring failures give none and are logged as
// "Error (<operation>) - <reason>": by the add operations always, by the find
// operations only when logsErrors() is set.
#include "oauthcore/EMKeychainItem.h"

#include <QString>
#include <atomic>
#include <memory>

class EMKeychainProxy {
public:
    // The one proxy of the process; it cannot be copied or made again.
    static EMKeychainProxy &sharedProxy();
    EMKeychainProxy(const EMKeychainProxy &) = delete;
    EMKeychainProxy &operator=(const EMKeychainProxy &) = delete;

    bool logsErrors() const { return m_logErrors.load(); }
    void setLogsErrors(bool logErrors) { m_logErrors.store(logErrors); }

    // The generic password of the service and user name.
    std::unique_ptr<EMGenericKeychainItem> genericKeychainItemForService(const QString &serviceName,
                                                                         const QString &username);
    // The internet password of the server, user name, path (empty when none),
    // port and protocol. Under "ftp " an item stored under "ftpa" is found too,
    // and then carries "ftpa". A port outside 0 to 65535 finds nothing.
    std::unique_ptr<EMInternetKeychainItem> internetKeychainItemForServer(const QString &server,
                                                                          const QString &username, const QString &path,
                                                                          qint64 port, EMKeychainProtocol protocol);

    // A new item in the default collection; none when one with the same
    // identifying values exists already.
    std::unique_ptr<EMGenericKeychainItem>
    addGenericKeychainItemForService(const QString &serviceName, const QString &username, const QString &password);
    std::unique_ptr<EMInternetKeychainItem>
    addInternetKeychainItemForServer(const QString &server, const QString &username, const QString &password,
                                     const QString &path, qint64 port, EMKeychainProtocol protocol);

    // The default collection; true when it is locked or unlocked afterwards.
    bool lockKeychain();
    bool unlockKeychain();

private:
    EMKeychainProxy() = default;

    std::atomic<bool> m_logErrors{false};
};
