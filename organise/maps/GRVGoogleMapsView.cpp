#include "organise/maps/GRVGoogleMapsView.h"

#include "organise/maps/MapEngine.h"
#include "organise/maps/MapPage.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Deferred.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace maps {

namespace {

constexpr int kSelectionDelayMs = 200;

// The title a page gives itself once ready: it names its load, so that a page
// loaded over one that was ready is told apart from it (the same title again
// would change nothing, and say nothing).
QString readyTitle(quint64 load)
{
    return QStringLiteral("glimmora-map-ready %1").arg(load);
}

// Opens an address the page wanted to show in the user's browser, for the
// schemes a browser shows.
void openOutside(const QUrl &url)
{
    platform::workspace::openWebURL(url);
}

// The page a link to a new window would open in: it takes the address to the
// browser and goes.
class MapsNewWindowCatcher : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (!m_done) {
            m_done = true;
            openOutside(url);
            deleteLater();
        }
        return false;
    }

private:
    bool m_done = false;
};

// The map's page: it loads only what the view gives it and refuses every
// navigation away, handing links to the browser.
//
// The view's own loads are counted until the page it loaded last is ready,
// not until a load ends: a page is ready before its tiles have come, and the
// end of its load, told after the next load was asked for, ended the leave
// and refused the new page now and then (under load), which left the old
// one in place and the view waiting for a page that never came.
class MapsWebPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    void expectOwnLoad() { ++m_ownLoads; }
    // The last of the view's loads is there: nothing more of its own comes.
    void ownLoadsArrived() { m_ownLoads = 0; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (m_ownLoads > 0 && isMainFrame && type != NavigationTypeLinkClicked) {
            --m_ownLoads;
            return true;
        }
        openOutside(url);
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return new MapsNewWindowCatcher(profile(), this); }

private:
    int m_ownLoads = 0;
};

QVariantList numbers(const QList<qsizetype> &indexes)
{
    QVariantList out;
    for (qsizetype index : indexes)
        out.append(qint64(index));
    return out;
}

// A coordinate as the page takes it: a number when the text is one.
QVariant coordinate(const QString &text)
{
    if (text.isNull())
        return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? QVariant(value) : QVariant(text);
}

} // namespace

// ---- the bridge -----------------------------------------------------------

MapBridge::MapBridge(GRVGoogleMapsView *view)
    : QObject(view)
    , m_view(view)
{
}

void MapBridge::markerCallback(int index)
{
    m_view->markerClicked(index);
}

// ---- the view -------------------------------------------------------------

GRVGoogleMapsView::GRVGoogleMapsView(QWidget *parent)
    : QWidget(parent)
    , m_bridge(new MapBridge(this))
    , m_stack(new QStackedLayout(this))
    , m_unavailable(new QLabel(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_unavailable->setObjectName(QStringLiteral("mapUnavailable"));
    m_unavailable->setTextFormat(Qt::PlainText);
    m_unavailable->setWordWrap(true);
    m_unavailable->setAlignment(Qt::AlignCenter);
    m_unavailable->setMargin(24);
    m_stack->addWidget(m_unavailable);
    m_readyBound.setSingleShot(true);
    m_readyBound.setInterval(kPageReadyBoundMs);
    connect(&m_readyBound, &QTimer::timeout, this, [this] {
        if (!m_didLoadMap) {
            platform::log(QStringLiteral("map view: the page of mode %1 did not become ready").arg(m_mode));
            showUnavailable(engine::pageTooSlowText());
        }
    });
    const QString problem = engine::startProblem();
    if (!problem.isEmpty()) {
        platform::log(QStringLiteral("map view: no web engine: %1").arg(problem));
        showUnavailable(problem);
        return;
    }
    makeEngineView();
}

void GRVGoogleMapsView::makeEngineView()
{
    engine::prepare();
    m_engine = new QWebEngineView(this);
    // The public tile services ask programs to say who they are.
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    if (!profile->httpUserAgent().startsWith(QLatin1String("Glimmora"))) {
        const QString version = QCoreApplication::applicationVersion();
        profile->setHttpUserAgent((version.isEmpty() ? QStringLiteral("Glimmora ") : QStringLiteral("Glimmora/%1 ").arg(version))
                                  + profile->httpUserAgent());
    }
    auto *page = new MapsWebPage(profile, m_engine);
    m_engine->setPage(page);
    QWebEngineSettings *settings = page->settings();
    // The page is a resource; its tiles come from the map service.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("ObjC"), m_bridge);
    page->setWebChannel(channel);

    QWebEngineScript tiles;
    tiles.setName(QStringLiteral("glimmoraTiles"));
    tiles.setInjectionPoint(QWebEngineScript::DocumentCreation);
    tiles.setWorldId(QWebEngineScript::MainWorld);
    tiles.setRunsOnSubFrames(false);
    tiles.setSourceCode(tileScript(platform::localized("MapLanguage")));
    page->scripts().insert(tiles);

    connect(page, &QWebEnginePage::titleChanged, this, [this](const QString &title) {
        if (!m_didLoadMap && m_mode >= 0 && title == readyTitle(m_generation))
            pageReady();
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                platform::log(QStringLiteral("map view: the page's engine process ended (%1, %2)")
                                  .arg(int(status))
                                  .arg(code));
                // Nothing more reaches this page; the next load starts anew.
                m_didLoadMap = false;
                m_pending.clear();
                m_pendingSelections.clear();
                m_readyBound.stop();
                showUnavailable(engine::engineStoppedText());
            });
    m_stack->addWidget(m_engine);
    setFocusProxy(m_engine);
    showMap();
}

GRVGoogleMapsView::~GRVGoogleMapsView()
{
    // The engine's page answers the statements still waiting as it goes: the
    // answers are dropped (a new generation), and it goes while this view is
    // whole.
    ++m_generation;
    delete m_engine;
}

QWebEnginePage *GRVGoogleMapsView::page() const
{
    return m_engine ? m_engine->page() : nullptr;
}

QString GRVGoogleMapsView::unavailableText() const
{
    return m_stack->currentWidget() == m_unavailable ? m_unavailable->text() : QString();
}

void GRVGoogleMapsView::showUnavailable(const QString &text)
{
    m_unavailable->setText(text);
    m_stack->setCurrentWidget(m_unavailable);
}

void GRVGoogleMapsView::showMap()
{
    if (m_engine)
        m_stack->setCurrentWidget(m_engine);
}

void GRVGoogleMapsView::setInitialMode(int mode, const QString &mapTypeExpression)
{
    m_didLoadMap = false;
    m_didCreateMarkers = false;
    m_markerCount = 0;
    m_pending.clear();
    m_pendingSelections.clear();
    ++m_generation;
    m_mode = mode;
    const QString expression = mapTypeExpression.isNull() ? kTerrainExpression : mapTypeExpression;
    m_readyBound.stop();
    if (!m_engine)
        return; // the view says why already
    const QString html = pageForMode(mode, platform::localized("MapLanguage"), expression);
    if (html.isEmpty()) {
        if (!templateNameForMode(mode).isEmpty()) {
            platform::log(QStringLiteral("map view: the page of mode %1 cannot be read").arg(mode));
            showUnavailable(engine::pageFailedText());
        }
        return;
    }
    auto *mapsPage = static_cast<MapsWebPage *>(page());
    mapsPage->expectOwnLoad();
    m_readyBound.start();
    mapsPage->setHtml(withLoadNumber(html, m_generation), pageBaseURL());
}

void GRVGoogleMapsView::pageReady()
{
    m_didLoadMap = true;
    m_readyBound.stop();
    static_cast<MapsWebPage *>(page())->ownLoadsArrived();
    showMap();
    std::vector<std::function<void()>> pending;
    pending.swap(m_pending);
    for (const auto &call : pending)
        call();
    scheduleSelections();
    if (GoogleMapsViewDelegate *delegate = m_delegate.get())
        delegate->googleMapsDidFinishLoading();
}

void GRVGoogleMapsView::whenLoaded(std::function<void()> call)
{
    if (!m_engine)
        return; // no page will ever come
    if (m_didLoadMap)
        call();
    else
        m_pending.push_back(std::move(call));
}

void GRVGoogleMapsView::runScript(const QString &script, std::function<void(const QVariant &)> answer)
{
    if (!m_engine) {
        if (answer)
            answer(QVariant());
        return;
    }
    if (!answer) {
        page()->runJavaScript(script, QWebEngineScript::MainWorld);
        return;
    }
    // An answer for a page since replaced is dropped.
    const quint64 generation = m_generation;
    QPointer<GRVGoogleMapsView> self(this);
    page()->runJavaScript(script, QWebEngineScript::MainWorld,
                          [self, generation, answer = std::move(answer)](const QVariant &value) {
                              if (self && self->m_generation == generation)
                                  answer(value);
                          });
}

void GRVGoogleMapsView::setMarkers(const organise::MapMarkers &markers)
{
    if (m_mode != ViewingMode && m_mode != AddLocationMode)
        return;
    whenLoaded([this, markers] {
        QVariantList titles, latitudes, longitudes, selections;
        for (const organise::MapMarker &marker : markers) {
            titles.append(marker.title);
            latitudes.append(marker.latitude);
            longitudes.append(marker.longitude);
            selections.append(marker.isSelected ? 1 : 0);
        }
        runScript(QStringLiteral("setMarkers(%1, %2, %3, %4);")
                      .arg(scriptLiteral(titles), scriptLiteral(latitudes), scriptLiteral(longitudes),
                           scriptLiteral(selections)));
        m_markerCount = markers.size();
        m_didCreateMarkers = true;
        scheduleSelections();
    });
}

void GRVGoogleMapsView::removeAllMarkers()
{
    if (m_mode != ViewingMode)
        return;
    whenLoaded([this] {
        runScript(QStringLiteral("clearAllMarkers();"));
        m_markerCount = 0;
    });
}

void GRVGoogleMapsView::selectMarkers(const QList<qsizetype> &indexes)
{
    if (m_mode != ViewingMode)
        return;
    m_pendingSelections.push_back(indexes);
    scheduleSelections();
}

void GRVGoogleMapsView::scheduleSelections()
{
    if (!m_didLoadMap || !m_didCreateMarkers || m_pendingSelections.empty())
        return;
    std::vector<QList<qsizetype>> selections;
    selections.swap(m_pendingSelections);
    const quint64 generation = m_generation;
    platform::ui::performAfterDelay(this, kSelectionDelayMs, [this, generation, selections] {
        if (generation != m_generation)
            return;
        for (const QList<qsizetype> &indexes : selections)
            runScript(QStringLiteral("selectMarkers(%1);").arg(scriptLiteral(numbers(indexes))));
    });
}

void GRVGoogleMapsView::setSearchMarker(const QString &latitude, const QString &longitude, const QString &title)
{
    if (m_mode != ViewingMode)
        return;
    const QString script = QStringLiteral("setSearchMarker(%1, %2, %3);")
                               .arg(scriptLiteral(coordinate(latitude)), scriptLiteral(coordinate(longitude)),
                                    scriptLiteral(title.isNull() ? QString(QLatin1String("")) : title));
    whenLoaded([this, script] { runScript(script); });
}

void GRVGoogleMapsView::setMapType(const QString &expression)
{
    const QString script = QStringLiteral("map.setMapTypeId(%1);").arg(safeMapTypeExpression(expression));
    whenLoaded([this, script] { runScript(script); });
}

void GRVGoogleMapsView::zoomIn()
{
    whenLoaded([this] { runScript(QStringLiteral("map.setZoom(map.getZoom() + 1);")); });
}

void GRVGoogleMapsView::zoomOut()
{
    whenLoaded([this] { runScript(QStringLiteral("map.setZoom(map.getZoom() - 1);")); });
}

void GRVGoogleMapsView::terrainType(std::function<void(const QString &)> answer)
{
    if (!m_didLoadMap) {
        answer(QString());
        return;
    }
    runScript(QStringLiteral("map.getMapTypeId()"), [answer = std::move(answer)](const QVariant &value) {
        const QString type = value.isValid() && !value.isNull() ? value.toString() : QString();
        answer(type.isEmpty() ? QString() : kMapTypePrefix + type.toUpper());
    });
}

void GRVGoogleMapsView::readPosition(const QString &statement, std::function<void(const QVariant &)> answer)
{
    if ((m_mode != SearchMode && m_mode != AddLocationMode) || !m_didLoadMap) {
        answer(QVariant());
        return;
    }
    // No pin yet reads as undefined, as the page's own statement would.
    runScript(QStringLiteral("(window.oldMarker === undefined) ? undefined : %1").arg(statement), std::move(answer));
}

void GRVGoogleMapsView::latitudeToSearchAt(std::function<void(const QVariant &)> answer)
{
    readPosition(QStringLiteral("oldMarker.getPosition().lat()"), std::move(answer));
}

void GRVGoogleMapsView::longitudeToSearchAt(std::function<void(const QVariant &)> answer)
{
    readPosition(QStringLiteral("oldMarker.getPosition().lng()"), std::move(answer));
}

void GRVGoogleMapsView::markerClicked(int index)
{
    // Only a marker of those last sent: the page cannot name any other.
    if (index < 0 || index >= m_markerCount)
        return;
    if (GoogleMapsViewDelegate *delegate = m_delegate.get())
        delegate->mapSelectedMarkerWithIndex(index);
}

} // namespace maps
