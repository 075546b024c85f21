#pragma once
// The search panel that slides into the main window: free text, tags with a
// tag mode, a user name, a place with a sort order, safe-search level, content
// type, media kind, licences (in a sheet of further options) and a date range.
// It hands the criteria to its delegate, the application controller, which
// makes a new saved search or changes the one being edited; filled from a
// saved search, it edits that one. A map sheet picks the place, the tag
// manager picks tags.
//
// The view comes from the interface file "SearchView"; the opener places
// view() and forgets nothing else: the controller owns the view and the
// sheet of further options until it is destroyed.
#include "organise/MapWindows.h"
#include "organise/OrganiseClasses.h"
#include "organise/OrganiseDelegates.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/Window.h"

#include <QObject>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

class PastSearch;

namespace organise {

// The panel's background: blue-grey while the application is active, light
// grey otherwise.
class SearchContentView : public platform::ui::View {
    Q_OBJECT
public:
    explicit SearchContentView(QWidget *parent = nullptr);
    static QColor activeColor();
    static QColor inactiveColor();
    QColor currentColor() const;
    // Tests set the application's state the views draw by (no platform
    // plugin without a desktop ever leaves the active state); nullopt reads
    // the application's own again.
    static void setApplicationStateForTesting(std::optional<Qt::ApplicationState> state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

class SearchViewController : public QObject,
                             public TagManagementControllerDelegate,
                             public SearchPlaceSheetDelegate {
    Q_OBJECT
    Q_PROPERTY(platform::ui::View *view MEMBER m_view)
    Q_PROPERTY(platform::ui::TextField *username MEMBER m_username)
    Q_PROPERTY(platform::ui::TextField *text MEMBER m_text)
    Q_PROPERTY(platform::ui::SearchField *tagsField MEMBER m_tagsField)
    Q_PROPERTY(platform::ui::PopUpButton *safeSearchPop MEMBER m_safeSearchPop)
    Q_PROPERTY(platform::ui::PopUpButton *contentTypePop MEMBER m_contentTypePop)
    Q_PROPERTY(platform::ui::PopUpButton *mediaPop MEMBER m_mediaPop)
    Q_PROPERTY(platform::ui::Menu *tagModeMenu MEMBER m_tagModeMenu)
    Q_PROPERTY(platform::ui::DatePicker *dateFromPicker MEMBER m_dateFromPicker)
    Q_PROPERTY(platform::ui::DatePicker *dateToPicker MEMBER m_dateToPicker)
    Q_PROPERTY(platform::ui::PopUpButton *datePopUp MEMBER m_datePopUp)
    Q_PROPERTY(organise::OrganiseSpinner *locProgInd MEMBER m_locProgInd)
    Q_PROPERTY(platform::ui::TextField *locProgField MEMBER m_locProgField)
    Q_PROPERTY(platform::ui::Checkbox *firstButton READ licenceBox0 WRITE setLicenceBox0)
    Q_PROPERTY(platform::ui::Checkbox *secondButton READ licenceBox1 WRITE setLicenceBox1)
    Q_PROPERTY(platform::ui::Checkbox *thirdButton READ licenceBox2 WRITE setLicenceBox2)
    Q_PROPERTY(platform::ui::Checkbox *fourthButton READ licenceBox3 WRITE setLicenceBox3)
    Q_PROPERTY(platform::ui::Checkbox *fifthButton READ licenceBox4 WRITE setLicenceBox4)
    Q_PROPERTY(platform::ui::Checkbox *sixthButton READ licenceBox5 WRITE setLicenceBox5)
    Q_PROPERTY(platform::ui::Checkbox *seventhButton READ licenceBox6 WRITE setLicenceBox6)
    Q_PROPERTY(platform::ui::Checkbox *eighthButton READ licenceBox7 WRITE setLicenceBox7)
    Q_PROPERTY(platform::ui::Checkbox *ninthButton READ licenceBox8 WRITE setLicenceBox8)
    Q_PROPERTY(platform::ui::Window *moreWindow MEMBER m_moreWindow)
    Q_PROPERTY(platform::ui::TextField *locationField MEMBER m_locationField)
    Q_PROPERTY(platform::ui::PopUpButton *sortByPopUp MEMBER m_sortByPopUp)
    Q_PROPERTY(QPushButton *searchButton MEMBER m_searchButton)
    Q_PROPERTY(QPushButton *cancelButton MEMBER m_cancelButton)

public:
    static constexpr int kLicenceBoxCount = 9;

    // Loads "SearchView" (isLoaded() tells whether it could).
    explicit SearchViewController(QObject *parent = nullptr);
    ~SearchViewController() override;

    bool isLoaded() const { return m_view != nullptr; }
    platform::ui::View *view() const { return m_view; }

    SearchViewControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(SearchViewControllerDelegate *delegate) { m_delegate = delegate; }

    // The free-text field takes the keyboard focus (and keeps it as the
    // window's first field).
    void setFocus();

    // Fills the panel to edit the saved search `search` (kept weakly and
    // handed back with the next search). tagMode 2 counts as 0; safeSearch
    // and contentType are numbers as text; kindDate 0 means no date range.
    void setSearchText(const QString &text, const QString &tags, qint64 tagMode, const QString &username,
                       const QString &safeSearch, const QString &contentType, const QString &license,
                       const QString &media, qint64 row, bool myFlickrWasExpanded, const QDateTime &fromDate,
                       const QDateTime &toDate, qint64 kindDate, const QString &location, qint64 sortMode,
                       const std::shared_ptr<PastSearch> &search);
    // The user-name field's text, as the application controller opens the
    // panel for one user.
    void setUsernameFieldText(const QString &name);
    // The current location is being found: the spinner and its label show
    // (and the search button waits).
    void setAcquiresLocation();
    void setDoneAcquiringLocation();

    qint64 sortMode() const { return m_sortMode; }
    void setSortMode(qint64 mode) { m_sortMode = mode; }
    qint64 tagMode() const { return m_tagMode; }
    bool isEditing() const { return m_isEditing; }
    qint64 row() const { return m_row; }

    // The identifiers of the checked licence boxes in box order, joined by
    // ","; "9" when none is checked.
    QString licenses() const;

    // Actions.
    Q_INVOKABLE void search();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void sortByChanged();
    Q_INVOKABLE void datePopUpChanged();
    Q_INVOKABLE void mediaPopChanged();
    Q_INVOKABLE void locationTextChanged();
    Q_INVOKABLE void showMoreWindow();
    Q_INVOKABLE void moreWindowAccept();
    Q_INVOKABLE void showTagManager();
    Q_INVOKABLE void showMaps();
    // A licence box was clicked (with Alt held, all nine follow it).
    Q_INVOKABLE void changeLicense(platform::ui::Checkbox *box);
    // A tag-mode item was chosen.
    Q_INVOKABLE void switchTagMode(platform::ui::MenuItem *item);

    // Answers of the sheets.
    // An address replaces the place; a point without one becomes a place
    // named by its coordinates, searched there; without a pin an alert says
    // that no place was picked.
    void searchMapsControllerDidReturnAddress(SearchPlaceSheet *sheet, const PickedPlace &place) override;
    bool respondsTo(TagManagerMessage message) const override;
    void tagManagementControllerWantsToAddTagsToSelectedPhotos(TagManagementController *controller,
                                                               const QStringList &tags) override;

    // Outlets, for the opener and tests.
    platform::ui::TextField *usernameField() const { return m_username; }
    platform::ui::TextField *textField() const { return m_text; }
    platform::ui::SearchField *tagsField() const { return m_tagsField; }
    platform::ui::PopUpButton *safeSearchPop() const { return m_safeSearchPop; }
    platform::ui::PopUpButton *contentTypePop() const { return m_contentTypePop; }
    platform::ui::PopUpButton *mediaPop() const { return m_mediaPop; }
    platform::ui::Menu *tagModeMenu() const { return m_tagModeMenu; }
    platform::ui::DatePicker *dateFromPicker() const { return m_dateFromPicker; }
    platform::ui::DatePicker *dateToPicker() const { return m_dateToPicker; }
    platform::ui::PopUpButton *datePopUp() const { return m_datePopUp; }
    OrganiseSpinner *locProgInd() const { return m_locProgInd; }
    platform::ui::TextField *locProgField() const { return m_locProgField; }
    platform::ui::Checkbox *licenceBox(int index) const { return m_licenceBoxes.at(size_t(index)); }
    platform::ui::Window *moreWindow() const { return m_moreWindow; }
    platform::ui::TextField *locationField() const { return m_locationField; }
    platform::ui::PopUpButton *sortByPopUp() const { return m_sortByPopUp; }
    QPushButton *searchButton() const { return m_searchButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    void awakeFromNib();
    void callDelegateSearch();
    void checkTagModeItem(qint64 tag);

#define GLIMMORA_LICENCE_BOX(n)                                                                                      \
    platform::ui::Checkbox *licenceBox##n() const { return m_licenceBoxes[n]; }                                    \
    void setLicenceBox##n(platform::ui::Checkbox *box) { m_licenceBoxes[n] = box; }
    GLIMMORA_LICENCE_BOX(0)
    GLIMMORA_LICENCE_BOX(1)
    GLIMMORA_LICENCE_BOX(2)
    GLIMMORA_LICENCE_BOX(3)
    GLIMMORA_LICENCE_BOX(4)
    GLIMMORA_LICENCE_BOX(5)
    GLIMMORA_LICENCE_BOX(6)
    GLIMMORA_LICENCE_BOX(7)
    GLIMMORA_LICENCE_BOX(8)
#undef GLIMMORA_LICENCE_BOX

    platform::WeakRef<SearchViewControllerDelegate> m_delegate;
    bool m_isEditing = false;
    bool m_acquiringLocation = false;
    bool m_itWasExpanded = true;
    qint64 m_row = -1;
    qint64 m_tagMode = 0;
    qint64 m_sortMode = 1;
    std::weak_ptr<PastSearch> m_editedSearch;

    QPointer<platform::ui::View> m_view;
    platform::ui::TextField *m_username = nullptr;
    platform::ui::TextField *m_text = nullptr;
    platform::ui::SearchField *m_tagsField = nullptr;
    platform::ui::PopUpButton *m_safeSearchPop = nullptr;
    platform::ui::PopUpButton *m_contentTypePop = nullptr;
    platform::ui::PopUpButton *m_mediaPop = nullptr;
    platform::ui::Menu *m_tagModeMenu = nullptr;
    platform::ui::DatePicker *m_dateFromPicker = nullptr;
    platform::ui::DatePicker *m_dateToPicker = nullptr;
    platform::ui::PopUpButton *m_datePopUp = nullptr;
    OrganiseSpinner *m_locProgInd = nullptr;
    platform::ui::TextField *m_locProgField = nullptr;
    std::array<platform::ui::Checkbox *, kLicenceBoxCount> m_licenceBoxes{};
    QPointer<platform::ui::Window> m_moreWindow;
    platform::ui::TextField *m_locationField = nullptr;
    // The place last picked on the map, named as the field shows it.
    PickedPlace m_pickedPlace;
    platform::ui::PopUpButton *m_sortByPopUp = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

} // namespace organise
