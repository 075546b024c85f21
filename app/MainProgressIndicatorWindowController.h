#pragma once
// The busy indicator: a small transparent panel with a spinner that floats
// over the browser area of the main window while requests run. It is a child
// widget of the main window (not a window of its own, so it works on every
// desktop, Wayland included), made from the interface file
// "MainProgressIndicator".
//
// Requests are counted: showIndicator() counts one and asks for the panel
// after 0.25 seconds, when it appears only if a request is still
// outstanding; hideIndicator() counts one down (never below 0) and hides the
// panel at once when none is left. The spinner turns one of its twelve
// spokes every 1/12 second, also while a menu is open.
#include "platform/ui/View.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QTimer;

// The spinning cell: twelve spokes, drawn into a frame; its owner advances
// doubleValue by 1/12 every animationDelay and redraws.
class AMIndeterminateProgressIndicatorCell {
public:
    double doubleValue() const { return m_value; }
    // Stored, then held within 0...1.
    void setDoubleValue(double value);
    double animationDelay() const { return m_animationDelay; }
    void setAnimationDelay(double seconds) { m_animationDelay = seconds; }
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed) { m_displayedWhenStopped = displayed; }
    bool isSpinning() const { return m_spinning; }
    void setSpinning(bool spinning) { m_spinning = spinning; }
    // Spinning follows the value's truth (a bool, or a number not 0).
    void setObjectValue(const QVariant &value);

    // Draws into frame of a painter in the view's coordinates; flipped when y
    // grows downwards there.
    void drawInteriorWithFrame(QPainter &painter, const QRectF &frame, bool flipped) const;

    // The spokes' radii and line width for a frame (for tests of the drawing).
    struct Geometry {
        double inner;
        double outer;
        double lineWidth;
    };
    static Geometry geometryForFrame(const QRectF &frame);

private:
    double m_value = 0;
    double m_animationDelay = 1.0 / 12;
    bool m_displayedWhenStopped = true;
    bool m_spinning = false;
};

// The control that shows a spinner cell (class "AMSpinnerControl" in
// interface files).
class AMSpinnerControl : public QWidget, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit AMSpinnerControl(QWidget *parent = nullptr);
    ~AMSpinnerControl() override;
    AMIndeterminateProgressIndicatorCell *cell() const { return m_cell.get(); }
    void setCell(std::unique_ptr<AMIndeterminateProgressIndicatorCell> cell);

    // For a control that turns by itself (the sign-in panel's): spins and
    // advances its cell every animationDelay until stopped.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<AMIndeterminateProgressIndicatorCell> m_cell;
    QTimer *m_timer = nullptr;
};

class MainProgressIndicatorWindowController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(AMSpinnerControl *control MEMBER m_control)
    Q_PROPERTY(platform::ui::View *window MEMBER m_window)
public:
    explicit MainProgressIndicatorWindowController(QObject *parent = nullptr);
    ~MainProgressIndicatorWindowController() override;

    // The window the indicator floats over (not owned; the panel becomes its child).
    void setParentWindow(QWidget *window);
    QWidget *parentWindow() const { return m_parent; }

    void showIndicator();
    void hideIndicator();
    qint64 count() const { return m_count; }

    // The indicator's panel (a child widget of the parent window once set).
    platform::ui::View *window() const { return m_window; }
    AMSpinnerControl *control() const { return m_control; }
    bool isShown() const;

    void awakeFromNib() override;

Q_SIGNALS:
    // The panel came to the front; its owner places it.
    void willShow();

private:
    void show();
    void hide();
    void animate();

    std::unique_ptr<class InterfaceHolder> m_interface;
    QPointer<AMSpinnerControl> m_control;
    QPointer<platform::ui::View> m_window;
    QPointer<QWidget> m_parent;
    QTimer *m_timer = nullptr;
    qint64 m_count = 0;
};

void registerApplicationClasses();
