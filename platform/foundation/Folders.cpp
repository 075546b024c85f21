#include "platform/foundation/Folders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform::folders {
namespace {
QString location(QStandardPaths::StandardLocation which)
{
    return QStandardPaths::writableLocation(which);
}
} // namespace

QString configFolder()
{
    return location(QStandardPaths::GenericConfigLocation) + QStringLiteral("/glimmora");
}

QString defaultsFile()
{
    return configFolder() + QStringLiteral("/glimmora.plist");
}

QString applicationSupport()
{
    return location(QStandardPaths::GenericDataLocation) + QStringLiteral("/glimmora");
}

QString pictureCache()
{
    return location(QStandardPaths::GenericCacheLocation) + QStringLiteral("/glimmora/glimmoraTemps");
}

QString pictures()
{
    return location(QStandardPaths::PicturesLocation);
}

bool ensureFolder(const QString &path)
{
    return !path.isEmpty() && QDir().mkpath(path);
}

} // namespace platform::folders
