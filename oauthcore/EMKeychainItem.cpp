/*
 * Changes a stored password item along three routes: the password goes through setSecret, the
 * label through the keyring's setLabel, and the remaining values through modifyAttributeWithTag as
 * text attributes. All three address the item by the handle it was constructed with, which no
 * setter changes. Ports and protocols become text for the keyring, while the object's fields keep
 * the numbers. A refused write returns before keepValue, so neither the field nor the change
 * signals are touched. The constructors and factories only record what they are given and do not
 * contact the keyring.
 */
#include "oauthcore/EMKeychainItem.h"

#include "platform/system/SecretStore.h"

namespace secret = platform::secret;

QString EMProtocolText(EMKeychainProtocol protocol)
{
    QString text;
    // Takes the highest byte first, so the text reads in the order of the code: 0x66747061 gives
    // 'f', 't', 'p', 'a'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((protocol >> shift) & 0xff);
        // One unprintable byte discards the characters gathered so far and the whole number is
        // written instead: 21 becomes "0x00000015". Where char is signed, bytes from 0x80 up are
        // negative and fail the first test; where it is unsigned, they fail the second.
        if (c < 0x20 || c > 0x7e)
            return QStringLiteral("0x%1").arg(protocol, 8, 16, QLatin1Char('0'));
        text += QLatin1Char(c);
    }
    return text;
}

EMKeychainItem::EMKeychainItem(const QString &coreKeychainItem, const QString &username, const QString &password)
    : m_coreKeychainItem(coreKeychainItem)
    , m_password(password)
    , m_username(username)
{
}

bool EMKeychainItem::setPassword(const QString &password)
{
    // Null and empty differ here: an empty, non-null password passes and is written as zero bytes.
    if (password.isNull())
        return false;
    if (secret::setSecret(m_coreKeychainItem, password.toUtf8()) != secret::Status::Ok)
        return false;
    keepValue("password", m_password, password);
    return true;
}

bool EMKeychainItem::setUsername(const QString &username)
{
    if (!modifyAttributeWithTag(EMKeychainAttribute::account, username))
        return false;
    keepValue("username", m_username, username);
    return true;
}

bool EMKeychainItem::setLabel(const QString &label)
{
    if (secret::setLabel(m_coreKeychainItem, label) != secret::Status::Ok)
        return false;
    keepValue("label", m_label, label);
    return true;
}

bool EMKeychainItem::modifyAttributeWithTag(const char *tag, const QString &value)
{
    // The item is read afresh because setAttributes is handed the full attribute map. Sending only
    // the changed tag would leave out attributes this object has no field for, such as the
    // authentication type.
    secret::Item item;
    if (secret::readItem(m_coreKeychainItem, &item) != secret::Status::Ok)
        return false;
    // Inserting under an existing tag replaces its value; a tag the item lacked is added.
    item.attributes.insert(QLatin1String(tag), value);
    return secret::setAttributes(m_coreKeychainItem, item.schema, item.attributes) == secret::Status::Ok;
}

EMGenericKeychainItem::EMGenericKeychainItem(const QString &coreKeychainItem, const QString &serviceName,
                                             const QString &username, const QString &password)
    : EMKeychainItem(coreKeychainItem, username, password)
    , m_serviceName(serviceName)
{
}

std::unique_ptr<EMGenericKeychainItem> EMGenericKeychainItem::genericKeychainItem(const QString &coreKeychainItem,
                                                                                  const QString &serviceName,
                                                                                  const QString &username,
                                                                                  const QString &password)
{
    return std::make_unique<EMGenericKeychainItem>(coreKeychainItem, serviceName, username, password);
}

bool EMGenericKeychainItem::setServiceName(const QString &serviceName)
{
    if (!modifyAttributeWithTag(EMKeychainAttribute::service, serviceName))
        return false;
    keepValue("serviceName", m_serviceName, serviceName);
    return true;
}

EMInternetKeychainItem::EMInternetKeychainItem(const QString &coreKeychainItem, const QString &server,
                                               const QString &username, const QString &password, const QString &path,
                                               qint64 port, EMKeychainProtocol protocol)
    : EMKeychainItem(coreKeychainItem, username, password)
    , m_server(server)
    , m_path(path)
    , m_port(port)
    , m_protocol(protocol)
{
}

std::unique_ptr<EMInternetKeychainItem>
EMInternetKeychainItem::internetKeychainItem(const QString &coreKeychainItem, const QString &server,
                                             const QString &username, const QString &password, const QString &path,
                                             qint64 port, EMKeychainProtocol protocol)
{
    return std::make_unique<EMInternetKeychainItem>(coreKeychainItem, server, username, password, path, port, protocol);
}

bool EMInternetKeychainItem::setServer(const QString &server)
{
    if (!modifyAttributeWithTag(EMKeychainAttribute::server, server))
        return false;
    keepValue("server", m_server, server);
    return true;
}

bool EMInternetKeychainItem::setPath(const QString &path)
{
    if (!modifyAttributeWithTag(EMKeychainAttribute::path, path))
        return false;
    keepValue("path", m_path, path);
    return true;
}

bool EMInternetKeychainItem::setPort(qint64 port)
{
    // The check runs on the full 64-bit value before anything is written: 65535 passes, while
    // 65536 and -1 return false with the stored port unchanged.
    if (port < 0 || port > EMKeychainMaxPort)
        return false;
    if (!modifyAttributeWithTag(EMKeychainAttribute::port, QString::number(port)))
        return false;
    keepValue("port", m_port, port);
    return true;
}

bool EMInternetKeychainItem::setProtocol(EMKeychainProtocol protocol)
{
    // The attribute must have the same text form that EMKeychainProxy uses when it searches, so
    // both go through EMProtocolText.
    if (!modifyAttributeWithTag(EMKeychainAttribute::protocol, EMProtocolText(protocol)))
        return false;
    keepValue("protocol", m_protocol, protocol);
    return true;
}
