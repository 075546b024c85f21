#pragma once
// Password items of the keyring as objects: a generic password (service, user
// name) or an internet password (server, user name, path, port, protocol).
// Setters write straight through to the keyring and keep the new value only
// when the keyring accepted it, so an item always reports what the keyring
// holds. Around each kept change the item sends willChangeValueForKey and
// didChangeValueForKey with the value's name ("password", "username", "label",
// "serviceName", "server", "path", "port", "protocol").
//
// Items are found and added through EMKeychainProxy.
#include <QObject>
#include <QString>
#include <memory>

// The attribute names the items are stored with: the keychain's four-character
// tags. The label is the keyring item's own label.
namespace EMKeychainAttribute {
inline constexpr char account[] = "acct";
inline constexpr char service[] = "svce";
inline constexpr char server[] = "srvr";
inline constexpr char path[] = "path";
inline constexpr char port[] = "port";
inline constexpr char protocol[] = "ptcl";
inline constexpr char authenticationType[] = "atyp";
} // namespace EMKeychainAttribute

// The schema names of the two kinds of item.
namespace EMKeychainSchema {
inline constexpr char generic[] = "org.glimmora.GenericPassword";
inline constexpr char internet[] = "org.glimmora.InternetPassword";
} // namespace EMKeychainSchema

// A protocol is a four-character code such as "ftp " or "ftpa".
using EMKeychainProtocol = quint32;
constexpr EMKeychainProtocol EMFourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
        | quint32(quint8(code[3]));
}
inline constexpr EMKeychainProtocol EMKeychainProtocolFTP = EMFourCharCode("ftp ");
inline constexpr EMKeychainProtocol EMKeychainProtocolFTPAccount = EMFourCharCode("ftpa");
// The attribute text of a protocol: its four characters when they are printable
// ASCII, "0x" and eight hexadecimal digits otherwise.
QString EMProtocolText(EMKeychainProtocol protocol);

// Ports are 0 to 65535; anything else is refused, never cut down.
inline constexpr qint64 EMKeychainMaxPort = 65535;

class EMKeychainItem : public QObject {
    Q_OBJECT
public:
    // coreKeychainItem: the keyring item's handle (its object path). The label
    // starts empty.
    EMKeychainItem(const QString &coreKeychainItem, const QString &username, const QString &password);

    QString coreKeychainItem() const { return m_coreKeychainItem; }
    QString password() const { return m_password; }
    QString username() const { return m_username; }
    QString label() const { return m_label; }

    // Each writes to the keyring first; true when the keyring accepted the
    // change, which the item then keeps. A null password changes nothing.
    bool setPassword(const QString &password);
    bool setUsername(const QString &username);
    bool setLabel(const QString &label);

Q_SIGNALS:
    void willChangeValueForKey(const QString &key);
    void didChangeValueForKey(const QString &key);

protected:
    // Writes one attribute of the item (the others stay); true when accepted.
    bool modifyAttributeWithTag(const char *tag, const QString &value);
    // Keeps a value that the keyring accepted, between the two change signals.
    template <typename T> void keepValue(const char *key, T &field, const T &value)
    {
        const QString name = QLatin1String(key);
        Q_EMIT willChangeValueForKey(name);
        field = value;
        Q_EMIT didChangeValueForKey(name);
    }

private:
    QString m_coreKeychainItem;
    QString m_password;
    QString m_username;
    QString m_label;
};

class EMGenericKeychainItem : public EMKeychainItem {
    Q_OBJECT
public:
    EMGenericKeychainItem(const QString &coreKeychainItem, const QString &serviceName, const QString &username,
                          const QString &password);
    static std::unique_ptr<EMGenericKeychainItem> genericKeychainItem(const QString &coreKeychainItem,
                                                                      const QString &serviceName,
                                                                      const QString &username, const QString &password);

    QString serviceName() const { return m_serviceName; }
    bool setServiceName(const QString &serviceName);

private:
    QString m_serviceName;
};

class EMInternetKeychainItem : public EMKeychainItem {
    Q_OBJECT
public:
    EMInternetKeychainItem(const QString &coreKeychainItem, const QString &server, const QString &username,
                           const QString &password, const QString &path, qint64 port, EMKeychainProtocol protocol);
    static std::unique_ptr<EMInternetKeychainItem> internetKeychainItem(const QString &coreKeychainItem,
                                                                        const QString &server, const QString &username,
                                                                        const QString &password, const QString &path,
                                                                        qint64 port, EMKeychainProtocol protocol);

    QString server() const { return m_server; }
    QString path() const { return m_path; }
    qint64 port() const { return m_port; }
    EMKeychainProtocol protocol() const { return m_protocol; }

    bool setServer(const QString &server);
    bool setPath(const QString &path);
    bool setPort(qint64 port); // false for a port outside 0 to 65535
    bool setProtocol(EMKeychainProtocol protocol);

private:
    QString m_server;
    QString m_path;
    qint64 m_port;
    EMKeychainProtocol m_protocol;
};
