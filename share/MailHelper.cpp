#include "share/MailHelper.h"

#include "platform/foundation/MainThread.h"
#include "platform/system/Spawn.h"
#include "platform/system/Workspace.h"

#include <QPointer>
#include <QUrlQuery>
#include <memory>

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

void ATMailHelper::findMailProgram(QObject *context, std::function<void(bool found)> answer)
{
    // "xdg-mime query default x-scheme-handler/mailto": its output read and
    // its end awaited on a thread of its own.
    const QPointer<QObject> receiver(context);
    const auto tell = [receiver, answer = std::move(answer)](bool found) {
        platform::runOnMain([receiver, found, answer] {
            if (receiver)
                answer(found);
        });
    };
    platform::spawn::Options options;
    options.searchPath = true;
    options.readOutput = true;
    options.quietInput = true;
    const bool started = platform::spawn::startWatched(
        {"xdg-mime", "query", "default", "x-scheme-handler/mailto"}, options,
        [tell](const platform::spawn::Ending &ending) {
            tell(ending.exitedWithZero() && !ending.output.trimmed().isEmpty());
        });
    if (!started)
        tell(false);
}

QString ATMailHelper::pastableText(const QUrl &mailto)
{
    const QUrlQuery query(mailto);
    const auto field = [&query](const char *name) {
        return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    QString text;
    if (!mailto.path().isEmpty())
        text += QStringLiteral("To: ") + mailto.path(QUrl::FullyDecoded) + QLatin1Char('\n');
    if (!field("subject").isEmpty())
        text += QStringLiteral("Subject: ") + field("subject") + QLatin1Char('\n');
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    return text + field("body");
}

} // namespace share
