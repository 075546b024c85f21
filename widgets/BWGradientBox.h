#pragma once
// Gradient boxes and wells.
//
// BWGradientBox is a background view (flipped) that fills itself with a
// vertical two-colour gradient or a solid colour and draws optional one-pixel
// border lines along its top and bottom edges, each with a faint white inset
// line beside it (its alpha set per edge; 0 hides it).
//
// BWGradientWell shows the gradient between the colours of two colour wells
// over a pattern; BWGradientWellColorWell is the colour well that redraws its
// gradient well whenever its colour changes. The wells point at each other
// without owning one another.
#include "platform/ui/ColorWell.h"
#include "platform/ui/View.h"

#include <QPointer>

class BWGradientBox : public platform::ui::View {
    Q_OBJECT
public:
    explicit BWGradientBox(QWidget *parent = nullptr);
    bool isFlipped() const override { return true; }

    QColor fillStartingColor() const { return m_fillStartingColor; }
    void setFillStartingColor(const QColor &color);
    QColor fillEndingColor() const { return m_fillEndingColor; }
    void setFillEndingColor(const QColor &color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    QColor topBorderColor() const { return m_topBorderColor; }
    void setTopBorderColor(const QColor &color);
    QColor bottomBorderColor() const { return m_bottomBorderColor; }
    void setBottomBorderColor(const QColor &color);
    bool hasTopBorder() const { return m_hasTopBorder; }
    void setHasTopBorder(bool has) { m_hasTopBorder = has; }
    bool hasBottomBorder() const { return m_hasBottomBorder; }
    void setHasBottomBorder(bool has) { m_hasBottomBorder = has; }
    bool hasGradient() const { return m_hasGradient; }
    void setHasGradient(bool has) { m_hasGradient = has; }
    bool hasFillColor() const { return m_hasFillColor; }
    void setHasFillColor(bool has) { m_hasFillColor = has; }
    float topInsetAlpha() const { return m_topInsetAlpha; }
    void setTopInsetAlpha(float alpha) { m_topInsetAlpha = alpha; }
    float bottomInsetAlpha() const { return m_bottomInsetAlpha; }
    void setBottomInsetAlpha(float alpha) { m_bottomInsetAlpha = alpha; }

    static void registerKeyedClass();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    void replaceColor(QColor &field, const QColor &color);
    QColor m_fillStartingColor;
    QColor m_fillEndingColor;
    QColor m_fillColor;
    QColor m_topBorderColor;
    QColor m_bottomBorderColor;
    bool m_hasTopBorder = false;
    bool m_hasBottomBorder = false;
    bool m_hasGradient = false;
    bool m_hasFillColor = false;
    float m_topInsetAlpha = 0;
    float m_bottomInsetAlpha = 0;
};

class BWGradientWellColorWell;

class BWGradientWell : public platform::ui::View {
    Q_OBJECT
    Q_PROPERTY(QObject *startingColorWell READ startingColorWellObject WRITE setStartingColorWellObject)
    Q_PROPERTY(QObject *endingColorWell READ endingColorWellObject WRITE setEndingColorWellObject)
public:
    explicit BWGradientWell(QWidget *parent = nullptr);

    platform::ui::ColorWell *startingColorWell() const { return m_startingColorWell; }
    void setStartingColorWell(platform::ui::ColorWell *well) { m_startingColorWell = well; }
    platform::ui::ColorWell *endingColorWell() const { return m_endingColorWell; }
    void setEndingColorWell(platform::ui::ColorWell *well) { m_endingColorWell = well; }
    QObject *startingColorWellObject() const { return m_startingColorWell; }
    void setStartingColorWellObject(QObject *well) { m_startingColorWell = qobject_cast<platform::ui::ColorWell *>(well); }
    QObject *endingColorWellObject() const { return m_endingColorWell; }
    void setEndingColorWellObject(QObject *well) { m_endingColorWell = qobject_cast<platform::ui::ColorWell *>(well); }

    static void registerKeyedClass();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QPointer<platform::ui::ColorWell> m_startingColorWell;
    QPointer<platform::ui::ColorWell> m_endingColorWell;
};

class BWGradientWellColorWell : public platform::ui::ColorWell {
    Q_OBJECT
    Q_PROPERTY(QObject *gradientWell READ gradientWellObject WRITE setGradientWellObject)
public:
    explicit BWGradientWellColorWell(QWidget *parent = nullptr);

    BWGradientWell *gradientWell() const { return m_gradientWell; }
    void setGradientWell(BWGradientWell *well) { m_gradientWell = well; }
    QObject *gradientWellObject() const { return m_gradientWell; }
    void setGradientWellObject(QObject *well) { m_gradientWell = qobject_cast<BWGradientWell *>(well); }

    // Marks the gradient well for redrawing, then stores the colour.
    void setColor(const QColor &color) override;

    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<BWGradientWell> m_gradientWell;
};
