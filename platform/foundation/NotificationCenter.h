#pragma once
// The in-process notification centre: a poster names a notification, gives
// the object it concerns and a dictionary of details, and every observer
// connected to notificationPosted hears it at once, on the poster's thread,
// before postNotification returns. Main thread only.
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace platform {

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    // The process's centre.
    static NotificationCenter &defaultCenter();

    void postNotification(const QString &name, QObject *object, const QVariantMap &userInfo = {});

Q_SIGNALS:
    void notificationPosted(const QString &name, QObject *object, const QVariantMap &userInfo);
};

} // namespace platform
