#pragma once
// Installs, removes and updates the two export plug-ins: bundle folders the
// program carries, each copied to its destination folder.
//
// A plug-in is installed when anything exists at its destination. Installing
// creates the destination's missing parent folders and copies the bundle
// (written beside the destination and renamed into place, so a failed copy
// leaves nothing half-made; an update swaps it with the old bundle, which is
// removed only after). Updating replaces an installed bundle whose
// "CFBundleVersion" (in "Contents/Info.plist") is not the same string as the
// carried one's; a missing version counts as different. The file operations
// report nothing: the next existence check tells the truth.
#include <QString>

class PlugInController {
public:
    // Where the carried bundles and their destinations are.
    struct Locations {
        QString iPhotoBundlePath;
        QString apertureBundlePath;
        QString iPhotoPluginPath;
        QString aperturePluginPath;
    };

    // The program's own locations (see defaultLocations).
    PlugInController();
    explicit PlugInController(Locations locations);

    // The bundles come with the export plug-ins, which the program does not
    // carry yet; the destinations follow the user's home folder. Tests set
    // their own (an empty value restores the program's).
    static Locations defaultLocations();
    static void setDefaultLocationsForTesting(const Locations &locations);

    const Locations &locations() const { return m_locations; }

    // Whether the program carries the bundles at all; without them the
    // plug-in commands are hidden.
    bool plugInsAvailable() const;

    bool iPhotoPluginIsInstalled() const;
    bool aperturePluginIsInstalled() const;
    void installiPhotoPlugin();
    void installAperturePlugin();
    void removeiPhotoPlugin();
    void removeAperturePlugin();
    void updateInstalledPlugins();

    // The "CFBundleVersion" string of a bundle; empty when it has none.
    static QString bundleVersion(const QString &bundlePath);

private:
    static bool isInstalled(const QString &destination);
    static void install(const QString &bundle, const QString &destination);
    static void remove(const QString &destination);
    static void update(const QString &bundle, const QString &destination);

    Locations m_locations;
};
