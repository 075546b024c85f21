/*
 * Implements a text view that can show just the start of a long string, a token field that reads
 * its line of text as a separated list, and a scroll view around one document widget. The text
 * view rebuilds its document from m_string in present(), and m_presenting tells that rebuild from
 * the user's edits. The token field stores no list: tokens are derived from the text on each
 * request, and the delegate judges a segment when it is committed. The last functions describe the
 * three classes to the registry.
 */
#include "platform/ui/TextViews.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/Text.h"
#include "platform/ui/KeyedClass.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStringListModel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace platform::ui {

// ---- TextView -----------------------------------------------------------------------

TextView::TextView(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Height for width makes layouts ask heightForWidth(), so the view grows with its wrapped
    // text. It has no scroll bars of its own.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Any change outside present() counts as an edit. The cached heights are dropped in both
    // cases, since the document differs either way.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        forgetMeasuredHeights();
        if (!m_presenting)
            m_edited = true;
    });
    connect(this, &QTextEdit::textChanged, this, [this] {
        forgetMeasuredHeights();
        updateGeometry(); // a scroll view around it gives it the new height
        if (!m_presenting)
            Q_EMIT stringChanged();
    });
}

namespace {

// The link after the start of an abridged text.
const QString kWholeTextLink = QStringLiteral("glimmora-whole-text");

// Where the shown start of a text ends: after kShownCharacters characters or
// at its kShownLines-th line break, whichever comes first; the text's size
// when it is short enough to be shown whole. Only the start is read.
qsizetype shownEnd(const QString &text)
{
    const qsizetype end = std::min(text.size(), TextView::kShownCharacters);
    qsizetype lines = 0;
    // A limiting line break that is also the last character hides nothing, so the text counts as
    // whole. With a limit of 2 lines, "a\nb\nc" ends at 3, while "a\nb\n" gives 4, its full size.
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == u'\n' && ++lines == TextView::kShownLines)
            return i + 1 < text.size() ? i : text.size();
    }
    return end;
}

} // namespace

void TextView::setString(const QString &string)
{
    if (string == this->string())
        return;
    m_string = string;
    // A new string starts abridged again, even if the previous one had been opened in full.
    m_wholeAsked = false;
    present();
    Q_EMIT stringChanged();
}

void TextView::present()
{
    const qsizetype end = m_bounded && !m_wholeAsked ? shownEnd(m_string) : m_string.size();
    m_abridged = end < m_string.size();
    {
        // Restored at the end of this block, so the document signals raised by the rebuild are not
        // taken for edits and stringChanged() is not emitted from here.
        const QScopedValueRollback presenting(m_presenting, true);
        if (!m_abridged) {
            setPlainText(m_string);
        } else {
            // The start, cut where a character ends, then the link on a line of its own.
            setPlainText(platform::shortenedForDisplay(m_string.left(end + 8), end + 1));
            QTextCursor cursor(document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertBlock();
            QTextCharFormat link;
            link.setAnchor(true);
            link.setAnchorHref(kWholeTextLink);
            link.setFontUnderline(true);
            cursor.insertText(platform::localized("ShowWholeText", {QLocale().toString(m_string.size())}), link);
        }
    }
    // The document now mirrors m_string again. The editing state is applied afterwards because it
    // depends on the m_abridged value computed above.
    m_edited = false;
    applyEditable();
}

void TextView::setShowsBoundedText(bool bounded)
{
    if (bounded == m_bounded)
        return;
    // Typing changes the document and not m_string, so the current text is read through string()
    // before present() replaces the document.
    const QString given = string();
    m_bounded = bounded;
    m_string = given;
    present();
}

void TextView::showWholeText()
{
    if (!m_abridged)
        return;
    // Stays set until the next setString(), so later calls of present() keep the text whole.
    m_wholeAsked = true;
    present();
}

QRect TextView::wholeTextLinkRect() const
{
    if (!m_abridged)
        return {};
    // present() puts the link in a block of its own at the end, so the last block is the link. Its
    // rectangle is moved from document to viewport coordinates and narrowed from the full line to
    // the text's natural width.
    const QTextBlock last = document()->lastBlock();
    QRectF rect = document()->documentLayout()->blockBoundingRect(last);
    rect.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    if (const QTextLayout *layout = last.layout(); layout && layout->lineCount() > 0)
        rect.setWidth(layout->lineAt(0).naturalTextWidth());
    return rect.toAlignedRect();
}

void TextView::setEditable(bool editable)
{
    m_editable = editable;
    applyEditable();
}

void TextView::applyEditable()
{
    // m_editable keeps what the caller asked for; an abridged text is read-only regardless,
    // because its document also contains the link line. Once the whole text is shown, present()
    // calls this again and the wish takes effect.
    const bool editing = m_editable && !m_abridged;
    setReadOnly(!editing);
    // setReadOnly() chooses interaction flags of its own, so these must be set after it.
    setTextInteractionFlags(editing ? Qt::TextEditorInteraction : Qt::TextSelectableByMouse);
}

void TextView::wholeTextForEditing()
{
    // Runs before the base class sees the press or key, so that the input lands in the whole,
    // editable text. A view that is not editable stays abridged until its link is clicked.
    if (m_abridged && m_editable)
        showWholeText();
}

void TextView::focusInEvent(QFocusEvent *event)
{
    if (isUsersFocus(event->reason()))
        wholeTextForEditing();
    QTextEdit::focusInEvent(event);
}

void TextView::mousePressEvent(QMouseEvent *event)
{
    wholeTextForEditing();
    QTextEdit::mousePressEvent(event);
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release and only without a selection, so dragging over the text to select it does
    // not open the link. An editable view was already expanded by the press and does not get here.
    if (m_abridged && event->button() == Qt::LeftButton && !textCursor().hasSelection()
        && anchorAt(event->position().toPoint()) == kWholeTextLink) {
        showWholeText();
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    wholeTextForEditing();
    QTextEdit::keyPressEvent(event);
}

int TextView::heightForWidth(int width) const
{
    const int margins = 2 * frameWidth() + contentsMargins().top() + contentsMargins().bottom()
        + viewportMargins().top() + viewportMargins().bottom();
    const int textWidth = std::max(1, width - 2 * frameWidth());
    // Heights are cached by text width and hold for one font only. Text changes empty the cache
    // through forgetMeasuredHeights().
    if (font() != m_measuredFont) {
        m_measuredHeights.clear();
        m_measuredFont = font();
    }
    auto known = m_measuredHeights.constFind(textWidth);
    if (known == m_measuredHeights.cend()) {
        qreal textHeight = 0;
        if (document()->textWidth() == textWidth) {
            // The editor lays its text out at this width anyway: measure that layout.
            textHeight = document()->size().height();
        } else {
            // A clone is measured because setting another width on the shown document would lay
            // out the visible text again.
            const std::unique_ptr<QTextDocument> doc(document()->clone());
            doc->setTextWidth(textWidth);
            textHeight = doc->size().height();
        }
        ++m_heightMeasurements;
        if (m_measuredHeights.size() >= 8) // a window resized by hand goes through many widths
            m_measuredHeights.clear();
        // Rounded up so that a fraction of a pixel does not cut the last line. The margins are
        // added outside the cache, so a change of margins needs no new measurement.
        known = m_measuredHeights.insert(textWidth, int(std::ceil(textHeight)));
    }
    return *known + margins;
}

void TextView::forgetMeasuredHeights()
{
    m_measuredHeights.clear();
}

QSize TextView::sizeHint() const
{
    // Until something gave it a size, its width is only Qt's default one: measuring
    // the text at it would lay the whole text out for nothing.
    const int width = testAttribute(Qt::WA_Resized) ? std::max(QTextEdit::sizeHint().width(), this->width())
                                                    : QTextEdit::sizeHint().width();
    return QSize(width, heightForWidth(width));
}

QSize TextView::minimumSizeHint() const
{
    // One character by one line lets a layout shrink the view far below its text, whose full
    // height is only the preferred size.
    return QSize(fontMetrics().averageCharWidth(), fontMetrics().lineSpacing());
}

// ---- TokenField ---------------------------------------------------------------------

TokenField::TokenField(QWidget *parent)
    : TextField(parent)
{
    // textEdited is emitted for the user's changes and not for setText(), so the rewrites in
    // commitSegment() and chooseCompletion() do not come back into textWasEdited().
    connect(this, &QLineEdit::textEdited, this, &TokenField::textWasEdited);
}

TokenField::~TokenField() = default;

void TokenField::setTokenizingCharacter(const QString &character)
{
    // Only the first character is used, and an empty string falls back to the comma, so splitting
    // always has a separator.
    m_separator = character.isEmpty() ? QStringLiteral(",") : character.left(1);
    update();
}

QStringList TokenField::tokens() const
{
    QStringList list;
    // Pieces are trimmed and blank ones dropped: "a, ,b," gives "a" and "b".
    for (const QString &part : text().split(m_separator)) {
        const QString token = part.trimmed();
        if (!token.isEmpty())
            list.append(token);
    }
    return list;
}

void TokenField::setTokens(const QStringList &tokens)
{
    setStringValue(tokens.join(m_separator + QLatin1Char(' ')));
}

QList<QRectF> TokenField::tokenRects() const
{
    QList<QRectF> rects;
    const QFontMetricsF metrics(font());
    // Rectangles follow the order of tokens(), which painting and hit testing rely on. In a field
    // 22 high with a font height of 16, a label is 18 high at y 2. A text 40 wide gives a label 52
    // wide at x 3, and the next one starts at 58.
    const double tokenHeight = std::min(double(height()) - 2, metrics.height() + 2);
    const double y = (height() - tokenHeight) / 2;
    double x = 3;
    for (const QString &token : tokens()) {
        const double width = metrics.horizontalAdvance(token) + 12;
        rects.append(QRectF(x, y, width, tokenHeight));
        x += width + 3;
    }
    return rects;
}

QString TokenField::tokenAt(const QPoint &point) const
{
    // Without focus the labels are on screen, so their rectangles decide. With focus the plain
    // text is shown, and the character position under the point picks the segment.
    if (!hasFocus()) {
        const QStringList list = tokens();
        const QList<QRectF> rects = tokenRects();
        for (int i = 0; i < rects.size(); ++i) {
            if (rects.at(i).contains(point))
                return list.at(i);
        }
        return {};
    }
    const QString value = text();
    const int position = const_cast<TokenField *>(this)->cursorPositionAt(point);
    // Position 0 is handled apart because lastIndexOf() takes -1 as "from the end". In "ab,cd",
    // position 2 gives "ab" and position 3 gives "cd".
    const int start = position > 0 ? int(value.lastIndexOf(m_separator, position - 1)) + 1 : 0;
    int end = int(value.indexOf(m_separator, position));
    if (end < 0)
        end = int(value.size());
    return value.mid(start, end - start).trimmed();
}

std::unique_ptr<QMenu> TokenField::menuForTokenAt(const QPoint &point)
{
    const QString token = tokenAt(point);
    TokenFieldDelegate *d = delegate();
    if (token.isEmpty() || !d)
        return nullptr;
    return d->tokenFieldMenuForRepresentedObject(this, token);
}

void TokenField::contextMenuEvent(QContextMenuEvent *event)
{
    // Null when the point hits no token, there is no delegate or the delegate offers no menu; the
    // field's usual menu then opens. Otherwise the menu lives until this handler returns, after
    // exec() has closed it.
    std::unique_ptr<QMenu> menu = menuForTokenAt(event->pos());
    if (!menu) {
        TextField::contextMenuEvent(event);
        return;
    }
    menu->exec(event->globalPos());
    event->accept();
}

std::pair<int, int> TokenField::segmentAtCaret() const
{
    const QString value = text();
    const int caret = cursorPosition();
    // The search starts left of the caret, so a separator directly after the caret ends the
    // segment instead of starting it. In "a, b, c" with the caret at 4 the result is {2, 4}, which
    // includes the leading space.
    const int start = caret > 0 ? int(value.lastIndexOf(m_separator, caret - 1)) + 1 : 0;
    int end = int(value.indexOf(m_separator, caret));
    if (end < 0)
        end = int(value.size());
    return {start, end};
}

int TokenField::tokenIndexOfSegment(int start) const
{
    int index = 0;
    // Blank pieces are skipped as in tokens(), so the index matches that list. For the segment at
    // 4 in "a, , b" it is 1, not 2.
    for (const QString &part : text().left(start).split(m_separator)) {
        if (!part.trimmed().isEmpty())
            ++index;
    }
    return index;
}

void TokenField::textWasEdited()
{
    const QString value = text();
    const int caret = cursorPosition();
    // m_typingSeparator is set only while keyPressEvent() handles that key, so a pasted text that
    // ends in a separator does not commit here.
    if (m_typingSeparator && caret > 0 && value.mid(caret - 1, 1) == m_separator) {
        hideCompletions();
        if (m_typedSinceCommit) {
            // The separator just typed is at caret - 1, so the search for the segment's start
            // begins one further left. For "a,b," with the caret at 4, the segment committed is 2
            // to 3, "b".
            const int start = caret > 1 ? int(value.lastIndexOf(m_separator, caret - 2)) + 1 : 0;
            commitSegment(start, caret - 1);
        }
        Q_EMIT tokensEdited();
        return;
    }
    m_typedSinceCommit = true;
    showCompletions();
    Q_EMIT tokensEdited();
}

void TokenField::commitSegment(int start, int end)
{
    // Cleared before anything else, so a later Return or loss of focus does not offer the same
    // segment to the delegate again.
    m_typedSinceCommit = false;
    QString value = text();
    const QString token = value.mid(start, end - start).trimmed();
    TokenFieldDelegate *d = delegate();
    if (token.isEmpty() || !d)
        return;
    const QStringList kept = d->tokenFieldShouldAddObjects(this, {token}, tokenIndexOfSegment(start));
    if (kept == QStringList{token})
        return;
    // Refused (or replaced): the token's piece goes, with the separator after
    // it, or before it when it is the last.
    int from = start;
    // Refusing "b" in "a, b, c" removes 2 to 5, its separator included, and leaves "a, c".
    // Refusing it in "a, b" has no separator after it, so 1 to 4 goes and "a" remains.
    int to = end;
    if (to < value.size() && value.mid(to, 1) == m_separator)
        ++to;
    else if (from > 0 && value.mid(from - 1, 1) == m_separator)
        --from;
    QString replacement = kept.join(m_separator);
    if (!replacement.isEmpty())
        replacement = (from > 0 ? QStringLiteral(" ") : QString()) + replacement + m_separator;
    value.replace(from, to - from, replacement);
    setText(value);
    setCursorPosition(std::min(int(value.size()), from + int(replacement.size())));
    Q_EMIT tokensEdited();
}

void TokenField::showCompletions()
{
    TokenFieldDelegate *d = delegate();
    const auto [start, end] = segmentAtCaret();
    Q_UNUSED(end);
    // Only the part between the segment's start and the caret is completed; text after the caret
    // is not passed on.
    const QString typed = text().mid(start, cursorPosition() - start).trimmed();
    const QStringList list = d && !typed.isEmpty()
        ? d->tokenFieldCompletionsForSubstring(this, typed, tokenIndexOfSegment(start))
        : QStringList();
    if (list.isEmpty()) {
        hideCompletions();
        return;
    }
    if (!m_completer) {
        m_completions = new QStringListModel(this);
        m_completer = new QCompleter(m_completions, this);
        // Attached with setWidget() and not as the line edit's own completer, which would replace
        // the entire line. The choice goes to chooseCompletion(), which replaces one segment.
        m_completer->setWidget(this);
        m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
                &TokenField::chooseCompletion);
    }
    m_completions->setStringList(list);
    // The delegate has already picked the entries, so the popup shows them unfiltered and needs no
    // prefix.
    m_completer->setCompletionPrefix(QString());
    m_completer->complete(cursorRect());
    // Nothing preselected: Return keeps what was typed.
    m_completer->popup()->setCurrentIndex(QModelIndex());
}

void TokenField::hideCompletions()
{
    if (m_completer && m_completer->popup()->isVisible())
        m_completer->popup()->hide();
}

QStringList TokenField::shownCompletions() const
{
    // The model keeps its last list after the popup is hidden, so visibility decides whether there
    // is anything to report.
    if (!m_completer || !m_completer->popup()->isVisible())
        return {};
    return m_completions->stringList();
}

void TokenField::chooseCompletion(const QString &completion)
{
    hideCompletions();
    const auto [start, end] = segmentAtCaret();
    QString value = text();
    const QString piece = (start > 0 ? QStringLiteral(" ") : QString()) + completion;
    value.replace(start, end - start, piece);
    // Choosing "bob" in "a, b" at caret 4 replaces 2 to 4 with " bob". The piece now ends the
    // text, so a separator follows, giving "a, bob," with the caret at 7, ready for the next
    // token.
    const bool last = start + piece.size() >= value.size();
    if (last)
        value.append(m_separator);
    setText(value);
    setCursorPosition(int(start + piece.size() + (last ? 1 : 0)));
    // Text and caret are set first, because commitSegment() reads the field's text and may move
    // the caret if the delegate changes the token.
    commitSegment(start, int(start + piece.size()));
    Q_EMIT tokensEdited();
}

void TokenField::focusOutEvent(QFocusEvent *event)
{
    // A popup that takes the focus, such as the completion list or a menu, does not mean the user
    // has left the field, so a half-typed token is not committed.
    if (event->reason() != Qt::PopupFocusReason) {
        hideCompletions();
        if (m_typedSinceCommit) {
            const auto [start, end] = segmentAtCaret();
            commitSegment(start, end);
        }
    }
    TextField::focusOutEvent(event);
}

void TokenField::keyPressEvent(QKeyEvent *event)
{
    m_typingSeparator = event->text() == m_separator;
    // Committed before the base class handles Return, so whatever reacts to that key sees the text
    // after the delegate's decision.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_typedSinceCommit) {
        hideCompletions();
        const auto [start, end] = segmentAtCaret();
        commitSegment(start, end);
    }
    // The base class inserts the character and emits textEdited during this call, so the flag is
    // valid only around it.
    TextField::keyPressEvent(event);
    m_typingSeparator = false;
}

void TokenField::paintEvent(QPaintEvent *event)
{
    if (hasFocus() || tokens().isEmpty()) {
        TextField::paintEvent(event);
        return;
    }
    // Not being edited: the frame without the text, then a label per token.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    if (hasFrame())
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QStringList list = tokens();
    const QList<QRectF> rects = tokenRects();
    for (int i = 0; i < rects.size(); ++i) {
        // Moved in by half a pixel so that the one-pixel outline falls on pixel centres and stays
        // sharp with antialiasing.
        const QRectF r = rects.at(i).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QColor(120, 150, 200));
        painter.setBrush(isEnabled() ? QColor(222, 231, 248) : QColor(235, 235, 235));
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::gray));
        painter.drawText(rects.at(i), Qt::AlignCenter, list.at(i));
    }
}

// ---- ScrollView ---------------------------------------------------------------------

ScrollView::ScrollView(QWidget *parent)
    : QScrollArea(parent)
{
    // The document takes the viewport's width, and a text view inside then gets the height it
    // needs for that width.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The frame is no stop of its own when Tab walks a window: its document
    // (a text to type in) takes the keys.
    setFocusPolicy(Qt::NoFocus);
}

void ScrollView::setDocumentView(QWidget *view)
{
    // QScrollArea takes ownership of the view and deletes the one it held before. The background
    // is applied again because the new document has not received it yet.
    setWidget(view);
    applyBackground();
}

void ScrollView::setHasVerticalScroller(bool has)
{
    // Even when enabled, the bar appears only if the document is taller than the viewport.
    setVerticalScrollBarPolicy(has ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ScrollView::setHasHorizontalScroller(bool has)
{
    setHorizontalScrollBarPolicy(has ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ScrollView::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    applyBackground();
}

void ScrollView::applyBackground()
{
    // The viewport, the document and a scrolling document's inner viewport can each paint a
    // ground, so all of them must stop for what lies behind to show through.
    viewport()->setAutoFillBackground(m_drawsBackground);
    QWidget *document = widget();
    if (document && !m_drawsBackground) {
        document->setAutoFillBackground(false);
        // A text view fills its ground from the palette's base.
        QPalette palette = document->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        document->setPalette(palette);
        if (auto *area = qobject_cast<QAbstractScrollArea *>(document))
            area->viewport()->setAutoFillBackground(false);
    }
    update();
}

// ---- keyed tables -------------------------------------------------------------------

namespace {

KeyedClass textViewClass()
{
    KeyedClass c;
    c.name = QStringLiteral("TextView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &TextView::staticMetaObject;
    c.create = [] { return new TextView; };
    c.settings = {
        keyedSetting(QStringLiteral("string"), KeyType::String, &TextView::setString, &TextView::string, QString()),
        keyedSetting(QStringLiteral("editable"), KeyType::Bool, &TextView::setEditable, &TextView::isEditable, true),
    };
    return c;
}

KeyedClass tokenFieldClass()
{
    KeyedClass c;
    c.name = QStringLiteral("TokenField");
    c.baseName = QStringLiteral("TextField");
    c.metaObject = &TokenField::staticMetaObject;
    c.create = [] { return new TokenField; };
    c.settings = {
        keyedSetting(QStringLiteral("tokenizingCharacter"), KeyType::String, &TokenField::setTokenizingCharacter,
                     &TokenField::tokenizingCharacter, QStringLiteral(",")),
    };
    return c;
}

KeyedClass scrollViewClass()
{
    KeyedClass c;
    c.name = QStringLiteral("ScrollView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &ScrollView::staticMetaObject;
    c.create = [] { return new ScrollView; };
    c.settings = {
        keyedSetting(QStringLiteral("hasVerticalScroller"), KeyType::Bool, &ScrollView::setHasVerticalScroller,
                     &ScrollView::hasVerticalScroller, true),
        keyedSetting(QStringLiteral("hasHorizontalScroller"), KeyType::Bool, &ScrollView::setHasHorizontalScroller,
                     &ScrollView::hasHorizontalScroller, false),
        keyedSetting(QStringLiteral("drawsBackground"), KeyType::Bool, &ScrollView::setDrawsBackground,
                     &ScrollView::drawsBackground, true),
    };
    // There is at most one child, the document view, and none while it is unset.
    c.children = [](const QObject *o) {
        QList<QObject *> children;
        if (QWidget *document = static_cast<const ScrollView *>(o)->documentView())
            children.append(document);
        return children;
    };
    c.addChild = [](QObject *parent, QObject *child) {
        // Objects that are not widgets are ignored. Adding a second widget replaces the first,
        // since the view holds one document.
        if (auto *widget = qobject_cast<QWidget *>(child))
            static_cast<ScrollView *>(parent)->setDocumentView(widget);
    };
    return c;
}

} // namespace

void registerTextViewClasses(ClassRegistry &registry)
{
    registry.registerClass(textViewClass());
    registry.registerClass(tokenFieldClass());
    registry.registerClass(scrollViewClass());
}

} // namespace platform::ui
