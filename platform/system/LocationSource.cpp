#include "platform/system/LocationSource.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGeoPositionInfoSource>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>
#include <utility>

namespace platform::location {
namespace {

const char kGeoClueService[] = "org.freedesktop.GeoClue2";
const char kSettingsProgram[] = "gnome-control-center";

// Qt's GeoClue plug-in makes a source whether or not the service runs; it is
// one only when the system bus has the service, or can start it. Asked with
// plain calls, which any thread may make.
bool geoClueReachable()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    const auto ask = [&bus](const QString &method, const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        return bus.call(call);
    };
    const QString name = QString::fromLatin1(kGeoClueService);
    const QDBusMessage owned = ask(QStringLiteral("NameHasOwner"), {name});
    if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool())
        return true;
    const QDBusMessage activatable = ask(QStringLiteral("ListActivatableNames"), {});
    return activatable.type() == QDBusMessage::ReplyMessage
        && activatable.arguments().value(0).toStringList().contains(name);
}

// The desktop's source: Qt's default, when it is one.
QGeoPositionInfoSource *makeDefaultSource()
{
    QGeoPositionInfoSource *source = QGeoPositionInfoSource::createDefaultSource(nullptr);
    if (source && source->sourceName() == QLatin1String("geoclue2") && !geoClueReachable()) {
        delete source;
        source = nullptr;
    }
    return source;
}

// What prepareDefault() made, for the next createDefault(), and the maker set
// for tests. Held while a source is made, so that createDefault() waits for
// one under way.
struct Prepared {
    std::mutex mutex;
    bool ready = false;
    std::unique_ptr<QGeoPositionInfoSource> source; // null: the desktop has none
    LocationSource::SourceMaker maker;
};

Prepared &prepared()
{
    static Prepared *instance = new Prepared; // workers may still use it at exit
    return *instance;
}

// The maker's source when a test set one, else the desktop's; under the lock.
QGeoPositionInfoSource *makeSourceLocked()
{
    return prepared().maker ? prepared().maker() : makeDefaultSource();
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
    std::lock_guard lock(prepared().mutex);
    if (std::exchange(prepared().ready, false))
        return std::make_unique<LocationSource>(prepared().source.release());
    return std::make_unique<LocationSource>(makeSourceLocked());
}

void LocationSource::prepareDefault()
{
    std::lock_guard lock(prepared().mutex);
    // Made here, plug-in loaded and service asked, and handed to the main
    // thread, where its updates are to arrive.
    std::unique_ptr<QGeoPositionInfoSource> source(makeSourceLocked());
    if (source && QCoreApplication::instance())
        source->moveToThread(QCoreApplication::instance()->thread());
    prepared().source = std::move(source);
    prepared().ready = true;
}

LocationSource::SourceMaker LocationSource::setSourceMakerForTesting(SourceMaker maker)
{
    std::lock_guard lock(prepared().mutex);
    // What was prepared came from the maker before.
    prepared().ready = false;
    prepared().source.reset();
    return std::exchange(prepared().maker, std::move(maker));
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
