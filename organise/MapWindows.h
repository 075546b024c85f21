#pragma once
// The map windows, reached through an interface: the search-place sheet, the
// add-location sheet and the shared photo map. The maps library implements it
// over a web engine, which only it and the program link; the program installs
// that implementation at start, before anything opens a map. Until one is
// installed installed() is null and nothing opens.
//
// What the windows tell whoever opened them goes through the delegates below;
// every one of them is held as a weak reference, so a delegate gone before an
// answer comes hears nothing.
#include "platform/foundation/Trackable.h"

#include <QList>
#include <QObject>
#include <QString>

class QWidget;

namespace organise {

// One photo on a map: its title (shown as plain text), where it is, and
// whether it is drawn as selected.
struct MapMarker {
    QString title;
    double latitude = 0;
    double longitude = 0;
    bool isSelected = false;

    bool operator==(const MapMarker &) const = default;
};
using MapMarkers = QList<MapMarker>;

// An open search-place sheet; it closes and goes by itself.
class SearchPlaceSheet : public QObject {
public:
    using QObject::QObject;
};

// The point the user accepted on the search-place sheet: its coordinates as
// text (both null when no pin was placed) and its address (null when the
// point has none, or the look-up failed).
struct PickedPlace {
    QString address;
    QString latitude;
    QString longitude;
    bool hasPin() const { return !latitude.isEmpty() && !longitude.isEmpty(); }
};

class SearchPlaceSheetDelegate : public virtual platform::Trackable {
public:
    // The point the user accepted. The sheet has already closed.
    virtual void searchMapsControllerDidReturnAddress(SearchPlaceSheet *sheet, const PickedPlace &place) = 0;
};

// An open add-location sheet; it closes and goes by itself.
class AddLocationSheet : public QObject {
public:
    using QObject::QObject;
    // The photos' present positions.
    virtual void setMarkers(const MapMarkers &markers) = 0;
};

class AddLocationSheetDelegate : public virtual platform::Trackable {
public:
    // The position of the pin the user placed, each value as text; both null
    // when no pin was placed.
    virtual void addLocationControllerReturnedLatitude(AddLocationSheet *sheet, const QString &latitude,
                                                       const QString &longitude) = 0;
};

class PhotoMapDelegate : public virtual platform::Trackable {
public:
    // The user clicked the marker at this index of the markers last sent.
    virtual void mapSelectedMarkerWithIndex(qsizetype index) = 0;
};

class MapWindows {
public:
    virtual ~MapWindows() = default;

    // The implementation installed, or null. The program installs one for its
    // whole run (not owned here); tests install their own.
    static MapWindows *installed();
    static void install(MapWindows *windows);

    // A sheet on parentWindow's window; null when none could open.
    virtual SearchPlaceSheet *openSearchPlaceSheet(QWidget *parentWindow, SearchPlaceSheetDelegate *delegate) = 0;
    virtual AddLocationSheet *openAddLocationSheet(QWidget *parentWindow, AddLocationSheetDelegate *delegate) = 0;

    // The photo map, one for the run, made on first use.
    virtual bool photoMapExists() const = 0;
    // Makes it when it does not exist yet.
    virtual QWidget *sharedPhotoMap() = 0;
    // The markers, and with both coordinates given (non-null) the pin of a
    // search's centre.
    virtual void setPhotoMapMarkers(const MapMarkers &markers, const QString &searchLatitude,
                                    const QString &searchLongitude) = 0;
    virtual void selectPhotoMapMarkers(const QList<qsizetype> &indexes) = 0;
    virtual void removeAllPhotoMapMarkers() = 0;
    virtual void showPhotoMap() = 0;
    virtual bool isPhotoMapVisible() const = 0;
    virtual void setPhotoMapDelegate(PhotoMapDelegate *delegate) = 0;
    // Keeps the photo map's present map type as the user's choice.
    virtual void writePhotoMapType() = 0;
};

} // namespace organise
