// A small program for the HTTP tests: tells whether libcurl, and libcrypto
// (which the digests load on first use), are in the process when it starts,
// sends one GET to the address it is given, and tells again of libcurl.
//
//   glimmora_net_on_demand <address>
//
// Prints "at start <0|1> <0|1>", "reply <status> <body>" and "after <0|1>".
#include "platform/net/Http.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <link.h>

namespace {

bool isLoaded(const char *library)
{
    struct Search {
        const char *library;
        bool found = false;
    } search{library};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *search = static_cast<Search *>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, search->library))
                search->found = true;
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: glimmora_net_on_demand <address>\n");
        return 2;
    }
    std::printf("at start %d %d\n", isLoaded("libcurl") ? 1 : 0, isLoaded("libcrypto") ? 1 : 0);
    platform::net::HttpRequest request;
    request.url = QString::fromLocal8Bit(argv[1]);
    const platform::net::HttpResponse response = platform::net::send(request);
    std::printf("reply %ld %s\n", long(response.status),
                response.ok() ? response.body.constData() : qPrintable(response.errorText));
    std::printf("after %d\n", isLoaded("libcurl") ? 1 : 0);
    return 0;
}
