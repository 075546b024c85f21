#include "tools/fakeflickr/UpdateFiles.h"

#include "tools/fakeflickr/FakeFlickr.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace fakeflickr {

void serveUpdateFolder(Server &server, const std::string &folder)
{
    server.setPathPrefixHandler("/updates/", [folder](const LoggedRequest &request, Server &) {
        const std::string name = request.path.substr(std::string("/updates/").size());
        Reply reply;
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            reply.status = 404;
            reply.contentType = "text/plain";
            reply.body = "not found";
            return reply;
        }
        std::ifstream in(folder + "/" + name, std::ios::binary);
        if (!in) {
            reply.status = 404;
            reply.contentType = "text/plain";
            reply.body = "not found";
            return reply;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        reply.body = bytes.str();
        const auto endsWith = [&name](const char *ending) {
            const std::string e(ending);
            return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
        };
        reply.contentType = endsWith(".xml") ? "application/rss+xml; charset=utf-8" : "application/octet-stream";
        return reply;
    });
}

} // namespace fakeflickr
