#pragma once
// The export command's side of the hand-off to the program, over the session
// bus: whether the program runs (it owns "org.glimmora.Glimmora"), starting it
// and waiting for its "glimmoraDidReviveOldSelection", and the signal
// "glimmoraiPhotoExporterWantsToExport" whose one argument (a{sv}) holds
// "photos", one a{sv} per file.
#include "plugins/ExportFiles.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantList>
#include <functional>

class QTextStream;

namespace exporter {

// Exit statuses of the command.
enum Status {
    HandedOver = 0,
    NothingToHandOver = 1, // no file named could be handed over
    NotStarted = 2,        // the program did not come up within the wait
    NoBus = 3,             // no session bus
    Usage = 64,
};

bool applicationIsRunning(const QDBusConnection &bus);

// Hears "glimmoraDidReviveOldSelection" from the moment it is made.
class ReviveWaiter : public QObject {
    Q_OBJECT
public:
    explicit ReviveWaiter(QDBusConnection bus);
    ~ReviveWaiter() override;
    bool heard() const { return m_heard; }
    // Runs the event loop until the signal has come or the time is over.
    bool wait(int timeoutMs);

private Q_SLOTS:
    void revived();

private:
    QDBusConnection m_bus;
    bool m_heard = false;
};

// Sends the hand-off and waits until the bus has it.
bool sendExport(QDBusConnection bus, const QVariantList &photos);

// The program to start: "glimmora" beside this command, else the one on the PATH.
QString applicationProgram();
// Starts the program detached, without arguments.
using Launcher = std::function<bool()>;
bool startApplication();

// The whole command: the files checked (and copied with --copy), the program
// found or started, the hand-off sent and the program started again to come
// forward. Messages go to `errors`.
int runExport(const ExportOptions &options, QDBusConnection bus, const Launcher &launch, QTextStream &errors);

} // namespace exporter
