// Where the computer is, for "Nearby", and the photo map the main window
// drives: which photos become markers, which position is the search's centre,
// and what a click on a marker opens.
#include "app/MainBrowserDelegate.h"
#include "app/MainController.h"
#include "app/SourceListRows.h"

#include "browser/ImagesViewController.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/ImageBrowserView.h"
#include "platform/ui/Sheets.h"

#include <QDateTime>
#include <QMessageBox>

using namespace sourcelist;
using platform::location::LocationSource;

namespace {

// One hour in milliseconds, 3,600,000. It is the interval of the single-shot timer that forgets
// the position, after which "Nearby" asks for a new one.
constexpr int kLocationKeptMs = 3600 * 1000;

// The service writes "0" for both values of a photo without a place.
bool isPlacedOnMap(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    const QString latitude = photo->latitude();
    const QString longitude = photo->longitude();
    if (latitude.isEmpty() || longitude.isEmpty())
        return false;
    // One value other than zero is enough: "0" with "13.4" lies on the equator and counts as
    // placed, "0" with "0" does not. Text that is not a number converts to 0 and is treated the
    // same way.
    return latitude.toDouble() != 0 || longitude.toDouble() != 0;
}

// Six decimals and never an exponent: 52.5 becomes "52.500000".
QString mapCoordinateText(double degrees)
{
    return QString::asprintf("%f", degrees);
}

} // namespace

// ---- location ----------------------------------------------------------------------------

void MainController::setUpLocation()
{
    m_location = LocationSource::createDefault();
    connect(m_location.get(), &LocationSource::didUpdate, this, &MainController::locationDidUpdate);
    connect(m_location.get(), &LocationSource::didFail, this, &MainController::locationDidFail);
    m_locationReset.setSingleShot(true);
    m_locationReset.setInterval(kLocationKeptMs);
    connect(&m_locationReset, &QTimer::timeout, this, &MainController::resetLocation);
    m_wasFirstAttempt = false;
    // The latitude doubles as the state of the request: kUnknownLocation before one is made,
    // kAwaitingLocation while a fix is due, and real degrees after that.
    m_currentLatitude = m_currentLongitude = kUnknownLocation;
}

// The awaiting mark is looked for in the latitude alone, because selectNearby writes it only
// there.
bool MainController::locationKnown() const
{
    return locationAvailable() && m_currentLatitude != kUnknownLocation && m_currentLongitude != kUnknownLocation
        && m_currentLatitude != kAwaitingLocation;
}

// Called by the hourly timer and after a failed request. Back at the unknown mark, the next
// selectNearby starts a new request.
void MainController::resetLocation()
{
    if (!locationAvailable())
        return;
    m_currentLatitude = m_currentLongitude = kUnknownLocation;
}

void MainController::selectNearby(const QString &page)
{
    if (!locationAvailable())
        return;
    if (m_currentLatitude == kUnknownLocation) {
        // The latitude stays unknown here, so choosing "Nearby" again repeats the check.
        if (!m_location->isEnabled()) {
            showLocationServicesOff();
            return;
        }
        showProgInd();
        // The mark is set before the source starts, so an answer given during startUpdating is not
        // overwritten by it. The requested page is not kept: the search that follows the fix asks
        // for page "1".
        m_currentLatitude = kAwaitingLocation;
        m_location->startUpdating();
        return;
    }
    if (m_currentLatitude == kAwaitingLocation)
        return; // the search follows the fix
    showProgInd();
    searchAroundLocation(page);
}

// The coordinates are sent as they stand, marks included, so a caller must have real degrees in
// place. selectNearby gets here only past both marks, and useLocation stores the fix first.
void MainController::searchAroundLocation(const QString &page)
{
    if (!m_flickr)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    m_flickr->flickrSearchForImagesWithText(QString(), QString(), QString(), QString(), QString(), QStringLiteral("3"),
                                            QStringLiteral("7"), m_perpage, page, QStringLiteral("9"),
                                            QStringLiteral("all"), now, now, 0, mapCoordinateText(m_currentLatitude),
                                            mapCoordinateText(m_currentLongitude), QStringLiteral("15"),
                                            QStringLiteral("1"), 2, false, false);
}

void MainController::locationDidUpdate(double latitude, double longitude)
{
    if (m_ending)
        return;
    // The first fix after launch may be an old one the desktop kept: a later
    // one is waited for, and this one used only if none comes.
    if (!m_wasFirstAttempt) {
        // The source keeps running, so a later fix can still arrive. The flag then stays set, and
        // later requests use the first fix they get.
        m_wasFirstAttempt = true;
        m_firstFix = std::pair(latitude, longitude);
        return;
    }
    useLocation(latitude, longitude);
}

// Reached with a later fix, or with the kept first one after a timeout. Updates are stopped first,
// so that one request leads to one search.
void MainController::useLocation(double latitude, double longitude)
{
    m_location->stopUpdating();
    m_firstFix.reset();
    if (!locationAvailable())
        return;
    m_currentLatitude = latitude;
    m_currentLongitude = longitude;
    searchAroundLocation(QStringLiteral("1"));
    // Starting a running timer restarts it, so the hour counts from the newest fix.
    m_locationReset.start();
}

void MainController::locationDidFail(LocationSource::Failure failure)
{
    if (m_ending)
        return;
    m_location->stopUpdating();
    // A desktop that does not move may tell its position once: when the wait
    // for a later fix ends, the first one is used.
    if (failure == LocationSource::Failure::TimedOut && m_firstFix) {
        // The values are copied out because useLocation empties m_firstFix.
        const auto [latitude, longitude] = *m_firstFix;
        useLocation(latitude, longitude);
        return;
    }
    m_wasFirstAttempt = true;
    m_firstFix.reset();
    hideProgInd();
    // This also takes back the awaiting mark. If it stayed, selectNearby would return early each
    // time and no new request could start.
    resetLocation();
    if (failure == LocationSource::Failure::AccessDenied) {
        showLocationServicesOff();
        return;
    }
    if (m_window) {
        m_locationAlert = platform::ui::beginAlertSheet(
            {platform::localized("NoLocTitle"), platform::localized("NoLocMsg"), platform::localized("OK"), {}, {}},
            m_window, nullptr);
        if (m_locationAlert)
            m_locationAlert->setObjectName(QStringLiteral("noLocationAlert"));
    }
    setItemsText(platform::localized("NoLocationFound"));
}

void MainController::showLocationServicesOff()
{
    // The "no location" alert shares m_locationAlert, so either one, while visible, keeps this
    // sheet from opening on top of it.
    if (!m_window || (m_locationAlert && m_locationAlert->isVisible()))
        return;
    // The desktop's location settings are offered where it has them.
    const bool settings = platform::location::hasLocationSettings();
    m_locationAlert = platform::ui::beginAlertSheet(
        {platform::localized("LocSerNotEn"), platform::localized("LocSerNotEnMsg"),
         settings ? platform::localized("OpenSysPref") : platform::localized("OK"),
         settings ? platform::localized("Cancel") : QString(), {}},
        m_window, [this, settings](int code) {
            // Without location settings the first button is a plain OK, and closing the sheet is
            // all that happens.
            if (code != 1 || !settings)
                return;
            // Switched on there, the next "Nearby" asks again.
            if (m_location)
                m_location->forgetAccessDenial();
            platform::location::openLocationSettings();
        });
    if (m_locationAlert)
        m_locationAlert->setObjectName(QStringLiteral("locationServicesOffSheet"));
}

// ---- the photo map -----------------------------------------------------------------------

organise::MapWindows *MainController::photoMapForCommand(bool front)
{
    organise::MapWindows *maps = organise::MapWindows::installed();
    if (!maps || !maps->sharedPhotoMap())
        return nullptr;
    if (front)
        maps->showPhotoMap();
    // Set with each command, so the map reports to the controller that used it last.
    maps->setPhotoMapDelegate(this);
    return maps;
}

// Callers pass placed photos only, since an empty coordinate would turn into 0 and put the marker
// in the wrong place. Empty search texts stand for no centre.
void MainController::sendMapMarkers(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                    const QString &searchLatitude, const QString &searchLongitude, bool allSelected)
{
    organise::MapWindows *maps = organise::MapWindows::installed();
    if (!maps)
        return;
    // With allSelected the browser's selection is not read. Otherwise photos are matched by
    // pointer, so a marker is selected only if the browser holds the same object.
    QList<std::shared_ptr<GRVflickrPhoto>> selected;
    if (!allSelected && m_currentBrowserViewController)
        selected = m_currentBrowserViewController->selectedPhotos();
    organise::MapMarkers markers;
    for (const auto &photo : photos)
        markers.append({photo->title(), photo->latitude().toDouble(), photo->longitude().toDouble(),
                        allSelected || selected.contains(photo)});
    // A click names a marker by its place in this list.
    m_mapPhotos = photos;
    maps->setPhotoMapMarkers(markers, searchLatitude, searchLongitude);
}

namespace {

// Order is kept and gaps close up: of A, B and C with B unplaced, C becomes marker 1.
QList<std::shared_ptr<GRVflickrPhoto>> placedPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    QList<std::shared_ptr<GRVflickrPhoto>> placed;
    for (const auto &photo : photos)
        if (isPlacedOnMap(photo))
            placed.append(photo);
    return placed;
}

} // namespace

void MainController::showMapForSearch(const std::shared_ptr<PastSearch> &search)
{
    if (!search || !photoMapForCommand(true))
        return;
    // The browser's photos belong to this search only while its row is the selected one. For
    // another search the map gets the centre without markers.
    const bool shown = recordOf<PastSearch>(selectedItem()) == search && m_currentBrowserViewController;
    sendMapMarkers(shown ? placedPhotos(m_currentBrowserViewController->allImages()) : QList<std::shared_ptr<GRVflickrPhoto>>(),
                   search->latitude(), search->longitude(), false);
}

void MainController::showMapForNearby()
{
    if (!locationAvailable() || !photoMapForCommand(true))
        return;
    const bool shown = isKey(selectedItem(), Nearby) && m_currentBrowserViewController;
    // No pin while the position is not known.
    const bool known = locationKnown();
    sendMapMarkers(shown ? placedPhotos(m_currentBrowserViewController->allImages()) : QList<std::shared_ptr<GRVflickrPhoto>>(),
                   known ? mapCoordinateText(m_currentLatitude) : QString(),
                   known ? mapCoordinateText(m_currentLongitude) : QString(), false);
}

// The markers depend on the selected item: a search with a place shows all its placed photos
// around that place, "Nearby" does the same around the computer, and other items show just the
// selected photos.
void MainController::showMapForSelectedItem(bool openingWindow)
{
    const QVariant item = selectedItem();
    const bool nearby = isKey(item, Nearby);
    if (nearby && !locationAvailable())
        return;
    if (!photoMapForCommand(openingWindow))
        return;
    browser::ImagesViewController *current = m_currentBrowserViewController.get();
    const auto all = current ? placedPhotos(current->allImages()) : QList<std::shared_ptr<GRVflickrPhoto>>();
    const auto search = currentlySelectedSearch();
    if (search && !search->latitude().isEmpty() && !search->longitude().isEmpty()) {
        sendMapMarkers(all, search->latitude(), search->longitude(), false);
    } else if (!nearby) {
        // Every marker sent here comes from the selection, so all are marked selected. Without a
        // browser the list is empty.
        sendMapMarkers(current ? placedPhotos(current->selectedPhotos()) : all, QString(), QString(), true);
    } else {
        const bool known = locationKnown();
        sendMapMarkers(all, known ? mapCoordinateText(m_currentLatitude) : QString(),
                       known ? mapCoordinateText(m_currentLongitude) : QString(), false);
    }
}

void MainController::mapSelectedMarkerWithIndex(qsizetype index)
{
    browser::ImagesViewController *current = m_currentBrowserViewController.get();
    // The index refers to m_mapPhotos, which may have been replaced or emptied since the map was
    // drawn, so it is checked before use.
    if (index < 0 || index >= m_mapPhotos.size() || !current || !current->browserView())
        return;
    // The photo of the marker, as it was sent, wherever the browser now shows it.
    const auto photo = m_mapPhotos.at(index);
    // Marker and browser positions differ: marker 1 may be the eighth photo shown. A photo that is
    // filtered out gives -1, and the click does nothing.
    const qsizetype shownAt = current->filteredPhotos().indexOf(photo);
    if (shownAt < 0)
        return;
    // With the large view open, the view itself goes to the photo (joins with the viewers).
    current->browserView()->setSelectionIndexes({shownAt}, false);
    const auto selected = current->selectedPhotos();
    if (!selected.isEmpty() && m_browserDelegate)
        m_browserDelegate->imagesViewControllerDoubleClickedOnPhoto(selected.first());
}

// Follows the browser's selection only while the map is visible; it never opens the map.
void MainController::moveMapMarkersToSelection(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    organise::MapWindows *maps = organise::MapWindows::installed();
    if (!maps || !maps->photoMapExists() || !maps->isPhotoMapVisible())
        return;
    maps->setPhotoMapDelegate(this);
    const QVariant item = selectedItem();
    const auto search = currentlySelectedSearch();
    if ((search && !search->latitude().isEmpty() && !search->longitude().isEmpty()) || isKey(item, Nearby)) {
        // The markers stay; the selection moves among them.
        QList<qsizetype> indexes;
        // Photos without a marker are skipped: three selected photos, one of them unplaced, give
        // two indexes. If none has a marker, an empty list is passed on.
        for (const auto &photo : photos)
            if (const qsizetype at = m_mapPhotos.indexOf(photo); at >= 0)
                indexes.append(at);
        maps->selectPhotoMapMarkers(indexes);
        return;
    }
    // For other items the markers are the selection itself, so the old ones are replaced.
    maps->removeAllPhotoMapMarkers();
    sendMapMarkers(placedPhotos(photos), QString(), QString(), true);
}

void MainController::refreshShownMap(const QString &method)
{
    organise::MapWindows *maps = organise::MapWindows::installed();
    // The match is case-sensitive and finds "Preload" anywhere in the name; such methods leave the
    // map as it is.
    if (!maps || !maps->photoMapExists() || !maps->isPhotoMapVisible() || method.contains(QLatin1String("Preload")))
        return;
    // False keeps the map from being brought to the front on a refresh.
    showMapForSelectedItem(false);
}

void MainController::clearMapMarkers()
{
    organise::MapWindows *maps = organise::MapWindows::installed();
    if (!maps || !maps->photoMapExists())
        return;
    // Emptied together with the map's markers, so an index that still arrives fails the range
    // check in mapSelectedMarkerWithIndex.
    m_mapPhotos.clear();
    maps->setPhotoMapMarkers({}, QString(), QString());
}

void MainController::writeMapType()
{
    organise::MapWindows *maps = organise::MapWindows::installed();
    if (maps && maps->photoMapExists())
        maps->writePhotoMapType();
}
