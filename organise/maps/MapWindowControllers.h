#pragma once
// The three map windows: the shared photo map (mode 1, a window of its own),
// the search-place sheet (mode 0) and the add-location sheet (mode 3), from
// the interface files "mapWindow", "searchMapWindow" and
// "setLocationMapWindow"; and MapWindowsImplementation, through which the
// rest of the program reaches them (organise/MapWindows.h).
//
// Each remembers the map type the user chose in the user default
// "mapTerrainSetting" when it closes or is accepted. Only the window's own
// control changes the page's type, so the window knows it without asking the
// page: what the page draws for the saved expression, then each choice.
#include "organise/MapWindows.h"
#include "organise/maps/GRVGoogleMapsView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

namespace maps {

// Makes the map view known to the interface loader ("GRVGoogleMapsView").
void registerMapClasses();

// The segment (0 road map, 1 hybrid, 2 terrain) of a saved map type: the
// first of "hybrid", "terrain", "roadmap" it holds in any letter case; -1
// for none. For a type no longer offered (service::isMapTypeOffered), the
// segment of the type shown instead.
int segmentForMapType(const QString &saved);
// The expression of the type a page shows for a saved expression: the type
// when offered; for one no longer offered the road map, for any other text
// terrain (each, when not offered, the first offered of road map, terrain,
// hybrid). The segments of types not offered are hidden.
QString shownMapType(const QString &saved);

class MapWindowController : public QObject, public GoogleMapsViewDelegate {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(maps::GRVGoogleMapsView *webView MEMBER m_webView)
    Q_PROPERTY(platform::ui::SegmentedControl *segCtr MEMBER m_segCtr)

public:
    bool isLoaded() const { return m_window != nullptr; }
    platform::ui::Window *window() const { return m_window; }
    GRVGoogleMapsView *webView() const { return m_webView; }
    platform::ui::SegmentedControl *segCtr() const { return m_segCtr; }
    int mapMode() const { return m_mode; }

    Q_INVOKABLE void setMapType();
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    // Keeps the type the page shows as the user's choice.
    void writeTerrainTypeToUserDefaults();

protected:
    MapWindowController(int mode, QObject *parent);
    ~MapWindowController() override;
    // Loads the interface file and the page.
    void load(const QString &file);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The window is closing (not as a sheet ending).
    virtual void windowWillClose() { writeTerrainTypeToUserDefaults(); }
    // Loads the page again, empty, with the saved type.
    void reloadPage();

    platform::ui::Window *m_window = nullptr;
    GRVGoogleMapsView *m_webView = nullptr;
    platform::ui::SegmentedControl *m_segCtr = nullptr;
    int m_mode;
    QString m_shownType;
};

class MapsWindowController : public MapWindowController {
    Q_OBJECT
public:
    explicit MapsWindowController(QObject *parent = nullptr);

    organise::PhotoMapDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(organise::PhotoMapDelegate *delegate) { m_delegate = delegate; }

    // The markers, and with both coordinates the search's centre, titled
    // "BaseSearchPinText"; the window is titled "MapWindowTitle".
    void setMarkers(const organise::MapMarkers &markers, const QString &searchLatitude,
                    const QString &searchLongitude);
    void selectMarkersAtIndexes(const QList<qsizetype> &indexes);
    void removeAllMarkers();

    void mapSelectedMarkerWithIndex(qsizetype index) override;

protected:
    void windowWillClose() override;

private:
    platform::WeakRef<organise::PhotoMapDelegate> m_delegate;
};

class SearchMapsWindowController : public MapWindowController {
    Q_OBJECT
    Q_PROPERTY(QPushButton *acceptButton MEMBER m_acceptButton)
public:
    SearchMapsWindowController(organise::SearchPlaceSheetDelegate *delegate, QObject *parent = nullptr);
    organise::SearchPlaceSheet *sheet() const { return m_sheet; }

    // Reads the pin, closes the sheet at once and asks for the address of the
    // point off the main thread; the delegate hears it when it comes (the
    // controller goes after that). A controller that goes first (with its
    // parent window) ends the look-up, and the delegate hears nothing.
    Q_INVOKABLE void acceptPosition();
    Q_INVOKABLE void cancel();

private:
    void close();
    void lookUp(const QVariant &latitude, const QVariant &longitude);

    platform::WeakRef<organise::SearchPlaceSheetDelegate> m_delegate;
    organise::SearchPlaceSheet *m_sheet;
    QPushButton *m_acceptButton = nullptr;
    bool m_closed = false;
    // Set when the controller goes: the look-up's request ends, and its
    // answer is dropped.
    const std::shared_ptr<std::atomic<bool>> m_lookUpCancelled = std::make_shared<std::atomic<bool>>(false);

public:
    ~SearchMapsWindowController() override;
};

class AddLocationMapsWindowController : public MapWindowController {
    Q_OBJECT
public:
    explicit AddLocationMapsWindowController(QObject *parent = nullptr);
    organise::AddLocationSheetDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(organise::AddLocationSheetDelegate *delegate) { m_delegate = delegate; }
    organise::AddLocationSheet *sheet() const { return m_sheet; }

    void setMarkers(const organise::MapMarkers &markers);
    // Reports the pin's position (both null when none was placed), then
    // cancels.
    Q_INVOKABLE void acceptLocation();
    // Saves the type, ends the sheet and goes.
    Q_INVOKABLE void cancel();

private:
    platform::WeakRef<organise::AddLocationSheetDelegate> m_delegate;
    organise::AddLocationSheet *m_sheet;
    bool m_closed = false;
};

// The map windows as the program reaches them.
class MapWindowsImplementation : public organise::MapWindows {
public:
    MapWindowsImplementation();
    ~MapWindowsImplementation() override;

    organise::SearchPlaceSheet *openSearchPlaceSheet(QWidget *parentWindow,
                                                     organise::SearchPlaceSheetDelegate *delegate) override;
    organise::AddLocationSheet *openAddLocationSheet(QWidget *parentWindow,
                                                     organise::AddLocationSheetDelegate *delegate) override;
    bool photoMapExists() const override { return bool(m_photoMap); }
    QWidget *sharedPhotoMap() override;
    MapsWindowController *photoMapController();
    void setPhotoMapMarkers(const organise::MapMarkers &markers, const QString &searchLatitude,
                            const QString &searchLongitude) override;
    void selectPhotoMapMarkers(const QList<qsizetype> &indexes) override;
    void removeAllPhotoMapMarkers() override;
    void showPhotoMap() override;
    bool isPhotoMapVisible() const override;
    void setPhotoMapDelegate(organise::PhotoMapDelegate *delegate) override;
    void writePhotoMapType() override;

private:
    std::unique_ptr<MapsWindowController> m_photoMap;
    platform::WeakRef<organise::PhotoMapDelegate> m_photoMapDelegate;
    QObject m_quitContext; // the photo map goes when the application quits
};

} // namespace maps
