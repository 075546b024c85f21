/*
 * Keeps the photos of one browser, shows them in the grid and passes the user's choices to a
 * delegate. The grid asks for cells by place in the filtered list, not in m_images, so indexes
 * from the grid must be looked up in filteredImages. Changes to the list or the filter end in
 * reloadGrid, which compares the selected photos with those last reported and tells the delegate
 * and the information panel when they differ. loadView has to succeed before there is a grid to
 * show; until then the list methods work on the list alone. The panel slides in beside the grid,
 * and a flag holds off a second slide while one runs.
 */
#include "browser/ImagesViewController.h"

#include "client/GRVflickrPhoto.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Localized.h"
#include "platform/system/Workspace.h"
#include "viewer/InfoViewController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PlainText.h"

#include <algorithm>
#include <QAbstractButton>
#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace browser {

using platform::ui::ImageBrowserView;

ImagesViewController::ImagesViewController(const QString &nibName, QObject *parent)
    : QObject(parent)
    , m_nibName(nibName)
{
    // Done ahead of loadView, so that the interface loader can find the grid's class by its name.
    ImageBrowserViewWithKeyDownDelegate::registerKeyedClass();
}

ImagesViewController::~ImagesViewController()
{
    // The grid can still exist while this object is being destroyed; with these links left in
    // place it could ask a dead controller for items or report a selection to it.
    if (m_grid) {
        m_grid->setDataSource(nullptr);
        m_grid->setDelegate(nullptr);
        m_grid->setDraggingDestinationDelegate(nullptr);
        m_grid->setController(nullptr);
    }
    releaseInfoContr();
}

bool ImagesViewController::loadView(QString *error)
{
    // A second call keeps the view already loaded and makes no new connections.
    if (m_view)
        return true;
    std::unique_ptr<platform::ui::Interface> loaded = platform::ui::loadNamedInterface(m_nibName, this, error);
    // Loading fills the outlets of this object, so a file that loads but names no view or no grid
    // counts as a failure too. m_view stays empty then, and a later call tries again.
    if (!loaded || !m_viewOutlet || !m_grid) {
        // A message the loader has already written is kept.
        if (error && error->isEmpty())
            *error = QStringLiteral("%1: no view or no grid").arg(m_nibName);
        return false;
    }
    // Ownership moves here: m_view takes the main view, the loaded interface gives up its hold
    // before it goes out of scope, and other top-level objects without a parent become children of
    // this controller.
    m_view.reset(m_viewOutlet);
    loaded->releaseTopLevelObjects();
    for (QObject *object : loaded->topLevelObjects())
        if (object != m_viewOutlet && !object->parent())
            object->setParent(this);

    if (m_bottomBar) {
        // The items field fills the room between the buttons on the left and
        // those kept at the bar's right edge, never taking their clicks, and
        // follows the bar's width with them.
        m_itemsField = new QLabel(m_bottomBar);
        m_itemsField->setAlignment(Qt::AlignCenter);
        platform::ui::makePlainTextLabel(m_itemsField);
        const QRectF bar = m_bottomBar->bounds();
        qreal left = 0;
        qreal right = bar.width();
        // Buttons with a flexible left margin sit at the right edge and pull the right limit in;
        // the others push the left limit out. In a bar 400 wide, with one button ending at 30 and
        // a right-hand one starting at 370, the field runs from 34 to 366.
        for (const QAbstractButton *button : m_bottomBar->findChildren<QAbstractButton *>()) {
            const QRectF b = platform::ui::frameOf(button);
            if (platform::ui::autoresizingMaskOf(button) & platform::ui::MinXMargin)
                right = std::min(right, b.left() - 4);
            else
                left = std::max(left, b.right() + 4);
        }
        // The width is held at 0 or more for a bar whose buttons leave no room between them.
        const QRectF field(left, (bar.height() - 17) / 2, std::max<qreal>(0, right - left), 17);
        platform::ui::setFrameOf(m_itemsField, field);
        platform::ui::setAutoresizingMaskOf(m_itemsField, platform::ui::WidthSizable);
        m_itemsField->setObjectName(QStringLiteral("itemsField"));
        m_itemsField->show();
    }
    m_grid->setController(this);
    m_grid->setDataSource(this);
    m_grid->setDelegate(this);
    // A movie on disk makes its cell a movie cell; the cell keeps showing the
    // picture the service gives for the movie, the one it showed before.
    m_grid->setMoviePosterProvider([this](const QString &movie, const QSize &box) -> QImage {
        // Searches the whole list, not just the filtered part; a path that belongs to no listed
        // photo gives an empty image.
        for (const ItemRef &item : std::as_const(m_images))
            if (item && BrowserViewItem::moviePathOfPhoto(item->photo()) == movie)
                return BrowserViewItem::stillOfPhoto(item->photo(), box);
        return QImage();
    });
    if (m_backwardButton)
        connect(m_backwardButton, &QPushButton::clicked, this, &ImagesViewController::backwardButtonPressed);
    if (m_forwardButton)
        connect(m_forwardButton, &QPushButton::clicked, this, &ImagesViewController::forwardButtonPressed);
    if (m_moreOptionsButton) {
        connect(m_moreOptionsButton, &QPushButton::clicked, this, &ImagesViewController::showMoreMenu);
        // Off until imageBrowserSelectionDidChange sees exactly one photo selected.
        m_moreOptionsButton->setEnabled(false);
    }
    // Comes last, when the outlets, the items field and the connections are in place.
    awakeFromNib();
    return true;
}

void ImagesViewController::setDelegate(ImagesViewControllerDelegate *delegate)
{
    m_delegate = delegate;
}

void ImagesViewController::setHandOver(BrowserHandOver *handOver)
{
    m_handOver = handOver;
}

bool ImagesViewController::responds(BrowserMessage message) const
{
    // False without a delegate as well, so after a true answer m_delegate can be used directly.
    ImagesViewControllerDelegate *d = m_delegate.get();
    return d && d->respondsTo(message);
}

void ImagesViewController::afterDelayForDelegate(int milliseconds, std::function<void()> step)
{
    ImagesViewControllerDelegate *d = m_delegate.get();
    if (!d)
        return;
    // The wait is bound to the delegate's liveness, not to this controller; with no delegate the
    // step is dropped at once.
    platform::ui::performAfterDelay(d->liveness(), milliseconds, std::move(step));
}

// ---- The list

void ImagesViewController::setImages(const Photos &photos)
{
    // Adds to the list and replaces nothing; a caller that wants just the new photos empties the
    // list with removeAllImages first.
    addImages(photos);
}

void ImagesViewController::addImages(const Photos &photos)
{
    // Photos are told apart by ID, both against the list and within the batch: adding B, C, C to a
    // list of A, B gives A, B, C. Empty entries are skipped, so the items in m_images have a photo
    // and later code reads it untested.
    QSet<QString> listed;
    for (const ItemRef &item : std::as_const(m_images))
        listed.insert(item->photo()->photoID());
    for (const Photo &photo : photos) {
        if (!photo)
            continue;
        const QString id = photo->photoID();
        if (listed.contains(id))
            continue;
        listed.insert(id);
        m_images.append(std::make_shared<BrowserViewItem>(photo));
    }
    reloadGrid();
}

void ImagesViewController::addImage(const Photo &photo)
{
    if (!photo)
        return;
    const QString id = photo->photoID();
    // A photo already listed returns here without a reload, unlike addImages, which reloads in any
    // case.
    for (const ItemRef &item : std::as_const(m_images))
        if (item->photo()->photoID() == id)
            return;
    m_images.append(std::make_shared<BrowserViewItem>(photo));
    reloadGrid();
}

void ImagesViewController::removeImages(const Photos &photos)
{
    QSet<QString> gone;
    for (const Photo &photo : photos)
        if (photo)
            gone.insert(photo->photoID());
    // The selection follows the photos, not their places: the selected
    // photos that stay are still selected; when every selected photo went,
    // the one that took the first removed one's place is (none in an empty
    // list), never as many photos as went.
    const Photos selected = m_grid ? selectedPhotos() : Photos();
    // Taken before the removal and counted in the filtered list, because that is the place the
    // grid knows.
    qsizetype firstGone = -1;
    const Items shown = filteredImages();
    for (qsizetype i = 0; i < shown.size() && firstGone < 0; ++i)
        if (gone.contains(shown.at(i)->photo()->photoID()))
            firstGone = i;
    m_images.removeIf([&](const ItemRef &item) { return gone.contains(item->photo()->photoID()); });
    if (m_grid && !selected.isEmpty()) {
        // indexOfPhoto runs after the removal, so these are the new places of the photos that
        // stay. A photo the filter hides gives -1 and is left out.
        QList<qsizetype> kept;
        for (const Photo &photo : selected)
            if (!gone.contains(photo->photoID()))
                if (const qsizetype at = indexOfPhoto(photo); at >= 0)
                    kept.append(at);
        const qsizetype left = filteredImages().size();
        // With A, B, C, D shown and B and C selected, removing both gives firstGone 1 and left 2,
        // so place 1, now D, is selected. Removing the last of three gives min(2, 1), the photo
        // before it.
        if (kept.isEmpty() && firstGone >= 0 && left > 0)
            kept.append(std::min(firstGone, left - 1));
        // The grid must know the shorter list before it is given places in it. The reloadGrid at
        // the end then reports the selection if its photos changed.
        m_grid->reloadData();
        m_grid->setSelectionIndexes(kept, false);
    }
    reloadGrid();
}

void ImagesViewController::removeAllImages()
{
    // Places still selected in the grid now lie outside the list, so selectedPhotos comes back
    // empty and reloadGrid reports that if photos were selected before.
    m_images = Items();
    reloadGrid();
}

void ImagesViewController::reloadGrid()
{
    if (!m_grid)
        return;
    m_grid->reloadData();
    // The grid keeps its selection by place: when the list changed under it,
    // the selected places may hold other photos now, which everything that
    // follows the selection (the panel, the commands) must hear of.
    if (selectedPhotos() != m_reportedSelection)
        imageBrowserSelectionDidChange(m_grid);
}

void ImagesViewController::filterChanged(const QString &modeTitle, const QString &text)
{
    m_filterText = text;
    static const char *const keys[] = {"Search any", "Search title", "Search tags", "Search user"};
    // The titles are compared in the user's language, and their order gives the modes 1 to 4 that
    // passesFilter switches on. A title that matches none leaves the mode as it was.
    for (int i = 0; i < 4; ++i)
        if (modeTitle == platform::localized(keys[i]))
            m_filterMode = i + 1;
    reloadGrid();
}

QString ImagesViewController::joinedTags(const Photo &photo)
{
    // One string with single spaces, so a search for "red car" also finds a photo with the
    // neighbouring tags red and car.
    return photo->tags().join(QLatin1Char(' '));
}

bool ImagesViewController::hasCoordinates(const Photo &photo)
{
    // Both values are needed; the map and nearby-search menu items are greyed out without them.
    return !photo->latitude().isEmpty() && !photo->longitude().isEmpty();
}

bool ImagesViewController::passesFilter(const BrowserViewItem &item) const
{
    const Photo &photo = item.photo();
    auto has = [this](const QString &field) { return field.contains(m_filterText, Qt::CaseInsensitive); };
    // A mode outside 1 to 4 lets nothing through, but this is asked only when there is a filter
    // text.
    switch (m_filterMode) {
    case 1:
        return has(photo->title()) || has(photo->picDescription()) || has(joinedTags(photo)) || has(photo->owner());
    case 2:
        return has(photo->title()) || has(photo->picDescription());
    case 3:
        return has(joinedTags(photo));
    case 4:
        return has(photo->owner());
    default:
        return false;
    }
}

ImagesViewController::Items ImagesViewController::filteredImages() const
{
    // With no text the mode does not matter and the full list is shown. The filtered list is built
    // anew at each call, so methods that loop over it take it once beforehand.
    if (m_filterText.isEmpty())
        return m_images;
    Items passed;
    for (const ItemRef &item : m_images)
        if (passesFilter(*item))
            passed.append(item);
    return passed;
}

Photos ImagesViewController::filteredPhotos() const
{
    Photos photos;
    for (const ItemRef &item : filteredImages())
        photos.append(item->photo());
    return photos;
}

Photos ImagesViewController::allImages() const
{
    // Ignores the filter, unlike filteredPhotos.
    Photos photos;
    for (const ItemRef &item : m_images)
        photos.append(item->photo());
    return photos;
}

Photos ImagesViewController::selectedPhotos() const
{
    Photos photos;
    if (!m_grid)
        return photos;
    const Items shown = filteredImages();
    // The grid may still hold places from a longer list; those are skipped, so the result can be
    // shorter than the grid's selection.
    for (qsizetype index : m_grid->selectionIndexes())
        if (index >= 0 && index < shown.size())
            photos.append(shown.at(index)->photo());
    return photos;
}

qsizetype ImagesViewController::indexOfPhoto(const Photo &photo) const
{
    const Items shown = filteredImages();
    // Photos are compared with == here, not by ID as in addImages and removeImages. The answer is
    // a place in the filtered list, or -1 for a photo the filter hides.
    for (qsizetype i = shown.size() - 1; i >= 0; --i)
        if (shown.at(i)->photo() == photo)
            return i;
    return -1;
}

// ---- Paging and counts

void ImagesViewController::activateBackwardButton(bool backward, bool forward)
{
    if (m_backwardButton)
        m_backwardButton->setEnabled(backward);
    if (m_forwardButton)
        m_forwardButton->setEnabled(forward);
}

void ImagesViewController::pressForwardButton()
{
    // A click on a disabled button does nothing in Qt, so a page that is not there cannot be
    // turned to from the keyboard. An enabled one takes the same way as the mouse, through
    // forwardButtonPressed.
    if (m_forwardButton)
        m_forwardButton->click();
}

void ImagesViewController::pressBackwardButton()
{
    if (m_backwardButton)
        m_backwardButton->click();
}

bool ImagesViewController::canTurnPage(bool forward) const
{
    // The enabled state set by activateBackwardButton is what records whether there is a page that
    // way; a missing button counts as no page.
    const QPushButton *button = forward ? m_forwardButton : m_backwardButton;
    return button && button->isEnabled();
}

void ImagesViewController::forwardButtonPressed()
{
    if (ImagesViewControllerDelegate *d = m_delegate.get())
        d->goRightPage();
}

void ImagesViewController::backwardButtonPressed()
{
    if (ImagesViewControllerDelegate *d = m_delegate.get())
        d->goLeftPage();
}

void ImagesViewController::setItemsFieldString(const QString &text)
{
    if (!m_itemsField)
        return;
    m_itemsField->setText(text);
    // The tooltip repeats the text for the times when the bar is too narrow to show it whole.
    platform::ui::setPlainToolTip(m_itemsField, text);
}

// ---- The information panel

QWidget *ImagesViewController::infoContainer() const
{
    // Two levels above the grid is the widget that gives up width to the panel; the answer is null
    // when either level is missing.
    QWidget *c = m_grid ? m_grid->parentWidget() : nullptr;
    return c ? c->parentWidget() : nullptr;
}

void ImagesViewController::placeInfoView(bool animated)
{
    QWidget *c = infoContainer();
    // The panel becomes a sibling of the container, so the container needs a parent too.
    if (!c || !c->parentWidget())
        return;
    const QRectF cf = platform::ui::frameOf(c);
    // The information panel, asking the application controller behind this
    // browser for what it shows.
    auto *info = new viewer::InfoViewController(1, this);
    QWidget *panel = info->isLoaded() ? info->view() : nullptr;
    if (panel) {
        m_infoController = info;
        // The cast gives null when the browser's delegate does not also serve the panel.
        info->setDelegate(dynamic_cast<viewer::InfoViewControllerDelegate *>(delegate()));
    } else {
        // If the panel's own interface did not load, an empty view stands in, so that the layout
        // and the slide work the same way.
        delete info;
        panel = new platform::ui::View(QRectF(0, 0, kInfoPanelWidth, cf.height()), nullptr);
    }
    const double w = panel ? platform::ui::frameOf(panel).width() : kInfoPanelWidth;
    panel->setParent(c->parentWidget());
    panel->setObjectName(QStringLiteral("infoView"));
    platform::ui::setAutoresizingMaskOf(panel, 1 | 16); // keeps to the right edge, follows the height
    // Starts just past the container's right edge, the place it slides in from.
    platform::ui::setFrameOf(panel, QRectF(cf.x() + cf.width(), cf.y() + 1, w, cf.height() - 1));
    panel->show();
    m_infoView = panel;
    // For a container 800 wide at x 0 and a panel 200 wide, the panel goes from x 800 to x 599 and
    // the grid's container shrinks to 599.
    const QRectF panelFrame(cf.x() + cf.width() - w - 1, cf.y() + 1, w, cf.height() - 1);
    const QRectF gridFrame(cf.x(), cf.y(), cf.width() - w - 1, cf.height());
    if (animated) {
        platform::ui::AnimationGroup group(platform::ui::AnimationGroup::currentDuration());
        platform::ui::animator(panel).setFrame(panelFrame);
        platform::ui::animator(c).setFrame(gridFrame);
        // Kept so that showDetails can bring the slide to its end if drawing lags behind.
        m_infoSlide = group.animation();
    } else {
        platform::ui::setFrameOf(panel, panelFrame);
        platform::ui::setFrameOf(c, gridFrame);
    }
    // An open panel gets later changes through imageBrowserSelectionDidChange; this gives it the
    // photos selected now.
    if (m_infoController)
        m_infoController->setRepresentedPhotos(selectedPhotos());
}

void ImagesViewController::showDetails()
{
    // A call during a slide is dropped: the frames are then between two states, and the next slide
    // computes its target from them.
    if (!m_hasInfoPanel || m_isAnimatingInfoView)
        return;
    m_isAnimatingInfoView = true;
    // Works as a switch: with no panel it opens one, otherwise the code further down closes it.
    if (!m_infoView) {
        m_infoIsVisible = true;
        // Told before any frame changes, so the delegate still finds the old layout.
        if (responds(BrowserMessage::WillShowInfoView))
            m_delegate->imagesViewControllerWillShowInfoView(this);
        placeInfoView(true);
        platform::ui::performAfterDelay(this, 350, [this] {
            // A busy main thread can draw the slide's last frame after its
            // time; the next slide starts from where this one ends.
            platform::ui::finishAnimation(m_infoSlide);
            setIsNotAnimatingInfoView();
        });
        return;
    }
    if (responds(BrowserMessage::WillHideInfoView))
        m_delegate->imagesViewControllerWillHideInfoView(this);
    if (QWidget *c = infoContainer()) {
        const QRectF cf = platform::ui::frameOf(c);
        const double w = platform::ui::frameOf(m_infoView).width();
        platform::ui::AnimationGroup group(platform::ui::AnimationGroup::currentDuration());
        // Undoes placeInfoView: with the container at 599 and the panel 200 wide, the panel
        // returns to x 800 and the container to a width of 800.
        platform::ui::animator(m_infoView).setFrame(QRectF(cf.x() + cf.width() + w + 1, cf.y() + 1, w, cf.height() - 1));
        platform::ui::animator(c).setFrame(QRectF(cf.x(), cf.y(), cf.width() + w + 1, cf.height()));
        m_infoSlide = group.animation();
    }
    // The panel has to live until the slide is over, so it is deleted here and not at the start.
    // releaseInfoContr also clears the flag that blocks the next slide.
    platform::ui::performAfterDelay(this, 400, [this] {
        platform::ui::finishAnimation(m_infoSlide);
        releaseInfoContr();
    });
}

void ImagesViewController::checkInfoView()
{
    // Marked visible even for a browser without a panel, which returns just below.
    m_infoIsVisible = true;
    if (!m_hasInfoPanel)
        return;
    if (responds(BrowserMessage::WillShowInfoView))
        m_delegate->imagesViewControllerWillShowInfoView(this);
    // Placed at once, without a slide. Call this only while no panel is shown, since placeInfoView
    // makes a new one each time.
    placeInfoView(false);
}

void ImagesViewController::releaseInfoContr()
{
    m_isAnimatingInfoView = false;
    m_infoIsVisible = false;
    // The controller goes first and may take its view with it, so the panel is tested only
    // afterwards. With nothing open this does no harm, which the destructor relies on.
    delete m_infoController.data();
    if (m_infoView)
        delete m_infoView.data();
    m_infoView = nullptr;
}

// ---- Menus

QAction *ImagesViewController::addItem(QMenu *menu, const QString &title, const QString &iconName, const Photo &photo,
                                       const QString &actionName, std::function<void(QAction *)> action)
{
    // An empty action name makes an item that is shown but disabled and has no action; moreMenu
    // uses this for choices the photo cannot offer. The photo travels in the item's data, where
    // the handlers read it back.
    QAction *item = platform::ui::addMenuItem(menu, title, photo ? QVariant::fromValue(photo) : QVariant(),
                                              actionName.isEmpty() ? nullptr : std::move(action));
    item->setObjectName(actionName);
    item->setEnabled(!actionName.isEmpty());
    if (!iconName.isEmpty())
        item->setIcon(QIcon(QStringLiteral(":/images/%1.png").arg(iconName)));
    return item;
}

std::unique_ptr<QMenu> ImagesViewController::moreMenu()
{
    const Photos selected = selectedPhotos();
    if (selected.isEmpty())
        return nullptr;
    // With several photos selected, the first one stands for them in the menu.
    const Photo p = selected.first();
    auto menu = std::make_unique<QMenu>();
    // The menu stays open after showMoreMenu returns, so its actions hold weak references and test
    // them when chosen; the delegate or this controller may be gone by then.
    platform::WeakRef<ImagesViewControllerDelegate> d = m_delegate;
    QPointer<ImagesViewController> self(this);
    addItem(menu.get(), platform::localized("ViewAllPhotosByThisUser", {p->owner()}), QStringLiteral("NSUser"), p,
            QStringLiteral("showPhotostream"), [self](QAction *) {
                if (self)
                    self->showPhotostream();
            });
    addItem(menu.get(), platform::localized("FindSimilarItem"), QStringLiteral("makeset16"), p,
            joinedTags(p).isEmpty() ? QString() : QStringLiteral("imageControllerFindSimilar"), [d](QAction *item) {
                if (d)
                    d->imageControllerFindSimilar(item);
            });
    // The two map items concern one place, so they are left out for a larger selection.
    if (selected.size() == 1) {
        const bool geo = hasCoordinates(p);
        addItem(menu.get(), platform::localized("FindSimilarGeoItem"), QStringLiteral("globe16"), p,
                geo ? QStringLiteral("imageControllerFindSimilarGeo") : QString(), [d](QAction *item) {
                    if (d)
                        d->imageControllerFindSimilarGeo(item);
                });
        addItem(menu.get(), platform::localized("ShowMapForItem"), QStringLiteral("map16"), p,
                geo ? QStringLiteral("imageControllerShowMapForSelectedItem") : QString(), [d](QAction *item) {
                    if (d)
                        d->imageControllerShowMapForSelectedItem(item);
                });
    }
    return menu;
}

void ImagesViewController::showMoreMenu()
{
    std::unique_ptr<QMenu> menu = moreMenu();
    if (!menu || !m_moreOptionsButton)
        return;
    // Upwards from just above the button.
    const QSize size = menu->sizeHint();
    // A button at height 700 on the screen and a menu 120 high open the menu at 580, so that its
    // lower edge meets the button.
    const QPoint at = m_moreOptionsButton->mapToGlobal(QPoint(0, 0)) - QPoint(0, size.height());
    // popup returns while the menu is still open, so the unique_ptr must let go of it; from here
    // on the menu deletes itself when it closes.
    QMenu *shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(at);
}

void ImagesViewController::showPhotostream()
{
    if (!responds(BrowserMessage::ShowAllPhotosOfUser))
        return;
    const Items shown = filteredImages();
    const QList<qsizetype> selection = m_grid ? m_grid->selectionIndexes() : QList<qsizetype>();
    // The selected place can lie beyond the end of a list that has just become shorter.
    if (selection.isEmpty() || selection.first() >= shown.size())
        return;
    // Stands in for a menu item, as the delegate reads the photo from an action. It lives only for
    // this call, so the delegate must not keep the pointer.
    QAction item;
    item.setData(QVariant::fromValue(shown.at(selection.first())->photo()));
    m_delegate->imageControllerShowAllPhotosOfUser(&item);
}

void ImagesViewController::imageControllerShowLarger(QAction *item)
{
    // An item that carries no photo gives an empty one, and nothing happens.
    const Photo photo = platform::ui::representedObject(item).value<Photo>();
    if (photo && responds(BrowserMessage::DoubleClickedOnPhoto))
        m_delegate->imagesViewControllerDoubleClickedOnPhoto(photo);
}

void ImagesViewController::showPhotoOnFlickr(QAction *item)
{
    const Photo photo = platform::ui::representedObject(item).value<Photo>();
    if (photo)
        platform::workspace::openWebURL(photo->photowebsite(), platform::workspace::WebLinks::WebOnly);
}

void ImagesViewController::showStreamOnFlickr(QAction *item)
{
    const Photo photo = platform::ui::representedObject(item).value<Photo>();
    if (photo)
        platform::workspace::openURL(QUrl(service::webURL(QStringLiteral("/photos/%1/").arg(photo->ownerID()))));
}

// ---- Grid data source and delegate

qsizetype ImagesViewController::numberOfItemsInImageBrowser(ImageBrowserView *browser)
{
    // The version tests answer no on every system this program runs on, so
    // cells are kept at least 116 by 116 here and a pinch only reports.
    if (browser) {
        // Counting has a side effect: a cell too small in either direction gets both sides reset,
        // so 100 by 200 becomes 116 by 116. The page-turn check for Left and Right comes through
        // here too.
        const QSize cell = browser->cellSize();
        if (cell.width() < 116 || cell.height() < 116)
            browser->setCellSize(QSize(116, 116));
    }
    return filteredImages().size();
}

std::shared_ptr<const platform::ui::ImageBrowserItem> ImagesViewController::imageBrowserItemAtIndex(ImageBrowserView *,
                                                                                                 qsizetype index)
{
    const Items shown = filteredImages();
    // Any place outside the filtered list gives no item.
    if (index < 0 || index >= shown.size())
        return nullptr;
    return shown.at(index);
}

bool ImagesViewController::imageBrowserMoveItemsAtIndexesToIndex(ImageBrowserView *, const QList<qsizetype> &,
                                                                 qsizetype)
{
    return true;
}

void ImagesViewController::imageBrowserRemoveItemsAtIndexes(ImageBrowserView *, const QList<qsizetype> &)
{
    // The list is left alone here; photos leave the grid when removeImages is called for them.
    if (ImagesViewControllerDelegate *d = m_delegate.get())
        d->toolbarDelete(this);
}

qsizetype ImagesViewController::imageBrowserWriteItemsAtIndexesToPasteboard(ImageBrowserView *,
                                                                           const QList<qsizetype> &indexes,
                                                                           QMimeData *pasteboard)
{
    // No common protocol for promised files exists on these desktops: a drag
    // out carries the photos' page addresses.
    const Items shown = filteredImages();
    QList<QUrl> urls;
    for (qsizetype index : indexes)
        if (index >= 0 && index < shown.size())
            urls.append(shown.at(index)->photo()->photowebsite());
    if (pasteboard)
        pasteboard->setUrls(urls);
    return indexes.size();
}

void ImagesViewController::imageBrowserSelectionDidChange(ImageBrowserView *)
{
    // Stored before anyone is told, so that a reloadGrid called by the delegate in reply does not
    // report the same selection again.
    m_reportedSelection = selectedPhotos();
    if (m_moreOptionsButton)
        m_moreOptionsButton->setEnabled(m_grid && m_grid->selectionIndexes().size() == 1
                                        && selectedPhotos().size() == 1); // files on the upload list have no menu
    if (responds(BrowserMessage::SelectionChanged))
        m_delegate->imagesViewControllerSelectionChanged(selectedPhotos());
    // Tested after the delegate has run, since its reply may have opened or closed the panel.
    if (m_infoController)
        m_infoController->followSelection(selectedPhotos());
}

void ImagesViewController::imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserView *, qsizetype index)
{
    const Items shown = filteredImages();
    if (index < 0 || index >= shown.size())
        return;
    if (responds(BrowserMessage::DoubleClickedOnPhoto))
        m_delegate->imagesViewControllerDoubleClickedOnPhoto(shown.at(index)->photo());
}

void ImagesViewController::imageBrowserReceivedSpaceKey(ImageBrowserViewWithKeyDownDelegate *browser)
{
    if (responds(BrowserMessage::ReceivedSpaceKey))
        m_delegate->imageBrowserReceivedSpaceKey(browser);
}

QList<QRect> ImagesViewController::selectedItemRects() const
{
    QList<QRect> rects;
    if (!m_grid)
        return rects;
    // One rectangle for each selected place, in the window's coordinates and in the order the grid
    // gives them.
    for (qsizetype index : m_grid->selectionIndexes())
        rects.append(m_grid->itemFrameInWindow(index));
    return rects;
}

} // namespace browser
