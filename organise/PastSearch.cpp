/*
 * Holds the criteria of a saved search and keeps the description text in step with them. The
 * constructor and the setters below store their values first and call rebuildDescription last,
 * because it reads only the members. A place can come in through the two location setters alone,
 * and of these just setLocationName asks GenerallyAccessible for coordinates.
 */
#include "organise/PastSearch.h"

#include "client/GenerallyAccessible.h"
#include "platform/foundation/Localized.h"

PastSearch::PastSearch(const QString &text, const QString &tags, const QString &tagMode, const QString &username,
                       const QDateTime &date, qint64 safeSearch, qint64 contentType, const QString &license,
                       const QDateTime &fromDate, const QDateTime &toDate, qint64 kindDate, const QString &media)
    : m_text(text)
    , m_tags(tags)
    , m_tagMode(tagMode.isNull() ? QStringLiteral("any") : tagMode)
    , m_username(username)
    , m_media(media)
    , m_dateCreated(date)
    , m_fromDate(fromDate)
    , m_toDate(toDate)
    , m_kindDate(kindDate)
    , m_safeSearchMode(safeSearch)
    , m_contentType(contentType)
    , m_license(license)
{
    // One invalid end discards the whole range: a valid fromDate with an invalid toDate and
    // kindDate 2 ends as kindDate 0 with both dates set to now.
    if (!m_fromDate.isValid() || !m_toDate.isValid()) {
        m_kindDate = 0;
        m_fromDate = m_toDate = QDateTime::currentDateTime();
    }
    rebuildDescription();
}

void PastSearch::setText(const QString &text)
{
    m_text = text;
    rebuildDescription();
}

void PastSearch::setTags(const QString &tags)
{
    m_tags = tags;
    rebuildDescription();
}

void PastSearch::setTagMode(const QString &tagMode)
{
    m_tagMode = tagMode;
    rebuildDescription();
}

void PastSearch::setUsername(const QString &username)
{
    m_username = username;
    if (username.isEmpty())
        m_userID.clear();
    rebuildDescription();
}

void PastSearch::setLocationName(const QString &name)
{
    if (name.isEmpty()) {
        m_locationName.clear();
        m_latitude.clear();
        m_longitude.clear();
        rebuildDescription();
        return;
    }
    // An unchanged name returns before the lookup, so coordinates stored with it earlier stay.
    if (name == m_locationName)
        return;
    m_locationName = name;
    const QStringList coordinates = GenerallyAccessible::coordinatesForAddress(name);
    // value() gives an empty string past the end of the list, so a short or empty answer leaves
    // the coordinate empty.
    m_latitude = coordinates.value(0);
    m_longitude = coordinates.value(1);
    rebuildDescription();
}

void PastSearch::setLocationNameWithLatitude(const QString &name, const QString &latitude, const QString &longitude)
{
    m_locationName = name;
    m_latitude = latitude;
    m_longitude = longitude;
    rebuildDescription();
}

void PastSearch::rebuildDescription()
{
    QString subject;
    // The first criterion that is not empty wins: tags "cat,dog" with user name "ann" give
    // "cat,dog".
    if (!m_text.isEmpty())
        subject = m_text;
    else if (!m_tags.isEmpty())
        subject = m_tags;
    else if (!m_username.isEmpty())
        subject = m_username;
    else if (!m_locationName.isEmpty())
        subject = m_locationName;
    else if (m_dateCreated.isValid())
        subject = m_dateCreated.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_description = subject.isNull() ? QString() : platform::localized("SearchDesc").arg(subject);
}
