/*
 * Fills the dialog with one row per group that the delegate's list source offers and, on
 * acceptance, passes the groups of the chosen rows back to the delegate. The constructor does all
 * the loading, so the delegate must be able to answer ownListsSource() by then. The delegate is
 * held weakly and looked up for each report; without one, accepting or cancelling does nothing.
 */
#include "organise/AddToGroupsWindowController.h"

#include "client/GRVflickrGroup.h"
#include "client/IconFetcher.h"
#include "platform/ui/NamedImage.h"

namespace organise {

AddToGroupsWindowController::AddToGroupsWindowController(AddToGroupsWindowControllerDelegate *delegate,
                                                         QObject *parent)
    : AddToDialogController(parent)
    , m_delegate(delegate)
{
    if (loadWindow(QStringLiteral("addToGroupsWindow")))
        awakeFromNib();
}

void AddToGroupsWindowController::awakeFromNib()
{
    m_finalGroups.clear();
    prepareEmptyListLabel(m_noSetsField);
    AddToGroupsWindowControllerDelegate *delegate = m_delegate.get();
    OwnListsSource *lists = delegate ? delegate->ownListsSource() : nullptr;
    const Groups groups = lists ? lists->currentGroups() : Groups();
    if (!groups.isEmpty() && m_noSetsField)
        m_noSetsField->hide();
    // A group whose icon has not loaded holds the placeholder of groups.
    const QImage placeholder = icons::groupIconPlaceholder();
    const QImage buddyIcon = platform::ui::namedImage(QStringLiteral("buddyicon"));
    for (const Group &group : groups) {
        if (!group)
            continue;
        auto row = std::make_shared<AddToGroupsGroup>();
        const QImage icon = group->groupImage();
        row->setMainImage(icon.isNull() || icon == placeholder ? buddyIcon : icon);
        // Needed even for the plain frame: a row that has never been decorated has no framed
        // picture and would show its title alone.
        row->decorate(false);
        row->setGroupTitle(group->groupName());
        row->setDelegate(this);
        row->group = group;
        m_available.append(row);
    }
    setContent(m_available);
}

bool AddToGroupsWindowController::rowMatches(const AddToRow &row, const QString &text) const
{
    return row.title().contains(text, Qt::CaseInsensitive);
}

void AddToGroupsWindowController::acceptAddToGroup()
{
    AddToGroupsWindowControllerDelegate *delegate = m_delegate.get();
    if (!delegate || !delegate->respondsTo(AddToGroupsMessage::WantsToAddToGroups))
        return;
    m_finalGroups.clear();
    // Goes through the full list, not the shown part; the cast holds because awakeFromNib() puts
    // only AddToGroupsGroup rows in it.
    for (const AddToRowRef &row : m_available)
        if (row->isChosen())
            m_finalGroups.append(static_cast<const AddToGroupsGroup &>(*row).group);
    // Accepting with nothing chosen counts as a cancel, so the delegate is not handed an empty
    // list.
    if (m_finalGroups.isEmpty())
        cancelAddToGroup();
    else
        delegate->addToGroupsWindowControllerWantsToAddToGroups(this, m_finalGroups);
}

void AddToGroupsWindowController::cancelAddToGroup()
{
    AddToGroupsWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(AddToGroupsMessage::DidCancel))
        delegate->addToGroupsWindowControllerDidCancel(this);
}

} // namespace organise
