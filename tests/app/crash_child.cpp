// A child for the crash-report test: installs the program's crash handler,
// then aborts.
#include "app/CrashReports.h"

#include <cstdlib>

int main()
{
    app::installCrashHandler();
    std::abort();
}
