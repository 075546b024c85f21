#pragma once
// The program's start: becomes the one running instance (or hands its
// arguments to the running one and ends), registers the defaults, makes the
// main window's controller and runs the loop.
namespace app {

int glimmoraMain(int argc, char **argv);

// Names the running program: "glimmora" (settings, folders, the desktop
// entry) and the display name "Glimmora" that windows and alerts show.
void setApplicationNames();

} // namespace app
