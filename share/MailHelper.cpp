#include "share/MailHelper.h"

#include "platform/system/Workspace.h"

#include <QProcess>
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
    auto *query = new QProcess(context);
    auto answered = std::make_shared<bool>(false);
    const auto tell = [query, answered, answer = std::move(answer)](bool found) {
        if (*answered)
            return;
        *answered = true;
        query->deleteLater();
        answer(found);
    };
    QObject::connect(query, &QProcess::finished, query, [query, tell](int code, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && code == 0
             && !query->readAllStandardOutput().trimmed().isEmpty());
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [tell](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            tell(false);
    });
    query->start(QStringLiteral("xdg-mime"),
                 {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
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
