#pragma once
// The program's start: becomes the one running instance (or hands its
// arguments to the running one and ends), registers the defaults, makes the
// main window's controller and runs the loop.
namespace app {

int glimmoraMain(int argc, char **argv);

// Names the running program: "glimmora" (settings, folders, the desktop
// entry) and the display name "Glimmora" that windows and alerts show.
void setApplicationNames();

// Holds the C library's malloc arenas to a few, whatever the number of threads
// that allocate, and maps large blocks on their own so that freeing them gives
// the memory back (glimmoraMain does it first; the benchmarks do it likewise).
void limitMallocArenas();

} // namespace app
