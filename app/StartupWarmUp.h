#pragma once
// What the first window needs that workers can make while the main thread
// builds the window: the image format plug-ins (the menu bar's own icon is
// the first picture Qt reads, and reading a picture by name instantiates every
// plug-in) with the source list's own pictures, the main window's interface
// file with its toolbar's pictures and the program's texts, the font database
// (made from the system's font configuration the first time text is laid
// out), the raster engine's helper threads (started by the first fill it divides among
// them), the session bus's connection and the location service's answer
// (both wait on other processes), and, in a signed program tree, the library
// its check needs; then the HTTP library for the client's first call. All are
// shared and guarded by their owners: when the main thread gets there first
// it waits for the worker rather than doing the work again.
#include "platform/foundation/Workers.h"

#include <atomic>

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
    // lock, which starting a thread or opening a library takes as well, and
    // the plug-ins' factory holds its own lock while it opens them, which any
    // picture read waits for: so it starts once the main thread has done both
    // (the bus connected, the defaults registered) and the image plug-ins are
    // in, whichever comes last.
    void loadNetworkLibrary();
    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

private:
    // Called once by the main thread (loadNetworkLibrary) and once by the
    // worker that loaded the image plug-ins; the second call loads.
    void passNetworkGate();

    std::atomic<int> m_networkGates{2};
    platform::WorkerGroup m_workers; // last: its destructor waits for the workers
};

} // namespace app
