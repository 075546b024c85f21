/*
 * Adapts the shared photo browser to the user's own photos: two add-to buttons follow the
 * selection, drags count as moves, tweet texts name an own set, and two dialogs add the selection
 * to sets or groups. Each dialog opens as a sheet and is kept in a member, which also marks it as
 * open. When a dialog answers, the selection is read first, then the sheet ends, and ownership
 * moves from the member into a delayed step that tells the delegate. The delegate is held weakly
 * across that delay, since it may go before the step runs.
 */
#include "browser/MyPhotosImagesViewController.h"

#include "client/GRVflickr.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhotoSet.h"
#include "organise/AddToGroupsWindowController.h"
#include "organise/AddToSetsWindowController.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/Sheets.h"

#include <algorithm>

namespace browser {

using platform::ui::ImageBrowserView;

namespace {

// A dialog held by the controller and by a pending add step; it goes when the
// last of them lets it go, on the event loop.
template <typename Dialog>
std::shared_ptr<Dialog> held(Dialog *dialog)
{
    // The deleter posts the deletion instead of doing it. The controller lets a dialog go from
    // inside the dialog's own callback, so a plain delete would destroy the object while one of
    // its methods is still running.
    return std::shared_ptr<Dialog>(dialog, [](Dialog *d) { d->deleteLater(); });
}

template <typename Dialog>
void endSheetOf(Dialog *dialog, int code)
{
    if (dialog && dialog->window())
        platform::ui::endSheet(dialog->window(), code);
}

} // namespace

MyPhotosImagesViewController::MyPhotosImagesViewController(const QString &nibName, QObject *parent)
    : RecentImagesViewController(nibName, parent)
{
}

MyPhotosImagesViewController::~MyPhotosImagesViewController() = default;

void MyPhotosImagesViewController::awakeFromNib()
{
    RecentImagesViewController::awakeFromNib();
    // The base has wired the shared buttons by now; this call switches off the two add-to buttons,
    // since nothing is selected yet.
    enableButtons(false);
    if (m_showDetailsButton) {
        m_showDetailsButton->setEnabled(true);
        connect(m_showDetailsButton, &QPushButton::clicked, this, &ImagesViewController::showDetails);
    }
    if (m_fullscreenButton)
        connect(m_fullscreenButton, &QPushButton::clicked, this, &MyPhotosImagesViewController::goFullscreen);
    if (m_addToSetButton)
        connect(m_addToSetButton, &QPushButton::clicked, this, &MyPhotosImagesViewController::addToSet);
    if (m_addToGroupsButton)
        connect(m_addToGroupsButton, &QPushButton::clicked, this, &MyPhotosImagesViewController::addToGroup);
    if (ImageBrowserViewWithKeyDownDelegate *grid = browserView())
        grid->setAllowsReordering(false);
}

void MyPhotosImagesViewController::enableButtons(bool enabled)
{
    if (m_addToSetButton)
        m_addToSetButton->setEnabled(enabled);
    if (m_addToGroupsButton)
        m_addToGroupsButton->setEnabled(enabled);
}

void MyPhotosImagesViewController::imageBrowserSelectionDidChange(ImageBrowserView *browser)
{
    enableButtons(!selectedPhotos().isEmpty());
    // Goes straight to ImagesViewController and passes over the RecentImagesViewController
    // version, whose work is the gallery and favourites buttons. The call is still needed, as the
    // common base handles the change too.
    ImagesViewController::imageBrowserSelectionDidChange(browser);
}

// Our own list: a move whenever the order may change, also for files from
// outside, which are refused only on the drop.
Qt::DropAction MyPhotosImagesViewController::draggingEntered(ImageBrowserView *browser, const QMimeData *)
{
    return browser && browser->allowsReordering() ? Qt::MoveAction : Qt::IgnoreAction;
}

Qt::DropAction MyPhotosImagesViewController::draggingUpdated(ImageBrowserView *browser, const QMimeData *pasteboard)
{
    return draggingEntered(browser, pasteboard);
}

bool MyPhotosImagesViewController::performDragOperation(ImageBrowserView *browser, const QMimeData *pasteboard)
{
    // Files are turned down here, by the base's check; until the drop they get the same answer as
    // a photo from the grid.
    return RecentImagesViewController::performDragOperation(browser, pasteboard);
}

void MyPhotosImagesViewController::goFullscreen()
{
    makeSlideshow();
}

QList<QRect> MyPhotosImagesViewController::selectedItemFrames() const
{
    QList<QRect> frames;
    ImageBrowserViewWithKeyDownDelegate *grid = browserView();
    if (!grid)
        return frames;
    QList<qsizetype> indexes = grid->selectionIndexes();
    // Sorts a local copy, so the frames follow the grid's order whatever order the selection was
    // made in.
    std::sort(indexes.begin(), indexes.end());
    for (qsizetype index : indexes)
        frames.append(grid->itemFrameAtIndex(index));
    return frames;
}

// ---- The family's own-photos differences

QString MyPhotosImagesViewController::tweetItemTitle(const QString &u, qsizetype n)
{
    // One selected photo, or a list without an address, gets the plain title. Otherwise the
    // address decides, even with several photos selected: three photos in a list whose address
    // contains "/sets/" give the own-set title. The base looks at the address only when nothing is
    // selected.
    if (u.isEmpty() || n == 1)
        return platform::localized("TwitterShare");
    return platform::localized(u.contains(QLatin1String("/sets/")) ? "TwitterShareOwnSet" : "TwitterShareOwnStream");
}

QString MyPhotosImagesViewController::tweetForOtherList(const QString &shortened)
{
    ImagesViewControllerDelegate *d = delegate();
    // Reached from tweetForListAddress() once a group and a gallery have been ruled out, so a set
    // is the last list looked for before the base's text is used.
    if (const auto set = d ? d->currentlySelectedPhotoset() : nullptr)
        return platform::localized("twitterMessageOwnSet", {set->title(), shortened});
    return RecentImagesViewController::tweetForOtherList(shortened);
}

// ---- Add to sets and groups

organise::OwnListsSource *MyPhotosImagesViewController::ownListsSource()
{
    // A cast across to an interface the delegate may also implement; the result is null when there
    // is no delegate or it does not implement it.
    return dynamic_cast<organise::OwnListsSource *>(delegate());
}

void MyPhotosImagesViewController::addToSet()
{
    const Photos selected = selectedPhotos();
    // A dialog still held means a sheet is already open, so a second click does nothing. The grid
    // is needed because its window carries the sheet.
    if (selected.isEmpty() || m_setsDialog || !browserView())
        return;
    m_setsDialog = held(new organise::AddToSetsWindowController(this, selected.first()));
    // A dialog that failed to load must leave the member again, or the check above would block
    // every later try.
    if (!m_setsDialog->isLoaded()) {
        m_setsDialog.reset();
        return;
    }
    platform::ui::beginSheet(m_setsDialog->window(), browserView()->window(), nullptr);
}

void MyPhotosImagesViewController::addToGroup()
{
    if (selectedPhotos().isEmpty() || m_groupsDialog || !browserView())
        return;
    m_groupsDialog = held(new organise::AddToGroupsWindowController(this));
    if (!m_groupsDialog->isLoaded()) {
        m_groupsDialog.reset();
        return;
    }
    platform::ui::beginSheet(m_groupsDialog->window(), browserView()->window(), nullptr);
}

void MyPhotosImagesViewController::addToSetsWindowControllerDidCancel(organise::AddToSetsWindowController *dialog)
{
    // The sheet ends with 0 for a cancel and 1 for an answer. It ends before the reset, while the
    // dialog is certain to be held.
    endSheetOf(dialog, 0);
    if (dialog == m_setsDialog.get())
        m_setsDialog.reset();
}

void MyPhotosImagesViewController::addToSetsWindowControllerDidCreateSets(const organise::PhotoSets &)
{
    if (responds(BrowserMessage::AddToSetShouldReloadSets))
        delegate()->addToSetControllerShouldReloadSets();
}

void MyPhotosImagesViewController::addToSetsWindowControllerWantsToAddToSets(
    organise::AddToSetsWindowController *dialog, const organise::PhotoSets &sets, qsizetype)
{
    // What is added, and where it flies from, is decided now.
    const Photos photos = selectedPhotos();
    const QList<QRect> frames = selectedItemFrames();
    endSheetOf(dialog, 1);
    std::shared_ptr<organise::AddToSetsWindowController> keep;
    // Moving empties the member, so a new dialog can be opened while this one waits for its
    // delayed step. On the early return below, keep is the last owner and the dialog goes.
    if (dialog == m_setsDialog.get())
        keep = std::move(m_setsDialog);
    // An empty choice has no first set to name.
    if (sets.isEmpty() || photos.isEmpty())
        return;
    platform::WeakRef<ImagesViewControllerDelegate> d(delegate());
    // The delegate gets a set by name only if there is exactly one: one chosen set is passed on,
    // three give null. The list cannot be empty here, so first() is valid.
    afterDelayForDelegate(500, [d, photos, frames, sets, keep] {
        Q_UNUSED(keep); // the dialog goes with this step
        if (ImagesViewControllerDelegate *receiver = d.get())
            receiver->addToSetControllerAddedPhotosToSet(sets.size() < 2 ? sets.first() : nullptr, frames);
    });
}

void MyPhotosImagesViewController::addToGroupsWindowControllerDidCancel(organise::AddToGroupsWindowController *dialog)
{
    endSheetOf(dialog, 0);
    if (dialog == m_groupsDialog.get())
        m_groupsDialog.reset();
}

void MyPhotosImagesViewController::addToGroupsWindowControllerWantsToAddToGroups(
    organise::AddToGroupsWindowController *dialog, const organise::Groups &groups)
{
    const Photos photos = selectedPhotos();
    // Read before the sheet ends, so that nothing the closing sets off can change which cells are
    // meant.
    const QList<QRect> frames = selectedItemFrames();
    endSheetOf(dialog, 1);
    // The dialog stays until its add step has run.
    std::shared_ptr<organise::AddToGroupsWindowController> keep;
    if (dialog == m_groupsDialog.get())
        keep = std::move(m_groupsDialog);
    // Checked after the sheet has ended, so an empty choice still closes the dialog.
    if (groups.isEmpty() || photos.isEmpty())
        return;
    platform::WeakRef<ImagesViewControllerDelegate> d(delegate());
    // As with sets, a single group is passed on and two or more give null. The lists are captured
    // by value, so later changes of the selection do not reach this step.
    afterDelayForDelegate(500, [d, photos, frames, groups, keep] {
        Q_UNUSED(keep); // the dialog goes with this step
        if (ImagesViewControllerDelegate *receiver = d.get())
            receiver->addToGroupControllerAddedPhotosToGroup(groups.size() < 2 ? groups.first() : nullptr, frames);
    });
}

} // namespace browser
