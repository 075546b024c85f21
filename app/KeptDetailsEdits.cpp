/*
 * Turns the kept file into single-photo edits and back, and resends them through the client as a
 * chain in which each answer starts the next send. start resets the counters and calls sendNext,
 * which reports what is still kept, then sends the edit at m_next and moves m_next past it.
 * m_waiting marks that edit as unanswered; flickrEditedPhoto or failed clears it and calls
 * sendNext again, until m_next reaches the end. Refused edits gather in m_unsaved while m_edits
 * stays as it was given, so references into it hold during a send.
 */
#include "app/KeptDetailsEdits.h"

#include "client/GRVflickrPhoto.h"
#include "platform/foundation/Localized.h"

#include <QStringList>
#include <utility>

namespace app {

namespace {

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QString::fromLatin1(key)).toString();
}

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString KeptDetailsEdit::photoID() const
{
    return text(photo, "id");
}

QString KeptDetailsEdit::name() const
{
    const QString title = text(photo, "title");
    return title.isEmpty() ? photoID() : QStringLiteral("\u201c%1\u201d").arg(title);
}

QString KeptDetailsEdit::line() const
{
    return platform::localized("KeptDetailsEditsLine",
                               {name(), text(edit, "title"), text(edit, "description"), text(edit, "tags")});
}

QList<KeptDetailsEdit> keptDetailsEditsOf(const QVariant &file)
{
    QList<KeptDetailsEdit> edits;
    for (const QVariant &entry : file.toMap().value(QStringLiteral("edits")).toList()) {
        QVariantMap edit = entry.toMap();
        // An entry may name several photos; the list is taken out so that the edit copied to each
        // does not carry it. Three photos give three edits with the same values, and
        // keptDetailsEditsFile writes each back with a list of one.
        const QVariantList photos = edit.take(QStringLiteral("photos")).toList();
        // Kept before the changed values were named: what the fields held.
        if (!edit.contains(QStringLiteral("edited")))
            edit.insert(QStringLiteral("edited"),
                        QStringList{QStringLiteral("title"), QStringLiteral("description"), QStringLiteral("tags")});
        for (const QVariant &photo : photos) {
            KeptDetailsEdit kept{photo.toMap(), edit};
            // Without an identifier there is no photo to send the edit for, so it is dropped.
            if (!kept.photoID().isEmpty())
                edits.append(std::move(kept));
        }
    }
    return edits;
}

QVariantMap keptDetailsEditsFile(const QList<KeptDetailsEdit> &edits)
{
    QVariantList entries;
    for (const KeptDetailsEdit &kept : edits) {
        QVariantMap entry = kept.edit;
        entry.insert(QStringLiteral("photos"), QVariantList{kept.photo});
        entries.append(entry);
    }
    return {{QStringLiteral("edits"), entries}};
}

KeptDetailsEditsSender::KeptDetailsEditsSender(QList<KeptDetailsEdit> edits, Answered answered)
    : m_edits(std::move(edits))
    , m_answered(std::move(answered))
{
}

void KeptDetailsEditsSender::start(GRVflickr *client)
{
    m_client = client;
    m_next = 0;
    m_unsaved.clear();
    sendNext();
}

const KeptDetailsEdit *KeptDetailsEditsSender::sending() const
{
    // sendNext has already moved m_next past the edit on its way, which therefore stands one
    // before it.
    return m_waiting && m_next > 0 ? &m_edits.at(m_next - 1) : nullptr;
}

void KeptDetailsEditsSender::failed()
{
    if (const KeptDetailsEdit *edit = sending())
        m_unsaved.append(*edit);
    m_waiting = false;
    sendNext();
}

void KeptDetailsEditsSender::flickrEditedPhoto(const QVariant &)
{
    // An answer with no edit on its way is passed over; acting on it would send the next edit out
    // of turn.
    if (!m_waiting)
        return;
    m_waiting = false;
    sendNext();
}

void KeptDetailsEditsSender::sendNext()
{
    if (!m_client) {
        // Not sent at all counts as not saved.
        for (qsizetype i = m_next; i < m_edits.size(); ++i)
            m_unsaved.append(m_edits.at(i));
        // Leaves nothing for mid(m_next) below, so that these edits are not reported twice.
        m_next = m_edits.size();
    }
    const bool done = m_next >= m_edits.size();
    // Called before the next edit goes, so that one still counts as kept until its answer is in.
    // With three edits and the first refused, the call before the second is sent gives all three;
    // once the second is taken, the next call gives the first and third.
    if (m_answered)
        m_answered(m_unsaved + m_edits.mid(m_next), done);
    if (done)
        return;
    const KeptDetailsEdit &kept = m_edits.at(m_next++);
    const QVariantMap &was = kept.photo;
    const QVariantMap &edit = kept.edit;
    const QStringList edited = edit.value(QStringLiteral("edited")).toStringList();
    // The record as it was when the edit was kept.
    auto photo = GRVflickrPhoto::photoWithID(kept.photoID(), QString(), QString(), QString(), QString(), QString(),
                                             QUrl(), was.value(QStringLiteral("isPublic")).toBool(),
                                             was.value(QStringLiteral("isFriend")).toBool(),
                                             was.value(QStringLiteral("isFamily")).toBool());
    photo->setTitle(text(was, "title"));
    photo->setPicDescription(text(was, "description"));
    photo->setTags(text(was, "tags").split(u',', Qt::SkipEmptyParts));
    photo->setLicense(was.value(QStringLiteral("license")).toLongLong());
    // What was changed, over the record's own values.
    const auto value = [&](const char *key) {
        return edited.contains(QString::fromLatin1(key)) ? edit.value(QString::fromLatin1(key))
                                                         : was.value(QString::fromLatin1(key));
    };
    // Set before the call, so that an answer arriving during it is not passed over.
    m_waiting = true;
    m_client->flickrEditPhoto(photo, value("title").toString(), value("description").toString(),
                              edited.contains(QStringLiteral("tags")) ? text(edit, "tags") : photo->tags().join(u','),
                              flagText(value("isPublic").toBool()), flagText(value("isFamily").toBool()),
                              flagText(value("isFriend").toBool()), value("license").toLongLong(), this);
}

} // namespace app
