// The upload page's after-upload mode and the actions of its panel: sets,
// groups, mail, tweet and the service's batch-edit page for what was sent.
#include "upload/UploadImagesViewController.h"

#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "client/GenerallyAccessible.h"
#include "client/GRVflickrPhotoUploader.h"
#include "organise/AddToGroupsWindowController.h"
#include "organise/AddToSetsWindowController.h"
#include "platform/ui/Sheets.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"
#include "upload/OwnFiles.h"
#include "upload/UploadDelegate.h"
#include "upload/UploadRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace upload {

namespace {

// The slide's animation and the timer that settles the page afterwards both take this length, so
// they end together.
constexpr double kPanelSlideSeconds = 0.5;

// One group serves the whole process. It is made on the first call, so nothing is started for a
// page that never asks for a short address.
platform::WorkerGroup &uploadShortenerWorkers()
{
    static platform::WorkerGroup workers;
    return workers;
}

// A dialog held by the page and by nothing else; it goes on the event loop.
template <typename Dialog>
std::shared_ptr<Dialog> heldDialog(Dialog *dialog)
{
    // The dialog's own callbacks drop this pointer while the dialog's code is still running, so a
    // plain delete would destroy it under its caller. deleteLater waits until control is back in
    // the event loop.
    return std::shared_ptr<Dialog>(dialog, [](Dialog *d) { d->deleteLater(); });
}

// The callbacks below pass 1 when the user chose to add and 0 on cancel. A null dialog, or one
// without a window, ends nothing.
template <typename Dialog>
void endDialogSheet(Dialog *dialog, int code)
{
    if (dialog && dialog->window())
        platform::ui::endSheet(dialog->window(), code);
}

QString photoPageAddress(const QString &userID, const QString &photoID)
{
    return service::webURL(QStringLiteral("/photos/%1/%2").arg(userID, photoID));
}

} // namespace

// Does something only in the after-upload mode; while the list can be edited it leaves files and
// records alone.
void UploadImagesViewController::checkForCleanup()
{
    if (!m_canEdit)
        doneAddingToSetsAndGroups();
}

// Safe to repeat: the lists and buttons are set again, but the panels slide only on the change
// from editing.
void UploadImagesViewController::setUploadingDoneMode()
{
    const bool wasEditing = m_canEdit;
    // Read before m_canEdit changes, because grid indexes count in the list of the current mode.
    // With A pending and B confirmed, B is index 1 while editing but index 0 afterwards, and index
    // 1 would then name nothing.
    const Records selected = selectedPhotos();
    m_canEdit = false;
    showRecordsOfMode(selected);
    if (auto *grid = browserView())
        grid->setAllowsReordering(false);
    // This also disables the two add buttons of the after-upload panel, so they are set again at
    // the end, from the selection that survived the change of mode.
    enableEditors(false);
    if (m_startUploadButton)
        m_startUploadButton->setEnabled(false);
    if (m_removeButton)
        m_removeButton->setEnabled(false);
    if (wasEditing)
        slideToMode(true);
    const bool any = browserView() && !browserView()->selectionIndexes().isEmpty();
    if (m_addToSetButton)
        m_addToSetButton->setEnabled(any);
    if (m_addToGroupButton)
        m_addToGroupButton->setEnabled(any);
}

// Works from the interface file's frames and the page's present size, not from where the widgets
// stand now. Repeated slides and resizes therefore add up no error. The caller makes sure that
// m_nibLayout and the view exist.
UploadImagesViewController::ModeFrames UploadImagesViewController::framesOfMode(bool afterUpload) const
{
    const QSizeF page = view()->bounds().size();
    const auto now = [&](const QRectF &laidOut, const QWidget *widget) {
        return platform::ui::autoresizedFrame(laidOut, platform::ui::autoresizingMaskOf(widget), m_nibLayout->page, page);
    };
    ModeFrames frames{now(m_nibLayout->panel, m_mainSelectionView), now(m_nibLayout->area, m_browserArea),
                      now(m_nibLayout->search, m_searchView)};
    // For example, an area 600 wide beside a filter 200 wide becomes 800 wide, and the filter
    // moves 200 to the right.
    if (afterUpload) {
        // The filter's column leaves by the right edge; the grid's area takes its room.
        frames.area.setWidth(frames.area.width() + frames.search.width());
        frames.search.translate(frames.search.width(), 0);
    }
    return frames;
}

// Starts the move and returns; settleMode then puts everything at its exact place. Callers set
// m_canEdit first, since settleMode reads the mode from there and not from this argument.
void UploadImagesViewController::slideToMode(bool afterUpload)
{
    if (!m_nibLayout || !view())
        return;
    // A slide under way ends where it was going first.
    platform::ui::finishAnimation(m_modeSlide);
    QWidget *coming = afterUpload ? m_addToSetsView : m_mainSelectionView;
    QWidget *going = afterUpload ? m_mainSelectionView : m_addToSetsView;
    const ModeFrames to = framesOfMode(afterUpload);
    // The after-upload panel comes from the right, under the metadata panel,
    // which leaves to the left; the way back is the other way round.
    const QRectF right = to.panel.translated(to.panel.width(), 0);
    // Moving by the width plus x puts the panel's right edge at 0. A panel at x 10 and 250 wide
    // moves by 260 to x -250, just out of sight.
    const QRectF left = to.panel.translated(-(to.panel.width() + to.panel.x()), 0);
    const QRectF from = afterUpload ? right : left;
    // Placed at its start before it is shown, so that it does not appear for a moment where it
    // last stood.
    platform::ui::setFrameOf(coming, from);
    coming->show();
    if (afterUpload)
        coming->stackUnder(going);
    {
        platform::ui::AnimationGroup group(kPanelSlideSeconds);
        group.addFrameAnimation(coming, from, to.panel);
        group.addFrameAnimation(going, platform::ui::frameOf(going), afterUpload ? left : right);
        group.addFrameAnimation(m_searchView, platform::ui::frameOf(m_searchView), to.search);
        group.addFrameAnimation(m_browserArea, platform::ui::frameOf(m_browserArea), to.area);
        m_modeSlide = group.animation();
    }
    // Each slide takes a number, and its timer settles the page only if no later slide began. If a
    // second slide starts after 0.2 s, the first timer finds 2 instead of its own 1 and does
    // nothing; the second one settles.
    const quint64 slide = ++m_modeSlides;
    QTimer::singleShot(int(kPanelSlideSeconds * 1000), this, [this, slide] {
        if (slide == m_modeSlides)
            settleMode();
    });
}

// Takes the mode and the page's size as they are now, so a page resized during the slide still
// ends with the right frames. Calling it again without a change gives the same layout.
void UploadImagesViewController::settleMode()
{
    platform::ui::finishAnimation(m_modeSlide);
    if (!m_nibLayout || !view())
        return;
    const bool afterUpload = !m_canEdit;
    const ModeFrames frames = framesOfMode(afterUpload);
    QWidget *shown = afterUpload ? m_addToSetsView : m_mainSelectionView;
    QWidget *gone = afterUpload ? m_mainSelectionView : m_addToSetsView;
    platform::ui::setFrameOf(shown, frames.panel);
    platform::ui::setFrameOf(m_browserArea, frames.area);
    platform::ui::setFrameOf(m_searchView, frames.search);
    gone->hide();
}

// Empties the folder of all but the files that unsettled records name, then removes the folder
// itself if nothing is left.
void UploadImagesViewController::removeEditedPicturesNoRecordKeeps(const QString &folder) const
{
    // A record whose ticket is pending or failed, or whose photo may have
    // arrived, is still to be sent or settled: its edited picture stays.
    QSet<QString> kept;
    // Both the present file and the one first added are kept, as the grid draws the latter. Paths
    // are made absolute and cleaned on both sides because they are compared as text: /a/./b and
    // /a/b must match.
    for (const Record &record : std::as_const(m_records))
        if (record->isFilePath() && !record->isConfirmedUploaded())
            kept << QDir::cleanPath(QFileInfo(record->filePath()).absoluteFilePath())
                 << QDir::cleanPath(QFileInfo(record->originalPath()).absoluteFilePath());
    const QDir edited(folder);
    // The open image editor may go back to a picture no record names.
    if (isUsingFilesBesideItsRecords())
        return;
    for (const QFileInfo &entry : edited.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (kept.contains(QDir::cleanPath(entry.absoluteFilePath())))
            continue;
        // A link to a directory is removed as a link. Treating it as a directory would delete the
        // contents of the place it points to.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    if (edited.exists() && edited.isEmpty())
        QDir().rmdir(edited.path());
}

// The way back to editing. Files go first, while the records that name them are still in the list;
// then the mode changes, and only then are the confirmed records dropped.
void UploadImagesViewController::doneAddingToSetsAndGroups()
{
    const QString caches = platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath"));
    QDir(QDir(caches).filePath(QStringLiteral("uploadTemp"))).removeRecursively();
    removeEditedPicturesNoRecordKeeps(QDir(caches).filePath(QStringLiteral("uploadingTemp")));
    // The files the program made for what the service confirmed go with it;
    // one whose ticket is pending or failed is still to be sent.
    for (const Record &record : std::as_const(m_records))
        if (record->isConfirmedUploaded() && isOwnFile(record->isFilePath() ? record->filePath() : record->pictureFile()))
            QFile::remove(record->isFilePath() ? record->filePath() : record->pictureFile());
    m_run->forgetChecked();
    const bool wasDone = !m_canEdit;
    const Records selected = selectedPhotos();
    // Must come before removeAllUploadedImages: that works through remove(), which returns at once
    // while the list cannot be edited, and it selects by indexes into the full list, which the
    // grid shows only in this mode.
    m_canEdit = true;
    showRecordsOfMode(selected);
    if (auto *grid = browserView())
        grid->setAllowsReordering(true);
    if (m_removeButton)
        m_removeButton->setEnabled(true);
    removeAllUploadedImages();
    // removeAllUploadedImages returns early when nothing was confirmed, so the grid is reloaded
    // here in either case.
    if (browserView())
        browserView()->reloadData();
    if (wasDone)
        slideToMode(false);
    // The editors were disabled for the after-upload mode; this enables and fills them again from
    // the present selection.
    imageBrowserSelectionDidChange(browserView());
}

// With nothing selected, every shown record counts as chosen. A selection in which no record has
// an ID gives an empty list and does not fall back to the others.
UploadImagesViewController::Records UploadImagesViewController::uploadedOfSelection() const
{
    Records uploaded;
    const Records chosen = selectedPhotos().isEmpty() ? shownRecords() : selectedPhotos();
    for (const Record &record : chosen)
        if (!record->uploadedID().isEmpty())
            uploaded << record;
    return uploaded;
}

// Without a widget as sender, the menu is still made and kept in m_shareMenu, but it is not
// opened.
void UploadImagesViewController::share(QObject *sender)
{
    auto *button = qobject_cast<QWidget *>(sender);
    const qsizetype selected = selectedPhotos().size();
    auto *menu = new QMenu(button ? button : view());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(platform::localized(selected == 0 ? "SendMailUploadEntirePhotostream" : "SendMailUpload"), this,
                    [this] { writeEmail(); })
        ->setObjectName(QStringLiteral("writeEmail"));
    // The tweet's label follows initialTwitterMessage, which links a photo only when exactly one
    // is selected. With three selected, the mail entry speaks of the selection and this one of the
    // photostream.
    menu->addAction(
            platform::localized(selected == 1 ? "TwitterShareUploadSelectedItem" : "TwitterShareUploadEntirePhotostream"),
            this, [this] { twitterIt(); })
        ->setObjectName(QStringLiteral("twitterIt"));
    m_shareMenu = menu;
    if (button)
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void UploadImagesViewController::writeEmail()
{
    GRVflickr *client = GRVflickr::sharedFlickr();
    const QString username = client ? client->username() : QString();
    const QString userID = client ? client->userID() : QString();
    const bool selection = !selectedPhotos().isEmpty();
    QString body = platform::localized(selection ? "flickrNotifyFriendBodyOpening"
                                                 : "flickrNotifyFriendBodyOpeningEntirePhotostream");
    for (const Record &record : uploadedOfSelection())
        body += photoPageAddress(userID, record->uploadedID()) + QLatin1Char('\n');
    body += platform::localized("flickrNotifyFriendBodyEnding");
    const QString subject = platform::localized("flickrNotifyFriendSubject", {username});
    // Subject and body are percent-encoded so that an & or a line break in them cannot end the
    // field: "a&b" becomes "a%26b". One arg call inserts both, because a second call would search
    // the inserted text, full of percent codes, for place markers.
    const QString address = QStringLiteral("mailto:?subject=%1&body=%2")
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(subject)),
                                     QString::fromLatin1(QUrl::toPercentEncoding(body)));
    platform::workspace::openURL(QUrl(address));
}

// Takes every uploaded record in the list, whatever is selected. IDs 12 and 34 give "ids=12,34".
void UploadImagesViewController::showOnFlickr()
{
    QStringList ids;
    for (const Record &record : std::as_const(m_records))
        if (!record->uploadedID().isEmpty())
            ids << record->uploadedID();
    platform::workspace::openURL(
        QUrl(service::webURL(QStringLiteral("/tools/uploader_edit.gne?ids=%1").arg(ids.join(QLatin1Char(','))))));
}

// Gives a text at once for a single selected photo, or for the photostream when its text is
// already known. Otherwise it starts the request and returns a null string, which callers test
// with isNull() to know that they must wait.
QString UploadImagesViewController::initialTwitterMessage()
{
    const Records selected = selectedPhotos();
    if (selected.size() == 1) {
        const Record &record = selected.first();
        const QString code = GenerallyAccessible::base58EncodedValue(record->uploadedID().toULongLong());
        return platform::localized("twitterMessageOnePicUpload",
                                   {record->title(), service::shortLinkURL(QStringLiteral("/p/") + code)});
    }
    // The photostream's short address is asked for on a worker; null until it comes.
    if (!m_photostreamTweet.isNull())
        return m_photostreamTweet;
    askPhotostreamTweet();
    return {};
}

void UploadImagesViewController::askPhotostreamTweet()
{
    // One request at a time; a poster opened meanwhile is served by the answer already on its way.
    if (m_askingPhotostreamTweet)
        return;
    GRVflickr *client = GRVflickr::sharedFlickr();
    const auto user = client ? client->authorizedUser() : nullptr;
    const QString id = user ? user->personID() : (client ? client->userID() : QString());
    const QString address = service::webURL(QStringLiteral("/photos/%1/").arg(id));
    m_askingPhotostreamTweet = true;
    // The worker only carries this pointer along. It is tested and used on the main thread, where
    // the page lives, so the page cannot go between the test and the use.
    QPointer<UploadImagesViewController> self(this);
    uploadShortenerWorkers().start([self, address] {
        const QString shortened = GenerallyAccessible::shortenedURL(address);
        platform::runOnMain([self, shortened] {
            if (!self)
                return;
            self->m_askingPhotostreamTweet = false;
            self->m_photostreamTweet = platform::localized("twitterMessageOurPhotostreamUpload", {shortened});
            // Set when the poster's 0.2 s passed before the answer came; the text is then handed
            // over here. Otherwise the timer in twitterIt finds it in m_photostreamTweet.
            if (self->m_posterWaitsForTweet) {
                self->m_posterWaitsForTweet = false;
                if (browser::BrowserHandOver *h = self->handOver())
                    h->setTwitterMessage(self->m_photostreamTweet);
            }
        });
    });
}

// Two things may finish in either order, the poster's delay and the photostream request, and
// whichever comes last hands over the text.
void UploadImagesViewController::twitterIt()
{
    browser::BrowserHandOver *h = handOver();
    if (!h)
        return;
    h->beginTwitterPoster(this);
    // Clearing the stored text makes a new poster ask for the short address again instead of
    // reusing the last one.
    m_photostreamTweet = QString();
    const QString now = initialTwitterMessage();
    QPointer<UploadImagesViewController> self(this);
    // The poster gets the text 0.2 s after it opened, or when it comes.
    QTimer::singleShot(200, this, [self, now] {
        if (!self)
            return;
        // Asked for again, since the owner may have changed during the delay.
        browser::BrowserHandOver *later = self->handOver();
        if (!later)
            return;
        if (!now.isNull())
            later->setTwitterMessage(now);
        else if (!self->m_photostreamTweet.isNull())
            later->setTwitterMessage(self->m_photostreamTweet);
        else
            self->m_posterWaitsForTweet = true;
    });
}

// ---- sets and groups

organise::OwnListsSource *UploadImagesViewController::ownListsSource()
{
    // Null when the delegate does not provide the lists.
    return dynamic_cast<organise::OwnListsSource *>(delegate());
}

// Stands in for the service's photo objects with what is known right after an upload. Records
// without an ID are skipped, and without a client the list is empty, which the callers take as
// nothing to add.
organise::Photos UploadImagesViewController::placeholdersOfSelection(bool titled) const
{
    GRVflickr *client = GRVflickr::sharedFlickr();
    organise::Photos photos;
    if (!client)
        return photos;
    for (const Record &record : selectedPhotos()) {
        if (record->uploadedID().isEmpty())
            continue;
        auto photo = GRVflickrPhoto::justUploadedPhoto(record->uploadedID(), client->username(), client->userID());
        if (titled)
            photo->setTitle(record->title());
        photos << photo;
    }
    return photos;
}

// Opens the sheet and returns; the dialog answers later through the addToSetsWindowController
// callbacks. A dialog already held blocks a second one.
void UploadImagesViewController::addToPhotosets()
{
    const organise::Photos photos = placeholdersOfSelection(false);
    if (photos.isEmpty() || m_setsDialog || !browserView())
        return;
    // The dialog shows the first photo's picture from the picture cache.
    const Record first = [&] {
        for (const Record &record : selectedPhotos())
            if (!record->uploadedID().isEmpty())
                return record;
        return Record();
    }();
    if (first->isFilePath())
        GRVflickrPhoto::stageJustUploadedMedium(first->uploadedID(), first->filePath());
    m_setsDialog = heldDialog(new organise::AddToSetsWindowController(this, photos.first()));
    // A dialog whose interface did not load is dropped, so that m_setsDialog does not block the
    // next attempt.
    if (!m_setsDialog->isLoaded()) {
        m_setsDialog.reset();
        return;
    }
    platform::ui::beginSheet(m_setsDialog->window(), browserView()->window(), nullptr);
}

void UploadImagesViewController::addToSetsWindowControllerWantsToAddToSets(organise::AddToSetsWindowController *dialog,
                                                                           const organise::PhotoSets &sets, qsizetype)
{
    // The selection is read again now, not remembered from when the dialog opened.
    const organise::Photos photos = placeholdersOfSelection(false);
    endDialogSheet(dialog, 1);
    // Dropping the pointer only schedules the deletion, so the dialog outlives this call.
    if (dialog == m_setsDialog.get())
        m_setsDialog.reset();
    if (browser::BrowserHandOver *service = handOver())
        for (const organise::PhotoSet &set : sets)
            if (!photos.isEmpty())
                service->addPhotosToSet(photos, set);
}

// Needs the dialog still held: without it no set counts as offered, and all of them would pass for
// new. With 7 and 8 offered and 7, 8 and 9 reported, only 9 is new.
void UploadImagesViewController::addToSetsWindowControllerDidCreateSets(const organise::PhotoSets &sets)
{
    // The sets the dialog offered were there before; the others it made now.
    QSet<QString> offered;
    if (m_setsDialog)
        for (const organise::AddToRowRef &row : m_setsDialog->availableRows())
            if (const auto *setRow = dynamic_cast<const organise::AddToSetsSet *>(row.get()); setRow && setRow->set)
                offered.insert(setRow->set->setID());
    organise::PhotoSets made;
    for (const organise::PhotoSet &set : sets)
        if (set && !offered.contains(set->setID()))
            made.append(set);
    // A set made with a just-uploaded photo comes back as its identifier
    // only: it takes the title and description typed for it (the dialog made
    // them in the order of its new rows), so the source list can show it now.
    const auto newRows = m_setsDialog ? m_setsDialog->finalNewRows() : QList<std::shared_ptr<organise::AddToSetsSet>>();
    for (qsizetype i = 0; i < made.size(); ++i) {
        const organise::PhotoSet &set = made.at(i);
        // Sets and rows are paired by position, which holds only when their counts agree. Equal
        // counts also prove that m_setsDialog is there, as without it newRows is empty while made,
        // inside this loop, is not.
        if (made.size() == newRows.size() && set->title().isEmpty()) {
            set->setTitle(newRows.at(i)->setTitle());
            set->setSetDescription(newRows.at(i)->setDesc());
            if (m_setsDialog->indexPhoto())
                set->setPrimary(m_setsDialog->indexPhoto()->photoID());
            set->setPhotoCount(1);
        }
        // Takes the same path as an answer from the service, so the set is remembered and the
        // owner told in one place. The set is wrapped in a list because the handler reads the
        // first element.
        flickrMethodReturnedResults(QStringLiteral("flickrCreatePhotoSetWithTitle"), QVariantList{QVariant::fromValue(set)});
    }
    if (delegate() && delegate()->respondsTo(browser::BrowserMessage::AddToSetShouldReloadSets))
        delegate()->addToSetControllerShouldReloadSets();
}

// Tells the answers apart by method name and ignores other names.
void UploadImagesViewController::flickrMethodReturnedResults(const QString &method, const QVariant &results)
{
    using PhotoSet = std::shared_ptr<GRVflickrPhotoSet>;
    const QVariantList list = results.toList();
    if (method == QLatin1String("flickrCreatePhotoSetWithTitle")) {
        // An empty list or a value of another type gives a null set here, and nothing is changed.
        const PhotoSet set = list.value(0).value<PhotoSet>();
        if (!set)
            return;
        m_setToAddTo = set;
        if (UploadDelegate *owner = uploadDelegate())
            owner->uploadImageControllerDidCreateNewSet(set);
    } else if (method == QLatin1String("flickrRetrievePhotoSetsForUserWithUserID")) {
        // The answer replaces the known sets; entries that hold no set are left out.
        m_sets.clear();
        for (const QVariant &value : list)
            if (const PhotoSet set = value.value<PhotoSet>())
                m_sets.append(set);
    }
}

void UploadImagesViewController::addToSetsWindowControllerDidCancel(organise::AddToSetsWindowController *dialog)
{
    endDialogSheet(dialog, 0);
    if (dialog == m_setsDialog.get())
        m_setsDialog.reset();
}

// Works as addToPhotosets does, but this dialog is given no photo, so no picture is staged for it.
void UploadImagesViewController::addToGroups()
{
    if (placeholdersOfSelection(false).isEmpty() || m_groupsDialog || !browserView())
        return;
    m_groupsDialog = heldDialog(new organise::AddToGroupsWindowController(this));
    if (!m_groupsDialog->isLoaded()) {
        m_groupsDialog.reset();
        return;
    }
    platform::ui::beginSheet(m_groupsDialog->window(), browserView()->window(), nullptr);
}

void UploadImagesViewController::addToGroupsWindowControllerWantsToAddToGroups(
    organise::AddToGroupsWindowController *dialog, const organise::Groups &groups)
{
    // Unlike for sets, the placeholders carry the records' titles here.
    const organise::Photos photos = placeholdersOfSelection(true);
    endDialogSheet(dialog, 1);
    if (dialog == m_groupsDialog.get())
        m_groupsDialog.reset();
    if (browser::BrowserHandOver *service = handOver())
        for (const organise::Group &group : groups)
            if (!photos.isEmpty())
                service->addPhotosToGroup(photos, group);
}

void UploadImagesViewController::addToGroupsWindowControllerDidCancel(organise::AddToGroupsWindowController *dialog)
{
    endDialogSheet(dialog, 0);
    if (dialog == m_groupsDialog.get())
        m_groupsDialog.reset();
}


} // namespace upload
