#pragma once
// The base of every photo browser: it owns the view loaded from its interface
// file and the list of items its grid shows, serves the grid as data source
// and delegate, filters the list, drives the paging buttons and the items
// field, opens the "more" menu and slides the information panel in and out.
#include "viewer/InfoViewController.h"
#include "browser/BrowserDelegate.h"
#include "browser/BrowserViewItem.h"
#include "browser/ImageBrowserViewWithKeyDownDelegate.h"
#include "platform/ui/View.h"

#include <QAbstractAnimation>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <memory>

class QLabel;
class QMenu;

namespace browser {

// Items of menus carry the photo as their represented object and the name of
// their action as objectName() (empty: the item has none).
class ImagesViewController : public QObject,
                             public platform::ui::ImageBrowserDataSource,
                             public platform::ui::ImageBrowserDelegate {
    Q_OBJECT
    Q_PROPERTY(platform::ui::View *view MEMBER m_viewOutlet)
    Q_PROPERTY(browser::ImageBrowserViewWithKeyDownDelegate *imageBrowserView MEMBER m_grid)
    Q_PROPERTY(QPushButton *backwardButton MEMBER m_backwardButton)
    Q_PROPERTY(QPushButton *forwardButton MEMBER m_forwardButton)
    Q_PROPERTY(QPushButton *moreOptionsButton MEMBER m_moreOptionsButton)
    Q_PROPERTY(platform::ui::View *bottomBar MEMBER m_bottomBar)

public:
    using Item = BrowserViewItem;
    using ItemRef = std::shared_ptr<BrowserViewItem>;
    using Items = QList<ItemRef>;

    // The width of the information panel.
    static constexpr int kInfoPanelWidth = 260;

    explicit ImagesViewController(const QString &nibName, QObject *parent = nullptr);
    ~ImagesViewController() override;

    // Loads the view from the interface file; false (with the reason) when it
    // cannot be loaded.
    bool loadView(QString *error = nullptr);
    platform::ui::View *view() const { return m_view.get(); }
    QString nibName() const { return m_nibName; }

    void setDelegate(ImagesViewControllerDelegate *delegate);
    ImagesViewControllerDelegate *delegate() const { return m_delegate.get(); }
    // Where actions hand over to dialogs and services; not owned.
    void setHandOver(BrowserHandOver *handOver);
    BrowserHandOver *handOver() const { return m_handOver.get(); }
    ImageBrowserViewWithKeyDownDelegate *browserView() const { return m_grid; }

    // The list.
    void setImages(const Photos &photos);
    void addImages(const Photos &photos);
    void addImage(const Photo &photo);
    void removeImages(const Photos &photos);
    void removeAllImages();
    void filterChanged(const QString &modeTitle, const QString &text);
    qint64 filterMode() const { return m_filterMode; }
    QString filterText() const { return m_filterText; }
    Items filteredImages() const;
    Photos filteredPhotos() const;
    Photos allImages() const;
    Photos selectedPhotos() const;
    qsizetype indexOfPhoto(const Photo &photo) const;

    // Paging and counts.
    void activateBackwardButton(bool backward, bool forward);
    void pressForwardButton();
    void pressBackwardButton();
    // Whether that page button is on (there is a page that way).
    bool canTurnPage(bool forward) const;
    void setItemsFieldString(const QString &text);
    QLabel *itemsField() const { return m_itemsField; }

    // The information panel. A page without one (the upload page) keeps
    // only the flag that says the panel is meant to be shown, for the page
    // shown after it: checkInfoView sets it, showDetails does nothing.
    Q_INVOKABLE void showDetails();
    void checkInfoView();
    bool hasInfoPanel() const { return m_hasInfoPanel; }
    void setHasInfoPanel(bool has) { m_hasInfoPanel = has; }
    QWidget *infoView() const { return m_infoView; }
    // The information panel while it is shown or sliding out.
    viewer::InfoViewController *infoViewController() const { return m_infoController; }
    bool infoIsVisible() const { return m_infoIsVisible; }
    void setInfoIsVisible(bool visible) { m_infoIsVisible = visible; }
    bool isAnimatingInfoView() const { return m_isAnimatingInfoView; }
    void setIsNotAnimatingInfoView() { m_isAnimatingInfoView = false; }
    void releaseInfoContr();

    // The "more" menu of the one selected photo: built anew on each opening.
    std::unique_ptr<QMenu> moreMenu();
    Q_INVOKABLE void showMoreMenu();
    void showPhotostream();
    void imageControllerShowLarger(QAction *item);
    void showPhotoOnFlickr(QAction *item);
    void showStreamOnFlickr(QAction *item);

    // Grid data source and delegate.
    qsizetype numberOfItemsInImageBrowser(platform::ui::ImageBrowserView *browser) override;
    std::shared_ptr<const platform::ui::ImageBrowserItem>
    imageBrowserItemAtIndex(platform::ui::ImageBrowserView *browser, qsizetype index) override;
    bool imageBrowserMoveItemsAtIndexesToIndex(platform::ui::ImageBrowserView *browser, const QList<qsizetype> &indexes,
                                               qsizetype destinationIndex) override;
    void imageBrowserRemoveItemsAtIndexes(platform::ui::ImageBrowserView *browser,
                                          const QList<qsizetype> &indexes) override;
    qsizetype imageBrowserWriteItemsAtIndexesToPasteboard(platform::ui::ImageBrowserView *browser,
                                                          const QList<qsizetype> &indexes,
                                                          QMimeData *pasteboard) override;
    void imageBrowserSelectionDidChange(platform::ui::ImageBrowserView *browser) override;
    void imageBrowserCellWasDoubleClickedAtIndex(platform::ui::ImageBrowserView *browser, qsizetype index) override;
    virtual void imageBrowserReceivedSpaceKey(ImageBrowserViewWithKeyDownDelegate *browser);

    // The cell frames of the selected indexes, in window coordinates.
    QList<QRect> selectedItemRects() const;

public Q_SLOTS:
    void forwardButtonPressed();
    void backwardButtonPressed();

protected:
    // Called once the view is loaded and wired; subclasses configure the grid.
    virtual void awakeFromNib() {}
    // The view that the information panel narrows.
    virtual QWidget *infoContainer() const;
    bool responds(BrowserMessage message) const;
    // Runs step after the delay for as long as the delegate lives, even when
    // this controller has been replaced meanwhile.
    void afterDelayForDelegate(int milliseconds, std::function<void()> step);
    static QString joinedTags(const Photo &photo);
    static bool hasCoordinates(const Photo &photo);
    // Appends an item named by its action; an empty action leaves it disabled
    // and without action.
    static QAction *addItem(QMenu *menu, const QString &title, const QString &iconName, const Photo &photo,
                            const QString &actionName, std::function<void(QAction *)> action);

    Items m_images;

private:
    bool passesFilter(const BrowserViewItem &item) const;
    void placeInfoView(bool shown);
    // Shows the list anew and reports a selection that now holds other photos.
    void reloadGrid();

    QString m_nibName;
    std::unique_ptr<platform::ui::View> m_view;
    platform::ui::View *m_viewOutlet = nullptr;
    platform::ui::View *m_bottomBar = nullptr;
    ImageBrowserViewWithKeyDownDelegate *m_grid = nullptr;
    QPushButton *m_backwardButton = nullptr;
    QPushButton *m_forwardButton = nullptr;
    QPushButton *m_moreOptionsButton = nullptr;
    QLabel *m_itemsField = nullptr;
    QPointer<QWidget> m_infoView;
    QPointer<viewer::InfoViewController> m_infoController;
    // The panel's running slide, in or out.
    QPointer<QAbstractAnimation> m_infoSlide;
    // The selected photos as last reported to the delegate and the panel.
    Photos m_reportedSelection;
    platform::WeakRef<ImagesViewControllerDelegate> m_delegate;
    platform::WeakRef<BrowserHandOver> m_handOver;
    qint64 m_filterMode = 1;
    QString m_filterText;
    bool m_isAnimatingInfoView = false;
    bool m_infoIsVisible = false;
    bool m_hasInfoPanel = true;
};

} // namespace browser
