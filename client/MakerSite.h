#pragma once
// The maker's addresses, set here once: the support mailbox that crash
// reports go to and the web site whose pages the program links to.
#include <QString>
#include <QUrl>

namespace app {

inline QString supportMailAddress()
{
    return QStringLiteral("support@glimmora.org");
}

inline QUrl makerSiteURL()
{
    return QUrl(QStringLiteral("https://www.glimmora.org"));
}

// The page of screencasts that shows the program at work.
inline QUrl screencastsURL()
{
    QUrl url = makerSiteURL();
    url.setPath(QStringLiteral("/screencasts.html"));
    return url;
}

} // namespace app
