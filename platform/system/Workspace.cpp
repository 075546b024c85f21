#include "platform/system/Workspace.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Spawn.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>
#include <mutex>
#include <sys/wait.h>

namespace platform::workspace {
namespace {
std::mutex gMutex;
Opener gOpener;

QString shownAddress(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// Tells the user's side (on the main thread) that the address did not open.
void reportFailure(const QUrl &url, const QString &why)
{
    log(QStringLiteral("cannot open %1: %2").arg(shownAddress(url), why));
    runOnMain([url] {
        NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(kOpenFailedNotification), nullptr,
                                                             {{QStringLiteral("url"), url}});
    });
}

// Starts the desktop's opener for the address and watches it on a thread of
// its own: it may run as long as the browser it started (a browser without a
// window of its own yet), and the program never waits for it, nor ends it.
// False when it could not be started. `handedOver`, when given, learns on
// the main thread how it ended.
bool startWatchedOpener(const QString &opener, const QUrl &url, const Outcome &handedOver)
{
    spawn::Options options;
    options.closeOtherFiles = true; // the browser it may start keeps none of the program's files open
    return spawn::startWatched({QFile::encodeName(opener), url.toEncoded()}, options, [url, handedOver](const spawn::Ending &ending) {
        const bool succeeded = ending.waited && WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0;
        if (handedOver)
            runOnMain([handedOver, succeeded] { handedOver(succeeded); });
        if (!ending.waited)
            return; // reaped elsewhere: nothing to tell
        if (!WIFEXITED(ending.status))
            reportFailure(url, QStringLiteral("the opener was ended by signal %1").arg(WTERMSIG(ending.status)));
        else if (WEXITSTATUS(ending.status) != 0)
            reportFailure(url, QStringLiteral("the opener ended with status %1").arg(WEXITSTATUS(ending.status)));
    });
}

// Opens the address; `handedOver`, when given, learns the outcome on the
// main thread (at once when it is known at once).
bool open(const QUrl &url, const Outcome &handedOver)
{
    const auto tell = [&handedOver](bool succeeded) {
        if (handedOver)
            runOnMain([handedOver, succeeded] { handedOver(succeeded); });
        return succeeded;
    };
    Opener opener;
    {
        std::lock_guard lock(gMutex);
        opener = gOpener;
    }
    if (opener)
        return tell(opener(url));
    // The desktop's opener, whose outcome the desktop services would not
    // tell; without one, those services (a platform plugin's own opener).
    const QString desktopOpener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!desktopOpener.isEmpty() && startWatchedOpener(desktopOpener, url, handedOver))
        return true;
    if (QDesktopServices::openUrl(url))
        return tell(true);
    reportFailure(url, desktopOpener.isEmpty() ? QStringLiteral("no opener") : QStringLiteral("the opener did not start"));
    return tell(false);
}

} // namespace

bool openURL(const QUrl &url)
{
    return open(url, {});
}

void openURL(const QUrl &url, Outcome handedOver)
{
    open(url, handedOver);
}

bool openWebURL(const QUrl &url, WebLinks links)
{
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool mail = links == WebLinks::WebAndMail && scheme == QLatin1String("mailto");
    if (!web && !mail) {
        log(QStringLiteral("link not opened: the scheme of %1 is not one a browser is given")
                .arg(url.isEmpty() ? QStringLiteral("an empty address") : shownAddress(url)));
        return false;
    }
    return openURL(url);
}

Opener setOpenerForTesting(Opener opener)
{
    std::lock_guard lock(gMutex);
    Opener previous = std::move(gOpener);
    gOpener = std::move(opener);
    return previous;
}

} // namespace platform::workspace
