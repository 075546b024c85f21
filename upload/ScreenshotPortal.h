#pragma once
// A screenshot through the desktop portal (org.freedesktop.portal.Screenshot,
// interactive): the call and its answer (the request's Response signal) are
// awaited on the main thread's event loop, so windows keep drawing meanwhile.
// The portal's own file is read and left where it is. Main thread only.
#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QVariantMap>
#include <functional>

namespace upload {

class ScreenshotPortal : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QImage &picture)>;

    // The portal client of a bus connection (the session bus unless another
    // is given), made on first use and kept for the process: Qt D-Bus's own
    // thread still looks at a receiver of its signals after it is deleted.
    // Main thread only.
    static ScreenshotPortal &forBus(const QDBusConnection &bus = QDBusConnection::sessionBus());

    explicit ScreenshotPortal(const QDBusConnection &bus, QObject *parent = nullptr);

    // Whether the bus has a portal, running or to be started.
    bool isAvailable() const;

    // Asks for a screenshot; done gets the picture, or a null image when the
    // user cancelled or there is no answer. One at a time: false while one is
    // under way.
    bool take(Done done);
    bool isTaking() const { return bool(m_done); }

private Q_SLOTS:
    void response(uint code, const QVariantMap &results);

private:
    void listenAt(const QString &requestPath);
    void finish(const QImage &picture);

    QDBusConnection m_bus;
    Done m_done;
    QString m_requestPath;
};

} // namespace upload
