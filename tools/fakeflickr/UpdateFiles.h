#pragma once
// The software updater's side of the fake service: files of one folder
// served under "/updates/" (the feed, the archives), for the tests and the
// demo. Names with "/" or ".." are not found, nor is what is no regular file
// (a link, a FIFO) or is too large (servedFileBytes); the folder is read at
// each request, so a test may change a file between requests.
#include <string>

namespace fakeflickr {

class Server;

void serveUpdateFolder(Server &server, const std::string &folder);

} // namespace fakeflickr
