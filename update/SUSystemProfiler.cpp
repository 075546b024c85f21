/*
 * Gathers facts about the computer from files under a given root and from system calls, then turns
 * them into a list of dictionaries. Reading leaves a fact empty or not positive when it cannot be
 * found, and the formatting step drops the entries of such facts. The two steps meet only in the
 * facts struct, so a profile can also be built from facts filled in by hand. Processor count,
 * language and memory describe the running system whatever the root is.
 */
#include "update/SUSystemProfiler.h"

#include "update/SUHost.h"

#include <QFile>
#include <QLocale>
#include <QVariantMap>

#include <sys/utsname.h>
#include <unistd.h>

namespace update {
namespace {

// Reads at most 4096 bytes; a file that cannot be opened gives an empty string, which callers take
// as unknown.
QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

QString underRoot(const QString &root, const char *relative)
{
    QString base = root;
    // An empty root becomes "/", so it names the same files as the default one.
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + QLatin1String(relative);
}

double cpuMHzFrom(const QString &root)
{
    bool ok = false;
    // cpufreq gives kilohertz: 3600000 becomes 3600 MHz. Empty or malformed text leaves `ok` false
    // and falls through to cpuinfo.
    const double kHz = readTrimmed(underRoot(root, "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).toDouble(&ok);
    if (ok && kHz > 0)
        return kHz / 1000.0;
    QFile cpuinfo(underRoot(root, "proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = cpuinfo.read(1 << 20).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        // The kernel pads the key with tabs before the colon, hence the trim. The first usable
        // value wins.
        if (colon < 0 || line.left(colon).trimmed() != "cpu MHz")
            continue;
        const double mhz = line.mid(colon + 1).trimmed().toDouble(&ok);
        if (ok && mhz > 0)
            return mhz;
    }
    return 0;
}

bool isX86(const QString &machine)
{
    // The last test takes in "i386" to "i686".
    return machine == QLatin1String("x86_64") || machine == QLatin1String("amd64")
        || (machine.size() == 4 && machine.startsWith(u'i') && machine.endsWith(QLatin1String("86")));
}

bool is64Bit(const QString &machine)
{
    return machine.contains(QLatin1String("64")) || machine == QLatin1String("s390x");
}

QVariantMap entry(const char *key, const char *displayKey, const QVariant &value, const QVariant &displayValue)
{
    return {{QStringLiteral("key"), QString::fromLatin1(key)},
            {QStringLiteral("displayKey"), QString::fromLatin1(displayKey)},
            {QStringLiteral("value"), value},
            {QStringLiteral("displayValue"), displayValue}};
}

} // namespace

SystemFacts SystemFacts::read(const QString &root)
{
    SystemFacts facts;
    facts.osVersion = SUHost::systemVersionString();
    facts.machine = readTrimmed(underRoot(root, "proc/sys/kernel/arch"));
    // uname describes the running kernel, so it stands in only when the root is this system's;
    // under another root the machine stays unknown.
    if (facts.machine.isEmpty() && (root == QLatin1String("/") || root.isEmpty())) {
        struct utsname names {};
        if (::uname(&names) == 0)
            facts.machine = QString::fromLatin1(names.machine);
    }
    facts.model = readTrimmed(underRoot(root, "sys/class/dmi/id/product_name"));
    facts.processors = int(::sysconf(_SC_NPROCESSORS_ONLN));
    const QStringList languages = QLocale::system().uiLanguages();
    facts.language = languages.isEmpty() ? QString() : languages.first();
    facts.cpuMHz = cpuMHzFrom(root);
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, hence both tests. The factors are widened first, as the product
    // can pass 32 bits: 4194304 pages of 4096 bytes are 17179869184 bytes.
    facts.ramBytes = pages > 0 && pageSize > 0 ? qint64(pages) * qint64(pageSize) : 0;
    return facts;
}

QVariantList systemProfileArray(const QString &appName, const QString &appVersion, const SystemFacts &facts)
{
    QVariantList profile;
    if (!facts.osVersion.isEmpty())
        profile.append(entry("osVersion", "OS Version", facts.osVersion, facts.osVersion));
    if (!facts.machine.isEmpty()) {
        // Other machines, "aarch64" among them, are shown as "Unknown", while the value still
        // carries the machine's own name.
        const QString type = isX86(facts.machine)                   ? QStringLiteral("Intel")
                           : facts.machine.startsWith(QLatin1String("ppc")) ? QStringLiteral("PowerPC")
                                                                            : QStringLiteral("Unknown");
        profile.append(entry("cputype", "CPU Type", facts.machine, type));
        const bool wide = is64Bit(facts.machine);
        profile.append(entry("cpu64bit", "CPU is 64-Bit?", wide ? 1 : 0, wide ? QStringLiteral("Yes") : QStringLiteral("No")));
    }
    if (!facts.model.isEmpty())
        profile.append(entry("model", "Mac Model", facts.model, facts.model));
    if (facts.processors > 0)
        profile.append(entry("ncpu", "Number of CPUs", facts.processors, facts.processors));
    if (!facts.language.isEmpty())
        profile.append(entry("lang", "Preferred Language", facts.language, facts.language));
    profile.append(entry("appName", "Application Name", appName, appName));
    profile.append(entry("appVersion", "Application Version", appVersion, appVersion));
    if (facts.cpuMHz > 0) {
        // The value is whole megahertz and the shown one gigahertz: 3599.6 is rounded to 3600 and
        // shown as 3.6.
        const qint64 mhz = qRound64(facts.cpuMHz);
        profile.append(entry("cpuFreqMHz", "CPU Speed (GHz)", mhz, double(mhz) / 1000.0));
    }
    if (facts.ramBytes > 0) {
        const qint64 mb = facts.ramBytes / (1024 * 1024);
        profile.append(entry("ramMB", "Memory (MB)", mb, mb));
    }
    return profile;
}

QVariantList systemProfileArrayForHost(const SUHost &host)
{
    return systemProfileArray(host.name(), host.version(), SystemFacts::read());
}

} // namespace update
