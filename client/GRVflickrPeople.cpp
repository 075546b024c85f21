// People and groups: the signed-in user's contacts, another user's public
// contacts, profiles, the identifier of a user name, the groups the user may
// post to and another user's public groups.
#include "client/GRVflickr.h"

#include "client/GRVflickrUser.h"
#include "client/ReplyText.h"
#include "client/ServiceAddresses.h"

#include <algorithm>

using replytext::boolValue;
using replytext::integerValue;
using replytext::stringAfter;
using replytext::valueAfter;

namespace {

// Each text names one request in both reportError and reportResult, so the failure and the success
// of a call reach the receiver under the same name.
const QString kContacts = QStringLiteral("flickrRetrieveContacts");
const QString kContactsForUser = QStringLiteral("flickrRetrieveContactsForUser");
const QString kUserWithUsername = QStringLiteral("flickrUserWithUsername");
const QString kUserIDForUsername = QStringLiteral("flickrUserIDForUsername");
const QString kOurGroups = QStringLiteral("flickrRetrieveOurGroups");
const QString kGroupsForUser = QStringLiteral("flickrRetrieveGroupsForUser");

// Groups come 400 to a page; a reply claiming more pages than this is not
// followed further (40000 groups is far beyond what an account can join).
constexpr qint64 kMaxGroupPages = 100;

// The text between `open` and the next `close`; null when either is missing.
QString textBetweenTags(const QString &text, QStringView open, QStringView close)
{
    // The closing tag is looked for from the end of the opening one, so an earlier stray close
    // cannot match. For "<count>12</count>" the opening tag is found at 0, start is 7, end is 9
    // and the two characters "12" come back.
    const qsizetype at = replytext::find(text, open);
    if (at < 0)
        return QString();
    const qsizetype start = at + open.size();
    const qsizetype end = replytext::find(text, close, start);
    if (end < 0)
        return QString();
    return text.mid(start, end - start);
}

// An invalid QVariant still makes a list of one element. The look-ups of a single user or
// identifier rely on this: a receiver finds an entry at index 0 even when nothing was found.
QVariantList oneElement(const QVariant &value)
{
    return QVariantList{value};
}

} // namespace

// ---- parsing ----------------------------------------------------------------

QString GRVflickr::buddyIconURL(QStringView iconServer, QStringView iconFarm, QStringView userID)
{
    bool ok = false;
    const int farm = iconFarm.toInt(&ok);
    if (iconServer.isEmpty() || iconServer == u"0" || userID.isEmpty() || !ok || farm <= 0)
        return service::webURL(QStringLiteral("/images/buddyicon.gif"));
    const QString host = service::staticFarmURL(farm);
    static constexpr QStringView kPath = u"/buddyicons/", kExtension = u".jpg";
    QString url;
    url.reserve(host.size() + iconServer.size() + kPath.size() + userID.size() + kExtension.size());
    url.append(host).append(iconServer).append(kPath).append(userID).append(kExtension);
    return url;
}

QVariantList GRVflickr::parsedContactsFromResponse(const QString &reply) const
{
    // Works line by line: a line without the opening of a contact element adds nothing, and a
    // contact's attributes are looked for on its own line alone. A reply without contacts gives an
    // empty list.
    QVariantList users;
    replytext::forEachLine(reply, [&users](QStringView line) {
        const QStringView id = valueAfter(line, u"<contact nsid=\"");
        if (id.isNull())
            return;
        // Location, administrator and pro state are not read from a contact line and start as null
        // and false. threadAddInfoToUser can fill them in later from the full profile.
        auto user = GRVflickrUser::userWithUsername(
            stringAfter(line, u"username=\""), stringAfter(line, u"realname=\""), QString(), id.toString(), false,
            false, boolValue(valueAfter(line, u"friend=\"")), boolValue(valueAfter(line, u"family=\"")),
            buddyIconURL(valueAfter(line, u"iconserver=\""), valueAfter(line, u"iconfarm=\""), id));
        users.append(QVariant::fromValue(user));
    });
    return users;
}

// ---- contacts ---------------------------------------------------------------

void GRVflickr::flickrRetrieveContacts()
{
    // The lambda holds a bare `this`, so the client object has to stay alive for as long as the
    // thread works.
    detachNewThread([this] { threadRetrieveContacts(); });
}

void GRVflickr::threadRetrieveContacts()
{
    // The cached reply is the raw text, not the parsed users, so a cached and a fresh reply go
    // through the same error check and the same parser below. An empty cached text counts as none.
    std::optional<QString> reply = withCaches([](GRVReplyCaches &c) { return c.text(GRVCache::contactsResponse); });
    bool fetched = false;
    if (!reply || reply->isEmpty()) {
        reply = executeMethod(QStringLiteral("flickr.contacts.getList"));
        if (!reply)
            return; // no reply: nothing to tell
        fetched = true;
    }
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kContacts);
        return;
    }
    if (fetched) {
        withCaches([&](GRVReplyCaches &c) {
            // The request ran outside withCaches, so another thread may have filled the entry
            // meanwhile. A text that is already there stays, while this call still reports the
            // reply it fetched itself.
            const auto current = c.text(GRVCache::contactsResponse);
            if (!current || current->isEmpty())
                c.setText(GRVCache::contactsResponse, reply);
        });
    }
    reportResult(kContacts, parsedContactsFromResponse(*reply));
}

void GRVflickr::flickrRetrieveContactsForUser(const QString &userID)
{
    // The identifier is captured by value because the caller's reference may be gone before the
    // thread gets to it.
    detachNewThread([this, userID] { retrieveContactsForUser(userID); });
}

void GRVflickr::retrieveContactsForUser(const QString &userID)
{
    std::optional<QString> reply
        = withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::contactsContactsDict, userID); });
    const bool fetched = !reply;
    if (fetched)
        reply = executeMethod(QStringLiteral("flickr.contacts.getPublicList"), {{QStringLiteral("user_id"), userID}});
    // A missing reply is not tested for separately here. It goes into the check as an empty
    // optional and has to come back as an error, because *reply is read further down without
    // another test.
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kContactsForUser);
        return;
    }
    // Stored after the check, so a reply that was judged an error does not get into this cache and
    // the next call asks again.
    if (fetched)
        withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::contactsContactsDict, userID, *reply); });
    reportResult(kContactsForUser, parsedContactsFromResponse(*reply));
}

// ---- users ------------------------------------------------------------------

std::optional<QString> GRVflickr::userIDForUsername(const QString &username)
{
    // The return type is spelled out because one branch gives nullopt and the other a QString. The
    // text is copied out, so it stays usable once the callback has ended.
    std::optional<QString> reply = withCaches([&](GRVReplyCaches &c) -> std::optional<QString> {
        const auto it = c.userIDSearchDict.constFind(username);
        if (it == c.userIDSearchDict.cend())
            return std::nullopt;
        return *it;
    });
    if (!reply) {
        reply = executeMethod(QStringLiteral("flickr.people.findByUsername"), {{QStringLiteral("username"), username}});
        if (!reply)
            return std::nullopt;
    }
    // Kept before it is judged: a name the first look-up does not know is
    // asked by address straight away next time.
    withCaches([&](GRVReplyCaches &c) { c.rememberUserIDSearch(username, *reply); });

    // Two cases lead on to the second request: an error reply, and a reply without an error that
    // holds no nsid.
    const GRVResponseCheck first = responseContainsError(reply);
    if (!first.isError) {
        const QString id = stringAfter(*reply, u"nsid=\"");
        if (!id.isEmpty()) {
            // The identifier goes two ways: back to the caller on this thread, and with the name
            // to the delegate on the main thread. A profile asked for by name alone therefore sets
            // off this notice too.
            performOnMainThread(&GRVflickr::informDelegateAboutFoundUserID, {username, id});
            return id;
        }
    }

    // Not found by name: ask for the photostream address, which also knows
    // the address alias.
    const std::optional<QString> second = executeMethod(
        QStringLiteral("flickr.urls.lookupUser"),
        {{QStringLiteral("url"), service::webURL(QStringLiteral("/photos/") + username)}});
    if (!second) {
        // With no second reply to quote, the error text of the first one is reported, or a null
        // text when the first was not an error but lacked the identifier.
        reportError(first.isError ? first.errorText(*reply) : QString(), kUserIDForUsername);
        return std::nullopt;
    }
    const GRVResponseCheck check = responseContainsError(second);
    if (check.isError) {
        reportError(check, second, kUserIDForUsername);
        return std::nullopt;
    }
    withCaches([&](GRVReplyCaches &c) { c.rememberUserIDSearch(username, *second); });
    const QString id = stringAfter(*second, u"<user id=\"");
    if (id.isEmpty())
        return std::nullopt;
    performOnMainThread(&GRVflickr::informDelegateAboutFoundUserID, {username, id});
    return id;
}

std::shared_ptr<GRVflickrUser> GRVflickr::userWithUsername(const QString &username, const QString &userID)
{
    GRVParameters parameters;
    // A given identifier wins over the name. A name alone is first turned into an identifier,
    // since the profile is asked for by user_id; this happens before the profile cache is looked
    // at, so it runs for a cached profile as well.
    if (!userID.isEmpty()) {
        parameters.insert(QStringLiteral("user_id"), userID);
    } else if (!username.isEmpty()) {
        if (const auto id = userIDForUsername(username))
            parameters.insert(QStringLiteral("user_id"), *id);
    }

    // The key joins both arguments as they were given: "anna" alone gives "anna ", an identifier
    // alone gives " 12@N00". The same person asked for in both ways is kept under two keys.
    const QString key = username + QLatin1Char(' ') + userID;
    std::optional<QString> reply = withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::userDictionary, key); });
    const bool fetched = !reply;
    if (fetched) {
        reply = executeMethod(QStringLiteral("flickr.people.getInfo"), parameters);
        if (!reply)
            return nullptr;
    }
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kUserWithUsername);
        return nullptr;
    }
    if (fetched)
        withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::userDictionary, key, *reply); });

    const QString &text = *reply;
    const QString id = stringAfter(text, u"person id=\"");
    // Name, real name and location are element texts in this reply, whereas the contact list has
    // the names as attributes, so the two parsers cannot share their look-ups.
    auto user = GRVflickrUser::userWithUsername(
        textBetweenTags(text, u"<username>", u"</username>"), textBetweenTags(text, u"<realname>", u"</realname>"),
        textBetweenTags(text, u"<location>", u"</location>"), id, integerValue(valueAfter(text, u"isadmin=\"")) != 0,
        integerValue(valueAfter(text, u"ispro=\"")) != 0, boolValue(valueAfter(text, u"friend=\"")),
        boolValue(valueAfter(text, u"family=\"")),
        buddyIconURL(stringAfter(text, u"iconserver=\""), stringAfter(text, u"iconfarm=\""), id));
    user->setNumberOfPhotos(integerValue(textBetweenTags(text, u"<count>", u"</count>")));
    return user;
}

void GRVflickr::flickrUserWithUsernameOrUserID(const QString &username, const QString &userID)
{
    detachNewThread([this, username, userID] { threadUserWithUsernameOrUserID(username, userID); });
}

void GRVflickr::threadUserWithUsernameOrUserID(const QString &username, const QString &userID)
{
    const auto user = userWithUsername(username, userID);
    // The result is reported even when no user was found, as one invalid QVariant. After an error
    // reply the receiver thus gets the error from userWithUsername first and then this empty
    // result.
    reportResult(kUserWithUsername, oneElement(user ? QVariant::fromValue(user) : QVariant()));
}

void GRVflickr::flickrUserIDForUsername(const QString &username)
{
    detachNewThread([this, username] { threadUserIDForUsername(username); });
}

void GRVflickr::threadUserIDForUsername(const QString &username)
{
    const auto id = userIDForUsername(username);
    reportResult(kUserIDForUsername, oneElement(id ? QVariant(*id) : QVariant()));
}

void GRVflickr::flickrAddInfoToUser(const std::shared_ptr<GRVflickrUser> &user)
{
    detachNewThread([this, user] { threadAddInfoToUser(user); });
}

void GRVflickr::threadAddInfoToUser(const std::shared_ptr<GRVflickrUser> &user)
{
    if (!user)
        return;
    // Asks by identifier with an empty name and changes the given object in place; no result is
    // reported from here. When the look-up fails, the texts become null, the flags false and the
    // count 0. User name, friend and family marks and the icon are left as they were.
    const auto found = userWithUsername(QString(), user->personID());
    user->setRealname(found ? found->realname() : QString());
    user->setLocation(found ? found->location() : QString());
    user->setIsAdmin(found && found->isAdmin());
    user->setIsPro(found && found->isPro());
    user->setNumberOfPhotos(found ? found->numberOfPhotos() : 0);
}

// ---- groups -----------------------------------------------------------------

void GRVflickr::flickrRetrieveOurGroups()
{
    detachNewThread([this] { retrieveOurGroups(); });
}

void GRVflickr::retrieveOurGroups()
{
    const QString me = userID();
    const GRVParameters parameters{{QStringLiteral("per_page"), QStringLiteral("400")}};
    // Signed out there is no key to keep the list under.
    std::optional<QString> reply;
    if (!me.isEmpty())
        reply = withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::groupsDict, me); });
    // Signed out, the look-up is skipped and reply is still empty, so the list counts as fetched
    // and is requested.
    const bool fetched = !reply;
    if (fetched)
        reply = executeMethod(QStringLiteral("flickr.groups.pools.getGroups"), parameters);
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kOurGroups);
        return;
    }
    if (fetched) {
        // The later pages follow the first, each after a line break. A page
        // that fails leaves the list incomplete: it is shown but not kept, so
        // the next call asks again.
        const qint64 pages = std::min(integerValue(valueAfter(*reply, u"pages=\"")), kMaxGroupPages);
        QString joined = *reply;
        bool complete = true;
        // Page 1 is already in the reply, so counting starts at 2: a reply with pages="3" leads to
        // requests for pages 2 and 3, one with pages="1" to none.
        for (qint64 page = 2; page <= pages; ++page) {
            GRVParameters next = parameters;
            next.insert(QStringLiteral("page"), QString::number(page));
            const std::optional<QString> more = executeMethod(QStringLiteral("flickr.groups.pools.getGroups"), next);
            if (responseContainsError(more).isError) {
                complete = false;
                break;
            }
            joined += QLatin1Char('\n') + *more;
        }
        reply = joined;
        if (complete && !me.isEmpty())
            withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::groupsDict, me, joined); });
    }
    reportResult(kOurGroups, parsedGroupsFromResponse(*reply));
}

void GRVflickr::flickrRetrieveGroupsForUser(const QString &userID)
{
    detachNewThread([this, userID] { retrieveGroupsForUser(userID); });
}

void GRVflickr::retrieveGroupsForUser(const QString &userID)
{
    // This dictionary is shared with retrieveOurGroups, which keeps its joined list there under
    // the signed-in user's identifier.
    std::optional<QString> reply = withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::groupsDict, userID); });
    const bool fetched = !reply;
    if (fetched)
        reply = executeMethod(QStringLiteral("flickr.people.getPublicGroups"),
                              {{QStringLiteral("per_page"), QStringLiteral("400")}, {QStringLiteral("user_id"), userID}});
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kGroupsForUser);
        return;
    }
    if (fetched)
        withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::groupsDict, userID, *reply); });
    reportResult(kGroupsForUser, parsedGroupsFromResponse(*reply));
}
