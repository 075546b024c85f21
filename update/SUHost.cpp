/*
 * Answers the updater's questions about one tree: its identity, versions, icon, keys, settings and
 * whether it can be replaced. The constructor loads "Info.plist" once and decides where settings
 * live, either in the shared defaults or in a map with a file of its own. Lookups by key then ask
 * the settings first and the property list second. The static functions look at the running
 * process or the system, and two overrides for tests, shared by the whole process, come before the
 * real answers.
 */
#include "update/SUHost.h"

#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "update/SULog.h"
#include "update/SUSystemProfiler.h"
#include "update/SUTreeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gnu/libc-version.h>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace update {
namespace {

// One lock guards both overrides below. Their accessors return bare references and do not lock, so
// the caller must hold it while using them.
std::mutex &hostHooksMutex()
{
    static std::mutex m;
    return m;
}

QString &runningTreeOverride()
{
    static QString path;
    return path;
}

std::function<bool(const QString &)> &readOnlyOverride()
{
    static std::function<bool(const QString &)> check;
    return check;
}

// Strings are handled apart because QVariant::toBool takes nearly any non-empty text as true, "NO"
// included. Here " YES " and "2" are true, while "no" and "0" are false.
bool isTrue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("yes") || text == QLatin1String("true") || text.toInt() != 0;
    }
    return value.toBool();
}

// A domain name usable as a file name of the config folder.
bool isPlainDomain(const QString &domain)
{
    return !domain.isEmpty() && !domain.contains(u'/') && domain != QLatin1String(".") && domain != QLatin1String("..");
}

} // namespace

// A `standardDefaults` that is passed in is kept by its address and must outlive this object; null
// selects the shared instance.
SUHost::SUHost(QString treePath, platform::UserDefaults *standardDefaults)
    : m_path(QDir::cleanPath(std::move(treePath)))
    , m_standard(standardDefaults ? standardDefaults : &platform::UserDefaults::standard())
{
    QString error;
    const std::optional<QVariant> info
        = platform::plist::readFile(m_path + QStringLiteral("/Info.plist"), &error, kMaxPropertyListBytes);
    // Without a readable property list the object is still built with an empty map, so the getters
    // return empty values and name() falls back to the folder's name.
    if (info)
        m_info = info->toMap();
    if (identifier().isEmpty())
        SULog(QStringLiteral("Updater Error: the bundle being updated at %1 has no CFBundleIdentifier! This will cause "
                             "preference read/write to not work properly.")
                  .arg(m_path));
    // "SUDefaultsDomain" wins over the identifier. An empty result or the program's own identifier
    // means the shared defaults; a domain "a.b" means "a.b.plist" in the config folder.
    const QString domain = m_info.value(QStringLiteral("SUDefaultsDomain")).toString();
    m_domain = domain.isEmpty() ? identifier() : domain;
    m_usesStandard = m_domain.isEmpty() || m_domain == QLatin1String(kGlimmoraIdentifier);
    if (!m_usesStandard) {
        if (isPlainDomain(m_domain)) {
            m_ownDomainFile = platform::folders::configFolder() + u'/' + m_domain + QStringLiteral(".plist");
            // The file is read only here; later lookups are served from m_ownDomain. A missing or
            // unreadable file leaves that map empty.
            if (QFile::exists(m_ownDomainFile)) {
                if (const auto stored
                    = platform::plist::readFile(m_ownDomainFile, nullptr, platform::UserDefaults::kMaxSettingsFileBytes))
                    m_ownDomain = stored->toMap();
            }
        } else {
            SULog(QStringLiteral("Updater Error: the defaults domain %1 is no plain name; using the program's defaults.").arg(m_domain));
            m_usesStandard = true;
        }
    }
}

// Reads no file. As m_ownDomainFile stays empty, settings made on such an object live in memory
// only. The initializer of m_domain calls identifier(), which reads m_info, so m_info must be
// declared before it.
SUHost::SUHost(QString treePath, QVariantMap info)
    : m_path(QDir::cleanPath(std::move(treePath)))
    , m_info(std::move(info))
    , m_domain(identifier())
    , m_usesStandard(false)
{
}

SUHost::~SUHost() = default;

QString SUHost::runningProgramTree()
{
    {
        // The inner block releases the lock before the file system is asked.
        std::lock_guard lock(hostHooksMutex());
        if (!runningTreeOverride().isEmpty())
            return runningTreeOverride();
    }
    const QString binFolder = QCoreApplication::applicationDirPath();
    // Expects the program at "<tree>/bin/<program>": started from "/opt/x/bin" it gives "/opt/x",
    // provided "Info.plist" is there. An empty result means the program does not run from a tree,
    // and callers must test for it.
    if (QFileInfo(binFolder).fileName() != QLatin1String("bin"))
        return {};
    const QString tree = QFileInfo(binFolder).absolutePath();
    return QFileInfo::exists(tree + QStringLiteral("/Info.plist")) ? tree : QString();
}

void SUHost::setRunningProgramTreeForTesting(const QString &path)
{
    std::lock_guard lock(hostHooksMutex());
    runningTreeOverride() = path;
}

void SUHost::setReadOnlyCheckForTesting(std::function<bool(const QString &)> check)
{
    std::lock_guard lock(hostHooksMutex());
    readOnlyOverride() = std::move(check);
}

QString SUHost::identifier() const
{
    return m_info.value(QStringLiteral("CFBundleIdentifier")).toString();
}

QString SUHost::name() const
{
    for (const char *key : {"CFBundleDisplayName", "CFBundleName"}) {
        const QString value = m_info.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            return value;
    }
    // Cuts the last suffix only, so a folder "Tool.v2.app" gives "Tool.v2".
    return QFileInfo(m_path).completeBaseName();
}

QString SUHost::version() const
{
    return m_info.value(QStringLiteral("CFBundleVersion")).toString();
}

QString SUHost::displayVersion() const
{
    const QString shortVersion = m_info.value(QStringLiteral("CFBundleShortVersionString")).toString();
    return shortVersion.isEmpty() ? version() : shortVersion;
}

QIcon SUHost::icon() const
{
    const QString file = m_info.value(QStringLiteral("CFBundleIconFile")).toString();
    // A name containing ".." is not looked up, which leaves the theme's icon as the answer.
    if (!file.isEmpty() && !file.contains(QLatin1String(".."))) {
        const QString base = m_path + QStringLiteral("/share/") + file;
        // The name is tried as written first, since it may already carry its suffix.
        for (const QString &candidate : {base, base + QStringLiteral(".png"), base + QStringLiteral(".svg")}) {
            if (!QFileInfo(candidate).isFile())
                continue;
            QIcon icon(candidate);
            // A QIcon can be made from a file that holds no usable image, so it counts only when
            // it lists sizes or really renders a pixmap; otherwise the next candidate is tried.
            if (!icon.availableSizes().isEmpty() || !icon.pixmap(32).isNull())
                return icon;
        }
    }
    return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}

QString SUHost::appSupportPath() const
{
    QString root = platform::folders::applicationSupportRoot();
    if (root.isEmpty()) {
        SULog(QStringLiteral("Failed to find app support directory! Using ~/.local/share..."));
        root = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return root + u'/' + name();
}

// A key written directly in the property list wins over one in a file. An empty result means there
// is no usable key.
QString SUHost::publicDSAKey() const
{
    const QString key = m_info.value(QStringLiteral("SUPublicDSAKey")).toString();
    if (!key.isEmpty())
        return key;
    const QString file = m_info.value(QStringLiteral("SUPublicDSAKeyFile")).toString();
    if (file.isEmpty())
        return {};
    // A file of the tree only: no absolute name, no way up.
    if (file.startsWith(u'/') || file.split(u'/').contains(QStringLiteral(".."))) {
        SULog(QStringLiteral("Updater Error: SUPublicDSAKeyFile %1 lies outside the program's folder.").arg(file));
        return {};
    }
    QFile keyFile(m_path + u'/' + file);
    if (!keyFile.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 1 MiB (1 << 20 bytes), however large the file is.
    return QString::fromLatin1(keyFile.read(1 << 20));
}

bool SUHost::isRunningOnReadOnlyVolume() const
{
    {
        std::lock_guard lock(hostHooksMutex());
        // The check runs while the lock is held, and std::mutex is not recursive, so it must not
        // call runningProgramTree or either of the test setters.
        if (readOnlyOverride())
            return readOnlyOverride()(m_path);
    }
    const QByteArray path = QFile::encodeName(m_path);
    struct statvfs info {};
    // A statvfs that fails does not count as read-only; the write checks below then decide.
    if (::statvfs(path.constData(), &info) == 0 && (info.f_flag & ST_RDONLY))
        return true;
    // A tree the user may not write (a system install) is replaced with the
    // rights pkexec gives, where it is there.
    return !treeFolderIsWritable(m_path) && pkexecPath().isEmpty();
}

bool SUHost::treeFolderIsWritable(const QString &treePath)
{
    const QString tree = QDir::cleanPath(treePath);
    // The variable can name one tree that counts as unwritable whatever access() says. Both paths
    // are cleaned first, so "/a/b/" and "/a/b" match.
    const QByteArray unwritable = qgetenv(kUnwritableTreeVariable);
    if (!unwritable.isEmpty() && QDir::cleanPath(QFile::decodeName(unwritable)) == tree)
        return false;
    // The swap renames the tree and makes its copy beside it.
    return ::access(QFile::encodeName(tree).constData(), W_OK) == 0
        && ::access(QFile::encodeName(QFileInfo(tree).absolutePath()).constData(), W_OK) == 0;
}

QString SUHost::pkexecPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("pkexec"));
}

QVariantList SUHost::systemProfile() const
{
    return systemProfileArrayForHost(*this);
}

QVariant SUHost::objectForInfoDictionaryKey(const QString &key) const
{
    return m_info.value(key);
}

bool SUHost::boolForInfoDictionaryKey(const QString &key) const
{
    return isTrue(m_info.value(key));
}

QVariant SUHost::objectForUserDefaultsKey(const QString &key) const
{
    if (m_usesStandard)
        return m_standard->objectForKey(key);
    return m_ownDomain.value(key);
}

// In the own domain an invalid QVariant removes the key, after which objectForKey falls back to
// the property list.
void SUHost::setObjectForUserDefaultsKey(const QVariant &value, const QString &key)
{
    if (m_usesStandard) {
        m_standard->setObject(value, key);
        m_standard->saveInBackground(); // as it changes, as the own file below is
        return;
    }
    if (value.isValid())
        m_ownDomain.insert(key, value);
    else
        m_ownDomain.remove(key);
    if (m_ownDomainFile.isEmpty())
        return; // kept for this run only
    QString error;
    platform::folders::ensureFolder(QFileInfo(m_ownDomainFile).absolutePath());
    // Each change writes the whole map, readable by the user alone (0600). If writing fails, the
    // new value still holds in memory for this object.
    if (!platform::plist::writeFile(m_ownDomainFile, m_ownDomain, 0600, &error))
        SULog(QStringLiteral("Updater Error: cannot write %1: %2").arg(m_ownDomainFile, error));
}

bool SUHost::boolForUserDefaultsKey(const QString &key) const
{
    return isTrue(objectForUserDefaultsKey(key));
}

void SUHost::setBoolForUserDefaultsKey(bool value, const QString &key)
{
    setObjectForUserDefaultsKey(value, key);
}

QVariant SUHost::objectForKey(const QString &key) const
{
    const QVariant fromDefaults = objectForUserDefaultsKey(key);
    // Validity decides, not truth: a stored false overrides a true in the property list.
    return fromDefaults.isValid() ? fromDefaults : objectForInfoDictionaryKey(key);
}

bool SUHost::boolForKey(const QString &key) const
{
    return isTrue(objectForKey(key));
}

// Uses the C library's version, padded to three numbers: "2.39" becomes "2.39.0". With a part that
// is no number, or with fewer than two or more than three parts, the distribution's version is
// taken instead, and an empty string when that is missing too.
QString SUHost::systemVersionString()
{
    const QStringList parts = QString::fromLatin1(gnu_get_libc_version()).split(u'.');
    if (parts.size() >= 2 && parts.size() <= 3) {
        QStringList numbers;
        bool allNumbers = true;
        for (const QString &part : parts) {
            bool ok = false;
            numbers.append(QString::number(part.toLongLong(&ok)));
            allNumbers = allNumbers && ok;
        }
        // Padding gives versions of two and three parts the same form.
        while (numbers.size() < 3)
            numbers.append(QStringLiteral("0"));
        if (allNumbers)
            return numbers.join(u'.');
    }
    QFile osRelease(QStringLiteral("/etc/os-release"));
    if (osRelease.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = osRelease.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // "VERSION_ID=" has 11 characters, and the value may be quoted: VERSION_ID="24.04"
            // gives 24.04.
            if (line.startsWith("VERSION_ID="))
                return QString::fromUtf8(line.mid(11)).trimmed().remove(u'"');
        }
    }
    return {};
}

} // namespace update
