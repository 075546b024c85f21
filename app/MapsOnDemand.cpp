/*
 * Stands in for the map windows until they are needed, then loads a shared module and passes calls
 * on to the object its factory creates. Opening a sheet or fetching the shared map can alert the
 * user when loading fails; the other forwarding calls then do nothing. The two queries do not
 * trigger a load and answer false until one has succeeded. Loading is tried at most once per
 * object, whether it succeeds or fails.
 */
#include "app/MapsOnDemand.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Sheets.h"

#include <QApplication>
#include <QFile>
#include <QWidget>
#include <dlfcn.h>

namespace app {

MapsOnDemand::MapsOnDemand(const QString &modulePath)
    : m_modulePath(modulePath)
{
}

MapsOnDemand::~MapsOnDemand()
{
    // The windows go; the module stays loaded until the process ends (its
    // web engine does not survive an unload).
    delete m_windows;
}

QString MapsOnDemand::defaultModulePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/glimmora-maps.so");
}

organise::MapWindows *MapsOnDemand::windows()
{
    // A failed attempt is remembered, so later calls return null without trying or logging again.
    if (m_windows || m_failed)
        return m_windows;
    if (m_modulePath.isEmpty()) // the program's folder is known once the application exists
        m_modulePath = defaultModulePath();
    // RTLD_NOW makes an unresolved function fail the load here rather than at a later call;
    // RTLD_LOCAL keeps the module's symbols from being used to resolve libraries loaded after it.
    void *module = ::dlopen(QFile::encodeName(m_modulePath).constData(), RTLD_NOW | RTLD_LOCAL);
    using Create = organise::MapWindows *(*)();
    // The cast is unchecked: the exported function must take no arguments and return an object
    // that this class may delete.
    const auto create = module ? reinterpret_cast<Create>(::dlsym(module, "glimmora_create_map_windows")) : nullptr;
    if (create)
        m_windows = create();
    if (!m_windows) {
        m_failed = true;
        // When the module and its function were found but the function returned null, there is no
        // loader error to report, hence the fallback text.
        const char *why = ::dlerror();
        m_failure = QString::fromLocal8Bit(why ? why : "no windows");
        platform::log(QStringLiteral("the map windows could not be loaded from %1: %2").arg(m_modulePath, m_failure));
    }
    return m_windows;
}

organise::MapWindows *MapsOnDemand::windowsForUser(QWidget *parentWindow)
{
    if (organise::MapWindows *w = windows())
        return w;
    // With neither a given parent nor an active window, no alert appears and the caller just gets
    // null.
    if (!parentWindow)
        parentWindow = QApplication::activeWindow();
    if (parentWindow) {
        // The maps' own texts are in the module that could not be loaded: this
        // one is its own key.
        const QString message = platform::localized(
            platform::StringTable{QStringLiteral("Maps")},
            QStringLiteral("Maps cannot be shown: the part of Glimmora that draws them could not be loaded (%1). "
                           "Reinstalling Glimmora may help."),
            {m_failure});
        platform::ui::beginAlertSheet({message, QString(), platform::localized("OK"), {}, {}}, parentWindow, nullptr);
    }
    return nullptr;
}

organise::SearchPlaceSheet *MapsOnDemand::openSearchPlaceSheet(QWidget *parentWindow,
                                                               organise::SearchPlaceSheetDelegate *delegate)
{
    organise::MapWindows *w = windowsForUser(parentWindow);
    return w ? w->openSearchPlaceSheet(parentWindow, delegate) : nullptr;
}

organise::AddLocationSheet *MapsOnDemand::openAddLocationSheet(QWidget *parentWindow,
                                                               organise::AddLocationSheetDelegate *delegate)
{
    organise::MapWindows *w = windowsForUser(parentWindow);
    return w ? w->openAddLocationSheet(parentWindow, delegate) : nullptr;
}

bool MapsOnDemand::photoMapExists() const
{
    return m_windows && m_windows->photoMapExists();
}

QWidget *MapsOnDemand::sharedPhotoMap()
{
    // No parent is at hand here, so a failure alert goes to the active window.
    organise::MapWindows *w = windowsForUser(nullptr);
    return w ? w->sharedPhotoMap() : nullptr;
}

void MapsOnDemand::setPhotoMapMarkers(const organise::MapMarkers &markers, const QString &searchLatitude,
                                      const QString &searchLongitude)
{
    if (organise::MapWindows *w = windows())
        w->setPhotoMapMarkers(markers, searchLatitude, searchLongitude);
}

void MapsOnDemand::selectPhotoMapMarkers(const QList<qsizetype> &indexes)
{
    if (organise::MapWindows *w = windows())
        w->selectPhotoMapMarkers(indexes);
}

void MapsOnDemand::removeAllPhotoMapMarkers()
{
    if (organise::MapWindows *w = windows())
        w->removeAllPhotoMapMarkers();
}

void MapsOnDemand::showPhotoMap()
{
    if (organise::MapWindows *w = windows())
        w->showPhotoMap();
}

bool MapsOnDemand::isPhotoMapVisible() const
{
    return m_windows && m_windows->isPhotoMapVisible();
}

void MapsOnDemand::setPhotoMapDelegate(organise::PhotoMapDelegate *delegate)
{
    // The delegate is not kept here, so setting it loads the module if that has not been tried
    // yet.
    if (organise::MapWindows *w = windows())
        w->setPhotoMapDelegate(delegate);
}

void MapsOnDemand::writePhotoMapType()
{
    if (organise::MapWindows *w = windows())
        w->writePhotoMapType();
}

} // namespace app
