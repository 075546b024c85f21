// The client's lasting state: the "flickrSettings" record in the user
// defaults (access token, user identifier, the reply caches and the lists kept
// with them), its restore at construction and its save; the emptying
// operations of the caches; the clean-tag to raw-tag dictionary.
#include "client/GRVflickr.h"

#include "client/StringAdditions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <QTimer>

namespace {

// Moves the client's state between memory and one record in the user defaults. A restore takes the
// user and token first, then, if asked, the lists and caches under m_lock, and ends by building
// the raw-tag dictionary from the restored tag text. A save copies the caches under the same lock,
// adds the session's fields after releasing it and replaces the whole record. Changes to kept
// replies are gathered by a flag and a timer into one save, which is skipped when the change count
// shows that nothing new is left to write. The emptying operations work on the same caches through
// withCaches.
const QString kFlickrSettings = QStringLiteral("flickrSettings");

// All or nothing: a single element that is not a string rejects the whole list, so ["a", 5] gives
// *ok false and an empty result. An empty list is valid and gives *ok true, which is why callers
// must look at ok and not at the size.
QStringList stringList(const QVariant &v, bool *ok)
{
    *ok = v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
    QStringList out;
    if (!*ok)
        return out;
    for (const QVariant &item : v.toList()) {
        if (item.typeId() != QMetaType::QString) {
            *ok = false;
            return QStringList();
        }
        out.append(item.toString());
    }
    return out;
}

QVariantList toVariantList(const QStringList &list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QString &s : list)
        out.append(s);
    return out;
}

} // namespace

// No record leaves the client as it is. A record that is not a map, or has no user identifier,
// ends the authorization and is deleted; the empty map that a sign-out stores takes this second
// path at the next start. With loadCache false only the session is restored.
void GRVflickr::restoreSettings(bool loadCache)
{
    auto &defaults = platform::UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(kFlickrSettings);
    if (!stored.isValid())
        return;
    if (stored.typeId() != QMetaType::QVariantMap) {
        platform::log(QStringLiteral("flickrSettings is not a dictionary; starting signed out"));
        removeAuthorization();
        defaults.removeObjectForKey(kFlickrSettings);
        return;
    }
    const QVariantMap settings = stored.toMap();
    const QVariant storedNsid = settings.value(QStringLiteral("ournsid"));
    // An identifier stored as another type counts as missing instead of being converted.
    const QString nsid = storedNsid.typeId() == QMetaType::QString ? storedNsid.toString() : QString();
    if (nsid.isEmpty()) {
        removeAuthorization();
        defaults.removeObjectForKey(kFlickrSettings);
        return;
    }
    const QVariant key = settings.value(QStringLiteral("authKey"));
    const QVariant secret = settings.value(QStringLiteral("authSecret"));
    // The name occurs twice: the outer field is a map holding timeOfCache and, again under
    // authTokenCache, the text itself. If the outer field is not a map, toMap gives an empty one
    // and the text is simply not found.
    const QVariantMap carried = settings.value(QStringLiteral("authTokenCache")).toMap();
    updateSession([&](Session &s) {
        s.nsid = nsid;
        // Records whose lists the caches hold. The access-token exchange compares it with the new
        // user and empties the account lists when the two differ, so it is set together with the
        // identifier.
        m_cachesUser = nsid;
        // Key and secret are taken only as a pair; one without the other leaves the session's
        // token untouched.
        if (key.typeId() == QMetaType::QString && secret.typeId() == QMetaType::QString)
            s.authToken = OAToken(key.toString(), secret.toString());
        if (carried.value(QStringLiteral("authTokenCache")).typeId() == QMetaType::QString)
            s.authTokenCache = carried.value(QStringLiteral("authTokenCache")).toString();
    });
    if (!loadCache)
        return;

    QStringList unusable;
    {
        std::lock_guard lock(m_lock);
        // A field that is absent leaves its list alone and is not reported. One that is present
        // but unreadable also leaves the list alone, but its name goes into the log line below.
        const auto restoreList = [&](const char *name, QStringList &into) {
            const QVariant v = settings.value(QString::fromLatin1(name));
            if (!v.isValid())
                return;
            bool ok = false;
            const QStringList list = stringList(v, &ok);
            if (ok)
                into = list;
            else
                unusable.append(QString::fromLatin1(name));
        };
        const QVariant searches = settings.value(QStringLiteral("userIDSearchDict"));
        if (searches.isValid()) {
            bool ok = searches.typeId() == QMetaType::QVariantMap;
            QMap<QString, QString> map;
            const QVariantMap stored = searches.toMap();
            // The loop stops at the first value that is not a string or is longer than
            // kMaxLookupCharacters. That value may already be in map, which does no harm because
            // map is dropped as a whole when ok is false.
            for (auto it = stored.cbegin(); ok && it != stored.cend(); ++it) {
                ok = it.value().typeId() == QMetaType::QString
                    && it.value().toString().size() <= GRVReplyCaches::kMaxLookupCharacters;
                map.insert(it.key(), it.value().toString());
            }
            if (ok && map.size() <= GRVReplyCaches::kMaxEntries)
                m_caches.userIDSearchDict = map;
            else
                unusable.append(QStringLiteral("userIDSearchDict"));
        }
        restoreList("cachedAddedFavs", m_caches.addedFavoritesArray);
        restoreList("cachedAddedSets", m_caches.addedSetArray);
        restoreList("addedToGroupArray", m_caches.addedToGroupArray);
        unusable += m_caches.restoreFromSettings(settings, platform::clock::secondsSinceReferenceDate());
    }
    if (!unusable.isEmpty())
        platform::log(QStringLiteral("flickrSettings: left out what is not readable: %1").arg(unusable.join(QStringLiteral(", "))));
    // Takes m_lock itself, so it is called after the block above has released it. It needs the
    // restored tag text in the caches and does nothing without it.
    createRawTagsDict();
}

// Builds the record from nothing each time, so a field left out here also disappears from the
// store.
void GRVflickr::writeFlickrSettingsToUserDefaults()
{
    auto &defaults = platform::UserDefaults::standard();
    const bool firstLaunch = defaults.boolForKey(QStringLiteral("isFirstLaunch"));
    const double now = platform::clock::secondsSinceReferenceDate();
    QVariantMap record;
    std::shared_ptr<const Session> s;
    {
        std::lock_guard lock(m_lock);
        // After a sign-out neither token nor caches are written, even if the caches in memory
        // still hold entries. The empty map has no user identifier, so the next restore starts
        // signed out.
        if (m_didUnauthorize) {
            defaults.setObject(QVariantMap(), kFlickrSettings);
            defaults.saveInBackground();
            return;
        }
        // A cache saved before its first fill is stored as fresh.
        for (const auto &spec : grvCacheSpecs())
            if (spec.id != GRVCache::collectionsList && m_caches.stamp(spec.id) <= 0)
                m_caches.setStamp(spec.id, now);
        // The contents and the change count are read under one lock, after the stamps are set, so
        // the count belongs to exactly what is written. A change made after the lock is released
        // gives a different count and is picked up by saveChangedKeptReplies.
        record = m_caches.toSettings();
        m_savedCacheChanges = m_caches.changes();
        record.insert(QStringLiteral("cachedAddedFavs"), toVariantList(m_caches.addedFavoritesArray));
        record.insert(QStringLiteral("cachedAddedSets"), toVariantList(m_caches.addedSetArray));
        record.insert(QStringLiteral("addedToGroupArray"), toVariantList(m_caches.addedToGroupArray));
        QVariantMap searches;
        for (auto it = m_caches.userIDSearchDict.cbegin(); it != m_caches.userIDSearchDict.cend(); ++it)
            searches.insert(it.key(), it.value());
        record.insert(QStringLiteral("userIDSearchDict"), searches);
        // The shared pointer keeps this session alive, so its fields can be read after the lock is
        // released.
        s = m_session;
    }
    // Both halves are written together because the restore accepts no single one.
    if (!s->authToken.isEmpty()) {
        record.insert(QStringLiteral("authSecret"), s->authToken.secret());
        record.insert(QStringLiteral("authKey"), s->authToken.key());
    }
    // Left out on a first launch. The time is cut to whole seconds, so 1000.9 is stored as 1000.
    if (!firstLaunch && !s->authTokenCache.isEmpty()) {
        record.insert(QStringLiteral("authTokenCache"),
                      QVariantMap{{QStringLiteral("timeOfCache"), qint64(now)},
                                  {QStringLiteral("authTokenCache"), s->authTokenCache}});
    }
    // A record saved without this field is thrown away by the next restore, caches included.
    if (!s->nsid.isEmpty())
        record.insert(QStringLiteral("ournsid"), s->nsid);
    defaults.setObject(record, kFlickrSettings);
    // The store writes it out on a thread of its own; quitting synchronizes,
    // which waits for that write.
    defaults.saveInBackground();
}

// The session in memory is ended before the store is overwritten. The result is that of the
// synchronizing call, so a caller can tell whether the sign-out reached the disk.
bool GRVflickr::signOut()
{
    deAuthorize();
    // What a save after the sign-out stores anyway (see above), written now:
    // a program killed before its next save must not keep the token.
    auto &defaults = platform::UserDefaults::standard();
    defaults.setObject(QVariantMap(), kFlickrSettings);
    return defaults.synchronizeLeavingNoEarlierCopy();
}

// For callers on worker threads, such as the access-token exchange: the save itself then runs on
// the main thread.
void GRVflickr::saveSettingsOnMainThread()
{
    performOnMainThread(&GRVflickr::writeSettingsRelay, {});
}

// Exists only to give the save the argument list that performOnMainThread passes; the list is
// ignored.
void GRVflickr::writeSettingsRelay(const QVariantList &)
{
    writeFlickrSettingsToUserDefaults();
}

// The caller must hold m_lock: the flag is read and set here without locking, while
// saveChangedKeptReplies clears it under that lock. The first change sets the flag and starts the
// timer; further changes return at once until the save has cleared it, so a burst of replies costs
// one save.
void GRVflickr::keptRepliesChangedLocked()
{
    if (m_keptRepliesSaveDue)
        return;
    m_keptRepliesSaveDue = true;
    // A QTimer has to be started on its own thread, and changes may come from workers. m_closing
    // is tested when the call runs, not when it is queued, so a shutdown that begins in between
    // still prevents the start.
    platform::runOnMain(liveness(), [this] {
        if (!m_closing)
            m_keptRepliesSaveTimer->start();
    });
}

void GRVflickr::saveChangedKeptReplies()
{
    {
        std::lock_guard lock(m_lock);
        // Cleared before the save, so a change that arrives during the writing starts the timer
        // again and is not lost.
        m_keptRepliesSaveDue = false;
        // An edit's own save may have written them meanwhile.
        if (m_caches.changes() == m_savedCacheChanges)
            return;
    }
    // Called with the lock released, because the save takes m_lock itself.
    writeFlickrSettingsToUserDefaults();
}

// ---- emptying ---------------------------------------------------------------

void GRVflickr::emptyMostRecentCache()
{
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::mostRecentResponse); });
}

void GRVflickr::emptyExploreCache()
{
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::exploreDict); });
}

void GRVflickr::emptyContactsRecentCache()
{
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::contactsRecentResponse); });
}

void GRVflickr::emptyOwnRecentCache()
{
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::ownRecentDict); });
}

void GRVflickr::emptyCommentsCache()
{
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::commentsDict); });
}

// Uses askAgain where the operations around it use empty. The contacts, groups and retrieved-sets
// lists and the tag texts are not among the caches named here.
void GRVflickr::askAgainForPhotoLists()
{
    withCaches([](GRVReplyCaches &c) {
        for (GRVCache id : {GRVCache::mostRecentResponse, GRVCache::exploreDict, GRVCache::contactsRecentResponse,
                            GRVCache::searchesDictionary, GRVCache::normalContactsDict, GRVCache::commentsDict,
                            GRVCache::ownRecentDict, GRVCache::favoritesDict, GRVCache::groupsContentDict,
                            GRVCache::contactSetCacheDict, GRVCache::setCacheDict, GRVCache::galleriesContentsDict})
            c.askAgain(id);
    });
}

void GRVflickr::emptyRetrievedSetsCache()
{
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::retrievedSetsDictionary); });
}

void GRVflickr::emptyGroupContentCache()
{
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::groupsContentDict); });
}

void GRVflickr::emptyRetrievedContactsCache()
{
    clearContactsListCache(nullptr);
}

// The timer may be null, as in the call above. One that is given must belong to the calling
// thread, since a QTimer cannot be stopped from another.
void GRVflickr::clearContactsListCache(QTimer *timer)
{
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::contactsResponse); });
    if (timer)
        timer->stop();
}

namespace {
// Keeps the entries of a dictionary cache for which keep(key) holds.
void keepOnly(GRVReplyCaches &c, GRVCache id, const std::function<bool(const QString &)> &keep)
{
    // Taken out one by one: those kept stay as they are, to be asked for
    // again or not.
    for (const QString &key : c.keys(id))
        if (!keep(key))
            c.remove(id, key);
}
} // namespace

// Drops other people's searches and keeps those whose key contains the signed-in user's
// identifier. Signed out there is nothing to tell them apart by, so the cache is left alone.
void GRVflickr::emptySearchesCache()
{
    const QString me = userID();
    if (me.isEmpty())
        return;
    withCaches([&](GRVReplyCaches &c) {
        keepOnly(c, GRVCache::searchesDictionary, [&](const QString &key) { return key.contains(me); });
    });
}

// The opposite choice from emptySearchesCache on the same cache. The early return matters here:
// any key contains the empty string, so an empty identifier would remove all the searches.
void GRVflickr::emptyOwnPhotosCache()
{
    const QString me = userID();
    if (me.isEmpty())
        return;
    withCaches([&](GRVReplyCaches &c) {
        keepOnly(c, GRVCache::searchesDictionary, [&](const QString &key) { return !key.contains(me); });
    });
}

void GRVflickr::emptyFavoritesCache()
{
    // The user's own favourites have an empty owner field: keys holding "" then a blank.
    withCaches([](GRVReplyCaches &c) {
        keepOnly(c, GRVCache::favoritesDict, [](const QString &key) { return !key.contains(QLatin1String("\"\" ")); });
    });
}

// The key is more than the bare identifier, so the identifier is looked for anywhere in it. An
// empty one would match all keys and clear the whole cache, hence the return.
void GRVflickr::emptySetContentsCache(const QString &setID)
{
    if (setID.isEmpty())
        return;
    withCaches([&](GRVReplyCaches &c) {
        keepOnly(c, GRVCache::setCacheDict, [&](const QString &key) { return !key.contains(setID); });
    });
}

// Removes one entry by its exact key. Only a null identifier is refused; an empty one is used as a
// key like any other.
void GRVflickr::emptyRetrievedGroupsCacheForUserID(const QString &userID)
{
    if (userID.isNull())
        return;
    withCaches([&](GRVReplyCaches &c) { c.remove(GRVCache::groupsDict, userID); });
}

// Finds a group's entries by searching the keys, as emptySetContentsCache does for sets, with the
// same need to refuse an empty identifier.
void GRVflickr::emptyGroupContentCacheWithGroupID(const QString &groupID)
{
    if (groupID.isEmpty())
        return;
    withCaches([&](GRVReplyCaches &c) {
        keepOnly(c, GRVCache::groupsContentDict, [&](const QString &key) { return !key.contains(groupID); });
    });
}

// ---- raw tags ---------------------------------------------------------------

void GRVflickr::createRawTagsDict()
{
    std::optional<QString> tags;
    {
        std::lock_guard lock(m_lock);
        // An existing dictionary is kept; this method never replaces one.
        if (m_caches.rawTagsKeyedAfterCleanTags)
            return;
        tags = m_caches.text(GRVCache::allTagsResponse);
        if (!tags)
            return;
    }
    // Built privately outside the lock and put in place under it at the end:
    // a sign-in by another account may empty the caches meanwhile.
    QMap<QString, QString> dictionary;
    static const QString kOpen = QStringLiteral("<tag clean");
    static const QString kClose = QStringLiteral("</tag>");
    static const QString kClean = QStringLiteral("clean=\"");
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = tags->indexOf(kOpen, from);
        if (start < 0)
            break;
        const qsizetype close = tags->indexOf(kClose, start);
        // An element without a closing tag runs to the end of the text and is the last one looked
        // at.
        const qsizetype end = close < 0 ? tags->size() : close + kClose.size();
        const QString element = tags->mid(start, end - start);
        // Advanced before the checks below, so that each continue moves on to the next element
        // instead of finding the same one again.
        from = end;

        const qsizetype cleanAt = element.indexOf(kClean);
        if (cleanAt < 0)
            continue;
        // In <tag clean="newyork"> the attribute is found at 5, its value starts at 12 and the
        // closing quote is at 19, which gives newyork.
        const qsizetype cleanStart = cleanAt + kClean.size();
        const qsizetype cleanEnd = element.indexOf(QLatin1Char('"'), cleanStart);
        if (cleanEnd < 0)
            continue;
        const QString clean = element.mid(cleanStart, cleanEnd - cleanStart);
        // The opening tag must have exactly this form; an element with further attributes after
        // clean is skipped.
        const QString opening = QStringLiteral("<tag clean=\"%1\">").arg(clean);
        const qsizetype innerAt = element.indexOf(opening);
        if (innerAt < 0)
            continue;
        QString inner = element.mid(innerAt + opening.size());
        if (inner.endsWith(kClose))
            inner.chop(kClose.size());
        inner.remove(QStringLiteral("<raw>")).remove(QStringLiteral("</raw>"));

        // The raw form that carries capitals and blanks wins.
        QString upperAndWhite, upper, white, normal;
        // Each line is one raw form. With the lines newyork, NewYork and New York, each lands in a
        // variable of its own and New York is chosen. Of two lines of the same kind the later one
        // stays.
        for (QString line : inner.split(QLatin1Char('\n'))) {
            if (line.trimmed().isEmpty())
                continue;
            // Tabs go before the test for blanks, so indentation by tabs does not make a form
            // count as one with blanks.
            line.remove(QLatin1Char('\t'));
            const bool hasUpper = containsUppercaseElements(line);
            const bool hasWhite = containsWhitespaceElements(line);
            (hasUpper && hasWhite ? upperAndWhite : hasUpper ? upper : hasWhite ? white : normal) = line;
        }
        const QString raw = !upperAndWhite.isNull() ? upperAndWhite : !upper.isNull() ? upper : !white.isNull() ? white : normal;
        if (raw.isNull())
            continue; // a clean tag without any raw form
        dictionary.insert(clean, raw);
    }
    std::lock_guard lock(m_lock);
    // Dropped when the tag list it was built from has gone (the caches were
    // emptied for another account) or another dictionary came first.
    if (m_caches.rawTagsKeyedAfterCleanTags || m_caches.text(GRVCache::allTagsResponse) != tags)
        return;
    m_caches.rawTagsKeyedAfterCleanTags = std::move(dictionary);
}

// An empty result means either that no dictionary exists yet or that the tag is not in it;
// hasRawTagsDictionary tells the two apart. The text is copied while the lock is held, so the
// caller's value does not depend on the dictionary staying in place.
std::optional<QString> GRVflickr::rawTagForCleanTag(const QString &cleanTag) const
{
    std::lock_guard lock(m_lock);
    if (!m_caches.rawTagsKeyedAfterCleanTags)
        return std::nullopt;
    auto it = m_caches.rawTagsKeyedAfterCleanTags->constFind(cleanTag);
    if (it == m_caches.rawTagsKeyedAfterCleanTags->cend())
        return std::nullopt;
    return *it;
}

bool GRVflickr::hasRawTagsDictionary() const
{
    std::lock_guard lock(m_lock);
    return m_caches.rawTagsKeyedAfterCleanTags.has_value();
}
