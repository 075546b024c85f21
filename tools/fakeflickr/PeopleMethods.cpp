/*
 * Answers the people, contact and group methods of the fake service from one shared
 * PeopleDirectory. Handlers that are given a user look them up with person, personNamed or
 * personAt, turn a miss into a refusal, and pass the rest to a reply builder that writes the XML
 * as text. Contacts refer to people by identifier, so names and icons are joined in while the
 * reply is built. The handlers hold the directory as const and take no lock, so it must stay
 * unchanged once it is installed.
 */
#include "tools/fakeflickr/PeopleMethods.h"

#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthCheck.h"

#include <algorithm>
#include <cstdlib>

namespace fakeflickr {
namespace {


// Returns the attribute with its leading space, so calls can be chained straight after an element
// name. The value is escaped here: pass plain text, because text escaped beforehand would come out
// escaped twice.
std::string attr(const char *name, const std::string &value)
{
    return std::string(" ") + name + "=\"" + xmlEscape(value) + "\"";
}

std::string attr(const char *name, long long value)
{
    return attr(name, std::to_string(value));
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

// Finds how `owner` sees `nsid`, not the reverse. In demo() the tester lists "36142931@N03", but
// that person has no contact list, so the swapped call gives null.
const DirectoryContact *contactOf(const PeopleDirectory &d, const std::string &owner, const std::string &nsid)
{
    const auto it = d.contacts.find(owner);
    if (it == d.contacts.end())
        return nullptr;
    for (const DirectoryContact &c : it->second)
        if (c.nsid == nsid)
            return &c;
    return nullptr;
}

// A contact list of `owner`: one line per contact, made by lineOf.
template <typename LineOf>
std::string contactsReply(const PeopleDirectory &d, const std::string &owner, LineOf lineOf)
{
    // The lines are collected before the header is written because total counts the contacts
    // really listed. A contact whose identifier has no entry in people is skipped, and so is
    // missing from total as well.
    std::vector<std::string> lines;
    if (const auto it = d.contacts.find(owner); it != d.contacts.end()) {
        for (const DirectoryContact &c : it->second) {
            if (const DirectoryPerson *p = d.person(c.nsid))
                lines.push_back(lineOf(c, *p));
        }
    }
    // The list is not paged: it states one page whatever its length. An owner without contacts
    // gets an empty list with total 0, not a refusal.
    std::string out = "<contacts page=\"1\" pages=\"1\" perpage=\"1000\"" + attr("total", (long long)lines.size()) + ">\n";
    for (const std::string &line : lines)
        out += line;
    return out + "</contacts>\n";
}

// <contact nsid username iconserver iconfarm ignored realname friend family path_alias location />
std::string contactsListReply(const PeopleDirectory &d, const std::string &owner)
{
    // Name and icon come from the person, friend and family from the contact entry, so one person
    // can carry different flags in two owners' lists.
    return contactsReply(d, owner, [](const DirectoryContact &c, const DirectoryPerson &p) {
        return "\t<contact nsid=\"" + xmlEscape(p.nsid) + "\"" + attr("username", p.username) +
               attr("iconserver", p.iconServer) + attr("iconfarm", p.iconFarm) + attr("ignored", "0") +
               attr("realname", p.realname) + attr("friend", flag(c.isFriend)) + attr("family", flag(c.isFamily)) +
               attr("path_alias", p.pathAlias) + attr("location", p.location) + " />\n";
    });
}

// The public list tells nothing about the relation.
std::string publicContactsReply(const PeopleDirectory &d, const std::string &user)
{
    return contactsReply(d, user, [](const DirectoryContact &, const DirectoryPerson &p) {
        return "\t<contact nsid=\"" + xmlEscape(p.nsid) + "\"" + attr("username", p.username) +
               attr("iconserver", p.iconServer) + attr("iconfarm", p.iconFarm) + attr("ignored", "0") +
               attr("path_alias", p.pathAlias) + " />\n";
    });
}

std::string personInfoReply(const PeopleDirectory &d, const DirectoryPerson &p, const std::string &caller,
                            const std::string &base)
{
    // An unsigned call has an empty caller and gets contact, friend and family as 0. With demo()
    // and "36140000@N00" as caller, "48600090482@N01" gets contact 1, friend 0 and family 0: being
    // a contact implies neither of the others.
    const DirectoryContact *relation = caller.empty() ? nullptr : contactOf(d, caller, p.nsid);
    std::string out = "<person id=\"" + xmlEscape(p.nsid) + "\"" + attr("nsid", p.nsid) + attr("isadmin", "0") +
                      attr("ispro", flag(p.isPro)) + attr("iconserver", p.iconServer) + attr("iconfarm", p.iconFarm) +
                      attr("path_alias", p.pathAlias) + attr("contact", flag(relation != nullptr)) +
                      attr("friend", flag(relation && relation->isFriend)) +
                      attr("family", flag(relation && relation->isFamily)) + ">\n";
    out += "\t<username>" + xmlEscape(p.username) + "</username>\n";
    out += "\t<realname>" + xmlEscape(p.realname) + "</realname>\n";
    // An empty location drops the element, whereas an empty realname is still written as an empty
    // element.
    if (!p.location.empty())
        out += "\t<location>" + xmlEscape(p.location) + "</location>\n";
    out += "\t<photosurl>" + xmlEscape(base + "/photos/" + p.nsid + "/") + "</photosurl>\n";
    out += "\t<profileurl>" + xmlEscape(base + "/people/" + p.nsid + "/") + "</profileurl>\n";
    out += "\t<photos>\n";
    // The photos element stays even without a count, so a client meets a profile whose count is
    // missing rather than zero.
    if (p.photoCount >= 0)
        out += "\t\t<count>" + std::to_string(p.photoCount) + "</count>\n";
    out += "\t</photos>\n";
    return out + "</person>\n";
}

std::string groupLine(const DirectoryGroup &g)
{
    return "\t<group nsid=\"" + xmlEscape(g.nsid) + "\"" + attr("name", g.name) + attr("admin", flag(g.admin)) +
           attr("privacy", g.privacy) + attr("photos", g.photos) + attr("iconserver", g.iconServer) +
           attr("iconfarm", g.iconFarm) + " />\n";
}

std::string poolGroupsReply(const PeopleDirectory &d, const std::string &user, int page, int perPage)
{
    // A user without an entry shares this empty list, which has to be static because `groups` is a
    // reference to it.
    static const std::vector<DirectoryGroup> none;
    const auto it = d.poolGroups.find(user);
    const std::vector<DirectoryGroup> &groups = it == d.poolGroups.end() ? none : it->second;
    const long long total = (long long)groups.size();
    // Rounds up, and reports at least one page even for an empty list. Five groups at two per page
    // give (5 + 1) / 2 = 3 pages.
    const long long pages = std::max<long long>(1, (total + perPage - 1) / perPage);
    std::string out = "<groups" + attr("page", page) + attr("pages", pages) + attr("perpage", perPage) +
                      attr("total", total) + ">\n";
    // Computed in long long and bounded by total below: page 3 of those five starts at 4 and
    // writes one line, and a page past the end writes none.
    const long long first = (long long)(page - 1) * perPage;
    for (long long i = first; i < std::min(total, first + perPage); ++i)
        out += groupLine(groups[size_t(i)]);
    return out + "</groups>\n";
}

std::string publicGroupsReply(const PeopleDirectory &d, const std::string &user)
{
    std::string out = "<groups>\n";
    // Writes its own lines instead of using groupLine, because this list leaves out privacy and
    // photos and carries eighteenplus and invitation_only.
    if (const auto it = d.publicGroups.find(user); it != d.publicGroups.end())
        for (const DirectoryGroup &g : it->second)
            out += "\t<group nsid=\"" + xmlEscape(g.nsid) + "\"" + attr("name", g.name) + attr("admin", flag(g.admin)) +
                   attr("eighteenplus", "0") + attr("invitation_only", "0") + attr("iconserver", g.iconServer) +
                   attr("iconfarm", g.iconFarm) + " />\n";
    return out + "</groups>\n";
}

// The name in a photostream address: ".../photos/<name>[/...][?...]".
std::string photostreamName(const std::string &url)
{
    const size_t at = url.find("/photos/");
    if (at == std::string::npos)
        return {};
    // Skips the 8 characters of "/photos/". When no delimiter follows, the searches return npos
    // and substr keeps the whole rest.
    std::string rest = url.substr(at + 8);
    rest = rest.substr(0, rest.find_first_of("?#"));
    rest = rest.substr(0, rest.find('/'));
    // Decoding comes last, so an encoded slash or question mark inside a name is not taken for the
    // end of the name.
    return percentDecode(rest);
}

// A whole number held within [low, high]; the fallback when absent or not a number.
int clampedIntParam(const MethodCall &call, const char *name, int fallback, int low, int high)
{
    const std::string v = call.param(name);
    if (v.empty())
        return fallback;
    char *end = nullptr;
    // The whole text must be a number: "12abc" stops at 'a' and yields the fallback. Numbers out
    // of range are clamped instead, so per_page=1000 with a high of 400 gives 400.
    const long n = std::strtol(v.c_str(), &end, 10);
    if (*end != '\0')
        return fallback;
    return int(std::clamp<long>(n, low, high));
}

// Five neighbouring parameters are strings, so the compiler cannot catch a swapped pair. pathAlias
// and isPro keep their defaults and are set afterwards where needed.
DirectoryPerson makePerson(std::string nsid, std::string username, std::string realname, std::string location,
                           std::string iconServer, std::string iconFarm, long long photos)
{
    DirectoryPerson p;
    p.nsid = std::move(nsid);
    p.username = std::move(username);
    p.realname = std::move(realname);
    p.location = std::move(location);
    p.iconServer = std::move(iconServer);
    p.iconFarm = std::move(iconFarm);
    p.photoCount = photos;
    return p;
}

} // namespace

// Returns the first match, or null. The pointer leads into `people` and is invalid once that
// vector grows.
const DirectoryPerson *PeopleDirectory::person(const std::string &nsid) const
{
    for (const DirectoryPerson &p : people)
        if (p.nsid == nsid)
            return &p;
    return nullptr;
}

const DirectoryPerson *PeopleDirectory::personNamed(const std::string &username) const
{
    for (const DirectoryPerson &p : people)
        if (p.username == username)
            return &p;
    return nullptr;
}

const DirectoryPerson *PeopleDirectory::personAt(const std::string &name) const
{
    // Without this check, an address that holds no name would match a person whose username is
    // empty.
    if (name.empty())
        return nullptr;
    // A username beats another person's alias, and both beat an identifier, so the order decides
    // who is found when one text fits several people.
    if (const DirectoryPerson *p = personNamed(name))
        return p;
    for (const DirectoryPerson &p : people)
        if (!p.pathAlias.empty() && p.pathAlias == name)
            return &p;
    return person(name);
}

PeopleDirectory PeopleDirectory::demo()
{
    // The contacts' identifiers equal those PhotoLibrary::generate computes as 36140000 + 977 * i,
    // and the groups below use its formula too. Change both places together, or people and photo
    // owners no longer match.
    PeopleDirectory d;
    const std::string me = "12037949754@N01";
    d.people.push_back(makePerson(me, "glimmora tester", "Glimmora Tester", "Berlin, Germany", "1", "1", 200));
    d.people.push_back(makePerson("36140000@N00", "contact 1", "Ada Lovelace", "London, UK", "12", "2", 100));
    d.people.push_back(makePerson("36140977@N01", "contact 2", "Tom & Jerry", "", "0", "0", 100));
    d.people.push_back(makePerson("36141954@N02", "contact 3", "Grace Hopper", "Arlington, VA", "14", "4", 100));
    d.people.push_back(makePerson("36142931@N03", "contact 4", "", "", "15", "", 100));
    // The alias "bees" differs from the username, so personAt finds this person by it while
    // personNamed("bees") does not.
    DirectoryPerson bees = makePerson("48600090482@N01", "Bees Knees", "Cal Henderson", "Vancouver, Canada", "122", "1", 449);
    bees.pathAlias = "bees";
    bees.isPro = true;
    d.people.push_back(bees);

    d.contacts[me] = {{"36140000@N00", true, false}, {"36140977@N01", false, true},
                      {"36141954@N02", true, true}, {"36142931@N03", false, false}};
    d.contacts["36140000@N00"] = {{me, true, false}, {"48600090482@N01", false, false}};

    static const char *const kNames[] = {"Cats & Dogs", "Lovers of light", "Street photography",
                                         "Berlin at night", "Black and white"};
    for (int g = 0; g < 5; ++g) {
        DirectoryGroup group;
        group.nsid = std::to_string(34427400 + 31 * g) + "@N0" + std::to_string(g % 8);
        group.name = kNames[g];
        group.admin = g == 0;
        group.privacy = 1 + g % 3;
        group.photos = 40 + 13 * g;
        group.iconServer = std::to_string(10 + g);
        group.iconFarm = std::to_string(1 + g % 9);
        d.poolGroups[me].push_back(group);
        // privacy runs 1, 2, 3, 1, 2, so this keeps groups 0 and 1 by index and group 2 by
        // privacy.
        if (group.privacy == 3 || g < 2)
            d.publicGroups["36140000@N00"].push_back(group);
    }
    // Copied after the loop, when the tester's pool groups are complete.
    d.publicGroups[me] = d.poolGroups[me];
    return d;
}

void installPeople(Server &server, std::shared_ptr<const PeopleDirectory> directory)
{
    // Each handler copies this pointer, which keeps the directory alive as long as a handler
    // exists.
    const auto d = std::move(directory);
    server.setMethod("flickr.contacts.getList",
                     spec([d](const MethodCall &c) { return ok(contactsListReply(*d, c.nsid)); }, "read"));
    server.setMethod("flickr.contacts.getPublicList", spec(
        [d](const MethodCall &c) {
            const std::string user = c.param("user_id");
            // Separates an unknown user, who is refused, from a known one without contacts, who
            // gets an empty list.
            if (!d->person(user))
                return fail(1, "User not found");
            return ok(publicContactsReply(*d, user));
        },
        "", {"user_id"}));
    server.setMethod("flickr.people.getInfo", spec(
        [d](const MethodCall &c) {
            const DirectoryPerson *p = d->person(c.param("user_id"));
            if (!p)
                return fail(1, "User not found");
            return ok(personInfoReply(*d, *p, c.nsid, c.server.baseUrl()));
        },
        "", {"user_id"}));
    server.setMethod("flickr.people.findByUsername", spec(
        [d](const MethodCall &c) {
            const DirectoryPerson *p = d->personNamed(c.param("username"));
            if (!p)
                return fail(1, "User not found");
            return ok("<user id=\"" + xmlEscape(p->nsid) + "\"" + attr("nsid", p->nsid) + ">\n\t<username>" +
                      xmlEscape(p->username) + "</username>\n</user>\n");
        },
        "", {"username"}));
    server.setMethod("flickr.urls.lookupUser", spec(
        [d](const MethodCall &c) {
            const DirectoryPerson *p = d->personAt(photostreamName(c.param("url")));
            if (!p)
                return fail(1, "User not found");
            return ok("<user id=\"" + xmlEscape(p->nsid) + "\">\n\t<username>" + xmlEscape(p->username) +
                      "</username>\n</user>\n");
        },
        "", {"url"}));
    // The groups come from the caller's own identifier, with no look-up in people, so a caller
    // without an entry gets an empty first page. installPhotoLibrary registers this name and
    // flickr.people.getPublicGroups as well, from the library's groups.
    server.setMethod("flickr.groups.pools.getGroups", spec(
        [d](const MethodCall &c) {
            return ok(poolGroupsReply(*d, c.nsid, clampedIntParam(c, "page", 1, 1, 1000000),
                                      clampedIntParam(c, "per_page", 400, 1, 400)));
        },
        "read"));
    server.setMethod("flickr.people.getPublicGroups", spec(
        [d](const MethodCall &c) {
            const std::string user = c.param("user_id");
            if (!d->person(user))
                return fail(1, "User not found");
            return ok(publicGroupsReply(*d, user));
        },
        "", {"user_id"}));
}

} // namespace fakeflickr
