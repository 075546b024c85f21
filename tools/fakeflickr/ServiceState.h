#pragma once
// What the sample service keeps in its library folder between runs, as a real
// service keeps it: the port it listens on, its consumer key and secret, and
// the access tokens it has granted, so that a client signed in yesterday is
// still signed in today. The file is ".fakeflickr-state" in the folder (the
// server never serves a name beginning with "."), written whole through a
// temporary file and a rename, mode 0600, one value to a line:
//   port <n>
//   consumer <key> <secret>
//   token <token> <secret> <nsid> <perms>
#include "tools/fakeflickr/FakeFlickr.h"

#include <optional>
#include <string>
#include <vector>

namespace fakeflickr {

struct ServiceState {
    int port = 0;
    std::string consumerKey;
    std::string consumerSecret;
    std::vector<Server::AccessToken> tokens;
};

std::string serviceStatePath(const std::string &folder);

// The folder's state; nothing when it has none, or (with the reason in
// `error`) when the file cannot be read or holds anything but the lines above.
// The file is kept with its last good copy (platform::files::StateFile): a
// damaged one is set aside and the copy read in its place, said in `error`.
std::optional<ServiceState> readServiceState(const std::string &folder, std::string *error = nullptr);
// Writes the state atomically (the old file stays whole on failure); the
// file it replaces becomes the last good copy.
bool writeServiceState(const std::string &folder, const ServiceState &state);

// The port a user's sample service listens on unless it is taken: one of
// 20000-29999, chosen by the user's identifier.
int defaultServicePort();
// The state of a first start: the default port, a new random consumer key
// (32 hexadecimal digits) and secret (16), no tokens.
ServiceState newServiceState();

// From now on writes `state` with the server's accepted tokens to the folder
// whenever they change (a sign-in adds one).
void keepAccessTokens(Server &server, const std::string &folder, const ServiceState &state);

} // namespace fakeflickr
