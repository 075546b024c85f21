#pragma once
// The driver of a timer check with automatic downloads on: it downloads and
// unpacks without windows, then asks through the automatic-update alert.
// "Install when quitting" keeps the check in progress until the program
// ends, and installs then without relaunching. Errors stay silent until the
// installation begins, and are only logged afterwards.
#include "update/SUBasicUpdateDriver.h"

namespace update {

class SUAutomaticUpdateDriver : public SUBasicUpdateDriver {
    Q_OBJECT
public:
    explicit SUAutomaticUpdateDriver(SUUpdater *updater);
    ~SUAutomaticUpdateDriver() override;

    void abortUpdateWithError(const SUError &error) override;
    void installWithToolAndRelaunch(bool relaunch) override;
    void automaticUpdateAlertFinishedWithChoice(int choice);
    bool postponingInstallation() const { return m_postponing; }

protected:
    void extractionDidFinish() override;

private:
    void applicationWillTerminate();

    bool m_postponing = false;
    bool m_showErrors = false;
    QMetaObject::Connection m_willTerminate;
};

} // namespace update
