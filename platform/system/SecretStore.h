#pragma once
// Password items in the desktop keyring, through the Secret Service on the
// session bus (libsecret). Items are found by their attributes (text names and
// values, matched exactly) under a schema name, and are known afterwards by
// their D-Bus object path.
//
// Every call runs synchronously on the calling thread, from any thread, and is
// bounded in time: none waits on a prompt except unlockDefaultCollection, and
// that one only up to its time limit. A call on a locked collection or item
// fails with Status::Locked instead of asking to unlock it. Failures come back
// as a Status; each kind of failure (no service, locked, refused, ...) is also
// logged once per process. Secrets are never logged.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace platform::secret {

enum class Status : int {
    Ok = 0,
    NotFound, // no item matches, or the item is gone
    InvalidArgument, // a required argument was empty or out of range
    NoService, // no Secret Service answers on the session bus
    NoDefaultCollection, // the keyring has no default collection
    Locked, // the collection or item is locked
    Duplicate, // an item with these attributes exists already
    Dismissed, // the unlock prompt was dismissed or could not be shown
    TimedOut, // the service did not answer in time
    Failed, // the service refused the request
};

// A sentence that says what the status means, for log lines and messages.
QString statusText(Status status);

using Attributes = QMap<QString, QString>;

struct Item {
    QString path; // the item's D-Bus object path: its handle for later changes
    QString schema; // the schema name it was stored under
    QString label;
    Attributes attributes; // as stored, without the schema name
    QByteArray secret;
};

// The longest a call waits for the service; a prompt of unlockDefaultCollection
// is given its own limit.
inline constexpr int kCallTimeoutMs = 10000;

// The first unlocked item of any collection whose attributes include all of
// `match` under `schema`, with its secret. Locked when only locked items match.
Status findItem(const QString &schema, const Attributes &match, Item *found);

// A new item in the collection at `collectionPath`, or in the default collection
// when that is empty; its path goes to *path when path is not null. Duplicate when
// an item of this schema with exactly these attributes exists already.
Status createItem(const QString &schema, const Attributes &attributes, const QString &label, const QByteArray &secret,
                  QString *path = nullptr, const QString &collectionPath = QString());

// The item at `itemPath`, with its secret.
Status readItem(const QString &itemPath, Item *item);

// Changes of an existing item, known by its path.
Status setSecret(const QString &itemPath, const QByteArray &secret);
Status setAttributes(const QString &itemPath, const QString &schema, const Attributes &attributes);
Status setLabel(const QString &itemPath, const QString &label);
Status deleteItem(const QString &itemPath);

// Locks the default collection (no prompt is needed for that).
Status lockDefaultCollection();
// Unlocks the default collection, letting the service ask the user for the
// password. Ok at once when it is unlocked already; Dismissed when the user (or
// the service, for want of a dialog) declined; TimedOut after promptTimeoutMs,
// leaving the dialog to the user (a later answer still unlocks the keyring).
Status unlockDefaultCollection(int promptTimeoutMs = 120000);

} // namespace platform::secret
