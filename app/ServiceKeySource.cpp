/*
 * Decides which key, secret and address the program uses for its photo service, and runs the
 * sample service as a child process. A key set for the run through useServiceKey comes first, then
 * the environment's pair, then the built-in one. SampleService::start reads the child's
 * announcement into key(); handing that on to useServiceKey is left to the caller.
 */
#include "app/ServiceKeySource.h"

#include "app/BuiltInServiceKey.h"
#include "platform/foundation/Folders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace app {
namespace {

std::optional<ServiceKey> &keyOfRun()
{
    static std::optional<ServiceKey> key;
    return key;
}

// The address does not count: a pair without one is still complete.
bool complete(const ServiceKey &key)
{
    return !key.key.isEmpty() && !key.secret.isEmpty();
}

} // namespace

ServiceKey builtInServiceKey()
{
    return {QString::fromLatin1(kBuiltInApiKey), QString::fromLatin1(kBuiltInApiSecret), QString()};
}

// Pairs are taken whole and never mixed. An environment with a key but no secret is passed over,
// and both halves then come from the built-in pair.
std::optional<ServiceKey> chooseServiceKey(const ServiceKey &environment, const ServiceKey &builtIn)
{
    if (complete(environment))
        return environment;
    if (complete(builtIn))
        return builtIn;
    return std::nullopt;
}

std::optional<ServiceKey> configuredServiceKey()
{
    return chooseServiceKey({qEnvironmentVariable("GLIMMORA_API_KEY"), qEnvironmentVariable("GLIMMORA_API_SECRET"),
                             qEnvironmentVariable("GLIMMORA_SERVICE_URL")},
                            builtInServiceKey());
}

// The environment is read again on each call until a key is set for the run.
std::optional<ServiceKey> serviceKeyOfRun()
{
    return keyOfRun() ? keyOfRun() : configuredServiceKey();
}

// An empty optional drops the run's key, so serviceKeyOfRun goes back to the configured one.
void useServiceKey(const std::optional<ServiceKey> &key)
{
    keyOfRun() = key;
}

SampleService::~SampleService()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // It saves what it was answering and ends on SIGTERM.
    m_process.terminate();
    // The destructor can block for up to 5 seconds here and 2 more after the kill.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString SampleService::installedProgram(const QString &binFolder)
{
    const QFileInfo program(QDir(binFolder).filePath(QStringLiteral("glimmora-sample-service")));
    return program.isFile() && program.isExecutable() ? program.absoluteFilePath() : QString();
}

QString SampleService::libraryFolder()
{
    return platform::folders::applicationSupport() + QStringLiteral("/sample-library");
}

QString SampleService::updatesFolder()
{
    return platform::folders::applicationSupport() + QStringLiteral("/demo-updates");
}

bool SampleService::start(const QString &program, const QString &library, QString *error)
{
    if (!platform::folders::ensurePrivateFolder(library)) {
        *error = QStringLiteral("cannot make the sample library folder %1").arg(library);
        return false;
    }
    QStringList arguments{QStringLiteral("--library"), library};
    const QString port = qEnvironmentVariable("GLIMMORA_SAMPLE_PORT");
    if (!port.isEmpty())
        arguments << QStringLiteral("--port") << port;
    if (QFileInfo(updatesFolder()).isDir())
        arguments << QStringLiteral("--updates") << updatesFolder();
    // Its notices go where the program's own go.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A program that ends however it ends (a crash, a kill) takes it along.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The channel mode and the child modifier act when the process is started, so both are set
    // before this call.
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(kAnnounceBoundMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    // "fakeflickr listening on URL key=KEY secret=SECRET"
    static const QRegularExpression announce(QStringLiteral("^fakeflickr listening on (\\S+) key=(\\S+) secret=(\\S+)$"));
    const QDeadlineTimer deadline(kAnnounceBoundMs);
    while (!deadline.hasExpired()) {
        // Only whole lines are taken; a half-received one stays buffered until its end arrives.
        // Lines that are not the announcement are dropped.
        while (m_process.canReadLine()) {
            const QRegularExpressionMatch match =
                announce.match(QString::fromUtf8(m_process.readLine()).trimmed());
            if (match.hasMatch()) {
                // The announcement gives address, key, secret, while ServiceKey holds key, secret,
                // address; hence the order 2, 3, 1.
                m_key = {match.captured(2), match.captured(3), match.captured(1)};
                // Nothing more is read from it.
                m_process.closeReadChannel(QProcess::StandardOutput);
                return true;
            }
        }
        // Tested after the buffered lines are read, so an announcement written just before the
        // child ended is still found.
        if (m_process.state() == QProcess::NotRunning)
            break;
        // Wakes as soon as output arrives, and otherwise waits no longer than the time left, but
        // at least 1 ms.
        m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    *error = m_process.state() == QProcess::NotRunning
                 ? QStringLiteral("the sample service ended at its start (status %1)").arg(m_process.exitCode())
                 : QStringLiteral("the sample service did not say where it listens within %1 seconds")
                       .arg(kAnnounceBoundMs / 1000);
    return false;
}

} // namespace app
