/*
 * Keeps the state common to update drivers, namely feed address, host and the finished flag, and
 * announces a check's end.
 */
#include "update/SUUpdateDriver.h"

#include "platform/foundation/NotificationCenter.h"
#include "update/SUUpdater.h"

namespace update {

SUUpdateDriver::SUUpdateDriver(SUUpdater *updater)
    : m_updater(updater)
{
}

SUUpdateDriver::~SUUpdateDriver() = default;

SUUpdater *SUUpdateDriver::updater() const
{
    return m_updater.data();
}

void SUUpdateDriver::checkForUpdatesAtURL(const QUrl &url, SUHost *host)
{
    m_appcastURL = url;
    m_host = host;
}

void SUUpdateDriver::abortUpdate()
{
    if (m_finished)
        return;
    // Set first, so listeners find finished() true and a nested call stops at the guard.
    m_finished = true;
    Q_EMIT finishedChanged(true);
    platform::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(kUpdateDriverFinishedNotification), this);
}

} // namespace update
