#include "platform/system/Workspace.h"

#include "platform/foundation/Log.h"

#include <QDesktopServices>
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
    const bool ok = QDesktopServices::openUrl(url);
    if (!ok)
        log(QStringLiteral("cannot open %1").arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    return ok;
}

Opener setOpenerForTesting(Opener opener)
{
    std::lock_guard lock(gMutex);
    Opener previous = std::move(gOpener);
    gOpener = std::move(opener);
    return previous;
}

} // namespace platform::workspace
