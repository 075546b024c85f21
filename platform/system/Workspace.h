#pragma once
// Opening addresses and files with the user's applications (the web browser
// for the service's pages). Tests replace the opener to capture what would be
// opened instead of starting a browser.
#include <QUrl>
#include <functional>

namespace platform::workspace {

// Opens the address with the desktop's handler; false when that failed at
// once. The desktop's opener ("xdg-open") is watched: when it ends with a
// failure (a desktop with no browser for the address), or no opener could be
// started, kOpenFailedNotification is posted.
bool openURL(const QUrl &url);

// The same, and `handedOver` is called on the main thread once it is known
// whether a program took the address: true when the desktop's opener ended
// with success (for a mail, once the mail program has it), false when it
// failed, could not start or its ending was not seen. The caller never
// waits for it.
using Outcome = std::function<void(bool handedOver)>;
void openURL(const QUrl &url, Outcome handedOver);

// The schemes a link from outside may have to be opened.
enum class WebLinks {
    WebAndMail, // http, https and mailto
    WebOnly,    // http and https: a page
};

// Opens in the browser an address that a page or a text from outside gives
// (a link the user clicked), only for the schemes a browser shows: http and
// https, and mailto unless WebOnly. Anything else (file:, smb:, a relative
// name, the program's own schemes) is refused with a line in the log: false,
// nothing opened.
bool openWebURL(const QUrl &url, WebLinks links = WebLinks::WebAndMail);

// Posted on the main thread through the default notification centre when an
// address handed to openURL could not be opened; the details hold the
// address under "url" (a QUrl).
inline constexpr const char *kOpenFailedNotification = "WorkspaceOpenFailed";

// Replaces the opener (an empty function restores the desktop's). Returns the previous one.
using Opener = std::function<bool(const QUrl &)>;
Opener setOpenerForTesting(Opener opener);

} // namespace platform::workspace
