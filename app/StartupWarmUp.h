#pragma once
// What the first window needs that workers can make while the main thread
// builds the window: the source list's own pictures (the first picture read
// by name loads every image format plug-in Qt has, which the menu bar's own
// icon would otherwise do on the main thread), the font database (the
// system's font configuration, read the first time text is laid out), the
// raster engine's helper threads (started by the first fill it divides among
// them), the session bus's connection and the location service's answer
// (both wait on other processes), and, in a signed program tree, the library
// its check needs. All are shared and guarded by their owners: when the main
// thread gets there first it waits for the worker rather than doing the work
// again.
#include "platform/foundation/Workers.h"

namespace app {

class StartupWarmUp {
public:
    // Starts the workers; the application object must exist.
    StartupWarmUp();
    // Waits for them.
    ~StartupWarmUp() = default;
    // The service client's first call, as the loop starts, would load the
    // network library and the thirty libraries it brings (15-35 ms here)
    // before connecting: loaded meanwhile. Loading holds the dynamic loader's
    // lock, which starting a thread or opening a library takes as well, so it
    // waits until the main thread has done both (the bus connected, the
    // defaults registered).
    void loadNetworkLibrary();
    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

private:
    platform::WorkerGroup m_workers;
};

} // namespace app
