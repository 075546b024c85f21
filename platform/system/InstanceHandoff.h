#pragma once
// One running instance of the program. The first instance owns a name on the
// session bus; a later one (started by the desktop with a "grvflickrauth://"
// callback address, or with files to open) hands its arguments to the running
// one over D-Bus and exits.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {

class InstanceHandoff : public QObject {
    Q_OBJECT
public:
    static const QString &serviceName(); // "org.glimmora.Glimmora"
    // The object and interface the running instance serves, and on which the
    // program and the export command send their signals.
    static const QString &objectPath();    // "/Glimmora"
    static const QString &interfaceName(); // "org.glimmora.Glimmora"

    explicit InstanceHandoff(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~InstanceHandoff() override;

    // Takes the name and starts listening. False when another instance owns it
    // (or there is no bus); then hand the arguments over with sendToRunningInstance.
    bool becomePrimary();
    bool isPrimary() const { return m_primary; }
    bool hasBus() const { return m_bus.isConnected(); }

    // Hands addresses to the running instance; false when none answered.
    bool sendToRunningInstance(const QStringList &urls, int timeoutMs = 5000);

Q_SIGNALS:
    // An address handed over by another instance, on the main thread, once
    // the hand-off has been answered.
    void urlReceived(const QString &url);

private:
    class Adaptor;
    QDBusConnection m_bus;
    bool m_primary = false;
};

} // namespace platform
