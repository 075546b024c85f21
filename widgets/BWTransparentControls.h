#pragma once
// Controls for dark, translucent panels: light text on a dark, partly
// transparent ground, drawn from the toolkit's own artwork.
//
// - BWTransparentButton: a push button with a three-part dark bezel and an
//   11-point white title (grey 0.6 when disabled).
// - BWTransparentTableView: rows without a background (or dark alternating
//   rows), a grey gradient under selected rows one point short of the row,
//   11-point text in grey 198/255 (white on a selected row); a checkable item
//   shows the transparent check box.
// - BWTransparentScroller: a scroll bar without arrows whose slot and knob
//   follow rectForPart; BWTransparentScrollView uses it and draws no
//   background.
#include "platform/ui/View.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

class BWTransparentButton : public QPushButton, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit BWTransparentButton(QWidget *parent = nullptr);
    // The title's and a template image's colour.
    QColor interiorColor() const;
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
};

class BWTransparentTableView : public QTableView, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit BWTransparentTableView(QWidget *parent = nullptr);
    static QColor rowColor();
    static QColor alternateRowColor();
    // The cells' font: the system font at 11 points, regular.
    static QFont cellFont(const QFont &base);
    static void registerKeyedClass();
};

class BWTransparentScroller : public QScrollBar {
    Q_OBJECT
public:
    enum Part { NoPart, DecrementPage, Knob, IncrementPage, DecrementLine, IncrementLine, KnobSlot };

    explicit BWTransparentScroller(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The width of the slot's fill image plus 1.
    static int scrollerWidth();
    static float minKnobHeight();
    static float minKnobWidth();

    // Where the knob is (0 to 1) and how much of the document it shows (0 to 1).
    double floatValue() const;
    double knobProportion() const;
    // Qt's coordinates of the scroller (flipped).
    QRectF rectForPart(Part part) const;
    // Whether there is room for the slot at all.
    bool drawsSlot() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool isVerticalScroller() const { return orientation() == Qt::Vertical; }
    double m_grab = -1;
};

class BWTransparentScrollView : public QScrollArea, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit BWTransparentScrollView(QWidget *parent = nullptr);
    static void registerKeyedClass();
};
