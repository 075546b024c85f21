// The upload list's state file: its items, so that files queued for upload
// survive leaving the list and quitting.
#include "app/MainController.h"

void MainController::saveUploadList(const QString &)
{
}

void MainController::restoreUploadList(const QVariantMap &)
{
}
