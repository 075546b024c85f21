/*
 * Builds the table of fallback settings and registers it at the start of the program, after the
 * service's own defaults, so that a setting has a value before the user has chosen one. The table
 * is an ordered list that registerApplicationDefaults walks entry by entry before handing it over
 * as one map. The later functions build on those settings: one turns the page-size choice into its
 * text, one saves on changes, and one ends the first launch, relying on the registered
 * "isFirstLaunch".
 */
#include "app/ApplicationDefaults.h"

#include "client/ServiceDefaults.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>

namespace app {

namespace {
QVariant archivedColor(const QColor &color)
{
    return platform::archive(QVariant(color));
}
} // namespace

// The type of each value is part of its entry: "browserZoom" is a qint64 and "maximumTransfers" a
// quint64, while "itemsPerPage", "resizeSize" and "generalSafetyLevel" are strings of digits. Keep
// the type when changing a value.
QList<std::pair<QString, QVariant>> applicationDefaultsTable()
{
    const QVariantMap tableStatus{
        {QStringLiteral("lastSelectionIndex"), qint64(3)},
        {QStringLiteral("isMyFlickrExpanded"), true},
        {QStringLiteral("isSearchesExpanded"), true},
        {QStringLiteral("isGroupsExpanded"), false},
        {QStringLiteral("isContactsExpanded"), false},
        {QStringLiteral("isSetsExpanded"), false},
        {QStringLiteral("isGalleriesExpanded"), false},
        {QStringLiteral("isFamilyExpanded"), false},
        {QStringLiteral("isFriendsExpanded"), false},
        {QStringLiteral("isOtherExpanded"), false},
    };
    // A QFont made without arguments takes the application's default font, so only the size is
    // fixed here, and the QApplication has to exist by now for that font to be found.
    QFont commentFont;
    commentFont.setPointSizeF(9);
    // "numberOfItemsInBrowser" 3 and "itemsPerPage" "100" belong together:
    // perpageForNumberOfItems(3) gives "100", so change both or neither. The comment grey is
    // written 2.0 / 3 because 2 / 3 is an integer division and would give 0, which is black.
    return {
        {QStringLiteral("tableStatus"), tableStatus},
        {QStringLiteral("launchSelection"), qint64(0)},
        {QStringLiteral("commentTextColor"), archivedColor(QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3))},
        {QStringLiteral("addToSetsTitleColor"), archivedColor(Qt::white)},
        {QStringLiteral("borderColor"), archivedColor(Qt::white)},
        {QStringLiteral("browserBackgroundColor"), archivedColor(QColor::fromRgbF(0.2, 0.2, 0.2, 1.0))},
        {QStringLiteral("windowedBackgroundColor"), archivedColor(Qt::black)},
        {QStringLiteral("fullscreenBackgroundColor"), archivedColor(Qt::black)},
        {QStringLiteral("shouldShowBorders"), false},
        {QStringLiteral("commentTextFont"), platform::archive(QVariant(commentFont))},
        {QStringLiteral("slideshowTimer"), 5.0},
        {QStringLiteral("searches"), QVariantList()},
        {QStringLiteral("friends"), QVariantList()},
        {QStringLiteral("watchedImages"), QVariantList()},
        {QStringLiteral("cachesPath"), platform::folders::applicationSupport() + QLatin1Char('/')},
        {QStringLiteral("isFirstLaunch"), true},
        {QStringLiteral("shouldPreload"), true},
        {QStringLiteral("maximumTransfers"), quint64(5)},
        {QStringLiteral("askWhenDeletingPhotosFromFlickr"), true},
        {QStringLiteral("askWhenRemovingFavorites"), true},
        {QStringLiteral("askWhenRemovingFromSet"), true},
        {QStringLiteral("askWhenRemovingSet"), true},
        {QStringLiteral("askWhenRemovingFromGroup"), true},
        {QStringLiteral("askWhenRemovingFromGallery"), true},
        {QStringLiteral("browserZoom"), qint64(45)},
        {QStringLiteral("browserCellSize"), QStringLiteral("{124, 124}")},
        {QStringLiteral("addLocationToSnapshots"), true},
        {QStringLiteral("initialInfoSelection"), qint64(1)},
        {QStringLiteral("initialLicenseForUpload"), qint64(500)},
        {QStringLiteral("itemsPerPage"), QStringLiteral("100")},
        {QStringLiteral("allTagsEver"), QVariantList()},
        {QStringLiteral("popularTags"), QVariantList()},
        {QStringLiteral("standardTags"), QVariantList()},
        {QStringLiteral("categoryArray"),
         QVariantList{QStringLiteral("AllTagsGlimmora"), QStringLiteral("flickrsPopularTagsGlimmora"),
                      QStringLiteral("exifTagsGlimmora")}},
        {QStringLiteral("tagsDictionary"), QVariantMap()},
        {QStringLiteral("showSplashScreenOnLaunch"), false},
        {QStringLiteral("standardDescMessage"), platform::archive(platform::attributedString(QString()))},
        {QStringLiteral("generalSafetyLevel"), QStringLiteral("1")},
        {QStringLiteral("haveClearedCachesFor1.9.3"), false},
        {QStringLiteral("moviesUploaded"), QVariantMap()},
        {QStringLiteral("resizeBeforeUpload"), false},
        {QStringLiteral("resizeSize"), QStringLiteral("1024")},
        {QStringLiteral("thumbnailQuality"), qint64(1)},
        {QStringLiteral("fileFormat"), qint64(0)},
        {QStringLiteral("numberOfItemsInBrowser"), qint64(3)},
        {QStringLiteral("defaultPublic"), qint64(1)},
        {QStringLiteral("defaultFamily"), qint64(0)},
        {QStringLiteral("defaultFriends"), qint64(0)},
        {QStringLiteral("defaultHideFromSearches"), qint64(0)},
        {QStringLiteral("searchesShouldBeActivatedWhenCreated"), true},
        {QStringLiteral("mapTerrainSetting"), QStringLiteral("google.maps.MapTypeId.TERRAIN")},
        {QStringLiteral("shouldShowInfoView"), false},
        {QStringLiteral("updateIPTCFields"), false},
        {QStringLiteral("dontShowCrashLogAlert"), false},
        {QStringLiteral("twitterToken"), QString(QLatin1String(""))},
        {QStringLiteral("twitterTokenSecret"), QString(QLatin1String(""))},
        {QStringLiteral("twitterUsername"), QString(QLatin1String(""))},
        {QStringLiteral("lastSwitchedTo"), QStringLiteral("recentImages")},
    };
}

void registerApplicationDefaults(platform::UserDefaults &defaults)
{
    defaults.removeObjectForKey(QStringLiteral("downloadsFolder"));
    service::registerServiceDefaults(defaults);
    QVariantMap table;
    // The list is walked, not the finished map, because a QVariantMap sorts by key and loses the
    // table's order. The folder step hangs on one entry: if "shouldShowInfoView" is renamed or
    // removed, the folder is no longer made here.
    for (const auto &[key, value] : applicationDefaultsTable()) {
        table.insert(key, value);
        // The download folder is made at this point of the table; a failure
        // (no permission) is ignored.
        if (key == QLatin1String("shouldShowInfoView"))
            platform::folders::ensureFolder(platform::folders::downloadFolder());
    }
    defaults.registerDefaults(table);
    defaults.synchronize();
}

QString perpageForNumberOfItems(qint64 numberOfItemsInBrowser)
{
    // Each step adds 25: 0 gives "25", 1 gives "50" and 2 gives "75". The registered 3 has no case
    // of its own and takes the default branch, as -1 or 7 would.
    switch (numberOfItemsInBrowser) {
    case 0:
        return QStringLiteral("25");
    case 1:
        return QStringLiteral("50");
    case 2:
        return QStringLiteral("75");
    default:
        return QStringLiteral("100");
    }
}

// The observer ignores the new value and only asks for a save, so the same lambda serves every
// key. It holds defaults by reference, so defaults must outlive the observers.
void saveEachChangeOf(platform::UserDefaults &defaults, const QStringList &keys, QObject *context)
{
    for (const QString &key : keys)
        defaults.addObserver(key, context, [&defaults](const QVariant &) { defaults.saveInBackground(); });
}

void endFirstLaunch(platform::UserDefaults &defaults)
{
    // With nothing stored, the registered default of true lets the first call through. Later calls
    // stop here, which keeps a changed "initialInfoSelection" from being set back to 1.
    if (!defaults.boolForKey(QStringLiteral("isFirstLaunch")))
        return;
    defaults.setBool(false, QStringLiteral("isFirstLaunch"));
    defaults.setInteger(1, QStringLiteral("initialInfoSelection"));
    defaults.saveInBackground();
}

} // namespace app
