#include "platform/system/InstanceHandoff.h"

#include "platform/foundation/Log.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace platform {
class InstanceHandoff::Adaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.glimmora.Glimmora")
public:
    explicit Adaptor(InstanceHandoff *owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner)
    {
    }

public Q_SLOTS:
    void OpenURLs(const QStringList &urls)
    {
        for (const QString &url : urls)
            Q_EMIT m_owner->urlReceived(url);
    }

private:
    InstanceHandoff *m_owner;
};

const QString &InstanceHandoff::serviceName()
{
    static const QString name = QStringLiteral("org.glimmora.Glimmora");
    return name;
}

const QString &InstanceHandoff::objectPath()
{
    static const QString path = QStringLiteral("/Glimmora");
    return path;
}

const QString &InstanceHandoff::interfaceName()
{
    static const QString name = QStringLiteral("org.glimmora.Glimmora");
    return name;
}

InstanceHandoff::InstanceHandoff(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

InstanceHandoff::~InstanceHandoff()
{
    if (m_primary) {
        m_bus.unregisterObject(objectPath());
        m_bus.unregisterService(serviceName());
    }
}

bool InstanceHandoff::becomePrimary()
{
    if (m_primary)
        return true;
    if (!m_bus.isConnected()) {
        log(QStringLiteral("no session bus: running without single-instance hand-off"));
        return false;
    }
    if (!m_bus.registerService(serviceName()))
        return false; // another instance has it
    new Adaptor(this);
    if (!m_bus.registerObject(objectPath(), this)) {
        m_bus.unregisterService(serviceName());
        log(QStringLiteral("cannot publish the hand-off object on the session bus"));
        return false;
    }
    m_primary = true;
    return true;
}

bool InstanceHandoff::sendToRunningInstance(const QStringList &urls, int timeoutMs)
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("OpenURLs"));
    call << urls;
    // Keeps serving events while waiting, so a caller on the main thread stays responsive.
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        log(QStringLiteral("the running instance did not take the hand-off: %1").arg(reply.errorMessage()));
        return false;
    }
    return true;
}

} // namespace platform

#include "InstanceHandoff.moc"
