/*
 * Turns lookups and additions into keyring calls and wraps each success in an item object that the
 * caller owns. Both directions build the attributes of internet passwords with internetAttributes,
 * so an item is searched for under the same text it was stored with. A lookup then passes the
 * secret through passwordOf, and bytes that cannot be decoded count as a failed lookup. Failures
 * of the keyring, a bad port and bad password bytes all travel as one status to a single exit per
 * method, where logging is decided. The proxy holds no items, only the logging switch.
 */
#include "oauthcore/EMKeychainProxy.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/system/SecretStore.h"

namespace secret = platform::secret;

namespace {

void logError(const char *operation, secret::Status status)
{
    platform::log(QStringLiteral("Error (%1) - %2").arg(QLatin1String(operation), secret::statusText(status)));
}

// Takes the 64-bit value as passed by the caller, so an oversized port such as 65557 is refused
// here rather than wrapping to 21.
bool isPort(qint64 port)
{
    return port >= 0 && port <= EMKeychainMaxPort;
}

// Every value is stored as text: port 21 becomes "21", and the protocol "ftp " keeps its trailing
// space. Changing a format here also changes what lookups ask for, so items stored under the old
// text would no longer match.
secret::Attributes internetAttributes(const QString &server, const QString &username, const QString &path, qint64 port,
                                      EMKeychainProtocol protocol)
{
    return {{QLatin1String(EMKeychainAttribute::server), server},
            {QLatin1String(EMKeychainAttribute::account), username},
            {QLatin1String(EMKeychainAttribute::path), path},
            {QLatin1String(EMKeychainAttribute::port), QString::number(port)},
            {QLatin1String(EMKeychainAttribute::protocol), EMProtocolText(protocol)}};
}

// The item's password as text; Failed when the stored bytes are not UTF-8.
secret::Status passwordOf(const secret::Item &item, QString *password)
{
    // Strict decoding refuses malformed bytes instead of substituting characters, which would hand
    // the caller a password that differs from the stored one. On failure the output string is left
    // as it was.
    const std::optional<QString> text = platform::decodeUtf8Strict(item.secret);
    if (!text)
        return secret::Status::Failed;
    *password = *text;
    return secret::Status::Ok;
}

} // namespace

EMKeychainProxy &EMKeychainProxy::sharedProxy()
{
    // The object is never deleted, so it stays usable while other static objects are being
    // destroyed at exit. The language makes this first initialisation happen once even when
    // several threads arrive together.
    static EMKeychainProxy *proxy = new EMKeychainProxy; // lives as long as the process
    return *proxy;
}

std::unique_ptr<EMGenericKeychainItem> EMKeychainProxy::genericKeychainItemForService(const QString &serviceName,
                                                                                      const QString &username)
{
    if (username.isEmpty() || serviceName.isEmpty())
        return nullptr;
    secret::Item item;
    QString password;
    secret::Status status = secret::findItem(QLatin1String(EMKeychainSchema::generic),
                                             {{QLatin1String(EMKeychainAttribute::service), serviceName},
                                              {QLatin1String(EMKeychainAttribute::account), username}},
                                             &item);
    // Decoding runs only after a successful search; its status replaces the search's, so both
    // kinds of failure meet in the check below.
    if (status == secret::Status::Ok)
        status = passwordOf(item, &password);
    if (status != secret::Status::Ok) {
        if (logsErrors())
            logError("genericKeychainItemForService", status);
        return nullptr;
    }
    return EMGenericKeychainItem::genericKeychainItem(item.path, serviceName, username, password);
}

std::unique_ptr<EMInternetKeychainItem> EMKeychainProxy::internetKeychainItemForServer(const QString &server,
                                                                                       const QString &username,
                                                                                       const QString &path, qint64 port,
                                                                                       EMKeychainProtocol protocol)
{
    if (username.isEmpty() || server.isEmpty())
        return nullptr;
    // A null path is searched for as an empty one, matching what addInternetKeychainItemForServer
    // stores, and the returned item carries this value too.
    const QString searchedPath = path.isNull() ? QLatin1String("") : path;
    // Starts as a failure so that a port outside the range skips the search but still passes
    // through the common exit, including its optional log line.
    secret::Status status = secret::Status::InvalidArgument;
    secret::Item item;
    if (isPort(port)) {
        const auto find = [&](EMKeychainProtocol code) {
            return secret::findItem(QLatin1String(EMKeychainSchema::internet),
                                    internetAttributes(server, username, searchedPath, port, code), &item);
        };
        status = find(protocol);
        // Only a clean "not found" leads to the second search; any other failure is reported as it
        // is. The fallback runs one way: asking for "ftp " may find "ftpa", but asking for "ftpa"
        // never tries "ftp ".
        if (status == secret::Status::NotFound && protocol == EMKeychainProtocolFTP) {
            status = find(EMKeychainProtocolFTPAccount);
            // The returned item must name the protocol it is stored under, not the one asked for.
            if (status == secret::Status::Ok)
                protocol = EMKeychainProtocolFTPAccount;
        }
    }
    QString password;
    if (status == secret::Status::Ok)
        status = passwordOf(item, &password);
    if (status != secret::Status::Ok) {
        if (logsErrors())
            logError("internetKeychainItemForServer", status);
        return nullptr;
    }
    return EMInternetKeychainItem::internetKeychainItem(item.path, server, username, password, searchedPath, port,
                                                        protocol);
}

std::unique_ptr<EMGenericKeychainItem> EMKeychainProxy::addGenericKeychainItemForService(const QString &serviceName,
                                                                                         const QString &username,
                                                                                         const QString &password)
{
    // Only a null password is refused here; an empty one is stored. The internet variant below
    // refuses both.
    if (username.isEmpty() || serviceName.isEmpty() || password.isNull())
        return nullptr;
    QString path;
    const secret::Status status = secret::createItem(QLatin1String(EMKeychainSchema::generic),
                                                     {{QLatin1String(EMKeychainAttribute::service), serviceName},
                                                      {QLatin1String(EMKeychainAttribute::account), username}},
                                                     serviceName, password.toUtf8(), &path);
    // Logged whatever logsErrors() says, unlike a failed lookup.
    if (status != secret::Status::Ok) {
        logError("addGenericKeychainItemForService", status);
        return nullptr;
    }
    return EMGenericKeychainItem::genericKeychainItem(path, serviceName, username, password);
}

std::unique_ptr<EMInternetKeychainItem>
EMKeychainProxy::addInternetKeychainItemForServer(const QString &server, const QString &username,
                                                  const QString &password, const QString &path, qint64 port,
                                                  EMKeychainProtocol protocol)
{
    if (username.isEmpty() || server.isEmpty() || password.isEmpty())
        return nullptr;
    const QString storedPath = path.isNull() ? QLatin1String("") : path;
    // As in the lookup, a bad port keeps this status: nothing is created, and the failure is
    // logged below.
    secret::Status status = secret::Status::InvalidArgument;
    QString itemPath;
    if (isPort(port)) {
        secret::Attributes attributes = internetAttributes(server, username, storedPath, port, protocol);
        // Set only on creation. The lookup does not include this attribute in its search, so it
        // plays no part in what is asked for.
        attributes.insert(QLatin1String(EMKeychainAttribute::authenticationType), QStringLiteral("dflt"));
        status = secret::createItem(QLatin1String(EMKeychainSchema::internet), attributes, server, password.toUtf8(),
                                    &itemPath);
    }
    if (status != secret::Status::Ok) {
        logError("addInternetKeychainItemForServer", status);
        return nullptr;
    }
    return EMInternetKeychainItem::internetKeychainItem(itemPath, server, username, password, storedPath, port,
                                                        protocol);
}

bool EMKeychainProxy::lockKeychain()
{
    // Any status other than Ok becomes false; the reason is neither returned nor logged.
    return secret::lockDefaultCollection() == secret::Status::Ok;
}

bool EMKeychainProxy::unlockKeychain()
{
    return secret::unlockDefaultCollection() == secret::Status::Ok;
}
