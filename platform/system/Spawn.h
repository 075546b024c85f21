#pragma once
// Another program started without a fork of this multi-threaded process
// (posix_spawn) and waited for on a thread of its own, so that the caller
// never blocks on it: the desktop's opener, the desktop picture's setter, the
// look-up of the mail program.

#include <QByteArray>
#include <QList>
#include <functional>

namespace platform::spawn {

struct Options {
    bool searchPath = false;    // the program is looked up on PATH
    bool readOutput = false;    // its standard output is kept (at most 4 KiB) for `ended`
    bool quietInput = false;    // its standard input is /dev/null
    bool closeOtherFiles = false; // it keeps none of this program's files open
};

// What became of it: whether it was waited for (false when another waited
// for it first), its wait status, and its output when asked for.
struct Ending {
    bool waited = false;
    int status = 0;
    QByteArray output;
    bool exitedWithZero() const;
};

// Starts `arguments` (the first is the program) and calls `ended` on the
// waiting thread once it has ended. False, with `ended` never called, when it
// could not be started.
bool startWatched(const QList<QByteArray> &arguments, const Options &options, std::function<void(Ending)> ended);

} // namespace platform::spawn
