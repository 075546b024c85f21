#pragma once
// The browser of one contact's photos ("contactsImages"): the contact's
// photostream, favourites, one of the contact's sets or one of the contact's
// galleries, chosen with two toggle buttons and two pop-ups that list the
// contact's sets and galleries. It offers the actions of every photo list with
// the contacts differences (share titles and tweet texts naming the contact's
// list, the contact's page in a mail of no selection).
#include "browser/RecentImagesViewController.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhotoSet.h"
#include "widgets/TexturedViews.h"

class GRVflickrDelegate;

namespace browser {

class ContactsImagesViewController : public RecentImagesViewController,
                                     public GRVflickrPhotoSetDelegate,
                                     public GRVflickrGalleryDelegate {
    Q_OBJECT
    Q_PROPERTY(GRVPopUpButton *photosetsPopButton MEMBER m_photosetsPopButton)
    Q_PROPERTY(GRVPopUpButton *galleriesPopButton MEMBER m_galleriesPopButton)
    Q_PROPERTY(QPushButton *goToPhotostreamButton MEMBER m_goToPhotostreamButton)
    Q_PROPERTY(QPushButton *showFavoritesButton MEMBER m_showFavoritesButton)

public:
    using PhotoSet = std::shared_ptr<GRVflickrPhotoSet>;
    using Gallery = std::shared_ptr<GRVflickrGallery>;
    using Menu = std::shared_ptr<QMenu>;

    // What the grid shows.
    enum Selection : qint64 { Photostream = 1, ChosenSet = 2, Favorites = 3, ChosenGallery = 4 };

    // The size of the records' icons in the pop-ups' menus.
    static constexpr int kMenuIconSize = 37;

    explicit ContactsImagesViewController(const QString &nibName = QStringLiteral("contactsImages"),
                                          QObject *parent = nullptr);
    ~ContactsImagesViewController() override;

    // A new contact was chosen: both pop-ups are loading, the photostream is shown.
    void setSelectedRow(qint64 row);
    qint64 selectedRow() const { return m_selectedRow; }
    void setCurrentSelection(qint64 selection);
    qint64 currentSelection() const { return m_currentSelection; }
    PhotoSet selectedSet() const { return m_selSet; }
    Gallery selectedGallery() const { return m_selGallery; }

    // Saving and restoring a contact's view. An installed menu sends its
    // choices to this controller and is shared with whoever keeps it.
    Menu setsMenu() const { return m_setsMenu; }
    Menu galleryMenu() const { return m_galleryMenu; }
    void setSetsMenu(const Menu &menu);
    void setGalleryMenu(const Menu &menu);
    void setSelectedSet(const PhotoSet &set);
    void setSelectedGallery(const Gallery &gallery);
    void setLoadingSets();
    void setLoadingGalleries();

    GRVPopUpButton *photosetsPopButton() const { return m_photosetsPopButton; }
    GRVPopUpButton *galleriesPopButton() const { return m_galleriesPopButton; }
    QPushButton *goToPhotostreamButton() const { return m_goToPhotostreamButton; }
    QPushButton *showFavoritesButton() const { return m_showFavoritesButton; }

    // A pop-up is about to open: its list is asked for again.
    Q_INVOKABLE void popUpButtonWasClicked(QObject *button);
    void loadSets();
    void loadGalleries();
    // The lists, in the order received.
    void setPhotosets(const QList<PhotoSet> &sets);
    void setGalleries(const QList<Gallery> &galleries);

    // Choosing in the pop-ups and with the two toggles (their state already
    // changed by the click).
    void selectSet(QAction *item);
    void selectGallery(QAction *item);
    void goBackToPhotostream(QPushButton *button);
    void loadFavorites(QPushButton *button);

    void photoSetDidLoadSquare(const std::shared_ptr<GRVflickrPhotoSet> &set) override;
    void galleryDidLoadSquare(const std::shared_ptr<GRVflickrGallery> &gallery) override;

    void imageBrowserSelectionDidChange(platform::ui::ImageBrowserView *browser) override;

protected:
    void awakeFromNib() override;
    QString tweetItemTitle(const QString &address, qsizetype selected) override;
    bool tweetItemEnabled(const QString &, qsizetype) const override { return true; }
    bool mailItemEnabled(const QString &, qsizetype) const override { return true; }
    QString tweetForListAddress(const QString &address, const QString &shortened) override;
    QString mailLineWithoutSelection(const QString &address) override;
    bool mailFallsBackToFirstItem() const override { return false; }

private:
    class ListReceiver;

    QString contactID();
    QString contactUsername();
    // The receiver of the current contact's lists; a new one for another
    // contact, so that a late list of the previous contact is dropped.
    GRVflickrDelegate *receiverForContact(const QString &contactID);
    void listArrived(const QString &method, const QVariant &results);

    Menu newMenu(const QString &titleKey) const;
    void install(GRVPopUpButton *button, Menu &slot, const Menu &menu);
    void menuItemChosen(QMenu *menu, QAction *item);
    static void selectItemOfPopUp(GRVPopUpButton *button, int index);
    static void setTitleOfPopUp(GRVPopUpButton *button, const QString &title);
    void selectToggle(QPushButton *on);
    void toggleClicked(QPushButton *button, qint64 selection);

    GRVPopUpButton *m_photosetsPopButton = nullptr;
    GRVPopUpButton *m_galleriesPopButton = nullptr;
    QPushButton *m_goToPhotostreamButton = nullptr;
    QPushButton *m_showFavoritesButton = nullptr;
    Menu m_setsMenu;
    Menu m_galleryMenu;
    PhotoSet m_selSet;
    Gallery m_selGallery;
    qint64 m_currentSelection = Photostream;
    qint64 m_selectedRow = -1;
    std::unique_ptr<ListReceiver> m_receiver;
};

} // namespace browser
