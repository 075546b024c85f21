/*
 * Drives the toggles and pop-ups that choose which of a contact's photo lists is shown, and words
 * the share and mail texts for that list. Opening a pop-up asks the client for its list; the reply
 * comes through ListReceiver to listArrived, which fills the menu through setPhotosets or
 * setGalleries and hands it to install. A choice in a menu or on a toggle updates
 * m_currentSelection and the chosen record, adjusts the controls and, after a short delay, asks
 * the delegate for the photos. Menus are shared with the owner and may pass between controllers,
 * so a property on the menu names the one controller that acts on its choices.
 */
#include "browser/ContactsImagesViewController.h"

#include "client/GRVflickr.h"
#include "client/GRVflickrUser.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/Menus.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/PlainText.h"
#include "widgets/TexturedViews.h"
#include "widgets/WidgetClasses.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace browser {

using platform::ui::ImageBrowserView;

namespace {

// The method names under which the client reports the two lists; listArrived tells the replies
// apart by them and ignores other names.
const char *const kSetsResult = "flickrRetrievePhotoSetsForUserWithUserID";
const char *const kGalleriesResult = "flickrRetrieveGalleriesForUserID";
// The controller a menu sends its choices to.
const char *const kMenuTarget = "glimmoraMenuTarget";

// Falls back to the named artwork while a record has no picture, and to an empty icon when that is
// missing too. The picture is forced to 37 by 37, so one that is not square is stretched, not
// cropped.
QIcon menuIcon(const QImage &picture, const QString &artwork)
{
    const QImage image = picture.isNull() ? platform::ui::namedImage(artwork) : picture;
    if (image.isNull())
        return QIcon();
    const int side = ContactsImagesViewController::kMenuIconSize;
    return QIcon(QPixmap::fromImage(image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// Keeps the order received and skips values that hold another type or a null pointer, so callers
// may use the records without testing them.
template <typename Record>
QList<std::shared_ptr<Record>> recordsIn(const QVariant &results)
{
    QList<std::shared_ptr<Record>> records;
    for (const QVariant &value : results.toList())
        if (auto record = value.value<std::shared_ptr<Record>>())
            records.append(record);
    return records;
}

} // namespace

// Hears the lists asked for one contact. It is replaced when the contact
// changes, and the client drops what it would deliver to a receiver that is gone.
class ContactsImagesViewController::ListReceiver : public GRVflickrDelegate {
public:
    // The plain owner pointer is enough because the owner holds this receiver in a unique_ptr, so
    // the receiver goes with it.
    ListReceiver(ContactsImagesViewController *owner, const QString &contactID)
        : m_owner(owner)
        , m_contactID(contactID)
    {
    }
    QString contactID() const { return m_contactID; }
    void flickrMethodReturnedResults(const QString &method, const QVariant &results) override
    {
        // Asks the owner again at delivery time: if the delegate has meanwhile moved to another
        // contact, the list is ignored even though this receiver still exists.
        if (m_owner->contactID() == m_contactID)
            m_owner->listArrived(method, results);
    }

private:
    ContactsImagesViewController *m_owner;
    QString m_contactID;
};

ContactsImagesViewController::ContactsImagesViewController(const QString &nibName, QObject *parent)
    : RecentImagesViewController(nibName, parent)
{
    // The pop-ups of its file; the widget classes are registered once for
    // the program, however many of these controllers it makes.
    registerWidgetClasses();
}

ContactsImagesViewController::~ContactsImagesViewController()
{
    // Menus the owner keeps no longer send anything here, and their records
    // no longer report here.
    for (const Menu &menu : {m_setsMenu, m_galleryMenu}) {
        // Another controller may have installed this menu since. Its name is then in the property
        // and its delegates are on the records, so the menu is left as it is.
        if (!menu || menu->property(kMenuTarget).value<QObject *>() != this)
            continue;
        menu->setProperty(kMenuTarget, QVariant());
        for (QAction *item : menu->actions()) {
            // Headings and notices carry no record, and a record may have been given another
            // delegate, hence both tests before the delegate is cleared.
            const QVariant record = platform::ui::representedObject(item);
            if (const auto set = record.value<PhotoSet>(); set && set->delegate() == this)
                set->setDelegate(nullptr);
            if (const auto gallery = record.value<Gallery>(); gallery && gallery->delegate() == this)
                gallery->setDelegate(nullptr);
        }
    }
    for (GRVPopUpButton *button : {m_photosetsPopButton, m_galleriesPopButton})
        if (button && button->delegate() == this)
            button->setDelegate(nullptr);
}

void ContactsImagesViewController::awakeFromNib()
{
    RecentImagesViewController::awakeFromNib();
    if (ImageBrowserViewWithKeyDownDelegate *grid = browserView())
        grid->setDraggingDestinationDelegate(nullptr); // nothing is dropped on a contact's photos
    for (GRVPopUpButton *button : {m_photosetsPopButton, m_galleriesPopButton})
        if (button)
            button->setDelegate(this);
    if (m_goToPhotostreamButton) {
        // A checkable button flips its state before it emits clicked; toggleClicked relies on that
        // to tell a fresh choice from a click on the button that was already on.
        m_goToPhotostreamButton->setCheckable(true);
        connect(m_goToPhotostreamButton, &QPushButton::clicked, this,
                [this] { goBackToPhotostream(m_goToPhotostreamButton); });
    }
    if (m_showFavoritesButton) {
        m_showFavoritesButton->setCheckable(true);
        connect(m_showFavoritesButton, &QPushButton::clicked, this, [this] { loadFavorites(m_showFavoritesButton); });
    }
    m_currentSelection = Photostream;
    m_selectedRow = -1;
    selectToggle(m_goToPhotostreamButton);
    setLoadingSets();
    setLoadingGalleries();
}

// ---- What the owner sets

void ContactsImagesViewController::setSelectedRow(qint64 row)
{
    // Only resets the controls: no list or photo is asked for here, the lists are fetched when a
    // pop-up is clicked. The chosen records are cleared along with the menus, since setPhotosets
    // and setGalleries would otherwise put the previous contact's title back on the pop-ups.
    m_selectedRow = row;
    m_selSet.reset();
    m_selGallery.reset();
    m_receiver.reset(); // the previous contact's lists are no longer wanted
    setLoadingSets();
    setLoadingGalleries();
    m_currentSelection = Photostream;
    selectToggle(m_goToPhotostreamButton);
    enableButtons(false);
    if (addToGalleryButton())
        addToGalleryButton()->setEnabled(false);
    // The button is looked up by property name; if there is none, the value converts to null and
    // the step is skipped.
    if (QPushButton *mail = property("mailButton").value<QPushButton *>())
        mail->setEnabled(true);
    if (browserView())
        browserView()->setAllowsReordering(false);
}

void ContactsImagesViewController::setCurrentSelection(qint64 selection)
{
    // A value outside 1 to 4 is stored but leaves the controls untouched. For ChosenSet and
    // ChosenGallery both toggles go off, and both pop-ups return to their headings, so the title
    // of the chosen record has to come from setSelectedSet or setSelectedGallery. The delegate is
    // not asked for photos.
    m_currentSelection = selection;
    if (selection < Photostream || selection > ChosenGallery)
        return;
    selectToggle(selection == Photostream ? m_goToPhotostreamButton
                     : selection == Favorites ? m_showFavoritesButton
                                              : nullptr);
    selectItemOfPopUp(m_photosetsPopButton, 0);
    selectItemOfPopUp(m_galleriesPopButton, 0);
}

// Passing a menu saved from setsMenu() brings back its items and makes this controller their
// target again.
void ContactsImagesViewController::setSetsMenu(const Menu &menu)
{
    install(m_photosetsPopButton, m_setsMenu, menu);
}

void ContactsImagesViewController::setGalleryMenu(const Menu &menu)
{
    install(m_galleriesPopButton, m_galleryMenu, menu);
}

// Shows a set as chosen without asking for its photos. Null clears the chosen set but leaves the
// pop-up's text alone.
void ContactsImagesViewController::setSelectedSet(const PhotoSet &set)
{
    if (set != m_selSet) {
        m_selSet = set;
        if (set && m_setsMenu) {
            const QList<QAction *> items = m_setsMenu->actions();
            for (int i = 0; i < items.size(); ++i) {
                const auto record = platform::ui::representedObject(items.at(i)).value<PhotoSet>();
                // Compared by identifier, because the menu may hold a different record object for
                // the same set.
                if (record && record->setID() == set->setID()) {
                    // The button may be deleted before the delay ends; the QPointer is then null,
                    // which selectItemOfPopUp accepts.
                    QPointer<GRVPopUpButton> button(m_photosetsPopButton);
                    platform::ui::performAfterDelay(this, 25, [button, i] { selectItemOfPopUp(button, i); });
                    break;
                }
            }
        }
    }
    if (set && !set->title().isEmpty()) {
        QPointer<GRVPopUpButton> button(m_photosetsPopButton);
        // The delay of 26 follows the 25 above on purpose: selecting the item writes its full
        // text, photo count included, and the bare title then replaces it.
        platform::ui::performAfterDelay(this, 26, [button, title = set->title()] { setTitleOfPopUp(button, title); });
    }
}

// Works as setSelectedSet does, with the galleries' menu and identifiers: the item is selected at
// 25, the bare title written at 26.
void ContactsImagesViewController::setSelectedGallery(const Gallery &gallery)
{
    if (gallery != m_selGallery) {
        m_selGallery = gallery;
        if (gallery && m_galleryMenu) {
            const QList<QAction *> items = m_galleryMenu->actions();
            for (int i = 0; i < items.size(); ++i) {
                const auto record = platform::ui::representedObject(items.at(i)).value<Gallery>();
                if (record && record->galleryID() == gallery->galleryID()) {
                    QPointer<GRVPopUpButton> button(m_galleriesPopButton);
                    platform::ui::performAfterDelay(this, 25, [button, i] { selectItemOfPopUp(button, i); });
                    break;
                }
            }
        }
    }
    if (gallery && !gallery->title().isEmpty()) {
        QPointer<GRVPopUpButton> button(m_galleriesPopButton);
        platform::ui::performAfterDelay(this, 26,
                                        [button, title = gallery->title()] { setTitleOfPopUp(button, title); });
    }
}

void ContactsImagesViewController::setLoadingSets()
{
    // A new menu is made instead of clearing the installed one, because the owner may be keeping
    // that one to restore the previous contact's view.
    Menu menu = newMenu(QStringLiteral("Sets"));
    platform::ui::addMenuItem(menu.get(), platform::localized("LoadingSetsMenuItem"), QVariant(), {})->setEnabled(false);
    install(m_photosetsPopButton, m_setsMenu, menu);
}

void ContactsImagesViewController::setLoadingGalleries()
{
    Menu menu = newMenu(QStringLiteral("Galleries"));
    platform::ui::addMenuItem(menu.get(), platform::localized("LoadingSetsMenuItem"), QVariant(), {})->setEnabled(false);
    install(m_galleriesPopButton, m_galleryMenu, menu);
}

// ---- The pop-ups

ContactsImagesViewController::Menu ContactsImagesViewController::newMenu(const QString &titleKey) const
{
    // The menu has no parent; the shared pointers alone decide how long it lives. The disabled
    // heading added below becomes item 0, which the calls of selectItemOfPopUp with index 0 count
    // on.
    Menu menu(new QMenu);
    menu->setToolTipsVisible(true);
    platform::ui::addMenuItem(menu.get(), platform::localized(titleKey), QVariant(), {})->setEnabled(false);
    return menu;
}

// Puts a menu in its slot, makes this controller its target and shows its heading. The slot is
// m_setsMenu or m_galleryMenu, passed by reference. It works without a button too: the menu is
// then just stored and connected.
void ContactsImagesViewController::install(GRVPopUpButton *button, Menu &slot, const Menu &menu)
{
    // The outgoing menu can live on with its owner, so its choices must stop coming here. When a
    // refilled menu is installed over itself, this also removes the connection that is made anew
    // below.
    if (slot)
        QObject::disconnect(slot.get(), nullptr, this, nullptr);
    slot = menu;
    if (!menu)
        return;
    // Leaves no earlier connection from this menu to this controller; with two, one choice would
    // be handled twice.
    QObject::disconnect(menu.get(), nullptr, this, nullptr);
    // The last controller to install the menu wins. One that installed it earlier may still be
    // connected, but the test in its lambda fails and it ignores the choice.
    menu->setProperty(kMenuTarget, QVariant::fromValue<QObject *>(this));
    // The lambda captures the raw pointer because a shared one, stored in the menu's own
    // connection, would keep the menu alive for as long as that connection lasts.
    QMenu *raw = menu.get();
    connect(raw, &QMenu::triggered, this, [this, raw](QAction *item) {
        if (raw->property(kMenuTarget).value<QObject *>() == this)
            menuItemChosen(raw, item);
    });
    // Its records report their pictures here from now on.
    for (QAction *item : menu->actions()) {
        const QVariant record = platform::ui::representedObject(item);
        if (const auto set = record.value<PhotoSet>())
            set->setDelegate(this);
        if (const auto gallery = record.value<Gallery>())
            gallery->setDelegate(this);
    }
    if (button) {
        // QPushButton does not take ownership of a menu, so the slot must keep it alive while the
        // button shows it.
        button->QPushButton::setMenu(raw);
        selectItemOfPopUp(button, 0);
    }
}

void ContactsImagesViewController::menuItemChosen(QMenu *, QAction *item)
{
    // Items are told apart by the object names that setPhotosets and setGalleries give them; an
    // item with another name does nothing.
    if (item->objectName() == QLatin1String("selectSet"))
        selectSet(item);
    else if (item->objectName() == QLatin1String("selectGallery"))
        selectGallery(item);
}

// Only the item at the index is made checkable, so the others show no empty check box. setChecked
// does not emit triggered, so this never counts as a choice by the user. An index out of range
// unchecks the items and leaves the button's text.
void ContactsImagesViewController::selectItemOfPopUp(GRVPopUpButton *button, int index)
{
    QMenu *menu = button ? button->menu() : nullptr;
    if (!menu)
        return;
    const QList<QAction *> items = menu->actions();
    for (int i = 0; i < items.size(); ++i) {
        items.at(i)->setCheckable(i == index);
        items.at(i)->setChecked(i == index);
    }
    if (index >= 0 && index < items.size())
        button->setText(platform::ui::writtenMenuText(items.at(index)->text()));
}

// Replaces just the button's text; the check marks in the menu stay as they are.
void ContactsImagesViewController::setTitleOfPopUp(GRVPopUpButton *button, const QString &title)
{
    if (button)
        button->setText(platform::ui::lineOfWords(title));
}

void ContactsImagesViewController::popUpButtonWasClicked(QObject *button)
{
    // The null test is needed because a pop-up that was never set is null too, and a null argument
    // would match it.
    if (button && button == m_photosetsPopButton)
        loadSets();
    else if (button && button == m_galleriesPopButton)
        loadGalleries();
}

// Empty when the delegate does not answer this message; the loads then do nothing and the mail
// line stays empty.
QString ContactsImagesViewController::contactID()
{
    return responds(BrowserMessage::NeedsCurrentlySelectedContactID)
        ? delegate()->contactsImagesViewControllerNeedsCurrentlySelectedContactID()
        : QString();
}

QString ContactsImagesViewController::contactUsername()
{
    return responds(BrowserMessage::NeedsCurrentlySelectedContactUsername)
        ? delegate()->contactsImagesViewControllerNeedsCurrentlySelectedContactUsername()
        : QString();
}

// The sets and the galleries of one contact share a receiver, so asking for one list does not
// cancel the other. Another identifier destroys the old receiver, and with it the delivery of
// lists still under way.
GRVflickrDelegate *ContactsImagesViewController::receiverForContact(const QString &id)
{
    if (!m_receiver || m_receiver->contactID() != id)
        m_receiver = std::make_unique<ListReceiver>(this, id);
    return m_receiver.get();
}

void ContactsImagesViewController::loadSets()
{
    const QString id = contactID();
    GRVflickr *flickr = GRVflickr::sharedFlickr();
    // Without a contact or a client the pop-up keeps whatever menu it has, such as the loading
    // notice.
    if (id.isEmpty() || !flickr)
        return;
    flickr->flickrRetrievePhotoSetsForUserWithUserID(id, receiverForContact(id));
}

void ContactsImagesViewController::loadGalleries()
{
    const QString id = contactID();
    GRVflickr *flickr = GRVflickr::sharedFlickr();
    if (id.isEmpty() || !flickr)
        return;
    flickr->flickrRetrieveGalleriesForUserID(id, receiverForContact(id));
}

void ContactsImagesViewController::listArrived(const QString &method, const QVariant &results)
{
    if (method == QLatin1String(kSetsResult)) {
        const QList<PhotoSet> sets = recordsIn<GRVflickrPhotoSet>(results);
        for (const PhotoSet &set : sets) {
            // Set before the picture is asked for, so that its arrival is reported to
            // photoSetDidLoadSquare; install sets the delegate too, but only later.
            set->setDelegate(this);
            set->squareImage(); // starts loading the thumbnail
        }
        setPhotosets(sets);
    } else if (method == QLatin1String(kGalleriesResult)) {
        const QList<Gallery> galleries = recordsIn<GRVflickrGallery>(results);
        for (const Gallery &gallery : galleries) {
            gallery->setDelegate(this);
            gallery->squareImage();
        }
        setGalleries(galleries);
    }
}

void ContactsImagesViewController::setPhotosets(const QList<PhotoSet> &sets)
{
    // The installed menu is refilled in place, so the button and an owner holding the same menu
    // both see the new list.
    Menu menu = m_setsMenu ? m_setsMenu : newMenu(QStringLiteral("Sets"));
    // Deletes the menu's old actions, so no QAction pointer taken from it before this may be used
    // afterwards.
    menu->clear();
    menu->setToolTipsVisible(true);
    // The heading takes index 0, so three sets fill indexes 1 to 3. An empty list gives two
    // disabled items, the heading and the notice.
    platform::ui::addMenuItem(menu.get(), platform::localized("Sets"), QVariant(), {})->setEnabled(false);
    if (sets.isEmpty())
        platform::ui::addMenuItem(menu.get(), platform::localized("NoSetsAvailableItem"), QVariant(), {})
            ->setEnabled(false);
    for (const PhotoSet &set : sets) {
        QAction *item = platform::ui::addMenuItem(
            menu.get(),
            platform::localized("setItem", {platform::ui::lineOfWords(set->title()), QString::number(set->photoCount())}),
            QVariant::fromValue(set), {});
        item->setObjectName(QStringLiteral("selectSet"));
        // The thumbnail is often still loading here; the artwork stands in until
        // photoSetDidLoadSquare replaces it.
        item->setIcon(menuIcon(set->squareImage(), QStringLiteral("makeset")));
        platform::ui::setPlainToolTip(item, set->setDescription().isEmpty() ? platform::localized("nodescription")
                                                                            : set->setDescription());
    }
    // Must come before the title is written: install selects the heading and puts its text on the
    // button, which would wipe out the chosen set's title.
    install(m_photosetsPopButton, m_setsMenu, menu);
    if (m_selSet && !m_selSet->title().isEmpty())
        setTitleOfPopUp(m_photosetsPopButton, m_selSet->title());
}

// Follows the steps of setPhotosets: refill in place, install, then write the chosen gallery's
// title over the heading.
void ContactsImagesViewController::setGalleries(const QList<Gallery> &galleries)
{
    Menu menu = m_galleryMenu ? m_galleryMenu : newMenu(QStringLiteral("Galleries"));
    menu->clear();
    menu->setToolTipsVisible(true);
    platform::ui::addMenuItem(menu.get(), platform::localized("Galleries"), QVariant(), {})->setEnabled(false);
    if (galleries.isEmpty())
        platform::ui::addMenuItem(menu.get(), platform::localized("NoGalleriesAvailableItem"), QVariant(), {})
            ->setEnabled(false);
    for (const Gallery &gallery : galleries) {
        QAction *item = platform::ui::addMenuItem(
            menu.get(),
            platform::localized("setItem", {platform::ui::lineOfWords(gallery->title()),
                                            QString::number(gallery->numberOfItemsInGallery())}),
            QVariant::fromValue(gallery), {});
        item->setObjectName(QStringLiteral("selectGallery"));
        item->setIcon(menuIcon(gallery->squareImage(), QStringLiteral("pictureframe")));
        // Unlike a set, a gallery without a description gets no replacement text. The test is for
        // null, so an empty description that is not null is still passed on.
        if (!gallery->galleryDescription().isNull())
            platform::ui::setPlainToolTip(item, gallery->galleryDescription());
    }
    install(m_galleriesPopButton, m_galleryMenu, menu);
    if (m_selGallery && !m_selGallery->title().isEmpty())
        setTitleOfPopUp(m_galleriesPopButton, m_selGallery->title());
}

void ContactsImagesViewController::photoSetDidLoadSquare(const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    if (!m_setsMenu)
        return;
    for (QAction *item : m_setsMenu->actions()) {
        // Compares the record objects, not identifiers: a record from a list that has since been
        // replaced matches no item and its picture is ignored.
        if (platform::ui::representedObject(item).value<PhotoSet>() == set) {
            item->setIcon(menuIcon(set->squareImage(), QStringLiteral("makeset")));
            return;
        }
    }
}

void ContactsImagesViewController::galleryDidLoadSquare(const std::shared_ptr<GRVflickrGallery> &gallery)
{
    if (!m_galleryMenu)
        return;
    for (QAction *item : m_galleryMenu->actions()) {
        if (platform::ui::representedObject(item).value<Gallery>() == gallery) {
            item->setIcon(menuIcon(gallery->squareImage(), QStringLiteral("pictureframe")));
            return;
        }
    }
}

// ---- Choosing

void ContactsImagesViewController::selectSet(QAction *item)
{
    const PhotoSet set = platform::ui::representedObject(item).value<PhotoSet>();
    // Compared by identifier, so the new record that a refilled list holds for the chosen set does
    // not count as a new choice.
    if (!set || (m_selSet && m_selSet->setID() == set->setID()))
        return;
    m_selSet = set;
    m_currentSelection = ChosenSet;
    selectToggle(nullptr);
    if (m_setsMenu)
        selectItemOfPopUp(m_photosetsPopButton, int(m_setsMenu->actions().indexOf(item)));
    // Comes after the item is selected, because that writes the item's text with the count on the
    // button.
    setTitleOfPopUp(m_photosetsPopButton, set->title());
    setTitleOfPopUp(m_galleriesPopButton, platform::localized("Galleries"));
    if (!responds(BrowserMessage::WantsPhotosForSet))
        return;
    // The delegate may go away during the delay, so it is held weakly and tested again when the
    // call is due. The set is captured by value and stays alive until then.
    platform::WeakRef<ImagesViewControllerDelegate> d(delegate());
    afterDelayForDelegate(200, [d, set] {
        if (ImagesViewControllerDelegate *receiver = d.get())
            receiver->contactsImageViewControllerWantsPhotosForSet(set);
    });
}

void ContactsImagesViewController::selectGallery(QAction *item)
{
    const Gallery gallery = platform::ui::representedObject(item).value<Gallery>();
    // An item without a gallery record, or one with the identifier of the chosen gallery, changes
    // nothing and sends no request.
    if (!gallery || (m_selGallery && m_selGallery->galleryID() == gallery->galleryID()))
        return;
    m_selGallery = gallery;
    m_currentSelection = ChosenGallery;
    selectToggle(nullptr);
    if (m_galleryMenu)
        selectItemOfPopUp(m_galleriesPopButton, int(m_galleryMenu->actions().indexOf(item)));
    setTitleOfPopUp(m_galleriesPopButton, gallery->title());
    setTitleOfPopUp(m_photosetsPopButton, platform::localized("Sets"));
    if (!responds(BrowserMessage::WantsPhotosForGallery))
        return;
    platform::WeakRef<ImagesViewControllerDelegate> d(delegate());
    afterDelayForDelegate(200, [d, gallery] {
        if (ImagesViewControllerDelegate *receiver = d.get())
            receiver->contactsImageViewControllerWantsPhotosForGallery(gallery);
    });
}

// Null turns both toggles off, as when a set or gallery is chosen. setChecked does not emit
// clicked, so no load starts from here.
void ContactsImagesViewController::selectToggle(QPushButton *on)
{
    for (QPushButton *button : {m_goToPhotostreamButton, m_showFavoritesButton})
        if (button)
            button->setChecked(button == on);
}

void ContactsImagesViewController::goBackToPhotostream(QPushButton *button)
{
    toggleClicked(button, Photostream);
}

void ContactsImagesViewController::loadFavorites(QPushButton *button)
{
    toggleClicked(button, Favorites);
}

// Shared by both toggles and called after the click has flipped the button. Clicking Favorites
// while it is off arrives here checked, so the photos are asked for; clicking it again arrives
// unchecked, so it is switched back on and the method returns before any request.
void ContactsImagesViewController::toggleClicked(QPushButton *button, qint64 selection)
{
    m_selSet.reset();
    m_selGallery.reset();
    setTitleOfPopUp(m_photosetsPopButton, platform::localized("Sets"));
    setTitleOfPopUp(m_galleriesPopButton, platform::localized("Galleries"));
    m_currentSelection = selection;
    if (button && !button->isChecked()) {
        button->setChecked(true); // it was on already: it stays on, and nothing is loaded again
        return;
    }
    selectToggle(button);
    selectItemOfPopUp(m_photosetsPopButton, 0);
    selectItemOfPopUp(m_galleriesPopButton, 0);
    const BrowserMessage message = selection == Favorites ? BrowserMessage::WantsFavorites
                                                          : BrowserMessage::WantsPhotoStream;
    if (!responds(message))
        return;
    // Held weakly for the same reason as in selectSet; the selection is copied, so a later change
    // of m_currentSelection does not alter this request.
    platform::WeakRef<ImagesViewControllerDelegate> d(delegate());
    afterDelayForDelegate(25, [d, selection] {
        ImagesViewControllerDelegate *receiver = d.get();
        if (!receiver)
            return;
        if (selection == Favorites)
            receiver->contactsImageViewWantsFavorites();
        else
            receiver->contactsImageViewWantsPhotoStream();
    });
}

// ---- The family's contacts differences

void ContactsImagesViewController::imageBrowserSelectionDidChange(ImageBrowserView *browser)
{
    const Photos selected = selectedPhotos();
    QPushButton *gallery = addToGalleryButton();
    enableButtons(!selected.isEmpty());
    if (gallery) {
        const bool own = std::any_of(selected.cbegin(), selected.cend(), [this](const Photo &p) { return isOwn(p); });
        // Enabled for 1 to 18 photos of which none is the user's own: 18 pass, 19 do not. The test
        // for an empty selection is needed because any_of finds no own photo in it either.
        gallery->setEnabled(!selected.isEmpty() && !own && selected.size() <= 18);
    }
    // Names ImagesViewController directly, so an override in RecentImagesViewController would not
    // run.
    ImagesViewController::imageBrowserSelectionDidChange(browser);
}

QString ContactsImagesViewController::tweetItemTitle(const QString &, qsizetype n)
{
    // One selected photo gets the general title. With none or several the title names the
    // contact's list by m_currentSelection, and a value outside the four falls back to the general
    // title.
    if (n == 1)
        return platform::localized("TwitterShare");
    const QString name = contactUsername();
    switch (m_currentSelection) {
    case Photostream:
        return platform::localized("TwitterShareContactStream", {name});
    case ChosenSet:
        // The record can be null while the selection says ChosenSet, as setCurrentSelection does
        // not set one; the title is then empty.
        return platform::localized("TwitterShareContactPhotoset", {name, m_selSet ? m_selSet->title() : QString()});
    case Favorites:
        return platform::localized("TwitterShareContactFavorites", {name});
    case ChosenGallery:
        return platform::localized("TwitterShareContactGallery",
                                   {name, m_selGallery ? m_selGallery->title() : QString()});
    default:
        return platform::localized("TwitterShare");
    }
}

QString ContactsImagesViewController::tweetForListAddress(const QString &address, const QString &shortened)
{
    // Without a short address the full one is the whole text, with no message around it.
    if (shortened.isEmpty())
        return address;
    if (m_currentSelection == Favorites)
        return platform::localized("twitterMessageContactFavorites", {shortened});
    if (m_selGallery)
        return platform::localized("twitterMessageGallery", {m_selGallery->title(), shortened});
    if (m_selSet)
        return platform::localized("twitterMessageContactPhotoset", {m_selSet->title(), shortened});
    // Reached when neither favourites nor a chosen record applies. Without a delegate or a
    // selected contact there is no name to use, and the text is null.
    ImagesViewControllerDelegate *d = delegate();
    if (const auto contact = d ? d->currentlySelectedContact() : nullptr)
        return platform::localized("twitterMessageContactStream", {contact->username(), shortened});
    return QString();
}

QString ContactsImagesViewController::mailLineWithoutSelection(const QString &)
{
    // The line is the web address of the contact's page: an identifier of "abc" gives the path
    // "/photos/abc". Without a contact it is empty, so no address with a missing identifier is
    // produced.
    const QString id = contactID();
    return id.isEmpty() ? QString() : service::webURL(QStringLiteral("/photos/") + id);
}

} // namespace browser
