// Unpacking arbitrary bytes as each kind of update archive, into a fresh
// folder beside a sentinel folder: nothing may crash or leak, and nothing may
// appear, change or vanish outside the destination, whatever the outcome.
#include "update/SULog.h"
#include "update/SUUnarchiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir *scratch;

// Every path below the scratch folder but the destination's, with its size.
QStringList outside()
{
    QStringList paths;
    QDirIterator it(scratch->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(scratch->filePath(QStringLiteral("download/extracted"))))
            paths.append(path + u' ' + QString::number(it.fileInfo().size()));
    }
    paths.sort();
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    scratch = new QTemporaryDir;
    update::setUpdaterLogPathForTesting(scratch->filePath(QStringLiteral("UpdaterLog.log")));
    // Small limits keep a bomb from taking the run's time.
    update::SUUnarchiver::setLimitsForTesting({200, 4 * 1024 * 1024});
    QDir().mkpath(scratch->filePath(QStringLiteral("sentinel")));
    QFile sentinel(scratch->filePath(QStringLiteral("sentinel/f")));
    if (!sentinel.open(QIODevice::WriteOnly) || sentinel.write("kept") != 4)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const names[] = {"u.zip", "u.tar", "u.tar.gz", "u.tgz", "u.tar.bz2", "u.tbz"};
    const QString archive = scratch->filePath(QStringLiteral("download/") + QLatin1String(names[data[0] % 6]));
    const QString destination = scratch->filePath(QStringLiteral("download/extracted"));
    QDir().mkpath(destination);
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    const QStringList before = outside();
    const auto kind = update::SUUnarchiver::kindForPath(archive);
    if (!kind)
        std::abort();
    update::SUUnarchiver::extract(archive, *kind, destination, {}, nullptr, nullptr);
    if (outside() != before)
        std::abort();
    // The destination may hold read-only folders: open them before removing.
    QDirIterator it(destination, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(destination).removeRecursively();
    QFile::remove(archive);
    return 0;
}
