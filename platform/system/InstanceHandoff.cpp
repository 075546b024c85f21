#include "platform/system/InstanceHandoff.h"

#include "platform/foundation/Log.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace platform {
namespace {
constexpr int kTimeoutGraceMs = 1000;
}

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
    // Answered at once: the addresses are acted on after the reply has gone,
    // so however long that takes (files to judge, a window to raise) the
    // later instance is not left waiting and never starts on its own.
    void OpenURLs(const QStringList &urls)
    {
        QMetaObject::invokeMethod(
            m_owner,
            [owner = m_owner, urls] {
                for (const QString &url : urls)
                    if (owner)
                        Q_EMIT owner->urlReceived(url);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<InstanceHandoff> m_owner;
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
    // Waits in a local event loop, so a caller on the main thread stays
    // responsive. Not QDBus::BlockWithGui: this Qt looks at the reply before it
    // starts listening for it, without a lock, so a reply that lands in between
    // (the bus's own "no such name" comes back at once) is never heard and the
    // wait never ends. The watcher takes the call's lock and hears a reply that
    // came before it.
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(call, timeoutMs));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // The bus ends the call at its timeout; this one bounds the wait should it not.
    QTimer::singleShot(timeoutMs + kTimeoutGraceMs, &loop, &QEventLoop::quit);
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!watcher.isFinished()) {
        log(QStringLiteral("the running instance did not answer the hand-off within %1 ms").arg(timeoutMs));
        return false;
    }
    if (watcher.isError()) {
        log(QStringLiteral("the running instance did not take the hand-off: %1").arg(watcher.error().message()));
        return false;
    }
    return true;
}

} // namespace platform

#include "InstanceHandoff.moc"
