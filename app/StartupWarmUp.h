#pragma once
// What the first window needs that workers can make while the main thread
// builds the window: the source list's own pictures (the first picture read
// by name loads every image format plug-in Qt has, which the menu bar's own
// icon would otherwise do on the main thread) and the font database (the
// system's font configuration, read the first time text is laid out), and the
// raster engine's helper threads (started by the first fill it divides among
// them). All are shared and guarded by their owners: when the main thread gets
// there first it waits for the worker rather than doing the work again.
#include "platform/foundation/Workers.h"

namespace app {

class StartupWarmUp {
public:
    // Starts the workers; the application object must exist.
    StartupWarmUp();
    // Waits for them.
    ~StartupWarmUp() = default;
    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

private:
    platform::WorkerGroup m_workers;
};

} // namespace app
