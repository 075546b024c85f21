#pragma once
// Sheets: dialogs that are modal to one window (the main window, usually) and
// report how they ended to a handler.
//
// Handler codes: 1 for the default button, 0 for the alternate button, -1 for
// the other button. A plain QDialog shown as a sheet reports 1 when accepted
// and 0 when rejected. The handler runs exactly once, when the sheet ends, and
// is released afterwards; whatever it captured (the sheet's context) goes with
// it. A sheet destroyed without ending releases its handler unrun.
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace platform::ui {

using SheetHandler = std::function<void(int code)>;

// Shows sheet as a window-modal dialog on parentWindow's window, centred
// horizontally over it and just below its top edge. A widget that is already
// a sheet is left as it is (and false is returned).
bool beginSheet(QWidget *sheet, QWidget *parentWindow, SheetHandler handler);

// Hides the sheet and runs its handler with code. Nothing happens for a
// widget that is not a sheet.
void endSheet(QWidget *sheet, int code);

bool isSheet(const QWidget *widget);
QWidget *sheetParentWindow(const QWidget *sheet);

// The texts of an alert, already localized. An empty button title leaves that
// button out; without a default button title the alert shows "OK".
struct AlertTexts {
    QString title;
    QString message;
    QString defaultButton;
    QString alternateButton;
    QString otherButton;
};

// An alert sheet; the message box deletes itself once it has ended. Escape
// ends it only when it has a single button.
QMessageBox *beginAlertSheet(const AlertTexts &texts, QWidget *parentWindow, SheetHandler handler);

} // namespace platform::ui
