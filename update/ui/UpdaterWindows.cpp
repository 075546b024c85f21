#include "update/ui/UpdaterWindows.h"

#include "update/SUHost.h"
#include "update/SUUpdater.h"
#include "update/ui/SUUpdatePermissionPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace update::ui {

void installUpdaterWindows()
{
    update::SUUpdater::Windows windows;
    windows.modalAlert = [](const QString &title, const QString &text, const QString &button) {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(title);
        box.setInformativeText(text);
        box.addButton(button, QMessageBox::AcceptRole);
        QApplication::alert(&box);
        box.exec();
    };
    windows.permissionPrompt = [](update::SUUpdater *updater, update::SUHost *host, const QVariantList &profile) {
        SUUpdatePermissionPrompt::promptWithHost(host, profile, *updater);
    };
    update::SUUpdater::setWindows(std::move(windows));
}

} // namespace update::ui
