#include "platform/system/Workspace.h"

#include "platform/foundation/Log.h"

#include <QDesktopServices>
#include <QProcess>
#include <mutex>

namespace platform::workspace {
namespace {
std::mutex gMutex;
Opener gOpener;
} // namespace

bool openURL(const QUrl &url)
{
    Opener opener;
    {
        std::lock_guard lock(gMutex);
        opener = gOpener;
    }
    if (opener)
        return opener(url);
    // A platform plugin without an opener of its own (the offscreen one, the
    // frame-buffer ones) leaves it to the desktop's handler, as the X11 and
    // Wayland plugins do themselves.
    const bool ok = QDesktopServices::openUrl(url)
        || QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(url.toEncoded())});
    if (!ok)
        log(QStringLiteral("cannot open %1").arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    return ok;
}

bool openWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
        return false;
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
