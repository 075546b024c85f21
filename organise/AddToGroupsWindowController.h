#pragma once
// The add-to-groups dialog: the user chooses which of the groups he belongs
// to the selected photos go into. It only chooses: the opener hears the
// chosen groups (in list order, rows hidden by the filter included) and
// sends the additions. Its filter tests the titles only.
#include "organise/AddToDialogController.h"
#include "organise/OrganiseDelegates.h"

#include <QPushButton>

namespace organise {

class AddToGroupsWindowController : public AddToDialogController {
    Q_OBJECT
    Q_PROPERTY(QPushButton *addToGroupsOKButton MEMBER m_okButton)
    Q_PROPERTY(platform::ui::TextField *noSetsField MEMBER m_noSetsField)

public:
    // Loads "addToGroupsWindow" and fills the rows from the groups the
    // delegate's own delegate answers.
    explicit AddToGroupsWindowController(AddToGroupsWindowControllerDelegate *delegate, QObject *parent = nullptr);

    AddToGroupsWindowControllerDelegate *delegate() const { return m_delegate.get(); }
    QPushButton *addToGroupsOKButton() const { return m_okButton; }
    platform::ui::TextField *noSetsField() const { return m_noSetsField; }
    Groups finalGroups() const { return m_finalGroups; }

    Q_INVOKABLE void acceptAddToGroup();
    Q_INVOKABLE void cancelAddToGroup();

protected:
    bool rowMatches(const AddToRow &row, const QString &text) const override;

private:
    void awakeFromNib();

    platform::WeakRef<AddToGroupsWindowControllerDelegate> m_delegate;
    QPushButton *m_okButton = nullptr;
    platform::ui::TextField *m_noSetsField = nullptr;
    Groups m_finalGroups;
};

} // namespace organise
