#pragma once
// The information panel: details, EXIF data and comments of the photos
// selected in a browser (or shown in full screen), and the editing of the
// user's own photos.
//
// A segmented control chooses the page: details (0), EXIF (1), comments (2).
// The panel reads nothing from the service itself: it asks its delegate
// (InfoViewControllerDelegate, the application controller), which answers
// through the InfoPanel side (setInfo, setEXIF, setComments...). Edits of own
// photos and new places go from the panel to the shared client; confirmed
// edits make the delegate reload the browser.
//
// The views come from the interface file "infoView" (the full-screen twin's
// from "infoViewFullscreen"). mainContainerView holds one of
// entireContainerView (the segmented control and the page area insertView),
// noSelectionView or multipleSelectionView; insertView holds one page. The
// controller owns every page while it is out of its container.
#include "client/GRVflickr.h"
#include "client/GRVflickrComment.h"
#include "organise/MapWindows.h"
#include "organise/OrganiseClasses.h"
#include "organise/OrganiseDelegates.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/View.h"
#include "viewer/ViewerDelegates.h"

#include <QAbstractListModel>
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QPushButton;
class QScrollArea;

namespace viewer {

class InfoViewController;

// The EXIF pages: one page per group, the pop-up choosing which is shown.
class InfoTabView : public QStackedWidget, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    using QStackedWidget::QStackedWidget;
    // The identifiers of the pages, in order.
    QStringList identifiers() const;
    QWidget *pageWithIdentifier(const QString &identifier) const;
    void addPage(const QString &identifier, QWidget *page);
    void removeAllPages();
    bool selectPageWithIdentifier(const QString &identifier);
    QString selectedIdentifier() const;
    static void registerKeyedClass();
};

// The comments shown, as the list reads them.
class CommentsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setComments(const QList<std::shared_ptr<GRVflickrComment>> &comments);
    const QList<std::shared_ptr<GRVflickrComment>> &comments() const { return m_comments; }
    std::shared_ptr<GRVflickrComment> commentAt(int row) const { return m_comments.value(row); }
    // Redraws the row of a comment (its icon came).
    void commentChanged(const GRVflickrComment *comment);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<std::shared_ptr<GRVflickrComment>> m_comments;
};

// The comments list: one column of items 130 high, each the author's icon,
// name, the comment's age and its text. A click on the name is reported.
class CommentsListView : public QListView, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 130;
    explicit CommentsListView(QWidget *parent = nullptr);
    // Where the author's name of a row is drawn (viewport coordinates).
    QRect authorRect(int row) const;
    static void registerKeyedClass();

Q_SIGNALS:
    void authorClicked(int row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class InfoViewController : public QObject,
                           public InfoPanel,
                           public GRVflickrDelegate,
                           public platform::ui::TokenFieldDelegate,
                           public organise::TagManagementControllerDelegate,
                           public organise::AddLocationSheetDelegate,
                           public GRVRecordObserver<GRVflickrComment> {
    Q_OBJECT
    Q_PROPERTY(QWidget *mainContainerView MEMBER m_mainContainerView)
    Q_PROPERTY(QWidget *entireContainerView MEMBER m_entireContainerView)
    Q_PROPERTY(QWidget *noSelectionView MEMBER m_noSelectionView)
    Q_PROPERTY(QWidget *multipleSelectionView MEMBER m_multipleSelectionView)
    Q_PROPERTY(QWidget *insertView MEMBER m_insertView)
    Q_PROPERTY(QWidget *infoView MEMBER m_infoView)
    Q_PROPERTY(QWidget *ownInfoView MEMBER m_ownInfoView)
    Q_PROPERTY(QWidget *exifView MEMBER m_exifView)
    Q_PROPERTY(QWidget *commentsView MEMBER m_commentsView)
    Q_PROPERTY(QWidget *loadingView MEMBER m_loadingView)
    Q_PROPERTY(QWidget *ownItemsMultipleSelectionView MEMBER m_ownItemsMultipleSelectionView)
    Q_PROPERTY(platform::ui::SegmentedControl *selectionButtons MEMBER m_selectionButtons)
    Q_PROPERTY(platform::ui::TextField *titleField MEMBER m_titleField)
    Q_PROPERTY(platform::ui::TextField *userField MEMBER m_userField)
    Q_PROPERTY(platform::ui::TextField *licenseField MEMBER m_licenseField)
    Q_PROPERTY(platform::ui::TextField *viewsField MEMBER m_viewsField)
    Q_PROPERTY(platform::ui::TextField *dateTakenField MEMBER m_dateTakenField)
    Q_PROPERTY(platform::ui::TextField *datePostedField MEMBER m_datePostedField)
    Q_PROPERTY(platform::ui::TextView *descriptionTextView MEMBER m_descriptionTextView)
    Q_PROPERTY(platform::ui::TokenField *tagsTokenField MEMBER m_tagsTokenField)
    Q_PROPERTY(platform::ui::TextField *ownTitleField MEMBER m_ownTitleField)
    Q_PROPERTY(platform::ui::TextView *ownDescriptionTextView MEMBER m_ownDescriptionTextView)
    Q_PROPERTY(platform::ui::TokenField *ownTagsField MEMBER m_ownTagsField)
    Q_PROPERTY(platform::ui::PopUpButton *ownLicensesButton MEMBER m_ownLicensesButton)
    Q_PROPERTY(platform::ui::Checkbox *ownPublicButton MEMBER m_ownPublicButton)
    Q_PROPERTY(platform::ui::Checkbox *ownFriendsButton MEMBER m_ownFriendsButton)
    Q_PROPERTY(platform::ui::Checkbox *ownFamilyButton MEMBER m_ownFamilyButton)
    Q_PROPERTY(platform::ui::TextField *ownViewsField MEMBER m_ownViewsField)
    Q_PROPERTY(platform::ui::TextField *ownDateTakenField MEMBER m_ownDateTakenField)
    Q_PROPERTY(platform::ui::TextField *ownDateUploadedField MEMBER m_ownDateUploadedField)
    Q_PROPERTY(QPushButton *saveButton MEMBER m_saveButton)
    Q_PROPERTY(QPushButton *revertButton MEMBER m_revertButton)
    Q_PROPERTY(organise::OrganiseSpinner *ownProgInd MEMBER m_ownProgInd)
    Q_PROPERTY(viewer::InfoTabView *exifTabView MEMBER m_exifTabView)
    Q_PROPERTY(platform::ui::PopUpButton *exifPopupButton MEMBER m_exifPopupButton)
    Q_PROPERTY(platform::ui::TextField *noExifDataField MEMBER m_noExifDataField)
    Q_PROPERTY(platform::ui::TextField *noExifPermissionTextField MEMBER m_noExifPermissionTextField)
    Q_PROPERTY(viewer::CommentsListView *commentsCollectionView MEMBER m_commentsCollectionView)
    Q_PROPERTY(platform::ui::TextField *noCommentsTextField MEMBER m_noCommentsTextField)
    Q_PROPERTY(platform::ui::TextView *addCommentTextView MEMBER m_addCommentTextView)
    Q_PROPERTY(QPushButton *addCommentButton MEMBER m_addCommentButton)
    Q_PROPERTY(organise::OrganiseSpinner *addCommentProgInd MEMBER m_addCommentProgInd)
    Q_PROPERTY(organise::OrganiseSpinner *progInd MEMBER m_progInd)
    Q_PROPERTY(platform::ui::ImageView *multipleImageView MEMBER m_multipleImageView)
    Q_PROPERTY(platform::ui::TextField *multipleSelectionField MEMBER m_multipleSelectionField)
    Q_PROPERTY(platform::ui::ImageView *noneImageView MEMBER m_noneImageView)

public:
    // Modes 0 and 1 are kept, not consulted; any mode above 1 makes no panel
    // (isLoaded() false), as does an interface file that cannot be loaded.
    explicit InfoViewController(qint64 mode, QObject *parent = nullptr);
    ~InfoViewController() override;

    bool isLoaded() const { return m_loaded; }
    qint64 mode() const { return m_mode; }
    // The panel's view (mainContainerView); whoever places it owns it.
    QWidget *view() const { return m_mainContainerView; }

    InfoViewControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(InfoViewControllerDelegate *delegate) { m_delegate = delegate; }

    // A new selection: chooses the view and asks for the selected page anew.
    void setRepresentedPhotos(const Photos &photos);
    // The browser's selection moved (to other photos, or its photos left the
    // list): the panel shows the new one, first asking in a sheet whether
    // to save what was typed into the own page ("Save" saves it for the
    // photos shown until then; "Don't Save" drops it). While it asks it
    // keeps showing those photos and follows the latest selection after.
    void followSelection(const Photos &photos);
    // Photos deleted from the service: what was typed for them can no longer
    // be saved, so leaving them asks nothing.
    void photosDeleted(const Photos &photos);
    // The own page holds values the user typed or chose that are not saved.
    bool hasUnsavedEdits() const;
    // The open question about unsaved edits, or null.
    QWidget *unsavedEditsQuestion() const { return m_editsQuestion; }
    // Before the panel goes for good (the program quits, full screen
    // closes): true when nothing typed would be lost. Otherwise it asks in a
    // sheet (unless a question is up already) and returns false: "Save" sends
    // the edits and runs `leave` once the service took every one (a failed
    // save keeps the panel as it is and says so), "Don't Save" puts the
    // photos' values back and runs `leave`, "Cancel" keeps everything. While
    // a save is under way nothing is asked: `leave` runs once it is taken.
    bool mayLeave(std::function<void()> leave);
    // The unsaved edits, to be kept where the program cannot ask and sent
    // later: "photos" (each "id", and the values its record holds: "title",
    // "description", "tags", "isPublic", "isFriend", "isFamily", "license"),
    // what the fields hold ("title", "description", "tags"), and "edited",
    // the names of the values changed; a changed licence or visibility
    // comes under its name ("license", "isPublic", ...) unless mixed.
    QVariantMap unsavedEditsRecord() const;
    Photos representedPhotos() const override { return m_representedPhotos; }

    // The delegate's answers.
    void setInfo(const Photo &photo) override;
    void setEXIF(const QVariantMap &exif, const Photo &photo) override;
    void setNoPermissionForExif() override;
    void setComments(const Photo &photo) override;
    void addedComment(const QString &text) override;
    // The client's answer to an edit.
    void flickrEditedPhoto(const QVariant &result) override;
    void editFailed() override;

    // Actions.
    Q_INVOKABLE void switchShownInformation();
    Q_INVOKABLE void saveChanges();
    Q_INVOKABLE void revertChanges();
    Q_INVOKABLE void changePrivacy(QObject *sender);
    Q_INVOKABLE void changeLocation();
    Q_INVOKABLE void openTagManager();
    Q_INVOKABLE void addComment();
    Q_INVOKABLE void selectExifDisplay();
    void browseUserStream(const std::shared_ptr<GRVflickrComment> &comment);
    void searchForThisTag(const QString &tag);
    void addToStandardTags(const QString &tag);
    void removeFromStandardTags(const QString &tag);

    // The token fields' questions.
    QStringList tokenFieldCompletionsForSubstring(platform::ui::TokenField *field, const QString &substring,
                                                  int tokenIndex) override;
    QStringList tokenFieldShouldAddObjects(platform::ui::TokenField *field, const QStringList &tokens,
                                           int index) override;
    std::unique_ptr<QMenu> tokenFieldMenuForRepresentedObject(platform::ui::TokenField *field,
                                                              const QString &token) override;

    // The tag manager's questions.
    QStringList tagManagerNeedsAppliedTags(organise::TagManagementController *controller) override;
    void tagManagementControllerWantsToAddTagsToSelectedPhotos(organise::TagManagementController *controller,
                                                               const QStringList &tags) override;
    bool respondsTo(organise::TagManagerMessage message) const override;
    // The add-location sheet's answer.
    void addLocationControllerReturnedLatitude(organise::AddLocationSheet *sheet, const QString &latitude,
                                               const QString &longitude) override;
    // A comment's icon came.
    void recordDidChangeValueForKey(const std::shared_ptr<GRVflickrComment> &comment, const QString &key) override;

    // State, for the owner and the tests.
    qint64 lastSel() const { return m_lastSel; }
    bool isSaving() const { return m_changedAllInfos.has_value(); }
    // Every shown photo's details are in (the own fields hold its values).
    bool hasCompleteInfo() const { return m_infoComplete; }
    bool descrWasChanged() const { return m_descrWasChanged; }
    const QList<std::shared_ptr<GRVflickrComment>> &commentsArray() const { return m_commentsArray; }
    CommentsModel *arrayController() const { return m_arrayController; }
    // The view in mainContainerView and the page in insertView (null: none).
    QWidget *shownView() const;
    QWidget *shownPage() const;
    // The EXIF page of a group: its scroll view.
    QScrollArea *exifScrollViewOf(const QString &group) const;

    QWidget *mainContainerView() const { return m_mainContainerView; }
    QWidget *entireContainerView() const { return m_entireContainerView; }
    QWidget *noSelectionView() const { return m_noSelectionView; }
    QWidget *multipleSelectionView() const { return m_multipleSelectionView; }
    QWidget *insertView() const { return m_insertView; }
    QWidget *infoView() const { return m_infoView; }
    QWidget *ownInfoView() const { return m_ownInfoView; }
    QWidget *exifView() const { return m_exifView; }
    QWidget *commentsView() const { return m_commentsView; }
    QWidget *loadingView() const { return m_loadingView; }
    QWidget *ownItemsMultipleSelectionView() const { return m_ownItemsMultipleSelectionView; }
    platform::ui::SegmentedControl *selectionButtons() const { return m_selectionButtons; }
    platform::ui::TextField *titleField() const { return m_titleField; }
    platform::ui::TextField *userField() const { return m_userField; }
    platform::ui::TextField *licenseField() const { return m_licenseField; }
    platform::ui::TextField *viewsField() const { return m_viewsField; }
    platform::ui::TextField *dateTakenField() const { return m_dateTakenField; }
    platform::ui::TextField *datePostedField() const { return m_datePostedField; }
    platform::ui::TextView *descriptionTextView() const { return m_descriptionTextView; }
    platform::ui::TokenField *tagsTokenField() const { return m_tagsTokenField; }
    platform::ui::TextField *ownTitleField() const { return m_ownTitleField; }
    platform::ui::TextView *ownDescriptionTextView() const { return m_ownDescriptionTextView; }
    platform::ui::TokenField *ownTagsField() const { return m_ownTagsField; }
    platform::ui::PopUpButton *ownLicensesButton() const { return m_ownLicensesButton; }
    platform::ui::Checkbox *ownPublicButton() const { return m_ownPublicButton; }
    platform::ui::Checkbox *ownFriendsButton() const { return m_ownFriendsButton; }
    platform::ui::Checkbox *ownFamilyButton() const { return m_ownFamilyButton; }
    platform::ui::TextField *ownViewsField() const { return m_ownViewsField; }
    platform::ui::TextField *ownDateTakenField() const { return m_ownDateTakenField; }
    platform::ui::TextField *ownDateUploadedField() const { return m_ownDateUploadedField; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *revertButton() const { return m_revertButton; }
    organise::OrganiseSpinner *ownProgInd() const { return m_ownProgInd; }
    InfoTabView *exifTabView() const { return m_exifTabView; }
    platform::ui::PopUpButton *exifPopupButton() const { return m_exifPopupButton; }
    platform::ui::TextField *noExifDataField() const { return m_noExifDataField; }
    platform::ui::TextField *noExifPermissionTextField() const { return m_noExifPermissionTextField; }
    CommentsListView *commentsCollectionView() const { return m_commentsCollectionView; }
    platform::ui::TextField *noCommentsTextField() const { return m_noCommentsTextField; }
    platform::ui::TextView *addCommentTextView() const { return m_addCommentTextView; }
    QPushButton *addCommentButton() const { return m_addCommentButton; }
    organise::OrganiseSpinner *addCommentProgInd() const { return m_addCommentProgInd; }
    organise::OrganiseSpinner *progInd() const { return m_progInd; }
    platform::ui::ImageView *multipleImageView() const { return m_multipleImageView; }
    platform::ui::TextField *multipleSelectionField() const { return m_multipleSelectionField; }
    platform::ui::ImageView *noneImageView() const { return m_noneImageView; }

    // How long after the add-location sheet opens it gets the markers.
    static constexpr int kMarkersDelayMs = 300;

protected:
    // What sets the full-screen twin apart.
    enum class Request { Info, EXIF, Comments, AddComment, SearchForTag, SearchForUsername };
    struct Unloaded {};
    // Loads nothing: the subclass's constructor calls load().
    InfoViewController(Unloaded, qint64 mode, QObject *parent);
    // Loads the file and sets the views up; false when it cannot.
    bool load(const QString &interfaceName);
    virtual void sendRequest(Request request, const QString &first = QString(), const QString &second = QString());
    void awakeFromNib();
    // The fonts and colours of the text views and the title field.
    virtual void setUpTexts();
    virtual bool hasCommentSpinner() const { return true; }
    virtual bool userFieldHasToolTip() const { return true; }
    // The scroll view and the labels of an EXIF page.
    virtual QScrollArea *makeExifScrollView() const;
    virtual platform::ui::TextField *makeExifLabel() const;

    platform::WeakRef<InfoViewControllerDelegate> m_delegate;
    bool m_loaded = false;

private:
    void putInContainer(QWidget *container, QWidget *view);
    void showPage(QWidget *page);
    int selectedSegment() const;
    void commonLastStep();
    void fillCommentField(bool editableWhenMultipleText);
    void setInfoOfOtherUsersPhoto(const Photo &photo);
    void setInfoOfOwnPhoto(const Photo &photo);
    void setInfoOfOwnPhotos(const Photo &photo);
    void setRealDescription(platform::ui::TextView *view, const QString &description, const QString &placeholder);
    void buildExifPage(const QString &group, const QVariantMap &entries);
    void observeComments(bool observe);
    void checkEditsDone();
    // Save and Revert: on once every shown photo's details are in, off while a save waits.
    void updateEditButtons();
    bool isOwnTagsField(const platform::ui::TokenField *field) const;
    // What the own page's controls hold, to tell the user's edits from what
    // the panel filled in.
    struct OwnValues {
        QString title, titlePlaceholder, description, tags, tagsPlaceholder;
        int license = 0, publicState = 0, friendState = 0, familyState = 0;
        bool operator==(const OwnValues &) const = default;
    };
    OwnValues ownValues() const;
    void askAboutUnsavedEdits();
    // The first edited photo as a question names it: its title, else its identifier.
    QString editedPhotoName() const;
    QString ownTitleText() const;
    QString ownDescriptionText() const;

    qint64 m_mode = 0;
    Photos m_representedPhotos;
    qint64 m_lastSel = -1;
    QSet<QString> m_gotAllInfos;
    std::optional<QSet<QString>> m_changedAllInfos;
    // What the own page held before the save under way: a save that fails
    // leaves the typed values unsaved again.
    std::optional<OwnValues> m_valuesBeforeSave;
    // Runs once the save under way has been taken by the service.
    std::function<void()> m_afterSave;
    // The own page's values as filled in (or last saved); none while the
    // own page shows nothing of the represented photos.
    std::optional<OwnValues> m_filledOwnValues;
    QPointer<QWidget> m_editsQuestion;
    Photos m_followedPhotos;
    bool m_infoComplete = false;
    bool m_descrWasChanged = false;
    QList<std::shared_ptr<GRVflickrComment>> m_commentsArray;
    CommentsModel *m_arrayController = nullptr;
    QList<QPointer<QWidget>> m_keptViews;
    // The tag fields told of this panel as their delegate, forgotten as it
    // goes: its view, and they with it, may go first.
    QList<QPointer<platform::ui::TokenField>> m_delegatingTagFields;

    QWidget *m_mainContainerView = nullptr;
    QWidget *m_entireContainerView = nullptr;
    QWidget *m_noSelectionView = nullptr;
    QWidget *m_multipleSelectionView = nullptr;
    QWidget *m_insertView = nullptr;
    QWidget *m_infoView = nullptr;
    QWidget *m_ownInfoView = nullptr;
    QWidget *m_exifView = nullptr;
    QWidget *m_commentsView = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_ownItemsMultipleSelectionView = nullptr;
    platform::ui::SegmentedControl *m_selectionButtons = nullptr;
    platform::ui::TextField *m_titleField = nullptr;
    platform::ui::TextField *m_userField = nullptr;
    platform::ui::TextField *m_licenseField = nullptr;
    platform::ui::TextField *m_viewsField = nullptr;
    platform::ui::TextField *m_dateTakenField = nullptr;
    platform::ui::TextField *m_datePostedField = nullptr;
    platform::ui::TextView *m_descriptionTextView = nullptr;
    platform::ui::TokenField *m_tagsTokenField = nullptr;
    platform::ui::TextField *m_ownTitleField = nullptr;
    platform::ui::TextView *m_ownDescriptionTextView = nullptr;
    platform::ui::TokenField *m_ownTagsField = nullptr;
    platform::ui::PopUpButton *m_ownLicensesButton = nullptr;
    platform::ui::Checkbox *m_ownPublicButton = nullptr;
    platform::ui::Checkbox *m_ownFriendsButton = nullptr;
    platform::ui::Checkbox *m_ownFamilyButton = nullptr;
    platform::ui::TextField *m_ownViewsField = nullptr;
    platform::ui::TextField *m_ownDateTakenField = nullptr;
    platform::ui::TextField *m_ownDateUploadedField = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_revertButton = nullptr;
    organise::OrganiseSpinner *m_ownProgInd = nullptr;
    InfoTabView *m_exifTabView = nullptr;
    platform::ui::PopUpButton *m_exifPopupButton = nullptr;
    platform::ui::TextField *m_noExifDataField = nullptr;
    platform::ui::TextField *m_noExifPermissionTextField = nullptr;
    CommentsListView *m_commentsCollectionView = nullptr;
    platform::ui::TextField *m_noCommentsTextField = nullptr;
    platform::ui::TextView *m_addCommentTextView = nullptr;
    QPushButton *m_addCommentButton = nullptr;
    organise::OrganiseSpinner *m_addCommentProgInd = nullptr;
    organise::OrganiseSpinner *m_progInd = nullptr;
    platform::ui::ImageView *m_multipleImageView = nullptr;
    platform::ui::TextField *m_multipleSelectionField = nullptr;
    platform::ui::ImageView *m_noneImageView = nullptr;
};

// The full-screen twin: file "infoViewFullscreen", requests under the
// "fullscreen" names (the reload after a posted comment excepted), no
// spinner while a comment is posted, text views in the title field's font
// with white text, EXIF pages of transparent scroll views and labels, and no
// tool tip on the owner's name.
class FullscreenInfoViewController : public InfoViewController {
    Q_OBJECT
public:
    explicit FullscreenInfoViewController(qint64 mode, QObject *parent = nullptr);

protected:
    void sendRequest(Request request, const QString &first, const QString &second) override;
    void setUpTexts() override;
    bool hasCommentSpinner() const override { return false; }
    bool userFieldHasToolTip() const override { return false; }
    QScrollArea *makeExifScrollView() const override;
    platform::ui::TextField *makeExifLabel() const override;
};

} // namespace viewer

namespace viewer {

// Lets interface files name every class of the viewers' files (the panels'
// and the full-screen window's; later calls do nothing).
void registerViewerClasses();

} // namespace viewer
