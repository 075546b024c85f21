#pragma once
// The map view: a web view showing the map page of one of three modes (the
// search-place sheet 0, the photo map 1, the add-location sheet 3) that talks
// to it both ways. The program calls the page's named functions and short
// statements, every value passed as JSON; the page calls back through the
// channel object "ObjC", which offers only markerCallback(int) and a
// testCallback() that does nothing.
//
// Calls made before the page is ready (its channel connected) wait in a
// queue on the main thread and are replayed in order once it is; a
// selection follows 0.2 s after markers exist. Loading a new page drops the
// queue. The view never leaves its page: a link, to a new window or in the
// page itself, opens in the user's browser instead. Main thread only.
//
// The view holds the engine's own view. When the engine cannot start here
// (organise/maps/MapEngine.h) it makes none and shows why instead; calls do
// nothing and reads answer nothing. A page that fails to load, is not ready
// within kPageReadyBoundMs, or whose engine process ends is replaced by a
// text saying so (a page ready later still shows).
#include "organise/MapWindows.h"
#include "platform/foundation/Trackable.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QStackedLayout;
class QWebEnginePage;
class QWebEngineView;

namespace maps {

class GoogleMapsViewDelegate : public virtual platform::Trackable {
public:
    // The page has loaded and its channel is connected.
    virtual void googleMapsDidFinishLoading() {}
    // The user clicked the marker at this index of the markers last sent.
    virtual void mapSelectedMarkerWithIndex(qsizetype index) { (void)index; }
};

class GRVGoogleMapsView;

// The page's "ObjC". The channel also offers every QObject's deleteLater(),
// which it refuses for a registered object: only the view deletes it.
class MapBridge : public QObject {
    Q_OBJECT
public:
    explicit MapBridge(GRVGoogleMapsView *view);
    Q_INVOKABLE void markerCallback(int index);
    Q_INVOKABLE void testCallback() {}

private:
    GRVGoogleMapsView *m_view;
};

class GRVGoogleMapsView : public QWidget {
    Q_OBJECT
public:
    // How long a page may take to become ready before the view says it could
    // not show it (the first also starts the engine).
    static constexpr int kPageReadyBoundMs = 30000;

    explicit GRVGoogleMapsView(QWidget *parent = nullptr);
    ~GRVGoogleMapsView() override;

    // The engine's view and page; null when the engine could not start.
    QWebEngineView *engineView() const { return m_engine; }
    QWebEnginePage *page() const;
    // What the view shows in place of the map, for the user; empty while it
    // shows the map (or waits for it).
    QString unavailableText() const;
    // The bound of the pages loaded from now on (tests shorten it).
    void setPageReadyBound(int ms) { m_readyBound.setInterval(ms); }

    GoogleMapsViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(GoogleMapsViewDelegate *delegate) { m_delegate = delegate; }

    // Loads the mode's page with the map type (an expression such as
    // "google.maps.MapTypeId.HYBRID"; none or anything else is terrain),
    // replacing the page, its markers and whatever waited for the old one. A
    // mode without a page loads nothing.
    void setInitialMode(int mode, const QString &mapTypeExpression);
    int mode() const { return m_mode; }
    // The page has loaded and its channel is connected.
    bool didLoadMap() const { return m_didLoadMap; }

    // Photo markers (photo map and add-location sheet only).
    void setMarkers(const organise::MapMarkers &markers);
    // Photo map only.
    void removeAllMarkers();
    void selectMarkers(const QList<qsizetype> &indexes);
    // The search centre's pin (photo map only); a null coordinate is 0.
    void setSearchMarker(const QString &latitude, const QString &longitude, const QString &title);
    void setMapType(const QString &expression);
    void zoomIn();
    void zoomOut();

    // The page's map type as an expression ("google.maps.MapTypeId.HYBRID"),
    // null when the page has none (or has not loaded).
    void terrainType(std::function<void(const QString &)> answer);
    // The movable pin's position as the page gives it (a number; an invalid
    // value when no pin was placed); always invalid on the photo map.
    void latitudeToSearchAt(std::function<void(const QVariant &)> answer);
    void longitudeToSearchAt(std::function<void(const QVariant &)> answer);

    // The count of the markers last sent: markerCallback takes only an index
    // below it.
    qsizetype markerCount() const { return m_markerCount; }

    // Runs a statement in the page (what the calls above go through).
    void runScript(const QString &script, std::function<void(const QVariant &)> answer = nullptr);

private:
    friend class MapBridge;
    void markerClicked(int index);
    void pageReady();
    void whenLoaded(std::function<void()> call);
    void scheduleSelections();
    void readPosition(const QString &statement, std::function<void(const QVariant &)> answer);
    void makeEngineView();
    void showUnavailable(const QString &text);
    void showMap();

    platform::WeakRef<GoogleMapsViewDelegate> m_delegate;
    MapBridge *m_bridge;
    QStackedLayout *m_stack;
    QLabel *m_unavailable;
    QWebEngineView *m_engine = nullptr;
    QTimer m_readyBound;
    int m_mode = -1;
    bool m_didLoadMap = false;
    bool m_didCreateMarkers = false;
    qsizetype m_markerCount = 0;
    quint64 m_generation = 0;
    std::vector<std::function<void()>> m_pending;
    std::vector<QList<qsizetype>> m_pendingSelections;
};

} // namespace maps
