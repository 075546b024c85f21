/*
 * Asks the user what to do with an update once it is extracted, and acts on the answer. Choice 0
 * installs and relaunches, 1 waits for the program's termination notice and installs then, and any
 * other stores the version as skipped and aborts. m_showErrors is set as either installation
 * begins; until then abortUpdateWithError() ends in a plain abort, afterwards the base class gets
 * the error.
 */
#include "update/SUAutomaticUpdateDriver.h"

#include "platform/foundation/NotificationCenter.h"
#include "update/SUHost.h"
#include "update/SUUpdater.h"

#include <QPointer>

namespace update {

SUAutomaticUpdateDriver::SUAutomaticUpdateDriver(SUUpdater *updater)
    : SUBasicUpdateDriver(updater)
{
}

SUAutomaticUpdateDriver::~SUAutomaticUpdateDriver()
{
    // Cut first, so that a termination notice cannot start the helper while this object is torn
    // down.
    QObject::disconnect(m_willTerminate);
    stopWork();
}

void SUAutomaticUpdateDriver::extractionDidFinish()
{
    const auto &alert = SUUpdater::windows().automaticUpdateAlert;
    if (!alert) {
        abortUpdate();
        return;
    }
    // The answer may come after the driver is gone; the guarded pointer is then null and the
    // choice is dropped.
    QPointer<SUAutomaticUpdateDriver> self(this);
    alert(*updateItem(), host(), [self](int choice) {
        if (self)
            self->automaticUpdateAlertFinishedWithChoice(choice);
    });
}

void SUAutomaticUpdateDriver::automaticUpdateAlertFinishedWithChoice(int choice)
{
    if (finished())
        return;
    switch (choice) {
    case 0:
        installWithToolAndRelaunch(true);
        break;
    case 1:
        m_postponing = true;
        m_willTerminate = connect(&platform::NotificationCenter::defaultCenter(),
                                  &platform::NotificationCenter::notificationPosted, this,
                                  [this](const QString &name, QObject *, const QVariantMap &) {
                                      if (name == QLatin1String(kApplicationWillTerminateNotification))
                                          applicationWillTerminate();
                                  });
        break;
    default:
        host()->setObjectForUserDefaultsKey(updateItem()->versionString, QStringLiteral("SUSkippedVersion"));
        abortUpdate();
        break;
    }
}

void SUAutomaticUpdateDriver::applicationWillTerminate()
{
    // Disconnecting keeps a repeated notice from starting the helper twice.
    QObject::disconnect(m_willTerminate);
    m_showErrors = true;
    // The program is ending already: the helper starts, nothing more is asked.
    installAndStartHelper(false, false);
}

void SUAutomaticUpdateDriver::installWithToolAndRelaunch(bool relaunch)
{
    m_showErrors = true;
    SUBasicUpdateDriver::installWithToolAndRelaunch(relaunch);
}

void SUAutomaticUpdateDriver::abortUpdateWithError(const SUError &error)
{
    if (!m_showErrors) {
        abortUpdate();
        return;
    }
    SUBasicUpdateDriver::abortUpdateWithError(error);
}

} // namespace update
