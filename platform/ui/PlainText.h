#pragma once
// Words that come from outside the program (the service's titles, names,
// descriptions, comments and error texts, a downloaded file's metadata, a
// feed, another program's output) are shown as plain text, never as markup.
// Qt takes a tool tip, and a label or alert left at its automatic format, as
// rich text when it looks like markup, and then loads the pictures it names
// from local files and follows its links: "<img src=...>" in a title would
// open any file the user can. Every view that shows such words goes through
// here. The program's own texts with links of their own stay rich where a
// view asks for that explicitly.
#include <QString>

class QAction;
class QLabel;
class QMessageBox;
class QWidget;

namespace platform::ui {

// The form of `text` that a tool tip shows literally: the text itself when Qt
// would not take it for markup, else its escaped rich form (line breaks and
// runs of spaces kept). An empty text stays empty (no tool tip).
QString plainToolTip(const QString &text);

// The same, set as the tool tip of a widget or of a menu or toolbar item.
void setPlainToolTip(QWidget *widget, const QString &text);
void setPlainToolTip(QAction *action, const QString &text);

// Menus and buttons take an "&" in a title for the mark of the letter that
// chooses it from the keyboard. A title of outside words goes in through
// literalMenuText ("Tom & Jerry" shows as written, with no letter marked);
// writtenMenuText gives back the title as written from a menu item's text.
QString literalMenuText(const QString &title);
QString writtenMenuText(const QString &text);

// A label that shows its text literally: plain format, no link opened.
void makePlainTextLabel(QLabel *label);

// An alert whose title and message are shown literally, with no link in
// them opened.
void makePlainTextAlert(QMessageBox *box);

} // namespace platform::ui
