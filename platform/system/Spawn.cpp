/*
 * Starts a program with posix_spawn and leaves the rest to a detached thread. That thread reads
 * the output to its end, then waits for the process, and calls back from there. A failed start
 * returns false before the thread exists, so the callback stays uncalled.
 */
#include "platform/system/Spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::spawn {

bool Ending::exitedWithZero() const
{
    // An unfilled status is 0, which would read as a successful exit, so waited is checked first.
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool startWatched(const QList<QByteArray> &arguments, const Options &options, std::function<void(Ending)> ended)
{
    if (arguments.isEmpty())
        return false;
    int out[2] = {-1, -1};
    if (options.readOutput && ::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.readOutput)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (options.quietInput)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (options.closeOtherFiles)
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = options.searchPath
                           ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                           : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's writing end must be closed, or the read below would never see the end of the
    // output.
    if (options.readOutput)
        ::close(out[1]);
    if (failed != 0) {
        if (options.readOutput)
            ::close(out[0]);
        return false;
    }
    std::thread([pid, fd = out[0], ended = std::move(ended)] {
        Ending ending;
        if (fd >= 0) {
            char buffer[512];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                // Once 4096 bytes or more are kept, further output is still read but dropped, so
                // the program does not block on a full pipe.
                if (n > 0 && ending.output.size() < 4096)
                    ending.output.append(buffer, n);
                else if (n == 0 || (n < 0 && errno != EINTR))
                    break;
            }
            ::close(fd);
        }
        pid_t reaped = -1;
        while ((reaped = ::waitpid(pid, &ending.status, 0)) < 0 && errno == EINTR) {
        }
        // waitpid gives -1 when the process was reaped elsewhere, which leaves waited false.
        ending.waited = reaped == pid;
        ended(std::move(ending));
    }).detach();
    return true;
}

} // namespace platform::spawn
