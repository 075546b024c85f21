#pragma once
// Positions for the tests: an NMEA file of the test's own, replayed by Qt's
// NMEA source in simulation mode (its fixes paced by their time stamps), a
// source that refuses access as a desktop with location switched off does,
// and a stand-in for the desktop's location settings program.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QString>
#include <cmath>
#include <vector>

namespace locationtest {

struct Fix {
    double latitude;
    double longitude;
};

// One "$GPRMC" sentence of a valid fix at 12:00:<second> on 13 Dec 2026.
inline QByteArray rmcSentence(const Fix &fix, int second)
{
    const auto part = [](double degrees, int width) {
        const double a = std::fabs(degrees);
        const int whole = int(a);
        return QByteArray::number(whole).rightJustified(width, '0')
            + QByteArray::number((a - whole) * 60.0, 'f', 4).rightJustified(7, '0');
    };
    const QByteArray body = "GPRMC,1200" + QByteArray::number(second).rightJustified(2, '0') + ".00,A,"
        + part(fix.latitude, 2) + (fix.latitude < 0 ? ",S," : ",N,") + part(fix.longitude, 3)
        + (fix.longitude < 0 ? ",W," : ",E,") + "0.0,0.0,131226,,,A";
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// Writes `fixes`, `spacing` seconds apart, to `path`.
inline bool writeNmeaFile(const QString &path, const std::vector<Fix> &fixes, int spacing = 1)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    int second = 0;
    for (const Fix &fix : fixes) {
        file.write(rmcSentence(fix, second));
        second += spacing;
    }
    return true;
}

// A source replaying the file (it owns the open file).
inline QGeoPositionInfoSource *replaySource(const QString &path)
{
    auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
    auto *file = new QFile(path, source);
    file->open(QIODevice::ReadOnly);
    source->setDevice(file);
    return source;
}

// A desktop settings program of the test's own, in `folder`, that writes its
// arguments to `marker`.
inline bool writeSettingsProgram(const QString &folder, const QString &marker)
{
    QFile program(QDir(folder).filePath(QStringLiteral("gnome-control-center")));
    if (!program.open(QIODevice::WriteOnly))
        return false;
    program.write("#!/bin/sh\necho \"$@\" > '" + marker.toLocal8Bit() + "'\n");
    program.close();
    return program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A source that answers every start with an access error.
class RefusingSource : public QGeoPositionInfoSource {
public:
    RefusingSource()
        : QGeoPositionInfoSource(nullptr)
    {
    }
    QGeoPositionInfo lastKnownPosition(bool = false) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_error; }
    void startUpdates() override
    {
        ++starts;
        m_error = AccessError;
        Q_EMIT errorOccurred(AccessError);
    }
    void stopUpdates() override {}
    void requestUpdate(int = 0) override { startUpdates(); }

    int starts = 0;

private:
    Error m_error = NoError;
};

} // namespace locationtest
