#pragma once
// Controls for dark, translucent panels: light text on a dark, partly
// transparent ground, drawn from the toolkit's own artwork.
//
// - BWTransparentButton: a push button with a three-part dark bezel and an
//   11-point white title (grey 0.6 when disabled).
// - BWTransparentCheckbox: a dark box with a bold 11-point white title and a
//   shadow below it; inside a transparent table the title is regular, without
//   shadow, grey 198/255 (white on a selected row).
// - BWTransparentPopUpButton: the button's bezel with one arrow (pull-down)
//   or two (pop-up) in its right end, and an 11-point title.
// - BWTransparentSlider: a thin dark track and a round knob, or a triangle
//   knob over white tick marks when it has them.
// - BWTransparentTextField: white 11-point text with a shadow below it.
// - BWTransparentTableView: rows without a background (or dark alternating
//   rows), a grey gradient under selected rows one point short of the row,
//   11-point text in grey 198/255 (white on a selected row); a checkable item
//   shows the transparent check box.
// - BWTransparentScroller: a scroll bar without arrows whose slot and knob
//   follow rectForPart; BWTransparentScrollView uses it and draws no
//   background.
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextViews.h"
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

// Every member draws at the small control size; there is no other.
class BWTransparentCheckbox : public platform::ui::Checkbox {
    Q_OBJECT
public:
    explicit BWTransparentCheckbox(QWidget *parent = nullptr);
    // The title's colour: white, or grey 0.6 when disabled; inside a
    // transparent table white on a selected row and grey 198/255 otherwise.
    QColor interiorColor() const;
    // Whether the box sits in a transparent table (a cell widget of one).
    bool isInTransparentTable() const;
    QString boxImageName() const;
    QRectF boxRect() const;
    QRectF titleRect() const;
    QFont titleFont() const;
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool rowIsSelected() const;
};

class BWTransparentPopUpButton : public platform::ui::PopUpButton {
    Q_OBJECT
public:
    explicit BWTransparentPopUpButton(QWidget *parent = nullptr);
    QColor interiorColor() const;
    QRectF titleRect() const;
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
};

class BWTransparentSlider : public platform::ui::Slider {
    Q_OBJECT
public:
    explicit BWTransparentSlider(QWidget *parent = nullptr);
    int numberOfTickMarks() const { return m_tickMarks; }
    void setNumberOfTickMarks(int count);
    // True while the user drags the knob.
    bool isPressed() const { return m_isPressed; }
    // Qt's coordinates of the slider.
    QRectF barRect() const;
    QRectF trackRect() const;
    QRectF knobRect() const;
    QRectF knobImageRect() const;
    QRectF rectOfTickMarkAtIndex(int index) const;
    QString knobImageName() const;
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void trackTo(double x);
    int m_tickMarks = 0;
    bool m_isPressed = false;
};

class BWTransparentTextField : public platform::ui::TextField {
    Q_OBJECT
public:
    explicit BWTransparentTextField(QWidget *parent = nullptr);
    void awakeFromNib() override;
    static void registerKeyedClass();

private:
    void applyLook();
};

class BWTransparentTableView : public platform::ui::TableView {
    Q_OBJECT
public:
    explicit BWTransparentTableView(QWidget *parent = nullptr);
    static QColor rowColor();
    static QColor alternateRowColor();
    // The cells' font: the system font at 11 points, regular.
    static QFont cellFont(const QFont &base);
    static void registerKeyedClass();

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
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

class BWTransparentScrollView : public platform::ui::ScrollView {
    Q_OBJECT
public:
    explicit BWTransparentScrollView(QWidget *parent = nullptr);
    // After loading it draws no background, whatever the file says.
    void awakeFromNib() override;
    static void registerKeyedClass();
};
