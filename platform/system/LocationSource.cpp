#include "platform/system/LocationSource.h"

#include "platform/foundation/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGeoPositionInfoSource>
#include <QProcess>
#include <QStandardPaths>

namespace platform::location {
namespace {

const char kGeoClueService[] = "org.freedesktop.GeoClue2";
const char kSettingsProgram[] = "gnome-control-center";

LocationSource::SourceMaker &sourceMaker()
{
    static LocationSource::SourceMaker maker;
    return maker;
}

// Qt's GeoClue plug-in makes a source whether or not the service runs; it is
// one only when the system bus has the service, or can start it.
bool geoClueReachable()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QString::fromLatin1(kGeoClueService);
    if (bus.interface()->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

} // namespace

LocationSource::LocationSource(QGeoPositionInfoSource *source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, [this] { fail(Failure::TimedOut); });
    if (!source)
        return;
    source->setParent(this);
    connect(source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo &info) {
        if (!m_updating || !info.isValid())
            return;
        m_wait.start(m_laterWait);
        const QGeoCoordinate where = info.coordinate();
        Q_EMIT didUpdate(where.latitude(), where.longitude());
    });
    connect(source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        if (error == QGeoPositionInfoSource::NoError)
            return;
        if (error == QGeoPositionInfoSource::AccessError)
            m_accessDenied = true;
        if (!m_updating)
            return;
        fail(error == QGeoPositionInfoSource::AccessError      ? Failure::AccessDenied
             : error == QGeoPositionInfoSource::UpdateTimeoutError ? Failure::TimedOut
                                                                   : Failure::Other);
    });
}

LocationSource::~LocationSource()
{
    stopUpdating();
}

std::unique_ptr<LocationSource> LocationSource::createDefault()
{
    if (const SourceMaker &maker = sourceMaker())
        return std::make_unique<LocationSource>(maker());
    QGeoPositionInfoSource *source = QGeoPositionInfoSource::createDefaultSource(nullptr);
    if (source && source->sourceName() == QLatin1String("geoclue2") && !geoClueReachable()) {
        delete source;
        source = nullptr;
    }
    return std::make_unique<LocationSource>(source);
}

LocationSource::SourceMaker LocationSource::setSourceMakerForTesting(SourceMaker maker)
{
    return std::exchange(sourceMaker(), std::move(maker));
}

void LocationSource::startUpdating()
{
    if (!m_source || m_updating)
        return;
    m_updating = true;
    m_wait.start(m_firstWait);
    m_source->startUpdates();
}

void LocationSource::stopUpdating()
{
    m_wait.stop();
    if (!m_updating)
        return;
    m_updating = false;
    if (m_source)
        m_source->stopUpdates();
}

void LocationSource::fail(Failure failure)
{
    if (!m_updating)
        return;
    stopUpdating();
    Q_EMIT didFail(failure);
}

bool hasLocationSettings()
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(kSettingsProgram)).isEmpty();
}

bool openLocationSettings()
{
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(kSettingsProgram));
    if (program.isEmpty())
        return false;
    const bool started = QProcess::startDetached(program, {QStringLiteral("location")});
    if (!started)
        log(QStringLiteral("cannot open the location settings (%1)").arg(program));
    return started;
}

} // namespace platform::location
