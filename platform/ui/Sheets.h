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
#include <optional>

class QMessageBox;
class QWidget;

namespace platform::ui {

using SheetHandler = std::function<void(int code)>;

// Shows sheet as a window-modal dialog on parentWindow's window, centred
// horizontally over it and just below its top edge, hearing the application
// shortcuts (hearApplicationShortcuts). A widget that is already a sheet is
// left as it is (and false is returned).
bool beginSheet(QWidget *sheet, QWidget *parentWindow, SheetHandler handler);

// A window-modal dialog blocks its window, menu bar and all: one so marked
// carries the application shortcuts (Qt::ApplicationShortcut) of that
// window and its menu bar while it is shown, so that Ctrl+Q typed in it is
// the quit command. Sheets are marked; so is a dialog opened window-modal
// without beginSheet (an open panel).
void hearApplicationShortcuts(QWidget *dialog);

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
    // The answer Escape gives (1, 0 or -1, as its button would), for an alert
    // whose way out is not a Cancel button.
    std::optional<int> escapeAnswer = std::nullopt;
};

// An alert sheet; the message box deletes itself once it has ended. Its title
// and message are shown as plain text (makePlainTextAlert). Return
// presses the default button; Escape the button of escapeAnswer, else the
// button titled as the localized "cancel", else the alert's only button (an
// alert with none of these ignores it: its alternate button often means "go
// ahead and do not ask again", never a plain cancel).
QMessageBox *beginAlertSheet(const AlertTexts &texts, QWidget *parentWindow, SheetHandler handler);

} // namespace platform::ui
