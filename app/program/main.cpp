// glimmora: the desktop client of the photo service.
#include "app/Application.h"
#include "app/MapsOnDemand.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    // The map view's web engine shares its GL context with the application:
    // said before the application object exists, though the engine itself is
    // loaded only when the first map opens.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    app::MapsOnDemand mapWindows;
    organise::MapWindows::install(&mapWindows);
    const int status = app::glimmoraMain(argc, argv);
    organise::MapWindows::install(nullptr);
    return status;
}
