#pragma once
// The program's own small views and controls for its dark, textured windows:
//
// - TexturedTextField and TitleTexturedTextField: borderless fields that draw
//   a white frame and a dark veil while the pointer is over them (when they
//   are editable) or while they have the keyboard focus. A field tracks the
//   pointer once it is shown in a window; the title field shows the
//   placeholder title "yourtitlehere..." while it is empty and unfocused.
// - GradientView: a light grey gradient with a dark line along its top edge
//   (except at the two heights of the windows' bottom bars, 38 and 40 points);
//   it tells its delegate when a modifier key goes down or up.
// - PatternView: a view filled with the "pattern" image.
// - GRVPopUpButton: a pop-up button that tells its delegate when it is clicked.
// - GRVButtonCell: a check box drawn with the program's own box images.
// - ScrollViewTest: a scroll view that outlines itself in red.
#include "platform/ui/Controls.h"

#include <QScrollArea>

#include <QPointer>

class TexturedTextField : public platform::ui::TextField {
    Q_OBJECT
public:
    explicit TexturedTextField(QWidget *parent = nullptr);

    bool shouldDraw() const { return m_shouldDraw; }
    // Whether the field follows the pointer yet (it does from the time it is
    // shown in a window).
    bool isTracking() const { return m_trackTag != kNoTrackingTag; }
    qint64 trackTag() const { return m_trackTag; }

    void awakeFromNib() override;

    static constexpr qint64 kNoTrackingTag = -5000;
    static void registerKeyedClass();

protected:
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Called when the field gains the keyboard focus.
    virtual void gotFocus() {}

private:
    void checkForWindow();
    void setShouldDraw(bool draw);
    bool m_shouldDraw = false;
    qint64 m_trackTag = kNoTrackingTag;
};

class TitleTexturedTextField : public TexturedTextField {
    Q_OBJECT
public:
    explicit TitleTexturedTextField(QWidget *parent = nullptr);
    // The placeholder title, localized.
    static QString placeholderTitle();
    static void registerKeyedClass();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void gotFocus() override;
};

class GradientView : public platform::ui::View {
    Q_OBJECT
    // Hears modifierKeysChanged(QKeyEvent *) when it has that invokable method.
    Q_PROPERTY(QObject *delegate READ delegate WRITE setDelegate)
public:
    explicit GradientView(QWidget *parent = nullptr);
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    // Whether the top line is drawn at the view's height.
    bool drawsTopLine() const;
    static void registerKeyedClass();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool flagsChanged(QKeyEvent *event);
    QPointer<QObject> m_delegate;
};

class PatternView : public platform::ui::View {
    Q_OBJECT
public:
    explicit PatternView(QWidget *parent = nullptr);
    static void registerKeyedClass();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QImage m_pattern; // made on first draw
};

class GRVPopUpButton : public platform::ui::PopUpButton {
    Q_OBJECT
    // Hears popUpButtonWasClicked(QObject *) when it has that invokable method.
    Q_PROPERTY(QObject *delegate READ delegate WRITE setDelegate)
public:
    explicit GRVPopUpButton(QWidget *parent = nullptr);
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    static void registerKeyedClass();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<QObject> m_delegate;
};

// A check box (a checkable push button) drawn with the program's box images:
// on, off, or mixed (a line), each enabled or not.
class GRVButtonCell : public QPushButton, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    enum State { MixedState = -1, OffState = 0, OnState = 1 };
    explicit GRVButtonCell(QWidget *parent = nullptr);
    int state() const;
    void setState(int state);
    // The name of the image the current state and enabled state show.
    QString imageName() const;
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;

private:
    bool m_mixed = false;
};

class ScrollViewTest : public QScrollArea, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit ScrollViewTest(QWidget *parent = nullptr);
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
};
