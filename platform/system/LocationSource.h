#pragma once
// Where this computer is, from the desktop's location service (Qt Positioning's
// default source: the GeoClue service over D-Bus on a Linux desktop).
//
// A source exists when the desktop offers one: Qt always has its GeoClue
// plug-in, so that one counts only while the GeoClue service is on the system
// bus. It is switched on until it answers a request with an access error (the
// user switched location off, or refused it to this program).
//
// Updates are asked for repeatedly until stopped. A wait that brings no update
// for `waitTimeout` from the start, or for `waitAfterUpdate` since the last
// update (a source that does not move may not tell its position again), ends
// in a failure, as does the source's own time-out: a source that stays silent
// never keeps its caller waiting for good.
//
// Main thread only, but for prepareDefault().
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include <QGeoPositionInfoSource>

namespace platform::location {

class LocationSource : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        AccessDenied, // location is switched off, or refused to us
        TimedOut,     // no update came within the wait
        Other,        // the source broke down
    };
    Q_ENUM(Failure)

    // Takes `source` (null: no source on this machine).
    explicit LocationSource(QGeoPositionInfoSource *source, QObject *parent = nullptr);
    ~LocationSource() override;

    // The desktop's source, or what the maker set for tests makes.
    static std::unique_ptr<LocationSource> createDefault();
    // Any thread, ahead of createDefault(): the desktop's source (or the
    // maker's) made there, its plug-in loaded and the system bus asked for
    // the GeoClue service, and handed to the main thread; the next
    // createDefault() takes it, waiting for one under way.
    static void prepareDefault();
    // Tests hand in their own source (a replayed NMEA file); an empty maker
    // restores the desktop's. A source prepared before is dropped. Returns
    // the previous maker.
    using SourceMaker = std::function<QGeoPositionInfoSource *()>;
    static SourceMaker setSourceMakerForTesting(SourceMaker maker);

    bool exists() const { return m_source != nullptr; }
    // A source exists and has not refused access.
    bool isEnabled() const { return exists() && !m_accessDenied; }
    // The refusal is forgotten (the user went to change the setting): the
    // next start asks the source again.
    void forgetAccessDenial() { m_accessDenied = false; }

    void startUpdating();
    void stopUpdating();
    bool isUpdating() const { return m_updating; }

    std::chrono::milliseconds waitTimeout() const { return m_firstWait; }
    std::chrono::milliseconds waitAfterUpdate() const { return m_laterWait; }
    void setWaitTimeout(std::chrono::milliseconds first, std::chrono::milliseconds afterUpdate)
    {
        m_firstWait = first;
        m_laterWait = afterUpdate;
    }

    QGeoPositionInfoSource *source() const { return m_source; }

Q_SIGNALS:
    // A valid position, in degrees.
    void didUpdate(double latitude, double longitude);
    // Updating has stopped.
    void didFail(platform::location::LocationSource::Failure failure);

private:
    void fail(Failure failure);

    QPointer<QGeoPositionInfoSource> m_source;
    QTimer m_wait;
    std::chrono::milliseconds m_firstWait{30 * 1000};
    std::chrono::milliseconds m_laterWait{5 * 1000};
    bool m_updating = false;
    bool m_accessDenied = false;
};

// The desktop's location settings, where this desktop has a known place for
// them (GNOME's Settings); false when there is none, or it could not start.
bool hasLocationSettings();
bool openLocationSettings();

} // namespace platform::location
