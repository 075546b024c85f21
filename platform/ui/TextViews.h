#pragma once
// The text controls beyond the single-line field, and the scroll view that
// holds a document: a multi-line text view, a token field and a scroll view.
// Their keyed tables ("TextView", "TokenField", "ScrollView") are in
// docs/INTERFACE_FILES.md.
#include "platform/foundation/Trackable.h"
#include "platform/ui/Controls.h"
#include "platform/ui/PlainText.h"

#include <QFont>
#include <QHash>
#include <QScrollArea>
#include <QTextEdit>
#include <memory>

class QCompleter;
class QStringListModel;

namespace platform::ui {

class TokenField;

// What a token field asks its owner. Every question has an answer that
// leaves the field as a plain one: no completions, every token accepted, no
// menu.
class TokenFieldDelegate : public virtual Trackable {
public:
    virtual ~TokenFieldDelegate() = default;

    // The completions for the token being typed ("substring"), the
    // tokenIndex-th of the field. They are listed in the given order with
    // none preselected; none hides the list.
    virtual QStringList tokenFieldCompletionsForSubstring(TokenField *, const QString & /*substring*/,
                                                          int /*tokenIndex*/)
    {
        return {};
    }
    // The tokens just typed, to stand at index among the field's tokens (the
    // field's tokens() already hold them there): the ones to keep. A token
    // left out is taken out of the text again.
    virtual QStringList tokenFieldShouldAddObjects(TokenField *, const QStringList &tokens, int /*index*/)
    {
        return tokens;
    }
    // The menu for a token (its actions carry the token as data); null for
    // none. The field shows it at the pointer and deletes it afterwards.
    virtual std::unique_ptr<QMenu> tokenFieldMenuForRepresentedObject(TokenField *, const QString & /*token*/)
    {
        return nullptr;
    }
};

// Multi-line text. It has no scroll bars of its own: placed in a scroll view
// it is as tall as its text at the scroll view's width, and the scroll view
// scrolls it.
//
// Its string is the text given, exactly, until the user edits it (a document
// would read a no-break space back as a space, a CR LF as a line break); then
// it is what the view holds.
//
// A view of bounded text (others' words of any size) lays out at most the
// start of a long text: at most kShownLines lines and kShownCharacters
// characters, an ellipsis, and a link that shows the whole text. Its string
// stays the whole text. The whole text is shown when the user asks for it:
// by the link, or, in an editable view, by going into it to edit (it stays
// read-only until then, so that nothing is typed or dropped into the start).
class TextView : public QTextEdit, public InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
public:
    static constexpr qsizetype kShownCharacters = kMaxShownCharacters;
    static constexpr qsizetype kShownLines = kMaxShownLines;

    explicit TextView(QWidget *parent = nullptr);

    QString string() const { return m_abridged || !m_edited ? m_string : toPlainText(); }
    void setString(const QString &string);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    bool showsBoundedText() const { return m_bounded; }
    void setShowsBoundedText(bool bounded);
    // Only the start of the text is shown.
    bool isAbridged() const { return m_abridged; }
    // Shows the whole text, as when the user asks for it.
    void showWholeText();
    // Where the link to the whole text is (viewport coordinates), while the
    // text is abridged.
    QRect wholeTextLinkRect() const;

    bool hasHeightForWidth() const override { return true; }
    // The text's height at a width. Laying out a long text costs time in
    // proportion to it, so the height is measured once for each width and
    // kept until the text or the font changes.
    int heightForWidth(int width) const override;
    // How many times the text was laid out to measure its height.
    int heightMeasurements() const { return m_heightMeasurements; }
    QSize sizeHint() const override;
    // One line: the scroll view makes it as tall as its text.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void stringChanged();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void forgetMeasuredHeights();
    // Puts the string into the document: its start when it is to be
    // abridged, else all of it.
    void present();
    void applyEditable();
    // An editable view about to be edited shows its whole text first.
    void wholeTextForEditing();

    QString m_string;
    bool m_edited = false;   // the user changed the text since it was given
    bool m_presenting = false;
    bool m_editable = true;
    bool m_bounded = false;
    bool m_abridged = false;
    bool m_wholeAsked = false; // for the text given last

    // The text's heights measured since it last changed, by the width of its
    // lines, in the font they were measured in.
    mutable QHash<int, int> m_measuredHeights;
    mutable QFont m_measuredFont;
    mutable int m_heightMeasurements = 0;
};

// A field of tokens: its text is the tokens joined by the tokenizing
// character; while it is not being edited each token is drawn as a rounded
// label.
class TokenField : public TextField {
    Q_OBJECT
public:
    explicit TokenField(QWidget *parent = nullptr);
    ~TokenField() override;

    TokenFieldDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(TokenFieldDelegate *delegate) { m_delegate = delegate; }

    QString tokenizingCharacter() const { return m_separator; }
    // An empty string keeps ",".
    void setTokenizingCharacter(const QString &character);
    // The tokens, trimmed, without empty ones.
    QStringList tokens() const;
    void setTokens(const QStringList &tokens);
    // Where each token is drawn while the field is not being edited (Qt's coordinates).
    QList<QRectF> tokenRects() const;
    // The token at a point of the field (Qt's coordinates), or an empty string.
    QString tokenAt(const QPoint &point) const;
    // The delegate's menu for the token at the point, as a right click shows it.
    std::unique_ptr<QMenu> menuForTokenAt(const QPoint &point);

    // The completions listed for the token being typed (empty while the list
    // is hidden), and choosing one as a click in the list does.
    QStringList shownCompletions() const;
    void chooseCompletion(const QString &completion);

Q_SIGNALS:
    // The user changed the tokens: by typing, by choosing a completion, or a
    // typed token the delegate refused was taken out again. Never sent for
    // text set by the program.
    void tokensEdited();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The token around the caret: its start and end in the text.
    std::pair<int, int> segmentAtCaret() const;
    int tokenIndexOfSegment(int start) const;
    void textWasEdited();
    // Asks the delegate about the token typed in [start, end) and takes it out
    // of the text when refused.
    void commitSegment(int start, int end);
    void showCompletions();
    void hideCompletions();

    QString m_separator = QStringLiteral(",");
    WeakRef<TokenFieldDelegate> m_delegate;
    QCompleter *m_completer = nullptr;
    QStringListModel *m_completions = nullptr;
    bool m_typedSinceCommit = false;
    bool m_typingSeparator = false;
};

// A scroll view of one document widget (in a file, its one child). The
// document follows the scroll view's width; a text view also gets the height
// of its text.
class ScrollView : public QScrollArea, public InterfaceObject {
    Q_OBJECT
public:
    explicit ScrollView(QWidget *parent = nullptr);

    QWidget *documentView() const { return widget(); }
    void setDocumentView(QWidget *view);
    bool hasVerticalScroller() const { return verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff; }
    void setHasVerticalScroller(bool has);
    bool hasHorizontalScroller() const { return horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff; }
    void setHasHorizontalScroller(bool has);
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws);

private:
    void applyBackground();
    bool m_drawsBackground = true;
};

void registerTextViewClasses(class ClassRegistry &registry);

} // namespace platform::ui
