#pragma once
// The program's start: becomes the one running instance (or hands its
// arguments to the running one and ends), registers the defaults, makes the
// main window's controller and runs the loop.
#include <functional>
#include <memory>

class MainController;
class QApplication;

namespace app {

// What a caller adds to the program's start (the start-up benchmark's child
// runs the program's own start through these).
struct StartHooks {
    // Makes the application object; a plain QApplication by default.
    std::function<std::unique_ptr<QApplication>(int &argc, char **argv)> makeApplication;
    // Called once the main window is shown and the launch is queued, just
    // before the loop runs.
    std::function<void(MainController &)> beforeLoop;
};

int glimmoraMain(int argc, char **argv, const StartHooks &hooks = {});

// The start is over: its rows are shown, or its bound passed. The heap's
// rules for the start end (platform::endStartupHeap), and the pictures the
// records it made queued meanwhile are fetched (IconFetcher::letGo). Calling
// it again does nothing.
void endStart();

// Names the running program: "glimmora" (settings, folders, the desktop
// entry) and the display name "Glimmora" that windows and alerts show.
void setApplicationNames();

} // namespace app
