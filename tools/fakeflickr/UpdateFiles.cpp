/*
 * Serves the files lying directly in one folder under "/updates/", with a 404 for other names.
 */
#include "tools/fakeflickr/UpdateFiles.h"

#include "tools/fakeflickr/FakeFlickr.h"

#include <optional>
#include <string>
#include <utility>

namespace fakeflickr {

void serveUpdateFolder(Server &server, const std::string &folder)
{
    server.setPathPrefixHandler("/updates/", [folder](const LoggedRequest &request, Server &) {
        // "/updates/feed.xml" leaves "feed.xml".
        const std::string name = request.path.substr(std::string("/updates/").size());
        Reply reply;
        // A slash, "." or ".." would name something other than an entry of the folder itself.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            reply.status = 404;
            reply.contentType = "text/plain";
            reply.body = "not found";
            return reply;
        }
        std::optional<std::string> bytes = servedFileBytes(folder + "/" + name);
        if (!bytes) {
            reply.status = 404;
            reply.contentType = "text/plain";
            reply.body = "not found";
            return reply;
        }
        reply.body = std::move(*bytes);
        const auto endsWith = [&name](const char *ending) {
            const std::string e(ending);
            // The length test comes first because the subtraction would wrap round for a name
            // shorter than the ending.
            return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
        };
        // The match is case-sensitive: "feed.XML" goes out as plain bytes.
        reply.contentType = endsWith(".xml") ? "application/rss+xml; charset=utf-8" : "application/octet-stream";
        return reply;
    });
}

} // namespace fakeflickr
