#pragma once
// Where the program finds its photo service, however it was started: the
// environment's key and secret (GLIMMORA_API_KEY and GLIMMORA_API_SECRET, with
// GLIMMORA_SERVICE_URL) for tests and developers; else the key and secret
// built in (the CMake cache variables of the same names); else the bundled
// sample service installed beside the program ("glimmora-sample-service"),
// started for this run with the user's sample library, as scripts/run starts
// it.
#include <QProcess>
#include <QString>
#include <optional>

namespace app {

struct ServiceKey {
    QString key;
    QString secret;
    QString url; // the service's base address; empty: the real service (or GLIMMORA_SERVICE_URL)
};

// The key and secret the build was made with; empty when none was given.
ServiceKey builtInServiceKey();
// The environment's pair when it has both halves, else the built-in one when
// it has both, else none.
std::optional<ServiceKey> chooseServiceKey(const ServiceKey &environment, const ServiceKey &builtIn);
// chooseServiceKey of this process's environment and the built-in pair.
std::optional<ServiceKey> configuredServiceKey();
// The key of this run: the one given to useServiceKey (the started sample
// service's), else configuredServiceKey().
std::optional<ServiceKey> serviceKeyOfRun();
void useServiceKey(const std::optional<ServiceKey> &key);

// The bundled sample photo service, run as a child of the program for as
// long as the program runs (it ends with the program, even a killed one).
class SampleService {
public:
    // How long the start waits for the service to say where it listens.
    static constexpr int kAnnounceBoundMs = 15000;

    SampleService() = default;
    ~SampleService();
    SampleService(const SampleService &) = delete;
    SampleService &operator=(const SampleService &) = delete;

    // The sample service installed in the program's "bin" folder, or empty.
    static QString installedProgram(const QString &binFolder);
    // The user's sample library: $XDG_DATA_HOME/glimmora/sample-library, the
    // folder scripts/run uses.
    static QString libraryFolder();
    // The update demo's folder that scripts/run serves under "/updates/".
    static QString updatesFolder();

    // Starts `program` with `library` (made when missing) and waits, within
    // the bound, for its address, key and secret. GLIMMORA_SAMPLE_PORT
    // chooses the port, as for scripts/run. False with a reason in `error`.
    bool start(const QString &program, const QString &library, QString *error);
    const ServiceKey &key() const { return m_key; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
    ServiceKey m_key;
};

} // namespace app
