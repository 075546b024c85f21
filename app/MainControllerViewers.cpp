// The viewers from the main window: the large view over the browser and full
// screen, the pictures they show, the information panels' requests and the
// replies routed back to them, the relayout while a panel slides, and the
// photos flying to the source-list row that took them.
#include "app/MainController.h"

#include "app/MainBrowserDelegate.h"
#include "app/SourceListRows.h"
#include "browser/AddToFavAnimationView.h"
#include "browser/ImageBrowserViewWithKeyDownDelegate.h"
#include "browser/ImagesViewController.h"
#include "client/GenerallyAccessible.h"
#include "client/GRVflickrGroup.h"
#include "organise/PastSearch.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Deferred.h"
#include "upload/UploadImagesViewController.h"
#include "viewer/LargeImageViewController.h"

#include <QPointer>
#include <QTimer>

using namespace sourcelist;

namespace {

using PhotoRef = std::shared_ptr<GRVflickrPhoto>;

// Milliseconds a new large view is up before the grid beneath it is hidden; hideBrowserView
// decides again at that moment whether the view is still open.
constexpr int kHideGridDelayMs = 100;
// Shorter than kFocusGridDelayMs, so after the large view closes the grid has reloaded at 50 ms
// before it is handed the keyboard at 100 ms.
constexpr int kReloadGridDelayMs = 50;
constexpr int kFocusGridDelayMs = 100;
constexpr int kEditorHiddenFocusDelayMs = 600;
constexpr int kRelayoutTickMs = 10;
// At 10 ms a tick this makes a run of about 0.3 s. The end is judged by the count and not by the
// clock, so late ticks lengthen a run rather than cut it short.
constexpr unsigned kRelayoutTicks = 30;
// The large view sits above the browser's bottom bar.
constexpr qreal kLargeViewX = -1;
constexpr qreal kLargeViewY = 55;
// Taken off the area's height. With the view starting at 55, an area 600 high and no search panel,
// the view is 600 - 56 = 544 high and its far edge lies at 599, just inside the area.
constexpr qreal kLargeViewBottomBand = 56;
// A flight aims a little inside the row's right end.
constexpr qreal kRowNarrowing = 15;

// A null photo counts as not being a video, so the test can be made before the pointer is checked.
bool isVideo(const PhotoRef &photo)
{
    return photo && photo->media() == QLatin1String("video");
}

// Starts fetching what a viewer shows of a photo: its movie, or the still
// that suits the largest screen.
void fetchViewerPicture(const PhotoRef &photo)
{
    // Callers may pass the result of a list lookup that found nothing; a null photo starts no
    // fetch.
    if (!photo)
        return;
    if (isVideo(photo))
        photo->loadMovie();
    else
        GenerallyAccessible::bestPathOfPhoto(photo);
}

// Looks through the records in order and gives the first whose ID matches, skipping null entries.
// idOf is a pointer to the record's getter, such as &GRVflickrGroup::groupID. A null result means
// no match, so callers can test it directly in an if.
template <typename Record, typename Id>
std::shared_ptr<Record> findRecord(const QList<std::shared_ptr<Record>> &records, const QString &id, Id idOf)
{
    for (const auto &record : records)
        if (record && (record.get()->*idOf)() == id)
            return record;
    return nullptr;
}

} // namespace

// ---- the large view --------------------------------------------------------------------

void MainController::openLargeView(const Photo &photo)
{
    // Nothing opens while an earlier view is still shrinking: until cancelAnimationEnded has moved
    // that controller out and cleared m_largeViewClosing, m_largeImageViewController is the one on
    // its way out and must not be reused.
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    if (!browser || !photo || !m_secondSplitView || m_largeViewClosing)
        return;
    // The page buttons and keys page through the view; the filter, the
    // reload and the filter's menu item wait until it closes.
    browser->activateBackwardButton(true, true);
    if (m_searchField)
        m_searchField->setEnabled(false);
    setPagingActions(true);
    for (platform::ui::ItemAction *item :
         std::initializer_list<platform::ui::ItemAction *>{m_reloadToolbarItem, m_reloadMenuItem, m_filterMenuItem})
        if (item)
            item->clearAction();
    const qsizetype index = browser->indexOfPhoto(photo);
    if (index < 0)
        return;
    // The selection is set before the view gets its photos, because the starting index given to
    // setPhotos further down is read back from the grid.
    if (browser->browserView())
        browser->browserView()->setSelectionIndexes({index}, false);
    // A call with the view already open keeps the same controller, fits it to the window again and
    // gives it the photos anew.
    const bool isNew = !m_largeImageViewController;
    if (isNew) {
        QString error;
        auto made = std::make_unique<viewer::LargeImageViewController>(m_browserDelegate.get(), &error);
        // The new controller stays in a local until its view is known to exist. A failed load
        // therefore leaves m_largeImageViewController null, which the other methods take to mean
        // that no large view is open.
        if (!made->view()) {
            qWarning("The large view could not be loaded: %s", qPrintable(error));
            return;
        }
        m_largeImageViewController = std::move(made);
    }
    // The own photos' menu for "Photos" and the own sets.
    const RowKind kind = kindOfItem(selectedItem());
    m_largeImageViewController->setMenuMode(kind == RowKind::Photos || kind == RowKind::Set ? 2 : 1);
    // Over the browser, beside its information panel and below the search panel.
    QWidget *top = m_largeImageViewController->topView();
    // In an area of 1000 by 700 with a panel 250 wide and no search panel, the view becomes 750
    // wide and 700 - 56 = 644 high. A hidden panel counts as 0 wide.
    const QSizeF area = m_secondSplitView->bounds().size();
    const qreal panelWidth = browser->infoIsVisible() && browser->infoView() ? browser->infoView()->width() : 0;
    m_secondSplitView->addSubview(top);
    platform::ui::setAutoresizingMaskOf(top, platform::ui::WidthSizable | platform::ui::HeightSizable);
    platform::ui::setFrameOf(top, QRectF(kLargeViewX, kLargeViewY, area.width() - panelWidth,
                                         area.height() - kLargeViewBottomBand - shownSearchPanelHeight()));
    // Qt does not show a child added to a parent that is already visible, so the view has to be
    // shown explicitly, and raised above the other children.
    top->show();
    top->raise();
    const auto selection = browser->browserView() ? browser->browserView()->selectionIndexes() : QList<qsizetype>();
    // The index found above stands in when there is no grid or its selection is empty.
    m_largeImageViewController->setPhotos(browser->filteredPhotos(), selection.value(0, index));
    if (isNew)
        platform::ui::performAfterDelay(top, kHideGridDelayMs, [this] { hideBrowserView(); });
    fetchViewerPicture(photo);
}

void MainController::imageBrowserReceivedSpaceKey()
{
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    if (!browser || !browser->browserView())
        return;
    auto *grid = browser->browserView();
    // With nothing selected the space key opens the first photo.
    if (grid->selectionIndexes().isEmpty())
        grid->setSelectionIndexes({0}, false);
    // Read afresh after the default choice, since an empty grid may still have no selection. An
    // index beyond the filtered photos opens nothing either.
    const QList<qsizetype> selection = grid->selectionIndexes();
    const browser::Photos shown = browser->filteredPhotos();
    if (selection.isEmpty() || selection.first() >= shown.size())
        return;
    openLargeView(shown.at(selection.first()));
}

void MainController::hideBrowserView()
{
    // Runs 100 ms after a new large view opened, so the state is checked again: if the view began
    // to close or went away meanwhile, the grid must stay visible, as showBrowserView has already
    // brought it back.
    if (m_largeImageViewController && !m_largeViewClosing && m_currentBrowserViewController
        && m_currentBrowserViewController->browserView())
        m_currentBrowserViewController->browserView()->hide();
}

void MainController::showBrowserView()
{
    if (m_currentBrowserViewController && m_currentBrowserViewController->browserView())
        m_currentBrowserViewController->browserView()->show();
}

void MainController::largeImageViewControllerCanceled()
{
    if (!m_largeImageViewController || m_largeViewClosing)
        return;
    // Set before anything else, so that a second cancel, a paging step or a delayed
    // hideBrowserView finds the view closing and leaves it alone. It stays set until
    // cancelAnimationEnded.
    m_largeViewClosing = true;
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    // The paging as the list allows it.
    if (browser)
        browser->activateBackwardButton(m_currentPage != 1, m_currentPage < m_numberOfPages);
    // With three pages and page 1 current, the call above turns the first flag off (1 is not
    // different from 1) and the second on (1 < 3). A list of one page or none has both turned off
    // here, whatever the current page.
    if (m_numberOfPages < 2) {
        if (browser)
            browser->activateBackwardButton(false, false);
        setPagingActions(false);
    }
    // The reload and filter commands again; the search command stays off
    // until the search panel is part of the window.
    for (platform::ui::ItemAction *item :
         std::initializer_list<platform::ui::ItemAction *>{m_reloadToolbarItem, m_reloadMenuItem})
        if (item)
            item->setAction([this] { reload(); });
    if (m_filterMenuItem)
        m_filterMenuItem->setAction([this] { filterPhotos(); });
    // The picture shrinks back into its cell, scrolled into view.
    QRectF cell;
    if (browser && browser->browserView()) {
        auto *grid = browser->browserView();
        const QList<qsizetype> selection = grid->selectionIndexes();
        if (!selection.isEmpty()) {
            // The scroll must come before the frame is asked for: the frame is in window
            // coordinates and moves with the grid's contents, so one taken earlier would send the
            // picture to the wrong place.
            grid->scrollIndexToVisible(selection.first());
            cell = grid->itemFrameInWindow(selection.first());
        }
    }
    // The rectangle is still null if there is no grid or no selection. The controller stays in
    // m_largeImageViewController until cancelAnimationEnded takes it out; nothing below uses it,
    // so it does not matter here how soon the animation ends.
    m_largeImageViewController->showCloseAnimationAndReleaseForRect(cell);
    showBrowserView();
    if (browser && browser->browserView()) {
        QPointer<browser::ImageBrowserViewWithKeyDownDelegate> grid = browser->browserView();
        platform::ui::performAfterDelay(grid, kReloadGridDelayMs, [grid] { grid->reloadData(); });
        // m_openingFullScreen is set while imagesViewControllerWantsFullScreen closes this view to
        // make way for full screen. The delayed call looks at m_fsWinCtr once more, because full
        // screen can also open within those 100 ms and would lose the keyboard to the grid.
        if (!m_fsWinCtr && !m_openingFullScreen)
            platform::ui::performAfterDelay(grid, kFocusGridDelayMs, [this, grid] {
                if (!m_fsWinCtr)
                    grid->setFocus(Qt::OtherFocusReason);
            });
    }
}

void MainController::cancelAnimationEnded()
{
    if (!m_largeImageViewController)
        return;
    // The controller is inside its own call: it goes on the next pass (or
    // with this controller).
    m_closedLargeView = std::move(m_largeImageViewController);
    // The widget leaves the window at once, although its controller lives on until the next pass
    // of the event loop.
    if (QWidget *top = m_closedLargeView->topView()) {
        top->hide();
        top->setParent(nullptr);
    }
    platform::ui::performOnNextPass(this, [this] { m_closedLargeView.reset(); });
    // From here openLargeView may make a new view: the move above has left
    // m_largeImageViewController null, so it cannot pick up the old controller.
    m_largeViewClosing = false;
    if (m_searchField)
        m_searchField->setEnabled(true);
}

void MainController::largeImageViewControllerKeyWasPressed(qint64 index)
{
    // Keeps the grid's selection on the photo the view shows, even while the grid is hidden.
    // Commands given from the view, such as adding to the favourites, take their photos from the
    // browser's selection.
    if (m_currentBrowserViewController && m_currentBrowserViewController->browserView())
        m_currentBrowserViewController->browserView()->setSelectionIndexes({index}, false);
}

// An editor shown over the large view has gone: the view takes the keyboard
// back a little later, unless it is closing by then.
void MainController::editorDidHide()
{
    if (!m_largeImageViewController || m_largeViewClosing || !m_largeImageViewController->view())
        return;
    QPointer<viewer::LargeImageView> view = m_largeImageViewController->view();
    platform::ui::performAfterDelay(view, kEditorHiddenFocusDelayMs, [this, view] {
        // In the 600 ms since the editor went, the view may have been destroyed (the QPointer is
        // then null), replaced by the view of a new controller, or told to close. In each of these
        // cases the keyboard stays where it is.
        if (view && m_largeImageViewController && m_largeImageViewController->view() == view && !m_largeViewClosing
            && !m_largeImageViewController->isCancelling())
            view->setFocus(Qt::OtherFocusReason);
    });
}

bool MainController::stepLargeView(bool forward)
{
    // False tells the caller that no large view took the step; true means it was passed to the
    // view.
    if (!m_largeImageViewController || m_largeViewClosing)
        return false;
    viewer::LargeImageView *view = m_largeImageViewController->view();
    if (!view)
        return false;
    if (forward)
        view->wasClickedOnRight();
    else
        view->wasClickedOnLeft();
    // The index is read after the step, so the grid follows what the view settled on, including no
    // movement at either end of the list.
    if (m_currentBrowserViewController && m_currentBrowserViewController->browserView())
        m_currentBrowserViewController->browserView()->setSelectionIndexes({view->activeIndex()}, false);
    view->setFocus(Qt::OtherFocusReason);
    return true;
}

void MainController::updateLargeViewAfterRemoval(qsizetype first, const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    if (!m_largeImageViewController || m_largeViewClosing || !m_currentBrowserViewController)
        return;
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    const qsizetype shown = browser->filteredImages().size();
    qsizetype index = first;
    // The photo that moved up into the first removed place is selected. When the removal reached
    // the end, the last one left is taken: with 5 photos remaining, 5 becomes 4. With none
    // remaining the index is -1 and the selection is cleared.
    if (index >= shown)
        index = shown - 1;
    if (browser->browserView())
        browser->browserView()->setSelectionIndexes(index >= 0 ? QList<qsizetype>{index} : QList<qsizetype>(),
                                                    false);
    if (viewer::LargeImageView *view = m_largeImageViewController->view())
        view->deletedPhotos(photos);
}

void MainController::largeImageViewAddToFav()
{
    m_shouldReloadFavorites = true;
    // The flight starts before the request is sent and does not wait for its outcome. No cell
    // rectangles are needed, since flyToRow leaves the flight to the large view's controller while
    // one is open.
    flyToRow(AddTarget::Favorites, QString(), {});
    if (m_flickr && m_currentBrowserViewController)
        m_flickr->flickrAddPhotosToFavorites(m_currentBrowserViewController->selectedPhotos());
}

// ---- full screen -------------------------------------------------------------------------

void MainController::imagesViewControllerWantsFullScreen()
{
    if (m_fsWinCtr) {
        QWidget *window = m_fsWinCtr->window();
        if (!window)
            return;
        // Still up, perhaps under an alert or another window: it comes back
        // to the front with the keyboard.
        if (window->isVisible() && !m_fsWinCtr->isClosingDown()) {
            window->showFullScreen();
            window->raise();
            window->activateWindow();
            if (QWidget *view = m_fsWinCtr->contentView())
                view->setFocus(Qt::OtherFocusReason);
            return;
        }
        // Hidden by the desktop, or on its way out: it goes, and a new one
        // opens in its place.
        closeDownFullScreen();
    }
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    if (!browser || !m_window)
        return;
    // An open large view closes first, without handing the grid the keyboard.
    if (m_largeImageViewController && !m_largeViewClosing) {
        // Holds just for the closing calls below. largeImageViewControllerCanceled reads it and
        // then leaves out the delayed focus for the grid, which would otherwise compete with the
        // full screen window.
        m_openingFullScreen = true;
        if (viewer::LargeImageView *view = m_largeImageViewController->view())
            view->cancelOperation();
        else
            largeImageViewControllerCanceled();
        m_openingFullScreen = false;
    }
    const browser::Photos photos = browser->filteredPhotos();
    auto *grid = browser->browserView();
    const QList<qsizetype> selection = grid ? grid->selectionIndexes() : QList<qsizetype>();
    if (photos.isEmpty())
        return;
    // Full screen starts at the first of the selected photos, or at the first of the list when
    // none is selected. The selection is then narrowed to that one, so that browser and full
    // screen begin on the same photo.
    const qsizetype index = selection.isEmpty() ? 0 : selection.first();
    if (grid)
        grid->setSelectionIndexes({index}, false);
    FullScreenHost::Opening opening;
    opening.screen = m_window->screen();
    opening.photos = photos;
    opening.activeIndex = index;
    opening.mainWindow = m_window;
    opening.showInfo = browser->infoIsVisible();
    opening.owner = m_browserDelegate.get();
    // m_fsWinCtr stays null until the maker returns, so a call back into this controller during
    // the opening finds no full screen yet. Without a maker, or if it gives null, nothing has
    // opened and the mouse tracking is left as it was.
    m_fsWinCtr = m_fullScreenMaker ? m_fullScreenMaker(opening) : nullptr;
    if (!m_fsWinCtr)
        return;
    // value() gives a null photo for an index outside the list, which fetchViewerPicture ignores.
    fetchViewerPicture(photos.value(index));
    if (QWidget *view = m_fsWinCtr->contentView())
        view->setFocus(Qt::OtherFocusReason);
    // Makes Qt deliver mouse moves to the main window without a button held; closeDownFullScreen
    // turns it off again.
    m_window->setMouseTracking(true);
}

void MainController::menuEnterFullScreen()
{
    // The upload list has no viewer.
    if (m_currentBrowserViewController
        && !qobject_cast<upload::UploadImagesViewController *>(m_currentBrowserViewController.get()))
        imagesViewControllerWantsFullScreen();
}

void MainController::closeDownFullScreen()
{
    if (!m_fsWinCtr)
        return;
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    // The browser's panel follows the one full screen had at its end.
    const bool hadInfo = m_fsWinCtr->showsInfo();
    // showDetails serves as a toggle here, so it is called only when the two states differ. What
    // full screen showed has to be read before the reset below destroys the host.
    if (browser && !qobject_cast<upload::UploadImagesViewController *>(browser)
        && hadInfo != browser->infoIsVisible())
        browser->showDetails();
    // The host may be inside its own call: it touches nothing of its own after it.
    m_fsWinCtr.reset();
    if (browser && browser->browserView())
        browser->browserView()->setFocus(Qt::OtherFocusReason);
    if (m_window)
        m_window->setMouseTracking(false);
}

void MainController::showDetails()
{
    // With full screen up the command goes to its own panel alone; the browser's panel is brought
    // into line when closeDownFullScreen runs.
    if (m_fsWinCtr)
        m_fsWinCtr->miniControllerWantsDetails();
    else if (m_currentBrowserViewController)
        m_currentBrowserViewController->showDetails();
}

void MainController::fullscreenAddToFav()
{
    // The same request as from the large view, but without a flight to the source list.
    m_shouldReloadFavorites = true;
    if (m_flickr && m_currentBrowserViewController)
        m_flickr->flickrAddPhotosToFavorites(m_currentBrowserViewController->selectedPhotos());
}

void MainController::fullscreenWantsToDownload()
{
    toolbarDoDownload();
}

// ---- pictures for the viewers ----------------------------------------------------------------

void MainController::fetchViewerPicturesOfSelection()
{
    // At most one viewer is served: an open large view comes before full screen, and one that is
    // closing counts as not open.
    const bool largeOpen = m_largeImageViewController && !m_largeImageViewController->isCancelling();
    const bool fullOpen = !largeOpen && m_fsWinCtr && !m_fsWinCtr->isClosingDown();
    if ((!largeOpen && !fullOpen) || !m_currentBrowserViewController)
        return;
    const browser::Photos shown = m_currentBrowserViewController->filteredPhotos();
    const browser::Photos selected = m_currentBrowserViewController->selectedPhotos();
    if (shown.isEmpty() || selected.isEmpty())
        return;
    fetchViewerPicture(selected.first());
    const qsizetype at = shown.indexOf(selected.first());
    if (at < 0)
        return;
    // The selected photo is asked for first, then the one after it and the one before it. At
    // position 0 that leaves just position 1, as -1 is out of range. Neighbouring movies are not
    // loaded ahead.
    for (const qsizetype neighbour : {at + 1, at - 1})
        if (neighbour >= 0 && neighbour < shown.size() && !isVideo(shown.at(neighbour)))
            GenerallyAccessible::bestPathOfPhoto(shown.at(neighbour));
}

// ---- the information panels --------------------------------------------------------------

viewer::InfoPanel *MainController::browserInfoPanel() const
{
    if (!m_currentBrowserViewController)
        return nullptr;
    // Looks at the controller's direct children only, so the panel must be parented to the
    // controller itself to be found. The first match is taken, and null means the browser has no
    // panel at the moment.
    for (QObject *child : m_currentBrowserViewController->children())
        if (auto *panel = dynamic_cast<viewer::InfoPanel *>(child))
            return panel;
    return nullptr;
}

void MainController::infoViewControllerWantsInfo(viewer::InfoPanel *panel)
{
    if (!panel || !m_flickr)
        return;
    // One request goes out for each photo the panel stands for, unlike the EXIF and comment
    // requests, which are for the first photo alone. The answers come back through
    // routeViewerResult.
    for (const auto &photo : panel->representedPhotos())
        if (photo)
            m_flickr->flickrInfoForPhoto(photo);
}

// The details of the selected photos (their tags in their raw forms); the
// replies go to the panels like the panels' own requests.
void MainController::myPhotoControllerWantsMoreInfoForPhoto()
{
    if (!m_flickr || !m_currentBrowserViewController)
        return;
    for (const auto &photo : m_currentBrowserViewController->selectedPhotos())
        if (photo)
            m_flickr->flickrInfoForPhoto(photo);
}

// The panel's own photo, not the browser's selection: full screen may show
// another photo than the one selected when it opened.
void MainController::infoViewControllerWantsEXIF(viewer::InfoPanel *panel)
{
    // A missing panel becomes an empty list, so the single test below covers no panel, no photos
    // and a null first photo. The comment methods below use the same pattern.
    const browser::Photos photos = panel ? panel->representedPhotos() : browser::Photos();
    if (!photos.isEmpty() && photos.first() && m_flickr)
        m_flickr->flickrRetrieveEXIFInformationForPhoto(photos.first());
}

void MainController::infoViewControllerWantsComments(viewer::InfoPanel *panel)
{
    const browser::Photos photos = panel ? panel->representedPhotos() : browser::Photos();
    if (!photos.isEmpty() && photos.first() && m_flickr)
        m_flickr->flickrCommentsForPhoto(photos.first());
}

void MainController::infoViewControllerWantsToAddComment(viewer::InfoPanel *panel, const QString &text)
{
    const browser::Photos photos = panel ? panel->representedPhotos() : browser::Photos();
    if (!photos.isEmpty() && photos.first() && m_flickr)
        m_flickr->flickrAddComment(text, photos.first());
}

// The replies the panels asked for, to the browser's panel and to full
// screen's; a list's picture sizes, for an open viewer.
bool MainController::routeViewerResult(const QString &method, const QVariant &results)
{
    // Replies arrive as a list whose places have fixed meanings for each method. A result that is
    // not a list becomes an empty one, and value(0) then gives an invalid variant, which reads as
    // a null photo, an empty map or an empty string instead of failing.
    const QVariantList list = results.toList();
    QList<viewer::InfoPanel *> panels;
    if (viewer::InfoPanel *panel = browserInfoPanel())
        panels.append(panel);
    if (m_fsWinCtr)
        if (viewer::InfoPanel *panel = m_fsWinCtr->infoViewController())
            panels.append(panel);
    if (method == QLatin1String("flickrInfoForPhoto")) {
        const auto photo = list.value(0).value<PhotoRef>();
        if (viewer::InfoPanel *panel = browserInfoPanel())
            panel->setInfo(photo);
        // Full screen checks anew whether the photo can be downloaded once its details have
        // arrived, even if it has no panel to fill.
        if (m_fsWinCtr) {
            m_fsWinCtr->recheckCanDownload();
            if (viewer::InfoPanel *panel = m_fsWinCtr->infoViewController())
                panel->setInfo(photo);
        }
    } else if (method == QLatin1String("flickrCommentsForPhoto")) {
        const auto photo = list.value(0).value<PhotoRef>();
        for (viewer::InfoPanel *panel : panels)
            panel->setComments(photo);
    } else if (method == QLatin1String("flickrRetrieveEXIFInformationForPhoto")) {
        const QVariantMap exif = list.value(0).toMap();
        const auto photo = list.value(1).value<PhotoRef>();
        for (viewer::InfoPanel *panel : panels) {
            // This key marks a refusal: if it holds a valid value, whatever that is, the panels
            // show that there is no permission and the rest of the map is ignored.
            if (exif.value(QStringLiteral("sonOfAMother")).isValid())
                panel->setNoPermissionForExif();
            else
                panel->setEXIF(exif, photo);
        }
    } else if (method == QLatin1String("flickrAddComment")) {
        for (viewer::InfoPanel *panel : panels)
            panel->addedComment(list.value(0).toString());
    } else if (method == QLatin1String("flickrImageURLsForPhoto")) {
        const auto photo = list.value(0).value<PhotoRef>();
        // The method was one of these, so the reply counts as handled even without a photo to act
        // on.
        if (!photo)
            return true;
        // The large view takes the first size the photo has, from medium through large to
        // original, and fetches just that one. Full screen leaves the choice to bestPathOfPhoto.
        if (m_largeImageViewController) {
            if (photo->hasMedium())
                photo->mediumImageThreaded();
            else if (photo->hasLarge())
                photo->largeImageThreaded();
            else if (photo->hasOriginal())
                photo->originalImageThreaded();
        }
        if (m_fsWinCtr)
            GenerallyAccessible::bestPathOfPhoto(photo);
    } else {
        // Not a reply for the viewers; the caller learns that it still has to deal with it.
        return false;
    }
    return true;
}

// ---- the panel's slide and the relayout ------------------------------------------------------

void MainController::imagesViewControllerWillShowInfoView()
{
    // Kept as it changes (and written at once), for the next start.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("shouldShowInfoView"));
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    // The browser tells before it places the panel: its width is the
    // panel's own once placed, the browser's panel width before.
    if (m_largeImageViewController && browser) {
        QWidget *top = m_largeImageViewController->topView();
        // A view 900 wide beside a panel 250 wide shrinks to 650, and
        // imagesViewControllerWillHideInfoView widens it to 900 again. Both change the present
        // width instead of working it out afresh, so showing and hiding must alternate or the
        // width drifts.
        QRectF frame = platform::ui::frameOf(top);
        frame.setWidth(frame.width() - (browser->infoView() ? browser->infoView()->width()
                                                            : browser::ImagesViewController::kInfoPanelWidth));
        platform::ui::setFrameOf(top, frame);
    }
    // Showing and hiding count their ticks separately, so a hide begun during a show does not
    // shorten the show's run.
    startRelayoutTimer(m_editorResizorSmall);
}

void MainController::imagesViewControllerWillHideInfoView()
{
    platform::UserDefaults::standard().setBool(false, QStringLiteral("shouldShowInfoView"));
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    const bool largeOpen = m_largeImageViewController && m_largeImageViewController->view();
    // The keyboard is moved out of the panel before the panel goes. It goes to the large view if
    // that is staying, otherwise to the grid.
    if (largeOpen && !m_largeImageViewController->isCancelling() && !m_largeViewClosing)
        m_largeImageViewController->view()->setFocus(Qt::OtherFocusReason);
    else if (browser && browser->browserView())
        browser->browserView()->setFocus(Qt::OtherFocusReason);
    if (largeOpen && browser && browser->infoView()) {
        QWidget *top = m_largeImageViewController->topView();
        QRectF frame = platform::ui::frameOf(top);
        frame.setWidth(frame.width() + browser->infoView()->width());
        platform::ui::setFrameOf(top, frame);
    }
    startRelayoutTimer(m_editorResizorLarge);
}

// 30 ticks 0.01 s apart. Timers of one kind share their counter: the one
// whose tick reaches 30 stops and resets it, and another counts on from 0.
void MainController::startRelayoutTimer(unsigned &counter)
{
    // Each call makes its own timer, as a child of this controller so that it cannot outlive it.
    // The counter is captured by reference and must last as long as the timer, so callers pass
    // members and not locals.
    auto *timer = new QTimer(this);
    timer->setInterval(kRelayoutTickMs);
    connect(timer, &QTimer::timeout, this, [this, timer, &counter] {
        windowDidResize();
        ++m_relayoutTicks;
        // If a second timer of the same kind starts at count 10, both add to the counter and 30 is
        // reached after about 10 more rounds. The timer left over then runs 30 further ticks
        // alone.
        if (++counter >= kRelayoutTicks) {
            counter = 0;
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// ---- add-to animations -----------------------------------------------------------------------

qsizetype MainController::addToTargetRow(AddTarget target, const QString &recordID) const
{
    if (!m_tableView)
        return -1;
    // With the large view open, fixed positions are used where the target's own row is not found,
    // instead of positions worked out from the list. For the favourites the fixed position is used
    // straight away.
    const bool large = m_largeImageViewController != nullptr;
    const auto row = [this](const QString &key) { return rowOfKey(key); };
    // The number of rows a section takes up: none if its heading is absent, 1 if it is collapsed,
    // and 1 plus its records if it is expanded. Three sets under an open heading make 4.
    const auto countIfExpanded = [this, &row](const QString &key, qsizetype count) -> qsizetype {
        if (row(key) < 0)
            return 0;
        return 1 + (m_tableView->isItemExpanded(QVariant(key)) ? count : 0);
    };
    const auto shownRow = [this](const QVariant &item) { return m_tableView->rowForItem(item); };
    switch (target) {
    case AddTarget::Favorites:
        if (large)
            return row(Favorites) >= 0 ? 2 : 0;
        // Without a favourites row the flight goes to the heading above it. If that is missing
        // too, the negative row makes flyToRow give up.
        return row(Favorites) >= 0 ? row(Favorites) : row(MyFlickr);
    case AddTarget::Group: {
        // The group's own row is the best target, but it has one only while its heading is
        // expanded. If the record is unknown or has no row, an estimated position for the section
        // is used instead.
        if (const auto group = findRecord(m_currentGroups, recordID, &GRVflickrGroup::groupID))
            if (const qsizetype at = shownRow(QVariant::fromValue(group)); at >= 0)
                return at;
        if (row(Groups) < 0)
            return 0;
        if (large)
            return 5;
        // Counts past the sections listed before the groups. With Sets expanded over 3 sets and
        // Galleries collapsed, the row is 4 + (1 + 3) + 1 = 9. A new section above the groups
        // would have to be added to this sum.
        return 4 + countIfExpanded(Sets, m_currentPhotoSets.size()) + countIfExpanded(Galleries, m_currentGalleries.size());
    }
    case AddTarget::Gallery: {
        if (const auto gallery = findRecord(m_currentGalleries, recordID, &GRVflickrGallery::galleryID))
            if (const qsizetype at = shownRow(QVariant::fromValue(gallery)); at >= 0)
                return at;
        if (row(Galleries) < 0)
            return 0;
        if (large)
            return 4;
        // The same count with just the sets ahead: 4 + (1 + 3) = 8 when 3 sets are showing.
        return 4 + countIfExpanded(Sets, m_currentPhotoSets.size());
    }
    case AddTarget::Set: {
        if (const auto set = findRecord(m_currentPhotoSets, recordID, &GRVflickrPhotoSet::setID))
            if (const qsizetype at = shownRow(QVariant::fromValue(set)); at >= 0)
                return at;
        return row(Sets) < 0 ? 0 : 4;
    }
    }
    // Reached only by a target that no case covers, since each case returns; flyToRow then starts
    // no flight.
    return -1;
}

void MainController::flyToRow(AddTarget target, const QString &recordID, const QList<QRect> &contentRects)
{
    if (!m_tableView || !m_window)
        return;
    const qsizetype row = addToTargetRow(target, recordID);
    if (row < 0)
        return;
    QRectF rowRect = m_tableView->rectOfRowInWindow(row);
    // A row 200 wide becomes 185. One narrower than 15 is held at 0, which makes the rectangle
    // empty, and the test below then drops the flight.
    rowRect.setWidth(std::max<qreal>(0, rowRect.width() - kRowNarrowing));
    // Only a row the source list shows: one scrolled out of view gets no flight.
    QWidget *viewport = m_tableView->viewport();
    const QRectF visible = platform::ui::qtRectToWindow(viewport, QRectF(viewport->rect()));
    // The whole height of the row must be inside the viewport; a row cut by its top or bottom edge
    // counts as out of view. Both rectangles are in window coordinates, so they can be compared
    // directly.
    if (rowRect.isEmpty() || rowRect.top() < visible.top() || rowRect.bottom() > visible.bottom())
        return;
    // While the large view is open its controller flies the picture it shows, and the cell
    // rectangles are not used.
    if (m_largeImageViewController) {
        m_largeImageViewController->showAddToFavoritesAnimationWithFavoritesRect(rowRect);
        return;
    }
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    if (!browser)
        return;
    // The flight is a child of the window, so it can cross from the grid to the source list.
    // Photos, cells and target must all be set before it starts. The cells are in the grid's
    // content coordinates, while the row is in window coordinates.
    auto *flight = new browser::AddToFavAnimationView(m_window);
    flight->addPhotosForAnimation(browser->selectedPhotos());
    flight->addPhotoRects(contentRects);
    flight->setRectForOurRow(rowRect);
    flight->setImageBrowserViewReference(browser);
    flight->startAnimationAndRelease();
    m_lastAddToAnimation = flight;
}

namespace {

// The grid's cells as the favourites and gallery reports give them (window
// coordinates), in the grid's content coordinates.
QList<QRect> contentRectsOfWindowRects(browser::ImagesViewController *browser, const QList<QRect> &windowRects)
{
    // Without a grid there is nothing to convert against, and the rectangles are returned as they
    // came.
    auto *grid = browser ? browser->browserView() : nullptr;
    if (!grid)
        return windowRects;
    QList<QRect> rects;
    // One result for each rectangle, in the same order, so that they still match the photos they
    // belong to.
    for (const QRect &rect : windowRects)
        rects.append(platform::ui::windowRectToContent(grid, grid->visibleRect(), rect).toRect());
    return rects;
}

} // namespace

void MainController::imagesViewControllerAddedPicturesToFavoritesWithItemRects(const QList<QRect> &windowRects)
{
    m_shouldReloadFavorites = true;
    flyToRow(AddTarget::Favorites, QString(),
             contentRectsOfWindowRects(m_currentBrowserViewController.get(), windowRects));
}

void MainController::addToGalleryControllerAddedPhotosToGallery(const std::shared_ptr<GRVflickrGallery> &gallery,
                                                                const QList<QRect> &windowRects)
{
    // A null gallery gives an empty ID, which matches no listed gallery with an ID of its own, so
    // the flight aims at the section's estimated position.
    flyToRow(AddTarget::Gallery, gallery ? gallery->galleryID() : QString(),
             contentRectsOfWindowRects(m_currentBrowserViewController.get(), windowRects));
}

void MainController::addToSetControllerAddedPhotosToSet(const std::shared_ptr<GRVflickrPhotoSet> &set,
                                                        const QList<QRect> &contentRects)
{
    // These rectangles already arrive in content coordinates, as do the group's below. Converting
    // them as for the favourites would shift them a second time.
    flyToRow(AddTarget::Set, set ? set->setID() : QString(), contentRects);
}

void MainController::addToGroupControllerAddedPhotosToGroup(const std::shared_ptr<GRVflickrGroup> &group,
                                                            const QList<QRect> &contentRects)
{
    flyToRow(AddTarget::Group, group ? group->groupID() : QString(), contentRects);
}

// ---- display settings ------------------------------------------------------------------------

void MainController::applyViewerSetting(const QString &key, const QVariant &value)
{
    viewer::LargeImageView *large = m_largeImageViewController ? m_largeImageViewController->view() : nullptr;
    if (key == QLatin1String("shouldShowBorders")) {
        if (large)
            large->shouldDrawBorders(value.toBool());
        if (m_fsWinCtr)
            m_fsWinCtr->shouldDrawBorders(value.toBool());
    } else if (key == QLatin1String("borderColor")) {
        // While borders are off a new colour is not passed on, since no border is drawn. The
        // viewers are merely told of the change: setBorderColor takes no value.
        if (!platform::UserDefaults::standard().boolForKey(QStringLiteral("shouldShowBorders")))
            return;
        if (large)
            large->setBorderColor();
        if (m_fsWinCtr)
            m_fsWinCtr->setBorderColor();
    } else if (key == QLatin1String("windowedBackgroundColor")) {
        // The colour arrives as archived bytes. Data that does not unpack to a colour gives an
        // invalid QColor.
        if (large)
            large->setBackgroundColor(platform::unarchive(value.toByteArray()).value<QColor>());
    } else if (key == QLatin1String("fullscreenBackgroundColor")) {
        if (m_fsWinCtr)
            m_fsWinCtr->setBackgroundColor(platform::unarchive(value.toByteArray()).value<QColor>());
    }
}

// ---- pictures arriving -----------------------------------------------------------------------

void MainController::viewerPictureDidLoad(const Photo &photo, bool preloadNeighbours)
{
    viewer::LargeImageView *large = m_largeImageViewController ? m_largeImageViewController->view() : nullptr;
    if (large && large->awokeFromNib()) {
        const qsizetype at = large->photos().indexOf(photo);
        // The large view is told only of its current photo and the ones on either side: with 5
        // active, pictures for 4, 5 and 6 get through. Full screen below is told of each picture.
        if (at >= 0 && std::abs(at - large->activeIndex()) <= 1)
            large->updatedImage(photo);
    }
    if (m_fsWinCtr && m_fsWinCtr->isReady())
        m_fsWinCtr->updatedImage(photo);
    if (!preloadNeighbours || !platform::UserDefaults::standard().boolForKey(QStringLiteral("shouldPreload"))
        || !m_currentBrowserViewController)
        return;
    // The photos beside it, each started once.
    const browser::Photos shown = m_currentBrowserViewController->filteredPhotos();
    const qsizetype at = shown.indexOf(photo);
    if (at < 0)
        return;
    // At the first photo the place before it is -1, and at the last the place after it equals the
    // size; both are skipped.
    for (const qsizetype neighbour : {at + 1, at - 1}) {
        if (neighbour < 0 || neighbour >= shown.size())
            continue;
        const PhotoRef &next = shown.at(neighbour);
        // If one size has already been tried, successfully or not, the photo is left alone.
        // Without this, two neighbours arriving one after the other could set off each other's
        // fetch again.
        if (!isVideo(next) && !next->triedOrig() && !next->triedLarge() && !next->triedMedium())
            GenerallyAccessible::bestPathOfPhoto(next);
    }
}

namespace {

// The large view has a progress display per size; full screen one for stills
// and one for movies.
enum class Progress { Still, Movie };

void relayProgress(viewer::LargeImageViewController *large, FullScreenHost *full, Progress kind,
                          const PhotoRef &photo, qint64 loaded, qint64 total)
{
    // Neither viewer is sent progress before it has finished loading its own parts. The kind
    // matters to full screen alone, as the large view has a single entry point for all sizes.
    if (large && large->view() && large->view()->awokeFromNib())
        large->view()->photoUpdatedLoading(photo, loaded, total);
    if (full && full->isReady()) {
        if (kind == Progress::Movie)
            full->photoUpdatedLoadingVideo(photo, loaded, total);
        else
            full->photoUpdatedLoadingOriginal(photo, loaded, total);
    }
}

} // namespace

void MainController::photoUpdatedLoadingMediumOfTotalBytes(const Photo &photo, qint64 loaded, qint64 total)
{
    // Once the controller is ending, progress still coming in from running downloads is dropped
    // rather than sent to viewers that are being taken down.
    if (!m_ending)
        relayProgress(m_largeImageViewController.get(), m_fsWinCtr.get(), Progress::Still, photo, loaded, total);
}

void MainController::photoUpdatedLoadingLargeOfTotalBytes(const Photo &photo, qint64 loaded, qint64 total)
{
    if (!m_ending)
        relayProgress(m_largeImageViewController.get(), m_fsWinCtr.get(), Progress::Still, photo, loaded, total);
}

void MainController::photoUpdatedLoadingOriginalOfTotalBytes(const Photo &photo, qint64 loaded, qint64 total)
{
    if (!m_ending)
        relayProgress(m_largeImageViewController.get(), m_fsWinCtr.get(), Progress::Still, photo, loaded, total);
}

void MainController::photoUpdatedLoadingVideoOfTotalBytes(const Photo &photo, qint64 loaded, qint64 total)
{
    if (!m_ending)
        relayProgress(m_largeImageViewController.get(), m_fsWinCtr.get(), Progress::Movie, photo, loaded, total);
}

// ---- searches from a photo -------------------------------------------------------------------

namespace {

// A saved search made from a photo or a panel: safe search 3, every content
// type (7), any licence ("9").
std::shared_ptr<PastSearch> searchFromPhoto(const QString &tags, const QString &tagMode, const QString &username)
{
    // The text, the dates and the last field are left empty and the kind of date is 0. What sets
    // one search apart from another here is its tags, tag mode and user name; callers add a place
    // or a user ID afterwards.
    return std::make_shared<PastSearch>(QString(), tags, tagMode, username, QDateTime::currentDateTime(), 3, 7,
                                        QStringLiteral("9"), QDateTime(), QDateTime(), 0, QString());
}

// Recognises what searchFromPhoto makes from a user name alone, so its values must be changed
// together with those there, or showUser would save the same user again. An empty tag mode and
// "any" count as equal, since without tags they make no difference.
bool isUserSearchOf(const PastSearch &search, const QString &username)
{
    return search.text().isEmpty() && search.tags().isEmpty()
           && (search.tagMode().isEmpty() || search.tagMode() == QLatin1String("any")) && search.username() == username
           && search.safeSearchMode() == 3 && search.contentType() == 7 && search.license() == QLatin1String("9")
           && search.kindDate() == 0 && search.media() == QLatin1String("all");
}

} // namespace

void MainController::addTagSearch(const QString &tags)
{
    addSavedSearch(searchFromPhoto(tags, QStringLiteral("any"), QString()));
}

void MainController::findSimilarByTags(const Photo &photo)
{
    // A photo tagged sea and boat gives "sea,boat", and the mode "any" asks for photos carrying
    // either one.
    if (photo)
        addTagSearch(photo->tags().join(QLatin1Char(',')));
}

// The place's name is a web request of up to a minute: it is asked for on a
// worker, and the search joins the list when the answer comes.
void MainController::findSimilarByPlace(const Photo &photo)
{
    if (!photo || m_ending)
        return;
    // The coordinates are copied out here, so the worker never touches the photo, which belongs to
    // the main thread.
    const QString latitude = photo->latitude();
    const QString longitude = photo->longitude();
    if (!m_placeLookups)
        m_placeLookups = std::make_unique<platform::WorkerGroup>();
    const platform::CancelFlag cancel = m_placeLookups->cancelFlag();
    // The worker does not use the controller's members; it only hands the pointer on to the main
    // thread, together with the liveness token taken here. The lookup gets the cancel flag so that
    // it need not run to its end.
    m_placeLookups->start([this, alive = liveness(), cancel, latitude, longitude] {
        const QString name = GenerallyAccessible::addressForLatitude(latitude, longitude, cancel.get());
        // The flag may have been set while the request was running; the name is then dropped and
        // nothing is posted.
        if (*cancel)
            return;
        platform::runOnMain(alive, [this, name, latitude, longitude] {
            // Ending may begin between the posting and this call, so it is tested again before the
            // list of searches is changed.
            if (m_ending)
                return;
            auto search = searchFromPhoto(QString(), QStringLiteral("any"), QString());
            search->setLocationNameWithLatitude(name, latitude, longitude);
            addSavedSearch(search);
        });
    });
}

void MainController::showUser(const QString &userID, const QString &username, bool mayActivate)
{
    // A contact in any of the three lists, or the user: their rows.
    bool found = false;
    // Each list goes with the key of its heading. A person in more than one list has each of the
    // rows selected in turn, family last.
    const struct {
        const QList<std::shared_ptr<GRVflickrUser>> &people;
        const QString &group;
    } lists[] = {{m_currentContacts, Other}, {m_currentFriends, Friends}, {m_currentFamily, Family}};
    for (const auto &list : lists) {
        const auto contact = std::find_if(list.people.begin(), list.people.end(),
                                          [&](const auto &person) { return person && person->personID() == userID; });
        if (contact == list.people.end() || !m_tableView)
            continue;
        found = true;
        // Both headings must be open before the row is asked for, since a contact under a
        // collapsed heading has no row to select.
        expandKey(Contacts);
        expandKey(list.group);
        const qsizetype row = m_tableView->rowForItem(QVariant::fromValue(*contact));
        if (row >= 0)
            m_tableView->selectRowIndexes({row}, false);
    }
    const auto me = m_flickr ? m_flickr->authorizedUser() : nullptr;
    // The empty-ID test keeps a photo without an owner ID from being taken for the user's own. For
    // the user, the row selected is the one for all their photos.
    if (me && !userID.isEmpty() && me->personID() == userID && m_tableView) {
        found = true;
        expandKey(MyFlickr);
        const qsizetype row = rowOfKey(Photos);
        if (row >= 0)
            m_tableView->selectRowIndexes({row}, false);
    }
    // A search of this user already saved.
    const bool saved = std::any_of(m_currentSearches.begin(), m_currentSearches.end(),
                                   [&](const auto &search) { return search && isUserSearchOf(*search, username); });
    // A contact, the user or a saved search already leads to these photos, so no second search is
    // added; the current searches are saved and that is all.
    if (found || saved) {
        saveCurrentSearches();
        return;
    }
    // The name is what isUserSearchOf compares the next time; the user ID is stored beside it and
    // plays no part in that comparison.
    auto search = searchFromPhoto(QString(), QString(), username);
    search->setUserID(userID);
    addSavedSearch(search, mayActivate);
}

void MainController::showAllPhotosOfOwner(const Photo &photo)
{
    if (photo)
        showUser(photo->ownerID(), photo->owner(), true);
}

MainController::Photo MainController::firstSelectedPhoto() const
{
    const browser::Photos selected =
        m_currentBrowserViewController ? m_currentBrowserViewController->selectedPhotos() : browser::Photos();
    // value(0) gives a null photo when nothing is selected or no browser is open, so callers have
    // to test the result.
    return selected.value(0);
}
