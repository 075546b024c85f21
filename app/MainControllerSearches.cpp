// The saved searches: the rows below "Most recent", kept in the setting
// "searches" (one dictionary per search, in list order).
#include "app/MainController.h"
#include "app/SourceListRows.h"

#include "client/GenerallyAccessible.h"
#include "organise/SearchViewController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "platform/ui/Sheets.h"

#include <QMessageBox>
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
    // The key is left out for an absent value. A text is absent when it is null, not when it is
    // empty, so an empty but non-null text is still written; a value of another type is absent
    // when its QVariant is invalid.
    const auto optional = [&stored](const char *key, const QVariant &value) {
        const bool absent = value.typeId() == QMetaType::QString ? value.toString().isNull() : !value.isValid();
        if (!absent)
            stored.insert(QString::fromLatin1(key), value);
    };
    // A QVariant made from an invalid QDateTime is itself valid and would pass the test above, so
    // an unset date is turned into an empty QVariant first.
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
    // The safe-search level and the content type are written as decimal text, 2 as "2", unlike the
    // kind of date and the sort mode; whoever reads the dictionary back has to convert them.
    stored.insert(QStringLiteral("safeSearch"), QString::number(search.safeSearchMode()));
    stored.insert(QStringLiteral("media"), search.media());
    optional("userID", search.userID());
    stored.insert(QStringLiteral("contentType"), QString::number(search.contentType()));
    // A null licence is written as an empty, non-null text, so the key holds a text in each
    // dictionary.
    stored.insert(QStringLiteral("license"), search.license().isNull() ? QString(QLatin1String("")) : search.license());
    return stored;
}

} // namespace

// Writes the whole list afresh from m_currentSearches, so a change to the list or to one of its
// records reaches the settings only once this is called; it has to come after the change. The
// entries are dereferenced unchecked, so the list must hold no null pointer, which addSavedSearch
// refuses.
void MainController::saveCurrentSearches()
{
    QVariantList list;
    list.reserve(m_currentSearches.size());
    for (const auto &search : m_currentSearches)
        list.append(storedFormOf(*search));
    searchDefaults().setObject(list, QStringLiteral("searches"));
    // A failed write is only logged: the list in memory stays as it is, and the next save writes
    // all of it again.
    if (!searchDefaults().synchronize())
        platform::log(QStringLiteral("saved searches: the settings were not written"));
}

// Exchanges the searches shown for those of the account that signs in. With owner A and account B,
// A's list is filed in "searchesOfAccounts" under A, B's list is taken out of there into
// "searches" (an empty list if B has none filed), and B becomes the owner. Without an earlier
// owner nothing is exchanged: the present searches simply become the account's.
void MainController::takeSavedSearchesOfAccount(const QString &account)
{
    auto &defaults = searchDefaults();
    const QString owner = defaults.stringForKey(QStringLiteral("searchesAccount"));
    if (account.isEmpty() || owner == account)
        return;
    if (!owner.isEmpty()) {
        QVariantMap aside = defaults.dictionaryForKey(QStringLiteral("searchesOfAccounts"));
        // Filing comes before taking, and the two keys differ because equal ones returned above,
        // so take() cannot remove the list just filed.
        aside.insert(owner, defaults.arrayForKey(QStringLiteral("searches")));
        const QVariantList theirs = aside.take(account).toList();
        defaults.setObject(aside, QStringLiteral("searchesOfAccounts"));
        defaults.setObject(theirs, QStringLiteral("searches"));
    }
    defaults.setObject(account, QStringLiteral("searchesAccount"));
    // Written by the defaults' own thread: the file holds the reply caches,
    // megabytes for a large account, and this runs as the start signs in. A
    // program ended before it is written finds the searches still filed
    // under their owner and files them again.
    defaults.saveInBackground();
    if (owner.isEmpty())
        return; // the searches shown are this account's
    // Until the list in memory is replaced, a call of saveCurrentSearches would write the former
    // owner's searches over those of the new account.
    restoreSavedSearches();
    reloadSourceList();
}

// Appends a finished search as the last row. It is shown only when the caller permits it and the
// user's setting asks for it; otherwise the record selected before stays selected.
void MainController::addSavedSearch(const std::shared_ptr<PastSearch> &search, bool mayActivate)
{
    if (!search)
        return;
    // The selected record keeps its selection when the new row pushes it down.
    const QVariant selected = selectedItem();
    // The order matters: the row exists only after the append, the expanding and the reload, and
    // both showItem and keepSelectedItem look their row up.
    m_currentSearches.append(search);
    expandKey(Searches);
    reloadSourceList();
    const bool activate =
        mayActivate && searchDefaults().boolForKey(QStringLiteral("searchesShouldBeActivatedWhenCreated"));
    if (activate)
        showItem(QVariant::fromValue(search));
    else
        keepSelectedItem(selected);
    saveCurrentSearches();
}

// Makes the item the selected row and so brings up its content, from page 1 when the row was
// selected already. Callers reload the source list first, since an item without a row is ignored.
void MainController::showItem(const QVariant &item)
{
    if (!m_tableView)
        return;
    const qsizetype row = m_tableView->rowForItem(item);
    if (row == -1)
        return;
    // Its row may already be the selected one (the record that stood there
    // moved): then no selection change asks for it.
    if (m_tableView->selectedRow() == row)
        executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
    else
        m_tableView->selectRowIndexes({row}, false);
}

// Selects the record's row again after a reload has moved it, without treating that as a new
// choice. If the record sat in row 5 and a row above it went, row 4 is selected. Nothing happens
// when the record has no row any more or its row is selected already.
void MainController::keepSelectedItem(const QVariant &item)
{
    if (!m_tableView || !item.isValid())
        return;
    const qsizetype row = m_tableView->rowForItem(item);
    if (row == -1 || row == m_tableView->selectedRow())
        return;
    // The flag is down only while the row is being selected. It is set to true afterwards, not to
    // its former value, so this must not be called from code that needs it to stay down.
    m_shouldReloadWhenReselected = false;
    m_tableView->selectRowIndexes({row}, false);
    m_shouldReloadWhenReselected = true;
}

// ---- searching from the panel ----------------------------------------------------------

namespace {

// Turns the panel's number into the stored word; numbers other than 0 and 2 become "all".
// fillSearchPanel holds the reverse mapping, and the two must change together.
QString tagModeText(qint64 mode)
{
    if (mode == 0)
        return QStringLiteral("any");
    if (mode == 2)
        return QStringLiteral("text");
    return QStringLiteral("all");
}

// Makes an empty field null, because storedFormOf omits a null text but would write an empty one.
QString orNull(const QString &text)
{
    return text.isEmpty() ? QString() : text;
}

// Absent and empty texts are the same criterion.
bool sameText(const QString &a, const QString &b)
{
    return (a.isEmpty() && b.isEmpty()) || a == b;
}

} // namespace

// Tells whether a saved search asks for what the panel asks, so that no second row is made for it.
// The date range counts only when a kind of date is set, and then by day: 10:00 and 18:00 on the
// same day match. The sort mode counts only when a place is named. Places are compared by name,
// not by their coordinates, and an empty media criterion stands for "all".
bool MainController::isSameSearch(const PastSearch &search, const SearchCriteria &c) const
{
    const bool datesMatter = c.kindDate != 0 || search.kindDate() != 0;
    const bool placeMatters = !c.location.isEmpty() || !search.locationName().isEmpty();
    return sameText(search.text(), c.text) && sameText(search.tags(), c.tags)
           && search.tagMode() == tagModeText(c.tagMode) && sameText(search.username(), c.username)
           && search.safeSearchMode() == c.safeSearch.toLongLong()
           && search.contentType() == c.contentType.toLongLong() && sameText(search.license(), c.license)
           && search.kindDate() == c.kindDate
           && (!datesMatter
               || (search.fromDate().date() == c.fromDate.date() && search.toDate().date() == c.toDate.date()))
           && search.media() == (c.media.isEmpty() ? QStringLiteral("all") : c.media)
           && sameText(search.locationName(), c.location)
           && (!placeMatters || search.geoSearchSortMode() == c.sortMode);
}

void MainController::searchForText(const QString &text, const QString &tags, qint64 tagMode, const QString &username,
                                   const QString &safeSearch, const QString &contentType, bool isEditing,
                                   const QString &license, const QString &media, qint64 row,
                                   bool myFlickrWasExpanded, const QDateTime &fromDate, const QDateTime &toDate,
                                   qint64 kindDate, const QString &location, const QString &latitude,
                                   const QString &longitude, qint64 sortMode,
                                   const std::shared_ptr<PastSearch> &editedSearch)
{
    (void)row, (void)myFlickrWasExpanded; // the panel hands back the record it edits
    // The values are matched by position, and the sort mode comes before latitude and longitude
    // here, unlike in the parameter list. Latitude and longitude are both texts, so the compiler
    // would not notice if they were swapped.
    SearchCriteria c{text,    tags,     tagMode,  username, safeSearch, contentType, license,
                     media,   fromDate, toDate,   kindDate, location,   sortMode,    latitude, longitude};
    // The edited search may have been deleted meanwhile: a new one is made.
    if (isEditing && editedSearch && m_currentSearches.contains(editedSearch))
        editSavedSearch(editedSearch, c);
    else
        startNewSearch(c);
}

// Ends in one of three ways: an equal saved search is shown in place of a new one, empty criteria
// change nothing in the list, or a new search is built and handed to finishNewSearch, at once or
// after its place has been looked up.
void MainController::startNewSearch(const SearchCriteria &c)
{
    for (const auto &search : std::as_const(m_currentSearches)) {
        if (!isSameSearch(*search, c))
            continue;
        expandKey(Searches);
        closeSearchPanelNow();
        const QVariant item = QVariant::fromValue(search);
        // Selecting the row that is already selected brings no selection change, so the search is
        // run directly, on the page now shown.
        if (m_tableView && m_tableView->rowForItem(item) == m_tableView->selectedRow())
            executeActionForSelectedRowInOutlineViewWithPage(QString::number(m_currentPage));
        else if (m_tableView)
            m_tableView->selectRowIndexes({m_tableView->rowForItem(item)}, false);
        return;
    }
    if (!c.hasSomethingToSearchFor()) {
        // Nothing to search for: the panel stays open.
        saveCurrentSearches();
        return;
    }
    expandKey(Searches);
    auto search = std::make_shared<PastSearch>(orNull(c.text), orNull(c.tags), tagModeText(c.tagMode),
                                               orNull(c.username), QDateTime::currentDateTime(),
                                               c.safeSearch.toLongLong(), c.contentType.toLongLong(), c.license,
                                               c.fromDate, c.toDate, c.kindDate, c.media);
    if (c.location.isEmpty()) {
        finishNewSearch(search, c);
        return;
    }
    // Set only for a search with a place, in keeping with isSameSearch, which ignores the sort
    // mode when neither side names one.
    search->setGeoSearchSortMode(c.sortMode);
    // Coordinates from the panel are used only as a pair; if either is missing, the place is
    // looked up by name.
    if (!c.latitude.isEmpty() && !c.longitude.isEmpty()) {
        search->setLocationNameWithLatitude(c.location, c.latitude, c.longitude);
        finishNewSearch(search, c);
        return;
    }
    // The callback holds the search until the answer comes. Up to then it is in neither the list
    // nor the settings, and the panel stays open, because finishNewSearch does all of that.
    lookUpPlace(c.location, [this, search, c](const QString &latitude, const QString &longitude) {
        search->setLocationNameWithLatitude(c.location, latitude, longitude);
        finishNewSearch(search, c);
    });
}

// The last step for a new search, whether its place was known or looked up. The user's identifier
// is set before the search is shown and saved, so both work with the complete record.
void MainController::finishNewSearch(const std::shared_ptr<PastSearch> &search, const SearchCriteria &c)
{
    closeSearchPanelNow();
    if (!c.username.isEmpty())
        search->setUserID(personIDForUsername(c.username));
    const QVariant item = QVariant::fromValue(search);
    m_currentSearches.append(search);
    expandKey(Searches);
    reloadSourceList();
    showItem(item);
    saveCurrentSearches();
}

// Changes the record in place, so its position in the list and the pointers that menus and sheets
// hold stay good. Empty criteria leave the record untouched.
void MainController::editSavedSearch(const std::shared_ptr<PastSearch> &search, const SearchCriteria &c)
{
    if (!c.hasSomethingToSearchFor()) {
        saveCurrentSearches();
        return;
    }
    expandKey(Searches);
    // The list-state file goes by the description, which the edit changes.
    const QString oldEntry = entryNameOfText(search->ourDesc());
    // These changes take effect at once, even when the place still has to be looked up; the record
    // then keeps its former place until the answer arrives.
    search->setText(orNull(c.text));
    search->setTags(orNull(c.tags));
    search->setUsername(orNull(c.username));
    search->setTagMode(tagModeText(c.tagMode));
    search->setFromDate(c.fromDate);
    search->setToDate(c.toDate);
    search->setMedia(c.media);
    search->setKindDate(c.kindDate);
    search->setContentType(c.contentType.toLongLong());
    search->setSafeSearchMode(c.safeSearch.toLongLong());
    search->setLicense(c.license);
    search->setGeoSearchSortMode(c.sortMode);
    // The panel shows the search's place: an empty field clears it.
    if (c.location.isEmpty() || c.location == search->locationName()) {
        // A place whose name is unchanged keeps the coordinates it has, and no lookup is made.
        if (c.location.isEmpty())
            search->setLocationNameWithLatitude(QString(), QString(), QString());
        finishEditedSearch(search, c, oldEntry);
        return;
    }
    if (!c.latitude.isEmpty() && !c.longitude.isEmpty()) {
        search->setLocationNameWithLatitude(c.location, c.latitude, c.longitude);
        finishEditedSearch(search, c, oldEntry);
        return;
    }
    // The former entry name travels along, because by the time the answer comes the description
    // has already changed and the name could not be worked out again.
    lookUpPlace(c.location, [this, search, c, oldEntry](const QString &latitude, const QString &longitude) {
        if (!m_currentSearches.contains(search))
            return; // deleted while the place was looked up
        search->setLocationNameWithLatitude(c.location, latitude, longitude);
        finishEditedSearch(search, c, oldEntry);
    });
}

void MainController::finishEditedSearch(const std::shared_ptr<PastSearch> &search, const SearchCriteria &c,
                                        const QString &oldEntry)
{
    closeSearchPanelNow();
    // A user name that matches nobody leaves no identifier: the service looks
    // the name up.
    search->setUserID(c.username.isEmpty() ? QString() : personIDForUsername(c.username));
    // Compared only now, after the criteria and the place are set. If the name is the same, the
    // state file still belongs to this search and is kept.
    if (oldEntry != entryNameOfText(search->ourDesc()))
        m_stateFiles.remove(stateFilePath(QStringLiteral("Standard"), oldEntry));
    reloadSourceList();
    // The edited search is often the selected row already; showItem then runs it again from page
    // 1, so the results follow the new criteria.
    showItem(QVariant::fromValue(search));
    saveCurrentSearches();
}

// Looks the name up among the people already loaded, by exact comparison. A later match replaces
// an earlier one, in the order contacts, friends, family, and the user's own account comes last
// and wins. Without a match the result is a null text.
QString MainController::personIDForUsername(const QString &username) const
{
    QString id;
    for (const auto *people : {&m_currentContacts, &m_currentFriends, &m_currentFamily})
        for (const auto &person : *people)
            if (person && person->username() == username)
                id = person->personID();
    if (m_flickr && !m_flickr->username().isEmpty() && m_flickr->username() == username)
        id = m_flickr->userID();
    return id;
}

// ---- places -----------------------------------------------------------------------------

void MainController::lookUpPlace(const QString &place, std::function<void(QString, QString)> done)
{
    if (m_searchController)
        m_searchController->setAcquiresLocation();
    if (!m_placeLookups)
        m_placeLookups = std::make_unique<platform::WorkerGroup>();
    // The worker uses only its own copy of the place; members are touched again on the main
    // thread. The lambda is mutable so that the callback can be moved onward, which also means
    // that it can run only once.
    const bool started = m_placeLookups->start([this, alive = liveness(), place, done = std::move(done)]() mutable {
        const QStringList coordinates = GenerallyAccessible::coordinatesForAddress(place);
        platform::runOnMain(alive, [this, coordinates, done = std::move(done)] {
            if (m_ending)
                return;
            if (m_searchController)
                m_searchController->setDoneAcquiringLocation();
            // value() gives an empty text for a missing coordinate, so the callback also runs when
            // the list comes back empty and has to cope with two empty texts.
            done(coordinates.value(0), coordinates.value(1));
        });
    });
    // When no worker was started, the callback is not called; only the panel's waiting state is
    // ended.
    if (!started && m_searchController)
        m_searchController->setDoneAcquiringLocation();
}

// Completes searches that name a place but lack one or both coordinates, with one lookup for each.
void MainController::lookUpStoredPlaces()
{
    for (const auto &search : std::as_const(m_currentSearches)) {
        if (search->locationName().isEmpty() || (!search->latitude().isEmpty() && !search->longitude().isEmpty()))
            continue;
        const QString place = search->locationName();
        lookUpPlace(place, [this, search, place](const QString &latitude, const QString &longitude) {
            // The search may have been deleted or edited meanwhile: if "Rome" was looked up and
            // the user has since entered "Oslo", Rome's coordinates must not be stored with Oslo.
            if (!m_currentSearches.contains(search) || search->locationName() != place)
                return;
            search->setLocationNameWithLatitude(place, latitude, longitude);
            saveCurrentSearches();
        });
    }
}

// ---- the commands ----------------------------------------------------------------------

void MainController::newSearch()
{
    if (!m_searchVisible) {
        toolbarSearch();
        return;
    }
    // The large view, when it is open, closes through its own cancel path
    // once the viewers are wired here.
    if (m_searchController)
        m_searchController->setFocus();
}

// Selects the search's row, then fills the panel. The check against the list matters because a
// menu may still carry a search that has since been deleted. A row that is already selected is
// left alone, so its search is not run again.
void MainController::editSearch(const std::shared_ptr<PastSearch> &search)
{
    if (!search || !m_currentSearches.contains(search) || !m_tableView)
        return;
    const QVariant item = QVariant::fromValue(search);
    if (m_tableView->selectedRow() != m_tableView->rowForItem(item))
        m_tableView->selectRowIndexes({m_tableView->rowForItem(item)}, false);
    fillSearchPanel(search);
}

void MainController::fillSearchPanel(const std::shared_ptr<PastSearch> &search)
{
    if (!m_searchVisible)
        toolbarSearch();
    if (!m_searchController || !m_tableView)
        return;
    const QString mode = search->tagMode();
    // The reverse of tagModeText: a word other than "any" and "text" becomes 1, the panel's number
    // for "all".
    const qint64 tagMode = mode == QLatin1String("any") ? 0 : mode == QLatin1String("text") ? 2 : 1;
    m_searchController->setSearchText(
        search->text(), search->tags(), tagMode, search->username(), QString::number(search->safeSearchMode()),
        QString::number(search->contentType()), search->license(), search->media(),
        m_tableView->rowForItem(QVariant::fromValue(search)), m_tableView->isItemExpanded(MyFlickr),
        search->fromDate(), search->toDate(), search->kindDate(), search->locationName(),
        search->geoSearchSortMode(), search);
}

void MainController::deleteSearch(const std::shared_ptr<PastSearch> &search)
{
    if (!search)
        return;
    platform::ui::AlertTexts texts;
    texts.title = platform::localized("DeleteSearchQ");
    texts.message = platform::localized("DeleteSearchMsg");
    texts.defaultButton = platform::localized("DeleteSearchOK");
    texts.otherButton = platform::localized("cancel");
    // The sheet returns at once and the answer comes later. The callback keeps the record alive,
    // and deleteSearchNow checks again that it is still listed.
    m_sourceListSheet = platform::ui::beginAlertSheet(texts, m_window, [this, search](int code) {
        if (code == 1)
            deleteSearchNow(search);
    });
}

void MainController::deleteSearchNow(const std::shared_ptr<PastSearch> &search)
{
    const qsizetype index = m_currentSearches.indexOf(search);
    if (index == -1 || !m_tableView)
        return; // gone meanwhile
    const QVariant selected = selectedItem();
    const bool wasSelected = recordOf<PastSearch>(selected) == search;
    // The successor is chosen before the removal, while index and rows still match. With A, B and
    // C, deleting B (1 + 1 < 3) selects C, while deleting C (2 + 1 < 3 fails) selects the row
    // above it, B.
    QVariant next;
    if (wasSelected) {
        // The search below takes its place; the last one gives way to the row above.
        if (index + 1 < m_currentSearches.size())
            next = QVariant::fromValue(m_currentSearches.at(index + 1));
        else
            next = m_tableView->itemAtRow(m_tableView->rowForItem(selected) - 1);
    }
    m_currentSearches.removeAt(index);
    reloadSourceList();
    if (wasSelected)
        showItem(next);
    else
        keepSelectedItem(selected);
    // After the selection moved: leaving the entry may have written its file.
    m_stateFiles.remove(stateFilePath(QStringLiteral("Standard"), entryNameOfText(search->ourDesc())));
    saveCurrentSearches();
}

void MainController::deleteAllSearches()
{
    platform::ui::AlertTexts texts;
    texts.title = platform::localized("DeleteAllSearchesQ");
    texts.message = platform::localized("DeleteAllSearchesMsg");
    texts.defaultButton = platform::localized("DeleteAllSearchesOK");
    texts.otherButton = platform::localized("cancel");
    m_sourceListSheet = platform::ui::beginAlertSheet(texts, m_window, [this](int code) {
        if (code == 1)
            deleteAllSearchesNow();
    });
}

void MainController::deleteAllSearchesNow()
{
    const QVariant selected = selectedItem();
    // The copy keeps the records beyond clear(), since their descriptions are needed below to name
    // the state files.
    const QList<std::shared_ptr<PastSearch>> gone = m_currentSearches;
    m_currentSearches.clear();
    reloadSourceList();
    // The selected value carries its own pointer to the record, so it can still be recognised as a
    // search after the list is emptied.
    if (recordOf<PastSearch>(selected))
        showItem(MostRecent);
    else
        keepSelectedItem(selected);
    // Done after the selection has moved, as in deleteSearchNow, because leaving an entry may
    // write its file.
    for (const auto &search : gone)
        m_stateFiles.remove(stateFilePath(QStringLiteral("Standard"), entryNameOfText(search->ourDesc())));
    saveCurrentSearches();
}
