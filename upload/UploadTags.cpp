// The upload page's tags field (completions, no tag twice, the standard-tags
// menu), its tag manager (the tags of the selected records, the strings of
// their properties, the tags picked added to each record) and its map sheet
// (the place given written into each record's properties).
#include "upload/UploadImagesViewController.h"

#include "organise/TagManagementController.h"
#include "organise/TagTokens.h"
#include "platform/ui/Sheets.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <cmath>

namespace upload {

namespace {

// Every string of a property value, nested dictionaries and their arrays included.
void collectPropertyStrings(const QVariant &value, QStringList &out, QSet<QString> &seen)
{
    // Strings are kept in the order first met, and `seen` spares a search of the whole list for
    // each one. Numbers, dates and other kinds match no branch and add nothing: a map holding
    // "Model": "X" and "ISO": 100 gives just "X".
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString();
        if (!seen.contains(text)) {
            seen.insert(text);
            out << text;
        }
    } else if (value.metaType().id() == QMetaType::QVariantMap) {
        // Keys are not collected, only what they lead to, in the map's sorted key order.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            collectPropertyStrings(it.value(), out, seen);
    } else if (value.metaType().id() == QMetaType::QVariantList) {
        for (const QVariant &element : value.toList())
            collectPropertyStrings(element, out, seen);
    }
}

} // namespace

QStringList UploadImagesViewController::tokenFieldCompletionsForSubstring(platform::ui::TokenField *field,
                                                                         const QString &substring, int)
{
    // Another field that has this object as its delegate gets no completions; so does a null one.
    if (!field || field != m_tagsField)
        return {};
    return organise::tagTokens::completions(field->tokens(), substring);
}

QStringList UploadImagesViewController::tokenFieldShouldAddObjects(platform::ui::TokenField *field,
                                                                  const QStringList &tokens, int index)
{
    // Tokens of another field go back as they came, without the cleaning below.
    if (!field || field != m_tagsField)
        return tokens;
    // Each token is one tag as the service will store it: a tag holds no
    // double quote, and its words are parted by single spaces.
    QStringList tags;
    // Taken by value, since the cleaning edits the token. A token typed as `new  "york"` becomes
    // `new york`, and one made only of quotes and spaces is dropped.
    for (QString token : tokens) {
        token.remove(QLatin1Char('"'));
        token = token.simplified();
        if (!token.isEmpty())
            tags << token;
    }
    // The cleaning comes before this call, so that the tokens are held against the field's own in
    // the form they will have there.
    return organise::tagTokens::tokensToAdd(field->tokens(), tags, index);
}

std::unique_ptr<QMenu> UploadImagesViewController::tokenFieldMenuForRepresentedObject(platform::ui::TokenField *field,
                                                                                     const QString &token)
{
    if (!field || field != m_tagsField)
        return nullptr;
    return organise::tagTokens::standardTagsMenu(token);
}

organise::TagManagementController *UploadImagesViewController::tagManager() const
{
    return qobject_cast<organise::TagManagementController *>(m_tagManager.data());
}

void UploadImagesViewController::showTagManager()
{
    if (m_tagManager || !view())
        return;
    auto *manager = new organise::TagManagementController(this, 0, this);
    // A manager that did not load is deleted before m_tagManager is set, so a later call is not
    // turned away by the test above and can try again.
    if (!manager->isLoaded()) {
        delete manager;
        return;
    }
    m_tagManager = manager;
    // The manager is this controller's child and may be gone when the sheet ends, hence the guard.
    // deleteLater() lets the sheet's own call return before its window's controller goes.
    QPointer<organise::TagManagementController> guard(manager);
    platform::ui::beginSheet(manager->window(), view()->window(), [guard](int) {
        if (guard)
            guard->deleteLater();
    });
    manager->window()->activateWindow();
}

QStringList UploadImagesViewController::exifDataForSelectedPhoto()
{
    QStringList strings;
    // One set serves all the selected records, so a string that several photos share is listed
    // once.
    QSet<QString> seen;
    for (const Record &record : selectedPhotos())
        collectPropertyStrings(record->exifData(), strings, seen);
    return strings;
}

QStringList UploadImagesViewController::tagManagerNeedsAppliedTags(organise::TagManagementController *)
{
    // One entry for each selected record, holding its whole comma-separated tag string; nothing is
    // split or merged here.
    QStringList tags;
    for (const Record &record : selectedPhotos())
        tags << record->tags();
    return tags;
}

void UploadImagesViewController::tagManagementControllerWantsToAddTagsToSelectedPhotos(
    organise::TagManagementController *, const QStringList &tags)
{
    // Tags are added to what a record has, never put in its place: with "sea,sun" on the record
    // and "sun" and "sky" picked, it ends with "sea,sun,sky".
    QStringList picked;
    // The quotes are removed inside the condition, so the tests for empty and for duplicates see
    // the bare tag: `"sea"` and `sea` count as one.
    for (QString tag : tags)
        if (!tag.remove(QLatin1Char('"')).isEmpty() && !picked.contains(tag))
            picked << tag;
    if (picked.isEmpty())
        return;
    for (const Record &record : selectedPhotos()) {
        const QString old = record->tags();
        QString joined;
        if (old.isEmpty()) {
            joined = picked.join(QLatin1Char(','));
        } else {
            // Tags are compared whole and with their case, so "Sea" is added beside "sea".
            const QStringList have = old.split(QLatin1Char(','));
            QStringList added;
            for (const QString &tag : std::as_const(picked))
                if (!have.contains(tag))
                    added << tag;
            // A record that has every picked tag already is not written to at all.
            if (added.isEmpty())
                continue;
            joined = old + QLatin1Char(',') + added.join(QLatin1Char(','));
        }
        record->setTags(joined.remove(QLatin1Char('"')));
    }
    showSelectionInEditors();
    noteListChanged();
}

void UploadImagesViewController::showMaps()
{
    organise::MapWindows *maps = organise::MapWindows::installed();
    if (!maps || !browserView())
        return;
    organise::MapMarkers markers;
    // A record needs both coordinates to get a marker. The markers are copied into the timer's
    // call below, so a later change of the selection does not alter them.
    for (const Record &record : selectedPhotos())
        if (!record->latitude().isEmpty() && !record->longitude().isEmpty())
            markers.append({record->title(), record->latitude().toDouble(), record->longitude().toDouble(), true});
    QPointer<organise::AddLocationSheet> sheet(maps->openAddLocationSheet(browserView()->window(), this));
    // The map takes its markers once it is up.
    QTimer::singleShot(300, this, [sheet, markers] {
        if (sheet)
            sheet->setMarkers(markers);
    });
}

void UploadImagesViewController::addLocationControllerReturnedLatitude(organise::AddLocationSheet *,
                                                                      const QString &latitude,
                                                                      const QString &longitude)
{
    // Both texts must parse as numbers with a decimal point, or the whole answer is dropped before
    // a record is touched.
    bool okLatitude = false, okLongitude = false;
    const double lat = latitude.toDouble(&okLatitude);
    const double lon = longitude.toDouble(&okLongitude);
    if (latitude.isEmpty() || longitude.isEmpty() || !okLatitude || !okLongitude)
        return;
    for (const Record &record : selectedPhotos()) {
        // The mark is set on each selected record, also on one that is not a file and whose
        // properties are left as they are.
        record->setExifWasEdited(true);
        if (!record->isFilePath())
            continue;
        const QVariantMap old = record->exifData();
        QVariantMap properties;
        // A record with properties gets these six groups as empty maps first, and its own then
        // overwrite them, so groups it lacks exist and groups it has survive. A record without
        // properties ends with {GPS} alone.
        if (!old.isEmpty()) {
            for (const char *empty : {"{CIFF}", "{8BIM}", "{Exif}", "{GIF}", "{JFIF}", "{TIFF}"})
                properties.insert(QString::fromLatin1(empty), QVariantMap());
            for (auto it = old.cbegin(); it != old.cend(); ++it)
                properties.insert(it.key(), it.value());
        }
        // The old group is edited rather than replaced, so its other entries stay.
        QVariantMap gps = old.value(QStringLiteral("{GPS}")).toMap();
        // Stored as a size and a letter for the side: -33.86 and 151.2 become 33.86 with S and
        // 151.2 with E. Zero takes S or W, as only values above zero take N or E.
        gps.insert(QStringLiteral("Latitude"), std::fabs(lat));
        gps.insert(QStringLiteral("Longitude"), std::fabs(lon));
        gps.insert(QStringLiteral("LatitudeRef"), lat > 0 ? QStringLiteral("N") : QStringLiteral("S"));
        gps.insert(QStringLiteral("LongitudeRef"), lon > 0 ? QStringLiteral("E") : QStringLiteral("W"));
        properties.insert(QStringLiteral("{GPS}"), gps);
        record->setExifData(properties);
    }
    noteListChanged();
}

} // namespace upload
