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
    // Runs the event loop until the signal has come, the time is over or
    // `givesUp` (asked every few milliseconds, when given) says true.
    bool wait(int timeoutMs, const std::function<bool()> &givesUp = {});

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
// Starts the program detached, without arguments: its process id, 0 when it
// could not be started.
using Launcher = std::function<qint64()>;
qint64 startApplication();
// Whether the process of that id still runs.
bool processRuns(qint64 pid);

// How long the command waits, once the program runs, before it tells the
// user that the files wait for a sign-in.
inline constexpr int kSignInNoticeMs = 3000;

// Tells the user what became of the files, where they see it: a desktop
// notification on the session bus (org.freedesktop.Notifications), and the
// command's error output. False when no notification could be shown.
bool tellUser(QDBusConnection bus, const QString &summary, const QString &body, QTextStream &errors);

// The whole command: the files checked (and copied with --copy), the program
// found or started, the hand-off sent and the program started again to come
// forward. The program it started ending before it came up ends the wait at
// once; while the program waits for a sign-in, the user is told that the
// files wait for it. What goes wrong is told to the user (tellUser).
int runExport(const ExportOptions &options, QDBusConnection bus, const Launcher &launch, QTextStream &errors);

} // namespace exporter
