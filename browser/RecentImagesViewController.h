#pragma once
// The browser of lists of anybody's photos (recent, nearby, searches, groups,
// galleries; "RecentImages" and "favorites"), with the actions every photo
// list offers on its selection, and its subclass for the interesting photos of
// a day ("interestingness").
#include "browser/ImagesViewController.h"

#include <QDate>
#include <QVariantMap>

class QDateEdit;

namespace browser {

class RecentImagesViewController : public ImagesViewController,
                                   public platform::ui::ImageBrowserDraggingDestination {
    Q_OBJECT
    Q_PROPERTY(QPushButton *addToGalleryButton MEMBER m_addToGalleryButton)
    Q_PROPERTY(QPushButton *mailButton MEMBER m_mailButton)
    Q_PROPERTY(QPushButton *detailsButton MEMBER m_detailsButton)
    Q_PROPERTY(QPushButton *addToFavoritesButton MEMBER m_addToFavoritesButton)
    Q_PROPERTY(QPushButton *addToiPhotoButton MEMBER m_addToiPhotoButton)
    Q_PROPERTY(QPushButton *slideshowButton MEMBER m_slideshowButton)
    Q_PROPERTY(QPushButton *shareButton MEMBER m_shareButton)

public:
    explicit RecentImagesViewController(const QString &nibName, QObject *parent = nullptr);
    ~RecentImagesViewController() override;

    bool wasReordered() const { return m_wasReordered; }
    void resetWasReordered() { m_wasReordered = false; }
    void enableButtons(bool enabled);

    QPushButton *addToGalleryButton() const { return m_addToGalleryButton; }
    QPushButton *addToFavoritesButton() const { return m_addToFavoritesButton; }
    QPushButton *addToiPhotoButton() const { return m_addToiPhotoButton; }

    // There are photos and none is the user's own (the user's own photos
    // cannot be the user's favourites): for the selection, the favourites
    // button, its menu items and its key are on.
    bool canAddToFavorites(const Photos &photos) const;
    bool canAddSelectionToFavorites() const;

    void imageBrowserSelectionDidChange(platform::ui::ImageBrowserView *browser) override;
    bool imageBrowserMoveItemsAtIndexesToIndex(platform::ui::ImageBrowserView *browser, const QList<qsizetype> &indexes,
                                               qsizetype destinationIndex) override;
    void imageBrowserCellWasRightClickedAtIndex(platform::ui::ImageBrowserView *browser, qsizetype index,
                                                QContextMenuEvent *event) override;

    Qt::DropAction draggingEntered(platform::ui::ImageBrowserView *browser, const QMimeData *pasteboard) override;
    Qt::DropAction draggingUpdated(platform::ui::ImageBrowserView *browser, const QMimeData *pasteboard) override;
    bool performDragOperation(platform::ui::ImageBrowserView *browser, const QMimeData *pasteboard) override;

    // Menus, built anew on each opening.
    std::unique_ptr<QMenu> contextMenuForIndex(qsizetype index);
    std::unique_ptr<QMenu> shareMenu();
    Q_INVOKABLE void share();

    // Actions.
    void copyURLToPasteboard(QAction *item);
    Q_INVOKABLE void addSelectedPhotosToFavorites();
    Q_INVOKABLE void shareHTML();
    Q_INVOKABLE void ichatTheatre();
    Q_INVOKABLE void addToiPhoto();
    Q_INVOKABLE void makeSlideshow();
    Q_INVOKABLE void twitter();
    Q_INVOKABLE void mail();
    Q_INVOKABLE void addToGallery();

    // The tweet text of the selection; with nothing selected the list's
    // address is shortened off the main thread and done gets the text later.
    // done gets a null text when none can be made.
    void initialTwitterMessage(std::function<void(const QString &)> done);
    // The texts of a mail of the selection.
    struct MailTexts {
        QString subject, plainBody, htmlBody;
        QUrl fallback;
    };
    MailTexts mailTexts();

    // The add-to-gallery dialog's answers. The photos and their rectangles are
    // taken when the dialog answers, so a selection changed before the add
    // step runs changes nothing.
    void addToGalleryWindowControllerDidCancel();
    void addToGalleryWindowControllerDidCreateGalleries();
    void addToGalleryWindowControllerWantsToAddToGallery(const QList<std::shared_ptr<GRVflickrGallery>> &galleries);

protected:
    void awakeFromNib() override;
    bool isOwn(const Photo &photo) const;
    static bool holdsFileNames(const QMimeData *pasteboard);
    QString tweetForPhotos(const Photos &photos) const;

    // What the other photo lists (own photos, a contact's photos) change in
    // the actions every list offers.
    // The context menu of a list of the user's own photos: no "all photos by"
    // and no favourites item, and the photostream item opens our own stream.
    virtual bool listsOwnPhotos() const { return false; }
    // The share menu's tweet item: its title and whether it is enabled, for
    // the list's address (empty: none) and the number of selected photos.
    virtual QString tweetItemTitle(const QString &address, qsizetype selected);
    virtual bool tweetItemEnabled(const QString &address, qsizetype selected) const;
    virtual bool mailItemEnabled(const QString &address, qsizetype selected) const;
    // The tweet of the whole list: address is the list's, shortened its short
    // link (empty when it could not be shortened); a null text when none fits.
    virtual QString tweetForListAddress(const QString &address, const QString &shortened);
    // Its text for a list that is neither a group nor a gallery.
    virtual QString tweetForOtherList(const QString &shortened);
    // The mail's keys end in this.
    virtual QString mailKeySuffix() const { return QStringLiteral("FoundPic"); }
    // The line a mail of no selected photo carries (empty: none) for the
    // list's address, and whether, without one, the first photo is selected
    // and mailed.
    virtual QString mailLineWithoutSelection(const QString &address) { return address; }
    virtual bool mailFallsBackToFirstItem() const { return true; }

private:

    QPushButton *m_addToGalleryButton = nullptr;
    QPushButton *m_mailButton = nullptr;
    QPushButton *m_detailsButton = nullptr;
    QPushButton *m_addToFavoritesButton = nullptr;
    QPushButton *m_addToiPhotoButton = nullptr;
    QPushButton *m_slideshowButton = nullptr;
    QPushButton *m_shareButton = nullptr;
    bool m_wasReordered = false;
    bool m_galleryDialogOpen = false;
};

class InterestingImagesViewController : public RecentImagesViewController {
    Q_OBJECT
    Q_PROPERTY(QPushButton *todayButton MEMBER m_todayButton)
    Q_PROPERTY(QPushButton *yesterdayButton MEMBER m_yesterdayButton)
    Q_PROPERTY(QPushButton *customButton MEMBER m_customButton)
    Q_PROPERTY(platform::ui::View *chooserView MEMBER m_chooserView)

public:
    explicit InterestingImagesViewController(const QString &nibName = QStringLiteral("interestingness"),
                                             QObject *parent = nullptr);

    // The day last asked for as "%Y-%m-%d"; empty after "today"; null after loading.
    QString selectedDate() const { return m_currDate; }
    QVariantMap buttonState() const;
    void setButtonState(const QVariantMap &state);

    QPushButton *todayButton() const { return m_todayButton; }
    QPushButton *yesterdayButton() const { return m_yesterdayButton; }
    QPushButton *customButton() const { return m_customButton; }
    QDateEdit *datePicker() const { return m_datePicker; }

    // A click on one of the three buttons (its state already toggled).
    void dateChanged(QPushButton *sender);
    // A day chosen in the date field (typed and confirmed, or picked in its
    // calendar) asks for that day at once.
    void datePicked();

    // Today as the service counts days (UTC): the latest day the field offers.
    static QDate serviceToday();

protected:
    void awakeFromNib() override;
    QWidget *infoContainer() const override;

private:
    void choose(QPushButton *on);
    // The field shows the day the grid shows; its latest day is the service's today.
    void showDay(const QDate &day);

    QPushButton *m_todayButton = nullptr;
    QPushButton *m_yesterdayButton = nullptr;
    QPushButton *m_customButton = nullptr;
    platform::ui::View *m_chooserView = nullptr;
    QDateEdit *m_datePicker = nullptr;
    QString m_currDate;
};

} // namespace browser
