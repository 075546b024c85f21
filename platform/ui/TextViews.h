#pragma once
// The text controls beyond the single-line field, and the scroll view that
// holds a document: a multi-line text view, a token field and a scroll view.
// Their keyed tables ("TextView", "TokenField", "ScrollView") are in
// docs/INTERFACE_FILES.md.
#include "platform/ui/Controls.h"

#include <QScrollArea>
#include <QTextEdit>

namespace platform::ui {

// Multi-line text. It has no scroll bars of its own: placed in a scroll view
// it is as tall as its text at the scroll view's width, and the scroll view
// scrolls it.
class TextView : public QTextEdit, public InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
public:
    explicit TextView(QWidget *parent = nullptr);

    QString string() const { return toPlainText(); }
    void setString(const QString &string);
    bool isEditable() const { return !isReadOnly(); }
    void setEditable(bool editable);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // One line: the scroll view makes it as tall as its text.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void stringChanged();
};

// A field of tokens: its text is the tokens joined by the tokenizing
// character; while it is not being edited each token is drawn as a rounded
// label.
class TokenField : public TextField {
    Q_OBJECT
public:
    explicit TokenField(QWidget *parent = nullptr);

    QString tokenizingCharacter() const { return m_separator; }
    // An empty string keeps ",".
    void setTokenizingCharacter(const QString &character);
    // The tokens, trimmed, without empty ones.
    QStringList tokens() const;
    void setTokens(const QStringList &tokens);
    // Where each token is drawn while the field is not being edited (Qt's coordinates).
    QList<QRectF> tokenRects() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_separator = QStringLiteral(",");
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
