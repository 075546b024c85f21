#pragma once
// One saved search: the criteria of a photo search of the service, when it was
// made and the description the source list shows ("SearchDesc" filled with the
// text, else the tags, the user name, the place name or the creation date).
// Main thread only. Shared as std::shared_ptr, so it travels in QVariant as
// the source list's item for its row.
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <memory>

class PastSearch {
public:
    PastSearch(const QString &text, const QString &tags, const QString &tagMode, const QString &username,
               const QDateTime &date, qint64 safeSearch, qint64 contentType, const QString &license,
               const QDateTime &fromDate, const QDateTime &toDate, qint64 kindDate, const QString &media);

    QString text() const { return m_text; }
    QString tags() const { return m_tags; }
    QString tagMode() const { return m_tagMode; }
    QString username() const { return m_username; }
    // The description; null when no criterion and no date is set.
    QString ourDesc() const { return m_description; }
    QString userID() const { return m_userID; }
    QString media() const { return m_media.isNull() ? QStringLiteral("all") : m_media; }
    QDateTime dateCreated() const { return m_dateCreated; }
    QDateTime fromDate() const { return m_fromDate; }
    QDateTime toDate() const { return m_toDate; }
    qint64 kindDate() const { return m_kindDate; }
    qint64 safeSearchMode() const { return m_safeSearchMode; }
    qint64 contentType() const { return m_contentType; }
    QString license() const { return m_license; }
    QString latitude() const { return m_latitude; }
    QString longitude() const { return m_longitude; }
    QString locationName() const { return m_locationName; }
    qint64 geoSearchSortMode() const { return m_geoSearchSortMode; }

    // These rebuild the description.
    void setText(const QString &text);
    void setTags(const QString &tags);
    void setTagMode(const QString &tagMode);
    // An empty name also clears the user identifier.
    void setUsername(const QString &username);

    void setUserID(const QString &userID) { m_userID = userID; }
    void setMedia(const QString &media) { m_media = media; }
    void setSafeSearchMode(qint64 mode) { m_safeSearchMode = mode; }
    void setContentType(qint64 type) { m_contentType = type; }
    void setLicense(const QString &license) { m_license = license; }
    void setFromDate(const QDateTime &date) { m_fromDate = date; }
    void setToDate(const QDateTime &date) { m_toDate = date; }
    void setKindDate(qint64 kind) { m_kindDate = kind; }
    void setLatitude(const QString &latitude) { m_latitude = latitude; }
    void setLongitude(const QString &longitude) { m_longitude = longitude; }
    void setGeoSearchSortMode(qint64 mode) { m_geoSearchSortMode = mode; }

    // A new name is looked up (synchronously) for its coordinates; an empty
    // one clears the place; the same name changes nothing.
    void setLocationName(const QString &name);
    // Stores the place and its coordinates as given; nothing is looked up.
    void setLocationNameWithLatitude(const QString &name, const QString &latitude, const QString &longitude);

private:
    void rebuildDescription();

    QString m_text;
    QString m_tags;
    QString m_tagMode;
    QString m_username;
    QString m_description;
    QString m_userID;
    QString m_media;
    QDateTime m_dateCreated;
    QDateTime m_fromDate;
    QDateTime m_toDate;
    qint64 m_kindDate = 0;
    qint64 m_safeSearchMode = 0;
    qint64 m_contentType = 0;
    QString m_license;
    QString m_latitude;
    QString m_longitude;
    QString m_locationName;
    qint64 m_geoSearchSortMode = 1;
};

Q_DECLARE_METATYPE(std::shared_ptr<PastSearch>)
