#pragma once
// The client's time-stamped reply caches: raw reply texts kept per kind of list
// so that browsing back and forth and the next launch need not ask the service
// again. Replies are stored as text and parsed again on each use.
//
// The store is not locked itself: the client holds it and takes the client
// lock around every use (GRVflickr::withCaches).
#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <deque>
#include <optional>

// Every cache, by the name of its field (also its key in "flickrSettings").
enum class GRVCache {
    mostRecentResponse,
    exploreDict,
    contactsRecentResponse,
    searchesDictionary,
    normalContactsDict,
    userDictionary,
    contactsResponse,
    commentsDict,
    ownRecentDict,
    retrievedSetsDictionary,
    photoSizesDict,
    favoritesDict,
    contactsContactsDict,
    groupsDict,
    groupsContentDict,
    contactSetCacheDict,
    setCacheDict,
    galleriesListDict,
    galleriesContentsDict,
    photoExifInfoDict,
    allTagsResponse,
    hotTagsResponse,
    collectionsList,
};
inline constexpr int kGRVCacheCount = int(GRVCache::collectionsList) + 1;

struct GRVCacheSpec {
    enum class Shape {
        Text,        // one reply text, or null
        Dict,        // cache key to text
        NullableDict, // cache key to text, or null (replaced whole)
        DictOfDicts, // a key (a date) to a dictionary of page number to text
    };
    GRVCache id;
    const char *field;
    Shape shape;
    double lifetime;     // seconds; 0: never emptied for its age
    double restoreLimit; // seconds; < 0: restored whatever its age
    bool saved;
};

// The table of caches, in the order in which a restore reads them.
const std::array<GRVCacheSpec, kGRVCacheCount> &grvCacheSpecs();
const GRVCacheSpec &grvCacheSpec(GRVCache id);

class GRVReplyCaches {
public:
    // Bounds on every dictionary cache: past either, the oldest entries go.
    static constexpr int kMaxEntries = 300;
    static constexpr qsizetype kMaxCharacters = 8 * 1024 * 1024;
    // Bound on the number of dates kept in a cache of page dictionaries.
    static constexpr int kMaxNestedKeys = 30;
    // Bound on one entry: a reply text, or all pages of one date together. The
    // largest reply the client asks for (500 photos with every extra) is about
    // 0.65 M characters. A larger entry is not kept (the reply still answers
    // the read that fetched it), and replaces nothing it would have replaced:
    // the key it would have had is dropped, a text cache becomes null.
    static constexpr qsizetype kMaxEntryCharacters = 2 * 1024 * 1024;
    // Bound on all caches together, and so on what they put into the defaults
    // file: past it, the oldest entry of the cache holding the most goes.
    static constexpr qsizetype kMaxTotalCharacters = 16 * 1024 * 1024;
    // Bound on one user-name look-up's reply (a few hundred characters as the
    // service sends them), so the 300 look-ups stay small too.
    static constexpr qsizetype kMaxLookupCharacters = 16 * 1024;

    GRVReplyCaches();

    double stamp(GRVCache id) const { return m_stamps[size_t(id)]; }
    void setStamp(GRVCache id, double seconds) { m_stamps[size_t(id)] = seconds; }

    // The lifetime test of the filling operations: when the cache is older than
    // its lifetime, its stamp becomes now and it is emptied. True when it was.
    bool expireIfOlderThanLifetime(GRVCache id, double now);

    // Single-text caches (and the raw value of any cache).
    std::optional<QString> text(GRVCache id) const;
    void setText(GRVCache id, const std::optional<QString> &text);

    // Dictionary caches.
    std::optional<QString> lookup(GRVCache id, const QString &key) const;
    void store(GRVCache id, const QString &key, const QString &text); // bounded, newest last
    bool remove(GRVCache id, const QString &key);
    QStringList keys(GRVCache id) const;
    QMap<QString, QString> dict(GRVCache id) const;
    void setDict(GRVCache id, const QMap<QString, QString> &entries);
    bool isNull(GRVCache id) const; // a nullable dictionary (or a text) that is null

    // The cache of page dictionaries (interesting photos by date).
    std::optional<QMap<QString, QString>> nested(GRVCache id, const QString &key) const;
    void storeNested(GRVCache id, const QString &key, const QMap<QString, QString> &pages);
    QMap<QString, QMap<QString, QString>> allNested(GRVCache id) const;

    // Empties a cache the way its emptying operation does: texts and nullable
    // dictionaries become null, dictionaries empty. The stamp stays.
    void empty(GRVCache id);

    // Has a read ask the service again for everything a cache keeps, without
    // throwing away what it keeps: a dictionary's entries are no longer found
    // by lookup, yet keptAnyway still finds each until a store under its key
    // replaces it (a read whose fetch fails shows it). Other caches are
    // emptied.
    void askAgain(GRVCache id);
    std::optional<QString> keptAnyway(GRVCache id, const QString &key) const;

    // Empties every cache and what is kept of the account's own edits and
    // tags, for a sign-in by another account, and begins a new account
    // generation. The user-name look-ups stay.
    void emptyAccountLists();

    // The account generation: a new one begins at every change of the
    // signed-in user (the client begins it at a sign-out, a sign-in after it
    // and a switch) and whenever the caches are emptied for another account. An
    // operation remembers the generation it was asked for under; once that
    // has passed, nothing it stores is kept and nothing it reports is told.
    quint64 accountGeneration() const { return m_accountGeneration; }

    // Counts the changes of the kept texts (every store, removal, emptying
    // and replacement), so that a holder can tell that they are worth saving.
    quint64 changes() const { return m_changes; }
    void beginAccountGeneration() { ++m_accountGeneration; }

    // What the client keeps with the caches.
    QStringList addedFavoritesArray;
    QStringList addedSetArray;
    QStringList addedToGroupArray;
    QMap<QString, QString> userIDSearchDict; // bounded: see rememberUserIDSearch
    // Keeps a user-name look-up's reply (one over kMaxLookupCharacters is not
    // kept); past kMaxEntries names the look-ups start afresh.
    void rememberUserIDSearch(const QString &username, const QString &reply);
    std::optional<QMap<QString, QString>> rawTagsKeyedAfterCleanTags;

    // The saved form: each cache (but those not saved) as {"timeOfCache", <field>};
    // <field> absent for a null cache.
    QVariantMap toSettings() const;
    // Restores the caches from a saved record, each only when its time stamp is
    // within its restore limit of now (or always), and only when its value has
    // the right shape; returns the fields that were present but unusable.
    QStringList restoreFromSettings(const QVariantMap &settings, double now);

private:
    // A kept reply or page text, held as UTF-8 (half the bytes of the UTF-16
    // text for the mostly ASCII replies), or as the text itself when it does
    // not go into UTF-8 exactly (a lone surrogate). `characters` is its UTF-16
    // length, which the bounds count. A text restored from the settings is
    // kept as the settings hold it: the settings keep that text anyway (and
    // share it), so a copy in UTF-8 would add memory, and making it would hold
    // the start's main thread for megabytes of a large account's lists.
    struct Kept {
        QByteArray utf8;
        QString text;
        qsizetype characters = 0;
        bool inUtf8 = false;
        enum class As { Utf8, Given };
        static Kept of(const QString &text, As as = As::Utf8);
        QString toString() const;
    };
    using KeptDict = QMap<QString, Kept>;
    static KeptDict keptDict(const QMap<QString, QString> &texts, Kept::As as = Kept::As::Utf8);
    void keepDict(GRVCache id, const QMap<QString, QString> &entries, Kept::As as);
    void keepNested(GRVCache id, const QString &key, const QMap<QString, QString> &pages, Kept::As as);
    static QMap<QString, QString> textsOf(const KeptDict &kept);

    struct Entry {
        std::optional<QString> text;                              // Text
        KeptDict dict;                                            // Dict, NullableDict
        bool null = true;                                         // Text, NullableDict
        QMap<QString, KeptDict> nested;                           // DictOfDicts
        std::deque<QString> order;                                // keys, oldest first
        qsizetype characters = 0;                                 // text held in dict or nested
        QSet<QString> askAgain;                                   // keys of dict a lookup does not find
    };
    static qsizetype charactersOf(const Entry &e) { return e.characters + (e.text ? e.text->size() : 0); }
    Entry &entry(GRVCache id) { return m_entries[size_t(id)]; }
    const Entry &entry(GRVCache id) const { return m_entries[size_t(id)]; }
    void trim(Entry &e);
    void trimTotal();
    static void forget(Entry &e, const QString &key);
    static void forgetNested(Entry &e, const QString &key);

    std::array<Entry, kGRVCacheCount> m_entries;
    std::array<double, kGRVCacheCount> m_stamps{};
    quint64 m_accountGeneration = 0;
    quint64 m_changes = 0;
};
