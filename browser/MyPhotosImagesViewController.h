#pragma once
// The browser of the signed-in user's own photos ("MyPhotosImages"): the
// photostream and the user's sets, which the owner lets the user reorder. It
// offers the actions of every photo list with the own-photos differences (no
// favourites, no galleries, our own photostream, own-set tweet texts and the
// "MyPic" mail texts) and adds the selected photos to sets and group pools.
#include "browser/RecentImagesViewController.h"
#include "organise/OrganiseDelegates.h"

namespace browser {

class MyPhotosImagesViewController : public RecentImagesViewController,
                                     public organise::AddToSetsWindowControllerDelegate,
                                     public organise::AddToGroupsWindowControllerDelegate {
    Q_OBJECT
    Q_PROPERTY(QPushButton *showDetailsButton MEMBER m_showDetailsButton)
    Q_PROPERTY(QPushButton *addToSetButton MEMBER m_addToSetButton)
    Q_PROPERTY(QPushButton *addToGroupsButton MEMBER m_addToGroupsButton)
    Q_PROPERTY(QPushButton *fullscreenButton MEMBER m_fullscreenButton)

public:
    using PhotoSet = std::shared_ptr<GRVflickrPhotoSet>;
    using Group = std::shared_ptr<GRVflickrGroup>;

    explicit MyPhotosImagesViewController(const QString &nibName = QStringLiteral("MyPhotosImages"),
                                          QObject *parent = nullptr);
    ~MyPhotosImagesViewController() override;

    // The add-to-set and add-to-groups buttons.
    void enableButtons(bool enabled);
    QPushButton *addToSetButton() const { return m_addToSetButton; }
    QPushButton *addToGroupsButton() const { return m_addToGroupsButton; }

    void imageBrowserSelectionDidChange(platform::ui::ImageBrowserView *browser) override;
    Qt::DropAction draggingEntered(platform::ui::ImageBrowserView *browser, const QMimeData *pasteboard) override;
    Qt::DropAction draggingUpdated(platform::ui::ImageBrowserView *browser, const QMimeData *pasteboard) override;
    bool performDragOperation(platform::ui::ImageBrowserView *browser, const QMimeData *pasteboard) override;

    Q_INVOKABLE void goFullscreen();

    // Opens the add-to-sets or add-to-groups dialog as a sheet on the grid's
    // window; the dialog lives until it is cancelled or its add step has run.
    Q_INVOKABLE void addToSet();
    Q_INVOKABLE void addToGroup();
    organise::AddToSetsWindowController *setsDialog() const { return m_setsDialog.get(); }
    organise::AddToGroupsWindowController *groupsDialog() const { return m_groupsDialog.get(); }

    // The cells' frames of the selected indexes, ascending, in the grid's
    // content coordinates.
    QList<QRect> selectedItemFrames() const;

    // The add-to dialogs read the user's sets and groups from the owner.
    organise::OwnListsSource *ownListsSource() override;
    // Their answers. The photos and frames are taken when a dialog answers;
    // the owner hears of the add and the requests start half a second later.
    void addToSetsWindowControllerWantsToAddToSets(organise::AddToSetsWindowController *dialog,
                                                   const organise::PhotoSets &sets, qsizetype allSetsCount) override;
    void addToSetsWindowControllerDidCreateSets(const organise::PhotoSets &sets) override;
    void addToSetsWindowControllerDidCancel(organise::AddToSetsWindowController *dialog) override;
    void addToGroupsWindowControllerWantsToAddToGroups(organise::AddToGroupsWindowController *dialog,
                                                       const organise::Groups &groups) override;
    void addToGroupsWindowControllerDidCancel(organise::AddToGroupsWindowController *dialog) override;

protected:
    void awakeFromNib() override;
    bool listsOwnPhotos() const override { return true; }
    QString tweetItemTitle(const QString &address, qsizetype selected) override;
    QString tweetForOtherList(const QString &shortened) override;
    QString mailKeySuffix() const override { return QStringLiteral("MyPic"); }
    bool mailFallsBackToFirstItem() const override { return false; }

private:
    QPushButton *m_showDetailsButton = nullptr;
    QPushButton *m_addToSetButton = nullptr;
    QPushButton *m_addToGroupsButton = nullptr;
    QPushButton *m_fullscreenButton = nullptr;
    // Deleted on the event loop, as they are let go from their own calls.
    std::shared_ptr<organise::AddToSetsWindowController> m_setsDialog;
    std::shared_ptr<organise::AddToGroupsWindowController> m_groupsDialog;
};

} // namespace browser
