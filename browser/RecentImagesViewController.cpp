/*
 * Gives a photo list its actions: buttons that follow the selection, reordering by drag, a context
 * menu, a share menu, and the texts for tweets and mails; a second class adds a choice of day.
 * Most actions read the selection when they run and pass the work to the delegate or the hand-over
 * object. Steps that run later, such as menu actions, delays and the link shortener's answer, hold
 * weak references and check them first, because the controller or its receivers may be gone by
 * then. Subclasses change the texts and menu entries through small overridable methods, not by
 * rebuilding the menus.
 */
#include "browser/RecentImagesViewController.h"

#include "client/GRVflickrGallery.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/Menus.h"

#include <QAction>
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <algorithm>

namespace browser {

using platform::ui::ImageBrowserView;

namespace {

// The shortener can take up to its time-out: it is asked on a worker.
platform::WorkerGroup &shortenerWorkers()
{
    // Created on first use and shared by all controllers, so a running request does not depend on
    // the life of the controller that started it.
    static platform::WorkerGroup workers;
    return workers;
}

QString shortLinkOf(const Photo &photo)
{
    // An id that is empty, not a plain number or too large for 64 bits leaves ok false, and the
    // caller gets a null string instead of a link to photo 0.
    bool ok = false;
    const quint64 id = photo->photoID().toULongLong(&ok);
    if (!ok)
        return {};
    return service::shortLinkURL(QStringLiteral("/p/") + GenerallyAccessible::base58EncodedValue(id));
}

QString pageOf(const Photo &photo)
{
    return service::webURL(QStringLiteral("/photos/%1/%2").arg(photo->ownerID(), photo->photoID()));
}

QString pictureOf(const Photo &photo)
{
    // The arg() call binds to the file part alone, so a percent sign in the server address is
    // never taken for a place marker. Server 12, id 34 and secret ab give "12/34_ab.jpg".
    return service::staticFarmURL(photo->farm().toInt())
        + QStringLiteral("%1/%2_%3.jpg").arg(photo->server(), photo->photoID(), photo->secret());
}

} // namespace

RecentImagesViewController::RecentImagesViewController(const QString &nibName, QObject *parent)
    : ImagesViewController(nibName, parent)
{
}

RecentImagesViewController::~RecentImagesViewController() = default;

void RecentImagesViewController::awakeFromNib()
{
    // The base runs first, then the buttons get their state for an empty selection. Interface
    // files need not contain every button, so each one is tested before use.
    ImagesViewController::awakeFromNib();
    enableButtons(false);
    if (m_addToGalleryButton)
        m_addToGalleryButton->setEnabled(false);
    if (m_mailButton)
        m_mailButton->setEnabled(true);
    if (m_detailsButton)
        m_detailsButton->setEnabled(true);
    if (m_addToiPhotoButton)
        m_addToiPhotoButton->hide(); // there is no photo library to add to here
    if (ImageBrowserViewWithKeyDownDelegate *grid = browserView()) {
        grid->setAllowsReordering(false);
        // Makes the grid ask this object about drags through draggingEntered(), draggingUpdated()
        // and performDragOperation().
        grid->setDraggingDestinationDelegate(this);
        grid->setAllowsMultipleSelection(true);
    }
    m_wasReordered = false;

    // Connects a button if the interface file has it. The actions take no argument, so the checked
    // state sent with clicked is dropped.
    auto wire = [this](QPushButton *button, void (RecentImagesViewController::*action)()) {
        if (button)
            connect(button, &QPushButton::clicked, this, action);
    };
    wire(m_addToGalleryButton, &RecentImagesViewController::addToGallery);
    wire(m_mailButton, &RecentImagesViewController::mail);
    wire(m_detailsButton, &RecentImagesViewController::showDetails);
    wire(m_addToFavoritesButton, &RecentImagesViewController::addSelectedPhotosToFavorites);
    wire(m_addToiPhotoButton, &RecentImagesViewController::addToiPhoto);
    wire(m_slideshowButton, &RecentImagesViewController::makeSlideshow);
    wire(m_shareButton, &RecentImagesViewController::share);
}

void RecentImagesViewController::enableButtons(bool enabled)
{
    if (m_addToFavoritesButton)
        m_addToFavoritesButton->setEnabled(enabled);
    if (m_addToiPhotoButton)
        m_addToiPhotoButton->setEnabled(enabled);
}

bool RecentImagesViewController::isOwn(const Photo &photo) const
{
    BrowserHandOver *h = handOver();
    const QString me = h ? h->authorizedUserID() : QString();
    // Without a signed-in user nothing counts as own. The empty test matters: a photo with an
    // empty owner id would otherwise equal the empty user id.
    return !me.isEmpty() && photo->ownerID() == me;
}

bool RecentImagesViewController::canAddToFavorites(const Photos &photos) const
{
    // One own photo is enough to refuse the whole selection: three photos of others and one of
    // ours give false. An empty list is refused separately, since none_of is true for it.
    return !photos.isEmpty() && std::none_of(photos.begin(), photos.end(), [this](const Photo &p) { return isOwn(p); });
}

bool RecentImagesViewController::canAddSelectionToFavorites() const
{
    return canAddToFavorites(selectedPhotos());
}

void RecentImagesViewController::imageBrowserSelectionDidChange(ImageBrowserView *browser)
{
    const Photos selected = selectedPhotos();
    const qsizetype n = selected.size();
    auto set = [](QPushButton *button, bool on) {
        if (button)
            button->setEnabled(on);
    };
    if (n == 0) {
        enableButtons(false);
        set(m_addToGalleryButton, false);
    } else {
        // Order matters: enableButtons() switches the favourites button on for any selection, and
        // the last line of this branch then narrows it to selections without own photos. The
        // gallery button also needs fewer than 19 photos: 18 leave it on, 19 turn it off.
        enableButtons(true);
        const bool own = std::any_of(selected.begin(), selected.end(), [this](const Photo &p) { return isOwn(p); });
        set(m_addToGalleryButton, !own && n < 19);
        set(m_addToFavoritesButton, canAddSelectionToFavorites());
    }
    ImagesViewController::imageBrowserSelectionDidChange(browser);
}

bool RecentImagesViewController::imageBrowserMoveItemsAtIndexesToIndex(ImageBrowserView *browser,
                                                                       const QList<qsizetype> &indexes,
                                                                       qsizetype destination)
{
    if (!browser || !browser->allowsReordering())
        return false;
    // The grid moves indexes of the list it shows. Under a filter that is not
    // the whole list, and the new order would be sent to the service
    // scrambled: no move then.
    if (!filterText().isEmpty())
        return false;
    // The destination counts positions in the list before the move. Taking out items that lie
    // below it shifts it down, so those are counted. With A B C D E, indexes 0 and 1 and
    // destination 4, below is 2; C D E remain, and the items go in at 4 - 2 = 2, giving C D A B E.
    Items moved;
    qsizetype below = 0;
    for (qsizetype index : indexes) {
        if (index < 0 || index >= m_images.size())
            continue;
        moved.append(m_images.at(index));
        if (index < destination)
            ++below;
    }
    if (moved.isEmpty())
        return false;
    m_wasReordered = true;
    m_images.removeIf([&](const ItemRef &item) { return moved.contains(item); });
    // Clamped, so a destination outside the list puts the items at its start or end instead of
    // failing.
    qsizetype at = std::clamp<qsizetype>(destination - below, 0, m_images.size());
    // Inserting from last to first at one fixed position keeps the moved items in their own order.
    for (qsizetype i = moved.size() - 1; i >= 0; --i)
        m_images.insert(at, moved.at(i));
    browser->reloadData();
    // The delegate is told after the list and the grid hold the new order, so it can read that
    // order in the call.
    if (ImagesViewControllerDelegate *d = delegate())
        d->imagesViewControllerReorderedPhotos(this);
    return true;
}

bool RecentImagesViewController::holdsFileNames(const QMimeData *pasteboard)
{
    // A missing pasteboard counts as holding no files. One local file among web addresses is
    // enough to make the answer true.
    const QList<QUrl> urls = pasteboard ? pasteboard->urls() : QList<QUrl>();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

Qt::DropAction RecentImagesViewController::draggingEntered(ImageBrowserView *browser, const QMimeData *pasteboard)
{
    // Files from outside are refused as soon as they enter, whatever the grid allows.
    if (holdsFileNames(pasteboard))
        return Qt::IgnoreAction;
    return browser && browser->allowsReordering() ? Qt::MoveAction : Qt::IgnoreAction;
}

Qt::DropAction RecentImagesViewController::draggingUpdated(ImageBrowserView *browser, const QMimeData *pasteboard)
{
    return draggingEntered(browser, pasteboard);
}

bool RecentImagesViewController::performDragOperation(ImageBrowserView *browser, const QMimeData *pasteboard)
{
    // Only answers whether the drop may go ahead; the list itself is changed in
    // imageBrowserMoveItemsAtIndexesToIndex().
    return !holdsFileNames(pasteboard) && browser && browser->allowsReordering();
}

// ---- The context menu

std::unique_ptr<QMenu> RecentImagesViewController::contextMenuForIndex(qsizetype index)
{
    // The index refers to the filtered list that the grid shows, not to m_images; reading m_images
    // here would pick another photo while a filter is set. An index outside the list gives no
    // menu.
    const Items shown = filteredImages();
    if (index < 0 || index >= shown.size())
        return nullptr;
    const Photo p = shown.at(index)->photo();
    Photos selected = selectedPhotos();
    if (selected.isEmpty())
        selected.append(p); // the clicked photo stands in for an empty selection
    const bool own = isOwn(p);
    const bool geo = hasCoordinates(p);
    auto menu = std::make_unique<QMenu>();
    // The menu can stay open while the page changes, so its actions hold weak references and do
    // nothing once their target is gone.
    platform::WeakRef<ImagesViewControllerDelegate> d(delegate());
    QPointer<RecentImagesViewController> self(this);
    // Turns a delegate method into a menu action that looks the delegate up again when the item is
    // chosen.
    auto toDelegate = [d](void (ImagesViewControllerDelegate::*message)(QAction *)) {
        return [d, message](QAction *item) {
            if (ImagesViewControllerDelegate *receiver = d.get())
                (receiver->*message)(item);
        };
    };

    const bool ownList = listsOwnPhotos();
    // Left out for an own photo and in the list of own photos, where the clicked photo's owner is
    // the user.
    if (!own && !ownList)
        addItem(menu.get(), platform::localized("ViewAllPhotosByThisUser", {p->owner()}), QStringLiteral("NSUser"), p,
                QStringLiteral("imageControllerShowAllPhotosOfUser"),
                toDelegate(&ImagesViewControllerDelegate::imageControllerShowAllPhotosOfUser));
    // An empty action name makes addItem() leave the entry disabled, and the entries below use the
    // same means. Here a photo without tags has nothing to search by.
    addItem(menu.get(), platform::localized("FindSimilarItem"), QStringLiteral("makeset16"), p,
            joinedTags(p).isEmpty() ? QString() : QStringLiteral("imageControllerFindSimilar"),
            toDelegate(&ImagesViewControllerDelegate::imageControllerFindSimilar));
    addItem(menu.get(), platform::localized("FindSimilarGeoItem"), QStringLiteral("globe16"), p,
            geo ? QStringLiteral("imageControllerFindSimilarGeo") : QString(),
            toDelegate(&ImagesViewControllerDelegate::imageControllerFindSimilarGeo));
    menu->addSeparator();
    addItem(menu.get(), platform::localized("ShowMapForItem"), QStringLiteral("map16"), selected.first(),
            geo ? QStringLiteral("imageControllerShowMapForSelectedItem") : QString(),
            toDelegate(&ImagesViewControllerDelegate::imageControllerShowMapForSelectedItem));
    if (!ownList) {
        menu->addSeparator();
        // Carries no photo, because the action works on the whole selection when it runs.
        addItem(menu.get(), platform::localized("AddToFavoritesItem"), QStringLiteral("star16"), Photo(),
                canAddToFavorites(selected) ? QStringLiteral("addSelectedPhotosToFavorites") : QString(),
                [self](QAction *) {
                    if (self)
                        self->addSelectedPhotosToFavorites();
                });
    }
    menu->addSeparator();
    addItem(menu.get(), platform::localized("ShowLargeItem"), QStringLiteral("picture16"), p,
            QStringLiteral("imageControllerShowLarger"), [self](QAction *item) {
                if (self)
                    self->imageControllerShowLarger(item);
            });
    addItem(menu.get(), platform::localized("ShowDetailsItem"), QStringLiteral("info16"), p,
            QStringLiteral("showDetails"), toDelegate(&ImagesViewControllerDelegate::showDetails));
    menu->addSeparator();

    QString webKey;
    if (selected.size() < 2) {
        webKey = selected.first()->media() == QLatin1String("video") ? QStringLiteral("ViewVideoOnFlickr")
                                                                     : QStringLiteral("ViewPhotoOnFlickr");
    } else {
        // Each comparison adds 0 or 1. With three selected, 0 videos give the photos title, 3 the
        // videos title, and 1 or 2 the mixed title.
        qsizetype videos = 0;
        for (const Photo &photo : selected)
            videos += photo->media() == QLatin1String("video");
        webKey = videos == 0                ? QStringLiteral("ViewPhotosOnFlickr")
            : videos == selected.size() ? QStringLiteral("ViewVideosOnFlickr")
                                        : QStringLiteral("ViewItemsOnFlickr");
    }
    addItem(menu.get(), platform::localized(webKey), QStringLiteral("viewinbrowser16"), p,
            QStringLiteral("toolbarShowOnFlickr"), toDelegate(&ImagesViewControllerDelegate::toolbarShowOnFlickr));
    if (ownList) {
        addItem(menu.get(), platform::localized("ViewOurPhotoStreamOnFlickr"), QStringLiteral("viewinbrowser16"), p,
                QStringLiteral("showStreamOnFlickr"), [self](QAction *item) {
                    if (self)
                        self->showStreamOnFlickr(item);
                });
    } else {
        // Two or more photos may have different owners, so the title then names nobody. A single
        // photo gets our own title or one with its owner's name.
        const QString streamTitle = selected.size() >= 2 ? platform::localized("ViewPhotoStreamsOnFlickr")
            : own ? platform::localized("ViewOurPhotoStreamOnFlickr")
                  : platform::localized("ViewPhotoStreamOnFlickr", {p->owner()});
        addItem(menu.get(), streamTitle, QStringLiteral("viewinbrowser16"), p,
                QStringLiteral("toolbarShowStreamsOnFlickr"),
                toDelegate(&ImagesViewControllerDelegate::toolbarShowStreamsOnFlickr));
    }
    menu->addSeparator();
    // One link fits one photo, so the entry is disabled when two or more are selected.
    addItem(menu.get(), platform::localized("CopyLinkToPasteboard"), QStringLiteral("linkback16"), p,
            selected.size() >= 2 ? QString() : QStringLiteral("copyURLToPasteboard"), [self](QAction *item) {
                if (self)
                    self->copyURLToPasteboard(item);
            });
    return menu;
}

void RecentImagesViewController::imageBrowserCellWasRightClickedAtIndex(ImageBrowserView *, qsizetype index,
                                                                        QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu = contextMenuForIndex(index);
    if (!menu)
        return;
    // popup() returns at once, so a menu still owned by the unique_ptr would be destroyed at the
    // end of this method. Ownership passes to the menu itself, which is deleted when it closes.
    QMenu *shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event ? event->globalPos() : QCursor::pos());
}

void RecentImagesViewController::copyURLToPasteboard(QAction *item)
{
    const Photo photo = platform::ui::representedObject(item).value<Photo>();
    // The clipboard keeps its content when the item carries no photo.
    if (photo)
        QGuiApplication::clipboard()->setText(photo->photowebsite().toString());
}

// ---- The share menu

std::unique_ptr<QMenu> RecentImagesViewController::shareMenu()
{
    ImagesViewControllerDelegate *d = delegate();
    // The list's address and the number of selected cells together decide which entries are
    // enabled and how the tweet entry is worded.
    const QString u = d ? d->URLForCurrentSelection() : QString();
    const qsizetype n = browserView() ? browserView()->selectionIndexes().size() : 0;
    auto menu = std::make_unique<QMenu>();
    QPointer<RecentImagesViewController> self(this);
    // Adapts a method without arguments to a menu action. The controller is checked when the item
    // is chosen, as the menu may outlast it.
    auto call = [self](void (RecentImagesViewController::*action)()) {
        return [self, action](QAction *) {
            if (self)
                (self.data()->*action)();
        };
    };
    addItem(menu.get(), platform::localized("SendMail"), QString(), Photo(),
            mailItemEnabled(u, n) ? QStringLiteral("mail") : QString(), call(&RecentImagesViewController::mail));
    addItem(menu.get(), tweetItemTitle(u, n), QString(), Photo(),
            tweetItemEnabled(u, n) ? QStringLiteral("twitter") : QString(), call(&RecentImagesViewController::twitter));
    addItem(menu.get(), platform::localized("ShareEmbeddedHTML"), QString(), Photo(),
            n > 0 ? QStringLiteral("shareHTML") : QString(), call(&RecentImagesViewController::shareHTML));
    menu->addSeparator();
    const Photos selected = selectedPhotos();
    // Takes the first photo only if there is one, since first() must not be called on an empty
    // list. The entry is enabled for exactly one selected cell.
    addItem(menu.get(), platform::localized("CopyLinkToPasteboard"), QString(),
            selected.isEmpty() ? Photo() : selected.first(), n == 1 ? QStringLiteral("copyURLToPasteboard") : QString(),
            [self](QAction *item) {
                if (self)
                    self->copyURLToPasteboard(item);
            });
    QFont small = menu->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    // Done after the last entry is added, so that every action gets the smaller font: a size of 20
    // becomes 17.
    for (QAction *item : menu->actions())
        item->setFont(small);
    return menu;
}

QString RecentImagesViewController::tweetItemTitle(const QString &u, qsizetype n)
{
    QString tweetKey = QStringLiteral("TwitterShare");
    // The address matters only with nothing selected. An address of none of the listed kinds is
    // taken for own favourites; "/groups" gives the group title and "/galleries/" the own-gallery
    // title. An explore page, or an address with just "/gallery", is listed but keeps the plain
    // title.
    if (!u.isEmpty() && n == 0) {
        const bool listed = u.contains(QLatin1String("/explore")) || u.contains(QLatin1String("/groups"))
            || u.contains(QLatin1String("/galleries")) || u.contains(QLatin1String("/gallery"));
        if (!listed)
            tweetKey = QStringLiteral("TwitterShareOwnFavorites");
        else if (u.contains(QLatin1String("/group")))
            tweetKey = QStringLiteral("TwitterShareGroup");
        else if (u.contains(QLatin1String("/galleries/")))
            tweetKey = QStringLiteral("TwitterShareOwnGallery");
    }
    return platform::localized(tweetKey);
}

bool RecentImagesViewController::tweetItemEnabled(const QString &u, qsizetype n) const
{
    // The list can be tweeted if it has an address that is not an explore page; otherwise one to
    // five photos must be selected. On an explore page 5 selected photos enable the entry, and 0
    // or 6 do not.
    return (!u.isEmpty() && !u.contains(QLatin1String("/explore"))) || (n >= 1 && n <= 5);
}

bool RecentImagesViewController::mailItemEnabled(const QString &u, qsizetype n) const
{
    return !u.isEmpty() || n > 0;
}

void RecentImagesViewController::share()
{
    // The menu is handed over to itself as in the context menu, because popup() does not wait.
    std::unique_ptr<QMenu> menu = shareMenu();
    // sender() is the button when a click led here, and null on a direct call; the menu then opens
    // at the mouse pointer.
    auto *button = qobject_cast<QWidget *>(sender());
    QMenu *shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    // Upwards from just above the button.
    const QPoint at = button ? button->mapToGlobal(QPoint(0, 0)) - QPoint(0, shown->sizeHint().height())
                             : QCursor::pos();
    shown->popup(at);
}

// ---- Tweet

QString RecentImagesViewController::tweetForPhotos(const Photos &photos) const
{
    if (photos.size() == 1) {
        const Photo &p = photos.first();
        const QString link = shortLinkOf(p);
        // A tweet for one photo needs its title and its link, so a null title or a missing link
        // gives no text at all. A title that is empty but not null passes.
        if (p->title().isNull() || p->photoID().isEmpty() || link.isEmpty())
            return {};
        return platform::localized("twitterMessageOnePic", {p->title(), link});
    }
    QString text;
    for (const Photo &photo : photos)
        text += shortLinkOf(photo) + QLatin1Char(' ');
    // Cuts whole links from the end, so no link is left broken. Six links of 25 characters with a
    // space after each make 156. The first pass drops the empty piece after the last space (155),
    // the second drops the sixth link (129), and the loop ends. A single piece that is too long
    // leaves an empty text, so the loop ends in that case too.
    while (text.size() > 140) {
        QStringList pieces = text.split(QLatin1Char(' '));
        pieces.removeLast();
        text = pieces.join(QLatin1Char(' '));
    }
    return text;
}

QString RecentImagesViewController::tweetForListAddress(const QString &address, const QString &shortened)
{
    // When the shortener gave nothing, the full address is the whole tweet.
    if (shortened.isEmpty())
        return address;
    if (ImagesViewControllerDelegate *d = delegate()) {
        // A group is looked for first, then a gallery. What is left goes to tweetForOtherList(),
        // which subclasses replace for their own lists.
        if (const auto group = d->currentlySelectedGroup())
            return platform::localized("twitterMessageGroup", {group->groupName(), shortened});
        if (const auto gallery = d->currentlySelectedGallery())
            return platform::localized("twitterMessageGallery", {gallery->title(), shortened});
    }
    return tweetForOtherList(shortened);
}

QString RecentImagesViewController::tweetForOtherList(const QString &shortened)
{
    return platform::localized("twitterMessageOwnFavorites", {shortened});
}

void RecentImagesViewController::initialTwitterMessage(std::function<void(const QString &)> done)
{
    // With photos selected, or with no address to shorten, done is called before this method
    // returns. Otherwise it is called later on the main thread, so callers must cope with both.
    const Photos selected = selectedPhotos();
    if (!selected.isEmpty()) {
        done(tweetForPhotos(selected));
        return;
    }
    ImagesViewControllerDelegate *d = delegate();
    const QString address = d ? d->URLForCurrentSelection() : QString();
    if (address.isEmpty()) {
        done(QString());
        return;
    }
    // The shortener is asked on a worker, so the window keeps drawing while
    // it answers (it may take up to its time-out).
    std::weak_ptr<const void> alive = liveness();
    QPointer<RecentImagesViewController> self(this);
    // The worker gets copies and asks the controller nothing. Its answer returns to the main
    // thread, where the delegate may be read and the text is built. If the controller has gone by
    // then, done is not called.
    const bool started = shortenerWorkers().start([address, alive, self, done = std::move(done)]() mutable {
        const QString shortened = GenerallyAccessible::shortenedURL(address);
        platform::runOnMain(alive, [self, address, shortened, done = std::move(done)] {
            if (self)
                done(self->tweetForListAddress(address, shortened));
        });
    });
    Q_UNUSED(started);
}

void RecentImagesViewController::twitter()
{
    BrowserHandOver *h = handOver();
    if (!h)
        return;
    // The poster opens before the text is known, because the shortener may take a while. The clock
    // starts right after, so time spent on the text counts towards the poster's 0.2 seconds.
    h->beginTwitterPoster(this);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    platform::WeakRef<BrowserHandOver> poster(h);
    initialTwitterMessage([poster, clock](const QString &message) {
        BrowserHandOver *receiver = poster.get();
        if (!receiver)
            return;
        // The poster takes its text no sooner than 0.2 seconds after it opened.
        const int wait = std::max<qint64>(0, 200 - clock->elapsed());
        platform::ui::performAfterDelay(receiver->liveness(), int(wait), [poster, message] {
            if (BrowserHandOver *r = poster.get())
                r->setTwitterMessage(message);
        });
    });
}

// ---- Mail

RecentImagesViewController::MailTexts RecentImagesViewController::mailTexts()
{
    MailTexts texts;
    // The suffix picks another set of localized texts, which is how a subclass changes the wording
    // without building the mail itself.
    const QString suffix = mailKeySuffix();
    texts.subject = platform::localized(QStringLiteral("flickrNotifyFriendSubject") + suffix);
    const QString opening = platform::localized(QStringLiteral("flickrNotifyFriendBodyOpening") + suffix);
    const QString ending = platform::localized(QStringLiteral("flickrNotifyFriendBodyEnding") + suffix);
    ImagesViewControllerDelegate *d = delegate();
    const QString u = d ? d->URLForCurrentSelection() : QString();

    Photos selected = selectedPhotos();
    QString plain = opening;
    for (const Photo &photo : selected)
        plain += pageOf(photo) + QLatin1Char('\n');
    const QString listLine = selected.isEmpty() ? mailLineWithoutSelection(u) : QString();
    // Without a selection, a line about the list takes the place of the photo links. If there is
    // no such line, and the subclass allows it, the first photo is selected in the grid as well,
    // so calling this method can change the visible selection.
    if (selected.isEmpty()) {
        if (!listLine.isEmpty()) {
            plain += listLine + QLatin1Char('\n');
        } else if (mailFallsBackToFirstItem() && !filteredImages().isEmpty() && browserView()) {
            // Nothing selected and no address for the list: the first photo.
            browserView()->setSelectionIndexes({0}, false);
            // Read again, so that the HTML part below lists the same photo as the plain text.
            selected = selectedPhotos();
            if (!selected.isEmpty())
                plain += pageOf(selected.first()) + QLatin1Char('\n');
        }
    }
    plain += ending;
    texts.plainBody = plain;
    // Both texts are percent-encoded, so a line break or an "&" in them cannot end the body early;
    // a line break becomes %0A. Passing both to one arg() call matters: a second call would take a
    // sequence such as %20 in the subject for a place marker.
    texts.fallback = QUrl(QStringLiteral("mailto:?subject=%1&body=%2")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(texts.subject)),
                                   QString::fromLatin1(QUrl::toPercentEncoding(plain))),
                          QUrl::StrictMode);

    QString html = opening;
    for (const Photo &photo : selected)
        html += QStringLiteral("<a href=\"%1\"><img src=\"%2\" /></a>\n\n")
                    .arg(pageOf(photo).toHtmlEscaped(), pictureOf(photo).toHtmlEscaped());
    if (selected.isEmpty() && !listLine.isEmpty())
        html += listLine.toHtmlEscaped() + QLatin1Char('\n'); // it names a person of the service
    html += ending;
    // Runs over the opening, the links and the ending together, but before the outer tags are
    // added, so the line breaks between those tags stay as they are.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br />"));
    texts.htmlBody = QStringLiteral("<html>\n<body>\n") + html + QStringLiteral("</body>\n</html>");
    return texts;
}

void RecentImagesViewController::mail()
{
    // Built before the hand-over is looked up; this call may select the first photo.
    const MailTexts texts = mailTexts();
    if (BrowserHandOver *h = handOver())
        h->mailHTML(texts.htmlBody, QString(), texts.subject, texts.fallback);
}

// ---- Other actions

void RecentImagesViewController::shareHTML()
{
    if (BrowserHandOver *h = handOver())
        h->beginBlogSnippet(selectedPhotos());
}

void RecentImagesViewController::ichatTheatre()
{
    if (ImageBrowserViewWithKeyDownDelegate *grid = browserView()) {
        // Brings the selection down to one cell before the delegate is told: with none selected
        // the first cell is taken, with several the first of the selection stays.
        const QList<qsizetype> selection = grid->selectionIndexes();
        if (selection.isEmpty())
            grid->setSelectionIndexes({0}, false);
        else if (selection.size() > 1)
            grid->setSelectionIndexes({selection.first()}, false);
    }
    if (responds(BrowserMessage::WantsiChatTheatre))
        delegate()->imagesViewControllerWantsiChatTheatre();
}

void RecentImagesViewController::addToiPhoto()
{
    if (responds(BrowserMessage::WantsToAddImagesToiPhoto))
        delegate()->imagesViewControllerWantsToAddImagesToiPhoto();
}

void RecentImagesViewController::makeSlideshow()
{
    platform::WeakRef<ImagesViewControllerDelegate> d(delegate());
    // Runs 50 ms later from the event loop, when the click that asked for it has returned. The
    // step holds the delegate and not this controller, so it still runs if the page is replaced
    // meanwhile.
    afterDelayForDelegate(50, [d] {
        if (ImagesViewControllerDelegate *receiver = d.get())
            receiver->imagesViewControllerWantsFullScreen();
    });
}

void RecentImagesViewController::addSelectedPhotosToFavorites()
{
    BrowserHandOver *h = handOver();
    ImagesViewControllerDelegate *d = delegate();
    // Authorization is checked before the selection, so a user who is not signed in gets the
    // notice even with nothing selected. Without a hand-over object the case is treated the same
    // way.
    if (!h || !h->isAuthorized()) {
        if (d)
            d->imagesViewControllerFailedToAddPicturesToFavoritesDueToLackOfAuthorization();
        return;
    }
    const Photos selected = selectedPhotos();
    if (selected.isEmpty())
        return;
    h->addPhotosToFavorites(selected);
    // The cell positions are read after the request has been handed over, and only for a delegate
    // that takes the message.
    if (responds(BrowserMessage::AddedPicturesToFavoritesWithItemRects))
        d->imagesViewControllerAddedPicturesToFavoritesWithItemRects(selectedItemRects());
}

void RecentImagesViewController::addToGallery()
{
    BrowserHandOver *h = handOver();
    const Photos selected = selectedPhotos();
    if (!h || selected.isEmpty())
        return;
    // Set before the dialog is opened, so that an answer given during the call below clears the
    // flag and is not overwritten. A cancel or a choice of galleries clears it; creating galleries
    // leaves it set, as the dialog goes on.
    m_galleryDialogOpen = true;
    h->beginAddToGallery(this, selected.first());
}

void RecentImagesViewController::addToGalleryWindowControllerDidCancel()
{
    m_galleryDialogOpen = false;
}

void RecentImagesViewController::addToGalleryWindowControllerDidCreateGalleries()
{
    if (responds(BrowserMessage::AddToGalleryShouldReloadGalleries))
        delegate()->addToGalleryControllerShouldReloadGalleries();
}

void RecentImagesViewController::addToGalleryWindowControllerWantsToAddToGallery(
    const QList<std::shared_ptr<GRVflickrGallery>> &galleries)
{
    // Cleared before the early return, so an empty choice also counts as the end of the dialog.
    m_galleryDialogOpen = false;
    // What is added is decided now, when the dialog answers.
    const Photos photos = selectedPhotos();
    const QList<QRect> rects = selectedItemRects();
    if (galleries.isEmpty() || photos.isEmpty())
        return;
    platform::WeakRef<ImagesViewControllerDelegate> d(delegate());
    platform::WeakRef<BrowserHandOver> h(handOver());
    // The photos, positions and galleries are copies taken at the answer, so a later change of
    // selection has no effect. The delegate hears of a gallery by name only if one was chosen, and
    // null stands for several. Each gallery then gets all the photos: two galleries and five
    // photos make two calls with five photos each.
    afterDelayForDelegate(500, [d, h, photos, rects, galleries] {
        if (ImagesViewControllerDelegate *receiver = d.get())
            receiver->addToGalleryControllerAddedPhotosToGallery(galleries.size() < 2 ? galleries.first() : nullptr,
                                                                 rects);
        if (BrowserHandOver *service = h.get())
            for (const auto &gallery : galleries)
                service->addPhotosToGallery(photos, gallery->galleryID());
    });
}

// ---- Interesting photos

InterestingImagesViewController::InterestingImagesViewController(const QString &nibName, QObject *parent)
    : RecentImagesViewController(nibName, parent)
{
}

void InterestingImagesViewController::awakeFromNib()
{
    RecentImagesViewController::awakeFromNib();
    if (m_chooserView) {
        m_datePicker = new QDateEdit(m_chooserView);
        m_datePicker->setObjectName(QStringLiteral("datePicker"));
        m_datePicker->setCalendarPopup(true);
        m_datePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        platform::ui::setFrameOf(m_datePicker, QRectF(300, 4, 120, 24));
        m_datePicker->show();
    } else {
        // Without a place for it in the interface file, the picker still exists as a hidden child
        // of the view, so the code that reads and sets the day works the same way.
        m_datePicker = new QDateEdit;
        m_datePicker->setParent(view());
        m_datePicker->hide();
    }
    // Sets the day before the signals are connected, so that the first setting cannot come back as
    // a choice by the user.
    showDay(serviceToday());
    connect(m_datePicker, &QDateEdit::editingFinished, this, &InterestingImagesViewController::datePicked);
    if (QCalendarWidget *calendar = m_datePicker->calendarWidget())
        connect(calendar, &QCalendarWidget::clicked, this, &InterestingImagesViewController::datePicked,
                Qt::QueuedConnection); // once the field has taken the day
    enableButtons(false);
    const QList<QPair<QPushButton *, int>> buttons = {{m_todayButton, 0}, {m_yesterdayButton, 1}, {m_customButton, 2}};
    for (const auto &[button, tag] : buttons) {
        if (!button)
            continue;
        button->setCheckable(true);
        // The tag tells dateChanged() which button was pressed: 0 for today, 1 for yesterday, 2
        // for a chosen day.
        button->setProperty("tag", tag);
        // The button is copied into the lambda under its own name, because the loop variable is
        // gone when the click comes.
        connect(button, &QPushButton::clicked, this, [this, button = button] { dateChanged(button); });
    }
    // Marks today as chosen without asking the delegate for photos. The shown day stays null,
    // which buttonState() takes as nothing to store.
    choose(m_todayButton);
    m_currDate = QString();
    if (browserView())
        browserView()->setAllowsReordering(false);
}

QWidget *InterestingImagesViewController::infoContainer() const
{
    // Goes one level further up than the base, so the panel narrows the parent of the base's
    // container. Null is passed on if there is no container or it has no parent.
    QWidget *c = RecentImagesViewController::infoContainer();
    return c ? c->parentWidget() : nullptr;
}

QDate InterestingImagesViewController::serviceToday()
{
    // Days are counted in UTC, so the date can differ from the local one: at 23:30 on the 4th,
    // five hours behind UTC, this gives the 5th.
    return platform::clock::now().toUTC().date();
}

void InterestingImagesViewController::showDay(const QDate &day)
{
    if (!m_datePicker)
        return;
    // The limit is renewed each time, and before the day is set. A window left open past midnight
    // would otherwise hold the picker at the old last day.
    m_datePicker->setMaximumDate(serviceToday());
    m_datePicker->setDate(day);
}

void InterestingImagesViewController::datePicked()
{
    if (!m_datePicker || !m_customButton)
        return;
    const QString picked = m_datePicker->date().toString(QStringLiteral("yyyy-MM-dd"));
    // Typing and the calendar both lead here and can report the same day twice. The second report
    // finds the day button on and the day already asked for, and must not load the list again.
    if (m_customButton->isChecked() && picked == m_currDate)
        return; // that day is shown already
    m_customButton->setChecked(false);
    m_customButton->setChecked(true); // as a click on "Day:" leaves it
    // setChecked() does not emit clicked, so dateChanged() has to be called by hand. It finds the
    // button checked and takes this for a button just switched on.
    dateChanged(m_customButton);
}

void InterestingImagesViewController::choose(QPushButton *on)
{
    // Keeps one of the three buttons on at most; passing a missing button switches the others off.
    for (QPushButton *button : {m_todayButton, m_yesterdayButton, m_customButton})
        if (button)
            button->setChecked(button == on);
}

void InterestingImagesViewController::dateChanged(QPushButton *sender)
{
    if (!sender)
        return;
    // A click toggles a checkable button before clicked is sent. Finding it off therefore means it
    // was on before, and the next line puts it back on, so that a click never leaves all three
    // off.
    const bool wasOn = !sender->isChecked();
    sender->setChecked(true);
    const int tag = sender->property("tag").toInt();
    const bool asks = responds(BrowserMessage::WantsInterestingForDate);
    // Read before showDay() moves the picker, so it is the day the user chose.
    const QString picked = m_datePicker ? m_datePicker->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    if (wasOn) {
        // A second click on today or yesterday does nothing. On the day button it loads only if
        // the picker has moved: with the 4th shown, a picker on the 7th loads the 7th, and one
        // still on the 4th returns here.
        if (tag == 0 || tag == 1 || picked == m_currDate)
            return;
        removeAllImages();
        choose(m_customButton);
        if (asks) {
            m_currDate = picked;
            delegate()->interestingImagesViewControllerWantsInterestingForDate(picked);
        }
        return;
    }
    // The old photos go before the delegate is asked, so photos it adds during the call are not
    // removed again.
    removeAllImages();
    if (tag == 0) {
        choose(m_todayButton);
        showDay(serviceToday());
        // Today is asked for without a date, while the other two buttons pass theirs as
        // yyyy-MM-dd.
        if (asks)
            delegate()->interestingImagesViewControllerWantsInterestingForDate(QString());
        m_currDate = QStringLiteral("");
    } else if (tag == 1) {
        choose(m_yesterdayButton);
        showDay(serviceToday().addDays(-1));
        if (asks) {
            // The day is stored before the delegate is called, so code that runs within the call
            // already sees it. Without a delegate that takes the message, the stored day stays as
            // it was.
            m_currDate = serviceToday().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
            delegate()->interestingImagesViewControllerWantsInterestingForDate(m_currDate);
        }
    } else {
        choose(m_customButton);
        if (asks) {
            m_currDate = picked;
            delegate()->interestingImagesViewControllerWantsInterestingForDate(picked);
        }
    }
}

QVariantMap InterestingImagesViewController::buttonState() const
{
    QVariantMap state;
    const bool today = m_todayButton && m_todayButton->isChecked();
    state.insert(QStringLiteral("pickerDate"),
                 today ? QDate::currentDate().addDays(-1).startOfDay()
                       : (m_datePicker ? m_datePicker->date().startOfDay() : QDateTime()));
    state.insert(QStringLiteral("today"), today ? 1 : 0);
    state.insert(QStringLiteral("yesterday"), m_yesterdayButton && m_yesterdayButton->isChecked() ? 1 : 0);
    state.insert(QStringLiteral("custom"), m_customButton && m_customButton->isChecked() ? 1 : 0);
    // A null day is left out of the map, and setButtonState() turns a missing entry back into
    // null, so the state survives a round trip.
    if (!m_currDate.isNull())
        state.insert(QStringLiteral("currDate"), m_currDate);
    return state;
}

void InterestingImagesViewController::setButtonState(const QVariantMap &state)
{
    // An invalid date, as stored when there was no picker, leaves the picker alone. Nothing here
    // loads photos: setting the date and the checks in code sends neither editingFinished nor
    // clicked, so the caller has to fill the list itself.
    if (m_datePicker && state.value(QStringLiteral("pickerDate")).toDateTime().isValid())
        m_datePicker->setDate(state.value(QStringLiteral("pickerDate")).toDateTime().date());
    if (m_todayButton)
        m_todayButton->setChecked(state.value(QStringLiteral("today")).toInt() != 0);
    if (m_yesterdayButton)
        m_yesterdayButton->setChecked(state.value(QStringLiteral("yesterday")).toInt() != 0);
    if (m_customButton)
        m_customButton->setChecked(state.value(QStringLiteral("custom")).toInt() != 0);
    m_currDate = state.contains(QStringLiteral("currDate")) ? state.value(QStringLiteral("currDate")).toString()
                                                            : QString();
}

} // namespace browser
