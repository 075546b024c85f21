#pragma once
// The application's registered defaults and what main does before the loop.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>

class QObject;

namespace platform {
class UserDefaults;
}

namespace app {

// The application's table, key by key in registration order. Colours, the
// font and the attributed string are archived (platform/foundation/Archive.h).
QList<std::pair<QString, QVariant>> applicationDefaultsTable();

// What main does before the loop, in order: removes "downloadsFolder",
// registers the service's defaults and then the table above (creating the
// download folder at its turn), and synchronizes.
void registerApplicationDefaults(platform::UserDefaults &defaults);

// The page size for "numberOfItemsInBrowser" 0 to 3 ("25" to "100"); any
// other value gives "100", the registered default's size.
QString perpageForNumberOfItems(qint64 numberOfItemsInBrowser);

// Each change of these keys' values reaches the settings file as it is made
// (by the defaults' own writer), not only at the quit, for as long as
// context lives.
void saveEachChangeOf(platform::UserDefaults &defaults, const QStringList &keys, QObject *context);

// The first launch is over: "isFirstLaunch" NO and "initialInfoSelection"
// 1, written at once. Nothing when it was over already.
void endFirstLaunch(platform::UserDefaults &defaults);

} // namespace app
