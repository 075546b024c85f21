#include "app/PlugInController.h"

#include "platform/foundation/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <optional>

namespace {

std::optional<PlugInController::Locations> &locationsOverride()
{
    static std::optional<PlugInController::Locations> locations;
    return locations;
}

// Copies a file or a folder with everything in it; false at the first failure.
bool copyRecursively(const QString &source, const QString &destination)
{
    const QFileInfo info(source);
    if (info.isSymLink())
        return QFile::link(info.symLinkTarget(), destination);
    if (info.isFile())
        return QFile::copy(source, destination);
    if (!info.isDir() || !QDir().mkdir(destination))
        return false;
    const QDir folder(source);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!copyRecursively(entry.filePath(), destination + QLatin1Char('/') + entry.fileName()))
            return false;
    }
    return true;
}

// Removes a file, a link (not what it points to) or a folder and its contents.
bool removeItem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

PlugInController::PlugInController()
    : m_locations(defaultLocations())
{
}

PlugInController::PlugInController(Locations locations)
    : m_locations(std::move(locations))
{
}

PlugInController::Locations PlugInController::defaultLocations()
{
    if (locationsOverride())
        return *locationsOverride();
    const QString home = QDir::homePath();
    // The bundles are installed beside the program's other shared files.
    const QString carried =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/glimmora/plugins"));
    return {
        carried + QStringLiteral("/glimmoraiPhotoExporter.iPhotoExporter"),
        carried + QStringLiteral("/glimmoraApertureExporter.ApertureExport"),
        home + QStringLiteral("/Library/Application Support/iPhoto/Plugins/glimmoraiPhotoExporter.iPhotoExporter"),
        home
            + QStringLiteral(
                "/Library/Application Support/Aperture/Plug-Ins/Export/glimmoraApertureExporter.ApertureExport"),
    };
}

void PlugInController::setDefaultLocationsForTesting(const Locations &locations)
{
    if (locations.iPhotoBundlePath.isEmpty())
        locationsOverride().reset();
    else
        locationsOverride() = locations;
}

bool PlugInController::plugInsAvailable() const
{
    return QFileInfo(m_locations.iPhotoBundlePath).isDir() && QFileInfo(m_locations.apertureBundlePath).isDir();
}

bool PlugInController::isInstalled(const QString &destination)
{
    return exists(destination);
}

namespace {

// Swaps two paths in one step; false when the file system cannot, or either is missing.
bool exchange(const QString &a, const QString &b)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                       RENAME_EXCHANGE)
           == 0;
}

// Copies the bundle beside the destination and, once the copy is whole,
// puts it in place; what was there goes only after, so that the destination
// always holds one whole bundle. The two swap names in one step where the
// file system can (else the old one is renamed aside first, and back when the
// new one cannot follow). What of the old one cannot be removed is left under
// the hidden name beside it, which the next copy clears first. On any
// failure before the swap the destination is as it was.
void copyIntoPlace(const QString &bundle, const QString &destination)
{
    const QFileInfo target(destination);
    if (!QFileInfo(bundle).isDir() || !QDir().mkpath(target.path()))
        return;
    const QString partial = target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".partial");
    if (exists(partial))
        removeItem(partial);
    if (!copyRecursively(bundle, partial)) {
        removeItem(partial);
        return;
    }
    if (!exists(destination)) {
        if (!QDir().rename(partial, destination))
            removeItem(partial);
        return;
    }
    if (exchange(partial, destination)) {
        removeItem(partial); // now the old bundle
        return;
    }
    const QString old = target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".old");
    if (exists(old))
        removeItem(old);
    if (!QDir().rename(destination, old)) {
        removeItem(partial);
        return;
    }
    if (!QDir().rename(partial, destination)) {
        QDir().rename(old, destination);
        removeItem(partial);
        return;
    }
    removeItem(old);
}

} // namespace

void PlugInController::install(const QString &bundle, const QString &destination)
{
    if (!isInstalled(destination))
        copyIntoPlace(bundle, destination);
}

void PlugInController::remove(const QString &destination)
{
    if (isInstalled(destination))
        removeItem(destination);
}

QString PlugInController::bundleVersion(const QString &bundlePath)
{
    // A bundle's description is a few kilobytes; the bound only keeps a
    // stray file from filling memory.
    constexpr qint64 kMaxBundleInfoBytes = 64 * 1024 * 1024;
    const auto info
        = platform::plist::readFile(bundlePath + QStringLiteral("/Contents/Info.plist"), nullptr, kMaxBundleInfoBytes);
    if (!info)
        return QString();
    const QVariant version = info->toMap().value(QStringLiteral("CFBundleVersion"));
    return version.typeId() == QMetaType::QString ? version.toString() : QString();
}

void PlugInController::update(const QString &bundle, const QString &destination)
{
    if (!isInstalled(destination) || !QFileInfo(bundle).isDir())
        return;
    const QString installed = bundleVersion(destination);
    const QString carried = bundleVersion(bundle);
    // String equality: an installed plug-in newer than the program's is
    // replaced too, so the installed one always matches this program.
    if (!installed.isEmpty() && installed == carried)
        return;
    copyIntoPlace(bundle, destination);
}

bool PlugInController::iPhotoPluginIsInstalled() const
{
    return isInstalled(m_locations.iPhotoPluginPath);
}

bool PlugInController::aperturePluginIsInstalled() const
{
    return isInstalled(m_locations.aperturePluginPath);
}

void PlugInController::installiPhotoPlugin()
{
    install(m_locations.iPhotoBundlePath, m_locations.iPhotoPluginPath);
}

void PlugInController::installAperturePlugin()
{
    install(m_locations.apertureBundlePath, m_locations.aperturePluginPath);
}

void PlugInController::removeiPhotoPlugin()
{
    remove(m_locations.iPhotoPluginPath);
}

void PlugInController::removeAperturePlugin()
{
    remove(m_locations.aperturePluginPath);
}

void PlugInController::updateInstalledPlugins()
{
    update(m_locations.iPhotoBundlePath, m_locations.iPhotoPluginPath);
    update(m_locations.apertureBundlePath, m_locations.aperturePluginPath);
}
