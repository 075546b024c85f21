// The map windows as a module of their own, which the program loads when the
// first map opens (app/MapsOnDemand.h): only this module links Qt WebEngine,
// whose loading would otherwise double the program's start.
#include "organise/maps/MapEngine.h"
#include "organise/maps/MapWindowControllers.h"

extern "C" Q_DECL_EXPORT organise::MapWindows *glimmora_create_map_windows()
{
    maps::engine::prepare();
    return new maps::MapWindowsImplementation;
}
