// A small program for the HTTP tests: tells whether libcurl is in the process
// when it starts, sends one GET to the address it is given, and tells again.
//
//   glimmora_net_on_demand <address>
//
// Prints "at start <0|1>", "reply <status> <body>" and "after <0|1>".
#include "platform/net/Http.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <link.h>

namespace {

bool curlIsLoaded()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libcurl"))
                *static_cast<bool *>(data) = true;
            return 0;
        },
        &found);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: glimmora_net_on_demand <address>\n");
        return 2;
    }
    std::printf("at start %d\n", curlIsLoaded() ? 1 : 0);
    platform::net::HttpRequest request;
    request.url = QString::fromLocal8Bit(argv[1]);
    const platform::net::HttpResponse response = platform::net::send(request);
    std::printf("reply %ld %s\n", long(response.status),
                response.ok() ? response.body.constData() : qPrintable(response.errorText));
    std::printf("after %d\n", curlIsLoaded() ? 1 : 0);
    return 0;
}
