/*
 * Starts a program with posix_spawn in a new session and reports only whether the start worked,
 * without waiting for the child or passing on its id.
 */
#include "update/SUDetachedProcess.h"

#include <QFile>
#include <QList>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace update {

bool launchDetached(const QString &program, const QStringList &arguments)
{
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> storage{path};
    for (const QString &argument : arguments)
        storage.append(QFile::encodeName(argument));
    std::vector<char *> argv;
    // The pointers borrow the bytes in `storage`, which must stay unchanged until posix_spawn has
    // returned.
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int status = posix_spawn(&child, path.constData(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return status == 0;
}

} // namespace update
