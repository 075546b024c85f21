#pragma once
// The application's registered defaults and what main does before the loop.
#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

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

} // namespace app
