// glimmora: the desktop client of the photo service.
#include "app/Application.h"

int main(int argc, char **argv)
{
    return app::glimmoraMain(argc, argv);
}
