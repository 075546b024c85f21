#pragma once
// The failures of a software update, in the domain "SUUpdaterErrorDomain".
#include <QString>
#include <QStringList>

namespace update {

enum SUErrorCode {
    SUAppcastParseError = 1000,
    SUNoUpdateError = 1001,
    SUAppcastError = 1002,
    SURunningFromDiskImageError = 1003,
    SUTemporaryDirectoryError = 2000,
    SUUnarchivingError = 3000,
    SUSignatureError = 3001,
    SUFileCopyFailure = 4000,
    SUAuthenticationFailure = 4001,
    SUMissingUpdateError = 4002,
    SUMissingInstallerToolError = 4003,
    SURelaunchError = 4004,
    SUInstallationError = 4005,
    SUDowngradeError = 4006,
};

struct SUError {
    int code = 0;
    QString description;
    QString failureReason; // empty when none
};

// A text of the "Updater" table, filled with its arguments.
QString updaterText(const char *key, const QStringList &arguments = {});

} // namespace update
