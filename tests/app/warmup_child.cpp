// A child for the start-up test: the start's warm-up in a process of its own,
// so that what it loads, and when, is the warm-up's alone.
//
//   warmup_child go     the main thread's go-ahead for the network library
//                       given at once, as soon as the warm-up has started
//   warmup_child hold   no go-ahead
//
// Once every worker of the warm-up has returned it prints the files the
// dynamic loader has loaded, one a line, in the order it loaded them.
#include "app/StartupWarmUp.h"
#include "platform/foundation/Workers.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <link.h>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 2 || (std::strcmp(argv[1], "go") != 0 && std::strcmp(argv[1], "hold") != 0))
        return 2;
    {
        app::StartupWarmUp warmUp;
        if (std::strcmp(argv[1], "go") == 0)
            warmUp.loadNetworkLibrary();
        // As in the program, which keeps the warm-up for its run: every
        // worker it starts gets to run before it goes.
        if (!platform::waitForAllWorkers(120000))
            return 3;
    }
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            if (info->dlpi_name && *info->dlpi_name)
                std::printf("%s\n", info->dlpi_name);
            return 0;
        },
        nullptr);
    std::fflush(stdout);
    return 0;
}
