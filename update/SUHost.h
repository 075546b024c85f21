#pragma once
// The program tree being updated and everything the updater asks about it.
//
// An updatable Glimmora is a user-local folder "Glimmora" holding
// "Info.plist", "bin/glimmora", "bin/glimmora-export",
// "libexec/finish_installation" and "share/...". "Info.plist" names the tree
// (CFBundleIdentifier, CFBundleName, CFBundleDisplayName, CFBundleVersion,
// CFBundleShortVersionString, CFBundleIconFile) and holds the update settings
// (SUFeedURL, SUPublicDSAKey...).
//
// Preferences: when the tree's defaults domain ("SUDefaultsDomain", else its
// identifier) is the program's own, they are the program's user defaults;
// another domain gets a property list of its own in the config folder,
// written at every change.
#include <QIcon>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace platform {
class UserDefaults;
}

namespace update {

// The program's own identifier.
inline constexpr char kGlimmoraIdentifier[] = "org.glimmora.Glimmora";

class SUHost {
public:
    // The tree at `treePath`; its preferences in `standardDefaults` when its
    // domain is the program's own (null: platform::UserDefaults::standard()).
    explicit SUHost(QString treePath, platform::UserDefaults *standardDefaults = nullptr);
    // The tree at `treePath` with the "Info.plist" its caller read (from a
    // descriptor it checked): nothing is read, and there are no preferences
    // (the privileged helper reads no user's settings).
    SUHost(QString treePath, QVariantMap info);
    ~SUHost();
    SUHost(const SUHost &) = delete;
    SUHost &operator=(const SUHost &) = delete;

    // The tree the running program belongs to: the folder above the
    // executable's "bin" when it holds "Info.plist"; empty outside a tree
    // (the build folder, a system install).
    static QString runningProgramTree();
    static void setRunningProgramTreeForTesting(const QString &path); // empty: the real one

    QString bundlePath() const { return m_path; }
    QString installationPath() const { return m_path; }
    QString identifier() const;
    QString name() const;           // CFBundleDisplayName, else CFBundleName, else the folder's name
    QString version() const;        // CFBundleVersion; empty when missing (no updater then)
    QString displayVersion() const; // CFBundleShortVersionString, else version()
    QIcon icon() const;             // CFBundleIconFile under "share/", else the theme's application icon
    QString appSupportPath() const; // the Application Support root plus name()
    QString publicDSAKey() const;   // SUPublicDSAKey, else the file SUPublicDSAKeyFile names in the tree
    // The tree cannot be replaced: its file system is mounted read-only, or
    // the user may not write its folder and there is no pkexec to ask for
    // the rights.
    bool isRunningOnReadOnlyVolume() const;
    // The user may not write the tree or its folder (a system install): the
    // relaunch helper installs through pkexec.
    bool installNeedsAuthorization() const { return !treeFolderIsWritable(m_path); }
    static bool treeFolderIsWritable(const QString &treePath);
    // pkexec on the PATH; empty when there is none.
    static QString pkexecPath();
    bool isBackgroundApplication() const { return false; }
    QVariantList systemProfile() const;

    // Tests, where permissions cannot show it (as root): the tree this
    // variable names counts as one the user may not write, in the program
    // and in the relaunch helper alike.
    static constexpr char kUnwritableTreeVariable[] = "GLIMMORA_TREE_UNWRITABLE";
    // Tests: whether a tree counts as read-only (null: the real check).
    static void setReadOnlyCheckForTesting(std::function<bool(const QString &treePath)> check);

    QString defaultsDomain() const { return m_domain; }
    bool usesStandardUserDefaults() const { return m_usesStandard; }
    platform::UserDefaults *standardDefaults() const { return m_standard; }

    QVariant objectForInfoDictionaryKey(const QString &key) const;
    bool boolForInfoDictionaryKey(const QString &key) const;
    QVariant objectForUserDefaultsKey(const QString &key) const;
    void setObjectForUserDefaultsKey(const QVariant &value, const QString &key); // invalid removes
    bool boolForUserDefaultsKey(const QString &key) const;                     // absent reads NO
    void setBoolForUserDefaultsKey(bool value, const QString &key);
    // The user defaults when the key is there, else the property list.
    QVariant objectForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;

    // The C library's version ("2.36" as "2.36.0"), which decides where a
    // prebuilt tree runs; os-release's VERSION_ID when it cannot be read.
    static QString systemVersionString();

private:
    QString m_path;
    QVariantMap m_info;
    QString m_domain;
    bool m_usesStandard = true;
    platform::UserDefaults *m_standard = nullptr;
    QString m_ownDomainFile;   // the property list of another domain
    QVariantMap m_ownDomain;
};

} // namespace update
