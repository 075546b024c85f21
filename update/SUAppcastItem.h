#pragma once
// One release of the update feed, built from the dictionary of an "item".
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace update {

class SUAppcastItem {
public:
    // The item of `dictionary`, or none with the reason in `failureReason`.
    static std::optional<SUAppcastItem> fromDictionary(const QVariantMap &dictionary, QString *failureReason = nullptr);

    QString title;
    QDateTime date; // invalid when the item has none
    QString itemDescription;
    QUrl releaseNotesURL;
    QString DSASignature;
    QString minimumSystemVersion;
    QString maximumSystemVersion;
    QUrl fileURL;
    QString versionString;
    QString displayVersionString;
    QMap<QString, std::shared_ptr<const SUAppcastItem>> deltaUpdates; // by "updater:deltaFrom"
    QVariantMap propertiesDictionary;
    QUrl infoURL;

    bool isDeltaUpdate() const;
};

} // namespace update
