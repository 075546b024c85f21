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
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace exporter {
namespace {

const QString kReviveSignal = QStringLiteral("glimmoraDidReviveOldSelection");
const QString kExportSignal = QStringLiteral("glimmoraiPhotoExporterWantsToExport");
// How long a notification server may take to answer.
constexpr int kNotifyBoundMs = 2000;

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

bool ReviveWaiter::wait(int timeoutMs, const std::function<bool()> &givesUp)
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
    connect(&poll, &QTimer::timeout, &loop, [this, &loop, &givesUp] {
        if (m_heard || (givesUp && givesUp()))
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

qint64 startApplication()
{
    qint64 pid = 0;
    return QProcess::startDetached(applicationProgram(), {}, QString(), &pid) ? pid : 0;
}

bool processRuns(qint64 pid)
{
    // Started detached, the program is no child of ours: once it has ended
    // the system has taken it away, and its id answers no more.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool tellUser(QDBusConnection bus, const QString &summary, const QString &body, QTextStream &errors)
{
    errors << "glimmora-export: " << summary << ": " << body << Qt::endl;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The body is shown as plain text: what a servers reads as markup is escaped.
    notify << QStringLiteral("Glimmora") << 0u << QStringLiteral("glimmora") << summary << body.toHtmlEscaped()
           << QStringList() << QVariantMap() << -1;
    const QDBusMessage reply = bus.call(notify, QDBus::Block, kNotifyBoundMs);
    return reply.type() == QDBusMessage::ReplyMessage;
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
        tellUser(bus, QStringLiteral("Glimmora did not take the files"),
                 QStringLiteral("None of the files named could be handed to Glimmora."), errors);
        return NothingToHandOver;
    }

    const qsizetype count = photos.size();
    const QString theFiles = count == 1 ? QStringLiteral("the file") : QStringLiteral("the %1 files").arg(count);
    const QString notTaken = QStringLiteral("Glimmora did not take the files");
    if (!applicationIsRunning(bus)) {
        // Listening first: a program that comes up at once is not missed.
        ReviveWaiter waiter(bus);
        const qint64 pid = launch();
        if (pid <= 0) {
            tellUser(bus, notTaken,
                     QStringLiteral("Glimmora (%1) could not be started, so %2 did not go on its upload list.")
                         .arg(applicationProgram(), theFiles),
                     errors);
            return NotStarted;
        }
        // The program ending before it has come up ends the wait at once;
        // once it runs without having come up, it waits for a sign-in, and
        // the user is told that the files wait for it.
        QElapsedTimer since;
        since.start();
        qint64 lastLook = 0;
        bool toldOfSignIn = false;
        bool ended = false;
        const auto givesUp = [&] {
            if (!processRuns(pid)) {
                ended = true;
                return true;
            }
            if (!toldOfSignIn && since.elapsed() >= kSignInNoticeMs && since.elapsed() - lastLook >= 500) {
                lastLook = since.elapsed();
                if (applicationIsRunning(bus)) {
                    toldOfSignIn = true;
                    tellUser(bus, QStringLiteral("The files wait for Glimmora"),
                             QStringLiteral("%1 will go on Glimmora's upload list as soon as Glimmora is ready. If "
                                            "its window asks you to sign in, sign in (or choose to go on without "
                                            "an account).")
                                 .arg(theFiles.at(0).toUpper() + theFiles.mid(1)),
                             errors);
                }
            }
            return false;
        };
        const int waitSeconds = std::clamp(options.waitSeconds, 0, kLongestWaitSeconds);
        if (!waiter.wait(waitSeconds * 1000, givesUp)) {
            // One that ended at once may have handed over to a program that
            // came up meanwhile, which takes the files at any time.
            if (!ended || !applicationIsRunning(bus)) {
                tellUser(bus, notTaken,
                         ended ? QStringLiteral("Glimmora ended before it could take %1; they did not go on its "
                                                "upload list. Start Glimmora, then choose \"Upload with Glimmora\" "
                                                "again.")
                                     .arg(theFiles)
                               : QStringLiteral("Glimmora did not come up within %1 seconds, so %2 did not go on "
                                                "its upload list.")
                                     .arg(waitSeconds)
                                     .arg(theFiles),
                         errors);
                return NotStarted;
            }
        }
    }
    if (!sendExport(bus, photos)) {
        tellUser(bus, notTaken,
                 QStringLiteral("%1 could not be handed to Glimmora over the session bus.").arg(theFiles), errors);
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
