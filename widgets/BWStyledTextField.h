#pragma once
// Styled labels and the link button.
//
// BWStyledTextField draws its text filled with a solid colour (green unless
// the file says otherwise) or with a vertical two-colour gradient, and an
// optional one-point shadow above or below the letters. The gradient is an
// image as wide as the field and as high as one line of the font; its top is
// aligned with the top of the text line wherever the field sits in the
// window, and it is rebuilt when the colours or the font change. A field
// being edited draws as a plain text field in the solid colour.
//
// BWInsetTextField draws its text raised (a light copy one point below).
//
// BWHyperlinkButton is a borderless button with a blue, underlined title and
// the pointing-hand cursor over its whole bounds; a click opens its address
// through the workspace.
#include "platform/ui/Controls.h"

#include <QFont>
#include <QPointF>
#include <QPushButton>

class BWStyledTextField : public platform::ui::TextField {
    Q_OBJECT
public:
    explicit BWStyledTextField(QWidget *parent = nullptr);

    bool shadowIsBelow() const { return m_shadowIsBelow; }
    void setShadowIsBelow(bool below);
    bool hasShadow() const { return m_hasShadow; }
    void setHasShadow(bool has);
    bool hasGradient() const { return m_hasGradient; }
    void setHasGradient(bool has);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    QColor startingColor() const { return m_startingColor; }
    void setStartingColor(const QColor &color);
    QColor endingColor() const { return m_endingColor; }
    void setEndingColor(const QColor &color);
    QColor solidColor() const { return m_solidColor; }
    void setSolidColor(const QColor &color);
    // The text attributes the gradient was last built for; "NSFont" holds a QFont.
    QVariantMap previousAttributes() const { return m_previousAttributes; }
    void setPreviousAttributes(const QVariantMap &attributes) { m_previousAttributes = attributes; }

    // The shadow's offset, y up: (0, 1) above the text, (0, -1) below it.
    QPointF shadowOffset() const { return m_shadowOffset; }
    // Builds the gradient image (only in a window and with the gradient on)
    // and makes it the text's fill.
    void applyGradient();
    QImage gradientImage() const { return m_gradient; }
    // The height of one line of the current font: ascent plus descent.
    float textHeight() const;
    // Where the gradient image starts, in window coordinates from the top:
    // the top of the text line.
    float patternPhase() const;

    void awakeFromNib() override;

    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void changeShadow();
    void noteAttributes();

    bool m_shadowIsBelow = false;
    bool m_hasShadow = false;
    bool m_hasGradient = false;
    QColor m_shadowColor = Qt::black;
    QColor m_startingColor = Qt::white;
    QColor m_endingColor = Qt::black;
    QColor m_solidColor = Qt::green;
    QVariantMap m_previousAttributes;
    QPointF m_shadowOffset{0, 1};
    QImage m_gradient;
};

class BWInsetTextField : public platform::ui::TextField {
    Q_OBJECT
public:
    explicit BWInsetTextField(QWidget *parent = nullptr);
    // 2: raised, whatever the file stored.
    int backgroundStyle() const { return 2; }
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
};

class BWHyperlinkButton : public QPushButton, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit BWHyperlinkButton(QWidget *parent = nullptr);

    QString urlString() const { return m_urlString; }
    void setUrlString(const QString &url) { m_urlString = url; }
    // A link has no border; it keeps a bordered button's layout.
    bool isBordered() const { return true; }
    void setBordered(bool) {}

    void awakeFromNib() override;
    // Opens urlString with the user's browser.
    Q_INVOKABLE void openURLInBrowser(QObject *sender = nullptr);

    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_urlString;
    bool m_connected = false;
};
