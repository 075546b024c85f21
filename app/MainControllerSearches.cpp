// The saved searches: the rows below "Most recent", kept in the setting
// "searches" (one dictionary per search, in list order).
#include "app/MainController.h"
#include "app/SourceListRows.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

using namespace sourcelist;

namespace {

platform::UserDefaults &searchDefaults()
{
    return platform::UserDefaults::standard();
}

// One saved search in its stored form: optional criteria only when set; the
// kind of date, sort order, safe-search level, media, content type and
// licence always.
QVariantMap storedFormOf(const PastSearch &search)
{
    QVariantMap stored;
    const auto optional = [&stored](const char *key, const QVariant &value) {
        const bool absent = value.typeId() == QMetaType::QString ? value.toString().isNull() : !value.isValid();
        if (!absent)
            stored.insert(QString::fromLatin1(key), value);
    };
    const auto date = [](const QDateTime &d) { return d.isValid() ? QVariant(d) : QVariant(); };
    optional("text", search.text());
    optional("tags", search.tags());
    optional("tagMode", search.tagMode());
    optional("username", search.username());
    optional("date", date(search.dateCreated()));
    optional("fromDate", date(search.fromDate()));
    optional("toDate", date(search.toDate()));
    stored.insert(QStringLiteral("kindDate"), search.kindDate());
    optional("longitude", search.longitude());
    optional("latitude", search.latitude());
    optional("locationName", search.locationName());
    stored.insert(QStringLiteral("geoSortMode"), search.geoSearchSortMode());
    stored.insert(QStringLiteral("safeSearch"), QString::number(search.safeSearchMode()));
    stored.insert(QStringLiteral("media"), search.media());
    optional("userID", search.userID());
    stored.insert(QStringLiteral("contentType"), QString::number(search.contentType()));
    stored.insert(QStringLiteral("license"), search.license().isNull() ? QString(QLatin1String("")) : search.license());
    return stored;
}

} // namespace

void MainController::saveCurrentSearches()
{
    QVariantList list;
    list.reserve(m_currentSearches.size());
    for (const auto &search : m_currentSearches)
        list.append(storedFormOf(*search));
    searchDefaults().setObject(list, QStringLiteral("searches"));
    if (!searchDefaults().synchronize())
        platform::log(QStringLiteral("saved searches: the settings were not written"));
}

void MainController::addSavedSearch(const std::shared_ptr<PastSearch> &search, bool mayActivate)
{
    if (!search)
        return;
    // The selected record keeps its selection when the new row pushes it down.
    const QVariant selected = selectedItem();
    m_currentSearches.append(search);
    expandKey(Searches);
    reloadSourceList();
    if (m_tableView) {
        const bool activate =
            mayActivate && searchDefaults().boolForKey(QStringLiteral("searchesShouldBeActivatedWhenCreated"));
        const qsizetype newRow = m_tableView->rowForItem(QVariant::fromValue(search));
        if (activate && newRow != -1) {
            // Its row may already be the selected one (the selected row's
            // record moved down): then no selection change asks for it.
            if (m_tableView->selectedRow() == newRow)
                executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
            else
                m_tableView->selectRowIndexes({newRow}, false);
        } else if (selected.isValid()) {
            const qsizetype row = m_tableView->rowForItem(selected);
            if (row != -1 && row != m_tableView->selectedRow()) {
                m_shouldReloadWhenReselected = false;
                m_tableView->selectRowIndexes({row}, false);
                m_shouldReloadWhenReselected = true;
            }
        }
    }
    saveCurrentSearches();
}
