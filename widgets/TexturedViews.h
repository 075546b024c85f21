#pragma once
// The program's own small views and controls for its dark, textured windows:
//
// - TexturedTextField and TitleTexturedTextField: borderless fields that draw
//   a white frame and a dark veil while the pointer is over them (when they
//   are editable) or while they have the keyboard focus. A field tracks the
//   pointer once it is shown in a window; the title field shows the
//   placeholder title "yourtitlehere..." while it is empty and unfocused.
// - TexturedTokenField: a token field that draws the white frame over a
//   light veil while hovered (when editable) or focused, editable or not.
// - TexturedScrollView and TexturedTextView: a transparent scroll view that
//   draws the white frame and the dark veil while hovered (when its text view
//   is editable) or while its text view has the focus.
// - GradientView: a light grey gradient with a dark line along its top edge
//   (except at the two heights of the windows' bottom bars, 38 and 40 points);
//   it tells its delegate when a modifier key goes down or up.
// - PatternView: a view filled with the "pattern" image.
// - GRVPopUpButton: a pop-up button that tells its delegate when it is clicked.
// - GRVButtonCell: a check box drawn with the program's own box images.
// - ScrollViewTest: a scroll view that outlines itself in red.
#include "platform/ui/Controls.h"
#include "platform/ui/TextViews.h"
#include "widgets/BWTransparentControls.h"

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

class TexturedTokenField : public platform::ui::TokenField {
    Q_OBJECT
public:
    explicit TexturedTokenField(QWidget *parent = nullptr);

    bool shouldDraw() const { return m_shouldDraw; }
    // Whether the field follows the pointer yet (from the time it is shown in a window).
    bool isTracking() const { return m_tracking; }
    void awakeFromNib() override;
    static void registerKeyedClass();

protected:
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void checkForWindow();
    void setShouldDraw(bool draw);
    bool m_shouldDraw = false;
    bool m_tracking = false;
};

class TexturedScrollView;

// The text view of a TexturedScrollView: its focus shows on the scroll view.
class TexturedTextView : public platform::ui::TextView {
    Q_OBJECT
public:
    explicit TexturedTextView(QWidget *parent = nullptr);
    // The scroll view it is the document of, if that is a TexturedScrollView.
    TexturedScrollView *enclosingScrollView() const;
    void awakeFromNib() override;
    static void registerKeyedClass();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Called when the view gains the keyboard focus.
    virtual void gotFocus() {}
};

class TexturedScrollView : public BWTransparentScrollView {
    Q_OBJECT
public:
    explicit TexturedScrollView(QWidget *parent = nullptr);

    bool shouldDraw() const { return m_shouldDraw; }
    void setShouldDraw(bool draw);
    bool isTracking() const { return m_tracking; }
    void awakeFromNib() override;
    static void registerKeyedClass();

protected:
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void checkForWindow();
    bool documentIsEditable() const;
    bool documentHasFocus() const;
    bool m_shouldDraw = false;
    bool m_tracking = false;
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

// A check box drawn with the program's box images: on, off, or mixed (a
// line), each enabled or not.
class GRVButtonCell : public platform::ui::Checkbox {
    Q_OBJECT
public:
    explicit GRVButtonCell(QWidget *parent = nullptr);
    // The name of the image the current state and enabled state show.
    QString imageName() const;
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

class ScrollViewTest : public QScrollArea, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit ScrollViewTest(QWidget *parent = nullptr);
    static void registerKeyedClass();

protected:
    void paintEvent(QPaintEvent *event) override;
};
