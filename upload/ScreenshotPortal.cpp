/*
 * Asks the desktop portal over D-Bus for an interactive screenshot and hands the picture to a
 * callback. take() listens for the request's Response signal before it sends the call; the signal
 * or an error reply then leads to finish(), which stops listening and calls back, with a null
 * image when there is no picture. A set m_done marks a request under way, and m_requestPath is the
 * object path listened at.
 */
#include "upload/ScreenshotPortal.h"

#include "platform/foundation/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>
#include <QUrl>
#include <QUuid>

namespace upload {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

// Compares the unique name the bus assigned as well as the connection's name, so a connection
// opened anew under an old name gets its own object.
ScreenshotPortal &ScreenshotPortal::forBus(const QDBusConnection &bus)
{
    // Never deleted, see the header; the list itself stays reachable at exit.
    static QList<ScreenshotPortal *> &portals = *new QList<ScreenshotPortal *>;
    for (ScreenshotPortal *portal : std::as_const(portals))
        if (portal->m_bus.isConnected() && portal->m_bus.name() == bus.name()
            && portal->m_bus.baseService() == bus.baseService())
            return *portal;
    portals.append(new ScreenshotPortal(bus));
    return *portals.last();
}

ScreenshotPortal::ScreenshotPortal(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

bool ScreenshotPortal::isAvailable() const
{
    QDBusConnection bus = m_bus;
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kService))
        return true;
    // A portal that is not running still counts when the bus can start it on demand.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

bool ScreenshotPortal::take(Done done)
{
    // One request at a time; when this returns false, `done` is not called.
    if (m_done || !done)
        return false;
    m_done = std::move(done);
    QDBusConnection bus = m_bus;
    // The request's object path is known before the call, so its answer
    // cannot come before we listen.
    const QString token = QStringLiteral("glimmora%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    // The portal builds the path from the caller's unique name without its colon and with dots as
    // underscores: ":1.42" gives ".../request/1_42/" and the token.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listenAt(kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("interactive"), true}, {QStringLiteral("handle_token"), token}};
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            platform::log(QStringLiteral("Screenshot: the portal refused: %1").arg(reply.error().message()));
            finish({});
            return;
        }
        // The reply only names the request; the picture comes with the signal. If that came first,
        // finish() has cleared m_done and there is nothing left to listen for.
        if (m_done && reply.value().path() != m_requestPath) // an older portal names its own
            listenAt(reply.value().path());
    });
    return true;
}

void ScreenshotPortal::listenAt(const QString &requestPath)
{
    QDBusConnection bus = m_bus;
    if (!m_requestPath.isEmpty())
        bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                       SLOT(response(uint, QVariantMap)));
    m_requestPath = requestPath;
    bus.connect(kService, requestPath, kRequest, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
}

void ScreenshotPortal::response(uint code, const QVariantMap &results)
{
    QImage picture;
    // Any other code, or an address that is not a local file, leaves the picture null.
    if (code == 0) {
        const QUrl uri(results.value(QStringLiteral("uri")).toString());
        if (uri.isLocalFile())
            picture = QImage(uri.toLocalFile());
    }
    finish(picture);
}

void ScreenshotPortal::finish(const QImage &picture)
{
    if (!m_requestPath.isEmpty()) {
        m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                                                 SLOT(response(uint, QVariantMap)));
        m_requestPath.clear();
    }
    // Emptied before the call, so the callback can start the next take() at once, and a second
    // finish() calls nobody.
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(picture);
}

} // namespace upload
