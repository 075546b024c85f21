/*
 * Passes each notification straight to the connected observers through one shared centre, built on
 * first use, and stores nothing.
 */
#include "platform/foundation/NotificationCenter.h"

namespace platform {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::postNotification(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    Q_EMIT notificationPosted(name, object, userInfo);
}

} // namespace platform
