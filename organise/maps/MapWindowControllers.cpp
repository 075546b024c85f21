#include "organise/maps/MapWindowControllers.h"

#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "organise/maps/MapPage.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/Sheets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

namespace maps {

namespace {

const QString kMapTypeKey = QStringLiteral("mapTerrainSetting");
constexpr int kReleaseDelayMs = 100;

// The search sheets' address look-ups: the process's workers, never joined
// from a controller's destructor (which would run other receivers' queued
// calls in the middle of a window's destruction).
platform::WorkerGroup &lookUpWorkers()
{
    static auto *group = new platform::WorkerGroup;
    return *group;
}

QString savedMapType()
{
    return platform::UserDefaults::standard().stringForKey(kMapTypeKey);
}

// A position value as text: a number as its shortest round-trip decimal in
// the C locale, a string as it is.
QString positionText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

class AddLocationSheetHandle : public organise::AddLocationSheet {
public:
    explicit AddLocationSheetHandle(AddLocationMapsWindowController *controller)
        : organise::AddLocationSheet(controller)
        , m_controller(controller)
    {
    }
    void setMarkers(const organise::MapMarkers &markers) override { m_controller->setMarkers(markers); }

private:
    AddLocationMapsWindowController *m_controller;
};

} // namespace

void registerMapClasses()
{
    platform::ui::ClassRegistry &registry = platform::ui::ClassRegistry::shared();
    if (registry.find(QStringLiteral("GRVGoogleMapsView")))
        return;
    platform::ui::KeyedClass c;
    c.name = QStringLiteral("GRVGoogleMapsView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &GRVGoogleMapsView::staticMetaObject;
    c.create = [] { return new GRVGoogleMapsView; };
    registry.registerClass(std::move(c));
}

namespace {

// The segments' types and expressions: 0 road map, 1 hybrid, 2 terrain.
const char *const kTypeBySegment[] = {"roadmap", "hybrid", "terrain"};
const QString kExpressionBySegment[] = {kRoadmapExpression, kHybridExpression, kTerrainExpression};

// Whether the segment's type has a tile source (service::isMapTypeOffered).
bool isSegmentOffered(int segment)
{
    return service::isMapTypeOffered(QLatin1String(kTypeBySegment[segment]));
}

int segmentOfExpression(const QString &expression)
{
    for (int segment = 0; segment < 3; ++segment)
        if (expression == kExpressionBySegment[segment])
            return segment;
    return -1;
}

} // namespace

int segmentForMapType(const QString &saved)
{
    int segment = -1;
    if (saved.contains(QLatin1String("hybrid"), Qt::CaseInsensitive))
        segment = 1;
    else if (saved.contains(QLatin1String("terrain"), Qt::CaseInsensitive))
        segment = 2;
    else if (saved.contains(QLatin1String("roadmap"), Qt::CaseInsensitive))
        segment = 0;
    // A type no longer offered: the segment of the type shown instead.
    if (segment >= 0 && !isSegmentOffered(segment))
        return segmentOfExpression(shownMapType(saved));
    return segment;
}

QString shownMapType(const QString &saved)
{
    const QString safe = safeMapTypeExpression(saved);
    const int asked = segmentOfExpression(safe);
    if (asked >= 0 && isSegmentOffered(asked))
        return safe;
    // As the page: a type no longer offered shows the road map, any other
    // text terrain; else whatever is offered.
    const int order[2][3] = {{0, 2, 1}, {2, 0, 1}};
    for (int segment : order[asked >= 0 ? 0 : 1])
        if (isSegmentOffered(segment))
            return kExpressionBySegment[segment];
    return QString();
}

// ---- what the three share -------------------------------------------------

MapWindowController::MapWindowController(int mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
{
}

void MapWindowController::load(const QString &file)
{
    // Called by the final class's constructor: the file's outlets and
    // actions are looked up on its meta-object.
    registerMapClasses();
    QString error;
    std::unique_ptr<platform::ui::Interface> loaded = platform::ui::loadNamedInterface(file, this, &error);
    if (!loaded || !m_window || !m_webView || !m_segCtr) {
        platform::log(QStringLiteral("%1: %2").arg(file, error));
        m_window = nullptr;
        return;
    }
    loaded->releaseTopLevelObjects();
    m_window->installEventFilter(this);
    m_webView->setDelegate(this);
    // Types without a tile source are not offered.
    for (int segment = 0; segment < 3; ++segment)
        m_segCtr->setHiddenForSegment(!isSegmentOffered(segment), segment);
    const QString saved = savedMapType();
    m_webView->setInitialMode(m_mode, saved);
    m_shownType = shownMapType(saved);
    m_segCtr->setSelectedSegment(segmentForMapType(saved));
}

MapWindowController::~MapWindowController()
{
    delete m_window;
}

bool MapWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void MapWindowController::setMapType()
{
    const int segment = m_segCtr->selectedSegment();
    if (segment < 0 || segment > 2 || !isSegmentOffered(segment))
        return;
    m_webView->setMapType(kExpressionBySegment[segment]);
    m_shownType = kExpressionBySegment[segment];
    // Kept as it is chosen, not only when the window closes.
    writeTerrainTypeToUserDefaults();
}

void MapWindowController::zoomIn()
{
    m_webView->zoomIn();
}

void MapWindowController::zoomOut()
{
    m_webView->zoomOut();
}

void MapWindowController::writeTerrainTypeToUserDefaults()
{
    if (!m_shownType.isEmpty())
        platform::UserDefaults::standard().setObject(m_shownType, kMapTypeKey);
}

void MapWindowController::reloadPage()
{
    const QString saved = savedMapType();
    m_webView->setInitialMode(m_mode, saved);
    m_shownType = shownMapType(saved);
    m_segCtr->setSelectedSegment(segmentForMapType(saved));
}

// ---- the photo map --------------------------------------------------------

MapsWindowController::MapsWindowController(QObject *parent)
    : MapWindowController(ViewingMode, parent)
{
    load(QStringLiteral("mapWindow"));
}

void MapsWindowController::setMarkers(const organise::MapMarkers &markers, const QString &searchLatitude,
                                      const QString &searchLongitude)
{
    m_webView->setMarkers(markers);
    if (!searchLatitude.isNull() && !searchLongitude.isNull())
        m_webView->setSearchMarker(searchLatitude, searchLongitude, platform::localized("BaseSearchPinText"));
    m_window->setTitle(platform::localized("MapWindowTitle"));
}

void MapsWindowController::selectMarkersAtIndexes(const QList<qsizetype> &indexes)
{
    m_webView->selectMarkers(indexes);
}

void MapsWindowController::removeAllMarkers()
{
    m_webView->removeAllMarkers();
}

void MapsWindowController::mapSelectedMarkerWithIndex(qsizetype index)
{
    if (organise::PhotoMapDelegate *delegate = m_delegate.get())
        delegate->mapSelectedMarkerWithIndex(index);
}

void MapsWindowController::windowWillClose()
{
    writeTerrainTypeToUserDefaults();
    reloadPage(); // a closed map opens empty
}

// ---- the search-place sheet -----------------------------------------------

SearchMapsWindowController::SearchMapsWindowController(organise::SearchPlaceSheetDelegate *delegate,
                                                       QObject *parent)
    : MapWindowController(SearchMode, parent)
    , m_delegate(delegate)
    , m_sheet(new organise::SearchPlaceSheet(this))
{
    load(QStringLiteral("searchMapWindow"));
}

void SearchMapsWindowController::acceptPosition()
{
    if (m_closed)
        return;
    if (m_acceptButton)
        m_acceptButton->setEnabled(false);
    // The two reads come back in order, the second right after the first.
    auto latitude = std::make_shared<QVariant>();
    m_webView->latitudeToSearchAt([latitude](const QVariant &value) { *latitude = value; });
    m_webView->longitudeToSearchAt([this, latitude](const QVariant &longitude) { lookUp(*latitude, longitude); });
}

void SearchMapsWindowController::lookUp(const QVariant &latitude, const QVariant &longitude)
{
    writeTerrainTypeToUserDefaults();
    close();
    if (!latitude.isValid() || !longitude.isValid()) {
        // No pin: nothing to look up; the delegate hears no address.
        if (organise::SearchPlaceSheetDelegate *delegate = m_delegate.get())
            delegate->searchMapsControllerDidReturnAddress(m_sheet, organise::PickedPlace());
        deleteLater();
        return;
    }
    // The look-up may take the geocoder's whole time-out: off the main thread,
    // on one of the process's counted workers. A controller that goes first
    // (with its window, say) cancels its request, which then ends at once,
    // and its answer is dropped. The worker holds only the flag and texts.
    const QString lat = positionText(latitude);
    const QString lng = positionText(longitude);
    const std::shared_ptr<std::atomic<bool>> cancel = m_lookUpCancelled;
    lookUpWorkers().start([this, alive = liveness(), cancel, lat, lng] {
        const QString address = GenerallyAccessible::addressForLatitude(lat, lng, cancel.get());
        if (*cancel)
            return;
        platform::runOnMain(alive, [this, cancel, address, lat, lng] {
            if (*cancel)
                return; // the controller is going
            if (organise::SearchPlaceSheetDelegate *delegate = m_delegate.get())
                delegate->searchMapsControllerDidReturnAddress(m_sheet, {address, lat, lng});
            deleteLater();
        });
    });
}

SearchMapsWindowController::~SearchMapsWindowController()
{
    *m_lookUpCancelled = true;
}

void SearchMapsWindowController::cancel()
{
    writeTerrainTypeToUserDefaults();
    close();
    platform::ui::performAfterDelay(this, kReleaseDelayMs, [this] { deleteLater(); });
}

void SearchMapsWindowController::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (platform::ui::isSheet(m_window))
        platform::ui::endSheet(m_window, 1);
    m_window->hide();
}

// ---- the add-location sheet -----------------------------------------------

AddLocationMapsWindowController::AddLocationMapsWindowController(QObject *parent)
    : MapWindowController(AddLocationMode, parent)
    , m_sheet(new AddLocationSheetHandle(this))
{
    load(QStringLiteral("setLocationMapWindow"));
}

void AddLocationMapsWindowController::setMarkers(const organise::MapMarkers &markers)
{
    m_webView->setMarkers(markers);
}

void AddLocationMapsWindowController::acceptLocation()
{
    if (m_closed)
        return;
    writeTerrainTypeToUserDefaults();
    if (!m_webView->didLoadMap()) {
        // Nothing can be read from a page not there yet: nothing to report.
        cancel();
        return;
    }
    auto latitude = std::make_shared<QVariant>();
    m_webView->latitudeToSearchAt([latitude](const QVariant &value) { *latitude = value; });
    m_webView->longitudeToSearchAt([this, latitude](const QVariant &longitude) {
        organise::AddLocationSheetDelegate *delegate = m_delegate.get();
        if (delegate) {
            if (latitude->isValid() && !latitude->isNull() && longitude.isValid() && !longitude.isNull())
                delegate->addLocationControllerReturnedLatitude(m_sheet, positionText(*latitude),
                                                                positionText(longitude));
            else
                delegate->addLocationControllerReturnedLatitude(m_sheet, QString(), QString());
        }
        cancel();
    });
}

void AddLocationMapsWindowController::cancel()
{
    if (m_closed)
        return;
    m_closed = true;
    writeTerrainTypeToUserDefaults();
    if (platform::ui::isSheet(m_window))
        platform::ui::endSheet(m_window, 0);
    m_window->hide();
    deleteLater();
}

// ---- the program's map windows --------------------------------------------

MapWindowsImplementation::MapWindowsImplementation() = default;

MapWindowsImplementation::~MapWindowsImplementation()
{
    // Widgets cannot outlive the application object: once it is gone the
    // process is ending, and the photo map is left to it.
    if (!QCoreApplication::instance())
        (void)m_photoMap.release();
}

organise::SearchPlaceSheet *MapWindowsImplementation::openSearchPlaceSheet(QWidget *parentWindow,
                                                                           organise::SearchPlaceSheetDelegate *delegate)
{
    // It goes with the parent window at the latest.
    auto *controller = new SearchMapsWindowController(delegate, parentWindow ? parentWindow->window() : nullptr);
    if (!controller->isLoaded()) {
        delete controller;
        return nullptr;
    }
    platform::ui::beginSheet(controller->window(), parentWindow, [](int) {});
    controller->window()->activateWindow();
    return controller->sheet();
}

organise::AddLocationSheet *MapWindowsImplementation::openAddLocationSheet(QWidget *parentWindow,
                                                                          organise::AddLocationSheetDelegate *delegate)
{
    auto *controller =
        new AddLocationMapsWindowController(parentWindow ? parentWindow->window() : nullptr);
    if (!controller->isLoaded()) {
        delete controller;
        return nullptr;
    }
    controller->setDelegate(delegate);
    platform::ui::beginSheet(controller->window(), parentWindow, [](int) {});
    return controller->sheet();
}

MapsWindowController *MapWindowsImplementation::photoMapController()
{
    if (!m_photoMap) {
        m_photoMap = std::make_unique<MapsWindowController>();
        m_photoMap->setDelegate(m_photoMapDelegate.get());
        // It goes before the application object does.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &m_quitContext,
                         [this] { m_photoMap.reset(); });
    }
    return m_photoMap->isLoaded() ? m_photoMap.get() : nullptr;
}

QWidget *MapWindowsImplementation::sharedPhotoMap()
{
    MapsWindowController *map = photoMapController();
    return map ? map->window() : nullptr;
}

void MapWindowsImplementation::setPhotoMapMarkers(const organise::MapMarkers &markers, const QString &searchLatitude,
                                                  const QString &searchLongitude)
{
    if (MapsWindowController *map = photoMapController())
        map->setMarkers(markers, searchLatitude, searchLongitude);
}

void MapWindowsImplementation::selectPhotoMapMarkers(const QList<qsizetype> &indexes)
{
    if (MapsWindowController *map = photoMapController())
        map->selectMarkersAtIndexes(indexes);
}

void MapWindowsImplementation::removeAllPhotoMapMarkers()
{
    if (MapsWindowController *map = photoMapController())
        map->removeAllMarkers();
}

void MapWindowsImplementation::showPhotoMap()
{
    if (QWidget *window = sharedPhotoMap()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

bool MapWindowsImplementation::isPhotoMapVisible() const
{
    return m_photoMap && m_photoMap->isLoaded() && m_photoMap->window()->isVisible();
}

void MapWindowsImplementation::setPhotoMapDelegate(organise::PhotoMapDelegate *delegate)
{
    m_photoMapDelegate = delegate;
    if (m_photoMap)
        m_photoMap->setDelegate(delegate);
}

void MapWindowsImplementation::writePhotoMapType()
{
    if (m_photoMap && m_photoMap->isLoaded())
        m_photoMap->writeTerrainTypeToUserDefaults();
}

} // namespace maps
