#include "share/MailHelper.h"

#include "platform/foundation/MainThread.h"
#include "platform/system/Workspace.h"

#include <QPointer>
#include <QUrlQuery>
#include <memory>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // "xdg-mime query default x-scheme-handler/mailto", spawned without a
    // fork of this multi-threaded process, its output read and its end
    // awaited on a thread of its own.
    const QPointer<QObject> receiver(context);
    const auto tell = [receiver, answer = std::move(answer)](bool found) {
        platform::runOnMain([receiver, found, answer] {
            if (receiver)
                answer(found);
        });
    };
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        tell(false);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char program[] = "xdg-mime";
    char query[] = "query";
    char which[] = "default";
    char scheme[] = "x-scheme-handler/mailto";
    char *argv[] = {program, query, which, scheme, nullptr};
    pid_t pid = 0;
    const bool started = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (!started) {
        ::close(out[0]);
        tell(false);
        return;
    }
    std::thread([pid, fd = out[0], tell] {
        QByteArray output;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0 && output.size() < 4096)
                output.append(buffer, n);
            else if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        ::close(fd);
        int status = 0;
        pid_t reaped = -1;
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        tell(reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !output.trimmed().isEmpty());
    }).detach();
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
