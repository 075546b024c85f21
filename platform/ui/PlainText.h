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

// Where outside words are shown they are bounded, so that showing them never
// holds the window (a title of a megabyte took seconds to lay out, and made
// tips and menu items as wide as the screen): a tip shows at most
// kMaxTipLines lines of at most kMaxTipLineCharacters each, a line of a menu,
// a button or a field at most kMaxLineCharacters of one piece of words (and a
// menu item at most kMaxMenuItemCharacters in all); what is cut ends with an
// ellipsis. The whole text stays where the user asks for it (an editor).
inline constexpr qsizetype kMaxTipLines = 20;
inline constexpr qsizetype kMaxTipLineCharacters = 500;
inline constexpr qsizetype kMaxLineCharacters = 80;
inline constexpr qsizetype kMaxMenuItemCharacters = 2 * kMaxLineCharacters;
// A text view or field of bounded text (TextViews.h, Controls.h) lays out at
// most kMaxShownCharacters characters and kMaxShownLines lines of a longer
// text until the user asks for the whole of it.
inline constexpr qsizetype kMaxShownCharacters = 4'000;
inline constexpr qsizetype kMaxShownLines = 100;

// Outside words with the order they were written in: the controls that
// would set the direction of the characters they span (the embeddings and
// overrides U+202A to U+202E, the isolates U+2066 to U+2069) are dropped, so
// that no piece of words reorders its own characters ("photo", a right-to-left
// override and "gpj.exe" shows as "photogpj.exe", never as "photoexe.jpg").
// Letters of a right-to-left script still show right to left, by their own
// direction; the marks (U+200E, U+200F, U+061C), which reverse no letters,
// stay. Every helper below shows words this way.
QString wordsAsWritten(const QString &words);

// Outside words as one line of a menu item, a button, a field or a caption:
// as written, line breaks and tabs as spaces, cut at kMaxLineCharacters,
// isolated as below.
QString lineOfWords(const QString &words);

// The text as written, each of its lines that holds a mark that sets
// direction between the isolates U+2068 and U+2069, so that what follows it
// (the next lines of a tip or a comment, the rest of a menu item) keeps its
// own direction and order. Other lines are left as they are.
QString isolatedLines(const QString &text);

// The form of `text` that a tool tip shows literally, as written, bounded as
// above and its lines isolated: the text itself when Qt would not take it for
// markup, else its escaped rich form (line breaks and runs of spaces kept).
// An empty text stays empty (no tool tip).
QString plainToolTip(const QString &text);

// The same, set as the tool tip of a widget or of a menu or toolbar item.
void setPlainToolTip(QWidget *widget, const QString &text);
void setPlainToolTip(QAction *action, const QString &text);

// Menus and buttons take an "&" in a title for the mark of the letter that
// chooses it from the keyboard. A title of outside words goes in through
// literalMenuText ("Tom & Jerry" shows as written, with no letter marked; one
// line as written, at most kMaxMenuItemCharacters); writtenMenuText gives back the title
// as written (as shown) from a menu item's text.
QString literalMenuText(const QString &title);
QString writtenMenuText(const QString &text);

// A label that shows its text literally: plain format, no link opened.
void makePlainTextLabel(QLabel *label);

// An alert whose title and message are shown literally, with no link in
// them opened.
void makePlainTextAlert(QMessageBox *box);

} // namespace platform::ui
