/*
 * Runs the common part of an add-to dialog: loads the window, hands the grid its rows, filters
 * them and carries out clicks. m_available holds the full list and the grid's model the filtered
 * part of it; both point at the same row objects, so a choice survives filtering. A subclass calls
 * loadWindow() first, then fills m_available and calls setContent(). A click comes in through
 * rowWasClickedOn(), which sets the row's state and thereby triggers rowWillBeChosen().
 */
#include "organise/AddToDialogController.h"

#include "organise/OrganiseClasses.h"
#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Modifiers.h"

namespace organise {

AddToDialogController::AddToDialogController(QObject *parent)
    : QObject(parent)
{
}

AddToDialogController::~AddToDialogController()
{
    // The sheet's parent may hold the window by now; it goes with the dialog.
    delete m_window.data();
}

bool AddToDialogController::loadWindow(const QString &nibName)
{
    registerOrganiseClasses();
    QString error;
    std::unique_ptr<platform::ui::Interface> loaded = platform::ui::loadNamedInterface(nibName, this, &error);
    if (!loaded || !m_window || !m_collView) {
        platform::log(QStringLiteral("%1: %2").arg(nibName, error.isEmpty() ? QStringLiteral("no window") : error));
        delete m_window.data();
        // Unlike m_window, a QPointer, this plain pointer does not clear itself when its widget
        // dies, and isLoaded() and the guards below test it for null.
        m_collView = nullptr;
        return false;
    }
    loaded->releaseTopLevelObjects();
    // Panels kept outside the window are the subclass's to place.
    for (QObject *object : loaded->topLevelObjects())
        if (!object->isWidgetType() && !object->parent())
            object->setParent(this);
    // The grid: black behind the items.
    m_collView->setBackgroundColor(Qt::black);
    m_collView->prototype()->setFillColor(Qt::black);
    return true;
}

void AddToDialogController::prepareEmptyListLabel(platform::ui::TextField *label)
{
    // Over the grid's black, in front of it.
    if (!label)
        return;
    label->setTextColor(Qt::white);
    QPalette p = label->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    label->setPalette(p);
    label->raise();
}

AddToRows AddToDialogController::shownRows() const
{
    return m_collView ? m_collView->listModel()->content() : AddToRows();
}

void AddToDialogController::setContent(const AddToRows &rows)
{
    if (m_collView)
        m_collView->listModel()->setContent(rows);
}

void AddToDialogController::displayCollSuperView()
{
    if (m_collView)
        m_collView->viewport()->update();
}

void AddToDialogController::filterChanged()
{
    const QString text = m_filterField ? m_filterField->stringValue() : QString();
    if (text.isEmpty()) {
        setContent(m_available);
    } else {
        AddToRows shown;
        for (const AddToRowRef &row : m_available)
            if (rowMatches(*row, text))
                shown.append(row);
        setContent(shown);
    }
    displayCollSuperView();
}

void AddToDialogController::rowWasClickedOn(AddToRow *row)
{
    const bool chosen = !row->isChosen();
    // Calls back into rowWillBeChosen() before this row is framed, so with Alt held the shown rows
    // change first.
    row->setChosen(chosen);
    row->decorate(chosen);
    if (m_collView)
        m_collView->listModel()->rowsChanged();
}

void AddToDialogController::rowWillBeChosen(AddToRow *, bool chosen)
{
    if (m_isAffectingAll)
        return;
    // setChosen() below calls this method again for each shown row; the flag makes those nested
    // calls return at once. An Alt-click on one unchosen row of three thus sets all three to
    // chosen in a single pass.
    m_isAffectingAll = true;
    if (platform::ui::keyboardModifiers().testFlag(Qt::AltModifier)) {
        for (const AddToRowRef &shown : shownRows()) {
            shown->setChosen(chosen);
            shown->decorate(chosen);
        }
        if (m_collView)
            m_collView->listModel()->rowsChanged();
    }
    m_isAffectingAll = false;
}

} // namespace organise
