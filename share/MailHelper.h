#pragma once
// Mailing an HTML text. A web archive handed to a particular mail program by
// an application event exists on no system this program runs on, so the
// text goes out as the plain mail of its "mailto" address, opened by the
// user's mail program through the desktop.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QObject;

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

    // Asks the desktop, without waiting for it, whether it names a program
    // for "mailto" addresses; `answer` runs later on the caller's thread
    // while `context` lives. A desktop without the question's tool has none.
    static void findMailProgram(QObject *context, std::function<void(bool found)> answer);
    // The mail of a "mailto" address as the user pastes it into a mail
    // program: the addressee and subject lines, a blank line and the body.
    static QString pastableText(const QUrl &mailto);
};

} // namespace share
