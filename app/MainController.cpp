#include "app/MainController.h"
#include "app/ServiceWindows.h"

#include "app/Application.h"
#include "app/ApplicationDefaults.h"
#include "app/SourceListRows.h"
#include "app/MainBrowserDelegate.h"
#include "app/ServiceKeySource.h"
#include "app/MainBrowserHandOver.h"
#include "app/GRVOutlineView.h"
#include "app/MainProgressIndicatorWindowController.h"
#include "viewer/InfoViewController.h"
#include "viewer/LargeImageViewController.h"
#include "organise/PastSearch.h"
#include "browser/ContactsImagesViewController.h"
#include "browser/ImagesViewController.h"
#include "share/DownloadsWindowController.h"
#include "upload/UploadImagesViewController.h"
#include "client/GRVBatchResults.h"
#include "client/GRVImageCacheCleaner.h"
#include "client/HTMLEntities.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/InstanceHandoff.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Controls.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "update/SUUpdater.h"
#include "update/ui/UpdaterWindows.h"
#include "widgets/BWSplitView.h"
#include "widgets/WidgetClasses.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>

#include <utility>

const QString MainController::MyFlickr = QStringLiteral("My flickr");
const QString MainController::Searches = QStringLiteral("Searches");
const QString MainController::Contacts = QStringLiteral("Contacts");
const QString MainController::Photos = QStringLiteral("Photos");
const QString MainController::Favorites = QStringLiteral("Favorites");
const QString MainController::Upload = QStringLiteral("Upload");
const QString MainController::Sets = QStringLiteral("Sets");
const QString MainController::Galleries = QStringLiteral("Galleries");
const QString MainController::Groups = QStringLiteral("Groups");
const QString MainController::Interesting = QStringLiteral("Interesting");
const QString MainController::Nearby = QStringLiteral("Nearby");
const QString MainController::MostRecent = QStringLiteral("Most recent");
const QString MainController::Family = QStringLiteral("Family");
const QString MainController::Friends = QStringLiteral("Friends");
const QString MainController::Other = QStringLiteral("Other");

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

struct ServiceKey {
    QString key;
    QString secret;
    bool set = false;
};
ServiceKey &serviceKeyOverride()
{
    static ServiceKey key;
    return key;
}

std::optional<Qt::KeyboardModifiers> &launchModifiersOverride()
{
    static std::optional<Qt::KeyboardModifiers> modifiers;
    return modifiers;
}

// The four lists whose first answers make up the launch stages.
const QString kContactsList = QStringLiteral("flickrRetrieveContacts");
const QString kSetsList = QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID");
const QString kGroupsList = QStringLiteral("flickrRetrieveOurGroups");
const QString kGalleriesList = QStringLiteral("flickrRetrieveGalleriesForUserID");

// The service's messages that have an English text of their own, in the order
// they are tried (the first that occurs in an error wins).
const QStringList &knownServiceMessages()
{
    static const QStringList messages = {
        QStringLiteral("Too many tags in ALL query"),
        QStringLiteral("Unknown user"),
        QStringLiteral("Parameterless searches have been disabled"),
        QStringLiteral("You don't have permission to view this pool"),
        QStringLiteral("Sorry, the Flickr search API is not currently available"),
        QStringLiteral("Invalid API Key"),
        QStringLiteral("Service currently unavailable"),
        QStringLiteral("User not found"),
        QStringLiteral("not found (not your photo)"),
        QStringLiteral("Missing signature"),
        QStringLiteral("Invalid signature"),
        QStringLiteral("Login failed / Invalid auth token"),
        QStringLiteral("Invalid auth token"),
        QStringLiteral("Login failed"),
        QStringLiteral("User not logged in / Insufficient permissions"),
        QStringLiteral("Blank comment"),
        QStringLiteral("User is posting comments too fast"),
        QStringLiteral("Comment not found"),
        QStringLiteral("Maximum number of tags reached"),
        QStringLiteral("User cannot add notes"),
        QStringLiteral("Missing required arguments"),
        QStringLiteral("Insufficient permissions"),
        QStringLiteral("not your photo"),
        QStringLiteral("Note not found"),
        QStringLiteral("User cannot delete note"),
        QStringLiteral("User cannot edit note"),
        QStringLiteral("User cannot add notes"),
        QStringLiteral("General upload failure"),
        QStringLiteral("Filesize was zero"),
        QStringLiteral("Filetype was not recognised"),
        QStringLiteral("User exceeded upload limit"),
        QStringLiteral("Photo not in favorites"),
        QStringLiteral("Photo is owned by you"),
        QStringLiteral("Photo is already in favorites"),
        QStringLiteral("User cannot see photo"),
        QStringLiteral("Photoset not found"),
        QStringLiteral("Photo already in set"),
        QStringLiteral("No title specified"),
        QStringLiteral("Can't create any more sets"),
        QStringLiteral("Group not found"),
        QStringLiteral("You don't have permission to view this pool"),
        QStringLiteral("Unknown user"),
        QStringLiteral("Photo already in pool"),
        QStringLiteral("Photo in maximum number of pools"),
        QStringLiteral("Photo limit reached"),
        QStringLiteral("Your Photo has been added to the Pending Queue for this Pool"),
        QStringLiteral("Your Photo has already been added to the Pending Queue for this Pool"),
        QStringLiteral("Photo not in pool"),
        QStringLiteral("Insufficient permissions to remove photo"),
        QStringLiteral("Insufficient permission to remove photo"),
        QStringLiteral("Sorry, the Flickr API service is not currently available."),
        QStringLiteral("Permission denied"),
        QStringLiteral("User has not configured default viewing settings for location data"),
        QStringLiteral("Invalid gallery ID"),
        QStringLiteral("Invalid photo ID"),
        QStringLiteral("Invalid comment"),
        QStringLiteral("Failed to add photo"),
        QStringLiteral("error retrieving sets or collections"),
        QStringLiteral("Can not add photo"),
    };
    return messages;
}

// The first of the known messages that occurs in the text, in its localized
// words.
QString withKnownMessageLocalized(QString text)
{
    for (const QString &message : knownServiceMessages()) {
        if (text.contains(message, Qt::CaseInsensitive)) {
            text.replace(message, platform::localized(message), Qt::CaseInsensitive);
            break;
        }
    }
    return text;
}

// Why a call failed, in words that tell no answer from a refusal; text is
// the error ("noresponse" or the service's message, entities read).
QString failureReason(const QString &text)
{
    if (text == QLatin1String("noresponse"))
        return platform::localized("ServiceDidNotAnswer");
    return platform::localized("ServiceRefused", {platform::shortenedForDisplay(withKnownMessageLocalized(text),
                                                                                platform::kMaxShownOutsideMessage)});
}

template <typename T>
std::shared_ptr<T> recordOf(const QVariant &item)
{
    return item.canConvert<std::shared_ptr<T>>() && item.metaType() == QMetaType::fromType<std::shared_ptr<T>>()
               ? item.value<std::shared_ptr<T>>()
               : nullptr;
}

bool isKey(const QVariant &item, const QString &key)
{
    return item.metaType().id() == QMetaType::QString && item.toString() == key;
}

template <typename T>
QList<std::shared_ptr<T>> recordsIn(const QVariant &results)
{
    QList<std::shared_ptr<T>> records;
    for (const QVariant &element : results.toList()) {
        if (auto record = recordOf<T>(element))
            records.append(record);
    }
    return records;
}

} // namespace

// ---- construction and start-up ------------------------------------------------------

namespace {

QString mainWindowInterfaceName()
{
    return QStringLiteral("MainMenu");
}

} // namespace

MainController::MainController(QObject *parent)
    : QObject(parent)
{
    registerWidgetClasses();
    registerApplicationClasses();
    QString error;
    m_interface = platform::ui::loadNamedInterface(mainWindowInterfaceName(), this, &error);
    if (!m_interface)
        platform::log(QStringLiteral("MainMenu: %1").arg(error));
    else
        m_interface->releaseTopLevelObjects();
    // The application menu's keys (Preferences, Quit) work in every window
    // of the program, not only in the one that holds the menu bar.
    if (platform::ui::Menu *applicationMenu = m_quitMenuItem ? platform::ui::menuOfItem(m_quitMenuItem) : nullptr)
        for (QAction *item : applicationMenu->actions())
            item->setShortcutContext(Qt::ApplicationShortcut);
}

MainController::~MainController()
{
    // The upload list's last change goes to disk with the rest.
    savePostedUploadList();
    // A long list still being read or made on a worker is let go of now,
    // while all it could hand back to is here: nothing of it lands later,
    // on what is taken down below.
    cancelUploadListRestore();
    m_uploadListRestorer.reset();
    // Nothing acts any more and no download is left to wait for; then the
    // picture loads and the browser: the browser's view lives in the window.
    endRun();
    tearDownBrowsing();
    defaults().setWriteFailedHandler({});
    // The client first: it joins its workers, whose reports then go nowhere.
    m_flickr.reset();
    m_cacheCleaner.reset();
    if (auto *panel = AuthorizationPanelController::existing())
        delete panel;
    delete std::exchange(m_progressController, nullptr);
    delete m_window.data();
}

void MainController::setServiceKeyForTesting(const QString &key, const QString &secret)
{
    serviceKeyOverride() = {key, secret, true};
}

void MainController::setLaunchModifiersForTesting(std::optional<Qt::KeyboardModifiers> modifiers)
{
    launchModifiersOverride() = modifiers;
}

void MainController::awakeFromNib()
{
    if (!m_window)
        return;
    // The saved-search migration from another program's domain: there is
    // none here, so only its once-only flag is kept. Written by the defaults'
    // own thread: the file holds the reply caches, megabytes for a large
    // account, and the window waits for nothing of it.
    if (!defaults().boolForKey(QStringLiteral("hasMigratedSavedSearches"))) {
        defaults().setBool(true, QStringLiteral("hasMigratedSavedSearches"));
        defaults().saveInBackground();
    }

    // The plug-in submenu, after the authorize item and a separator. Its
    // two items stay off until the export plug-ins can be installed.
    // The update command at index 1 of the same menu: in a program tree
    // it checks for updates (automatic checks on, automatic downloads off),
    // enabled while no check runs; outside a tree it stays off.
    if (m_authorizeMenuItem) {
        if (platform::ui::Menu *menu = platform::ui::menuOfItem(m_authorizeMenuItem)) {
            auto *plugIns = new platform::ui::Menu(menu);
            plugIns->setTitle(platform::localized("Plug-Ins"));
            for (const char *title : {"Install iPhoto Plug-In", "Install Aperture Plug-In"}) {
                auto *plugInItem = new platform::ui::MenuItem(plugIns);
                plugInItem->setTitle(platform::localized(title));
                plugInItem->turnOff();
                plugIns->addAction(plugInItem);
                (m_installiPhotoPluginItem ? m_installAperturePluginItem : m_installiPhotoPluginItem) = plugInItem;
            }
            const int after = menu->indexOfItem(m_authorizeMenuItem) + 1;
            auto *separator = new platform::ui::MenuItem(menu);
            separator->setSeparatorItem(true);
            menu->insertItem(separator, after);
            menu->insertItem(plugIns->menuAction(), after + 1);

            auto *item = new platform::ui::MenuItem(menu);
            item->setTitle(platform::localized("CheckForUpdates..."));
            item->turnOff();
            menu->insertItem(item, 1);
            m_checkForUpdatesMenuItem = item;
            if (update::SUUpdater *updater = update::SUUpdater::sharedUpdater()) {
                update::ui::installUpdaterWindows();
                updater->setAutomaticallyChecksForUpdates(true);
                updater->setAutomaticallyDownloadsUpdates(false);
                item->setAction([updater] { updater->checkForUpdates(); });
                const auto validate = [item = QPointer<platform::ui::MenuItem>(item), updater] {
                    if (item)
                        item->setItemEnabled(updater->validateMenuItem(update::UpdaterMenuAction::CheckForUpdates));
                };
                validate();
                connect(menu, &QMenu::aboutToShow, this, validate);
                connect(updater, &update::SUUpdater::updateInProgressChanged, this, validate);
            }
        }
    }
    // A page the desktop could not open is told (the sign-in page by the
    // sign-in panel while it waits).
    connect(&platform::NotificationCenter::defaultCenter(), &platform::NotificationCenter::notificationPosted, this,
            [this](const QString &name, QObject *, const QVariantMap &details) {
                if (name == QLatin1String(platform::workspace::kOpenFailedNotification))
                    pageNotOpened(details.value(QStringLiteral("url")).toUrl());
            });
    // The plug-in items' titles, with the other service windows.
    m_serviceWindows = new ServiceWindows(m_window, m_installiPhotoPluginItem, m_installAperturePluginItem, this);
    // The location source, and the position unknown.
    setUpLocation();

    // The busy indicator over the main window.
    m_progressController = new MainProgressIndicatorWindowController;
    m_progressController->setParentWindow(m_window);
    connect(m_progressController, &MainProgressIndicatorWindowController::willShow, this,
            &MainController::doShowProgInd);

    // The bottom band; the split view fills the content view above it
    // (the menu bar and toolbar take their own heights from the style).
    m_window->setBottomBorderThickness(32);
    if (m_splitView) {
        const QRectF content = m_window->contentView()->bounds();
        m_splitView->setFrame(QRectF(0, 32, content.width(), std::max(0.0, content.height() - 32)));
    }

    // The size slider (its value kept as "browserZoom") zooms the shown
    // browser.
    if (m_sizeSlider)
        connect(m_sizeSlider, &platform::ui::Slider::doubleValueChanged, this, [this] {
            if (m_sizeSlider && m_currentBrowserViewController && m_currentBrowserViewController->browserView())
                m_currentBrowserViewController->browserView()->setZoomValue(std::max(m_sizeSlider->doubleValue(), 45.0)
                                                                            / 100);
        });

    // Cache loading.
    m_loadCachesOnLaunch = true;
    const Qt::KeyboardModifiers modifiers = launchModifiersOverride().value_or(
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::queryKeyboardModifiers()
                                                                      : Qt::NoModifier);
    if (!defaults().boolForKey(QStringLiteral("haveClearedCachesFor1.9.3"))) {
        m_loadCachesOnLaunch = false;
        defaults().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        defaults().removeObjectForKey(QStringLiteral("flickrSettings"));
        defaults().synchronize();
    }
    if ((modifiers & Qt::ShiftModifier) && (modifiers & Qt::AltModifier)) {
        m_loadCachesOnLaunch = false;
        const QVariantMap settings = defaults().dictionaryForKey(QStringLiteral("flickrSettings"));
        QVariantMap kept;
        for (const char *key : {"ournsid", "authSecret", "authKey"}) {
            const QString name = QString::fromLatin1(key);
            if (!settings.contains(name))
                break;
            kept.insert(name, settings.value(name));
        }
        defaults().setObject(kept, QStringLiteral("flickrSettings"));
        defaults().synchronize();
    }

    // The filter field of the toolbar.
    if (m_searchFieldToolbarItem)
        m_searchField = qobject_cast<platform::ui::SearchField *>(m_searchFieldToolbarItem->view());
    if (m_searchField) {
        m_searchField->setMaximumWidth(220);
        m_searchField->setEnabled(true);
        m_searchField->setPlaceholderString(platform::localized("Search any"));
        // Typing filters the shown browser.
        connect(m_searchField, &platform::ui::TextField::stringValueChanged, this, &MainController::filterChanged);
    }

    m_hasAuthenticationFromFlickr = false;
    m_didAlreadyShowSplashScreen = false;
    if (m_tableView)
        m_tableView->setEnabled(false);
    m_setOldSelection = 0;
    m_launchListsAnswered.clear();
    m_isAuthorized = false;

    // The picture cache, then its cleaner on a worker of its own; nothing
    // waits for it, and the controller's destructor waits until it returns.
    // The worker first makes what earlier versions left open to others the
    // user's alone.
    platform::folders::ensurePrivateFolder(platform::folders::pictureCache());
    if (!m_cacheCleaner)
        m_cacheCleaner = std::make_unique<platform::WorkerGroup>();
    m_cacheCleaner->start([] {
        platform::folders::makeDataAndCacheFoldersPrivate();
        cleanUpImageCaches();
    });

    if (m_extraButton)
        m_extraButton->setEnabled(false);
    m_inInternetConnErr = false;

    platform::folders::ensurePrivateFolder(defaults().stringForKey(QStringLiteral("cachesPath")));

    // Source-list icons.
    for (const auto &[image, name] : sourceListImages())
        this->*image = platform::ui::namedImage(QLatin1String(name));

    m_currentPhotoSets.clear();
    m_currentGalleries.clear();
    m_startingUp = true;
    m_shouldReloadWhenReselected = true;

    // Page size.
    m_perpage = app::perpageForNumberOfItems(defaults().integerForKey(QStringLiteral("numberOfItemsInBrowser")));

    // The split view's secondary delegate.
    if (m_splitView)
        m_splitView->setDelegate(this);

    // (A frame kept from an earlier run stays where it was.)
    m_isFirstLaunch = defaults().boolForKey(QStringLiteral("isFirstLaunch"));
    if (m_isFirstLaunch && !m_window->frameWasRestored()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(available.center());
            m_window->move(frame.topLeft());
        }
    }

    if (m_tableView) {
        m_tableView->setDataSource(this);
        m_tableView->setDelegate(this);
        m_tableView->setMenuProvider([this](GRVOutlineView *, qsizetype row) { return menuForOutlineView(row); });
        connect(m_tableView, &platform::ui::OutlineView::doubleClicked, this, [this] { sourceListDoubleClicked(); });
        m_tableView->reloadData();
        expandKey(MyFlickr);
        expandKey(Searches);
    }

    // The browser the last run showed.
    switchToView(defaults().stringForKey(QStringLiteral("lastSwitchedTo")));

    m_currentGroups.clear();
    m_currentContacts.clear();
    m_currentFamily.clear();
    m_currentFriends.clear();
    restoreSavedSearches();

    reloadSourceList();
    clearItemCommands();
    if (m_authorizeMenuItem)
        m_authorizeMenuItem->setAction([this] { authorize(); });
    wireCommands();
    installTermination();
    listenForExports();
    m_startingUp = false;
}

void MainController::restoreSavedSearches()
{
    m_currentSearches.clear();
    for (const QVariant &entry : defaults().arrayForKey(QStringLiteral("searches"))) {
        const QVariantMap s = entry.toMap();
        auto search = std::make_shared<PastSearch>(
            s.value(QStringLiteral("text")).toString(), s.value(QStringLiteral("tags")).toString(),
            s.value(QStringLiteral("tagMode")).toString(), s.value(QStringLiteral("username")).toString(),
            s.value(QStringLiteral("date")).toDateTime(), s.value(QStringLiteral("safeSearch")).toLongLong(),
            s.value(QStringLiteral("contentType")).toLongLong(), s.value(QStringLiteral("license")).toString(),
            s.value(QStringLiteral("fromDate")).toDateTime(), s.value(QStringLiteral("toDate")).toDateTime(),
            s.value(QStringLiteral("kindDate")).toLongLong(), s.value(QStringLiteral("media")).toString());
        if (s.contains(QStringLiteral("userID")))
            search->setUserID(s.value(QStringLiteral("userID")).toString());
        search->setGeoSearchSortMode(s.value(QStringLiteral("geoSortMode")).toLongLong());
        const QString place = s.value(QStringLiteral("locationName")).toString();
        const QString latitude = s.value(QStringLiteral("latitude")).toString();
        const QString longitude = s.value(QStringLiteral("longitude")).toString();
        if (!place.isEmpty() && !latitude.isEmpty() && !longitude.isEmpty()) {
            // Stored coordinates win; nothing is looked up at launch.
            search->setLocationNameWithLatitude(place, latitude, longitude);
        } else {
            // A place without coordinates is looked up off the main thread.
            search->setLocationNameWithLatitude(place, latitude, longitude);
        }
        m_currentSearches.append(search);
    }
    lookUpStoredPlaces();
}

const std::vector<std::pair<QImage MainController::*, const char *>> &MainController::sourceListImages()
{
    static const std::vector<std::pair<QImage MainController::*, const char *>> images{
        {&MainController::m_uploadOVImage, "up_alt"},
        {&MainController::m_favOVImage, "star"},
        {&MainController::m_interestingOVImage, "interesting"},
        {&MainController::m_photosOVImage, "picture"},
        {&MainController::m_setsOVImage, "makeset"},
        {&MainController::m_galleryOVImage, "pictureframe_16x16"},
        {&MainController::m_groupsOVImage, "NSUserGroup"},
    };
    return images;
}

void MainController::prepareMainWindow()
{
    platform::ui::prepareNamedInterface(mainWindowInterfaceName());
    platform::localized(QString()); // reads the table
}

void MainController::readSourceListImages()
{
    for (const auto &[image, name] : sourceListImages()) {
        // A system image may come from the desktop's icon theme, which only
        // the main thread may draw.
        if (platform::ui::themeIconNameForSystemImage(QLatin1String(name)).isEmpty())
            platform::ui::namedImage(QLatin1String(name));
    }
}

bool MainController::applicationDidFinishLaunching()
{
    // A settings file that exists but could not be read, or was damaged:
    // told once.
    tellUnreadableSettings();
    offerKeptPanelEdits();
    // A save of the settings that fails is told as the lists' are, and the
    // quit asks before it is lost.
    defaults().setWriteFailedHandler([self = QPointer<MainController>(this)](const QString &why) {
        if (self)
            self->tellUnsavedStateFiles(why);
    });
    // Pictures download again after an earlier run of this process ended.
    GRVflickrPhoto::allowPictureDownloads();
    // The splash screen.
    if (m_serviceWindows && m_serviceWindows->showSplashScreenAtLaunch())
        m_didAlreadyShowSplashScreen = true;
    // Installed plug-ins brought up to date (before the client, which
    // returns early when it cannot be made).
    ServiceWindows::updateInstalledPlugins();
    // The service client.
    if (!m_isAuthorized) {
        const ServiceKey &override = serviceKeyOverride();
        const std::optional<app::ServiceKey> ofRun = override.set ? std::nullopt : app::serviceKeyOfRun();
        const QString key = override.set ? override.key : ofRun ? ofRun->key : QString();
        const QString secret = override.set ? override.secret : ofRun ? ofRun->secret : QString();
        m_flickr = GRVflickr::initWithAPIKey(key, secret, this, m_loadCachesOnLaunch);
        if (!m_flickr) {
            Q_EMIT missingServiceKey();
            return false;
        }
        m_isAuthorized = true;
        showProgInd();
        m_flickr->authorizeWithRights(QStringLiteral("delete"));
    }
    // Downloads an earlier run did not finish (a kill cut them off) are
    // listed, to be started again.
    if (m_downloadHandOff)
        m_downloadHandOff->listDownloadsCutOff();
    return true;
}

// Asking for a set's picture starts its fetch (the icon queue's workers read
// it from the disk or the service); thousands of sets are asked for a slice
// at a time, so that the list's arrival does not hold the main thread.
void MainController::requestSetPictures(QList<std::shared_ptr<GRVflickrPhotoSet>> sets)
{
    constexpr qsizetype kSetsPerTurn = 500;
    const qsizetype now = std::min(kSetsPerTurn, sets.size());
    for (qsizetype i = 0; i < now; ++i)
        sets.at(i)->squareImage();
    if (now == sets.size())
        return;
    platform::runOnMain(liveness(), [this, rest = sets.sliced(now)] {
        if (!m_ending)
            requestSetPictures(rest);
    });
}

bool MainController::applicationShouldHandleReopen()
{
    if (m_window) {
        // A window the user minimized comes back too.
        if (m_window->isMinimized())
            m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    return false;
}

// ---- busy indicator ------------------------------------------------------------------

void MainController::showProgInd()
{
    doShowProgInd();
    if (m_progressController)
        m_progressController->showIndicator();
}

QRectF MainController::progressIndicatorFrame() const
{
    if (!m_window || !m_progressController || !m_progressController->window())
        return QRectF();
    // L: the source-list pane; C: the browser area (the right pane until the
    // browser fills it); S: the pane's superview. Window coordinates.
    const QWidget *sourcePane = m_splitView ? m_splitView->subviews().value(0) : nullptr;
    const QRectF L = sourcePane ? QRectF(QPointF(), sourcePane->size()) : QRectF();
    const QRectF C = m_secondSplitView ? platform::ui::convertRect(QRectF(QPointF(), m_secondSplitView->size()),
                                                                   m_secondSplitView, nullptr)
                                       : QRectF();
    const QWidget *paneSuper = m_secondSplitView ? m_secondSplitView->parentWidget() : nullptr;
    const QRectF S = paneSuper ? platform::ui::convertRect(QRectF(QPointF(), paneSuper->size()), paneSuper, nullptr)
                               : QRectF();
    const QSizeF P = m_progressController->window()->size();
    // The browser area's bottom in window coordinates stands in for the
    // window's origin plus the split view's, so the panel sits at the area's centre.
    const double x = L.width() + C.width() / 2 - P.width() / 2;
    const double y = C.y() + C.height() / 2 - P.height() / 2;
    (void)S;
    return QRectF(x, y, P.width(), P.height());
}

void MainController::doShowProgInd()
{
    if (!m_window || !m_progressController || !m_progressController->window())
        return;
    const QRectF frame = progressIndicatorFrame();
    // Window coordinates have their origin at the bottom-left.
    m_progressController->window()->move(int(frame.x()), int(m_window->height() - frame.y() - frame.height()));
}

void MainController::hideProgInd()
{
    if (m_progressController)
        m_progressController->hideIndicator();
}

// ---- sign-in ------------------------------------------------------------------------

void MainController::handleURL(const QString &url)
{
    // A file handed over by a later instance.
    if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        openFilePaths({QUrl(url).toLocalFile()});
        return;
    }
    if (!url.startsWith(QLatin1String("grvflickrauth:"), Qt::CaseInsensitive) || !m_flickr)
        return;
    // Any local program may hand over a callback: one that answers no sign-in
    // under way (the user is signed in, or it names another request) changes
    // nothing and tells the user nothing.
    if (!m_flickr->isCallbackOfPendingSignIn(url)) {
        platform::log(QStringLiteral("sign-in callback ignored: it answers no sign-in under way"));
        return;
    }
    m_flickr->handleGetFlickrOAuthURL(url);
}

void MainController::handleURLOfStart(const QString &url)
{
    // The sign-in's request token lives only in the run that asked for it:
    // the link the browser handed to the desktop after that run had ended
    // cannot finish it.
    if (url.startsWith(QLatin1String("grvflickrauth:"), Qt::CaseInsensitive) && m_flickr
        && !m_flickr->isCallbackOfPendingSignIn(url)) {
        platform::log(QStringLiteral("sign-in link from a run that has ended: the user is asked to sign in again"));
        // Told once the start knows whether the user is signed in, so that
        // the sign-in sheet, when it comes, does not cover it.
        if (m_startSignInChecked)
            tellSignInLinkTooLate();
        else
            m_signInLinkTooLate = true;
        return;
    }
    handleURL(url);
}

void MainController::tellSignInLinkTooLate()
{
    const AuthorizationPanelController *panel = AuthorizationPanelController::existing();
    QWidget *over = panel && panel->window() && panel->window()->isVisible() ? panel->window() : m_window.data();
    if (!over)
        return;
    QMessageBox *box = platform::ui::beginAlertSheet(
        {platform::localized("SignInLinkTooLate"), platform::localized("SignInLinkTooLateMsg"), platform::localized("OK"), {}, {}},
        over, nullptr);
    if (box)
        box->setObjectName(QStringLiteral("signInLinkTooLateAlert"));
}

void MainController::showAuthorizationSheet()
{
    AuthorizationPanelController *panel = AuthorizationPanelController::sharedControllerWithDelegate(this);
    panel->beginSheetOn(m_window);
    if (SplashScreenController *splash = m_serviceWindows ? m_serviceWindows->splashScreen() : nullptr)
        splash->keepClearOf(panel->window());
}

void MainController::flickrDidAuthorize(bool authorized, const QVariant &, const QVariant &reason)
{
    if (m_ending)
        return;
    hideProgInd();
    if (authorized) {
        m_hasAuthenticationFromFlickr = true;
        if (AuthorizationPanelController::needsUpdating())
            AuthorizationPanelController::existing()->authorizationDidSucceed();
        else if (m_serviceWindows)
            m_serviceWindows->checkForCrashLogs();
        if (m_authorizeMenuItem) {
            m_authorizeMenuItem->setAction([this] { deAuthorizeGlimmora(); });
            m_authorizeMenuItem->setEnabled(true);
            m_authorizeMenuItem->setTitle(platform::localized("DeAuthorizeGlimmora"));
        }
        // Signed in after the start had ended signed out: the account's rows
        // come in stages as at a start, and the restore then selects the row
        // a start selects (from nothing selected, so that its list is asked
        // for whichever row it is).
        if (m_setOldSelection >= 5 && m_tableView) {
            m_setOldSelection = 0;
            m_launchListsAnswered.clear();
            m_sourceListRevived = false;
            m_tableView->setAllowsEmptySelection(true);
            m_shouldReloadWhenReselected = false;
            m_tableView->selectRowIndexes({}, false);
            m_shouldReloadWhenReselected = true;
        }
        if (m_flickr)
            takeSavedSearchesOfAccount(m_flickr->userID());
        reloadSourceList();
        requestLaunchLists();
    } else {
        const QString why = reason.toString();
        if (why == QLatin1String("checkAuthorization")) {
            m_hasAuthenticationFromFlickr = false;
            showAuthorizationSheet();
        } else if (why == QLatin1String("clickedcancel")) {
            m_hasAuthenticationFromFlickr = false;
            reloadSourceList();
            goOnWithoutAccount();
        } else {
            flickrAuthorizationFailedWithNoApparentReason();
        }
    }
    applyBrowserCellSize();
    m_startSignInChecked = true;
    if (std::exchange(m_signInLinkTooLate, false))
        tellSignInLinkTooLate();
}

void MainController::requestLaunchLists()
{
    if (!m_flickr)
        return;
    // Kept edits the user chose to save before the sign-in go now.
    if (std::exchange(m_keptEditsSendWhenSignedIn, false))
        sendKeptPanelEdits();
    // The account's lists, in this order: the safety preference (first launch
    // only), the tags, the contacts, the groups, the sets and the galleries.
    // Each request is preceded by one busy-indicator show.
    // (A frame kept from an earlier run stays where it was.)
    if (m_isFirstLaunch && !m_window->frameWasRestored()) {
        showProgInd();
        m_flickr->flickrRetrieveSafetyPreference();
    }
    showProgInd();
    m_flickr->flickrRetrieveAllOurTags();
    showProgInd();
    m_flickr->flickrRetrieveContacts();
    showProgInd();
    m_flickr->flickrRetrieveOurGroups();
    showProgInd();
    m_flickr->flickrRetrievePhotoSetsForUserWithUserID(m_flickr->userID(), nullptr);
    showProgInd();
    m_flickr->flickrRetrieveGalleriesForUserID(m_flickr->userID(), this);
}

void MainController::countLaunchList(const QString &method)
{
    const QString list = method == QLatin1String("flickrEditMetaForGallery") ? kGalleriesList : method;
    if (list != kContactsList && list != kSetsList && list != kGroupsList && list != kGalleriesList)
        return;
    // Only the first final answer (a result or an error) of each list counts.
    if (m_launchListsAnswered.contains(list))
        return;
    m_launchListsAnswered.insert(list);
    ++m_setOldSelection;
}

void MainController::flickrAuthorizationFailedWithNoApparentReason()
{
    m_hasAuthenticationFromFlickr = false;
    reloadSourceList();
    if (AuthorizationPanelController::needsUpdating())
        AuthorizationPanelController::existing()->authorizationFailed();
}

void MainController::flickrNeedsReauthorization()
{
    m_hasAuthenticationFromFlickr = false;
    reloadSourceList();
    showAuthorizationSheet();
}

void MainController::flickrNeedsToWaitForAuthorizationForFrob(const QString &frob)
{
    AuthorizationPanelController::sharedControllerWithDelegate(this)->setFrob(frob);
}

void MainController::authorizationPanelControllerWantsAuthorization(AuthorizationPanelController *)
{
    // The client's sign-in starts its own worker and returns at once.
    if (m_flickr)
        m_flickr->reauthorizeWithRights(QStringLiteral("delete"));
}

void MainController::authorizationPanelControllerDidAcceptAuthorization(AuthorizationPanelController *panel)
{
    // Pasted by the user while the panel waits: one that is not the answer to
    // the sign-in under way fails the attempt, as the panel then says.
    if (panel && !panel->pastedCallback().isEmpty() && m_flickr)
        m_flickr->handleGetFlickrOAuthURL(panel->pastedCallback());
}

void MainController::authorizationPanelControllerDidCancelAuthorization(AuthorizationPanelController *)
{
    m_hasAuthenticationFromFlickr = false;
    if (m_serviceWindows)
        m_serviceWindows->checkForCrashLogs();
    reloadSourceList();
    goOnWithoutAccount();
}

void MainController::goOnWithoutAccount()
{
    if (m_tableView)
        m_tableView->setEnabled(true);
    m_setOldSelection = 4;
    expandKey(Searches);
    selectRowOfKey(MostRecent);
    // The service's most recent public photos are shown (their reply ends
    // the start), not an empty grid under the selected row.
    reloadSelectedRow();
}

void MainController::reloadSelectedRow()
{
    if (m_tableView && m_tableView->selectedRow() >= 0)
        executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
}

void MainController::authorizationPanelControllerDidCancelWhileWaitingForAuthorization(AuthorizationPanelController *)
{
    m_hasAuthenticationFromFlickr = false;
    reloadSourceList();
    if (m_flickr)
        m_flickr->cancelAuthorization();
}

void MainController::authorize()
{
    m_hasAuthenticationFromFlickr = false;
    reloadSourceList();
    showAuthorizationSheet();
}

void MainController::deAuthorizeGlimmora()
{
    if (m_deAuthorizeAlert)
        return;
    auto *box = new QMessageBox(QMessageBox::Information, platform::localized("unAuthorizationNeedsRestart"),
                                platform::localized("unAuthorizationNeedsRestartMsg"), QMessageBox::NoButton,
                                m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QPushButton *ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->addButton(platform::localized("cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    m_deAuthorizeAlert = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, ok](QAbstractButton *button) {
        if (button != ok)
            return;
        forgetAccount();
        if (m_authorizeMenuItem) {
            m_authorizeMenuItem->setAction([this] { authorize(); });
            m_authorizeMenuItem->setTitle(platform::localized("authorizeGlimmora"));
        }
        QUrl page(service::webURL(QStringLiteral("/services/auth/list.gne")));
        page.setQuery(QStringLiteral("from=extend"));
        platform::workspace::openURL(page);
        // Written through before the sheet closes: a program killed after
        // this must not sign the account back in at its next start.
        if (m_flickr && !m_flickr->signOut())
            showCriticalAlert(platform::localized("SignOutNotSaved"),
                              platform::localized("SignOutNotSavedMsg", {defaults().path()}));
        countLaunchListsOfForgottenAccount();
    });
    box->open();
}

void MainController::countLaunchListsOfForgottenAccount()
{
    // The launch lists still out were asked for by the account just forgotten,
    // and the client drops their answers: they count as answered, so the
    // launch's restore is not held back for ever.
    for (const QString &list : {kContactsList, kSetsList, kGroupsList, kGalleriesList})
        countLaunchList(list);
    reviveOldSelection();
}

void MainController::forgetAccount()
{
    m_hasAuthenticationFromFlickr = false;
    // The next sign-in, now or at a later start, shows the rows as a first
    // start does.
    defaults().removeObjectForKey(QStringLiteral("tableStatus"));
    // The open add-to dialogs: the gallery sheet is cancelled; the set and
    // group sheets go with the browser that opened them.
    if (m_browserHandOver) {
        if (organise::AddToGalleryWindowController *dialog = m_browserHandOver->galleryDialog())
            m_browserHandOver->addToGalleryWindowControllerDidCancel(dialog);
    }
    // The entry shown keeps its state file, as when it is left; so does the
    // upload list kept unshown (its records keep their account).
    if (!m_toBeCached.isNull())
        saveStateOfEntry(m_toBeCachedItem, m_toBeCached);
    letGoOfUnshownUploadPage();
    m_toBeCached = QString();
    m_toBeCachedItem = QVariant();
    m_fsWinCtr.reset();
    m_largeImageViewController.reset();
    m_largeViewClosing = false;
    // The finished rows of the downloads name the account's photos: they go
    // with it. A transfer under way ends into the user's folder, then can
    // be cleared.
    if (share::DownloadsWindowController *downloads = share::DownloadsWindowController::existingController())
        downloads->clearFinishedDownloads();
    closeBrowser();
    // The account's rows.
    m_currentPhotoSets.clear();
    m_currentGalleries.clear();
    m_currentGroups.clear();
    m_currentFamily.clear();
    m_currentFriends.clear();
    m_currentContacts.clear();
    reloadSourceList();
    selectRowOfKey(MostRecent);
    // An empty browser for that row, and the commands off until a row is
    // asked for again.
    switchToView(QStringLiteral("recentImages"));
    m_currentPage = 1;
    m_numberOfPages = m_numberOfItemsShown = m_numberOfImages = m_numberOfImagesOnCurrentPage = 0;
    setItemsText(QString());
    setPagingActions(false);
    clearItemCommands();
}

void MainController::clearItemCommands()
{
    turnOffPhotoCommands();
    for (platform::ui::MenuItem *item : {m_visitFlickrMenuItem.data(), m_addToFavMen.data(), m_deleteMenuItem.data(),
                                         m_reloadMenuItem.data()})
        if (item)
            item->turnOff();
    for (platform::ui::ToolbarItem *item : {m_visitFlickrToolbarItem.data(), m_reloadToolbarItem.data()})
        if (item)
            item->turnOff();
    if (m_setAsDesktopPictureItem)
        m_setAsDesktopPictureItem->clearAction();
}

void MainController::flickrDidRetrieveUserIDForUsername(const QString &userID, const QString &username)
{
    if (m_ending)
        return;
    hideProgInd();
    for (const auto &search : m_currentSearches) {
        if (search->username() == username)
            search->setUserID(userID);
    }
}

// ---- results --------------------------------------------------------------------------

void MainController::flickrMethodReturnedResults(const QString &method, const QVariant &results)
{
    if (m_ending)
        return;
    // The stored sign-in holds: a note that it could not be checked goes.
    // (The client starts that check itself: no busy indicator was shown.)
    if (method == QLatin1String("flickrCheckSignIn")) {
        setServiceNote(QString());
        return;
    }
    hideProgInd();
    // The photo lists, their pre-loads and the removals.
    if (handlePhotoListResult(method, results))
        return;
    // The information panels' replies, and picture sizes for a viewer.
    if (routeViewerResult(method, results)) {
        reviveOldSelection();
        return;
    }
    if (method == kContactsList) {
        countLaunchList(method);
        m_currentFamily.clear();
        m_currentFriends.clear();
        m_currentContacts.clear();
        for (const auto &contact : recordsIn<GRVflickrUser>(results)) {
            contact->setDelegate(this);
            if (contact->isFamily())
                m_currentFamily.append(contact);
            else if (contact->isFriend())
                m_currentFriends.append(contact);
            else
                m_currentContacts.append(contact);
        }
        reloadSourceList();
    } else if (method == kSetsList) {
        countLaunchList(method);
        m_currentPhotoSets = recordsIn<GRVflickrPhotoSet>(results);
        for (const auto &set : m_currentPhotoSets)
            set->setDelegate(this);
        requestSetPictures(m_currentPhotoSets);
        reloadSourceList();
        setExtraMenu();
    } else if (method == QLatin1String("flickrRetrieveSafetyPreference")) {
        const QVariant level = results.toList().value(0);
        if (level.isValid()) {
            defaults().setObject(level, QStringLiteral("generalSafetyLevel"));
            // Written by the defaults' own thread: the file holds the reply
            // caches, megabytes for a large account.
            defaults().saveInBackground();
        }
    } else if (method == QLatin1String("flickrCreatePhotoSetWithTitle")) {
        const auto set = recordOf<GRVflickrPhotoSet>(results.toList().value(0));
        if (set) {
            m_currentPhotoSets.append(set);
            reloadSourceList();
        } else if (m_flickr) {
            // No set came back: ask for the whole list again.
            m_flickr->flickrRetrievePhotoSetsForUserWithUserID(m_flickr->userID(), nullptr);
        }
    } else if (method == QLatin1String("flickrDeleteSet")) {
        const auto set = recordOf<GRVflickrPhotoSet>(results.toList().value(0));
        m_currentPhotoSets.removeAll(set);
        reloadSourceList();
    } else if (method == kGroupsList) {
        countLaunchList(method);
        m_currentGroups = recordsIn<GRVflickrGroup>(results);
        reloadSourceList();
    } else if (method == QLatin1String("flickrRetrieveAllOurTags")) {
        QVariantList tags = defaults().arrayForKey(QStringLiteral("allTagsEver"));
        for (const QVariant &tag : results.toList()) {
            if (!tags.contains(tag))
                tags.append(tag);
        }
        defaults().setObject(tags, QStringLiteral("allTagsEver"));
        defaults().saveInBackground();
    } else if (method == kGalleriesList || method == QLatin1String("flickrEditMetaForGallery")) {
        countLaunchList(method);
        m_currentGalleries = recordsIn<GRVflickrGallery>(results);
        for (const auto &gallery : m_currentGalleries) {
            gallery->setDelegate(this);
            gallery->squareImage();
        }
        reloadSourceList();
    } else if (method == QLatin1String("flickrSetPhotoOrderForGallery")
               || method == QLatin1String("flickrSetPhotoOrderForPhotoset")) {
        m_ordersInFlight = std::max(0, m_ordersInFlight - 1);
        replyToApplicationShouldTerminate(true);
    }
    reviveOldSelection();
    // The shown map follows the new list.
    refreshShownMap(method);
}

// ---- errors ---------------------------------------------------------------------------

void MainController::flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method)
{
    if (m_ending)
        return;
    // The client's own account check had no busy indicator shown.
    if (method != QLatin1String("flickrCheckSignIn"))
        hideProgInd();
    // A list shown as it was kept says so, unless another list is shown by now.
    if (method.endsWith(QLatin1String("ShownAsKept"))) {
        if (!photoListIsStale(method.chopped(int(qstrlen("ShownAsKept")))))
            tellListShownAsKept(gtm_stringByUnescapingFromHTML(error.toString()));
        return;
    }
    // A failed launch list still counts as that list's answer, so the restore
    // happens (each list counts once, whichever way it ends).
    if (method == kGroupsList || method == kSetsList || method == kContactsList || method == kGalleriesList) {
        countLaunchList(method);
        reviveOldSelection();
    }
    // A quit waiting for a photo order goes on whatever that call's failure,
    // a silent one included; no other call's failure lets it go on.
    if (method == QLatin1String("flickrSetPhotoOrderForGallery")
        || method == QLatin1String("flickrSetPhotoOrderForPhotoset")) {
        m_ordersInFlight = std::max(0, m_ordersInFlight - 1);
        replyToApplicationShouldTerminate(true);
    }
    // A panel saving its photos' details stops waiting for them, its values
    // kept in the fields to be saved again; the photos it saved are named.
    QStringList unsaved;
    QString keptUnsaved;
    if (method == QLatin1String("flickrEditPhoto")) {
        for (viewer::InfoPanel *panel : {browserInfoPanel(), m_fsWinCtr ? m_fsWinCtr->infoViewController() : nullptr}) {
            if (!panel)
                continue;
            const auto *info = dynamic_cast<const viewer::InfoViewController *>(panel);
            if (info && info->isSaving())
                for (const auto &photo : panel->representedPhotos())
                    unsaved.append(QStringLiteral("\u201C%1\u201D").arg(photo->title().isEmpty() ? photo->photoID()
                                                                                             : photo->title()));
            panel->editFailed();
        }
        // A kept edit sent at the start: it stays kept, its photo named
        // (one the service no longer has too), and the next one goes.
        if (unsaved.isEmpty() && m_keptEditsSender)
            if (const app::KeptDetailsEdit *kept = m_keptEditsSender->sending()) {
                keptUnsaved = kept->name();
                m_keptEditsSender->failed();
            }
    }
    const bool shownListFailed = notePhotoListFailure(method);
    noteRemovalFailure(method);
    // A set the service did not delete (or did not answer for) comes back.
    if (method == QLatin1String("flickrDeleteSet") && m_flickr)
        m_flickr->flickrRetrievePhotoSetsForUserWithUserID(m_flickr->userID(), nullptr);
    // A batch's failure is its summary, told with whether the service
    // answered for any photo of it.
    std::optional<bool> batchRefused;
    if (error.metaType() == QMetaType::fromType<GRVBatchFailure>())
        batchRefused = error.value<GRVBatchFailure>().refused;
    const bool isText = batchRefused || error.metaType().id() == QMetaType::QString;
    // The service's message comes as it stood in the reply's attribute, its
    // quotes and ampersands written as entities.
    QString text = isText ? gtm_stringByUnescapingFromHTML(error.toString()) : error.toString();
    if (tellOrganisingFailure(method, text, batchRefused))
        return;
    // An edit the service did not take, or that it did not answer: said, with
    // the photos named (a refused token goes on below: the sign-in sheet).
    if ((!unsaved.isEmpty() || !keptUnsaved.isEmpty()) && !text.contains(QLatin1String("Invalid auth token"))) {
        if (isText)
            platform::log(QStringLiteral("service error (%1): %2").arg(method, text));
        const QString reason = text == QLatin1String("noresponse")
                                   ? platform::localized("ServiceDidNotAnswer")
                                   : platform::shortenedForDisplay(text, platform::kMaxShownOutsideMessage);
        const QString names = keptUnsaved.isEmpty() ? unsaved.join(QStringLiteral(", ")) : keptUnsaved;
        showCriticalAlert(platform::localized("EditNotSaved"),
                          platform::localized(keptUnsaved.isEmpty() ? "EditNotSavedMsg" : "KeptEditNotSavedMsg",
                                              {platform::shortenedForDisplay(names, platform::kMaxShownOutsideMessage),
                                               reason}));
        return;
    }
    // The account check at the start could not be made: the window says so
    // (a refused token goes on below: the sign-in sheet).
    if (method == QLatin1String("flickrCheckSignIn") && !text.contains(QLatin1String("Invalid auth token"))) {
        platform::log(QStringLiteral("the sign-in could not be checked: %1").arg(text));
        setServiceNote(platform::localized("AccountNotChecked"));
        return;
    }
    if (isText) {
        if (text == QLatin1String("noresponse"))
            return;
        if (text.contains(QLatin1String("Invalid auth token"))) {
            if (!m_hasAuthenticationFromFlickr)
                return;
            forgetAccount();
            if (m_authorizeMenuItem) {
                m_authorizeMenuItem->setAction([this] { authorize(); });
                m_authorizeMenuItem->setTitle(platform::localized("authorizeGlimmora"));
            }
            // The refused token is of no use to a later start either.
            if (m_flickr)
                m_flickr->signOut();
            countLaunchListsOfForgottenAccount();
            showAuthorizationSheet();
            return;
        }
        text = withKnownMessageLocalized(text);
    }
    QString title = platform::localized("ErrEnc");
    QString message;
    // The service's text goes whole into the log, and shortened into the
    // alert: a message of a megabyte would hold the window for a minute.
    if (isText)
        platform::log(QStringLiteral("service error (%1): %2").arg(method, text));
    const QString shown = platform::shortenedForDisplay(text, platform::kMaxShownOutsideMessage);
    if (!shownListFailed)
        setItemsText(QString());
    // What the service answered (a batch's summary, which says itself what
    // went and why, is told above). Filled by hand: the error's text is never
    // read as a format.
    message = platform::localized("ErrEncMsg");
    const qsizetype at = message.indexOf(QLatin1String("%1"));
    message = at < 0 ? message + shown : message.left(at) + shown + message.mid(at + 2);
    showCriticalAlert(title, message);
}

void MainController::tellListShownAsKept(const QString &text)
{
    platform::log(QStringLiteral("a list shown as it was kept: %1").arg(text));
    const QString kept = platform::localized("ListShownAsKept", {failureReason(text)});
    // Beside what the line says of the list.
    const QString line = itemsTextWithoutNote();
    setItemsText(line.isEmpty() ? kept : line + QStringLiteral(" \u2014 ") + kept);
}

bool MainController::tellOrganisingFailure(const QString &method, const QString &text,
                                           std::optional<bool> batchRefused)
{
    // Commands of one call: what was not done, and why.
    static const QMap<QString, const char *> kNotDone{
        {QStringLiteral("flickrSetPhotoOrderForPhotoset"), "OrderNotSaved"},
        {QStringLiteral("flickrSetPhotoOrderForGallery"), "OrderNotSaved"},
        {QStringLiteral("flickrSetPrimaryPhoto"), "CoverNotChanged"},
        {QStringLiteral("flickrSetPrimaryPhotoForGallery"), "CoverNotChanged"},
        {QStringLiteral("flickrDeleteSet"), "SetNotDeleted"},
        {QStringLiteral("flickrCreatePhotoSetWithTitle"), "SetNotCreated"},
        {QStringLiteral("flickrCreateGallery"), "GalleryNotCreated"},
        {QStringLiteral("flickrEditMetaForPhotoSet"), "SetNotEdited"},
        {QStringLiteral("flickrEditMetaForGallery"), "GalleryNotEdited"},
        {QStringLiteral("flickrAddPhotosToGallery"), "GalleryPhotosNotAdded"},
        {QStringLiteral("flickrRemovePhotosFromGallery"), "GalleryPhotosNotRemoved"},
    };
    const char *notDone = kNotDone.value(method);
    // A refused token goes on to the sign-in sheet.
    if ((!notDone && !batchRefused) || text.contains(QLatin1String("Invalid auth token")))
        return false;
    // The service's known messages in the user's words.
    const QString shown = platform::shortenedForDisplay(withKnownMessageLocalized(text), platform::kMaxShownOutsideMessage);
    // A photo that already was where it was to go is no failure.
    if (batchRefused
        && (shown.contains(platform::localized("Photo is already in favorites"))
            || shown.contains(platform::localized("Photo already in set"))))
        return true;
    // A quit that waited for a set's order ends without a word.
    if (platform::ui::Termination::shared().hasTerminated())
        return true;
    platform::log(QStringLiteral("service error (%1): %2").arg(method, text));
    // The heading says whether the service answered at all; a batch's
    // summary names each photo and why it failed.
    const bool answered = batchRefused ? *batchRefused : text != QLatin1String("noresponse");
    const QString heading = platform::localized(answered ? "OrganiseRefused" : "OrganiseNoAnswer");
    if (batchRefused) {
        if (method != QLatin1String("flickrAddPhotosToFavorites"))
            setItemsText(QString());
        showCriticalAlert(heading, shown);
        return true;
    }
    const QString reason = failureReason(text);
    showCriticalAlert(heading, platform::localized(notDone, {reason}));
    // A set or gallery shown in an order the service did not take shows its
    // own again.
    if ((method == QLatin1String("flickrSetPhotoOrderForPhotoset") && currentlySelectedPhotoset())
        || (method == QLatin1String("flickrSetPhotoOrderForGallery") && currentlySelectedGallery()))
        executeActionForSelectedRowInOutlineViewWithPage(QString::number(m_currentPage));
    return true;
}

void MainController::tellUnreadableSettings()
{
    if (!m_window)
        return;
    if (const auto damage = defaults().takeDamage()) {
        const QString aside = damage->setAsideAs.isEmpty() ? defaults().path() : damage->setAsideAs;
        const char *message = damage->missing ? (damage->fellBack ? "SettingsMissingFellBackMsg" : "SettingsMissingLostMsg")
                                              : (damage->fellBack ? "SettingsDamagedFellBackMsg" : "SettingsDamagedLostMsg");
        showWarningSheet(QStringLiteral("damagedSettingsAlert"), platform::localized("SettingsDamaged"),
                         platform::localized(message, {defaults().path(), aside, damage->reason}));
        return;
    }
    bool fellBack = false;
    const QString why = defaults().takeReadFailure(&fellBack);
    if (why.isEmpty())
        return;
    showWarningSheet(QStringLiteral("unreadableSettingsAlert"), platform::localized("SettingsUnreadable"),
                     platform::localized(fellBack ? "SettingsUnreadableFellBackMsg" : "SettingsUnreadableMsg",
                                         {defaults().path(), why}));
}

QString MainController::keptPanelEditsPath()
{
    return platform::folders::applicationSupport() + QStringLiteral("/unsavedDetails.plist");
}

void MainController::offerKeptPanelEdits()
{
    if (!m_window)
        return;
    const QString path = keptPanelEditsPath();
    QString error;
    platform::files::Refusal refusal = platform::files::Refusal::None;
    const auto kept = platform::plist::readFile(path, &error, 1024 * 1024, &refusal);
    if (!kept) {
        if (refusal != platform::files::Refusal::Missing)
            platform::log(QStringLiteral("kept details edits: %1 does not read (%2); left as it is").arg(path, error));
        return;
    }
    const QList<app::KeptDetailsEdit> edits = app::keptDetailsEditsOf(*kept);
    if (edits.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QStringList lines;
    for (const app::KeptDetailsEdit &edit : edits)
        lines << edit.line();
    platform::ui::AlertTexts texts;
    texts.title = platform::localized("KeptDetailsEdits");
    texts.message = platform::localized("KeptDetailsEditsMsg", {platform::shortenedForDisplay(
                                                                    lines.join(u'\n'), platform::kMaxShownOutsideMessage)});
    texts.defaultButton = platform::localized("SaveDetailsEditsSave");
    texts.alternateButton = platform::localized("SaveDetailsEditsDontSave");
    QPointer<MainController> self(this);
    // Escape answers nothing: the edits stay kept until one of the two.
    QMessageBox *box = platform::ui::beginAlertSheet(texts, m_window, [self, edits](int code) {
        if (!self)
            return;
        if (code != 1) {
            self->writeKeptPanelEdits({});
            return;
        }
        self->m_keptEditsSender = std::make_unique<app::KeptDetailsEditsSender>(
            edits, [self](const QList<app::KeptDetailsEdit> &stillKept, bool done) {
                if (!self)
                    return;
                self->writeKeptPanelEdits(stillKept);
                if (done) // let go of the sender once out of its call
                    QMetaObject::invokeMethod(self, [self] { if (self) self->m_keptEditsSender.reset(); },
                                              Qt::QueuedConnection);
            });
        self->sendKeptPanelEdits();
    });
    if (!box)
        return;
    box->setObjectName(QStringLiteral("keptDetailsEditsAlert"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
}

void MainController::sendKeptPanelEdits()
{
    if (!m_keptEditsSender || m_keptEditsSender->sending())
        return;
    // Sent once signed in; until then they wait.
    m_keptEditsSendWhenSignedIn = !(m_flickr && m_hasAuthenticationFromFlickr);
    if (!m_keptEditsSendWhenSignedIn)
        m_keptEditsSender->start(m_flickr.get());
}

void MainController::writeKeptPanelEdits(const QList<app::KeptDetailsEdit> &edits)
{
    const QString path = keptPanelEditsPath();
    if (edits.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QString why;
    if (!platform::plist::writeFile(path, app::keptDetailsEditsFile(edits), platform::files::kPrivateFileMode, &why))
        platform::log(QStringLiteral("kept details edits: %1 could not be written: %2").arg(path, why));
}

void MainController::showWarningSheet(const QString &name, const QString &title, const QString &message)
{
    if (!m_window)
        return;
    QMessageBox *box =
        platform::ui::beginAlertSheet({title, message, platform::localized("OK"), {}, {}}, m_window, nullptr);
    if (!box)
        return;
    box->setObjectName(name);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
}

void MainController::showCriticalAlert(const QString &title, const QString &message)
{
    if (!m_window)
        return;
    QMessageBox *box = platform::ui::beginAlertSheet({title, message, QStringLiteral("OK"), {}, {}}, m_window, nullptr);
    if (!box)
        return;
    box->setObjectName(QStringLiteral("criticalAlert"));
    box->setIcon(QMessageBox::Critical);
}

void MainController::replyToApplicationShouldTerminate(bool yes)
{
    platform::ui::Termination::shared().replyToApplicationShouldTerminate(yes);
}

// ---- restore ----------------------------------------------------------------------------

QString MainController::cacheFolderNameForRow(qsizetype L) const
{
    const auto R = [this](const QString &key) { return rowOfKey(key); };
    const auto firstShown = [&](std::initializer_list<QString> keys) {
        for (const QString &key : keys) {
            if (R(key) != -1)
                return R(key);
        }
        return qsizetype(-1);
    };
    if (R(Sets) != -1 && L > R(Sets)) {
        const qsizetype end = firstShown({Galleries, Groups, Searches});
        if (end == -1 || L < end)
            return Sets;
    }
    if (R(Galleries) != -1 && L > R(Galleries)) {
        const qsizetype end = R(Groups) != -1 ? R(Groups) : R(Searches);
        if (end == -1 || L < end)
            return Galleries;
    }
    if (R(Contacts) != -1 && L > R(Contacts))
        return Contacts;
    if (R(Groups) != -1 && L > R(Groups) && L < R(Searches))
        return Groups;
    return QStringLiteral("Standard");
}

// The sections the restore expands or collapses, in this order, by the flag
// each has in "tableStatus".
namespace {
const std::pair<QString, const char *> &revivedSection(qsizetype i)
{
    static const std::pair<QString, const char *> sections[] = {
        {MainController::MyFlickr, "isMyFlickrExpanded"}, {MainController::Searches, "isSearchesExpanded"},
        {MainController::Groups, "isGroupsExpanded"},     {MainController::Contacts, "isContactsExpanded"},
        {MainController::Sets, "isSetsExpanded"},         {MainController::Family, "isFamilyExpanded"},
        {MainController::Friends, "isFriendsExpanded"},   {MainController::Galleries, "isGalleriesExpanded"},
        {MainController::Other, "isOtherExpanded"},
    };
    return sections[i];
}
constexpr qsizetype kRevivedSections = 9;
// Rows the restore's expansions may add in one turn of the event loop: a large
// account's sections (thousands of sets, groups and contacts) are expanded over
// several turns, so that none holds the main thread long.
constexpr qsizetype kRevivedRowsPerTurn = 1500;
} // namespace

void MainController::writeTableStatus()
{
    // The rows without an account are not the account's: what is kept is
    // what the account's rows looked like, for its next sign-in or start.
    if (!m_tableView || !m_hasAuthenticationFromFlickr)
        return;
    QVariantMap status;
    status.insert(QStringLiteral("lastSelectionIndex"), qint64(m_tableView->selectedRow()));
    for (qsizetype i = 0; i < kRevivedSections; ++i) {
        const auto &[key, flag] = revivedSection(i);
        status.insert(QString::fromLatin1(flag), m_tableView->rowForItem(key) != -1 && m_tableView->isItemExpanded(key));
    }
    defaults().setObject(status, QStringLiteral("tableStatus"));
}

void MainController::noteSourceListChanged()
{
    // Until the start has restored them, the saved row and sections are
    // still to be read; from then on they follow each change, so that the
    // page a start brings back (written at each switch) comes with its row
    // even after a crash.
    if (!m_sourceListRevived)
        return;
    platform::runOnMain(liveness(), [this] { writeTableStatus(); });
}

void MainController::reviveOldSelection()
{
    if (m_setOldSelection != 4 || !m_tableView)
        return;
    m_tableView->reloadData();
    m_setOldSelection = 5;
    m_tableView->setEnabled(true);
    reviveExpansionsFrom(0);
}

void MainController::reviveExpansionsFrom(qsizetype next)
{
    if (m_ending || !m_tableView)
        return;
    const QVariantMap status = defaults().dictionaryForKey(QStringLiteral("tableStatus"));
    const qsizetype rowsBefore = m_tableView->numberOfRows();
    for (; next < kRevivedSections; ++next) {
        if (m_tableView->numberOfRows() - rowsBefore >= kRevivedRowsPerTurn) {
            // The rest in a later turn; the selection follows the last section.
            platform::runOnMain(liveness(), [this, next] { reviveExpansionsFrom(next); });
            return;
        }
        const auto &[key, flag] = revivedSection(next);
        if (m_tableView->rowForItem(key) == -1)
            continue;
        if (status.value(QString::fromLatin1(flag)).toBool())
            m_tableView->expandItem(key);
        else
            m_tableView->collapseItem(key);
    }
    reviveSelection();
}

// The row a first start selects: the registered defaults' last row.
qsizetype MainController::firstStartRow()
{
    for (const auto &[key, value] : app::applicationDefaultsTable())
        if (key == QLatin1String("tableStatus"))
            return qsizetype(value.toMap().value(QStringLiteral("lastSelectionIndex")).toLongLong());
    return 0;
}

void MainController::reviveSelection()
{
    // Without an account the start goes on from the row chosen for it (the
    // most recent photos, shown already): the account's rows are not there.
    const bool keepRow = !m_hasAuthenticationFromFlickr && m_tableView->selectedRow() >= 0;
    const qint64 launchSelection = keepRow ? -1 : defaults().integerForKey(QStringLiteral("launchSelection"));
    const QVariantMap status = defaults().dictionaryForKey(QStringLiteral("tableStatus"));
    const qint64 lastSelectionIndex = status.value(QStringLiteral("lastSelectionIndex")).toLongLong();
    // Every row is selected through the selection handling, which asks for
    // its list.
    const auto selectRow = [this](qsizetype row) { m_tableView->selectRowIndexes({row}, false); };
    const auto selectKey = [&](const QString &key) { selectRow(m_tableView->rowForItem(key)); };
    const quint64 rowRequestsBefore = m_rowRequests;
    salvageDamagedUploadListAtStart();
    switch (launchSelection) {
    case 0: {
        const qsizetype L = qsizetype(lastSelectionIndex);
        const QString folder = cacheFolderNameForRow(L);
        const QString name = stateNameOfEntry(m_tableView->itemAtRow(L));
        qint64 page = 1;
        const QString path = stateFilePath(folder, name);
        if (!name.isEmpty()) {
            const QVariant current = readStateFile(path).state.value(QStringLiteral("currentPage"));
            if (current.isValid())
                page = std::max<qint64>(1, current.toLongLong());
        }
        m_currentPage = page;
        selectRow(L);
        break;
    }
    case 1:
        selectRow(0);
        break;
    case 2:
    case 3:
    case 4:
        expandKey(MyFlickr);
        selectRow(launchSelection - 1);
        break;
    case 5:
        expandKey(Searches);
        selectKey(Interesting);
        break;
    case 6:
        expandKey(Searches);
        selectKey(MostRecent);
        break;
    case 7:
        selectKey(Contacts);
        break;
    case 8:
        expandKey(Searches);
        selectKey(Nearby);
        break;
    default:
        break;
    }
    if (!keepRow && m_tableView->selectedRow() >= 0) {
        // A section's title that has no list of its own ("Sets", "Groups",
        // "Searches" ...) would leave the grid empty: the row of a first start
        // is selected in its place.
        if (sourcelist::kindOfItem(selectedItem()) == sourcelist::RowKind::None) {
            expandKey(MyFlickr);
            selectRow(firstStartRow());
        }
        // The row selected is shown, whichever way it was selected (one
        // selected already is not selected anew).
        if (m_rowRequests == rowRequestsBefore)
            reloadSelectedRow();
    }
    applyBrowserCellSize();
    // What the upload list left waiting is settled now, whichever row is shown.
    settleUploadListAtStart();
    // The start is over.
    app::endStart();
    postDidReviveOldSelection();
    m_tableView->setAllowsEmptySelection(false);
    m_sourceListRevived = true;
    writeTableStatus();
}

void MainController::postDidReviveOldSelection()
{
    QDBusMessage signal =
        QDBusMessage::createSignal(platform::InstanceHandoff::objectPath(), platform::InstanceHandoff::interfaceName(),
                                   QStringLiteral("glimmoraDidReviveOldSelection"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.send(signal))
        platform::log(QStringLiteral("glimmoraDidReviveOldSelection: no session bus to tell"));
}

// ---- source-list model ------------------------------------------------------------------

void MainController::reloadSourceList()
{
    if (!m_tableView)
        return;
    m_shouldReloadWhenReselected = false;
    m_tableView->reloadData();
    m_shouldReloadWhenReselected = true;
}

void MainController::expandKey(const QString &key)
{
    if (m_tableView)
        m_tableView->expandItem(key);
}

void MainController::selectRowOfKey(const QString &key)
{
    if (!m_tableView)
        return;
    m_shouldReloadWhenReselected = false;
    m_tableView->selectRowIndexes({m_tableView->rowForItem(key)}, false);
    m_shouldReloadWhenReselected = true;
}

qsizetype MainController::rowOfKey(const QString &key) const
{
    return m_tableView ? m_tableView->rowForItem(key) : -1;
}

bool MainController::locationAvailable() const
{
    return m_location && m_location->exists();
}

QString MainController::displayName(const GRVflickrUser &user)
{
    if (!user.realname().isEmpty())
        return user.realname();
    if (!user.username().isEmpty())
        return user.username();
    return user.personID();
}

qsizetype MainController::outlineViewNumberOfChildrenOfItem(platform::ui::OutlineView *, const QVariant &item)
{
    const bool noContacts = m_currentFamily.isEmpty() && m_currentFriends.isEmpty() && m_currentContacts.isEmpty();
    if (!item.isValid()) {
        if (!m_hasAuthenticationFromFlickr)
            return 1;
        return noContacts ? 2 : 3;
    }
    if (item.metaType().id() != QMetaType::QString)
        return 0; // a record's row
    const QString key = item.toString();
    if (key == MyFlickr)
        return 3 + !m_currentPhotoSets.isEmpty() + !m_currentGalleries.isEmpty() + !m_currentGroups.isEmpty();
    if (key == Searches)
        return 2 + (locationAvailable() ? 1 : 0) + m_currentSearches.size();
    if (key == Contacts) {
        const int n = !m_currentFamily.isEmpty() + !m_currentFriends.isEmpty() + !m_currentContacts.isEmpty();
        if (n == 1)
            return !m_currentFamily.isEmpty()    ? m_currentFamily.size()
                   : !m_currentFriends.isEmpty() ? m_currentFriends.size()
                                                 : m_currentContacts.size();
        return n;
    }
    if (key == Family)
        return m_currentFamily.size();
    if (key == Friends)
        return m_currentFriends.size();
    if (key == Other)
        return m_currentContacts.size();
    if (key == Sets)
        return m_currentPhotoSets.size();
    if (key == Galleries)
        return m_currentGalleries.size();
    if (key == Groups)
        return m_currentGroups.size();
    return 0;
}

QVariant MainController::outlineViewChildOfItem(platform::ui::OutlineView *, qsizetype index, const QVariant &item)
{
    const auto person = [](const QList<std::shared_ptr<GRVflickrUser>> &list, qsizetype i) {
        return i >= 0 && i < list.size() ? QVariant::fromValue(list.at(i)) : QVariant();
    };
    if (!item.isValid()) {
        if (!m_hasAuthenticationFromFlickr)
            return Searches;
        const QStringList roots{MyFlickr, Searches, Contacts};
        return index >= 0 && index < roots.size() ? QVariant(roots.at(index)) : QVariant();
    }
    if (item.metaType().id() != QMetaType::QString)
        return QVariant();
    const QString key = item.toString();
    if (key == MyFlickr) {
        QStringList children{Photos, Favorites, Upload};
        if (!m_currentPhotoSets.isEmpty())
            children.append(Sets);
        if (!m_currentGalleries.isEmpty())
            children.append(Galleries);
        if (!m_currentGroups.isEmpty())
            children.append(Groups);
        return index >= 0 && index < children.size() ? QVariant(children.at(index)) : QVariant();
    }
    if (key == Searches) {
        QStringList fixed{Interesting};
        if (locationAvailable())
            fixed.append(Nearby);
        fixed.append(MostRecent);
        if (index >= 0 && index < fixed.size())
            return fixed.at(index);
        const qsizetype i = index - fixed.size();
        return i >= 0 && i < m_currentSearches.size() ? QVariant::fromValue(m_currentSearches.at(i)) : QVariant();
    }
    if (key == Contacts) {
        const int n = !m_currentFamily.isEmpty() + !m_currentFriends.isEmpty() + !m_currentContacts.isEmpty();
        if (n == 1)
            return person(!m_currentFamily.isEmpty()    ? m_currentFamily
                          : !m_currentFriends.isEmpty() ? m_currentFriends
                                                        : m_currentContacts,
                          index);
        QStringList titles;
        if (!m_currentFamily.isEmpty())
            titles.append(Family);
        if (!m_currentFriends.isEmpty())
            titles.append(Friends);
        if (!m_currentContacts.isEmpty())
            titles.append(Other);
        return index >= 0 && index < titles.size() ? QVariant(titles.at(index)) : QVariant();
    }
    if (key == Family)
        return person(m_currentFamily, index);
    if (key == Friends)
        return person(m_currentFriends, index);
    if (key == Other)
        return person(m_currentContacts, index);
    if (key == Sets)
        return index >= 0 && index < m_currentPhotoSets.size() ? QVariant::fromValue(m_currentPhotoSets.at(index))
                                                               : QVariant();
    if (key == Galleries)
        return index >= 0 && index < m_currentGalleries.size() ? QVariant::fromValue(m_currentGalleries.at(index))
                                                               : QVariant();
    if (key == Groups)
        return index >= 0 && index < m_currentGroups.size() ? QVariant::fromValue(m_currentGroups.at(index))
                                                            : QVariant();
    return QVariant();
}

bool MainController::outlineViewIsItemExpandable(platform::ui::OutlineView *, const QVariant &item)
{
    if (item.metaType().id() != QMetaType::QString)
        return false;
    static const QStringList expandable{MyFlickr, Searches, Contacts, Family, Friends, Other, Sets, Galleries, Groups};
    return expandable.contains(item.toString());
}

bool MainController::outlineViewIsGroupItem(platform::ui::OutlineView *, const QVariant &item)
{
    return isKey(item, MyFlickr) || isKey(item, Searches) || isKey(item, Contacts);
}

QVariant MainController::outlineViewObjectValueForItem(platform::ui::OutlineView *, const QVariant &item)
{
    if (item.metaType().id() == QMetaType::QString)
        return platform::localized(item.toString());
    if (auto set = recordOf<GRVflickrPhotoSet>(item))
        return set->title();
    if (auto gallery = recordOf<GRVflickrGallery>(item))
        return gallery->title();
    if (auto group = recordOf<GRVflickrGroup>(item))
        return group->groupName();
    if (auto user = recordOf<GRVflickrUser>(item))
        return displayName(*user);
    if (auto search = recordOf<PastSearch>(item))
        return search->ourDesc();
    return QVariant();
}

QVariant MainController::selectedItem() const
{
    return m_tableView ? m_tableView->itemAtRow(m_tableView->selectedRow()) : QVariant();
}

std::shared_ptr<GRVflickrPhotoSet> MainController::currentlySelectedPhotoset() const
{
    return recordOf<GRVflickrPhotoSet>(selectedItem());
}

std::shared_ptr<GRVflickrGallery> MainController::currentlySelectedGallery() const
{
    return recordOf<GRVflickrGallery>(selectedItem());
}

std::shared_ptr<GRVflickrGroup> MainController::currentlySelectedGroup() const
{
    return recordOf<GRVflickrGroup>(selectedItem());
}

std::shared_ptr<PastSearch> MainController::currentlySelectedSearch() const
{
    return recordOf<PastSearch>(selectedItem());
}

std::shared_ptr<GRVflickrUser> MainController::currentlySelectedContact() const
{
    return m_tableView ? contactAtRow(m_tableView->selectedRow()) : nullptr;
}

std::shared_ptr<GRVflickrUser> MainController::contactAtRow(qsizetype row) const
{
    const qsizetype contacts = rowOfKey(Contacts);
    if (!m_tableView || contacts == -1 || row <= contacts)
        return nullptr;
    return recordOf<GRVflickrUser>(m_tableView->itemAtRow(row));
}

qsizetype MainController::rowForSet(const std::shared_ptr<GRVflickrPhotoSet> &set) const
{
    return m_currentPhotoSets.indexOf(set) + rowOfKey(Sets) + 1;
}

qsizetype MainController::rowForGalleries(const std::shared_ptr<GRVflickrGallery> &gallery) const
{
    return m_currentGalleries.indexOf(gallery) + rowOfKey(Galleries) + 1;
}

std::optional<QString> MainController::URLForCurrentSelection() const
{
    const QVariant item = selectedItem();
    const auto web = [](const QString &path) { return std::optional<QString>(service::webURL(path)); };
    const auto ourID = [this]() {
        const auto me = m_flickr ? m_flickr->authorizedUser() : nullptr;
        return me ? me->personID() : (m_flickr ? m_flickr->userID() : QString());
    };
    if (isKey(item, Photos))
        return web(QStringLiteral("/photos/%1").arg(ourID()));
    if (isKey(item, Favorites))
        return web(QStringLiteral("/photos/%1/favorites/").arg(ourID()));
    if (isKey(item, Interesting))
        return web(QStringLiteral("/explore"));
    if (auto set = recordOf<GRVflickrPhotoSet>(item))
        return web(QStringLiteral("/photos/%1/sets/%2/").arg(ourID(), set->setID()));
    if (auto gallery = recordOf<GRVflickrGallery>(item)) {
        // The address uses the part after the first "-"; an identifier
        // without one has no address.
        const QString id = gallery->galleryID();
        const qsizetype dash = id.indexOf(QLatin1Char('-'));
        if (dash < 0)
            return std::nullopt;
        return web(QStringLiteral("/photos/%1/galleries/%2/").arg(ourID(), id.mid(dash + 1)));
    }
    if (auto group = recordOf<GRVflickrGroup>(item))
        return web(QStringLiteral("/groups/%1").arg(group->groupID()));
    // A contact's page follows the section its browser shows.
    if (auto contact = recordOf<GRVflickrUser>(item)) {
        const auto *view = qobject_cast<const browser::ContactsImagesViewController *>(m_currentBrowserViewController.get());
        const QString id = contact->personID();
        switch (view ? view->currentSelection() : qint64(browser::ContactsImagesViewController::Photostream)) {
        case browser::ContactsImagesViewController::Photostream:
            return web(QStringLiteral("/photos/%1").arg(id));
        case browser::ContactsImagesViewController::ChosenSet:
            if (const auto set = view->selectedSet())
                return web(QStringLiteral("/photos/%1/sets/%2/").arg(id, set->setID()));
            return std::nullopt;
        case browser::ContactsImagesViewController::Favorites:
            return web(QStringLiteral("/photos/%1/favorites").arg(id));
        case browser::ContactsImagesViewController::ChosenGallery:
            return web(QStringLiteral("/photos/%1/galleries").arg(id));
        default:
            return std::nullopt;
        }
    }
    if (auto search = recordOf<PastSearch>(item)) {
        if (!search->userID().isEmpty())
            return web(QStringLiteral("/photos/%1").arg(search->userID()));
    }
    return std::nullopt;
}

void MainController::setSizeSliderToDoubleValue(double value)
{
    if (m_sizeSlider)
        m_sizeSlider->setDoubleValue(value);
}

void MainController::filterChanged()
{
    // The upload list is not filtered.
    browser::ImagesViewController *current = m_currentBrowserViewController.get();
    if (!current || !m_searchField || qobject_cast<upload::UploadImagesViewController *>(current))
        return;
    current->filterChanged(m_searchField->placeholderString(), m_searchField->stringValue());
}
