/*
 * Runs the search panel: it loads the controls, keeps dependent ones in step, and turns their
 * contents into one call to the delegate. The constructor loads and checks the interface, then
 * awakeFromNib sets the starting state. A search goes from search() through a short delay to
 * callDelegateSearch, which reads the controls at that moment. setSearchText works the other way,
 * filling the controls from a saved search and marking the panel as editing until the next
 * hand-over. The map sheet and the tag manager answer through delegate methods that write into the
 * place and tags fields.
 */
#include "organise/SearchViewController.h"

#include "organise/PastSearch.h"
#include "organise/TagManagementController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/Sheets.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

namespace organise {

namespace {

// The service's licence identifier of each box, in box order.
const std::array<const char *, SearchViewController::kLicenceBoxCount> kLicenceIdentifiers = {
    "0", "4", "6", "3", "2", "1", "5", "7", "8",
};
// Stands for an empty choice and is absent from the table above, so no box matches it when a saved
// search is loaded.
const QString kNoLicence = QStringLiteral("9");

// These are the item tags of the media pop-up; mediaText turns them into the words the delegate
// receives.
constexpr int kMediaAll = 0;
constexpr int kMediaPhotos = 1;
constexpr int kMediaVideos = 2;
// The content type that goes with videos: every kind.
constexpr int kVideoContentType = 7;
constexpr int kNoDateRange = 0;
constexpr int kDefaultSortMode = 1;
constexpr int kHandOverDelayMs = 10;

// Shared by all background views; while it is empty, currentColor goes by the application's own
// state.
std::optional<Qt::ApplicationState> g_applicationStateForTesting;

// Any tag other than the first two counts as videos. setSearchText does the reverse, but there an
// unknown word selects "all".
QString mediaText(int tag)
{
    switch (tag) {
    case kMediaAll: return QStringLiteral("all");
    case kMediaPhotos: return QStringLiteral("photos");
    default: return QStringLiteral("videos");
    }
}

} // namespace

// ---- the background -------------------------------------------------------

SearchContentView::SearchContentView(QWidget *parent)
    : platform::ui::View(parent)
{
    // The colour depends on the application's state, so each change needs a repaint. With this as
    // context object, Qt drops the connection when the view is destroyed.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
}

QColor SearchContentView::activeColor()
{
    // The parts are fractions of 1: about 214, 221 and 229 on a scale of 255.
    return QColor::fromRgbF(0.839f, 0.867f, 0.898f);
}

QColor SearchContentView::inactiveColor()
{
    return QColor::fromRgbF(0.91f, 0.91f, 0.91f);
}

QColor SearchContentView::currentColor() const
{
    const Qt::ApplicationState state = g_applicationStateForTesting.value_or(QGuiApplication::applicationState());
    return state == Qt::ApplicationActive ? activeColor() : inactiveColor();
}

void SearchContentView::setApplicationStateForTesting(std::optional<Qt::ApplicationState> state)
{
    // Sets the state without a repaint; a view shows the new colour the next time it is painted.
    g_applicationStateForTesting = state;
}

void SearchContentView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), currentColor());
}

void SearchContentView::mousePressEvent(QMouseEvent *event)
{
    // The panel's ground is not a handle: the window stays where it is.
    event->accept();
}

// ---- the controller -------------------------------------------------------

SearchViewController::SearchViewController(QObject *parent)
    : QObject(parent)
{
    registerOrganiseClasses();
    QString error;
    std::unique_ptr<platform::ui::Interface> loaded =
        platform::ui::loadNamedInterface(QStringLiteral("SearchView"), this, &error);
    // The outlets tested here are used later without a null check. The progress indicator and its
    // label, the tag-mode menu and the cancel button may be absent, and the code that uses them
    // tests for that.
    const bool complete = loaded && m_view && m_text && m_tagsField && m_locationField && m_sortByPopUp
                          && m_safeSearchPop && m_contentTypePop && m_mediaPop && m_datePopUp && m_dateFromPicker
                          && m_dateToPicker && m_moreWindow
                          && std::all_of(m_licenceBoxes.begin(), m_licenceBoxes.end(), [](auto *b) { return b; });
    if (!complete) {
        platform::log(QStringLiteral("SearchView: %1").arg(error.isEmpty() ? QStringLiteral("outlets missing") : error));
        // isLoaded() goes by m_view, so clearing it reports the failure even when the view itself
        // was found and another outlet was missing.
        m_view = nullptr;
        return;
    }
    // The list is read before the file lets go of it (it forgets it then).
    const QList<QObject *> topLevel = loaded->topLevelObjects();
    // After this the objects are no longer the interface's to delete, so the loop below must find
    // an owner for each one that has none.
    loaded->releaseTopLevelObjects();
    for (QObject *object : topLevel) {
        // The destructor deletes the view and the sheet of further options, and an object with a
        // parent goes with that parent.
        if (object == m_view.data() || object == m_moreWindow.data() || object->parent())
            continue;
        if (auto *widget = qobject_cast<QWidget *>(object))
            widget->setParent(m_view, widget->windowFlags()); // a menu stays a pop-up
        else
            object->setParent(this);
    }
    awakeFromNib();
}

SearchViewController::~SearchViewController()
{
    // Both members are QPointers: if one was already destroyed along with a parent, it reads as
    // null here and delete does nothing.
    delete m_moreWindow.data();
    // Whoever placed the view (the main window) has it as a child by now; it
    // goes with the controller all the same.
    delete m_view.data();
}

void SearchViewController::awakeFromNib()
{
    // The sort order applies to a place only, so it stays off until the place field has text.
    m_sortByPopUp->setEnabled(false);
    checkTagModeItem(0);
    const QDateTime now = QDateTime::currentDateTime();
    // The pickers start disabled, as no date range is chosen yet, and show the present time so
    // that they hold a valid date.
    for (platform::ui::DatePicker *picker : {m_dateFromPicker, m_dateToPicker}) {
        picker->setEnabled(false);
        picker->setDateValue(now);
    }
    m_isEditing = false;
    m_itWasExpanded = true;
    // -1 means no row: the panel is not editing a saved search.
    m_row = -1;
    m_tagMode = 0;
    m_sortMode = kDefaultSortMode;
    m_safeSearchPop->selectItemWithTag(
        int(platform::UserDefaults::standard().objectForKey(QStringLiteral("generalSafetyLevel")).toLongLong()));
    if (m_locProgInd)
        m_locProgInd->hide();
    if (m_locProgField)
        m_locProgField->hide();
    // Its options apply as they are set: Escape closes it as its OK does.
    if (m_moreWindow)
        m_moreWindow->setClosesOnEscape(true);
}

void SearchViewController::setFocus()
{
    m_text->setFocus(Qt::OtherFocusReason);
}

void SearchViewController::checkTagModeItem(qint64 tag)
{
    if (!m_tagModeMenu)
        return;
    // Entries that are not MenuItems carry no tag and are passed over. A tag that no item has
    // leaves every item unchecked.
    for (QAction *action : m_tagModeMenu->items())
        if (auto *item = qobject_cast<platform::ui::MenuItem *>(action)) {
            item->setCheckable(true);
            item->setChecked(item->tag() == tag);
        }
}

QString SearchViewController::licenses() const
{
    QStringList chosen;
    // The order is that of the boxes, not of the numbers: with the second and fourth boxes checked
    // the result is "4,3".
    for (size_t i = 0; i < m_licenceBoxes.size(); ++i)
        if (m_licenceBoxes[i]->state() == platform::ui::Checkbox::OnState)
            chosen.append(QLatin1String(kLicenceIdentifiers[i]));
    return chosen.isEmpty() ? kNoLicence : chosen.join(QLatin1Char(','));
}

// ---- actions --------------------------------------------------------------

void SearchViewController::search()
{
    // The button is drawn disabled before the delegate's work begins.
    m_searchButton->setEnabled(false);
    // The criteria are read when the delayed call runs, not when the button is clicked.
    platform::ui::performAfterDelay(this, kHandOverDelayMs, [this] { callDelegateSearch(); });
}

void SearchViewController::callDelegateSearch()
{
    // The editing state is copied before it is reset below, since the delegate still needs the old
    // values. Locking the weak pointer keeps the saved search alive during the call; if it is
    // already gone, editing is true while edited is null.
    const bool editing = m_isEditing;
    const qint64 row = m_row;
    const std::shared_ptr<PastSearch> edited = editing ? m_editedSearch.lock() : nullptr;
    // Editing ends with each hand-over: the next search makes a new one. Set
    // before the call, which may close the panel.
    m_isEditing = false;
    m_row = -1;
    m_editedSearch.reset();

    // The coordinates of a place picked on the map, while the field shows it.
    const bool picked = m_pickedPlace.hasPin() && m_locationField->stringValue() == m_pickedPlace.address;
    // If "Paris" was picked and the field now reads "Paris, Texas", the comparison fails and both
    // coordinates go out as null strings, leaving the delegate with the text alone.
    const QString pickedLatitude = picked ? m_pickedPlace.latitude : QString();
    const QString pickedLongitude = picked ? m_pickedPlace.longitude : QString();

    // The delegate may destroy this controller during the call, so self has to be tested before a
    // member is touched afterwards.
    QPointer<SearchViewController> self(this);
    SearchViewControllerDelegate *delegate = m_delegate.get();
    if (!delegate || !delegate->respondsTo(SearchViewMessage::Search))
        return;
    // The safe-search level and content type travel as decimal text, tag 2 as "2", and
    // setSearchText reads them back with toInt(). The dates are passed even when the date pop-up's
    // tag says that there is no range.
    delegate->searchForText(m_text->stringValue(), m_tagsField->stringValue(), m_tagMode, m_username->stringValue(),
                            QString::number(m_safeSearchPop->selectedTag()),
                            QString::number(m_contentTypePop->selectedTag()), editing, licenses(),
                            mediaText(m_mediaPop->selectedTag()), row, m_itWasExpanded,
                            m_dateFromPicker->dateValue(), m_dateToPicker->dateValue(), m_datePopUp->selectedTag(),
                            m_locationField->stringValue(), pickedLatitude, pickedLongitude, m_sortMode, edited);
    // A panel that stays open (nothing to search for) takes the next search;
    // while a place is looked up the search waits for it.
    if (self && m_searchButton && !m_acquiringLocation)
        m_searchButton->setEnabled(true);
}

void SearchViewController::cancel()
{
    // The button is off while the delegate works, so a second click cannot cancel again in the
    // meantime. The editing state is left alone; callDelegateSearch is what ends it.
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    QPointer<SearchViewController> self(this);
    SearchViewControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(SearchViewMessage::Canceled))
        delegate->searchCanceled();
    // A panel that stays (its opener was busy) can be cancelled again.
    if (self && m_cancelButton)
        m_cancelButton->setEnabled(true);
}

void SearchViewController::sortByChanged()
{
    m_sortMode = m_sortByPopUp->selectedTag();
}

void SearchViewController::datePopUpChanged()
{
    // The pickers keep their dates while disabled, so choosing a range again brings back what was
    // set before.
    const bool ranged = m_datePopUp->selectedTag() != kNoDateRange;
    m_dateFromPicker->setEnabled(ranged);
    m_dateToPicker->setEnabled(ranged);
}

void SearchViewController::mediaPopChanged()
{
    // Videos fix the content type at 7 and lock the pop-up. Going back to another kind unlocks it
    // but leaves 7 selected until the user changes it.
    if (m_mediaPop->selectedTag() == kMediaVideos) {
        m_contentTypePop->selectItemWithTag(kVideoContentType);
        m_contentTypePop->setEnabled(false);
    } else {
        m_contentTypePop->setEnabled(true);
    }
}

void SearchViewController::locationTextChanged()
{
    // Without a place the sort order returns to the default in both the pop-up and m_sortMode,
    // because the search sends m_sortMode and not the pop-up's selection.
    if (m_locationField->stringValue().isEmpty()) {
        m_sortByPopUp->setEnabled(false);
        m_sortMode = kDefaultSortMode;
        m_sortByPopUp->selectItemWithTag(kDefaultSortMode);
    } else {
        m_sortByPopUp->setEnabled(true);
    }
}

void SearchViewController::changeLicense(platform::ui::Checkbox *box)
{
    if (!box || !(platform::ui::keyboardModifiers() & Qt::AltModifier))
        return;
    // The click has turned the box already; the others follow it.
    const int state = box->state();
    // Alt-clicking an unchecked box therefore checks all nine, and Alt-clicking it again clears
    // them, after which licenses() gives "9".
    for (platform::ui::Checkbox *other : m_licenceBoxes)
        other->setState(state);
}

void SearchViewController::switchTagMode(platform::ui::MenuItem *item)
{
    if (!item)
        return;
    // The siblings are cleared first so that one item alone ends up checked.
    if (platform::ui::Menu *menu = platform::ui::menuOfItem(item))
        for (QAction *other : menu->items())
            other->setChecked(false);
    // Qt lets only checkable actions be checked, so this has to come before setChecked.
    item->setCheckable(true);
    item->setChecked(true);
    m_tagMode = item->tag();
}

void SearchViewController::showMoreWindow()
{
    platform::ui::beginSheet(m_moreWindow, m_view->window(), [](int) {});
}

void SearchViewController::moreWindowAccept()
{
    // The result code 1 has no effect, as the handler given in showMoreWindow ignores it; the
    // boxes are read when the search is made.
    platform::ui::endSheet(m_moreWindow, 1);
}

void SearchViewController::showTagManager()
{
    auto *manager = new TagManagementController(this, 1, this);
    if (!manager->isLoaded()) {
        // A manager that failed to load never gets a sheet whose end would delete it, so it is
        // deleted here.
        delete manager;
        return;
    }
    // The manager ends its sheet and deletes itself when done or cancelled.
    platform::ui::beginSheet(manager->window(), m_view->window(), [](int) {});
}

void SearchViewController::showMaps()
{
    MapWindows *maps = MapWindows::installed();
    if (!maps) {
        platform::log(QStringLiteral("SearchView: no map windows to pick a place with"));
        return;
    }
    // The sheet reports back to this object through searchMapsControllerDidReturnAddress.
    maps->openSearchPlaceSheet(m_view->window(), this);
}

// ---- answers of the sheets ------------------------------------------------

void SearchViewController::searchMapsControllerDidReturnAddress(SearchPlaceSheet *, const PickedPlace &place)
{
    // Returning from this branch leaves an earlier picked place and the text of the field as they
    // were.
    if (!place.hasPin()) {
        QMessageBox *box = platform::ui::beginAlertSheet({platform::localized("NoPlacePicked"),
                                                          platform::localized("NoPlacePickedMsg"),
                                                          platform::localized("OK"), {}, {}},
                                                         m_view ? m_view->window() : nullptr, nullptr);
        if (box)
            box->setObjectName(QStringLiteral("noPlacePickedAlert"));
        return;
    }
    // The place keeps the point picked: the search goes there, not to
    // wherever the text would be looked up.
    m_pickedPlace = place;
    // The stored address must equal the text put into the field, because callDelegateSearch uses
    // the coordinates only while the two match. A point without an address therefore gets its
    // made-up name in m_pickedPlace too.
    if (place.address.isEmpty())
        m_pickedPlace.address = platform::localized("UnnamedPlace", {place.latitude, place.longitude});
    m_locationField->setStringValue(m_pickedPlace.address);
    // The geocoder's words: a tip shows them as written.
    platform::ui::setPlainToolTip(m_locationField, m_pickedPlace.address);
    m_sortByPopUp->setEnabled(true);
}

bool SearchViewController::respondsTo(TagManagerMessage message) const
{
    // The manager's other messages are declined, so adding tags is the one answer this panel takes
    // from it.
    return message == TagManagerMessage::WantsToAddTagsToSelectedPhotos;
}

void SearchViewController::tagManagementControllerWantsToAddTagsToSelectedPhotos(TagManagementController *,
                                                                                 const QStringList &tags)
{
    const QString typed = m_tagsField->stringValue();
    // Splitting an empty string would give a list with one empty entry, and the joined text would
    // then begin with a comma.
    QStringList list = typed.isEmpty() ? QStringList() : typed.split(QLatin1Char(','));
    // Tags already there are not added twice: "cat,dog" with "dog" and "bird" becomes
    // "cat,dog,bird". The comparison is exact, so letter case and spaces count.
    for (const QString &tag : tags)
        if (!list.contains(tag))
            list.append(tag);
    // Double quotes are removed from the whole text, including tags the user typed.
    m_tagsField->setStringValue(list.join(QLatin1Char(',')).remove(QLatin1Char('"')));
}

// ---- editing --------------------------------------------------------------

void SearchViewController::setSearchText(const QString &text, const QString &tags, qint64 tagMode,
                                         const QString &username, const QString &safeSearch,
                                         const QString &contentType, const QString &license, const QString &media,
                                         qint64 row, bool myFlickrWasExpanded, const QDateTime &fromDate,
                                         const QDateTime &toDate, qint64 kindDate, const QString &location,
                                         qint64 sortMode, const std::shared_ptr<PastSearch> &search)
{
    m_locationField->setStringValue(location.isNull() ? QString() : location);
    m_sortByPopUp->selectItemWithTag(int(sortMode));
    m_sortByPopUp->setEnabled(!location.isEmpty());
    // Stored directly as well as shown in the pop-up, since the search hands over this value.
    m_sortMode = sortMode;
    m_itWasExpanded = myFlickrWasExpanded;
    m_row = row;
    m_isEditing = true;
    // Kept weakly, so an open panel does not keep alive a saved search that is removed elsewhere.
    m_editedSearch = search;

    // A null text leaves the field as it is, whereas an empty one clears it; the tags below follow
    // the same rule.
    if (!text.isNull())
        m_text->setStringValue(text);
    m_tagsField->uncheckSearchMenuItems();
    if (!tags.isNull())
        m_tagsField->setStringValue(tags);

    m_tagMode = tagMode == 2 ? 0 : tagMode;
    checkTagModeItem(m_tagMode);

    // The reverse of licenses(): "4,3" turns on the second and fourth boxes, while "9" matches no
    // entry and turns on none.
    for (const QString &identifier : license.split(QLatin1Char(','), Qt::SkipEmptyParts))
        for (size_t i = 0; i < kLicenceIdentifiers.size(); ++i)
            if (identifier == QLatin1String(kLicenceIdentifiers[i]))
                m_licenceBoxes[i]->setState(platform::ui::Checkbox::OnState);

    // Selected first because the videos case below replaces it with 7, whatever the saved search
    // holds. Text that is not a number counts as 0.
    m_contentTypePop->selectItemWithTag(contentType.toInt());
    if (media == QStringLiteral("videos")) {
        m_mediaPop->selectItemWithTag(kMediaVideos);
        m_contentTypePop->selectItemWithTag(kVideoContentType);
        m_contentTypePop->setEnabled(false);
    } else {
        m_mediaPop->selectItemWithTag(media == QStringLiteral("photos") ? kMediaPhotos : kMediaAll);
        m_contentTypePop->setEnabled(true);
    }

    m_username->setStringValue(username.isNull() ? QString() : username);
    m_safeSearchPop->selectItemWithTag(safeSearch.toInt());

    const bool ranged = kindDate != kNoDateRange;
    m_dateFromPicker->setEnabled(ranged);
    m_dateToPicker->setEnabled(ranged);
    m_datePopUp->selectItemWithTag(int(kindDate));
    // With a range, an invalid saved date leaves its picker showing the date it had. Without one,
    // both pickers return to the present time.
    if (ranged) {
        if (fromDate.isValid())
            m_dateFromPicker->setDateValue(fromDate);
        if (toDate.isValid())
            m_dateToPicker->setDateValue(toDate);
    } else {
        const QDateTime now = QDateTime::currentDateTime();
        m_dateFromPicker->setDateValue(now);
        m_dateToPicker->setDateValue(now);
    }
    setFocus();
}

void SearchViewController::setUsernameFieldText(const QString &name)
{
    m_username->setStringValue(name);
}

void SearchViewController::setAcquiresLocation()
{
    // The delegate may call this from inside searchForText; the flag then stops callDelegateSearch
    // from enabling the button again when that call returns.
    m_acquiringLocation = true;
    if (m_searchButton)
        m_searchButton->setEnabled(false);
    if (m_locProgInd) {
        m_locProgInd->show();
        m_locProgInd->startAnimation();
    }
    if (m_locProgField)
        m_locProgField->show();
}

void SearchViewController::setDoneAcquiringLocation()
{
    // Undoes setAcquiresLocation. The flag is cleared so that later hand-overs enable the search
    // button themselves again.
    m_acquiringLocation = false;
    if (m_searchButton)
        m_searchButton->setEnabled(true);
    if (m_locProgInd) {
        m_locProgInd->stopAnimation();
        m_locProgInd->hide();
    }
    if (m_locProgField)
        m_locProgField->hide();
}

} // namespace organise
