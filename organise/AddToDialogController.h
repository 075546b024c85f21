#pragma once
// What the three add-to dialogs share: the window from their interface file,
// the grid of rows, the filter, and the rules of a click (a row changes
// state) and of an Alt-click (every shown row takes the clicked row's new
// state; rows hidden by the filter keep theirs).
//
// Alt stands for the original Option key. It is read from
// platform::ui::keyboardModifiers(), the one source tests can set, because
// several window managers take Alt-click for themselves.
//
// The opener shows window() as a sheet and ends it when it hears a report;
// it owns the dialog.
#include "organise/AddToRows.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <QObject>
#include <QPointer>

namespace organise {

class AddToDialogController : public QObject, public AddToRowDelegate {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(organise::AddToCollectionView *collView MEMBER m_collView)
    Q_PROPERTY(platform::ui::SearchField *filterField MEMBER m_filterField)

public:
    ~AddToDialogController() override;

    bool isLoaded() const { return m_window && m_collView; }
    platform::ui::Window *window() const { return m_window; }
    AddToCollectionView *collView() const { return m_collView; }
    platform::ui::SearchField *filterField() const { return m_filterField; }

    // Every row, in list order, and the rows the filter shows.
    const AddToRows &availableRows() const { return m_available; }
    AddToRows shownRows() const;
    bool isAffectingAll() const { return m_isAffectingAll; }

    // The search field's action: an empty text shows every row again.
    Q_INVOKABLE void filterChanged();

    // A click toggles the row and its frame.
    void rowWasClickedOn(AddToRow *row) override;
    // With Alt held, every shown row takes the new state.
    void rowWillBeChosen(AddToRow *row, bool chosen) override;

protected:
    explicit AddToDialogController(QObject *parent);
    // Loads the interface file; from the subclass's constructor, so that its
    // own outlets and actions are found.
    bool loadWindow(const QString &nibName);
    // Whether a row passes the filter text.
    virtual bool rowMatches(const AddToRow &row, const QString &text) const = 0;
    // The rows and what the grid shows.
    void setContent(const AddToRows &rows);
    void displayCollSuperView();
    // The text shown over the grid when there is nothing to choose.
    static void prepareEmptyListLabel(platform::ui::TextField *label);

    AddToRows m_available;

private:
    QPointer<platform::ui::Window> m_window;
    AddToCollectionView *m_collView = nullptr;
    platform::ui::SearchField *m_filterField = nullptr;
    bool m_isAffectingAll = false;
};

} // namespace organise
