/*
 * Keeps one process-wide pointer to the map implementation, without owning it; installing another
 * replaces it.
 */
#include "organise/MapWindows.h"

namespace organise {

namespace {
MapWindows *g_installedMapWindows = nullptr;
}

MapWindows *MapWindows::installed()
{
    return g_installedMapWindows;
}

void MapWindows::install(MapWindows *windows)
{
    g_installedMapWindows = windows;
}

} // namespace organise
