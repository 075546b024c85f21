#include "plugins/ExportHandOff.h"

#include "platform/system/InstanceHandoff.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace exporter {
namespace {

const QString kReviveSignal = QStringLiteral("glimmoraDidReviveOldSelection");
const QString kExportSignal = QStringLiteral("glimmoraiPhotoExporterWantsToExport");

// Only existing regular files go, by their canonical paths. One that is no
// picture or movie by its content goes too, and the program lists it among
// the files it did not add; the command says so here as well.
QStringList existingFiles(const QStringList &files, QTextStream &errors)
{
    QStringList kept;
    const QMimeDatabase mimes;
    for (const QString &file : files) {
        const QFileInfo info(file);
        if (!info.exists() || !info.isFile()) {
            errors << "glimmora-export: not a file: " << file << Qt::endl;
            continue;
        }
        const QString type = mimes.mimeTypeForFile(info).name();
        if (!type.startsWith(QLatin1String("image/")) && !type.startsWith(QLatin1String("video/")))
            errors << "glimmora-export: not a picture or a movie, Glimmora will not add it: " << file << Qt::endl;
        kept.append(info.canonicalFilePath());
    }
    return kept;
}

} // namespace

bool applicationIsRunning(const QDBusConnection &bus)
{
    const QDBusConnectionInterface *names = bus.interface();
    return names && names->isServiceRegistered(platform::InstanceHandoff::serviceName()).value();
}

ReviveWaiter::ReviveWaiter(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    m_bus.connect(QString(), platform::InstanceHandoff::objectPath(), platform::InstanceHandoff::interfaceName(),
                  kReviveSignal, this, SLOT(revived()));
}

ReviveWaiter::~ReviveWaiter()
{
    m_bus.disconnect(QString(), platform::InstanceHandoff::objectPath(), platform::InstanceHandoff::interfaceName(),
                     kReviveSignal, this, SLOT(revived()));
}

void ReviveWaiter::revived()
{
    m_heard = true;
}

bool ReviveWaiter::wait(int timeoutMs)
{
    if (m_heard)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may end the wait up to 5% early: the whole wait is given.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (m_heard)
            loop.quit();
    });
    timer.start(timeoutMs);
    poll.start(20);
    loop.exec();
    return m_heard;
}

bool sendExport(QDBusConnection bus, const QVariantList &photos)
{
    QDBusMessage signal = QDBusMessage::createSignal(platform::InstanceHandoff::objectPath(),
                                                     platform::InstanceHandoff::interfaceName(), kExportSignal);
    signal << QVariantMap{{QStringLiteral("photos"), photos}};
    if (!bus.send(signal))
        return false;
    // A call answered by the bus after the signal: the signal has left.
    return bus.interface() && bus.interface()->isServiceRegistered(bus.baseService()).isValid();
}

QString applicationProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/glimmora");
    const QFileInfo info(beside);
    if (info.isFile() && info.isExecutable())
        return beside;
    return QStringLiteral("glimmora");
}

bool startApplication()
{
    return QProcess::startDetached(applicationProgram(), {});
}

int runExport(const ExportOptions &options, QDBusConnection bus, const Launcher &launch, QTextStream &errors)
{
    if (!bus.isConnected()) {
        errors << "glimmora-export: no session bus" << Qt::endl;
        return NoBus;
    }
    const QStringList files = existingFiles(options.files, errors);
    QVariantList photos;
    // The copies of an export that is not handed over go with it; handed
    // over, they stay for the program, which reads them when it uploads.
    struct Copies {
        QString folder;
        bool sent = false;
        ~Copies()
        {
            if (!folder.isEmpty() && !sent)
                QDir(folder).removeRecursively();
        }
    } copies;
    if (options.copy && !files.isEmpty()) {
        copies.folder = makeExportFolder();
        if (copies.folder.isEmpty())
            errors << "glimmora-export: cannot make a folder for the copies in " << copiesFolder() << Qt::endl;
        for (qsizetype i = 0; i < files.size() && !copies.folder.isEmpty(); ++i) {
            const QString copy = copyIntoExport(copies.folder, int(i + 1), files.at(i));
            if (copy.isEmpty())
                errors << "glimmora-export: cannot copy " << files.at(i) << Qt::endl;
            else
                photos.append(photoEntry(copy, files.at(i), options));
        }
    } else {
        for (const QString &file : files)
            photos.append(photoEntry(file, file, options));
    }
    if (photos.isEmpty()) {
        errors << "glimmora-export: nothing to hand over" << Qt::endl;
        return NothingToHandOver;
    }

    if (!applicationIsRunning(bus)) {
        // Listening first: a program that comes up at once is not missed.
        ReviveWaiter waiter(bus);
        if (!launch()) {
            errors << "glimmora-export: cannot start " << applicationProgram() << Qt::endl;
            return NotStarted;
        }
        const int waitSeconds = std::clamp(options.waitSeconds, 0, kLongestWaitSeconds);
        if (!waiter.wait(waitSeconds * 1000)) {
            errors << "glimmora-export: Glimmora did not come up within " << waitSeconds << " seconds" << Qt::endl;
            return NotStarted;
        }
    }
    if (!sendExport(bus, photos)) {
        errors << "glimmora-export: the hand-off could not be sent" << Qt::endl;
        return NoBus;
    }
    if (!copies.folder.isEmpty()) {
        markExportSent(copies.folder);
        copies.sent = true;
    }
    // The running program comes to the front.
    launch();
    return HandedOver;
}

} // namespace exporter
