#include "share/MailHelper.h"

#include "platform/system/Workspace.h"

namespace share {

// No system this runs on hands a web archive to a mail program, so the HTML
// text, its base address and the subject have nowhere to go but the plain
// mail the address already carries.
bool ATMailHelper::mailHTMLString(const QString &, const QString &, const QString &, const QUrl &alternateMailToURL)
{
    return platform::workspace::openURL(alternateMailToURL);
}

void ATMailHelper::mailWebArchive(const QByteArray &, const QString &, const QString &, const QUrl &) {}

bool ATMailHelper::isAppleMailDefault()
{
    return false;
}

} // namespace share
