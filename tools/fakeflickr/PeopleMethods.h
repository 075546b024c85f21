#pragma once
// People and groups of the fake service: profiles, contact lists, the look-up
// of a user by name or by photostream address, the groups a user may post to
// and a user's public groups.
//
// installPeople registers these REST methods with a server, each answering in
// the service's line-by-line shape (one element per line, the service's
// attribute order):
//   flickr.contacts.getList        (read permission) the caller's contacts
//   flickr.contacts.getPublicList  "user_id"
//   flickr.people.getInfo          "user_id"; friend/family as seen by the caller
//   flickr.people.findByUsername   "username" (exact user name only)
//   flickr.urls.lookupUser         "url": ".../photos/<user name, alias or id>[/]"
//   flickr.groups.pools.getGroups  (read permission) paged by "page", "per_page" (at most 400)
//   flickr.people.getPublicGroups  "user_id"
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakeflickr {

class Server;

struct DirectoryPerson {
    std::string nsid;
    std::string username;  // plain text (escaped when written)
    std::string realname;
    std::string location;
    std::string pathAlias; // the photostream address's name; "" for none
    std::string iconServer = "0";
    std::string iconFarm = "0";
    bool isPro = false;
    long long photoCount = 0; // < 0: the profile carries no count
};

struct DirectoryContact {
    std::string nsid;
    bool isFriend = false;
    bool isFamily = false;
};

struct DirectoryGroup {
    std::string nsid;
    std::string name; // plain text
    bool admin = false;
    int privacy = 3;
    long long photos = 0;
    std::string iconServer;
    std::string iconFarm;
};

struct PeopleDirectory {
    std::vector<DirectoryPerson> people;
    std::map<std::string, std::vector<DirectoryContact>> contacts;  // by the owner's identifier
    std::map<std::string, std::vector<DirectoryGroup>> poolGroups;  // groups a user may post to
    std::map<std::string, std::vector<DirectoryGroup>> publicGroups; // a user's public groups

    const DirectoryPerson *person(const std::string &nsid) const;
    const DirectoryPerson *personNamed(const std::string &username) const;
    // By user name, path alias or identifier, in that order.
    const DirectoryPerson *personAt(const std::string &name) const;

    // The demo's people: the signed-in user of the demo (12037949754@N01,
    // "glimmora tester"), four contacts and a photographer found only by the
    // alias of the photostream address ("/photos/bees"), with groups.
    static PeopleDirectory demo();
};

void installPeople(Server &server, std::shared_ptr<const PeopleDirectory> directory);

} // namespace fakeflickr
