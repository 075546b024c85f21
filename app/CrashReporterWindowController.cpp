#include "app/CrashReporterWindowController.h"

#include "client/MakerSite.h"
#include "app/SplashScreenController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/system/Workspace.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Sheets.h"

#include <QFile>
#include <QWidget>

CrashReporterWindowController::CrashReporterWindowController(QObject *delegate, const QList<app::CrashLog> &logs)
    : m_delegate(delegate)
    , m_logs(logs)
{
    registerServiceWindowClasses();
    QString error;
    m_interface = platform::ui::loadNamedInterface(QStringLiteral("crashReporter"), this, &error);
    if (!m_interface)
        platform::log(QStringLiteral("crashReporter: %1").arg(error));
}

CrashReporterWindowController::~CrashReporterWindowController()
{
    delete m_window.data();
}

QStringList CrashReporterWindowController::files() const
{
    QStringList paths;
    for (const app::CrashLog &log : m_logs)
        paths.append(log.path);
    return paths;
}

bool CrashReporterWindowController::beginSheetOn(QWidget *window)
{
    if (!m_window || !window || platform::ui::isSheet(m_window))
        return false;
    return platform::ui::beginSheet(m_window, window, nullptr);
}

QUrl CrashReporterWindowController::mailURL() const
{
    QString body = platform::localized("PleaseIncludeAnyAdditionalInformationCrashReport")
        + QStringLiteral("\n\n---------------\n---------------\n\nCrash report:\n");
    // A report that could not be read adds only the separators.
    for (const app::CrashLog &log : m_logs)
        body += log.text + QStringLiteral("\n\n---------------\n---------------\n\n");
    const QByteArray address = "mailto:" + QUrl::toPercentEncoding(app::supportMailAddress(), "@")
        + "?subject=glimmora%20Crash%20Logs&body=" + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

void CrashReporterWindowController::sendFiles(QObject *sender)
{
    if (auto *button = qobject_cast<QWidget *>(sender))
        button->setEnabled(false);
    // The reports go to the Trash only once the mail is in a mail program's
    // hands (the desktop's opener ended with success); otherwise they stay to
    // be offered again. The sheet does not wait for it.
    const QStringList paths = files();
    platform::workspace::openURL(mailURL(), [paths](bool handedOver) {
        if (handedOver)
            moveToTrash(paths);
    });
    finish(sender, false);
}

void CrashReporterWindowController::cancel(QObject *sender)
{
    finish(sender, true);
}

void CrashReporterWindowController::moveToTrash(const QStringList &paths)
{
    // The freedesktop Trash: a name taken there gets another, so the report
    // never overwrites one already in it.
    for (const QString &path : paths)
        QFile::moveToTrash(path);
}

void CrashReporterWindowController::finish(QObject *sender, bool trash)
{
    if (m_finished)
        return;
    m_finished = true;
    if (auto *button = qobject_cast<QWidget *>(sender))
        button->setEnabled(false);
    if (trash)
        moveToTrash(files());
    if (m_window) {
        if (platform::ui::isSheet(m_window))
            platform::ui::endSheet(m_window, 0);
        m_window->hide();
    }
    deleteLater();
}
