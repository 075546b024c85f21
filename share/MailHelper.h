#pragma once
// Mailing an HTML text. A web archive handed to a particular mail program by
// an application event exists on no system this program runs on, so the
// text goes out as the plain mail of its "mailto" address, opened by the
// user's mail program through the desktop.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace share {

class ATMailHelper {
public:
    // Opens the mailto address (unchanged) with the desktop's mail handler;
    // false when the desktop could not open it.
    static bool mailHTMLString(const QString &html, const QString &baseURL, const QString &subject,
                               const QUrl &alternateMailToURL);
    // Does nothing here: no mail program takes web archives.
    static void mailWebArchive(const QByteArray &archive, const QString &title, const QString &url,
                               const QUrl &alternateMailToURL);
    // Whether the desktop's mail program takes web archives: never here.
    static bool isAppleMailDefault();
};

} // namespace share
