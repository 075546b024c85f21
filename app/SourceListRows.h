#pragma once
// What a source-list row is, read from its item: a fixed row's item is its key
// (a QString), every other row's item the record behind it. Shared by the
// parts of the main controller that act on the selected row.
#include "app/MainController.h"
#include "organise/PastSearch.h"
#include "client/GRVflickrGroup.h"

#include <QVariant>
#include <memory>

namespace sourcelist {

enum class RowKind {
    None, // no row, or a header that asks for nothing
    Photos,
    Upload,
    MyFlickr,
    MostRecent,
    Interesting,
    Nearby,
    SavedSearch,
    Favorites,
    ContactArea, // a person, or the "Family", "Friends" and "Other" titles
    Contacts,
    Set,
    Gallery,
    Group,
};

template <typename T>
std::shared_ptr<T> recordOf(const QVariant &item)
{
    return item.metaType() == QMetaType::fromType<std::shared_ptr<T>>() ? item.value<std::shared_ptr<T>>() : nullptr;
}

inline bool isKey(const QVariant &item, const QString &key)
{
    return item.metaType().id() == QMetaType::QString && item.toString() == key;
}

inline RowKind kindOfItem(const QVariant &item)
{
    if (item.metaType().id() == QMetaType::QString) {
        const QString key = item.toString();
        if (key == MainController::Photos)
            return RowKind::Photos;
        if (key == MainController::Upload)
            return RowKind::Upload;
        if (key == MainController::MyFlickr)
            return RowKind::MyFlickr;
        if (key == MainController::MostRecent)
            return RowKind::MostRecent;
        if (key == MainController::Interesting)
            return RowKind::Interesting;
        if (key == MainController::Nearby)
            return RowKind::Nearby;
        if (key == MainController::Favorites)
            return RowKind::Favorites;
        if (key == MainController::Contacts)
            return RowKind::Contacts;
        if (key == MainController::Family || key == MainController::Friends || key == MainController::Other)
            return RowKind::ContactArea;
        return RowKind::None;
    }
    if (recordOf<PastSearch>(item))
        return RowKind::SavedSearch;
    if (recordOf<GRVflickrUser>(item))
        return RowKind::ContactArea;
    if (recordOf<GRVflickrPhotoSet>(item))
        return RowKind::Set;
    if (recordOf<GRVflickrGallery>(item))
        return RowKind::Gallery;
    if (recordOf<GRVflickrGroup>(item))
        return RowKind::Group;
    return RowKind::None;
}

// The name of an entry: the row's text with every "/" and ":" removed; it
// names the state file of the program's own rows and of saved searches (a
// set, gallery, group or person is named by its identifier, see
// MainController::stateNameOfEntry).
inline QString entryNameOfText(QString text)
{
    text.remove(QLatin1Char('/'));
    text.remove(QLatin1Char(':'));
    return text;
}

} // namespace sourcelist
